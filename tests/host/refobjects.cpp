// The reference host's object rows and archives: what each insert and update keeps, in one
// transaction per operation (see keepWhole in refstore.cpp): the object whole as an archive, its row
// of the library's tables and its element rows, the names it is found by; target keywords; the ERP
// program-flow rows saved with a mapping.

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
#include "reposit/export/depblder.h"
#include "reposit/export/depndcy.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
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

// Archives kept whole by the host, read back into repository rep.
std::unique_ptr<TObject> refReadArchive(RefSqlStore& store, const char* kind, unsigned id,
                                        TRepositoryBase* rep, int* found, unsigned version) {
    // The buffer and the context are declared before the archive built on them, so they are
    // destroyed after it. Keep that order when changing this.
    std::vector<char> bytes;
    const int have = store.getArchive(kind, id, bytes, version);
    // A null return has two meanings, and found tells them apart: 0 with null means nothing is
    // kept under that kind, id and version, while nonzero with null means an archive was there but
    // no root object came out of it. Callers that don't care pass a null pointer for found.
    if (found) *found = have;
    if (!have) return nullptr;
    QvArchContext context(rep);
    QvBufferArchive ar(bytes.data(), bytes.size());
    // The context gives the reader the repository that the object is read back into. With a null
    // rep the archive is read without one.
    if (rep) ar.setArchContext(&context);
    // The caller owns the object that was read; the bytes it came from go away on return.
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Kept archives run to tens of kilobytes and a folder keeps thousands of them: a writer starts with
// the room the thread's last archive took, so that it is not grown from a kilobyte through every
// doubling again, object after object.
static thread_local unsigned t_refLastArchiveSize = 4096;

// The size comes from the last successful refWriteRoot on this thread, so a writer from here
// should go through that function to keep the hint current. After an archive of 50000 bytes the
// next writer starts with 50000, after one of 300 bytes with 4096, and after one of 10 MB with
// 4194304 (4u << 20).
std::unique_ptr<QvBufferArchive> refNewArchiveWriter() {
    return std::unique_ptr<QvBufferArchive>(QvBufferArchive::newInstance(t_refLastArchiveSize, 0));
}

// Writes object as the root of ar (from refNewArchiveWriter); 0, or -1 when it cannot be written.
int refWriteRoot(QvBufferArchive* ar, const TObject& object) {
    // A null writer counts as a failed write, so callers can pass the result of
    // refNewArchiveWriter straight in without a test of their own. On failure the remembered size
    // stays as it was.
    if (ar == nullptr || ar->writeRootObject(&object) != 0) return -1;
    // Room for the next one: what this one took, within bounds that keep one odd giant from
    // making every later writer as large.
    t_refLastArchiveSize = std::clamp(ar->getSize(), 4096u, 4u << 20);
    return 0;
}

// Writes the object to memory first and touches the store only when that worked, so an object that
// cannot be written leaves the archive kept before it in place. No context is set on the archive
// here; a mapping, which needs one, goes through refKeepMappingArchive instead.
int refKeepArchive(RefSqlStore& store, const char* kind, unsigned id, const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    if (refWriteRoot(ar.get(), object) != 0) return -1;
    return refPutArchive(store, kind, id, object, ar->getBuffer(), ar->getSize());
}

// An object's archive form, as the store keeps it: false when it cannot be written.
bool refWriteArchive(const TObject& object, std::vector<char>& bytes) {
    // Unlike refKeepArchive this hands the bytes back, for callers that put them in a column of
    // their own, as keepShortCut does with BODY. When it returns false, bytes is unchanged.
    std::unique_ptr<QvBufferArchive> out = refNewArchiveWriter();
    if (refWriteRoot(out.get(), object) != 0) return false;
    // The bytes are copied because the writer and its buffer are gone when the function returns.
    bytes.assign(out->getBuffer(), out->getBuffer() + out->getSize());
    return true;
}

// The rows of the tasks a workflow's instances ran when last saved that have no archive of their
// own: those the workflow owned, which go with its instance rows.
int refDropOwnedTaskRows(RefSqlStore& store, unsigned workflow) {
    // This has to run before the workflow's OPB_TASK_INST rows are dropped: they are what names
    // the tasks, and with them gone no owned task would be found and their OPB_TASK rows would
    // stay behind. keepTaskElementRows keeps to that order.
    store.accepts("SELECT 1");  // the library's tables are made on first use
    std::vector<int64_t> named;
    if (store.exec("SELECT DISTINCT TASK_ID FROM OPB_TASK_INST WHERE WORKFLOW_ID = ?", {int64_t{workflow}},
                   [&named](const RefSqlRow& row) {
                       // A row whose TASK_ID is not an integer, such as a null, names no task and
                       // is passed over. The ids are gathered first, so that the deletes below run
                       // after this query has ended.
                       if (const auto* id = std::get_if<int64_t>(&row[0])) named.push_back(*id);
                   }) != 0)
        return -1;
    // Only the answer of getArchive matters in the loop below, not the bytes, so one buffer serves
    // for all ids. A task that was saved by itself has an archive of kind "task" from storeTask
    // and keeps its row; one without is taken to be owned by the workflow, and its row goes.
    std::vector<char> bytes;
    for (const int64_t id : named)
        if (store.getArchive("task", static_cast<unsigned>(id), bytes) == 0 &&
            store.exec("DELETE FROM OPB_TASK WHERE TASK_ID = ?", {id}) != 0)
            return -1;
    return 0;
}

namespace refrepository_rows {
// A saved object's row of the library's own table: its id, its folder, its version and visible.
// A deployment copies the library's tables, so an object with no row there never travels. Names
// are the host's constants; values are bound.
int keepObjectRow(RefSqlStore& store, const char* table, const char* idColumn, const char* folderColumn,
                  unsigned id, unsigned folder, unsigned version,
                  std::initializer_list<std::pair<const char*, int64_t>> more = {}) {
    // Keeps one row per id: the old row is deleted and a new one inserted, which makes a first
    // save and a later one the same operation. Table and column names are pasted into the SQL
    // text, so they must stay constants of this code and never come from an object.
    store.accepts("SELECT 1");  // the library's tables are made on first use
    // A saved version is an active one (status 1; a deleted one has a status above 8).
    // Saved now: the object's last-saved query answers the time.
    std::string columns = std::string(idColumn) + ", " + folderColumn +
                          ", VERSION_NUMBER, IS_VISIBLE, VERSION_STATUS, LAST_SAVED";
    // The marks follow the order of the columns: id, folder, version, then the two literal 1s for
    // IS_VISIBLE and VERSION_STATUS, then the time. A change to one of the three lists (columns,
    // marks, values) needs the same change in the others.
    std::string marks = "?, ?, ?, 1, 1, ?";
    // Version 0 is stored as 1, as rowVersion does for the element rows, so that an object's own
    // row and its element rows carry the same number.
    std::vector<RefSqlValue> values{int64_t{id}, int64_t{folder}, int64_t{version == 0 ? 1u : version},
                                    refSaveTimeText()};
    // Each extra pair adds a column, a mark and a value in step. With WIDGET_TYPE and IS_REUSABLE
    // the marks become "?, ?, ?, 1, 1, ?, ?, ?", which is six marks for the six values id, folder,
    // version, time, type and flag.
    for (const auto& [column, value] : more) {
        columns += std::string(", ") + column;
        marks += ", ?";
        values.emplace_back(value);
    }
    // The delete goes by id alone, without version or folder, so a save under a new version
    // replaces the row of the old version instead of adding one beside it.
    if (store.exec(std::string("DELETE FROM ") + table + " WHERE " + idColumn + " = ?", {int64_t{id}}) != 0)
        return -1;
    return store.exec(std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")",
                      values);
}

// The element rows of saved objects, as a row-based repository keeps them beside each object's own
// row: fields with their keys, keywords, ports and expressions, instances and links of mappings,
// sessions' mappings, task instances and links of workflows, and version properties. Each save
// replaces the rows of the object; ids are the ones the object carries (the library draws them
// from the repository's sequences), so a deployment renumbers them through its catalogue.
namespace {

// An object without a version number yet carries 0; its rows are kept as version 1. Anything that
// writes or looks up rows by version has to make the same change, or it would miss them.
int64_t rowVersion(unsigned version) {
    return int64_t{version == 0 ? 1u : version};
}

// Removes the owner's rows of every version, since the version is not part of the condition. An
// owner without rows is no error, so a first save can call this too. Table and column are pasted
// into the text and must be constants.
int dropRows(RefSqlStore& store, const char* table, const char* ownerColumn, int64_t owner) {
    return store.exec(std::string("DELETE FROM ") + table + " WHERE " + ownerColumn + " = ?", {owner});
}

// The key bits a row-based repository keeps per field: 1 primary, 2 foreign.
int64_t keyType(const TTableField& field) {
    // A field that is only a primary key gives 1, one that is only a foreign key gives 2, one that
    // is both gives 3, and a plain field gives 0.
    return int64_t{(field.isPrimaryKey() ? 1 : 0) | (field.isForeignKey() ? 2 : 0)};
}

}  // namespace

// The field rows of a source or a target: one per field with its id, its key bits and the field
// its foreign key names, under the object's id and version.
int keepFieldRows(RefSqlStore& store, const char* table, const char* ownerColumn,
                  const TRepSourceTarget& object, unsigned version) {
    // Sources and targets share this: the caller names the table and the owner column, for
    // instance OPB_SRC_FLD with SRC_ID or OPB_TARG_FLD with TARGET_ID. A failure part way returns
    // -1 with some rows already replaced, so it relies on the caller's transaction to undo them.
    const int64_t owner = object.getObjectId();
    store.accepts("SELECT 1");
    if (dropRows(store, table, ownerColumn, owner) != 0) return -1;
    RWTValOrderedVector<TTableField*> fields;
    if (object.getAllFields(fields, 0) != 0) return -1;
    // The text is the same for each field, so it is built once, outside the loop.
    const std::string sql = std::string("INSERT INTO ") + table + " (FLDID, " + ownerColumn +
                            ", VERSION_NUMBER, KEYTYPE, REF_FLDID) VALUES (?, ?, ?, ?, ?)";
    for (const TTableField* field : fields) {
        if (field == nullptr) continue;
        // The referenced field is stored only for a foreign key. For other fields the column is 0,
        // whatever m_refFieldId holds.
        const int64_t reference = field->isForeignKey() ? int64_t{field->m_refFieldId} : 0;
        if (store.exec(sql, {int64_t{field->m_fieldId}, owner, rowVersion(version), keyType(*field),
                             reference}) != 0)
            return -1;
    }
    return 0;
}

// A transformation's ports and its expressions. Expression rows are numbered by the repository
// (drawId), as a row-based repository numbers them: the ids the object carries are its own.
int keepPortRows(RefSqlStore& store, const TRepWidget& widget, const std::function<uint32_t()>& drawId) {
    // Called for transformations saved on their own (keepWidget), for mapplets, and for those a
    // mapping holds (keepHeldWidgetRows). drawId must give a new nonzero id at each call; the
    // callers draw it from the EXPRSEQ sequence.
    const int64_t owner = widget.getObjectId();
    const int64_t version = rowVersion(widget.getVersionNumber(0));
    const int64_t type = widget.getObjectType();
    store.accepts("SELECT 1");
    // The order matters: OPB_EXPRESSION rows do not name their transformation and are found only
    // through OPB_WIDGET_EXPR. If the linking rows went first, the subselect would find nothing
    // and the old expression texts would stay.
    if (dropRows(store, "OPB_WIDGET_FIELD", "WIDGET_ID", owner) != 0 ||
        store.exec("DELETE FROM OPB_EXPRESSION WHERE EXPR_ID IN (SELECT EXPR_ID FROM OPB_WIDGET_EXPR WHERE "
                   "WIDGET_ID = ?)",
                   {owner}) != 0 ||
        dropRows(store, "OPB_WIDGET_EXPR", "WIDGET_ID", owner) != 0)
        return -1;
    // A transformation may have no port list at all, which is a null pointer here and leaves it
    // without port rows.
    if (const TWidgetFieldList* ports = widget.getPorts())
        for (const TWidgetField* port : *ports) {
            // Ports marked deleted are still in the list of the object in hand, but they are not
            // part of what is being saved.
            if (port == nullptr || port->isDeleted()) continue;
            if (store.exec(
                    "INSERT INTO OPB_WIDGET_FIELD (WIDGET_ID, FIELD_ID, VERSION_NUMBER, WIDGET_TYPE, "
                    "PORTTYPE, GROUP_ID, OUTGROUP_ID, FIELD_NAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {owner, int64_t{port->m_fieldId}, version, type, int64_t{port->m_portType},
                     int64_t{port->m_groupId}, int64_t{port->m_outputGroupId}, port->m_name.toUtf8()}) != 0)
                return -1;
        }
    if (const TEvalObjectList* expressions = widget.getEvalObjects())
        for (const TEvalObject* expression : *expressions) {
            if (expression == nullptr) continue;
            // Each save draws new ids for all expressions, even unchanged ones, because the old
            // rows were deleted above. An id of 0 means that none could be drawn and fails the
            // save.
            const int64_t id = drawId();
            if (id == 0) return -1;
            // Two rows share the drawn id: one ties it to the transformation, the other holds the
            // text. The whole text goes into a single row, so LINE_NO is 1.
            if (store.exec("INSERT INTO OPB_WIDGET_EXPR (EXPR_ID, WIDGET_ID, WIDGET_TYPE, VERSION_NUMBER) "
                           "VALUES (?, ?, ?, ?)",
                           {id, owner, type, version}) != 0 ||
                store.exec("INSERT INTO OPB_EXPRESSION (EXPR_ID, VERSION_NUMBER, LINE_NO, EXPRESSION) VALUES "
                           "(?, ?, 1, ?)",
                           {id, version, expression->m_expression.toUtf8()}) != 0)
                return -1;
        }
    return 0;
}

// A mapping's instances and its links, each link once (from the instance it leaves).
int keepMappingElementRows(RefSqlStore& store, const TLoaderMapping& mapping) {
    // Used for a folder's own mappings and for the mapping inside a mapplet, in both cases under
    // the mapping's id. keepSessionInstanceRows later reads the instance rows written here to find
    // out which mapplet an instance stands for.
    const int64_t owner = mapping.getObjectId();
    const int64_t version = rowVersion(mapping.getVersionNumber(0));
    store.accepts("SELECT 1");
    if (dropRows(store, "OPB_WIDGET_INST", "MAPPING_ID", owner) != 0 ||
        dropRows(store, "OPB_WIDGET_DEP", "MAPPING_ID", owner) != 0)
        return -1;
    // Links already written, by the four numbers that make a link: from instance, from field, to
    // instance, to field.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> links;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        if (store.exec("INSERT INTO OPB_WIDGET_INST (MAPPING_ID, VERSION_NUMBER, INSTANCE_ID, WIDGET_ID, "
                       "WIDGET_TYPE, INSTANCE_NAME) VALUES (?, ?, ?, ?, ?, ?)",
                       {owner, version, int64_t{instance->getObjectId()}, int64_t{instance->getWidgetId()},
                        int64_t{instance->getWidgetType()}, instance->getInstanceName().toUtf8()}) != 0)
            return -1;
        if (instance->getDependencies() == nullptr) continue;
        for (const TWidgetDependency* link : *instance->getDependencies()) {
            // A link can show up in the lists of both instances it joins. One from instance 3 to
            // instance 5 is written while 3 is handled and passed over when it is met again under
            // 5.
            if (link == nullptr || link->m_fromInstanceId != instance->getObjectId()) continue;
            // The same link may also stand twice in one list. emplace reports false for the second
            // one, and it is skipped.
            if (!links
                     .emplace(link->m_fromInstanceId, link->m_fromFieldId, link->m_toInstanceId,
                              link->m_toFieldId)
                     .second)
                continue;
            if (store.exec("INSERT INTO OPB_WIDGET_DEP (MAPPING_ID, VERSION_NUMBER, FROM_INSTANCE_ID, "
                           "FROM_FIELD_ID, TO_INSTANCE_ID, TO_FIELD_ID) VALUES (?, ?, ?, ?, ?, ?)",
                           {owner, version, int64_t{link->m_fromInstanceId}, int64_t{link->m_fromFieldId},
                            int64_t{link->m_toInstanceId}, int64_t{link->m_toFieldId}}) != 0)
                return -1;
        }
    }
    return 0;
}

// A session's widget instances: one row per mapping instance the session holds, naming the
// mapping, the instance in it and the instance's transformation. An instance inside a mapplet has
// a packed id (the mapplet's instance in the high half, its own in the mapplet's mapping in the
// low half) and names the mapplet's mapping too, which a deployment needs to renumber the low half;
// when that mapping is not kept here the column is 0 and a deployment keeps the low half as it is.
int keepSessionInstanceRows(RefSqlStore& store, TSessionTask& session, int64_t version) {
    // Reads rows that other saves wrote: the mapping's OPB_WIDGET_INST rows and the OPB_MAPPING
    // row of each mapplet's inner mapping. The mapping and its mapplets therefore have to be saved
    // before the session for the mapplet column to be filled.
    const int64_t owner = session.getObjectId();
    const int64_t mapping = session.getMappingId();
    if (dropRows(store, "OPB_SWIDGET_INST", "SESSION_ID", owner) != 0) return -1;
    std::map<uint32_t, int64_t> mappletMappings;  // by the mapplet's instance in the mapping
    for (const TSessWidgetInstance* instance : session.getSessWidgetInstances()) {
        if (instance == nullptr) continue;
        const uint32_t instanceId = instance->getWidgetInstId();
        int64_t mappletMapping = 0;
        // With instance id 0x00030007 the high half is 3, the mapplet's instance in the session's
        // mapping, and the low half is 7, the instance inside the mapplet. With id 0x00000007 the
        // high half is 0: the instance lies directly in the mapping and no mapplet is looked up.
        if (const uint32_t outer = instanceId >> 16; outer != 0) {
            // One look-up per mapplet instance is enough, however many instances lie inside it.
            // try_emplace says whether the entry is new, and an answer of 0 is remembered too, so
            // a mapplet that is not kept is not asked for again.
            const auto [at, fresh] = mappletMappings.try_emplace(outer, 0);
            int64_t& found = at->second;
            // The join goes from the mapplet's instance to its transformation id, and from there
            // to the mapping whose REF_WIDGET_ID names that transformation, a column keepMapplet
            // fills for the inner mapping. Type 44 limits it to mapplets.
            if (fresh &&
                store.exec(
                    "SELECT M.MAPPING_ID FROM OPB_WIDGET_INST I JOIN OPB_MAPPING M ON M.REF_WIDGET_ID = "
                    "I.WIDGET_ID WHERE I.MAPPING_ID = ? AND I.INSTANCE_ID = ? AND I.WIDGET_TYPE = 44",
                    {mapping, int64_t{outer}}, [&found](const RefSqlRow& row) {
                        if (const auto* id = std::get_if<int64_t>(&row[0])) found = *id;
                    }) != 0)
                return -1;
            // Still 0 when the query found no row, which is a valid answer and not an error.
            mappletMapping = found;
        }
        // The instance id is stored packed, as the session holds it; whoever needs the halves
        // splits it again as above.
        if (store.exec("INSERT INTO OPB_SWIDGET_INST (SESSION_ID, MAPPING_ID, INSTANCE_ID, WIDGET_ID, "
                       "WIDGET_TYPE, SHORTCUT_TYPE, BIT_FLAGS, VERSION_NUMBER, MAPPLET_MAP_ID) VALUES (?, ?, "
                       "?, ?, ?, ?, 0, ?, ?)",
                       {owner, mapping, int64_t{instanceId}, int64_t{instance->getWidgetId()},
                        int64_t{instance->getWidgetType()}, int64_t{instance->getShortcutType()}, version,
                        mappletMapping}) != 0)
            return -1;
    }
    return 0;
}

// A session's mapping and its widget instances; a workflow's or worklet's own row, its task
// instances with the rows of the tasks it owns, and its links.
int keepTaskElementRows(RefSqlStore& store, TRepTask& task, unsigned folder) {
    // Tasks fall into three kinds here: a session gets its mapping and instance rows and returns
    // at once, a workflow or worklet goes on to the rest, and any other task has no element rows
    // and leaves with 0.
    const int64_t owner = task.getObjectId();
    const int64_t version = rowVersion(task.getVersionNumber(0));
    store.accepts("SELECT 1");
    // The conditions run from left to right and stop at the first failure, so the session's own
    // row is replaced before its instance rows are written.
    if (auto* session = dynamic_cast<TSessionTask*>(&task))
        return dropRows(store, "OPB_SESSION", "SESSION_ID", owner) != 0 ||
                       store.exec(
                           "INSERT INTO OPB_SESSION (SESSION_ID, MAPPING_ID, VERSION_NUMBER) VALUES (?, ?, "
                           "?)",
                           {owner, int64_t{session->getMappingId()}, version}) != 0 ||
                       keepSessionInstanceRows(store, *session, version) != 0
                   ? -1
                   : 0;
    const auto* flow = dynamic_cast<const TWorkflow*>(&task);
    if (flow == nullptr) return 0;
    // refDropOwnedTaskRows stands before the drop of OPB_TASK_INST because it reads the owned
    // tasks' ids from those rows. They are still the rows of the last save at this point, which is
    // what it needs: a task that has left the workflow since then loses its row too.
    if (dropRows(store, "OPB_WORKFLOW", "WORKFLOW_ID", owner) != 0 ||
        refDropOwnedTaskRows(store, task.getObjectId()) != 0 ||
        dropRows(store, "OPB_TASK_INST", "WORKFLOW_ID", owner) != 0 ||
        dropRows(store, "OPB_WFLOW_DEP", "WORKFLOW_ID", owner) != 0 ||
        store.exec("INSERT INTO OPB_WORKFLOW (WORKFLOW_ID, VERSION_NUMBER) VALUES (?, ?)",
                   {owner, version}) != 0)
        return -1;
    // One row per instance, so two instances that run the same task give two rows with the same
    // TASK_ID and different INSTANCE_IDs.
    for (const TTaskInstance* instance : flow->getTaskInstances()) {
        if (instance == nullptr) continue;
        if (store.exec(
                "INSERT INTO OPB_TASK_INST (INSTANCE_ID, WORKFLOW_ID, TASK_ID, TASK_TYPE, VERSION_NUMBER, "
                "INSTANCE_NAME) VALUES (?, ?, ?, ?, ?, ?)",
                {int64_t{instance->getObjectId()}, owner, int64_t{instance->getTaskId()},
                 int64_t{instance->getTaskType()}, version, instance->getObjectName().toUtf8()}) != 0)
            return -1;
    }
    // A task the workflow owns has no save of its own: its row is kept here, in the folder.
    for (const TRepTask* owned : flow->getTasks())
        if (owned != nullptr && owned->isReusable() == 0 && !owned->isDeleted() &&
            keepObjectRow(store, "OPB_TASK", "TASK_ID", "SUBJECT_ID", owned->getObjectId(), folder,
                          task.getVersionNumber(0), {{"TASK_TYPE", int64_t{owned->getObjectType()}}}) != 0)
            return -1;
    // The links are gathered by their input side for the whole workflow and then written with the
    // ids of the two instances they join.
    RWTValOrderedVector<TTaskDependency*> links;
    flow->getAllInputDependencies(links);
    for (const TTaskDependency* link : links)
        if (store.exec(
                "INSERT INTO OPB_WFLOW_DEP (WORKFLOW_ID, FROM_INST_ID, TO_INST_ID, VERSION_NUMBER) VALUES "
                "(?, ?, ?, ?)",
                {owner, int64_t{link->getFromInstanceId()}, int64_t{link->getToInstanceId()}, version}) != 0)
            return -1;
    return 0;
}

// The version properties of a saved object in a versioned repository: one row per version.
int keepVersionRow(TRefRepository& host, unsigned type, unsigned id, unsigned folder, unsigned version,
                   const QvUString& name) {
    // A repository without versioning keeps no such rows, and that is success, so callers can put
    // this call in their chain without asking first.
    if (!host.isVersioningEnabled()) return 0;
    RefSqlStore& store = host.store();
    store.accepts("SELECT 1");
    const TRepUser* user = host.getUser();
    // Only the row of this one version is replaced. Saving version 2 twice leaves one row for it,
    // and saving version 3 afterwards adds a second row beside it. IS_SHORTCUT = 0 keeps the
    // delete away from the rows that keepShortCut writes for the same type and id.
    if (store.exec(
            "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND VERSION_NUMBER = ? "
            "AND IS_SHORTCUT = 0",
            {int64_t{type}, int64_t{id}, rowVersion(version)}) != 0)
        return -1;
    // The time is kept twice, as text in LAST_SAVED and as the number from std::time in
    // UTC_LAST_SAVED. USER_ID is 0 when no user is connected.
    return store.exec(
        "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
        "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, OBJECT_NAME, COMMENTS, LAST_SAVED, UTC_LAST_SAVED) VALUES (?, "
        "?, ?, ?, 0, 0, ?, ?, '', ?, ?)",
        {int64_t{folder}, int64_t{type}, int64_t{id}, rowVersion(version),
         int64_t{user != nullptr ? user->getUserId() : 0u}, name.toUtf8(), refSaveTimeText(),
         int64_t{std::time(nullptr)}});
}

// The rows of a definition: its own (a root definition is its own root) and one per source.
int keepDbdRows(TRefRepository& host, const TRepDBD& dbd, unsigned folder) {
    // Writes what a deployment copies of a definition; the archive that a fetch reads back is
    // storeDBD's work. insertDBD and updateDBD call both, one after the other.
    RefSqlStore& store = host.store();
    const unsigned version = dbd.getVersionNumber(0) == 0 ? 1u : dbd.getVersionNumber(0);
    store.accepts("SELECT 1");
    // ROOTID gets the same value as DBDID.
    if (store.exec("DELETE FROM OPB_DBD WHERE DBDID = ?", {int64_t{dbd.getObjectId()}}) != 0 ||
        store.exec("INSERT INTO OPB_DBD (DBDID, ROOTID, SUBJ_ID, DBDNAM, DBTYPE, VERSION_NUMBER) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {int64_t{dbd.getObjectId()}, int64_t{dbd.getObjectId()}, int64_t{folder},
                    dbd.getName().toUtf8(), int64_t{dbd.getDbType()}, int64_t{version}}) != 0)
        return -1;
    // Sources form a tree of first child and next source links. It is walked with a list of its
    // own instead of recursion, so long chains of sources cost no call depth. A definition without
    // sources writes just its own row.
    std::vector<const TRepSource*> pending;
    if (dbd.getSource() != nullptr) pending.push_back(dbd.getSource());
    while (!pending.empty()) {
        const TRepSource* source = pending.back();
        pending.pop_back();
        // The DBDID column ties a source's row to its definition. The type 1 given to
        // keepVersionRow is the number under which sources are filed here, the same one that
        // insertDBD stores their name with.
        if (keepObjectRow(store, "OPB_SRC", "SRC_ID", "SUBJ_ID", source->getObjectId(), folder,
                          source->getVersionNumber(0), {{"DBDID", int64_t{dbd.getObjectId()}}}) != 0 ||
            keepFieldRows(store, "OPB_SRC_FLD", "SRC_ID", *source, source->getVersionNumber(0)) != 0 ||
            keepVersionRow(host, 1, source->getObjectId(), folder, source->getVersionNumber(0),
                           source->getName()) != 0)
            return -1;
        // The last one pushed is taken first. For source A with child A1 and next source B the
        // order is A, A1, B. The rows do not depend on that order.
        if (source->getNextSource() != nullptr) pending.push_back(source->getNextSource());
        if (source->getFirstChildSource() != nullptr) pending.push_back(source->getFirstChildSource());
    }
    return 0;
}
// The rows of the transformations a mapping holds whole (those no other mapping uses): they draw
// their ids from the transformations' sequence, so a deployment gives them new ids with the rest.
int keepHeldWidgetRows(TRefRepository& host, const TLoaderMapping& mapping, unsigned folder) {
    // Reusable transformations are left out because they have a save of their own (keepWidget),
    // which writes their rows with IS_REUSABLE as they carry it. The ones written here get
    // IS_REUSABLE 0.
    RefSqlStore& store = host.store();
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        // An instance may be null, or may stand for something that is not a TRepWidget; both end
        // as a null held and are passed over.
        const auto* held =
            instance != nullptr ? dynamic_cast<const TRepWidget*>(instance->getWidget()) : nullptr;
        // An id of 0 means the transformation has not been given one, and a row under 0 would be
        // shared by all such transformations.
        if (held == nullptr || held->isReusable() || held->getObjectId() == 0) continue;
        if (keepObjectRow(store, "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID", held->getObjectId(), folder,
                          held->getVersionNumber(0),
                          {{"WIDGET_TYPE", int64_t{held->getObjectType()}}, {"IS_REUSABLE", 0}}) != 0 ||
            keepPortRows(store, *held, [&host] { return host.drawRowIds("EXPRSEQ", 1); }) != 0)
            return -1;
    }
    return 0;
}

// What a saved object uses among its folder's reusable objects, named while the object is in hand
// as a repository's dependency tables name it: building a dependency graph then reads these rows
// rather than reading and decoding the object a second time. A row of child type 0 says the rows
// were kept, so an object that uses nothing is told from one saved before rows were kept.
int keepDependencyRows(RefSqlStore& store, const TRepositObject& object, unsigned type, unsigned id,
                       unsigned folder) {
    // storedDependencies reads these rows back for a graph. The rules for what counts as used must
    // agree with refDecodedDependencies, which answers the same question for objects without rows;
    // otherwise the graph would depend on how the object was saved.
    store.accepts("SELECT 1");
    // The marker row is written before anything is collected. A mapping that uses nothing ends up
    // with this single row, and storedDependencies then returns an empty list; with no row at all
    // it would go and decode the object.
    if (store.exec("DELETE FROM REF_DEPENDENCY WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                   {int64_t{type}, int64_t{id}}) != 0 ||
        store.exec("INSERT INTO REF_DEPENDENCY (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, CHILD_TYPE, CHILD_ID, "
                   "CHILD_VERSION, CHILD_NAME) VALUES (?, ?, ?, 0, 0, 0, '')",
                   {int64_t{folder}, int64_t{type}, int64_t{id}}) != 0)
        return -1;
    // For a type whose uses cannot be read from the object in memory, the marker alone stays.
    if (TDependencyBuilder::canBuildDependencyFromInMemObject(type) == 0) return 0;
    const uint32_t filter = TDependencyBuilder::getDependencyFilter(type, 0);
    TDepedencycollector collector;
    collector.setOptions(TDependencyBuilder::getDependencyOptions(type));
    collector.setFilter(filter);
    // getDependents takes a non-const object, while the callers' object is const here, hence the
    // cast.
    const_cast<TRepositObject&>(object).getDependents(&collector);
    // The collector's children are copied to a list of our own so that the tasks of a workflow's
    // instances can be added to them below.
    std::vector<TRepositObject*> used;
    for (size_t i = 0; i < collector.getNoChildren(); ++i) used.push_back(collector.getChildAt(i));
    // A workflow read back lists the tasks its instances run among its tasks; one in hand may hold
    // only the instances, which are what its task instance rows name.
    constexpr uint32_t kUsesTasks = 0x800, kNoSessionTasks = 0x80000;
    // The tasks are added only when the filter for this type asks for tasks (bit 0x800). With bit
    // 0x80000 set as well, sessions (type 68) are left out, so the additions keep to the same
    // filter the collector was given.
    if (const auto* flow = dynamic_cast<const TWorkflow*>(&object);
        flow != nullptr && (filter & kUsesTasks) != 0)
        for (TTaskInstance* instance : flow->getTaskInstances()) {
            // An instance that holds no task object gives nothing to name and is skipped.
            TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
            if (task == nullptr || ((filter & kNoSessionTasks) != 0 && task->getObjectType() == 68)) continue;
            used.push_back(task);
        }
    // The same object can arrive twice, from the collector and from the instance loop, or from two
    // instances that run one task. It is keyed by type and id, since ids of different types may be
    // equal.
    std::set<std::pair<unsigned, unsigned>> named;
    for (TRepositObject* child : used) {
        // A task instance stands for its task; what is not reusable is part of its parent.
        if (auto* instance = dynamic_cast<TTaskInstance*>(child)) child = instance->getTask();
        // Shortcuts are left out here along with objects that are not reusable: neither gets a row
        // as something the object uses.
        if (child == nullptr || child->getShortcutObject() != nullptr || child->isReusable() == 0) continue;
        // A child of another folder is passed over, because the rows are filed under one folder
        // and storedDependencies gives that folder to every child it reads.
        if (child->getSubjectId(1) != folder ||
            !named.emplace(child->getObjectType(), child->getObjectId()).second)
            continue;
        // For workflow 9 in folder 2 whose two instances both run reusable task 14, the table ends
        // with two rows: the marker with child type 0, and one row for task 14.
        if (store.exec(
                "INSERT INTO REF_DEPENDENCY (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, CHILD_TYPE, CHILD_ID, "
                "CHILD_VERSION, CHILD_NAME) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {int64_t{folder}, int64_t{type}, int64_t{id}, int64_t{child->getObjectType()},
                 int64_t{child->getObjectId()}, int64_t{child->getVersionNumber(1)},
                 child->getDispName().toUtf8()}) != 0)
            return -1;
    }
    return 0;
}
}  // namespace refrepository_rows

// The saves that follow share this shape: the scripted call runs first, and a nonzero answer from
// it is returned unchanged with nothing kept. When the host does not keep objects, the scripted
// answer is all there is. Only then is the object written, inside keepWhole.
int TRefRepository::insertFolder(TRepFolder* folder) {
    const int rc = hostCall("insertFolder", {refArg(folder)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (folder == nullptr) return refuse("insertFolder", "it was given no folder");
    // The text names the folder for the messages of keepWhole, which cannot describe a folder the
    // way it describes the objects passed to it directly.
    const std::string what =
        "folder " + std::to_string(folder->getFolderId()) + " \"" + folder->getFolderName().toUtf8() + "\"";
    // The folder's row has to exist before its rights are kept: keepFolderRights is an UPDATE, and
    // an UPDATE that matches no row changes nothing and still succeeds.
    return keepWhole("insertFolder", what, [&] {
        if (storeFolder(folder->getFolderId(), folder->getFolderName(), folder->getFrozenState(),
                        folder->getCreationTime()) != 0)
            return -1;
        return keepFolderRights(*folder);
    });
}

int TRefRepository::keepFolderRights(const TRepFolder& folder) {
    // A folder made without an owner is its maker's.
    unsigned owner = folder.getOwnerId();
    // The owner is settled in three steps: the folder's own owner if it is not 0, else the
    // connected user, else the administrator when nobody is connected. OWNER_ID is therefore
    // filled, which matters to readFolderRights, since it takes a null there as a row without
    // rights.
    if (owner == 0) owner = getUser() != nullptr ? getUser()->getUserId() : kRefAdministratorId;
    return store().exec(
        "UPDATE OPB_SUBJECT SET OWNER_ID = ?, GROUP_ID = ?, PERMISSIONS = ?, FOLDER_ATTR = ?, IS_SHARED = ? "
        "WHERE SUBJ_ID = ?",
        {int64_t{owner}, int64_t{folder.getGroupId()}, int64_t{folder.getPermissions()},
         int64_t{folder.getFolderAttr()}, int64_t{folder.getShared()}, int64_t{folder.getFolderId()}});
}

// Fills folder from its row and returns 1 when the row keeps rights, 0 when it does not (or there
// is no row or no store), and -1 when the query failed. Callers must tell 0 from -1:
// refusesFolderWrite lets a write through on the first and refuses it on the second.
int TRefRepository::readFolderRights(unsigned folderId, TRepFolder& folder) {
    if (!m_store) return 0;
    int kept = 0;
    const int rc = store().exec(
        "SELECT SUBJ_NAME, OWNER_ID, GROUP_ID, PERMISSIONS, FOLDER_ATTR, IS_SHARED FROM OPB_SUBJECT WHERE "
        "SUBJ_ID = ?",
        {int64_t{folderId}}, [&](const RefSqlRow& row) {
            // A column that is null or not an integer reads as 0, so a half-filled row does not
            // throw in the middle of the query.
            const auto number = [&row](size_t i) {
                const auto* n = std::get_if<int64_t>(&row[i]);
                return n != nullptr ? static_cast<uint32_t>(*n) : 0u;
            };
            // The name is taken before the test for kept rights, so a folder without rights still
            // has its name for messages.
            if (const auto* name = std::get_if<std::string>(&row[0]))
                folder.setFolderName(QvUString(name->c_str()));
            // A row written before folders kept their rights (or by a deployment) has none.
            if (std::get_if<int64_t>(&row[1]) == nullptr) return;
            folder.setOwnerId(number(1));
            folder.setGroupId(number(2));
            folder.takeRights(number(3));
            folder.setFolderAttr(number(4));
            folder.setShared(number(5));
            kept = 1;
        });
    // On a failed query the default rights below are not set, so folder must not be used as an
    // answer to who may write.
    if (rc != 0) return -1;
    if (kept) return 1;
    // Such a folder is the administrator's, with every right.
    folder.setOwnerId(kRefAdministratorId);
    // The rights are set one at a time for the owner; group and others get none from here.
    for (uint16_t right : {TRepFolder::PERM_READ, TRepFolder::PERM_WRITE, TRepFolder::PERM_EXECUTE})
        folder.setPermissions(TRepFolder::PARTY_OWNER, right);
    return 0;
}

// Returns 1 when the write must not go ahead, after recording the reason through refuse, and 0
// when it may. A host that keeps no objects, or has no store yet, has no rights to check and
// answers 0.
int TRefRepository::refusesFolderWrite(const char* operation, const std::string& what, unsigned folderId) {
    if (!m_keepsObjects || !m_store) return 0;
    // Folder 0 stands for the folder that is open now. If none is open either, the object belongs
    // to no folder and there are no folder rights to ask.
    if (folderId == 0) folderId = getProjId();
    if (folderId == 0) return 0;
    TRepFolder folder;
    folder.setFolderId(folderId);
    // readFolderRights also fills in the folder's name, so it has to run before the text below is
    // put together.
    const int kept = readFolderRights(folderId, folder);
    const std::string where =
        "folder " + std::to_string(folderId) + " \"" + folder.getFolderName().toUtf8() + "\"";
    // Rights that cannot be read are treated as a refusal, not as a folder open to everyone.
    if (kept < 0) {
        refuse(operation, what + ": the rights of " + where + " could not be read: " + store().lastError() +
                              "; nothing was written");
        return 1;
    }
    // A folder whose row keeps no rights is open to writing by any user; only kept rights can
    // refuse.
    if (kept == 0 || folder.isAllowed(TRepFolder::PERM_WRITE, getUser())) return 0;
    const TRepUser* user = getUser();
    QvUString owner, group, everyone;
    folder.getPermissionsAsString(owner, group, everyone);
    // Read-only is named first, as in that case the list of rights would not explain the refusal.
    // Otherwise the message gives the user's id (or "none"), the owner, the group and the three
    // permission strings run together.
    const std::string why =
        folder.isReadOnly()
            ? std::string("the folder is marked read-only")
            : "user " + (user != nullptr ? std::to_string(user->getUserId()) : std::string("none")) +
                  " holds no write right on it (owner " + std::to_string(folder.getOwnerId()) + ", group " +
                  std::to_string(folder.getGroupId()) + ", rights " + (owner + group + everyone).toUtf8() +
                  ")";
    refuse(operation,
           what + " is in " + where + ", which this user may not write: " + why + "; nothing was written");
    return 1;
}

// Keeps the definition in two forms, the archive and the rows. The sources in it have no save call
// of their own, so their rows and the name of the first one are written here too.
int TRefRepository::insertDBD(TRepDBD* dbd, int flag) {
    const int rc = hostCall("insertDBD", {refArg(dbd), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertDBD", dbd, [&] {
        if (storeDBD(*dbd) != 0 || refrepository_rows::keepDbdRows(*this, *dbd, getProjId()) != 0) return -1;
        // The source's name is filed under type 1 together with the definition's name, so that
        // sources of the same name in two definitions can be told apart. A definition without a
        // source files no name.
        if (const TRepSource* source = dbd->getSource())
            return storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName());
        return 0;
    });
}

int TRefRepository::updateDBD(TRepDBD* dbd) {
    const int rc = hostCall("updateDBD", {refArg(dbd)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // Kept as the first save was, over what that kept; the names it is found by may have changed.
    return keepWhole("updateDBD", dbd, [&] {
        // Names are dropped by the source's id before the new one is stored. Without this, a
        // source renamed from A to B would still be found under A.
        for (const TRepSource* source = dbd->getSource(); source != nullptr; source = source->getNextSource())
            if (forgetName(1, source->getObjectId()) != 0) return -1;
        if (storeDBD(*dbd) != 0 || refrepository_rows::keepDbdRows(*this, *dbd, getProjId()) != 0) return -1;
        if (const TRepSource* source = dbd->getSource())
            return storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName());
        return 0;
    });
}

// Insert and update both end in keepTarget, which replaces what it finds, so a target that is
// updated without an earlier insert is kept just the same.
int TRefRepository::insertTarget(TRepTarget* target, int flag, int flag2) {
    const int rc = hostCall("insertTarget", {refArg(target), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertTarget", target, [&] { return keepTarget(*target); });
}

int TRefRepository::updateTarget(TRepTarget* target) {
    const int rc = hostCall("updateTarget", {refArg(target)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // An update is kept as the first save was, over what that kept; the name it is found by may
    // have changed with it.
    return keepWhole("updateTarget", target, [&] { return keepTarget(*target); });
}

// The steps run in order and stop at the first failure: the archive, the object row, the field
// rows, the version row, and last the name. The old name is dropped before the new one is stored,
// and each step that writes rows first removes its old ones, so the whole can be run again for the
// same target. Type 2 is the number targets are filed under.
int TRefRepository::keepTarget(const TRepTarget& target) {
    return storeTarget(target) != 0 ||
                   refrepository_rows::keepObjectRow(store(), "OPB_TARG", "TARGET_ID", "SUBJ_ID",
                                                     target.getObjectId(), getProjId(),
                                                     target.getVersionNumber(0)) != 0 ||
                   refrepository_rows::keepFieldRows(store(), "OPB_TARG_FLD", "TARGET_ID", target,
                                                     target.getVersionNumber(0)) != 0 ||
                   refrepository_rows::keepVersionRow(*this, 2, target.getObjectId(), getProjId(),
                                                      target.getVersionNumber(0), target.getName()) != 0 ||
                   forgetName(2, target.getObjectId()) != 0 ||
                   storeObjectId(getProjId(), 2, target.getName(), target.getObjectId()) != 0
               ? -1
               : 0;
}

// The archive is filed by kind and id together, so the dependency information of object 5 does not
// disturb a task or a target with id 5.
int TRefRepository::storeDependencyInfo(unsigned objectId, const TDependencyInfo& info) {
    return refKeepArchive(store(), "dependency", objectId, info);
}

// Beyond making the task readable again, this archive marks it as saved on its own:
// refDropOwnedTaskRows deletes the OPB_TASK row of a task that has no archive of this kind.
int TRefRepository::storeTask(const TRepTask& task) {
    return refKeepArchive(store(), "task", task.getObjectId(), task);
}

// Takes the folder and the name from the configuration itself. keepSessionConfigIn is the form for
// a caller that has to give them.
int TRefRepository::keepSessionConfig(const TSessionConfig* config) {
    if (config == nullptr) return -1;
    return keepSessionConfigIn(*config, config->getSubjectId(0), config->getName());
}

// The folder and name passed in are used for the object row, the version row and the look-up name,
// while the archive holds the configuration as it is.
int TRefRepository::keepSessionConfigIn(const TSessionConfig& config, unsigned folder,
                                        const QvUString& name) {
    // Its row is what a deployment of the folder copies; its name is what a look-up finds.
    if (refKeepArchive(store(), "sessionconfig", config.getObjectId(), config) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_SESSION_CONFIG", "CONFIG_ID", "SUBJECT_ID",
                                          config.getObjectId(), folder, config.getVersionNumber(0)) != 0 ||
        refrepository_rows::keepVersionRow(*this, kRefSessionConfigType, config.getObjectId(), folder,
                                           config.getVersionNumber(0), name) != 0)
        return -1;
    if (forgetName(kRefSessionConfigType, config.getObjectId()) != 0 ||
        storeObjectId(folder, kRefSessionConfigType, name, config.getObjectId()) != 0)
        return -1;
    // Only a default configuration touches this table. Saving one that is not the default leaves
    // the folder's entry as it stands.
    if (config.isDefault() != 0 &&
        store().exec("INSERT OR REPLACE INTO REF_DEFAULT_CONFIG (SUBJECT_ID, CONFIG_ID) VALUES (?, ?)",
                     {int64_t{folder}, int64_t{config.getObjectId()}}) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertMapping(TLoaderMapping* mapping, int flag) {
    const int rc = hostCall("insertMapping", {refArg(mapping), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertMapping", mapping, [&] { return keepMapping(mapping); });
}

int TRefRepository::updateMapping(TLoaderMapping* mapping, int flag) {
    const int rc = hostCall("updateMapping", {refArg(mapping), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateMapping", mapping, [&] { return keepMapping(mapping); });
}

// The mapping goes as the library archives it for a peer: the shared definitions by id, its
// instances, links and the transformations only it holds whole.
int refKeepMappingArchive(TRefRepository& host, TLoaderMapping& mapping) {
    // The context must be set before the root is written, because it is what lets references be
    // written for this repository. That is why this does not go through refKeepArchive, which sets
    // none.
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    QvArchContext context(&host, 0);
    if (ar != nullptr) ar->setArchContext(&context);
    if (refWriteRoot(ar.get(), static_cast<const TRepositObject&>(mapping)) != 0) return -1;
    // The archive goes under the mapping's own id, also for a mapping inside a mapplet, so a
    // mapping can be fetched by id in both cases.
    return refPutArchive(host.store(), "mapping", mapping.getObjectId(), mapping, ar->getBuffer(),
                         ar->getSize());
}

// A null mapping is refused here, inside keepWhole, so it fails as any other save does. The
// archive is written first; the rows that follow describe the same mapping for deployments and
// graphs.
int TRefRepository::keepMapping(TLoaderMapping* mapping) {
    if (mapping == nullptr || refKeepMappingArchive(*this, *mapping) != 0) return -1;
    // A mapping that belongs to a mapplet names it in REF_WIDGET_ID; a plain mapping stores 0.
    // keepSessionInstanceRows joins on this column to get from a mapplet to its mapping.
    const TMappletWidget* owner = mapping->getMappletWidget();
    if (refrepository_rows::keepObjectRow(store(), "OPB_MAPPING", "MAPPING_ID", "SUBJECT_ID",
                                          mapping->getObjectId(), getProjId(), mapping->getVersionNumber(0),
                                          {{"REF_WIDGET_ID", int64_t{owner ? owner->getObjectId() : 0u}}}) !=
            0 ||
        refrepository_rows::keepHeldWidgetRows(*this, *mapping, getProjId()) != 0 ||
        refrepository_rows::keepMappingElementRows(store(), *mapping) != 0 ||
        refrepository_rows::keepDependencyRows(store(), *mapping, 21, mapping->getObjectId(), getProjId()) !=
            0 ||
        refrepository_rows::keepVersionRow(*this, 21, mapping->getObjectId(), getProjId(),
                                           mapping->getVersionNumber(0), mapping->getName()) != 0)
        return -1;
    // The name goes last, after all rows are in. 21 is the type number for mappings, the same one
    // storedDependencies asks for.
    if (forgetName(21, mapping->getObjectId()) != 0 ||
        storeObjectId(getProjId(), 21, mapping->getName(), mapping->getObjectId()) != 0)
        return -1;
    return 0;
}

// Drops the names by type and id, not by text, because at a save the old text is no longer known.
// If transformation 12 was saved as A and is now called B, this removes A before the caller stores
// B. No row to delete is no error, so first saves call it as well.
int TRefRepository::forgetName(unsigned objectType, unsigned id) {
    return store().exec("DELETE FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                        {int64_t{objectType}, int64_t{id}});
}

int TRefRepository::insertWidget(TRepWidget* widget, int flag, int flag2) {
    const int rc = hostCall("insertWidget", {refArg(widget), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertWidget", widget, [&] { return keepWidget(widget); });
}

// Serves insertWidget, updateWidgets and any further save of the same transformation. Its type
// number comes from the object, since transformations have many types, and it files the row, the
// version and the name under that number.
int TRefRepository::keepWidget(TRepWidget* widget) {
    if (widget == nullptr || storeWidget(*widget) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID",
                                          widget->getObjectId(), getProjId(), widget->getVersionNumber(0),
                                          {{"WIDGET_TYPE", int64_t{widget->getObjectType()}},
                                           {"IS_REUSABLE", int64_t{widget->isReusable()}}}) != 0 ||
        refrepository_rows::keepPortRows(store(), *widget, [this] { return drawRowIds("EXPRSEQ", 1); }) !=
            0 ||
        refrepository_rows::keepVersionRow(*this, widget->getObjectType(), widget->getObjectId(), getProjId(),
                                           widget->getVersionNumber(0), widget->getName()) != 0)
        return -1;
    // Saved again, it is found by its name of now.
    if (forgetName(widget->getObjectType(), widget->getObjectId()) != 0 ||
        storeObjectId(getProjId(), widget->getObjectType(), widget->getName(), widget->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertMapplet(TMappletWidget* mapplet, int flag) {
    const int rc = hostCall("insertMapplet", {refArg(mapplet), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertMapplet", mapplet, [&] { return keepMapplet(mapplet); });
}

// Writes two objects, the mapplet (as a transformation) and its inner mapping. Each part about the
// inner mapping is guarded on its own, so a mapplet without a mapping is kept with just its own
// rows.
int TRefRepository::keepMapplet(TMappletWidget* mapplet) {
    // A mapplet is kept whole, with its mapping and everything that mapping holds; its mapping is
    // also kept on its own (with no name of its own), which a fetch of the mapplet asks for by id.
    if (mapplet == nullptr || storeWidget(*mapplet) != 0) return -1;
    // This archive makes the inner mapping readable by its id without going through the mapplet.
    if (mapplet->getMapping() != nullptr && refKeepMappingArchive(*this, *mapplet->getMapping()) != 0)
        return -1;
    // IS_REUSABLE is a fixed 1 here, where keepWidget stores what the object says.
    if (refrepository_rows::keepObjectRow(
            store(), "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID", mapplet->getObjectId(), getProjId(),
            mapplet->getVersionNumber(0),
            {{"WIDGET_TYPE", int64_t{mapplet->getObjectType()}}, {"IS_REUSABLE", 1}}) != 0 ||
        refrepository_rows::keepPortRows(store(), *mapplet, [this] { return drawRowIds("EXPRSEQ", 1); }) != 0)
        return -1;
    // The inner mapping's row points back to the mapplet through REF_WIDGET_ID. Without it a
    // session's instances inside this mapplet would get 0 as MAPPLET_MAP_ID.
    if (const TLoaderMapping* inner = mapplet->getMapping();
        inner != nullptr &&
        refrepository_rows::keepObjectRow(store(), "OPB_MAPPING", "MAPPING_ID", "SUBJECT_ID",
                                          inner->getObjectId(), getProjId(), inner->getVersionNumber(0),
                                          {{"REF_WIDGET_ID", int64_t{mapplet->getObjectId()}}}) != 0)
        return -1;
    // The inner mapping's elements are kept as those of any mapping: the transformations that only
    // it holds, then its instances and links.
    if (const TLoaderMapping* inner = mapplet->getMapping();
        inner != nullptr && (refrepository_rows::keepHeldWidgetRows(*this, *inner, getProjId()) != 0 ||
                             refrepository_rows::keepMappingElementRows(store(), *inner) != 0))
        return -1;
    // What the mapplet uses is filed under the mapplet, with type 44 and its own id, as a graph
    // asks for the mapplet and not for its inner mapping.
    if (refrepository_rows::keepDependencyRows(store(), *mapplet, 44, mapplet->getObjectId(), getProjId()) !=
        0)
        return -1;
    if (refrepository_rows::keepVersionRow(*this, 44, mapplet->getObjectId(), getProjId(),
                                           mapplet->getVersionNumber(0), mapplet->getName()) != 0)
        return -1;
    if (forgetName(44, mapplet->getObjectId()) != 0 ||
        storeObjectId(getProjId(), 44, mapplet->getName(), mapplet->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertScheduler(TRepScheduler* scheduler, int flag) {
    const int rc = hostCall("insertScheduler", {refArg(scheduler), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertScheduler", scheduler, [&] { return keepScheduler(scheduler); });
}

// A scheduler has no element rows and no dependency rows. Its version row and its look-up name
// both use getDispName, so the two agree.
int TRefRepository::keepScheduler(TRepScheduler* scheduler) {
    if (scheduler == nullptr ||
        refKeepArchive(store(), "scheduler", scheduler->getObjectId(), *scheduler) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_SCHEDULER", "SCHEDULER_ID", "SUBJECT_ID",
                                          scheduler->getObjectId(), getProjId(),
                                          scheduler->getVersionNumber(0)) != 0 ||
        refrepository_rows::keepVersionRow(*this, scheduler->getObjectType(), scheduler->getObjectId(),
                                           getProjId(), scheduler->getVersionNumber(0),
                                           scheduler->getDispName()) != 0)
        return -1;
    if (forgetName(scheduler->getObjectType(), scheduler->getObjectId()) != 0 ||
        storeObjectId(getProjId(), scheduler->getObjectType(), scheduler->getDispName(),
                      scheduler->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertSessionConfig(TSessionConfig* config, int flag, int flag2) {
    const int rc = hostCall("insertSessionConfig", {refArg(config), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertSessionConfig", config, [&] { return keepSessionConfig(config); });
}

// The scripted call decides first, as for the folder objects. The difference lies in
// keepConnection, which uses no folder.
int TRefRepository::insertConnection(TRepConnection* connection, int flag) {
    const int rc = hostCall("insertConnection", {refArg(connection), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertConnection", connection, [&] { return keepConnection(connection); });
}

int TRefRepository::keepConnection(TRepConnection* connection) {
    // Connections belong to the repository, not to a folder: their names are kept under folder 0.
    if (connection == nullptr ||
        refKeepArchive(store(), "connection", connection->getObjectId(), *connection) != 0)
        return -1;
    // Its row of the library's tables, so that a deployment that needs it carries it.
    store().accepts("SELECT 1");
    // The row is replaced by id. It has no version column, and no version row is kept for a
    // connection, in contrast to the objects of a folder.
    if (store().exec("DELETE FROM OPB_CNX WHERE OBJECT_ID = ?", {int64_t{connection->getObjectId()}}) != 0 ||
        store().exec(
            "INSERT INTO OPB_CNX (OBJECT_TYPE, OBJECT_ID, OBJECT_NAME, LAST_SAVED) VALUES (?, ?, ?, ?)",
            {int64_t{connection->getObjectType()}, int64_t{connection->getObjectId()},
             connection->getName().toUtf8(), refSaveTimeText()}) != 0)
        return -1;
    // The folder given here is 0, so a look-up of a connection's name has to ask under 0 and not
    // under the folder that is open.
    if (forgetName(connection->getObjectType(), connection->getObjectId()) != 0 ||
        storeObjectId(0, connection->getObjectType(), connection->getName(), connection->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertTask(TRepTask* task, int flag, int flag2) {
    const int rc = hostCall("insertTask", {refArg(task), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertTask", task, [&] { return keepTask(task); });
}

// One path for all tasks, from sessions to workflows: keepTaskElementRows decides by the object's
// class which further rows it needs, and a plain task gets none. The archive comes first, which
// gives the task the mark of having been saved on its own.
int TRefRepository::keepTask(TRepTask* task) {
    if (task == nullptr || storeTask(*task) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_TASK", "TASK_ID", "SUBJECT_ID", task->getObjectId(),
                                          getProjId(), task->getVersionNumber(0),
                                          {{"TASK_TYPE", int64_t{task->getObjectType()}}}) != 0 ||
        refrepository_rows::keepTaskElementRows(store(), *task, getProjId()) != 0 ||
        refrepository_rows::keepDependencyRows(store(), *task, task->getObjectType(), task->getObjectId(),
                                               getProjId()) != 0 ||
        refrepository_rows::keepVersionRow(*this, task->getObjectType(), task->getObjectId(), getProjId(),
                                           task->getVersionNumber(0), task->getDispName()) != 0)
        return -1;
    // The name a task shows: a session keeps its own.
    if (forgetName(task->getObjectType(), task->getObjectId()) != 0 ||
        storeObjectId(getProjId(), task->getObjectType(), task->getDispName(), task->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::updateMapplet(TMappletWidget* mapplet) {
    const int rc = hostCall("updateMapplet", {refArg(mapplet)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateMapplet", mapplet, [&] { return keepMapplet(mapplet); });
}

// Nothing is written until the scripted call has answered for the whole list; after that each
// transformation goes through keepWidget as in a single save.
int TRefRepository::updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) {
    const int rc = hostCall("updateWidgets", {refArg(widgets)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // All of them or none.
    std::string names;
    // Joins the descriptions for the message, with a comma before each but the first, as names is
    // empty only then.
    for (const TRepWidget* widget : widgets) names += (names.empty() ? "" : ", ") + refDescribe(widget);
    // One keepWhole around the loop, not one per transformation: if the third of five cannot be
    // kept, the -1 ends the loop and the first two are not kept either.
    return keepWhole("updateWidgets", names.empty() ? std::string("no transformations") : names, [&] {
        for (TRepWidget* widget : widgets)
            if (keepWidget(widget) != 0) return -1;
        return 0;
    });
}

int TRefRepository::insertShortCut(TRepShortCut* shortcut, int flag, int flag2) {
    const int rc = hostCall("insertShortCut", {refArg(shortcut), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("insertShortCut", shortcut, [&] { return keepShortCut(shortcut); });
}

// A shortcut has no id of its own here. It is known by folder, type and the id of the object it
// stands for, so each delete below has the folder in its condition; without it, a shortcut to the
// same object in another folder would be lost.
int TRefRepository::keepShortCut(const TRepShortCut* shortcut) {
    if (shortcut == nullptr) return -1;
    // Its row, as a row-based repository keeps it, and in a versioned repository its version's.
    const unsigned folder = shortcut->m_subjectId != 0 ? shortcut->m_subjectId : getProjId();
    // As with the other rows, version 0 is stored as 1.
    const int64_t version = int64_t{shortcut->getVersionNumber(0) == 0 ? 1u : shortcut->getVersionNumber(0)};
    const int64_t type = shortcut->getShortCutType();
    store().accepts("SELECT 1");
    // Kept whole as well, so that a fetch hands it back as it was saved.
    std::vector<char> bytes;
    // The archive goes into a column of REF_SHORTCUT, not to the archives kept by kind and id,
    // since an object id alone does not tell two folders' shortcuts apart.
    if (!refWriteArchive(*shortcut, bytes) ||
        store().exec(
            "INSERT OR REPLACE INTO REF_SHORTCUT (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, BODY) VALUES (?, ?, "
            "?, ?)",
            {int64_t{folder}, type, int64_t{shortcut->m_objectId}, RefSqlValue(bytes)}) != 0)
        return -1;
    // REFERENCE_TYPE is 2 for a global shortcut and 1 for any other. PARENT_ID carries the
    // definition's id only when the type is 25, and 0 for all other types.
    if (store().exec("DELETE FROM OPB_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND OBJECT_ID = ?",
                     {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0 ||
        store().exec(
            "INSERT INTO OPB_SHORTCUT (SUBJECT_ID, OBJECT_ID, OBJECT_TYPE, VERSION_NUMBER, IS_VISIBLE, "
            "REFERENCE_TYPE, PARENT_ID, SHORTCUT_NAME, CREATION_TIME, UTC_LAST_SAVED, OBJECT_SUBTYPE) VALUES "
            "(?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)",
            {int64_t{folder}, int64_t{shortcut->m_objectId}, type, version,
             int64_t{shortcut->isGlobal() ? 2 : 1}, int64_t{type == 25 ? shortcut->m_dbdId : 0u},
             shortcut->m_name.toUtf8(), refSaveTimeText(), int64_t{std::time(nullptr)},
             int64_t{shortcut->getObjectSubType()}}) != 0)
        return -1;
    // Without versioning the shortcut is complete at this point.
    if (!isVersioningEnabled()) return 0;
    // IS_SHORTCUT = 1 keeps this row apart from the one keepVersionRow writes with 0 for an object
    // of the same type and id.
    return store().exec(
               "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
               "VERSION_NUMBER = ? AND IS_SHORTCUT = 1 AND SUBJECT_ID = ?",
               {type, int64_t{shortcut->m_objectId}, version, int64_t{folder}}) != 0 ||
                   store().exec(
                       "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                       "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, OBJECT_NAME, COMMENTS) VALUES (?, ?, ?, ?, 1, "
                       "0, ?, ?, '')",
                       {int64_t{folder}, type, int64_t{shortcut->m_objectId}, version,
                        int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u},
                        shortcut->m_name.toUtf8()}) != 0
               ? -1
               : 0;
}

// Insert and update differ only in the operation's name, which serves both as the name of the
// scripted call and in the messages. The shortcut hangs on the definition's source, so a
// definition without a source, or a source without a shortcut, is refused.
int TRefRepository::keepSourceShortCut(const char* operation, TRepDBD* dbd, int flag, int flag2) {
    const int rc = hostCall(operation, {refArg(dbd), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    TRepSource* source = dbd != nullptr ? dbd->getSource() : nullptr;
    const TRepShortCut* record = source != nullptr ? source->getShortcutObject() : nullptr;
    if (record == nullptr) return refuse(operation, "it was given no source carrying a shortcut");
    // The source's record as a target's save hands it over (with the source's own name and
    // comments), then its definition's.
    return keepWhole(operation, source, [&] {
        // The name and comments are changed on a copy, so the record that belongs to the source
        // stays as the caller handed it over.
        TRepShortCut handed(*record);
        handed.m_name = source->getName();
        handed.m_comments = source->getDescription();
        if (keepShortCut(&handed) != 0) return -1;
        // The definition may carry a shortcut of its own, and it is kept in the same operation as
        // the source's. When it has none, the source's record is all there is to keep.
        const TRepShortCut* own = dbd->getShortcutObject();
        return own != nullptr ? keepShortCut(own) : 0;
    });
}

int TRefRepository::insertSourceShortCut(TRepDBD* dbd, int flag, int flag2) {
    return keepSourceShortCut("insertSourceShortCut", dbd, flag, flag2);
}

int TRefRepository::updateSourceShortCut(TRepDBD* dbd, int flag, int flag2) {
    return keepSourceShortCut("updateSourceShortCut", dbd, flag, flag2);
}

int TRefRepository::updateShortCut(TRepShortCut* shortcut, int flag, int flag2) {
    const int rc = hostCall("updateShortCut", {refArg(shortcut), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateShortCut", shortcut, [&] { return keepShortCut(shortcut); });
}

// keepTask replaces all it wrote before, so an update needs no comparison with the earlier state:
// rows of instances and links that are gone simply are not written again.
int TRefRepository::updateTask(TRepTask* task) {
    const int rc = hostCall("updateTask", {refArg(task)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateTask", task, [&] { return keepTask(task); });
}

// The text is passed to the scripted call only; what is kept comes from the connection object.
int TRefRepository::updateConnection(TRepConnection* connection, const QvUString& text) {
    const int rc = hostCall("updateConnection", {refArg(connection), refArg(text)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateConnection", connection, [&] { return keepConnection(connection); });
}

int TRefRepository::updateScheduler(TRepScheduler* scheduler) {
    const int rc = hostCall("updateScheduler", {refArg(scheduler)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateScheduler", scheduler, [&] { return keepScheduler(scheduler); });
}

int TRefRepository::updateSessionConfig(TSessionConfig* config) {
    const int rc = hostCall("updateSessionConfig", {refArg(config)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepWhole("updateSessionConfig", config, [&] { return keepSessionConfig(config); });
}

static std::string refKeywordsOf(unsigned targetId, unsigned version) {
    return "the keywords of target " + std::to_string(targetId) + " version " + std::to_string(version);
}

// The caller's list is the full set for that target and version. keepKeywords deletes the old rows
// first, so inserting twice does not double them.
int TRefRepository::insertTargetKeywords(unsigned targetId, unsigned version,
                                         RWTValOrderedVector<QvUString>& keywords) {
    const int result =
        hostCall("insertTargetKeywords", {refArg(targetId), refArg(version), refArg(keywords)});
    if (result != 0) return result;
    return keepWhole("insertTargetKeywords", refKeywordsOf(targetId, version),
                     [&] { return keepKeywords(targetId, version, keywords); });
}

// The kept keywords are appended to out, after anything already in it, and only when the scripted
// call answered 0.
int TRefRepository::fetchTargetKeywords(unsigned targetId, unsigned version,
                                        RWTValOrderedVector<QvUString>& out) {
    const int result = hostCall("fetchTargetKeywords", {refArg(targetId), refArg(version), refArg(out)});
    if (result == 0)
        for (const QvUString& text : storedKeywords(targetId, version)) out.append(text);
    return result;
}

// Deletes the keywords of this one version; those of the target's other versions stay.
int TRefRepository::deleteTargetKeywords(unsigned targetId, unsigned version) {
    const int result = hostCall("deleteTargetKeywords", {refArg(targetId), refArg(version)});
    if (result != 0) return result;
    return keepWhole("deleteTargetKeywords", refKeywordsOf(targetId, version), [&] {
        return store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ?",
                            {int64_t{targetId}, int64_t{version}});
    });
}

int TRefRepository::updateTargetKeywords(unsigned targetId, unsigned version,
                                         RWTValOrderedVector<QvUString>& keywords) {
    const int result =
        hostCall("updateTargetKeywords", {refArg(targetId), refArg(version), refArg(keywords)});
    if (result != 0) return result;
    return keepWhole("updateTargetKeywords", refKeywordsOf(targetId, version),
                     [&] { return keepKeywords(targetId, version, keywords); });
}

// Rows are filed under the name of the fetch that will hand them out, not under the name of the
// save. The two do not match by name: this save feeds fetchSAPInfoPart2, saveSAPInfoPart2 feeds
// fetchSAPInfoPart3, and so on up to saveSAPInfoPart4, which feeds fetchSAPInfoPart5.
// fetchSAPProgramFlow itself gets its rows from the function instances saved further down.
int TRefRepository::saveSAPProgramFlow(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                       unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPProgramFlow", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    return keepSAPRows(result, "saveSAPProgramFlow", "fetchSAPInfoPart2", folderId, mappingId, version, list);
}

int TRefRepository::saveSAPInfoPart2(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart2", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    return keepSAPRows(result, "saveSAPInfoPart2", "fetchSAPInfoPart3", folderId, mappingId, version, list);
}

int TRefRepository::saveSAPInfoPart3(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart3", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    return keepSAPRows(result, "saveSAPInfoPart3", "fetchSAPInfoPart4", folderId, mappingId, version, list);
}

int TRefRepository::saveSAPInfoPart4(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart4", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    return keepSAPRows(result, "saveSAPInfoPart4", "fetchSAPInfoPart5", folderId, mappingId, version, list);
}

// Filed by the workflow's id under a kind of its own, so it stands beside the archive that
// storeTask keeps for the same id under "task".
int TRefRepository::storeWorkflowPart(unsigned workflowId, const TObject& info) {
    return refKeepArchive(store(), "workflow", workflowId, info);
}

int TRefRepository::storeTarget(const TRepTarget& target) {
    return refKeepArchive(store(), "target", target.getObjectId(), target);
}

int TRefRepository::keepKeywords(unsigned targetId, unsigned version,
                                 const RWTValOrderedVector<QvUString>& keywords) {
    return store().inTransaction([&] {
        // With an empty list the loop does not run and the result of this delete is what is
        // returned, so saving no keywords clears the old ones.
        int rc = store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ?",
                              {int64_t{targetId}, int64_t{version}});
        // Counts from 0 in list order; storedKeywords sorts by it to give the keywords back in the
        // order they were saved.
        int64_t order = 0;
        // Each keyword row has an id of its own, drawn as a row-based repository draws it.
        for (const QvUString& text : keywords) {
            // An id is drawn only while all went well. If the delete failed, id stays 0, the next
            // line turns that into -1 and the loop ends, so a failed delete and an id that could
            // not be drawn leave by the same way.
            const unsigned id = rc == 0 ? takeSequence("KEYWORDSEQ", 1) : 0;
            rc = id == 0 ? -1
                         : store().exec(
                               "INSERT INTO OPB_KEYWORD (KEYWORD_ID, TARGET_ID, VERSION_NUMBER, KEYWORD, "
                               "KEYWORD_ORDER) VALUES (?, ?, ?, ?, ?)",
                               {int64_t{id}, int64_t{targetId}, int64_t{version}, text.toUtf8(), order++});
            if (rc != 0) return -1;
        }
        return rc;
    });
}

// Answers an empty list when there is no store, and does not open one: the method is const and
// asks m_store directly, where the others go through store().
std::vector<QvUString> TRefRepository::storedKeywords(unsigned targetId, unsigned version) const {
    std::vector<QvUString> out;
    if (!m_store) return out;
    m_store->exec(
        "SELECT KEYWORD FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ? ORDER BY KEYWORD_ORDER",
        {int64_t{targetId}, int64_t{version}},
        [&out](const RefSqlRow& row) { out.emplace_back(std::get<std::string>(row[0]).c_str()); });
    return out;
}

// ---- stored database definitions ----

int TRefRepository::storeDBD(const TRepDBD& dbd) {
    // The archive is written before the transaction starts, so a definition that cannot be written
    // leaves the earlier one in place.
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    if (refWriteRoot(ar.get(), dbd) != 0) return -1;
    return store().inTransaction([&] {
        // forgetDBD drops the old archive and the old source links first. A source that is no
        // longer in the definition then no longer leads to it.
        if (forgetDBD(dbd.getObjectId()) != 0 ||
            store().putArchive("dbd", dbd.getObjectId(), ar->getBuffer(), ar->getSize()) != 0)
            return -1;
        // The same walk over next sources and first children as in keepDbdRows, here to note for
        // each source which definition it belongs to, so that a definition can be found from a
        // source's id.
        std::vector<const TRepSource*> pending;
        if (dbd.getSource() != nullptr) pending.push_back(dbd.getSource());
        int rc = 0;
        while (!pending.empty()) {
            const TRepSource* s = pending.back();
            pending.pop_back();
            // Results are gathered with |= and the walk goes on; one failure is enough to make the
            // final result nonzero.
            rc |= store().exec("INSERT OR REPLACE INTO REF_SOURCE_DBD (SOURCE_ID, DBD_ID) VALUES (?, ?)",
                               {int64_t{s->getObjectId()}, int64_t{dbd.getObjectId()}});
            if (s->getNextSource() != nullptr) pending.push_back(s->getNextSource());
            if (s->getFirstChildSource() != nullptr) pending.push_back(s->getFirstChildSource());
        }
        return rc;
    });
}

// With no store nothing can have been kept, so there is nothing to forget and the answer is 0.
int TRefRepository::forgetDBD(unsigned id) {
    if (!m_store) return 0;
    return m_store->eraseArchive("dbd", id) != 0 ||
                   m_store->exec("DELETE FROM REF_SOURCE_DBD WHERE DBD_ID = ?", {int64_t{id}}) != 0
               ? -1
               : 0;
}

int TRefRepository::insertSAPFunctionInstance(TRepSAPFunctionInstance* instance, unsigned folderId,
                                              unsigned mappingId, unsigned version) {
    const int result = hostCall("insertSAPFunctionInstance",
                                {refArg(instance), refArg(folderId), refArg(mappingId), refArg(version)});
    if (result != 0) return result;
    // Checked before keepWhole because the row is written through a reference to the instance,
    // which a null pointer could not give.
    if (instance == nullptr) return refuse("insertSAPFunctionInstance", "it was given no function instance");
    // A mapping's function instances come one by one: each is added to those kept before.
    return keepWhole("insertSAPFunctionInstance", instance, [&] {
        // Appends and deletes nothing: three calls for the same mapping and version leave three
        // rows, in the order of the calls.
        return appendSAPRow("fetchSAPProgramFlow", folderId, mappingId, version, *instance);
    });
}

int TRefRepository::insertSAPFunctionInstances(RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances,
                                               unsigned folderId, unsigned mappingId, unsigned version) {
    // Without kept objects the interface's own body runs: one scripted call per instance.
    if (!m_keepsObjects)
        return TRepositoryBase::insertSAPFunctionInstances(instances, folderId, mappingId, version);
    // One scripted call for the whole list here, in contrast to the branch above, so a script sees
    // a different sequence of calls depending on whether objects are kept.
    const int result = hostCall("insertSAPFunctionInstances",
                                {refArg(instances), refArg(folderId), refArg(mappingId), refArg(version)});
    if (result != 0) return result;
    // The list is kept whole or not at all; one at a time, a refusal would keep the first part.
    const std::string what = std::to_string(instances.entries()) + " function instances of mapping " +
                             std::to_string(mappingId) + " version " + std::to_string(version);
    return keepWhole("insertSAPFunctionInstances", what, [&] {
        // Null and deleted instances are passed over without failing the list. The count in the
        // message is that of the whole list, so it can be higher than the number of rows added.
        for (const TRepSAPFunctionInstance* instance : instances)
            if (instance != nullptr && !instance->isDeleted() &&
                appendSAPRow("fetchSAPProgramFlow", folderId, mappingId, version, *instance) != 0)
                return -1;
        return 0;
    });
}

int TRefRepository::appendSAPRow(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                                 unsigned version, const TObject& row) {
    // Referenced objects travel by reference only: each row is kept on its own.
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    // The context names this repository and must be on the archive before the row is written.
    QvArchContext context(this, 0);
    ar->setArchContext(&context);
    // A row that is a TRepositObject is written through that type, and any other through TObject,
    // so the matching form of writeRootObject is chosen.
    const auto* object = dynamic_cast<const TRepositObject*>(&row);
    if ((object != nullptr ? ar->writeRootObject(object) : ar->writeRootObject(&row)) != 0) return -1;
    // ROW_ORDER is the number of rows already filed under the same fetch, folder, mapping and
    // version: the first row gets 0, the third gets 2. This gives no number twice because the
    // deletes in this code remove all rows of such a group together. The numbered marks let the
    // subselect use the first four values again without binding them twice.
    return store().exec(
        "INSERT INTO REF_SAP_ROW (KIND, SUBJECT_ID, MAPPING_ID, VERSION_NUMBER, ROW_ORDER, BODY) VALUES (?1, "
        "?2, "
        "?3, ?4, (SELECT COUNT(*) FROM REF_SAP_ROW WHERE KIND = ?1 AND SUBJECT_ID = ?2 AND MAPPING_ID = ?3 "
        "AND "
        "VERSION_NUMBER = ?4), ?5)",
        {fetchName, int64_t{folderId}, int64_t{mappingId}, int64_t{version},
         std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize())});
}

// Puts rows in place for a fetch directly, with no save call before it; the operation name is used
// for messages only.
int TRefRepository::storeSAPRows(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                                 unsigned version, const std::vector<const TObject*>& rows) {
    return replaceSAPRows("storeSAPRows", fetchName, folderId, mappingId, version, rows);
}

// Replaces the whole group of rows for one fetch, folder, mapping and version. The saves reach it
// through keepSAPRows and storeSAPRows calls it directly.
int TRefRepository::replaceSAPRows(const char* operation, const std::string& fetchName, unsigned folderId,
                                   unsigned mappingId, unsigned version,
                                   const std::vector<const TObject*>& rows) {
    const std::string what = "the " + std::to_string(rows.size()) + " rows " + fetchName +
                             " answers for mapping " + std::to_string(mappingId) + " version " +
                             std::to_string(version);
    return keepWhole(operation, what, [&] {
        // The delete must come before the appends: appendSAPRow numbers by counting the rows that
        // are there, so the new ones start at 0 only when the old are gone.
        if (store().exec("DELETE FROM REF_SAP_ROW WHERE KIND = ? AND SUBJECT_ID = ? AND MAPPING_ID = ? AND "
                         "VERSION_NUMBER = ?",
                         {fetchName, int64_t{folderId}, int64_t{mappingId}, int64_t{version}}) != 0)
            return -1;
        // A null row fails the whole replacement here, whereas keepSAPRows has already filtered
        // such rows out before calling.
        for (const TObject* row : rows)
            if (row == nullptr || appendSAPRow(fetchName, folderId, mappingId, version, *row) != 0) return -1;
        return 0;
    });
}

size_t TRefRepository::storedSAPRowCount(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                                         unsigned version) {
    // Stays 0 if the query fails; otherwise COUNT(*) gives exactly one row, also for a group with
    // no rows.
    int64_t count = 0;
    store().exec(
        "SELECT COUNT(*) FROM REF_SAP_ROW WHERE KIND = ? AND SUBJECT_ID = ? AND MAPPING_ID = ? AND "
        "VERSION_NUMBER = ?",
        {fetchName, int64_t{folderId}, int64_t{mappingId}, int64_t{version}},
        [&count](const RefSqlRow& row) { count = std::get<int64_t>(row[0]); });
    return static_cast<size_t>(count);
}

// Clears the rows of all fetches, folders and mappings at once; there is no narrower form.
int TRefRepository::clearSAPRows() {
    return store().exec("DELETE FROM REF_SAP_ROW");
}

int TRefRepository::keepSAPRows(int result, const char* operation, const std::string& fetchName,
                                unsigned folderId, unsigned mappingId, unsigned version,
                                const RWTPtrOrderedVector<TObject>& rows) {
    // The scripted answer passes through here, so the four saves above can hand it over without
    // looking at it; nonzero means nothing is replaced.
    if (result != 0) return result;
    std::vector<const TObject*> live;
    for (const TObject* row : rows) {
        // A null row casts to null, and so does a row that is not a TRepositObject; neither is
        // kept. Rows marked deleted are left out as well. If none remain, the replacement still
        // runs and clears what was kept before.
        const auto* object = dynamic_cast<const TRepositObject*>(row);
        if (object && !object->isDeleted()) live.push_back(row);
    }
    return replaceSAPRows(operation, fetchName, folderId, mappingId, version, live);
}

// ---- stored transformations ----

int TRefRepository::storeWidget(const TRepWidget& widget) {
    // Mapplets are filed here too, under the same kind as other transformations, since keepMapplet
    // stores them through this method.
    return refKeepArchive(store(), "widget", widget.getObjectId(), widget);
}
