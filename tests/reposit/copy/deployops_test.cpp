// Answering deployment questions from a control file: generated folder names, the answers picked
// from a record's items, the listings written for a person, and the report file that blanks the
// error and warning markers.

#include "reposit/copy/deployops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reposit/deployment/depmsg.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/temppath.h"

namespace {

// The two similar numbers are separate. The parameter flag carries the bits 32 and 64 that folder
// selection tests, while flags, the last one, carries the override options and the connection
// status. The item is made with new and appended to a notification's list; the tests do not delete
// it themselves.
newName_t* deployopsItem(uint32_t id, const char16_t* name, int32_t flag = 0, const char16_t* newName = u"",
                         int32_t flags = 0) {
    auto* n = new newName_t;
    n->id = id;
    n->name = name;
    n->flag = flag;
    n->newName = newName;
    n->flags = flags;
    return n;
}

std::string deployopsText(const zostrstream& log) {
    return log.str().toUtf8();
}

// Null stands for a date that cannot be had: deployopsFixedDate then returns -1 and leaves the
// caller's string as it was. The value outlives a test, so a test that changes it has to put it
// back.
const char16_t* s_deployopsDate = u"01/02/2031";
int deployopsFixedDate(QvUString& date) {
    if (!s_deployopsDate) return -1;
    date = s_deployopsDate;
    return 0;
}

class DeployOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With this text a generated name is logged as, for example, "22647 Sales_01/02/2031_1",
        // so the expected log line can be built from the name. The date source is static state of
        // TDeployOperations, which is why the old one is kept for TearDown.
        qvSetMsgText(22647, QvUString(u"22647 %s"));
        previous = TDeployOperations::setDateSource(&deployopsFixedDate);
    }
    void TearDown() override { TDeployOperations::setDateSource(previous); }
    TDeployOperations::DateSource previous = nullptr;
};

// The rows run in order and depend on each other, because the count outlives the TDeployOperations
// built for each row. Sales gets 1 and sales gets 2, so case does not separate bases. A new date
// starts at 1 again, and the last row, without a date, goes on from the previous row's count to 2.
TEST_F(DeployOperationsTest, NewNamesAreTakenOrGeneratedAndCountedPerDayAndBase) {
    const std::u16string seventy(70, u'b');
    struct Case {
        const char* what;
        const char16_t* date;  // null: no date to be had
        std::u16string newName;
        std::u16string firstItem;
        std::u16string expected;
        bool reported;
    } cases[] = {
        {"a base on a new day", u"01/02/2031", u"", u"Sales", u"Sales_01/02/2031_1", true},
        {"the same base again", u"01/02/2031", u"", u"sales", u"sales_01/02/2031_2", true},
        {"another base", u"01/02/2031", u"", u"Other", u"Other_01/02/2031_1", true},
        {"a name no existing folder has", u"01/02/2031", u"Fresh", u"Ignored", u"Fresh", false},
        {"a name an existing folder has", u"01/02/2031", u"taken", u"Ignored", u"taken_01/02/2031_1", true},
        {"a long base is cut", u"01/02/2031", u"", seventy, seventy.substr(0, 68) + u"_01/02/2031_1", true},
        {"the next day starts again", u"01/03/2031", u"", seventy, seventy.substr(0, 68) + u"_01/03/2031_1",
         true},
        {"no date", nullptr, u"", seventy, seventy.substr(0, 68) + u"_2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_deployopsDate = c.date;
        OBJMGR_NOTIFY notify;
        notify.items.append(deployopsItem(1, c.firstItem.c_str()));
        // The requested name taken differs in case from this item's, so the clash is found without
        // regard to case. The generated name then builds on the requested word, not on the first
        // item.
        notify.items.append(deployopsItem(2, u"Taken"));
        zostrstream log;
        TDeployOperations(&notify).setNewName(QvUString(c.newName.c_str()), &log);
        EXPECT_EQ(notify.items[0]->name, QvUString(c.expected.c_str()));
        EXPECT_EQ(deployopsText(log),
                  c.reported ? "22647 " + QvUString(c.expected.c_str()).toUtf8() + "\n" : "");
    }
    s_deployopsDate = u"01/02/2031";
}

TEST_F(DeployOperationsTest, AnswersComeFromTheItemsAndOverrides) {
    OBJMGR_NOTIFY notify;
    notify.items.append(deployopsItem(1, u"Fold", 0, u"node"));
    notify.items.append(deployopsItem(2, u"Fold", 32, u"NODE"));
    notify.items.append(deployopsItem(3, u"FOLD", 64, u""));
    TDeployOperations ops(&notify);
    zostrstream log;
    // All three names match fold when case is ignored, and the last match gives the answer 3. The
    // listing drops the second Fold as a repeat but keeps FOLD, which is spelled differently.
    ops.listAndSetReplacedFolder(u"fold", &log);
    EXPECT_EQ(notify.answer, 3u);
    EXPECT_EQ(deployopsText(log), "Existing folders detected in target repository:\nFold\nFOLD\n");
    ops.listAndSetReplacedFolder(u"", nullptr);
    EXPECT_EQ(notify.answer, 0u);
    // Servers are compared with newName: node and NODE both match Node, and the later item gives
    // the answer 2. Every call overwrites answer, so an expectation has to follow its own call.
    ops.listAndSetServer(u"Node", nullptr, 1);
    EXPECT_EQ(notify.answer, 2u);
    ops.setAdvanceMode();
    EXPECT_EQ(notify.answer, 1u);
    ops.copyDependency(7);
    EXPECT_EQ(notify.answer, 7u);

    TDeployOverrideList overrides;
    auto* local = new TDeployOverrideFolder;
    local->set(u"fold", kDeployLocalFolder, u"FOLD", kDeployGlobalFolder, 8);
    overrides.append(local);
    // The first item lacks bit 32, so only the second matches a local source.
    ops.selectSharedFolder(&overrides, 0);
    EXPECT_EQ(notify.answer, 2u);
    EXPECT_EQ(local->isUsed(), 1);
    ops.selectSharedFolder(&overrides, 1);
    EXPECT_EQ(notify.answer, 0u);  // the override is used up
    // The override is still marked used here and is found all the same.
    ops.selectOverrideFolder(&overrides, 0);
    EXPECT_EQ(notify.answer, 3u);  // the global target needs bit 64
    local->setUsed(0);
    ops.selectOverrideFolder(&overrides, 1);
    EXPECT_EQ(notify.answer, 0u);
    ops.getOverrideOptions(&overrides);
    for (const newName_t* item : notify.items) EXPECT_EQ(item->flags, 8) << item->id;
    overrides.clearAndDestroy();

    // Labels go into two items only.
    TRefRepository repository(u"REP");
    repository.storeNamedObject(95, u"Gold", 77);
    OBJMGR_NOTIFY one;
    one.items.append(deployopsItem(5, u"only"));
    TDeployOperations(&one).setLabels(u"Gold", 9, 1, 1, &repository, nullptr);
    EXPECT_EQ(one.items[0]->id, 5u);
    // Gold is looked up by name and gives 77 to the first item, while the second takes the id 9
    // directly. With a single item, as above, the id stays unchanged.
    ops.setLabels(u"Gold", 9, 1, 0, &repository, nullptr);
    EXPECT_EQ(notify.items[0]->id, 77u);
    EXPECT_EQ(notify.items[0]->flag, 1);
    EXPECT_EQ(notify.items[1]->id, 9u);
    EXPECT_EQ(notify.items[1]->flag, 0);
}

TEST_F(DeployOperationsTest, ConnectionListingsShowEachItemsStatus) {
    const std::pair<int, const char16_t*> texts[] = {{32873, u"missing"}, {32874, u"renamed %s"},
                                                     {32875, u"same"},    {32876, u"differs from %s"},
                                                     {32877, u"new"},     {32878, u"%s for %s"}};
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
    OBJMGR_NOTIFY notify;
    // Item a has flag 0 and is listed as missing. The others have flag 1 and are told apart by
    // flags: 4 gives renamed, 0 new, 3 same and 2 differs.
    notify.items.append(deployopsItem(1, u"a", 0));
    notify.items.append(deployopsItem(2, u"b", 1, u"B2", 4));
    notify.items.append(deployopsItem(3, u"c", 1, u"", 0));
    notify.items.append(deployopsItem(4, u"d", 1, u"", 3));
    notify.items.append(deployopsItem(5, u"e", 1, u"E2", 2));
    zostrstream log;
    TDeployOperations ops(&notify);
    ops.listDBConnections(&log);
    ops.listPlugins(&log);
    ops.listOutdatedSharedFolders(nullptr);
    EXPECT_EQ(deployopsText(log),
              "Database Connections:\na (missing)\nb (renamed B2)\nc (new)\nd (same)\ne (differs from E2)\n"
              "Plugins:\n for a\nB2 for b\n for c\n for d\nE2 for e\n");
}

TEST(DeployReportFile, MarkersBecomeBlanksEvenAcrossTheBuffer) {
    const std::string path = processTempPath("report.txt");
    std::u16string lines = u"ERR-WARNcheck the folder\nline with ERR-RGBError: gone\n";
    // A marker that straddles the end of the buffer.
    std::u16string padding(TDeployFileBuf::kBufferSize - 3, u'.');
    lines += padding + u"ERR-RGB tail\n";
    {
        RefAssertScope asserts;
        QvLocale utf8(QvLocaleManager::eUTF8);
        // The stream is confined to this block, and flushed in it, so that the text is in the file
        // before it is read back below.
        TDeployFileStream stream(&utf8);
        stream.open(QvUString(path.c_str()), &utf8, 1 | zios::out);
        EXPECT_EQ(asserts.count(), 1u);  // the input bit is reported, the file opened for output
        ASSERT_EQ(stream.is_open(), 1);
        stream << QvUString(lines.c_str());
        stream.flush();
        EXPECT_EQ(stream.good(), 1);
    }
    // The same text with the markers blanked by plain search and replace.
    std::string expected = QvUString(lines.c_str()).toUtf8();
    // A marker is replaced by as many blanks as it has characters, eight or seven, so the text
    // keeps its length. The search may resume at the same place because the blanks no longer
    // match.
    for (const std::string marker : {"ERR-WARN", "ERR-RGB"})
        for (size_t at = expected.find(marker); at != std::string::npos; at = expected.find(marker, at))
            expected.replace(at, marker.size(), std::string(marker.size(), ' '));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string written;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) written.append(buffer, n);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(written, expected);

    TDeployFileStream unattached;
    unattached.attach(nullptr, nullptr);
    EXPECT_EQ(unattached.good(), 0);
}

}  // namespace
