// Repository table, view and procedure names, and the schema script names by database type.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "reposit/repository/repnames.h"

namespace {

// Names are matched whole and without regard to case, so one character more or less than
// OPB_REPOSIT answers 0. The prefix OPB_CC_ is the exception: whatever follows it answers 1, even
// nothing, but it must stand at the start, so XOPB_CC_A is 0.
TEST(RepositoryNames, TablesAndViews) {
    const std::pair<const char16_t*, int> cases[] = {
        {u"opb_reposit", 1},
        {u"OPB_REPOSIT", 1},
        {u"Opb_Reposit", 1},
        {u"OPB_REPOSITX", 0},
        {u"OPB_REPOSI", 0},
        {u"Opb_Cc_x", 1},  // prefix rule, any case
        {u"OPB_CC_", 1},
        {u"OPB_CC", 0},  // six characters are not the prefix
        {u"OPB_C", 0},
        {u"", 0},
        {u"REP_ALL_SOURCES", 1},    // views count as tables
        {u"rep_version_props", 1},  // the last entry
        {u"REP_METADATA_EXTN_DEFINES", 1},
        {u"OPB_COPY_SCHEMA", 0},  // a procedure, not a table
        {u"K2_SESS_UPGR", 1},
        {u"TMP_EXPR_WFLOWUPGR", 1},
        {u"XOPB_CC_A", 0},
    };
    for (auto [name, expected] : cases) EXPECT_EQ(IsARepositTbl(name), expected) << QvUString(name).toUtf8();
    // The null name is checked apart from the table, whose failure message would build a QvUString
    // from it.
    EXPECT_EQ(IsARepositTbl(nullptr), 0);
}

// The prefix rule of the tables does not carry over: OPB_CC_X is a table name but answers 0 here.
// Names must match to the end, so OPB_COPY_WIDGET without its final S is 0.
TEST(RepositoryNames, Procedures) {
    const std::pair<const char16_t*, int> cases[] = {
        {u"opb_constrnt", 1},      {u"OPB_COPY_SCHEMA", 1},
        {u"Opb_Delete_Schema", 1}, {u"OPB_COPY_SOURCE", 1},
        {u"OPB_COPY_MAPPINGS", 1}, {u"OPB_COPY_WIDGETS", 1},
        {u"OPB_COPY_WIDGET", 0},   {u"OPB_CC_X", 0},
        {u"OPB_REPOSIT", 0},       {u"", 0},
    };
    for (auto [name, expected] : cases) EXPECT_EQ(IsARepositSP(name), expected) << QvUString(name).toUtf8();
}

// Types 5 and 6 have a build script of their own but share the drop script of type 2. Type 15 is
// the one row with a different index script.
TEST(RepositoryNames, SchemaScriptsByDatabaseType) {
    struct Row {
        int code;
        const char* build;
        const char* drop;
        const char* index;
    };
    const Row rows[] = {
        {2, "sybrpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"},
        {3, "orarpbld.sq_", "orarpdrp.sq_", "mkrpidx.sq_"},
        {4, "infrpbld.sq_", "infrpdrp.sq_", "mkrpidx.sq_"},
        {5, "sqlrpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"},
        {6, "db2rpbld.sq_", "sybrpdrp.sq_", "mkrpidx.sq_"},
        {15, "terrpbld.sq_", "terrpdrp.sq_", "mkteridx.sq_"},
    };
    RefAssertScope asserts;
    for (const Row& r : rows) {
        EXPECT_STREQ(TRefRepository::GetRepBldScript(r.code), r.build) << r.code;
        EXPECT_STREQ(TRefRepository::GetRepDrpScript(r.code), r.drop) << r.code;
        EXPECT_STREQ(TRefRepository::GetRepIdxScript(r.code), r.index) << r.code;
    }
    EXPECT_EQ(asserts.count(), 0u);
    // 7 lies in the gap between the known codes 6 and 15. Each of the three look-ups answers null
    // and raises one assertion, and clear() restarts the count, so every round expects 3 and not a
    // running total.
    for (int unknown : {0, 1, 7, 16}) {
        asserts.clear();
        EXPECT_EQ(TRefRepository::GetRepBldScript(unknown), nullptr);
        EXPECT_EQ(TRefRepository::GetRepDrpScript(unknown), nullptr);
        EXPECT_EQ(TRefRepository::GetRepIdxScript(unknown), nullptr);
        EXPECT_EQ(asserts.count(), 3u) << unknown;
    }
}

}  // namespace
