/*
 * Checks that a failed assertion reports its file and line to the installed handler and then lets
 * the caller go on. The handler is global state, so the first test puts the previous one back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"

namespace {
struct Seen {
    std::string file;
    int line;
};
std::vector<Seen> g_seen;
void record(const char* file, int line) { g_seen.push_back({file, line}); }

int findOrMinusOne(const int* p) {
    if (!QVASSERT(p != nullptr)) return -1;  // the caller goes on along its safe path
    return *p;
}

TEST(Assertions, RecordingHandlerSeesFileAndLineAndCallerContinues) {
    g_seen.clear();
    QvAssertHandler previous = qvSetAssertHandler(&record);
    EXPECT_EQ(findOrMinusOne(nullptr), -1);
    int v = 3;
    EXPECT_EQ(findOrMinusOne(&v), 3);
    EXPECT_EQ(qvassert("x.cpp", 42), 0);
    qvSetAssertHandler(previous);
    // Two entries from three calls, because the call with a valid pointer reports nothing.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_NE(g_seen[0].file.find("qvassert_test.cpp"), std::string::npos);
    EXPECT_GT(g_seen[0].line, 0);
    EXPECT_EQ(g_seen[1].file, "x.cpp");
    EXPECT_EQ(g_seen[1].line, 42);
}

TEST(Assertions, NullHandlerRestoresDefault) {
    qvSetAssertHandler(&record);
    EXPECT_EQ(qvSetAssertHandler(nullptr), &record);
    // The first null call installed the default, so this second one returns it.
    QvAssertHandler def = qvSetAssertHandler(nullptr);
    EXPECT_NE(def, &record);
    EXPECT_NE(def, nullptr);
}
}  // namespace
