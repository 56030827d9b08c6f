// The reference host's fetches and look-ups: objects read back from their archives into the
// repository that asks, a mapping as the fetch record the library asks for, a session's parts, and
// the ids the by-name look-ups find.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <unordered_set>

#include "reposit/cache/foldcache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depblder.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

// A record that borrows parts, as the repository hands them over: written with its components'
// tasks named by id, as the repository keeps them, and read back as a record of its own. The
// owner keeps the tasks, and nothing in a record would own one it carried; a task of the owner's
// own is written as a shared one while the record is, which leaves it out too. Null when the
// record cannot be written or read.
template <class Record, class Components>
static Record* refPartsById(const Record& view, const Components& components, TRepositoryBase* rep) {
    // Remembers just the tasks whose flag is turned on below, so that the reset afterwards leaves
    // alone the tasks that were reusable to begin with.
    std::vector<TRepTask*> own;
    // Components that run no task, or whose task is already reusable, are skipped. With one
    // component holding a reusable task and another a private one, only the private one is flagged
    // and listed in own.
    for (TComponentInstance* component : components)
        if (auto* runs = dynamic_cast<TComponentTaskInstance*>(component))
            if (TRepTask* task = runs->getTask(); task != nullptr && task->isReusable() == 0) {
                own.push_back(task);
                task->setReusable(1);
            }
    // Declared before the archive that points to it, so it is destroyed after the archive.
    QvArchContext byId(rep, 0);
    std::unique_ptr<QvBufferArchive> out = refNewArchiveWriter();
    out->setArchContext(&byId);
    // The outcome is held in a variable rather than acted on at once, because the flags have to be
    // put back whether or not the write succeeded. An early return here would leave the owner's
    // tasks marked reusable.
    const bool written = refWriteRoot(out.get(), view) == 0;
    for (TRepTask* task : own) task->setReusable(0);
    if (!written) return nullptr;
    std::vector<char> bytes(out->getBuffer(), out->getBuffer() + out->getSize());
    // The new record is built from the bytes alone, so it shares no part with view. Callers can
    // empty the view, or destroy the parts' owner, and the record stays valid.
    return refReadAs<Record>(bytes, rep);
}

// The stored overrides of session instance instanceId of workflow workflowId, as the repository
// hands them over, in out: null when no such instance is kept (it has none). -1, with why, when
// they are kept but cannot be handed over.
static int refStoredInstanceParts(RefSqlStore& store, unsigned workflowId, unsigned instanceId,
                                  TRepositoryBase* rep, TSessionInstanceInfo*& out, std::string& why) {
    // Cleared first, so that a return of 0 with out still null reads as "no overrides kept",
    // whatever the caller passed in.
    out = nullptr;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store, "task", workflowId, rep, &found);
    // A missing row and an unreadable one part ways here: found stays 0 for the first, which is no
    // error, while a row that exists but gives no workflow fails the cast below and returns -1
    // with why filled.
    if (!found) return 0;
    auto* workflow = dynamic_cast<TWorkflow*>(object.get());
    if (workflow == nullptr) {
        why = "the stored workflow " + std::to_string(workflowId) + " cannot be read";
        return -1;
    }
    // An id that is unknown and an id that belongs to some other kind of task instance both give
    // null here, and both count as having no overrides.
    auto* instance = dynamic_cast<TSessionInstance*>(workflow->findInstanceById(instanceId));
    if (instance == nullptr) return 0;
    TSessionInstanceInfo view;  // borrows the instance's parts while it is written
    for (TComponentInstance* component : instance->getComponents()) view.getComponents().insert(component);
    for (TRepSessionExtension* extension : instance->getExtensions()) view.getExtensions().insert(extension);
    // The copy is made while object still holds the workflow. The workflow, and the instance with
    // it, is destroyed on return, so handing out the instance's own parts would leave the caller
    // with dangling pointers.
    out = refPartsById(view, instance->getComponents(), rep);
    // Emptied before the result is looked at, so that the success and the failure path both leave
    // the view holding none of the instance's parts when it goes out of scope.
    view.getComponents().clear();
    view.getExtensions().clear();
    if (out != nullptr) return 0;
    why = "the overrides of session instance " + std::to_string(instanceId) + " of workflow " +
          std::to_string(workflowId) + " cannot be handed over";
    return -1;
}

// The parts of session as the repository hands them over: a record of their own, read from the
// parts' archive form; the session keeps its own.
static TSessionInfo* refSessionParts(TSessionTask* session, TRepositoryBase* rep) {
    // The record borrows the session's parts while it is written, and forgets them afterwards.
    TSessionInfo view;
    // The four kinds of part are gathered by pointer only; the duplication happens in
    // refPartsById. A kind added here also has to be cleared below, or the view would still hold
    // the session's own objects when it is destroyed.
    for (TComponentInstance* component : session->getComponents()) view.getComponents().insert(component);
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
        view.getSessWidgetInstances().insert(instance);
    for (TRepSessionExtension* extension : session->getSessionExtensions())
        view.getSessionExtensions().insert(extension);
    for (TSessFileRef* reference : session->getFileRefs()) view.getFileRefs().insert(reference);
    // Only the components are passed along as the second argument, since they are the parts
    // searched for private tasks to flag during the write. The result is null when the parts
    // cannot be written or read back.
    TSessionInfo* parts = refPartsById(view, session->getComponents(), rep);
    view.getComponents().clear();
    view.getSessWidgetInstances().clear();
    view.getSessionExtensions().clear();
    view.getFileRefs().clear();
    return parts;
}

// The stored parts of session id; null when no such session is kept.
static TSessionInfo* refStoredSessionParts(RefSqlStore& store, unsigned id, TRepositoryBase* rep) {
    std::unique_ptr<TObject> object = refReadArchive(store, "task", id, rep);
    // The cast gives null both for a missing row and for a stored task of another kind, so a
    // workflow's id yields null as well. The session read here is dropped on return, and the
    // caller gets the separate record.
    auto* session = dynamic_cast<TSessionTask*>(object.get());
    return session != nullptr ? refSessionParts(session, rep) : nullptr;
}

// ---- logged operations ----

int TRefRepository::fetchFolder(unsigned folderId, TRepFolder* folder) {
    // This is the pattern of the operations below: hostCall comes first, with the arguments as
    // they arrived, and a non-zero answer goes straight back to the caller without the stored data
    // being consulted.
    const int rc = hostCall("fetchFolder", {refArg(folderId), refArg(folder)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // The row is read through the public fetchFolderById, which makes a hostCall of its own, so
    // one successful fetch of a kept folder passes through hostCall under both names, fetchFolder
    // first.
    if (folder == nullptr || fetchFolderById(folderId, folder) != 0) return -1;
    // The rights are filled in after the id, name and frozen state, so a failure here leaves the
    // folder with its row data set although the fetch is refused.
    if (readFolderRights(folderId, *folder) < 0)
        return refuse("fetchFolder", "the rights of folder " + std::to_string(folderId) +
                                         " could not be read: " + store().lastError());
    return 0;
}

// Sets the name alone; the id and frozen state stay as the caller had them, unlike in
// fetchFolderById. A null folder is not refused here: the hostCall answer is returned and no name
// is looked up.
int TRefRepository::getProjInfo(unsigned folderId, TRepFolder* folder) {
    const int rc = hostCall("getProjInfo", {refArg(folderId), refArg(folder)});
    if (rc != 0 || folder == nullptr) return rc;
    QvUString name;
    if (heldFolderName(folderId, name) != 0)
        return refuse("getProjInfo", "folder " + std::to_string(folderId) + " is not in this repository");
    folder->setFolderName(name);
    return 0;
}

int TRefRepository::listFolders(RWTPtrOrderedVector<TRepFolder>& folders, int hostOption) {
    // The return value is a number of folders, not a status, so a non-zero answer from hostCall
    // turns into "no folders" instead of being passed on.
    if (hostCall("listFolders", {refArg(folders), refArg(hostOption)}) != 0) return 0;
    int count = 0;
    eachStoredFolder([&](unsigned id, const QvUString& name, uint32_t frozenState) {
        // Allocated per stored folder and handed over through the list. Nothing here deletes them,
        // so releasing them falls to whoever holds the list.
        auto* folder = new TRepFolder;
        folder->setFolderId(id);
        folder->setFolderName(name);
        folder->setFrozenState(frozenState);
        folders.append(folder);
        // Counts what this call appended, which differs from the length of the list if the
        // caller's list was not empty.
        ++count;
    });
    return count;
}

int TRefRepository::findFolderIdByName(const QvUChar* name, unsigned& id) {
    const int rc = hostCall("findFolderIdByName", {refArg(name), refArg(id)});
    if (rc != 0) return rc;
    // Reset so that an unknown name gives 0. The method returns 0 in that case as well, so a
    // caller has to test id, not the return value, to learn whether the folder exists.
    id = 0;
    const QvUString wanted(name);
    bool found = false;
    eachStoredFolder([&](unsigned folderId, const QvUString& stored, uint32_t) {
        // The comparison ignores case and the first match wins; later folders are still visited
        // but no longer change id. With "Sales" and "SALES" both stored, asking for "sales" gives
        // whichever eachStoredFolder visits first.
        if (!found && stored.equalsIgnoreCase(wanted)) {
            id = folderId;
            found = true;
        }
    });
    return 0;
}

int TRefRepository::fetchFolderById(unsigned folderId, TRepFolder* folder) {
    const int rc = hostCall("fetchFolderById", {refArg(folderId), refArg(folder)});
    if (rc != 0) return rc;
    // Tested after hostCall, so a request with no folder still goes through it before being
    // refused.
    if (folder == nullptr) return refuse("fetchFolderById", "it was given no folder");
    QvUString name;
    uint32_t frozenState = 0;
    // The row is read into locals and copied over only on success, so a refused fetch leaves the
    // caller's folder unchanged.
    if (readFolderRow(folderId, name, frozenState) != 0)
        return refuse("fetchFolderById", "folder " + std::to_string(folderId) + " is not in this repository");
    folder->setFolderId(folderId);
    folder->setFolderName(name);
    folder->setFrozenState(frozenState);
    return 0;
}

unsigned TRefRepository::getSourceDBDId(unsigned sourceId) {
    // The int answer is used as the id itself, not as a status. It counts only when no objects are
    // kept; otherwise the table below decides and this value is dropped.
    const auto scripted = static_cast<unsigned>(hostCall("getSourceDBDId", {refArg(sourceId)}));
    if (!m_keepsObjects) return scripted;
    // Stays 0 when the source has no row, so 0 is what a caller sees for an unknown source.
    unsigned dbdId = 0;
    store().exec(
        "SELECT DBD_ID FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{sourceId}},
        [&dbdId](const RefSqlRow& row) { dbdId = static_cast<unsigned>(std::get<int64_t>(row[0])); });
    return dbdId;
}

int TRefRepository::mappingExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("mappingExists", {refArg(id), refArg(version), refArg(refTime)});
    // The condition groups as (result != 0 || !m_store) ? result : stored. A non-zero answer
    // therefore stands, and without a store the answer is 0. The stored check goes by id alone:
    // version and refTime reach hostCall but do not narrow it.
    return result != 0 || !m_store ? result : store().hasArchive("mapping", id);
}

int TRefRepository::sourceExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("sourceExists", {refArg(id), refArg(version), refArg(refTime)});
    if (result != 0 || !m_store) return result;
    // A source counts as existing when it is listed in the table that ties sources to definitions,
    // the same one getSourceDBDId reads, rather than by an archive under its own id.
    int found = 0;
    store().exec("SELECT 1 FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{id}},
                 [&found](const RefSqlRow&) { found = 1; });
    return found;
}

int TRefRepository::targetExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("targetExists", {refArg(id), refArg(version), refArg(refTime)});
    // Works like mappingExists, on the "target" archives; the version asked for again plays no
    // part in the stored check.
    return result != 0 || !m_store ? result : store().hasArchive("target", id);
}

int TRefRepository::widgetExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("widgetExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("widget", id);
}

int TRefRepository::cubeExists(unsigned id, unsigned version, unsigned refTime) {
    // The answer of hostCall is the whole answer for cubes, and likewise for dimensions and
    // mapplets below: the store is not asked about them, even when it holds objects.
    return hostCall("cubeExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::dimensionExists(unsigned id, unsigned version, unsigned refTime) {
    return hostCall("dimensionExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::mappletExists(unsigned id, unsigned version, unsigned refTime) {
    return hostCall("mappletExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::taskExists(unsigned id, unsigned version, unsigned refTime) {
    const int rc = hostCall("taskExists", {refArg(id), refArg(version), refArg(refTime)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // A kept repository holds the task when it keeps its row.
    std::vector<char> bytes;
    // A non-zero result from getArchive means that the row is there. The bytes are read only for
    // that test and dropped, so a task whose archive cannot be decoded still counts as existing.
    return store().getArchive("task", id, bytes) != 0 ? 1 : 0;
}

int TRefRepository::schedulerExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("schedulerExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("scheduler", id);
}

int TRefRepository::isSessionConfigInRepository(unsigned id, unsigned version, unsigned refTime) {
    const int result =
        hostCall("isSessionConfigInRepository", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("sessionconfig", id);
}

int TRefRepository::listConnections(RWTPtrOrderedVector<TGenericObject>& out, unsigned objectType, int flag) {
    // The return value is a status here, and the connections travel in out. A list that is not
    // empty after this call is left exactly as it is, so stored connections are not mixed into it.
    const int rc = hostCall("listConnections", {refArg(out), refArg(objectType), refArg(flag)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    // The kept connections of that type, in the order they were saved; each summary names its
    // subtype, read from the connection itself.
    std::vector<std::pair<unsigned, std::string>> kept;
    // Connections are filed under subject 0, that is, under no folder. findConnectionId relies on
    // the same convention, so both would have to change together.
    store().exec(
        "SELECT OBJECT_ID, NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE = ? "
        "ORDER BY ROWID",
        {int64_t{objectType}}, [&kept](const RefSqlRow& row) {
            // Only ids and names are gathered while the query runs; the archives are read in the
            // loop below, after exec has returned.
            kept.emplace_back(static_cast<unsigned>(std::get<int64_t>(row[0])),
                              std::get<std::string>(row[1]));
        });
    for (const auto& [id, name] : kept) {
        std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this);
        const auto* connection = dynamic_cast<const TRepConnection*>(object.get());
        // A name row whose archive is missing or does not hold a connection is left out of the
        // list, and the call still succeeds.
        if (connection == nullptr) continue;
        // The connection read above is freed at the end of the pass, so the summary gets its own
        // values and keeps no pointer into it.
        auto* summary = new TGenericObject;  // the caller's
        summary->id = id;
        summary->objectType = objectType;
        summary->objectSubType = connection->getObjectSubType();
        summary->name = QvUString(name.c_str());
        out.append(summary);
    }
    return 0;
}

int TRefRepository::fetchDependencyInfo(unsigned objectId, unsigned objectType, unsigned folderId,
                                        int isShortcut, TDependencyInfo*& out) {
    const int result = hostCall("fetchDependencyInfo", {refArg(objectId), refArg(objectType),
                                                        refArg(folderId), refArg(isShortcut), refArg(out)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    // Read with no repository passed in, unlike the other fetches, which pass this one.
    std::unique_ptr<TObject> object = refReadArchive(store(), "dependency", objectId, nullptr, &found);
    // Nothing stored is a success with out untouched, so the caller has to set out to null
    // beforehand to tell the two cases apart.
    if (!found) return 0;
    auto* info = dynamic_cast<TDependencyInfo*>(object.get());
    if (info == nullptr) return -1;
    // Ownership passes to the caller only after the cast has succeeded. Released earlier, an
    // object of the wrong type would leak on the -1 path; not released at all, out would point to
    // a destroyed object. The other fetches that read archives follow the same order.
    object.release();
    out = info;
    return 0;
}

int TRefRepository::fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                              TRepositObject*& out, eQVShortCutMode mode) {
    const int result = hostCall("fetchTask", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                              refArg(out), refArg(mode)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    // The version goes to the reader here, whereas taskExists ignores it, so a task can exist by
    // id and still not be found in the version asked for.
    std::unique_ptr<TObject> object = refReadArchive(store(), "task", id, this, &found, version);
    // A task that is not stored returns 0 with out unchanged, while one that is stored but
    // unreadable is refused. Callers must check out as well as the result.
    if (!found) return 0;
    auto* task = dynamic_cast<TRepositObject*>(object.get());
    if (task == nullptr)
        return refuse("fetchTask", "the stored task " + std::to_string(id) + " of folder " +
                                       std::to_string(folderId) + " cannot be read");
    object.release();
    // From here on the task is a bare pointer with no guard, and the steps below have no error
    // return, so it reaches out in the end.
    task->changeReposit(this);
    // A workflow whose contents are kept apart comes as its header, and fetchWorkflowPart hands
    // the contents over; one kept whole comes complete.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task);
        m_keepsObjects && workflow != nullptr && workflow->isFetched() == 0) {
        // Used only to find out whether a separate "workflow" archive exists. If one does, the
        // deep contents are cleared and fetchWorkflowPart later reads that same archive; if none
        // does, nothing more is to come and the workflow is marked as fetched.
        std::vector<char> part;
        if (store().getArchive("workflow", id, part) != 0)
            workflow->clearDeepFetchedInfo();
        else
            workflow->setFetched(1);
    }
    // A session comes as stored, not yet opened: its parts are bound to its mapping only when it
    // is opened whole, which builds them afresh from the stored ones. So does a session that a
    // workflow carries with an instance of it.
    if (auto* session = dynamic_cast<TSessionTask*>(task); m_keepsObjects && session != nullptr)
        session->setFetched(0);
    // Instances that are null or have no task give a null pointer to the cast, so they are passed
    // over along with tasks that are not sessions.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task); m_keepsObjects && workflow != nullptr)
        for (TTaskInstance* instance : workflow->getTaskInstances())
            if (auto* session =
                    dynamic_cast<TSessionTask*>(instance != nullptr ? instance->getTask() : nullptr))
                session->setFetched(0);
    // A workflow's reusable scheduler is a row of its own: the workflow names it by id, and the
    // fetch finds it in the folder (the archive carried a copy). Fetched for a folder's cache, the
    // workflow takes that cache's scheduler, which the cache owns; fetched on its own, it keeps
    // the id alone.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task); m_keepsObjects && workflow != nullptr &&
                                                         workflow->m_scheduler != nullptr &&
                                                         workflow->m_scheduler->isReusable()) {
        // The archived copy goes first and the pointer is nulled, so that if no cache is present,
        // or the workflow names no scheduler id, it ends up with no scheduler rather than a
        // deleted one.
        delete workflow->m_scheduler;
        workflow->m_scheduler = nullptr;
        // Null when the workflow is not being fetched for a folder's cache. The cache keeps
        // ownership of what it returns, so the workflow must not delete the scheduler it is given
        // below.
        auto* cache = static_cast<TCacheManager*>(getCacheManager());
        if (cache != nullptr && workflow->m_schedulerId != 0)
            workflow->m_scheduler = cache->getScheduler(workflow->m_schedulerId, 0, 0, 0, 1, 1);
    }
    // So is its reusable suspension e-mail, which a session instance of the workflow may run as
    // well: fetched for a folder's cache, both run that cache's task, and the copy goes.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task); m_keepsObjects && workflow != nullptr &&
                                                         workflow->m_emailTask != nullptr &&
                                                         workflow->m_emailTask->isReusable()) {
        // The order is the reverse of the scheduler's: the copy is kept until a replacement is in
        // hand. Without a cache, or without a matching task in it, the workflow goes on using the
        // archived copy.
        auto* cache = static_cast<TCacheManager*>(getCacheManager());
        TRepTask* copy = workflow->m_emailTask;
        TRepTask* shared = cache != nullptr ? cache->getTask(copy->getObjectId(), 0, 0, 0, 1, 1, 0) : nullptr;
        // Three things must hold before the swap: the cache has the task, it is not the very
        // object held now, which would otherwise be deleted below while still in use, and it is of
        // the same task type.
        if (shared != nullptr && shared != copy && shared->getTaskType() == copy->getTaskType()) {
            // The set identifies the copy by its address, so it has to be used while the copy is
            // still alive.
            const std::unordered_set<const TRepositObject*> copies{copy};
            // The session instances are switched over before the copy is deleted; one that still
            // ran the copy afterwards would hold a dangling pointer. The lambda answers with the
            // shared task whichever task it is asked about.
            for (TTaskInstance* instance : workflow->getTaskInstances())
                if (auto* session = dynamic_cast<TSessionInstance*>(instance))
                    session->runFolderTasks(copies, [shared](const TRepTask&) { return shared; });
            workflow->m_emailTask = shared;
            delete copy;
        }
    }
    // Comes after the replacements above, so the marks are cleared on the task in the state in
    // which it is handed out.
    if (m_keepsObjects) refSettleFetched(task);
    out = task;
    return 0;
}

int TRefRepository::fetchScheduler(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                                   TRepositObject*& out, eQVShortCutMode mode) {
    const int rc = hostCall("fetchScheduler", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                               refArg(out), refArg(mode)});
    if (rc != 0 || !m_keepsObjects) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "scheduler", id, this, &found, version);
    auto* scheduler = dynamic_cast<TRepositObject*>(object.get());
    // A scheduler that is not stored and one that cannot be read both end here with -1, since a
    // null object fails the cast too. fetchTask, by contrast, reports a missing row as 0.
    if (scheduler == nullptr) return -1;
    object.release();
    scheduler->changeReposit(this);
    refSettleFetched(scheduler);
    out = scheduler;
    return 0;
}

int TRefRepository::fetchConnection(unsigned id, TRepConnection*& out) {
    const int rc = hostCall("fetchConnection", {refArg(id), refArg(out)});
    if (rc != 0 || !m_keepsObjects) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this, &found);
    auto* connection = dynamic_cast<TRepConnection*>(object.get());
    // As for schedulers, a missing connection is an error and not an empty success. The read takes
    // no version, because the caller supplies none.
    if (connection == nullptr) return -1;
    object.release();
    connection->changeReposit(this);
    out = connection;
    return 0;
}

int TRefRepository::fetchConnectionByName(const QvUString& name, unsigned objectType, TRepConnection*& out) {
    // Only hostCall answers this look-up; kept connections are not searched by name here.
    // findConnectionId followed by fetchConnection is the route that reads the store.
    return hostCall("fetchConnectionByName", {refArg(name), refArg(objectType), refArg(out)});
}

int TRefRepository::fetchSessionConfig(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                                       unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) {
    const int rc =
        hostCall("fetchSessionConfig", {refArg(folderId), refArg(id), refArg(objectType), refArg(version),
                                        refArg(refTime), refArg(out), refArg(mode)});
    // An object that is already in out is kept and the store is not read, so it is neither
    // replaced nor leaked.
    if (rc != 0 || !m_keepsObjects || out != nullptr) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "sessionconfig", id, this, &found, version);
    // rc is 0 at this point: a configuration that is not stored is a success with out still null,
    // while a stored one that cannot be read gives -1 below.
    if (!found) return rc;
    auto* config = dynamic_cast<TRepositObject*>(object.get());
    if (config == nullptr) return -1;
    object.release();
    config->changeReposit(this);
    refSettleFetched(config);
    out = config;
    return 0;
}

int TRefRepository::fetchObjectOfType(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                                      unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) {
    // Only session configurations are looked up further. For other types the hostCall answer is
    // final and out is left as it was. The hand-over to fetchSessionConfig makes a second
    // hostCall, under that method's name.
    const int rc =
        hostCall("fetchObjectOfType", {refArg(folderId), refArg(id), refArg(objectType), refArg(version),
                                       refArg(refTime), refArg(out), refArg(mode)});
    // A session configuration is kept whole, as fetchSessionConfig reads it.
    if (rc == 0 && out == nullptr && objectType == kRefSessionConfigType)
        return fetchSessionConfig(folderId, id, objectType, version, refTime, out, mode);
    return rc;
}

int TRefRepository::fetchSessionTaskOnly(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                                         TSessionTask*& out, eQVShortCutMode mode) {
    // The caller gets the hostCall answer and whatever is already in out; the store is not read.
    // fetchTask is the method that reads a stored session.
    return hostCall("fetchSessionTaskOnly", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                             refArg(out), refArg(mode)});
}

int TRefRepository::fetchSessionInfo(unsigned folderId, unsigned id, unsigned version, eQVShortCutMode mode,
                                     TSessionInfo*& out) {
    const int rc = hostCall("fetchSessionInfo",
                            {refArg(folderId), refArg(id), refArg(version), refArg(mode), refArg(out)});
    if (rc == 0 && out == nullptr && m_keepsObjects) {
        // Parts that fetchSessionComplete has set aside for this session take precedence over the
        // stored ones, as they come from the session object being completed.
        if (auto it = m_sessionPartsInFetch.find(id); it != m_sessionPartsInFetch.end()) {
            // Taken out of the map's owning pointer before the entry is erased, because erasing
            // first would destroy the record. The parts are thus handed out once; a second request
            // for the same id reads the store.
            out = it->second.release();
            m_sessionPartsInFetch.erase(it);
        } else {
            out = refStoredSessionParts(store(), id, this);
        }
    }
    // Guarantees a record whenever the answer is 0. A session with no stored parts, or a host that
    // keeps nothing, gives an empty one that the caller owns.
    if (rc == 0 && out == nullptr) out = new TSessionInfo;
    return rc;
}

int TRefRepository::fetchSessionComplete(unsigned id, unsigned version, unsigned folderId,
                                         TSessionTask* session, eQVShortCutMode mode, zostream* log) {
    // A session kept whole comes with its stored parts but not complete: they are what the
    // repository hands over as stored, and the session is built afresh from its mapping.
    if (m_keepsObjects && session != nullptr && session->isFetched() == 0 &&
        (!session->getComponents().empty() || !session->getSessWidgetInstances().isEmpty() ||
         !session->getSessionExtensions().isEmpty() || !session->getFileRefs().isEmpty())) {
        // The copy is made before anything is destroyed, so if it fails the session still has its
        // parts and -1 is returned with the session unchanged.
        TSessionInfo* parts = refSessionParts(session, this);
        if (parts == nullptr) return -1;
        // Filed by session id for fetchSessionInfo, which looks here first. After the next line
        // this record is the only place where the session object's previous parts survive.
        m_sessionPartsInFetch[id].reset(parts);
        // Safe to do only because the record above was rebuilt from bytes and shares nothing with
        // the session. The base fetch then starts from a session without parts.
        session->destroySessionParts(session);
    }
    const int result = TRepositoryBase::fetchSessionComplete(id, version, folderId, session, mode, log);
    // Drops the record if nobody took it while the base call ran. Left in place, it would be
    // handed to a later, unrelated fetchSessionInfo for this id in place of the stored parts.
    m_sessionPartsInFetch.erase(id);
    return result;
}

int TRefRepository::fetchSessionInstanceInfo(unsigned folderId, unsigned key1, unsigned key2,
                                             unsigned refTime, unsigned key3, TSessionInstance* instance,
                                             TSessionInstanceInfo*& out) {
    const int rc =
        hostCall("fetchSessionInstanceInfo", {refArg(folderId), refArg(key1), refArg(key2), refArg(refTime),
                                              refArg(key3), refArg(instance), refArg(out)});
    if (rc != 0 || out != nullptr || !m_keepsObjects) return rc;
    std::string why;
    // key1 serves as the workflow's id and key3 as the instance's id within it. key2 and refTime
    // go to hostCall only, so the stored look-up does not depend on them.
    if (refStoredInstanceParts(store(), key1, key3, this, out, why) != 0)
        return refuse("fetchSessionInstanceInfo", why);
    // An instance stored without overrides of its own has an empty record.
    if (out == nullptr) out = new TSessionInstanceInfo;
    // On this path out is set: either the stored overrides or the empty record made just above, so
    // the caller need not test it for null.
    return 0;
}

int TRefRepository::fetchSessionInstanceShallow(unsigned folderId, unsigned key1, unsigned key2,
                                                unsigned refTime, unsigned key3, TSessionInstance* instance) {
    // Like the deep variant below, this returns what hostCall says and leaves the instance as it
    // is; stored overrides are handed out through fetchSessionInstanceInfo.
    return hostCall("fetchSessionInstanceShallow", {refArg(folderId), refArg(key1), refArg(key2),
                                                    refArg(refTime), refArg(key3), refArg(instance)});
}

int TRefRepository::fetchSessionInstanceDeep(unsigned folderId, unsigned key1, unsigned key2,
                                             unsigned refTime, unsigned key3, TSessionInstance* instance) {
    return hostCall("fetchSessionInstanceDeep", {refArg(folderId), refArg(key1), refArg(key2),
                                                 refArg(refTime), refArg(key3), refArg(instance)});
}

int TRefRepository::findSourceId(const QvUString& name, const QvUString& dbdName, unsigned& id,
                                 unsigned& out2, unsigned& out3, QvUString& textOut, int c1, int c2, int c3) {
    const int rc =
        hostCall("findSourceId", {refArg(name), refArg(dbdName), refArg(id), refArg(out2), refArg(out3),
                                  refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    // Runs whatever hostCall answered, and its outcome does not alter rc, so the caller learns the
    // result from id. 1 is the object type for sources; the definition's name goes along as a
    // further key, while the other look-ups here pass null.
    findStored(1, name, &dbdName, id);
    return rc;
}

int TRefRepository::findTargetId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                 QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findTargetId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                             refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    // 2 is the type code for targets, the same one that fetchMappingInfo's records and
    // multiObjFetchOnly go by. out2, out3 and textOut are not passed on, so the stored look-up
    // concerns id alone.
    findStored(2, name, nullptr, id);
    return rc;
}

int TRefRepository::findMappingId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                  QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findMappingId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                              refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    // Mappings are looked up under type 21. As for targets, the search is made even when hostCall
    // answered with an error, and rc is returned unchanged.
    findStored(21, name, nullptr, id);
    return rc;
}

int TRefRepository::findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id, unsigned& out2,
                                 unsigned& out3, QvUString& textOut, int c1, int c2, int c3) {
    const int rc =
        hostCall("findWidgetId", {refArg(name), refArg(widgetType), refArg(id), refArg(out2), refArg(out3),
                                  refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    // The widget type itself is the object type searched, so the same name under another widget
    // type is a different entry.
    findStored(widgetType, name, nullptr, id);
    return rc;
}

int TRefRepository::findMappletId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                  QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findMappletId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                              refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(44, name, nullptr, id);
    return rc;
}

int TRefRepository::findTaskId(const QvUString& name, unsigned taskType, unsigned& id, unsigned& out2,
                               unsigned& out3, QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findTaskId", {refArg(name), refArg(taskType), refArg(id), refArg(out2),
                                           refArg(out3), refArg(textOut), refArg(c1), refArg(c2)});
    // The task type takes the place of a fixed code, so a session and a workflow of the same name
    // are separate entries, and asking with the wrong type does not find the task.
    findStored(taskType, name, nullptr, id);
    return rc;
}

int TRefRepository::findSessionConfigId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                        QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findSessionConfigId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                                    refArg(textOut), refArg(c1), refArg(c2)});
    // Unlike the look-ups above, this one consults the store only after a zero answer and only
    // when objects are kept, so an error from hostCall leaves id alone.
    if (rc == 0 && m_keepsObjects) findStored(kRefSessionConfigType, name, nullptr, id);
    return rc;
}

int TRefRepository::findSchedulerId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                    QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findSchedulerId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                                refArg(textOut), refArg(c1), refArg(c2)});
    if (rc == 0 && m_keepsObjects) findStored(69, name, nullptr, id);
    return rc;
}

int TRefRepository::getObjectIdByName(const QvUString& name, unsigned objectType, unsigned& id) {
    const int rc = hostCall("getObjectIdByName", {refArg(name), refArg(objectType), refArg(id)});
    // The caller's objectType goes straight through as the kind to search, with no definition
    // name; a source found this way is therefore picked by its name alone.
    findStored(objectType, name, nullptr, id);
    return rc;
}

int TRefRepository::findConnectionId(const QvUString& name, unsigned objectType, unsigned& id) {
    const int rc = hostCall("findConnectionId", {refArg(name), refArg(objectType), refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // The connection saved first wins if several share the type and name. When none matches, the
    // callback does not run and id keeps the value it came with, although the method returns 0.
    store().exec(
        "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE = ? AND NAME = ? "
        "ORDER BY ROWID LIMIT 1",
        {int64_t{objectType}, name.toUtf8()},
        [&id](const RefSqlRow& row) { id = static_cast<unsigned>(std::get<int64_t>(row[0])); });
    return 0;
}

int TRefRepository::getDefaultSessionConfigId(unsigned folderId, unsigned& configId, unsigned& out2,
                                              unsigned& out3) {
    // A configId that is not 0 after this call is left alone; the table is asked only when the id
    // is still 0.
    const int rc = hostCall("getDefaultSessionConfigId",
                            {refArg(folderId), refArg(configId), refArg(out2), refArg(out3)});
    // A kept folder's default session configuration is the one saved as its default.
    if (rc == 0 && configId == 0 && m_keepsObjects &&
        store().exec("SELECT CONFIG_ID FROM REF_DEFAULT_CONFIG WHERE SUBJECT_ID = ?", {int64_t{folderId}},
                     [&configId](const RefSqlRow& row) {
                         // A NULL column holds no int64_t, so get_if gives null and configId stays
                         // 0; std::get would throw there.
                         if (const auto* id = std::get_if<int64_t>(&row[0]))
                             configId = static_cast<unsigned>(*id);
                     }) != 0)
        return -1;
    // A folder without a stored default ends here with 0 and configId 0; only a failed query gives
    // -1.
    return rc;
}

TMapFetchInfo* TRefRepository::storedMappingInfo(unsigned mappingId) {
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "mapping", mappingId, this, &found);
    auto* mapping = dynamic_cast<TLoaderMapping*>(object.get());
    // Null covers both a missing mapping and an archive that holds something else; in the second
    // case object still owns what was read and frees it.
    if (!found || mapping == nullptr) return nullptr;
    object.release();
    auto info = std::make_unique<TMapFetchInfo>();
    // From here on the record refers to the mapping, and the steps below move parts of it into the
    // record's own lists.
    info->m_mapping = mapping;
    mapping->changeReposit(this);
    refSettleFetched(mapping);  // stored as saved, like every other fetched object
    // The definitions travelled by id (the archive leaves a placeholder per definition); the
    // fetch asks for them.
    info->m_dbdIds = new RWTValOrderedVector<uint32_t>(mapping->m_dbdList.entries() + 1);
    // Turns the placeholders into a list of ids in the same order. Two placeholders with ids 7 and
    // 9 leave m_dbdIds as 7, 9, and both placeholders are deleted once their id has been read.
    for (TRepDBD* placeholder : mapping->m_dbdList) {
        info->m_dbdIds->append(placeholder->getObjectId());
        delete placeholder;
    }
    // The list still holds the addresses of the deleted placeholders, so it is emptied before
    // anyone can follow them.
    mapping->m_dbdList.clear();
    // The targets' instances stay with the mapping, the rest come as the record's list.
    RWTValOrderedVector<TWidgetInstance*> all = mapping->m_widgetInstances.list();
    // The instances were copied into all first; this empties the mapping's own collection so that
    // the loop can share them out anew without entering a target twice.
    mapping->m_widgetInstances.clear();
    info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(all.entries() + 1);
    for (TWidgetInstance* instance : all) {
        if (instance == nullptr) continue;
        // Type 2 marks a target. With instances of types 2, 11 and 2, the two targets go back into
        // the mapping and the third instance goes to the record's list; null entries are dropped.
        if (instance->getWidgetType() == 2)
            mapping->add(instance);
        else
            info->m_instances->append(instance);
    }
    // The caller owns the record from here on.
    return info.release();
}

int TRefRepository::fetchMappingInfo(unsigned mappingId, unsigned version, unsigned refTime,
                                     eQVShortCutMode mode, int mappletFlag, unsigned lockType,
                                     TMapFetchInfo*& out) {
    // out is not among the arguments passed to hostCall, unlike in most fetches. A mapping source
    // set on the host takes precedence over the store when the answer is 0.
    const int result = hostCall("fetchMappingInfo", {refArg(mappingId), refArg(version), refArg(refTime),
                                                     refArg(mode), refArg(mappletFlag), refArg(lockType)});
    if (result == 0 && m_mappingInfoSource)
        out = m_mappingInfoSource(mappingId);
    else if (result == 0 && m_keepsObjects)
        out = storedMappingInfo(mappingId);
    // The result stays 0 even when the source or the store had no such mapping, in which case out
    // is null; callers have to test both.
    return result;
}

int TRefRepository::readShortCuts(unsigned folderId, const std::vector<int64_t>& kinds, unsigned id,
                                  RWTPtrOrderedVector<TRepShortCut>& out) {
    // Without a store there are no shortcuts to read, which counts as success with nothing
    // appended.
    if (!m_store) return 0;
    // The conditions and args grow in step, as the values are bound by position. Folder 5, id 12
    // and kinds 1 and 2 give "SUBJECT_ID = ? AND OBJECT_ID = ? AND OBJECT_TYPE IN (?, ?)" with 5,
    // 12, 1, 2.
    std::string sql = "SELECT BODY FROM REF_SHORTCUT WHERE SUBJECT_ID = ?";
    std::vector<RefSqlValue> args{int64_t{folderId}};
    // An id of 0 means no restriction by object, so 0 cannot be used to ask for one particular
    // object.
    if (id != 0) {
        sql += " AND OBJECT_ID = ?";
        args.push_back(int64_t{id});
    }
    // An empty list of kinds means all kinds. The whole clause is left out then, rather than
    // written with an empty pair of brackets that would select nothing or fail.
    if (!kinds.empty()) {
        sql += " AND OBJECT_TYPE IN (";
        for (size_t i = 0; i < kinds.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
            args.push_back(kinds[i]);
        }
        sql += ")";
    }
    sql += " ORDER BY ROWID";
    int unreadable = 0;
    const int rc = store().exec(sql, args, [&](const RefSqlRow& row) {
        const auto* body = std::get_if<std::vector<char>>(&row[0]);
        std::vector<char> bytes = body != nullptr ? *body : std::vector<char>();
        // A NULL or empty body counts as unreadable without being given to the reader.
        TRepShortCut* shortcut = bytes.empty() ? nullptr : refReadAs<TRepShortCut>(bytes, this);
        if (shortcut == nullptr) {
            // The row is counted and the scan goes on, so the message below can give the full
            // number of unreadable shortcuts.
            ++unreadable;
            return;
        }
        refSettleFetched(shortcut);
        // Readable shortcuts are appended even if the call fails in the end. Callers that give up
        // on an error have to destroy what has gathered in the list, as attachStoredShortCut and
        // fetchShortCut do.
        out.append(shortcut);
    });
    if (rc != 0) return -1;
    if (unreadable != 0)
        return refuse("fetchShortCuts", std::to_string(unreadable) + " stored shortcut(s) of folder " +
                                            std::to_string(folderId) + " cannot be read back");
    return 0;
}

namespace {

// Takes the stored record of a shortcut: the carrying object shows the shortcut's name and
// comments, and the record holds the referenced object's.
void carryShortCut(TRepTable& table, TRepShortCut* record) {
    // Both texts are copied before the record is overwritten, as this is a swap. A record named
    // "S_ORDERS" for a table named "ORDERS" ends with the table called "S_ORDERS" and the record
    // holding "ORDERS".
    const QvUString name = record->m_name, comments = record->m_comments;
    record->m_name = table.getName();
    record->m_comments = table.getDescription();
    table.setName(name);
    table.setDescription(comments);
    // The table refers to the record from now on, which is also what makes attachStoredShortCut
    // skip a table that has been through here already.
    table.setShortcutObject(record);
}

}  // namespace

int TRefRepository::attachStoredShortCut(TRepTable& table) {
    // The folder the repository is working in. Shortcuts are looked for there, not in the folder
    // that the table belongs to.
    const unsigned folder = getProjId();
    auto* source = dynamic_cast<TRepSource*>(&table);
    const bool isTarget = dynamic_cast<TRepTarget*>(&table) != nullptr;
    // There is nothing to attach if the table is neither source nor target, no folder is current,
    // a shortcut is already in place, or the table belongs to the current folder itself, where it
    // is used directly.
    if ((source == nullptr && !isTarget) || folder == 0 || table.getShortcutObject() != nullptr ||
        table.getSubjectId(1) == folder)
        return 0;
    RWTPtrOrderedVector<TRepShortCut> found;
    if (readShortCuts(
            folder, {source != nullptr ? int64_t{TRepShortCut::SC_SOURCE} : int64_t{TRepShortCut::SC_TARGET}},
            table.getObjectId(), found) != 0) {
        // A failed read may have appended some shortcuts already, and they are still owned by this
        // list.
        found.clearAndDestroy();
        return -1;
    }
    if (found.isEmpty()) return 0;
    // removeAt takes the oldest matching shortcut off the list, so the clean-up on the next line
    // destroys only the others and leaves the table's record alone.
    carryShortCut(table, found.removeAt(0));
    found.clearAndDestroy();
    // Targets end here with a null definition; only a source goes on to the second look-up, for a
    // shortcut to its definition.
    TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
    if (dbd == nullptr) return 0;
    // 22 is the type of definitions, as in multiObjFetchOnly. If this read fails the method
    // returns -1, but the table keeps the shortcut attached above.
    if (readShortCuts(folder, {22}, dbd->getObjectId(), found) != 0) {
        found.clearAndDestroy();
        return -1;
    }
    // The definition gets the record as it is, with no exchange of names, so it goes on showing
    // its own name.
    if (!found.isEmpty()) dbd->setShortcutObject(found.removeAt(0));
    found.clearAndDestroy();
    return 0;
}

int TRefRepository::fetchShortCuts(unsigned folderId, RWTPtrOrderedVector<TRepShortCut>& out) {
    const int rc = hostCall("fetchShortCuts", {refArg(folderId), refArg(out)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // No kinds and id 0 lift both restrictions, so this gives all of the folder's shortcuts in the
    // order they were saved.
    return readShortCuts(folderId, {}, 0, out);
}

int TRefRepository::fetchShortCut(unsigned id, unsigned objectType, unsigned version, unsigned refTime,
                                  TRepShortCut*& out, int flag) {
    const int result = hostCall(
        "fetchShortCut", {refArg(id), refArg(objectType), refArg(version), refArg(refTime), refArg(flag)});
    if (result != 0) return result;
    // A prepared answer comes before the store and is given whatever id and type were asked for.
    // The caller gets a copy, so it can delete its shortcut without harming the host's own.
    if (m_shortcutAnswer != nullptr) {
        out = new TRepShortCut(*m_shortcutAnswer);
        return 0;
    }
    if (!m_keepsObjects) return 0;
    // Asked by the referenced object's type or by the shortcut kind that stands for it.
    RWTPtrOrderedVector<TRepShortCut> found;
    // Both codes go into one query, so a row filed under either is found. The search covers the
    // current folder only.
    if (readShortCuts(getProjId(),
                      {int64_t{objectType}, int64_t{TRepObjectType::getShortcutType(objectType)}}, id,
                      found) != 0) {
        found.clearAndDestroy();
        return -1;
    }
    // The first one saved is handed over and the rest are destroyed. If none is found, out is
    // untouched and the result is still 0.
    if (!found.isEmpty()) out = found.removeAt(0);
    found.clearAndDestroy();
    return 0;
}

int TRefRepository::multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) {
    const int rc = hostCall("multiFindObjectId", {refArg(requests)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // The ids of saved objects by folder, kind and name (a source's by its definition's name too);
    // 0 where none is saved.
    for (RMultiFindIdReq* request : requests) {
        // Set before the query, because the callback does not run when no row matches; an id left
        // over from an earlier use of the request would otherwise pass for a hit.
        request->objectId = 0;
        std::string sql =
            "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ?";
        std::vector<RefSqlValue> args{int64_t{request->subjectId}, int64_t{request->objectType},
                                      request->name.toUtf8()};
        // The definition's name narrows the search only for a source that gives one. Without it,
        // two sources of the same name under different definitions both match, and the one saved
        // first is taken.
        if (request->objectType == 1 && !request->extraName.isEmpty()) {
            sql += " AND DBD_NAME = ?";
            args.emplace_back(request->extraName.toUtf8());
        }
        // The ordering is added last, after the optional condition, to keep the statement well
        // formed whichever way the test above went.
        store().exec(sql + " ORDER BY ROWID LIMIT 1", args, [request](const RefSqlRow& row) {
            request->objectId = static_cast<unsigned>(std::get<int64_t>(row[0]));
        });
    }
    return 0;
}

int TRefRepository::fetchSAPProgramFlow(unsigned folderId, unsigned mappingId, unsigned version,
                                        RWTPtrOrderedVector<TObject>& out, int f1, int f2, int f3, int f4) {
    const int result =
        hostCall("fetchSAPProgramFlow", {refArg(folderId), refArg(mappingId), refArg(version), refArg(out),
                                         refArg(f1), refArg(f2), refArg(f3), refArg(f4)});
    // The method's name doubles as the KIND under which its rows are stored, so the string must
    // match the one used when they were saved. The four flags go to hostCall only and do not
    // filter the rows.
    return answerSAPRows(result, "fetchSAPProgramFlow", folderId, mappingId, version, out);
}

int TRefRepository::fetchSAPInfoPart2(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart2", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    // This and the three methods after it differ only in the name they pass, and so in which
    // stored rows they return; flag has no part in the choice.
    return answerSAPRows(result, "fetchSAPInfoPart2", folderId, mappingId, version, out);
}

int TRefRepository::fetchSAPInfoPart3(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart3", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart3", folderId, mappingId, version, out);
}

int TRefRepository::fetchSAPInfoPart4(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart4", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart4", folderId, mappingId, version, out);
}

int TRefRepository::fetchSAPInfoPart5(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart5", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart5", folderId, mappingId, version, out);
}

int TRefRepository::findFolderId(const QvUString& name, unsigned& id) {
    const int rc = hostCall("findFolderId", {refArg(name), refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // Hands over to the look-up by name, which makes its own hostCall, ignores case and gives id 0
    // with result 0 for an unknown folder.
    return findFolderIdByName(name.c_str(), id);
}

int TRefRepository::getFolderName(unsigned id, QvUString& name) {
    const int result = hostCall("getFolderName", {refArg(id), refArg(name)});
    if (result != 0) return result;
    // The name is read into a local so that a refused call leaves the caller's string as it was.
    // The check is made whether or not the host keeps objects.
    QvUString held;
    if (heldFolderName(id, held) != 0)
        return refuse("getFolderName", "folder " + std::to_string(id) + " is not in this repository");
    name = held;
    return 0;
}

int TRefRepository::fetchWorkflowPart(unsigned folderId, unsigned workflowId, unsigned version, TObject*& out,
                                      eQVShortCutMode mode) {
    const int result = hostCall("fetchWorkflowPart", {refArg(folderId), refArg(workflowId), refArg(version),
                                                      refArg(out), refArg(mode)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    std::unique_ptr<TObject> part = refReadArchive(store(), "workflow", workflowId, this, &found);
    // A workflow stored whole has no separate part, which is a success with out untouched; a part
    // that is there but cannot be decoded gives -1 on the next line.
    if (!found) return 0;
    if (part == nullptr) return -1;
    // Handed over as the plain TObject it was read as, with no check of its type, so the caller
    // has to cast it.
    out = part.release();
    return 0;
}

// A stored object comes back as saved: its copy was archived while the save was still under way,
// so the new and modified marks it carried are cleared, as rows read from a database never carry
// them.
void refSettleFetched(TRepositObject* object) {
    if (object == nullptr) return;
    // Called with no argument to clear the object's marks. A source's definition carries marks of
    // its own, so it gets the same treatment below.
    object->changeStatus();
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr)
        source->getDBD()->changeStatus();
}

int TRefRepository::multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                      RWTPtrOrderedVector<RMultiFetchReply>& replies,
                                      TLoaderMapping* mapping) {
    // hostCall is given the type of the first request alone, or 0 for an empty list; the others
    // may be of different types and are dealt with one by one below.
    const unsigned firstType = requests.isEmpty() ? 0 : requests[0]->objectType;
    const int result = hostCall("multiObjFetchOnly", {refArg(requests), refArg(firstType), refArg(mapping)});
    if (result != 0) return result;
    // One reply is appended per request and in the same order, failed ones included, so a caller
    // can match replies to requests by position.
    for (const RMultiFetchReq* request : requests) {
        auto reply = std::make_unique<RMultiFetchReply>();
        // Types 24 and 2 both read the "target" archives. A type with no kind here, such as 1,
        // reads nothing, and its reply ends with status -1.
        const char* kind = request->objectType == 22                               ? "dbd"
                           : request->objectType == 24 || request->objectType == 2 ? "target"
                           : request->objectType == 23                             ? "widget"
                                                                                   : nullptr;
        std::unique_ptr<TObject> object;
        if (kind != nullptr && m_store)
            object = refReadArchive(store(), kind, request->objectId, this, nullptr, request->versionNumber);
        // Definitions are tried first because they are answered by a different object. One without
        // a source stays owned by object and is freed, so its reply fails as if nothing had been
        // stored.
        if (auto* definition = dynamic_cast<TRepDBD*>(object.get())) {
            // A definition is answered with its root source, which the definition holds.
            if (definition->getSource() != nullptr) {
                // The definition must outlive this pass, since the reply refers only to the source
                // it holds; releasing it keeps the source valid.
                object.release();
                definition->changeReposit(this);
                definition->getSource()->changeReposit(this);
                reply->object = definition->getSource();
            }
        } else if (auto* table = dynamic_cast<TRepTable*>(object.get())) {
            object.release();
            table->changeReposit(this);
            reply->object = table;
        }
        // Done before the marks are cleared below, since attaching a shortcut changes the table's
        // name and description. If it fails, the reply has status -1 but still carries the object.
        if (auto* table = dynamic_cast<TRepTable*>(reply->object);
            table != nullptr && m_keepsObjects && attachStoredShortCut(*table) != 0)
            reply->status = -1;
        // Not stored: the reply fails without a repository error, as for an object deleted since.
        if (reply->object == nullptr)
            reply->status = -1;
        else if (m_keepsObjects)
            refSettleFetched(reply->object);
        // A mapplet's record comes without its mapping, which the library fetches by id.
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(reply->object);
            mapplet != nullptr && m_keepsObjects)
            if (TLoaderMapping* inner = mapplet->getMapping()) {
                mapplet->setMapping(nullptr);  // detaches only
                // The link back is cut as well, so the mapping about to be deleted no longer
                // refers to the mapplet that the reply hands out. It is cut only if it points to
                // this mapplet.
                if (inner->getMappletWidget() == mapplet) inner->setMappletWidget(nullptr);
                delete inner;
            }
        replies.append(reply.release());
    }
    // The result is 0 even if some requests failed; callers have to look at the status of the
    // individual replies.
    return 0;
}

int TRefRepository::answerSAPRows(int result, const std::string& fetchName, unsigned folderId,
                                  unsigned mappingId, unsigned version, RWTPtrOrderedVector<TObject>& out) {
    if (result != 0) return result;
    // The bodies are copied out during the query and decoded after it has ended. Rows whose body
    // is not a blob are left out.
    std::vector<std::vector<char>> kept;
    if (store().exec("SELECT BODY FROM REF_SAP_ROW WHERE KIND = ? AND SUBJECT_ID = ? AND MAPPING_ID = ? AND "
                     "VERSION_NUMBER = ? ORDER BY ROW_ORDER",
                     {fetchName, int64_t{folderId}, int64_t{mappingId}, int64_t{version}},
                     [&kept](const RefSqlRow& row) {
                         if (const auto* bytes = std::get_if<std::vector<char>>(&row[0]))
                             kept.push_back(*bytes);
                     }) != 0)
        return -1;
    // Rows come back in their stored ROW_ORDER, and the version must match exactly: rows saved for
    // version 2 are not returned for version 3.
    for (const std::vector<char>& bytes : kept) {
        // A fresh context and archive for each row, so nothing carries over from one to the next.
        // The context is declared first and so outlives the archive that uses it.
        QvArchContext context(this, 0);
        QvBufferArchive ar(bytes.data(), bytes.size());
        ar.setArchContext(&context);
        TObject* row = ar.readRootObject();
        // Stops at the first row that cannot be decoded. Rows decoded before it are already in out
        // and stay there for the caller to release.
        if (!row) return -1;
        out.append(row);
    }
    return 0;
}

int TRefRepository::fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& out,
                                eQVShortCutMode mode, int flag, unsigned lockType) {
    // Cleared even before hostCall, so out is null on all the failing paths below, whatever the
    // caller passed in.
    out = nullptr;
    const int result = hostCall("fetchWidget", {refArg(id), refArg(version), refArg(refTime), refArg(mode),
                                                refArg(flag), refArg(lockType)});
    if (result != 0) return result;
    // Stays 0 when there is no store at all, so without a store a zero answer from hostCall still
    // ends in -1.
    int found = 0;
    std::unique_ptr<TObject> object;
    if (m_store) object = refReadArchive(store(), "widget", id, this, &found, version);
    if (!found) {
        // Tells a missing version from a missing object: if the id is archived but not in the
        // version asked for, an error text is set. Version 3 of widget 12 gives "there is no
        // version 3 of transformation 12"; an unknown id returns -1 without this text.
        if (version != 0 && m_store && store().hasArchive("widget", id))
            setAppErrorStr(
                QvUString::format(u"fetchWidget is refused: there is no version %u of transformation %u.",
                                  version, id)
                    .c_str());
        return -1;
    }
    auto* widget = dynamic_cast<TRepTable*>(object.get());
    if (widget == nullptr) return -1;
    object.release();
    widget->changeReposit(this);
    if (m_keepsObjects) refSettleFetched(widget);
    out = widget;
    return 0;
}
