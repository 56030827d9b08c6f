/*
 * Checks how a message number becomes text. The host's table is asked first, then its lookup
 * function, then the library's own texts if they are switched on, and last a text that names the
 * number. All of these are shared by the whole process, so the fixtures put them back after each
 * test. Reading a catalogue from text and listing the arguments of a format are checked
 * separately.
 */
#include "reposit/platform/utils/qvmsg.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class QvMsgTest : public testing::Test {
  protected:
    // An empty catalogue clears the table, including entries set one by one, so nothing leaks into
    // the next test.
    void TearDown() override {
        qvSetMsgCatalogue({});
        qvSetMsgLookup(nullptr);
    }
};

TEST_F(QvMsgTest, WithoutAnEntryTheTextNamesTheNumber) {
    EXPECT_TRUE(qvGetMsg(32101) == QvUString(u"Message 32101")) << qvGetMsg(32101).toUtf8();
    EXPECT_TRUE(qvGetMsg(57000 + 12) == QvUString(u"Message 57012"));
}

TEST_F(QvMsgTest, InstalledEntriesComeBackAndFormat) {
    qvSetMsgCatalogue({{32101, QvUString(u"32101 %s")}, {32102, QvUString(u"32102 %d")}});
    qvSetMsgText(32103, QvUString(u"32103"));
    EXPECT_TRUE(qvGetMsg(32101) == QvUString(u"32101 %s"));
    EXPECT_TRUE(qvGetMsg(32103) == QvUString(u"32103"));
    QvUString text;
    // The stored text is itself the format, so its %s has to match the argument given here.
    text.sprint(qvGetMsg(32101), u"MAP_1");
    EXPECT_TRUE(text == QvUString(u"32101 MAP_1")) << text.toUtf8();

    qvSetMsgCatalogue({});  // removed again
    EXPECT_TRUE(qvGetMsg(32101) == QvUString(u"Message 32101"));
}

// Returning 0 passes the number on to the next source; 1 means that the output was filled.
int hostLookup(int n, QvUString& out) {
    if (n != 51452) return 0;
    out = u"agent cache %s";
    return 1;
}

TEST_F(QvMsgTest, LookupServesNumbersTheTableLacks) {
    qvSetMsgText(51453, QvUString(u"from table"));
    EXPECT_EQ(qvSetMsgLookup(hostLookup), nullptr);
    EXPECT_TRUE(qvGetMsg(51452) == QvUString(u"agent cache %s"));
    EXPECT_TRUE(qvGetMsg(51453) == QvUString(u"from table"));
    EXPECT_TRUE(qvGetMsg(51454) == QvUString(u"Message 51454"));
}

TEST_F(QvMsgTest, ConcurrentInstallAndLookup) {
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                // A reader may come before or after the entry is set, so it sees either the
                // installed text or the one naming the number. Neither is empty, and an empty
                // result would point to a torn read.
                QvUString s = qvGetMsg(1000 + i % 50);
                ASSERT_FALSE(s.isEmpty());
            }
        });
    }
    for (int i = 0; i < 2000; ++i) qvSetMsgText(1000 + i % 50, QvUString(u"text"));
    // The threads must be joined before the test ends, since destroying a thread that is still
    // joinable terminates the program.
    for (auto& r : readers) r.join();
    EXPECT_TRUE(qvGetMsg(1000) == QvUString(u"text"));
}

}  // namespace

namespace {

// Turns the library's own texts on for one test; the test programs run without them.
class QvMsgDefaultsTest : public QvMsgTest {
  protected:
    // The earlier setting is kept, so that TearDown restores whatever the test program had and not
    // a fixed value.
    void SetUp() override { m_previous = qvUseDefaultMsgTexts(1); }
    void TearDown() override {
        qvUseDefaultMsgTexts(m_previous);
        QvMsgTest::TearDown();
    }
    int m_previous = 0;
};

TEST_F(QvMsgDefaultsTest, AMessageIsFormattedFromTheLibrarysOwnText) {
    const QvUString format = qvGetMsg(32059);
    EXPECT_TRUE(format == qvDefaultMsgText(32059)) << format.toUtf8();
    // The format call cannot check its arguments itself, so the conversions are compared with the
    // two strings about to be passed.
    EXPECT_EQ("s,s", qvMsgConversions(format));
    const QvUString text = QvUString::format(format.c_str(), u"source", u"ORDERS");
    EXPECT_EQ("Fixing the keys of source ORDERS", text.toUtf8());
    // A number the library never emits still names itself.
    EXPECT_TRUE(qvDefaultMsgText(4).isEmpty());
    EXPECT_TRUE(qvGetMsg(4) == QvUString(u"Message 4"));
}

int replaceFixingKeys(int n, QvUString& out) {
    if (n != 32059) return 0;
    out = u"keys of %s %s, from the lookup";
    return 1;
}

TEST_F(QvMsgDefaultsTest, TheHostsTextsGoBeforeTheLibrarys) {
    qvSetMsgLookup(replaceFixingKeys);
    EXPECT_TRUE(qvGetMsg(32059) == QvUString(u"keys of %s %s, from the lookup"));
    // The lookup is still installed at this point, which shows that the table wins when both have
    // the number.
    qvSetMsgText(32059, QvUString(u"keys of %s %s, from the table"));
    EXPECT_TRUE(qvGetMsg(32059) == QvUString(u"keys of %s %s, from the table"));
    qvSetMsgCatalogue({});
    qvSetMsgLookup(nullptr);
    EXPECT_TRUE(qvGetMsg(32059) == qvDefaultMsgText(32059));
    // A host that serves every text itself turns the library's off.
    EXPECT_EQ(1, qvUseDefaultMsgTexts(0));
    EXPECT_TRUE(qvGetMsg(32059) == QvUString(u"Message 32059"));
}

TEST(QvMsgCatalogueText, EntriesCommentsAndRefusals) {
    std::unordered_map<int, QvUString> texts;
    // The result counts entries read, not numbers kept: 12 appears twice, so three entries leave
    // two texts and the later one stands. Comments, blank lines and the raw-string opening line
    // are passed over, and a carriage return before the line end is dropped.
    EXPECT_EQ(3,
              qvParseMsgCatalogue("# comment\n32059\tkeys %s\r\n\n12\tfirst\n12\tsecond é\nR\"x(\n", texts));
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("keys %s", texts[32059].toUtf8());
    EXPECT_EQ("second é", texts[12].toUtf8());
    // In turn these lack the tab (the first two), exceed the range of int, and have a letter in
    // the number.
    const char* refused[] = {"32059 keys\n", "32059\n", "99999999999\ttoo large\n", "12x\tnot a number\n"};
    for (const char* text : refused) {
        std::unordered_map<int, QvUString> out;
        EXPECT_EQ(-1, qvParseMsgCatalogue(text, out)) << text;
    }
}

// Flags, width and precision are dropped and %i counts as d, but a star is listed because it takes
// an argument of its own. So %.*s gives a star and then s. A doubled percent takes none, and a
// cut-off one gives a question mark.
TEST(QvMsgCatalogueText, ConversionsNameTheArgumentsInOrder) {
    const struct {
        const char16_t* format;
        const char* conversions;
    } cases[] = {
        {u"no arguments, 100%%", ""},
        {u"%s of %S and %hs", "s,S,S"},
        {u"%-10s|%05d|%lu|%lld|%i", "s,d,lu,lld,d"},
        {u"%*d and %.*s", "*,d,*,s"},
        {u"cut at the end %", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.conversions, qvMsgConversions(QvUString(c.format))) << QvUString(c.format).toUtf8();
}

}  // namespace
