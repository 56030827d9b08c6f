#pragma once
// The deployment engine's state: one manager holds everything a deployment of a folder or a
// deployment group needs while it runs (the two repositories and the host's table-access objects
// for both, the id pools and old-to-new id maps, the rows of the table being copied, the name
// lists of a group, the host's answers, the progress counters and the last error), and the steps
// that allocate ids, decide about fetched rows, report progress, post-process and map the ids that
// shortcuts refer to.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/deployment/deprec.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;
class TDeployManager;
class TRepPlugin;
class TRepGroup;
class TRepUser;
struct RepositTableInfo;

// The host's access to the tables of one repository. The host makes one per request
// (TRepositoryBase::getDeployTableAccess); the manager that asked deletes it. Rows travel in the
// column layout deployRowColumn gives. Every operation answers 0, or -1 with the error number and
// text left on the object (unless its line says otherwise).
class TDeployTableAccess {
  public:
    explicit TDeployTableAccess(TRepositoryBase* repository) : m_repository(repository) {}
    TDeployTableAccess(const TDeployTableAccess&) = delete;
    TDeployTableAccess& operator=(const TDeployTableAccess&) = delete;
    virtual ~TDeployTableAccess();

    unsigned getAppErrNo() const { return m_appErrNo; }
    QvUString getAppErrMsg() const { return m_appErrMsg; }
    // The repository served; every host notice of a deployment names the target's. Not owned.
    TRepositoryBase* getRepository() const { return m_repository; }

    // ---- operations, in slot order ----
    // The repository's folders (global 1: its shared folders as a global repository); new entries.
    virtual int listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>& out) = 0;
    // The work of one subject: object type 1 or 20, mode, subject id, its objectMap type.
    virtual int getTableRowCount(int objectType, int deployMode, unsigned subjectId, int subjectType,
                                 unsigned& count, const RWTValOrderedVector<int32_t>& tableFlags) = 0;
    // Appends the references of the folder's or group's shortcuts (new entries).
    [[nodiscard]] virtual int fetchShortcutIds(int objectType, unsigned objectId,
                                               RWTPtrOrderedVector<scInfo_t>& out) = 0;
    // Appends the field ids of a source (25) or target (24).
    virtual int getDependentFieldIds(int objectType, unsigned objectId,
                                     RWTValOrderedVector<uint32_t>& out) = 0;
    // Stores the old-to-new maps of a deployed folder (pools indexed by seqMap row).
    [[nodiscard]] virtual int storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>& pools) = 0;
    // Appends the map rows that an earlier deployment of the source folder (id, identity text, in
    // the repository of identity text repository) stored in the target folder (id, origin text),
    // and the sequences they cover. partial 1 may answer with fewer rows, enough for a check. Has a
    // body that reports and fails.
    [[nodiscard]] virtual int fetchIdMaps(uint32_t srcFolderId, const QvUString& srcFolderIdentity,
                                          uint32_t tgtFolderId, const QvUString& tgtFolderOrigin,
                                          const QvUString& repository, RWTPtrSortedVector<TIdPool>& rows,
                                          RWTValSortedVector<uint32_t>& sequences, int partial);
    // Fixes up the deployed mappings or sessions, naming the objects the user must look at.
    [[nodiscard]] virtual int updateDeployedMappings(RWTValOrderedVector<QvUString>& list1,
                                                     RWTValOrderedVector<QvUString>& list2) = 0;
    [[nodiscard]] virtual int updateDeployedSessions(RWTValOrderedVector<QvUString>& list1,
                                                     RWTValOrderedVector<QvUString>& list2) = 0;
    // Writes a table's rows; -2 when the user cancelled.
    [[nodiscard]] virtual int insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                              TDeployManager* manager) = 0;
    // Appends one batch of a subject's rows of a table, asking info.owner's skipItems about each;
    // sets info.state to 4 when none is left. -2 when the user cancelled.
    [[nodiscard]] virtual int fetchTableRows(int objectType, int deployMode, int tableIndex, int subjectType,
                                             unsigned subjectId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                             TFetchCallbackInfo& info, int tableId) = 0;
    // Carries the workflow and session logs of the replaced folder over to newFolderId; non-zero fails.
    virtual int retainWfSessLogsOf(unsigned newFolderId) = 0;
    virtual int getDeployStartTime(QvUString& text, unsigned& utc) = 0;
    // Prepares row as an empty row of the table.
    virtual int initBindInfo(int tableId, bindInfo_t& row, int flag) = 0;

    // ---- preparation of a deployment ----
    // These have bodies that report and fail: a host that deploys supplies every one. Listed
    // entries are new and belong to the caller; "objectType, objectId" is the deployed folder (1)
    // or group (20), mode the deployment mode.
    // The target folder of that name (or, when replacing, replaceName): found 1 and its id.
    [[nodiscard]] virtual int findFolderByName(const QvUString& name, int isReplace,
                                               const QvUString& replaceName, uint32_t& id, int& found);
    [[nodiscard]] virtual int listServers(RWTPtrOrderedVector<serverInfo_t>& out);
    // Server networks (TRepServerNetwork).
    [[nodiscard]] virtual int listServerNetworks(RWTPtrOrderedVector<TObject>& out);
    // Global profile resources (profResourceInfo_t, targetId unused).
    [[nodiscard]] virtual int listProfileResources(RWTPtrOrderedVector<TObject>& out);
    // The target folder that stops the deployment of a group with these folders, 0 when none.
    [[nodiscard]] virtual int checkTargetFolders(const RWTValOrderedVector<uint32_t>& folderIds,
                                                 uint32_t& blockingId);
    // The mapping variables with persisted values.
    [[nodiscard]] virtual int getMapVarPersistedValues(int objectType, uint32_t objectId, int mode,
                                                       RWTValOrderedVector<uint32_t>& out);
    [[nodiscard]] virtual int hasWfVarPersistedValues(int objectType, uint32_t objectId, int mode, int& flag);
    [[nodiscard]] virtual int hasProgramInfo(int objectType, uint32_t objectId, int mode, int& flag);
    [[nodiscard]] virtual int hasDependencyInfo(int objectType, uint32_t objectId, int mode, int& flag);
    [[nodiscard]] virtual int hasWfSessLogs(int objectType, uint32_t objectId, int mode, int& flag);
    // The local folders the object's objects use, the mapplets among them, and the global
    // references met on the way (a new list, or left null).
    [[nodiscard]] virtual int getDependentFolders(uint32_t objectId, int objectType, int modeOrSameRepo,
                                                  RWTPtrOrderedVector<subjectInfo_t>& out,
                                                  RWTValOrderedVector<uint32_t>& mappletIds,
                                                  RWTPtrOrderedVector<skipInfo_t>*& skipInfos);
    // Whether a replaced target folder holds what the replacement would lose (two reasons).
    [[nodiscard]] virtual int checkReplaceFolder(uint32_t folderId, int& flag1, int& flag2);
    [[nodiscard]] virtual int getDependentConnections(uint32_t objectId, int objectType, int mode,
                                                      RWTPtrOrderedVector<cnxInfo_t>& out);
    [[nodiscard]] virtual int getDependentPlugins(int objectType, uint32_t objectId, int mode,
                                                  RWTPtrOrderedVector<TRepPlugin>& out);
    [[nodiscard]] virtual int getDependentServers(uint32_t objectId, int objectType, int mode,
                                                  RWTPtrOrderedVector<serverInfo_t>& out);
    [[nodiscard]] virtual int getDependentServerNetworks(uint32_t objectId, int objectType, int mode,
                                                         RWTPtrOrderedVector<TObject>& out);
    [[nodiscard]] virtual int getDependentProfResources(uint32_t objectId, int objectType, int mode,
                                                        RWTPtrOrderedVector<profResourceInfo_t>& out);
    [[nodiscard]] virtual int hasGlobalReferences(uint32_t objectId, int objectType, int mode, int& flag);
    [[nodiscard]] virtual int getGlobalReferences(uint32_t objectId, int objectType, int mode,
                                                  RWTPtrOrderedVector<skipInfo_t>& out);
    // The global folders the references lead to (asked of the global repository's access).
    [[nodiscard]] virtual int getGlobalDependentFolders(RWTPtrOrderedVector<skipInfo_t>& references,
                                                        RWTPtrOrderedVector<subjectInfo_t>& out,
                                                        RWTValOrderedVector<uint32_t>& mappletIds);
    [[nodiscard]] virtual int getMetaExtContainers(int objectType, uint32_t objectId, int mode,
                                                   RWTPtrOrderedVector<MetaExtKey_t>& keys,
                                                   RWTPtrOrderedVector<ObjDbAssoc_t>& assocs);
    // Brings the last-saved times of the folders up to those of the mapplets they hold.
    [[nodiscard]] virtual int updateFromMapplets(int global, const RWTValOrderedVector<uint32_t>& mappletIds,
                                                 RWTPtrOrderedVector<subjectInfo_t>& folders);
    [[nodiscard]] virtual int getGlobalMappletRefs(const RWTValOrderedVector<uint32_t>& mappletIds,
                                                   RWTPtrOrderedVector<skipInfo_t>& out);
    [[nodiscard]] virtual int updateFromGlobalMapplets(RWTPtrOrderedVector<skipInfo_t>& references,
                                                       RWTPtrOrderedVector<subjectInfo_t>& folders);
    [[nodiscard]] virtual int getCopySubjInfo(uint32_t folderId, const QvUString& targetRepName,
                                              TCopySubjInfo& out);
    [[nodiscard]] virtual int getCopyDGroupInfo(uint32_t groupId, TCopyDGroupInfo& out);
    [[nodiscard]] virtual int markDGroup(uint32_t groupId, uint32_t groupValue);
    [[nodiscard]] virtual int getDGroupVersions(uint32_t groupId, RWTPtrOrderedVector<TRepVersionProps>& out);
    [[nodiscard]] virtual int getDGroupSubjects(uint32_t groupId, RWTPtrOrderedVector<subjectInfo_t>& out);
    // The text naming what conflicts within the group, empty when nothing does.
    [[nodiscard]] virtual int findDGroupConflict(uint32_t groupId, QvUString& text);

    // ---- around the table copy ----
    // These have bodies that report and fail (or do nothing): a host that deploys supplies every one.
    // Takes the target folder ids a group deployment wrote into (none for a folder deployment).
    virtual void noteDeployedFolders(const RWTValOrderedVector<uint32_t>& folderIds);
    // Ends the SAP step of a group deployment in the source.
    [[nodiscard]] virtual int finishGroupSAPObjects(uint32_t groupId);
    // 0 when the access can serve a deployment (asked of a global repository's access).
    [[nodiscard]] virtual int open();
    // Brackets the target's work: endDeploy (1) keeps every row written since beginDeploy, any
    // other flag discards them. Each answers 0, or -1 with the error set: a start that failed has
    // begun nothing, and a keep (1) that failed has kept nothing.
    [[nodiscard]] virtual int beginDeploy();
    [[nodiscard]] virtual int endDeploy(int success);

    // ---- values kept across a replacement, and the records of a deployment ----
    // These have bodies that report and fail. folderIds are target folders; entries are new and
    // belong to the caller.
    // The sequence transformations' current values and the numeric field values of those folders.
    [[nodiscard]] virtual int fetchSeqCurrentValues(const RWTValOrderedVector<uint32_t>& folderIds,
                                                    RWTPtrOrderedVector<widgetAttr_t>& attrs,
                                                    RWTPtrOrderedVector<widgetField_t>& fields);
    // The persisted mapping-variable values of those session instances.
    [[nodiscard]] virtual int fetchMapVarPersistedValues(const RWTValOrderedVector<uint32_t>& instanceIds,
                                                         RWTPtrSortedVector<mapvarValue_t>& out);
    [[nodiscard]] virtual int fetchWfPersistedValues(const RWTValOrderedVector<uint32_t>& folderIds,
                                                     RWTPtrOrderedVector<wrkflwVarValue_t>& out);
    // The server-network values of the workflows and task instances; any non-zero result fails.
    [[nodiscard]] virtual int fetchServerNetworkValues(
        const RWTValOrderedVector<uint32_t>& folderIds, RWTPtrSortedVector<wkflwSrvNetValue_t>& workflows,
        RWTPtrSortedVector<taskInstSrvNetValue_t>& taskInstances);
    // Removes what the deployment records keep about a folder that is being replaced.
    [[nodiscard]] virtual int deleteFolderRows(uint32_t folderId);
    // Records that folders were deployed into targetIds (in the same order) from the repository
    // of sourceIdentity, at the start time, by run runId (0 for a folder deployment).
    [[nodiscard]] virtual int recordDeployInfo(const RWTPtrOrderedVector<subjectInfo_t>& folders,
                                               const RWTValOrderedVector<uint32_t>& targetIds,
                                               const QvUString& sourceIdentity, const QvUString& startText,
                                               unsigned startTime, unsigned runId);
    // The time an earlier deployment filled the folder, as text and as a value.
    [[nodiscard]] virtual int fetchDeployedTime(uint32_t folderId, const QvUString& name,
                                                const QvUString& otherName, QvUString& text, unsigned& value);

    // ---- the records of a deployment-group run ----
    // These have bodies that report and fail. members are the group's members in the source;
    // targetRefs holds one entry per member, in order: the member as deployed into the target, or an
    // entry with object id 0 where the member was not deployed. Lists stay the caller's.
    // Stores the id maps (pools indexed by seqMap row) under the run id.
    [[nodiscard]] virtual int saveRunIdMaps(RWTPtrOrderedVector<TSeqIdPool>& pools, unsigned runId);
    // Records the run on one side (1 the target, 2 the source); the other repository is named by
    // its name and identity text, runId is 0 on the source side.
    [[nodiscard]] virtual int recordGroupDeployment(uint32_t groupId, const QvUString& groupName,
                                                    const QvUString& startText, const QvUString& otherRepName,
                                                    const QvUString& otherIdentity,
                                                    const RWTPtrOrderedVector<TRepVersionProps>& members,
                                                    const RWTPtrOrderedVector<TRepVersionProps>& targetRefs,
                                                    unsigned runId, int side);
    // Records which target objects the run wrote.
    [[nodiscard]] virtual int recordGroupRunObjects(unsigned runId,
                                                    const RWTPtrOrderedVector<TRepVersionProps>& members,
                                                    const RWTPtrOrderedVector<TRepVersionProps>& targetRefs);

    // ---- the target's state around a deployment-group copy ----
    // These have bodies that report and fail. Listed entries are new and belong to the caller.
    // The group's deleted members in the source: objects and shortcuts apart.
    [[nodiscard]] virtual int fetchGroupDeletedObjects(uint32_t groupId,
                                                       RWTPtrSortedVector<depGrpDelObj>& objects,
                                                       RWTPtrSortedVector<depGrpDelObj>& shortcuts);
    // Per object type of types (objectType_t::typeKey), the versions and names of those objects in
    // the target folder: one depGrpObjInfo per type.
    [[nodiscard]] virtual int fetchFolderVersionInfo(uint32_t folderId,
                                                     const RWTPtrOrderedVector<objectType_t>& types,
                                                     RWTPtrOrderedVector<depGrpObjInfo>& out);
    // The same for the folder's shortcuts: one depGrpShrtObjInfo per (folder, type).
    [[nodiscard]] virtual int fetchFolderShortcutInfo(uint32_t folderId,
                                                      const RWTPtrOrderedVector<objectType_t>& types,
                                                      RWTPtrOrderedVector<depGrpShrtObjInfo>& out);
    // The non-reusable objects of those target folders, any order.
    [[nodiscard]] virtual int fetchNonReusableInstances(const RWTValOrderedVector<uint32_t>& folderIds,
                                                        RWTPtrOrderedVector<depGrpObjInst>& out);
    [[nodiscard]] virtual int prepareGroupDeploy();
    // Ends one step of the group's work in the target; its result is not examined.
    [[nodiscard]] virtual int endGroupDeployStep();
    // The session instances (target ids) whose persisted mapping-variable values are kept.
    [[nodiscard]] virtual int saveMapVarPersistedValueIds(const RWTValOrderedVector<uint32_t>& instanceIds);
    // Allocates list (the manager deletes it and its entries) with what the target finishes after
    // the copy, and applies it.
    [[nodiscard]] virtual int fetchPostDeployObjects(RWTPtrOrderedVector<TObject>*& list);
    [[nodiscard]] virtual int applyPostDeployObjects(const QvUString& startText,
                                                     RWTPtrOrderedVector<TObject>& list);
    // The ids the copy deployed, one list per object type.
    [[nodiscard]] virtual int applyDeployedObjectIds(const RWTPtrSortedVector<objIdVec>& ids);
    // The SAP functions and structures (depSAPInfo: folder id, object id, name) the group's objects
    // use, in the source; and those of the target.
    [[nodiscard]] virtual int fetchGroupSAPObjects(uint32_t groupId,
                                                   RWTPtrOrderedVector<depSAPInfo>& functions,
                                                   RWTPtrOrderedVector<depSAPInfo>& structures);
    [[nodiscard]] virtual int fetchTargetSAPFunctions(RWTPtrSortedVector<depSAPInfo>& out);
    [[nodiscard]] virtual int fetchTargetSAPStructures(RWTPtrSortedVector<depSAPInfo>& out);
    // The target functions and structures the deployed ones were mapped onto.
    [[nodiscard]] virtual int replaceTargetSAPObjects(const RWTValOrderedVector<uint32_t>& functionIds,
                                                      const RWTValOrderedVector<uint32_t>& structureIds);

  protected:
    void setError(unsigned appErrNo, const QvUString& text) {
        m_appErrNo = appErrNo;
        m_appErrMsg = text;
    }

  private:
    unsigned m_appErrNo = 0;
    QvUString m_appErrMsg;
    TRepositoryBase* m_repository;
};

// The position of a named column within the integer (text 0) or text (text 1) cells of a row of
// the table, or -1 when the layout does not have it. The layout is the deployment's table
// catalogue (deptable.h), which a host may extend.
[[nodiscard]] int deployRowColumn(int tableId, const char* column, int text = 0);
// How many integer (text 0) or text (text 1) cells that layout names for the table: a host lays
// out at least these, and may carry columns of its own after them. 0 for an unknown table.
int deployRowWidth(int tableId, int text = 0);

// The version configuration the id assignment hands to the version functions.
struct getVerNumCfg {
    int incrementIfExisting = 0;
    int incrementAlways = 0;
    uint32_t rowVersion = 0;
};

struct idVersionPair_t {
    uint32_t id = 0;
    uint32_t version = 0;
    int operator==(const idVersionPair_t& o) const { return id == o.id && version == o.version; }
    bool operator<(const idVersionPair_t& o) const { return id != o.id ? id < o.id : version < o.version; }
};

// Transformation types recorded from fetched rows, by widget id.
struct widgTypeLess {
    bool operator()(const widgType_t& a, const widgType_t& b) const { return a.widgetId < b.widgetId; }
};

struct idPair_t {
    uint32_t first = 0;
    uint32_t second = 0;
    int operator==(const idPair_t& o) const { return first == o.first && second == o.second; }
};

class TDeployManager : public TObject {
    QV_DECLARE_SERIAL(TDeployManager)

  public:
    static constexpr unsigned kSeqPools = 62;

    TDeployManager();
    // A manager owns its pools, lists and the host's table accesses: it is never copied.
    TDeployManager(const TDeployManager&) = delete;
    TDeployManager& operator=(const TDeployManager&) = delete;
    ~TDeployManager() override;

    // ---- error slot ----
    unsigned getAppErrNo() const { return m_appErrNo; }
    QvUString getAppErrMsg() const { return m_appErrMsg; }

    // ---- pairing ----
    int isReplaceFolder() const { return m_isReplaceFolder; }
    int isSameRepo() const { return m_isSameRepo; }
    int isAcrossLocals() const { return m_isAcrossLocals; }
    int isFromLocalToGlobal() const { return m_isLocalToGlobal; }
    int isFromGlobalToLocal() const { return m_isGlobalToLocal; }
    int isSameDomain() const {
        return (m_isSameRepo || m_isAcrossLocals || m_isLocalToGlobal || m_isGlobalToLocal) ? 1 : 0;
    }

    // ---- called back by the host's table access during a table copy ----
    // Adds work done and sends a progress notice when one is due: 0, -1 no reply, -2 cancelled.
    [[nodiscard]] int processedRow(unsigned count);
    void minusRowCount(unsigned count) {
        m_processedRows -= count < m_processedRows ? count : m_processedRows;
    }
    // 1 drops the fetched row, 0 keeps it, -1 fails.
    [[nodiscard]] int skipItems(int tableId, bindInfo_t* row, int unused);
    // The new id the deployment gave a folder (kind 1) or version (kind 8): 0, or -1 (reported)
    // for another kind or an id it did not map.
    [[nodiscard]] int findNewId(int kind, uint32_t oldId, uint32_t& newId);

    // Sends text as report line 201 (value 1 marks error and warning lines); 0.
    int reportInfo(const QvUChar* text, int value);

    // Deploys the folder (objectType 1) or deployment group (20) objectId of source into target,
    // under the parent destType/destId (9: the repository). 0 done or nothing to copy, -2
    // cancelled, -1 failed; the error slot tells why.
    [[nodiscard]] int copyObject(int destType, uint32_t destId, int objectType, uint32_t objectId,
                                 TRepositoryBase* source, TRepositoryBase* target, uint32_t copyOption);
    // The row handler of a table fetch: counts each fetched row as progress; -2 when the host asked
    // to stop, else 0.
    [[nodiscard]] static int fetchRowCallback(TFetchCallbackInfo* info, unsigned rows);

  protected:
    void setAppErrNo(unsigned appErrNo) { m_appErrNo = appErrNo; }
    void setAppErrMsg(QvUString text) { m_appErrMsg = std::move(text); }

    // ---- state ----
    void reset();
    // Replaces the accesses of an earlier deployment by those of source and target and sets the
    // pairing flags. -1 (error slot set) when a repository is missing or gives no access.
    [[nodiscard]] int installTableAccesses(TRepositoryBase* source, TRepositoryBase* target);
    // The failure of a repository that answered getDeployTableAccess with null: -1, error slot set.
    [[nodiscard]] int noTableAccess(TRepositoryBase* repository);
    // Level 16 trace line "Calling <step>()" under the target's message context.
    void trace(const char* step) const;
    // Copies a failed access's error into the slot; -1.
    [[nodiscard]] int accessFailed(const TDeployTableAccess* access);
    // The id pool of a sequence type (1-61 or 10000-10004), or null (reported).
    TSeqIdPool* pool(int seqType);

    // ---- id allocation ----
    [[nodiscard]] int addNewIds(int row, unsigned count);
    [[nodiscard]] int addNewId(int seqType, uint32_t oldId, uint32_t newId, uint32_t oldParentId,
                               uint32_t newParentId, int preset);
    [[nodiscard]] int setNewId(int seqType, uint32_t oldId, uint32_t newId);
    [[nodiscard]] int setParentSeqId(int seqType, uint32_t unused, uint32_t highestId, uint32_t oldParentId,
                                     uint32_t newParentId);
    uint32_t getNewParentId(int seqType, uint32_t oldParentId);
    [[nodiscard]] int parentIdsExist(int seqType, uint32_t oldParentId);
    int howManyIdsToAllocate(int seqType, int wanted);
    [[nodiscard]] int fetchNewId(int seqType, int wanted);
    uint32_t findNewId(int seqType, uint32_t oldId, sequenceIdInfo_t** entry);
    uint32_t getNewId(int seqType, uint32_t oldId, uint32_t oldParentId, short takeFresh, int lookupOnly,
                      int32_t propertyId);
    // The target's current user and that user's first group, who own what a deployment creates;
    // -1, naming the repository, when the host gives no user or a user in no group.
    [[nodiscard]] int targetOwner(TRepUser*& user, const TRepGroup*& group);
    // The folder rows (table 0) and the mapplet references (table 130) of fetchNewIds.
    [[nodiscard]] int fetchNewIdsSubject(int objectType);
    [[nodiscard]] int fetchNewIdsMapplets();
    // The access (73) and connection (94) rows of a connection subject.
    [[nodiscard]] int fetchNewIdsConnections(int tableId);
    // The workflow-run (125) and task-instance-run (126) rows of a workflow-log subject.
    [[nodiscard]] int fetchNewIdsWorkflowLogs(int tableId);
    // Reserves the ids a fetched table needs, by the subject's objectMap type; 0 or -1.
    [[nodiscard]] int fetchNewIds(const TableInfo_t* table, int subjectType, int objectType);
    // The tables of folders and groups that reserve ids by their id plan.
    [[nodiscard]] int fetchNewIdsCommon(int tableId, int objectType, uint32_t creationBits);
    // The program-information rows of a group: an install time later than the mapping's last save
    // becomes the deployment's start time plus one second.
    [[nodiscard]] int fetchNewIdsProgramInfo();
    [[nodiscard]] int handleServerIdsInLogTable(unsigned column);
    [[nodiscard]] int updateMapsFromSessWidgInst(const sessionWidgetInst_t& inst);

    // ---- id maps of earlier deployments ----
    // Enters one stored map row into the id maps (load mode 0, 1 or 2); the entry it found or made
    // goes to entryOut when given. Rows that cannot be entered are skipped with 0.
    [[nodiscard]] int setIDFromMaps(const TIdPool& row, int srcInGlobal, int tgtInGlobal, int mode,
                                    sequenceIdInfo_t** entryOut = nullptr);

    // Reads the stored map rows of (source folder, target folder); with cachedRows given, a map
    // the target folder already holds is handed out instead when it serves the read.
    [[nodiscard]] int readIDMaps(subjectInfo_t* srcFolder, uint32_t tgtFolderId, int srcInGlobal,
                                 int tgtInGlobal, RWTPtrSortedVector<TIdPool>& rows,
                                 RWTValSortedVector<uint32_t>& sequences, int partial,
                                 RWTPtrSortedVector<TIdPool>** cachedRows,
                                 RWTValSortedVector<uint32_t>** cachedSequences);
    // Reads those rows and enters them into the id maps in load mode 0, 1 or 2.
    [[nodiscard]] int readIDMaps(subjectInfo_t* srcFolder, uint32_t tgtFolderId, int srcInGlobal,
                                 int tgtInGlobal, int mode);
    // Enters the id pairs the folder's comparison found.
    [[nodiscard]] int readIDMapsFromCompare(subjectInfo_t* srcFolder, int mode);
    [[nodiscard]] int readAllIDMaps();
    [[nodiscard]] int saveIDMaps(uint32_t tgtFolderId);
    // Group deployments: carries a loaded record's target version state into the per-type target
    // information.
    [[nodiscard]] virtual int setVersionInfo(uint32_t tgtFolderId, int seqType, sequenceIdInfo_t* entry);

    // ---- new ids of buffered rows ----
    // Callbacks of the column walk. incoming holds the row's integer columns as fetched.
    using SeqGenIdFn = void (TDeployManager::*)(int column, const intParams_t* incoming, bindInfo_t& row,
                                                int& seqType, uint32_t& ownerId, short& ownIdFlag);
    using NewVerNumFn = uint32_t (TDeployManager::*)(const intParams_t* incoming, int& skip,
                                                     const getVerNumCfg& cfg);
    using PostStepFn = int (TDeployManager::*)(const intParams_t* incoming, bindInfo_t& row);
    // The callbacks of a table's id assignment and the columns they read; null for the plain walk.
    struct AssignRecipe;
    static const AssignRecipe* assignRecipe(int tableId);
    [[nodiscard]] int assignIdsRegular(int objectType, int tableId, SeqGenIdFn seqFn, NewVerNumFn verFn,
                                       PostStepFn post, int postInBothKinds, int firstIdLow);
    [[nodiscard]] int getInstOldParentId(int tableId, uint32_t ownerId, uint32_t firstId,
                                         const intParams_t* incoming, uint32_t& oldOwnerId);
    static int getObjTypeFromSeqType(int seqType);
    void getSeqGenIdWidgetInst(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                               uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdSWidgInst(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                              uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdWidgDep(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                            uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdWidget(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                           uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdWidgFld(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                            uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdWidgetAttr(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                               uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdWidgFldAttr(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                                uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdBusComp(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                            uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdObjAccess(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                              uint32_t& ownerId, short& ownIdFlag);
    // OBJECT_ID by the type split on OBJECT_TYPE (table groups and XML tables).
    void getSeqGenIdTypeSplit(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                              uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdSapPgmflow(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                               uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdComponent(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                              uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdMetaExtVal(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                               uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdProfSrcRef(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                               uint32_t& ownerId, short& ownIdFlag);
    void getSeqGenIdValidate(int column, const intParams_t* incoming, bindInfo_t& row, int& seqType,
                             uint32_t& ownerId, short& ownIdFlag);
    int assignIdsSwidgInstPost(const intParams_t* incoming, bindInfo_t& row);
    int assignIdsSessConfigPost(const intParams_t* incoming, bindInfo_t& row);
    int assignIdsSubjectPost(const intParams_t* incoming, bindInfo_t& row);
    int assignIdsDbdPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsMappingPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsTaskPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsCubePost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsDimensionPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsWidgetInstPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsTaskInstPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsComponentPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsWorkflowPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsMdFactPost(const intParams_t* incoming, bindInfo_t& row);
    [[nodiscard]] int assignIdsMdLvlHrchyPost(const intParams_t* incoming, bindInfo_t& row);
    int assignIdsFilePost(const intParams_t* incoming, bindInfo_t& row);
    // The rows of OPB_SHORTCUT and OPB_VERSION_PROPS, which the column walk does not serve.
    [[nodiscard]] int assignIdsShortCuts(int objectType);
    [[nodiscard]] int assignIdsVerProps(int objectType);
    // Adds (object type, new id) pairs to the per-type lists of deployed objects, each id once
    // per type; the pairs are sorted on the way.
    void noteDeployedObjectIds(std::vector<std::pair<uint32_t, uint32_t>>& pairs);
    // Group deployments: records a deployed parent of non-reusable objects (kinds 21, 30, 31, 82),
    // and marks a target instance that the deployed rows still use.
    [[nodiscard]] int processNRParent(uint32_t parentId, uint32_t version, uint32_t parentKind,
                                      uint32_t unused);
    [[nodiscard]] int processNRInstance(uint32_t parentId, uint32_t parentKind, uint32_t unusedVersion,
                                        uint32_t instanceId, uint32_t objectType, uint32_t objectId,
                                        uint32_t refType, uint32_t unusedRefVersion);
    // 1 when the date of entryTime is earlier than that of rowTime; 0 otherwise or when either
    // text is no date.
    static int isSavedBefore(const QvUString& entryTime, const QvUString& rowTime);
    // (new DBD id) -> (new source-shortcut id, its subtype), filled by the OPB_SHORTCUT rows of a
    // group deployment.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_dbdShortcutMap;
    // Group deployments: the map records of the ids a row names (files, selections, pictures,
    // indexes) take the row's new version.
    int assignIdsVersionPost(const intParams_t* incoming, bindInfo_t& row);
    // Reports a required reference of a group deployment that resolves nowhere.
    void outputMissing(int tableId, const intParams_t* incoming);
    // The catalogue record the id assignment reads its column names from.
    virtual const RepositTableInfo& tableRecord(int tableId) const;
    // The position among the row's integer columns of a named integer column of the record's
    // SELECT text, or -1.
    [[nodiscard]] static int integerColumnOf(const RepositTableInfo& record, const char* name);
    // The same among the record's text columns.
    [[nodiscard]] static int textColumnOf(const RepositTableInfo& record, const char* name);
    // A named text column of the table (textColumnOf), or -1 with 220 naming both.
    [[nodiscard]] int recipeTextColumn(int tableId, const char* name, int& index);
    // integerColumnOf for the table; a column the record lacks sets 220 naming both; -1.
    [[nodiscard]] int recipeColumn(int tableId, const char* name, int& index);
    // Finds the named columns of the table's rows for the recipe's callbacks (the last slot takes
    // VERSION_NUMBER when the table has one): 0, or -1 naming the table and the column it lacks.
    [[nodiscard]] int resolveRecipeColumns(int tableId, std::initializer_list<const char*> names,
                                           size_t count = SIZE_MAX);
    // The column getInstOldParentId reads, resolved at its first need in a table (-2 before).
    int m_instOwnerColumn = -2;
    int m_rowWidth = 0;  // integer columns of the row being assigned
    int m_assignTableId = -1;
    // 1 (error slot set) when a row of width integer columns lacks a column the table's recipe reads.
    int rowLacksRecipeColumn(int tableId, int width);
    // An id column left without a new id: 12405 and 220 in the error slot; -1.
    [[nodiscard]] int failNoNewId();
    static constexpr int kRecipeColumns = 8;
    int m_recipeColumns[kRecipeColumns] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_recipeTextColumn = -1;  // the text column a post step reads (DBDNAM of OPB_DBD)

    // ---- table rows ----
    void setColBits(int column, uint32_t bits);
    // Columns are cell positions (text for the name); a negative position means the table has none.
    [[nodiscard]] int checkColumns(int objectType, int idColumn, int& count, int namesAreFirst, int seqRow,
                                   int objectKind, int folderColumn, int nameColumn, int unused,
                                   int subtypeColumn, int reusableColumn);
    [[nodiscard]] int checkMapFlags(uint32_t oldId, int seqRow, int objectKind, const QvUString& name,
                                    int& targetHolds, uint32_t& newId, uint32_t& version);
    void setMarkedDeleted(int seqRow, uint32_t oldId);
    void setNewSrcObjNamelistId();
    [[nodiscard]] int checkGrpNameConflicts(int objectKind, depGrpObjInfo* list, int asShortcut);
    [[nodiscard]] int checkGrpShrtNameConflicts(int sourcesOnly);
    uint32_t getNewShrtCutVerNum(int objectType, uint32_t folderId, uint32_t objectId);
    // Cells of an OPB_SHORTCUT row after and before its ids were assigned.
    [[nodiscard]] int checkShrtObjColumns(const intParams_t* after, const intParams_t* before,
                                          const QvUString& name, int& flag1, int& flag2);
    int getInstanceType(uint32_t mappingId, uint32_t version, uint32_t instanceId, uint32_t& widgetId,
                        int& index);
    int getWidgetType(uint32_t widgetId, uint32_t& widgetProp);
    int findCurrentValue(uint32_t sessionId, uint32_t mappingId, uint32_t instanceId, uint32_t widgetId,
                         QvUString& value);
    int findCurrentValue(uint32_t widgetId, uint32_t fieldId, uint32_t& value);
    uint32_t findMappingIdFromSessionId(uint32_t sessionId, void* unused);
    [[nodiscard]] int checkSrcObjNameConflicts();
    uint32_t getNewVerNum(int seqRow, uint32_t oldId, int& deleted, const getVerNumCfg& cfg);
    // Version numbers of rows of the tables named (cells of one row).
    uint32_t getNewVerNumWidgetAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumWidgFldAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumWidgInit(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumTblGrp(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumXmlInfo(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumComponent(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumMetaExtVal(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumTaskAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumCfgAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumExtnAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumCnxAttr(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumTaskValList(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    uint32_t getNewVerNumValidate(const intParams_t* cells, int& deleted, const getVerNumCfg& cfg);
    [[nodiscard]] int finishTable(const TableInfo_t* table, uint32_t folderId, int subjectType);

    // ---- the copy ----
    [[nodiscard]] int doCopy(int destType, uint32_t destId, int objectType, uint32_t objectId);
    // A temporary folder (1) or deployment group (20) standing for objectId in repository, for locks;
    // the caller owns it. 0, or -1 for another type.
    [[nodiscard]] int createObjectType(int objectType, uint32_t objectId, TRepositObject*& out,
                                       TRepositoryBase* repository);
    // The target database's time as the deployment's start time; -1 when the target gives none.
    [[nodiscard]] int getStartTime();
    // The steps run on each copied table; 0, -1 (error slot set) or -2 cancelled.
    [[nodiscard]] int fetchTable(int objectType, const TableInfo_t* table, uint32_t subjectId, int tableIndex,
                                 int subjectType);
    [[nodiscard]] int modifyNames(const TableInfo_t* table, uint32_t subjectId, int subjectType);
    [[nodiscard]] int modifyCnxNames(const TableInfo_t* table, const RWTPtrOrderedVector<cnxInfo_t>& renames);
    // Rewrites a connection reference naming a renamed connection; its prefix stays.
    void modifyCnxNamesForAttributes(cparams_t& column);
    int modifyOptions(const TableInfo_t* table, uint32_t subjectId, int subjectType);
    [[nodiscard]] int postModifyNames(const TableInfo_t* table, uint32_t subjectId, int subjectType);
    [[nodiscard]] int insertTable(const TableInfo_t* table, uint32_t subjectId);
    // The cell of a named column in row (text 1: among the text cells); -1 with the error slot set
    // when the row has no such cell.
    [[nodiscard]] int rowColumn(int tableId, const char* column, int text, const bindInfo_t& row, int& index);
    // Sets the error slot for a row of the table without the column; -1.
    [[nodiscard]] int missingColumn(int tableId, const char* column);

    // ---- steps of the copy built with the id maps, persisted values and group deployments ----
    [[nodiscard]] virtual int preDeployProcessing(uint32_t objectId);
    [[nodiscard]] virtual int preReplaceFolderProcessing(uint32_t objectId);
    [[nodiscard]] virtual int preIncDeployProcessing(uint32_t objectId);
    [[nodiscard]] virtual int handleDependentSAPFuncsAndStructs(uint32_t objectId);
    [[nodiscard]] virtual int assignNewIds(const TableInfo_t* table, uint32_t subjectId, int objectType);
    [[nodiscard]] virtual int postDeployProcessing(int objectType, uint32_t objectId);
    [[nodiscard]] virtual int postIncDeployProcessing(uint32_t objectId);
    // Translates the group's members into the target: out gets one new entry per member, in order,
    // an entry with object id 0 for a member that is not deployed. Always 0.
    [[nodiscard]] int processGrpRefs(const RWTPtrOrderedVector<TRepVersionProps>* members,
                                     RWTPtrOrderedVector<TRepVersionProps>& out);
    // Applies the label labelId of repository to versions and reports its statuses: kind 4 as a
    // warning after warnPrefix, any other as an error with failMsg; 0 or -1.
    [[nodiscard]] int applyGroupLabel(TRepositoryBase* repository, unsigned labelId, int reportMsg,
                                      const QvUString& comment,
                                      RWTPtrOrderedVector<TRepVersionProps>& versions, int option,
                                      const QvUChar* warnPrefix, int failMsg);
    // Records a group's run in the target; the source's part waits for the target's commit.
    [[nodiscard]] int postDeployGroupRun(uint32_t groupId);
    // The source's part of a group's run (its label, its history, emptying the group), once the
    // target kept the deployment; 0 or -1.
    [[nodiscard]] int applySourceGroupRun();
    // Forgets the source's pending part of a group's run.
    void destroyRefs();
    // Builds the folder question's list: one entry per source folder with its current target.
    int createGrpSubjNames(RWTPtrOrderedVector<newName_t>& list);
    // Deletes the target's non-reusable objects that the deployed parents no longer use and
    // undeletes those they use again, as new versions.
    [[nodiscard]] int deleteAndUndeleteNRObjects();
    // Appends the non-reusable children of instance (and theirs) for deletion (mode 1) or
    // undeletion (0); each instance is visited once per mode and deleteAndUndeleteNRObjects run.
    [[nodiscard]] int addAllNRChildren(depGrpObjInst* instance,
                                       RWTPtrOrderedVector<TRepMiniVersionProps>& list, int mode);
    // Whether the column check already queued an equal entry for undeletion.
    int isObjectToUndelete(const depGrpObjInst* instance);
    [[nodiscard]] int processNRObject(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
    void composeSAPFSOut(const depSAPInfo& info, QvUString& text) const;
    int isShortcut(uint32_t id, int type) const;
    static QvUString getObjectTypeDisplayName(TRepositoryBase* repository, int objectType, int asShortcut);

    // ---- progress ----
    [[nodiscard]] int getTotalRowCount(int objectType);
    [[nodiscard]] int sendStatusCode(unsigned code);
    [[nodiscard]] int sendStatusMessage(const QvUChar* text);

    // ---- post-processing ----
    int postProcessing(int destType, uint32_t destId, int objectType, uint32_t objectId);
    // -1, with the error that the source served no row for the deployed folder.
    [[nodiscard]] int folderRowMissing(uint32_t folderId);
    [[nodiscard]] int updateMappings(int destType, uint32_t destId, int objectType, uint32_t objectId);
    [[nodiscard]] int updateSessions(int destType, uint32_t destId, int objectType, uint32_t objectId);

    // ---- shortcut ids ----
    [[nodiscard]] int prepareShortcutIds(int objectType, uint32_t objectId);
    [[nodiscard]] int fetchAllShortcutIds(int objectType, uint32_t objectId,
                                          RWTPtrOrderedVector<scInfo_t>& list);
    [[nodiscard]] int addDependentFieldIds(const scInfo_t& entry, uint32_t oldId, uint32_t newId);
    [[nodiscard]] int updateShortcutId(int row, scInfo_t* entry);
    [[nodiscard]] int isShortcutValid(uint32_t id, int objectType) const;

    // ---- preparation: dependent objects ----
    int checkDependencies(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentPlugins(int objectType, uint32_t objectId);
    [[nodiscard]] int setContainersForMetaExts(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentConnections(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentServers(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentServerNetworks(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentLocalSubjects(int objectType, uint32_t objectId);
    [[nodiscard]] int findDependentGlobalSubjects(int objectType, uint32_t objectId);
    // skipInfos is consumed: its records move to the references asked about and it becomes null.
    [[nodiscard]] int findDependentGlobalSubjects(int objectType, uint32_t objectId,
                                                  RWTPtrOrderedVector<subjectInfo_t>& list,
                                                  RWTPtrOrderedVector<skipInfo_t>*& skipInfos,
                                                  int noGlobalCheck, int fromSource);
    [[nodiscard]] int findDependentProfResources(int objectType, uint32_t objectId);
    [[nodiscard]] int updateLastSavedFromLocalMapplets(const RWTValOrderedVector<uint32_t>& mappletIds,
                                                       int global);
    [[nodiscard]] int updateLastSavedFromGlobalMapplets(const RWTValOrderedVector<uint32_t>& mappletIds);

    // ---- preparation: names ----
    [[nodiscard]] int fetchAndCheckUsers();
    [[nodiscard]] int fetchAndCheckLabels();
    [[nodiscard]] int fetchAllGlobalObjects();
    [[nodiscard]] int checkNames(int destType, uint32_t destId, int objectType, uint32_t objectId);
    // With found given, a taken name only sets *found to 1.
    [[nodiscard]] int checkSubjectNames(subjectInfo_t* subject, int destType, uint32_t destId,
                                        int* found = nullptr);
    [[nodiscard]] int checkDatabaseNames(cnxInfo_t* cnx, int destType, uint32_t destId, int* found = nullptr);
    [[nodiscard]] int checkErpCnxNames(cnxInfo_t* cnx, int destType, uint32_t destId, int* found = nullptr);
    [[nodiscard]] int checkLoaderNames(cnxInfo_t* cnx, int destType, uint32_t destId, int* found = nullptr);
    [[nodiscard]] int checkMQConnNames(cnxInfo_t* cnx, int destType, uint32_t destId, int* found = nullptr);
    [[nodiscard]] int checkFtpNames(cnxInfo_t* cnx, int destType, uint32_t destId, int* found = nullptr);
    [[nodiscard]] int checkServerNames(int destType);
    [[nodiscard]] int checkServerNetworkNames(int destType);
    [[nodiscard]] int checkProfResourceNames(int destType);
    void createUniqueCnxName(cnxInfo_t& cnx);

    // ---- preparation: questions, folder analysis, pre-checks, comparison of dependents ----
    int getUserInput(int destType, uint32_t destId, int objectType, uint32_t objectId);
    int mergeAndGatherFolders(RWTPtrOrderedVector<subjectInfo_t>& list,
                              RWTPtrOrderedVector<existingSubjectInfo_t>& targetLocal,
                              RWTPtrOrderedVector<existingSubjectInfo_t>& targetGlobal, int isLocal);
    [[nodiscard]] int doFolderAnalysis(int objectType, uint32_t objectId);
    void displayOutdatedSubjectInfo();
    [[nodiscard]] int compareTwoSubjects(subjectInfo_t* folder, existingSubjectInfo_t* target, int isReplace);
    [[nodiscard]] int doReplaceFolder(subjectInfo_t* folder);
    [[nodiscard]] int findAllDependentFolders(int objectType, uint32_t objectId,
                                              RWTPtrOrderedVector<subjectInfo_t>& local,
                                              RWTPtrOrderedVector<subjectInfo_t>& global);
    [[nodiscard]] virtual int copyPreCheck(int destType, uint32_t destId, int objectType, uint32_t objectId);
    [[nodiscard]] int copySubjectCheck(int destType, uint32_t destId, int objectType, uint32_t objectId);
    [[nodiscard]] virtual int copyDGroupCheck(int destType, uint32_t destId, int objectType,
                                              uint32_t objectId);
    [[nodiscard]] int compareConflicts(int objectType, uint32_t destId, int type, uint32_t id);
    int compareDatabases(int objectType, uint32_t destId, int type, uint32_t id);
    int compareMQConnections(int objectType, uint32_t destId, int type, uint32_t id);
    int compareFtpConnections(int objectType, uint32_t destId, int type, uint32_t id);
    int compareServers(int objectType, uint32_t destId, int type, uint32_t id);
    int compareExternalLoaders(int objectType, uint32_t destId, int type, uint32_t id);
    int compareErpCnxs(int objectType, uint32_t destId, int type, uint32_t id);
    int compareServerNetworks(int objectType, uint32_t destId, int type, uint32_t id);
    int compareProfResources(int objectType, uint32_t destId, int type, uint32_t id);

    // ---- steps of the copy that preparation calls (placeholders until the copy is built) ----
    [[nodiscard]] virtual int listAllSubjects(RWTPtrOrderedVector<existingSubjectInfo_t>& list, int global);
    [[nodiscard]] virtual int findMatchingFolders(RWTPtrOrderedVector<subjectInfo_t>& folders,
                                                  RWTPtrOrderedVector<existingSubjectInfo_t>& targets, int a,
                                                  int b, unsigned mode);
    [[nodiscard]] virtual int getRelationshipInfo(subjectInfo_t* folder, existingSubjectInfo_t* target,
                                                  int& related, int& outOfDate, int& sameFolder,
                                                  unsigned mode);
    [[nodiscard]] virtual int createOverrideNames(RWTPtrOrderedVector<newName_t>& list, subjectInfo_t* folder,
                                                  unsigned mode, int localOnly, int writableOnly,
                                                  int dropSame);
    [[nodiscard]] virtual int createSharedSubjNames(RWTPtrOrderedVector<newName_t>& list);
    [[nodiscard]] virtual int checkDependentFolderOutofDate(subjectInfo_t* folder,
                                                            existingSubjectInfo_t* target, int& flag);
    // Whether the target folder lacks a map row for any object the group deploys from folder.
    [[nodiscard]] int checkDGrpReplaceFolderOutofDate(subjectInfo_t* folder, existingSubjectInfo_t* target,
                                                      int& flag);
    [[nodiscard]] virtual int selIncrDepObjsFolders(uint32_t objectId);

    // ---- values kept across a replacement, and the records of a deployment ----
    [[nodiscard]] int readSeqCurrentValues(const RWTValOrderedVector<uint32_t>& folderIds);
    [[nodiscard]] int readMapVarPersistedValues();
    [[nodiscard]] int readWFPersistedValues(const RWTValOrderedVector<uint32_t>& folderIds);
    [[nodiscard]] int readServerNetworkValuesInTasks(const RWTValOrderedVector<uint32_t>& folderIds);
    [[nodiscard]] int updateDeployInfo(const RWTValOrderedVector<uint32_t>& targetFolderIds);
    // value may be null.
    [[nodiscard]] int getDeployedTime(uint32_t folderId, const QvUString& name, const QvUString& otherName,
                                      int global, QvUString& text, unsigned* value);
    // Empties the replaced target folder before the new rows arrive.
    [[nodiscard]] int deleteFolder(uint32_t folderId, const QvUString& name);

    // ---- members, in declaration order ----
    RWTPtrOrderedVector<TSeqIdPool> m_seqIdPools{kSeqPools};  // owned, one per seqMap row
    int m_isReplaceFolder = 0;
    int m_deployMode = 0;
    QvUString m_startTime;
    QvUString m_subjectName;
    QvUString m_targetFolderName;
    RWTValOrderedVector<uint32_t> m_dgrpFolderIds{64};
    unsigned m_appErrNo = 220;
    QvUString m_appErrMsg;
    TDeployTableAccess* m_srcAccess = nullptr;                 // owned (once when shared with the target)
    TDeployTableAccess* m_tgtAccess = nullptr;                 // owned
    TDeployTableAccess* m_srcGlobalAccess = nullptr;           // owned (once when shared)
    TDeployTableAccess* m_tgtGlobalAccess = nullptr;           // owned
    RWTPtrSortedVector<parentSeqIdInfo_t> m_parentSeqIds[5];   // owned
    RWTPtrOrderedVector<bindInfo_t>* m_rows = nullptr;         // owned, with its rows
    RWTPtrOrderedVector<dependentItem_t> m_subjects{64};       // owned
    RWTPtrSortedVector<widgInst_t> m_widgetInsts{64};          // owned
    RWTPtrOrderedVector<widgType_t> m_widgetTypes{64};         // owned
    RWTPtrSortedVector<mapLastSaved_t> m_mappingSaves{64};     // owned
    RWTPtrSortedVector<sessionMapId_t> m_sessionMappings{64};  // owned
    RWTValOrderedVector<uint32_t> m_mapPersistedValues{64};
    RWTPtrSortedVector<widgetAttr_t> m_widgetAttrValues{64};                      // owned
    RWTPtrSortedVector<widgetField_t> m_widgetFieldValues{64};                    // owned
    RWTPtrSortedVector<mapvarValue_t> m_mapVarValues{64};                         // owned
    RWTPtrSortedVector<wrkflwVarValue_t> m_wfVarValues{64};                       // owned
    RWTPtrSortedVector<wkflwSrvNetValue_t>* m_wfSrvNetValues = nullptr;           // owned
    RWTPtrSortedVector<taskInstSrvNetValue_t>* m_taskInstSrvNetValues = nullptr;  // owned
    RWTPtrOrderedVector<TObject> m_dependentPlugins{64};                          // owned
    RWTPtrOrderedVector<MetaExtKey_t>* m_srcMetaExtContainers = nullptr;          // owned
    RWTPtrOrderedVector<MetaExtKey_t>* m_tgtMetaExtContainers = nullptr;          // owned
    RWTPtrOrderedVector<ObjDbAssoc_t> m_objDbAssocs{64};                          // owned
    RWTPtrOrderedVector<subjectInfo_t> m_subjectInfos{64};                        // owned
    RWTPtrOrderedVector<serverInfo_t> m_dependentServers{64};                     // owned
    RWTPtrOrderedVector<serverInfo_t> m_targetServers{64};                        // owned
    RWTPtrOrderedVector<cnxInfo_t> m_dbCnxs{64}, m_ftpCnxs{64}, m_loaderCnxs{64}, m_queueCnxs{64},
        m_appCnxs{64};                                                // owned
    RWTPtrOrderedVector<TObject>* m_srcServerNetworks = nullptr;      // owned, with entries
    RWTPtrOrderedVector<TObject>* m_tgtServerNetworks = nullptr;      // owned, with entries
    RWTPtrOrderedVector<profResourceInfo_t> m_profResources{64};      // owned
    RWTPtrOrderedVector<TObject>* m_tgtProfResources = nullptr;       // owned, with entries
    RWTPtrSortedVector<depGrpObjInfo> m_dgrpNameLists{16};            // owned
    RWTPtrSortedVector<depGrpShrtObjInfo> m_dgrpShortcutLists{64};    // owned
    RWTPtrSortedVector<depGrpDelObj> m_dgrpDelObjs{64};               // owned
    RWTPtrSortedVector<depGrpDelObj> m_dgrpDelShortcuts{64};          // owned
    RWTPtrOrderedVector<TObject>* m_incrTargetList = nullptr;         // owned, with entries
    RWTPtrOrderedVector<TRepVersionProps>* m_dgrpVersions = nullptr;  // owned, with entries
    // The group whose run the source still has to record, and the target's versions of its
    // members; set by postDeployGroupRun, applied after the target's commit.
    uint32_t m_sourceRunGroup = 0;
    RWTPtrOrderedVector<TRepVersionProps>* m_sourceRunTargetRefs = nullptr;  // owned, with entries
    RWTPtrOrderedVector<skipInfo_t>* m_globalSkipInfos = nullptr;            // owned, with entries
    RWTPtrOrderedVector<depGrpObjInst> m_dgrpInstances{64};                  // owned
    RWTValSortedVector<idVersionPair_t> m_nrParentMappings{64}, m_nrParentTasks{64}, m_nrParentCubes{64},
        m_nrParentDimensions{64};
    RWTPtrOrderedVector<TRepMiniVersionProps> m_undeleteObjs{64};           // owned
    RWTPtrOrderedVector<subjectInfo_t> m_localDepSubjects{64};              // owned
    RWTPtrOrderedVector<subjectInfo_t> m_globalDepSubjects{64};             // owned
    RWTPtrOrderedVector<existingSubjectInfo_t> m_targetLocalSubjects{64};   // owned
    RWTPtrOrderedVector<existingSubjectInfo_t> m_targetGlobalSubjects{64};  // owned
    RWTPtrOrderedVector<scInfo_t> m_shortcutIds{64};                        // owned
    RWTPtrOrderedVector<subjectInfo_t> m_existingSubjects{64};              // records of m_subjectInfos
    RWTPtrOrderedVector<serverInfo_t> m_matchedServers{64};                 // owned
    RWTPtrOrderedVector<TObject>* m_srcCnxList = nullptr;                   // owned, with entries
    RWTPtrOrderedVector<TObject>* m_tgtCnxList = nullptr;
    RWTPtrOrderedVector<TObject>* m_srcCnxList2 = nullptr;
    RWTPtrOrderedVector<TObject>* m_tgtCnxList2 = nullptr;
    RWTValOrderedVector<idPair_t> m_mappletWidgets{16};
    TRepositoryBase* m_srcRepository = nullptr;  // not owned
    TRepositoryBase* m_tgtRepository = nullptr;  // not owned
    unsigned m_processedRows = 0;
    unsigned m_totalRows = 0;
    unsigned m_lastPercent = 0;
    unsigned m_nextReportAt = 0;
    int m_objectType = 0;
    int m_isSameRepo = 0;
    int m_isAcrossLocals = 0;
    int m_isLocalToGlobal = 0;
    int m_isGlobalToLocal = 0;
    int m_retainGeneratedVal = 0;
    int m_retainMapVarPerVals = 0;
    int m_retainWfVarPerVals = 0;
    int m_retainServerNetVals = 0;
    int m_retainWfSessLogs = 0;
    int m_copyMapVarPerVals = 1;
    int m_copyWfVarPerVals = 1;
    int m_isAdvanceMode = 0;
    int m_copyWfSessLogs = 0;
    int m_clearSrcDepGrp = 0;
    int m_dgrpClearForced = 0;
    int m_copyProgramInfo = 0;
    int m_hasSapDependents = 0;
    int m_shortcutWarned = 0;
    unsigned m_copyOptions = 0;
    unsigned m_srcLabelId = 0;
    unsigned m_tgtLabelId = 0;
    int m_srcMoveLabel = 0;
    int m_tgtMoveLabel = 0;
    unsigned m_deployRunId = 0;
    int m_replaceDeleteOption = 0;  // the host's answer to question kind 56
    unsigned m_startTimeUtc = 0;
    RWTValOrderedVector<uint32_t> m_deployedFolderIds{16};  // target folders a group deployment wrote
    std::vector<uint32_t> m_servedFolderIds;                // source folders whose rows the source served
    RWTPtrSortedVector<objIdVec> m_deployedObjIds{16};      // owned, one list per object type

  private:
    // The undeletion queue in its own order, rebuilt when the queue grew.
    std::vector<const TRepMiniVersionProps*> m_undeleteIndex;
    // Per position of the instance list, the modes (bit 1 delete, bit 2 undelete) in which the
    // current run met the instance.
    std::vector<uint8_t> m_nrVisited;
    // Per position of the instance list, its parent kind and id as one key (kind in the high half),
    // so that a search for an instance's children reads one compact array instead of a record per
    // step; kept descending like the list.
    std::vector<uint64_t> m_nrKeys;
    // The depth-first walk's open levels, kept between calls so that a walk allocates nothing.
    struct NRLevel {
        depGrpObjInst* parent;
        size_t next, end;
    };
    std::vector<NRLevel> m_nrStack;
    void buildNRKeys();
    // addAllNRChildren over keys that buildNRKeys made for the current instance list.
    [[nodiscard]] int collectNRChildren(depGrpObjInst* instance,
                                        RWTPtrOrderedVector<TRepMiniVersionProps>& list, int mode);
    // One question to the host (items are sent, then emptied): 0 with the reply's answer (and its
    // items, when asked for), -1 without a reply, -2 cancelled: by any non-zero cancel, or only by
    // -1 when minusOneOnly is set.
    [[nodiscard]] int askHost(OBJMGR_NOTIFY& question, int kind, int minusOneOnly, uint32_t& answer,
                              RWTPtrOrderedVector<newName_t>* replyItems = nullptr);
    // Asks a yes/no kind and reports yesMsg or noMsg; the reply's answer as 1 or 0 in yes.
    [[nodiscard]] int askYesNo(OBJMGR_NOTIFY& question, int kind, uint32_t sent, int& yes, int yesMsg,
                               int noMsg);
    [[nodiscard]] int checkCnxNames(cnxInfo_t* cnx, int destType, int* found);
    void addDependentSubject(int objectType, uint32_t id, const QvUString& name);
    // Removes the first subject of the type for the id and maps the id to newId in the sequence's
    // map: 1 when a subject was taken out, 0 when none was there.
    int takeOutOfCopy(int subjectType, uint32_t id, uint32_t newId, int seqType, uint32_t idFlags);
    // Enters oldId -> newId (with the flags) into the sequence's map, replacing an earlier entry.
    void mapId(int seqType, uint32_t oldId, uint32_t newId, uint32_t idFlags);
    int compareCnxList(RWTPtrOrderedVector<cnxInfo_t>& list, int subjectType, const int messages[5]);
    [[nodiscard]] int failInternal(const QvUString& text);
    [[nodiscard]] int reportFailure(const QvUString& text);
    [[nodiscard]] int matchAllDependentFolders(RWTPtrOrderedVector<subjectInfo_t>& local,
                                               RWTPtrOrderedVector<subjectInfo_t>& global);

    // m_shortcutIds by (refType, refId, position), so that row checks find the first entry in log n.
    std::vector<std::tuple<int, uint32_t, size_t>> m_shortcutIndex;
    [[nodiscard]] int sendNotice(int kind, uint32_t answer, const QvUChar* text);
    // The rename indexes of database and application connections while modifyNames walks a table.
    const void* m_cnxRenameIndex[2] = {nullptr, nullptr};
    // Reserves in seqRow one id per distinct value of a column of m_rows (0 left out when asked).
    [[nodiscard]] int reserveDistinct(int tableId, const char* column, int seqRow, int nonZeroOnly);
    // Gives each field of m_rows its new id from the ids already reserved in seqRow.
    [[nodiscard]] int newFieldIdsAtOnce(int tableId, int seqRow);
    void deleteAccesses(int disconnectGlobal);
    [[nodiscard]] int reportError(unsigned msgNo, const QvUString& kindName, const QvUString& name);
    depGrpObjInfo* nameList(uint32_t kind) const;
    // The version of the first non-zero id among (column, sequence) pairs of a table's row;
    // sequence -1 takes it from the type column (sources, targets, else transformations).
    uint32_t versionOfFirst(int tableId, const intParams_t* cells,
                            std::initializer_list<std::pair<const char*, int>> ids, const char* typeColumn,
                            int& deleted, const getVerNumCfg& cfg, int* found = nullptr);
};
