/*
 * Answers the deployment library's questions about a repository in one of two ways: from values
 * scripted in the shared RefDeployData, or, when that data asks for the store, from the
 * repository's SQLite rows. Library calls pass through one function that logs them and returns a
 * scripted result. A copy runs from beginDeploy through batches of fetchTableRows on the source
 * and insertTableRows on the target to endDeploy, which keeps or undoes it. The id maps collected
 * on the way then renumber the objects that the source keeps as whole archives, so that they match
 * the copied rows.
 */
#include "tests/host/refdeploy.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/deptable.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/reptables.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

namespace refdeploy_source {
// The repository whose rows the running deployment reads, and that deployment (its manager, for
// identity only). The target's access learns its source from these when the deployment keeps its
// id maps; the library runs one deployment at a time per process.
TRepositoryBase* g_rowsFrom = nullptr;
// Only ever compared by address with the manager that the target's access remembers from
// insertTableRows, and never followed, so it is kept as a plain const void pointer.
const void* g_rowsFor = nullptr;
}  // namespace refdeploy_source

// Sets the two counts as well as calling init, because the rest of the host goes by them:
// storeInsert writes NULL for any slot at or beyond intCount or charCount, so a row whose counts
// stayed at 0 would lose its values.
std::unique_ptr<bindInfo_t> RefDeployData::makeRow(unsigned ints, unsigned texts) {
    auto row = std::make_unique<bindInfo_t>();
    row->init(ints, texts, 0);
    row->intCount = ints;
    row->charCount = texts;
    return row;
}

TRefDeployTableAccess::TRefDeployTableAccess(TRepositoryBase* repository, std::shared_ptr<RefDeployData> data)
    : TDeployTableAccess(repository), m_data(std::move(data)) {
    // Paired with the decrement in the destructor, so the shared data can tell how many accesses
    // are still alive at any moment.
    ++m_data->liveAccesses;
}

TRefDeployTableAccess::~TRefDeployTableAccess() {
    --m_data->liveAccesses;
    // The source's access goes when its deployment ends; a later one never sees a stale source.
    if (refdeploy_source::g_rowsFrom == getRepository()) {
        refdeploy_source::g_rowsFrom = nullptr;
        refdeploy_source::g_rowsFor = nullptr;
    }
}

// The entry is logged before the scripted result is looked up, so failing calls appear in the log
// too. The name alone selects the result, while the log line is the name, a blank and the
// arguments, as in "fetchTableRows 12 7"; without arguments no blank is added. On a failure the
// scripted error number and text are set here, so callers only need to pass the code on.
int TRefDeployTableAccess::call(const std::string& name, const std::string& args) {
    m_data->calls.push_back(args.empty() ? name : name + " " + args);
    const int result = m_data->result(name);
    if (result != 0) setError(m_data->errNo, m_data->errText);
    return result;
}

// A non-zero global, like an access without a store, returns right after the call is logged and
// adds no folder.
int TRefDeployTableAccess::listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>& out) {
    const int rc = call("listSubjects", std::to_string(global));
    if (rc != 0 || global != 0 || sqlStore() == nullptr) return rc;
    // The repository's folders, each with its identity and, for one a deployment made, the identity
    // of the folder it came from: what tells a later deployment of that folder to replace it.
    sqlStore()->accepts("SELECT 1");
    // The LEFT JOIN keeps folders that no deployment made: they have no row in REF_FOLDER_ORIGIN,
    // the origin column is NULL, and sourceGlobalId stays empty. A plain join would hide them from
    // the deployment altogether.
    if (sqlStore()->exec(
            "SELECT S.SUBJ_ID, S.SUBJ_NAME, S.SUBJ_GID, O.ORIGIN_GID FROM OPB_SUBJECT S LEFT JOIN "
            "REF_FOLDER_ORIGIN O ON O.FOLDER_ID = S.SUBJ_ID ORDER BY S.SUBJ_ID",
            {}, [&out](const RefSqlRow& row) {
                const auto* id = std::get_if<int64_t>(&row[0]);
                if (id == nullptr) return;
                auto* folder = new existingSubjectInfo_t;
                folder->id = static_cast<uint32_t>(*id);
                if (const auto* name = std::get_if<std::string>(&row[1]))
                    folder->name = QvUString(name->c_str());
                if (const auto* gid = std::get_if<std::string>(&row[2]))
                    folder->globalId = QvUString(gid->c_str());
                if (const auto* origin = std::get_if<std::string>(&row[3]))
                    folder->sourceGlobalId = QvUString(origin->c_str());
                out.append(folder);
            }) != 0)
        return storeFailed("listing the folders");
    return 0;
}

int TRefDeployTableAccess::getTableRowCount(int objectType, int deployMode, unsigned subjectId,
                                            int subjectType, unsigned& count,
                                            const RWTValOrderedVector<int32_t>& tableFlags) {
    const int rc =
        call("getTableRowCount", std::to_string(objectType) + " " + std::to_string(deployMode) + " " +
                                     std::to_string(subjectId) + " " + std::to_string(subjectType));
    // Without a store, or after a scripted failure, the count comes from the script by subject id,
    // with 0 for a subject it does not mention. The output is thus set on this path even when an
    // error is returned.
    if (rc != 0 || sqlStore() == nullptr) {
        auto it = m_data->rowCounts.find(subjectId);
        count = it == m_data->rowCounts.end() ? 0 : it->second;
        return rc;
    }
    // The rows every table of the subject's catalogue list would copy, counted where they are.
    count = 0;
    const TableInfo_t* tables = nullptr;
    // The last argument is the position in the catalogue's list to start from, here 0 for the
    // whole list; storeFetch passes a table's index to get that single entry. The list ends at a
    // negative tableId, and the loop is also bounded by kDeployTableRows.
    getObjectTableInfos(static_cast<unsigned>(objectType), static_cast<unsigned>(subjectType), deployMode,
                        tables, 0);
    if (tables == nullptr) return storeFailed("no catalogue list for the subject");
    for (unsigned index = 0; index < kDeployTableRows && tables[index].tableId >= 0; ++index) {
        // A flag of 0 leaves the table out of the count. Tables beyond the end of tableFlags are
        // counted: with the flags 1, 0 the table at index 1 is skipped, while those at index 0, 2
        // and later are not.
        if (index < tableFlags.entries() && tableFlags[index] == 0) continue;
        RowLayout layout;
        if (rowLayout(tables[index].tableId, layout) != 0) return -1;
        // An empty table name means the store keeps no such table, so it adds nothing to the
        // count. That is different from rowLayout failing, which ends the whole count.
        if (layout.table.empty()) continue;
        std::vector<RefSqlRow> counted;
        if (sqlStore()->runLibraryText(
                QvUString(("SELECT COUNT(*) FROM " + layout.table + " " + std::string(tables[index].where))
                              .c_str()),
                &counted, {int64_t{subjectId}}) != 0)
            return storeFailed("counting the rows of " + layout.table);
        if (!counted.empty())
            if (const auto* n = std::get_if<int64_t>(&counted[0][0])) {
                // Rows of columns nobody can renumber stop the deployment before anything is written.
                if (*n > 0 && !layout.undescribed.empty()) return undescribedFailed(layout);
                count += static_cast<unsigned>(*n);
            }
    }
    return 0;
}

namespace {
// The whole records a kept folder holds of its local shortcuts into other folders, in row order.
int refShortcutsIntoOtherFolders(RefSqlStore& store, TRepositoryBase* repository, unsigned folder,
                                 std::vector<std::unique_ptr<TRepShortCut>>& out) {
    std::vector<char> bytes;
    return store.exec("SELECT BODY FROM REF_SHORTCUT WHERE SUBJECT_ID = ? ORDER BY OBJECT_TYPE, OBJECT_ID",
                      {int64_t{folder}}, [&](const RefSqlRow& row) {
                          const auto* body = std::get_if<std::vector<char>>(&row[0]);
                          if (body == nullptr) return;
                          bytes = *body;
                          std::unique_ptr<TRepShortCut> record(refReadAs<TRepShortCut>(bytes, repository));
                          // Three kinds of shortcut are dropped: those that are not local, those
                          // whose original is in the same folder, and those whose original's
                          // folder is unknown. An original in the same folder is deployed along
                          // with it and so is no outside dependency.
                          if (record != nullptr && record->isLocal() && record->m_refFolderId != folder &&
                              record->m_refFolderId != TRepShortCut::kUnknownFolder)
                              out.push_back(std::move(record));
                      });
}
}  // namespace

int TRefDeployTableAccess::fetchShortcutIds(int objectType, unsigned objectId,
                                            RWTPtrOrderedVector<scInfo_t>& out) {
    const int rc = call("fetchShortcutIds", std::to_string(objectType) + " " + std::to_string(objectId));
    if (rc != 0) return rc;
    // Scripted entries come first and are copied, so the caller's list shares nothing with the
    // script. The stored shortcuts are added only for object type 1, a folder, and only when there
    // is a store to read them from.
    for (const scInfo_t& entry : m_data->shortcutIds) out.append(new scInfo_t(entry));
    // What the shortcuts of a kept folder refer to in other folders: an object of the folder itself
    // is deployed with it.
    if (objectType != 1 || sqlStore() == nullptr) return 0;
    std::vector<std::unique_ptr<TRepShortCut>> records;
    if (refShortcutsIntoOtherFolders(*sqlStore(), getRepository(), objectId, records) != 0)
        return storeFailed("reading the shortcuts of folder " + std::to_string(objectId));
    for (const auto& record : records) {
        auto* entry = new scInfo_t;
        entry->refId = record->m_objectId;
        entry->refType = record->getShortCutType();
        out.append(entry);
    }
    return 0;
}

int TRefDeployTableAccess::getDependentFieldIds(int objectType, unsigned objectId,
                                                RWTValOrderedVector<uint32_t>& out) {
    const int rc = call("getDependentFieldIds", std::to_string(objectType) + " " + std::to_string(objectId));
    if (rc == 0) {
        // Type and id form the key together. A pair the script does not mention adds nothing and
        // is still a success.
        auto it = m_data->fieldIds.find({objectType, objectId});
        if (it != m_data->fieldIds.end())
            for (uint32_t id : it->second) out.append(id);
    }
    return rc;
}

namespace {
// The host's own table of the id maps a deployment leaves in a target folder: which source id
// became which target id, per sequence, so that a later deployment into the folder keeps them.
constexpr const char* kRefIdMapTable =
    "CREATE TABLE IF NOT EXISTS REF_DEPLOY_ID_MAP (TARGET_FOLDER_ID INTEGER, SEQ_TYPE INTEGER, "
    "OLD_ID INTEGER, OLD_PARENT_ID INTEGER, NEW_ID INTEGER, NEW_PARENT_ID INTEGER, AUX_VALUE INTEGER, "
    "AUX_TYPE INTEGER, DEPLOY_TIME INTEGER)";
}  // namespace

// Keeps which source id became which target id, as one row per mapped id, and replaces whatever an
// earlier deployment left for the folder. With the maps stored, it goes on to carry the source's
// archived objects, because the same pools say how those must be renumbered.
int TRefDeployTableAccess::storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>& pools) {
    const int rc = call("storeIdMaps", std::to_string(folderId));
    RefSqlStore* store = sqlStore();
    if (rc != 0 || store == nullptr) return rc;
    // The maps replace those kept before; pools 57 to 61 hold the sequences numbered from 10000.
    if (store->exec(kRefIdMapTable) != 0 ||
        store->exec("DELETE FROM REF_DEPLOY_ID_MAP WHERE TARGET_FOLDER_ID = ?", {int64_t{folderId}}) != 0)
        return storeFailed("keeping the id maps");
    for (const TSeqIdPool* pool : pools) {
        if (pool == nullptr || pool->seqRow <= 0) continue;
        // The offset 9943 turns pool row 57 into sequence 10000 and row 61 into 10004, while rows
        // up to 56 keep their own number. fetchIdMaps subtracts the same offset, so the two places
        // have to change together.
        const int64_t seqType = pool->seqRow > 56 ? pool->seqRow + 9943 : pool->seqRow;
        for (const sequenceIdInfo_t* entry : pool->idMap) {
            // An entry without a new id records no mapping. Were it stored, a later deployment
            // would read 0 as the id the object has in the target.
            if (entry == nullptr || entry->newId == 0) continue;
            if (store->exec("INSERT INTO REF_DEPLOY_ID_MAP VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                            "CAST(strftime('%s', 'now') AS INTEGER))",
                            {int64_t{folderId}, seqType, int64_t{entry->oldId}, int64_t{entry->oldParentId},
                             int64_t{entry->newId}, int64_t{entry->newParentId}, int64_t{entry->auxValue},
                             int64_t{entry->auxType}}) != 0)
                return storeFailed("keeping the id maps");
        }
    }
    // The objects the source keeps whole travel with the maps of the deployment that read them.
    auto* from = dynamic_cast<TRefRepository*>(refdeploy_source::g_rowsFrom);
    // Carries objects only when the access that read the rows and this one served the same
    // deployment: storeFetch noted the manager on the source's side and insertTableRows noted it
    // here. If they differ, or if the source is not a TRefRepository, the rows alone are the
    // result.
    if (m_deployment != nullptr && m_deployment == refdeploy_source::g_rowsFor && from != nullptr)
        return carryStoredObjects(*from, folderId, pools);
    return 0;
}

// Reads back what storeIdMaps wrote for the target folder. With a store, the source folder and the
// partial flag appear only in the call log; the rows are selected by target folder alone.
int TRefDeployTableAccess::fetchIdMaps(uint32_t srcFolderId, const QvUString&, uint32_t tgtFolderId,
                                       const QvUString&, const QvUString&, RWTPtrSortedVector<TIdPool>& rows,
                                       RWTValSortedVector<uint32_t>& sequences, int partial) {
    const int rc = call("fetchIdMaps", std::to_string(srcFolderId) + " " + std::to_string(tgtFolderId) + " " +
                                           std::to_string(partial));
    if (rc != 0) return rc;
    if (RefSqlStore* store = sqlStore()) {
        if (store->exec(kRefIdMapTable) != 0) return storeFailed("reading the id maps");
        auto number = [](const RefSqlValue& value) {
            const auto* n = std::get_if<int64_t>(&value);
            return n ? static_cast<uint32_t>(*n) : 0u;
        };
        return store->exec(
                   "SELECT SEQ_TYPE, OLD_ID, OLD_PARENT_ID, NEW_ID, NEW_PARENT_ID, AUX_VALUE, AUX_TYPE, "
                   "DEPLOY_TIME FROM REF_DEPLOY_ID_MAP WHERE TARGET_FOLDER_ID = ?",
                   {int64_t{tgtFolderId}},
                   [&](const RefSqlRow& row) {
                       auto* pool = new TIdPool(number(row[0]), number(row[1]));
                       const uint32_t seq = pool->seqType;
                       // The parent sequence is looked up by pool row, so a stored sequence above
                       // 9999 is turned back first: 10002 minus 9943 gives row 59. Smaller numbers
                       // are already rows.
                       pool->storedValue = static_cast<uint32_t>(
                           getParentSeqType(static_cast<int>(seq > 9999 ? seq - 9943 : seq)));
                       pool->oldParentId = number(row[2]);
                       pool->newId = number(row[3]);
                       pool->newParentId = number(row[4]);
                       pool->auxValue = number(row[5]);
                       pool->auxType = number(row[6]);
                       pool->deployTime = number(row[7]);
                       // The sorted list takes each mapping once. A row that compares equal to one
                       // already there is deleted again, since nothing else would own it.
                       if (rows.contains(pool))
                           delete pool;
                       else
                           rows.insert(pool);
                       // The list of sequences gets each number a single time however many ids it
                       // has, so ten mapped ids of sequence 4 add one entry.
                       if (!sequences.contains(seq)) sequences.insert(seq);
                   }) == 0
                   ? 0
                   : storeFailed("reading the id maps");
    }
    for (const TIdPool& row : m_data->idMapRows) rows.insert(new TIdPool(row));
    for (uint32_t seq : m_data->idMapSequences) sequences.insert(seq);
    return 0;
}

int TRefDeployTableAccess::updateDeployedMappings(RWTValOrderedVector<QvUString>& list1,
                                                  RWTValOrderedVector<QvUString>& list2) {
    const int rc = call("updateDeployedMappings");
    // The names are handed over whatever the scripted result is, so a scripted failure still
    // leaves both lists filled. updateDeployedSessions does the same.
    for (const QvUString& name : m_data->mappings1) list1.append(name);
    for (const QvUString& name : m_data->mappings2) list2.append(name);
    return rc;
}

int TRefDeployTableAccess::updateDeployedSessions(RWTValOrderedVector<QvUString>& list1,
                                                  RWTValOrderedVector<QvUString>& list2) {
    const int rc = call("updateDeployedSessions");
    for (const QvUString& name : m_data->sessions1) list1.append(name);
    for (const QvUString& name : m_data->sessions2) list2.append(name);
    return rc;
}

int TRefDeployTableAccess::insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                           TDeployManager* manager) {
    // Remembered before anything can fail. storeIdMaps and saveRunIdMaps compare it with the
    // manager noted by the source's access to decide whether the source's archives belong to this
    // deployment.
    m_deployment = manager;
    const int rc = call("insertTableRows", std::to_string(tableId) + " " + std::to_string(rows.entries()));
    if (rc == 0 && sqlStore() != nullptr) return storeInsert(tableId, rows);
    if (rc == 0) {
        // Rows are kept as values, never as statement text.
        auto& into = m_data->deploying ? m_data->pendingRows[tableId] : m_data->insertedRows[tableId];
        // Each row is copied, so the caller remains free to change or delete its own. While a
        // deployment runs, the copies wait in pendingRows, and endDeploy moves them to
        // insertedRows only if the work is kept.
        for (bindInfo_t* row : rows)
            if (row != nullptr) into.push_back(std::make_unique<bindInfo_t>(*row));
    }
    return rc;
}

int TRefDeployTableAccess::fetchTableRows(int objectType, int deployMode, int tableIndex, int subjectType,
                                          unsigned subjectId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                          TFetchCallbackInfo& info, int tableId) {
    const int rc = call("fetchTableRows", std::to_string(tableId) + " " + std::to_string(subjectId));
    if (rc != 0) return rc;
    if (sqlStore() != nullptr)
        return storeFetch(objectType, deployMode, tableIndex, subjectType, subjectId, rows, info, tableId);
    auto* manager = static_cast<TDeployManager*>(info.owner);
    const auto& stored = m_data->tableRows[tableId];
    // hostValue1 keeps the position of the next batch between calls.
    const size_t from = info.state == 1 ? 0 : static_cast<size_t>(info.hostValue1);
    const size_t batch = info.batchSize > 0 ? static_cast<size_t>(info.batchSize) : stored.size();
    // Each call hands out one batch and remembers where it stopped. With five rows and a batch
    // size of 2, the calls cover rows 0 to 1, 2 to 3 and 4. A batch size of 0 or less means the
    // whole table at once.
    const size_t to = std::min(stored.size(), from + batch);
    for (size_t i = from; i < to; ++i) {
        auto row = std::make_unique<bindInfo_t>(*stored[i]);
        // The manager decides about each row: a negative answer ends the fetch with -1, 0 hands
        // the row over, and a positive one drops it. A dropped row is freed by its unique_ptr,
        // because only release passes it to the list.
        const int skip = manager ? manager->skipItems(tableId, row.get(), 0) : 0;
        if (skip < 0) return -1;
        if (skip == 0) rows.append(row.release());
    }
    info.hostValue1 = static_cast<int32_t>(to);
    // State 4 tells the caller that the table is finished and 2 that another call is needed. An
    // empty table ends at 4 on its first call.
    info.state = to >= stored.size() ? 4 : 2;
    // The callback is told how many rows were read, including those the manager dropped, so its
    // figure can exceed the number added to the list. It is not called for an empty batch, and a
    // non-zero answer from it ends the fetch with -2.
    if (info.callback != nullptr && to > from && info.callback(&info, static_cast<unsigned>(to - from)) != 0)
        return -2;
    return 0;
}

int TRefDeployTableAccess::retainWfSessLogsOf(unsigned newFolderId) {
    return call("retainWfSessLogsOf", std::to_string(newFolderId));
}

int TRefDeployTableAccess::getDeployStartTime(QvUString& text, unsigned& utc) {
    const int rc = call("getDeployStartTime");
    // Text and number come from a single statement, so both describe the same moment. SQLite's
    // "now" is in UTC, and that makes the second value a UTC count of seconds.
    if (rc == 0 && sqlStore() != nullptr) {
        // The database's clock, as the library parses it.
        text = QvUString();
        utc = 0;
        return sqlStore()->exec(
                   "SELECT strftime('%m/%d/%Y %H:%M:%S', 'now'), CAST(strftime('%s', 'now') AS INTEGER)", {},
                   [&](const RefSqlRow& row) {
                       text = QvUString(std::get<std::string>(row[0]).c_str());
                       utc = static_cast<unsigned>(std::get<int64_t>(row[1]));
                   }) == 0
                   ? 0
                   : storeFailed("reading the database time");
    }
    if (rc == 0) {
        text = m_data->startTime;
        utc = m_data->startTimeUtc;
    }
    return rc;
}

// Gives the row the shape that tableId needs: taken from the store's layout when there is one,
// otherwise from the scripted pair of integer and text counts. A table without a scripted shape
// gives -1, since there is nothing to size the row by.
int TRefDeployTableAccess::initBindInfo(int tableId, bindInfo_t& row, int) {
    const int rc = call("initBindInfo", std::to_string(tableId));
    if (rc != 0) return rc;
    if (sqlStore() != nullptr) {
        RowLayout layout;
        if (rowLayout(tableId, layout) != 0) return -1;
        row.init(layout.ints, layout.texts, 0);
        row.intCount = layout.ints;
        row.charCount = layout.texts;
        return 0;
    }
    auto it = m_data->rowShapes.find(tableId);
    if (it == m_data->rowShapes.end()) return -1;
    row.init(it->second.first, it->second.second, 0);
    row.intCount = it->second.first;
    row.charCount = it->second.second;
    return 0;
}

// ---- preparation of a deployment ----

namespace {
std::string num(uint32_t v) {
    return std::to_string(v);
}
// Lower-cased before it goes into the call log, so a lookup is logged alike whatever case the
// caller wrote the name in.
std::string folded(const QvUString& s) {
    return qvU2M(s.toLower().c_str());
}
}  // namespace

int TRefDeployTableAccess::findFolderByName(const QvUString& name, int isReplace, const QvUString&,
                                            uint32_t& id, int& found) {
    const int rc = call("findFolderByName", folded(name) + " " + std::to_string(isReplace));
    if (rc == 0 && sqlStore() != nullptr) {
        // Cleared before the query and set by the row callback, so a query that matches nothing
        // succeeds with found at 0. In that case id keeps whatever the caller had in it and must
        // not be used.
        found = 0;
        return sqlStore()->exec(
                   "SELECT SUBJ_ID FROM OPB_SUBJECT WHERE SUBJ_NAME = ? COLLATE REFNOCASE LIMIT 1",
                   {name.toUtf8()},
                   [&](const RefSqlRow& row) {
                       id = static_cast<uint32_t>(std::get<int64_t>(row[0]));
                       found = 1;
                   }) == 0
                   ? 0
                   : storeFailed("looking up a folder");
    }
    // The scripted lookup reports a folder only when the call itself succeeded: a scripted failure
    // gives found = 0 even for a name that the script knows.
    auto it = m_data->folderIds.find(name);
    found = rc == 0 && it != m_data->folderIds.end() ? 1 : 0;
    if (found) id = it->second;
    return rc;
}

int TRefDeployTableAccess::listServers(RWTPtrOrderedVector<serverInfo_t>& out) {
    const int rc = call("listServers");
    if (rc == 0)
        for (const serverInfo_t& s : m_data->servers) out.append(new serverInfo_t(s));
    return rc;
}

namespace {
// Builds new network objects from pairs of id and name, for both listServerNetworks and
// getDependentServerNetworks, so that every answer has objects of its own.
void appendNetworks(const std::vector<std::pair<uint32_t, QvUString>>& from,
                    RWTPtrOrderedVector<TObject>& out) {
    for (const auto& [id, name] : from) {
        auto* network = new TRepServerNetwork(id);
        network->setServerNetworkName(name);
        out.append(network);
    }
}
}  // namespace

int TRefDeployTableAccess::listServerNetworks(RWTPtrOrderedVector<TObject>& out) {
    const int rc = call("listServerNetworks");
    if (rc == 0) appendNetworks(m_data->serverNetworks, out);
    return rc;
}

int TRefDeployTableAccess::listProfileResources(RWTPtrOrderedVector<TObject>& out) {
    const int rc = call("listProfileResources");
    if (rc == 0)
        for (const profResourceInfo_t& r : m_data->profileResources) out.append(new profResourceInfo_t(r));
    return rc;
}

int TRefDeployTableAccess::checkTargetFolders(const RWTValOrderedVector<uint32_t>& folderIds,
                                              uint32_t& blockingId) {
    const int rc = call("checkTargetFolders", num(static_cast<uint32_t>(folderIds.entries())));
    // Set whatever the result is, as the folder that blocks the deployment is of interest exactly
    // when the check fails.
    blockingId = m_data->blockingFolder;
    return rc;
}

int TRefDeployTableAccess::getMapVarPersistedValues(int objectType, uint32_t objectId, int mode,
                                                    RWTValOrderedVector<uint32_t>& out) {
    const int rc = call("getMapVarPersistedValues",
                        std::to_string(objectType) + " " + num(objectId) + " " + std::to_string(mode));
    if (rc == 0)
        for (uint32_t v : m_data->mapPersistedValues) out.append(v);
    return rc;
}

namespace {
// A question the script does not mention is answered with 0, so a test names only the flags it
// wants raised.
int flagOf(const RefDeployData& data, const std::string& name) {
    auto it = data.flags.find(name);
    return it == data.flags.end() ? 0 : it->second;
}
}  // namespace

int TRefDeployTableAccess::hasWfVarPersistedValues(int objectType, uint32_t objectId, int mode, int& flag) {
    // The flag is filled in before the call's result is known, so the caller finds it set even
    // when the call is scripted to fail. The other yes-or-no questions answered through flagOf
    // work the same way.
    flag = flagOf(*m_data, "hasWfVarPersistedValues");
    return call("hasWfVarPersistedValues",
                std::to_string(objectType) + " " + num(objectId) + " " + std::to_string(mode));
}

int TRefDeployTableAccess::hasProgramInfo(int objectType, uint32_t objectId, int mode, int& flag) {
    flag = flagOf(*m_data, "hasProgramInfo");
    return call("hasProgramInfo",
                std::to_string(objectType) + " " + num(objectId) + " " + std::to_string(mode));
}

int TRefDeployTableAccess::hasDependencyInfo(int objectType, uint32_t objectId, int mode, int& flag) {
    flag = flagOf(*m_data, "hasDependencyInfo");
    return call("hasDependencyInfo",
                std::to_string(objectType) + " " + num(objectId) + " " + std::to_string(mode));
}

int TRefDeployTableAccess::hasWfSessLogs(int objectType, uint32_t objectId, int mode, int& flag) {
    flag = flagOf(*m_data, "hasWfSessLogs");
    return call("hasWfSessLogs",
                std::to_string(objectType) + " " + num(objectId) + " " + std::to_string(mode));
}

// Answers the scripted folders first and then, for a stored folder, those that its shortcuts reach
// into. The last two parameters are left untouched.
int TRefDeployTableAccess::getDependentFolders(uint32_t objectId, int objectType, int modeOrSameRepo,
                                               RWTPtrOrderedVector<subjectInfo_t>& out,
                                               RWTValOrderedVector<uint32_t>&,
                                               RWTPtrOrderedVector<skipInfo_t>*&) {
    const int rc = call("getDependentFolders", num(objectId) + " " + std::to_string(objectType) + " " +
                                                   std::to_string(modeOrSameRepo));
    if (rc != 0) return rc;
    if (auto it = m_data->dependentFolders.find(objectId); it != m_data->dependentFolders.end())
        for (const subjectInfo_t& s : it->second) out.append(new subjectInfo_t(s));
    if (objectType != 1 || sqlStore() == nullptr) return 0;
    // A kept folder depends on the folders its shortcuts' originals are in.
    std::vector<std::unique_ptr<TRepShortCut>> records;
    if (refShortcutsIntoOtherFolders(*sqlStore(), getRepository(), objectId, records) != 0)
        return storeFailed("reading the shortcuts of folder " + num(objectId));
    // The set removes repeats and puts the ids in ascending order, and the loop after next takes
    // out the folders already listed. With shortcuts into folders 5, 3 and 5 again, and 3 already
    // in the list, only 5 is added.
    std::set<uint32_t> folders;
    for (const auto& record : records) folders.insert(record->m_refFolderId);
    for (const subjectInfo_t* listed : out) folders.erase(listed->id);
    for (uint32_t folder : folders) {
        // Held by a unique_ptr until it is complete, so the two error returns below free it; only
        // release hands it to the list.
        auto info = std::make_unique<subjectInfo_t>();
        info->id = folder;
        bool found = false;
        if (sqlStore()->exec("SELECT SUBJ_NAME, SUBJ_GID, IS_SHARED FROM OPB_SUBJECT WHERE SUBJ_ID = ?",
                             {int64_t{folder}}, [&](const RefSqlRow& row) {
                                 found = true;
                                 if (const auto* name = std::get_if<std::string>(&row[0]))
                                     info->name = QvUString(name->c_str());
                                 if (const auto* gid = std::get_if<std::string>(&row[1]))
                                     info->globalId = QvUString(gid->c_str());
                                 if (const auto* shared = std::get_if<int64_t>(&row[2]))
                                     info->isShared = static_cast<int32_t>(*shared);
                             }) != 0)
            return storeFailed("reading folder " + num(folder));
        // A shortcut into a folder that has no row cannot be resolved, so the whole question fails
        // with a message naming both folders, instead of returning an entry without a name.
        if (!found) {
            setError(220, QvUString(("folder " + num(objectId) + " holds shortcuts into folder " +
                                     num(folder) + ", which is not in the repository")
                                        .c_str()));
            return -1;
        }
        out.append(info.release());
    }
    return 0;
}

int TRefDeployTableAccess::checkReplaceFolder(uint32_t folderId, int& flag1, int& flag2) {
    flag1 = m_data->replaceBlocked;
    flag2 = m_data->replaceKept;
    return call("checkReplaceFolder", num(folderId));
}

int TRefDeployTableAccess::getDependentConnections(uint32_t objectId, int objectType, int,
                                                   RWTPtrOrderedVector<cnxInfo_t>& out) {
    const int rc = call("getDependentConnections", num(objectId) + " " + std::to_string(objectType));
    if (rc == 0)
        for (const cnxInfo_t& c : m_data->dependentConnections) out.append(new cnxInfo_t(c));
    // A folder this host keeps needs the connections its sessions name.
    if (rc == 0 && objectType == 1 && sqlStore() != nullptr) return storedFolderConnections(objectId, out);
    // Passed the list as it stands, scripted connections included, so that a connection already
    // there is not listed a second time.
    return rc;
}

int TRefDeployTableAccess::getDependentPlugins(int objectType, uint32_t objectId, int,
                                               RWTPtrOrderedVector<TRepPlugin>& out) {
    const int rc = call("getDependentPlugins", std::to_string(objectType) + " " + num(objectId));
    if (rc == 0)
        for (const auto& p : m_data->dependentPlugins) out.append(new TRepPlugin(*p));
    return rc;
}

int TRefDeployTableAccess::getDependentServers(uint32_t objectId, int objectType, int,
                                               RWTPtrOrderedVector<serverInfo_t>& out) {
    const int rc = call("getDependentServers", num(objectId) + " " + std::to_string(objectType));
    if (rc == 0)
        for (const serverInfo_t& s : m_data->dependentServers) out.append(new serverInfo_t(s));
    return rc;
}

int TRefDeployTableAccess::getDependentServerNetworks(uint32_t objectId, int objectType, int,
                                                      RWTPtrOrderedVector<TObject>& out) {
    const int rc = call("getDependentServerNetworks", num(objectId) + " " + std::to_string(objectType));
    if (rc == 0) appendNetworks(m_data->dependentServerNetworks, out);
    return rc;
}

int TRefDeployTableAccess::getDependentProfResources(uint32_t objectId, int objectType, int,
                                                     RWTPtrOrderedVector<profResourceInfo_t>& out) {
    const int rc = call("getDependentProfResources", num(objectId) + " " + std::to_string(objectType));
    if (rc == 0)
        for (const profResourceInfo_t& r : m_data->dependentProfResources)
            out.append(new profResourceInfo_t(r));
    return rc;
}

int TRefDeployTableAccess::hasGlobalReferences(uint32_t objectId, int objectType, int, int& flag) {
    flag = flagOf(*m_data, "hasGlobalReferences");
    return call("hasGlobalReferences", num(objectId) + " " + std::to_string(objectType));
}

int TRefDeployTableAccess::getGlobalReferences(uint32_t objectId, int objectType, int,
                                               RWTPtrOrderedVector<skipInfo_t>& out) {
    const int rc = call("getGlobalReferences", num(objectId) + " " + std::to_string(objectType));
    if (rc == 0)
        for (const skipInfo_t& r : m_data->globalReferences) out.append(new skipInfo_t(r));
    return rc;
}

int TRefDeployTableAccess::getGlobalDependentFolders(RWTPtrOrderedVector<skipInfo_t>& references,
                                                     RWTPtrOrderedVector<subjectInfo_t>& out,
                                                     RWTValOrderedVector<uint32_t>&) {
    const int rc = call("getGlobalDependentFolders", num(static_cast<uint32_t>(references.entries())));
    if (rc == 0)
        for (const subjectInfo_t& s : m_data->globalDependentFolders) out.append(new subjectInfo_t(s));
    return rc;
}

int TRefDeployTableAccess::getMetaExtContainers(int objectType, uint32_t objectId, int,
                                                RWTPtrOrderedVector<MetaExtKey_t>&,
                                                RWTPtrOrderedVector<ObjDbAssoc_t>&) {
    // Logs the question and returns its scripted result; both lists stay as the caller passed
    // them. The three mapplet questions further down treat their output lists in the same way.
    return call("getMetaExtContainers", std::to_string(objectType) + " " + num(objectId));
}

int TRefDeployTableAccess::updateFromMapplets(int global, const RWTValOrderedVector<uint32_t>& mappletIds,
                                              RWTPtrOrderedVector<subjectInfo_t>&) {
    return call("updateFromMapplets",
                std::to_string(global) + " " + num(static_cast<uint32_t>(mappletIds.entries())));
}

int TRefDeployTableAccess::getGlobalMappletRefs(const RWTValOrderedVector<uint32_t>& mappletIds,
                                                RWTPtrOrderedVector<skipInfo_t>&) {
    return call("getGlobalMappletRefs", num(static_cast<uint32_t>(mappletIds.entries())));
}

int TRefDeployTableAccess::updateFromGlobalMapplets(RWTPtrOrderedVector<skipInfo_t>& references,
                                                    RWTPtrOrderedVector<subjectInfo_t>&) {
    return call("updateFromGlobalMapplets", num(static_cast<uint32_t>(references.entries())));
}

int TRefDeployTableAccess::getCopySubjInfo(uint32_t folderId, const QvUString& targetRepName,
                                           TCopySubjInfo& out) {
    const int rc = call("getCopySubjInfo", num(folderId) + " " + qvU2M(targetRepName.c_str()));
    // Copied in full first, because the store replaces only the name, the identity and whether the
    // folder exists. Fields the row does not provide keep their scripted values.
    if (rc == 0) out = m_data->copySubjInfo;
    if (rc == 0 && sqlStore() != nullptr) {
        // The folder's name and whether it exists come from its row; the rest as scripted.
        out.isFound = 0;
        if (sqlStore()->exec("SELECT SUBJ_NAME, SUBJ_GID FROM OPB_SUBJECT WHERE SUBJ_ID = ?",
                             {int64_t{folderId}}, [&](const RefSqlRow& row) {
                                 if (const auto* text = std::get_if<std::string>(&row[0]))
                                     out.name = QvUString(text->c_str());
                                 if (const auto* gid = std::get_if<std::string>(&row[1]))
                                     out.globalId = QvUString(gid->c_str());
                                 out.isFound = 1;
                             }) != 0)
            return storeFailed("reading the folder");
        // The question about the folder's name in the target offers the folder itself.
        if (out.isFound == 1 && out.items.isEmpty()) {
            // Added only when the script offered no names of its own, so a scripted question is
            // left alone. The item carries the folder's own id and the name just read from its
            // row.
            auto* item = new newName_t;
            item->id = folderId;
            item->name = out.name;
            out.items.append(item);
        }
    }
    return rc;
}

int TRefDeployTableAccess::getCopyDGroupInfo(uint32_t groupId, TCopyDGroupInfo& out) {
    const int rc = call("getCopyDGroupInfo", num(groupId));
    if (rc != 0) return rc;
    // A scripted group, recognised by its non-zero id, takes precedence over the store and is
    // returned whichever group was asked for. An access without a store returns the scripted value
    // even when it is blank.
    if (m_data->copyDGroupInfo.groupId != 0 || sqlStore() == nullptr) {
        out = m_data->copyDGroupInfo;
        return 0;
    }
    // A stored group: its row.
    out.reset();
    sqlStore()->accepts("SELECT 1");
    if (sqlStore()->exec("SELECT DEP_GROUP_NAME FROM OPB_CM_DEPLOY WHERE DEP_GROUP_ID = ?",
                         {int64_t{groupId}}, [&out, groupId](const RefSqlRow& row) {
                             out.groupId = groupId;
                             if (const auto* name = std::get_if<std::string>(&row[0]))
                                 out.name = QvUString(name->c_str());
                         }) != 0)
        return storeFailed("reading deployment group " + num(groupId));
    // Only the row callback fills in the id after the reset, so 0 here means that no row matched.
    // That is reported as an error and not as a group without a name.
    if (out.groupId == 0) {
        setError(1, QvUString(("there is no deployment group " + num(groupId)).c_str()));
        return -1;
    }
    return 0;
}

int TRefDeployTableAccess::markDGroup(uint32_t groupId, uint32_t groupValue) {
    return call("markDGroup", num(groupId) + " " + num(groupValue));
}

int TRefDeployTableAccess::getDGroupVersions(uint32_t groupId, RWTPtrOrderedVector<TRepVersionProps>& out) {
    const int rc = call("getDGroupVersions", num(groupId));
    if (rc != 0 || sqlStore() == nullptr) return rc;
    // The group's members, as its rows name them.
    sqlStore()->accepts("SELECT 1");
    if (sqlStore()->exec(
            "SELECT SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, IS_SHORTCUT FROM "
            "OPB_CM_DEPLOY_REF WHERE DEP_GROUP_ID = ? ORDER BY SUBJECT_ID, OBJECT_TYPE, OBJECT_ID",
            {int64_t{groupId}}, [&out](const RefSqlRow& row) {
                // Reads a column as an unsigned number and takes 0 for NULL or for anything that
                // is not an integer, so an incomplete row still gives a member.
                auto value = [&row](size_t i) {
                    const auto* n = std::get_if<int64_t>(&row[i]);
                    return n != nullptr ? static_cast<uint32_t>(*n) : 0u;
                };
                auto* member = new TRepVersionProps;
                member->setSubjectId(value(0));
                member->setObjectType(value(1));
                member->setObjectId(value(2));
                member->setVersionNumber(value(3));
                member->setIsShortcut(static_cast<int>(value(4)));
                out.append(member);
            }) != 0)
        return storeFailed("reading the group's members");
    return 0;
}

int TRefDeployTableAccess::getDGroupSubjects(uint32_t groupId, RWTPtrOrderedVector<subjectInfo_t>& out) {
    const int rc = call("getDGroupSubjects", num(groupId));
    if (rc != 0) return rc;
    // Scripted subjects win over stored ones as soon as there are any. The stored members are read
    // only when the script lists none and a store is in use.
    if (sqlStore() == nullptr || !m_data->dgroupSubjects.empty()) {
        for (const subjectInfo_t& s : m_data->dgroupSubjects) out.append(new subjectInfo_t(s));
        return 0;
    }
    // The group's folders from its members, each with its identity and the group's objects in it
    // by type.
    sqlStore()->accepts("SELECT 1");
    // The callback keeps the folder being filled between rows and starts a new one when the id
    // changes, which relies on the ORDER BY. The (folder, type, object) rows (7,2,5), (7,2,9),
    // (7,21,4), (8,2,1) give folder 7 with type 2 holding 5 and 9 and type 21 holding 4, then
    // folder 8 with type 2 holding 1. Unsorted rows would produce the same folder several times.
    subjectInfo_t* folder = nullptr;
    if (sqlStore()->exec(
            "SELECT R.SUBJECT_ID, S.SUBJ_NAME, S.SUBJ_GID, R.OBJECT_TYPE, R.OBJECT_ID FROM "
            "OPB_CM_DEPLOY_REF R JOIN OPB_SUBJECT S ON S.SUBJ_ID = R.SUBJECT_ID WHERE R.DEP_GROUP_ID = ? "
            "AND R.IS_SHORTCUT = 0 ORDER BY R.SUBJECT_ID, R.OBJECT_TYPE, R.OBJECT_ID",
            {int64_t{groupId}}, [&out, &folder](const RefSqlRow& row) {
                const auto* id = std::get_if<int64_t>(&row[0]);
                const auto* type = std::get_if<int64_t>(&row[3]);
                const auto* object = std::get_if<int64_t>(&row[4]);
                if (id == nullptr || type == nullptr || object == nullptr) return;
                if (folder == nullptr || folder->id != static_cast<uint32_t>(*id)) {
                    folder = new subjectInfo_t;
                    folder->id = static_cast<uint32_t>(*id);
                    if (const auto* name = std::get_if<std::string>(&row[1]))
                        folder->name = QvUString(name->c_str());
                    if (const auto* gid = std::get_if<std::string>(&row[2]))
                        folder->globalId = QvUString(gid->c_str());
                    folder->typeLists = new RWTPtrOrderedVector<objectType_t>(4);
                    out.append(folder);
                }
                RWTPtrOrderedVector<objectType_t>& types = *folder->typeLists;
                // The same grouping one level down: a new type list starts when the folder has
                // none yet or when the last one is of another type. Looking only at the last list
                // is enough because a folder's rows arrive sorted by type.
                if (types.isEmpty() || types.last()->typeKey != static_cast<uint32_t>(*type)) {
                    auto* kind = new objectType_t(static_cast<uint32_t>(*type));
                    kind->seqType = static_cast<uint32_t>(getSeqTypeFromObjType(kind->typeKey));
                    types.append(kind);
                }
                types.last()->ids.append(static_cast<uint32_t>(*object));
            }) != 0)
        return storeFailed("reading the group's folders");
    return 0;
}

int TRefDeployTableAccess::findDGroupConflict(uint32_t groupId, QvUString& text) {
    const int rc = call("findDGroupConflict", num(groupId));
    if (rc == 0) text = m_data->dgroupConflict;
    return rc;
}

// ---- around the table copy ----

void TRefDeployTableAccess::noteDeployedFolders(const RWTValOrderedVector<uint32_t>& folderIds) {
    call("noteDeployedFolders", std::to_string(folderIds.entries()));
    for (uint32_t id : folderIds) m_data->notedFolders.push_back(id);
}

int TRefDeployTableAccess::finishGroupSAPObjects(uint32_t groupId) {
    return call("finishGroupSAPObjects", std::to_string(groupId));
}

int TRefDeployTableAccess::open() {
    return call("open");
}

int TRefDeployTableAccess::beginDeploy() {
    if (call("beginDeploy") != 0) return -1;
    // The target's rows go in under one savepoint: kept as a whole or not at all. The tables are
    // made first, outside it. Without the savepoint nothing may be written.
    if (sqlStore() != nullptr && !m_savepoint) {
        sqlStore()->accepts("SELECT 1");
        if (sqlStore()->exec("SAVEPOINT ref_deploy") != 0)
            return storeFailed("starting the deployment's work");
        m_savepoint = true;
    }
    // From here on insertTableRows collects scripted rows in pendingRows. What an earlier run may
    // have left there is cleared, so it cannot be kept along with this one. None of this is
    // reached if the savepoint could not be opened.
    m_data->deploying = 1;
    m_data->pendingRows.clear();
    return 0;
}

int TRefDeployTableAccess::endDeploy(int success) {
    // A scripted failure of a keep stands for a commit that did not happen: the work is undone.
    int rc = call("endDeploy", std::to_string(success)) != 0 ? -1 : 0;
    // The work stays only if the caller reports success and the call itself was not scripted to
    // fail. An undo the caller asked for, with success other than 1, still returns 0 as long as
    // the rollback works.
    const bool keep = success == 1 && rc == 0;
    if (m_savepoint) {
        // Cleared before the outcome is known, so the access never takes a finished savepoint for
        // an open one, and the next beginDeploy starts a new one.
        m_savepoint = false;
        if (keep && sqlStore()->exec("RELEASE ref_deploy") != 0)
            rc = storeFailed("keeping the deployment's work");
        if (!keep || rc != 0) {
            // The savepoint opened the store's transaction, so a plain rollback undoes it whole and
            // ends it even where the commit was refused (a release or a rollback to the savepoint
            // would try that commit again and leave the transaction open).
            const QvUString why = getAppErrMsg();
            // The error is saved before the rollback and set again after it, so the caller learns
            // why the deployment was not kept and not what the undo left behind. Only a rollback
            // that itself fails replaces it, as that is then the more pressing problem.
            const unsigned number = getAppErrNo();
            if (sqlStore()->exec("ROLLBACK") != 0)
                rc = storeFailed("undoing the deployment's work");
            else if (rc != 0)
                setError(number, why);
        }
    }
    // Rows and deleted folders become visible as results only after the store has accepted the
    // work. The rows are moved rather than copied, and the pending lists are cleared below in
    // either case, so nothing leaks into the next deployment.
    if (keep && rc == 0) {
        for (auto& [tableId, pending] : m_data->pendingRows)
            for (auto& row : pending) m_data->insertedRows[tableId].push_back(std::move(row));
        for (uint32_t id : m_data->pendingDeletedFolders) m_data->deletedFolders.push_back(id);
    }
    m_data->pendingRows.clear();
    m_data->pendingDeletedFolders.clear();
    m_data->deploying = 0;
    return rc;
}

// ---- values kept across a replacement, and the records of a deployment ----

namespace {
// Joins the ids with commas for the call log: 3, 7 and 9 become "3,7,9", and an empty list gives
// an empty text.
std::string refIdList(const RWTValOrderedVector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}
}  // namespace

int TRefDeployTableAccess::fetchSeqCurrentValues(const RWTValOrderedVector<uint32_t>& folderIds,
                                                 RWTPtrOrderedVector<widgetAttr_t>& attrs,
                                                 RWTPtrOrderedVector<widgetField_t>& fields) {
    const int rc = call("fetchSeqCurrentValues", refIdList(folderIds));
    if (rc != 0) return rc;
    for (const widgetAttr_t& a : m_data->seqAttrValues) attrs.append(new widgetAttr_t(a));
    for (const widgetField_t& f : m_data->seqFieldValues) fields.append(new widgetField_t(f));
    return 0;
}

int TRefDeployTableAccess::fetchMapVarPersistedValues(const RWTValOrderedVector<uint32_t>& instanceIds,
                                                      RWTPtrSortedVector<mapvarValue_t>& out) {
    const int rc = call("fetchMapVarPersistedValues", refIdList(instanceIds));
    if (rc != 0) return rc;
    // Two scripted values that compare equal give a single entry, the first one; the check comes
    // before the copy is made, so there is nothing to free.
    for (const mapvarValue_t& v : m_data->mapVarValues)
        if (!out.contains(&v)) out.insert(new mapvarValue_t(v));
    return 0;
}

int TRefDeployTableAccess::fetchWfPersistedValues(const RWTValOrderedVector<uint32_t>& folderIds,
                                                  RWTPtrOrderedVector<wrkflwVarValue_t>& out) {
    const int rc = call("fetchWfPersistedValues", refIdList(folderIds));
    if (rc != 0) return rc;
    for (const wrkflwVarValue_t& v : m_data->wfVarValues) out.append(new wrkflwVarValue_t(v));
    return 0;
}

int TRefDeployTableAccess::fetchServerNetworkValues(
    const RWTValOrderedVector<uint32_t>& folderIds, RWTPtrSortedVector<wkflwSrvNetValue_t>& workflows,
    RWTPtrSortedVector<taskInstSrvNetValue_t>& taskInstances) {
    const int rc = call("fetchServerNetworkValues", refIdList(folderIds));
    if (rc != 0) return rc;
    for (const wkflwSrvNetValue_t& v : m_data->workflowServerValues)
        workflows.insert(new wkflwSrvNetValue_t(v));
    for (const taskInstSrvNetValue_t& v : m_data->taskInstServerValues)
        taskInstances.insert(new taskInstSrvNetValue_t(v));
    return 0;
}

int TRefDeployTableAccess::deleteFolderRows(uint32_t folderId) {
    const int rc = call("deleteFolderRows", num(folderId));
    if (rc != 0 || sqlStore() == nullptr) return rc;
    // Every row a deployment of the folder would copy goes, found with the catalogue's own texts:
    // first all of them, then the deletions, as element rows are found through their objects'.
    const TableInfo_t* tables = nullptr;
    getObjectTableInfos(1, 1, 1, tables, 0);
    if (tables == nullptr) return storeFailed("no catalogue list for a folder");
    // Pairs of a table and the row ids to delete in it, gathered for all tables before the first
    // deletion. Element rows are found by joining to their object's row, so deleting as it goes
    // would lose track of them once an object was gone.
    std::vector<std::pair<std::string, std::vector<int64_t>>> doomed;
    for (unsigned index = 0; index < kDeployTableRows && tables[index].tableId >= 0; ++index) {
        RowLayout layout;
        if (rowLayout(tables[index].tableId, layout) != 0) return -1;
        // A table the store does not keep has no rows of the folder and is passed over.
        if (layout.table.empty()) continue;
        std::vector<RefSqlRow> found;
        if (sqlStore()->runLibraryText(QvUString(("SELECT " + layout.table + ".ROWID FROM " + layout.table +
                                                  " " + std::string(tables[index].where))
                                                     .c_str()),
                                       &found, {int64_t{folderId}}) != 0)
            return storeFailed("finding the rows of " + layout.table);
        std::vector<int64_t> rowIds;
        for (const RefSqlRow& row : found)
            if (const auto* n = std::get_if<int64_t>(&row[0])) rowIds.push_back(*n);
        if (!rowIds.empty()) doomed.emplace_back(layout.table, std::move(rowIds));
    }
    // Deletes by ROWID, so each statement hits exactly one row found earlier and needs no join.
    // The folder's host-side records follow only when every table went through, and any failure
    // returns at once.
    for (const auto& [table, rowIds] : doomed)
        for (int64_t rowId : rowIds)
            if (sqlStore()->exec("DELETE FROM " + table + " WHERE ROWID = ?", {rowId}) != 0)
                return storeFailed("deleting the rows of " + table);
    // The host's own records of the folder: its origin and its names; a deployment writes them anew.
    if (sqlStore()->exec("DELETE FROM REF_FOLDER_ORIGIN WHERE FOLDER_ID = ?", {int64_t{folderId}}) != 0 ||
        sqlStore()->exec("DELETE FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ?", {int64_t{folderId}}) != 0 ||
        sqlStore()->exec("DELETE FROM REF_SHORTCUT WHERE SUBJECT_ID = ?", {int64_t{folderId}}) != 0)
        return storeFailed("deleting the records of the folder");
    return 0;
}

int TRefDeployTableAccess::recordDeployInfo(const RWTPtrOrderedVector<subjectInfo_t>& folders,
                                            const RWTValOrderedVector<uint32_t>& targetIds,
                                            const QvUString& sourceIdentity, const QvUString& startText,
                                            unsigned, unsigned runId) {
    const int rc = call("recordDeployInfo", refIdList(targetIds) + " " + num(runId));
    if (rc != 0) return rc;
    // Source folders and target ids belong together by position, and the loop stops at the end of
    // the shorter list. Folder 12 deployed as 40 is noted as "12>40".
    for (size_t i = 0; i < folders.entries() && i < targetIds.entries(); ++i) {
        m_data->deployInfo.push_back(num(folders[i]->id) + ">" + num(targetIds[i]));
        // The deployed folder remembers the identity of the folder it came from.
        if (sqlStore() != nullptr && !folders[i]->globalId.isEmpty() &&
            sqlStore()->exec("INSERT OR REPLACE INTO REF_FOLDER_ORIGIN (FOLDER_ID, ORIGIN_GID) VALUES (?, ?)",
                             {int64_t{targetIds[i]}, folders[i]->globalId.toUtf8()}) != 0)
            return storeFailed("recording the origin of the deployed folder");
    }
    // One closing entry for the whole run, after those of the folders: the source's identity, the
    // start text and the run id, separated by blanks.
    m_data->deployInfo.push_back(sourceIdentity.toUtf8() + " " + startText.toUtf8() + " " + num(runId));
    return 0;
}

int TRefDeployTableAccess::fetchDeployedTime(uint32_t folderId, const QvUString&, const QvUString&,
                                             QvUString& text, unsigned& value) {
    const int rc = call("fetchDeployedTime", num(folderId));
    if (rc != 0) return rc;
    text = m_data->deployedTimeText;
    value = m_data->deployedTime;
    return 0;
}

namespace {
// "id/folder.version" per entry, joined by commas; "-" for a null entry.
std::string refVersionList(const RWTPtrOrderedVector<TRepVersionProps>& list) {
    std::string out;
    for (const TRepVersionProps* v : list) {
        if (!out.empty()) out += ",";
        out += v ? num(v->getObjectId()) + "/" + num(v->getSubjectId()) + "." + num(v->getVersionNumber())
                 : std::string("-");
    }
    return out;
}
}  // namespace

int TRefDeployTableAccess::saveRunIdMaps(RWTPtrOrderedVector<TSeqIdPool>& pools, unsigned runId) {
    size_t records = 0;
    // Counts the mapped ids over all pools, for the call log only; null pools add nothing.
    for (const TSeqIdPool* pool : pools)
        if (pool) records += pool->idMap.entries();
    // Takes the arrivals that recordGroupRunObjects prepared and empties the member before
    // anything can fail. They serve one run only, so a failed save cannot carry them into the
    // next. Without arrivals there is nothing more to do than log the call.
    const std::vector<CarryItem> arrivals = std::move(m_groupArrivals);
    m_groupArrivals.clear();
    const int rc = call("saveRunIdMaps", num(runId) + " " + std::to_string(records));
    if (rc != 0 || arrivals.empty()) return rc;
    // The members' versions the source keeps whole arrive with the ids the run gave them.
    auto* from = dynamic_cast<TRefRepository*>(refdeploy_source::g_rowsFrom);
    // The same test as in storeIdMaps: the archives are carried only if the rows of this very
    // deployment came from the noted source repository.
    if (m_deployment != nullptr && m_deployment == refdeploy_source::g_rowsFor && from != nullptr)
        return carryItems(*from, arrivals, pools);
    return 0;
}

int TRefDeployTableAccess::recordGroupDeployment(uint32_t groupId, const QvUString& groupName,
                                                 const QvUString& startText, const QvUString& otherRepName,
                                                 const QvUString& otherIdentity,
                                                 const RWTPtrOrderedVector<TRepVersionProps>& members,
                                                 const RWTPtrOrderedVector<TRepVersionProps>& targetRefs,
                                                 unsigned runId, int side) {
    return call("recordGroupDeployment",
                std::to_string(side) + " " + num(groupId) + " " + groupName.toUtf8() + " " +
                    startText.toUtf8() + " " + otherRepName.toUtf8() + " " + otherIdentity.toUtf8() + " " +
                    num(runId) + " " + refVersionList(members) + " " + refVersionList(targetRefs));
}

// Works out which versions of the group's members have to arrive as whole objects, and leaves them
// in m_groupArrivals for saveRunIdMaps. It has to run first, because that is the call that brings
// the id pools needed to renumber them.
int TRefDeployTableAccess::recordGroupRunObjects(unsigned runId,
                                                 const RWTPtrOrderedVector<TRepVersionProps>& members,
                                                 const RWTPtrOrderedVector<TRepVersionProps>& targetRefs) {
    m_groupArrivals.clear();
    const int rc = call("recordGroupRunObjects",
                        num(runId) + " " + refVersionList(members) + " " + refVersionList(targetRefs));
    if (rc != 0 || sqlStore() == nullptr) return rc;
    // Members and target versions are matched by position, so lists of unequal length would pair
    // an object with another one's version. The run is stopped with both counts in the message.
    if (members.entries() != targetRefs.entries()) {
        setError(220, QvUString(("the run's " + std::to_string(members.entries()) + " members have " +
                                 std::to_string(targetRefs.entries()) + " versions in the target")
                                    .c_str()));
        return -1;
    }
    // Each member that arrived (a member not deployed has an empty entry), under the name its
    // version has here; a shortcut is its rows alone.
    for (size_t i = 0; i < members.entries(); ++i) {
        const TRepVersionProps* member = members[i];
        const TRepVersionProps* arrived = targetRefs[i];
        if (member == nullptr || arrived == nullptr || arrived->getObjectId() == 0 || member->isShortcut())
            continue;
        // Carries the source's type, id and version, by which the archive is read, together with
        // the folder and version the object has in the target. The name is filled in from the
        // target's version row and stays empty when there is none.
        CarryItem item{member->getObjectType(), member->getObjectId(),       member->getVersionNumber(),
                       arrived->getSubjectId(), arrived->getVersionNumber(), QvUString()};
        if (sqlStore()->exec(
                "SELECT OBJECT_NAME FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? "
                "AND VERSION_NUMBER = ?",
                {int64_t{arrived->getObjectType()}, int64_t{arrived->getObjectId()},
                 int64_t{arrived->getVersionNumber()}},
                [&item](const RefSqlRow& row) {
                    if (const auto* name = std::get_if<std::string>(&row[0]))
                        item.name = QvUString(name->c_str());
                }) != 0)
            return storeFailed("reading the name of the group's member " + num(arrived->getObjectId()));
        m_groupArrivals.push_back(std::move(item));
    }
    return 0;
}

int TRefDeployTableAccess::fetchGroupDeletedObjects(uint32_t groupId,
                                                    RWTPtrSortedVector<depGrpDelObj>& objects,
                                                    RWTPtrSortedVector<depGrpDelObj>& shortcuts) {
    const int rc = call("fetchGroupDeletedObjects", num(groupId));
    if (rc != 0) return rc;
    for (const depGrpDelObj& d : m_data->deletedObjects) objects.insert(new depGrpDelObj(d));
    for (const depGrpDelObj& d : m_data->deletedShortcuts) shortcuts.insert(new depGrpDelObj(d));
    return 0;
}

namespace {
// The kind a group deployment keeps an object type's versions under: every reusable
// transformation is a transformation, every task a task.
uint32_t refGroupKind(uint32_t objectType) {
    // Types that are neither stay as they are. fetchFolderVersionInfo passes both the types it is
    // asked for and the types stored in the rows through here, so that the two compare equal.
    if (TRepObjectType::isWidget(objectType)) return 23;
    if (TRepObjectType::isTask(objectType)) return 82;
    return objectType;
}
}  // namespace

int TRefDeployTableAccess::fetchFolderVersionInfo(uint32_t folderId,
                                                  const RWTPtrOrderedVector<objectType_t>& types,
                                                  RWTPtrOrderedVector<depGrpObjInfo>& out) {
    const int rc = call("fetchFolderVersionInfo", num(folderId));
    if (rc != 0) return rc;
    // Holds the kinds already answered from the store. Asked for two types that share kind 23, the
    // loop answers on the first and passes over the second, which would otherwise repeat every
    // transformation. Scripted answers do not go through this set.
    std::unordered_set<uint32_t> answered;
    for (const objectType_t* type : types) {
        if (type == nullptr) continue;
        // The scripted versions for this folder and type win and keep the type as it was asked,
        // without gathering it into its kind.
        auto it = m_data->folderVersions.find({folderId, type->typeKey});
        if (it != m_data->folderVersions.end()) {
            auto* info = new depGrpObjInfo(type->typeKey);
            for (const depGrpObjVerInfo& v : it->second) info->versions.insert(new depGrpObjVerInfo(v));
            out.append(info);
            continue;
        }
        // With neither script nor store, the type still gets an entry, only without versions, so
        // the caller finds an answer for every type it named.
        if (sqlStore() == nullptr) {
            out.append(new depGrpObjInfo(type->typeKey));
            continue;
        }
        // The folder's objects of the kind with their latest versions, from the store; a kind
        // that gathers several types (the transformations, the tasks) is answered once.
        const uint32_t kind = refGroupKind(type->typeKey);
        if (!answered.insert(kind).second) continue;
        // Added to the answer before the query runs, so a kind with no objects in the folder still
        // has an empty entry.
        auto* info = new depGrpObjInfo(kind);
        out.append(info);
        if (sqlStore()->exec(
                "SELECT OBJECT_TYPE, OBJECT_ID, MAX(VERSION_NUMBER) FROM OPB_VERSION_PROPS WHERE "
                "SUBJECT_ID = ? AND IS_SHORTCUT = 0 GROUP BY OBJECT_TYPE, OBJECT_ID",
                {int64_t{folderId}}, [info, kind, folderId](const RefSqlRow& row) {
                    const auto* objectType = std::get_if<int64_t>(&row[0]);
                    const auto* id = std::get_if<int64_t>(&row[1]);
                    const auto* version = std::get_if<int64_t>(&row[2]);
                    // The query returns objects of every type in the folder, and the kind is
                    // sorted out here because the rule that gathers types lives in refGroupKind
                    // and not in the database.
                    if (objectType != nullptr && id != nullptr && version != nullptr &&
                        refGroupKind(static_cast<uint32_t>(*objectType)) == kind)
                        info->versions.insert(new depGrpObjVerInfo(folderId, static_cast<uint32_t>(*id),
                                                                   static_cast<uint32_t>(*version), 0, 1));
                }) != 0)
            return storeFailed("reading the folder's versions");
    }
    return 0;
}

int TRefDeployTableAccess::fetchFolderShortcutInfo(uint32_t folderId,
                                                   const RWTPtrOrderedVector<objectType_t>&,
                                                   RWTPtrOrderedVector<depGrpShrtObjInfo>& out) {
    const int rc = call("fetchFolderShortcutInfo", num(folderId));
    if (rc != 0) return rc;
    // The script keys shortcut versions by folder and a second number; the loop picks the entries
    // of this folder and gives one answer for each. The list of types does not narrow the result.
    for (const auto& [key, versions] : m_data->shortcutVersions) {
        if (key.first != folderId) continue;
        auto* info = new depGrpShrtObjInfo(folderId, key.second);
        for (const depGrpObjVerInfo& v : versions) info->versions.insert(new depGrpObjVerInfo(v));
        out.append(info);
    }
    return 0;
}

int TRefDeployTableAccess::fetchNonReusableInstances(const RWTValOrderedVector<uint32_t>& folderIds,
                                                     RWTPtrOrderedVector<depGrpObjInst>& out) {
    const int rc = call("fetchNonReusableInstances", refIdList(folderIds));
    if (rc != 0) return rc;
    for (const depGrpObjInst& i : m_data->nrInstances) out.append(new depGrpObjInst(i));
    return 0;
}

int TRefDeployTableAccess::prepareGroupDeploy() {
    return call("prepareGroupDeploy");
}

int TRefDeployTableAccess::endGroupDeployStep() {
    return call("endGroupDeployStep");
}

int TRefDeployTableAccess::saveMapVarPersistedValueIds(const RWTValOrderedVector<uint32_t>& instanceIds) {
    return call("saveMapVarPersistedValueIds", refIdList(instanceIds));
}

int TRefDeployTableAccess::fetchPostDeployObjects(RWTPtrOrderedVector<TObject>*& list) {
    const int rc = call("fetchPostDeployObjects");
    if (rc != 0) return rc;
    // Allocates the list itself and hands it to the caller through the reference. The extra 1
    // keeps the requested capacity above zero when the script has no objects.
    list = new RWTPtrOrderedVector<TObject>(m_data->postDeployObjects.size() + 1);
    for (const QvUString& text : m_data->postDeployObjects) list->append(new QvUStringObj(text.c_str()));
    return 0;
}

int TRefDeployTableAccess::applyPostDeployObjects(const QvUString& startText,
                                                  RWTPtrOrderedVector<TObject>& list) {
    return call("applyPostDeployObjects", startText.toUtf8() + " " + std::to_string(list.entries()));
}

int TRefDeployTableAccess::applyDeployedObjectIds(const RWTPtrSortedVector<objIdVec>& ids) {
    const int rc = call("applyDeployedObjectIds", std::to_string(ids.entries()));
    if (rc != 0) return rc;
    // Each call gets a map of its own, so later calls do not overwrite what earlier ones received.
    // Within a call the ids are filed by object type, and assign replaces the list if a type comes
    // up twice.
    auto& received = m_data->deployedObjectIds.emplace_back();
    for (const objIdVec* list : ids) {
        RWTValOrderedVector<uint32_t> idList;
        list->getIdList(idList);
        received[list->objectType].assign(idList.begin(), idList.end());
    }
    return 0;
}

int TRefDeployTableAccess::fetchGroupSAPObjects(uint32_t groupId, RWTPtrOrderedVector<depSAPInfo>& functions,
                                                RWTPtrOrderedVector<depSAPInfo>& structures) {
    const int rc = call("fetchGroupSAPObjects", num(groupId));
    if (rc != 0) return rc;
    for (const depSAPInfo& s : m_data->groupSAPFunctions) functions.append(new depSAPInfo(s));
    for (const depSAPInfo& s : m_data->groupSAPStructures) structures.append(new depSAPInfo(s));
    return 0;
}

int TRefDeployTableAccess::fetchTargetSAPFunctions(RWTPtrSortedVector<depSAPInfo>& out) {
    const int rc = call("fetchTargetSAPFunctions");
    if (rc != 0) return rc;
    for (const depSAPInfo& s : m_data->targetSAPFunctions) out.insert(new depSAPInfo(s));
    return 0;
}

int TRefDeployTableAccess::fetchTargetSAPStructures(RWTPtrSortedVector<depSAPInfo>& out) {
    const int rc = call("fetchTargetSAPStructures");
    if (rc != 0) return rc;
    for (const depSAPInfo& s : m_data->targetSAPStructures) out.insert(new depSAPInfo(s));
    return 0;
}

int TRefDeployTableAccess::replaceTargetSAPObjects(const RWTValOrderedVector<uint32_t>& functionIds,
                                                   const RWTValOrderedVector<uint32_t>& structureIds) {
    return call("replaceTargetSAPObjects", refIdList(functionIds) + " " + refIdList(structureIds));
}

// ---- rows in the repository's SQLite store ----

namespace {

// A name the host pastes into its own statement text: letters, digits and "_" only.
bool refdeployPlainName(const std::string& name) {
    // An empty name is refused as well, since it would leave a hole in the statement. The ranges
    // are written out instead of using isalnum, so the current locale cannot admit other
    // characters.
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The columns this host keeps beyond the library's table catalogue, described to it once, so that
// a deployment knows what each holds (and copies them).
}  // namespace

void refDescribeHostColumns() {
    // Shared by the whole process, so the column is described a single time however many accesses
    // ask for layouts. rowLayout calls this before it compares columns; otherwise FROZEN_STATE
    // would count as a column the catalogue does not know and block the rows of its table.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        DeployColumn frozen;
        frozen.name = "FROZEN_STATE";  // a folder's frozen state, a plain value
        QvUString why;
        const int rc = deployDescribeColumn(0, frozen, why);
        QVASSERT(rc == 0);
    });
}

namespace {

// SQLite's type codes, kept in a carried column's bind descriptor.
constexpr int32_t kRefCarriedInteger = 1, kRefCarriedText = 3, kRefCarriedNull = 5;

}  // namespace

// Decides between the two modes of the class. Null means the scripted answers apply, either
// because the data does not ask for the store or because the repository is not a TRefRepository.
// The methods test it on each use, so switching useStore takes effect with the next call.
RefSqlStore* TRefDeployTableAccess::sqlStore() {
    if (!m_data->useStore) return nullptr;
    auto* host = dynamic_cast<TRefRepository*>(getRepository());
    return host != nullptr ? &host->store() : nullptr;
}

// Names the column and table that stopped the deployment. Such a column might hold an id, and
// copying it without renumbering would leave the target pointing at the wrong object.
int TRefDeployTableAccess::undescribedFailed(const RowLayout& layout) {
    setError(220, QvUString::format(u"The table catalogue does not describe column %S of table %S, so its "
                                    u"rows cannot be deployed.",
                                    layout.undescribed.c_str(), layout.table.c_str()));
    return -1;
}

// Adds the store's last error to the description when there is one, so it should be called before
// another statement runs on the store. It returns -1 in every case, which lets callers report and
// leave in one statement.
int TRefDeployTableAccess::storeFailed(const std::string& what) {
    const std::string why = sqlStore() != nullptr ? sqlStore()->lastError() : std::string();
    setError(1, QvUString((what + (why.empty() ? "" : ": " + why)).c_str()));
    return -1;
}

// Works out which columns of a table travel and where each sits in a row. The result has three
// forms: -1 with an error set, 0 with an empty table name when the store keeps no such table, and
// 0 with a filled layout. Callers have to check for the empty name before they build a statement.
int TRefDeployTableAccess::rowLayout(int tableId, RowLayout& out) {
    out = RowLayout();
    RefSqlStore* store = sqlStore();
    if (store == nullptr || tableId < 0 || static_cast<unsigned>(tableId) >= kRepTableCount) {
        setError(1, QvUString(u"no such table"));
        return -1;
    }
    // The table name comes from the library's catalogue; it still reaches a statement text only
    // when it is a plain name of a table the store has.
    const std::string table = repTableName(static_cast<unsigned>(tableId)).toUtf8();
    if (!refdeployPlainName(table)) {
        setError(1, QvUString(("not a table name: " + table).c_str()));
        return -1;
    }
    // Every table of the schema exists once a text has been offered to the store.
    store->accepts("SELECT 1");
    std::vector<std::string> stored;
    if (store->exec("SELECT name FROM pragma_table_info(?)", {table},
                    [&](const RefSqlRow& row) { stored.push_back(std::get<std::string>(row[0])); }) != 0)
        return storeFailed("reading the columns of " + table);
    if (stored.empty()) return 0;  // the host keeps no such table, so no rows of it
    for (const std::string& name : stored)
        if (!refdeployPlainName(name)) {
            setError(1, QvUString(("not a column name: " + name).c_str()));
            return -1;
        }
    out.table = table;
    refDescribeHostColumns();
    // Every column the store keeps must be one the catalogue describes: a column it does not know
    // could hold an id that nothing renumbers.
    DeployTable entry;
    deployTableEntry(tableId, entry);
    // Only the first unknown column is remembered, enough for a message. It is not an error yet: a
    // table with such a column but without rows to copy does no harm, so the callers decide once
    // they know whether there are rows.
    for (const std::string& name : stored)
        if (entry.find(name) == nullptr && out.undescribed.empty()) out.undescribed = name;
    // The rows have room for every column the catalogue names, in its order; those this store
    // lacks stay empty and are not written.
    for (const DeployColumn& described : entry.columns) {
        // Integer and text columns are numbered separately, as a row keeps them in two arrays. The
        // columns ID (integer), NAME (text) and KIND (integer) get the slots 0, 0 and 1, which
        // makes two integers and one text.
        RowColumn column;
        column.name = described.name;
        column.kind = described.text;
        column.slot = described.text ? out.texts++ : out.ints++;
        // A column the catalogue names but the store lacks still takes its slot, so positions do
        // not depend on the store. It is left out when statements are built.
        column.stored = std::find(stored.begin(), stored.end(), described.name) != stored.end();
        out.columns.push_back(column);
    }
    // A row has a fixed largest number of columns of each sort; a table beyond that is refused
    // here, before any code writes past the end of a row.
    if (out.ints > kMaxBindColumns || out.texts > kMaxBindColumns) {
        setError(1, QvUString(("too many columns in " + table).c_str()));
        return -1;
    }
    return 0;
}

// Reads the whole subject on the first call, keeps the rows in m_fetched and then deals them out
// in batches. The store is thus queried once per table, and the batches agree with each other even
// if rows are written in between.
int TRefDeployTableAccess::storeFetch(int objectType, int deployMode, int tableIndex, int subjectType,
                                      unsigned subjectId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                      TFetchCallbackInfo& info, int tableId) {
    auto* manager = static_cast<TDeployManager*>(info.owner);
    // Notes which repository the running deployment reads from. The target's access has no link to
    // the source of its own and finds it here when it comes to carry archived objects.
    if (manager != nullptr) {
        refdeploy_source::g_rowsFrom = getRepository();
        refdeploy_source::g_rowsFor = manager;
    }
    if (info.state == 1) {
        // The first call reads the subject's rows of the table; later calls hand out batches.
        m_fetched.clear();
        m_fetchedAt = 0;
        const TableInfo_t* entry = nullptr;
        getObjectTableInfos(static_cast<unsigned>(objectType), static_cast<unsigned>(subjectType), deployMode,
                            entry, static_cast<unsigned>(tableIndex));
        // The entry at the given position has to be the table the caller means; otherwise the
        // WHERE text of one table would be used to read another.
        if (entry == nullptr || entry->tableId != tableId)
            return storeFailed("no catalogue entry for the table");
        RowLayout layout;
        if (rowLayout(tableId, layout) != 0) return -1;
        if (!layout.table.empty()) {
            // The catalogue's columns that this store keeps, named with their table as the
            // catalogue's texts do (a WHERE text may join other tables).
            std::vector<const RowColumn*> read;
            // Points into layout.columns and lists the selected columns in their order, so value c
            // of a result row belongs to read[c]. The layout is not changed while these pointers
            // are in use.
            std::string sql;
            for (const RowColumn& column : layout.columns) {
                if (!column.stored) continue;
                sql += (sql.empty() ? "SELECT " : ", ") + layout.table + "." + column.name;
                read.push_back(&column);
            }
            // A table the catalogue does not describe is read for its row count alone.
            if (read.empty()) sql = "SELECT COUNT(*)";
            sql += " FROM " + layout.table + " " + std::string(entry->where);
            std::vector<RefSqlRow> found;
            if (sqlStore()->runLibraryText(QvUString(sql.c_str()), &found, {int64_t{subjectId}}) != 0)
                return storeFailed("reading " + layout.table);
            // With no describable column the query was a count. Any row then stops the deployment,
            // while a count of 0 is dropped, so that the one row holding that 0 is not taken for
            // table data.
            if (read.empty()) {
                const auto* n = found.empty() ? nullptr : std::get_if<int64_t>(&found[0][0]);
                if (n != nullptr && *n > 0) return undescribedFailed(layout);
                found.clear();
            }
            // An unknown column matters only now that there are rows. An empty table passes even
            // if the catalogue does not describe it fully.
            if (!found.empty() && !layout.undescribed.empty()) return undescribedFailed(layout);
            for (const RefSqlRow& values : found) {
                auto row = std::make_unique<bindInfo_t>();
                row->init(layout.ints, layout.texts, 0);
                row->intCount = layout.ints;
                row->charCount = layout.texts;
                for (size_t c = 0; c < read.size() && c < values.size(); ++c) {
                    const RowColumn& column = *read[c];
                    const RefSqlValue& value = values[c];
                    if (column.kind == 0) {
                        // A NULL leaves the cell at its initial value, while the descriptor is set
                        // either way, because the renumbering needs to know the column's role and
                        // not only its content.
                        intParams_t& cell = row->intCols[column.slot];
                        if (const auto* n = std::get_if<int64_t>(&value))
                            cell.value = static_cast<uint32_t>(*n);
                        // The id assignment learns from these what the column holds: its id
                        // sequence, its owner column, whether it is the row's own id, its kind.
                        deploySetDescriptor(tableId, column.name, cell);
                        continue;
                    }
                    // Text columns remember which type the value had in the store. SQLite allows
                    // an integer in a text column: 42 travels as the text "42" marked as an
                    // integer, so that storeInsert can write it back as a number. A NULL sets no
                    // text and is only marked.
                    cparams_t& text = row->charCols[column.slot];
                    if (const auto* t = std::get_if<std::string>(&value)) {
                        text.set(QvUString(t->c_str()).c_str());
                        text.bindInfo = kRefCarriedText;
                    } else if (const auto* n = std::get_if<int64_t>(&value)) {
                        text.set(QvUString(std::to_string(*n).c_str()).c_str());
                        text.bindInfo = kRefCarriedInteger;
                    } else {
                        text.bindInfo = kRefCarriedNull;
                    }
                }
                m_fetched.push_back(std::move(row));
            }
        }
    }
    const size_t batch = info.batchSize > 0 ? static_cast<size_t>(info.batchSize) : m_fetched.size();
    // Works as in the scripted fetch, but the position is kept in m_fetchedAt and not in the
    // caller's info. With five rows and a batch size of 2, the position moves to 2, 4 and 5.
    const size_t to = std::min(m_fetched.size(), m_fetchedAt + batch);
    const size_t from = m_fetchedAt;
    for (size_t i = from; i < to; ++i) {
        // Moves the row out of the buffer, so every row is handed out at most once and a row the
        // manager drops is freed at the end of its turn.
        std::unique_ptr<bindInfo_t> row = std::move(m_fetched[i]);
        const int skip = manager ? manager->skipItems(tableId, row.get(), 0) : 0;
        if (skip < 0) return -1;
        if (skip == 0) rows.append(row.release());
    }
    m_fetchedAt = to;
    info.state = to >= m_fetched.size() ? 4 : 2;
    // After the last batch the buffer is emptied at once instead of holding a whole table until
    // the next fetch begins.
    if (info.state == 4) {
        m_fetched.clear();
        m_fetchedAt = 0;
    }
    if (info.callback != nullptr && to > from && info.callback(&info, static_cast<unsigned>(to - from)) != 0)
        return -2;
    return 0;
}

int TRefDeployTableAccess::storeInsert(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows) {
    RowLayout layout;
    if (rowLayout(tableId, layout) != 0) return -1;
    // Column names and question marks are built side by side from the stored columns only. The
    // values further down are collected in the same loop order with the same test, which is what
    // keeps each value at its own column.
    std::string names, marks;
    for (const RowColumn& column : layout.columns) {
        if (!column.stored) continue;
        names += (names.empty() ? "" : ", ") + column.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    // A batch without any row succeeds before the check for a missing table. Only a real row for a
    // table the target does not keep is an error, as it would be lost.
    bool any = false;
    for (const bindInfo_t* row : rows) any = any || row != nullptr;
    if (!any) return 0;
    if (layout.table.empty())
        return storeFailed("the target keeps no table " + repTableName(tableId).toUtf8());
    const std::string sql = "INSERT INTO " + layout.table + " (" + names + ") VALUES (" + marks + ")";
    for (const bindInfo_t* row : rows) {
        if (row == nullptr) continue;
        std::vector<RefSqlValue> values;
        for (const RowColumn& column : layout.columns) {
            if (!column.stored) continue;
            if (column.kind == 0) {
                // A slot the row does not have is written as NULL. Rows may have been built with
                // fewer columns than the layout names.
                values.push_back(column.slot < row->intCount
                                     ? RefSqlValue(int64_t{row->intCols[column.slot].value})
                                     : RefSqlValue());
                continue;
            }
            // A missing text becomes NULL and not an empty string, so a value that was NULL in the
            // source is NULL again in the target.
            if (column.slot >= row->charCount || row->charCols[column.slot].text == nullptr) {
                values.emplace_back();
                continue;
            }
            const cparams_t& text = row->charCols[column.slot];
            const std::string utf8 = QvUString(text.text).toUtf8();
            // A value that was an integer in the source goes back as one while it still reads as one.
            char* end = nullptr;
            // The whole text has to be consumed for the value to count as a number: "42" marked as
            // an integer is written as 42, while "42a" stays text. The test for an empty text is
            // needed because strtoll stops at the end there too.
            const long long number = std::strtoll(utf8.c_str(), &end, 10);
            if (text.bindInfo == kRefCarriedInteger && !utf8.empty() && end != nullptr && *end == '\0')
                values.push_back(int64_t{number});
            else
                values.push_back(utf8);
        }
        if (sqlStore()->exec(sql, values) != 0) return storeFailed("writing " + layout.table);
    }
    return 0;
}

// ---- the objects the host keeps whole, carried with a deployment ----

namespace {

// The sequences of the objects a folder holds whole, as the id maps number them.
constexpr int32_t kCarrySrc = 1, kCarrySrcFld = 2, kCarryTarg = 4, kCarryTargFld = 5, kCarrySubj = 6,
                  kCarryDbd = 11, kCarryMapping = 12, kCarryWidget = 28, kCarryTask = 42, kCarryCnx = 44,
                  kCarryConfig = 45, kCarryScheduler = 47;
// The pools of the ids numbered within an object: a transformation's ports, a mapping's instances.
constexpr int32_t kCarryPort = 57, kCarryInstance = 58;
// The id a deployment maps an object to when it leaves the object out and names no stand-in.
constexpr uint32_t kCarryLeftOut = 0xFFFFFFFFu;

// Old id to new id per sequence, from the deployment's pools.
class CarryIds {
  public:
    // Leaves out entries without a new id and objects the deployment left out, so both look the
    // same to the callers as ids that were never mapped.
    explicit CarryIds(RWTPtrOrderedVector<TSeqIdPool>& pools) {
        for (const TSeqIdPool* pool : pools) {
            if (pool == nullptr) continue;
            for (const sequenceIdInfo_t* entry : pool->idMap)
                if (entry != nullptr && entry->newId != 0 && entry->newId != kCarryLeftOut) {
                    // The flat table has room for one new id per old id. In sequences numbered
                    // within an owner the same old id occurs under several owners and the last one
                    // wins, so ports and instances have to be looked up with mapWithin.
                    m_ids[pool->seqRow][entry->oldId] = entry->newId;
                    if (entry->oldParentId != 0)
                        m_within[pool->seqRow][key(entry->oldParentId, entry->oldId)] = entry->newId;
                }
        }
    }
    // The new id of old in the sequence; 0 when the deployment gave it none.
    uint32_t find(int32_t sequence, uint32_t old) const {
        auto seq = m_ids.find(sequence);
        if (seq == m_ids.end()) return 0;
        auto it = seq->second.find(old);
        return it == seq->second.end() ? 0 : it->second;
    }
    // The new id of old, or old itself where the deployment made no new one (an id kept within
    // the object, or an object outside the folder).
    uint32_t map(int32_t sequence, uint32_t old) const {
        // Falling back to the old id suits references that may point outside the deployed set.
        // Where a missing id has to be noticed, callers use find, which answers 0.
        const uint32_t id = find(sequence, old);
        return id != 0 ? id : old;
    }
    // The same for an id numbered within its owner, oldOwner the owner's old id.
    uint32_t mapWithin(int32_t sequence, uint32_t oldOwner, uint32_t old) const {
        auto seq = m_within.find(sequence);
        if (seq == m_within.end()) return old;
        auto it = seq->second.find(key(oldOwner, old));
        return it == seq->second.end() ? old : it->second;
    }
    // Every old id of the sequence with its new id.
    const std::unordered_map<uint32_t, uint32_t>* all(int32_t sequence) const {
        auto seq = m_ids.find(sequence);
        return seq == m_ids.end() ? nullptr : &seq->second;
    }
    // The old id whose new id is id in the sequence; 0 when none.
    uint32_t oldOf(int32_t sequence, uint32_t id) const {
        // Searches the whole sequence, since the table is arranged by old id. It is used to find
        // the one source folder behind a target folder, where the sequence holds few entries.
        auto seq = m_ids.find(sequence);
        if (seq == m_ids.end()) return 0;
        for (const auto& [old, now] : seq->second)
            if (now == id) return old;
        return 0;
    }

  private:
    // Puts the owner in the high 32 bits and the id in the low ones, so different pairs never
    // share a key: owner 5 with id 3 gives 21474836483, and owner 3 with id 5 gives another
    // number.
    static uint64_t key(uint32_t owner, uint32_t id) { return uint64_t{owner} << 32 | id; }
    std::unordered_map<int32_t, std::unordered_map<uint32_t, uint32_t>> m_ids;
    std::unordered_map<int32_t, std::unordered_map<uint64_t, uint32_t>> m_within;
};

// An archive the source keeps, read as the source reads it; bytes is the caller's buffer, kept
// from one object to the next so that a folder's worth of archives reuses one allocation.
std::unique_ptr<TObject> carryRead(TRefRepository& from, const char* kind, unsigned id,
                                   std::vector<char>& bytes, unsigned version = 0) {
    // Returns null when there is no such archive, and each caller decides whether that is an
    // error. The context names the source repository and is set before reading, as the objects are
    // built while the archive is read. The caller owns the result.
    if (!from.store().getArchive(kind, id, bytes, version)) return nullptr;
    QvArchContext context(&from);
    QvBufferArchive ar(bytes.data(), bytes.size());
    ar.setArchContext(&context);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// The sequence an instance's definition id is drawn from, by the definition's kind.
int32_t carryDefinitionSequence(uint32_t widgetType) {
    // Type 1 is a source and type 2 a target; any other kind counts as a transformation. Looking
    // an id up in the wrong sequence could find an unrelated object with the same number.
    return widgetType == 1 ? kCarrySrc : widgetType == 2 ? kCarryTarg : kCarryWidget;
}

// Calls visit with every connection reference of the extensions: their own and their partitions'.
template <typename Visit>
void carryEachCnxRef(RWTPtrSortedVector<TRepSessionExtension>& extensions, Visit visit) {
    for (TRepSessionExtension* extension : extensions) {
        if (extension == nullptr) continue;
        if (extension->getCnxRefs() != nullptr)
            for (TRepCnxRef* reference : *extension->getCnxRefs())
                if (reference != nullptr) visit(*reference);
        if (extension->getPartitions() != nullptr)
            for (TExtnPartition* partition : *extension->getPartitions())
                if (partition != nullptr && partition->getCnxRefs() != nullptr)
                    for (TRepCnxRef* reference : *partition->getCnxRefs())
                        if (reference != nullptr) visit(*reference);
    }
}

// Calls visit with every connection reference of a kept task: a session's, and those with which a
// workflow's or worklet's session instances override their sessions'.
template <typename Visit>
void carryEachCnxRef(TRepTask& task, Visit visit) {
    // Both casts are tried one after the other. A task that is neither a session nor a workflow
    // has no connection references here, and nothing is visited.
    if (auto* session = dynamic_cast<TSessionTask*>(&task))
        carryEachCnxRef(session->getSessionExtensions(), visit);
    if (auto* flow = dynamic_cast<TWorkflow*>(&task))
        for (TTaskInstance* instance : flow->getTaskInstances())
            if (auto* placed = dynamic_cast<TSessionInstance*>(instance))
                carryEachCnxRef(placed->getExtensions(), visit);
}

// Connection references name connections by id: the ids they have in the target.
void carryCnxRefs(RWTPtrSortedVector<TRepSessionExtension>& extensions, const CarryIds& ids) {
    carryEachCnxRef(extensions, [&ids](TRepCnxRef& reference) {
        if (reference.getConnectionId() != 0)
            reference.setConnectionId(ids.map(kCarryCnx, reference.getConnectionId()));
    });
}

// The fields of a kept source, target or transformation under its new id newTable: their own
// ids, the ids by which they name each other and the fields their keys name, as the deployment's
// maps number them. A source's and a target's fields are numbered across the repository, a
// transformation's ports within the transformation (oldTable).
void carryFields(TRepTable& table, uint32_t oldTable, uint32_t newTable, const CarryIds& ids) {
    // Decides how the field ids are looked up. Ports repeat from one transformation to the next
    // and need the owner's old id as part of the key, whereas source and target fields have
    // numbers of their own across the repository.
    const auto* widget = dynamic_cast<const TRepWidget*>(&table);
    const int32_t sequence =
        dynamic_cast<const TRepSource*>(&table) != nullptr ? kCarrySrcFld : kCarryTargFld;
    // An id of 0 means that there is no such field, so it is passed through before any lookup.
    auto map = [&](uint32_t id) {
        if (id == 0) return id;
        return widget != nullptr ? ids.mapWithin(kCarryPort, oldTable, id) : ids.map(sequence, id);
    };
    RWTValOrderedVector<TTableField*> fields;
    // A source's or target's field list answers no failure (the base's is a misuse report).
    (void)table.getAllFields(fields, 1);
    for (TTableField* field : fields) {
        if (field == nullptr) continue;
        // Every id is read and replaced exactly once. The links between fields use the same lookup
        // as the fields' own ids, so the chain from one field to the next still holds afterwards.
        field->m_fieldId = map(field->m_fieldId);
        field->m_nextFieldId = map(field->m_nextFieldId);
        // A key may name a field of another table: the one the deployment brought, or one kept.
        field->m_refFieldId = map(field->m_refFieldId);
        // Only fields that name the old table are moved to the new one. A field that names some
        // other table keeps that value.
        if (field->m_tableId == oldTable) field->m_tableId = newTable;
        if (auto* column = dynamic_cast<TSourceField*>(field)) {
            column->m_childFieldId = map(column->m_childFieldId);
            column->m_parentFieldId = map(column->m_parentFieldId);
        }
    }
}

// The components of a session or of a session instance name the configuration or the task they
// run (by the sequence their kind is drawn from) and the folder that holds it.
template <typename Components>
void carryComponents(const Components& components, const CarryIds& ids) {
    for (TComponentInstance* component : components) {
        if (component == nullptr) continue;
        // Type 72 is a session configuration and has its own sequence; every other component
        // refers to a task. A reference of 0 names nothing and stays 0.
        if (component->m_refObjectId != 0)
            component->m_refObjectId =
                ids.map(component->m_objectType == 72 ? kCarryConfig : kCarryTask, component->m_refObjectId);
        if (component->m_subjectId != 0) component->m_subjectId = ids.map(kCarrySubj, component->m_subjectId);
    }
}

// The mapplet instance a session instance runs inside, under its new id: set by the instance
// itself, from a mapping that lists that instance (the one way the instance takes it).
void carryMappletId(TSessWidgetInstance& instance, uint32_t id) {
    TLoaderMapping lister;
    lister.m_expandedMapplets.append(
        new TMappletInstanceRef(QvUString(), 0, instance.getMappletInstName(), id));
    instance.getMappletInfo(id, &lister);
}

// The source instance a key range reads, which the range keeps to itself and its kind.
struct CarryKeyRange : TPartitionKeyRange {
    // The member is protected in the base. Naming it through the derived struct is allowed, and
    // the result is a pointer to a member of the base, so it can be applied to any key range
    // without casting the object. It returns a reference, so callers can both read and set the id.
    static uint32_t& source(TPartitionKeyRange& range) { return range.*(&CarryKeyRange::m_srcInstanceId); }
};

// A session names by id its mapping, each instance of it that it runs (an instance inside a
// mapplet by the mapplet's instance in the high half and its own in the mapplet's mapping in the
// low half), what each runs, its components and its connections: the ids they have in the
// target, as the deployment renumbered its rows. oldMappletMapping gives the mapplet's mapping a
// packed instance id names, from the source's rows. 0, or -1 when a packed id cannot be
// renumbered (its mapplet's mapping cannot be read, or a half no longer fits).
int carrySession(TSessionTask& session, const CarryIds& ids, uint32_t oldSession,
                 const std::function<int(uint32_t, uint32_t, uint32_t&)>& oldMappletMapping) {
    // The old mapping id is kept before it is replaced, because the instance ids below are looked
    // up by the mapping they were numbered in, and the pools know it by its old id.
    const uint32_t oldMapping = session.getMappingId();
    session.setMappingId(ids.map(kCarryMapping, oldMapping));
    for (TSessWidgetInstance* instance : session.getSessWidgetInstances()) {
        if (instance == nullptr) continue;
        // An instance names the session's mapping, as the library sets it.
        instance->setMappingId(session.getMappingId());
        instance->setWidgetId(
            ids.map(carryDefinitionSequence(instance->getWidgetType()), instance->getWidgetId()));
        const uint32_t old = instance->getWidgetInstId();
        // Splits a packed id: 0x00030005 is instance 5 inside the mapplet placed as instance 3. If
        // 3 becomes 8 and 5 becomes 6, the new id is 0x00080006. An id with nothing in its high
        // half belongs directly to the session's mapping and takes the other branch.
        if (const uint32_t outer = old >> 16; outer != 0) {
            const uint32_t newOuter = ids.mapWithin(kCarryInstance, oldMapping, outer);
            const uint32_t inner = old & 0xFFFFu;
            uint32_t innerMapping = 0;
            // Asked with the old session and the old packed id, since the source's rows still
            // carry those numbers. If no mapping is recorded, the inner half keeps its value and
            // only the outer half is renumbered.
            if (oldMappletMapping(oldSession, old, innerMapping) != 0) return -1;
            const uint32_t newInner =
                innerMapping != 0 ? ids.mapWithin(kCarryInstance, innerMapping, inner) : inner;
            // Each half has 16 bits. A larger number would spill into the other half and name a
            // different instance, so the session is refused instead.
            if (newOuter > 0xFFFFu || newInner > 0xFFFFu) return -1;
            instance->setWidgetInstId(newOuter << 16 | newInner);
            if (instance->getMappletId() == outer) carryMappletId(*instance, newOuter);
        } else {
            instance->setWidgetInstId(ids.mapWithin(kCarryInstance, oldMapping, old));
        }
        // A hash key names the session it belongs to.
        for (THashKey* key : instance->getHashKeyList())
            if (key != nullptr && key->m_sessionId != 0)
                key->m_sessionId = ids.map(kCarryTask, key->m_sessionId);
        // A key range names the source instance it reads, in the session's mapping.
        for (TWidgetPartition* partition : instance->getPartitions())
            if (partition != nullptr)
                for (TPartitionKeyRange* range : partition->getKeyRangeList())
                    if (range != nullptr && CarryKeyRange::source(*range) != 0)
                        CarryKeyRange::source(*range) =
                            ids.mapWithin(kCarryInstance, oldMapping, CarryKeyRange::source(*range));
    }
    // Components and connections belong to the session as a whole, so they are renumbered once
    // after the loop over the instances.
    carryComponents(session.getComponents(), ids);
    carryCnxRefs(session.getSessionExtensions(), ids);
    return 0;
}

void carryMapping(TLoaderMapping& mapping, const CarryIds& ids, unsigned folder) {
    // Kept before the mapping gets its new id, because instance ids are found in the pools under
    // the old one.
    const uint32_t oldMapping = mapping.m_objectId;
    mapping.m_objectId = ids.map(kCarryMapping, mapping.m_objectId);
    mapping.m_subjectId = folder;
    for (TRepDBD* definition : mapping.m_dbdList)
        if (definition != nullptr) definition->m_objectId = ids.map(kCarryDbd, definition->m_objectId);
    // A link names the port at each end by the id its instance's definition gives it: what each
    // instance ran before it is renumbered, by its old id.
    struct Ran {
        uint32_t type, widget;
    };
    std::unordered_map<uint32_t, Ran> ran;
    // A set, because the same link may be listed by the instances at both of its ends. Renumbering
    // it twice could map a new id once more: where 1 becomes 2 and 2 becomes 3, the link's 1 would
    // end up as 3.
    std::unordered_set<TWidgetDependency*> links;
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        // Filled for every instance before any id changes, so the links can still be resolved by
        // the old instance and definition ids.
        ran[instance->getObjectId()] = {static_cast<uint32_t>(instance->getWidgetType()),
                                        instance->getWidgetId()};
        if (instance->getDependencies() != nullptr)
            for (TWidgetDependency* link : *instance->getDependencies())
                if (link != nullptr) links.insert(link);
    }
    // Finds the new id of the port at one end of a link. The instance tells what it runs, and that
    // decides between the source fields, the target fields and the ports of one transformation. A
    // field of 0 or an instance not in the mapping is returned as it is.
    auto port = [&](uint32_t instance, uint32_t field) {
        auto it = ran.find(instance);
        if (field == 0 || it == ran.end()) return field;
        const uint32_t type = it->second.type;
        return type == 1   ? ids.map(kCarrySrcFld, field)
               : type == 2 ? ids.map(kCarryTargFld, field)
                           : ids.mapWithin(kCarryPort, it->second.widget, field);
    };
    for (TWidgetDependency* link : links) {
        // Both ports go before both instance ids, because port looks an instance up by its old id.
        // With the order reversed the lookup would miss and the ports would keep their source
        // numbers.
        link->m_fromFieldId = port(link->m_fromInstanceId, link->m_fromFieldId);
        link->m_toFieldId = port(link->m_toInstanceId, link->m_toFieldId);
        link->m_fromInstanceId = ids.mapWithin(kCarryInstance, oldMapping, link->m_fromInstanceId);
        link->m_toInstanceId = ids.mapWithin(kCarryInstance, oldMapping, link->m_toInstanceId);
    }
    // A second pass over the instances, after the links are done. Renumbering them in the first
    // pass would have destroyed the old ids that the links are resolved with.
    for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        instance->setInstanceId(ids.mapWithin(kCarryInstance, oldMapping, instance->getObjectId()));
        const int32_t sequence = carryDefinitionSequence(instance->getWidgetType());
        instance->setWidgetId(ids.map(sequence, instance->getWidgetId()));
        // A transformation only the mapping holds travels inside it, under the same new id.
        if (auto* held = dynamic_cast<TRepWidget*>(instance->getWidget())) {
            // The ports of the transformation are keyed by its old id, so that is kept before the
            // object takes its new one.
            const uint32_t oldWidget = held->m_objectId;
            held->m_objectId = ids.map(kCarryWidget, held->m_objectId);
            held->m_subjectId = folder;
            carryFields(*held, oldWidget, held->m_objectId, ids);
        }
    }
}

}  // namespace

// Brings over the objects a source folder keeps as archives, in an order that follows their
// references: connections first, then the folder's own objects, then its shortcuts. Without a host
// repository on this side, or without a source folder in the id maps, there is nothing to carry
// and the answer is 0.
int TRefDeployTableAccess::carryStoredObjects(TRefRepository& from, unsigned targetFolder,
                                              RWTPtrOrderedVector<TSeqIdPool>& pools) {
    auto* into = dynamic_cast<TRefRepository*>(getRepository());
    if (into == nullptr) return 0;
    const CarryIds ids(pools);
    // The pools map the source folder to the target one, so reading them backwards finds where the
    // objects came from without the caller having to say.
    const uint32_t sourceFolder = ids.oldOf(kCarrySubj, targetFolder);
    if (sourceFolder == 0) return 0;
    // The folder's objects as the source lists them by name, in the order they were saved.
    std::vector<CarryItem> listed;
    if (from.store().exec("SELECT OBJECT_TYPE, OBJECT_ID, NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? "
                          "ORDER BY ROWID",
                          {int64_t{sourceFolder}}, [&listed, targetFolder](const RefSqlRow& row) {
                              // Both versions are entered as 0: no particular version is asked of
                              // the source, and the target's version is not set. A row without a
                              // type or an id is skipped, while one without a name gives an empty
                              // name.
                              const auto* type = std::get_if<int64_t>(&row[0]);
                              const auto* id = std::get_if<int64_t>(&row[1]);
                              const auto* name = std::get_if<std::string>(&row[2]);
                              if (type != nullptr && id != nullptr)
                                  listed.push_back({static_cast<uint32_t>(*type), static_cast<uint32_t>(*id),
                                                    0, targetFolder, 0,
                                                    QvUString(name != nullptr ? name->c_str() : "")});
                          }) != 0)
        return storeFailed("listing the deployed folder's objects");
    std::vector<char> bytes;
    // The connections the deployment copied arrive before the sessions that name them; one it
    // mapped to a connection the target has already is that one, and stays as it is.
    if (const auto* connections = ids.all(kCarryCnx)) {
        // Copied from the hash table and sorted by old id, so the connections are kept in the same
        // order on every run.
        std::vector<std::pair<uint32_t, uint32_t>> ordered(connections->begin(), connections->end());
        std::sort(ordered.begin(), ordered.end());
        for (const auto& [oldId, newId] : ordered) {
            // An archive already filed under the new id means that the target has this connection.
            // Skipping it avoids overwriting the target's own settings with those of the source.
            if (into->store().hasArchive("connection", newId)) continue;
            std::unique_ptr<TObject> read = carryRead(from, "connection", oldId, bytes);
            auto* connection = dynamic_cast<TRepConnection*>(read.get());
            if (connection == nullptr) continue;  // the source keeps only its row: nothing to carry
            connection->setConnectionId(newId);
            // The name its row has in the target: a same-named connection there renames it.
            into->store().exec("SELECT OBJECT_NAME FROM OPB_CNX WHERE OBJECT_ID = ?", {int64_t{newId}},
                               [connection](const RefSqlRow& row) {
                                   if (const auto* name = std::get_if<std::string>(&row[0]))
                                       connection->setName(QvUString(name->c_str()));
                               });
            // Kept with folder 0, as a connection belongs to the repository and not to a folder.
            if (into->keepDeployedObject(*connection, 0) != 0)
                return storeFailed("keeping the deployed connection " + connection->getName().toUtf8());
        }
    }
    // Shortcuts wait until the folder's objects are in place; a failure among the objects ends the
    // work before any shortcut is written.
    if (carryItems(from, listed, pools) != 0) return -1;
    return carryShortcuts(from, sourceFolder, targetFolder, pools);
}

int TRefDeployTableAccess::carryShortcuts(TRefRepository& from, unsigned sourceFolder, unsigned targetFolder,
                                          RWTPtrOrderedVector<TSeqIdPool>& pools) {
    auto* into = dynamic_cast<TRefRepository*>(getRepository());
    if (into == nullptr) return 0;
    const CarryIds ids(pools);
    // The sequence a shortcut kind's referenced ids are numbered in.
    static constexpr std::pair<int32_t, int32_t> kKindSequence[] = {{21, kCarryMapping}, {22, kCarryDbd},
                                                                    {23, kCarryWidget},  {24, kCarryTarg},
                                                                    {25, kCarrySrc},     {44, kCarryWidget}};
    // The bodies are gathered first and worked on after the query has ended, because the loop
    // below runs further statements on both stores.
    std::vector<std::vector<char>> bodies;
    if (from.store().exec(
            "SELECT BODY FROM REF_SHORTCUT WHERE SUBJECT_ID = ? ORDER BY OBJECT_TYPE, OBJECT_ID",
            {int64_t{sourceFolder}}, [&bodies](const RefSqlRow& row) {
                if (const auto* body = std::get_if<std::vector<char>>(&row[0])) bodies.push_back(*body);
            }) != 0)
        return storeFailed("listing the deployed folder's shortcuts");
    for (std::vector<char>& bytes : bodies) {
        std::unique_ptr<TRepShortCut> record(refReadAs<TRepShortCut>(bytes, into));
        if (record == nullptr) return storeFailed("reading a shortcut of folder " + num(sourceFolder));
        // Stays 0 for a kind that is not in the table above. No id can then be found and the
        // shortcut is reported as unresolved.
        int32_t sequence = 0;
        for (const auto& [kind, row] : kKindSequence)
            if (kind == record->getShortCutType()) sequence = row;
        const uint32_t oldId = record->m_objectId;
        // The deployment mapped what the shortcut refers to before it copied the shortcut's row.
        const uint32_t newId = sequence != 0 ? ids.find(sequence, oldId) : 0;
        // Uses find and not map, because an unmapped original must not pass as its own old id: in
        // the target that number could belong to a different object.
        if (newId == 0) {
            setError(220, QvUString(("the shortcut " + record->m_name.toUtf8() + " of folder " +
                                     num(sourceFolder) + " refers to " + num(oldId) +
                                     ", which the deployment gave no id in the target")
                                        .c_str()));
            return -1;
        }
        // And the target holds it: an id drawn for an original the deployment did not find would
        // leave the shortcut pointing at nothing.
        const int32_t kind = record->getShortCutType();
        // Kind 22, a database definition, skips this check. The others are looked up by object
        // type, which is numbered differently from the shortcut's kind: 25 is looked up as type 1,
        // 24 as type 2, 23 by the subtype in the record, and the rest under their own number.
        if (kind != 22) {
            const int64_t type = kind == 25   ? 1
                                 : kind == 24 ? 2
                                 : kind == 23 ? int64_t{record->m_objectSubType}
                                              : int64_t{kind};
            bool there = false;
            if (into->store().exec(
                    "SELECT 1 FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? LIMIT 1",
                    {type, int64_t{newId}}, [&there](const RefSqlRow&) { there = true; }) != 0)
                return storeFailed("finding the original of the shortcut " + record->m_name.toUtf8());
            if (!there) {
                // The message prefers the original's name in the source and falls back to its
                // number when the source lists none. The result of this lookup is not checked, as
                // an error is being reported already.
                std::string original = num(oldId);
                from.store().exec(
                    "SELECT NAME FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? LIMIT 1",
                    {type, int64_t{oldId}}, [&original](const RefSqlRow& row) {
                        if (const auto* name = std::get_if<std::string>(&row[0])) original = *name;
                    });
                setError(220, QvUString(("the shortcut " + record->m_name.toUtf8() + " of folder " +
                                         num(sourceFolder) + " refers to " + original + " in folder \"" +
                                         record->m_refFolderName.toUtf8() + "\", which is not in the target")
                                            .c_str()));
                return -1;
            }
        }
        record->m_objectId = newId;
        // Only a shortcut to a source, kind 25, also names the database definition its source
        // belongs to.
        if (record->getShortCutType() == 25) record->m_dbdId = ids.map(kCarryDbd, record->m_dbdId);
        record->m_subjectId = targetFolder;
        // The original's folder is the one of that name in the target.
        uint32_t folder = ids.find(kCarrySubj, record->m_refFolderId);
        // The id maps answer first, when the original's folder was part of the deployment.
        // Otherwise the name decides, with the lowest id if several match. If neither finds a
        // folder, the record keeps the number it had.
        if (folder == 0)
            into->store().exec("SELECT SUBJ_ID FROM OPB_SUBJECT WHERE SUBJ_NAME = ? ORDER BY SUBJ_ID LIMIT 1",
                               {record->m_refFolderName.toUtf8()}, [&folder](const RefSqlRow& row) {
                                   if (const auto* n = std::get_if<int64_t>(&row[0]))
                                       folder = static_cast<uint32_t>(*n);
                               });
        if (folder != 0) record->m_refFolderId = folder;
        std::vector<char> kept;
        // The row is replaced if the target folder already has this shortcut, so deploying again
        // leaves a single record. The key uses the new object id, the same one the archive now
        // contains.
        if (!refWriteArchive(*record, kept) ||
            into->store().exec("INSERT OR REPLACE INTO REF_SHORTCUT (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, "
                               "BODY) VALUES (?, ?, ?, ?)",
                               {int64_t{targetFolder}, int64_t{record->getShortCutType()}, int64_t{newId},
                                RefSqlValue(kept)}) != 0)
            return storeFailed("keeping the deployed shortcut " + record->m_name.toUtf8());
    }
    return 0;
}

// Reads each listed object from the source's archive, replaces every id in it with the one the
// deployment gave, and keeps it in the target. It serves both a folder's deployment, where
// versions are 0, and a group's run, where each item names the version to read and the version it
// arrives as.
int TRefDeployTableAccess::carryItems(TRefRepository& from, const std::vector<CarryItem>& items,
                                      RWTPtrOrderedVector<TSeqIdPool>& pools) {
    auto* into = dynamic_cast<TRefRepository*>(getRepository());
    if (into == nullptr) return 0;
    const CarryIds ids(pools);
    std::vector<char> bytes;
    // The mapplet's mapping a packed session instance id names, as the source's rows record it.
    const auto oldMappletMapping = [&from](uint32_t session, uint32_t instance, uint32_t& mapping) {
        // Cleared first, so an instance without a recorded row gives 0, which carrySession takes
        // as no inner mapping to look up.
        mapping = 0;
        return from.store().exec(
            "SELECT MAPPLET_MAP_ID FROM OPB_SWIDGET_INST WHERE SESSION_ID = ? AND INSTANCE_ID = ?",
            {int64_t{session}, int64_t{instance}}, [&mapping](const RefSqlRow& row) {
                if (const auto* id = std::get_if<int64_t>(&row[0])) mapping = static_cast<uint32_t>(*id);
            });
    };
    // Marks the definitions already carried. If sources 4 and 9 both belong to definition 2, the
    // first one brings the whole definition and the second is passed over, so it is not read and
    // stored again.
    std::unordered_map<uint32_t, bool> dbdsDone;
    for (const CarryItem& entry : items) {
        const uint32_t type = entry.type, oldId = entry.id, version = entry.version;
        const unsigned targetFolder = entry.targetFolder;
        std::unique_ptr<TObject> read;
        if (type == 1) {
            // A source travels with its definition, which holds it and its siblings.
            uint32_t dbdId = 0;
            from.store().exec("SELECT DBD_ID FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{oldId}},
                              [&dbdId](const RefSqlRow& row) {
                                  if (const auto* n = std::get_if<int64_t>(&row[0]))
                                      dbdId = static_cast<uint32_t>(*n);
                              });
            // Three reasons to skip a source: no definition is recorded for it, its definition is
            // done already, or the deployment gave the definition no new id.
            if (dbdId == 0 || dbdsDone[dbdId] || ids.find(kCarryDbd, dbdId) == 0) continue;
            dbdsDone[dbdId] = true;
            read = carryRead(from, "dbd", dbdId, bytes);
        } else {
            // Selects the archive to read and the sequence to look the id up in, by object type.
            // Anything not listed, mapplets included, is filed as a transformation.
            const auto [kind, sequence] = type == 2    ? std::pair{"target", kCarryTarg}
                                          : type == 21 ? std::pair{"mapping", kCarryMapping}
                                          : type == 69 ? std::pair{"scheduler", kCarryScheduler}
                                          : type == 72 ? std::pair{"sessionconfig", kCarryConfig}
                                          : type == 68 || type == 70 || type == 71
                                              ? std::pair{"task", kCarryTask}
                                              : std::pair{"widget", kCarryWidget};
            if (ids.find(sequence, oldId) == 0) {
                // A folder's object the deployment left out stays as it was; a version the run
                // says arrived must arrive.
                if (entry.targetVersion == 0) continue;
                return storeFailed("carrying the deployed object " + std::to_string(oldId) +
                                   ": the run's id maps do not name it");
            }
            read = carryRead(from, kind, oldId, bytes, version);
        }
        // An object that is listed but whose archive is missing or of an unexpected kind is an
        // error, since its rows are in the target already and would have no whole object behind
        // them.
        auto* object = dynamic_cast<TRepositObject*>(read.get());
        if (object == nullptr)
            return storeFailed("reading the stored object " + std::to_string(oldId) +
                               (version != 0 ? " version " + std::to_string(version) : std::string()) +
                               " of the deployed folder");
        if (auto* dbd = dynamic_cast<TRepDBD*>(object)) {
            dbd->m_objectId = ids.map(kCarryDbd, dbd->m_objectId);
            dbd->m_subjectId = targetFolder;
            std::vector<TRepSource*> pending;
            if (dbd->getSource() != nullptr) pending.push_back(dbd->getSource());
            while (!pending.empty()) {
                TRepSource* source = pending.back();
                pending.pop_back();
                // The old id is kept for carryFields, which uses it to recognise the fields that
                // name this source as their table. The walk follows siblings and children, so
                // every source of the definition moves under the new definition id.
                const uint32_t oldSource = source->m_objectId;
                source->m_objectId = ids.map(kCarrySrc, source->m_objectId);
                carryFields(*source, oldSource, source->m_objectId, ids);
                source->m_subjectId = targetFolder;
                source->m_dbdId = dbd->m_objectId;
                if (source->getNextSource() != nullptr) pending.push_back(source->getNextSource());
                if (source->getFirstChildSource() != nullptr)
                    pending.push_back(source->getFirstChildSource());
            }
        } else if (auto* target = dynamic_cast<TRepTarget*>(object)) {
            target->m_objectId = ids.map(kCarryTarg, target->m_objectId);
            target->m_subjectId = targetFolder;
            carryFields(*target, oldId, target->m_objectId, ids);
            // Its indexes name it (their own ids and their fields' are kept: those sequences are
            // not renumbered).
            for (TTargetIndex* index = target->getFirstIndex(); index != nullptr; index = index->m_nextIndex)
                if (index->m_targetId == oldId) index->m_targetId = target->m_objectId;
        } else if (auto* widget = dynamic_cast<TRepWidget*>(object)) {
            widget->m_objectId = ids.map(kCarryWidget, widget->m_objectId);
            widget->m_subjectId = targetFolder;
            carryFields(*widget, oldId, widget->m_objectId, ids);
            // A mapplet is a transformation with a mapping inside. Both the id by which it refers
            // to that mapping and the mapping itself are renumbered from the same sequence, so
            // they still agree.
            if (auto* mapplet = dynamic_cast<TMappletWidget*>(widget)) {
                mapplet->m_assocSourceId = ids.map(kCarryMapping, mapplet->m_assocSourceId);
                if (TLoaderMapping* inner = mapplet->getMapping()) carryMapping(*inner, ids, targetFolder);
            }
        } else if (auto* mapping = dynamic_cast<TLoaderMapping*>(object)) {
            carryMapping(*mapping, ids, targetFolder);
        } else if (auto* config = dynamic_cast<TSessionConfig*>(object)) {
            config->m_objectId = ids.map(kCarryConfig, config->m_objectId);
            config->m_subjectId = targetFolder;
        } else if (auto* scheduler = dynamic_cast<TRepScheduler*>(object)) {
            scheduler->m_objectId = ids.map(kCarryScheduler, scheduler->m_objectId);
            scheduler->m_subjectId = targetFolder;
        } else if (auto* task = dynamic_cast<TRepTask*>(object)) {
            // Kept because the source's rows, from which the mapplet mappings are read, know the
            // session under its old id.
            const uint32_t oldTask = task->m_taskId;
            task->m_taskId = ids.map(kCarryTask, task->m_taskId);
            task->m_subjectId = targetFolder;
            if (auto* session = dynamic_cast<TSessionTask*>(task);
                session != nullptr && carrySession(*session, ids, oldTask, oldMappletMapping) != 0)
                return storeFailed("renumbering the instances of the deployed session " +
                                   entry.name.toUtf8());
            if (auto* flow = dynamic_cast<TWorkflow*>(task)) {
                for (TTaskInstance* instance : flow->getTaskInstances()) {
                    if (instance == nullptr) continue;
                    // The task an instance holds names it; the id alone stands when none is held.
                    if (TRepTask* held = instance->getTask()) {
                        // A task held inside a workflow is an object of its own and gets the same
                        // treatment as one carried alone, with its own old id for the lookup. It
                        // is one-off work per instance, as each holds its task separately in this
                        // loop.
                        const uint32_t oldHeld = held->m_taskId;
                        held->m_taskId = ids.map(kCarryTask, held->m_taskId);
                        held->m_subjectId = targetFolder;
                        if (auto* session = dynamic_cast<TSessionTask*>(held);
                            session != nullptr &&
                            carrySession(*session, ids, oldHeld, oldMappletMapping) != 0)
                            return storeFailed("renumbering the instances of a session of " +
                                               entry.name.toUtf8());
                    }
                    // Done for every instance, whether or not it holds its task, so the id it
                    // names and the id of a held task come from the same sequence.
                    instance->setTaskId(ids.map(kCarryTask, instance->getTaskId()));
                    if (auto* placed = dynamic_cast<TSessionInstance*>(instance)) {
                        carryComponents(placed->getComponents(), ids);
                        carryCnxRefs(placed->getExtensions(), ids);
                    }
                }
                // The workflow names its scheduler by id and may also hold it as an object; both
                // are renumbered, so the two do not drift apart.
                flow->m_schedulerId = ids.map(kCarryScheduler, flow->m_schedulerId);
                if (flow->m_scheduler != nullptr) {
                    flow->m_scheduler->m_objectId = ids.map(kCarryScheduler, flow->m_scheduler->m_objectId);
                    flow->m_scheduler->m_subjectId = targetFolder;
                }
            }
        }
        // Only a group's run gives a version to arrive as; in a folder's deployment it is 0 and
        // the object keeps the version from its archive.
        if (entry.targetVersion != 0) object->setVersionNumber(entry.targetVersion, 0);
        // A definition is named by its sources; everything else keeps the name it was listed by.
        if (into->keepDeployedObject(*object, targetFolder,
                                     type == 1 || entry.name.isEmpty() ? nullptr : &entry.name) != 0)
            return storeFailed("keeping the deployed object " + object->getDispName().toUtf8());
    }
    return 0;
}

// Finds the connections a stored folder needs by reading its sessions, workflows and worklets
// whole and collecting the ids they refer to. The rows alone are not asked, because an instance in
// a workflow can override the connections of its session.
int TRefDeployTableAccess::storedFolderConnections(uint32_t folderId, RWTPtrOrderedVector<cnxInfo_t>& out) {
    auto* from = dynamic_cast<TRefRepository*>(getRepository());
    if (from == nullptr) return 0;
    std::vector<uint32_t> tasks;
    if (from->store().exec("SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE IN "
                           "(68, 70, 71) ORDER BY ROWID",
                           {int64_t{folderId}}, [&tasks](const RefSqlRow& row) {
                               if (const auto* id = std::get_if<int64_t>(&row[0]))
                                   tasks.push_back(static_cast<uint32_t>(*id));
                           }) != 0)
        return storeFailed("listing the folder's sessions and workflows");
    std::unordered_set<uint32_t> listed;
    std::vector<char> bytes;
    // Starts with the connections already in the caller's list, so those count as known and are
    // not added again.
    for (const cnxInfo_t* known : out)
        if (known != nullptr) listed.insert(known->id);
    for (uint32_t taskId : tasks) {
        std::unique_ptr<TObject> read = carryRead(*from, "task", taskId, bytes);
        auto* task = dynamic_cast<TRepTask*>(read.get());
        if (task == nullptr) continue;  // not kept whole: it names no connection here
        // The ids are collected first and the connections read afterwards, as each of those reads
        // fills the same buffer that the task was read from.
        std::vector<uint32_t> named;
        carryEachCnxRef(*task, [&named](TRepCnxRef& reference) {
            if (reference.getConnectionId() != 0) named.push_back(reference.getConnectionId());
        });
        for (uint32_t id : named) {
            // The insert reports whether the id is new, so a connection named by several sessions
            // is read and listed once. An id whose archive is missing is remembered too and is not
            // looked for again.
            if (!listed.insert(id).second) continue;
            std::unique_ptr<TObject> kept = carryRead(*from, "connection", id, bytes);
            const auto* connection = dynamic_cast<const TRepConnection*>(kept.get());
            // A reference to a connection the repository lacks has nothing to deploy.
            if (connection == nullptr) continue;
            auto* info = new cnxInfo_t;
            info->id = id;
            info->cnxType = connection->getObjectType();
            info->cnxSubtype = connection->getObjectSubType();
            info->name = connection->getName();
            out.append(info);
        }
    }
    return 0;
}
