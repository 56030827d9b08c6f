// The timer task: its own scheduler, the archive form that replaces it, the TIMER element both
// ways, the setting as text, its comparison rows and what it forwards to the scheduler.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/ttimer.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/xmlimport.h"

namespace {

using msgs_test::readRoot;
using msgs_test::writeRoot;
using tasktest::TaskCache;
using tasktest::TaskHost;
using ximport::XmlDoc;

// Plays the part of the importer for one TIMER element and keeps its order: the task handles the
// element first, then the children go into the object that made, and the task's completion runs
// last, when it can judge the whole element. The failed flag only ever gathers errors, so one
// driver used for two reads carries a failure of the first into the second.
class TimerImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // The TIMER element through the task, its children into what that made, then the task's
    // completion: what handleElement returned.
    TRepositObject* read(const TXMLNode& timerNode, TTimerTask& task) {
        auto context = makeContext(timerNode, &task);
        TRepositObject* made = task.handleElement(context.get());
        failed |= context->getError();
        // A refused element gives null, and its children are then skipped, so they can't reach a
        // scheduler the task already holds.
        if (made != nullptr) readChildren(timerNode, made, false);
        // Completion gets a context of its own. The failure gathered so far is put into it, so
        // that onPostCreate sees an error raised by the element or its children, and an error it
        // raises itself is gathered afterwards.
        auto post = makeContext(timerNode, &task);
        post->setError(failed);
        task.onPostCreate(0, post.get());
        failed |= post->getError();
        return made;
    }
};

class TimerTaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tasktest::installCatalogue();
        // These texts take one argument, so an expected error such as "32252 wait" shows both the
        // message number and the name of the task it was raised for.
        for (int n : {32252, 32186}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
        // Texts of the bare number: the comparison test recognises row labels and the end of the
        // formatted time by them.
        for (int n : {22716, 22746, 22747, 22764, 22765, 22766, 22717})
            qvSetMsgText(n, QvUString::format(u"%d", n));
    }
    // Type goes into the scheduler's run options and interval is in seconds (5400 is 1 hour 30
    // minutes). Start is the date followed by hour and minute, all parted by slashes, and stays
    // empty for a timer that has no absolute time. The name "wait" is the one the expected
    // messages end with.
    std::unique_ptr<TTimerTask> timer(uint32_t type, uint32_t interval, const char16_t* start) {
        auto t = std::make_unique<TTimerTask>();
        t->changeReposit(&host);
        t->setName(u"wait");
        t->getScheduler()->m_runOptions = type;
        t->getScheduler()->m_runEveryInterval = interval;
        t->getScheduler()->m_startDateTime = start;
        return t;
    }
    // The order of these three matters: target is built from the address of host, and cache from
    // both, so host must be made first and go last.
    TaskHost host;
    TaskCache target{&host};
    TImportFolderCache cache{&host, &target};
};

TEST_F(TimerTaskTest, ANewTimerHoldsItsOwnScheduler) {
    TTimerTask t;
    ASSERT_NE(t.getScheduler(), nullptr);
    EXPECT_EQ(t.getScheduler()->getName().toUtf8(), "TimerScheduler");
    EXPECT_EQ(t.getScheduler()->isReusable(), 0);
    EXPECT_EQ(t.getScheduler()->m_runOptions, 0u);
    EXPECT_EQ(t.getTaskType(), 66u);
    EXPECT_EQ(t.getObjectTypeName().toUtf8(), "Timer");
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(541)->getClassName(), "TTimerTask");
    // Creation flags and the version number are set on the task but read from the scheduler: the
    // task has to pass both on.
    t.setCreateInfo(0x4);
    EXPECT_EQ(t.getScheduler()->m_auxFlags, 0x4u);
    t.setVersionNumber(3, 1);
    EXPECT_EQ(t.getScheduler()->getVersionNumber(1), 3u);
}

// The task read back must hold a scheduler at another address with the same content; writing it
// again must give the same bytes, which also covers what the scheduler comparison doesn't look at.
TEST_F(TimerTaskTest, ReadingTheArchiveReplacesTheScheduler) {
    auto t = timer(3, 5400, u"");
    std::unique_ptr<TObject> back = readRoot(writeRoot(*t));
    auto* read = dynamic_cast<TTimerTask*>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getScheduler(), nullptr);
    EXPECT_NE(read->getScheduler(), t->getScheduler());
    int same = 0;
    EXPECT_EQ(read->getScheduler()->isIdentical(t->getScheduler(), same), 1);
    EXPECT_EQ(writeRoot(*read), writeRoot(*t));
    // An absolute timer is used here so that the archive also carries a start text, which the
    // relative one above leaves empty.
    auto plain = timer(0, 0, u"03/07/2005/09/05");
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(*plain), readRoot, writeRoot);
}

// The copy's interval is the source's 5400, yet its scheduler is a separate object, so changing or
// freeing one task's schedule leaves the other's alone.
TEST_F(TimerTaskTest, ACopyHasAScheduleOfItsOwn) {
    auto t = timer(3, 5400, u"");
    std::unique_ptr<TRepositObject> made(t->createDeepCopy(0, nullptr));
    auto* copy = dynamic_cast<TTimerTask*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getScheduler(), t->getScheduler());
    EXPECT_EQ(copy->getScheduler()->m_runEveryInterval, 5400u);
    EXPECT_EQ(copy->getScheduler()->getName().toUtf8(), "TimerScheduler");
}

TEST_F(TimerTaskTest, TheTimerElementNamesEachTypeAndItsSetting) {
    const char* names[] = {"START_AT_ABSOLUTE_TIME", "START_AT_ABSOLUTE_VARIABLE",
                           "START_RELATIVE_TO_PREVIOUSTASK", "START_RELATIVE_TO_PARENT_WORKFLOW",
                           "START_RELATIVE_TO_TOPLEVEL_WORKFLOW"};
    // The loop index is both the run option and the position of its name in the table, so the
    // order of names is part of what is checked.
    for (uint32_t type = 0; type < 5; ++type) {
        SCOPED_TRACE(names[type]);
        // 90060 seconds is 86400 + 3600 + 60, one day, one hour and one minute, so DAYS, HOURS and
        // MINUTES must each come out as 1. Types 0 and 1 carry no interval, and only type 0 has a
        // start.
        auto t = timer(type, type >= 2 ? 90060 : 0, type == 0 ? u"03/07/2005/09/05" : u"");
        XmlDoc doc(u"TASK");
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        TXMLNode node;
        ASSERT_EQ(t->getScheduler()->exportTimerXMLNode(&doc.root, context, &node), 0);
        EXPECT_EQ(QvUString(node.getName()).toUtf8(), "TIMER");
        EXPECT_EQ(XmlDoc::attr(node, u"TIMERTYPE"), names[type]);
        const std::vector<std::string> children = XmlDoc::childNames(node);
        if (type == 0) {
            ASSERT_EQ(children, std::vector<std::string>{"STARTOPTIONS"});
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 0), u"STARTDATE"), "03/07/2005");
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 0), u"STARTTIME"), "09:05");
        } else if (type == 1) {
            // A timer that starts at a variable's time writes neither a start nor an offset, so
            // the element has no children.
            EXPECT_TRUE(children.empty());
        } else {
            ASSERT_EQ(children, std::vector<std::string>{"RECURRING"});
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 0), u"DAYS"), "1");
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 0), u"HOURS"), "1");
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 0), u"MINUTES"), "1");
        }

        // Read back into another timer: the scheduler is replaced by one with the same setting.
        TimerImport import(&host, &cache, false);
        auto other = timer(0, 0, u"");
        // Kept for its address alone: the read replaces this scheduler, so the pointer must not be
        // followed afterwards.
        TRepScheduler* before = other->getScheduler();
        TRepositObject* made = import.read(node, *other);
        EXPECT_EQ(import.failed, 0) << (import.errors.empty() ? "" : import.errors[0]);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, other->getScheduler());
        EXPECT_NE(other->getScheduler(), before);
        EXPECT_EQ(other->getScheduler()->m_runOptions, type);
        EXPECT_EQ(other->getScheduler()->m_runEveryInterval, t->getScheduler()->m_runEveryInterval);
        EXPECT_TRUE(other->getScheduler()->m_startDateTime == t->getScheduler()->m_startDateTime);
    }
}

// Each case must fail with exactly the messages listed, in that order. The relative type needs a
// RECURRING child and the absolute type must not have one.
TEST_F(TimerTaskTest, ARefusedTimerLeavesNoScheduler) {
    struct Case {
        const char* what;
        const char16_t* type;
        const char16_t* child;  // null: none
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"unknown type", u"START_LATER", nullptr, {"32252 wait", "32186 wait"}},
        {"relative without an offset", u"START_RELATIVE_TO_PREVIOUSTASK", nullptr, {"32252 wait"}},
        {"absolute with an offset", u"START_AT_ABSOLUTE_TIME", u"RECURRING", {"32252 wait"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc(u"TASK");
        TXMLNode node = XmlDoc::add(doc.root, u"TIMER", {{u"TIMERTYPE", c.type}});
        if (c.child != nullptr)
            XmlDoc::add(node, c.child, {{u"DAYS", u"0"}, {u"HOURS", u"1"}, {u"MINUTES", u"0"}});
        TimerImport import(&host, &cache, false);
        auto t = timer(0, 0, u"");
        import.read(node, *t);
        EXPECT_EQ(import.failed, 1);
        EXPECT_EQ(import.errors, c.errors);
        // The number of messages tells the cases apart: the unknown type, with two, ends with no
        // scheduler, while the two cases with one message still have theirs.
        EXPECT_EQ(t->getScheduler() == nullptr, c.errors.size() == 2);
    }
}

// A task has one timer: a second TIMER is refused with a message naming it, and the first stands.
TEST_F(TimerTaskTest, ASecondTimerIsRefusedAndTheFirstStands) {
    // The three arguments come out as the element, the task's type name and the task's name:
    // "32246 TIMER Timer wait".
    qvSetMsgText(32246, QvUString(u"32246 %s %s %s"));
    XmlDoc doc(u"TASK");
    TXMLNode first = XmlDoc::add(doc.root, u"TIMER", {{u"TIMERTYPE", u"START_RELATIVE_TO_PREVIOUSTASK"}});
    XmlDoc::add(first, u"RECURRING", {{u"DAYS", u"0"}, {u"HOURS", u"1"}, {u"MINUTES", u"0"}});
    TXMLNode second = XmlDoc::add(doc.root, u"TIMER", {{u"TIMERTYPE", u"START_AT_ABSOLUTE_TIME"}});
    XmlDoc::add(second, u"STARTOPTIONS", {{u"STARTDATE", u"03/07/2005"}, {u"STARTTIME", u"09:05"}});
    TimerImport import(&host, &cache, false);
    auto t = timer(0, 0, u"");
    TRepositObject* read = import.read(first, *t);
    ASSERT_NE(read, nullptr);
    // Has to be checked before the second read, because the same driver is used again and its flag
    // is never cleared.
    EXPECT_EQ(import.failed, 0) << ::testing::PrintToString(import.errors);
    EXPECT_EQ(import.read(second, *t), nullptr);
    EXPECT_EQ(import.failed, 1);
    ASSERT_FALSE(import.errors.empty());
    EXPECT_EQ(import.errors.front(), "32246 TIMER Timer wait");
    ASSERT_EQ(t->getScheduler(), read);
    // 0 days, 1 hour and 0 minutes make 3600 seconds. With the empty start below, this shows that
    // nothing of the second element reached the first scheduler.
    EXPECT_EQ(t->getScheduler()->m_runEveryInterval, 3600u);
    EXPECT_TRUE(t->getScheduler()->m_startDateTime.isEmpty());
}

TEST_F(TimerTaskTest, RelativeAndAbsoluteTimersCompareOnSeparateRows) {
    auto relative = timer(3, 5400, u"");
    auto absolute = timer(0, 0, u"03/07/2005/09/05");
    int isRelative = 0;
    // 5400 seconds is 3600 + 1800. The days, being zero, are left out, and the text ends with
    // catalogue message 22765 for this type.
    EXPECT_EQ(relative->formatTimerTime(isRelative).toUtf8(), " 1 hr 30 min 22765");
    EXPECT_EQ(isRelative, 1);
    RWTPtrOrderedVector<TDiffNODE> rows;
    EXPECT_EQ(0, relative->compareDiff(absolute.get(), rows, TDiffNODE::BOTH, 0));
    // Timers of different kinds share one parent row, but each has a child row of its own: the
    // relative setting for the first task only, the absolute one for the second only.
    ASSERT_EQ(rows.entries(), 1u);
    EXPECT_EQ(rows[0]->getLabel().toUtf8(), "22716");
    ASSERT_NE(rows[0]->getChildList(), nullptr);
    const RWTPtrOrderedVector<TDiffNODE>& children = *rows[0]->getChildList();
    ASSERT_EQ(children.entries(), 2u);
    EXPECT_EQ(children[0]->getLabel().toUtf8(), "22746");
    EXPECT_EQ(children[0]->getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(children[1]->getLabel().toUtf8(), "22747");
    EXPECT_EQ(children[1]->getNodeType(), TDiffNODE::SECOND);
    // The vector holds plain pointers, so the rows are destroyed here; emptying it also makes
    // rows[0] below the row of the next comparison.
    rows.clearAndDestroy();

    // Two relative timers, 5400 against 7200 seconds, meet on a single child row that belongs to
    // both sides and is marked as different.
    auto later = timer(3, 7200, u"");
    EXPECT_EQ(0, relative->compareDiff(later.get(), rows, TDiffNODE::BOTH, 0));
    ASSERT_EQ(rows[0]->getChildList()->entries(), 1u);
    EXPECT_EQ(rows[0]->getChildList()->first()->getNodeType(), TDiffNODE::BOTH);
    EXPECT_TRUE(rows[0]->getChildList()->first()->isDifferent());
    rows.clearAndDestroy();
}

}  // namespace
