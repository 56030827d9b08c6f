// A folder comparison whose host gives no comparison fetcher for one side fails saying which
// repository gave none, and is no misuse of the library.

#include <gtest/gtest.h>

#include <string>

#include "reposit/compare/cmpmgr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Scripts createCompareFetcher to answer -1 on the source, the target or both, then runs one
// folder comparison per row. Each run must return -1 and leave an error message holding the
// refusing repository's name, the call's name and both folder names, with no assertion raised.
TEST(CompareWithoutAFetcher, FailsNamingTheRepositoryThatGaveNone) {
    struct Case {
        const char* what;
        bool sourceGives, targetGives;
        // When both sides refuse, the message has to name TGT, so the target's refusal is the one
        // reported.
        const char* named;
    };
    const Case cases[] = {
        {"no source fetcher", false, true, "SRC"},
        {"no target fetcher", true, false, "TGT"},
        {"neither", false, false, "TGT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        TRefRepository source{u"SRC"};
        TRefRepository target{u"TGT"};
        source.setIdentityTexts(u"src-id", u"host", 1, u"", u"");
        target.setIdentityTexts(u"tgt-id", u"host", 1, u"", u"");
        if (!c.sourceGives) source.setResult("createCompareFetcher", -1);
        if (!c.targetGives) target.setResult("createCompareFetcher", -1);
        {
            // The inner block destroys the manager before the assertions are counted, so one
            // raised by its destructor would show as well.
            TCompareManager manager(&source, &target);
            manager.setCompareObjects(0xFFFFFFFFu, 1);
            EXPECT_EQ(manager.compareFolders(1, u"A", 2, u"B"), -1);
            const std::string why = manager.getAppErrMsg().toUtf8();
            EXPECT_NE(why.find(c.named), std::string::npos) << why;
            EXPECT_NE(why.find("createCompareFetcher"), std::string::npos) << why;
            EXPECT_NE(why.find("A"), std::string::npos) << why;
            EXPECT_NE(why.find("B"), std::string::npos) << why;
        }
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

}  // namespace
