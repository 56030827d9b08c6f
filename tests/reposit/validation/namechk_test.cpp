// The general name rule and the character sets it uses.
#include <gtest/gtest.h>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/validation/vldhlper.h"
#include "tests/host/refrepository.h"

namespace {

// Catalogue texts that show the character they are formatted with.
class NameRule : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(32496, u"first %c");
        qvSetMsgText(32497, u"char %c");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

}  // namespace

TEST_F(NameRule, VerdictsAndReasons) {
    struct Case {
        QvUString name;
        uint32_t kind;
        int asciiOnly;
        int ok;
        QvUString reason;
    };
    const Case cases[] = {
        {u"", 1, 0, 0, qvGetMsg(32500)},
        {QvUString(79, u'a'), 1, 0, 1, u""},
        {QvUString(80, u'a'), 1, 0, 0, qvGetMsg(32498)},
        {u"1abc", 1, 0, 0, qvGetMsg(32494)},
        {u"\u0661abc", 1, 0, 0, qvGetMsg(32494)},  // a digit of another script
        {u"@abc", 1, 0, 0, u"first @"},
        {u"a b", 1, 0, 0, qvGetMsg(32495)},
        {u"a#b", 1, 0, 1, u""},  // not in the source set
        {u"a#b", 82, 0, 0, u"char #"},
        {u"a$b", 82, 0, 0, u"char $"},
        {u"a_b\uFF3F", 82, 0, 1, u""},
        {u"a/b", 1, 0, 1, u""},  // the source set lacks "/"
        {u"a/b", 7, 0, 0, u"char /"},
        {u"-ab", 41, 0, 0, u"first -"},
        {u"-ab", 1, 0, 0, u"char -"},
        {u"a.b;c", 22, 0, 1, u""},  // database definitions refuse no character
        {u"a.+-=~`!%^&*()[]{}'\";:/?,<>\\|$#@", 22, 0, 1, u""},
        {u"@ab", 22, 0, 0, u"first @"},  // but the first character is still held to its rule
        {u"a.b", 93, 0, 1, u""},
        {u"a\tb", 93, 0, 0, u"char \t"},
        {u"a&b", 41, 0, 1, u""},
        {u"a&b", 75, 0, 0, u"char &"},
        {u"\u00e9t\u00e9", 1, 0, 1, u""},
        {u"\u00e9t\u00e9", 1, 1, 0, qvGetMsg(32499)},
    };
    for (const Case& c : cases) {
        QvUString reason;
        EXPECT_EQ(checkGeneralName(c.name, c.kind, reason, -1, nullptr, c.asciiOnly), c.ok)
            << c.name.toUtf8() << " kind " << c.kind;
        EXPECT_EQ(reason, c.reason) << c.name.toUtf8() << " kind " << c.kind;
    }
}

TEST_F(NameRule, SetsEndWithTheControlCharactersAndDifferAsTabled) {
    QvUString a, e, first;
    getInvalidChars(a, 1, -1, nullptr);
    getInvalidChars(e, 8, -1, nullptr);
    EXPECT_TRUE(a.endsWith(u"\t\r\n"));
    EXPECT_EQ(e.length(), a.length() + 1);
    EXPECT_EQ(a.find(u'/'), QvUString::npos);
    getFirstInvalidChars(first, 98, -1, nullptr);
    EXPECT_EQ(first, QvUString(u"@-"));
    getFirstInvalidChars(first, 2, -1, nullptr);
    EXPECT_EQ(first, QvUString(u"@"));
}

TEST_F(NameRule, DatabaseBoundNamesTakeTheirTypesCharactersFromTheRegistry) {
    // Type 2 of our rows refuses "*?" anywhere and "_" first; type 999 is unknown.
    struct RegistryHost : TRefRepository {
        RegistryHost() { setDbTypeRegistry(&registry); }
        ~RegistryHost() override { setDbTypeRegistry(nullptr); }
        NRTS registry;
    } host;
    struct Case {
        QvUString name;
        uint32_t kind;
        int dbType;
        TRepositoryBase* repository;
        int ok;
        QvUString reason;
    };
    const Case cases[] = {
        {u"a*b", 1, 2, &host, 0, u"char *"},
        {u"a.b", 1, 2, &host, 1, u""},  // in the general set, not in the type's
        {u"_ab", 2, 2, &host, 0, u"first _"},
        {u"@ab", 2, 2, &host, 1, u""},
        {u"a\tb", 1, 2, &host, 0, u"char \t"},  // control characters stay refused
        {u"a?b", 8, 2, &host, 0, u"char ?"},
        {u"a/b", 8, 2, &host, 1, u""},
        {u"a/b", 8, 0, &host, 0, u"char /"},    // type 0 keeps the general set for other kinds
        {u"a.b", 1, 999, &host, 0, u"char ."},  // unknown type: the stricter general set
        {u"a.b", 1, 2, nullptr, 0, u"char ."},  // no registry: the same
    };
    for (const Case& c : cases) {
        QvUString reason;
        EXPECT_EQ(checkGeneralName(c.name, c.kind, reason, c.dbType, c.repository, 0), c.ok)
            << c.name.toUtf8() << " kind " << c.kind << " type " << c.dbType;
        EXPECT_EQ(reason, c.reason) << c.name.toUtf8() << " kind " << c.kind << " type " << c.dbType;
    }
}
