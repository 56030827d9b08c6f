/*
 * Checks how a deployment rewrites buffered table rows so that ids of a source repository become
 * ids of the target. A test first fills the id pools, either directly with addNewId and
 * setIDFromMaps or from stored maps with readIDMaps, and describes the table's columns. It then
 * buffers rows with asgRow, runs assignNewIds for that table and reads the changed values from the
 * same rows. The last argument of assignNewIds selects a folder deployment (1) or a group
 * deployment (20). Rows belong to one table at a time, so they must be dropped before the next
 * table is buffered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/reptables.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depassign_test {

// The largest local id; anything above it belongs to the global range. A local id moves to the
// global range by adding this number, so 3 becomes 3 + 0x7FFFFFFF.
constexpr uint32_t kAsgTestGlobal = 0x7FFFFFFFu;

// Opens protected members of the manager to the tests. Apart from the destructor it overrides just
// the table lookup, so the id assignment under test is the manager's own code running on prepared
// column lists.
class AssignProbe : public TDeployManager {
  public:
    using TDeployManager::addNewId;
    using TDeployManager::assignNewIds;
    using TDeployManager::getInstanceType;
    using TDeployManager::getWidgetType;
    using TDeployManager::installTableAccesses;
    using TDeployManager::isSavedBefore;
    using TDeployManager::isShortcutValid;
    using TDeployManager::m_deployedObjIds;
    using TDeployManager::m_deployMode;
    using TDeployManager::m_dgrpDelShortcuts;
    using TDeployManager::m_dgrpInstances;
    using TDeployManager::m_dgrpNameLists;
    using TDeployManager::m_dgrpShortcutLists;
    using TDeployManager::m_dgrpVersions;
    using TDeployManager::m_localDepSubjects;
    using TDeployManager::m_mappletWidgets;
    using TDeployManager::m_nrParentCubes;
    using TDeployManager::m_nrParentMappings;
    using TDeployManager::m_nrParentTasks;
    using TDeployManager::m_rows;
    using TDeployManager::m_seqIdPools;
    using TDeployManager::m_startTime;
    using TDeployManager::m_startTimeUtc;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_subjectName;
    using TDeployManager::m_targetGlobalSubjects;
    using TDeployManager::m_targetLocalSubjects;
    using TDeployManager::parentIdsExist;
    using TDeployManager::prepareShortcutIds;
    using TDeployManager::readAllIDMaps;
    using TDeployManager::readIDMaps;
    using TDeployManager::saveIDMaps;
    using TDeployManager::setIDFromMaps;
    using TDeployManager::setNewId;

    // Runs before the base destructor, which therefore finds no buffered rows.
    ~AssignProbe() override { dropRows(); }
    // Catalogue fixtures stand in for the records of the tables they name.
    std::map<int, RepositTableInfo> catalogue;
    // Described tables take precedence and others use the manager's own record. The reference
    // points into the map, whose entries stay in place when more tables are added; describing a
    // table again replaces the contents of its entry.
    const RepositTableInfo& tableRecord(int tableId) const override {
        auto it = catalogue.find(tableId);
        return it != catalogue.end() ? it->second : TDeployManager::tableRecord(tableId);
    }
    // A fixture record: the columns of its SELECT text, texts marked with a leading '$'.
    void describe(int tableId, std::initializer_list<const char*> columns) {
        // For table 7 with SRC_ID, $SOURCE_NAME and TARGET_ID this builds "SELECT SRC_ID,
        // SOURCE_NAME, TARGET_ID FROM T7" and the lengths -1, 240, -1. The record starts zeroed,
        // so the length after the last column is 0.
        RepositTableInfo rec{};
        rec.tableId = tableId;
        std::string text = "SELECT ";
        int i = 0;
        for (const char* c : columns) {
            const bool isText = c[0] == '$';
            text += (i ? ", " : "") + std::string(isText ? c + 1 : c);
            rec.columnLength[i++] = isText ? 240 : -1;
        }
        text += " FROM T" + std::to_string(tableId);
        // The text is cut to the size of the record's buffer and always terminated, so a very long
        // column list would lose its end.
        std::snprintf(rec.selectText, sizeof(rec.selectText), "%s", text.c_str());
        catalogue[tableId] = rec;
    }
    // Counts integer columns only. With the three columns of table 7 above, TARGET_ID has index 1,
    // not 2, because the text between them is numbered separately. A name that is missing or
    // belongs to a text column gives -1.
    int column(int tableId, const char* name) { return integerColumnOf(tableRecord(tableId), name); }
    int textColumn(int tableId, const char* name) { return textColumnOf(tableRecord(tableId), name); }
    // An entry is identified by its old id together with its old parent id, so an entry stored
    // with a parent is not found under the default parent 0.
    sequenceIdInfo_t* find(int index, uint32_t oldId, uint32_t oldParentId = 0) {
        return m_seqIdPools[index]->idMap.find(oldId, oldParentId);
    }
    size_t entries(int index) { return m_seqIdPools[index]->idMap.entries(); }
    // Gives the first list of the kind, or null when the manager keeps none.
    depGrpObjInfo* names(uint32_t kind) {
        for (depGrpObjInfo* list : m_dgrpNameLists)
            if (list->objectType == kind) return list;
        return nullptr;
    }
    // Deletes the rows as well as their list, so pointers obtained from addRow or asgRow must not
    // be used afterwards. Resetting the pointer lets addRow begin a new list and makes a repeated
    // call harmless.
    void dropRows() {
        if (m_rows != nullptr) m_rows->clearAndDestroy();
        delete m_rows;
        m_rows = nullptr;
    }
    // Buffers one row per call; returns it.
    bindInfo_t* addRow(unsigned width, unsigned texts = 0) {
        // The list is created with the first row, so a test that buffers nothing leaves the
        // pointer null. The list owns the rows.
        if (m_rows == nullptr) m_rows = new RWTPtrOrderedVector<bindInfo_t>(4);
        auto* row = new bindInfo_t;
        row->init(width, texts, 0);
        row->intCount = width;
        row->charCount = texts;
        m_rows->append(row);
        return row;
    }
};

// One integer column of a fixture row: its position, value and descriptors.
struct AsgCol {
    int index;
    uint32_t value;
    // The sequence whose pool maps the value; 0 leaves the column out of the id mapping.
    int seq = 0;
    // Index of the column that holds the owner of this id, needed where an id is unique only
    // within its owner; -1 means there is none.
    short owner = -1;
    // Special handling in place of a plain id: 1 is a version, 3 the marked flag, 4 a reference
    // that must resolve, 5 the visibility, 6 the user and 7 the time of saving.
    short kind = 0;
    // Set to 1 where the column holds the row's own id, which is renewed and not just looked up.
    short ownId = 0;
};

// The width follows from the highest index named, so an entry such as {6, 0} is often there only
// to make the row seven columns wide. If two entries name the same column, the later one wins. The
// row is owned by the probe and goes with dropRows.
bindInfo_t* asgRow(AssignProbe& m, std::initializer_list<AsgCol> cols,
                   std::initializer_list<const char16_t*> texts = {}) {
    int width = 1;
    for (const AsgCol& c : cols) width = std::max(width, c.index + 1);
    bindInfo_t* row = m.addRow(static_cast<unsigned>(width), static_cast<unsigned>(texts.size()));
    int t = 0;
    for (const char16_t* text : texts) row->charCols[t++].set(text);
    for (const AsgCol& c : cols) {
        intParams_t& p = row->intCols[c.index];
        p.value = c.value;
        p.bindInfo = c.seq;
        // The descriptors do not follow the order of AsgCol: bind4 takes the own-id mark and bind5
        // the kind.
        p.bind3 = c.owner;
        p.bind4 = c.ownId;
        p.bind5 = c.kind;
    }
    return row;
}

// Builds one stored map row. The two extra values matter for transformations and instances, where
// they hold a related id and a widget type; zeros mean that there is no such information.
TIdPool asgMapRow(uint32_t seq, uint32_t oldId, uint32_t newId, uint32_t oldParent = 0,
                  uint32_t newParent = 0, uint32_t extra1 = 0, uint32_t extra2 = 0) {
    TIdPool row(seq, oldId);
    row.newId = newId;
    row.oldParentId = oldParent;
    row.newParentId = newParent;
    row.auxValue = extra1;
    row.auxType = extra2;
    return row;
}

// Nothing but the id is set, since the columns are found through the table record of that id.
TableInfo_t asgTable(int id) {
    TableInfo_t t{};
    t.tableId = id;
    return t;
}

// Each test starts with empty pools, two repositories and no buffered rows. The manager is
// declared last and so is destroyed while both repositories still exist.
class DepAssignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first text has no arguments and is compared whole; the second shows its five
        // arguments in order.
        qvSetMsgText(12405, u"12405");
        qvSetMsgText(22616, u"22616 %s %s %u %s %s");
        // New ids drawn from the target start at 900. The mapped ids used in most tests are lower,
        // so a drawn id can be told from a looked-up one.
        tgt.useSequences(900);
        // The manager needs both repositories before it can read maps or draw ids, so a failure
        // here ends the test at once.
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
    }
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
    AssignProbe m;
};

// Covers which stored rows are accepted, and how ids change when source and target are global
// repositories.
TEST_F(DepAssignTest, StoredMapRowsEnterTheirPoolsOrAreSkipped) {
    struct Case {
        TIdPool row;
        int srcGlobal, tgtGlobal;
        int index;  // pool expected to hold the entry, 0 when the row is skipped
        uint32_t oldId, oldParent, newId, newParent;
    };
    // Sequence 10000 shares pool 57. Rows are skipped for an old id of 0, for an old or new id
    // above the local range, and for the listed sequences that are not loaded from stored maps.
    // With both repositories global, ids move up by 0x7FFFFFFF: for sequence 1 the id itself
    // moves, for sequence 57 just the parent, and a parent of 0 stays 0.
    const Case cases[] = {
        {asgMapRow(57, 4, 40, 9, 90), 0, 0, 57, 4, 9, 40, 90},
        {asgMapRow(10000, 4, 40, 9, 90), 0, 0, 57, 4, 9, 40, 90},
        {asgMapRow(1, 0, 40), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(7, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(18, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(30, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(37, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(44, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(54, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(56, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(1, kAsgTestGlobal + 1, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(1, 3, kAsgTestGlobal + 1), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(62, 3, 30), 0, 0, 0, 0, 0, 0, 0},
        {asgMapRow(1, 3, 30), 1, 1, 1, 3 + kAsgTestGlobal, 0, 30 + kAsgTestGlobal, 0},
        {asgMapRow(57, 3, 30, 8, 80), 1, 1, 57, 3, 8 + kAsgTestGlobal, 30, 80 + kAsgTestGlobal},
        {asgMapRow(57, 3, 30), 1, 1, 57, 3, 0, 30, 0},
    };
    for (const Case& c : cases) {
        AssignProbe p;
        // The output pointer starts with a value that is neither null nor an entry, so a skipped
        // row must set it to null actively. It is not followed before the call replaces it.
        sequenceIdInfo_t* out = reinterpret_cast<sequenceIdInfo_t*>(&p);
        EXPECT_EQ(p.setIDFromMaps(c.row, c.srcGlobal, c.tgtGlobal, 0, &out), 0) << c.row.seqType;
        size_t total = 0;
        // Counting over all pools shows that the entry is in the expected pool and in no other.
        for (int i = 1; i < 62; ++i) total += p.entries(i);
        EXPECT_EQ(total, c.index ? 1u : 0u) << c.row.seqType << " " << c.row.oldId;
        if (c.index == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        sequenceIdInfo_t* e = p.find(c.index, c.oldId, c.oldParent);
        ASSERT_NE(e, nullptr) << c.row.seqType;
        EXPECT_EQ(out, e);
        EXPECT_EQ(e->newId, c.newId);
        EXPECT_EQ(e->newParentId, c.newParent);
        // Bits 1 and 4 together mark an entry as loaded from a stored map.
        EXPECT_EQ(e->idFlags & 5u, 5u);
        // The old parent must be recorded too, so that later code can ask whether a parent has any
        // mapped children.
        if (c.oldParent != 0) EXPECT_EQ(p.parentIdsExist(c.index, c.oldParent), 1);
    }
}

// A second row for the same old id never adds an entry or changes its new id. With mode 1 it sets
// the mark 0x20 and may leave a preset id: a stored 10 and a loaded 11 give preset 11, while an
// equal id gives none. In pool 12 the loaded ids 0 and 1 give none either, but 2 does. Mode 0
// leaves the entry as it was.
TEST_F(DepAssignTest, LoadingAnExistingEntryMarksOrKeepsIt) {
    struct Case {
        int index;
        uint32_t storedNew, loadedNew;
        int mode;
        uint32_t flags20, preset;
    };
    const Case cases[] = {
        {1, 10, 11, 1, 0x20, 11}, {1, 10, 10, 1, 0x20, 0}, {12, 10, 1, 1, 0x20, 0},
        {12, 10, 0, 1, 0x20, 0},  {12, 10, 2, 1, 0x20, 2}, {1, 10, 11, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.setIDFromMaps(asgMapRow(c.index, 5, c.storedNew), 0, 0, 0), 0);
        EXPECT_EQ(p.setIDFromMaps(asgMapRow(c.index, 5, c.loadedNew), 0, 0, c.mode), 0);
        EXPECT_EQ(p.entries(c.index), 1u);
        sequenceIdInfo_t* e = p.find(c.index, 5);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->idFlags & 0x20, c.flags20) << c.index << " " << c.loadedNew;
        EXPECT_EQ(e->presetId, c.preset) << c.index << " " << c.loadedNew;
        EXPECT_EQ(e->newId, c.storedNew);
    }
}

// The first row for transformation 50 decides: 700 and 44 stay although a later row says 701 and
// 45. Transformation 20 has zeros as extra values, so no type is recorded and the answer is -1.
TEST_F(DepAssignTest, TransformationRowsWithExtraIdsRecordTheirType) {
    ASSERT_EQ(m.setIDFromMaps(asgMapRow(28, 50, 500, 0, 0, 700, 44), 0, 0, 0), 0);
    ASSERT_EQ(m.setIDFromMaps(asgMapRow(28, 50, 500, 0, 0, 701, 45), 0, 0, 0), 0);
    ASSERT_EQ(m.setIDFromMaps(asgMapRow(28, 20, 200, 0, 0, 0, 0), 0, 0, 0), 0);
    uint32_t prop = 0;
    EXPECT_EQ(m.getWidgetType(50, prop), 44);
    EXPECT_EQ(prop, 700u);
    EXPECT_EQ(m.getWidgetType(20, prop), -1);
}

// Folder deployment: the column walk of a table without recipe.
TEST_F(DepAssignTest, FolderColumnsFollowTheirKindAndCopyMode) {
    struct Case {
        int mode;
        AsgCol col;
        uint32_t expected;
    };
    // Only id 5 of sequence 1 is known, so a column that turns into 55 can have come from this map
    // alone.
    EXPECT_EQ(m.addNewId(1, 5, 55, 0, 0, 0), 0);
    const Case cases[] = {
        {0, {0, 9, 7}, 0},         // VERSIONID
        {1, {0, 4, 0, 1, 1}, 1},   // version column, copy mode 1
        {0, {0, 4, 0, 1, 1}, 4},   // copy modes 0 and 9 keep it
        {9, {0, 4, 0, 1, 1}, 4},   //
        {0, {0, 0, 1}, 0},         // a zero id is never mapped
        {0, {0, 0, 1, -1, 4}, 0},  // nor a required one
        {0, {0, 5, 1}, 55},        // a mapped id
        {0, {0, 1, 0, -1, 3}, 0},  // marked flag of a folder deployment
        {0, {0, 2, 0, -1, 5}, 2},  // visibility stays
    };
    for (const Case& c : cases) {
        // The mode affects the version column: mode 1 makes a copy that starts at version 1, while
        // 0 and 9 keep the number, here 4.
        m.m_deployMode = c.mode;
        // The entry for column 1 widens the row. The column under test comes after it and always
        // stands at index 0.
        bindInfo_t* row = asgRow(m, {{1, 0}, c.col});
        const TableInfo_t t = asgTable(2);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << c.col.value;
        EXPECT_EQ(row->intCols[0].value, c.expected) << c.mode << " " << c.col.value << " " << c.col.seq;
        m.dropRows();
    }
}

// In a group deployment these columns do not keep the source's values: marked becomes 1,
// visibility 2, the save time is the start of the deployment and the user is the one connected to
// the target.
TEST_F(DepAssignTest, GroupBookkeepingColumnsTakeFreshValues) {
    m.m_startTimeUtc = 123456;
    tgt.setUser(new TRepUser(77, u"deployer"));
    bindInfo_t* row = asgRow(m, {{0, 0, 0, -1, 3}, {1, 0, 0, -1, 5}, {2, 9, 0, -1, 7}, {3, 9, 0, -1, 6}});
    const TableInfo_t t = asgTable(2);
    ASSERT_EQ(m.assignNewIds(&t, 0, 20), 0);
    EXPECT_EQ(row->intCols[0].value, 1u);
    EXPECT_EQ(row->intCols[1].value, 2u);
    EXPECT_EQ(row->intCols[2].value, m.m_startTimeUtc);
    EXPECT_EQ(row->intCols[3].value, 77u);
}

TEST_F(DepAssignTest, UnmappedIdFailsButNullableServerAndTargetColumnsMayEmpty) {
    // A target that cannot reserve ids. An unmapped id would otherwise simply receive a new one,
    // and the failure could not be seen.
    TRefRepository dry{u"dry"};
    dry.setResult("reserveSequenceIds", -1);
    struct Case {
        int table;
        const char* column;
        int seq;
        int result;
    };
    // Without a map and without new ids the outcome depends on the column: TARGET_ID of table 7
    // and SERVER_ID of tables 78 and 80 may become 0, while a source or workflow id fails the
    // table.
    const Case cases[] = {
        {2, "SRC_ID", 1, -1},     {7, "TARGET_ID", 4, 0}, {80, "SERVER_ID", 30, 0},
        {78, "SERVER_ID", 30, 0}, {7, "SRC_ID", 1, -1},   {80, "WORKFLOW_ID", 42, -1},
    };
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &dry), 0);
        p.describe(2, {"SRC_ID"});
        p.describe(7, {"SRC_ID", "$SOURCE_NAME", "TARGET_ID"});
        p.describe(78, {"INSTANCE_ID", "SERVER_ID"});
        p.describe(80, {"WORKFLOW_ID", "SERVER_ID"});
        const int col = p.column(c.table, c.column);
        ASSERT_GE(col, 0);
        bindInfo_t* row = asgRow(p, {{col, 6, c.seq}, {2, 0}});
        const TableInfo_t t = asgTable(c.table);
        EXPECT_EQ(p.assignNewIds(&t, 0, 1), c.result) << c.table << " " << c.column;
        if (c.result == 0) {
            EXPECT_EQ(row->intCols[col].value, 0u);
        } else {
            // The failure must leave both the error number and the text, since callers see just -1
            // as the result.
            EXPECT_EQ(p.getAppErrNo(), 220u);
            EXPECT_EQ(p.getAppErrMsg(), QvUString(u"12405"));
        }
    }
}

// Special steps for a table look up their columns by name in the table record. If IS_DEFAULT is
// missing, or is a text where an integer is needed, the table fails instead of a wrong column
// being changed.
TEST_F(DepAssignTest, RecipeColumnsComeFromTheCatalogueEntryOrFailTheTable) {
    struct Case {
        std::initializer_list<const char*> columns;
        int result;
    };
    const Case cases[] = {
        {{"CONFIG_ID", "$CONFIG_NAME", "VERSION_NUMBER", "IS_DEFAULT"}, 0},
        {{"CONFIG_ID", "$CONFIG_NAME", "VERSION_NUMBER"}, -1},
        {{"CONFIG_ID", "VERSION_NUMBER", "$IS_DEFAULT"}, -1},  // not an integer column
    };
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        p.describe(89, c.columns);
        asgRow(p, {{0, 1}, {1, 1}, {2, 1}});
        const TableInfo_t t = asgTable(89);
        EXPECT_EQ(p.assignNewIds(&t, 0, 20), c.result);
        if (c.result != 0) {
            EXPECT_EQ(p.getAppErrNo(), 220u);
            // The message has to name the column and the table, which is what a maintainer needs
            // to find the record that does not fit.
            const std::u16string text = p.getAppErrMsg().c_str();
            EXPECT_NE(text.find(u"IS_DEFAULT"), std::u16string::npos);
            EXPECT_NE(text.find(repTableName(89).c_str()), std::u16string::npos);
        }
    }
}

// A table whose catalogue entry lists no columns has its rows as the host laid them out; the
// recipe finds its columns there, and the row's own id is renewed.
TEST_F(DepAssignTest, RecipeColumnsOfATableWithoutAColumnListComeFromTheRowLayout) {
    // The positions come from the row layout and not from a column list, so the test asks for them
    // instead of fixing numbers. The last column is included to give the row its full width.
    const int idColumn = deployRowColumn(17, "WIDGET_ID"), typeColumn = deployRowColumn(17, "WIDGET_TYPE");
    const int last = deployRowWidth(17) - 1;
    ASSERT_GE(idColumn, 0);
    ASSERT_GE(typeColumn, 0);
    // States the condition of the test: a first length of 0 means that the record lists no
    // columns. If the catalogue ever gains a list for this table, the test no longer covers this
    // path.
    ASSERT_EQ(RepTableInfo[17].columnLength[0], 0);
    bindInfo_t* row = asgRow(m, {{idColumn, 5, 28, -1, 0, 1}, {typeColumn, 5}, {last, 0}});
    const TableInfo_t t = asgTable(17);
    ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << m.getAppErrMsg().toUtf8();
    // Id 5 has no map entry and is the row's own id, so it is drawn from the target, whose ids
    // start at 900. The type next to it happens to be 5 as well and must not change.
    EXPECT_GE(row->intCols[idColumn].value, 900u);
    EXPECT_EQ(row->intCols[typeColumn].value, 5u);
}

// The definitions' catalogue text names each column with its table; lookups use the bare name.
TEST_F(DepAssignTest, ColumnsNamedWithTheirTableAreFoundByTheirOwnName) {
    // Integer and text columns are numbered separately, so DBDID and SRCNAM both have index 0.
    // DBDNAM is found as text but not as an integer, and the table name that precedes the columns
    // is not itself taken for one.
    const struct {
        const char* name;
        bool text;
        int index;
    } cases[] = {
        {"DBDID", false, 0}, {"ROOTID", false, 2},  {"VERSION_NUMBER", false, 8}, {"SRCNAM", true, 0},
        {"DBDNAM", true, 1}, {"DBDNAM", false, -1}, {"OPB_DBD", false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text ? m.textColumn(1, c.name) : m.column(1, c.name), c.index) << c.name;
}

// A packed pair of instance ids: a mapplet instance in mapping 100, and an instance inside that
// mapplet, whose own mapping is 700.
TEST_F(DepAssignTest, PackedInstanceIdsMapEachHalfInPlace) {
    // The upper 16 bits hold one instance id and the lower 16 bits the other, so 0x00030005 is the
    // pair 3 and 5.
    constexpr uint32_t kMapping = 100, kMappletMapping = 700, kMapplet = 50;
    struct Half {
        uint32_t owner, oldId, newId;
    };
    // The old ids 3 and 5 exist in both mappings with different new ids. Looking up a half under
    // the wrong mapping would therefore give a visibly wrong number.
    const Half halves[] = {
        {kMapping, 3, 13}, {kMappletMapping, 5, 15}, {kMapping, 5, 25}, {kMappletMapping, 3, 23}};
    // Links mapplet 50 to its own mapping 700, which is how the second half of a pair finds its
    // owner.
    ASSERT_EQ(m.setIDFromMaps(asgMapRow(28, kMapplet, 500, 0, 0, kMappletMapping, 44), 0, 0, 0), 0);
    // Each instance row also names mapplet 50 and type 44, so an instance of the outer mapping
    // leads to the mapplet and on to mapping 700.
    for (const Half& h : halves)
        ASSERT_EQ(
            m.setIDFromMaps(asgMapRow(10001, h.oldId, h.newId, h.owner, h.owner + 1, kMapplet, 44), 0, 0, 0),
            0);
    // Reads the expected id from the same table that filled the maps, so the cases cannot drift
    // from it; an unknown pair gives 0.
    auto newOf = [&](uint32_t owner, uint32_t id) {
        for (const Half& h : halves)
            if (h.owner == owner && h.oldId == id) return h.newId;
        return 0u;
    };
    struct Case {
        int table;
        uint32_t owner, value, expected;
    };
    // In table 28 the upper half belongs to the row's mapping: 3 becomes 13 and 5 becomes 15,
    // giving 0x000D000F. In table 21 the halves are reversed: 23 and 25 give 0x00170019. A value
    // below 0x10000 is a single id, so 3 becomes 13.
    const Case cases[] = {
        {28, kMapping, 0x00030005, newOf(kMapping, 3) << 16 | newOf(kMappletMapping, 5)},
        {21, kMapping, 0x00030005, newOf(kMappletMapping, 3) << 16 | newOf(kMapping, 5)},
        {28, 999, 0x00030005, 0x00030005},  // the owner has no new ids
        {28, 999, 7, 7},
        {28, kMapping, 3, newOf(kMapping, 3)},
    };
    m.describe(21, {"MAPPING_ID", "VERSION_NUMBER", "INSTANCE_IDS"});
    m.describe(28, {"MAPPING_ID", "VERSION_NUMBER", "INSTANCE_IDS", "FROM_INSTANCE_ID", "TO_INSTANCE_ID",
                    "FROM_FIELD_ID", "TO_FIELD_ID"});
    for (const Case& c : cases) {
        const int owner = m.column(c.table, "MAPPING_ID"), vn = m.column(c.table, "VERSION_NUMBER");
        const int packed = m.column(c.table, "INSTANCE_IDS");
        // The packed column names the index of MAPPING_ID as its owner column, and the value found
        // there decides the mapping in which the ids are looked up.
        bindInfo_t* row = asgRow(
            m, {{vn, 0}, {owner, c.owner}, {packed, c.value, 10001, static_cast<short>(owner)}, {6, 0}});
        const TableInfo_t t = asgTable(c.table);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << c.table;
        EXPECT_EQ(row->intCols[packed].value, c.expected) << c.table << " " << c.value;
        m.dropRows();
    }
}

// The shortcut type of an instance tells in which range its widget id is meant, and it must change
// when the new id lies in the other range.
TEST_F(DepAssignTest, ShortcutInstancesMoveBetweenIdRanges) {
    m.describe(92,
               {"SESSION_ID", "MAPPING_ID", "WIDGET_ID", "WIDGET_TYPE", "SHORTCUT_TYPE", "MAPPLET_MAP_ID"});
    const int widget = m.column(92, "WIDGET_ID"), type = m.column(92, "WIDGET_TYPE");
    const int shortcut = m.column(92, "SHORTCUT_TYPE"), mapping = m.column(92, "MAPPING_ID");
    EXPECT_EQ(m.addNewId(1, 5 + kAsgTestGlobal, 4321, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(1, 6, kAsgTestGlobal + 9, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(21, 8, 88, 0, 0, 0), 0);
    struct Case {
        uint32_t widgetId, shortcutType, newWidget, newShortcutType;
    };
    // In the first case id 5 with shortcut type 3 is looked up as 5 + 0x7FFFFFFF and becomes the
    // local id 4321, so the type turns into 2. In the second case the global id is looked up as 6
    // and its new id is global, so type 1 turns into 3.
    const Case cases[] = {{5, 3, 4321, 2}, {6 + kAsgTestGlobal, 1, kAsgTestGlobal + 9, 3}};
    for (const Case& c : cases) {
        // The column is described with sequence 28, but widget type 1 is a source, so the entries
        // of sequence 1 are used.
        bindInfo_t* row =
            asgRow(m, {{widget, c.widgetId, 28}, {type, 1}, {shortcut, c.shortcutType}, {mapping, 8}});
        const TableInfo_t t = asgTable(92);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << m.getAppErrNo();
        EXPECT_EQ(row->intCols[widget].value, c.newWidget);
        EXPECT_EQ(row->intCols[shortcut].value, c.newShortcutType);
        m.dropRows();
    }
}

// The default flag is cleared for version 1 and kept for version 2, so the version must be read
// before the flag is decided.
TEST_F(DepAssignTest, SessionConfigurationAtVersionOneIsNotTheDefault) {
    m.describe(89, {"CONFIG_ID", "$CONFIG_NAME", "VERSION_NUMBER", "IS_DEFAULT"});
    const int version = m.column(89, "VERSION_NUMBER"), isDefault = m.column(89, "IS_DEFAULT");
    for (uint32_t v : {1u, 2u}) {
        bindInfo_t* row = asgRow(m, {{version, v}, {isDefault, 1}});
        const TableInfo_t t = asgTable(89);
        ASSERT_EQ(m.assignNewIds(&t, 0, 20), 0);
        EXPECT_EQ(row->intCols[isDefault].value, v < 2 ? 0u : 1u) << v;
        m.dropRows();
    }
}

// A folder's new id is found under kind 1 for mapped folders. An unmapped folder or another kind
// returns -1 and also reports an assertion.
TEST_F(DepAssignTest, FolderLookupAnswersOnlyForMappedFolders) {
    EXPECT_EQ(m.setNewId(6, 4, 44), 0);
    RefAssertScope asserts;
    struct Case {
        int kind;
        uint32_t oldId;
        int result;
        uint32_t newId;
    };
    const Case cases[] = {{1, 4, 0, 44}, {1, 5, -1, 0}, {3, 4, -1, 0}};
    for (const Case& c : cases) {
        // Starts with a value that is no valid answer, which shows that a failed lookup sets the
        // result to 0 instead of leaving it alone.
        uint32_t out = 99;
        EXPECT_EQ(m.findNewId(c.kind, c.oldId, out), c.result) << c.kind << " " << c.oldId;
        EXPECT_EQ(out, c.newId);
    }
    // Two of the three lookups fail, and each must have reported exactly once.
    EXPECT_EQ(asserts.reports().size(), 2u);
}

// Stored maps of source folder 5 inside target folder 9.
class DepAssignMapsTest : public DepAssignTest {
  protected:
    void SetUp() override {
        DepAssignTest::SetUp();
        // A stored map is read into a target folder the manager already knows, so folder 9 has to
        // be in its list before readIDMaps is called for it.
        auto* target = new existingSubjectInfo_t;
        target->id = 9;
        m.m_targetLocalSubjects.append(target);
        source.id = 5;
        // The rows and the list of their sequences are supplied separately and must agree; here
        // they hold one source and one transformation.
        tgt.deployData().idMapRows = {asgMapRow(1, 3, 33), asgMapRow(28, 4, 44)};
        tgt.deployData().idMapSequences = {1, 28};
    }
    int fetches() {
        // Searching backwards from position 0 tests for a prefix, and each match adds 1. The call
        // list grows over the whole test, so a case that counts its own fetches has to clear it
        // first.
        int n = 0;
        for (const std::string& call : tgt.deployData().calls) n += call.rfind("fetchIdMaps", 0) == 0;
        return n;
    }
    subjectInfo_t source;
};

TEST_F(DepAssignMapsTest, StoredRowsLoadAndCachedPartialMapsServeOnlyPartialReads) {
    struct Case {
        int cached;  // 0 none, 1 complete, 2 read partial
        int mode;
        int fetched;
        uint32_t newIdOf3;
    };
    // Stored rows map 3 to 33 and cached ones to 77, so the new id shows where the map came from.
    // A complete cached map serves a full read (mode 1). A partial one serves only a partial read
    // (mode 0), and a full read has to fetch again.
    const Case cases[] = {{0, 0, 1, 33}, {0, 1, 1, 33}, {1, 1, 0, 77}, {2, 0, 0, 77}, {2, 1, 1, 33}};
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        auto* target = new existingSubjectInfo_t;
        target->id = 9;
        if (c.cached) {
            // The cached map belongs to source folder 5, the folder being read. Its rows and the
            // set of sequences they cover are entered together.
            auto* map = new existingSubjIdMap(5, 0);
            map->pools.insert(new TIdPool(asgMapRow(1, 3, 77)));
            map->ids.insert(1);
            // Marks the map as partial, which is the property that decides whether a full read may
            // use it.
            map->readForCheck = c.cached == 2;
            target->idMaps.append(map);
        }
        p.m_targetLocalSubjects.append(target);
        tgt.deployData().calls.clear();
        ASSERT_EQ(p.readIDMaps(&source, 9, 0, 0, c.mode), 0);
        EXPECT_EQ(fetches(), c.fetched) << c.cached << " " << c.mode;
        // The last number of the recorded call is 1 for a partial read and 0 for a full one, so
        // the mode reaches the target inverted.
        if (c.fetched)
            EXPECT_EQ(tgt.deployData().calls.back(), "fetchIdMaps 5 9 " + std::to_string(c.mode == 0));
        sequenceIdInfo_t* e = p.find(1, 3);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->newId, c.newIdOf3) << c.cached << " " << c.mode;
    }
}

// Loading the same rows again finds the existing entries, so both pools still hold one entry each.
TEST_F(DepAssignMapsTest, ReadingTwiceAddsNoDuplicatesAndFailuresCarryTheirError) {
    ASSERT_EQ(m.readIDMaps(&source, 9, 0, 0, 0), 0);
    ASSERT_EQ(m.readIDMaps(&source, 9, 0, 0, 0), 0);
    EXPECT_EQ(m.entries(1), 1u);
    EXPECT_EQ(m.entries(28), 1u);

    // The next read still goes to the target, and its failure is passed on with the target's own
    // error number, 17.
    tgt.deployData().results["fetchIdMaps"] = -1;
    tgt.deployData().errNo = 17;
    EXPECT_EQ(m.readIDMaps(&source, 9, 0, 0, 0), -1);
    EXPECT_EQ(m.getAppErrNo(), 17u);

    // Folder 9 is now known as a global folder too, so the read gets past that lookup. It then
    // fails because no global repository was installed, with the manager's own error 220 and a
    // text.
    auto* global = new existingSubjectInfo_t;
    global->id = 9;
    m.m_targetGlobalSubjects.append(global);
    EXPECT_EQ(m.readIDMaps(&source, 9, 0, 1, 0), -1);  // no global access
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_FALSE(m.getAppErrMsg().isEmpty());
}

// Sequences the host names beside its map rows that no id pool here keeps are passed over, as
// their rows are: the known ones still load, and nothing is reported as misuse.
TEST_F(DepAssignMapsTest, SequencesWithoutAPoolArePassedOver) {
    // Sequence 70 comes with a row, 20000 with its number only. Both lie outside the pools, so
    // using either as an index would reach past them.
    tgt.deployData().idMapRows.push_back(asgMapRow(70, 5, 55));
    tgt.deployData().idMapSequences = {1, 28, 70, 20000};
    RefAssertScope assertions;
    ASSERT_EQ(m.readIDMaps(&source, 9, 0, 0, 0), 0);
    EXPECT_EQ(m.entries(1), 1u);
    EXPECT_EQ(m.entries(28), 1u);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST_F(DepAssignMapsTest, AllDependentFoldersLoadUnlessSameOrOutOfDate) {
    struct Case {
        int sameFolder, outOfDate, matched, fetched;
    };
    // A folder's maps are read if it has a match in the target, is not the target folder itself
    // and is not out of date. Each of the last three cases breaks one of these conditions.
    const Case cases[] = {{0, 0, 1, 1}, {1, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        auto* target = new existingSubjectInfo_t;
        target->id = 9;
        p.m_targetLocalSubjects.append(target);
        auto* folder = new subjectInfo_t;
        folder->id = 5;
        // A match id of 0 means that the folder has no counterpart in the target, so there are no
        // maps to read.
        folder->matchId = c.matched ? 9 : 0;
        folder->isSameFolder = c.sameFolder;
        folder->isOutOfDate = c.outOfDate;
        p.m_localDepSubjects.append(folder);
        tgt.deployData().calls.clear();
        ASSERT_EQ(p.readAllIDMaps(), 0);
        EXPECT_EQ(fetches(), c.fetched);
        // Exactly when a fetch took place does pool 1 hold an entry.
        EXPECT_EQ(p.entries(1), static_cast<size_t>(c.fetched));
    }
    tgt.deployData().calls.clear();
    // Saving passes the target folder's id on to the target repository, which stores the maps.
    EXPECT_EQ(m.saveIDMaps(9), 0);
    EXPECT_EQ(tgt.deployData().calls.back(), "storeIdMaps 9");
}

// Each sequence maps old id 5 to 500 plus the sequence, so the new id tells the sequence used.
TEST_F(DepAssignTest, SequenceCallbacksPickTheSequenceFromTheRow) {
    for (int seq : {1, 2, 4, 5, 12, 28, 31, 42})
        EXPECT_EQ(m.addNewId(seq, 5, 500u + static_cast<uint32_t>(seq), 0, 0, 0), 0);
    struct Case {
        int table;
        std::initializer_list<const char*> columns;
        const char* mapped;
        const char* typeColumn;
        uint32_t type;
        int expectedSeq;
    };
    // Expected sequences by the type found in the row. In table 17, for example, WIDGET_PROP means
    // a mapping for type 44, so id 5 becomes 512, but a source for type 14, which gives 501. In
    // table 52 the same type leads to different sequences for the object and for its field.
    const Case cases[] = {
        {17, {"WIDGET_ID", "WIDGET_PROP", "WIDGET_TYPE"}, "WIDGET_PROP", "WIDGET_TYPE", 44, 12},
        {17, {"WIDGET_ID", "WIDGET_PROP", "WIDGET_TYPE"}, "WIDGET_PROP", "WIDGET_TYPE", 14, 1},
        {17, {"WIDGET_ID", "WIDGET_PROP", "WIDGET_TYPE"}, "WIDGET_PROP", "WIDGET_TYPE", 3, 28},
        {76, {"OBJECT_ID", "OBJECT_TYPE"}, "OBJECT_ID", "OBJECT_TYPE", 2, 4},
        {76, {"OBJECT_ID", "OBJECT_TYPE"}, "OBJECT_ID", "OBJECT_TYPE", 21, 12},
        {55, {"OBJECT_ID", "OBJECT_TYPE", "OBJECT_SUBTYPE"}, "OBJECT_ID", "OBJECT_TYPE", 24, 4},
        {55, {"OBJECT_ID", "OBJECT_TYPE", "OBJECT_SUBTYPE"}, "OBJECT_ID", "OBJECT_TYPE", 25, 1},
        {52, {"OBJECT_ID", "OBJECT_TYPE", "FIELD_ID"}, "FIELD_ID", "OBJECT_TYPE", 2, 5},
        {52, {"OBJECT_ID", "OBJECT_TYPE", "FIELD_ID"}, "OBJECT_ID", "OBJECT_TYPE", 1, 1},
        {73, {"OBJECT_ID", "OBJECT_TYPE", "USER_ID", "USER_TYPE"}, "USER_ID", "USER_TYPE", 1, 31},
        {161, {"SOURCE_ID", "SOURCE_TYPE"}, "SOURCE_ID", "SOURCE_TYPE", 1, 1},
        {161, {"SOURCE_ID", "SOURCE_TYPE"}, "SOURCE_ID", "SOURCE_TYPE", 7, 28},
        {157, {"OBJECT_ID", "OBJECT_TYPE"}, "OBJECT_ID", "OBJECT_TYPE", 1, 1},
        {56, {"OBJECT_ID", "OBJECT_TYPE"}, "OBJECT_ID", "OBJECT_TYPE", 2, 4},
    };
    for (const Case& c : cases) {
        m.describe(c.table, c.columns);
        const int mapped = m.column(c.table, c.mapped), type = m.column(c.table, c.typeColumn);
        // The mapped column is always described with sequence 28, so any other result shows that
        // the row's type took precedence. The first entry sets the width and is overwritten if one
        // of the others names the same column.
        bindInfo_t* row =
            asgRow(m, {{static_cast<int>(c.columns.size()) - 1, 1}, {mapped, 5, 28}, {type, c.type}});
        // Table 73 has two type columns and the case describes only the user's, so the object's
        // type is filled in here, before the assignment.
        if (c.table == 73) row->intCols[m.column(73, "OBJECT_TYPE")].value = 74;
        const TableInfo_t t = asgTable(c.table);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << c.table;
        EXPECT_EQ(row->intCols[mapped].value, 500u + static_cast<uint32_t>(c.expectedSeq))
            << c.table << " " << c.mapped << " type " << c.type;
        m.dropRows();
    }
}

// The report callback is a plain function without a data argument, so what it receives has to be
// kept in a global list.
std::vector<std::u16string> g_asgReports;

// Keeps texts reported with code 201 and ignores everything else. The cast gives null for a
// missing payload or one of another class, so both are passed over.
int asgRecordReport(short code, int, TObject* payload, TRepositoryBase*, TObject*&) {
    if (auto* text = dynamic_cast<QvUStringObj*>(payload); text != nullptr && code == 201)
        g_asgReports.push_back(text->getVal().c_str());
    return 0;
}

TEST_F(DepAssignTest, UnresolvedRequiredReferenceOfAGroupNamesBothObjects) {
    g_asgReports.clear();
    // The callback is set for the whole process, which is why the test clears its list before and
    // removes the callback at the end.
    setDeployMessageFP(&asgRecordReport);
    m.describe(88, {"SESSION_ID", "MAPPING_ID"});
    // The missing mapping is not in the group, so its name must be fetched from the source
    // repository by type 21 and id 7.
    src.deployData().objectNames[{21, 7}] = u"m_orders";
    // The row's own object is named from the group's version list, where session 3 of type 68 is
    // called s_orders.
    m.m_dgrpVersions = new RWTPtrOrderedVector<TRepVersionProps>(2);
    auto* session = new TRepVersionProps;
    session->setObjectId(3);
    session->setObjectType(68);
    session->setSubjectId(9);
    session->setObjectName(u"s_orders");
    m.m_dgrpVersions->append(session);
    struct Case {
        uint32_t mappedTo;  // new id of mapping 7, 0 when neither deployed nor in the target
        int result;
    };
    // The unresolved case must run first, because the map entry added by the second stays in the
    // manager.
    for (const Case& c : {Case{0, -1}, Case{70, 0}}) {
        if (c.mappedTo) EXPECT_EQ(m.addNewId(12, 7, c.mappedTo, 0, 0, 0), 0);
        // Kind 4 marks a reference that must resolve. The target could supply a new id, but that
        // id would name no existing mapping, so the table fails instead of drawing one.
        bindInfo_t* row = asgRow(m, {{0, 3}, {1, 7, 12, -1, 4}});
        const TableInfo_t t = asgTable(88);
        ASSERT_EQ(m.assignNewIds(&t, 0, 20), c.result);
        if (c.result == 0) {
            EXPECT_EQ(row->intCols[1].value, c.mappedTo);
            continue;
        }
        // The arguments appear in the order of the message: type, name and id of the missing
        // object, then type and name of the object that refers to it.
        const std::u16string expected = u"22616 Mapping m_orders 7 Session s_orders";
        EXPECT_EQ(std::u16string(m.getAppErrMsg().c_str()), expected);
        ASSERT_EQ(g_asgReports.size(), 1u);
        // The same text is reported to the callback with an error prefix, so the log and the error
        // state agree.
        EXPECT_EQ(g_asgReports[0], u"ERR-RGBError: " + expected);
        m.dropRows();
    }
    setDeployMessageFP(nullptr);
}

// Records of files and of sequence 3 remember the version of the row that used them, here 3, in a
// group deployment. In a folder deployment the number stays 0, whether or not the table has a
// version column.
TEST_F(DepAssignTest, GroupRowsCarryTheirVersionIntoTheRecordsOfTheirFiles) {
    struct Case {
        int kind;
        std::initializer_list<const char*> columns;
        uint32_t expectedVersion;
    };
    const Case cases[] = {
        {20, {"SRC_ID", "VERSION_NUMBER", "SELID", "FILE_ID"}, 3},
        {1, {"SRC_ID", "VERSION_NUMBER", "SELID", "FILE_ID"}, 0},
        {1, {"SRC_ID", "SELID", "FILE_ID"}, 0},  // a folder deployment does not read the version
    };
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        EXPECT_EQ(p.addNewId(1, 5, 55, 0, 0, 0), 0);
        EXPECT_EQ(p.addNewId(3, 8, 88, 0, 0, 0), 0);
        EXPECT_EQ(p.addNewId(49, 9, 99, 0, 0, 0), 0);
        p.describe(7, c.columns);
        const int sel = p.column(7, "SELID"), file = p.column(7, "FILE_ID");
        // Without a version column the value 3 still goes into the row, at the spare index 3
        // behind FILE_ID. A version taken from there by mistake would be noticed.
        const int version = p.column(7, "VERSION_NUMBER") >= 0 ? p.column(7, "VERSION_NUMBER") : 3;
        bindInfo_t* row = asgRow(p, {{0, 5, 1}, {sel, 8, 3}, {file, 9, 49}, {version, 3}});
        const TableInfo_t t = asgTable(7);
        ASSERT_EQ(p.assignNewIds(&t, 0, c.kind), 0) << c.kind;
        EXPECT_EQ(row->intCols[sel].value, 88u);
        EXPECT_EQ(row->intCols[file].value, 99u);
        EXPECT_EQ(p.find(3, 8)->versionNumber, c.expectedVersion) << c.kind;
        EXPECT_EQ(p.find(49, 9)->versionNumber, c.expectedVersion) << c.kind;
    }
}

TEST_F(DepAssignTest, InstancesOfValidShortcutsTakeTheShortcutWidgetType) {
    scInfo_t shortcut;
    // The source repository reports one shortcut, to object 5 of type 25, which is the type of a
    // source shortcut.
    shortcut.refId = 5;
    shortcut.refType = 25;
    src.deployData().shortcutIds = {shortcut};
    // Must run before the rows are assigned: it builds the list against which the widget ids of
    // instances are compared.
    ASSERT_EQ(m.prepareShortcutIds(1, 40), 0) << m.getAppErrNo();
    ASSERT_NE(m.isShortcutValid(5, 25), 0);
    m.describe(20, {"MAPPING_ID", "INSTANCE_ID", "WIDGET_ID", "WIDGET_TYPE"});
    const int widget = m.column(20, "WIDGET_ID"), type = m.column(20, "WIDGET_TYPE");
    struct Case {
        uint32_t widgetId, widgetType, expectedType;
    };
    // Only the pair the shortcut list holds: a source shortcut named by a source instance.
    const Case cases[] = {{5, 1, 1000001}, {6, 1, 1}, {5, 2, 2}};
    for (const Case& c : cases) {
        bindInfo_t* row = asgRow(m, {{widget, c.widgetId, 28}, {type, c.widgetType}});
        const TableInfo_t t = asgTable(20);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << m.getAppErrNo();
        EXPECT_EQ(row->intCols[type].value, c.expectedType) << c.widgetId << " " << c.widgetType;
        m.dropRows();
    }
}

// A shortcut whose new id the target cannot draw fails the step, with the error set, instead of
// going on with the shortcut still naming the source repository's object.
TEST_F(DepAssignTest, AShortcutIdTheTargetCannotDrawFailsTheStep) {
    scInfo_t shortcut;
    shortcut.refId = 5;
    shortcut.refType = 25;
    src.deployData().shortcutIds = {shortcut};
    tgt.setResult("reserveSequenceIds", -1);
    EXPECT_EQ(m.prepareShortcutIds(1, 40), -1);
    EXPECT_NE(m.getAppErrNo(), 0u);
}

// OPB_SHORTCUT rows. The first columns stand where the host's row layout has them.
class DepAssignShortcutTest : public DepAssignTest {
  protected:
    // Indexes of the integer columns in the order they are described below. The shortcut's name is
    // a text and is not counted, so VERSION_ID follows REPOSITORY_ID directly.
    enum {
        kSubject,
        kObject,
        kType,
        kSubtype,
        kRepository,
        kVersionId,
        kReference,
        kParent,
        kVersion,
        kSaved,
        kVisible,
        kCheckout,
        kMarked,
        kWidth
    };
    void SetUp() override {
        DepAssignTest::SetUp();
        m.describe(25, {"SUBJECT_ID", "OBJECT_ID", "OBJECT_TYPE", "OBJECT_SUBTYPE", "REPOSITORY_ID",
                        "$SHORTCUT_NAME", "VERSION_ID", "REFERENCE_TYPE", "PARENT_ID", "VERSION_NUMBER",
                        "UTC_LAST_SAVED", "IS_VISIBLE", "CHECKOUT_USER_ID", "IS_MARKED"});
        // The fixture's maps cover each kind of object a shortcut can name. Sources 7 and 8 lead
        // to the last local and the first global id, the border at which the reference type
        // changes.
        EXPECT_EQ(m.addNewId(6, 9, 90, 0, 0, 0), 0);              // the folder
        EXPECT_EQ(m.addNewId(1, 5, 50, 0, 0, 0), 0);              // sources
        EXPECT_EQ(m.addNewId(1, 7, kAsgTestGlobal, 0, 0, 0), 0);  //
        EXPECT_EQ(m.addNewId(1, 8, kAsgTestGlobal + 1, 0, 0, 0),
                  0);                                  // a source of the target's global repository
        EXPECT_EQ(m.addNewId(11, 3, 30, 0, 0, 0), 0);  // a database definition
        EXPECT_EQ(m.addNewId(12, 4, 40, 0, 0, 0), 0);  // a mapping
        EXPECT_EQ(m.addNewId(4, 6, 60, 0, 0, 0), 0);   // a target
        m.m_startTimeUtc = 4321;
        tgt.setUser(new TRepUser(77, u"deployer"));
    }
    // The object is described with sequence 28, and its type selects the real one: 25 uses
    // sequence 1, 24 uses 4, 22 uses 11 and 21 uses 12. The reference type is left unset because
    // the assignment has to work it out.
    bindInfo_t* shortcutRow(uint32_t objectId, uint32_t type, uint32_t parent, const char16_t* name) {
        return asgRow(m,
                      {{kSubject, 9, 6},
                       {kObject, objectId, 28},
                       {kType, type},
                       {kRepository, 2, 1},
                       {kVersionId, 3, 7},
                       {kParent, parent, 28},
                       {kVersion, 2, 0, -1, 1},
                       {kSaved, 5, 0, -1, 7},
                       {kVisible, 1, 0, -1, 5},
                       {kCheckout, 12, 0, -1, 6},
                       {kMarked, 1, 0, -1, 3}},
                      {name});
    }
};

TEST_F(DepAssignShortcutTest, FolderShortcutsMapTheirObjectAndItsReferenceType) {
    struct Case {
        int mode;
        uint32_t objectId, type, newObject, reference, newParent, version;
    };
    // The reference type follows from the new id: up to 0x7FFFFFFF it is 1, from 0x80000000 on it
    // is 2. Parent 3 becomes 30 for a source, since that parent is a database definition, but
    // stays 3 for a mapping. Only copy mode 1 resets the version.
    const Case cases[] = {
        {1, 7, 25, kAsgTestGlobal, 1, 30, 1},      // the last local id
        {0, 8, 25, kAsgTestGlobal + 1, 2, 30, 2},  // the first global id
        {9, 4, 21, 40, 1, 3, 2},                   // only a source's parent is a definition
    };
    for (const Case& c : cases) {
        m.m_deployMode = c.mode;
        bindInfo_t* row = shortcutRow(c.objectId, c.type, 3, u"sc");
        const TableInfo_t t = asgTable(25);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << m.getAppErrNo();
        const intParams_t* v = row->intCols.get();
        EXPECT_EQ(v[kObject].value, c.newObject) << c.objectId;
        EXPECT_EQ(v[kReference].value, c.reference) << c.objectId;
        EXPECT_EQ(v[kParent].value, c.newParent) << c.objectId;
        EXPECT_EQ(v[kVersion].value, c.version) << c.mode;
        EXPECT_EQ(v[kSubject].value, 90u);
        // The repository id keeps its value although its column is described with a sequence,
        // because it does not name a source.
        EXPECT_EQ(v[kRepository].value, 2u);
        EXPECT_EQ(v[kVersionId].value, 0u);
        EXPECT_EQ(v[kMarked].value, 0u);
        // Visibility and checkout user stay as they were in a folder deployment; only the marked
        // flag is cleared.
        EXPECT_EQ(v[kVisible].value, 1u);
        EXPECT_EQ(v[kCheckout].value, 12u);
        m.dropRows();
    }
}

TEST_F(DepAssignShortcutTest, GroupShortcutsShowOrHideAndTakeTheNextVersion) {
    // The list for folder 90 and type 25 records that shortcut 50 already exists in the target at
    // version 4, so the deployed row must get version 5.
    auto* sources = new depGrpShrtObjInfo(90, 25);
    sources->versions.insert(new depGrpObjVerInfo(90, 50, 4, 0, 0));
    m.m_dgrpShortcutLists.insert(sources);
    // All three rows are buffered for a single assignment. The source shortcut has the definition
    // shortcut's object as its parent, and its full name can be formed only if both rows are
    // present.
    bindInfo_t* source = shortcutRow(5, 25, 3, u"sc_orders");
    bindInfo_t* dbd = shortcutRow(3, 22, 0, u"sc_dbd");
    bindInfo_t* target = shortcutRow(6, 24, 0, u"sc_target");
    const TableInfo_t t = asgTable(25);
    ASSERT_EQ(m.assignNewIds(&t, 0, 20), 0) << m.getAppErrNo();
    struct Case {
        bindInfo_t* row;
        uint32_t object, version, visible, marked, checkout;
    };
    // A shortcut to a source or a target becomes visible (2) and marked (1) and is held by the
    // deploying user. The one to a definition gets 0 for both and keeps its checkout user 12.
    const Case cases[] = {
        {source, 50, 5, 2, 1, 77},  // already in the target folder: its next version
        {dbd, 30, 1, 0, 0, 12},     // hidden, unmarked, and still held by its user
        {target, 60, 1, 2, 1, 77},  // new in the target
    };
    for (const Case& c : cases) {
        const intParams_t* v = c.row->intCols.get();
        EXPECT_EQ(v[kObject].value, c.object);
        EXPECT_EQ(v[kVersion].value, c.version) << c.object;
        EXPECT_EQ(v[kVisible].value, c.visible) << c.object;
        EXPECT_EQ(v[kMarked].value, c.marked) << c.object;
        EXPECT_EQ(v[kCheckout].value, c.checkout) << c.object;
        EXPECT_EQ(v[kSaved].value, 4321u);
    }
    // The source shortcut's name is checked with the name of its definition's shortcut.
    ASSERT_EQ(sources->names.entries(), 1u);
    // Names are compared in upper case, with the definition's shortcut added after an at sign, so
    // sources of the same name under different definitions stay apart.
    EXPECT_EQ(sources->names[0]->name, QvUString(u"SC_ORDERS@SC_DBD"));
}

TEST_F(DepAssignShortcutTest, UnmappedShortcutIdFailsTheTable) {
    // This target has no ids to give, so an object without a map entry cannot be resolved by
    // drawing a new one.
    TRefRepository dry{u"dry"};
    dry.setResult("reserveSequenceIds", -1);
    AssignProbe p;
    ASSERT_EQ(p.installTableAccesses(&src, &dry), 0);
    p.describe(25, {"SUBJECT_ID", "OBJECT_ID", "OBJECT_TYPE", "OBJECT_SUBTYPE", "REPOSITORY_ID",
                    "REFERENCE_TYPE", "PARENT_ID"});
    // Subject and parent are 0 and zero ids are not mapped. The object id 5 is therefore the only
    // value that can make the table fail.
    asgRow(p, {{0, 0}, {1, 5, 1}, {2, 25}, {6, 0}});
    const TableInfo_t t = asgTable(25);
    EXPECT_EQ(p.assignNewIds(&t, 0, 1), -1);
    EXPECT_EQ(p.getAppErrNo(), 220u);
    EXPECT_EQ(p.getAppErrMsg(), QvUString(u"12405"));
}

// A row whose OBJECT_TYPE is no shortcut type cannot say which sequence its OBJECT_ID is drawn
// from: it is refused by name, and no id of another object is written into it.
TEST_F(DepAssignShortcutTest, ARowOfNoShortcutTypeIsRefusedNamingIt) {
    for (int kind : {1, 20}) {
        SCOPED_TRACE(kind);
        RefAssertScope assertions;
        // The valid row comes first and is finished, with object 60, before the second stops the
        // table. Both use id 6, which has an entry as a target, so a wrongly chosen sequence would
        // turn the second row's id into 60 as well.
        bindInfo_t* good = shortcutRow(6, 24, 0, u"sc_target");
        bindInfo_t* bad = shortcutRow(6, 2, 0, u"sc_plain");
        const TableInfo_t t = asgTable(25);
        EXPECT_EQ(m.assignNewIds(&t, 0, kind), -1);
        EXPECT_EQ(m.getAppErrNo(), 220u);
        // The message has to name the shortcut, the table and the type found, so that the row can
        // be located in the source.
        const std::string why = m.getAppErrMsg().toUtf8();
        EXPECT_NE(why.find("sc_plain"), std::string::npos) << why;
        EXPECT_NE(why.find("OPB_SHORTCUT"), std::string::npos) << why;
        EXPECT_NE(why.find("type 2"), std::string::npos) << why;
        EXPECT_EQ(good->intCols[kObject].value, 60u);
        EXPECT_EQ(bad->intCols[kObject].value, 6u);
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        m.dropRows();
    }
}

// OPB_VERSION_PROPS rows of mapping 4 (new id 40) in folder 9 (new id 90).
class DepAssignVerPropsTest : public DepAssignTest {
  protected:
    // Integer and text columns have separate numbering, so each has its own enumeration starting
    // at 0. The order must match the column list described in SetUp.
    enum { kObject, kType, kShortcut, kSubtype, kVersion, kSubject, kUser, kSaved, kWidth };
    enum { kName, kGroup, kSavedText, kComments };
    void SetUp() override {
        DepAssignTest::SetUp();
        qvSetMsgText(22613, u"22613 %s %s %s");
        qvSetMsgText(22614, u"22614 %s %s %s");
        qvSetMsgText(22615, u"22615 %s %s %s");
        m.describe(
            139, {"OBJECT_ID", "OBJECT_TYPE", "IS_SHORTCUT", "OBJECT_SUBTYPE", "VERSION_NUMBER", "SUBJECT_ID",
                  "USER_ID", "UTC_LAST_SAVED", "$OBJECT_NAME", "$GROUP_NAME", "$LAST_SAVED", "$COMMENTS"});
        EXPECT_EQ(m.addNewId(6, 9, 90, 0, 0, 0), 0);
        EXPECT_EQ(m.addNewId(12, 4, 40, 0, 0, 0), 0);
        EXPECT_EQ(m.addNewId(31, 11, 110, 0, 0, 0), 0);
        // A preset id takes precedence over the mapped one: user 11 becomes 111 and not 110.
        m.find(31, 11)->presetId = 111;  // the user's match in the target
        // The subject name and the start time appear in the comments that the assignment writes,
        // and comment() reads the same fields to form the expected text.
        m.m_subjectName = u"dg_release";
        m.m_startTime = u"12/16/2026 03:00:00";
        m.m_startTimeUtc = 4321;
        tgt.setUser(new TRepUser(77, u"deployer"));
    }
    // The object column carries no sequence of its own: type 21 says that the id belongs to a
    // mapping. The comment "kept" makes it visible whether a row's comment was replaced.
    bindInfo_t* propsRow(uint32_t objectId) {
        return asgRow(m,
                      {{kObject, objectId},
                       {kType, 21},
                       {kVersion, 3, 0, -1, 1},
                       {kSubject, 9, 6},
                       {kUser, 11, 31},
                       {kSaved, 5, 0, -1, 7}},
                      {u"m_orders", u"", u"01/01/2020 00:00:00", u"kept"});
    }
    // Forms the expected comment from the manager's current state: message number, subject, source
    // repository and start time. It must be called with the same values in place as during the
    // assignment.
    QvUString comment(int msg) {
        return QvUString::format(u"%d %s %s %s", msg, m.m_subjectName.c_str(), src.getRepName().c_str(),
                                 m.m_startTime.c_str());
    }
};

TEST_F(DepAssignVerPropsTest, FolderRowsTakeTheCopyComment) {
    struct Case {
        int mode;
        uint32_t version, user;
        int commentMsg;  // 0: the comment stays
    };
    // Copy mode 1 treats the row as new: version 1, the deploying user and a comment about the
    // copy. Modes 0 and 9 preserve the history, so version and comment stay and the user is the
    // mapped one.
    const Case cases[] = {{1, 1, 77, 22613}, {0, 3, 111, 0}, {9, 3, 111, 0}};
    for (const Case& c : cases) {
        m.m_deployMode = c.mode;
        bindInfo_t* row = propsRow(4);
        const TableInfo_t t = asgTable(139);
        ASSERT_EQ(m.assignNewIds(&t, 0, 1), 0) << m.getAppErrNo();
        EXPECT_EQ(row->intCols[kObject].value, 40u);
        EXPECT_EQ(row->intCols[kSubject].value, 90u);
        EXPECT_EQ(row->intCols[kVersion].value, c.version) << c.mode;
        EXPECT_EQ(row->intCols[kUser].value, c.user) << c.mode;
        EXPECT_EQ(QvUString(row->charCols[kComments].text),
                  c.commentMsg ? comment(c.commentMsg) : QvUString(u"kept"))
            << c.mode;
        m.dropRows();
    }
}

TEST_F(DepAssignVerPropsTest, GroupDeletionsAreWrittenOnlyWhereTheTargetStillHoldsTheObject) {
    struct Case {
        uint32_t flags;  // of the object's id-map record
        int kept;
        int commentMsg;
    };
    // Bit 0x80 says that the group deletes the object, and bit 0x100 that it is already deleted in
    // the target. A deletion gets its own comment, 22614 instead of 22615; with both bits set
    // there is nothing left to delete and the row is dropped.
    const Case cases[] = {{0, 1, 22615}, {0x80, 1, 22614}, {0x80 | 0x100, 0, 0}};
    for (const Case& c : cases) {
        m.find(12, 4)->idFlags = c.flags;
        bindInfo_t* row = propsRow(4);
        const TableInfo_t t = asgTable(139);
        ASSERT_EQ(m.assignNewIds(&t, 0, 20), 0) << m.getAppErrNo();
        // A dropped row leaves a null in its place in the list, so the row pointer is read only if
        // the row was kept.
        ASSERT_EQ((*m.m_rows)[0] != nullptr, c.kept == 1) << c.flags;
        if (c.kept) {
            EXPECT_EQ(QvUString(row->charCols[kComments].text), comment(c.commentMsg)) << c.flags;
            EXPECT_EQ(QvUString(row->charCols[kSavedText].text), m.m_startTime);
            EXPECT_EQ(row->intCols[kSaved].value, 4321u);
            EXPECT_EQ(row->intCols[kUser].value, 77u);
            EXPECT_EQ(row->intCols[kObject].value, 40u);
        }
        m.dropRows();
    }
}

TEST_F(DepAssignVerPropsTest, GroupVersionsListTheirObjectsOncePerTypeInIdOrder) {
    // The second session is buffered later but gets the lower new id, 15 against 20. Order of
    // arrival and order of id differ, so the lists show which one is used.
    EXPECT_EQ(m.addNewId(42, 2, 20, 0, 0, 0), 0);  // session
    EXPECT_EQ(m.addNewId(42, 7, 15, 0, 0, 0), 0);  // another session, numbered below the first
    EXPECT_EQ(m.addNewId(12, 5, 50, 0, 0, 0), 0);  // mapping deleted by the group, live in the target
    EXPECT_EQ(m.addNewId(12, 6, 60, 0, 0, 0), 0);  // mapping deleted by the group and in the target
    struct Row {
        uint32_t id, type, shortcut, flags;
    };
    struct Case {
        const char* name;
        int kind;
        std::vector<std::vector<Row>> tables;  // one assignment per inner list
        std::map<uint32_t, std::vector<uint32_t>> listed;
    };
    // Shortcut rows are left out, because their name belongs to another object. Deletions count
    // while the target still has the object (0x80) but not once it has deleted it too (0x180).
    // Over two tables the sessions 20, then 15 and 20 again, end up as 15, 20.
    const Case cases[] = {
        {"objects by type", 20, {{{4, 21, 0, 0}, {2, 68, 0, 0}}}, {{21, {40}}, {68, {20}}}},
        {"a shortcut names another's object", 20, {{{4, 21, 1, 0}}}, {}},
        {"a deletion the target can take is deployed", 20, {{{5, 21, 0, 0x80}}}, {{21, {50}}}},
        {"a deletion the target already has is not", 20, {{{6, 21, 0, 0x180}}}, {}},
        {"later tables merge in id order, each id once",
         20,
         {{{2, 68, 0, 0}, {4, 21, 0, 0}}, {{7, 68, 0, 0}, {2, 68, 0, 0}}},
         {{21, {40}}, {68, {15, 20}}}},
        {"a folder deployment lists nothing", 1, {{{4, 21, 0, 0}, {2, 68, 0, 0}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists collect over all tables of a deployment, so they are emptied between cases but
        // not between the tables of one case.
        m.m_deployedObjIds.clearAndDestroy();
        for (const std::vector<Row>& table : c.tables) {
            for (const Row& r : table) {
                // The flags sit on the map entry and not in the row, so they are set in the pool
                // that fits the type: 12 for mappings, 42 for tasks.
                if (sequenceIdInfo_t* record = m.find(r.type == 21 ? 12 : 42, r.id))
                    record->idFlags = r.flags;
                asgRow(m,
                       {{kObject, r.id},
                        {kType, r.type},
                        {kShortcut, r.shortcut},
                        {kVersion, 3, 0, -1, 1},
                        {kSubject, 9, 6},
                        {kUser, 11, 31}},
                       {u"obj", u"", u"", u""});
            }
            const TableInfo_t t = asgTable(139);
            ASSERT_EQ(m.assignNewIds(&t, 0, c.kind), 0) << m.getAppErrNo();
            m.dropRows();
        }
        // The ids are copied in list order, without sorting or removing repeats, so a wrong order
        // or a double entry would make the comparison fail.
        std::map<uint32_t, std::vector<uint32_t>> listed;
        for (const objIdVec* list : m.m_deployedObjIds)
            for (size_t i = 0; i < list->length(); ++i) listed[list->objectType].push_back(list->at(i)->id);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(DepAssignVerPropsTest, MissingMapRecordFailsTheTable) {
    // Folder and user have map entries but mapping 5 has none. No id is drawn for it although the
    // target could supply one, because version properties describe an object that must already
    // have its new id.
    propsRow(5);
    const TableInfo_t t = asgTable(139);
    EXPECT_EQ(m.assignNewIds(&t, 0, 1), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"12405"));
}

// Runs four tables through one manager, as a group deployment does, and then checks what each left
// behind for later steps.
TEST_F(DepAssignTest, GroupPostStepsRecordDeployedParentsAndUsedInstances) {
    EXPECT_EQ(m.addNewId(12, 4, 40, 0, 0, 0), 0);  // mapping
    EXPECT_EQ(m.addNewId(42, 8, 80, 0, 0, 0), 0);  // workflow
    EXPECT_EQ(m.addNewId(42, 2, 20, 0, 0, 0), 0);  // session
    EXPECT_EQ(m.addNewId(42, 3, 30, 0, 0, 0), 0);  // command task
    EXPECT_EQ(m.addNewId(49, 6, 60, 0, 0, 0), 0);  // file
    EXPECT_EQ(m.addNewId(6, 9, 90, 0, 0, 0), 0);   // folder
    m.describe(13, {"MAPPING_ID", "REF_WIDGET_ID", "VERSION_NUMBER"});
    m.describe(77, {"TASK_ID", "TASK_TYPE", "VERSION_NUMBER"});
    m.describe(78, {"WORKFLOW_ID", "INSTANCE_ID", "TASK_TYPE", "TASK_ID", "VERSION_NUMBER"});
    m.describe(99, {"FILE_ID", "SUBJECT_ID"});
    // The target's non-reusable session 20 inside workflow 80, and one the new version drops.
    for (uint32_t task : {21u, 20u}) {
        auto* inst = new depGrpObjInst;
        inst->parentId = 80;
        inst->parentType = 71;
        inst->objectType = 68;
        inst->objectId = task;
        m.m_dgrpInstances.append(inst);
    }
    const TableInfo_t mappings = asgTable(13), tasks = asgTable(77), instances = asgTable(78),
                      files = asgTable(99);
    // The mapping's own id becomes 40 and its version 3 becomes 1, since no version of it is known
    // in the target. The pair of mapping 4 and mapplet 50 is recorded with the old ids.
    asgRow(m, {{0, 4, 12, -1, 0, 1}, {1, 50}, {2, 3, 0, 0, 1, 1}});
    ASSERT_EQ(m.assignNewIds(&mappings, 0, 20), 0) << m.getAppErrNo();
    m.dropRows();
    // Two tasks are deployed, a session (68) and a command task (58). Both get new ids, but only
    // the session can own non-reusable objects and is recorded as a parent.
    asgRow(m, {{0, 2, 42, -1, 0, 1}, {1, 68}, {2, 3, 0, 0, 1, 1}});
    asgRow(m, {{0, 3, 42, -1, 0, 1}, {1, 58}, {2, 3, 0, 0, 1, 1}});
    ASSERT_EQ(m.assignNewIds(&tasks, 0, 20), 0) << m.getAppErrNo();
    m.dropRows();
    // Workflow 8 becomes 80 and task 2 becomes 20 before the target's instances are compared, so
    // this row matches the instance at index 1.
    asgRow(m, {{0, 8, 42}, {1, 1}, {2, 68}, {3, 2, 42}, {4, 2}});
    ASSERT_EQ(m.assignNewIds(&instances, 0, 20), 0) << m.getAppErrNo();
    m.dropRows();
    // The file's map entry remembers the new id of its folder, 90, which comes from the same row.
    asgRow(m, {{0, 6, 49}, {1, 9, 6}});
    ASSERT_EQ(m.assignNewIds(&files, 0, 20), 0) << m.getAppErrNo();
    m.dropRows();

    ASSERT_EQ(m.m_nrParentMappings.entries(), 1u);
    EXPECT_EQ(m.m_nrParentMappings[0].id, 40u);
    EXPECT_EQ(m.m_nrParentMappings[0].version, 1u);
    ASSERT_EQ(m.m_mappletWidgets.entries(), 1u);
    EXPECT_EQ(m.m_mappletWidgets[0].first, 4u);  // old mapping, old mapplet
    EXPECT_EQ(m.m_mappletWidgets[0].second, 50u);
    ASSERT_EQ(m.m_nrParentTasks.entries(), 1u);  // sessions, worklets and workflows only
    EXPECT_EQ(m.m_nrParentTasks[0].id, 20u);
    EXPECT_EQ(m.m_dgrpInstances[0]->instFlags & 1u, 0u);  // session 21
    EXPECT_EQ(m.m_dgrpInstances[1]->instFlags & 1u, 1u);  // session 20
    EXPECT_EQ(m.find(49, 6)->unarchivedValue, 90);
}

TEST_F(DepAssignTest, GroupInstanceRowsMarkTheTargetInstanceTheyStillUse) {
    struct Case {
        int table;
        std::initializer_list<const char*> columns;
        std::initializer_list<uint32_t> values;  // in column order
        uint32_t parentId, parentKind, objectType, objectId, refType;
        int schedulerMapped;  // a component's workflow scheduler takes its id on the way
    };
    // For each table the row's values and the instance they should match. In table 91 the parent
    // is the workflow if its id is set, as in the first entry, and otherwise the task, as with
    // workflow 0 and task 20 in the second. Tables 40 and 39 refer to targets, so their object
    // type is 2.
    const Case cases[] = {
        {20, {"MAPPING_ID", "INSTANCE_ID", "WIDGET_ID", "WIDGET_TYPE"}, {40, 3, 7, 5}, 40, 21, 5, 7, 0, 0},
        {78, {"WORKFLOW_ID", "INSTANCE_ID", "TASK_TYPE", "TASK_ID"}, {80, 2, 68, 20}, 80, 71, 68, 20, 0, 0},
        {80, {"WORKFLOW_ID", "SCHEDULER_ID"}, {80, 9}, 80, 71, 69, 9, 0, 0},
        {91,
         {"REF_OBJ_ID", "OBJECT_SEQ_TYPE", "REF_OBJ_TYPE", "OBJECT_TYPE", "TASK_ID", "WORKFLOW_ID",
          "TASK_INST_ID"},
         {9, 47, 1, 69, 20, 80, 4},
         80,
         71,
         69,
         9,
         1,
         1},
        {91,
         {"REF_OBJ_ID", "OBJECT_SEQ_TYPE", "REF_OBJ_TYPE", "OBJECT_TYPE", "TASK_ID", "WORKFLOW_ID",
          "TASK_INST_ID"},
         {9, 42, 2, 68, 20, 0, 4},
         20,
         68,
         68,
         9,
         2,
         0},
        {40, {"CUBE_ID", "FACT_ID", "REFTARGET_ID"}, {33, 4, 6}, 33, 30, 2, 6, 0, 0},
        {39, {"DIMENSION_ID", "LEVEL_ID", "REFTARGET_ID"}, {34, 5, 6}, 34, 31, 2, 6, 0, 0},
    };
    for (const Case& c : cases) {
        AssignProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        p.describe(c.table, c.columns);
        auto* inst = new depGrpObjInst;
        inst->parentId = c.parentId;
        inst->parentType = c.parentKind;
        inst->objectType = c.objectType;
        inst->objectId = c.objectId;
        inst->refObjType = c.refType;
        p.m_dgrpInstances.append(inst);
        // The columns get values but no sequences, so parent and object ids are already the
        // target's own and can be compared with the instance directly.
        bindInfo_t* row = p.addRow(static_cast<unsigned>(c.values.size()));
        int k = 0;
        for (uint32_t v : c.values) row->intCols[k++].value = v;
        const TableInfo_t t = asgTable(c.table);
        ASSERT_EQ(p.assignNewIds(&t, 0, 20), 0) << c.table << " " << p.getAppErrNo();
        EXPECT_EQ(inst->instFlags & 1u, 1u) << c.table << " parent " << c.parentId;
        EXPECT_EQ(p.find(47, 9) != nullptr, c.schedulerMapped == 1) << c.table;
        // A folder deployment marks nothing.
        inst->instFlags = 0;
        // The same buffered row is assigned once more as a folder deployment, after the mark has
        // been removed, so a mark found now could come only from this call.
        ASSERT_EQ(p.assignNewIds(&t, 0, 1), 0) << c.table;
        EXPECT_EQ(inst->instFlags, 0u) << c.table;
    }
}

TEST_F(DepAssignTest, FolderRowsTakeTheSourceFolderAttributeInEveryDeployment) {
    m.describe(0, {"SUBJ_ID", "FOLDER_ATTR"});
    EXPECT_EQ(m.addNewId(6, 9, 90, 0, 0, 0), 0);
    struct Case {
        int kind;
        int hasSource, readOnly;
        uint32_t attributes, expected;
    };
    // Bit 1 of the attributes follows the source folder: 0x10 becomes 0x11 if it is read-only, and
    // 0x11 becomes 0x10 if it is not. The other bits stay. Without an entry for the source folder
    // the value is not touched.
    const Case cases[] = {{1, 1, 1, 0x10, 0x11}, {20, 1, 0, 0x11, 0x10}, {1, 0, 0, 0x11, 0x11}};
    for (const Case& c : cases) {
        // Removes the folder of the previous case; otherwise the last case would still find a
        // source folder.
        m.m_subjectInfos.clearAndDestroy();
        if (c.hasSource) {
            auto* folder = new subjectInfo_t;
            folder->id = 9;
            folder->isReadOnly = c.readOnly;
            m.m_subjectInfos.append(folder);
        }
        bindInfo_t* row = asgRow(m, {{0, 9, 6}, {1, c.attributes}});
        const TableInfo_t t = asgTable(0);
        ASSERT_EQ(m.assignNewIds(&t, 0, c.kind), 0) << m.getAppErrNo();
        EXPECT_EQ(row->intCols[1].value, c.expected) << c.kind << " " << c.readOnly;
        m.dropRows();
    }
}

TEST_F(DepAssignTest, DefinitionRowsNameTheirSourcesBeforeTheNameCheck) {
    m.describe(1, {"DBDID", "SUBJ_ID", "ROOTID", "$DBDNAM"});
    EXPECT_EQ(m.addNewId(6, 9, 90, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(11, 3, 30, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(1, 5, 50, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(1, 6, 60, 0, 0, 0), 0);
    // The list of kind 1 holds the names of sources, which are unique only together with their
    // database definition. The test adds its entries to the list the manager already has.
    depGrpObjInfo* sources = m.names(1);
    ASSERT_NE(sources, nullptr);
    // One entry has no definition name yet and the other carries an old one, dbd_old. Both are
    // filed under new ids, folder 90 with sources 50 and 60.
    auto* added = new depGrpObjNameWP(90, 50, u"src_a");
    added->nameFlags = 2;
    sources->names.insert(added);
    auto* existing = new depGrpObjNameWP(90, 60, u"src_b", u"dbd_old");
    sources->names.insert(existing);
    // Two rows of the same definition differ in their source, so each must reach its own entry:
    // root 5 becomes 50 and root 6 becomes 60.
    for (uint32_t root : {5u, 6u}) asgRow(m, {{0, 3, 11}, {1, 9, 6}, {2, root, 1}}, {u"dbd_x"});
    const TableInfo_t t = asgTable(1);
    ASSERT_EQ(m.assignNewIds(&t, 0, 20), 0) << m.getAppErrNo();
    // The combined names are in upper case, and the name from the row replaces the old definition
    // name instead of being added to it.
    EXPECT_EQ(added->name, QvUString(u"SRC_A@DBD_X"));
    EXPECT_EQ(existing->name, QvUString(u"SRC_B@DBD_X"));
    EXPECT_EQ(existing->nameFlags & 1, 1);  // its name changed with its definition's
}

TEST_F(DepAssignTest, SavedBeforeComparesTheDatesOfBothTexts) {
    struct Case {
        const char16_t *entry, *row;
        int expected;
    };
    // The first text must be strictly earlier, so equal times give 0. The last day of 2019 against
    // the first of 2020 needs a comparison of dates: as plain text "12/31" would sort after
    // "01/01". A text that is no date gives 0.
    const Case cases[] = {
        {u"01/02/2020 10:00:00", u"01/02/2020 10:00:01", 1},
        {u"01/02/2020 10:00:01", u"01/02/2020 10:00:00", 0},
        {u"01/02/2020 10:00:00", u"01/02/2020 10:00:00", 0},
        {u"12/31/2019 23:59:59", u"01/01/2020 00:00:00", 1},
        {u"not a date", u"01/01/2020 00:00:00", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssignProbe::isSavedBefore(c.entry, c.row), c.expected) << c.expected;
}

}  // namespace depassign_test
