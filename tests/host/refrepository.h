#pragma once
// The reference host: a repository over SQLite, in memory or in a file that a later run, or another
// process, opens again. Every operation the host must supply is logged (name and arguments, in call
// order) and answers a scripted result, 0 unless a test sets another; opened with open, it keeps
// what is saved (see open and keepObjects). Tests that need an operation to do more derive from
// TRefRepository and override it. The class is defined over several files, one per concern, named
// in refrepository.cpp.

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/repbase.h"
#include "tests/host/refcompare.h"
#include "tests/host/refsql.h"

struct RefDeployData;
class TRepDeploymentGroup;
class NRTS;
class TFolderCacheManager;

// One logged call: the operation's name and its arguments rendered as text.
struct RefCall {
    std::string name;
    std::vector<std::string> args;
    std::string joinedArgs() const;
};

// One message shown through showMessage; a null text or caption is kept apart from an empty one.
struct RefShownMessage {
    unsigned number = 0;
    bool hasText = false;
    QvUString text;
    bool hasCaption = false;
    QvUString caption;
};

// Renders an argument for the call log: numbers in decimal, texts quoted, pointers as "null" or
// "ptr", lists as their entry count.
template <class T>
std::string refArg(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, QvUString>) {
        return "\"" + v.toUtf8() + "\"";
    } else if constexpr (std::is_same_v<U, const QvUChar*> || std::is_same_v<U, QvUChar*>) {
        return v ? "\"" + QvUString(v).toUtf8() + "\"" : std::string("null");
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return v ? "\"" + std::string(v) + "\"" : std::string("null");
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return std::to_string(static_cast<long long>(v));
    } else if constexpr (std::is_integral_v<U>) {
        return std::to_string(static_cast<unsigned long long>(v));
    } else if constexpr (std::is_enum_v<U>) {
        return std::to_string(static_cast<long long>(v));
    } else if constexpr (std::is_pointer_v<U>) {
        return v ? std::string("ptr") : std::string("null");
    } else if constexpr (requires { v.entries(); }) {
        return "list[" + std::to_string(v.entries()) + "]";
    } else {
        return "?";
    }
}

// The state of one version a versioned reference repository keeps (a REF_VERSION row): the kind
// and id its archive is kept under, its visibility (1 latest, 2 checked out, 0 older), check-out
// status (1 checked in, 2 checked out as a new version), holder or checker-in, and the UTC times
// of its save and check-in.
struct RefVersionState {
    std::string kind;
    unsigned id = 0, version = 0, type = 0, folder = 0, visibility = 0, checkout = 0, user = 0;
    unsigned saved = 0, checkedIn = 0;
    QvUString name, comments;
};

// The criteria the reference host runs in a query: a parameter (paramId) with an operator and one
// value. A folder by name, a label by name (the versions it marks), a time (UTC seconds) after
// which the newest version was saved; the logical AND joins them, as every criterion must hold.
constexpr unsigned kRefQueryFolder = 1;
constexpr unsigned kRefQueryLabel = 2;
constexpr unsigned kRefQueryChangedAfter = 3;
constexpr unsigned kRefQueryAnd = 16;
constexpr unsigned kRefQueryOperatorIs = 1;
constexpr unsigned kRefQueryOperatorAfter = 2;

// Sets a fresh random encryption key for the process unless one is set, as a host does before it
// stores passwords; every reference repository calls it. Returns 1 when it set one.
int refInstallEncryptionKey();

// The time a row is written, as the repository writes save and creation times:
// "mm/dd/yyyy hh24:mi:ss", local time.
std::string refSaveTimeText();

// Drops the rows of the tasks the workflow or worklet owned when last saved (those its instance
// rows name that have no save of their own), before its instance rows go: 0, or -1.
int refDropOwnedTaskRows(RefSqlStore& store, unsigned workflow);

class TRefRepository : public TRepositoryBase {
  public:
    // The subtype of the one relational connection kind a kept repository knows; subtypes start
    // at 1, as 0 stands for "none" wherever a subtype is written or read.
    static constexpr uint32_t kRelationalSubtype = 1;

    TRefRepository();
    explicit TRefRepository(const QvUChar* name);
    ~TRefRepository() override;

    // Registers a creation function that makes a TRefRepository and records its six arguments.
    static void registerAsHost();
    struct CreationArgs {
        QvUString a, b;
        uint32_t c = 0;
        QvUString d, e;
        uint32_t f = 0;
    };
    static const std::vector<CreationArgs>& creations();
    static void clearCreations();

    // ---- the call log ----
    const std::vector<RefCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    int callCount(const std::string& name) const;
    // Names of the logged calls, in order.
    std::vector<std::string> callNames() const;
    const std::vector<RefShownMessage>& shownMessages() const { return m_shown; }
    void clearShownMessages() { m_shown.clear(); }
    // Messages passed to reportMessage, their texts formatted from the catalogue.
    const std::vector<RefShownMessage>& reportedMessages() const { return m_reported; }
    void clearReportedMessages() { m_reported.clear(); }

    // ---- scripting ----
    // The result every later call of name answers (numbers for int operations; unsigned
    // operations answer the value converted).
    void setResult(const std::string& name, int result) { m_results[name] = result; }
    // Runs instead of the scripted result; the hook's value is the answer.
    using Hook = std::function<int(const RefCall&)>;
    void setHook(const std::string& name, Hook hook) { m_hooks[name] = std::move(hook); }
    void setConnected(int connected) { m_connected = connected; }
    // Stores an object for the by-name searches (findSourceId, findTargetId, findMappingId,
    // findMappletId, findWidgetId, findTaskId, getObjectIdByName): a search run while the current
    // folder is folderId finds id for that type and name, ignoring case; a source is also matched
    // by its database definition's name. A search that finds nothing leaves its id alone. 0, or -1
    // when the store refuses the row.
    int storeObjectId(unsigned folderId, unsigned objectType, const QvUString& name, unsigned id,
                      const QvUString& dbdName = QvUString());

    // ---- a repository that keeps what is saved ----
    // Opens the repository file at path (in memory when path is empty) and makes the repository
    // ready for saves: the id, the database-type registry (not owned), an administrator (user 1)
    // as the user, real sequences, UTF-8, connected, the object kinds read. From then on it keeps
    // objects (see keepObjects). A file that exists keeps what it holds: the objects saved into it
    // before, by this process or another, and its sequences, so that ids drawn now follow those
    // stored. A new file is made with the tables; a file of another layout or layout version is
    // refused. 0, or -1 with the repository's error text naming the file and why (it cannot be
    // opened, it holds something else, or the kinds cannot be read).
    int open(const std::string& path, unsigned repositoryId, NRTS* registry);
    // As open, on a new file at path: whatever was there before is removed first.
    int openFresh(const std::string& path, unsigned repositoryId, NRTS* registry);
    // While on, and unless a test scripts an operation's result to a non-zero value, the
    // operations a save and a fetch need behave as a store: every object may be saved (no other
    // client holds a lock); folders, definitions, targets, transformations, mapplets, mappings,
    // tasks (sessions, worklets, workflows), schedulers and connections become rows that later
    // fetches and look-ups by name find (folders belong to user 1 with every right); the object
    // kinds and their attributes are the library's whole tables. A mapping is answered as the
    // fetch record the library asks for: its instances and links, its definitions by id. Off by
    // default, where these operations only log.
    void keepObjects(bool on) { m_keepsObjects = on; }
    bool keepsObjects() const { return m_keepsObjects; }
    // A folder id no stored folder has.
    unsigned unusedFolderId();
    // Keeps a folder's cache (and so the objects it holds) until the repository goes; the caches
    // go first, while the repository they call is whole.
    void holdCache(std::unique_ptr<TFolderCacheManager> cache);
    // The cache held last; null when none is held.
    TFolderCacheManager* lastHeldCache() const {
        return m_heldCaches.empty() ? nullptr : m_heldCaches.back().get();
    }
    // Keeps an object no cache holds (a connection) until the repository goes, after the caches.
    void holdObject(std::unique_ptr<TRepositObject> object);

    // ---- the store ----
    // The repository's rows live in SQLite (tables from tests/host/schema.sql): in memory unless
    // useDatabaseFile names a file first. Opened on first use.
    RefSqlStore& store();
    // Keeps the rows in the file from now on (rows stored before stay behind); 0, or -1 with the
    // repository's error text set when the file cannot be opened, is refused or its tables made.
    int useDatabaseFile(const std::string& path);
    // Runs a text the library handed the host (a lock or last-saved query) against the rows;
    // result rows are appended to rows. 0, or -1 with the repository's error text set and a
    // failure of the running test reported.
    int runQuery(const QvUString& text, std::vector<RefSqlRow>* rows = nullptr);

    // ---- access to the members the library keeps, for tests ----
    TRepositoryBase* globalRepository() const { return m_globalRepository; }
    void setGlobalRepository(TRepositoryBase* rep) { m_globalRepository = rep; }
    RWTPtrOrderedVector<TRepositoryBase>* childRepositories() const { return m_childRepositories; }
    void setChildRepositories(RWTPtrOrderedVector<TRepositoryBase>* list) { m_childRepositories = list; }
    int* holderCount() const { return m_holderCount; }
    // Makes this object a further holder of other's linked repositories, the way a host shares
    // them: it takes other's counter, global and child repositories and counts itself in.
    void shareLinkedFrom(const TRefRepository& other);
    void setOwnsLinkedRepositories(int owns) { m_ownsLinkedRepositories = owns; }
    int repositoryType() const { return m_repositoryType; }
    int timeout() const { return m_timeout; }
    int databaseParam() const { return m_databaseParam; }
    const QvUString& connectInfo2() const { return m_connectInfo2; }
    RWTPtrOrderedVector<TRepDbtyp2Extension>* extensionsByDbType() const {
        return m_extensionSubtypesByDbType;
    }
    RWTPtrOrderedVector<TRepTmpl2Extension>* extensionsByTemplate() const {
        return m_extensionSubtypesByTemplate;
    }
    RWTPtrOrderedVector<TRepWidgetType2Extension>* widgetTypeExtensions() const {
        return m_widgetTypeExtensions;
    }
    void setSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>* list) { m_sessionExtensions = list; }
    RWTPtrOrderedVector<TRepSessionExtension>* sessionExtensions() const { return m_sessionExtensions; }
    void setReadOnlyConnection(int v) { m_readOnlyConnection = v; }
    // Takes ownership of user, as a login would; the previous user is deleted.
    void setUser(TRepUser* user);
    void setRepositoryId(unsigned id) { m_repositoryId = id; }
    using TRepositoryBase::Disconnect;
    using TRepositoryBase::GetRepBldScript;
    using TRepositoryBase::GetRepDrpScript;
    using TRepositoryBase::GetRepIdxScript;
    using TRepositoryBase::organizeBCFSubTree;

    // ---- operations with more than a log line ----
    int initDatabase(int dbType, int param) override;
    int isConnected() override { return m_connected; }
    int Connect(const QvUString& repositoryName, zostream* log, int w2, int w3, int w4, int w5, int w6,
                int w7) override;
    int Disconnect(int flag) override;
    int reportMessage(int kind, int flags, unsigned messageNumber, ...) override;
    int postFormattedMessage(int kind, int flags, unsigned messageNumber, ...) override;
    int showMessage(unsigned messageNumber, const QvUChar* text, const QvUChar* caption) override;
    TObject* createClientCompareObject() override;
    TRepositoryBase* createRepositoryObject() override;

    // ---- folder comparison ----
    // What this repository's compare fetchers answer; shared with every fetcher it made.
    RefCompareScript& compareScript() { return *m_compareScript; }
    // Logged; a scripted non-zero answers null.
    ICompareFetcher* createCompareFetcher() override;
    // Runs the given manager, or one of its own between other (the source) and this repository
    // with the client's options; the client's counters then hold the run's.
    int compareFolders(unsigned folderId1, const QvUString& folderName1, unsigned folderId2,
                       const QvUString& folderName2, zostream* log, TRepositoryBase* other,
                       RClientCompareObject* compareObject, TCompareManager* manager) override;

    // ---- logged operations ----
    int fetchFolder(unsigned folderId, TRepFolder* folder) override;
    // Logged; a scripted 0 also marks the repository connected.
    int connectRepository(const QvUString& repositoryName, zostream* log, int w2, int w3, int w4, int w5,
                          int w6, int w7) override;
    // Logged; with a scripted 0 the folder is named as heldFolderName says, -1 when it is not held.
    int getProjInfo(unsigned folderId, TRepFolder* folder) override;
    void storeFolderName(unsigned folderId, const QvUString& name) { m_folderNames[folderId] = name; }
    // A folder that listFolders lists, findFolderIdByName finds (ignoring case) and
    // fetchFolderById fills, with its frozen state.
    // Its creation time is the one given, else the one it has, else the time it is stored. 0, or -1
    // when the store refuses the row.
    int storeFolder(unsigned folderId, const QvUString& name, uint32_t frozenState = 0,
                    const QvUString& creationTime = QvUString());
    // Logged; with a scripted 0 lists a new record per stored folder and answers how many,
    // otherwise lists nothing and answers 0.
    int listFolders(RWTPtrOrderedVector<TRepFolder>& folders, int hostOption) override;
    // Logged; with a scripted 0 the id of the stored folder of that name, 0 when none has it.
    int findFolderIdByName(const QvUChar* name, unsigned& id) override;
    // Logged; with a scripted 0 fills the record from the stored folder, -1 when none has the id.
    int fetchFolderById(unsigned folderId, TRepFolder* folder) override;

    // ---- dependency graphs from scripted tables ----
    // One object as the graph calls see it.
    struct GraphRow {
        unsigned folder = 0, type = 0, id = 0, version = 0;
        QvUString name;
        int reusable = 1;
    };
    // With a scripted 0, buildDependencyGraph and buildDependencyFromRepTables put each listed
    // record into the graph (which takes it, unless it holds an equal one) and below it, as new
    // records of the listed record's class, the children the table gives for its folder, type and
    // id, and theirs in turn.
    void addDependencyEdge(const GraphRow& parent, const GraphRow& child) {
        m_dependencyEdges.push_back({parent, child});
    }
    // With a scripted 0, buildNRParentGraph puts each listed record into the temporary graph with
    // the chain given for its folder, type and id below it: direct parent first, each the last
    // child of the one before.
    void setNRParentChain(const GraphRow& record, std::vector<GraphRow> chain) {
        m_nrChains.push_back({record, std::move(chain)});
    }
    int insertFolder(TRepFolder* folder) override;
    unsigned getSourceDBDId(unsigned sourceId) override;
    int fetchAllServerObjects(unsigned objectType, RWTPtrOrderedVector<TRepServerObject>& out) override;
    int fetchServerObjectByName(const QvUString& name, unsigned objectType, TRepServerObject*& out) override;
    int insertServerObject(TRepServerObject* object) override;
    int deleteServerObject(TRepServerObject* object, int flag) override;
    int fetchServerObject(unsigned id, unsigned objectType, TRepServerObject*& out) override;
    int updateServerObject(TRepServerObject* object, int flag) override;
    int findServerObjectId(const QvUString& name, unsigned objectType, unsigned& id) override;
    int findServerNetworkId(const QvUString& name, unsigned& id) override;
    int insertServerNetwork(TRepServerNetwork* network) override;
    int deleteServerNetwork(TRepServerNetwork* network, int flag) override;
    int updateServerNetwork(TRepServerNetwork* network) override;
    int mappingExists(unsigned id, unsigned version, unsigned refTime) override;
    int sourceExists(unsigned id, unsigned version, unsigned refTime) override;
    int targetExists(unsigned id, unsigned version, unsigned refTime) override;
    int widgetExists(unsigned id, unsigned version, unsigned refTime) override;
    int cubeExists(unsigned id, unsigned version, unsigned refTime) override;
    int dimensionExists(unsigned id, unsigned version, unsigned refTime) override;
    int mappletExists(unsigned id, unsigned version, unsigned refTime) override;
    int taskExists(unsigned id, unsigned version, unsigned refTime) override;
    int schedulerExists(unsigned id, unsigned version, unsigned refTime) override;
    int isSessionConfigInRepository(unsigned id, unsigned version, unsigned refTime) override;
    int isFolderNew(unsigned folderId) override;
    int fetchDefaultMapping(unsigned folderId, TLoaderMapping*& out) override;
    int listServers(RWTPtrOrderedVector<TGenericObject>& out) override;
    int listConnections(RWTPtrOrderedVector<TGenericObject>& out, unsigned objectType, int flag) override;
    // Logged; while it keeps objects, a scripted 0 that listed nothing lists the folder's kept
    // mappings (type 21, the flag word 1, the latest version as the second number).
    int listFolderMappings(unsigned folderId, RWTPtrOrderedVector<TGenericObject>& out, int flag) override;
    int insertDBD(TRepDBD* dbd, int flag) override;
    int updateDBD(TRepDBD* dbd) override;
    int insertTarget(TRepTarget* target, int flag, int flag2) override;
    // Logged; while it keeps objects, a scripted 0 keeps the target as insertTarget does, over
    // what was kept for it.
    int updateTarget(TRepTarget* target) override;
    int fetchDependencyInfo(unsigned objectId, unsigned objectType, unsigned folderId, int isShortcut,
                            TDependencyInfo*& out) override;
    int fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime, TRepositObject*& out,
                  eQVShortCutMode mode) override;
    int fetchScheduler(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                       TRepositObject*& out, eQVShortCutMode mode) override;
    int fetchConnection(unsigned id, TRepConnection*& out) override;
    int fetchConnectionByName(const QvUString& name, unsigned objectType, TRepConnection*& out) override;
    int fetchSessionConfig(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                           unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) override;
    int fetchObjectOfType(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                          unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) override;
    int fetchSessionTaskOnly(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                             TSessionTask*& out, eQVShortCutMode mode) override;
    // Logged; on success a caller without a record gets an empty one.
    int fetchSessionComplete(unsigned id, unsigned version, unsigned folderId, TSessionTask* session,
                             eQVShortCutMode mode, zostream* log) override;
    int fetchSessionInfo(unsigned folderId, unsigned id, unsigned version, eQVShortCutMode mode,
                         TSessionInfo*& out) override;
    int fetchSessionInstanceInfo(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                 unsigned key3, TSessionInstance* instance,
                                 TSessionInstanceInfo*& out) override;
    int fetchSessionInstanceShallow(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                    unsigned key3, TSessionInstance* instance) override;
    int fetchSessionInstanceDeep(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                 unsigned key3, TSessionInstance* instance) override;
    int findSourceId(const QvUString& name, const QvUString& dbdName, unsigned& id, unsigned& out2,
                     unsigned& out3, QvUString& textOut, int c1, int c2, int c3) override;
    int findTargetId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3, QvUString& textOut,
                     int c1, int c2, int c3) override;
    int findMappingId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3, QvUString& textOut,
                      int c1, int c2, int c3) override;
    int findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id, unsigned& out2, unsigned& out3,
                     QvUString& textOut, int c1, int c2, int c3) override;
    int findMappletId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3, QvUString& textOut,
                      int c1, int c2, int c3) override;
    int findSourceIdFromBusinessName(const QvUString& businessName, unsigned& id) override;
    int findTargetIdFromBusinessName(const QvUString& businessName, unsigned& id) override;
    int findSourceIdFromBusinessName(const QvUString& businessName, QvUString& name, QvUString& dbdName,
                                     unsigned& id, unsigned& out2, unsigned& out3, int c1, int c2) override;
    int findTargetIdFromBusinessName(const QvUString& businessName, QvUString& name, unsigned& id,
                                     unsigned& out2, unsigned& out3, int c1, int c2) override;
    // Logs the entry count and the lock type.
    int multiObjUnlock(RWTPtrOrderedVector<TRepositObject>& objects, unsigned lockType) override;
    int findTaskId(const QvUString& name, unsigned taskType, unsigned& id, unsigned& out2, unsigned& out3,
                   QvUString& textOut, int c1, int c2) override;
    int findSessionConfigId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                            QvUString& textOut, int c1, int c2) override;
    int findSchedulerId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                        QvUString& textOut, int c1, int c2) override;
    int findConnectionId(const QvUString& name, unsigned objectType, unsigned& id) override;
    int getDefaultSessionConfigId(unsigned folderId, unsigned& configId, unsigned& out2,
                                  unsigned& out3) override;
    int findFKSourceDependencies(TRepSource* source, RWTPtrOrderedVector<TGenericObject>& out) override;
    int findFKTargetDependencies(TRepTarget* target, RWTPtrOrderedVector<TGenericObject>& out) override;
    int getObjectIdByName(const QvUString& name, unsigned objectType, unsigned& id) override;
    int insertMapping(TLoaderMapping* mapping, int flag) override;
    int updateMapping(TLoaderMapping* mapping, int flag) override;
    int saveYgExprList(TLoaderMapping* mapping) override;
    int saveYgExprList2(TLoaderMapping* mapping) override;
    int insertWidget(TRepWidget* widget, int flag, int flag2) override;
    int insertMapplet(TMappletWidget* mapplet, int flag) override;
    int saveMappingPart1(TLoaderMapping* mapping) override;
    int saveMappingPart2(TLoaderMapping* mapping) override;
    int insertScheduler(TRepScheduler* scheduler, int flag) override;
    int insertSessionConfig(TSessionConfig* config, int flag, int flag2) override;
    int insertConnection(TRepConnection* connection, int flag) override;
    int insertTask(TRepTask* task, int flag, int flag2) override;
    int deleteWidget(TRepWidget* widget, int flag) override;
    int deleteMapplet(TMappletWidget* mapplet, int flag) override;
    int updateMapplet(TMappletWidget* mapplet) override;
    int updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) override;
    int deleteConnection(TRepConnection* connection, int flag) override;
    // Logged; while keeping objects, a scripted 0 removes the mapping (or task) whole: its rows, its
    // element rows, its archive and its names.
    int deleteMapping(TLoaderMapping* mapping, int flag) override;
    int deleteTask(TRepTask* task, int flag) override;
    // Logged; with a scripted 0 answers what the source set with setMappingInfoSource makes for the
    // id (nothing when unset).
    int fetchMappingInfo(unsigned mappingId, unsigned version, unsigned refTime, eQVShortCutMode mode,
                         int mappletFlag, unsigned lockType, TMapFetchInfo*& out) override;
    unsigned getMappletWidgetId(unsigned mappingId) override;
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override;
    int getObjectName(QvUString& out, unsigned objectType, unsigned objectId, unsigned version,
                      unsigned folderId, unsigned& out2) override;
    // Logged; with a scripted 0 answers a pair (id, name) for each id held, as heldFolderName says;
    // -1 naming the ids it does not hold, the others still listed.
    int getFolderNames(const RWTValOrderedVector<unsigned>& folderIds,
                       RWTPtrOrderedVector<TGenericObject>& folders) override;
    int multiGDRFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies) override;
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& out) override;
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>& out) override;
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>& out) override;
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>& out) override;
    int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& out) override;
    int getValidationPluginInfo(RWTPtrOrderedVector<TRepPlugin>& out) override;
    int fetchMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& out) override;
    int multiPreSaveCheck(unsigned folderId, RWTPtrOrderedVector<RPreSaveChkElem>& elements,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override;
    int saveProgramInfo(TLoaderMapping* mapping) override;
    int updateProgramInfo(TLoaderMapping* mapping) override;
    int insertRepositoryInfo(TObject* info) override;
    int updateRepositoryInfo(TObject* info) override;
    int deleteRepositoryInfo(const QvUString& repositoryName) override;
    int fetchGroup(unsigned groupId, int flag, TRepGroup*& out, int flag2, int flag3) override;
    int fetchUser(unsigned userId, TRepUser*& out) override;
    int fetchUserByName(const QvUString& name, TRepUser*& out) override;
    int fetchFolderUsers(unsigned folderId, RWTPtrOrderedVector<TRepUser>& out) override;
    // While it keeps objects: the shortcuts stored in the folder, in the order they were first
    // stored (the caller owns them).
    int fetchShortCuts(unsigned folderId, RWTPtrOrderedVector<TRepShortCut>& out) override;
    // Logged; with a scripted 0 answers a copy of the shortcut set with setShortCutAnswer, if any;
    // otherwise, while it keeps objects, the shortcut stored in the current folder to the object
    // id of that type (its own type or its shortcut kind), or null when there is none.
    int fetchShortCut(unsigned id, unsigned objectType, unsigned version, unsigned refTime,
                      TRepShortCut*& out, int flag) override;
    int insertShortCut(TRepShortCut* shortcut, int flag, int flag2) override;
    int fetchChildShortCuts(TRepositoryBase* repository, TRepDBD* dbd, TRepSource* source) override;
    int updateShortCut(TRepShortCut* shortcut, int flag, int flag2) override;
    int insertSourceShortCut(TRepDBD* dbd, int flag, int flag2) override;
    int updateSourceShortCut(TRepDBD* dbd, int flag, int flag2) override;
    int lockObject(TRepositObject* object, int lockType, int kind, RLockOptions* options) override;
    int unlock(TRepositObject* object, int lockType) override;
    int hasChanged(TRepositObject* object, int a, int b) override;
    int tryLockRepository(int lockType, int attempt) override;
    int unlockRepository(int lockType) override;
    int lockSubtree(unsigned folderId, int lockType) override;
    int unlockSubtree(unsigned folderId, int lockType) override;
    // Logged; a scripted 0 answers a fixed text.
    int getRepAgentDetails(QvUString& agentDetails) override;
    void setDeployFlag(int deploying) override;
    void setCodePage(int codePage) { m_codePage = codePage; }
    int hasObjectChanged(TRepositObject* object, int flag, int flag2) override;
    int fetchDimension(unsigned id, unsigned version, unsigned refTime, TRepDimension*& out,
                       const void* dimensionClass, const void* levelClass, const void* hierarchyClass,
                       const void* levelHierarchyClass, int n1, int n2) override;
    int updateTask(TRepTask* task) override;
    int updateConnection(TRepConnection* connection, const QvUString& text) override;
    int updateScheduler(TRepScheduler* scheduler) override;
    int updateSessionConfig(TSessionConfig* config) override;
    int fetchServerVariables(int flag, RWTPtrOrderedVector<TRepServerLocaleVar>& out, int flag2) override;
    int updatePermissions(TRepositObject* object, RWTPtrOrderedVector<TPermField>& permissions) override;
    int fetchPermissions(TRepositObject* object, unsigned short userType, unsigned userId,
                         RWTPtrOrderedVector<TPermField>& out) override;
    int insertTargetKeywords(unsigned targetId, unsigned version,
                             RWTValOrderedVector<QvUString>& keywords) override;
    int fetchTargetKeywords(unsigned targetId, unsigned version,
                            RWTValOrderedVector<QvUString>& out) override;
    int deleteTargetKeywords(unsigned targetId, unsigned version) override;
    int updateTargetKeywords(unsigned targetId, unsigned version,
                             RWTValOrderedVector<QvUString>& keywords) override;
    int insertSAPStructure(TRepSAPStructure* structure) override;
    int fetchSAPStructure(unsigned folderId, const QvUString& name, TRepSAPStructure*& out, int f1,
                          int f2) override;
    int fetchSAPStructureById(unsigned folderId, unsigned id, TRepSAPStructure*& out, int f1,
                              int f2) override;
    int countSAPIds(unsigned projectId, const QvUString& name, unsigned& id) override;
    int insertSAPFunction(TRepSAPFunction* function) override;
    int fetchSAPFunction(unsigned folderId, unsigned id, TRepSAPFunction*& out, int f1, int f2,
                         int f3) override;
    int fetchSAPProgramFlow(unsigned folderId, unsigned mappingId, unsigned version,
                            RWTPtrOrderedVector<TObject>& out, int f1, int f2, int f3, int f4) override;
    int saveSAPProgramFlow(RWTPtrOrderedVector<TObject>& list, unsigned folderId, unsigned mappingId,
                           unsigned version) override;
    int fetchSAPInfoPart2(unsigned folderId, unsigned mappingId, unsigned version,
                          RWTPtrOrderedVector<TObject>& out, int flag) override;
    int saveSAPInfoPart2(RWTPtrOrderedVector<TObject>& list, unsigned folderId, unsigned mappingId,
                         unsigned version) override;
    int fetchSAPInfoPart3(unsigned folderId, unsigned mappingId, unsigned version,
                          RWTPtrOrderedVector<TObject>& out, int flag) override;
    int saveSAPInfoPart3(RWTPtrOrderedVector<TObject>& list, unsigned folderId, unsigned mappingId,
                         unsigned version) override;
    int fetchSAPInfoPart4(unsigned folderId, unsigned mappingId, unsigned version,
                          RWTPtrOrderedVector<TObject>& out, int flag) override;
    int saveSAPInfoPart4(RWTPtrOrderedVector<TObject>& list, unsigned folderId, unsigned mappingId,
                         unsigned version) override;
    int fetchSAPInfoPart5(unsigned folderId, unsigned mappingId, unsigned version,
                          RWTPtrOrderedVector<TObject>& out, int flag) override;
    int fetchSAPFunctionNames(unsigned projectId, RWTPtrOrderedVector<TRepSAPFuncName>& out) override;
    int fetchRefFieldInfo(int sourcesFlag, unsigned fieldId, unsigned version, unsigned refTime,
                          QvUString& fieldName, QvUString& tableName, QvUString& dbdName) override;
    int insertBusComponent(TRepBusComponent* component) override;
    int insertBCF(TRepBCF* folder, int flag) override;
    int updateBusComponent(TRepBusComponent* component) override;
    int updateBCF(TRepBCF* folder) override;
    int deleteBusComponent(TRepBusComponent* component) override;
    int deleteBCF(TRepBCF* folder, int flag, int flag2) override;
    int postDeleteObject(TRepositObject* object) override;
    int buildDepGraph(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config, TDepGraph* graph,
                      int flag) override;
    int findDeploymentGroupId(const QvUString& name, unsigned& id) override;
    int postDeployProcessing(unsigned folderId) override;
    int buildDownwardDependency(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config, TDepGraph* graph,
                                int flag) override;
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config, TDepGraph* graph,
                             RWTPtrOrderedVector<TDependencyMessage>* messages) override;
    int buildDependencyFromRepTables(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config,
                                     TDepGraph* graph, TDependencyBuilder* builder,
                                     RWTPtrOrderedVector<TDependencyMessage>* messages) override;
    int buildNRParentGraph(RWTPtrOrderedVector<TDependency>& list, TDepGraph* graph,
                           RWTPtrOrderedVector<TDependencyMessage>* messages) override;
    int fetchNRPath(TDependency* dependency, RWTPtrOrderedVector<TDependency>& out) override;
    int fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) override;
    int fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) override;
    int findFolderId(const QvUString& name, unsigned& id) override;
    int getFolderName(unsigned id, QvUString& name) override;
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override;
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override;
    int fetchExtensionTemplates(RWTPtrOrderedVector<TRepTmpl2Extension>& out) override;
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override;
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override;
    int listConnectionSubTypes(unsigned connectionType, RWTPtrOrderedVector<TRepCnxSubtype>& out) override;
    int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) override;
    int fetchMetaExtDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out, int filter) override;
    int fetchMetaExtContainers(RWTPtrOrderedVector<TGenericObject>& out) override;
    int fetchWorkflowPart(unsigned folderId, unsigned workflowId, unsigned version, TObject*& out,
                          eQVShortCutMode mode) override;
    int setWorkflowDeleted(TWorkflow* workflow) override;
    int fetchWorkletHierarchy(unsigned folderId, unsigned workflowId, TCacheWorkletHierarchy*& out) override;
    int preSaveObjectType(unsigned objectType) override;
    int logWorkletStart(TRepWorkletLog* log) override;
    int logTaskStart(TRepTaskLog* log) override;
    int logWorkflowStart(TRepWorkflowLog* log) override;
    int logSessWidgetEnd(TRepSessWidgInstLog* log) override;
    int logSessionEnd(TRepSessTaskLog* log) override;
    int logWorkletEnd(TRepWorkletLog* log) override;
    int logTaskEnd(TRepTaskLog* log) override;
    int logWorkflowEnd(TRepWorkflowLog* log) override;
    int fetchMMDTemplates(RWTPtrOrderedVector<TRepTemplate>& out) override;
    int fetchTemplate(unsigned templateId, TRepTemplate*& out) override;
    int hasPermissionsOnGlobalObjects() override;
    int getNextSequence(const char* sequenceName, unsigned* firstId, unsigned count) override;
    // Logged; with a scripted 0, hands out the next count values of the named counter (each
    // counts up from the start useSequences gives, 1 by default).
    int reserveSequenceIds(const char* sequenceName, unsigned* firstId, unsigned count) override;
    // Logged; unless the scripted result is non-zero, a new table access sharing deployData().
    TDeployTableAccess* getDeployTableAccess() override;
    // Logged in deployData().calls too; a deletion inside a deployment waits for endDeploy (1).
    int deleteFolderContent(unsigned folderId, const QvUString& folderName, int flag, int reserved) override;
    int postDeployGroup(unsigned groupId, int reserved1, int reserved2, int reserved3,
                        int reserved4) override;
    // What the table accesses of this repository serve, and what they were asked.
    RefDeployData& deployData() { return *m_deployData; }
    void setRepositoryType(int type) { m_repositoryType = type; }
    int copyObjectStep(int step) override;
    // Points out at the repository's own domain list (mmdDomains) unless the scripted result is
    // non-zero.
    int getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out, int filter) override;
    // Logged; unless the scripted result is non-zero, a second handle on this repository (the
    // caller's): a new repository (newHandle) that shares this one's store (an in-memory one too),
    // sequences and folders' default session configurations, and has its own copy of the user and
    // of the object kinds, as a repository cache manager asks for one per folder cache. Null when
    // the handle cannot read the object kinds.
    TRepositoryBase* deepCopyRepository() override;
    // Makes this repository, fresh, a second handle on first (see deepCopyRepository); 0, or -1
    // when the object kinds cannot be read.
    int shareRepositoryOf(TRefRepository& first);
    // Logged (the counts of label, query and type rules); unless the scripted result is non-zero,
    // marks every object record of the import whose kind a type rule names with that rule's
    // resolution, the last rule for a kind winning. The host keeps no labels on objects and runs no
    // queries, so a label or query rule fails it (-1, with the application error naming the rule).
    int findObjectConflicts(TApplyConflicts& conflicts) override;

    // The metadata-extension domains the repository holds; the repository deletes them.
    RWTPtrOrderedVector<TRepMMDMxtnDomain>& mmdDomains() { return m_mmdDomains; }

    // ---- sequences, keywords and stored targets ----
    // From now on getNextSequence and multiNextSeq hand out real blocks when their scripted
    // result is 0: each named sequence counts up from first (one the store holds already goes on
    // from where it is), a block of count at a time. The counters are rows of the store, shared by
    // every handle on it.
    void useSequences(unsigned first = 1);
    // The next value of a sequence (for tests that predict ids).
    unsigned nextSequenceValue(const std::string& name) const;
    // Ids the host's own rows draw from a named sequence, unlogged: the first of count (0 when the
    // store refuses).
    unsigned drawRowIds(const std::string& name, unsigned count) { return takeSequence(name, count); }
    // Stores a copy of target (by its archive), which targetExists then finds by id and
    // multiObjFetchOnly answers for a target request; 0, or -1 when the target cannot be archived.
    int storeTarget(const TRepTarget& target);
    int forgetTarget(unsigned id) { return m_store ? m_store->eraseArchive("target", id) : 0; }
    // The keyword texts stored for a target version (insert/update store them, delete drops them).
    std::vector<QvUString> storedKeywords(unsigned targetId, unsigned version) const;
    // 0, or -1 when the store refuses them (nothing of them is kept then).
    int keepKeywords(unsigned targetId, unsigned version, const RWTValOrderedVector<QvUString>& keywords);
    // Logs the request count and the kind of the first; with a scripted 0, answers every request
    // in order: a definition (22) with its root source, a target (24) and a transformation (23)
    // from the stored copies; a request for an object not stored gets a failed reply.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping* mapping) override;
    // Logged (one call per request, ids joined); the scripted result answers.
    int setupMappingAttrValues(unsigned instanceId, RWTPtrOrderedVector<TAttrValue>& values,
                               RWTPtrOrderedVector<TRepObjectAttr>& attributes, int flag, int flag2) override;
    // The mapping information fetchMappingInfo answers: source(id) makes a new record (or null).
    void setMappingInfoSource(std::function<TMapFetchInfo*(unsigned)> source) {
        m_mappingInfoSource = std::move(source);
    }
    // The shortcut fetchShortCut answers (a copy by archive); null clears it. Kept by the caller.
    void setShortCutAnswer(const TRepShortCut* shortcut) { m_shortcutAnswer = shortcut; }
    // Logs each request as name:count; with sequences on and a scripted 0, fills each first id.
    int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) override;
    // Logged; a scripted 0 also forgets the stored copy of the target.
    int deleteTarget(TRepTarget* target, int flag) override;
    // Copies of the validation libraries set with addPluginLibrary whose plug-in, kind and library
    // type match (the scripted result, when non-zero, answers instead).
    int fetchPluginLibraries(unsigned pluginId, unsigned idKind, unsigned libraryType, unsigned osType,
                             RWTPtrOrderedVector<TRepLibrary>& libraries) override;
    QvUString getPluginDirectory() const override { return m_pluginDirectory; }
    void setPluginDirectory(const QvUString& directory) { m_pluginDirectory = directory; }
    // A library file of the plug-in (pluginId of idKind), of libraryType, for every system.
    void addPluginLibrary(unsigned pluginId, unsigned idKind, unsigned libraryType,
                          const QvUString& fileName) {
        m_pluginLibraries.push_back({pluginId, idKind, libraryType, fileName});
    }

    // ---- what the host does not keep ----
    // Logged; while keeping objects, refused (-1) with the error text naming the kind. Without
    // kept objects, deleteChildRepository, updateConnectionInfo and deleteSourceShortCut run the
    // interface's own bodies.
    int deleteChildRepository(TRepositoryBase* child) override;
    int updateConnectionInfo() override;
    int updateShortCuts() override;
    int updateLocalShortcutRepId() override;
    int deleteSourceShortCut(TRepDBD* dbd, int flag) override;
    int insertNormalField(TRepWidget* widget) override;
    int deleteOrphanedWFLogs() override;
    int deleteDimension(TRepDimension* dimension, int flag) override;
    int deleteCube(TRepCube* cube, int flag) override;
    int updateSeqCurrentValue(const char* sequenceName, unsigned currentValue) override;
    int copyObjectDeploy(unsigned destType, unsigned destId, unsigned objectType, unsigned objectId,
                         int handedThrough, TRepositoryBase* source,
                         RWTPtrSortedVector<sequenceIdInfo_t>* sequenceInfo) override;
    int copyRepository(const QvUString& target) override;

    // ---- versions, labels and queries ----
    // Logged; while keeping objects, refused (-1) with the error text naming the kind: the host
    // keeps one version of each object, with its version-properties row.
    int purgeDBD(TRepVersionProps* versionProps, int flag) override;
    int purgeTarget(TRepVersionProps* versionProps, int flag) override;
    int purgeTarget(TRepTarget* target, int flag) override;
    int purgeScheduler(TRepVersionProps* versionProps, int flag) override;
    int purgeScheduler(TRepScheduler* scheduler, int flag) override;
    int purgeSessionConfig(TRepVersionProps* versionProps) override;
    int purgeSessionConfig(TSessionConfig* config, int flag) override;
    int purgeShortCut(TRepVersionProps* versionProps, int flag) override;
    int purgeShortCut(TRepShortCut* shortcut, int flag) override;
    int purgeSourceShortCut(TRepDBD* dbd, int flag) override;
    int purgeDimension(TRepVersionProps* versionProps, int flag, int flag2) override;
    int purgeDimension(TRepDimension* dimension, int flag, int flag2) override;
    int purgeCube(TRepVersionProps* versionProps, int flag, int flag2) override;
    int purgeCube(TRepCube* cube, int flag, int flag2) override;
    int purgeSource(TRepVersionProps* versionProps, int flag) override;
    int purgeWidget(TRepVersionProps* versionProps, int flag) override;
    int purgeMapping(TRepVersionProps* versionProps, int flag) override;
    int purgeMapplet(TRepVersionProps* versionProps, int flag) override;
    int purgeTask(TRepVersionProps* versionProps, int flag) override;
    int insertVersionProps(TRepVersionProps* versionProps) override;
    int updateVersionProps(TRepVersionProps* versionProps) override;
    int deleteVersionProps(TRepVersionProps* versionProps) override;
    int markDeleted(TRepositObject* object) override;
    int unDelete(TRepositObject* object) override;
    int updateQuery(TRepQuery* query) override;
    int deleteQuery(TRepQuery* query) override;
    int updateLabel(TRepLabel* label) override;
    int deleteLabel(TRepLabel* label) override;
    int deleteLabelRefs(TRepLabel* label) override;

    // ---- a versioned repository: versions, labels, queries and deployment groups ----
    // Without kept objects these run the interface's own bodies. While keeping objects each is
    // logged (a scripted non-zero answers instead) and works on the rows; a refusal answers -1
    // with the error text naming the operation and what it was given, and writes nothing.
    // Turns versioning on, as a setting of the store that open reads back; refused on a
    // repository that keeps objects already (they have no versions to go on from).
    int turnOnVersioning() override;
    // 1 when a version of the object is checked out, else 0.
    int isCheckedOut(TRepositObject* object) override;
    // Checks in the checked-out version of each entry's object, all or none: it becomes the latest
    // (the one before it an older version), with the entry's comments; each entry's user id is
    // cleared and its version number set to the one checked in. The replies, one per entry in
    // order, are the caller's. An object not checked out refuses the whole list.
    using TRepositoryBase::multiCheckIn;
    int multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& versions,
                     RWTPtrOrderedVector<RMultiVersioningReply>*& replies) override;
    // Drops the checked-out version (its archive, state and version-properties rows); the latest
    // stays, and the caller's object is set back to it. Refused for an object not checked out or
    // one never checked in.
    int unCheckout(TRepositObject* object) override;
    // The latest checked-in version (a new object: the one checked out); -1 for an object with no
    // versions.
    int getLatestVersionNumber(unsigned folderId, unsigned objectId, unsigned objectType, int hostOption,
                               unsigned& version, int hostOption2, int hostOption3,
                               unsigned* spareNumber) override;
    // That version's fat version properties (visibility and check-out status as above), the
    // caller's.
    int fetchVersionProps(unsigned folderId, unsigned objectId, unsigned objectType, int hostOption,
                          TRepVersionProps*& versionProps) override;
    // Appends one version per id, in the ids' order: the last checked in at or before refTime (any
    // time when 0), else the latest.
    int multiGetVersionsToFetch(unsigned folderId, unsigned objectType, RWTValOrderedVector<unsigned>& ids,
                                RWTValOrderedVector<unsigned>& versions, unsigned refTime) override;
    // Stores the label's OPB_CM_LABEL row (an id drawn from LABELSEQ when it has none); a name
    // stored already, ignoring case, is refused.
    int insertLabel(TRepLabel* label) override;
    // The labels applied to that version of the object (any version when 0), in id order, and
    // their references (one per version labelled), new records the caller owns.
    int getLabelsByObject(unsigned folderId, unsigned objectType, unsigned objectId, unsigned version,
                          RWTPtrOrderedVector<TRepLabel>& labels) override;
    int getLabelReferences(unsigned folderId, unsigned objectType, unsigned objectId, unsigned version,
                           RWTPtrOrderedVector<TRepLabelRef>& labelRefs) override;
    // Stores the query's OPB_CM_QUERY row and the query whole (its criteria), which fetchQuery
    // answers as a new record; a name stored already is refused.
    int insertQuery(TRepQuery* query) override;
    int fetchQuery(unsigned id, TRepQuery*& query) override;
    // Runs the query's criteria (kRefQuery... above) over the versions kept and appends each
    // version found, as a new TRepQueryResult the caller owns, by type, id, folder and version.
    // A criterion of another kind, or one without a value, refuses the query.
    int executeQuery(TRepQuery* query, RWTPtrOrderedVector<TRepVersionProps>& versions) override;
    // A host helper (the interface stores no group): the group's OPB_CM_DEPLOY row and one
    // OPB_CM_DEPLOY_REF row per member (a version kept, in a versioned repository), which the
    // by-name look-up and a deployment of the group read. The members stay the caller's.
    int storeDeploymentGroup(const TRepDeploymentGroup& group,
                             const RWTPtrOrderedVector<TRepVersionProps>& members);

    // ---- stored database definitions ----
    // Stores a copy of dbd (by its archive), which fetchDBD (through multiObjFetch, type 22) then
    // answers and sourceExists finds by any of its source ids; 0, or -1 when it cannot be archived.
    int storeDBD(const TRepDBD& dbd);
    int forgetDBD(unsigned id);
    // Logged; a scripted 0 also forgets the stored copy of the definition.
    int deleteDBD(TRepDBD* dbd, int flag) override;
    // Logged.
    int deleteShortCut(TRepShortCut* shortcut, int flag) override;
    // Logged; while keeping objects, each entry gets a version-properties row of its next version
    // with the comment (none for an empty list).
    int insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int deleted, int hostOption,
                           const QvUChar* comment, QvUString& replyText) override;
    // Logged; while keeping objects, the label is its OPB_CM_LABEL row, and applying it writes an
    // OPB_CM_LABEL_REF row per version (no failures).
    int fetchLabel(unsigned id, TRepLabel*& label) override;
    int applyLabel(TRepLabel* label, const QvUChar* comment, RWTPtrOrderedVector<TRepVersionProps>& versions,
                   RWTValOrderedVector<unsigned>& numbers, RWTPtrOrderedVector<TRepApplyStatus>*& failures,
                   unsigned applyFlags) override;
    int deleteScheduler(TRepScheduler* scheduler, int flag) override;
    int deleteSessionConfig(TSessionConfig* config, int flag) override;

    // ---- SAP program-flow rows ----
    // Each save (the saveSAP... and insertSAPFunctionInstance operations) keeps archived copies
    // of the live rows it is given under (folder, mapping, version) and the operation's kind,
    // replacing what the kind held there; each fetch of the kind appends fresh copies, in the order
    // saved, to its list (a scripted non-zero result answers instead and gives nothing). A mapping's
    // function instances are saved one by one, so they accumulate until clearSAPRows.
    int insertSAPFunctionInstance(TRepSAPFunctionInstance* instance, unsigned folderId, unsigned mappingId,
                                  unsigned version) override;
    // While keeping objects, logged, and the list's live instances kept in one transaction: all of
    // them or none. Otherwise the interface's own body, one insertSAPFunctionInstance each.
    int insertSAPFunctionInstances(RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances, unsigned folderId,
                                   unsigned mappingId, unsigned version) override;
    // The rows are kept in the store. Stores rows as a save of the kind would; kinds are the fetch
    // operations' names. 0, or -1 with the error text naming the rows when one of them cannot be
    // archived or the store refuses them (nothing of them is kept then).
    int storeSAPRows(const std::string& fetchName, unsigned folderId, unsigned mappingId, unsigned version,
                     const std::vector<const TObject*>& rows);
    size_t storedSAPRowCount(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                             unsigned version);
    int clearSAPRows();

    // ---- stored tasks ----
    // Stores a copy of task (by its archive), which fetchTask then answers, read into this
    // repository, when its scripted result is 0; 0, or -1 when it cannot be archived.
    int storeTask(const TRepTask& task);
    int forgetTask(unsigned id) { return m_store ? m_store->eraseArchive("task", id) : 0; }
    // Stores a copy of the contents of a workflow (by the archive of info), which fetchWorkflowPart
    // then answers as a new record when its scripted result is 0; 0, or -1 when it cannot be
    // archived.
    int storeWorkflowPart(unsigned workflowId, const TObject& info);
    // Keeps the archive of info as the list of objects that use the object with the id;
    // fetchDependencyInfo hands back a new list read from it, as a server reply would. 0 or -1.
    int storeDependencyInfo(unsigned objectId, const TDependencyInfo& info);

    // ---- stored transformations ----
    // Stores a copy of widget (by its archive), which fetchWidget then answers by id; 0, or -1
    // when it cannot be archived.
    int storeWidget(const TRepWidget& widget);
    // Keeps an object that a deployment brought into folderId as a save keeps it (its archive and
    // the name the look-ups find), but not its row of the library's tables: the deployment wrote
    // that. Definitions, targets, transformations, mapplets, mappings, tasks, schedulers and
    // connections (named under folder 0, whatever folderId); 0, or
    // -1 for another kind or when it cannot be archived.
    // name, where given, is the name the source's look-ups knew it by (a session's own name does
    // not travel in its archive).
    int keepDeployedObject(TRepositObject& object, unsigned folderId, const QvUString* name = nullptr);
    // Appends the connections this host keeps (the caller owns them); 0, or -1 when they cannot be
    // listed.
    int listKeptConnections(RWTPtrOrderedVector<TObject>& out);
    int forgetWidget(unsigned id) { return m_store ? m_store->eraseArchive("widget", id) : 0; }
    // Logged; with a scripted 0 answers a fresh copy of the stored transformation, read into this
    // repository, and fails (-1) when none is stored under the id.
    using TRepositoryBase::fetchWidget;
    int fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& out, eQVShortCutMode mode,
                    int flag, unsigned lockType) override;

    // ---- deployment groups, labels and queries ----
    // A group (94), label (95) or query (93, under scope) that the by-name look-ups find, ignoring
    // case, before the stored ones (their rows, while keeping objects).
    void storeNamedObject(unsigned objectType, const QvUString& name, unsigned id, int scope = 0);
    // Logged; with a scripted 0 the id of the stored object of that name, 0 when none has it.
    int findDeploymentGroupIdByName(const QvUChar* name, unsigned& id) override;
    int findLabelIdByName(const QvUChar* name, unsigned& id) override;
    int findQueryIdbyName(const QvUChar* name, unsigned& id, int scope) override;
    // Logged; with a scripted 0 appends copies of the descriptions last kept for the selector.
    int getQueryCriteria(unsigned selector, RWTPtrOrderedVector<TQryParam>& params) override;
    // Logged; with a scripted 0 keeps copies of the descriptions for the selector. The host keeps
    // them as objects: nothing of a description reaches a statement's text.
    int refreshQueryCriteria(unsigned selector, RWTPtrSortedVector<TQryParam>& params) override;
    // Logged. A user who is neither the owner of a group, label or query (types 93 to 96) nor a
    // super user is refused (-1, with the application error set); otherwise the scripted result.
    int updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                RWTPtrOrderedVector<TPermField>& permissions) override;

    // ---- what a deployment asks of the repository itself, answered from deployData() ----
    // Logged; with a scripted 0 appends the users, labels or connections set there (and, while
    // keeping objects, the labels stored, in id order).
    int listAllUsers(RWTPtrOrderedVector<TRepUser>& users, int hostOption, int hostOption2) override;
    int listAllLabels(RWTPtrOrderedVector<TRepLabel>& labels) override;
    int listGlobalObjects(RWTPtrOrderedVector<TObject>& list1, RWTPtrOrderedVector<TObject>& list2,
                          int hostOption, int hostOption2, int hostOption3) override;
    // Logged; nothing is listed.
    int fetchMetaExtDefinitions(int hostOption, int hostOption2,
                                RWTPtrOrderedVector<TRepMMDMetaExt>& definitions) override;

    // Logged; nothing is listed or found, no shortcut is returned, no request is filled.
    int fetchFKSourceDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                  int hostOption) override;
    int fetchFKTargetDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                  int hostOption) override;
    int fetchObjectNameById(QvUString& name, unsigned objectType, unsigned objectId, unsigned version,
                            unsigned folderId, int& found) override;
    int fetchShortcutToObject(unsigned objectId, unsigned kind, unsigned version, int hostOption,
                              TRepShortCut*& shortcut, int hostOption2) override;
    int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) override;
    // While it keeps objects: the database the repository's rows live in, which tells two
    // repositories on one connection from two on different ones.
    void* getConnectorObject() override;
    int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override;

  protected:
    // Logs the call and answers the hook's value, else the scripted result, else 0.
    int hostCall(const char* name, std::initializer_list<std::string> args);
    // The repository deepCopyRepository makes a second handle of: a TRefRepository of this one's
    // name; tests that record what the handles are asked return their own.
    virtual std::unique_ptr<TRefRepository> newHandle();

  private:
    // What a repository that keeps objects does with a saved mapping or mapplet.
    int keepMapping(TLoaderMapping* mapping);
    int keepMapplet(TMappletWidget* mapplet);
    int keepTask(TRepTask* task);
    int keepConnection(TRepConnection* connection);
    int keepScheduler(TRepScheduler* scheduler);
    int keepWidget(TRepWidget* widget);
    int keepShortCut(const TRepShortCut* shortcut);
    // insertSourceShortCut and updateSourceShortCut: the source's record and its definition's.
    int keepSourceShortCut(const char* operation, TRepDBD* dbd, int flag, int flag2);
    // The stored shortcuts of a folder whose kind is one of kinds (all when empty) and, when id
    // is not 0, that refer to id; each read back into this repository.
    int readShortCuts(unsigned folderId, const std::vector<int64_t>& kinds, unsigned id,
                      RWTPtrOrderedVector<TRepShortCut>& out);
    // A source or target fetched into a folder other than its own: when the current folder holds
    // a shortcut to it, it carries the stored record (a source's definition its own), shows the
    // shortcut's name and comments, and the record holds the object's. -1 when the store refuses.
    int attachStoredShortCut(TRepTable& table);
    // Folder rights: the owner, group, rights word, attributes and shared flag of a folder row.
    // A folder made without an owner is the current user's. readFolderRights (with the folder's
    // name) answers 1; 0, giving the administrator every owner right, for a row that keeps none
    // (one a deployment wrote) or no row; -1 when the store refuses the read.
    int keepFolderRights(const TRepFolder& folder);
    int readFolderRights(unsigned folderId, TRepFolder& folder);
    // 1, with the error text naming the folder, the user and the missing right, when the current
    // user may not write in the folder (0: the current folder); every write checks it first.
    int refusesFolderWrite(const char* operation, const std::string& what, unsigned folderId);
    static constexpr unsigned kRefAdministratorId = 1;
    int keepTarget(const TRepTarget& target);
    int keepDeployedRows(TRepositObject& object, unsigned folderId, const QvUString* name);
    // A writing operation whose kind the host does not keep, while it keeps objects: -1, with the
    // repository's error text saying so.
    int notKept(const char* operation, const char* what);
    // A writing operation of a kind the host does not keep: logged, the scripted result when it
    // is not 0 or no objects are kept, else refused as notKept says.
    int refusedKind(const char* operation, std::initializer_list<std::string> args, const char* what);
    // Runs the body of a writing operation as one transaction of the store: all of it is kept or
    // nothing. A refusal answers -1 with the error text naming the operation, what it was given
    // (an object by kind, id and name) and the store's reason.
    int keepWhole(const char* operation, const std::string& what, const std::function<int()>& body);
    int keepWhole(const char* operation, const TRepositObject* object, const std::function<int()>& body);
    // -1, with the error text saying why the operation is refused.
    int refuse(const char* operation, const std::string& why);
    // The name of a folder this host holds: the one storeFolderName gave it, else its folder row.
    // -1 when neither holds it.
    int heldFolderName(unsigned folderId, QvUString& name);
    // Fills name and frozen state from the folder's row; -1 when there is none.
    int readFolderRow(unsigned folderId, QvUString& name, uint32_t& frozenState);
    // What deleting a kept object removes, as one transaction (see keepWhole): its archive, its own
    // row (table, by idColumn), what it was recorded to use, its version rows and the names it is
    // found by, and what more removes first.
    int dropKept(const char* operation, const TRepositObject& object, const char* kind, unsigned objectType,
                 const char* table, const char* idColumn, const std::function<int()>& more = nullptr);
    int dropKeptRows(const char* kind, unsigned id, unsigned objectType, const char* table,
                     const char* idColumn);
    // A transformation's ports and expressions.
    int dropWidgetRows(unsigned id);
    // A mapping's rows, its instances and links, and the transformations only it holds.
    int dropMappingRows(unsigned id);
    int dropRowsOf(const char* table, const char* idColumn, unsigned id);
    // Draws count ids for operation into first: 0, or -1 with the error text saying why not.
    int drawAnswer(const char* operation, const char* name, unsigned count, unsigned& first);
    // The record fetchMappingInfo answers for a kept mapping, or null.
    TMapFetchInfo* storedMappingInfo(unsigned mappingId);
    // Drops the by-name rows of an object saved again.
    int forgetName(unsigned objectType, unsigned id);
    bool m_keepsObjects = false;
    std::vector<std::unique_ptr<TFolderCacheManager>> m_heldCaches;
    std::vector<std::unique_ptr<TRepositObject>> m_heldObjects;
    // Writes the id of the stored object of that type and name in the current folder, if any.
    void findStored(unsigned objectType, const QvUString& name, const QvUString* dbdName, unsigned& id);
    // Calls visit with each stored folder (id, name, frozen state), in id order.
    void eachStoredFolder(const std::function<void(unsigned, const QvUString&, uint32_t)>& visit);

    // Shared with the second handles given out, which use the same rows.
    std::shared_ptr<RefSqlStore> m_store;
    std::string m_databaseFile;
    std::shared_ptr<RefCompareScript> m_compareScript = std::make_shared<RefCompareScript>();
    std::map<unsigned, QvUString> m_folderNames;
    std::vector<std::pair<GraphRow, GraphRow>> m_dependencyEdges;
    // The parts of a session kept whole while its deep fetch merges them, by session id.
    std::map<unsigned, std::unique_ptr<TSessionInfo>> m_sessionPartsInFetch;
    // What every handle sharing this one's store hands out alike: whether ids come from the
    // sequences (kept in the store), and where a sequence not yet drawn from starts.
    struct SharedState {
        std::mutex mutex;
        bool sequencesOn = false;
        unsigned sequenceStart = 1;
    };
    std::shared_ptr<SharedState> m_shared = std::make_shared<SharedState>();
    // Keeps a saved session configuration's archive (and, for a default one, its folder's choice).
    int keepSessionConfig(const TSessionConfig* config);
    int keepSessionConfigIn(const TSessionConfig& config, unsigned folder, const QvUString& name);
    std::vector<std::pair<GraphRow, std::vector<GraphRow>>> m_nrChains;
    // Fills graph from m_dependencyEdges below the listed records.
    void fillScriptedGraph(RWTPtrOrderedVector<TDependency>& list, TDepGraph* graph);
    // What a kept object uses, read back from the store: the reusable objects of its folder.
    std::vector<GraphRow> storedDependencies(const TDependency& record);
    struct NamedObject {
        unsigned objectType;
        QvUString name;
        unsigned id;
        int scope;
    };
    int findNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id, int scope);
    // findNamed's look-up, unlogged: 0 (id 0 when none has the name), or -1 naming operation.
    int lookUpNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id, int scope);
    // Appends the REF_VERSION rows that where (a clause of it) selects; 0 or -1.
    int readVersions(const std::string& where, const std::vector<RefSqlValue>& values,
                     std::vector<RefVersionState>& out);
    // The latest version as getLatestVersionNumber gives it: 0, or -1 with the error text naming it.
    int latestVersion(const char* operation, unsigned objectId, unsigned objectType, RefVersionState& found);
    // Hands take a new label (the taker's) per OPB_CM_LABEL row that where selects; 0 or -1.
    int readLabels(const std::string& where, const std::vector<RefSqlValue>& values,
                   const std::function<void(TRepLabel*)>& take);
    std::vector<NamedObject> m_namedObjects;
    std::map<unsigned, std::vector<std::shared_ptr<TQryParam>>> m_queryCriteria;
    std::vector<RefCall> m_calls;
    std::mutex m_callsMutex;
    std::vector<RefShownMessage> m_shown;
    std::vector<RefShownMessage> m_reported;
    std::map<std::string, int> m_results;
    std::map<std::string, Hook> m_hooks;
    int m_connected = 0;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> m_mmdDomains;  // owned, with every domain in it
    std::shared_ptr<RefDeployData> m_deployData;
    // The first of count ids drawn from the named sequence in the store; 0 when the store refuses.
    unsigned takeSequence(const std::string& name, unsigned count);
    std::function<TMapFetchInfo*(unsigned)> m_mappingInfoSource;
    const TRepShortCut* m_shortcutAnswer = nullptr;  // the test's
    struct PluginLibrary {
        unsigned pluginId;
        unsigned idKind;
        unsigned libraryType;
        QvUString fileName;
    };
    std::vector<PluginLibrary> m_pluginLibraries;
    QvUString m_pluginDirectory;
    int answerSAPRows(int result, const std::string& fetchName, unsigned folderId, unsigned mappingId,
                      unsigned version, RWTPtrOrderedVector<TObject>& out);
    int keepSAPRows(int result, const char* operation, const std::string& fetchName, unsigned folderId,
                    unsigned mappingId, unsigned version, const RWTPtrOrderedVector<TObject>& rows);
    int replaceSAPRows(const char* operation, const std::string& fetchName, unsigned folderId,
                       unsigned mappingId, unsigned version, const std::vector<const TObject*>& rows);
    int appendSAPRow(const std::string& fetchName, unsigned folderId, unsigned mappingId, unsigned version,
                     const TObject& row);
};
