/*
 * Supplies the base behaviour of folder caches and of the repository-level cache behind them. A
 * request by object kind goes through a table or a kind test to a typed getter or id look-up,
 * which in the base either asks the repository directly or answers that nothing was found.
 * Connections and servers are passed on to the repository-level cache. Several calls depend on the
 * repository's current folder, so code that switches it must put it back. Result conventions
 * differ between methods: ids and pointers use 0 and null for failure, some calls answer 0 for
 * success and others 1.
 */
#include "reposit/cache/cachemgr.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "reposit/cache/rcachmgr.h"
#include "reposit/cache/rvcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/dimensional_erp/tcube.h"
#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Catalogue messages shown when a lock is refused.
constexpr unsigned kMsgLockedByOther = 22266;
// Callers of lockAnswer pass one of these two for the answer -4: the read lock this one, the
// execute lock the next.
constexpr unsigned kMsgReadLockConflict = 22267;
constexpr unsigned kMsgExecuteLockConflict = 22282;

// Sorted type lists of the kind predicates.
constexpr unsigned kTaskTypes[] = {58, 59, 60, 61, 62, 65, 66, 67, 68, 70, 71, 91};
// This list and the one above must stay in ascending order, because listed searches them by
// halving; a type out of place could be missed.
constexpr unsigned kCachemgrWidgetTypes[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                             23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};
// Connection kinds form one closed range, so two bounds replace a list: 73 and 77 both belong to
// it, 72 and 78 do not.
constexpr unsigned kFirstConnectionType = 73;
constexpr unsigned kLastConnectionType = 77;

// The array length is deduced from the argument, so a type added to a list needs no count changed
// elsewhere.
template <size_t N>
int listed(const unsigned (&types)[N], unsigned objectType) {
    return std::binary_search(std::begin(types), std::end(types), objectType) ? 1 : 0;
}

// The arguments of a by-id fetch as getRepositObject received them.
struct GetArgs {
    unsigned id, version, extra;
    // The deep flag reaches the worklet and workflow rows and getTask; the other getters take no
    // such argument, so for their kinds it has no effect.
    int cacheOnly, addToCache, skipDeleted, deep;
};

// getRepositObject: the kinds with a getter of their own, tried before the kind predicates.
struct GetterRow {
    // A row pairs a kind with a plain function pointer, which keeps the table constant and free of
    // captured state.
    unsigned objectType;
    TRepositObject* (*get)(TCacheManager& cache, const GetArgs& a);
};

// The lambda captures nothing, and that is what lets it convert to the function pointer in the
// row. The expressions in the table refer to its parameters c and a by name, so these cannot be
// renamed alone.
#define CACHE_GET(expr) [](TCacheManager& c, const GetArgs& a) -> TRepositObject* { return expr; }
// The first matching row wins, and rows are tried before the kind tests, so a kind that is also in
// a type list is still fetched by its own getter. The single and the "all" kinds of sources and of
// targets lead to the same getter. A kind added here usually needs a row in kIdFinders as well if
// it is to be found by name.
const GetterRow kGetters[] = {
    {CACHE_SOURCE,
     CACHE_GET(c.getSource(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_ALL_SOURCES,
     CACHE_GET(c.getSource(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_TARGET,
     CACHE_GET(c.getTarget(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_ALL_TARGETS,
     CACHE_GET(c.getTarget(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_MAPPING,
     CACHE_GET(c.getMapping(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_DBD, CACHE_GET(c.getDbd(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_WIDGET,
     CACHE_GET(c.getWidget(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_CUBE, CACHE_GET(c.getCube(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted, 0))},
    {CACHE_DIMENSION,
     CACHE_GET(c.getDimension(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_MAPPLET,
     CACHE_GET(c.getMappletFromWidgetId(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_SCHEDULER,
     CACHE_GET(c.getScheduler(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
    {CACHE_WORKLET,
     CACHE_GET(c.getWorklet(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted, a.deep))},
    {CACHE_WORKFLOW,
     CACHE_GET(c.getWorkflow(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted, a.deep))},
    {CACHE_SESSION_CONFIG,
     CACHE_GET(c.getSessCfg(a.id, a.version, a.extra, a.cacheOnly, a.addToCache, a.skipDeleted))},
};
#undef CACHE_GET

// getObjectId: the kinds with an id look-up of their own. Sources are handled apart (they need
// the database definition's name).
struct IdRow {
    // The subtype is handed to every row so that the signatures agree, though a row is free to
    // ignore it.
    unsigned objectType;
    unsigned (*find)(TCacheManager& cache, const QvUString& name, unsigned subtype);
};

// The rows pass 0 for cacheOnly, so a look-up may go on to the repository. Only the widget row
// uses the subtype; mappings and mapplets are looked up in folder 0.
const IdRow kIdFinders[] = {
    {CACHE_TARGET, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getTargetId(n, 0); }},
    {CACHE_ALL_TARGETS, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getTargetId(n, 0); }},
    {CACHE_MAPPING, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getMappingId(n, 0u, 0); }},
    {CACHE_WIDGET, [](TCacheManager& c, const QvUString& n, unsigned s) { return c.getWidgetId(n, s, 0); }},
    {CACHE_CUBE, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getCubeId(n, 0); }},
    {CACHE_DIMENSION, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getDimensionId(n, 0); }},
    {CACHE_MAPPLET, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getMappletId(n, 0u, 0); }},
    {CACHE_SCHEDULER, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getSchedulerId(n, 0); }},
    {CACHE_WORKLET, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getWorkletId(n, 0); }},
    {CACHE_WORKFLOW, [](TCacheManager& c, const QvUString& n, unsigned) { return c.getWorkflowId(n, 0); }},
    {CACHE_SESSION_CONFIG,
     [](TCacheManager& c, const QvUString& n, unsigned) { return c.getSessCfgId(n, 0); }},
};

// Shows a refused lock to the user: the catalogue text with the object's type name and display
// name, as a message box through the host.
void showLockFailure(const TRepositObject* object, unsigned msgNumber) {
    const QvUString format = qvGetMsg(static_cast<int>(msgNumber));
    const QvUString typeName = object->getObjectTypeName();
    const QvUString dispName = object->getDispName();
    QvUString text;
    // The catalogue text has to take the type name first and the display name second, since the
    // arguments are matched by position.
    text.sprint(format.c_str(), typeName.c_str(), dispName.c_str());
    const TRepositoryBase* repository = object->getRepository();
    // What is passed is the address of the local string's text, so it is valid only until this
    // function returns. A receiver that needs it longer has to copy it.
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   repository != nullptr ? repository->getMessageContext() : nullptr);
}

// 1 when a read or execute lock was taken, else 0: any negative answer is a refusal, which leaves
// the lock bit unset. Only -1 (held by another) and -4 (a conflicting lock) are shown to the user;
// a caller that goes on without the lock cannot count on the others having been shown.
int lockAnswer(const TRepositObject* object, int status, unsigned conflictMsg) {
    if (status == -1) showLockFailure(object, kMsgLockedByOther);
    if (status == -4) showLockFailure(object, conflictMsg);
    // Zero and positive answers count as taken. So 0 gives 1; -3 gives 0 without a message; -4
    // gives 0 after the caller's conflict message was shown.
    return status < 0 ? 0 : 1;
}

// The inner mapping of a mapplet has no lock of its own on the server: the mapplet transformation
// is what is read- and write-locked in its place.
TRepositObject* lockHolder(TRepositObject* object) {
    // Any kind but a mapping holds its own locks, so the cast below is tried for mappings only.
    if (object->getObjectType() != CACHE_MAPPING) return object;
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (!QVASSERT(mapping != nullptr)) return object;
    TMappletWidget* mapplet = mapping->getMappletWidget();
    // A mapping that belongs to no mapplet is its own holder. Callers must go on with the returned
    // object, because the lock bits to test and change are the holder's and not the mapping's.
    return mapplet != nullptr ? static_cast<TRepositObject*>(mapplet) : object;
}

// A fetched object the caller is to own: null when the fetch failed, and an object of another kind
// is reported and freed rather than handed out as the kind asked for.
template <class Kind>
Kind* ownedAs(int status, TRepositObject* fetched) {
    // The status is looked at before the object: a failed fetch may still have filled the pointer,
    // and that object has no other owner. Deleting null does nothing, so a fetch that left no
    // object needs no case of its own.
    if (status != 0) {
        delete fetched;
        return nullptr;
    }
    if (fetched == nullptr) return nullptr;
    auto* kind = dynamic_cast<Kind*>(fetched);
    // After a failed cast the result is null already, so freeing the object is all that is left to
    // do before returning it.
    if (!QVASSERT(kind != nullptr)) delete fetched;
    return kind;
}

// A task of the repository's current folder, deep-fetched when asked for.
template <class Kind>
Kind* fetchTaskOfKind(TRepositoryBase* repository, unsigned id, unsigned version, unsigned extra, int deep) {
    // The search runs in the repository's current folder and not in the cache's own, so the caller
    // must have the right folder set.
    if (!QVASSERT(repository != nullptr)) return nullptr;
    TRepositObject* fetched = nullptr;
    const int status = repository->fetchTask(repository->getProjId(), id, version, extra, fetched,
                                             static_cast<eQVShortCutMode>(1));
    // A failed fetch and an object of another class both come back as null with nothing left to
    // free, so the deep fetch below works on an owned task of the right class.
    Kind* task = ownedAs<Kind>(status, fetched);
    // A task asked for deep that could not be deep-fetched is not handed out as if it were whole.
    if (task != nullptr && deep && task->deepFetch(0) != 0) {
        delete task;
        return nullptr;
    }
    return task;
}

}  // namespace

// ---- TAutoSetResetSubjectId ----

TAutoSetResetSubjectId::TAutoSetResetSubjectId(TRepositoryBase* repository, unsigned folderId)
    : m_repository(repository) {
    // This check only reports: a folder id of 0 is still made the current one.
    QVASSERT(folderId != 0);
    if (!QVASSERT(repository != nullptr)) return;
    // The old id has to be saved before the new one replaces it. The destructor puts it back on
    // every way out of the scope, so guards can be nested and undo each other in reverse order.
    m_savedId = repository->getProjId();
    repository->setProjId(folderId);
}

TAutoSetResetSubjectId::~TAutoSetResetSubjectId() {
    // A guard built without a repository changed nothing and has nothing to put back. Otherwise
    // the repository must outlive the guard, which keeps only a pointer to it.
    if (QVASSERT(m_repository != nullptr)) m_repository->setProjId(m_savedId);
}

// ---- TCacheManager: identity and plain members ----

TCacheManager::~TCacheManager() {
    // The listed results views are told while this manager still exists. The test matters because
    // resetRVCacheList reports a list that was never made, and a manager without views is normal.
    if (m_rvCaches) resetRVCacheList();
}

// Equality is about place and not identity: two managers are equal when they stand for the same
// folder id in the same repository location. The folder ids are compared first, as the cheaper
// test.
int TCacheManager::operator==(const TCacheManager& other) {
    if (getSubjectId() != other.getSubjectId()) return 0;
    return TCopyObjectHelper::isSameLocation(getRepository(), other.getRepository()) ? 1 : 0;
}

unsigned TCacheManager::getSubjectId() const {
    // The base stands for no folder, so its id is 0 and its name below is empty.
    REPOSIT_BASE_DEFAULT();
    return 0;
}

QvUString TCacheManager::getFolderName() {
    REPOSIT_BASE_DEFAULT();
    return QvUString();
}

const QvUString& TCacheManager::getRepositoryName() const {
    // The result is a reference, so the empty name needs an object that outlives the call.
    static const QvUString s_noName;
    const TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return s_noName;
    return repository->getRepName();
}

// Without a repository the answer is simply "not connected"; unlike the look-ups, this does not
// report it.
int TCacheManager::isConnected() {
    TRepositoryBase* repository = getRepository();
    return repository != nullptr ? repository->isConnected() : 0;
}

int TCacheManager::connect() {
    return 0;
}

TRepositCacheManager* TCacheManager::getRepositCacheManager() {
    // Null here means that no repository-level cache is attached, which makes repositoryLevelCache
    // build one of its own.
    return nullptr;
}

void TCacheManager::setRepositCacheManager(TRepositCacheManager* /*manager*/) {}

TCacheAbortHandler* TCacheManager::getAbortHandler() {
    return nullptr;
}

void TCacheManager::setAbortHandler(TCacheAbortHandler* /*handler*/) {}

// ---- generic dispatch by kind ----

TRepositObject* TCacheManager::getRepositObject(unsigned objectType, unsigned id, unsigned version,
                                                unsigned extra, int cacheOnly, int addToCache,
                                                int skipDeleted, int deep) {
    // The arguments are bundled once so that every table row can have the same signature and pick
    // what its getter needs.
    const GetArgs args{id, version, extra, cacheOnly, addToCache, skipDeleted, deep};
    TRepositObject* object = nullptr;
    const auto row = std::find_if(std::begin(kGetters), std::end(kGetters),
                                  [objectType](const GetterRow& r) { return r.objectType == objectType; });
    // The table comes first, then widgets, tasks and connections. The order decides for a kind
    // that satisfies more than one test.
    if (row != std::end(kGetters)) {
        object = row->get(*this, args);
    } else if (isWidgetType(objectType)) {
        object = getWidget(id, version, extra, cacheOnly, addToCache, skipDeleted);
    } else if (isTaskType(objectType) || objectType == CACHE_ALL_TASKS) {
        object = getTask(id, version, extra, cacheOnly, addToCache, skipDeleted, deep);
    } else if (isConnectionType(objectType)) {
        // Connections are asked for by id alone, so for them the version asked for plays a part
        // only in keepVersion below.
        object = getConnection(id, cacheOnly, addToCache, skipDeleted);
    } else {
        // A kind that no branch knows is a mistake of the caller: it is reported and answered like
        // an object that was not found.
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    return keepVersion(object, version);
}

// Version 0 accepts whatever was found. Asked for version 3, an object that answers 3 is passed on
// and one that answers 2 becomes null.
TRepositObject* TCacheManager::keepVersion(TRepositObject* object, unsigned version) {
    // The object stays where it is: a cache still holds it under its own version.
    if (object != nullptr && version != 0 && object->getVersionNumber(0) != version) return nullptr;
    return object;
}

unsigned TCacheManager::getObjectId(const QvUString& name, unsigned objectType, unsigned subtype,
                                    const QvUString* dbdName) {
    if (objectType == CACHE_SOURCE || objectType == CACHE_ALL_SOURCES) {
        // A source name is looked up within a database definition, so without that definition's
        // name the answer is 0, the same as for a source not found.
        if (!QVASSERT(dbdName != nullptr)) return 0;
        return getSourceId(name, *dbdName, 0);
    }
    const auto row = std::find_if(std::begin(kIdFinders), std::end(kIdFinders),
                                  [objectType](const IdRow& r) { return r.objectType == objectType; });
    if (row != std::end(kIdFinders)) return row->find(*this, name, subtype);
    // For a particular widget or task kind the kind itself narrows the search, while for
    // connections it is the subtype argument. The CACHE_WIDGET row, handled above, passes the
    // caller's subtype instead.
    if (isWidgetType(objectType)) return getWidgetId(name, objectType, 0);
    if (isTaskType(objectType)) return getTaskId(name, objectType, 0);
    if (isConnectionType(objectType)) return getConnectionId(name, subtype, 0);
    qvassert(__FILE__, __LINE__);
    return 0;
}

// Leaves the list as it is. The methods that work on held sessions, worklets or workflows start
// from what this adds, so with this version they find nothing to act on.
void TCacheManager::getAllObjects(RWTValOrderedVector<TRepositObject*>& /*objects*/,
                                  unsigned /*objectType*/) const {}

// ---- typed getters ----

TRepSource* TCacheManager::getSource(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

int TCacheManager::getAllSources(RWTPtrSortedVector<TGenericObject>& /*sources*/) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

TRepDBD* TCacheManager::getDbd(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

TRepTarget* TCacheManager::getTarget(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

int TCacheManager::getAllTargets(RWTPtrSortedVector<TGenericObject>& /*targets*/) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

TRepWidget* TCacheManager::getWidget(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

int TCacheManager::getAllWidgets(RWTPtrSortedVector<TGenericObject>& /*widgets*/) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

TLoaderMapping* TCacheManager::getMapping(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

TLoaderMapping* TCacheManager::getExpandedMapping(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

TMappletWidget* TCacheManager::getMapplet(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

TMappletWidget* TCacheManager::getMappletFromWidgetId(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

TMappletWidget* TCacheManager::getMappletFromMappingId(unsigned, unsigned, unsigned, int, int, int) {
    return nullptr;
}

// The base cache keeps nothing: a task, configuration, scheduler, workflow or worklet is fetched
// from the repository's current folder and handed to the caller, who then owns it.
TRepTask* TCacheManager::getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly, int, int,
                                 int deep) {
    // With nothing kept, a cache-only request can only be answered with null. The two unnamed
    // flags, for adding to the cache and skipping deleted objects, have no effect here.
    if (cacheOnly) return nullptr;
    return fetchTaskOfKind<TRepTask>(getRepository(), id, version, extra, deep);
}

TSessionConfig* TCacheManager::getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly, int,
                                          int) {
    if (cacheOnly) return nullptr;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    TRepositObject* fetched = nullptr;
    const int status =
        repository->fetchSessionConfig(repository->getProjId(), id, CACHE_SESSION_CONFIG, version, extra,
                                       fetched, static_cast<eQVShortCutMode>(3));
    // The kind is checked again although the call asked for a configuration, so the caller gets
    // either a real one that it owns or null.
    return ownedAs<TSessionConfig>(status, fetched);
}

TRepScheduler* TCacheManager::getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly, int,
                                           int) {
    if (cacheOnly) return nullptr;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    TRepositObject* fetched = nullptr;
    const int status = repository->fetchScheduler(repository->getProjId(), id, version, extra, fetched,
                                                  static_cast<eQVShortCutMode>(3));
    return ownedAs<TRepScheduler>(status, fetched);
}

TWorkflow* TCacheManager::getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly, int, int,
                                      int deep) {
    if (cacheOnly) return nullptr;
    return fetchTaskOfKind<TWorkflow>(getRepository(), id, version, extra, deep);
}

TWorkflow* TCacheManager::getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int, int,
                                     int deep) {
    if (cacheOnly) return nullptr;
    // Worklets and workflows share one class, so the kind check lets either through. A caller that
    // has to tell them apart must ask the object itself.
    return fetchTaskOfKind<TWorkflow>(getRepository(), id, version, extra, deep);
}

TRepositCacheManager* TCacheManager::repositoryLevelCache() {
    // An attached manager is preferred on every call, so one attached later takes over from a
    // private one made earlier.
    if (TRepositCacheManager* manager = getRepositCacheManager()) return manager;
    // A folder cache opened on its own (an editor's, or an import's target) belongs to no
    // repository-level cache; connections and servers are the repository's, so it keeps one of its
    // own for them rather than leaving what it fetches without an owner.
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    // The private manager is tied to the repository it was made with, so it is replaced when
    // getRepository answers another. The assignment destroys the old one, and pointers to it that
    // callers kept are no longer valid.
    if (m_ownRepositoryLevel == nullptr || m_ownRepositoryLevel->getRepository() != repository)
        m_ownRepositoryLevel = std::make_unique<TRepositCacheManagerImpl>(repository);
    // The manager stays owned by this object; callers only borrow it.
    return m_ownRepositoryLevel.get();
}

// The manager can be null only when there is no repository either, and that was already reported
// by repositoryLevelCache.
TRepConnection* TCacheManager::getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) {
    TRepositCacheManager* manager = repositoryLevelCache();
    if (manager == nullptr) return nullptr;
    return manager->getConnection(id, cacheOnly, addToCache, skipDeleted);
}

TRepServerInfo* TCacheManager::getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted) {
    TRepositCacheManager* manager = repositoryLevelCache();
    if (manager == nullptr) return nullptr;
    return manager->getServer(id, cacheOnly, addToCache, skipDeleted);
}

// ---- id look-ups ----

unsigned TCacheManager::getSourceId(const QvUString&, const QvUString&, int) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getSourceIdFromBusinessName(const QvUString&, QvUString*, QvUString*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getTargetId(const QvUString&, int) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getTargetIdFromBusinessName(const QvUString&, QvUString*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getWidgetId(const QvUString&, unsigned, int) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getCubeId(const QvUString&, int) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

unsigned TCacheManager::getDimensionId(const QvUString&, int) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

TRepLevelHierarchy* TCacheManager::getLevelInstance(unsigned, unsigned, unsigned, int, int, int) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

TRepDimension* TCacheManager::getDimension(unsigned, unsigned, unsigned, int, int, int) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

TRepCube* TCacheManager::getCube(unsigned, unsigned, unsigned, int, int, int, unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

unsigned TCacheManager::getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    // The id is used only when the status is 0, so whatever a failed search wrote into it is
    // dropped and the caller sees 0.
    return getTaskId(name, taskType, id, version, extra, nullptr, 0) == 0 ? id : 0;
}

int TCacheManager::getTaskId(const QvUString& name, unsigned taskType, unsigned& id, unsigned& version,
                             unsigned& extra, QvUString* outName, int /*flag*/) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The repository needs a place to write the name it found; this string takes it when the
    // caller wants none.
    QvUString resolved;
    return repository->findTaskId(name, taskType, id, version, extra, outName ? *outName : resolved, 0, 1);
}

unsigned TCacheManager::getSessCfgId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    // As for tasks, the short form turns a status into an id: 0 stands for "not found", for a
    // failed search and for a missing repository alike. A caller that must tell these apart needs
    // the long form.
    return getSessCfgId(name, id, version, extra, nullptr) == 0 ? id : 0;
}

int TCacheManager::getSessCfgId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                QvUString* outName) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString resolved;
    return repository->findSessionConfigId(name, id, version, extra, outName ? *outName : resolved, 0, 1);
}

unsigned TCacheManager::getSchedulerId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    return getSchedulerId(name, id, version, extra, nullptr) == 0 ? id : 0;
}

int TCacheManager::getSchedulerId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                  QvUString* outName) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString resolved;
    // The status is passed on as the repository gave it, so callers should test for 0 and not for
    // one particular failure value.
    return repository->findSchedulerId(name, id, version, extra, outName ? *outName : resolved, 0, 1);
}

unsigned TCacheManager::getWorkflowId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    return getWorkflowId(name, id, version, extra, nullptr) == 0 ? id : 0;
}

int TCacheManager::getWorkflowId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                 QvUString* outName) {
    // The test for a missing repository is in getTaskId, which answers -1 in that case.
    return getTaskId(name, CACHE_WORKFLOW, id, version, extra, outName, 0);
}

// Worklets share the workflow look-up, type 71 included.
unsigned TCacheManager::getWorkletId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    return getWorkletId(name, id, version, extra, nullptr) == 0 ? id : 0;
}

int TCacheManager::getWorkletId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                QvUString* outName) {
    return getTaskId(name, CACHE_WORKFLOW, id, version, extra, outName, 0);
}

unsigned TCacheManager::getDefaultSessionConfigId() {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return 0;
    unsigned id = 0, version = 0, extra = 0;
    // This form asks about the manager's own folder, while the one with output arguments asks
    // about the repository's current folder. The two can give different answers when those folders
    // differ.
    return repository->getDefaultSessionConfigId(getSubjectId(), id, version, extra) == 0 ? id : 0;
}

int TCacheManager::getDefaultSessionConfigId(unsigned& id, unsigned& version, unsigned& extra) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->getDefaultSessionConfigId(repository->getProjId(), id, version, extra);
}

unsigned TCacheManager::getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) {
    // Answered before the long form runs, so a cache-only request does not touch the repository's
    // current folder.
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    return getMappingId(name, id, version, extra, nullptr, folderId) == 0 ? id : 0;
}

int TCacheManager::getMappingId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                QvUString* outName, unsigned folderId) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString resolved;
    // Not the scope guard: folder 0 is a folder the caller may ask for here.
    const unsigned savedFolder = repository->getProjId();
    // The search takes no folder argument, so the folder is handed over through the repository's
    // current one. With folder 5 current and 12 asked for, it runs under 12, and 5 is back before
    // the status is returned, whether or not a mapping was found. A return added between the two
    // settings would leave the wrong folder current.
    repository->setProjId(folderId);
    const int status =
        repository->findMappingId(name, id, version, extra, outName ? *outName : resolved, 0, 0, 1);
    repository->setProjId(savedFolder);
    return status;
}

unsigned TCacheManager::getMappletId(const QvUString& name, unsigned folderId, int cacheOnly) {
    if (cacheOnly) return 0;
    unsigned id = 0, version = 0, extra = 0;
    return getMappletId(name, id, version, extra, nullptr, folderId) == 0 ? id : 0;
}

int TCacheManager::getMappletId(const QvUString& name, unsigned& id, unsigned& version, unsigned& extra,
                                QvUString* outName, unsigned folderId) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString resolved;
    // The same temporary switch as for mappings. A folder id of 0 is also set as it is; it does
    // not mean "stay in the current folder".
    const unsigned savedFolder = repository->getProjId();
    repository->setProjId(folderId);
    const int status =
        repository->findMappletId(name, id, version, extra, outName ? *outName : resolved, 0, 0, 1);
    repository->setProjId(savedFolder);
    return status;
}

int TCacheManager::getSessionsForMapping(RWTPtrOrderedVector<TSessionTask>& sessions, unsigned mappingId) {
    RWTValOrderedVector<TRepositObject*> held(30);
    // Only sessions that the cache holds are looked at; one that is stored but not fetched does
    // not show up in the result.
    getAllObjects(held, TSessionTask::kSessionType);
    for (size_t i = 0; i < held.entries(); ++i) {
        if (!QVASSERT(held[i] != nullptr)) continue;
        auto* session = dynamic_cast<TSessionTask*>(held[i]);
        if (!QVASSERT(session != nullptr)) continue;
        TLoaderMapping* mapping = session->getMapping();
        // The list receives the held session itself and not a copy, so it must not be used to
        // delete its elements. A session without a mapping matches no id.
        if (mapping != nullptr && mapping->getObjectId() == mappingId) sessions.append(session);
    }
    // This counts the whole list and not just the matches: a list that came in with 2 entries and
    // gained 3 answers 5.
    return static_cast<int>(sessions.entries());
}

unsigned TCacheManager::getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) {
    // Tested before repositoryLevelCache, so a cache-only request does not cause a private manager
    // to be created.
    if (cacheOnly) return 0;
    TRepositCacheManager* manager = repositoryLevelCache();
    if (manager == nullptr) return 0;
    return manager->getConnectionId(name, connectionType, 0);
}

unsigned TCacheManager::getServerId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    TRepositCacheManager* manager = repositoryLevelCache();
    if (manager == nullptr) return 0;
    return manager->getServerId(name, 0);
}

// ---- shortcuts ----

TRepSource* TCacheManager::getSourceFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepTarget* TCacheManager::getTargetFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepWidget* TCacheManager::getWidgetFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TMappletWidget* TCacheManager::getMappletFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TLoaderMapping* TCacheManager::getMappingFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepTask* TCacheManager::getTaskFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TWorkflow* TCacheManager::getWorkletFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TWorkflow* TCacheManager::getWorkflowFromShortcutId(unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
void TCacheManager::deleteShortcutToTask(TRepTask*) {
    REPOSIT_BASE_DEFAULT();
}
void TCacheManager::deleteShortcutToWorklet(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
}
void TCacheManager::deleteShortcutToWorkflow(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
}

// ---- names ----

int TCacheManager::makeConnectionNameUnique(TRepConnection* connection) {
    // Only an attached manager will do. A folder cache on its own gets 0 here, where the look-ups
    // would make a private manager.
    TRepositCacheManager* manager = getRepositCacheManager();
    if (!QVASSERT(manager != nullptr)) return 0;
    return manager->makeConnectionNameUnique(connection);
}

int TCacheManager::makeServerNameUnique(TRepServerInfo* server) {
    TRepositCacheManager* manager = getRepositCacheManager();
    if (!QVASSERT(manager != nullptr)) return 0;
    return manager->makeServerNameUnique(server);
}

unsigned TCacheManager::isNameUsed(TRepositObject* object) {
    // A null object is reported but does not change the answer: the base holds no names, so no
    // name counts as used.
    QVASSERT(object != nullptr);
    return 0;
}

void TCacheManager::setFetchingMapping(int /*fetching*/) {}

// ---- adding and removing ----

int TCacheManager::addSource(TRepSource*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addTarget(TRepTarget*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addWidget(TRepWidget* widget) {
    QVASSERT(widget != nullptr);
    return 0;
}
int TCacheManager::addMapping(TLoaderMapping* mapping) {
    QVASSERT(mapping != nullptr);
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addMapplet(TMappletWidget* mapplet) {
    QVASSERT(mapplet != nullptr);
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addTask(TRepTask*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addSessionConfig(TSessionConfig*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addScheduler(TRepScheduler*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// The -1 matters to fetchWorkflowWorklet, which reads any nonzero answer as a refusal and deletes
// the object it offered.
int TCacheManager::addWorkflow(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addWorklet(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TCacheManager::addConnection(TRepConnection* connection) {
    // Adding, too, takes only an attached manager; without one the answer is -1 and the connection
    // stays with the caller.
    TRepositCacheManager* manager = getRepositCacheManager();
    if (!QVASSERT(manager != nullptr)) return -1;
    return manager->addConnection(connection);
}
int TCacheManager::addServer(TRepServerInfo* server) {
    TRepositCacheManager* manager = getRepositCacheManager();
    if (!QVASSERT(manager != nullptr)) return -1;
    return manager->addServer(server);
}

int TCacheManager::removeSource(TRepSource*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeTarget(TRepTarget*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeWidget(TRepWidget*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeMapping(TLoaderMapping*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeMapplet(TMappletWidget*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeTask(TRepTask*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeSessionConfig(TSessionConfig*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeScheduler(TRepScheduler*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeWorkflow(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeWorklet(TWorkflow*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeConnection(TRepConnection*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TCacheManager::removeServer(TRepServerInfo*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

// ---- folder rights, sequences, synchronisation ----

int TCacheManager::isReadOnly() {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return 0;
    const TRepUser* user = repository->getUser();
    QVASSERT(user != nullptr);
    // A folder carrying the rights the repository holds for its current folder.
    TRepFolder folder;
    // The rights tested are those of the repository's current folder and not of getSubjectId, so
    // the answer is about this cache's folder only while that folder is current.
    folder.setFolderId(repository->getProjId());
    folder.setOwnerId(repository->getProjOwnerId());
    folder.setGroupId(repository->getProjGroupId());
    folder.setFolderAttr(repository->getProjExtraPermissions());
    folder.takeRights(repository->getProjPermissions());
    // The answer is turned round: a write right that is not granted gives 1, read-only. A missing
    // repository gave 0 above, which callers take as writable.
    return folder.isAllowed(TRepFolder::PERM_WRITE, user) == 0 ? 1 : 0;
}

int TCacheManager::refusesWriteIn(const QvUString& operation, const QvUString& what) {
    TRepositoryBase* repository = getRepository();
    // Without a repository or a user there are no rights to judge and nothing is refused. The user
    // is tested before isReadOnly, which would report a missing one.
    if (repository == nullptr || repository->getUser() == nullptr || !isReadOnly()) return 0;
    const TRepUser* user = repository->getUser();
    QvUString why;
    // The folder's own mark is looked at first, since it explains the refusal whatever rights the
    // user holds.
    if (repository->getProjExtraPermissions() & TRepFolder::ATTR_READ_ONLY) {
        why = u"the folder is marked read-only";
    } else {
        // This folder object serves only to turn the permission value into the three texts of the
        // message; the decision was already made by isReadOnly.
        TRepFolder rights;
        rights.takeRights(repository->getProjPermissions());
        QvUString owner, group, everyone;
        rights.getPermissionsAsString(owner, group, everyone);
        why = QvUString::format(u"the user holds no write right on it (owner %u, group %u, rights %s%s%s)",
                                repository->getProjOwnerId(), repository->getProjGroupId(), owner.c_str(),
                                group.c_str(), everyone.c_str());
    }
    repository->setError(
        QvUString::format(u"%s of %s is refused: folder \"%s\" (id %u) is read-only for user %s (id %u): %s",
                          operation.c_str(), what.c_str(), getFolderName().c_str(), getSubjectId(),
                          user->getUserName().c_str(), user->getUserId(), why.c_str()));
    // The reason is left as the repository's error before 1 is returned, so a caller that gets a
    // plain refusal can still find out why.
    return 1;
}

int TCacheManager::getNextSequence(const char* sequenceName, unsigned* firstValue, unsigned count) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // Any failure code is folded into -1, so callers see only 0 or -1 and need the repository's
    // own error for details.
    return repository->getNextSequence(sequenceName, firstValue, count) == 0 ? 0 : -1;
}

int TCacheManager::getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->multiNextSeq(requests) == 0 ? 0 : -1;
}

int TCacheManager::synchronize(const TUpdateObjectContext* context) {
    QVASSERT(context != nullptr);
    return 0;
}

TWorkflow* TCacheManager::getLockableObject(TWorkflow* workflow,
                                            RWTValOrderedVector<TWorkflow*>& /*worklets*/) {
    if (!QVASSERT(workflow != nullptr)) return nullptr;
    // A reusable workflow is not locked through a parent, so it has none to offer. Null therefore
    // means either that no parent applies or that the parent is not held.
    if (workflow->isReusable()) return nullptr;
    const unsigned parentId = workflow->getParentId();
    // The parent may be of either kind, so both are tried. The first 1 asks for the cache only: a
    // parent that is not held is not fetched just to be locked.
    TWorkflow* parent = getWorkflow(parentId, 0, 0, 1, 1, 0, 0);
    if (parent == nullptr) parent = getWorklet(parentId, 0, 0, 1, 1, 0, 0);
    return parent;
}

void TCacheManager::propagateLockToFetchedChildren(TWorkflow* workflow, int locked) {
    if (!QVASSERT(workflow != nullptr)) return;
    // Nonreusable worklets are matched to a reusable parent; for any other workflow there is
    // nothing to pass on.
    if (!workflow->isReusable()) return;
    RWTValOrderedVector<TRepositObject*> worklets(64);
    getAllObjects(worklets, CACHE_WORKLET);
    for (size_t i = 0; i < worklets.entries(); ++i) {
        if (!QVASSERT(worklets[i] != nullptr)) continue;
        auto* worklet = dynamic_cast<TWorkflow*>(worklets[i]);
        if (!QVASSERT(worklet != nullptr)) continue;
        // Only direct children are matched, by parent id. Reusable worklets are left out even when
        // that id matches, and so are deleted ones.
        if (!worklet->isDeleted() && !worklet->isReusable() &&
            worklet->getParentId() == workflow->getObjectId())
            worklet->setParentLocked(locked);
    }
}

TWorkflow* TCacheManager::fetchWorkflowWorklet(unsigned id, unsigned version, int deep) {
    if (id == 0) return nullptr;
    // The cache is asked first, under both kinds, so that an object already held is not fetched a
    // second time beside it. These calls do not deep-fetch; the line after them does when it is
    // asked for.
    TWorkflow* found = getWorkflow(id, version, 0, 1, 1, 0, 0);
    if (found == nullptr) found = getWorklet(id, version, 0, 1, 1, 0, 0);
    // A workflow asked for deep that could not be deep-fetched is not handed out as if it were whole.
    if (found != nullptr) return deep && found->deepFetch(0) != 0 ? nullptr : found;
    TRepositoryBase* repository = getRepository();
    if (repository == nullptr) return nullptr;
    // Set before the fetch and not put back afterwards, so the repository keeps this manager as
    // its cache manager when the method returns.
    repository->setCacheManager(this);
    TRepositObject* fetched = nullptr;
    // The cache's own folder is asked here, not the repository's current one as in
    // fetchTaskOfKind.
    if (repository->fetchTask(getSubjectId(), id, version, 0, fetched, static_cast<eQVShortCutMode>(1)) !=
        0) {
        delete fetched;
        return nullptr;
    }
    if (!QVASSERT(fetched != nullptr)) return nullptr;
    auto* flow = dynamic_cast<TWorkflow*>(fetched);
    if (flow == nullptr) {
        // Nothing holds an object of the wrong kind: it goes rather than leak.
        qvassert(__FILE__, __LINE__);
        delete fetched;
        return nullptr;
    }
    // Adding is tried only after a deep fetch that was asked for has worked, so an incomplete
    // workflow does not get into the cache.
    int refused = deep && flow->deepFetch(0) != 0;
    if (!refused) {
        if (flow->isWorklet()) {
            refused = addWorklet(flow);
        } else if (flow->isWorkflow()) {
            refused = addWorkflow(flow);
        } else {
            qvassert(__FILE__, __LINE__);
            // An object that is neither kind is reported but still offered to the cache as a plain
            // task, and the answer decides its fate like the others.
            refused = addTask(flow);
        }
    }
    // What the cache did not take has no owner: it goes rather than leak.
    if (refused != 0) {
        delete flow;
        return nullptr;
    }
    // From here on the cache owns the object and the caller only borrows it, whereas the base
    // getWorkflow and getWorklet hand theirs over for good.
    return flow;
}

int TCacheManager::isCheckedOut(unsigned, unsigned) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

int TCacheManager::isModified() {
    // In a read-only folder the answer is 0 without looking at the objects. The list below is left
    // untouched in that case for the same reason.
    if (isReadOnly()) return 0;
    TSaveCacheData save(this, 0, nullptr);
    return save.hasModifiedData();
}

int TCacheManager::getAllModifiedObjects(RWTValOrderedVector<TRepositObject*>& objects) {
    if (isReadOnly()) return 0;
    TSaveCacheData save(this, 0, nullptr);
    return save.getAllModifiedObjects(objects);
}

int TCacheManager::saveModifiedData(zostream* log, unsigned flags) {
    // The log and flags matter for this call only; the two queries above build the same helper
    // with no flags and no log, because they just look.
    TSaveCacheData save(this, flags, log);
    return save.checkAndSaveData();
}

int TCacheManager::getNRWletForDiff(unsigned parentId, unsigned version,
                                    RWTPtrOrderedVector<TRepVersionProps>& list, unsigned compareVersion) {
    QVASSERT(parentId != 0);
    QVASSERT(version != 0);
    // The version to compare with wins when one is given: with version 4 and compareVersion 3 the
    // cached parent must be version 3, and with compareVersion 0 it must be version 4.
    const unsigned wanted = compareVersion != 0 ? compareVersion : version;
    TRepositoryBase* repository = getRepository();
    // Without write access the cache is not consulted for changes, so the stored records alone are
    // the answer.
    if (isReadOnly()) {
        if (!QVASSERT(repository != nullptr)) return -1;
        return repository->fetchNRWletForDiff(parentId, version, list, compareVersion);
    }
    // The parent is looked for in the cache only, as a worklet first and then as a workflow.
    TWorkflow* parent = getWorklet(parentId, wanted, 0, 1, 1, 1, 0);
    if (parent == nullptr) parent = getWorkflow(parentId, wanted, 0, 1, 1, 1, 0);
    if (parent != nullptr) QVASSERT(parent->getObjectId() == parentId);
    if (!QVASSERT(repository != nullptr)) return -1;
    // What is cached in another version than the one compared says nothing about the stored one.
    if (parent == nullptr || parent->getVersionNumber(0) != wanted)
        return repository->fetchNRWletForDiff(parentId, version, list, compareVersion);
    // A nonreusable parent gets -1 before the list is filled, so its callers must not read an
    // empty list as "no differences".
    if (!parent->isReusable()) return -1;
    if (repository->fetchNRWletForDiff(parentId, version, list, compareVersion) != 0) return -1;

    // The stored records are matched by object id through an index, so that a large workflow is
    // not searched once per changed worklet; only the records the repository gave are searched.
    const size_t stored = list.entries();
    // The map holds positions and not pointers. They stay right while new records are added,
    // because those go to the end of the list.
    std::unordered_map<uint32_t, size_t> byId;
    byId.reserve(stored);
    for (size_t i = 0; i < stored; ++i) {
        TRepVersionProps* record = list[i];
        if (record != nullptr) byId.emplace(record->getObjectId(), i);  // first match wins
    }
    RWTValOrderedVector<TRepositObject*> worklets(64);
    getAllObjects(worklets, CACHE_WORKLET);
    for (size_t i = 0; i < worklets.entries(); ++i) {
        TRepositObject* object = worklets[i];
        if (!QVASSERT(object != nullptr)) continue;
        auto* worklet = dynamic_cast<TWorkflow*>(object);
        if (!QVASSERT(worklet != nullptr)) continue;
        if (worklet->isReusable() || worklet->getParentId() != parentId) continue;
        // A new worklet counts unless it was deleted again, since then it was never stored. A
        // stored one counts when it was modified or deleted. So new and deleted is skipped, while
        // stored and deleted is kept.
        const bool changed =
            worklet->isNew() ? !worklet->isDeleted() : (worklet->isModified() || worklet->isDeleted());
        if (!changed) continue;
        TRepVersionProps* props = worklet->getVersionProps(0);
        if (!QVASSERT(props != nullptr)) continue;
        auto found = byId.find(props->getObjectId());
        if (found != byId.end()) {
            // The stored record is overwritten in place with the cached state. With stored ids 10
            // and 11, a changed 11 replaces the second record and a new 12 is appended, which
            // gives three records.
            list[found->second]->copyObject(props);
        } else {
            // The list gets a copy because the original belongs to the cached worklet, which goes
            // on using it.
            TRepVersionProps* copy = props->createDeepCopy();
            if (QVASSERT(copy != nullptr)) list.append(copy);
        }
    }
    return 0;
}

int TCacheManager::invalidateWorkflowsWithTask(const TRepTask* task) {
    if (!QVASSERT(task != nullptr)) return 0;
    RWTValOrderedVector<TRepositObject*> workflows(10);
    getAllObjects(workflows, CACHE_WORKFLOW);
    for (size_t i = 0; i < workflows.entries(); ++i) {
        if (!QVASSERT(workflows[i] != nullptr)) continue;
        auto* workflow = dynamic_cast<TWorkflow*>(workflows[i]);
        if (!QVASSERT(workflow != nullptr)) continue;
        // A workflow marked deleted goes with the save anyway; the live ones that run the task
        // are the ones that must be revalidated.
        if (!workflow->isValid() || workflow->isDeleted()) continue;
        const RWTValOrderedVector<TTaskInstance*>& instances = workflow->getTaskInstances();
        for (size_t k = 0; k < instances.entries(); ++k) {
            if (!QVASSERT(instances[k] != nullptr)) continue;
            if (instances[k]->getTaskId() == task->getObjectId()) {
                // One matching instance settles the workflow, so the inner loop stops here. A
                // workflow that was already invalid was passed over above and does not get the
                // second mark from this call.
                workflow->setValid(0);
                workflow->setInvalidated(1);
                break;
            }
        }
    }
    return 0;
}

int TCacheManager::isOpenInClientTool(const TRepositObject*) const {
    return 0;
}

void TCacheManager::refresh() {}

void TCacheManager::syncMappingIfOpen(const TLoaderMapping*, RWTValOrderedVector<TRepTable*>&, int) {}

void TCacheManager::syncWorkflowDependenciesIfOpen(const TWorkflow*) {}

void TCacheManager::getAllWorkletsMadeReusable(RWTPtrOrderedVector<TRepTask>&) {}

int TCacheManager::fixTaskParentIdOnFetch(TRepTask*) {
    return 0;
}

int TCacheManager::lockIfCheckedOut(TRepositObject*) {
    return 1;
}

void TCacheManager::objectKeysChanged(TRepositObject*) {}

int TCacheManager::takeChangedObjects(std::vector<TChangedObject>&) {
    return 0;
}

void TCacheManager::keepChangedObject(TRepositObject*) {}

int TCacheManager::findFKSourceDependencies(TRepSource* source,
                                            RWTPtrOrderedVector<TGenericObject>& dependents) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->findFKSourceDependencies(source, dependents);
}

int TCacheManager::findFKTargetDependencies(TRepTarget* target,
                                            RWTPtrOrderedVector<TGenericObject>& dependents) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->findFKTargetDependencies(target, dependents);
}

// A cache holds no key definitions of its own: the repository lists them.
int TCacheManager::findFKSourceDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                            int flag) {
    // Unlike the overload for a source object, this one answers -1 for a missing repository
    // without reporting it.
    TRepositoryBase* repository = getRepository();
    return repository != nullptr ? repository->fetchFKSourceDependencies(record, records, flag) : -1;
}

int TCacheManager::findFKTargetDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                            int flag) {
    TRepositoryBase* repository = getRepository();
    return repository != nullptr ? repository->fetchFKTargetDependencies(record, records, flag) : -1;
}

int TCacheManager::getAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId, int cacheOnly) {
    // A cache-only request answers 0, the success value, and leaves the list as it was: the base
    // has no keys to offer, which is not an error. A missing repository is one and gives -1.
    if (cacheOnly) return 0;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->fetchAllPriSourceKeys(keys, folderId);
}

int TCacheManager::getAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId, int cacheOnly) {
    if (cacheOnly) return 0;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->fetchAllPriTargetKeys(keys, folderId);
}

// ---- results-view references ----

void TCacheManager::addRVCacheReference(TResultsViewCache* cache) {
    if (cache == nullptr) return;
    // The list is made by the first reference, so a manager without results views carries only a
    // null pointer.
    if (!m_rvCaches) m_rvCaches = std::make_unique<RWTValOrderedVector<TResultsViewCache*>>(4);
    // The pointer is borrowed, so a view must be removed from the list before it is destroyed. One
    // added twice is listed twice, because nothing here looks for it first.
    m_rvCaches->append(cache);
}

void TCacheManager::removeRVCacheReference(TResultsViewCache* cache) {
    if (cache == nullptr) return;
    // A removal before any view was ever added is reported. After a reset the list still exists
    // but is empty, so a late removal then passes without a report.
    if (!QVASSERT(m_rvCaches != nullptr)) return;
    (void)m_rvCaches->remove(cache);  // one not listed leaves nothing to drop
}

void TCacheManager::resetRVCacheList() {
    if (!QVASSERT(m_rvCaches != nullptr)) return;
    for (TResultsViewCache* cache : *m_rvCaches) {
        if (!QVASSERT(cache != nullptr)) continue;
        // A view must not add or remove references during this call, because the loop is walking
        // that same list. It is emptied only after every view has been told.
        cache->resetCacheManager(this);
    }
    m_rvCaches->clear();
}

// ---- kinds ----

int TCacheManager::isTaskType(unsigned objectType) {
    // The list has gaps, so no range test would do: 62 and 65 are task types, 63 and 64 are not.
    return listed(kTaskTypes, objectType);
}

int TCacheManager::isWidgetType(unsigned objectType) {
    return listed(kCachemgrWidgetTypes, objectType);
}

int TCacheManager::isConnectionType(unsigned objectType) {
    return objectType >= kFirstConnectionType && objectType <= kLastConnectionType ? 1 : 0;
}

// ---- locks ----

int TCacheManager::readLockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    object = lockHolder(object);
    // The bit keeps no count: a second lock answers 1 without asking again, and a single unlock
    // then releases the object for everyone who relied on it.
    if (object->m_lockFlags & TRepositObject::LK_READ) return 1;
    // A new object is locked by its bit alone, without a call to its repository. The unlock below
    // has the matching case.
    if (object->isNew()) {
        object->m_lockFlags |= TRepositObject::LK_READ;
        return 1;
    }
    QVASSERT(object->getRepository() != nullptr);
    // For a stored object nothing here sets the bit, although readUnlockStatic goes by it; that is
    // left to the object's own readlock.
    return lockAnswer(object, object->readlock(), kMsgReadLockConflict);
}

int TCacheManager::readUnlockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    object = lockHolder(object);
    // An object that is not read-locked answers 0, as a failed unlock does, so 0 means that
    // nothing was released by this call.
    if (!(object->m_lockFlags & TRepositObject::LK_READ)) return 0;
    if (object->isNew()) {
        object->m_lockFlags &= ~static_cast<uint32_t>(TRepositObject::LK_READ);
        return 1;
    }
    return object->readunlock() == 0 ? 1 : 0;
}

void TCacheManager::forgetLocks(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    // The notice is created before the bits change and lives to the end of the function, so it
    // spans the change. No unlock is sent: this suits locks that are already gone. The execute bit
    // is left alone.
    TRepositObject::TChangeNotice notice(object);
    object->m_lockFlags &= ~static_cast<uint32_t>(TRepositObject::LK_READ | TRepositObject::LK_WRITE);
}

// The answers differ from the read lock: 0 means held, and a negative number is the refusal code.
// A positive status becomes 0, while -6 comes back as -6. The wrappers turn this into 1 and 0.
int TCacheManager::writeLockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    object = lockHolder(object);
    if (object->isLocked()) return 0;
    const int status = object->lock();
    // Any refusal, one below -5 too, leaves the object unlocked: it is passed on as it came.
    return status < 0 ? status : 0;
}

int TCacheManager::writeUnlockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    // The object's bit decides: without it no unlock is attempted and the answer is -1. With it,
    // the status of unlock is returned as it came.
    if (object->m_lockFlags & TRepositObject::LK_WRITE) return object->unlock();
    return -1;
}

// Unlike the read lock, this works on the object itself and not on a holder, and for a stored
// object it asks again even when the bit is already set.
int TCacheManager::executeLockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->isNew()) {
        object->m_lockFlags |= TRepositObject::LK_EXECUTE;
        return 1;
    }
    const int status = object->execlock();
    QVASSERT(object->getRepository() != nullptr);
    return lockAnswer(object, status, kMsgExecuteLockConflict);
}

int TCacheManager::executeUnlockStatic(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (!(object->m_lockFlags & TRepositObject::LK_EXECUTE)) return 0;
    if (object->isNew()) {
        object->m_lockFlags &= ~static_cast<uint32_t>(TRepositObject::LK_EXECUTE);
        return 1;
    }
    return object->execunlock() == 0 ? 1 : 0;
}

int TCacheManager::readLock(TRepositObject* object) {
    return readLockStatic(object);
}
int TCacheManager::readUnlock(TRepositObject* object) {
    return readUnlockStatic(object);
}
namespace {

// The type name and the display name with a space between them, used as the object of the refusal
// message.
QvUString lockedObjectName(const TRepositObject* object) {
    return object->getObjectTypeName() + u" " + object->getDispName();
}

}  // namespace

int TCacheManager::writeLock(TRepositObject* object) {
    // The folder's rights are tested before any lock is asked for, so a refusal leaves its reason
    // as the repository's error. This holds even for an object that is already locked. A null
    // object skips the test and is reported by writeLockStatic.
    if (object != nullptr && refusesWriteIn(u"The write lock", lockedObjectName(object))) return 0;
    return writeLockStatic(object) == 0 ? 1 : 0;
}
int TCacheManager::writeUnlock(TRepositObject* object) {
    return writeUnlockStatic(object) == 0 ? 1 : 0;
}
int TCacheManager::executeLock(TRepositObject* object) {
    return executeLockStatic(object);
}
int TCacheManager::executeUnlock(TRepositObject* object) {
    return executeUnlockStatic(object);
}

int TCacheManager::writeIntentLock(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (refusesWriteIn(u"The write lock", lockedObjectName(object))) return 0;
    if (object->isLocked()) return 1;
    // For these objects the lock exists only as a bit, so it is set directly, inside a notice that
    // spans the change. A lock is asked for only when the object is neither new nor marked with a
    // fake lock.
    if (object->isNew() || object->isFakeLock()) {
        TRepositObject::TChangeNotice notice(object);
        object->m_lockFlags |= TRepositObject::LK_WRITE;
        return 1;
    }
    return object->lock() == 0 ? 1 : 0;
}

int TCacheManager::writeIntentUnlock(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    // This case is tested before the write bit, so it answers 1 even when the bit was not set.
    if (object->isNew() || object->isFakeLock()) {
        TRepositObject::TChangeNotice notice(object);
        object->m_lockFlags &= ~static_cast<uint32_t>(TRepositObject::LK_WRITE);
        // The fake mark ends with the lock, so the next lock on a stored object is a real one.
        object->setFakeLock(0);
        return 1;
    }
    if (!(object->m_lockFlags & TRepositObject::LK_WRITE)) return 0;
    return object->unlock() == 0 ? 1 : 0;
}

// ---- TRepositCacheManager ----

TRepositCacheManager::~TRepositCacheManager() = default;

TRepConnection* TRepositCacheManager::getConnection(unsigned id, int cacheOnly, int, int) {
    TRepositoryBase* repository = getRepository();
    // The repository is tested first, so a missing one is reported even when the request is for
    // the cache only. This class keeps no connections, and a cache-only request therefore finds
    // none.
    if (!QVASSERT(repository != nullptr) || cacheOnly) return nullptr;
    TRepConnection* connection = nullptr;
    return repository->fetchConnection(id, connection) == 0 ? connection : nullptr;
}

TRepServerInfo* TRepositCacheManager::getServer(unsigned id, int cacheOnly, int, int) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr) || cacheOnly) return nullptr;
    TRepServerInfo* server = nullptr;
    return repository->FetchRepServerInfo(id, server) == 0 ? server : nullptr;
}

unsigned TRepositCacheManager::getConnectionId(const QvUString& name, unsigned connectionType,
                                               int cacheOnly) {
    if (cacheOnly) return 0;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return 0;
    unsigned id = 0;
    // A failed search gives 0 even if it wrote an id, so 0 can be tested as "no such connection".
    return repository->findConnectionId(name, connectionType, id) == 0 ? id : 0;
}

unsigned TRepositCacheManager::getServerId(const QvUString& name, int cacheOnly) {
    if (cacheOnly) return 0;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return 0;
    unsigned id = 0;
    return repository->findServerId(name, id) == 0 ? id : 0;
}

int TRepositCacheManager::makeConnectionNameUnique(TRepConnection* connection) {
    if (!QVASSERT(connection != nullptr)) return 0;
    QvUString name = connection->getName();
    const unsigned type = connection->getObjectType();
    // Emptied while the search runs, as for servers.
    connection->setName(QvUString());
    // Candidates are looked up under the connection's own type, so a connection of another type
    // with the same name is not asked about.
    const int result = TCacheManager::renameUnique(
        name, connection->getObjectId(),
        [this, type](const QvUString& candidate) { return getConnectionId(candidate, type, 0); });
    // The name is set again whatever the result, or a failed search would leave the connection
    // with the empty name it was given above.
    connection->setName(name);
    return result == 1 ? 1 : 0;
}

int TRepositCacheManager::makeServerNameUnique(TRepServerInfo* server) {
    if (!QVASSERT(server != nullptr)) return 0;
    QvUString name = server->getServerName();
    // Emptied while the search runs, so that a look-up answered from the registration's own
    // cache entry does not see it.
    server->setServerName(QvUString());
    // Servers are looked up by name alone, with no type to narrow the search, so a candidate must
    // be free among all of them.
    const int result =
        TCacheManager::renameUnique(name, server->getServerId(),
                                    [this](const QvUString& candidate) { return getServerId(candidate, 0); });
    server->setServerName(name);
    // Only 1 counts as success, so any other answer of the search, negative ones included, reaches
    // the caller as 0.
    return result == 1 ? 1 : 0;
}

int TRepositCacheManager::addConnection(TRepConnection*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

int TRepositCacheManager::addServer(TRepServerInfo*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

int TRepositCacheManager::readLock(TRepositObject* object) {
    return TCacheManager::readLockStatic(object);
}
int TRepositCacheManager::readUnlock(TRepositObject* object) {
    return TCacheManager::readUnlockStatic(object);
}
int TRepositCacheManager::writeLock(TRepositObject* object) {
    // Goes straight to the shared lock. The folder's read-only test of TCacheManager::writeLock is
    // not made here, because these objects do not belong to a folder.
    return TCacheManager::writeLockStatic(object) == 0 ? 1 : 0;
}
int TRepositCacheManager::writeUnlock(TRepositObject* object) {
    return TCacheManager::writeUnlockStatic(object) == 0 ? 1 : 0;
}
int TRepositCacheManager::executeLock(TRepositObject* object) {
    return TCacheManager::executeLockStatic(object);
}
int TRepositCacheManager::executeUnlock(TRepositObject* object) {
    return TCacheManager::executeUnlockStatic(object);
}

int TRepositCacheManager::listConnections(RWTPtrOrderedVector<TGenericObject>& connections,
                                          unsigned connectionType, int connectionSubtype) {
    TRepositoryBase* repository = getRepository();
    if (repository == nullptr) return -1;
    // Success is 0 here, but 1 in listServers below, so the two results cannot be tested in the
    // same way.
    return repository->listConnections(connections, connectionType, connectionSubtype) == 0 ? 0 : -1;
}

TRepConnection* TRepositCacheManager::createNewConnection(unsigned, unsigned) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

TRepServerInfo* TRepositCacheManager::createNewServer() {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

int TRepositCacheManager::listServers(RWTPtrOrderedVector<TGenericObject>& servers) {
    TRepositoryBase* repository = getRepository();
    if (repository == nullptr) return -1;
    if (repository->listServers(servers) != 0) return -1;
    // The repository answers registrations of every kind; the list hands them out as servers.
    for (TGenericObject* server : servers) {
        if (!QVASSERT(server != nullptr)) continue;
        // The loop runs over the whole list, so entries that were in it before the call are marked
        // as servers too; callers should pass an empty one.
        server->objectType = CACHE_SERVER;
        server->objectSubType = 0;
    }
    // Success is 1, also for an empty list, and failure is -1. A caller that tests for nonzero
    // would take a failure for success.
    return 1;
}

void TRepositCacheManager::updateAllViews(TUpdateObjectContext*) {
    REPOSIT_BASE_DEFAULT();
}

int TRepositCacheManager::saveToRepository(TRepServerInfo*, zostream*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

int TRepositCacheManager::saveToRepository(TRepConnection*, zostream*) {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

TCacheManager* TRepositCacheManager::getFolderCache(unsigned, int, TRepositoryBase*) {
    return nullptr;
}

const RWTPtrOrderedVector<TCacheManager>* TRepositCacheManager::getFolderCaches() {
    return nullptr;
}

// Draws through the cache manager when there is one, so that a derived cache can step in. The
// repository is asked only when no manager was given, and not as a second try after the manager
// failed.
int drawSequence(TCacheManager* cacheManager, TRepositoryBase* repository, const char* sequence,
                 unsigned count, uint32_t& first) {
    unsigned value = 0;
    int result = -1;
    if (cacheManager != nullptr)
        result = cacheManager->getNextSequence(sequence, &value, count);
    else if (repository != nullptr)
        result = repository->getNextSequence(sequence, &value, count);
    // With neither a manager nor a repository the starting value -1 is still there, so that case
    // ends here as well.
    if (result != 0) return -1;
    // Written only on success, so after a failure the caller's variable still has the value it
    // came with.
    first = value;
    return 0;
}
