// Validating a session instance against its session, changing its attributes, and the two
// switches its session configuration holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "tests/host/refassert.h"

namespace {

// Counts the partition-type checks and refuses them all.
class SesinstvalSession : public TSessionTask {
  public:
    // The answer 0 is what turns a commit-type change into -1 below, so a count of one together
    // with -1 shows that the check was reached and its refusal was obeyed.
    int checkPartitionTypesForAllWgtInst(int, QvUString, int, int) override {
        ++checks;
        return 0;
    }
    int checks = 0;
};

// The next node is linked at creation, so nested calls build a chain from its tail: the fixture's
// call makes node 3 first and then puts 208 in front of it.
TRepObjectAttr* sesinstvalNode(uint32_t id, const char16_t* value, TRepObjectAttr* next = nullptr) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrDataType(REP_ATTR_DT_NUMBER);
    node->setValue(QvUString(value));
    node->setNext(next);
    return node;
}

// A session whose only component is its configuration, with the recovery (208) and CBLO (3)
// switches given; an instance of it filled from it.
struct SesinstvalFixture {
    // The constructor only ties the instance to the session. A test that needs the configuration
    // on the instance calls copyComponentsExtensionsFromSession itself; the incomplete case rests
    // on not calling it.
    SesinstvalFixture(const char16_t* recovery, const char16_t* cblo, int reusable) {
        session.m_reusable = reusable;
        auto* config = new TConfigInstance;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        config->m_session = &session;
        config->m_attributeRoot = sesinstvalNode(208, recovery, sesinstvalNode(3, cblo));
        session.addComponent(config);
        instance.setTask(&session);
        instance.setObjectName(QvUString(u"s_inst"));
    }
    // The session is declared first, so it is destroyed last and is still there while the instance
    // that points at it goes away.
    SesinstvalSession session;
    TSessionInstance instance;
};

TEST(SessionInstanceSwitches, RecoveryReads208AndCBLOReads3OfTheConfiguration) {
    struct Case {
        const char16_t* recovery;
        const char16_t* cblo;
        int recoveryOn;
        int cbloOn;
    };
    // The first two rows give the switches opposite values, so reading the wrong attribute id
    // would swap the answers and fail. The third shows that an empty recovery value counts as off.
    const Case cases[] = {{u"1", u"0", 1, 0}, {u"0", u"1", 0, 1}, {u"", u"1", 0, 1}};
    for (const Case& c : cases) {
        SesinstvalFixture f(c.recovery, c.cblo, 1);
        f.instance.copyComponentsExtensionsFromSession();
        ASSERT_NE(f.instance.getSessionConfigComponent(), nullptr);
        EXPECT_EQ(f.instance.isRecoveryEnabled(), c.recoveryOn);
        EXPECT_EQ(f.instance.isCBLOEnabled(), c.cbloOn);
    }
}

TEST(SessionInstanceValidation, WithoutASessionTheInstanceIsInvalidAndNamed) {
    // The text repeats the message number around its one argument, so an expected string proves
    // both which message was chosen and which name was put into it.
    qvSetMsgCatalogue(std::unordered_map<int, QvUString>{{32531, QvUString(u"{32531 %s}")}});
    RefAssertScope asserts;
    TSessionInstance instance;
    instance.setObjectName(QvUString(u"lonely"));
    zostrstream log;
    // A return of 1 means invalid. With a log the message ends in a line break; with only an error
    // string, as for the second instance below, it comes without one.
    EXPECT_EQ(instance.validateObj(nullptr, &log, nullptr, nullptr, 1), 1);
    EXPECT_EQ(log.str().toUtf8(), "{32531 lonely}\n");
    EXPECT_EQ(instance.isValid(), 0);
    QvUString error;
    TSessionInstance other;
    other.setObjectName(QvUString(u"quiet"));
    EXPECT_EQ(other.validateObj(nullptr, nullptr, &error, nullptr, 1), 1);
    EXPECT_EQ(error.toUtf8(), "{32531 quiet}");
}

TEST(SessionInstanceValidation, AnIncompleteInstanceKeepsItsStoredVerdict) {
    for (int valid : {1, 0}) {
        SesinstvalFixture f(u"0", u"0", 1);
        // No attributes are set and no components are copied here, so validateObj answers from
        // this flag alone and reversed: a stored 1 gives 0 and a stored 0 gives 1.
        f.instance.setIsValidFlag(valid);
        zostrstream log;
        // Its session has no mapping: a check that ran would make it invalid.
        EXPECT_EQ(f.instance.validateObj(nullptr, &log, nullptr, nullptr, 1), valid ? 0 : 1);
        EXPECT_EQ(f.instance.isValid(), valid);
        EXPECT_TRUE(log.str().isEmpty());
        EXPECT_EQ(f.session.checks, 0);
    }
}

TEST(SessionInstanceValidation, ANonReusableSessionTakesTheInstancesVerdict) {
    for (int reusable : {0, 1}) {
        SCOPED_TRACE(reusable);
        RefAssertScope asserts;
        SesinstvalFixture f(u"0", u"0", reusable);
        f.session.setFetched(1);
        // The session starts out valid, so a 0 afterwards can only come from validateObj. With
        // reusable 0 the flag drops to 0; with reusable 1 it stays 1 although the instance failed
        // in the same way.
        f.session.setValid(1);
        f.instance.setAttributeRoot(sesinstvalNode(TSessionInstance::kDTMAttr, u"0"));
        f.instance.copyComponentsExtensionsFromSession();
        // Without a mapping the session cannot be valid.
        EXPECT_NE(f.instance.validateObj(nullptr, nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(f.session.isValid(), reusable ? 1 : 0);
    }
}

TEST(SessionInstanceAttributes, CommitTypeTwoNeedsTransactionControlAndOnlyZeroAndTwoCheckPartitions) {
    struct Case {
        const char16_t* value;
        int transactionControl;
        int result;
        bool stored;
        int checks;
    };
    // Without transaction control, 2 is turned down with 32658 before any partition check, while 1
    // and 3 are stored unchecked. The value 0, and 2 with control, reach the check once, and its
    // refusal leaves the old value in place.
    const Case cases[] = {
        {u"2", 0, 32658, false, 0}, {u"1", 0, 0, true, 0},   {u"3", 0, 0, true, 0},
        {u"0", 0, -1, false, 1},    {u"2", 1, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8() + " tc " + std::to_string(c.transactionControl));
        RefAssertScope asserts;
        SesinstvalFixture f(u"0", u"0", 1);
        f.session.setHasTransactionControl(c.transactionControl);
        // The starting value 9 differs from every value tried, so comparing the attribute with the
        // new value tells a stored change from a refused one.
        f.instance.setAttributeRoot(sesinstvalNode(TSessionInstance::kCommitTypeAttr, u"9"));
        EXPECT_EQ(f.instance.changeAttribute(c.value, nullptr, TSessionInstance::kCommitTypeAttr, nullptr),
                  c.result);
        EXPECT_EQ(f.instance.getAttributeRoot()->getAttrValue() == QvUString(c.value), c.stored);
        EXPECT_EQ(f.session.checks, c.checks);
    }
    RefAssertScope asserts;
    TSessionInstance orphan;
    orphan.setAttributeRoot(sesinstvalNode(TSessionInstance::kCommitTypeAttr, u"9"));
    // The value 1 was accepted above; here the missing session alone makes the change fail with -1
    // and keeps the 9.
    EXPECT_EQ(orphan.changeAttribute(u"1", nullptr, TSessionInstance::kCommitTypeAttr, nullptr), -1);
    EXPECT_EQ(orphan.getAttributeRoot()->getAttrValue(), QvUString(u"9"));
}

}  // namespace
