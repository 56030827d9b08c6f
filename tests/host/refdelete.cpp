// The reference host's deletes: each kind it keeps goes whole, in one transaction: its rows, its
// element rows, its archive, what it was recorded to use, its version rows and its names.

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
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depndcy.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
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

// Deletes by one id column and returns the store's result. The table and column names are pasted
// into the statement, since SQL cannot bind names, so callers pass literals; only the id is bound.
// A table with no matching row is not an error, which lets callers name tables that may hold
// nothing for the object.
int TRefRepository::dropRowsOf(const char* table, const char* idColumn, unsigned id) {
    store().accepts("SELECT 1");  // the library's tables are made on first use
    return store().exec(std::string("DELETE FROM ") + table + " WHERE " + idColumn + " = ?", {int64_t{id}});
}

// The steps are joined with ||, so the first failure skips the rest and gives -1, leaving the
// earlier deletions to be undone by the keepWhole that surrounds the call. Version rows are
// limited to IS_SHORTCUT = 0 because a shortcut's version row carries the id of the object it
// refers to; without that condition, deleting an object would also take the rows of shortcuts to
// it.
int TRefRepository::dropKeptRows(const char* kind, unsigned id, unsigned objectType, const char* table,
                                 const char* idColumn) {
    // The object's own row, what it was recorded to use, its version rows, the names it is found
    // by and the archive it was kept whole as.
    return store().eraseArchive(kind, id) != 0 || dropRowsOf(table, idColumn, id) != 0 ||
                   store().exec("DELETE FROM REF_DEPENDENCY WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                                {int64_t{objectType}, int64_t{id}}) != 0 ||
                   store().exec(
                       "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
                       "IS_SHORTCUT = 0",
                       {int64_t{objectType}, int64_t{id}}) != 0 ||
                   forgetName(objectType, id) != 0
               ? -1
               : 0;
}

int TRefRepository::dropKept(const char* operation, const TRepositObject& object, const char* kind,
                             unsigned objectType, const char* table, const char* idColumn,
                             const std::function<int()>& more) {
    // The kind's own extra rows go first, then the common ones, all inside a single keepWhole. An
    // empty function counts as no extra work, which is how connections and schedulers use this
    // with nothing to add.
    return keepWhole(operation, &object, [&] {
        return (more && more() != 0) ||
                       dropKeptRows(kind, object.getObjectId(), objectType, table, idColumn) != 0
                   ? -1
                   : 0;
    });
}

// The order matters: an expression row is found only through OPB_WIDGET_EXPR, so the expressions
// have to go while those link rows are still there. Deleting the links first would leave the
// expressions behind with nothing pointing to them.
int TRefRepository::dropWidgetRows(unsigned id) {
    return dropRowsOf("OPB_WIDGET_FIELD", "WIDGET_ID", id) != 0 ||
                   store().exec(
                       "DELETE FROM OPB_EXPRESSION WHERE EXPR_ID IN (SELECT EXPR_ID FROM "
                       "OPB_WIDGET_EXPR WHERE WIDGET_ID = ?)",
                       {int64_t{id}}) != 0 ||
                   dropRowsOf("OPB_WIDGET_EXPR", "WIDGET_ID", id) != 0
               ? -1
               : 0;
}

int TRefRepository::dropMappingRows(unsigned id) {
    // The transformations only this mapping holds go with it: they have rows but no life of
    // their own.
    std::vector<unsigned> held;
    // The first statement here is a query and not a dropRowsOf call, so the tables have to be made
    // before it.
    store().accepts("SELECT 1");
    // The ids are collected before anything is deleted, because the join needs the instance rows
    // that go further down. A transformation placed twice in the mapping is listed twice; its
    // second round simply finds no rows.
    if (store().exec("SELECT W.WIDGET_ID FROM OPB_WIDGET_INST I JOIN OPB_WIDGET W ON W.WIDGET_ID = "
                     "I.WIDGET_ID WHERE I.MAPPING_ID = ? AND W.IS_REUSABLE = 0",
                     {int64_t{id}}, [&held](const RefSqlRow& row) {
                         if (const auto* n = std::get_if<int64_t>(&row[0]))
                             held.push_back(static_cast<unsigned>(*n));
                     }) != 0)
        return -1;
    for (unsigned widget : held)
        if (dropWidgetRows(widget) != 0 || dropRowsOf("OPB_WIDGET", "WIDGET_ID", widget) != 0) return -1;
    // The instances and links go before the mapping's own row, and dropKeptRows ends the work
    // under object type 21, the type a mapping's dependencies, versions and name are recorded
    // under. It opens no transaction of its own: deleteMapping and deleteMapplet both call it from
    // inside one.
    return dropRowsOf("OPB_WIDGET_INST", "MAPPING_ID", id) != 0 ||
                   dropRowsOf("OPB_WIDGET_DEP", "MAPPING_ID", id) != 0 ||
                   dropKeptRows("mapping", id, 21, "OPB_MAPPING", "MAPPING_ID") != 0
               ? -1
               : 0;
}

// The deletes here share this shape: hostCall's answer is returned at once when it is not 0 or
// when the host keeps no objects. A null argument is therefore refused only by a host that does
// keep them, since only there would the pointer be used.
int TRefRepository::deleteWidget(TRepWidget* widget, int flag) {
    const int rc = hostCall("deleteWidget", {refArg(widget), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (widget == nullptr) return refuse("deleteWidget", "it was given no transformation");
    return dropKept("deleteWidget", *widget, "widget", widget->getObjectType(), "OPB_WIDGET", "WIDGET_ID",
                    [&] { return dropWidgetRows(widget->getObjectId()); });
}

// Goes to keepWhole directly instead of through dropKept, because dropMappingRows already removes
// the kept rows. Passing it to dropKept as the extra work would run those deletions twice.
int TRefRepository::deleteMapping(TLoaderMapping* mapping, int flag) {
    const int rc = hostCall("deleteMapping", {refArg(mapping), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (mapping == nullptr) return refuse("deleteMapping", "it was given no mapping");
    return keepWhole("deleteMapping", mapping, [&] { return dropMappingRows(mapping->getObjectId()); });
}

int TRefRepository::deleteTask(TRepTask* task, int flag) {
    const int rc = hostCall("deleteTask", {refArg(task), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (task == nullptr) return refuse("deleteTask", "it was given no task");
    // A session's mapping and instances; a workflow's or worklet's task instances, links and the
    // contents kept apart from its header.
    const unsigned id = task->getObjectId();
    // One list of tables serves sessions, workflows, worklets and plain tasks: the id is looked
    // for in each, and a table that does not concern this kind matches nothing. The "workflow"
    // archive is erased here because dropKeptRows erases only the one filed under "task".
    return dropKept("deleteTask", *task, "task", task->getObjectType(), "OPB_TASK", "TASK_ID", [&] {
        return dropRowsOf("OPB_SESSION", "SESSION_ID", id) != 0 ||
                       dropRowsOf("OPB_SWIDGET_INST", "SESSION_ID", id) != 0 ||
                       dropRowsOf("OPB_WORKFLOW", "WORKFLOW_ID", id) != 0 ||
                       refDropOwnedTaskRows(store(), id) != 0 ||
                       dropRowsOf("OPB_TASK_INST", "WORKFLOW_ID", id) != 0 ||
                       dropRowsOf("OPB_WFLOW_DEP", "WORKFLOW_ID", id) != 0 ||
                       store().eraseArchive("workflow", id) != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::deleteMapplet(TMappletWidget* mapplet, int flag) {
    const int rc = hostCall("deleteMapplet", {refArg(mapplet), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (mapplet == nullptr) return refuse("deleteMapplet", "it was given no mapplet");
    // Its mapping goes with it.
    return dropKept("deleteMapplet", *mapplet, "widget", mapplet->getObjectType(), "OPB_WIDGET", "WIDGET_ID",
                    [&] {
                        // Read from the mapplet in memory. A mapplet without a mapping skips that
                        // part and loses only its own fields and expressions; otherwise the inner
                        // mapping goes exactly as a mapping deleted by itself would, within the
                        // same transaction.
                        const TLoaderMapping* inner = mapplet->getMapping();
                        return (inner != nullptr && dropMappingRows(inner->getObjectId()) != 0) ||
                                       dropWidgetRows(mapplet->getObjectId()) != 0
                                   ? -1
                                   : 0;
                    });
}

int TRefRepository::deleteConnection(TRepConnection* connection, int flag) {
    const int rc = hostCall("deleteConnection", {refArg(connection), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (connection == nullptr) return refuse("deleteConnection", "it was given no connection");
    return dropKept("deleteConnection", *connection, "connection", connection->getObjectType(), "OPB_CNX",
                    "OBJECT_ID");
}

int TRefRepository::deleteTarget(TRepTarget* target, int flag) {
    const int result = hostCall("deleteTarget", {refArg(target), refArg(flag)});
    if (result != 0 || target == nullptr) return result;
    // A host that keeps no objects has no rows to delete, so forgetting the target's id is the
    // whole delete. A null target has already returned the host's answer above.
    if (!m_keepsObjects) return forgetTarget(target->getObjectId());
    return dropKept("deleteTarget", *target, "target", 2, "OPB_TARG", "TARGET_ID", [&] {
        return dropRowsOf("OPB_TARG_FLD", "TARGET_ID", target->getObjectId()) != 0 ||
                       dropRowsOf("OPB_KEYWORD", "TARGET_ID", target->getObjectId()) != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::deleteDBD(TRepDBD* dbd, int flag) {
    const int result = hostCall("deleteDBD", {refArg(dbd), refArg(flag)});
    if (result != 0 || dbd == nullptr) return result;
    if (!m_keepsObjects) return forgetDBD(dbd->getObjectId());
    // Kept, its sources go with it: their rows, their fields and the names they are found by.
    return keepWhole("deleteDBD", dbd, [&] {
        // Walks the tree of sources with an explicit stack, following both the next sibling and
        // the first child. If source A has child B and sibling C, A is deleted first, then B, then
        // C, because the child is pushed last and so popped first. Type 1 in forgetName is the
        // type sources are named under.
        std::vector<const TRepSource*> pending;
        if (dbd->getSource() != nullptr) pending.push_back(dbd->getSource());
        while (!pending.empty()) {
            const TRepSource* source = pending.back();
            pending.pop_back();
            if (dropRowsOf("OPB_SRC_FLD", "SRC_ID", source->getObjectId()) != 0 ||
                dropRowsOf("OPB_SRC", "SRC_ID", source->getObjectId()) != 0 ||
                forgetName(1, source->getObjectId()) != 0)
                return -1;
            if (source->getNextSource() != nullptr) pending.push_back(source->getNextSource());
            if (source->getFirstChildSource() != nullptr) pending.push_back(source->getFirstChildSource());
        }
        return dropRowsOf("OPB_DBD", "DBDID", dbd->getObjectId()) != 0 ? -1 : forgetDBD(dbd->getObjectId());
    });
}

int TRefRepository::deleteShortCut(TRepShortCut* shortcut, int flag) {
    const int rc = hostCall("deleteShortCut", {refArg(shortcut), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (shortcut == nullptr) return refuse("deleteShortCut", "it was given no shortcut");
    // A shortcut that carries no folder of its own is looked for in the repository's current one.
    // Folder, type and the id of the object it refers to form its key together, as the same object
    // may have a shortcut in several folders.
    const unsigned folder = shortcut->m_subjectId != 0 ? shortcut->m_subjectId : getProjId();
    const int64_t type = shortcut->getShortCutType();
    return keepWhole("deleteShortCut", shortcut, [&] {
        if (store().exec(
                "DELETE FROM REF_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND OBJECT_ID = ?",
                {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0)
            return -1;
        // Only version rows marked IS_SHORTCUT = 1 go. The object the shortcut refers to may have
        // rows with the same object id, and those have to stay.
        return store().exec(
                   "DELETE FROM OPB_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND OBJECT_ID = ?",
                   {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0 ||
                       store().exec(
                           "DELETE FROM OPB_VERSION_PROPS WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND "
                           "OBJECT_ID = ? AND IS_SHORTCUT = 1",
                           {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::deleteScheduler(TRepScheduler* scheduler, int flag) {
    const int rc = hostCall("deleteScheduler", {refArg(scheduler), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (scheduler == nullptr) return refuse("deleteScheduler", "it was given no scheduler");
    return dropKept("deleteScheduler", *scheduler, "scheduler", scheduler->getObjectType(), "OPB_SCHEDULER",
                    "SCHEDULER_ID");
}

int TRefRepository::deleteSessionConfig(TSessionConfig* config, int flag) {
    const int rc = hostCall("deleteSessionConfig", {refArg(config), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (config == nullptr) return refuse("deleteSessionConfig", "it was given no session configuration");
    // A folder whose default it was has none now.
    return dropKept("deleteSessionConfig", *config, "sessionconfig", kRefSessionConfigType,
                    "OPB_SESSION_CONFIG", "CONFIG_ID", [&] {
                        // Runs before the configuration's own row is deleted and in the same
                        // transaction, so no folder is left naming a default that is gone. When it
                        // was nobody's default, the statement matches nothing and the delete goes
                        // on.
                        return store().exec("DELETE FROM REF_DEFAULT_CONFIG WHERE CONFIG_ID = ?",
                                            {int64_t{config->getObjectId()}});
                    });
}
