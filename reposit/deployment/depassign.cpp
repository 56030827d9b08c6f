// New ids of a deployment: loading the maps stored by earlier deployments into the id maps, and
// rewriting the integer columns of the buffered rows of a table through those maps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/deptable.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reptables.h"

namespace {

// Offset between local and global ids. An id from a global repository is held as id + kAsgGlobal,
// so 5 becomes 0x80000004, and the test for a global id is id > kAsgGlobal. The value itself still
// counts as local.
constexpr uint32_t kAsgGlobal = 0x7FFFFFFFu;
// Sequences from here on number things within an owner, so their ids mean something only together
// with the owner's id. Their pool index is the sequence minus 9943: 10000 is pool 57 and 10001 is
// pool 58.
constexpr int kAsgInstanceBase = 10000;
// An id-map flag: a run log's server keeps the new id, not the one already in the target.
constexpr uint32_t kAsgUseNewId = 0x40;

enum : int {
    kAsgSrcSeq = 1,
    kAsgFldSeq = 2,
    kAsgTargSeq = 4,
    kAsgTargFldSeq = 5,
    kAsgSubjSeq = 6,
    kAsgSchemaSeq = 7,
    kAsgDbdSeq = 11,
    kAsgLdcfgSeq = 12,
    kAsgUserSeq = 31,
    kAsgWidgetSeq = 28,
    kAsgServSeq = 30,
    kAsgCubeSeq = 35,
    kAsgDimSeq = 36,
    kAsgTaskSeq = 42,
    kAsgSessCfgSeq = 45,
    kAsgSchedulerSeq = 47,
    kAsgFilesSeq = 49,
};

// Column kinds of the integer descriptors.
enum : short {
    // The first two kinds mark version columns. Kinds 3, 5, 6 and 7 are filled with fixed values,
    // the start time or the user and do not go through an id map; kind 4 marks an id that a group
    // deployment must be able to resolve.
    kAsgKindVersion = 1,
    kAsgKindRefVersion = 2,
    kAsgKindMarked = 3,
    kAsgKindRequired = 4,
    kAsgKindVisible = 5,
    kAsgKindCheckoutUser = 6,
    kAsgKindLastSaved = 7,
};

// The descriptor fields of an integer column, under the names the id assignment uses.
int asgSequence(const intParams_t& c) {
    return c.bindInfo;
}
// The position, in the same row, of the integer column that holds the owner's id. It may lie
// outside the row, so callers test it against 0 and the row width before using it.
short asgOwnerColumn(const intParams_t& c) {
    return c.bind3;
}
short asgOwnIdFlag(const intParams_t& c) {
    return c.bind4;
}
short asgColumnKind(const intParams_t& c) {
    return c.bind5;
}

// Picks the pool of an object id whose kind stands in a type column: 1 gives kAsgSrcSeq, 2 gives
// kAsgTargSeq, and every other value falls to kAsgWidgetSeq, unknown ones included.
int asgTypeSplit(uint32_t type) {
    return type == 1 ? kAsgSrcSeq : type == 2 ? kAsgTargSeq : kAsgWidgetSeq;
}

}  // namespace

// ---- id maps of earlier deployments ----

int TDeployManager::setIDFromMaps(const TIdPool& row, int srcInGlobal, int tgtInGlobal, int mode,
                                  sequenceIdInfo_t** entryOut) {
    // Cleared first, because a row that is passed over also returns 0. A caller can then tell by
    // the null that there is no entry to work on.
    if (entryOut) *entryOut = nullptr;
    if (row.oldId == 0) return 0;
    // A stored row may name an instance sequence by its pool index or by its full number. Both are
    // brought to one form: 58 becomes 10001, whose index is 58 again, while 28 stays 28 in both
    // variables. Indexes outside 1 to 61 are ignored.
    int64_t seq = row.seqType;
    if (seq >= 57 && seq <= 9999) seq += 9943;
    const int64_t index = seq >= kAsgInstanceBase ? seq - 9943 : seq;
    if (index <= 0 || index >= 62) return 0;
    // Sequences marked global in seqMap take no entries from stored maps.
    if (seqMap[index].global) return 0;
    // Stored rows must hold plain local ids, as the offset is added only below. The limit also
    // keeps the sum within 32 bits: the largest is 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE.
    if (row.oldId > kAsgGlobal || row.newId > kAsgGlobal || row.oldParentId > kAsgGlobal ||
        row.newParentId > kAsgGlobal)
        return 0;

    uint32_t oldId = row.oldId, newId = row.newId, oldParentId = row.oldParentId,
             newParentId = row.newParentId;
    uint32_t extra1 = row.auxValue;
    // Up to index 56 the id itself is shifted. An instance id is unique only within its owner, so
    // there the owner is shifted instead: instance 3 of owner 5 becomes instance 3 of owner
    // 0x80000004. An owner of 0 means none and stays 0.
    if (srcInGlobal) {
        if (index <= 56)
            oldId += kAsgGlobal;
        else if (oldParentId != 0)
            oldParentId += kAsgGlobal;
        // Shifted with the source side only, since it refers to a source object; tgtInGlobal
        // leaves it as it is.
        if (extra1 != 0) extra1 += kAsgGlobal;
    }
    if (tgtInGlobal) {
        if (index <= 56)
            newId += kAsgGlobal;
        else if (newParentId != 0)
            newParentId += kAsgGlobal;
    }

    // Side records that later tables read back (transformation and instance types).
    if (seq == kAsgWidgetSeq && (extra1 != 0 || row.auxType != 0)) {
        // m_widgetTypes is kept sorted by widgetId. The first record of an id stays: a later row
        // for the same widget does not overwrite its type or property.
        auto less = [](const widgType_t* a, const widgType_t* b) { return a->widgetId < b->widgetId; };
        widgType_t probe;
        probe.widgetId = oldId;
        auto it = std::lower_bound(m_widgetTypes.begin(), m_widgetTypes.end(), &probe, less);
        if (it == m_widgetTypes.end() || (*it)->widgetId != oldId) {
            auto* type = new widgType_t;
            type->widgetId = oldId;
            type->widgetProp = extra1;
            type->widgetType = row.auxType;
            // Inserting at the position the search returned keeps the order that the next
            // lower_bound relies on.
            m_widgetTypes.insertAt(static_cast<size_t>(it - m_widgetTypes.begin()), type);
        }
    } else if (seq == 10001 && (extra1 != 0 || row.auxType != 0)) {
        // The key is mapping and instance, taken after the shift above, so instances of a global
        // mapping are filed under its global id. Here too the first record is kept.
        widgInst_t probe;
        probe.mappingId = oldParentId;
        probe.instanceId = oldId;
        auto it = std::lower_bound(m_widgetInsts.begin(), m_widgetInsts.end(), &probe,
                                   [](const widgInst_t* a, const widgInst_t* b) { return *a < *b; });
        if (it == m_widgetInsts.end() || !(**it == probe)) {
            auto* inst = new widgInst_t(probe);
            inst->widgetId = extra1;
            inst->widgetType = row.auxType;
            m_widgetInsts.insert(inst);
        }
    }

    TSeqIdPool* p = pool(static_cast<int>(index));
    if (p == nullptr) return -1;
    // The pair of old id and old owner identifies an entry. If it is already there the pool is not
    // extended; mode decides how the stored new id and the known one are combined.
    if (sequenceIdInfo_t* entry = p->idMap.find(oldId, oldParentId)) {
        if (mode == 1) {
            // Mode 1 keeps the new id already chosen and only notes the stored one. With 40 in the
            // entry and 55 in the row, newId stays 40 and presetId becomes 55. For index 12 a
            // stored id of 0 or 1 is not noted.
            entry->idFlags |= 0x20;
            if (entry->newId != newId && !(newId <= 1 && index == 12)) entry->presetId = newId;
        } else {
            // For the two field sequences an entry still marked 0x4 takes the larger id: 30 gives
            // way to 45 but not to 20. A global id in the entry gives way to any stored one.
            if ((index == 2 || index == 5) && (entry->idFlags & 0x4) &&
                (entry->newId > kAsgGlobal || entry->newId < newId))
                entry->newId = newId;
            // Mode 2 takes the mark off, so a later row can no longer replace the id by the rule
            // above.
            if (mode == 2) entry->idFlags &= ~0x4u;
        }
        if (entryOut) *entryOut = entry;
        return 0;
    }
    auto* entry = new sequenceIdInfo_t;
    entry->oldId = oldId;
    entry->newId = newId;
    entry->oldParentId = oldParentId;
    entry->newParentId = newParentId;
    entry->auxValue = extra1;
    entry->auxType = row.auxType;
    // Only mode 0 sets 0x1 and 0x4 on a new entry. The 0x4 is what later calls test before they
    // replace a field id.
    if (mode == 0) entry->idFlags |= 0x1 | 0x4;
    // The pool holds the entry from here on, also when setParentSeqId below fails.
    p->idMap.insert(entry);
    if (entryOut) *entryOut = entry;
    if (oldParentId != 0 &&
        setParentSeqId(static_cast<int>(index), oldId, newId, oldParentId, newParentId) != 0)
        return -1;
    return 0;
}

// ---- new ids of buffered rows ----

int TDeployManager::getObjTypeFromSeqType(int seqType) {
    // Sequences that stand for no object type give 0, and setVersionInfo takes that as nothing to
    // look up. kAsgWidgetSeq, for instance, gives 23.
    switch (seqType) {
        case kAsgSrcSeq:
            return 1;
        case kAsgTargSeq:
            return 2;
        case kAsgLdcfgSeq:
            return 21;
        case kAsgWidgetSeq:
            return 23;
        case kAsgCubeSeq:
            return 30;
        case kAsgDimSeq:
            return 31;
        case kAsgTaskSeq:
            return 82;
        case kAsgSessCfgSeq:
            return 72;
        case kAsgSchedulerSeq:
            return 69;
        default:
            return 0;
    }
}

// The id is used directly as the index, so it must be a valid table id. assignNewIds checks both
// the range and that the record at that index carries the same id.
const RepositTableInfo& TDeployManager::tableRecord(int tableId) const {
    return RepTableInfo[static_cast<size_t>(tableId)];
}

namespace {

// The position of a named column among the integer (or the text) columns of a catalogue record's
// SELECT text, or -1.
[[nodiscard]] int asgColumnOf(const RepositTableInfo& record, const char* name, bool wantText) {
    // Counts only columns of the wanted kind, because a row keeps its integer and text columns in
    // separate arrays. With integer A, text B and integer C, C is integer column 1 and B is text
    // column 0.
    int position = 0;
    for (const DeployColumn& column : deploySelectColumns(record)) {
        if ((column.text != 0) != wantText) continue;
        if (column.name == name) return position;
        ++position;
    }
    return -1;
}

// A recipe's column where the row buffer has it: by the record's SELECT text where the record
// lists its columns, else where the host laid the fetched row out (the row layout of the table).
[[nodiscard]] int asgRecipeColumn(const RepositTableInfo& record, int tableId, const char* name,
                                  bool wantText) {
    // A record that lists its columns has the last word: a name it lacks gives -1. Only when
    // columnLength[0] is 0 is the position taken from the layout of the fetched row.
    const int at = asgColumnOf(record, name, wantText);
    if (at >= 0 || record.columnLength[0] != 0) return at;
    return deployRowColumn(tableId, name, wantText ? 1 : 0);
}

}  // namespace

// Looks only at the record's SELECT text, without the fallback to the row layout, and sets no
// error. That suits columns a table may do without, while recipeColumn is for those it must have.
int TDeployManager::integerColumnOf(const RepositTableInfo& record, const char* name) {
    return asgColumnOf(record, name, false);
}

int TDeployManager::textColumnOf(const RepositTableInfo& record, const char* name) {
    return asgColumnOf(record, name, true);
}

// Returns 0 with the position in index, or -1 with error 220 naming table and column. On failure
// index is left negative.
int TDeployManager::recipeTextColumn(int tableId, const char* name, int& index) {
    index = asgRecipeColumn(tableRecord(tableId), tableId, name, true);
    if (index >= 0) return 0;
    m_appErrNo = 220;
    m_appErrMsg = QvUString::format(u"The catalogue entry of table %s has no text column %S.",
                                    repTableName(static_cast<unsigned>(tableId)).c_str(), name);
    return -1;
}

// The integer counterpart of recipeTextColumn, used for columns the work cannot go on without.
int TDeployManager::recipeColumn(int tableId, const char* name, int& index) {
    index = asgRecipeColumn(tableRecord(tableId), tableId, name, false);
    if (index >= 0) return 0;
    m_appErrNo = 220;
    m_appErrMsg = QvUString::format(u"The catalogue entry of table %s has no integer column %S.",
                                    repTableName(static_cast<unsigned>(tableId)).c_str(), name);
    return -1;
}

// Puts the position of each name into the slot of its place in the list; the callbacks read
// m_recipeColumns[0], [1] and so on by that order. Only the first count names are looked up, and
// the slots after them become -1. One name that cannot be found fails the whole call.
int TDeployManager::resolveRecipeColumns(int tableId, std::initializer_list<const char*> names,
                                         size_t count) {
    int k = 0;
    for (const char* name : names) {
        if (static_cast<size_t>(k) >= count) break;
        if (recipeColumn(tableId, name, m_recipeColumns[k++]) != 0) return -1;
    }
    for (; k < kRecipeColumns; ++k) m_recipeColumns[k] = -1;
    // The last slot always holds VERSION_NUMBER, or -1 for a table without it, and
    // getSeqGenIdWidgDep reads it there. A recipe must therefore list fewer than kRecipeColumns
    // names, or its last one would be overwritten.
    m_recipeColumns[kRecipeColumns - 1] =
        asgRecipeColumn(tableRecord(tableId), tableId, "VERSION_NUMBER", false);
    return 0;
}

// The recipe of a table: its callbacks, and the columns they read, resolved once per table.
struct TDeployManager::AssignRecipe {
    int tableId;
    // Called for a column before its id is mapped. It may change the sequence, the owner id and
    // the own-id flag; setting the sequence to 0 leaves the column alone.
    TDeployManager::SeqGenIdFn seqFn;
    // Supplies the version of a group deployment in place of the default, which asks by the row's
    // owner column.
    TDeployManager::NewVerNumFn verFn;
    // Called once per row after all its columns, with the old values and the rewritten row.
    TDeployManager::PostStepFn post;
    // Nonzero runs the post step for every object type; otherwise it runs only for type 20.
    int postInBothKinds;
    // Nonzero when the first of two ids packed into one value is in the low 16 bits.
    int firstIdLow;
    // The order is part of the contract: callbacks address the columns by their place here, so a
    // name inserted at the front would shift what they read.
    std::initializer_list<const char*> columns;
    size_t postColumns = 0;  // the last ones, read only by the post step
};

// Returns the recipe of a table, or null for a table that needs none; assignNewIds then runs the
// regular pass without callbacks. The array is static, so the returned pointer stays valid.
const TDeployManager::AssignRecipe* TDeployManager::assignRecipe(int tableId) {
    using AsgM = TDeployManager;
    static const AssignRecipe kRecipes[] = {
        {0, nullptr, nullptr, &AsgM::assignIdsSubjectPost, 1, 0, {"FOLDER_ATTR"}, 1},
        {1, nullptr, nullptr, &AsgM::assignIdsDbdPost, 0, 0, {"SUBJ_ID", "ROOTID"}, 2},
        {13,
         nullptr,
         nullptr,
         &AsgM::assignIdsMappingPost,
         0,
         0,
         {"MAPPING_ID", "REF_WIDGET_ID", "VERSION_NUMBER"},
         3},
        {16,
         &AsgM::getSeqGenIdWidgDep,
         nullptr,
         nullptr,
         0,
         0,
         {"MAPPING_ID", "FROM_INSTANCE_ID", "TO_INSTANCE_ID", "FROM_FIELD_ID", "TO_FIELD_ID"}},
        {28,
         &AsgM::getSeqGenIdWidgDep,
         nullptr,
         nullptr,
         0,
         0,
         {"MAPPING_ID", "FROM_INSTANCE_ID", "TO_INSTANCE_ID", "FROM_FIELD_ID", "TO_FIELD_ID"}},
        {17,
         &AsgM::getSeqGenIdWidget,
         nullptr,
         &AsgM::assignIdsVersionPost,
         0,
         0,
         {"WIDGET_PROP", "WIDGET_TYPE", "VERSION_NUMBER", "FILE_ID"},
         2},
        {20,
         &AsgM::getSeqGenIdWidgetInst,
         nullptr,
         &AsgM::assignIdsWidgetInstPost,
         0,
         0,
         {"WIDGET_ID", "WIDGET_TYPE", "MAPPING_ID", "INSTANCE_ID"},
         2},
        {21, nullptr, nullptr, nullptr, 0, 1, {}},
        {22,
         &AsgM::getSeqGenIdWidgFld,
         nullptr,
         nullptr,
         0,
         0,
         {"WIDGET_ID", "PORTTYPE", "WIDGET_FLD_PROP", "SRC_FIELD_ID", "GROUP_ID", "OUTGROUP_ID"}},
        {24,
         &AsgM::getSeqGenIdWidgetAttr,
         &AsgM::getNewVerNumWidgetAttr,
         nullptr,
         0,
         0,
         {"WIDGET_ID", "WIDGET_TYPE"}},
        {34, nullptr, nullptr, &AsgM::assignIdsCubePost, 0, 0, {"CUBE_ID", "VERSION_NUMBER"}, 2},
        {35, nullptr, nullptr, &AsgM::assignIdsDimensionPost, 0, 0, {"DIMENSION_ID", "VERSION_NUMBER"}, 2},
        {39,
         nullptr,
         nullptr,
         &AsgM::assignIdsMdLvlHrchyPost,
         0,
         0,
         {"DIMENSION_ID", "LEVEL_ID", "REFTARGET_ID"},
         3},
        {40, nullptr, nullptr, &AsgM::assignIdsMdFactPost, 0, 0, {"CUBE_ID", "FACT_ID", "REFTARGET_ID"}, 3},
        {51, nullptr, &AsgM::getNewVerNumWidgInit, nullptr, 0, 0, {}},
        {52,
         &AsgM::getSeqGenIdWidgFldAttr,
         &AsgM::getNewVerNumWidgFldAttr,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE", "FIELD_ID"}},
        {55,
         &AsgM::getSeqGenIdBusComp,
         nullptr,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE", "OBJECT_SUBTYPE"}},
        {56,
         &AsgM::getSeqGenIdTypeSplit,
         &AsgM::getNewVerNumTblGrp,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE"}},
        {57,
         &AsgM::getSeqGenIdTypeSplit,
         &AsgM::getNewVerNumXmlInfo,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE"}},
        {158,
         &AsgM::getSeqGenIdTypeSplit,
         &AsgM::getNewVerNumXmlInfo,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE"}},
        {66, &AsgM::getSeqGenIdSapPgmflow, nullptr, nullptr, 0, 0, {"OBJ_ID", "OBJ_TYPE"}},
        {73,
         &AsgM::getSeqGenIdObjAccess,
         nullptr,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE", "USER_ID", "USER_TYPE"}},
        {76,
         &AsgM::getSeqGenIdMetaExtVal,
         &AsgM::getNewVerNumMetaExtVal,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE"}},
        {77, nullptr, nullptr, &AsgM::assignIdsTaskPost, 0, 0, {"TASK_ID", "TASK_TYPE", "VERSION_NUMBER"}, 3},
        {78,
         nullptr,
         nullptr,
         &AsgM::assignIdsTaskInstPost,
         0,
         0,
         {"WORKFLOW_ID", "INSTANCE_ID", "TASK_TYPE", "TASK_ID"},
         4},
        {79, nullptr, &AsgM::getNewVerNumTaskAttr, nullptr, 0, 0, {}},
        {80, nullptr, nullptr, &AsgM::assignIdsWorkflowPost, 0, 0, {"WORKFLOW_ID", "SCHEDULER_ID"}, 2},
        {89, nullptr, nullptr, &AsgM::assignIdsSessConfigPost, 0, 0, {"VERSION_NUMBER", "IS_DEFAULT"}, 2},
        {3, nullptr, nullptr, &AsgM::assignIdsVersionPost, 0, 0, {"VERSION_NUMBER", "INDEXID"}, 2},
        {6, nullptr, nullptr, &AsgM::assignIdsVersionPost, 0, 0, {"VERSION_NUMBER", "PICID"}, 2},
        {7, nullptr, nullptr, &AsgM::assignIdsVersionPost, 0, 0, {"VERSION_NUMBER", "SELID", "FILE_ID"}, 3},
        {9, nullptr, nullptr, &AsgM::assignIdsVersionPost, 0, 0, {"VERSION_NUMBER", "FILE_ID"}, 2},
        {98, nullptr, nullptr, &AsgM::assignIdsVersionPost, 0, 0, {"VERSION_NUMBER", "FILE_ID"}, 2},
        {99, nullptr, nullptr, &AsgM::assignIdsFilePost, 0, 0, {"FILE_ID", "SUBJECT_ID"}, 2},
        {90, nullptr, &AsgM::getNewVerNumCfgAttr, nullptr, 0, 0, {}},
        {91,
         &AsgM::getSeqGenIdComponent,
         &AsgM::getNewVerNumComponent,
         &AsgM::assignIdsComponentPost,
         0,
         0,
         {"REF_OBJ_ID", "OBJECT_SEQ_TYPE", "REF_OBJ_TYPE", "OBJECT_TYPE", "TASK_ID", "WORKFLOW_ID",
          "TASK_INST_ID"},
         5},
        {92,
         &AsgM::getSeqGenIdSWidgInst,
         nullptr,
         &AsgM::assignIdsSwidgInstPost,
         1,
         0,
         {"WIDGET_ID", "WIDGET_TYPE", "SHORTCUT_TYPE", "MAPPING_ID"}},
        {93, nullptr, &AsgM::getNewVerNumExtnAttr, nullptr, 0, 0, {}},
        {95, nullptr, &AsgM::getNewVerNumCnxAttr, nullptr, 0, 0, {}},
        {96, nullptr, &AsgM::getNewVerNumCnxAttr, nullptr, 0, 0, {}},
        {132, nullptr, &AsgM::getNewVerNumTaskValList, nullptr, 0, 0, {}},
        {143, &AsgM::getSeqGenIdValidate, nullptr, nullptr, 0, 0, {"OBJECT_ID", "OBJECT_TYPE"}},
        {157,
         &AsgM::getSeqGenIdValidate,
         &AsgM::getNewVerNumValidate,
         nullptr,
         0,
         0,
         {"OBJECT_ID", "OBJECT_TYPE"}},
        {161, &AsgM::getSeqGenIdProfSrcRef, nullptr, nullptr, 0, 0, {"SOURCE_ID", "SOURCE_TYPE"}},
    };
    // The rows need not be sorted by table id, but each id may appear only once, as the first
    // match is returned.
    for (const AssignRecipe& r : kRecipes)
        if (r.tableId == tableId) return &r;
    return nullptr;
}

// Entry point for one buffered table: checks the table, resets the per-table state, resolves the
// columns its recipe needs, rewrites all rows, and then runs the checks that need every row done.
// Returns 0 on success, also for an empty buffer, and -1 on failure, after which some rows may
// already be rewritten.
int TDeployManager::assignNewIds(const TableInfo_t* table, uint32_t, int objectType) {
    if (!QVASSERT(table != nullptr && table->tableId >= 0 && table->tableId <= 175)) return -1;
    if (!QVASSERT(RepTableInfo[table->tableId].tableId == table->tableId)) return -1;
    if (m_rows == nullptr || m_rows->isEmpty()) return 0;
    const int tableId = table->tableId;
    trace("assignNewIds");
    // The state of the previous table must not survive: -2 means that the column has not been
    // looked up yet, and m_recipeColumns goes back to -1 so that rowLacksRecipeColumn has nothing
    // to object to.
    m_instOwnerColumn = -2;
    m_assignTableId = tableId;
    std::fill(std::begin(m_recipeColumns), std::end(m_recipeColumns), -1);
    // Two tables have passes of their own, because their object sequence follows from a type
    // column and their rows are matched against the group's shortcut, name or deletion lists.
    if (tableId == 25) return assignIdsShortCuts(objectType);
    if (tableId == 139) return assignIdsVerProps(objectType);
    const AssignRecipe* recipe = assignRecipe(tableId);
    if (recipe == nullptr) return assignIdsRegular(objectType, tableId, nullptr, nullptr, nullptr, 0, 0);
    const bool postRuns = recipe->post != nullptr && (objectType == 20 || recipe->postInBothKinds);
    // Columns that only the post step reads are required only when it runs. Table 17 lists four
    // names, two of them for the post step: a group deployment (20) needs all four, any other only
    // the first two.
    const size_t wanted = recipe->columns.size() - (postRuns ? 0 : recipe->postColumns);
    if (resolveRecipeColumns(tableId, recipe->columns, wanted) != 0) return -1;
    // assignIdsDbdPost reads the name from this text column, so it is looked up only when that
    // step will run.
    if (tableId == 1 && postRuns && recipeTextColumn(tableId, "DBDNAM", m_recipeTextColumn) != 0) return -1;
    if (assignIdsRegular(objectType, tableId, recipe->seqFn, recipe->verFn, postRuns ? recipe->post : nullptr,
                         recipe->postInBothKinds, recipe->firstIdLow) != 0)
        return -1;
    // Runs after the pass because the post steps of the rows may have changed the names that are
    // compared.
    if (tableId == 1 && objectType == 20 && checkSrcObjNameConflicts() != 0) return -1;
    if (tableId == 7) setNewSrcObjNamelistId();
    return 0;
}

// Returns 1, with error 220 set, if the row is too narrow for a column that has been looked up.
// Positions start at 0, so a column at 5 needs a width of at least 6. Unused slots are negative
// and always pass. Callbacks index the row without checks of their own and rely on this one.
int TDeployManager::rowLacksRecipeColumn(int tableId, int width) {
    for (int k = 0; k < kRecipeColumns; ++k) {
        if (m_recipeColumns[k] < width) continue;
        m_appErrNo = 220;
        m_appErrMsg =
            QvUString::format(u"A row of table %s has %d integer columns, fewer than its catalogue entry.",
                              repTableName(static_cast<unsigned>(tableId)).c_str(), width);
        return 1;
    }
    if (m_instOwnerColumn < width) return 0;
    m_appErrNo = 220;
    m_appErrMsg =
        QvUString::format(u"A row of table %s has %d integer columns, fewer than its catalogue entry.",
                          repTableName(static_cast<unsigned>(tableId)).c_str(), width);
    return 1;
}

// Sets the error and returns -1, so a caller can leave with a single return statement.
int TDeployManager::failNoNewId() {
    m_appErrNo = 220;
    m_appErrMsg = qvGetMsg(12405);
    return -1;
}

// The common pass over the buffered rows. Each row is copied first; then its columns are rewritten
// in place, as fixed values, versions, plain ids or instance ids; then the post step runs. A
// version lookup may remove a row, which leaves a null in its slot. The first failure returns -1
// and the rows before it stay rewritten.
int TDeployManager::assignIdsRegular(int objectType, int tableId, SeqGenIdFn seqFn, NewVerNumFn verFn,
                                     PostStepFn post, int postInBothKinds, int firstIdLow) {
    const bool group = objectType == 20;
    TRepUser* user = m_tgtRepository ? m_tgtRepository->getUser() : nullptr;
    const uint32_t userId = user ? user->getUserId() : 0;
    // The columns that may end without an id; resolved at the first need.
    int nullableColumn = -2;
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    std::vector<intParams_t> incoming;
    for (size_t r = 0; r < rows.entries(); ++r) {
        bindInfo_t* row = rows[r];
        if (row == nullptr) continue;
        const int n = static_cast<int>(row->intCount);
        // Checked per row, since the width comes from the row and not from the catalogue.
        if (rowLacksRecipeColumn(tableId, n)) return -1;
        m_rowWidth = n;
        // The old values are needed to the end: owner ids and type columns must be read as the
        // source had them, even when their own column was rewritten earlier in this loop.
        incoming.assign(row->intCols.get(), row->intCols.get() + n);
        // One empty element after the copy, so data() points at an element even for a row without
        // integer columns.
        incoming.emplace_back();
        bool removed = false;
        for (int c = 0; c < n && !removed; ++c) {
            intParams_t& col = row->intCols[c];
            const short kind = asgColumnKind(col);
            if (kind == kAsgKindMarked || kind == kAsgKindVisible || kind == kAsgKindCheckoutUser ||
                kind == kAsgKindLastSaved) {
                // In a group deployment marked becomes 1, visible 2, last saved the start time,
                // and the checkout user the current target user, or 0 without one. Otherwise only
                // the marked column is changed, to 0.
                if (group) {
                    col.value = kind == kAsgKindMarked      ? 1
                                : kind == kAsgKindVisible   ? 2
                                : kind == kAsgKindLastSaved ? m_startTimeUtc
                                                            : userId;
                } else if (kind == kAsgKindMarked) {
                    col.value = 0;
                }
                continue;
            }
            int seq = asgSequence(col);
            const bool versionColumn = kind == kAsgKindVersion || kind == kAsgKindRefVersion;
            // A value of 0 refers to nothing and stays 0. Version columns go on even without a
            // sequence of their own.
            if ((seq <= 0 && !versionColumn) || col.value == 0) continue;
            if (seq == kAsgSchemaSeq) {
                col.value = 0;
                continue;
            }
            const int ownerCol = asgOwnerColumn(col);
            const bool hasOwner = ownerCol >= 0 && ownerCol < n;
            // Taken from the copy, so it is the old owner id, the one the id maps are keyed by.
            // For other sequences it is 0.
            uint32_t ownerId = seq >= kAsgInstanceBase && hasOwner ? incoming[ownerCol].value : 0;
            short ownFlag = asgOwnIdFlag(col);
            if (seqFn != nullptr && seq != 0) {
                (this->*seqFn)(c, incoming.data(), *row, seq, ownerId, ownFlag);
                // The callback can withdraw the column by setting the sequence to 0; its value
                // then stays as it is.
                if (seq == 0) continue;
            }
            // Read after the callback, because getSeqGenIdSWidgInst moves this very value into or
            // out of the global range.
            const uint32_t old = col.value;

            // A version column whose sequence is 57 or higher is not handled here but goes on to
            // the id code below.
            if (versionColumn && seq < 57) {
                uint32_t version = old;
                if (!group) {
                    // Outside a group, deploy mode 1 starts every object at version 1 and the
                    // other modes keep the source's number.
                    version = m_deployMode == 1 ? 1 : old;
                } else {
                    getVerNumCfg cfg;
                    cfg.incrementIfExisting = kind == kAsgKindRefVersion;
                    cfg.incrementAlways = ownFlag;
                    cfg.rowVersion = old;
                    int skip = 0;
                    if (verFn != nullptr) {
                        version = (this->*verFn)(incoming.data(), skip, cfg);
                    } else {
                        // The default asks for the new version of the owner, so it needs the
                        // owner's column: the sequence comes from that column's descriptor, the
                        // old id from the copy.
                        if (!QVASSERT(hasOwner)) return failNoNewId();
                        version = getNewVerNum(asgSequence(row->intCols[ownerCol]), incoming[ownerCol].value,
                                               skip, cfg);
                    }
                    // A row whose version need not be written is freed and its slot set to null,
                    // so that the indexes of the others hold. The removed flag ends the column
                    // loop and skips the post step, since neither may touch the freed row.
                    if (skip) {
                        delete row;
                        rows[r] = nullptr;
                        removed = true;
                        continue;
                    }
                }
                if (version == 0) return failNoNewId();
                col.value = version;
                continue;
            }

            uint32_t result = 0;
            if (seq < kAsgInstanceBase) {
                // Only group deployments insist on such an id. If it has no new one, outputMissing
                // reports which object the container lacks, and the pass stops.
                const bool required = group && kind == kAsgKindRequired;
                const int32_t ownerValue =
                    group && hasOwner ? static_cast<int32_t>(incoming[ownerCol].value) : 0;
                result = getNewId(seq, old, ownerId, ownFlag, required, ownerValue);
                if (result == 0 && required) {
                    outputMissing(tableId, incoming.data());
                    return -1;
                }
            } else {
                // Sequence 10001 can hold two 16-bit ids in one column. 0x00030007 gives first 3
                // and second 7, or first 7 and second 3 with firstIdLow. A value below 0x10000 is
                // a single id.
                const bool packed = seq == 10001 && (old >> 16) != 0;
                const uint32_t first = packed ? (firstIdLow ? old & 0xFFFFu : old >> 16) : old;
                const uint32_t second = packed ? (firstIdLow ? old >> 16 : old & 0xFFFFu) : 0;
                uint32_t secondOwner = 0;
                // The second id has a different owner from the first, so that owner must be found
                // before the half can be mapped.
                if (packed && getInstOldParentId(tableId, ownerId, first, incoming.data(), secondOwner) != 0)
                    return -1;
                uint32_t newFirst = first;
                // An id is mapped only if its owner has ids of its own in the pool; otherwise it
                // is carried over unchanged.
                if (ownerId != 0 && parentIdsExist(seq, ownerId) == 1)
                    newFirst = getNewId(seq, first, ownerId, ownFlag, 0, 0);
                if (second == 0) {
                    result = newFirst;
                } else {
                    uint32_t newSecond = second;
                    if (secondOwner != 0 && parentIdsExist(seq, secondOwner) == 1)
                        newSecond = getNewId(seq, second, secondOwner, 0, 0, 0);
                    // A half that no longer fits would name another instance.
                    if (newFirst > 0xFFFFu || newSecond > 0xFFFFu) return failNoNewId();
                    // Put back in the order it was taken apart: with firstIdLow unset, 3 mapped to
                    // 12 and 7 kept give 0x000C0007.
                    result = firstIdLow ? (newSecond << 16 | newFirst) : (newFirst << 16 | newSecond);
                }
            }

            // In these two tables a known server takes its preset id, which is the one the target
            // already has, unless kAsgUseNewId is set. The result is stored even when it is 0, so
            // the failure below is not reached.
            if ((tableId == 125 || tableId == 126) && seq == kAsgServSeq) {
                sequenceIdInfo_t* server = nullptr;
                findNewId(seq, old, &server);
                if (server != nullptr && !(server->idFlags & kAsgUseNewId)) result = server->presetId;
                col.value = result;
                continue;
            }
            if (result != 0) {
                col.value = result;
                continue;
            }
            // An instance id without a result keeps its old value and is no error.
            if (seq >= kAsgInstanceBase) continue;
            // These columns may stay empty: in table 7 the target, in tables 78 and 80 the server.
            // The exception holds only for the named column, so another column of the same
            // sequence still fails.
            const bool mayBeZero = (tableId == 7 && seq == kAsgTargSeq) ||
                                   ((tableId == 80 || tableId == 78) && seq == kAsgServSeq);
            if (mayBeZero) {
                // Looked up at the first need and kept for the remaining rows; -2 says it has not
                // been looked up.
                if (nullableColumn == -2 &&
                    recipeColumn(tableId, tableId == 7 ? "TARGET_ID" : "SERVER_ID", nullableColumn) != 0)
                    return -1;
                if (c == nullableColumn) {
                    col.value = 0;
                    continue;
                }
            }
            return failNoNewId();
        }
        // The step gets both sides: incoming has the old ids, row the new ones.
        if (!removed && post != nullptr && (group || postInBothKinds)) {
            if ((this->*post)(incoming.data(), *row) != 0) return -1;
        }
    }
    return 0;
}

// Finds the old owner of the second id packed in a column. In table 92 it stands in the row
// itself. In the others it goes from mapping, version and first id to the widget of that instance,
// and from there to the object associated with the widget. Returns 0 with owner 0 if the chain
// breaks, and the caller then keeps the half unchanged; -1 is only for a table or column it cannot
// use.
int TDeployManager::getInstOldParentId(int tableId, uint32_t ownerId, uint32_t firstId,
                                       const intParams_t* incoming, uint32_t& oldOwnerId) {
    oldOwnerId = 0;
    const char* column = nullptr;
    switch (tableId) {
        case 21:
        case 23:
        case 28:
            column = "VERSION_NUMBER";
            break;
        case 24:
            // Table 24 has no version column to read, so the instance is looked up with version 0.
            break;
        case 92:
            column = "MAPPLET_MAP_ID";
            break;
        default:
            QVASSERT(false);
            return failNoNewId();
    }
    // Looked up once per table; assignNewIds sets the position back to -2 for the next one.
    if (column != nullptr && m_instOwnerColumn == -2 && recipeColumn(tableId, column, m_instOwnerColumn) != 0)
        return -1;
    // Needed again here, because the position may have been found only a line ago, after
    // assignIdsRegular had checked this row.
    if (column != nullptr && rowLacksRecipeColumn(tableId, m_rowWidth)) return -1;
    const uint32_t value = column != nullptr ? incoming[m_instOwnerColumn].value : 0;
    if (tableId == 92) {
        oldOwnerId = value;
        return 0;
    }
    const uint32_t version = value;
    uint32_t widgetId = 0;
    int index = 0;
    if (getInstanceType(ownerId, version, firstId, widgetId, index) < 0) return 0;
    uint32_t associated = 0;
    if (getWidgetType(widgetId, associated) < 0) return 0;
    oldOwnerId = associated;
    return 0;
}

// Reports which object a group deployment lacks and which member refers to it. The table decides
// which columns name the two; names and kinds that cannot be found appear as Unknown. It only
// builds and reports the message, and assignIdsRegular returns the failure.
void TDeployManager::outputMissing(int tableId, const intParams_t* incoming) {
    // (container id, container type or 0 for any task, container kind, missing id, missing type
    // column or a fixed type, missing kind)
    const char* containerColumn = nullptr;
    const char* missingColumn = nullptr;
    const char* missingTypeColumn = nullptr;
    uint32_t containerType = 0, missingType = 0;
    QvUString containerKind, missingKind;
    switch (tableId) {
        case 20:
            containerColumn = "MAPPING_ID";
            containerType = 21;
            containerKind = u"Mapping";
            missingColumn = "WIDGET_ID";
            missingTypeColumn = "WIDGET_TYPE";
            break;
        case 78:
            containerColumn = "WORKFLOW_ID";
            missingColumn = "TASK_ID";
            missingTypeColumn = "TASK_TYPE";
            break;
        case 88:
            containerColumn = "SESSION_ID";
            containerType = 68;
            containerKind = u"Session";
            missingColumn = "MAPPING_ID";
            missingType = 21;
            missingKind = u"Mapping";
            break;
        case 91:
            containerColumn = "TASK_ID";
            missingColumn = "REF_OBJ_ID";
            missingTypeColumn = "OBJECT_TYPE";
            break;
        default:
            break;
    }
    const RepositTableInfo& record = tableRecord(tableId);
    // Gives 0 for a column the catalogue does not list or the row does not reach, so a report
    // never fails on a narrow row.
    auto value = [&](const char* name) -> uint32_t {
        const int index = name ? integerColumnOf(record, name) : -1;
        return index >= 0 && index < m_rowWidth ? incoming[index].value : 0;
    };
    uint32_t containerId = value(containerColumn);
    const uint32_t missingId = value(missingColumn);
    if (missingTypeColumn != nullptr) missingType = value(missingTypeColumn);
    // A mapping that belongs to a mapplet is reported as the mapplet. assignIdsMappingPost
    // recorded the pairs with old ids, which match the old values here; without such a record the
    // row is reported as a mapping.
    if (tableId == 20) {
        for (const idPair_t& pair : m_mappletWidgets) {
            if (pair.first != containerId) continue;
            containerId = pair.second;
            containerType = 44;
            containerKind = u"Mapplet";
            break;
        }
    }
    if (tableId == 91 && value("WORKFLOW_ID") != 0) containerKind += u" Instance";
    QvUString containerName = u"Unknown", missingName = u"Unknown";
    if (missingType == 0) {
        missingKind = u"Unknown";
    } else if (containerId != 0) {
        uint32_t folderId = 0;
        // The container is looked for among the group's members, shortcuts excluded. With
        // containerType 0 any task of that id matches, and the member found then supplies type,
        // name, folder and, if still empty, the kind.
        if (m_dgrpVersions != nullptr) {
            for (const TRepVersionProps* member : *m_dgrpVersions) {
                if (member == nullptr || member->isShortcut() || member->getObjectId() != containerId)
                    continue;
                const uint32_t type = member->getObjectType();
                if (containerType != 0 ? type != containerType : !TRepObjectType::isTask(type)) continue;
                containerType = type;
                containerName = member->getObjectName();
                folderId = member->getSubjectId();
                if (containerKind.isEmpty())
                    containerKind = getObjectTypeDisplayName(m_srcRepository, static_cast<int>(type), 0);
                break;
            }
        }
        QvUString name;
        unsigned spare = 0;
        // The folder is the container's, or 0 if it was not found among the members. If the lookup
        // fails or gives an empty name, Unknown stays.
        if (m_srcRepository != nullptr &&
            m_srcRepository->getObjectName(name, missingType, missingId, 0, folderId, spare) == 0 &&
            !name.isEmpty())
            missingName = name;
        if (missingKind.isEmpty())
            missingKind = getObjectTypeDisplayName(m_srcRepository, static_cast<int>(missingType), 0);
    } else {
        containerKind = u"Unknown";
    }
    if (containerKind.isEmpty()) containerKind = u"Unknown";
    m_appErrMsg = QvUString::format(qvGetMsg(22616).c_str(), missingKind.c_str(), missingName.c_str(),
                                    missingId, containerKind.c_str(), containerName.c_str());
    reportInfo((QvUString(u"ERR-RGBError: ") + m_appErrMsg).c_str(), 1);
}

// WIDGET_ID points into a pool chosen by WIDGET_TYPE, and the shortcut type to ask for follows
// from it as well: 1 asks for 25, 2 for 24, 44 for 44, all others for 23.
void TDeployManager::getSeqGenIdWidgetInst(int column, const intParams_t* incoming, bindInfo_t& row,
                                           int& seqType, uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    seqType = asgTypeSplit(type);
    const int scType = type == 1 ? 25 : type == 2 ? 24 : type == 44 ? 44 : 23;
    // A valid shortcut is marked by adding 1000000 to the type, so 2 becomes 1000002. It goes into
    // the row, not the copy; assignIdsWidgetInstPost therefore passes the raised type on, while
    // the lookups from the copy still see the plain one.
    if (isShortcutValid(incoming[column].value, scType)) row.intCols[m_recipeColumns[1]].value += 1000000;
}

// Brings the widget id into the range that SHORTCUT_TYPE announces before it is looked up. With
// type 3 an id of 5 becomes 0x80000004; with another type 0x80000004 goes back to 5. An id already
// in the right range stays, so nothing is shifted twice.
void TDeployManager::getSeqGenIdSWidgInst(int column, const intParams_t* incoming, bindInfo_t& row,
                                          int& seqType, uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    seqType = asgTypeSplit(incoming[m_recipeColumns[1]].value);
    uint32_t& value = row.intCols[column].value;
    const bool global = incoming[m_recipeColumns[2]].value == 3;
    if (global && value < kAsgGlobal)
        value += kAsgGlobal;
    else if (!global && value > kAsgGlobal)
        value -= kAsgGlobal;
}

// A field id means something only for its instance. FROM_FIELD_ID goes with FROM_INSTANCE_ID and
// TO_FIELD_ID with TO_INSTANCE_ID. The instance's type then decides: 1 and 2 have field sequences
// of their own, and other types number their fields within the widget, which becomes the owner.
void TDeployManager::getSeqGenIdWidgDep(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                        uint32_t& ownerId, short&) {
    int instanceColumn = -1;
    if (column == m_recipeColumns[3])
        instanceColumn = m_recipeColumns[1];
    else if (column == m_recipeColumns[4])
        instanceColumn = m_recipeColumns[2];
    else
        return;
    const uint32_t mappingId = incoming[m_recipeColumns[0]].value;
    const uint32_t instanceId = incoming[instanceColumn].value;
    if (mappingId == 0 || instanceId == 0) return;
    // Slot kRecipeColumns - 1 holds VERSION_NUMBER if the table has it; otherwise the instance is
    // looked up with version 0.
    const int v = m_recipeColumns[kRecipeColumns - 1];
    const uint32_t version = v >= 0 ? incoming[v].value : 0;
    uint32_t widgetId = 0;
    int index = 0;
    const int type = getInstanceType(mappingId, version, instanceId, widgetId, index);
    // For an instance that is not known, the sequence and owner from the descriptor stay in force.
    if (type < 0) return;
    if (type == 1) {
        seqType = kAsgFldSeq;
    } else if (type == 2) {
        seqType = kAsgTargFldSeq;
    } else {
        seqType = kAsgInstanceBase;
        ownerId = widgetId;
    }
}

// Makes SHORTCUT_TYPE agree with the new ids: if the widget or the mapping is now global it is 3,
// and a 3 that no longer applies becomes 2. Other values are left alone. It runs for every object
// type, as the ids may change range in any deployment.
int TDeployManager::assignIdsSwidgInstPost(const intParams_t*, bindInfo_t& row) {
    uint32_t& shortcutType = row.intCols[m_recipeColumns[2]].value;
    if (row.intCols[m_recipeColumns[0]].value > kAsgGlobal ||
        row.intCols[m_recipeColumns[3]].value > kAsgGlobal)
        shortcutType = 3;
    else if (shortcutType == 3)
        shortcutType = 2;
    return 0;
}

int TDeployManager::assignIdsSessConfigPost(const intParams_t*, bindInfo_t& row) {
    // Reads the version after it was rewritten: a configuration at version 0 or 1 loses its
    // default mark.
    if (row.intCols[m_recipeColumns[0]].value < 2) row.intCols[m_recipeColumns[1]].value = 0;
    return 0;
}

// ---- reading and saving stored maps ----

int TDeployTableAccess::fetchIdMaps(uint32_t, const QvUString&, uint32_t, const QvUString&, const QvUString&,
                                    RWTPtrSortedVector<TIdPool>&, RWTValSortedVector<uint32_t>&, int) {
    REPOSIT_BASE_DEFAULT();
    // An access class without its own fetchIdMaps ends up here, and readIDMaps passes the failure
    // on to its caller.
    setError(220, u"The target keeps no id maps.");
    return -1;
}

namespace {

// Returns the entry itself, still owned by the list, or null. Empty slots are skipped.
existingSubjectInfo_t* asgFindFolder(const RWTPtrOrderedVector<existingSubjectInfo_t>& folders, uint32_t id) {
    for (existingSubjectInfo_t* folder : folders)
        if (folder != nullptr && folder->id == id) return folder;
    return nullptr;
}

}  // namespace

// Gets the stored map rows for one pair of source and target folder. Either the cached pointers
// are set and rows stays empty, or rows and sequences are filled from the target's access. Cached
// rows belong to the target folder's record and must not be freed by the caller.
int TDeployManager::readIDMaps(subjectInfo_t* srcFolder, uint32_t tgtFolderId, int srcInGlobal,
                               int tgtInGlobal, RWTPtrSortedVector<TIdPool>& rows,
                               RWTValSortedVector<uint32_t>& sequences, int partial,
                               RWTPtrSortedVector<TIdPool>** cachedRows,
                               RWTValSortedVector<uint32_t>** cachedSequences) {
    if (!QVASSERT(srcFolder != nullptr && srcFolder->id != 0 && tgtFolderId != 0)) return -1;
    trace("readIDMaps");
    // The list follows tgtInGlobal, since local and global folders are kept apart and the same id
    // may occur in both.
    existingSubjectInfo_t* target =
        asgFindFolder(tgtInGlobal ? m_targetGlobalSubjects : m_targetLocalSubjects, tgtFolderId);
    if (!QVASSERT(target != nullptr)) return -1;
    if (cachedRows != nullptr && cachedSequences != nullptr) {
        *cachedRows = nullptr;
        *cachedSequences = nullptr;
        for (existingSubjIdMap* map : target->idMaps) {
            if (map == nullptr || map->srcFolderId != srcFolder->id || map->srcIsGlobal != srcInGlobal)
                continue;
            // A map that was read only for the check satisfies a partial request. For a full one
            // the search ends and the rows are fetched again.
            if (!map->readForCheck || partial == 1) {
                *cachedRows = &map->pools;
                *cachedSequences = &map->ids;
                return 0;
            }
            break;
        }
    }
    // The stored maps are asked for by the source repository's identity too. For a global source
    // folder that is the global repository's, and without one the read fails.
    TRepositoryBase* repository = m_srcRepository;
    if (srcInGlobal) {
        repository = m_srcRepository ? m_srcRepository->getGlobalRepository() : nullptr;
        if (!QVASSERT(repository != nullptr)) return -1;
    }
    const QvUString identity = repository ? repository->getConnectInfo2() : QvUString();
    TDeployTableAccess* access = tgtInGlobal ? m_tgtGlobalAccess : m_tgtAccess;
    if (access == nullptr) {
        m_appErrNo = 220;
        m_appErrMsg = tgtInGlobal ? u"The target's global repository cannot be reached for its id maps."
                                  : u"The target repository cannot be reached for its id maps.";
        return -1;
    }
    if (access->fetchIdMaps(srcFolder->id, srcFolder->globalId, target->id, target->sourceGlobalId, identity,
                            rows, sequences, partial) != 0)
        return accessFailed(access);
    return 0;
}

// Reads the rows of one folder pair and enters them into the id maps. Mode 0 asks for a partial
// read and afterwards sets the sequence counts; mode 2 also fills in the versions. The first row
// that cannot be entered ends it with -1, and the rows before it stay entered.
int TDeployManager::readIDMaps(subjectInfo_t* srcFolder, uint32_t tgtFolderId, int srcInGlobal,
                               int tgtInGlobal, int mode) {
    trace("readIDMaps");
    RWTPtrSortedVector<TIdPool> localRows{64};
    RWTValSortedVector<uint32_t> localSequences{64};
    RWTPtrSortedVector<TIdPool>* cachedRows = nullptr;
    RWTValSortedVector<uint32_t>* cachedSequences = nullptr;
    // The vector holds plain pointers, so the fetched rows must be destroyed on every way out.
    // Being declared after localRows, the guard runs while the vector still exists. Cached rows
    // are not touched by it.
    struct Owned {
        RWTPtrSortedVector<TIdPool>& rows;
        ~Owned() { rows.clearAndDestroy(); }
    } owned{localRows};
    if (readIDMaps(srcFolder, tgtFolderId, srcInGlobal, tgtInGlobal, localRows, localSequences,
                   mode == 0 ? 1 : 0, &cachedRows, &cachedSequences) != 0)
        return -1;
    if (cachedRows != nullptr) QVASSERT(cachedSequences != nullptr);
    // Cached rows are used in place without copying; the local ones are then empty.
    const RWTPtrSortedVector<TIdPool>& rows = cachedRows ? *cachedRows : localRows;
    const RWTValSortedVector<uint32_t>& sequences =
        cachedRows && cachedSequences ? *cachedSequences : localSequences;
    for (const TIdPool* row : rows) {
        if (row == nullptr) continue;
        sequenceIdInfo_t* entry = nullptr;
        if (setIDFromMaps(*row, srcInGlobal, tgtInGlobal, mode, mode == 2 ? &entry : nullptr) != 0) return -1;
        // Versions belong to objects, so instance sequences, from 10000 on, are left out. The
        // entry is null when setIDFromMaps passed the row over.
        if (mode == 2 && row->seqType < 10000 && entry != nullptr &&
            setVersionInfo(tgtFolderId, static_cast<int>(row->seqType), entry) != 0)
            return -1;
    }
    if (mode == 0) {
        for (uint32_t seq : sequences) {
            // The list is the host's: a sequence this deployment keeps no ids for is passed over,
            // as its map rows are.
            const uint32_t index = seq > 9999 ? seq - 9943 : seq;
            if (index == 0 || index > 61) continue;
            // The count is set only for pools that have entries, and it is the pool's size after
            // all rows were entered.
            if (!m_seqIdPools[index]->idMap.isEmpty())
                setDeploySequenceCount(static_cast<int>(index),
                                       static_cast<int>(m_seqIdPools[index]->idMap.entries()));
        }
    }
    return 0;
}

// Does the work of readIDMaps from the result of a folder comparison instead of stored rows. Each
// record is dressed up as a TIdPool row so that setIDFromMaps applies the same rules for offsets,
// side records and duplicates.
int TDeployManager::readIDMapsFromCompare(subjectInfo_t* srcFolder, int mode) {
    if (!QVASSERT(srcFolder != nullptr && srcFolder->compareManager != nullptr)) return -1;
    std::vector<int> noted;
    for (int index = 1; index <= 61; ++index) {
        if (seqMap[index].global) continue;
        const uint32_t parentType = static_cast<uint32_t>(getParentSeqType(index));
        bool producedRow = false;
        for (const sequenceIdInfo_t_temp* rec : srcFolder->compareManager->getIdMap(index)) {
            // Records with global ids are skipped here, so they do not count as a row produced;
            // setIDFromMaps would pass them over as well.
            if (rec == nullptr || rec->oldId > kAsgGlobal || rec->newId > kAsgGlobal ||
                rec->oldParentId > kAsgGlobal || rec->newParentId > kAsgGlobal)
                continue;
            // The pool index is given as the sequence; setIDFromMaps turns 57 to 61 into the full
            // instance numbers.
            TIdPool row(static_cast<uint32_t>(index), rec->oldId);
            row.storedValue = parentType;
            row.newId = rec->newId;
            row.oldParentId = rec->oldParentId;
            row.newParentId = rec->newParentId;
            row.auxValue = rec->extra1;
            row.auxType = rec->extra2;
            sequenceIdInfo_t* entry = nullptr;
            if (setIDFromMaps(row, srcFolder->isGlobal, srcFolder->matchIsGlobal, mode, &entry) != 0)
                return -1;
            if (entry != nullptr && setVersionInfo(srcFolder->matchId, index, entry) != 0) return -1;
            producedRow = true;
        }
        if (producedRow) noted.push_back(index);
    }
    // Counts are set only after all sequences were read, and only for those that had a record.
    // Mode 1 leaves them out; readIDMaps, by contrast, sets them only in mode 0.
    if (mode != 1)
        for (int index : noted)
            if (!m_seqIdPools[index]->idMap.isEmpty())
                setDeploySequenceCount(index, static_cast<int>(m_seqIdPools[index]->idMap.entries()));
    return 0;
}

// Loads the maps of all folders of the deployment, first the local list, then the global one; the
// loop counter doubles as the source's global flag. A comparison takes precedence over stored
// maps, and stored maps are read only for a folder that has a match and is not out of date.
int TDeployManager::readAllIDMaps() {
    for (int global = 0; global < 2; ++global) {
        for (subjectInfo_t* folder : global ? m_globalDepSubjects : m_localDepSubjects) {
            if (!QVASSERT(folder != nullptr)) continue;
            // A folder deployed onto itself has no ids to translate.
            if (folder->isSameFolder) continue;
            if (folder->compareManager != nullptr) {
                if (readIDMapsFromCompare(folder, 0) != 0) return -1;
            } else if (folder->matchId != 0 && !folder->isOutOfDate) {
                if (readIDMaps(folder, folder->matchId, global, folder->matchIsGlobal, 0) != 0) return -1;
            }
        }
    }
    return 0;
}

// Hands all id pools to the target's access to be stored for the folder. They should be complete
// by then, as they are passed as they stand.
int TDeployManager::saveIDMaps(uint32_t tgtFolderId) {
    if (!QVASSERT(tgtFolderId != 0 && m_tgtAccess != nullptr)) return -1;
    trace("saveIDMaps");
    if (m_tgtAccess->storeIdMaps(tgtFolderId, m_seqIdPools) != 0) return accessFailed(m_tgtAccess);
    return 0;
}

// Copies version number and state of the target object from the group's version list into an id
// entry. The entry's newId is the search key, so it must be set before. A sequence without object
// type, or an object without a version record, is no error and leaves the entry unchanged.
int TDeployManager::setVersionInfo(uint32_t tgtFolderId, int seqType, sequenceIdInfo_t* entry) {
    const int objectType = getObjTypeFromSeqType(seqType);
    if (objectType == 0 || entry == nullptr) return 0;
    depGrpObjInfo* info = nameList(static_cast<uint32_t>(objectType));
    if (info == nullptr) return -1;
    depGrpObjVerInfo probe(tgtFolderId, entry->newId, 0, 0, 0);
    auto it = std::lower_bound(info->versions.begin(), info->versions.end(), &probe,
                               [](const depGrpObjVerInfo* a, const depGrpObjVerInfo* b) { return *a < *b; });
    if (it == info->versions.end() || !(**it == probe)) return 0;
    entry->versionNumber = (*it)->versionNumber;
    if ((*it)->versionFlag == 2) entry->idFlags |= 0x400;
    // assignIdsVerProps reads 0x100 as already deleted in the target and writes no second deletion
    // for it.
    if ((*it)->versionStatus > 8) entry->idFlags |= 0x100;
    return 0;
}

// What WIDGET_PROP refers to depends on the widget's type: for 14, 55, 56 and 84 it is a source,
// for 44 an object of kAsgLdcfgSeq with the own-id flag set. For other types the descriptor's
// sequence stays.
void TDeployManager::getSeqGenIdWidget(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                       uint32_t&, short& ownIdFlag) {
    if (column != m_recipeColumns[0]) return;
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    if (type == 14 || type == 55 || type == 56 || type == 84) {
        seqType = kAsgSrcSeq;
    } else if (type == 44) {
        seqType = kAsgLdcfgSeq;
        ownIdFlag = 1;
    }
}

// Four columns of a field row depend on the widget it belongs to. Its type and associated object
// are looked up by the old widget id; a type 14 widget counts as a source qualifier only if it has
// an associated object.
void TDeployManager::getSeqGenIdWidgFld(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                        uint32_t& ownerId, short&) {
    const int* c = m_recipeColumns;
    if (column != c[2] && column != c[3] && column != c[4] && column != c[5]) return;
    uint32_t associated = 0;
    const int type = getWidgetType(incoming[c[0]].value, associated);
    const bool sourceQualifier = type == 14 && associated != 0;
    if (column == c[2]) {
        const uint32_t portType = incoming[c[1]].value;
        // Port type 3, or any with bit 0x100 such as 0x102, refers to a source field. Other ports
        // keep the descriptor's sequence.
        if (sourceQualifier && (portType == 3 || (portType & 0x100))) seqType = kAsgFldSeq;
    } else if (column == c[3]) {
        if (sourceQualifier || type == 55 || type == 56 || type == 84) seqType = kAsgFldSeq;
    } else if (type == 44) {
        // The group columns of a type 44 widget hold instance ids, numbered within the associated
        // object, so the owner is changed along with the sequence.
        seqType = 10001;
        ownerId = associated;
    }
}

void TDeployManager::getSeqGenIdWidgetAttr(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                           uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    // These types are not expected in the table; they trip the assertion, and the column keeps the
    // sequence of its descriptor.
    if ((type >= 35 && type <= 39) || type == 53 || type == 54 || type == 57) {
        QVASSERT(false);
        return;
    }
    seqType = asgTypeSplit(type);
}

// Two columns follow OBJECT_TYPE: the object's id by the usual split, and the field's id only for
// types 1 and 2, which have field sequences. For other types the field keeps what its descriptor
// says.
void TDeployManager::getSeqGenIdWidgFldAttr(int column, const intParams_t* incoming, bindInfo_t&,
                                            int& seqType, uint32_t&, short&) {
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    if (column == m_recipeColumns[0])
        seqType = asgTypeSplit(type);
    else if (column == m_recipeColumns[2] && (type == 1 || type == 2))
        seqType = type == 1 ? kAsgFldSeq : kAsgTargFldSeq;
}

// Objects and shortcuts to them share a pool, so 1 and 25 are treated alike, as are 2 and 24.
void TDeployManager::getSeqGenIdBusComp(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                        uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    if (type == 1 || type == 25) {
        seqType = kAsgSrcSeq;
    } else if (type == 2 || type == 24) {
        seqType = kAsgTargSeq;
    } else if (type == 21) {
        seqType = kAsgLdcfgSeq;
    } else {
        // Any remaining type other than 44 is expected to carry a subtype; the assertion reports
        // one that does not, and the id is still drawn from kAsgWidgetSeq.
        if (type != 44) QVASSERT(incoming[m_recipeColumns[2]].value != 0);
        seqType = kAsgWidgetSeq;
    }
}

// The object and the user columns are resolved apart. Types 73 to 77 share sequence 44, and 101
// has 56. The user id goes by USER_TYPE, 1 to sequence 31 and 2 to 32; for objects of type 101 it
// is left to the descriptor.
void TDeployManager::getSeqGenIdObjAccess(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                          uint32_t&, short&) {
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    if (column == m_recipeColumns[0]) {
        if (type >= 73 && type <= 77)
            seqType = 44;
        else if (type == 101)
            seqType = 56;
        else
            QVASSERT(false);
    } else if (column == m_recipeColumns[2] && type != 101) {
        const uint32_t userType = incoming[m_recipeColumns[3]].value;
        if (userType == 1) seqType = 31;
        if (userType == 2) seqType = 32;
    }
}

// Shared by the tables whose only special column is an OBJECT_ID that goes with OBJECT_TYPE.
void TDeployManager::getSeqGenIdTypeSplit(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                          uint32_t&, short&) {
    if (column == m_recipeColumns[0]) seqType = asgTypeSplit(incoming[m_recipeColumns[1]].value);
}

// Only OBJ_TYPE 1 makes the id an instance id. The owner must be read here, because
// assignIdsRegular fills it in beforehand only when the descriptor itself names an instance
// sequence.
void TDeployManager::getSeqGenIdSapPgmflow(int column, const intParams_t* incoming, bindInfo_t& row,
                                           int& seqType, uint32_t& ownerId, short&) {
    if (column != m_recipeColumns[0] || incoming[m_recipeColumns[1]].value != 1) return;
    seqType = 10001;
    const int owner = asgOwnerColumn(row.intCols[column]);
    if (owner >= 0 && owner < m_rowWidth) ownerId = incoming[owner].value;
}

// The row carries the sequence of its reference in OBJECT_SEQ_TYPE. Only tasks (42), schedulers
// (47) and session configurations (45) are accepted; any other number trips the assertion and is
// not used as a pool.
void TDeployManager::getSeqGenIdComponent(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                          uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const int seq = static_cast<int>(incoming[m_recipeColumns[1]].value);
    if (QVASSERT(seq == kAsgTaskSeq || seq == kAsgSchedulerSeq || seq == kAsgSessCfgSeq)) seqType = seq;
}

void TDeployManager::getSeqGenIdMetaExtVal(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                           uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const uint32_t type = incoming[m_recipeColumns[1]].value;
    // The three fixed types are tested before the two groups, so that a type with a sequence of
    // its own never falls to the task or widget pool.
    if (type == 1)
        seqType = kAsgSrcSeq;
    else if (type == 2)
        seqType = kAsgTargSeq;
    else if (type == 21)
        seqType = kAsgLdcfgSeq;
    else if (TRepObjectType::isTask(type))
        seqType = kAsgTaskSeq;
    else if (TRepObjectType::isWidget(type))
        seqType = kAsgWidgetSeq;
    else
        QVASSERT(false);
}

// Source type 1 is drawn from the source pool and every other type from the widget pool.
void TDeployManager::getSeqGenIdProfSrcRef(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                           uint32_t&, short&) {
    if (column == m_recipeColumns[0])
        seqType = incoming[m_recipeColumns[1]].value == 1 ? kAsgSrcSeq : kAsgWidgetSeq;
}

void TDeployManager::getSeqGenIdValidate(int column, const intParams_t* incoming, bindInfo_t&, int& seqType,
                                         uint32_t&, short&) {
    if (column != m_recipeColumns[0]) return;
    const int seq = getSeqTypeFromObjType(incoming[m_recipeColumns[1]].value);
    // A type without a sequence gives 0. It is not passed on, since a 0 would make
    // assignIdsRegular leave the old id in the row without an error.
    if (QVASSERT(seq != 0)) seqType = seq;
}

int TDeployManager::assignIdsVersionPost(const intParams_t* incoming, bindInfo_t& row) {
    // The recipe's columns: VERSION_NUMBER, then the ids whose records take the row's version.
    struct Ids {
        int tableId;
        // The slot of VERSION_NUMBER; the ids start in the slot after it.
        int versionSlot;
        // One sequence per id column, with 0 for no second one. Table 7 has SELID in sequence 3
        // and FILE_ID in 49. In table 17 the version is in slot 2, so its FILE_ID is read from
        // slot 3.
        int seqs[2];
    };
    static constexpr Ids kIds[] = {{3, 0, {8, 0}},  {6, 0, {24, 0}},  {7, 0, {3, 49}},
                                   {9, 0, {49, 0}}, {98, 0, {49, 0}}, {17, 2, {49, 0}}};
    // The version is the rewritten one from the row, but the entries are found by the old ids from
    // the copy. These rows must keep step with the column order in kRecipes. An id without an
    // entry is passed over.
    for (const Ids& ids : kIds) {
        if (ids.tableId != m_assignTableId) continue;
        const uint32_t version = row.intCols[m_recipeColumns[ids.versionSlot]].value;
        for (int k = 0; k < 2 && ids.seqs[k] != 0; ++k) {
            sequenceIdInfo_t* entry = nullptr;
            findNewId(ids.seqs[k], incoming[m_recipeColumns[ids.versionSlot + 1 + k]].value, &entry);
            if (entry != nullptr) entry->versionNumber = version;
        }
    }
    return 0;
}

// ---- post steps ----

namespace {

// A position outside the row, -1 included, or a null text gives an empty string, so callers may
// pass a column that was never looked up.
QvUString asgText(const bindInfo_t& row, int column) {
    if (column < 0 || static_cast<uint32_t>(column) >= row.charCount || row.charCols[column].text == nullptr)
        return QvUString();
    return QvUString(row.charCols[column].text);
}

// The sequence a shortcut's OBJECT_ID is drawn from, by the shortcut's object type; 0 for a type
// that is no shortcut type.
int asgShortcutSequence(uint32_t type) {
    // Types 23 and 44 share the widget pool. assignIdsShortCuts refuses a row whose type is not
    // listed, so a new shortcut type has to be added here first.
    static constexpr std::pair<uint32_t, int> kSequences[] = {{21, kAsgLdcfgSeq},  {22, kAsgDbdSeq},
                                                              {23, kAsgWidgetSeq}, {24, kAsgTargSeq},
                                                              {25, kAsgSrcSeq},    {44, kAsgWidgetSeq}};
    for (const auto& [shortcutType, sequence] : kSequences)
        if (shortcutType == type) return sequence;
    return 0;
}

// Does nothing for a column the row does not have, such as the -1 of a column that was not
// resolved.
void asgSetText(bindInfo_t& row, int column, const QvUString& value) {
    if (column >= 0 && static_cast<uint32_t>(column) < row.charCount) row.charCols[column].set(value.c_str());
}

// A source's name record takes the name of its database definition: a new record as it stands,
// an existing one as its replacement. A record whose own replacement is not known yet keeps its
// name, so that only the definition's part can change.
void asgTakeParentName(depGrpObjName* record, const QvUString& name) {
    // Records of another class have no parent name and are left alone.
    auto* entry = dynamic_cast<depGrpObjNameWP*>(record);
    if (entry == nullptr) return;
    if (entry->nameFlags & 0x2) {
        entry->parentName = name;
        return;
    }
    // The replacement starts from the current name, so that after this step only the parent part
    // can differ.
    if (entry->newName.isEmpty()) entry->newName = entry->name;
    entry->newParentName = name;
    if (entry->nameReplaced()) entry->replaceName();
}

// Searches by folder, object and subtype; the probe's name is empty. The names must be in the
// order of their operator<, as the search is binary. Returns null when there is no equal record.
depGrpObjName* asgFindName(depGrpObjInfo& list, uint32_t folderId, uint32_t objectId, uint32_t subType) {
    depGrpObjName probe(folderId, objectId, QvUString(), subType, 0);
    auto it = std::lower_bound(list.names.begin(), list.names.end(), &probe,
                               [](const depGrpObjName* a, const depGrpObjName* b) { return *a < *b; });
    return it != list.names.end() && **it == probe ? *it : nullptr;
}

}  // namespace

int TDeployManager::assignIdsSubjectPost(const intParams_t*, bindInfo_t& row) {
    if (m_subjectInfos.isEmpty() || m_subjectInfos[0] == nullptr) return 0;
    // The source folder's attribute bit 0x1 is kept as its read-only mark.
    uint32_t& attributes = row.intCols[m_recipeColumns[0]].value;
    // Sets or clears only bit 0x1, by the first subject record. Attributes of 5 become 4 for a
    // folder that is not read-only, and the other bits survive.
    if (m_subjectInfos[0]->isReadOnly)
        attributes |= 0x1u;
    else
        attributes &= ~0x1u;
    return 0;
}

// Runs after the ids of the row were rewritten and looks the source up by them, so SUBJ_ID and
// ROOTID are the new values. A source without a name record is no error.
int TDeployManager::assignIdsDbdPost(const intParams_t*, bindInfo_t& row) {
    depGrpObjInfo* sources = nameList(1);
    if (sources == nullptr) return 0;
    depGrpObjName* record = asgFindName(*sources, row.intCols[m_recipeColumns[0]].value,
                                        row.intCols[m_recipeColumns[1]].value, 0);
    if (record != nullptr) asgTakeParentName(record, asgText(row, m_recipeTextColumn));
    return 0;
}

int TDeployManager::assignIdsMappingPost(const intParams_t* incoming, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    // A mapping with REF_WIDGET_ID is the inside of a mapplet. The pair is stored with old ids,
    // because outputMissing compares it with the old values of a row.
    if (incoming[c[1]].value != 0)
        m_mappletWidgets.append(idPair_t{incoming[c[0]].value, incoming[c[1]].value});
    return processNRParent(row.intCols[c[0]].value, row.intCols[c[2]].value, 21, 0);
}

// Only types 68, 70 and 71 are noted as parents; other tasks have nothing to record here.
int TDeployManager::assignIdsTaskPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const uint32_t type = row.intCols[c[1]].value;
    if (type != 68 && type != 70 && type != 71) return 0;
    return processNRParent(row.intCols[c[0]].value, row.intCols[c[2]].value, 82, 0);
}

// Notes the cube under its new id and new version, read from the rewritten row.
int TDeployManager::assignIdsCubePost(const intParams_t*, bindInfo_t& row) {
    return processNRParent(row.intCols[m_recipeColumns[0]].value, row.intCols[m_recipeColumns[1]].value, 30,
                           0);
}

// The same for a dimension, kept in a list of its own under kind 31.
int TDeployManager::assignIdsDimensionPost(const intParams_t*, bindInfo_t& row) {
    return processNRParent(row.intCols[m_recipeColumns[0]].value, row.intCols[m_recipeColumns[1]].value, 31,
                           0);
}

// Marks the instance by its new mapping id, instance id and widget id. The type is read from the
// row too, so a shortcut is looked up with the raised type that getSeqGenIdWidgetInst wrote.
int TDeployManager::assignIdsWidgetInstPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    return processNRInstance(v[c[2]].value, 21, 0, v[c[3]].value, v[c[1]].value, v[c[0]].value, 0, 0);
}

// A task instance within its workflow, with the workflow as parent of kind 71.
int TDeployManager::assignIdsTaskInstPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    return processNRInstance(v[c[0]].value, 71, 0, v[c[1]].value, v[c[2]].value, v[c[3]].value, 0, 0);
}

// The scheduler is a direct reference of the workflow and no instance in it, so instance id 0 and
// the fixed type 69 stand in the key.
int TDeployManager::assignIdsWorkflowPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    return processNRInstance(v[c[0]].value, 71, 0, 0, 69, v[c[1]].value, 0, 0);
}

// The reference of a fact to its target: the cube is the parent, the fact stands in the place of
// the instance, and type 2 says target.
int TDeployManager::assignIdsMdFactPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    return processNRInstance(v[c[0]].value, 30, 0, v[c[1]].value, 2, v[c[2]].value, 0, 0);
}

// The same reference for a level, with the dimension as parent of kind 31.
int TDeployManager::assignIdsMdLvlHrchyPost(const intParams_t*, bindInfo_t& row) {
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    return processNRInstance(v[c[0]].value, 31, 0, v[c[1]].value, 2, v[c[2]].value, 0, 0);
}

int TDeployManager::assignIdsComponentPost(const intParams_t* incoming, bindInfo_t& row) {
    // Columns: REF_OBJ_ID, OBJECT_SEQ_TYPE, REF_OBJ_TYPE, OBJECT_TYPE, TASK_ID, WORKFLOW_ID,
    // TASK_INST_ID.
    const int* c = m_recipeColumns;
    const intParams_t* v = row.intCols.get();
    // A workflow's own scheduler is not a group member: it takes its id here.
    if (v[c[2]].value == 1 && v[c[3]].value == 69)
        getNewId(kAsgSchedulerSeq, incoming[c[0]].value, 0, 0, 0, static_cast<int32_t>(incoming[c[4]].value));
    // If the row names a workflow, the component belongs to an instance in it and the workflow is
    // the parent (71); if not, the task itself is (68).
    const uint32_t workflow = v[c[5]].value;
    return processNRInstance(workflow != 0 ? workflow : v[c[4]].value, workflow != 0 ? 71 : 68, 0,
                             v[c[6]].value, v[c[3]].value, v[c[0]].value, v[c[2]].value, 0);
}

// The file is found by its old id, while the folder stored in its record is the new one from the
// row.
int TDeployManager::assignIdsFilePost(const intParams_t* incoming, bindInfo_t& row) {
    sequenceIdInfo_t* entry = nullptr;
    findNewId(kAsgFilesSeq, incoming[m_recipeColumns[0]].value, &entry);
    // The record's unarchived value is the folder its file belongs to.
    if (entry != nullptr)
        entry->unarchivedValue = static_cast<int32_t>(row.intCols[m_recipeColumns[1]].value);
    return 0;
}

// Keeps, per kind, a sorted set of parents as pairs of id and version. The same object at two
// versions gives two pairs; the same pair twice is stored once. A kind without a list is ignored
// and gives 0 as well.
int TDeployManager::processNRParent(uint32_t parentId, uint32_t version, uint32_t parentKind, uint32_t) {
    RWTValSortedVector<idVersionPair_t>* parents = parentKind == 21   ? &m_nrParentMappings
                                                   : parentKind == 82 ? &m_nrParentTasks
                                                   : parentKind == 30 ? &m_nrParentCubes
                                                   : parentKind == 31 ? &m_nrParentDimensions
                                                                      : nullptr;
    if (parents == nullptr) return 0;
    const idVersionPair_t pair{parentId, version};
    auto it = std::lower_bound(parents->begin(), parents->end(), pair);
    if (it == parents->end() || !(*it == pair)) parents->insert(pair);
    return 0;
}

// Looks for the reference among the group's instances and marks it with 0x1. All six key fields
// must agree, so a caller has to pass the values in the form they have after the rewrite. A
// reference that is not listed changes nothing, and the result is always 0.
int TDeployManager::processNRInstance(uint32_t parentId, uint32_t parentKind, uint32_t, uint32_t instanceId,
                                      uint32_t objectType, uint32_t objectId, uint32_t refType, uint32_t) {
    depGrpObjInst key;
    key.parentId = parentId;
    key.parentType = parentKind;
    key.instanceId = instanceId;
    key.objectType = objectType;
    key.objectId = objectId;
    key.refObjType = refType;
    // The instance list is kept in its own (descending) order.
    auto it = std::lower_bound(m_dgrpInstances.begin(), m_dgrpInstances.end(), &key,
                               [](const depGrpObjInst* a, const depGrpObjInst* b) { return *a < *b; });
    if (it != m_dgrpInstances.end() && *it != nullptr && **it == key) (*it)->instFlags |= 0x1;
    return 0;
}

// Returns 1 only if the comparison succeeded and the entry's time is the earlier one. Equal times,
// or times that cannot be compared, give 0.
int TDeployManager::isSavedBefore(const QvUString& entryTime, const QvUString& rowTime) {
    int outcome = 0;
    return CompareDates(entryTime, rowTime, outcome) == 0 && outcome < 0 ? 1 : 0;
}

// ---- shortcut rows ----

int TDeployManager::assignIdsShortCuts(int objectType) {
    // Shortcuts need their own pass, because the sequence of OBJECT_ID follows from the row's type
    // and REFERENCE_TYPE from the resulting id. For a group it also passes names from definition
    // shortcuts to source shortcuts and may drop rows.
    const bool group = objectType == 20;
    constexpr int kTable = 25;
    int objectIdCol = -1, typeCol = -1, subjectCol = -1, referenceCol = -1, parentCol = -1,
        repositoryCol = -1, nameCol = -1;
    if (recipeColumn(kTable, "OBJECT_ID", objectIdCol) != 0 ||
        recipeColumn(kTable, "OBJECT_TYPE", typeCol) != 0 ||
        recipeColumn(kTable, "SUBJECT_ID", subjectCol) != 0 ||
        recipeColumn(kTable, "REFERENCE_TYPE", referenceCol) != 0 ||
        recipeColumn(kTable, "PARENT_ID", parentCol) != 0 ||
        recipeColumn(kTable, "REPOSITORY_ID", repositoryCol) != 0)
        return -1;
    // The name matters only to the group's conflict checks, so other deployments do not require
    // the column.
    if (group && recipeTextColumn(kTable, "SHORTCUT_NAME", nameCol) != 0) return -1;
    // The subtype keys a source shortcut's name record when the table has one.
    const int subTypeCol = integerColumnOf(tableRecord(kTable), "OBJECT_SUBTYPE");
    // One comparison with the highest position covers all the required integer columns. The
    // optional subtype is tested on its own where it is read.
    const int widest = std::max({objectIdCol, typeCol, subjectCol, referenceCol, parentCol, repositoryCol});
    TRepUser* user = m_tgtRepository ? m_tgtRepository->getUser() : nullptr;
    const uint32_t userId = user ? user->getUserId() : 0;
    int hadDbdShortcut = 0;
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    std::vector<intParams_t> incoming;
    for (size_t r = 0; r < rows.entries(); ++r) {
        bindInfo_t* row = rows[r];
        if (!QVASSERT(row != nullptr)) continue;
        const int n = static_cast<int>(row->intCount);
        if (widest >= n) {
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(
                u"A row of table %s has %d integer columns, fewer than its catalogue entry.",
                repTableName(kTable).c_str(), n);
            return -1;
        }
        m_rowWidth = n;
        // As in the regular pass, the copy keeps the source's values while cols is rewritten.
        incoming.assign(row->intCols.get(), row->intCols.get() + n);
        incoming.emplace_back();
        intParams_t* cols = row->intCols.get();
        const uint32_t type = incoming[typeCol].value;
        // Its OBJECT_ID would otherwise be drawn from the row's own sequence: another object's id.
        const int objectSeq = asgShortcutSequence(type);
        if (objectSeq == 0) {
            // Outside a group the name column has not been looked up yet, so this is tried now,
            // for the message only.
            int shortcutNameCol = nameCol;
            // Without the column the message below names no shortcut; its own error is replaced.
            if (shortcutNameCol < 0) (void)recipeTextColumn(kTable, "SHORTCUT_NAME", shortcutNameCol);
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(
                u"The shortcut %s (object %u) of table %s has object type %u, which is no shortcut type.",
                asgText(*row, shortcutNameCol).c_str(), incoming[objectIdCol].value,
                repTableName(kTable).c_str(), type);
            return -1;
        }
        for (int c = 0; c < n; ++c) {
            intParams_t& col = cols[c];
            const short kind = asgColumnKind(col);
            if (kind == kAsgKindMarked || kind == kAsgKindVisible || kind == kAsgKindCheckoutUser ||
                kind == kAsgKindLastSaved) {
                // Differs from the regular pass for type 22: such a shortcut gets 0 for marked and
                // visible, and its checkout user stays as it was.
                if (group) {
                    if (kind == kAsgKindMarked)
                        col.value = type == 22 ? 0 : 1;
                    else if (kind == kAsgKindVisible)
                        col.value = type == 22 ? 0 : 2;
                    else if (kind == kAsgKindLastSaved)
                        col.value = m_startTimeUtc;
                    else if (type != 22)
                        col.value = userId;
                } else if (kind == kAsgKindMarked) {
                    col.value = 0;
                }
                continue;
            }
            int seq = asgSequence(col);
            const bool versionColumn = kind == kAsgKindVersion || kind == kAsgKindRefVersion;
            if ((seq <= 0 && !versionColumn) || col.value == 0) continue;
            if (seq == kAsgSchemaSeq) {
                col.value = 0;
                continue;
            }
            if (versionColumn) {
                // Asks by cols and not by the copy, so the folder and object ids are new only if
                // their columns came earlier in this loop.
                const uint32_t version =
                    !group ? (m_deployMode == 1 ? 1 : col.value)
                           : getNewShrtCutVerNum(static_cast<int>(type), cols[subjectCol].value,
                                                 cols[objectIdCol].value);
                col.value = version;
                continue;
            }
            // The repository reference is carried over unchanged.
            if (c == repositoryCol) continue;
            if (c == parentCol) {
                // PARENT_ID is mapped only for a source shortcut, where it names a database
                // definition; for other types it stays as read.
                if (type != 25) continue;
                seq = kAsgDbdSeq;
            } else if (c == objectIdCol) {
                seq = objectSeq;
            }
            const uint32_t result = getNewId(seq, col.value, 0, asgOwnIdFlag(col), 0, 0);
            if (result == 0) return failNoNewId();
            col.value = result;
            // The new id decides the reference type: above kAsgGlobal it is 2, so 0x80000004 gives
            // 2 and 5 gives 1.
            if (c == objectIdCol) cols[referenceCol].value = result > kAsgGlobal ? 2 : 1;
        }
        if (!group) continue;
        if (type == 25 && incoming[parentCol].value != 0) {
            const uint32_t subType = subTypeCol >= 0 && subTypeCol < n ? incoming[subTypeCol].value : 0;
            // Remembers, by the definition's new id, which source shortcut hangs on it. Definition
            // rows look it up below, so the source rows have to come first. If several sources
            // share a definition, the last one stays.
            m_dbdShortcutMap[cols[parentCol].value] = {cols[objectIdCol].value, subType};
        }
        const QvUString name = asgText(*row, nameCol);
        if (type == 22) {
            hadDbdShortcut = 1;
            auto source = m_dbdShortcutMap.find(cols[objectIdCol].value);
            // No source shortcut of this deployment uses the definition, so there is no name to
            // adapt.
            if (source == m_dbdShortcutMap.end()) continue;
            depGrpShrtObjInfo probe(cols[subjectCol].value, 25);
            auto list = std::lower_bound(
                m_dgrpShortcutLists.begin(), m_dgrpShortcutLists.end(), &probe,
                [](const depGrpShrtObjInfo* a, const depGrpShrtObjInfo* b) { return *a < *b; });
            if (list == m_dgrpShortcutLists.end() || !(**list == probe)) continue;
            if (depGrpObjName* record =
                    asgFindName(**list, cols[subjectCol].value, source->second.first, source->second.second))
                asgTakeParentName(record, name);
            // Definition shortcuts end here and skip the column check below, which is for the
            // other types.
            continue;
        }
        int drop = 0, spare = 0;
        // The check may decide that the row is not to be written. It is then freed and its slot
        // set to null, so readers of the buffer must expect empty slots.
        if (checkShrtObjColumns(cols, incoming.data(), name, drop, spare) != 0) return -1;
        if (drop) {
            delete row;
            rows[r] = nullptr;
        }
    }
    // Name conflicts are checked once over the whole group, after every row has had its ids and
    // names settled.
    if (group && checkGrpShrtNameConflicts(hadDbdShortcut) != 0) return -1;
    return 0;
}

// ---- version-property rows ----

int TDeployManager::assignIdsVerProps(int objectType) {
    // Rewrites the rows that describe object versions. Besides new ids and versions it sets the
    // comment and save time, turns rows of deleted objects into deletions or drops them, and
    // gathers the objects written for noteDeployedObjectIds.
    const bool group = objectType == 20;
    constexpr int kTable = 139;
    int objectIdCol = -1, typeCol = -1, shortcutCol = -1, subjectCol = -1, commentsCol = -1,
        savedTextCol = -1;
    if (recipeColumn(kTable, "OBJECT_ID", objectIdCol) != 0 ||
        recipeColumn(kTable, "OBJECT_TYPE", typeCol) != 0 ||
        recipeColumn(kTable, "IS_SHORTCUT", shortcutCol) != 0 ||
        recipeColumn(kTable, "SUBJECT_ID", subjectCol) != 0)
        return -1;
    // A comment is written for groups and in deploy mode 1, so only then must the column exist;
    // the text of the save time is needed for groups alone.
    if ((group || m_deployMode == 1) && recipeTextColumn(kTable, "COMMENTS", commentsCol) != 0) return -1;
    if (group && recipeTextColumn(kTable, "LAST_SAVED", savedTextCol) != 0) return -1;
    const int widest = std::max({objectIdCol, typeCol, shortcutCol, subjectCol});
    TRepUser* user = m_tgtRepository ? m_tgtRepository->getUser() : nullptr;
    const uint32_t userId = user ? user->getUserId() : 0;
    const QvUString sourceName = m_srcRepository ? m_srcRepository->getRepName() : QvUString();
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    std::vector<intParams_t> incoming;
    // The objects whose versions this table writes; they join the per-type lists at the end.
    std::vector<std::pair<uint32_t, uint32_t>> deployed;
    for (size_t r = 0; r < rows.entries(); ++r) {
        bindInfo_t* row = rows[r];
        if (!QVASSERT(row != nullptr)) continue;
        const int n = static_cast<int>(row->intCount);
        if (widest >= n) {
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(
                u"A row of table %s has %d integer columns, fewer than its catalogue entry.",
                repTableName(kTable).c_str(), n);
            return -1;
        }
        m_rowWidth = n;
        incoming.assign(row->intCols.get(), row->intCols.get() + n);
        incoming.emplace_back();
        intParams_t* cols = row->intCols.get();
        const uint32_t type = incoming[typeCol].value;
        int objectSeq = getSeqTypeFromObjType(type);
        // Types without a sequence of their own go to the task pool if they are tasks and to the
        // widget pool otherwise.
        if (objectSeq == 0) objectSeq = TRepObjectType::isTask(type) ? kAsgTaskSeq : kAsgWidgetSeq;
        const bool isShortcut = incoming[shortcutCol].value != 0;
        // Filled when the loop comes to OBJECT_ID and read after it, where its flags decide on
        // deletion. It stays null if the column held 0.
        sequenceIdInfo_t* objectRecord = nullptr;
        for (int c = 0; c < n; ++c) {
            intParams_t& col = cols[c];
            const short kind = asgColumnKind(col);
            // The descriptor cannot know the pool of OBJECT_ID, so the one found from the row's
            // type takes its place.
            const int seq = c == objectIdCol ? objectSeq : asgSequence(col);
            if ((seq <= 0 && kind != kAsgKindVersion) || col.value == 0) continue;
            if (kind == kAsgKindVersion) {
                uint32_t version = col.value;
                if (!group) {
                    version = m_deployMode == 1 ? 1 : col.value;
                } else if (isShortcut) {
                    // The folder is translated here from the old value, so the result does not
                    // depend on whether SUBJECT_ID was already rewritten.
                    const uint32_t folderId = getNewId(kAsgSubjSeq, incoming[subjectCol].value, 0, 0, 0, 0);
                    version = getNewShrtCutVerNum(static_cast<int>(type), folderId, cols[objectIdCol].value);
                } else {
                    int skip = 0;
                    version = getNewVerNum(objectSeq, incoming[objectIdCol].value, skip, getVerNumCfg{});
                }
                if (version == 0) return failNoNewId();
                col.value = version;
                continue;
            }
            sequenceIdInfo_t* record = nullptr;
            findNewId(seq, col.value, &record);
            if (seq == kAsgUserSeq) {
                // Outside a group and outside mode 1 a user with a preset id keeps it; in all
                // other cases the row is credited to the current target user. An unknown user is
                // therefore no error.
                col.value = !group && m_deployMode != 1 && record != nullptr && record->presetId != 0
                                ? record->presetId
                                : userId;
                continue;
            }
            if (c == objectIdCol) objectRecord = record;
            // A version written without its object, or with an id the target does not know, would
            // name another object.
            if (record == nullptr) return failNoNewId();
            if (record->newId == 0) {
                // A group may carry an object that has no id in the target, such as one to be
                // deleted. The column keeps its old value, and the flags are looked at after the
                // loop.
                if (c == objectIdCol && group) continue;
                return failNoNewId();
            }
            col.value = record->newId;
        }
        if (!group) {
            if (m_deployMode == 1)
                asgSetText(*row, commentsCol,
                           QvUString::format(qvGetMsg(22613).c_str(), m_subjectName.c_str(),
                                             sourceName.c_str(), m_startTime.c_str()));
            // The rest concerns groups only.
            continue;
        }
        // The first loop passes over columns of this kind when they have no sequence or hold 0, so
        // they are set in a walk of their own.
        for (int c = 0; c < n; ++c)
            if (asgColumnKind(cols[c]) == kAsgKindLastSaved) cols[c].value = m_startTimeUtc;
        asgSetText(*row, savedTextCol, m_startTime);
        bool deletion = false, dropRow = false;
        if (isShortcut) {
            // The deletion list is keyed by the old ids of the source, as in the copy. Folder is
            // compared separately in the loop, because several entries can be equal to the key.
            depGrpDelObj key(incoming[objectIdCol].value, 0, incoming[subjectCol].value, type, 1);
            auto it = std::lower_bound(m_dgrpDelShortcuts.begin(), m_dgrpDelShortcuts.end(), &key,
                                       [](const depGrpDelObj* a, const depGrpDelObj* b) { return *a < *b; });
            for (; it != m_dgrpDelShortcuts.end() && **it == key; ++it) {
                if ((*it)->folderId != key.folderId) continue;
                // The target side is searched by the new folder id. Without a version record, or
                // with a status of 9 or more, there is nothing to delete and the row is dropped.
                depGrpShrtObjInfo probe(cols[subjectCol].value, type);
                auto list = std::lower_bound(
                    m_dgrpShortcutLists.begin(), m_dgrpShortcutLists.end(), &probe,
                    [](const depGrpShrtObjInfo* a, const depGrpShrtObjInfo* b) { return *a < *b; });
                const depGrpObjVerInfo* version = nullptr;
                if (list != m_dgrpShortcutLists.end() && **list == probe) {
                    depGrpObjVerInfo versionKey(cols[subjectCol].value, cols[objectIdCol].value, 0, 0, 0);
                    auto v = std::lower_bound(
                        (*list)->versions.begin(), (*list)->versions.end(), &versionKey,
                        [](const depGrpObjVerInfo* a, const depGrpObjVerInfo* b) { return *a < *b; });
                    if (v != (*list)->versions.end() && **v == versionKey) version = *v;
                }
                if (version == nullptr || version->versionStatus >= 9) {
                    dropRow = true;
                } else {
                    (*it)->newObjectId = cols[objectIdCol].value;
                    (*it)->newFolderId = cols[subjectCol].value;
                    // The entry now carries the new ids, and the row is written as a deletion.
                    deletion = true;
                }
                // Only the first entry of the same folder counts.
                break;
            }
        } else if (objectRecord != nullptr && (objectRecord->idFlags & 0x80)) {
            // Deleted in the target already, or never there: nothing to write a deletion for.
            if ((objectRecord->idFlags & 0x100) || objectRecord->newId == 0)
                dropRow = true;
            else
                deletion = true;
        }
        if (dropRow) {
            // The slot stays as null, and the object is not counted as deployed.
            delete row;
            rows[r] = nullptr;
            continue;
        }
        // Message 22614 describes a deletion and 22615 an ordinary deployment; both take folder,
        // source repository and start time.
        asgSetText(*row, commentsCol,
                   QvUString::format(qvGetMsg(deletion ? 22614 : 22615).c_str(), m_subjectName.c_str(),
                                     sourceName.c_str(), m_startTime.c_str()));
        // A shortcut row names the object it points at, which this deployment need not have
        // written; only objects' own versions count as deployed.
        if (!isShortcut && objectRecord != nullptr && objectRecord->newId != 0)
            deployed.emplace_back(type, objectRecord->newId);
    }
    noteDeployedObjectIds(deployed);
    return 0;
}

// Adds the written objects to the per-type id lists without duplicates. The vector is sorted and
// thinned in place, so the caller's order is lost. From (23,7), (21,5), (21,3), (21,5) it makes
// (21,3), (21,5), (23,7), which gives type 21 the ids 3 and 5 and type 23 the id 7.
void TDeployManager::noteDeployedObjectIds(std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    const auto byId = [](const objIdVecElem* a, const objIdVecElem* b) { return a->id < b->id; };
    for (size_t from = 0; from < pairs.size();) {
        const uint32_t type = pairs[from].first;
        // After sorting, all pairs of one type lie together; from and to enclose them, and each
        // round handles one type.
        size_t to = from;
        while (to < pairs.size() && pairs[to].first == type) ++to;
        objIdVec probe(type);
        auto at = std::lower_bound(m_deployedObjIds.begin(), m_deployedObjIds.end(), &probe,
                                   [](const objIdVec* a, const objIdVec* b) { return *a < *b; });
        objIdVec* list = at != m_deployedObjIds.end() && (*at)->objectType == type ? *at : nullptr;
        // The first object of a type creates its list, which m_deployedObjIds then holds.
        if (list == nullptr) {
            list = new objIdVec(type);
            m_deployedObjIds.insert(list);
        }
        // Merged whole and inserted in ascending order, so that every insertion lands at the end
        // and a table of many objects costs n log n, not a shift per id.
        std::vector<objIdVecElem*> merged(list->ids.begin(), list->ids.end());
        // Marks where the ids known before end. The binary search below must stay in that part,
        // because the new ids are appended behind it and the whole is not in order until the
        // merge. New ids cannot repeat among themselves, since the pairs are unique.
        const auto old = static_cast<std::ptrdiff_t>(merged.size());
        for (size_t i = from; i < to; ++i) {
            objIdVecElem key{type, pairs[i].second};
            if (std::binary_search(merged.begin(), merged.begin() + old, &key, byId)) continue;
            merged.push_back(new objIdVecElem(key));
        }
        // Both parts are ascending, the old one from the list and the new one from the sorted
        // pairs, as the merge requires.
        std::inplace_merge(merged.begin(), merged.begin() + old, merged.end(), byId);
        // Only empties the list of pointers; the elements live on in merged and are put back in
        // the next step.
        list->ids.clear();
        for (objIdVecElem* e : merged) list->ids.insert(e);
        from = to;
    }
}
