/*
 * Checks that new ids are distinct and have the grouped hex form, and that a host can put its own
 * generator in place of the real one. The installed function is shared state, so the test that
 * sets it also takes it out again.
 */
#include "reposit/platform/utils/qvgid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace qvgid_test {

int fixedGID(QvUString& out) {
    out = u"FIXED";
    return 0;
}

TEST(QvCreateNewGID, GivesDistinctIdsInTheGroupedHexForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        QvUString id;
        ASSERT_EQ(QvCreateNewGID(id), 0);
        const std::string text = id.toUtf8();
        ASSERT_EQ(text.size(), 36u) << text;
        // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
        for (size_t c = 0; c < text.size(); ++c) {
            if (c == 8 || c == 13 || c == 18 || c == 23)
                EXPECT_EQ(text[c], '-') << text;
            else
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[c]))) << text;
        }
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

TEST(QvCreateNewGID, InstalledFunctionReplacesTheRealOne) {
    EXPECT_EQ(qvSetGIDFunction(&fixedGID), nullptr);
    QvUString id;
    EXPECT_EQ(QvCreateNewGID(id), 0);
    EXPECT_EQ(id, QvUString(u"FIXED"));
    // Installing returns the function held before, and null brings back the real generator.
    EXPECT_EQ(qvSetGIDFunction(nullptr), &fixedGID);
    EXPECT_EQ(QvCreateNewGID(id), 0);
    EXPECT_NE(id, QvUString(u"FIXED"));
}

}  // namespace qvgid_test
