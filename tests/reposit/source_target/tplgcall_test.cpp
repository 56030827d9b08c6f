/*
 * Checks how TRepTable::callCustomValidateFunc finds a validation library through the repository,
 * loads it from the plug-in directory and turns the outcome into a result code and a text. A test
 * registers a library file name with a TRefRepository, makes the call and compares both outputs.
 * Result 1 goes with a failed query or load and 2 with an entry point or version that does not
 * fit. Otherwise the library's own answer comes back, or 0 if there is none to ask.
 */
#include <gtest/gtest.h>

#include "reposit/object/tlibrary.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kDbType = 200001;

class PluginCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each text starts with its own code, so a compared error shows both which message was
        // chosen and the order of its arguments.
        qvSetMsgCatalogue({{51394, u"51394 %s"},
                           {51395, u"51395 %s %s"},
                           {51428, u"51428"},
                           {51429, u"51429 %s"},
                           {51430, u"51430 %s"}});
        host.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
        // A preset text lets a test tell an error left alone from one cleared to empty.
        error = u"kept";
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
    // The validation library the database type registered, by file name.
    void registerLibrary(const char* fileName) {
        host.addPluginLibrary(kDbType, 2, TRepLibrary::LIB_VALIDATION, QvUString(fileName));
    }
    int call(uint32_t objectType) {
        return TRepTable::callCustomValidateFunc(object(), objectType, kDbType, 2, error, &host);
    }
    // The entry points only hand the object on; any non-null address serves.
    IObject* object() { return reinterpret_cast<IObject*>(&host); }

    TRefRepository host;
    QvUString error;
};

TEST_F(PluginCallTest, NoLibraryRegisteredValidatesAndKeepsTheText) {
    EXPECT_EQ(call(2), 0);
    EXPECT_EQ(error, QvUString(u"kept"));
}

TEST_F(PluginCallTest, EntryPointResultAndMessageComeBackAsData) {
    registerLibrary("libvalplugin_good.so");
    EXPECT_EQ(call(2), 7);
    // The percent signs come back as they are: the library's text is data and is not run through
    // the formatter.
    EXPECT_EQ(error, QvUString(u"target refused %s %n"));
    // Success replaces the text too, here with an empty one.
    EXPECT_EQ(call(1), 0);
    EXPECT_EQ(error, QvUString(u""));
    // A mapping library need not judge mappings.
    error = u"kept";
    EXPECT_EQ(call(21), 0);
    EXPECT_EQ(error, QvUString(u"kept"));
}

TEST_F(PluginCallTest, MissingOrUnfitEntryPointsGiveTwo) {
    struct Case {
        const char* library;
        int result;
        const char16_t* error;
    };
    const Case cases[] = {
        {"libvalplugin_notarget.so", 2, u"51395 validateTarget libvalplugin_notarget.so"},
        {"libvalplugin_noversion.so", 2, u"51395 getValidationPluginVersion libvalplugin_noversion.so"},
        {"libvalplugin_versionfails.so", 2, u"51429 libvalplugin_versionfails.so"},
        // Not called: it would answer 7 with its own text.
        {"libvalplugin_newmajor.so", 2, u"51430 libvalplugin_newmajor.so"},
        {"libvalplugin_newerminor.so", 7, u"target refused %s %n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // A repository of its own per case keeps the libraries of earlier rows out of the lookup.
        TRefRepository fresh;
        fresh.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
        fresh.addPluginLibrary(kDbType, 2, TRepLibrary::LIB_VALIDATION, QvUString(c.library));
        QvUString text;
        EXPECT_EQ(TRepTable::callCustomValidateFunc(object(), 2, kDbType, 2, text, &fresh), c.result);
        EXPECT_EQ(text, QvUString(c.error));
    }
}

TEST_F(PluginCallTest, OnlyABareNameInsideThePluginDirectoryIsLoaded) {
    // The same file loads by its bare name in an earlier test, so the refusal is about the form of
    // the name.
    const std::string inDir = std::string(TEST_PLUGIN_DIR) + "/libvalplugin_good.so";
    const char* names[] = {"../plugins/libvalplugin_good.so", inDir.c_str(), "sub/libvalplugin_good.so",
                           "libvalplugin_missing.so"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TRefRepository fresh;
        fresh.setPluginDirectory(QvUString(TEST_PLUGIN_DIR));
        fresh.addPluginLibrary(kDbType, 2, TRepLibrary::LIB_VALIDATION, QvUString(name));
        QvUString text;
        EXPECT_EQ(TRepTable::callCustomValidateFunc(object(), 2, kDbType, 2, text, &fresh), 1);
        EXPECT_EQ(text, QvUString(u"51394 ") + QvUString(name));
    }
    // Without a configured directory nothing is loaded, even a good bare name.
    TRefRepository unset;
    unset.addPluginLibrary(kDbType, 2, TRepLibrary::LIB_VALIDATION, QvUString(u"libvalplugin_good.so"));
    QvUString text;
    EXPECT_EQ(TRepTable::callCustomValidateFunc(object(), 2, kDbType, 2, text, &unset), 1);
    EXPECT_EQ(text, QvUString(u"51394 libvalplugin_good.so"));
}

TEST_F(PluginCallTest, UnknownObjectTypeAssertsWithoutAskingTheRepository) {
    registerLibrary("libvalplugin_good.so");
    RefAssertScope asserts;
    EXPECT_EQ(call(3), 0);
    EXPECT_EQ(asserts.count(), 1u);
    // An empty call list shows that the type is checked before the library query.
    EXPECT_EQ(host.calls().size(), 0u);
    EXPECT_EQ(error, QvUString(u"kept"));
}

TEST_F(PluginCallTest, FailedLibraryQueryGivesOne) {
    registerLibrary("libvalplugin_good.so");
    // A library is registered, so the 1 comes from the failed query and can't be mistaken for the
    // 0 of an empty result.
    host.setResult("fetchPluginLibraries", -1);
    EXPECT_EQ(call(2), 1);
    EXPECT_EQ(error, QvUString(u"51428"));
}

}  // namespace
