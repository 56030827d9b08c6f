#pragma once
// The session's copy of one transformation instance of its mapping: the session-level attribute
// values, the partitions it runs in with their key ranges, its hash keys, the partition type of
// the instance or of each input group, and the ids and flags the partitioning keeps on it.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/twdgpart.h"

class TExtensionType;
class TLoaderMapping;
class TRepObjectAttr;
class TSessionTask;
class TSessStage;
class TSessWidgetInstance;
class TTableField;
class TTaskRunContext;
class TRepSessWidgInstLogDetail;
class QvDate;
class TWidgetInstance;

// One input group of a transformation whose partition types are kept per group.
class TSessWidgetGroup : public TRepositObject {
    QV_DECLARE_SERIAL(TSessWidgetGroup)

  public:
    TSessWidgetGroup() = default;
    TSessWidgetGroup(uint32_t groupId, const QvUString& name, uint32_t partitionType)
        : m_partitionType(partitionType), m_groupName(name), m_groupId(groupId) {}
    // Owns nothing: the owner is borrowed.
    TSessWidgetGroup(const TSessWidgetGroup&) = default;
    TSessWidgetGroup& operator=(const TSessWidgetGroup&) = default;
    ~TSessWidgetGroup() override = default;

    // The owner is left out until the instance is written as an object of its own.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // SESSTRANSFORMATIONGROUP: its name and, when set, its partition type. Reading refuses an
    // empty name or an unknown type (1 taken, 0 refused).
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    bool operator==(const TSessWidgetGroup& o) const { return m_groupId == o.m_groupId; }
    bool operator<(const TSessWidgetGroup& o) const { return m_groupId < o.m_groupId; }

    // Both keep the group's owner.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t m_partitionType = 0;
    QvUString m_groupName;
    uint32_t m_groupId = 0;
    TSessWidgetInstance* m_pSessWidgInst = nullptr;  // not owned

  private:
    static const QvField<TSessWidgetGroup> s_fields[];
};

class TSessWidgetInstance : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TSessWidgetInstance)

  public:
    // Messages of the instance's validation (log form, error-text form).
    enum : int {
        MSG_NO_HASH_KEY = 32532,
        MSG_NO_HASH_KEY_TEXT = 32533,
        MSG_NO_KEY_PORT = 32534,
        MSG_NO_KEY_PORT_TEXT = 32535,
        MSG_BAD_KEY_PORT = 32536,
        MSG_BAD_KEY_PORT_TEXT = 32537,
        MSG_NO_GROUP_HASH_KEY = 32701,
        MSG_NO_GROUP_HASH_KEY_TEXT = 32702,
        MSG_KEY_GROUP_NOT_HASHED = 32703,
        MSG_KEY_GROUP_NOT_HASHED_TEXT = 32704,
    };

    TSessWidgetInstance() = default;
    TSessWidgetInstance(uint32_t instanceId, const QvUString& name, uint32_t widgetType)
        : m_instanceId(instanceId), m_instanceName(name), m_widgetType(widgetType) {}
    // Owns its partitions, keys, groups and tree: copies go through copyObject.
    TSessWidgetInstance(const TSessWidgetInstance&) = delete;
    TSessWidgetInstance& operator=(const TSessWidgetInstance&) = delete;
    ~TSessWidgetInstance() override;

    // The owning session is left out until the session is written as an object of its own.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same instance id / smaller instance id; never against another kind.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    uint32_t getObjectId() const override { return m_instanceId; }
    uint32_t getInstanceId() const { return m_instanceId; }
    void setInstanceId(uint32_t id) { m_instanceId = id; }
    const QvUString& getInstanceName() const { return m_instanceName; }
    QvUString getDispName() const override { return m_instanceName; }
    // The object type of the instance's transformation.
    uint32_t getWidgetType() const { return m_widgetType; }
    uint32_t getWidgetId() const { return m_widgetId; }
    // The mapping's transformation instance's id.
    uint32_t getWidgetInstId() const { return m_widgetInstId; }
    void setWidgetInstId(uint32_t id) { m_widgetInstId = id; }
    uint32_t getMappingId() const { return m_mappingId; }
    void setMappingId(uint32_t id) { m_mappingId = id; }
    void setInstanceName(const QvUString& name) { m_instanceName = name; }
    void setWidgetType(uint32_t type) { m_widgetType = type; }
    uint32_t getShortcutType() const { return m_shortcutType; }
    void setShortcutType(uint32_t type) { m_shortcutType = type; }
    void setWidgetId(uint32_t id) { m_widgetId = id; }

    // The mapping's transformation instance; borrowed, may be null.
    TWidgetInstance* getWidgetInstance() const { return m_pWidgetInstance; }
    void setWidgetInstance(TWidgetInstance* instance) { m_pWidgetInstance = instance; }

    // ---- partitions, sorted by id and owned ----
    // Takes the partition over and makes this instance its owner.
    void addPartition(TWidgetPartition* partition);
    const RWTPtrSortedVector<TWidgetPartition>& getPartitions() const { return m_partitions; }
    // A new partition owned by this instance, not yet inserted.
    TWidgetPartition* createWidgetPartition();
    // A new hash key carrying this instance's id and its session's, not yet inserted.
    THashKey* createHashKey();
    // A new group owned by this instance, not yet inserted.
    TSessWidgetGroup* createSessWidgetGroup();
    uint32_t nextPartitionId() { return ++m_lastPartitionId; }
    uint32_t currentPartitionId() const { return m_lastPartitionId; }
    // The name of the partition with the id; empty when there is none.
    QvUString getPartitionName(uint32_t partitionId) const;
    // The same through the attribute interface, so an attribute's partition is named there too.
    QvUString getPartitionName(uint32_t partitionId) override {
        return static_cast<const TSessWidgetInstance*>(this)->getPartitionName(partitionId);
    }

    // ---- attributes: the instance's own tree (partition 0) and its partitions' trees ----
    // The tree of a partition that must exist (reported when it does not).
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(m_partitions.entries()); }
    uint32_t getPartitionId(uint32_t index) override;
    // Takes root, freeing the tree held before.
    void setAttributeRoot(TRepObjectAttr* root);
    // The instance's tree with scope 2 when attr is null, then every partition's: 1 valid, 0 not.
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* text1, uint32_t level, const QvUChar* text2) override;
    // The transformation instance's check of a tree, once the extension's applicable flags are
    // set: 1 valid, 0 not or without a transformation instance.
    int validateAttrsBasedOnExtn(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* prefix,
                                 uint32_t scope, const QvUChar* extra);
    // Marks which extension attributes apply to this kind of transformation: 1, or 0 when the
    // session has no such extension.
    [[nodiscard]] int updateAttrApplicableFlag(TRepObjectAttr* attr);
    // Handed to the transformation instance; 0 without one.
    [[nodiscard]] int revertAttribute(const QvUChar* name, int flag, TRepObjectAttr* attr, uint32_t number,
                                      TRepObjectAttr* other) override;
    // The type name of the transformation instance (asserted present); empty without one.
    QvUString getObjectTypeName() const override;
    // Handed to the transformation instance; 0 without one.
    [[nodiscard]] int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                                      TRepObjectAttr* other) override;
    void setAttributes() override;
    // The mapping instance's name once the instance is bound to it; its own kept name before.
    QvUString getObjectName() override;
    TRepositObject* getRepositObject() override { return this; }
    // A value set on the instance or a partition is a session-level override: scope 4 (with the
    // partition bit on a partition's tree), and the session is marked modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;

    // ---- SESSTRANSFORMATIONINST ----
    // The element with its groups, partitions (when more than one), hash keys, flat files and
    // attributes: 0, or -1 when a child fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Binds the instance to its mapping instance by name and type (the owning session and its
    // mapping must be set): 1, or 0 refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // ATTRIBUTE, FLATFILE, PARTITION, HASHKEY and SESSTRANSFORMATIONGROUP children; the object
    // taken, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Completes partitions, gives a custom transformation its one group, and a partition point
    // its default partition.
    void onPostCreate(int phase, TImportContext* context) override;
    // One row named after the instance (and the other's name when it differs beyond case), its
    // partition-point flag, attributes and, for partition points, partitioning.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int flag) override;

    // The instance's tree with the scope, and every live partition's with the partition bit (0x10)
    // added.
    virtual void updateOverrideScope(uint32_t scope);
    // For a session held without its mapping: the extension's applicable flags, then every
    // partition's own check. 1 valid, else 0.
    [[nodiscard]] int validateAttrsNoMapping(TRepObjectAttr* attr);

    // ---- partitioning ----
    void getPartitionIds(RWTValOrderedVector<uint32_t>& out) const;
    // The partition with the id, or null.
    TWidgetPartition* getPartition(uint32_t partitionId) const;
    // The partition's place in the sorted vector; all bits set when there is none.
    size_t getPartitionIndex(uint32_t partitionId) const;
    int isRepartitionPoint() const { return m_repartitionPoint; }
    // The transformation instance's own answer (asserted present); 0 without one.
    int isAutoRepartitionPoint() const;
    void setRepartitionPoint(int on) { m_repartitionPoint = on; }
    // The instance's type for group 0 or a transformation without per-group types, else the
    // group's (0 when no group has the id).
    uint32_t getPartitionType(uint32_t groupId) const;
    // 0, or -1 when no group has the id.
    [[nodiscard]] int setPartitionType(uint32_t type, uint32_t groupId);
    // The partition types this instance may take, built on demand; null until then.
    std::vector<TPartitionType>* getValidPartitionTypes() const { return m_pValidPartitionTypes.get(); }
    // Makes the list when there is none, and gives it.
    std::vector<TPartitionType>& makeValidPartitionTypes();

    // ---- pipeline, stage and transaction-control marks ----
    uint32_t getStageId() const { return m_stageId; }
    void setStageId(uint32_t id) { m_stageId = id; }
    uint32_t getPipelineId() const { return m_pipelineId; }
    void setPipelineId(uint32_t id) { m_pipelineId = id; }
    int isPipelineIdSet() const { return m_bPipelineIdSet; }
    void setPipelineIdSet(int on) { m_bPipelineIdSet = on; }
    uint32_t getNumPartitions() const { return m_numPartitions; }
    void setNumPartitions(uint32_t n) { m_numPartitions = n; }
    int isProcessed() const { return m_bProcessed; }
    void setProcessed(int on) { m_bProcessed = on; }
    int canPartitionDownstream() const { return m_bCanPartitionDownstream; }
    void setCanPartitionDownstream(int on) { m_bCanPartitionDownstream = on; }
    int isTCRestricted() const { return m_bTCRestricted; }
    void setTCRestricted(int on) { m_bTCRestricted = on; }
    int getSavedTCRestricted() const { return m_bSavedTCRestricted; }
    void setSavedTCRestricted(int on) { m_bSavedTCRestricted = on; }
    int isFromSameTCPoint() const { return m_bFromSameTCPoint; }
    void setFromSameTCPoint(int on) { m_bFromSameTCPoint = on; }
    // 1 to 3 once computed, 0 before.
    int getStoredOutputDataState() const { return m_outputDataState; }
    void setOutputDataState(int state) { m_outputDataState = state; }
    int getStageWalkMark() const { return m_bStageWalkMark; }
    void setStageWalkMark(int on) { m_bStageWalkMark = on; }
    // The stage being built; borrowed, never archived or copied.
    TSessStage* getStage() const { return m_pStage; }
    void setStage(TSessStage* stage) { m_pStage = stage; }
    // The stage and its id together; unsetStage clears both.
    void setStage(TSessStage* stage, uint32_t stageId) {
        m_pStage = stage;
        m_stageId = stageId;
    }
    void unsetStage() { setStage(nullptr, 0); }
    int isStageIdSet() const { return m_pStage != nullptr ? 1 : 0; }
    int isInDeadZone() const { return m_bInDeadZone; }
    void setInDeadZone(int on) { m_bInDeadZone = on; }
    int isForcedRepartitionPoint() const { return m_bForcedRepartitionPoint; }
    void setForcedRepartitionPoint(int on) { m_bForcedRepartitionPoint = on; }
    int canRepartitionHere() const { return m_bCanRepartitionHere; }
    void setCanRepartitionHere(int on) { m_bCanRepartitionHere = on; }

    // ---- partition types and default partitions ----
    // Refreshes the valid partition types from the transformation instance, with the session
    // configuration's recovery (208) and CBLO (3) switches and the transaction-control mark.
    void setValidPartitionTypes();
    // The type is among the valid ones: 1, else 0.
    int isPartitionTypeLegal(uint32_t type) const;
    // The first valid type marked default; 0 when none is.
    uint32_t getDefaultPartitionType() const;
    // A partition point whose type (or a group's) the switches would not allow: 1 with the type
    // in out when given, else 0. Nothing of the instance changes.
    int isPartitionTypeInvalid(int recovery, int cblo, uint32_t* out);
    // The valid types after a refresh, appended to list (made when null, the caller's); the
    // entries are copies.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>*& list);
    // 1, or 0 with message 51062 (no partition point) or 51068 (not valid here).
    int canChangePartitionType(uint32_t type, QvUString& message, uint32_t groupId);
    // Drops the keys the old type needed, then sets the type and marks the session modified; a
    // refused change changes nothing and answers -1.
    [[nodiscard]] int changePartitionType(uint32_t type, uint32_t groupId);
    // Marks the instance and its session modified, so that the session's save writes a change.
    void markSessionChanged();
    void changeToDefaultPartitionType(uint32_t groupId);
    // Moves a type that is no longer valid to the default: 1 when something changed.
    int fixInvalidPartitionType();
    // The hash keys of the group; all of them for 0.
    void deleteHashKeys(uint32_t groupId);
    // One record per live input group of the transformation, when it keeps types per group: 1,
    // else 0.
    int createPartitionGroups(uint32_t type);
    // The first of groups whose name equals group's ignoring case, or null.
    static TSessWidgetGroup* findFetchedGroup(const TSessWidgetGroup* group,
                                              const RWTPtrOrderedVector<TSessWidgetGroup>* groups);
    // m_lastPartitionId from previous's partitions (0 without one).
    void setHighestPartitionId(const TSessWidgetInstance* previous);
    // The instance's partitions (and its extension's) afresh, carrying ids, names, descriptions,
    // usable key ranges and hash keys over from previous (matched by group id when byId, else by
    // group name).
    void createDefaultPartitions(const TSessWidgetInstance* previous, int byId);
    void createDefaultWidgetPartitions(const TSessWidgetInstance* previous, int byId);
    // One extension partition per partition of source (this instance when null).
    void createDefaultExtensionPartitions(TSessWidgetInstance* source = nullptr);

    // ---- partitioning a session: pipelines, partition points, stages ----
    // The previous counterpart of the instance in previous: by instance id when byId, else by
    // widget type, name and mapplet name; null without a list or a match.
    TSessWidgetInstance* findPrevious(const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                      int byId) const;
    void generatePipelineIds(TSessWidgetInstance* upstream,
                             const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void setupValidRepartitionPoints(TSessWidgetInstance* upstream,
                                     const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void setupCanPartitionDownstreamFlag(TSessWidgetInstance* upstream);
    void setupValidPartitionPoints(TSessWidgetInstance* upstream,
                                   const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    // The previous counterpart's stage id when both are partition points, else 0.
    uint32_t fetchStageId(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) const;
    // 1, or 0 with offending and message set (51107) at the first instance below that runs more
    // than one partition it cannot take from above. checked holds the instance ids seen.
    [[nodiscard]] int isPartitionInfoValid(TSessWidgetInstance* upstream, TSessWidgetInstance*& offending,
                                           QvUString& message, std::unordered_set<uint32_t>& checked);

    // ---- editing partition points and partitions: each check answers 1, or 0 with the message ----
    int canCreateRepartitionPoint(QvUString& message, int& confirm, uint32_t& maxPartitions,
                                  RWTValOrderedVector<TSessWidgetInstance*>& affected, int effectCheck);
    int canRemoveRepartitionPoint(QvUString& message, int& confirm, uint32_t& maxPartitions,
                                  RWTValOrderedVector<TSessWidgetInstance*>& affected);
    int canAddPartition(QvUString& message);
    int canDeletePartition(QvUString& message, uint32_t index, int flag);
    int canChangeNumPartitions(QvUString& message, uint32_t count,
                               RWTValOrderedVector<TSessWidgetInstance*>& affected);
    // The changes answer 0; one whose check refuses changes nothing and answers -1.
    [[nodiscard]] int createRepartitionPoint(uint32_t type);
    [[nodiscard]] int removeRepartitionPoint();
    [[nodiscard]] int addPartition(uint32_t& newId);
    [[nodiscard]] int deletePartition(uint32_t index);
    [[nodiscard]] int changeNumPartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes);
    // 1 when the instance's partitions can flow on below it.
    int isWidgetPartitionable();
    void getPartitionIdList(RWTValOrderedVector<uint32_t>& out) const {
        out.clear();
        getPartitionIds(out);
    }

    // ---- stages ----
    // The members of the stage that start belongs to: every instance reached downstream up to
    // the next partition points and upstream up to partition points or qualifiers, with the
    // partition points met inside and below, the joiners fed at their master input from it, and
    // its own joiners.
    void getAllInstancesInStage(RWTValOrderedVector<TSessWidgetInstance*>& all,
                                RWTValOrderedVector<TSessWidgetInstance*>& points,
                                RWTValOrderedVector<TSessWidgetInstance*>& downstreamPoints,
                                RWTValOrderedVector<TSessWidgetInstance*>& masterJoiners,
                                RWTValOrderedVector<TSessWidgetInstance*>& joiners);
    // One more partition (widget, extensions and, for key ranges, empty ranges), with a new id.
    void addPartitionInfo();
    // Removes the partition at the index (and the extensions'), renaming the rest.
    void deletePartitionInfo(uint32_t index);
    // Exactly one partition per id, in the list's order, in the instance and its extensions:
    // surplus ones go from the end, missing ones are made at the end; highestId becomes the last
    // partition id drawn.
    void removePartitionPointInfo(const RWTValOrderedVector<uint32_t>& ids, uint32_t highestId);
    // target takes this partition point's partition ids, in its partitions and extensions.
    void synchronizePartitionIds(TSessWidgetInstance* target);

    // ---- consistency checks ----
    // 2 when the partitions below the instance within its stage do not match it, with the
    // message in text; else 0.
    [[nodiscard]] static int validatePartitionsForCorruption(TSessWidgetInstance* instance, QvUString& text);
    // The partitions with which this target loads the pipeline; 0 when it is not fed from it.
    uint32_t getNumPartitionsForTarget(uint32_t pipelineId);
    // 1 when the instance may be partitioned as the stages below it are; count carries the
    // partitions of the last stage met.
    [[nodiscard]] static int arePartitionsValidForPullPipelines(TSessWidgetInstance* upstream,
                                                                TSessWidgetInstance* instance,
                                                                uint32_t& count);
    // Neither source nor target, and in no pipeline.
    int isPartOfPullPipeline() const;

    // ---- transaction control and recovery ----
    int isTransGenerator(int sourceBasedCommit);
    // The instances met below a generator and their answers, shared by the generators of one
    // pass: an instance's answer does not depend on who asks.
    using TCAnswers = std::unordered_map<const TSessWidgetInstance*, int>;
    void setupTCWidgetFlags(TCAnswers* answers = nullptr) {
        TCAnswers own;
        isActiveForTCWidgetDownStream(1, answers != nullptr ? *answers : own);
    }
    // The output data state: 1 repeatable, 2 not repeatable, 3 not repeatable in order; computed
    // once, then kept until cleared.
    int getOutputDataState();

    // The hash keys, owned by the instance.
    RWTPtrOrderedVector<THashKey>& getHashKeyList() { return m_hashKeys; }
    const RWTPtrOrderedVector<THashKey>& getHashKeyList() const { return m_hashKeys; }

    // ---- groups ----
    uint32_t getNumberOfGroups() const {
        return m_groups != nullptr ? static_cast<uint32_t>(m_groups->entries()) : 0;
    }
    // Null until the first group is added. Owned.
    RWTPtrOrderedVector<TSessWidgetGroup>* getGroups() const { return m_groups; }
    // Takes the group over and makes this instance its owner.
    void addGroup(TSessWidgetGroup* group);
    QvUString getGroupName(uint32_t groupId) const;
    // Compared ignoring case; null when none.
    TSessWidgetGroup* getGroupByName(const QvUString& name) const;
    // The own group named exactly as group; null when none.
    TSessWidgetGroup* matchByName(const TSessWidgetGroup* group) const;
    // Appends a copy of every group (the copies carry no owner).
    void getSessWidgetGroups(RWTValOrderedVector<TSessWidgetGroup>& out) const;
    void setAllGroupPartitionTypes(uint32_t type);
    // The instance's type, or for per-group partitioning any group's, equals type: 1, else 0.
    int isThisPartitionTypeSet(uint32_t type) const;
    // The transformation instance's answer for other's transformation instance.
    [[nodiscard]] int canPartitionUpstream(const TSessWidgetInstance* other) const;

    // ---- keys ----
    // The port a key names: on a source qualifier looked up on the source whose session instance
    // has sourceInstanceId, else on this instance's transformation; null unless usable as a key.
    TTableField* getKey(const QvUString& name, uint32_t sourceInstanceId);
    // The key is found, and lies in the group given by id or else by exact name: 1, else 0.
    int isKeyValid(const QvUString& name, uint32_t sourceInstanceId, uint32_t groupId,
                   const QvUString& groupName);
    // The session instance, among the sources this qualifier reads, with the id; null otherwise.
    TSessWidgetInstance* getSrcSessWidgetInstForDSQ(uint32_t sessWidgInstId) const;

    // ---- validation, copy and identity ----
    // 0 valid; otherwise non-zero, every check having run.
    virtual int validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* prefix,
                            int flag);
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Keeps its own partitions and groups whose ids the source has, deletes the others and copies
    // the new ones.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the owned parts stay this instance's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    static int areHashKeysIdentical(const RWTPtrOrderedVector<THashKey>& keys,
                                    const RWTPtrOrderedVector<THashKey>& otherKeys);
    static int areWidgPartitionsIdentical(const RWTPtrSortedVector<TWidgetPartition>& partitions,
                                          const RWTPtrSortedVector<TWidgetPartition>& otherPartitions);
    // Same number of groups, each matched by name ignoring case with the same partition type;
    // else 0 with the unmatched group's name in name when given.
    int areSessWidgGroupsIdentical(const TSessWidgetInstance* other, QvUString* name) const;

    // Borrowed; may be null.
    TSessionTask* getSessionTask() const { return m_sessionTask; }
    void setSessionTask(TSessionTask* task) { m_sessionTask = task; }
    uint32_t getSessionInstanceId() const { return m_sessionInstanceId; }
    void setSessionInstanceId(uint32_t id) { m_sessionInstanceId = id; }
    // The id of the session extension made for the instance; 0 when it has none.
    uint32_t getExtensionId() const { return m_extensionId; }
    void setExtensionId(uint32_t id) { m_extensionId = id; }
    const QvUString& getMappletInstName() const { return m_mappletInstanceName; }
    void setMappletInstName(const QvUString& name) { m_mappletInstanceName = name; }
    uint32_t getMappletId() const { return m_mappletId; }

    // ---- extension types ----
    // Adds the (type, subtype) pairs the repository offers for this instance's transformation: 0,
    // or -1 when the repository fails or offers a reader or writer nothing.
    [[nodiscard]] int setupValidExtensionTypes();
    // 1 when the pair is listed for the instance.
    int isValidExtensionType(uint32_t extnType, uint32_t extnSubType) const;
    // The instance's list; owned by the instance, never null.
    const RWTPtrOrderedVector<TExtensionType>& getValidExtensionTypes() const { return *m_pValidExtnTypes; }
    // The id and name of the mapplet instance reference of the mapping with that number.
    void getMappletInfo(uint32_t mappletInstanceNumber, TLoaderMapping* mapping);
    // Stores the run log of one partition (0: none) of this instance through the host: 0, or -1
    // when the run context is not valid, the partition is unknown or the host refuses the record.
    [[nodiscard]] int logEnd(const TTaskRunContext& context, uint32_t partitionId, uint32_t groupId,
                             const QvUString& groupName, uint32_t appliedRows, uint32_t affectedRows,
                             uint32_t rejectedRows, uint32_t throughput, uint32_t lastErrorCode,
                             const QvUString& lastErrorText, const QvDate& startTime, const QvDate& endTime,
                             const RWTPtrOrderedVector<TRepSessWidgInstLogDetail>* details);

  private:
    void fixFlagForJoinerAsNonRepartitionPoint();
    int stageIsPartitionable(TSessWidgetInstance* upstream, QvUString& message);
    TSessWidgetInstance* getInputSessWidgetInstance() const;
    struct StageWalk;
    void getAllInstancesInStageRecursive(StageWalk& walk);
    void setNewPartitionKeyDataForKeyRange(uint32_t partitionId);
    void fixupWidgetPartitions(const RWTValOrderedVector<uint32_t>& ids);
    void fixupExtensionPartitions(const RWTValOrderedVector<uint32_t>& ids);
    int isActiveSource();
    int isActiveForTCWidgetDownStream(int start, TCAnswers& answers);
    int isActiveForTCWidgetDownStreamOnce(int start, TCAnswers& answers);
    [[nodiscard]] static int validatePartitionsForCorruption(
        TSessWidgetInstance* instance, QvUString& text,
        std::unordered_set<const TSessWidgetInstance*>& walked);
    // The session instance bound to a mapping instance, or null.
    static TSessWidgetInstance* boundSessionInstance(TWidgetInstance* instance);
    TRepositObject* handleAttributeElement(TImportContext* context);
    TRepositObject* handleFlatFileElement(TImportContext* context);
    // Every plain member of o; the owned parts and the stage are left alone.
    void assignPlainMembers(const TSessWidgetInstance& o);
    static const QvField<TSessWidgetInstance> s_fields[];
    struct Archive;
    // Copies source's hash keys and groups into this instance: 1, or 0 at the first that fails.
    [[nodiscard]] int copyKeysFrom(const TSessWidgetInstance& source);
    [[nodiscard]] int copyGroupsFrom(const TSessWidgetInstance& source, uint32_t flags,
                                     TDeepCopy* copyEngine);
    // Copies the pairs of list that are not listed yet.
    void addExtensions(const RWTPtrOrderedVector<TExtensionType>& list);

    TRepObjectAttr* m_attributes = nullptr;  // owned
    std::unique_ptr<RWTPtrOrderedVector<TExtensionType>> m_pValidExtnTypes =
        std::make_unique<RWTPtrOrderedVector<TExtensionType>>(5);  // owned, with its records
    uint32_t m_instanceId = 0;
    uint32_t m_mappingId = 0;
    uint32_t m_stageId = 0;
    uint32_t m_pipelineId = 0;
    uint32_t m_mappletId = 0;
    uint32_t m_widgetId = 0;
    uint32_t m_widgetInstId = 0;
    uint32_t m_shortcutType = 1;
    uint32_t m_reserved12 = 0;  // carried only
    int m_bForcedRepartitionPoint = 0;
    int m_bProcessed = 0;
    int m_reserved28 = 1;  // carried only
    uint32_t m_numPartitions = 0;
    QvUString m_instanceName;
    uint32_t m_widgetType = 0;
    TWidgetInstance* m_pWidgetInstance = nullptr;  // not owned
    RWTPtrSortedVector<TWidgetPartition> m_partitions{4};
    uint32_t m_lastPartitionId = 0;
    uint32_t m_partitionType = 0;
    int m_repartitionPoint = 0;
    int m_bCanRepartitionHere = 0;
    int m_bCanPartitionDownstream = 1;
    int m_bInDeadZone = 0;
    RWTPtrOrderedVector<THashKey> m_hashKeys{4};
    RWTPtrOrderedVector<TSessWidgetGroup>* m_groups = nullptr;  // owned, made on first need
    TSessionTask* m_sessionTask = nullptr;                      // not owned
    uint32_t m_sessionInstanceId = 0;
    uint32_t m_extensionId = 0;
    bool m_flatFileRead = false;  // while the element is read: a FLATFILE child was met
    QvUString m_mappletInstanceName;
    std::unique_ptr<std::vector<TPartitionType>> m_pValidPartitionTypes;  // made on first need
    int m_bPipelineIdSet = 0;
    int m_bSavedTCRestricted = 0;
    int m_bTCRestricted = 0;
    int m_bFromSameTCPoint = 0;
    int m_outputDataState = 0;
    int m_bStageWalkMark = 0;
    TSessStage* m_pStage = nullptr;  // not owned
};

// The resource summary of one session transformation instance that a session instance's summary
// carries: ids, partitioning and the total cache size its transformation asks for.
class TWidgInstResource : public TObject {
    QV_DECLARE_SERIAL(TWidgInstResource)

  public:
    TWidgInstResource() = default;
    // Reads the instance's cache-size attributes by its widget type.
    explicit TWidgInstResource(TSessWidgetInstance* instance);
    TWidgInstResource(const TWidgInstResource&) = default;
    TWidgInstResource& operator=(const TWidgInstResource&) = default;
    ~TWidgInstResource() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t m_sessWidgInstId = 0;
    uint32_t m_widgetId = 0;
    uint32_t m_widgetType = 0;
    uint32_t m_pipelineId = 0;
    QvUString m_cacheSize;  // bytes, unsigned decimal
    int m_bRepartitionPoint = 0;
    uint32_t m_numPartitions = 0;

  private:
    static const QvField<TWidgInstResource> s_fields[];
};
