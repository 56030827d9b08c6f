#pragma once
// The reference host's table access for deployments: rows kept in memory per table, the answers a
// test scripts for each operation, and a log of the operations called. Every access object a
// reference repository hands out shares its repository's data, so a test scripts the repository
// and then reads back what the manager did.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/object/tplugin.h"

struct RefDeployData {
    // 1: the rows of a deployment live in the repository's SQLite store. fetchTableRows reads the
    // catalogue's rows of the subject from the source's tables, insertTableRows writes the target's
    // (inside a savepoint from beginDeploy that endDeploy (1) keeps and any other flag undoes),
    // and the row counts, id maps, start time, folder look-ups and the folder's copy facts come
    // from the tables. The other operations answer as scripted. 0: everything is scripted.
    int useStore = 0;
    // Scripted result per operation name (0 when not scripted); a failing operation leaves
    // errNo and errText on the access.
    std::map<std::string, int> results;
    unsigned errNo = 0;
    QvUString errText;
    std::vector<std::string> calls;  // "name arg arg ..." in call order
    int liveAccesses = 0;            // access objects not yet deleted

    // Rows fetchTableRows serves by table id, at most the fetch record's batch size per call, each
    // batch counted through the record's callback (copies go out, each offered to skipItems first),
    // and rows insertTableRows received.
    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>> tableRows;
    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>> insertedRows;
    // The integer and text column counts of an empty row of a table (initBindInfo).
    std::map<int, std::pair<unsigned, unsigned>> rowShapes;
    std::vector<scInfo_t> shortcutIds;
    std::map<std::pair<int, unsigned>, std::vector<uint32_t>> fieldIds;  // (object type, id)
    std::vector<QvUString> mappings1, mappings2, sessions1, sessions2;
    std::map<unsigned, unsigned> rowCounts;  // by subject id
    QvUString startTime;
    unsigned startTimeUtc = 0;
    // Between beginDeploy and endDeploy inserted rows wait in pendingRows; endDeploy (1) moves them
    // to insertedRows, any other flag drops them. Folder ids noteDeployedFolders received.
    int deploying = 0;
    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>> pendingRows;
    std::vector<uint32_t> notedFolders;
    // Folders whose content deleteFolderContent removed, and those waiting for endDeploy (1).
    std::vector<uint32_t> deletedFolders, pendingDeletedFolders;
    // Kept values the fetch operations answer (copies go out), and the deployment records
    // recordDeployInfo received ("folder>target" pairs, the identity, start text and run id).
    std::vector<widgetAttr_t> seqAttrValues;
    std::vector<widgetField_t> seqFieldValues;
    std::vector<mapvarValue_t> mapVarValues;
    std::vector<wrkflwVarValue_t> wfVarValues;
    std::vector<wkflwSrvNetValue_t> workflowServerValues;
    std::vector<taskInstSrvNetValue_t> taskInstServerValues;
    std::vector<std::string> deployInfo;
    QvUString deployedTimeText;
    unsigned deployedTime = 0;
    // ---- a deployment group's state (copies go out) ----
    std::vector<depGrpDelObj> deletedObjects, deletedShortcuts;  // fetchGroupDeletedObjects
    // fetchFolderVersionInfo and fetchFolderShortcutInfo: version entries by (folder, object type),
    // answered for the types asked.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<depGrpObjVerInfo>> folderVersions, shortcutVersions;
    std::vector<depGrpObjInst> nrInstances;  // fetchNonReusableInstances, in this order
    // fetchPostDeployObjects: one QvUStringObj per text.
    std::vector<QvUString> postDeployObjects;
    // fetchGroupSAPObjects, fetchTargetSAPFunctions, fetchTargetSAPStructures.
    std::vector<depSAPInfo> groupSAPFunctions, groupSAPStructures, targetSAPFunctions, targetSAPStructures;
    // applyDeployedObjectIds: the lists received, one map per call, by object type.
    std::vector<std::map<uint32_t, std::vector<uint32_t>>> deployedObjectIds;

    // fetchIdMaps: the stored map rows and the sequences they cover (copies go out).
    std::vector<TIdPool> idMapRows;
    std::vector<uint32_t> idMapSequences;

    // ---- preparation of a deployment: what each operation answers (copies go out) ----
    std::map<QvUString, uint32_t, QvUStringNoCaseLess> folderIds;  // findFolderByName, ignoring case
    std::vector<serverInfo_t> servers;                             // listServers
    std::vector<std::pair<uint32_t, QvUString>> serverNetworks;    // listServerNetworks
    std::vector<profResourceInfo_t> profileResources;              // listProfileResources
    uint32_t blockingFolder = 0;                                   // checkTargetFolders
    std::vector<uint32_t> mapPersistedValues;                      // getMapVarPersistedValues
    // hasWfVarPersistedValues, hasProgramInfo, hasDependencyInfo, hasWfSessLogs,
    // hasGlobalReferences: the flag by operation name (0 when not set).
    std::map<std::string, int> flags;
    std::map<uint32_t, std::vector<subjectInfo_t>> dependentFolders;  // getDependentFolders, by object id
    int replaceBlocked = 0, replaceKept = 0;                          // checkReplaceFolder
    std::vector<cnxInfo_t> dependentConnections;
    std::vector<std::shared_ptr<TRepPlugin>> dependentPlugins;
    std::vector<serverInfo_t> dependentServers;
    std::vector<std::pair<uint32_t, QvUString>> dependentServerNetworks;
    std::vector<profResourceInfo_t> dependentProfResources;
    std::vector<skipInfo_t> globalReferences;
    std::vector<subjectInfo_t> globalDependentFolders;
    TCopySubjInfo copySubjInfo;
    TCopyDGroupInfo copyDGroupInfo;
    std::vector<subjectInfo_t> dgroupSubjects;
    QvUString dgroupConflict;

    // ---- what the reference repository answers of itself ----
    std::vector<std::pair<uint32_t, QvUString>> users;   // listAllUsers
    std::vector<std::pair<uint32_t, QvUString>> labels;  // listAllLabels
    struct GlobalObject {
        uint32_t type, subtype, id;
        QvUString name;
        int secondList;
    };
    std::vector<GlobalObject> globalObjects;                         // listGlobalObjects (TRepConnection)
    std::vector<std::shared_ptr<TRepPlugin>> plugins;                // fetchMMDPlugins
    std::map<std::pair<unsigned, unsigned>, QvUString> objectNames;  // getObjectName, by (type, id)

    int result(const std::string& name) const {
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
    // A row of the table's shape holding the given values (integers first, then texts).
    static std::unique_ptr<bindInfo_t> makeRow(unsigned ints, unsigned texts);
};

class TRefDeployTableAccess : public TDeployTableAccess {
  public:
    TRefDeployTableAccess(TRepositoryBase* repository, std::shared_ptr<RefDeployData> data);
    ~TRefDeployTableAccess() override;

    int listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>& out) override;
    int getTableRowCount(int objectType, int deployMode, unsigned subjectId, int subjectType, unsigned& count,
                         const RWTValOrderedVector<int32_t>& tableFlags) override;
    int fetchShortcutIds(int objectType, unsigned objectId, RWTPtrOrderedVector<scInfo_t>& out) override;
    int getDependentFieldIds(int objectType, unsigned objectId, RWTValOrderedVector<uint32_t>& out) override;
    int storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>& pools) override;
    int fetchIdMaps(uint32_t srcFolderId, const QvUString& srcFolderIdentity, uint32_t tgtFolderId,
                    const QvUString& tgtFolderOrigin, const QvUString& repository,
                    RWTPtrSortedVector<TIdPool>& rows, RWTValSortedVector<uint32_t>& sequences,
                    int partial) override;
    int updateDeployedMappings(RWTValOrderedVector<QvUString>& list1,
                               RWTValOrderedVector<QvUString>& list2) override;
    int updateDeployedSessions(RWTValOrderedVector<QvUString>& list1,
                               RWTValOrderedVector<QvUString>& list2) override;
    int insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows, TDeployManager* manager) override;
    int fetchTableRows(int objectType, int deployMode, int tableIndex, int subjectType, unsigned subjectId,
                       RWTPtrOrderedVector<bindInfo_t>& rows, TFetchCallbackInfo& info, int tableId) override;
    int retainWfSessLogsOf(unsigned newFolderId) override;
    int getDeployStartTime(QvUString& text, unsigned& utc) override;
    int initBindInfo(int tableId, bindInfo_t& row, int flag) override;

    int findFolderByName(const QvUString& name, int isReplace, const QvUString& replaceName, uint32_t& id,
                         int& found) override;
    int listServers(RWTPtrOrderedVector<serverInfo_t>& out) override;
    int listServerNetworks(RWTPtrOrderedVector<TObject>& out) override;
    int listProfileResources(RWTPtrOrderedVector<TObject>& out) override;
    int checkTargetFolders(const RWTValOrderedVector<uint32_t>& folderIds, uint32_t& blockingId) override;
    int getMapVarPersistedValues(int objectType, uint32_t objectId, int mode,
                                 RWTValOrderedVector<uint32_t>& out) override;
    int hasWfVarPersistedValues(int objectType, uint32_t objectId, int mode, int& flag) override;
    int hasProgramInfo(int objectType, uint32_t objectId, int mode, int& flag) override;
    int hasDependencyInfo(int objectType, uint32_t objectId, int mode, int& flag) override;
    int hasWfSessLogs(int objectType, uint32_t objectId, int mode, int& flag) override;
    int getDependentFolders(uint32_t objectId, int objectType, int modeOrSameRepo,
                            RWTPtrOrderedVector<subjectInfo_t>& out,
                            RWTValOrderedVector<uint32_t>& mappletIds,
                            RWTPtrOrderedVector<skipInfo_t>*& skipInfos) override;
    int checkReplaceFolder(uint32_t folderId, int& flag1, int& flag2) override;
    int getDependentConnections(uint32_t objectId, int objectType, int mode,
                                RWTPtrOrderedVector<cnxInfo_t>& out) override;
    int getDependentPlugins(int objectType, uint32_t objectId, int mode,
                            RWTPtrOrderedVector<TRepPlugin>& out) override;
    int getDependentServers(uint32_t objectId, int objectType, int mode,
                            RWTPtrOrderedVector<serverInfo_t>& out) override;
    int getDependentServerNetworks(uint32_t objectId, int objectType, int mode,
                                   RWTPtrOrderedVector<TObject>& out) override;
    int getDependentProfResources(uint32_t objectId, int objectType, int mode,
                                  RWTPtrOrderedVector<profResourceInfo_t>& out) override;
    int hasGlobalReferences(uint32_t objectId, int objectType, int mode, int& flag) override;
    int getGlobalReferences(uint32_t objectId, int objectType, int mode,
                            RWTPtrOrderedVector<skipInfo_t>& out) override;
    int getGlobalDependentFolders(RWTPtrOrderedVector<skipInfo_t>& references,
                                  RWTPtrOrderedVector<subjectInfo_t>& out,
                                  RWTValOrderedVector<uint32_t>& mappletIds) override;
    int getMetaExtContainers(int objectType, uint32_t objectId, int mode,
                             RWTPtrOrderedVector<MetaExtKey_t>& keys,
                             RWTPtrOrderedVector<ObjDbAssoc_t>& assocs) override;
    int updateFromMapplets(int global, const RWTValOrderedVector<uint32_t>& mappletIds,
                           RWTPtrOrderedVector<subjectInfo_t>& folders) override;
    int getGlobalMappletRefs(const RWTValOrderedVector<uint32_t>& mappletIds,
                             RWTPtrOrderedVector<skipInfo_t>& out) override;
    int updateFromGlobalMapplets(RWTPtrOrderedVector<skipInfo_t>& references,
                                 RWTPtrOrderedVector<subjectInfo_t>& folders) override;
    int getCopySubjInfo(uint32_t folderId, const QvUString& targetRepName, TCopySubjInfo& out) override;
    int getCopyDGroupInfo(uint32_t groupId, TCopyDGroupInfo& out) override;
    int markDGroup(uint32_t groupId, uint32_t groupValue) override;
    int getDGroupVersions(uint32_t groupId, RWTPtrOrderedVector<TRepVersionProps>& out) override;
    int getDGroupSubjects(uint32_t groupId, RWTPtrOrderedVector<subjectInfo_t>& out) override;
    int findDGroupConflict(uint32_t groupId, QvUString& text) override;

    void noteDeployedFolders(const RWTValOrderedVector<uint32_t>& folderIds) override;
    int finishGroupSAPObjects(uint32_t groupId) override;
    int open() override;
    int beginDeploy() override;
    int endDeploy(int success) override;

    int fetchSeqCurrentValues(const RWTValOrderedVector<uint32_t>& folderIds,
                              RWTPtrOrderedVector<widgetAttr_t>& attrs,
                              RWTPtrOrderedVector<widgetField_t>& fields) override;
    int fetchMapVarPersistedValues(const RWTValOrderedVector<uint32_t>& instanceIds,
                                   RWTPtrSortedVector<mapvarValue_t>& out) override;
    int fetchWfPersistedValues(const RWTValOrderedVector<uint32_t>& folderIds,
                               RWTPtrOrderedVector<wrkflwVarValue_t>& out) override;
    int fetchServerNetworkValues(const RWTValOrderedVector<uint32_t>& folderIds,
                                 RWTPtrSortedVector<wkflwSrvNetValue_t>& workflows,
                                 RWTPtrSortedVector<taskInstSrvNetValue_t>& taskInstances) override;
    int deleteFolderRows(uint32_t folderId) override;
    int recordDeployInfo(const RWTPtrOrderedVector<subjectInfo_t>& folders,
                         const RWTValOrderedVector<uint32_t>& targetIds, const QvUString& sourceIdentity,
                         const QvUString& startText, unsigned startTime, unsigned runId) override;
    int fetchDeployedTime(uint32_t folderId, const QvUString& name, const QvUString& otherName,
                          QvUString& text, unsigned& value) override;
    // Logged with their arguments (version lists as "id/folder.version" entries); the scripted
    // result answers.
    int saveRunIdMaps(RWTPtrOrderedVector<TSeqIdPool>& pools, unsigned runId) override;
    int recordGroupDeployment(uint32_t groupId, const QvUString& groupName, const QvUString& startText,
                              const QvUString& otherRepName, const QvUString& otherIdentity,
                              const RWTPtrOrderedVector<TRepVersionProps>& members,
                              const RWTPtrOrderedVector<TRepVersionProps>& targetRefs, unsigned runId,
                              int side) override;
    int recordGroupRunObjects(unsigned runId, const RWTPtrOrderedVector<TRepVersionProps>& members,
                              const RWTPtrOrderedVector<TRepVersionProps>& targetRefs) override;
    // Logged with their arguments; with a scripted 0 they answer the group state above.
    int fetchGroupDeletedObjects(uint32_t groupId, RWTPtrSortedVector<depGrpDelObj>& objects,
                                 RWTPtrSortedVector<depGrpDelObj>& shortcuts) override;
    int fetchFolderVersionInfo(uint32_t folderId, const RWTPtrOrderedVector<objectType_t>& types,
                               RWTPtrOrderedVector<depGrpObjInfo>& out) override;
    int fetchFolderShortcutInfo(uint32_t folderId, const RWTPtrOrderedVector<objectType_t>& types,
                                RWTPtrOrderedVector<depGrpShrtObjInfo>& out) override;
    int fetchNonReusableInstances(const RWTValOrderedVector<uint32_t>& folderIds,
                                  RWTPtrOrderedVector<depGrpObjInst>& out) override;
    int prepareGroupDeploy() override;
    int endGroupDeployStep() override;
    int saveMapVarPersistedValueIds(const RWTValOrderedVector<uint32_t>& instanceIds) override;
    int fetchPostDeployObjects(RWTPtrOrderedVector<TObject>*& list) override;
    int applyPostDeployObjects(const QvUString& startText, RWTPtrOrderedVector<TObject>& list) override;
    int applyDeployedObjectIds(const RWTPtrSortedVector<objIdVec>& ids) override;
    int fetchGroupSAPObjects(uint32_t groupId, RWTPtrOrderedVector<depSAPInfo>& functions,
                             RWTPtrOrderedVector<depSAPInfo>& structures) override;
    int fetchTargetSAPFunctions(RWTPtrSortedVector<depSAPInfo>& out) override;
    int fetchTargetSAPStructures(RWTPtrSortedVector<depSAPInfo>& out) override;
    int replaceTargetSAPObjects(const RWTValOrderedVector<uint32_t>& functionIds,
                                const RWTValOrderedVector<uint32_t>& structureIds) override;

    // How the store's rows of a table travel in a row buffer: the columns of the library's table
    // catalogue in its order, each column's kind and its slot among the row's integers or texts.
    // A text column keeps the SQLite type of its value in its bind descriptor, so that it is stored
    // back alike.
    struct RowColumn {
        std::string name;
        int kind = 0;  // 0 integer, 1 text
        unsigned slot = 0;
        bool stored = true;  // the host's table has the column
    };
    struct RowLayout {
        std::string table;  // empty when the host's store has no such table
        std::vector<RowColumn> columns;
        unsigned ints = 0, texts = 0;
        std::string undescribed;  // a column the store keeps that the catalogue does not describe
    };
    // The layout of a catalogue table in this repository's store; 0, or -1 with the error set.
    int rowLayout(int tableId, RowLayout& out);

  private:
    // Logs the call and answers its scripted result, leaving the scripted error when it fails.
    int call(const std::string& name, const std::string& args = std::string());
    // The repository's store when the data asks for it, else null.
    class RefSqlStore* sqlStore();
    int storeFetch(int objectType, int deployMode, int tableIndex, int subjectType, unsigned subjectId,
                   RWTPtrOrderedVector<bindInfo_t>& rows, TFetchCallbackInfo& info, int tableId);
    int storeInsert(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows);
    int storeFailed(const std::string& what);
    // Fails (220) for a table whose rows carry a column the catalogue does not describe.
    int undescribedFailed(const RowLayout& layout);
    // Brings the objects the source keeps whole (archives) of the folder that became targetFolder
    // into this repository, each under the id the deployment's maps give it.
    int carryStoredObjects(class TRefRepository& from, unsigned targetFolder,
                           RWTPtrOrderedVector<TSeqIdPool>& pools);
    // The whole records of the shortcuts of sourceFolder, kept in targetFolder, each pointing at
    // what the deployment's maps made of its original; a shortcut whose original has no id there
    // fails the deployment.
    int carryShortcuts(class TRefRepository& from, unsigned sourceFolder, unsigned targetFolder,
                       RWTPtrOrderedVector<TSeqIdPool>& pools);
    // One object kept whole to bring: its kind and id in the source and the version read there
    // (0: the latest), the folder and version it arrives as (0: as read), the name it is kept by
    // (empty: its own).
    struct CarryItem {
        uint32_t type = 0, id = 0, version = 0, targetFolder = 0, targetVersion = 0;
        QvUString name;
    };
    // Brings the items, each renumbered by the deployment's maps; 0, or -1 naming the object.
    int carryItems(class TRefRepository& from, const std::vector<CarryItem>& items,
                   RWTPtrOrderedVector<TSeqIdPool>& pools);
    // The connections that the sessions and the workflows' session instances this host keeps in
    // the folder name, each once; 0, or -1.
    int storedFolderConnections(uint32_t folderId, RWTPtrOrderedVector<cnxInfo_t>& out);
    std::shared_ptr<RefDeployData> m_data;
    // The deployment whose rows this access last inserted (identity only, never called).
    const void* m_deployment = nullptr;
    // The rows of the table being fetched, handed out a batch at a time.
    std::vector<std::unique_ptr<bindInfo_t>> m_fetched;
    size_t m_fetchedAt = 0;
    bool m_savepoint = false;
    // The group members this run brings, as the run's objects were recorded: carried once the
    // run's id maps are known.
    std::vector<CarryItem> m_groupArrivals;
};

// Describes to the library's table catalogue the columns this host keeps beyond it (once per
// process); the host's row fetch calls it before its first table.
void refDescribeHostColumns();
