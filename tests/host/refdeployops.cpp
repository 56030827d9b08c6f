// What a deployment asks of the reference host as a repository: its users, labels and global
// objects, a table access over its rows, folder deletions, and keeping an object the deployment
// brought (its archive and names; the deployment wrote its rows).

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

#include "reposit/cache/foldcache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/tdepgrph.h"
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
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

// Answers a deployment's repository calls from two sources: the scripted values in the shared
// RefDeployData and the objects kept in the SQLite store. Listing, deletion and post-deployment
// calls go through hostCall first and give their own answer only when it returns 0. Arriving
// objects take the other direction: keepDeployedObject runs keepDeployedRows inside keepWhole, and
// checks the object in only if that returned 0; any other result becomes -1. The names written
// there matter later, since listKeptConnections finds connections by their names under folder 0.
int TRefRepository::keepDeployedObject(TRepositObject& object, unsigned folderId, const QvUString* name) {
    return keepWhole("keepDeployedObject", &object, [&] {
        return keepDeployedRows(object, folderId, name) != 0 ? -1 : refCheckInKept(store(), object);
    });
}

// Tries the object's class against one kind after another; the first cast that fits decides how it
// is stored, and each branch returns, so no object is stored as two kinds. Content goes in before
// the name, so a failure while storing content leaves no new name pointing at it.
int TRefRepository::keepDeployedRows(TRepositObject& object, unsigned folderId, const QvUString* name) {
    // A null name means the object keeps its own; a given name replaces it only in the name
    // record, as the object itself is not renamed here.
    auto named = [name](const QvUString& own) { return name != nullptr ? *name : own; };
    if (auto* connection = dynamic_cast<TRepConnection*>(&object)) {
        // The repository's, not the folder's: its name is found under folder 0.
        if (refKeepArchive(store(), "connection", connection->getObjectId(), *connection) != 0) return -1;
        // The name held so far is dropped before the new one is stored. Connections are listed
        // from their name rows, so one that arrives again under another name would otherwise be
        // listed once per name.
        if (forgetName(connection->getObjectType(), connection->getObjectId()) != 0 ||
            storeObjectId(0, connection->getObjectType(), named(connection->getName()),
                          connection->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* dbd = dynamic_cast<TRepDBD*>(&object)) {
        if (storeDBD(*dbd) != 0) return -1;
        // A DBD is recorded through its source: type 1 with the source's name and id, and the
        // DBD's own name as the extra argument. The name passed by the caller plays no part, and a
        // DBD without a source is stored with no name record.
        if (const TRepSource* source = dbd->getSource())
            if (storeObjectId(folderId, 1, source->getName(), source->getObjectId(), dbd->getName()) != 0)
                return -1;
        return 0;
    }
    if (auto* target = dynamic_cast<TRepTarget*>(&object)) {
        if (storeTarget(*target) != 0) return -1;
        if (storeObjectId(folderId, 2, named(target->getName()), target->getObjectId()) != 0) return -1;
        return 0;
    }
    if (auto* widget = dynamic_cast<TRepWidget*>(&object)) {
        if (storeWidget(*widget) != 0) return -1;
        // A mapplet is a widget with a mapping of its own, which needs its own archive besides the
        // widget's record. A mapplet whose mapping is null is kept like a plain widget.
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(widget);
            mapplet != nullptr && mapplet->getMapping() != nullptr &&
            refKeepMappingArchive(*this, *mapplet->getMapping()) != 0)
            return -1;
        if (storeObjectId(folderId, widget->getObjectType(), named(widget->getName()),
                          widget->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(&object)) {
        if (refKeepMappingArchive(*this, *mapping) != 0) return -1;
        if (storeObjectId(folderId, 21, named(mapping->getName()), mapping->getObjectId()) != 0) return -1;
        return 0;
    }
    if (auto* config = dynamic_cast<TSessionConfig*>(&object))
        return keepSessionConfigIn(*config, folderId, named(config->getName()));
    if (auto* scheduler = dynamic_cast<TRepScheduler*>(&object)) {
        if (refKeepArchive(store(), "scheduler", scheduler->getObjectId(), *scheduler) != 0) return -1;
        if (storeObjectId(folderId, scheduler->getObjectType(), named(scheduler->getDispName()),
                          scheduler->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* task = dynamic_cast<TRepTask*>(&object)) {
        if (storeTask(*task) != 0) return -1;
        if (storeObjectId(folderId, task->getObjectType(), named(task->getDispName()), task->getObjectId()) !=
            0)
            return -1;
        return 0;
    }
    // A kind that none of the casts recognises is refused, which also stops keepDeployedObject
    // from checking it in.
    return -1;
}

// The look-up uses type and id alone; version and folder are only passed on to hostCall. With no
// scripted name for the pair, out stays as the caller set it and the call still returns 0, so
// success does not prove that a name was found.
int TRefRepository::getObjectName(QvUString& out, unsigned objectType, unsigned objectId, unsigned version,
                                  unsigned folderId, unsigned& out2) {
    const int rc = hostCall("getObjectName", {refArg(out), refArg(objectType), refArg(objectId),
                                              refArg(version), refArg(folderId), refArg(out2)});
    if (rc == 0)
        if (auto it = m_deployData->objectNames.find({objectType, objectId});
            it != m_deployData->objectNames.end())
            out = it->second;
    return rc;
}

int TRefRepository::listAllUsers(RWTPtrOrderedVector<TRepUser>& users, int a, int b) {
    const int rc = hostCall("listAllUsers", {refArg(a), refArg(b)});
    if (rc == 0)
        for (const auto& [id, name] : m_deployData->users) {
            // The list holds bare pointers and is not cleared first, so the new users follow
            // whatever it already holds and must be deleted by whoever owns the list.
            auto* user = new TRepUser;
            user->setUserId(id);
            user->setUserName(name);
            users.append(user);
        }
    return rc;
}

// Scripted objects come first, each put in list2 when its secondList is nonzero and in list1
// otherwise. Connections kept in the store follow, always in list1.
int TRefRepository::listGlobalObjects(RWTPtrOrderedVector<TObject>& list1,
                                      RWTPtrOrderedVector<TObject>& list2, int a, int b, int c) {
    const int rc = hostCall("listGlobalObjects", {refArg(a), refArg(b), refArg(c)});
    if (rc == 0)
        for (const RefDeployData::GlobalObject& g : m_deployData->globalObjects) {
            auto* cnx = new TRepConnection;
            cnx->setObjectType(g.type);
            cnx->setSubType(g.subtype);
            cnx->setConnectionId(g.id);
            cnx->setName(g.name);
            (g.secondList ? list2 : list1).append(cnx);
        }
    // A failed read of the store turns the whole call into -1, although the scripted objects are
    // already in the lists by then.
    if (rc == 0 && m_keepsObjects && listKeptConnections(list1) != 0) return -1;
    return rc;
}

int TRefRepository::listKeptConnections(RWTPtrOrderedVector<TObject>& out) {
    std::vector<unsigned> ids;
    // Folder 0 holds the repository-wide names, and ROWID order gives the same sequence on each
    // listing of unchanged rows. The ids are gathered first and the archives read afterwards, so
    // no archive is read from inside the row callback of a running query.
    if (store().exec("SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE IN "
                     "(73, 74, 75, 76, 77) ORDER BY ROWID",
                     {}, [&ids](const RefSqlRow& row) {
                         if (const auto* id = std::get_if<int64_t>(&row[0]))
                             ids.push_back(static_cast<unsigned>(*id));
                     }) != 0)
        return -1;
    for (unsigned id : ids) {
        int found = 0;
        std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this, &found);
        // The cast gives null both when no object was read and when the object is of another
        // class; in the second case the unique_ptr still owns it and frees it on continue.
        auto* connection = dynamic_cast<TRepConnection*>(object.get());
        if (connection == nullptr) continue;  // a name kept without its connection lists nothing
        // Ownership passes to the list only once the cast has succeeded; without the release the
        // connection would be deleted at the end of this pass while the list still pointed at it.
        object.release();
        connection->changeReposit(this);
        out.append(connection);
    }
    return 0;
}

int TRefRepository::postDeployProcessing(unsigned folderId) {
    return hostCall("postDeployProcessing", {refArg(folderId)});
}

TDeployTableAccess* TRefRepository::getDeployTableAccess() {
    if (hostCall("getDeployTableAccess", {}) != 0) return nullptr;
    // Each call makes a new access object that the caller must delete. All of them share
    // m_deployData, so rows, scripts and the log outlive any single access.
    return new TRefDeployTableAccess(this, m_deployData);
}

int TRefRepository::deleteFolderContent(unsigned folderId, const QvUString& folderName, int flag,
                                        int reserved) {
    int result = hostCall("deleteFolderContent", {refArg(folderId), refArg(flag), refArg(reserved)});
    // Logged before the scripted result is looked at, so a refused deletion still shows in the
    // log. Folder 7 named Sales with flag 1 gives "deleteFolderContent 7 Sales 1".
    m_deployData->calls.push_back("deleteFolderContent " + std::to_string(folderId) + " " +
                                  folderName.toUtf8() + " " + std::to_string(flag));
    if (result == 0) result = m_deployData->result("deleteFolderContent");
    // Only the folder's id is noted here. While deploying is set it waits in
    // pendingDeletedFolders, because the deployment may still be undone; outside a deployment it
    // counts as deleted at once.
    if (result == 0)
        (m_deployData->deploying ? m_deployData->pendingDeletedFolders : m_deployData->deletedFolders)
            .push_back(folderId);
    return result;
}

int TRefRepository::postDeployGroup(unsigned groupId, int reserved1, int reserved2, int reserved3,
                                    int reserved4) {
    int result = hostCall("postDeployGroup", {refArg(groupId), refArg(reserved1), refArg(reserved2),
                                              refArg(reserved3), refArg(reserved4)});
    m_deployData->calls.push_back("postDeployGroup " + std::to_string(groupId));
    // A failure from hostCall takes precedence; the scripted result is consulted only when
    // hostCall returned 0.
    if (result == 0) result = m_deployData->result("postDeployGroup");
    return result;
}

// Works in two passes: the rules are first all read into a map, then the records are marked. A
// label or query rule therefore fails the call before any record has been changed.
int TRefRepository::findObjectConflicts(TApplyConflicts& conflicts) {
    const int rc = hostCall("findObjectConflicts",
                            {refArg(conflicts.getLabelsCount()), refArg(conflicts.getQueryCount()),
                             refArg(conflicts.getTypeFilterCount())});
    if (rc != 0) return rc;
    // One resolution per kind, so that marking is one pass over the records however many rules
    // a kind such as "all tasks" expanded into.
    std::map<uint32_t, uint32_t> byType;
    if (const RWTPtrOrderedVector<TResolution>* rules = conflicts.getResolutions())
        for (const TResolution* rule : *rules) {
            if (const auto* type = dynamic_cast<const TTypeResolution*>(rule)) {
                // A later rule for the same kind overwrites an earlier one: rules giving type 21
                // first resolution 1 and then 2 leave 2 for its records.
                byType[type->getObjectType()] = type->getResolution();
                continue;
            }
            const auto* label = dynamic_cast<const TLabelResolution*>(rule);
            const std::string what = label != nullptr
                                         ? "the label rule for \"" + label->getLabelName().toUtf8() + "\""
                                     : dynamic_cast<const TQryResolution*>(rule) != nullptr
                                         ? std::string("a query rule")
                                         : std::string("a rule of no known kind");
            setAppErrorStr(
                QvUString(("Cannot resolve " + what +
                           " of the import: this repository keeps no labels on objects and runs no queries")
                              .c_str()));
            return -1;
        }
    if (byType.empty()) return 0;
    if (const RWTPtrOrderedVector<TConflictsByFolder>* folders = conflicts.getFolderConflicts())
        for (const TConflictsByFolder* folder : *folders)
            if (const RWTPtrOrderedVector<TConfigInfo>* records = folder->getConfigs())
                for (TConfigInfo* record : *records)
                    if (auto it = byType.find(record->getObjectType()); it != byType.end())
                        record->setResolution(it->second);
    return 0;
}
