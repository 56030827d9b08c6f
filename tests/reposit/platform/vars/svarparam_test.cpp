// The variable-parameter manager's factory: bare library names only.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/platform/vars/svarparam.h"

namespace {

// Counts constructions in a static, so a test can tell from the difference whether a call built a
// manager. The count runs on across tests, so compare it with an earlier reading, not with a fixed
// number.
class CountingManager : public SVarParamManager {
  public:
    static int s_made;
    CountingManager() { ++s_made; }
};
int CountingManager::s_made = 0;

SVarParamManager* makeCounting() {
    return new CountingManager;
}
// A registered factory may return null; create must then fail with an error set, as it does for an
// unknown name.
SVarParamManager* makeNothing() {
    return nullptr;
}

TEST(VarParamManager, OnlyABareRegisteredNameGivesAManager) {
    SVarParamManager::registerFactory(QvUString(u"testvars.dll"), &makeCounting);
    SVarParamManager::registerFactory(QvUString(u"empty.dll"), &makeNothing);
    struct Case {
        const char16_t* name;
        bool made;
    };
    const Case cases[] = {
        {u"testvars.dll", true},   {u"TESTVARS.DLL", false},  {u"other.dll", false},
        {u"../testvars.dll", false}, {u"dir/testvars.dll", false}, {u"dir\\testvars.dll", false},
        {u"/testvars.dll", false},  {u"C:testvars.dll", false},  {u"..", false},
        {u"", false},               {u"empty.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        const int before = CountingManager::s_made;
        // Starts non-empty, so the one successful row shows that create clears the text.
        QvUString error(u"old");
        std::unique_ptr<SVarParamManager> manager(SVarParamManager::create(QvUString(c.name), error));
        EXPECT_EQ(manager != nullptr, c.made);
        EXPECT_EQ(error.isEmpty(), c.made ? 1 : 0);
        EXPECT_EQ(CountingManager::s_made - before, c.made ? 1 : 0);
    }
    // registerFactory returns the factory it replaces, and passing null withdraws the name, so the
    // create below fails.
    EXPECT_EQ(SVarParamManager::registerFactory(QvUString(u"testvars.dll"), nullptr), &makeCounting);
    QvUString error;
    EXPECT_EQ(SVarParamManager::create(QvUString(u"testvars.dll"), error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    SVarParamManager::registerFactory(QvUString(u"empty.dll"), nullptr);
}

TEST(VarParamManager, TheBaseManagerFindsNoVariables) {
    CountingManager manager;
    int flag = 5;
    // The pointer is never dereferenced. Like the 5 in flag, it is a non-default start that shows
    // the lookup resets both outputs.
    TObject* out = reinterpret_cast<TObject*>(&manager);
    EXPECT_EQ(manager.mappingVariableLookup(QvUString(u"$$A"), nullptr, flag, out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(manager.setMapping(nullptr), 0);
}

}  // namespace
