#pragma once
// TLoaderMapping: one mapping or mapplet. It owns the transformation instances it places, the
// source definitions (DBDs) and the other definitions those instances use, its target
// information, load groups and variables. A mapplet is a mapping with a mapplet transformation;
// the two point at each other, the transformation holds the mapping and answers the mapplet's
// status.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/mappings/tgraph.h"
#include "reposit/mappings/tloadgrp.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TWidgetInstance;
class TWidgetDependency;
class TRepDBD;
class TRepTable;
class TRepTarget;
class TRepShortCut;
class TMappletWidget;
class TMapTargetInfo;
class TMapOptions;
class TCacheManager;
class TRepVersionProps;
class TInvalidateRef;
class TTableField;
class TSourceField;
class TMappletInstanceRef;
class TRepSAPInfo;
class TFieldNode;
class TSrcNode;
class TConnector;
class TSourceInstance;
class TLink;
class TLinkInst;

// One entry of the flattened occurring fields of a source: the field and how many times it
// occurs along its path.
struct InFldProps {
    InFldProps(uint32_t fieldId, int32_t count, TSourceField* field) : m_fieldId(fieldId), m_count(count), m_field(field) {}
    bool operator<(const InFldProps& o) const { return m_fieldId < o.m_fieldId; }
    bool operator==(const InFldProps& o) const { return m_fieldId == o.m_fieldId; }
    uint32_t m_fieldId;
    int32_t m_count;
    TSourceField* m_field;  // not owned
};

// Sets the partition flag of a source-qualifier-like instance by its kind.
void setQualifierPartitionFlag(TWidgetInstance* instance, int value);

// The instance list of a mapping. Reading is as any vector's; every change other than an append
// is counted, so that the mapping's indexes by id and by name can tell whether what they took in
// still stands (appends they take in on their own). Nothing changes an element in place: take it
// out and put another in.
class TMapInstanceList : private RWTValOrderedVector<TWidgetInstance*> {
    using Base = RWTValOrderedVector<TWidgetInstance*>;

  public:
    using value_type = TWidgetInstance*;
    using const_iterator = Base::const_iterator;

    explicit TMapInstanceList(size_t capacity = rwdetail::kDefaultCapacity) : Base(capacity) {}
    TMapInstanceList(const TMapInstanceList& other) : Base(other) {}
    TMapInstanceList& operator=(const TMapInstanceList& other) {
        if (this != &other) Base::operator=(other);
        ++m_changes;
        return *this;
    }
    TMapInstanceList& operator=(const Base& other) {
        Base::operator=(other);
        ++m_changes;
        return *this;
    }

    // The list as a plain vector, to read or copy.
    const Base& list() const { return *this; }
    using Base::entries;
    using Base::isEmpty;
    using Base::length;
    size_t index(TWidgetInstance* const& a) const { return Base::index(a); }
    bool contains(TWidgetInstance* const& a) const { return Base::contains(a); }
    TWidgetInstance* const& operator[](size_t i) const { return Base::operator[](i); }
    TWidgetInstance* const& operator()(size_t i) const { return Base::operator[](i); }
    TWidgetInstance* const& at(size_t i) const { return Base::operator[](i); }
    const_iterator begin() const { return Base::begin(); }
    const_iterator end() const { return Base::end(); }

    void append(TWidgetInstance* instance) { Base::append(instance); }
    void insertAt(size_t i, TWidgetInstance* instance) {
        Base::insertAt(i, instance);
        ++m_changes;
    }
    TWidgetInstance* removeAt(size_t i) {
        TWidgetInstance* taken = Base::removeAt(i);
        ++m_changes;
        return taken;
    }
    [[nodiscard]] bool remove(TWidgetInstance* const& instance) {
        const bool taken = Base::remove(instance);
        ++m_changes;
        return taken;
    }
    void clear() {
        Base::clear();
        ++m_changes;
    }
    // Changes other than appends so far.
    uint64_t changes() const { return m_changes; }

  private:
    uint64_t m_changes = 0;
};

class TLoaderMapping : public TExtensibleObject {
    QV_DECLARE_SERIAL(TLoaderMapping)

  public:
    // Object type of a mapping, widget types the mapping tells apart.
    enum : uint32_t { kObjectType = 21, WIDGET_SOURCE = 1, WIDGET_TARGET = 2, WIDGET_MAPPLET = 44 };

    TLoaderMapping();
    // name may be null.
    TLoaderMapping(const QvUChar* name, uint32_t mappingId);
    // A mapping owns its lists and what they hold: it is duplicated by the deep copy only.
    TLoaderMapping(const TLoaderMapping&) = delete;
    TLoaderMapping& operator=(const TLoaderMapping&) = delete;
    // Deletes what the mapping owns; the source definitions in the transformation list (their
    // DBDs own them) and the mapping's own mapplet transformation are left alone.
    ~TLoaderMapping() override;

    // ---- repository-object operations ----
    // Same runtime class and mapping id.
    int operator==(const TRepositObject& other) const override;
    // A mapplet's status lives in its mapplet transformation: these go there when there is one.
    void setFetched(int on) override;
    void setNew(int on) override;
    void setDeleted(int on) override;
    void setModified(int on) override;
    void setSaved(int on) override;
    void setTemporary(int on) override;
    void setForceSave(int on) override;
    void setNewVersion(int on) override;
    void clearStatus() override;
    int isFetched() const override;
    int isNew() const override;
    int isDeleted() const override;
    int isModified() const override;
    int isSaved() const override;
    int isTemporary() const override;
    int isForceSave() const override;
    int isNewVersion() const override;
    int isCheckedOutVersion() const override;
    int isLocked() const override;
    [[nodiscard]] int hasChanged(int a, int b) override;
    uint32_t getObjectType() const override { return kObjectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    // "mapplet" or "mapping".
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    // The shortcut's folder unless ownOnly, else the mapping's own.
    uint32_t getSubjectId(int ownOnly) const override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    int isReusable() const override { return 1; }
    [[nodiscard]] int isIdentical(TRepositObject*, int& identical) override {
        identical = 1;
        return 0;
    }
    int isObjectVersioned() const override { return 1; }
    uint32_t getParentRefTime() const override { return m_parentRefTime; }
    void setParentRefTime(uint32_t time) override { m_parentRefTime = time; }
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_invalidateRefs.get(); }
    int getIsInvalidated(int flag) const override { return flag ? m_invalidated : 0; }
    void setInvalidated(int invalidated) override { m_invalidated = invalidated; }
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    static uint32_t sGetClassVersion() { return 1; }

    // ---- operations of mappings, in slot order ----
    // Nothing to create: the lists are members and always exist. 0.
    virtual int init();
    // Makes the mapping a mapplet: a new mapplet transformation that holds this mapping. The
    // transformation is not owned by the mapping (it holds the mapping).
    virtual void createMappletWidget();
    // Each sets out (the caller's) or leaves it null: 1 when a definition came back, else 0.
    [[nodiscard]] virtual int fetchDBD(uint32_t objectId, uint32_t version, uint32_t time, TRepDBD*& out);
    [[nodiscard]] virtual int fetchTarget(uint32_t objectId, uint32_t version, uint32_t time,
                                          TRepTarget*& out);
    [[nodiscard]] virtual int fetchWidget(uint32_t objectId, uint32_t widgetType, uint32_t version,
                                          uint32_t time, TRepTable*& out);
    // The first definition of the transformation list with that object id and widget type.
    virtual TRepTable* getWidget(uint32_t objectId, uint32_t widgetType) const;
    // The cache that serves fetches of children; borrowed, may be null.
    virtual void setCacheManager(TCacheManager* cacheManager) { m_cacheManager = cacheManager; }
    virtual TCacheManager* getCacheManager() const { return m_cacheManager; }

    // The expanded form, with mapplets expanded into it; with build set it is built when absent,
    // null when the expansion fails. The form is not owned by the mapping: a folder cache that
    // holds the mapping deletes it.
    virtual TLoaderMapping* getExpandedMapping(int build);
    // Links expanded (may be null) as this mapping's expanded form, and this mapping as its origin.
    void setExpandedMapping(TLoaderMapping* expanded);
    // Called on an expanded form: detaches it from its unexpanded mapping, clearing that
    // mapping's link to it.
    virtual void deleteExpandedMapping();
    // Resolves the port pointers of every link and drops the links whose ports are gone: 1 when
    // a link was dropped, else 0. Stops at the first link whose instance is missing.
    virtual int setWidgetDependencyPointers();
    // Rebuilds the mapping graph from the instances and their links.
    virtual void buildGraph(int withGroups, int joinerMasterOnly, int skipMessageIdLinks);
    virtual void buildNodeList(int withGroups);
    virtual void buildGroupNodeList(TWidgetInstance* instance);
    virtual void buildAdjacencyList(TTableField*, TWidgetInstance*) {}
    virtual void buildAdjacencyList(int withGroups, int joinerMasterOnly, int skipMessageIdLinks);
    // The id of the nearest source-like instance upstream, or 0.
    virtual uint32_t getJoinerSource(TWidgetInstance* instance);

    // ---- plain members ----
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    QvUString getMappingName() const { return m_name; }
    // Names the mapping and brings its version properties up to date.
    void setMappingName(const QvUString& name);
    uint32_t getMappingId() const { return m_objectId; }
    // With propagate, the mapping variables take the id too.
    void setMappingId(uint32_t id, int propagate);
    // The mapplet transformation's id for a mapplet, else the mapping id.
    uint32_t getId() const;
    void setSubjectId(uint32_t folderId) { m_subjectId = folderId; }
    uint32_t isValid() const { return m_valid; }
    void setValid(uint32_t valid) { m_valid = valid; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    int isMapplet() const { return m_mappletWidget != nullptr ? 1 : 0; }
    TMappletWidget* getMappletWidget() const { return m_mappletWidget; }
    // The mapplet transformation that holds this mapping; borrowed. Null makes it a mapping.
    // Detaching (null) also ends this mapping's hold on a mapplet transformation that reading made:
    // the transformation is going, or is another holder's now.
    // Linking takes the transformation's name and description as what the two agree on.
    void setMappletWidget(TMappletWidget* widget);
    int isExpanded() const { return m_expanded; }
    void setExpanded(int expanded) { m_expanded = expanded; }
    // The unexpanded mapping is borrowed; may be null.
    TLoaderMapping* getUnexpandedMapping() { return m_unexpandedMapping; }
    void setUnexpandedMapping(TLoaderMapping* mapping) { m_unexpandedMapping = mapping; }
    // Takes shortcut, freeing the one held.
    void setShortcutObject(TRepShortCut* shortcut);
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }
    // Sets the invalidate-sessions flag when the mapping is modified.
    void invalidateSessions();
    void resetInvalidateSessions() { m_invalidateSessions = 0; }
    int getInvalidateSessions() const { return m_invalidateSessions; }
    // Set by the copy when a replacing mapping's interface no longer matches the one it replaces.
    int getInterfaceChanged() const { return m_interfaceChanged; }
    void setInterfaceChanged(int changed) { m_interfaceChanged = changed ? 1 : 0; }
    // time when non-zero; else 0 for the visible version and the reference time otherwise.
    uint32_t getChildMaxLastSaved(uint32_t time) const;

    // ---- containers: a collecting operation returns a new list, the caller's, or null ----
    RWTValOrderedVector<TRepDBD*>* getAllDBDs() const;
    RWTValOrderedVector<TMapTargetInfo*>* getAllMapTargetInfo() const;
    RWTValOrderedVector<TWidgetInstance*>* getAllInstances(uint32_t widgetType) const;
    RWTValOrderedVector<TRepTable*>* getAllWidgets(uint32_t widgetType) const;
    RWTValOrderedVector<uint32_t>* getAllDBDIds() const;
    RWTValOrderedVector<uint32_t>* getAllInstanceIds(uint32_t widgetType) const;
    RWTValOrderedVector<TWidgetInstance*>* getInstancesByTargetId(uint32_t targetInstanceId, uint32_t widgetType) const;
    RWTValOrderedVector<uint32_t>* getInstanceIdsByTargetId(uint32_t targetInstanceId, uint32_t widgetType) const;
    RWTValOrderedVector<TWidgetInstance*>* listAllInstances(uint32_t widgetId) const;
    RWTValOrderedVector<TRepTable*>* getAllNonReusableWidgets() const;
    TRepDBD* getDBD(uint32_t id) const;
    // The instance with that instance id, or null; kept by the mapping.
    TWidgetInstance* getWidgetInstance(uint32_t instanceId) const;
    // The instance with that name (ignoring case) and widget type, or null; kept by the mapping.
    TWidgetInstance* findInstanceByName(const QvUString& name, uint32_t widgetType) const;
    // Every instance, in the order added.
    const RWTValOrderedVector<TWidgetInstance*>& getWidgetInstances() const {
        return m_widgetInstances.list();
    }
    void getAllInputDependencies(RWTValOrderedVector<TWidgetDependency*>& out) const;
    void getAllMapOptions(RWTValOrderedVector<TMapOptions*>& out) const;
    void getAllAnalyzeDependencies(RWTValOrderedVector<TWidgetDependency*>& out) const;
    // Each takes its argument into the mapping (1) or refuses an equal one (0), never deleting it.
    int add(TRepDBD* dbd);
    int add(TRepTable* definition);
    int add(TWidgetInstance* instance);
    int add(TMapTargetInfo* info);
    // Appends the DBD's source to the transformation list: 1.
    int addSourceToWidgetList(TRepDBD* dbd);
    // Takes out the first instance equal to the argument (class and id) and deletes it: 1, or 0.
    // The argument itself is left alone.
    [[nodiscard]] int remove(TWidgetInstance* instance);

    // ---- ids ----
    uint32_t nextInstanceId() { return ++m_highestInstanceId; }
    void setHighestInstanceId();
    uint32_t getHighestInstanceId() const { return m_highestInstanceId; }
    uint32_t nextHighestWidgetId();

    // ---- the lists; the mapping owns what they hold unless said otherwise ----
    // Source definitions; each owns its source.
    RWTValOrderedVector<TRepDBD*> m_dbdList{64};
    // Definitions the instances use; the sources (their DBDs own them) and the mapping's own
    // mapplet transformation are not owned.
    RWTValOrderedVector<TRepTable*> m_usedObjects{64};
    // In instance order.
    TMapInstanceList m_widgetInstances{64};
    RWTValOrderedVector<TMapTargetInfo*> m_targetInfo{64};
    RWTValOrderedVector<TWidgetDependency*> m_analyzeDependencies{64};
    // What mapplet expansion took out of the lists above.
    RWTValOrderedVector<TRepDBD*> m_parkedDBDs{8};
    RWTValOrderedVector<TRepTable*> m_parkedWidgets{8};
    RWTValOrderedVector<TWidgetInstance*> m_parkedInstances{8};
    // Lists whose records come with later parts of the mapping (ERP programs, load groups,
    // variables, carried objects, expanded mapplets, the two metadata-exchange lists): kept and
    // deleted with the mapping.
    RWTPtrOrderedVector<TRepositObject> m_erpPrograms{8};
    // Owned load groups in build order, and the same groups sorted by target load order (not
    // owned; refilled by orderGroups).
    RWTValOrderedVector<TLoadGroup*> m_loadGroups{5};
    RWTValOrderedVector<TLoadGroup*> m_loadGroupsByOrder{5};
    RWTPtrOrderedVector<TRepositObject> m_variables{8};
    RWTPtrOrderedVector<TRepositObject> m_carriedObjects{8};
    RWTPtrOrderedVector<TMappletInstanceRef> m_expandedMapplets{8};
    RWTPtrOrderedVector<TObject> m_metaExchangeA{10};
    RWTPtrOrderedVector<TObject> m_metaExchangeB{64};

    // ---- the mapping graph and instance queries ----
    TGraph& getGraph() { return m_graph; }
    // The field nodes point into the instances: they go with the graph.
    void clearGraph() {
        m_graph.clear();
        clearNodes();
    }
    TWidgetInstance* findInstanceById(uint32_t instanceId) const { return getWidgetInstance(instanceId); }
    // Removes the instance, its links and what only it used: 1, or 0 when one of its links does
    // not name it.
    int removeInstance(TWidgetInstance* instance);
    void cleanUpRelatedDSQArrays(TWidgetInstance* source);
    int containAnInstanceOf(const RWTValOrderedVector<TRepTable*>* list, const TRepTable* definition) const;
    // Appends, without emptying the list first.
    void getInstancesOfType(RWTValOrderedVector<TWidgetInstance*>& out, uint32_t widgetType) const;
    void getAllTCTs(RWTValOrderedVector<TWidgetInstance*>& out) const;
    void getAllDSQInstances(RWTValOrderedVector<TWidgetInstance*>& out) const;
    void getAvailableDSQsForMQDSQ(RWTValOrderedVector<TWidgetInstance*>& out) const;
    int isInstanceInPipeline(TWidgetInstance* instance) const;
    uint32_t getMGEPSource(TWidgetInstance* instance);
    uint32_t getJoinerUpdateStrategies(TWidgetInstance* instance);
    TWidgetInstance* getSourceFromNormalizer(TWidgetInstance* qualifier);
    TWidgetInstance* getSourceFromXMLDSQ(TWidgetInstance* qualifier);
    TWidgetInstance* getSourceFromSDKDSQ(TWidgetInstance* qualifier);
    TWidgetInstance* getSourceFromMQDSQ(TWidgetInstance* qualifier);
    // The one source instance that feeds a generated qualifier, or null (none, or ambiguous).
    TWidgetInstance* getSourceFromAssociatedDSQInstance(TWidgetInstance* instance, uint32_t widgetType);
    void markWidgetsAsPartOfShortcut(int on);

    // ---- hang detection ----
    // The instances still to visit while the hang-detection graph is built, and the node made
    // for each instance so far (every node of that graph stands for a whole instance).
    struct MGTBuildQueue {
        std::deque<TWidgetInstance*> pending;
        std::unordered_map<const TWidgetInstance*, TNode*> nodes;
    };
    // -1 when the mapping can hang (message 1817 to log when one is given), else 0.
    [[nodiscard]] int validateHangDetection(zostream* log);
    // A new graph of the targets (start kind 1) or of the instances with several input groups
    // (any other kind) and their virtual sources; owned by the caller.
    TGraph* buildMGTGraph(int startKind);
    void addStartInstToMGTGraph(TGraph* graph, MGTBuildQueue& queue, int startKind);
    void updateMGTGraph(TGraph* graph, TWidgetInstance* instance,
                        const RWTValOrderedVector<TWidgetInstance*>& sources, MGTBuildQueue& queue);

    // ---- what a mapplet transformation asks of its mapping ----
    // Expands the mapplets into a copy, checks it, stores the verdict in the validity flag and
    // writes the summary to log (may be null): 1 valid, 0 not. forSave adds what a save needs
    // and skips the repository change test.
    virtual int validateMapping(zostream* log, int forSave);
    // Frees the dependency-analysis records.
    virtual void cleanUpAnalyzeDependencies();
    // Forgets every metadata-exchange expression the definitions' ports (sources excepted) and
    // the filter instances hold, with the marks of the ports resolved or being resolved, so that
    // the next run resolves afresh.
    virtual void cleanUpAllYgFields();
    // The mapplet transformation's id and version, or its reference time, as the mapping's parent.
    virtual void propagateParentID(uint32_t id, uint32_t version, int flag);
    virtual void propagateRefTime(uint32_t time);
    // Rebuilds the mapplet transformation's ports from the Input and Output instances: 1 rebuilt,
    // 0 not a mapplet or not modified. Ports that still exist keep their ids; the others stay,
    // deleted, at the end.
    virtual int updateMappletWidget(int flag);
    // A name or description edited on the mapplet transformation alone is carried to this mapping,
    // from which the transformation takes them: 0, or -1 with the reason when the two were edited
    // to different values (nothing changed).
    [[nodiscard]] int takeMappletWidgetEdits(QvUString* reason);
    // An instance and its non-reusable transformation keep one name: one renamed alone gives the
    // other its name. 0, or -1 with the reason when both were renamed to different names (nothing
    // changed then).
    [[nodiscard]] int takeInstanceRenames(QvUString* reason);
    // Flags the definitions that only this mapping uses new.
    virtual void markNonReusableWidgetsNew();
    // Revert of what the mapping holds. doRevertChildren: non-zero when a child needs reverting;
    // revertChildren: 0 reverted.
    [[nodiscard]] virtual int doRevertChildren(class TRevertManager* manager, class TDepGraph* graph,
                                               int flag);
    virtual int revertChildren(TRevertManager* manager, TDepGraph* graph, class TDependency* dependency,
                               uint32_t flags);
    virtual void clearMappingShortcutForRevert();
    // Copies the other mapping's definitions into this one: non-zero on success.
    [[nodiscard]] virtual int copyMappingWidgets(TLoaderMapping* other, uint32_t flags,
                                                 class TDeepCopy* copyEngine);
    // After a failed copy, before this copy is deleted: lets go of what the engine accounts for (its
    // copies, which it frees itself, and what it reused) so that deleting this mapping frees only
    // the instances and transformations made for it alone.
    void releaseEngineCopies(TDeepCopy* copyEngine);
    void clearAndDestroyYgArrays();
    // The list owns the entries it receives.
    void setInFldProps(RWTPtrSortedVector<InFldProps>& out, TSourceField* field, int32_t count);

    // ---- pipeline analyses and structural checks ----
    // Each check writes to log only when one is given: 0 passes, -1 fails. The transaction-control
    // and dynamic-lookup checks expect the graph built with groups.
    [[nodiscard]] int validateXMLSources(zostream* log);
    [[nodiscard]] int validateXMLTargets(zostream* log);
    int validateMQTargets(zostream*) { return 0; }
    [[nodiscard]] int validateTCWidgets(zostream* log);
    [[nodiscard]] int validateDynamicLookUp(zostream* log);
    // Whether the groups an XML target's links feed can be written from its root: 0, or -1.
    [[nodiscard]] static int validateXMLRepTable(class QVXMLMetadataInfo* info, zostream* log, int flag);
    void initializeDSQPartitionFlags(zostream* log);
    void setPartitionFlags(const RWTValOrderedVector<TWidgetInstance*>& qualifiers, zostream* log);
    // Not supported: each instance is reported; 0.
    int setIsValidBasedOnPartitions(const RWTValOrderedVector<TWidgetInstance*>& qualifiers, zostream* log);
    // Empties out first; the instances of the effective transaction-control widgets of the
    // targets. Returns the count.
    int getAllEffectiveTCWidgets(RWTValOrderedVector<TWidgetInstance*>& out);
    // Appends the transaction-control instances no target is governed by; returns the count.
    int getAllInEffectiveTCWidgets(RWTValOrderedVector<TWidgetInstance*>& out);
    void getDeadZoneWidgInsts(RWTValOrderedVector<TWidgetInstance*>& out) { m_graph.getDeadZoneWidgInsts(out); }

    // ---- target and source-qualifier information, load groups ----
    void clearMapTargetInfo();
    void buildMapTargetInfo();
    void updateMapTargetInfo(TWidgetInstance* target, const RWTValOrderedVector<TNode*>& nodes);
    void filterMapTargInfo();
    void addMapDSQInfo();
    void restoreMapDSQInfo();
    // A new list, the caller's, or null.
    RWTValOrderedVector<uint32_t>* getSourcesForDSQ(uint32_t qualifierId) const;
    void getTargetsFromDSQ(TWidgetInstance* instance, RWTValOrderedVector<TWidgetInstance*>& out);
    void getJoinersFromDSQ(TWidgetInstance* instance, RWTValOrderedVector<TWidgetInstance*>& out);
    TLoadGroup* createGroup(RWTValOrderedVector<TWidgetInstance*> qualifiers);
    void removeGroup(TLoadGroup* group);
    int buildLoadGroups(int rebuildGraph);

    // ---- mapplet expansion ----
    // Catalogue messages of expansion: a broken link or port (mapping name), a mapplet port that
    // nothing inside the mapplet links (mapping name, mapplet instance name).
    enum : int { MSG_EXPAND_BROKEN_LINK = 12390, MSG_EXPAND_UNLINKED_PORT = 12391 };
    // Replaces the mapplet instances named in ids (every one without a list) by the contents of
    // their mapplets, consuming the mapplets' mappings. Findings go to log, else to the host
    // with report set. 0, or -1 with the mapping partly expanded; a mapplet or an expanded
    // mapping is left alone (0). An id that does not fit in 16 bits fails the expansion.
    [[nodiscard]] int expandMapping(int report, zostream* log, RWTValOrderedVector<uint32_t>* ids,
                                    int checkPortLists);
    // 0, or -1 (message 12391, valid flag cleared) when a live mapplet port stands for an Input or
    // Output port that nothing links inside the mapplet.
    [[nodiscard]] int checkThatAllPortsAreLinked(TWidgetInstance* mappletInstance, zostream* log, int report);
    // Clears the valid flag (message 12390) for each link of the instance that is not whole. 0.
    int expandVerifyDependencies(TWidgetInstance* mappletInstance, zostream* log, int report);
    // Each takes the mapplet mapping's part into this mapping and empties it there. 0.
    int expandCopyMappingVariables(uint32_t mappletInstanceId, TLoaderMapping* mapplet, zostream* log,
                                   int report);
    int expandCopyDBDList(TLoaderMapping* mapplet, zostream* log, int report);
    int expandCopyWidgetList(TLoaderMapping* mapplet, zostream* log, int report);
    // Copies the records that tie the mapplet's source qualifiers to their sources; the
    // mapplet keeps its own. 0, or -1 when an id does not fit in 16 bits.
    [[nodiscard]] int expandCopyDSQMapTargInfo(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance,
                                               zostream* log, int report);
    // -1 when an association names an instance the mapplet does not have, or an id does not fit.
    [[nodiscard]] int expandMQDSQAssociations(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance);
    // Renumbers the mapplet's instances into this mapping's id space and replaces every link
    // through an Input or Output port by direct links. 0, or -1 (nothing changed) when an id
    // does not fit in 16 bits.
    [[nodiscard]] int expandInstances(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance,
                                      TMappletWidget* mappletWidget, zostream* log, int report);
    // Moves the mapplet's instances here under "<mapplet instance>.<name>"; the Input and Output
    // instances are parked.
    int expandFixInstanceNames(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance);
    // Binds the instances to this mapping's definitions and rebuilds their neighbour lists.
    int expandResetWidgetPointers(int report, zostream* log, int checkPortLists);
    // Rewrites the target rows fed from a mapplet output into rows fed from inside the mapplet.
    // 0, or -1 when an id does not fit in 16 bits.
    [[nodiscard]] int expandMapTargInfo(int report, zostream* log, RWTValOrderedVector<uint32_t>* ids);
    // Gives the message-queue qualifiers' partners back their associations: 0, or -1.
    [[nodiscard]] int unexpandMapping();
    // The expanded copy made for keepVerdict: with keepVerdict 0 a copy still valid takes the
    // mapping's verdict. Result that of expandMapping, -1 when no copy was made; copy is null on
    // failure, else the copy recorded as this mapping's expanded form.
    [[nodiscard]] int getExpandedMapping(TLoaderMapping*& copy, int report, zostream* log,
                                         RWTValOrderedVector<uint32_t>* ids, int buildTargetInfo,
                                         int keepVerdict);

    // ---- target load order ----
    void orderGroups();
    void reorderTargetLoadOrder();
    uint32_t getCountTLOG() const;
    // Each a new list, the caller's; empty, never null, when nothing matches.
    RWTValOrderedVector<uint32_t>* getTargetTLOG(uint32_t order) const;
    RWTValOrderedVector<uint32_t>* getTargetDSQTLOG(uint32_t qualifierId, uint32_t order) const;
    RWTValOrderedVector<uint32_t>* getTargetERPDSQTLOG(uint32_t qualifierId, uint32_t order) const;
    RWTValOrderedVector<uint32_t>* getTargetVDSQTLOG(uint32_t normalizerId, uint32_t order) const;
    uint32_t getTLOGOrderFromDSQ(TWidgetInstance* instance) const;

    uint32_t m_objectId = 0;   // mapping id
    uint32_t m_subjectId = 0;  // folder id
    int32_t m_graphMode = 0;
    uint32_t m_highestVariableId = 0;
    uint32_t m_mappletWidgetId = 0;
    uint32_t m_spareWord = 0;
    int32_t m_profileMapping = 0;
    int32_t m_validated = 0;
    int32_t m_programInfoPending = 0;
    int32_t m_metaExchangeError = 0;

    // ---- fetching into the mapping and its cache ----
    // 1 when the cache manager holds the object at that version (as of the child reference time
    // of the parent reference time), 0 when not or without a cache manager.
    virtual int isObjInCache(uint32_t objectId, uint32_t objectType, uint32_t version, int flag);
    // Takes the object out of every successful reply and adds it to the mapping: 0.
    virtual int insertWidgetList(RWTValOrderedVector<class RMultiFetchReply*>& replies);
    // The cache manager's answer; -1 without one or for a kind it does not keep.
    [[nodiscard]] virtual int insertObjectInCache(uint32_t unused, uint32_t unused2, TRepTable* object);
    // Takes object into the transformation list (a source's DBD into the DBD list) and the cache: 0.
    [[nodiscard]] virtual int addWidgetToMap(TRepTable* object);

    // ---- runtime classes, id shift, detaching, variables and the parser's look-ups ----
    // (class-key names declare what the block only points at)
    // Entry (widget type - 1) of a runtime-class table; widget types 1 to 104.
    static constexpr size_t kRuntimeClassTableSize = 105;
    // Hands out the transformation and instance class tables, making and filling (and then
    // owning) those the mapping does not have yet. Nothing when both outs are null.
    virtual void setupDefaultRuntimeClasses(TRuntimeClass*** widgetClasses, TRuntimeClass*** instanceClasses);
    // Moves the mapping's ids, and those of what it holds, into the upper half of the 32-bit
    // range; nothing when the mapping id is there already.
    virtual void setShortSkirtsIds();
    // Adds the mapping's DBDs and definitions (those of mapplets it uses included, sources
    // excepted) to set, once each, and empties its DBD and definition lists without deleting:
    // the caller then disposes of each shared object once.
    void appendWidgetSet(RWTValSortedVector<TObject*>& set);
    // Replaces the variable-parameter manager with a new one bound to this mapping; the manager
    // is kept by the mapping. Null (with the reason in error when given) when none could be made.
    class SVarParamManager* createVarParamManager(QvUString* error);
    SVarParamManager* getVarParamManager() const { return m_varParamManager.get(); }
    // qualifiers: null, or (instance name or null, second qualifier or null). Appends the ports
    // of that name, and with instances their instances; ":TD" as second qualifier searches
    // targets only. With an instance name, stops at that instance's port (lists emptied first).
    void fieldLookup(const QvUChar* const* qualifiers, const QvUString& name, TWidgetInstance* current,
                     RWTValOrderedVector<class TTableField*>* ports, RWTValOrderedVector<TWidgetInstance*>* instances);
    // The unconnected external procedure, lookup or stored procedure instance answering the
    // call; outs null when none (a connected one is noted on the current instance's trace).
    void functionLookup(const QvUChar* const* qualifiers, const QvUString& name, void** metadata,
                        TWidgetInstance* current, TWidgetInstance*& outInstance, class TRepWidget*& outDefinition);
    // 1 when the candidate's name (after its mapplet prefix) is the call name, ignoring case,
    // and both instances belong to the same mapplet.
    int matchFunctionInstance(const QvUString& name, TWidgetInstance* current, TWidgetInstance* candidate);
    // The variable of that name (ignoring case) declared for the instance's mapplet part: 0 with
    // it in out (kept by the mapping), or -1 and null.
    [[nodiscard]] int variableLookup(const QvUString& name, TWidgetInstance* instance,
                                     class TMapVariable*& out);
    uint32_t nextMapVarInstanceId() { return ++m_highestVariableId; }
    // 1 when the mapping made (and frees) that table.
    int ownsWidgetClasses() const { return m_ownedWidgetClasses ? 1 : 0; }
    int ownsInstanceClasses() const { return m_ownedInstanceClasses ? 1 : 0; }

    struct VarParamManagerDeleter {
        void operator()(SVarParamManager* manager) const;
    };
    TRuntimeClass** m_widgetClasses = nullptr;    // the owned table, or a table handed in
    TRuntimeClass** m_instanceClasses = nullptr;  // the owned table, or a table handed in
    std::unique_ptr<TRuntimeClass*[]> m_ownedWidgetClasses;
    std::unique_ptr<TRuntimeClass*[]> m_ownedInstanceClasses;
    std::unique_ptr<SVarParamManager, VarParamManagerDeleter> m_varParamManager;

    // ---- saving, and the mapping's own checks ----
    // A mapping reached through a shortcut saves or deletes only the shortcut record. The result
    // is the host's: a failure of what follows a stored record (ERP program information, the
    // metadata-exchange lists) is logged and leaves it 0. log may be null.
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] virtual int validateAndInsert(zostream* log);
    // Draws a mapping id when the mapping has none: 0, or -1 with the id left 0.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    // After a successful save: the status, the non-reusable definitions, the instances and the
    // variables start clean.
    void changeStatus() override;
    void setParentLocked(int locked) override;
    void doClearProgramInfoBeforeUpdate(int keep);
    // Stamps the ERP program information records with the save's time and stores them: the host's
    // result, 0 when there are none.
    [[nodiscard]] int updateProgramInfo(QvUString& generationTime, zostream* log);
    virtual int parseYg() { return 1; }
    // Stores the two metadata-exchange lists after a save, logging each outcome, and lets them go.
    void saveMetaExchangeLists(zostream* log, int firstOk, int firstFail, int secondOk, int secondFail);
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // The catalogue's word for a mapping or a mapplet; form 1 or 0.
    QvUString getType(int form) const;
    // Severities: 0 nothing found, 1 warning, 2 error (bit value 2 means invalid). A null log
    // changes no severity. The text and flag are not used.
    int validateObject(zostream* log, QvUString& message, int flag) override;
    int basicCheck(zostream* log);
    int widgetCheck(zostream* log);
    int mapvarCheck(zostream* log);
    // The datatype's fixed or largest precision and scale (0: unbounded): 0, or -1 for an unknown
    // datatype.
    [[nodiscard]] virtual int getTypePrecision(int dataType, int& maximum) const;
    [[nodiscard]] virtual int getTypeScale(int dataType, int& maximum) const;
    int checkProgramFlow(zostream* log);
    int mappletCheck(zostream* log);
    int linkCheck(zostream* log);
    // One instance-to-instance link; kind receives the code of the last rule broken (0: none).
    // Without a log, a broken rule whose kind is the tolerated one leaves the severity alone.
    int widgetTypeCheck(TWidgetInstance* from, TWidgetInstance* to, QvUString& text, zostream* log, int& kind,
                        int tolerated);
    int fieldTypeCheck(TTableField* from, TTableField* to, QvUString& text, zostream* log);
    // Clears the link marks (the port that feeds each port) of the instance's definition.
    void reset_all_fields_qvspvt(TWidgetInstance* instance);
    // Appends to list the references (the mapping's and its definitions', not copied: they stay
    // their holders') that explain why the mapping is invalid: -1 for a null list, else 0.
    [[nodiscard]] virtual int gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* list, uint32_t since,
                                                 int firstOnly, int restrictKinds);
    virtual void checkShortcutInvltReasons();
    // The pipeline rules: no cycle, a VSAM, XML or MQ source feeds one instance, no two active
    // pipelines concatenated, no joiner fed twice from one pipeline. 0 when they pass, 2 when one
    // fails; text receives the last finding. rebuildGraph non-zero rebuilds the data-flow graph.
    virtual int pipelineCheck(QvUString& text, zostream* log, int rebuildGraph);

    // ---- mapping validation ----
    // Every check writes its findings to log only when one is given; the verdicts are the same
    // without. No check stops the others.
    // Set the first time a run finds the mapping changed in the repository; from then on every
    // run declares it invalid. Not archived.
    int32_t m_bChangedInRepository = 0;
    // The check sequence on the expanded copy (or the mapping itself): 1 passed, 0 not. The
    // verdict is not stored.
    int validateExpandedMapping(zostream* log, int forSave);
    // Instance attributes and stored-procedure orders: 1 or 0.
    int validateWidgets(zostream* log);
    // Flow checks of a mapping: sources, targets, the per-kind rules and the flow chain. 1 or 0.
    int validateFlow(zostream* log, int n);
    // The per-kind rule list of the driver: 0, or -1 when any rule failed. n is not used.
    [[nodiscard]] int validateMappingFlow(zostream* log, int n);
    // Whether expansion has anything to do: a live mapplet instance, or an instance an earlier
    // expansion took out of a mapplet. 0 for a mapplet.
    int hasMapplet() const;
    // Appends the normalizer instances whose normalizer is (vsam non-zero) or is not a VSAM one.
    void getNormalizerInstances(RWTValOrderedVector<TWidgetInstance*>& out, int vsam) const;
    // Hooks for plug-in MQ qualifiers and plug-in targets: 0 passes.
    virtual int pluginValidateMQDSQInstances(zostream*) { return 0; }
    virtual int validatePluginTargetInstances(zostream*) { return 0; }

    // ---- flow and joiner rules: 1 passed, 0 failed unless said ----
    int validateStoredProcedureExecOrder(zostream* log);
    // Every link: its ends exist and its data types fit. A null log checks silently.
    int checkLinkDataTypes(zostream* log);
    int checkThatSourcesAreRelated(zostream* log);
    // Checks of an application and of an SDK source qualifier: ok set to 1 here.
    virtual void validateAppSQ(TWidgetInstance* qualifier, QvUString& text, int& ok, zostream* log);
    virtual void validateSDKSQ(TWidgetInstance* qualifier, QvUString& text, int& ok, zostream* log);
    int checkJoinerInputs(zostream* log);
    // 1 when input feeds only master or only detail ports of joiner (feedsMaster says which),
    // 0 when it mixes them.
    int checkOutputsToJoiner(TWidgetInstance* input, TWidgetInstance* joiner, zostream* log, int& feedsMaster);
    // 1 (2 for oneDSQOutput) when the rule is broken, else 0.
    int cycleCheck(QvUString& text, zostream* log);
    int oneDSQOutput(QvUString& text, zostream* log);
    [[nodiscard]] int activeConcatenation(RWTValOrderedVector<TNode*>& nodes, QvUString& text, zostream* log);
    [[nodiscard]] int activeJoinerConcatenation(RWTValOrderedVector<TNode*>& nodes, QvUString& text,
                                                zostream* log);
    // The first joiner (concurrent sort-merge ones aside) whose two inputs share a pipeline.
    TWidgetInstance* findJoinerWithSameSource(RWTValOrderedVector<TWidgetInstance*> joiners, QvUString& text,
                                              zostream* log);
    // 1 when the joiner's two inputs come from different pipelines.
    int legalJoinerInputSources(class TJoinerInstance* joiner);
    int checkJoinerNumberOfInputGroups(zostream* log);
    // Ports named in join and lookup conditions must be connected.
    int checkJoinerLkupConditionInputPortCnxs(zostream* log);
    int isInputFieldConnected(const TTableField* port, const RWTValOrderedVector<TWidgetDependency*>* links) const;

    // ---- mapplet rules ----
    // 1 passed, 0 failed.
    int validateMappletFlow(zostream* log);
    // 0 passed, -1 failed.
    [[nodiscard]] int validateMapplet(zostream* log);
    // Upstream of one instance every path starts at a source, sequence or input: 0, or -1.
    [[nodiscard]] int validateOutputWidgetInstance(TWidgetInstance* instance, zostream* log);
    int checkMappletOutputConnections(zostream* log);
    [[nodiscard]] int validateSourceMappletInstances(zostream* log);
    int validateMappletsInMapping(zostream* log);
    int validateProgramFlowInfo(zostream* log);

    // ---- instance rules: 0 passed, -1 violation found ----
    // Prepares the neighbour lists and runs every instance rule.
    [[nodiscard]] int validateMapping(zostream* log);
    [[nodiscard]] int validateDSQInstances(zostream* log);
    [[nodiscard]] int validateERPDSQInstances(zostream* log);
    [[nodiscard]] int validateXMLDSQInstances(zostream* log);
    [[nodiscard]] int validateSDKDSQInstances(zostream* log);
    [[nodiscard]] int validateMQDSQInstances(zostream* log);
    [[nodiscard]] int validateMQDSQAsociation(zostream* log);
    [[nodiscard]] int validateVirtualDSQInstances(zostream* log);
    [[nodiscard]] int validateFFSourceInstances(zostream* log);
    [[nodiscard]] int validateTargetInstances(zostream* log);
    [[nodiscard]] int validateJoinerInstances(zostream* log);
    [[nodiscard]] int validateMGEPInstances(zostream* log);
    [[nodiscard]] int validateNiOr1Rule(zostream* log);
    // The validation plug-ins of the plug-in sources, targets and custom transformations: 0
    // accepted, 1 some refused, 2 one asked to stop.
    int customMappingValidateBySDKWidgets(zostream* log);
    // Every path downstream of start ends in a target.
    [[nodiscard]] int validateWidgetInstance(TWidgetInstance* start, zostream* log);
    // The same inside a mapplet, where paths end in an output.
    [[nodiscard]] int validateInputWidgetInstance(TWidgetInstance* start, zostream* log);
    // Every path upstream of the target starts at a source or a sequence.
    [[nodiscard]] virtual int validateTargetWidgetInstance(class TTargetInstance* target, zostream* log);

    // ---- deep copy, ids and shortcuts ----
    // A copy keeps its own lists (the engine fills them), a replace also keeps its identity: ids,
    // folder, counters, cache manager and ERP information. Each returns 1 when done, 0 on failure;
    // a failure leaves what was done so far to the engine to discard.
    // A new mapping of this one's class with this one's contents, or null.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Adds the source's transformations and instances to this mapping.
    [[nodiscard]] int appendObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The plain members of another mapping; lists, pointers and the SDK wrapper stay this one's.
    void bitwiseCopy(const TRepositObject* source) override;
    // Readies this object for an append: source's plain members, and its instance and
    // transformation lists holding the very objects source holds (not owned twice: the caller
    // empties both lists before this object goes).
    [[nodiscard]] int shallowCopyToAppend(TLoaderMapping* source, uint32_t flags);
    // What the engine decided for the mapping (its mapplet transformation for a mapplet that is
    // not appended): 1 when reused, replaced or counted as either; outs may be null.
    int isReusedOrReplacedObject(TDeepCopy* copyEngine, int* replaced, int* reused);
    int fixInstancesOnReplace(TLoaderMapping* source, TDeepCopy* copyEngine, uint32_t flags);
    [[nodiscard]] int copyMapTargetInfo(TLoaderMapping* source, uint32_t flags, TDeepCopy* copyEngine);
    // fromPairs and toPairs pair the source's non-reusable definitions with this mapping's;
    // keptList receives the definitions this mapping held before.
    [[nodiscard]] int replaceMappingWidgets(TLoaderMapping* source, TDeepCopy* copyEngine,
                                            const RWTValOrderedVector<TRepTable*>& fromPairs,
                                            const RWTValOrderedVector<TRepTable*>& toPairs,
                                            RWTValOrderedVector<TRepTable*>& keptList, uint32_t flags,
                                            int append);
    [[nodiscard]] int copyMappingInstances(TLoaderMapping* source, uint32_t flags, TDeepCopy* copyEngine);
    // replaced receives the instances overwritten in place, old the instances held before.
    [[nodiscard]] int replaceMappingInstances(TLoaderMapping* source,
                                              const RWTValOrderedVector<TWidgetInstance*>& fromPairs,
                                              const RWTValOrderedVector<TWidgetInstance*>& toPairs,
                                              const RWTValOrderedVector<TRepTable*>& widgetFromPairs,
                                              const RWTValOrderedVector<TRepTable*>& widgetToPairs,
                                              RWTValOrderedVector<TWidgetInstance*>& replaced,
                                              RWTValOrderedVector<TWidgetInstance*>& old, int append,
                                              uint32_t flags, TDeepCopy* copyEngine);
    // Fills target with this mapping's source instances standing for those of source.
    int fixDSQSourceList(TDeepCopy* copyEngine, const RWTValOrderedVector<class TSourceInstance*>& source,
                         RWTValOrderedVector<TSourceInstance*>& target, int tolerateMissing);
    int clearAndcopyMappingVariables(TLoaderMapping* source);
    int mergeMappingVariables(TLoaderMapping* source);
    [[nodiscard]] int copyERPProgramInfo(TLoaderMapping* source, uint32_t flags, TDeepCopy* copyEngine);
    int replaceERPProgramInfo(TLoaderMapping* source, const QvUString& sourceLastSaved,
                              const QvUString& targetLastSaved, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int flag, int toGlobal,
                               int toLocal) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // Instances and transformations in the replaced lists (either may be null) are set as
    // replaced ones.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags,
                             const RWTValOrderedVector<TRepTable*>* replacedWidgets,
                             const RWTValOrderedVector<TWidgetInstance*>* replacedInstances);
    // Gives the MQ source qualifiers' associations their partners' new ids. 1, or 0 when a
    // member is missing.
    int rekeyMQAssociations(TDeepCopy* copyEngine);
    [[nodiscard]] int fixShortcut(TDeepCopy* copyEngine, int flag) override;
    void removeShortcut();
    [[nodiscard]] int fixDependencies(TDeepCopy* copyEngine) override;
    void changeReposit(TRepositoryBase* repository) override;

    // ---- archive form ----
    // With reference mode off (a context that does not ask for referenced objects) the DBDs go
    // by id and only the non-reusable definitions go along; the reader makes placeholder DBDs
    // that a fetch completes.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The ERP program-flow information; owned, may be null.
    TRepSAPInfo* getSAPInfo() const { return m_sapInfo.get(); }
    // Takes info, freeing the one held.
    void setSAPInfo(TRepSAPInfo* info);

    // ---- revert, version properties, generated qualifiers and MQ links ----
    // Shortcut first: with a shortcut and flag 0 the shortcut's value, else the mapping's own.
    uint32_t getVersionNumber(int flag) const override;
    // Also into the version properties of the side written; the mapping's own side stamps its
    // ERP program records too.
    void setVersionNumber(uint32_t version, int flag) override;
    uint32_t getIsVisible(int flag) const override;
    void setIsVisible(uint32_t visibility, int flag) override;
    uint32_t getVersionStatus(int flag) const override;
    void setVersionStatus(uint32_t status, int flag) override;
    uint32_t getUTCLastSavedTime(int flag) const override;
    void setUTCLastSavedTime(uint32_t time, int flag) override;
    uint32_t getUTCRefTime(int flag) const override;
    void setUTCRefTime(uint32_t time, int flag) override;
    // The shortcut's properties (even none) with a shortcut and flag 0, else the mapping's.
    TRepVersionProps* getVersionProps(int flag) const override;
    void setLastSaved(const QvUString& text) override;
    // With collector option 1 the live instances (kind 2); else, with option 2, the definitions
    // of the live instances (kind 1) that are reusable, or every one with option 4. 1.
    int getDependents(TDepedencycollector* collector) override;
    // Default metadata-extension values, taken as a global object's when the shortcut is global.
    [[nodiscard]] int setDefaultMetaExtVal(int filter) override;
    // Each instance marks what it overrides; the argument is unused.
    virtual void updateOverrideScope(uint32_t scope);
    // Takes back what the repository holds for the mapping and its transformations. Flags: 1 no
    // confirmation; 2 existence checked and dependency graph built already (no confirmation);
    // 8 silent when the mapping is gone. 0 reverted, -1 not (reported through the manager).
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    // 1 when the mapping itself needs reverting, else 0 (with report: warning 137 or 138).
    [[nodiscard]] int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) override;
    // Each mapplet of list (borrowed) re-links its mapping and rebuilds its ports: 1.
    int setMappletDependencyPointers(RWTValOrderedVector<TRepTable*>* list);
    // 1 when a live instance is a mapplet or came from an expanded one; 0 for a mapplet.
    int hasMappletInstances() const;
    // Brings the ports of the generated qualifiers of every kind up to date: 1 when some changed.
    virtual int updateAllGeneratedDSQs(int flag);
    // The same for one widget type; changed (may be null) receives the definitions that changed.
    [[nodiscard]] virtual int updateAssociatedQualifiers(RWTValOrderedVector<TRepTable*>* changed,
                                                         uint32_t widgetType, int flag);
    // Links fromPort of from to toPort of to, one record on each side: 1. A link already held is
    // not made twice.
    virtual int addNewDependency(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort,
                                 TTableField* toPort);
    // Each associated qualifier's transformation records its MQ qualifier instance.
    void fixAllMQAssociatedDSQIds();
    // Links the MQ qualifier's message-id port to each message-id port of its associated qualifier.
    void linkAllMQAssociatedDSQs();

    // ---- XML form ----
    // The MAPPING (or, for a mapplet, MAPPLET) element under parent, with what the mapping
    // holds; newNode, when given, receives the element. 0, or -1 when a child fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Gives every ERP qualifier of the mapping and of its mapplets a distinct SAP form name for the
    // export, and takes the names away again.
    void setSAPFormNameAttr();
    void clearSAPFormNameAttr(int reset);
    // Reads the element's attributes and readies the mapping for its children: 1, or 0 with
    // the import marked failed.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The object that receives the child element's children (kept by the mapping), or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Links the two ports a CONNECTOR names: this mapping, or null when the connector is dropped.
    TLoaderMapping* handleConnector(TImportContext* context);
    // Completes the mapping once every element is read; failures are left on the context.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- the port-level graph of field nodes ----
    // A node is known by its port (null for an instance-level node) and its instance.
    using FieldNodeKey = std::pair<const TTableField*, const TWidgetInstance*>;
    // By instance id, then port id (0 for none), so that every walk visits nodes in the same
    // order from one run to the next; identity only breaks ties between equal ids.
    struct FieldNodeKeyOrder {
        bool operator()(const FieldNodeKey& a, const FieldNodeKey& b) const;
    };
    using FieldNodeSet = std::map<FieldNodeKey, TFieldNode*, FieldNodeKeyOrder>;
    // Every node of the graph; the mapping owns them.
    FieldNodeSet m_fieldNodes;
    // The nodes of m_fieldNodes whose instance is a target; owns nothing.
    FieldNodeSet m_targetFieldNodes;
    // A new node, the caller's; a derived mapping may make richer ones.
    virtual TFieldNode* createNewFieldNode(TWidgetInstance* instance, TTableField* port);
    // The node of (instance, port) in nodes, made when absent (then also entered in targetNodes,
    // when given, for a target instance). Null only when nodes or instance is missing (reported).
    TFieldNode* createNode(TWidgetInstance* instance, TTableField* port, FieldNodeSet* nodes,
                           FieldNodeSet* targetNodes);
    // The edge from one node to the other: forward on from, backward on to; a connector given
    // becomes to's.
    void insertFieldNodeDep(TFieldNode* from, TFieldNode* to, TConnector* connector);
    // The node of (instance, port) in m_fieldNodes, or null.
    TFieldNode* contains(TWidgetInstance* instance, TTableField* port) const;
    // Clears the visit and candidate marks of every node.
    void resetFieldNodes();
    // Empties the target-node set, then deletes every node.
    void clearNodes();
    // Source records that clients add; owned.
    RWTValOrderedVector<TSrcNode*> m_srcNodes{10};
    void clearSrcNodes();
    // Drops the port graph, then joins the source instances related by a foreign key: each
    // relation is a back edge in both instance-level nodes. 0.
    int buildPkFkGraph();
    // Empties links, then the key links among the sources' definitions (or the instances
    // themselves), each once.
    void getPKFKlinks(RWTValOrderedVector<TSourceInstance*>& sources, RWTValOrderedVector<TLink>& links);
    void getPKFKlinks(RWTValOrderedVector<TSourceInstance*>& sources, RWTValOrderedVector<TLinkInst>& links);

    // withGraph non-zero rebuilds the graph and the target dependencies first; the result of
    // parseInstances (1, or 0 when an expression parse failed). n is not used.
    [[nodiscard]] int parse(zostream* log, int withGraph, int n);
    // Empties the graph and makes the nodes and edges of every link.
    void initializeFieldGraph();
    // Inner dependencies and expression parse of every instance: 1, or 0 when a parse failed.
    int parseInstances(zostream* log);
    void buildInnerDependencies(class TLookupInstance* instance, int mode, FieldNodeSet* nodes,
                                FieldNodeSet* targetNodes);
    void buildInnerDependencies(class TMGExternalProcInstance* instance, int mode, FieldNodeSet* nodes,
                                FieldNodeSet* targetNodes);
    void buildInnerDependencies(class TRouterInstance* instance, FieldNodeSet* nodes, FieldNodeSet* targetNodes);
    void buildInnerDependencies(class TMappletInstance* instance, int firstVisit, FieldNodeSet* nodes,
                                FieldNodeSet* targetNodes);
    void buildInnerDependencies(class TNormalInstance* instance, FieldNodeSet* nodes, FieldNodeSet* targetNodes);
    void buildInnerDependencies(TWidgetInstance* instance, FieldNodeSet* nodes, FieldNodeSet* targetNodes);
    // Run on a mapplet's mapping: the paths from start, turned into edges between the ports of
    // the mapplet instance in the outer sets.
    void createMappletInternalGraph(int direction, TFieldNode* start, TWidgetInstance* mappletInstance,
                                    FieldNodeSet* nodes, FieldNodeSet* targetNodes);
    void createMappletNodes(TFieldNode* downNode, TFieldNode* upNode, TWidgetInstance* mappletInstance,
                            FieldNodeSet* nodes, FieldNodeSet* targetNodes);
    // Breadth-first walks; each fills start's dependency list.
    void fieldBfs(int forward, TFieldNode* start, int all);
    void fieldBfsForMappletIOList(int forward, TFieldNode* start);
    // The root source ports from which data reaches start.
    void fieldBfsForTargetDep(TFieldNode* start);
    void getTargetDependencies(int n);
    // Which source ports feed each output port of every mapplet this mapping uses.
    void initMappletIOFieldPairs();

    // ---- target information and analysis dependencies ----
    void addTargetInfo();
    void mergeMapTargInfo(TLoaderMapping* expanded);
    void copyTargetLoadOrder(TLoaderMapping* expanded);
    void buildTargetDependencies();

    // The root element an XML target writes, from its root-element setting ("Default", or
    // namespace, comma, local name), named as a document writes it ("prefix:name", or the bare
    // name in a namespace without prefix): 0, or -1 with the catalogue text in error.
    [[nodiscard]] static int getXMLRootElement(const class TXMLRepTable* table, const QvUString& rootSetting,
                                               QvUString& rootName, QvUString& error);

  protected:
    TLoaderMapping* m_unexpandedMapping = nullptr;  // not owned

  private:
    // Forgets the expanded copy and the mapping this one was expanded from, and their links back.
    void detachExpansionLinks();
    QvUString m_name;
    uint32_t m_valid = 1;
    QvUString m_description;
    uint32_t m_highestInstanceId = 0;
    uint32_t m_highestWidgetId = 0;
    int32_t m_expanded = 0;
    TMappletWidget* m_mappletWidget = nullptr;  // not owned: it holds the mapping
    TRepShortCut* m_shortcut = nullptr;          // owned
    int32_t m_invalidateSessions = 0;
    int32_t m_interfaceChanged = 0;  // not archived
    TCacheManager* m_cacheManager = nullptr;     // not owned
    uint32_t m_createInfo = 0;
    TLoaderMapping* m_expandedMapping = nullptr;  // not owned; see getExpandedMapping
    uint32_t m_versionNumber = 0;
    uint32_t m_lastSavedTime = 0;
    uint32_t m_visibility = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_refTime = 0;
    uint32_t m_parentRefTime = 0;
    std::unique_ptr<TRepVersionProps> m_versionProps;
    std::unique_ptr<RWTPtrSortedVector<TInvalidateRef>> m_invalidateRefs;
    int32_t m_invalidated = 0;
    TGraph m_graph;
    // The instance list's indexes: instance id, and widget type with the case-folded name, to the
    // first position that holds it. Both take in the list's appends as they come and are built
    // anew once the list changed otherwise or an instance they took in changed its id, name or
    // type, so that a miss is an answer too.
    struct InstanceIndexes {
        std::unordered_map<uint32_t, size_t> byId;
        std::unordered_map<std::u16string, size_t> byName;
        size_t taken = 0;          // leading entries of the list taken in
        uint64_t listChanges = 0;  // the list's count of changes when built
        uint64_t keyChanges = 0;   // the instances' count of key changes when built
    };
    mutable InstanceIndexes m_instanceIndexes;
    // Brings the indexes up to the list.
    void updateInstanceIndexes() const;
    static std::u16string instanceNameKey(const QvUString& name, uint32_t widgetType);
    RWTValOrderedVector<uint32_t>* targetsOfOrder(uint32_t order, uint32_t qualifierId, uint32_t qualifierType) const;
    struct SAPInfoDeleter {
        void operator()(TRepSAPInfo* info) const;
    };
    std::unique_ptr<TRepSAPInfo, SAPInfoDeleter> m_sapInfo;
    // A mapplet transformation that reading made for this mapping: nobody else holds it, so the
    // mapping frees it.
    TMappletWidget* m_readMappletWidget = nullptr;
    // The name and description the mapplet transformation showed when it and this mapping last
    // agreed: the side that no longer shows them was edited.
    QvUString m_agreedMappletName;
    QvUString m_agreedMappletDescription;
    [[nodiscard]] int readDefinitions(QvArchive& ar);
};

// The non-reusable transformations of a mapping, or of a mapplet's mapping, beside the mapplet's own
// transformation: only the object holds them, so whoever lets go of the object frees them.
std::vector<TRepTable*> loadmapOwnDefinitions(TRepositObject* object);
