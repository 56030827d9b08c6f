// The host-facing name check and repair: what they report to the host, what they change, and the
// database types they refuse.
#include <gtest/gtest.h>

#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/validation/vldnamefix.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

// Of the registry's own rows, type 2 refuses "*?" anywhere and "_" first and serves sources and
// targets; type 3 serves targets only; type 999 does not exist.
struct RegistryHost : TRefRepository {
    RegistryHost() { setDbTypeRegistry(&registry); }
    ~RegistryHost() override { setDbTypeRegistry(nullptr); }
    NRTS registry;
};

class HostNames : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(51112, u"reserved %s");
        qvSetMsgText(51245, u"no type %d");
        qvSetMsgText(32494, u"digit");
        qvSetMsgText(32495, u"blank");
        RefMessageRecorder::reset();
    }
    void TearDown() override {
        qvSetMsgCatalogue({});
        RefMessageRecorder::reset();
    }

    // The texts of the message boxes the host was shown, in order.
    static std::vector<QvUString> boxes() {
        std::vector<QvUString> texts;
        for (const RefHostMessage& m : RefMessageRecorder::messages())
            if (m.code == eRepMsgBox) texts.push_back(m.text);
        return texts;
    }

    RegistryHost host;
    RefCallbackScope callback;
};

TEST_F(HostNames, ReservedWordsAreRefusedInUpperCaseWhateverTheKind) {
    QvUString reason;
    EXPECT_EQ(checkReservedWord(u"null", 1, reason), 0);
    EXPECT_EQ(reason, QvUString(u"reserved NULL"));
    EXPECT_EQ(checkReservedWord(u"Dd_Insert", 82, reason), 0);
    EXPECT_EQ(reason, QvUString(u"reserved DD_INSERT"));
    reason = u"kept";
    EXPECT_EQ(checkReservedWord(u"nullable", 1, reason), 1);
    EXPECT_EQ(reason, QvUString(u"kept"));
    EXPECT_EQ(isReservedWord(u":lkp", 41), 1);
    EXPECT_EQ(isReservedWord(u"lkp", 41), 0);
}

TEST_F(HostNames, FixRepairsEachFaultAndSaysWhetherItChangedTheName) {
    struct Case {
        QvUString name;
        uint32_t kind;
        int dbType;
        QvUString fixed;
        int changed;
        int passes;  // whether the repaired name passes the general rule
    };
    const Case cases[] = {
        {u"null", 1, -1, u"_null", 1, 1},
        {u"1ab", 1, -1, u"_ab", 1, 1},
        {u"\u0663ab", 1, -1, u"_ab", 1, 1},  // a digit of another script
        {u"a b", 1, -1, u"a_b", 1, 1},
        {u"", 1, -1, u"_", 1, 1},
        {QvUString(80, u'a'), 1, -1, QvUString(75, u'a'), 1, 1},
        {QvUString(79, u'a'), 1, -1, QvUString(79, u'a'), 0, 1},
        {u"@x-y", 1, -1, u"_x_y", 1, 1},
        {u"-x", 41, -1, u"_x", 1, 1},  // the hyphen may not begin a server name
        {u"a$b", 82, -1, u"a_b", 1, 1},
        {u"a#b", 82, -1, u"a#b", 0, 0},      // refused by the letter rule, not by the set
        {u"a.b;c", 22, -1, u"a.b;c", 0, 1},  // database definitions refuse no character
        {u"a*b.c", 1, 2, u"a_b.c", 1, 1},    // the type's own characters
        {u"_ab", 2, 2, u"_ab", 0, 0},        // an underscore is no repair of itself
        {u"Orders", 1, -1, u"Orders", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toUtf8());
        QvUString name = c.name;
        int changed = -1;
        EXPECT_EQ(iFixName(name, changed, c.kind, c.dbType, &host), 0);
        EXPECT_EQ(name, c.fixed);
        EXPECT_EQ(changed, c.changed);
        QvUString reason;
        EXPECT_EQ(checkGeneralName(name, c.kind, reason, c.dbType, &host, 0), c.passes) << reason.toUtf8();
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(HostNames, CheckSendsTheReasonOfAFailedNameToTheHost) {
    struct Case {
        QvUString name;
        uint32_t kind;
        int valid;
        QvUString box;  // empty: nothing sent
    };
    const Case cases[] = {
        {u"Orders", 1, 1, u""},    {u"null", 1, 0, u"reserved NULL"}, {u"1ab", 1, 0, u"digit"},
        {u"a b", 82, 0, u"blank"}, {u"\u00e9t\u00e9", 1, 1, u""},  // the host's check allows any script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toUtf8());
        RefMessageRecorder::clear();
        int valid = -1;
        EXPECT_EQ(iCheckName(c.name, valid, c.kind, -1, &host), 0);
        EXPECT_EQ(valid, c.valid);
        const std::vector<QvUString> expected =
            c.box.isEmpty() ? std::vector<QvUString>{} : std::vector<QvUString>{c.box};
        EXPECT_EQ(boxes(), expected);
    }
}

TEST_F(HostNames, ADatabaseTypeTheRegistryDoesNotServeIsRefusedBeforeTheName) {
    struct Case {
        uint32_t kind;
        int dbType;
        int result;
    };
    const Case cases[] = {
        {1, 999, -1}, {2, 999, -1}, {1, 3, -1},  // a target-only type for a source name
        {2, 3, 0},    {1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " type " << c.dbType);
        RefMessageRecorder::clear();
        int valid = -1;
        EXPECT_EQ(iCheckName(u"null", valid, c.kind, c.dbType, &host), c.result);
        EXPECT_EQ(valid, 0);
        const QvUString expected =
            c.result == -1 ? QvUString::format(u"no type %d", c.dbType) : u"reserved NULL";
        EXPECT_EQ(boxes(), std::vector<QvUString>{expected});

        RefMessageRecorder::clear();
        QvUString name = u"null";
        int changed = -1;
        EXPECT_EQ(iFixName(name, changed, c.kind, c.dbType, &host), c.result);
        EXPECT_EQ(name, QvUString(c.result == -1 ? u"null" : u"_null"));
        EXPECT_EQ(changed, c.result == -1 ? 0 : 1);
        EXPECT_EQ(boxes().size(), c.result == -1 ? 1u : 0u);
    }
}

TEST_F(HostNames, AnEmptyReasonIsNotSent) {
    sendNameError(u"", &host);
    sendNameError(u"text", nullptr);
    EXPECT_EQ(boxes(), std::vector<QvUString>{u"text"});
}

}  // namespace
