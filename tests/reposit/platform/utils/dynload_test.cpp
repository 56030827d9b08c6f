/*
 * Checks what a host relies on when it works with plugins: which versions it accepts, which
 * library requests it refuses, and how a plugin hands text back through a function pointer in a
 * plain structure. The requests to load are all meant to fail, so no library is opened here. The
 * fixed default date format is checked as well.
 */
#include "reposit/platform/utils/dynload.h"

#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvsdkcmn.h"

namespace {

TEST(PluginVersion, CompatibleMeansSameMajorAndNoOlderMinorOrPatch) {
    struct Case {
        uint32_t major, minor, patch;
        int compatible;
    };
    // Against 1.2.3 the parts are compared in order: 1.3.0 passes because its higher minor
    // outweighs the lower patch, while 1.1.9 fails despite its higher patch.
    const Case cases[] = {
        {1, 2, 3, 1}, {1, 2, 4, 1}, {1, 3, 0, 1}, {1, 2, 2, 0}, {1, 1, 9, 0}, {2, 2, 3, 0}, {0, 9, 9, 0},
    };
    IVersionImpl expected;
    expected.setVersion(1, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch));
        IVersionImpl offered;
        offered.setVersion(c.major, c.minor, c.patch);
        EXPECT_EQ(expected.isCompatibleWithComponent(offered), c.compatible);
    }
}

TEST(DynLoadLib, LoadsOnlyBareNamesFromAnAbsoluteDirectory) {
    DynLoadLib lib;
    // The C library is found by bare name in its own directory on every system we build for,
    // but these requests must fail before any look-up.
    EXPECT_EQ(lib.load(u"", u"libc.so.6"), -1);
    EXPECT_EQ(lib.load(u"relative/dir", u"libc.so.6"), -1);
    EXPECT_EQ(lib.load(u"/tmp", u"../lib/libc.so.6"), -1);
    EXPECT_EQ(lib.load(u"/tmp", u"/lib/libc.so.6"), -1);
    // Two dots hold no separator, yet they name a folder and must be refused too.
    EXPECT_EQ(lib.load(u"/tmp", u".."), -1);
    EXPECT_EQ(lib.load(u"/tmp", u"a\\b.so"), -1);
    EXPECT_EQ(lib.load(u"/nonexistent-plugin-dir", u"libnothing.so"), -1);
    EXPECT_EQ(lib.isLoaded(), 0);
    // The process itself has malloc, so a null here shows that an unloaded object does not search
    // the symbols of the whole program.
    EXPECT_EQ(lib.getFunctionAddr("malloc"), nullptr);
}

TEST(SdkString, APluginFillsTheTextWithinItsBound) {
    QvSDKStringHolder holder;
    QvSDKString* s = holder.get();
    ASSERT_NE(s->assign, nullptr);
    EXPECT_EQ(s->assign(s, u"abc", 2), 0);
    EXPECT_EQ(holder.getText(), QvUString(u"ab"));
    // Text beyond the bound is cut and still reported as success, so a plugin cannot tell from the
    // result that units were lost.
    std::u16string big(QvSDKString::kMaxUnits + 10, u'x');
    EXPECT_EQ(s->assign(s, big.c_str(), big.size()), 0);
    EXPECT_EQ(holder.getText().length(), QvSDKString::kMaxUnits);
    EXPECT_EQ(s->assign(s, nullptr, 3), -1);
    EXPECT_EQ(s->assign(nullptr, u"a", 1), -1);
}

TEST(QvDate, DefaultDateFormatIsFixed) {
    EXPECT_EQ(QvDate::GetDefaultDateFormat(), QvUString(u"MM/DD/YYYY HH24:MI:SS"));
}

}  // namespace
