// The rules of the task kinds: the event-wait and event-raise checks and attribute changes, the
// marks the file-watch switch sets, and the pair-list operations instances rely on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

using namespace tasktest;

// GoogleTest builds a fresh fixture for each test, so each one has its own host, and SetUp
// installs the catalogue before the body runs. The tasks are locals of the test bodies and hold on
// to this host, so they are gone before it is.
class TaskKindsTest : public ::testing::Test {
  protected:
    void SetUp() override { installCatalogue(); }
    TaskHost host;
};

// The two sides of the length limit: 601 characters are refused and 600 pass, for the wait task's
// names and for the raise task's event alike.
const QvUString kLong(601, u'e');
const QvUString kLongest(600, u'e');

TEST_F(TaskKindsTest, EventWaitChecksTheNameOfWhatItWaitsFor) {
    // valid is what validateAtts returns, 1 for accepted. log and text are the message numbers
    // expected in the two sinks. A refusal uses a pair of neighbouring numbers, the lower one in
    // the log and the next in the text, such as 32458 and 32459.
    struct Case {
        const char* what;
        const char16_t* fileWatch;
        QvUString file, event;
        int valid;
        std::string log, text;
    };
    // The switch decides which name is checked: under "1" an empty event passes, and under "0" the
    // file name is not what fails. The two dotted paths show that ".." counts only as a whole path
    // step: "in/../../etc/passwd" leaves the directory, while "in/a..b" merely has dots inside a
    // name.
    const std::vector<Case> cases = {
        {"file, empty name", u"1", u"", u"ev", 0, "32458", "32459"},
        {"file, 601 characters", u"1", kLong, u"ev", 0, "32460", "32461"},
        {"file, 600 characters", u"1", kLongest, u"", 1, "", ""},
        {"file climbing out", u"1", u"in/../../etc/passwd", u"", 0, "32661", "32662"},
        {"file with dots in a name", u"1", u"in/a..b", u"", 1, "", ""},
        {"event, empty name", u"0", u"", u"", 0, "32462", "32463"},
        {"event, 601 characters", u"0", u"f", kLong, 0, "32464", "32465"},
        {"event, named", u"0", u"f", u"ev", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = makeTask(CLASSID_TEventWaitTask, &host);
        TRepObjectAttr* root = task->getAttributeRoot();
        root->setAttrValue(1u, QvUString(c.fileWatch));
        root->setAttrValue(2u, c.file);
        // Attributes 3 and 5 both start at "1" so that whichever one the switch rules out has a
        // value to lose; starting at "0" would hide a missing reset.
        root->setAttrValue(3u, QvUString(u"1"));
        root->setAttrValue(4u, c.event);
        root->setAttrValue(5u, QvUString(u"1"));
        zostrstream log;
        QvUString text;
        // The same check runs once per sink, and the second run works on the tree the first one
        // left, so the resets must not alter the verdict.
        EXPECT_EQ(task->validateAtts(nullptr, &log, nullptr, u"T", 0, nullptr), c.valid);
        EXPECT_EQ(task->validateAtts(nullptr, nullptr, &text, u"T", 0, nullptr), c.valid);
        EXPECT_EQ(log.str().toUtf8(), c.log);
        EXPECT_EQ(text.toUtf8(), c.text);
        // What the switch makes inapplicable is reset.
        if (QvUString(c.fileWatch) == QvUString(u"1")) {
            // Watching a file clears attribute 5; waiting for an event empties the file name and
            // clears attribute 3.
            EXPECT_EQ(root->find(5)->getAttrValue().toUtf8(), "0");
        } else {
            EXPECT_EQ(root->find(2)->getAttrValue().toUtf8(), "");
            EXPECT_EQ(root->find(3)->getAttrValue().toUtf8(), "0");
        }
        // validateObj reports the other way round from validateAtts: 0 means no problem and 1
        // means invalid. It also stores the verdict, so an empty file name gives 0 above, 1 here,
        // and isValid() 0 afterwards.
        EXPECT_EQ(task->validateObj(nullptr, nullptr, &text, nullptr, 1), c.valid ? 0 : 1);
        EXPECT_EQ(task->isValid(), c.valid);
    }
}

TEST_F(TaskKindsTest, EventWaitChangesFollowTheSwitch) {
    // result is 0 when the change is taken, a positive message number when it is refused, and -1
    // when the id does not exist.
    struct Case {
        const char* what;
        const char16_t* fileWatch;
        uint32_t id;
        QvUString value;
        int result;
    };
    // An empty name is refused only where the switch uses that name: for attribute 2 it gives
    // 32517 under "1" but 0 under "0". The 601-character event under "1" and the "../x" file under
    // "0" are refused although the switch does not use them.
    const std::vector<Case> cases = {
        {"file name, watching, empty", u"1", 2, u"", 32517},
        {"file name, watching, 601", u"1", 2, kLong, 32518},
        {"file name, not watching, empty", u"0", 2, u"", 0},
        {"file name climbing out", u"0", 2, u"../x", 32662},
        {"file name", u"1", 2, u"in/x.done", 0},
        {"event, not watching, empty", u"0", 4, u"", 32519},
        {"event, watching, 601", u"1", 4, kLong, 32520},
        {"event, watching, empty", u"1", 4, u"", 0},
        {"no such attribute", u"1", 9, u"x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = makeTask(CLASSID_TEventWaitTask, &host);
        TRepObjectAttr* root = task->getAttributeRoot();
        root->setAttrValue(1u, QvUString(c.fileWatch));
        RefAssertScope asserts;
        EXPECT_EQ(task->changeAttribute(c.value.c_str(), nullptr, c.id, nullptr), c.result);
        if (c.result == 0) EXPECT_EQ(root->find(c.id)->getAttrValue(), c.value);
        // A refused value must not be stored. For the rows that refuse an empty name this also
        // needs the fresh attribute to hold something, or the comparison would fail. The -1 row
        // takes neither branch, as there is no attribute 9 to read.
        if (c.result > 0) EXPECT_NE(root->find(c.id)->getAttrValue(), c.value);
    }
}

TEST_F(TaskKindsTest, TheSwitchMarksTheAttributesThatDoNotApply) {
    auto task = makeTask(CLASSID_TEventWaitTask, &host);
    TRepObjectAttr* root = task->getAttributeRoot();
    // Going to "1" and back to "0" shows that the marks are cleared as well as set.
    for (const char16_t* value : {u"0", u"1", u"0"}) {
        ASSERT_EQ(task->changeAttribute(value, nullptr, 1, nullptr), 0);
        const int off = QvUString(value) == QvUString(u"0") ? 1 : 0;
        for (uint32_t id = 2; id <= 5; ++id) {
            // Attributes 2 and 3 belong to file watching, 4 and 5 to the event. With "1", off is
            // 0, so 2 and 3 are active and 4 and 5 get 1 - 0 = 1, inactive.
            const int inactive = id <= 3 ? off : 1 - off;
            EXPECT_EQ(root->find(id)->getCheckState(kTaskAttrReadOnly), inactive) << id;
            EXPECT_EQ(root->find(id)->getCheckState(kTaskAttrDisabled), inactive) << id;
            // The refresh mark is wanted on all four, active or not, since a switch change alters
            // how both groups appear.
            EXPECT_EQ(root->find(id)->getCheckState(kTaskAttrRefresh), 1) << id;
        }
    }
}

TEST_F(TaskKindsTest, EventRaiseChecksTheEventNameAndANonReusableKeepsItsFlag) {
    struct Case {
        QvUString event;
        int reusable;
        int valid;
        std::string text;
        int change;
    };
    // The empty name appears for a reusable and for a non-reusable task with the same message and
    // result; only the stored flag may differ between the two rows.
    const std::vector<Case> cases = {
        {u"", 1, 0, "32514", 32517}, {kLong, 1, 0, "32516", 32518}, {u"ev", 1, 1, "", 0},
        {u"", 0, 0, "32514", 32517}, {kLongest, 0, 1, "", 0},
    };
    for (const Case& c : cases) {
        auto task = makeTask(CLASSID_TEventRaiseTask, &host);
        task->m_reusable = c.reusable;
        task->getAttributeRoot()->setAttrValue(1u, c.event);
        QvUString text;
        zostrstream log;
        EXPECT_EQ(task->validateAtts(nullptr, &log, nullptr, u"T", 0, nullptr), c.valid);
        // The log number is one below the text number, so "32514" is expected as 32513. std::stoi
        // runs only for refused rows; on the empty text of a valid row it would throw.
        EXPECT_EQ(log.str().toUtf8(), c.valid ? "" : std::to_string(std::stoi(c.text) - 1));
        // The flag starts at a known 1. For the non-reusable task with an empty event, validateObj
        // still returns 1, but isValid() must stay at this 1.
        task->setValid(1);
        EXPECT_EQ(task->validateObj(nullptr, nullptr, &text, nullptr, 1), c.valid ? 0 : 1);
        EXPECT_EQ(text.toUtf8(), c.text);
        EXPECT_EQ(task->isValid(), c.reusable ? c.valid : 1);
        EXPECT_EQ(task->changeAttribute(c.event.c_str(), nullptr, 1, nullptr), c.change);
    }
}

// ---- pairs ----

TDescriptionValuePair* pair(int order, const char16_t* value, int modified = 0, uint32_t scope = 0) {
    auto* p = new TDescriptionValuePair(order, QvUString::format(u"n%d", order), QvUString(value));
    p->setModified(modified);
    p->setOverrideScope(scope);
    return p;
}

// Gives the pairs in list order as "order=value", so comparing the result also checks where a
// merged pair was placed.
std::vector<std::string> values(const TDescriptionValuePairList& list) {
    std::vector<std::string> out;
    for (const TDescriptionValuePair* p : list)
        out.push_back(std::to_string(p->getOrder()) + "=" + p->getValue().toUtf8());
    return out;
}

TEST(TaskPairs, MergeDropsWhatTheTaskLostUpdatesWhatIsNotOverriddenAndAddsTheRest) {
    struct Case {
        const char* what;
        int targetModified;
        uint32_t targetScope;
        uint32_t flags;
        std::vector<std::string> merged;
    };
    // The scope of the target pair is tested against the flags bit by bit: 0x2 & 0x2 is non-zero
    // and keeps "t2", while 0x4 & 0x2 is 0 and lets "s2" in. A modified pair keeps its value
    // whatever its scope.
    const Case cases[] = {
        {"plain", 0, 0, 0x2, {"1=s1", "2=s2"}},
        {"modified", 1, 0, 0x2, {"1=s1", "2=t2"}},
        {"overridden", 0, 0x2, 0x2, {"1=s1", "2=t2"}},
        {"overridden elsewhere", 0, 0x4, 0x2, {"1=s1", "2=s2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDescriptionValuePairList source, target;
        // Pair 1 is marked modified in the source so that the check on the added pair shows the
        // mark is not carried over.
        source.insert(pair(1, u"s1", 1));
        source.insert(pair(2, u"s2"));
        target.insert(pair(2, u"t2", c.targetModified, c.targetScope));
        target.insert(pair(3, u"t3"));
        int changed = 0;
        EXPECT_EQ(TCommandTask::mergeValueDesc(&source, &target, c.flags, changed), 0);
        // Each row loses pair 3 and gains pair 1, so a change is reported even when pair 2 keeps
        // its value.
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(values(target), c.merged);
        TDescriptionValuePair* added = TDescriptionValuePair::findByOrder(target, 1);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->getOverrideScope(), 1u);
        EXPECT_EQ(added->isModified(), 0);
        // The added pair must be a new object: both lists destroy their pairs below, and a shared
        // one would be deleted twice.
        EXPECT_NE(added, source[0]);
        source.clearAndDestroy();
        target.clearAndDestroy();
    }
    int changed = 0;
    RefAssertScope asserts;
    // Missing lists are an ordinary failure, answered with 1 and no assertion.
    EXPECT_EQ(TCommandTask::mergeValueDesc(nullptr, nullptr, 0, changed), 1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(TaskPairs, IdentityIgnoresCaseNamesAndOrdersButNotMissingEntries) {
    TDescriptionValuePair a(1, u"a", u"ECHO"), b(1, u"b", u"echo");
    int sameKind = 0;
    EXPECT_EQ(a.isIdentical(&b, sameKind), 1);
    EXPECT_EQ(sameKind, 1);
    TDescriptionValuePairList first, second;
    first.insert(pair(1, u"x"));
    first.insert(pair(2, u"y"));
    second.insert(pair(1, u"x"));
    second.insert(pair(3, u"y"));
    // The values match in turn, but the second pairs have orders 2 and 3, which is enough to make
    // the lists differ.
    EXPECT_EQ(TDescriptionValuePair::areValueDescriptionsIdentical(&first, &second), 0);
    TDescriptionValuePairList copy;
    TDescriptionValuePair::copyDescriptionValuePairs(&first, &copy, 1);
    EXPECT_EQ(TDescriptionValuePair::areValueDescriptionsIdentical(&first, &copy), 1);
    EXPECT_NE(copy[0], first[0]);
    first.clearAndDestroy();
    second.clearAndDestroy();
    copy.clearAndDestroy();

    TValuePairHolder h1, h2;
    h2.m_words[1] = 5;
    h2.m_texts[0] = QvUString(u"t");
    // Word 1 and text 0 differ here and are left out of the comparison; word 6, set next, takes
    // part in it.
    EXPECT_EQ(h1 == h2, 1);
    h2.m_words[6] = 1;
    EXPECT_EQ(h1 == h2, 0);
}

}  // namespace
