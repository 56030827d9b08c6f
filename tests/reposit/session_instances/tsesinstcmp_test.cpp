// A session instance compared with another or standing on one side alone: the rows it adds
// itself (mapping, server), the parts it hands to the shared comparers, and a side that cannot be
// fetched.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/primitives/tcmpdiff.h"
#include "tests/host/refassert.h"
#include "tests/reposit/session_instances/sesinstkit.h"

namespace {

// Looks only at the top-level rows, by exact label, and returns the first match. Null means no
// such row, so callers assert on the result before reading it.
const TDiffNODE* sicRow(const RWTPtrOrderedVector<TDiffNODE>& rows, const std::string& label) {
    for (const TDiffNODE* row : rows)
        if (row->getLabel().toUtf8() == label) return row;
    return nullptr;
}

std::string sicSide(const TDiffNODE* row, bool first) {
    const RWTValOrderedVector<QvUString>& values = first ? row->getFirstValues() : row->getSecondValues();
    return values.isEmpty() ? std::string("<none>") : values[0].toUtf8();
}

// The rows of the subtree below row (row excluded) of the node type.
int sicCount(const TDiffNODE* row, unsigned char nodeType) {
    int count = 0;
    // A row without children may have no list at all, so null ends the recursion. Each child
    // counts itself and then its own subtree.
    if (row->getChildList() != nullptr)
        for (const TDiffNODE* child : *row->getChildList())
            count += (child->getNodeType() == nodeType ? 1 : 0) + sicCount(child, nodeType);
    return count;
}

class SessionInstanceCompare : public ::testing::Test {
  protected:
    // gtest calls this once the fixture object is complete, so f is constructed before this call
    // and its constructor cannot count on it.
    void SetUp() override { sesinstkit::installCatalogue(); }
    // The vector holds raw pointers that the fixture must delete. Doing it here also covers a test
    // that returns early from a failed ASSERT.
    ~SessionInstanceCompare() override { rows.clearAndDestroy(); }
    sesinstkit::Fixture f;
    RWTPtrOrderedVector<TDiffNODE> rows;
};

TEST_F(SessionInstanceCompare, ALoneInstanceShowsEveryPartOnItsSide) {
    f.instance->setServerId(8);
    for (unsigned char presence : {TDiffNODE::FIRST, TDiffNODE::SECOND}) {
        SCOPED_TRACE(static_cast<int>(presence));
        const bool first = presence == TDiffNODE::FIRST;
        // With no other instance, the presence argument alone decides which side the rows are
        // filled on.
        ASSERT_EQ(f.instance->compareDiff(nullptr, rows, presence, 0), 0);
        std::vector<std::string> labels;
        for (const TDiffNODE* row : rows) labels.push_back(row->getLabel().toUtf8());
        // Must stay an ASSERT: the range up to begin() + 6 and the indexes 3 and 4 below would run
        // past the end of a shorter list.
        ASSERT_GE(labels.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 6),
                  (std::vector<std::string>{"L22730", "L22732", "L22731", "L22735", "L22744", "L22718"}));
        const TDiffNODE* mapping = rows[3];
        EXPECT_EQ(mapping->getNodeType(), presence);
        EXPECT_EQ(mapping->getObjType(), 21u);
        EXPECT_EQ(sicSide(mapping, first), "m_load");
        EXPECT_EQ(sicSide(mapping, !first), "--");
        const TDiffNODE* server = rows[4];
        EXPECT_EQ(server->getObjType(), 41u);
        EXPECT_EQ(sicSide(server, first), "Node_1");
        // The configuration, the extensions (sources and targets) stand on the same side; the
        // transformation instances have their group.
        for (const char* group : {"Message 22701", "Message 22711", "Message 22712"}) {
            SCOPED_TRACE(group);
            const TDiffNODE* row = sicRow(rows, group);
            ASSERT_NE(row, nullptr);
            // Both counts are needed: the first shows that the group has content on the expected
            // side, the second that nothing beneath it landed on the other.
            EXPECT_GT(sicCount(row, presence), 0);
            EXPECT_EQ(sicCount(row, first ? TDiffNODE::SECOND : TDiffNODE::FIRST), 0);
        }
        EXPECT_NE(sicRow(rows, "Message 22713"), nullptr);
        // The next round indexes rows from the start again, so this round's rows have to go first.
        rows.clearAndDestroy();
    }
}

TEST_F(SessionInstanceCompare, TheServerRowIgnoresCaseButNotTheRequiredMark) {
    struct Case {
        const char* what;
        uint32_t mine, theirs;
        // Set on this fixture's instance only, so a value of 1 makes the two sides differ although
        // both name server 8.
        int mineRequired;
        const char* firstValue;
        int different;
    } cases[] = {
        {"names differing in case", 8, 9, 0, "Node_1", 0},
        {"one requires the server", 8, 8, 1, "Node_1 (required)", 1},
        {"the same server", 8, 8, 0, "Node_1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto theirs = f.makeInstance(u"other");
        f.instance->setServerId(c.mine);
        f.instance->setServerRequired(c.mineRequired);
        theirs->setServerId(c.theirs);
        ASSERT_EQ(f.instance->compareDiff(theirs.get(), rows, TDiffNODE::BOTH, 0), 0);
        const TDiffNODE* server = sicRow(rows, "L22744");
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(sicSide(server, true), c.firstValue);
        EXPECT_EQ(server->isDifferent(), c.different);
        const TDiffNODE* mapping = sicRow(rows, "L22735");
        ASSERT_NE(mapping, nullptr);
        // Both instances come from the same fixture and share its mapping, so a server difference
        // must not mark this row.
        EXPECT_EQ(mapping->isDifferent(), 0);
        // sicRow returns the first match, so a row left over from this case would be found in the
        // next one.
        rows.clearAndDestroy();
    }
}

TEST_F(SessionInstanceCompare, AnInstanceThatCannotBeFetchedAddsNoRow) {
    auto unfetched = std::make_unique<TSessionInstance>();
    unfetched->changeReposit(&f.host);
    unfetched->setWorkflow(&f.workflow);
    // Repository, workflow and task are all set, which leaves the missing id as the only reason
    // for the failure.
    unfetched->setTask(f.session);
    // Without an id the repository cannot fetch it.
    EXPECT_EQ(unfetched->compareDiff(nullptr, rows, TDiffNODE::FIRST, 0), -1);
    EXPECT_TRUE(rows.isEmpty());
    // Now the failing instance is the other side. The one that can be fetched must not leave rows
    // of its own behind either.
    EXPECT_EQ(f.instance->compareDiff(unfetched.get(), rows, TDiffNODE::BOTH, 0), -1);
    EXPECT_TRUE(rows.isEmpty());
}

}  // namespace
