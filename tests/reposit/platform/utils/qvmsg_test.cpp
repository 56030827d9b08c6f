#include "reposit/platform/utils/qvmsg.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class QvMsgTest : public testing::Test {
  protected:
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
    text.sprint(qvGetMsg(32101), u"MAP_1");
    EXPECT_TRUE(text == QvUString(u"32101 MAP_1")) << text.toUtf8();

    qvSetMsgCatalogue({});  // removed again
    EXPECT_TRUE(qvGetMsg(32101) == QvUString(u"Message 32101"));
}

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
                QvUString s = qvGetMsg(1000 + i % 50);
                ASSERT_FALSE(s.isEmpty());
            }
        });
    }
    for (int i = 0; i < 2000; ++i) qvSetMsgText(1000 + i % 50, QvUString(u"text"));
    for (auto& r : readers) r.join();
    EXPECT_TRUE(qvGetMsg(1000) == QvUString(u"text"));
}

}  // namespace
