/*
 * Checks the column facts that deployment keeps for repository tables, and the integer-cell
 * descriptors made from them. A lookup names a table id, a column and, in its last argument, 0 for
 * integer or 1 for text columns; the answer is a position among the columns of that kind, or -1.
 * The built-in tables are only read, while table 48 is built up by calls to deployDescribeColumn.
 * Those calls take no object, so the facts are shared state: within that test each check relies on
 * the descriptions made before it.
 */
#include "reposit/deployment/deptable.h"

#include <gtest/gtest.h>

#include <string>

#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depmgr.h"

namespace deptable_test {

TEST(DeployTableCatalogue, EveryBuiltInColumnReadsAndEveryOwnerIsAnIntegerColumnOfItsTable) {
    EXPECT_TRUE(deployCatalogueFaults().empty());
    for (unsigned id = 0; id < kRepTableCount; ++id) {
        DeployTable table;
        // Ids below kRepTableCount may have no entry, so a gap in the numbering is passed over and
        // does not fail the test.
        if (!deployTableEntry(static_cast<int>(id), table)) continue;
        SCOPED_TRACE(id);
        for (const DeployColumn& column : table.columns) {
            if (!column.owner.empty()) {
                // The owner is looked up among the integer columns because a descriptor refers to
                // it by its integer position. An owner that was a text column would give -1, the
                // same answer as having no owner.
                EXPECT_GE(table.index(column.owner, 0), 0) << column.name;
            }
            if (column.text != 0) {
                // A sequence belongs to an integer cell's descriptor, and text columns get no
                // descriptor, so a positive sequence on one could not be used. Both 0 and -1 pass
                // here.
                EXPECT_LE(column.sequence, 0) << column.name;
            }
        }
    }
}

// The facts a row's integer cell gets: sequence, owner column, own id or reference, kind.
TEST(DeployTableCatalogue, DescriptorsSayWhatEachColumnHolds) {
    struct Case {
        int tableId;
        const char* column;
        int32_t sequence;
        const char* owner;
        short ownId;
        short kind;
    };
    for (const Case& c :
         {Case{9, "TARGET_ID", 4, nullptr, 1, 0}, Case{9, "SUBJ_ID", 6, nullptr, 0, 0},
          Case{8, "TARGET_ID", 4, nullptr, 1, 0}, Case{12, "TARGET_ID", 4, nullptr, 1, 0},
          Case{12, "VERSION_NUMBER", -1, "TARGET_ID", 1, 1}, Case{20, "WIDGET_ID", 28, nullptr, 0, 4},
          Case{20, "INSTANCE_ID", 10001, "MAPPING_ID", 1, 0}, Case{25, "IS_MARKED", -1, nullptr, 0, 3},
          Case{139, "SUBJECT_ID", 6, nullptr, 0, 0}, Case{0, "SUBJ_ID", 6, nullptr, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.tableId) + " " + c.column);
        intParams_t cell;
        // The checks below read what this call fills in, so a refusal has to end the test instead
        // of comparing a cell that was not set.
        ASSERT_TRUE(deploySetDescriptor(c.tableId, c.column, cell));
        EXPECT_EQ(cell.bindInfo, c.sequence);
        // The owner's position is looked up, not written as a number, so the rows stay right if
        // columns are added. For VERSION_NUMBER of table 12 the cell must hold the position of
        // TARGET_ID; a null owner must give -1.
        EXPECT_EQ(cell.bind3, c.owner ? deployRowColumn(c.tableId, c.owner) : -1);
        EXPECT_EQ(cell.bind4, c.ownId);
        EXPECT_EQ(cell.bind5, c.kind);
    }
    intParams_t cell;
    EXPECT_FALSE(deploySetDescriptor(9, "TARGET_NAME", cell));  // a text column
    EXPECT_FALSE(deploySetDescriptor(9, "NO_SUCH", cell));
    EXPECT_FALSE(deployTableDescribed(28));
}

// The recipes of the shortcut and version-property rows find every column they read.
TEST(DeployTableCatalogue, ShortcutAndVersionPropertyTablesHoldTheColumnsTheirRecipesRead) {
    for (const char* column : {"OBJECT_ID", "OBJECT_TYPE", "SUBJECT_ID", "REFERENCE_TYPE", "PARENT_ID",
                               "REPOSITORY_ID", "IS_VISIBLE", "CHECKOUT_USER_ID", "IS_MARKED",
                               "VERSION_NUMBER", "UTC_LAST_SAVED", "OBJECT_SUBTYPE"})
        EXPECT_GE(deployRowColumn(25, column), 0) << column;
    EXPECT_GE(deployRowColumn(25, "SHORTCUT_NAME", 1), 0);
    for (const char* column :
         {"OBJECT_ID", "OBJECT_TYPE", "IS_SHORTCUT", "SUBJECT_ID", "VERSION_NUMBER", "USER_ID"})
        EXPECT_GE(deployRowColumn(139, column), 0) << column;
    for (const char* column : {"COMMENTS", "LAST_SAVED", "OBJECT_NAME"})
        EXPECT_GE(deployRowColumn(139, column, 1), 0) << column;
}

TEST(DeployTableCatalogue, AHostAddsColumnsAndIsRefusedWhatCannotHold) {
    QvUString why;
    // Table 48 has no column facts until a host gives them.
    EXPECT_FALSE(deployTableDescribed(48));
    DeployColumn server;
    server.name = "SERVER_ID";
    server.sequence = 30;
    server.ownIdFlag = 1;
    ASSERT_EQ(deployDescribeColumn(48, server, why), 0) << why.toUtf8();
    DeployColumn name;
    name.name = "SERVER_NAME";
    name.text = 1;
    ASSERT_EQ(deployDescribeColumn(48, name, why), 0) << why.toUtf8();
    EXPECT_TRUE(deployTableDescribed(48));
    EXPECT_EQ(deployRowColumn(48, "SERVER_ID"), 0);
    // Integer and text columns are numbered apart, so the second column described is also at
    // position 0, in the text numbering.
    EXPECT_EQ(deployRowColumn(48, "SERVER_NAME", 1), 0);
    // Describing a column again changes its facts, not its place.
    server.ownIdFlag = 0;
    ASSERT_EQ(deployDescribeColumn(48, server, why), 0);
    DeployColumn facts;
    // Reading the facts back shows the new flag, 0 in place of 1, and the width check after it
    // shows that the repeat added no second SERVER_ID.
    ASSERT_TRUE(deployColumnFacts(48, "SERVER_ID", facts));
    EXPECT_EQ(facts.ownIdFlag, 0);
    EXPECT_EQ(deployRowWidth(48, 0), 1);

    struct Bad {
        int tableId;
        DeployColumn column;
        const char* why;
    };
    // A copy of the SERVER_NAME facts with only the kind changed. The name is already held as
    // text, so this must be refused as a clash and not taken as a new description.
    DeployColumn textToInt = name;
    textToInt.text = 0;
    DeployColumn badName;
    badName.name = "A; DROP";
    DeployColumn badSequence;
    badSequence.name = "X_ID";
    badSequence.sequence = 77;
    DeployColumn badOwner;
    badOwner.name = "VERSION_NUMBER";
    badOwner.owner = "NOT_THERE";
    // Each row has one thing wrong, and the refusal text must name it. The last two rows reuse the
    // valid server column, so only the table ids, -1 and 171, can be the cause.
    for (const Bad& bad : {Bad{48, textToInt, "integer and text"}, Bad{48, badName, "plain name"},
                           Bad{48, badSequence, "sequence 77"}, Bad{48, badOwner, "NOT_THERE"},
                           Bad{-1, server, "no repository table"}, Bad{171, server, "no repository table"}}) {
        SCOPED_TRACE(bad.why);
        why = QvUString();
        EXPECT_EQ(deployDescribeColumn(bad.tableId, bad.column, why), -1);
        EXPECT_NE(why.toUtf8().find(bad.why), std::string::npos) << why.toUtf8();
    }
    // A refused column leaves the table as it was.
    EXPECT_EQ(deployRowWidth(48, 0), 1);
    EXPECT_EQ(deployRowColumn(48, "VERSION_NUMBER"), -1);
}

}  // namespace deptable_test
