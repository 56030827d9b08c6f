// The SCHEDULER element: what each kind of schedule writes, the texts of its start and end, the
// rule's filters, round trips, and what import refuses or finds inconsistent.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using tasktest::TaskCache;
using tasktest::TaskHost;
using ximport::XmlDoc;

// Runs one SCHEDULER element through its import in a fixed order: build, read the children, then
// finish with onPostCreate. The flags failed and errors belong to the driver and are added to here
// without being cleared, so each element in these tests gets a driver of its own.
class SchedXmlImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // constructUsing, every descendant through its owner, then onPostCreate; the first result.
    int read(const TXMLNode& node, TRepScheduler& scheduler) {
        // The first context carries no object, because the scheduler has yet to take its own
        // attributes; the one made for onPostCreate carries the scheduler itself.
        auto context = makeContext(node, nullptr);
        const int built = scheduler.constructUsing(context.get());
        failed |= context->getError();
        // Without a result of 1 neither the children nor onPostCreate are run, so the messages
        // that remain come from the construction alone. The case of a cache without ids relies on
        // this return of 0.
        if (built != 1) return built;
        readChildren(node, &scheduler, true);
        auto post = makeContext(node, &scheduler);
        scheduler.onPostCreate(0, post.get());
        // Joined with or, so that an error from the construction is not wiped out by a finishing
        // step that went well.
        failed |= post->getError();
        return built;
    }
    // The message numbers reported, in order.
    std::vector<std::string> numbers() const {
        std::vector<std::string> out;
        // The number is what stands before the first space: "32238 DAYOFMONTH = 32 " gives
        // "32238". A text without a space is kept whole, since substr then receives npos as its
        // length.
        for (const std::string& e : errors) out.push_back(e.substr(0, e.find(' ')));
        return out;
    }
};

// Makes a rule on the heap for the caller to append to m_logics. In the weekly mask 0x10000 is
// Monday. The daily interval is in seconds, and left at 0 it makes the export write RUNONCE="YES"
// in DAILYFREQUENCY.
TRepSchedulerLogic* schedXmlRule(uint32_t type, int doSkip, uint32_t weekly, uint32_t monthly,
                                 uint32_t daily = 0) {
    auto* logic = new TRepSchedulerLogic;
    logic->m_logicType = type;
    logic->m_doSkip = doSkip;
    logic->m_frequency = 2;
    logic->m_weeklyFlags = weekly;
    logic->m_monthlyFlags = monthly;
    logic->m_dailyInterval = daily;
    return logic;
}

// Takes the attributes as a vector, so that the rows of a case table can hold them. The node is
// created bare and the attributes are then set one by one, in the order of the vector.
void schedXmlAdd(TXMLNode parent, const char16_t* name,
                 const std::vector<std::pair<const char16_t*, const char16_t*>>& attributes) {
    TXMLNode node = XmlDoc::add(parent, name, {});
    for (const auto& [n, v] : attributes) node.setAttribute(QvUString(n), QvUString(v));
}

class SchedulerXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tasktest::installCatalogue();
        // Each number gets a text that begins with the number itself: the format u"%d %%s" turns
        // 32234 into "32234 %s", where the doubled percent sign leaves a place for the argument.
        // SchedXmlImport::numbers() depends on that leading number, so a message newly expected by
        // a test must join this list.
        for (int n : {32056, 32179, 32193, 32210, 32225, 32233, 32234, 32235, 32237, 32238, 32239, 32244,
                      32249, 32250, 32251, 32290})
            qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    }
    // Builds a named scheduler for the given run options, with a fixed start and no end. The
    // caller still has to add what its kind needs: an interval for 0x4, a rule for 0x8.
    std::unique_ptr<TRepScheduler> scheduler(uint32_t runOptions) {
        auto s = std::make_unique<TRepScheduler>();
        s->changeReposit(&host);
        s->setName(u"nightly");
        s->m_description = u"d";
        s->setVersionNumber(1, 1);
        s->m_runOptions = runOptions;
        // 0x21 covers on demand (0x1) and continuous (0x20), which have no start. The text holds
        // month, day, year, hour and minute between slashes, so this one is exported as STARTDATE
        // 03/07/2005 and STARTTIME 09:05.
        if ((runOptions & 0x21) == 0) s->m_startDateTime = u"03/07/2005/09/05";
        // End option 2 is to run forever, 0 ends on a date and 1 ends after a number of runs.
        s->m_endOption = 2;
        return s;
    }
    // Returns the document itself and not its element, because the nodes a test walks belong to
    // it. Callers keep the pointer in a local for as long as they use those nodes.
    std::unique_ptr<XmlDoc> exported(TRepScheduler& s) {
        auto doc = std::make_unique<XmlDoc>();
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        // EXPECT and not ASSERT, since a fatal assertion can only return from a function whose
        // result is void.
        EXPECT_EQ(s.exportXMLNode(&doc->root, context, nullptr), 0);
        return doc;
    }
    // The order of these three members matters: target is given the host, and cache is given both,
    // so they are built in this order and destroyed in the reverse.
    TaskHost host;
    TaskCache target{&host};
    TImportFolderCache cache{&host, &target};
};

// Each kind is exported, checked element by element, imported into a fresh scheduler and exported
// again. The comparison of the two texts at the end covers the attributes that are not checked by
// name.
TEST_F(SchedulerXmlTest, EachKindWritesItsElementsAndReadsBack) {
    struct Case {
        const char* what;
        uint32_t runOptions;
        std::vector<std::string> info;     // children of SCHEDULEINFO
        std::vector<std::string> options;  // children of SCHEDULEOPTIONS
    };
    // The run options join one kind with the flag for the server's start: 0x14 is 0x10 with 0x4,
    // recurring, and 0x18 is 0x10 with 0x8, custom. A run once writes no ENDOPTIONS, although the
    // fixture sets an end option for it too.
    const Case cases[] = {
        {"on demand", 0x1, {}, {}},
        {"continuous", 0x20, {}, {}},
        {"run once", 0x12, {"STARTOPTIONS", "SCHEDULEOPTIONS"}, {}},
        {"run every", 0x14, {"STARTOPTIONS", "SCHEDULEOPTIONS", "ENDOPTIONS"}, {"RECURRING"}},
        {"custom", 0x18, {"STARTOPTIONS", "SCHEDULEOPTIONS", "ENDOPTIONS"}, {"CUSTOM"}},
        {"custom without server start", 0x8, {"STARTOPTIONS", "SCHEDULEOPTIONS", "ENDOPTIONS"}, {"CUSTOM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = scheduler(c.runOptions);
        // One day, one hour and one minute, 90060 seconds, so that days, hours and minutes each
        // have a value that could get lost on the way.
        if (c.runOptions & 0x4) s->m_runEveryInterval = 86400 + 3600 + 60;
        if (c.runOptions & 0x8)
            s->m_logics.append(schedXmlRule(TRepSchedulerLogic::kWeekly, 0, 0x10000, 0, 5400));
        // The pointer must live to the end of the pass: doc, element and info all refer into this
        // document.
        std::unique_ptr<XmlDoc> owned = exported(*s);
        XmlDoc& doc = *owned;
        TXMLNode element = doc.first();
        EXPECT_EQ(XmlDoc::attrNames(element),
                  (std::vector<std::string>{"NAME", "DESCRIPTION", "REUSABLE", "VERSIONNUMBER"}));
        // Fatal, because the next line takes the first child and everything after it works on that
        // node.
        ASSERT_EQ(XmlDoc::childNames(element), std::vector<std::string>{"SCHEDULEINFO"});
        TXMLNode info = XmlDoc::child(element, 0);
        EXPECT_EQ(XmlDoc::childNames(info), c.info);
        // The type on SCHEDULEINFO, not the one on SCHEDULEOPTIONS. On demand and continuous are
        // compared as whole values, the rest by the bit 0x10. Option 0x8 alone has no such bit,
        // and "<absent>" is what the helper gives for a missing attribute.
        const char* type = c.runOptions == 0x1    ? "ONDEMAND"
                           : c.runOptions == 0x20 ? "CONTINUOUS"
                           : c.runOptions & 0x10  ? "ONSERVERINIT"
                                                  : "<absent>";
        EXPECT_EQ(XmlDoc::attr(info, u"SCHEDULETYPE"), type);
        // On demand and continuous have an empty SCHEDULEINFO. The other kinds have at least
        // STARTOPTIONS at index 0 and SCHEDULEOPTIONS at index 1, which the lines below take by
        // position.
        if (c.info.size() >= 2) {
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(info, 1), u"SCHEDULETYPE"), c.runOptions & 0x2 ? "ONCE"
                                                                             : c.runOptions & 0x4
                                                                                 ? "RECURRING"
                                                                                 : "CUSTOM");
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(info, 0), u"STARTDATE"), "03/07/2005");
            EXPECT_EQ(XmlDoc::attr(XmlDoc::child(info, 0), u"STARTTIME"), "09:05");
            EXPECT_EQ(XmlDoc::childNames(XmlDoc::child(info, 1)), c.options);
        }

        SchedXmlImport import(&host, &cache, false);
        TRepScheduler read;
        ASSERT_EQ(import.read(element, read), 1);
        // The stream shows the first message when the import failed; the test for an empty list
        // keeps errors[0] from being read when there is none.
        EXPECT_EQ(import.failed, 0) << (import.errors.empty() ? "" : import.errors[0]);
        EXPECT_EQ(read.m_runOptions, c.runOptions);
        EXPECT_EQ(read.m_logics.entries(), s->m_logics.entries());
        EXPECT_EQ(exported(read)->text(), doc.text());
    }
}

TEST_F(SchedulerXmlTest, EndOptionsAndTheirTexts) {
    auto s = scheduler(0x14);
    s->m_runEveryInterval = 60;
    s->m_endOption = 0;
    // The hour given here, 10:00, does not survive. ENDON carries the date alone, and import sets
    // the end to the last minute of that day, so the text read back finishes in 23/59.
    s->m_endDateTime = u"12/31/2005/10/00";
    std::unique_ptr<XmlDoc> owned = exported(*s);
    XmlDoc& doc = *owned;
    // Index 2 is ENDOPTIONS, after STARTOPTIONS and SCHEDULEOPTIONS.
    TXMLNode end = XmlDoc::child(XmlDoc::child(doc.first(), 0), 2);
    EXPECT_EQ(XmlDoc::attr(end, u"ENDTYPE"), "ENDON");
    EXPECT_EQ(XmlDoc::attr(end, u"ENDON"), "12/31/2005");
    SchedXmlImport import(&host, &cache, false);
    TRepScheduler read;
    ASSERT_EQ(import.read(doc.first(), read), 1);
    EXPECT_EQ(read.m_endDateTime.toUtf8(), "12/31/2005/23/59");

    s->m_endOption = 1;
    s->m_runCount = 7;
    std::unique_ptr<XmlDoc> after = exported(*s);
    // The variable is pointed at the new document, since the node from before still shows the
    // first export.
    end = XmlDoc::child(XmlDoc::child(after->first(), 0), 2);
    EXPECT_EQ(XmlDoc::attr(end, u"ENDAFTER"), "7");

    // A count past the signed range would read as "forever": it is refused.
    for (const char16_t* count : {u"2147483647", u"2147483648", u"4294967295", u"0"}) {
        // The element is built by hand, because the counts under test include some that
        // m_runCount, a signed value, could not hold for an export. Apart from the count it is a
        // complete recurring schedule, so a failure can be put down to ENDAFTER.
        XmlDoc bounded;
        TXMLNode element = XmlDoc::add(bounded.root, u"SCHEDULER", {{u"NAME", u"nightly"}});
        TXMLNode info = XmlDoc::add(element, u"SCHEDULEINFO", {});
        XmlDoc::add(info, u"STARTOPTIONS", {{u"STARTDATE", u"03/07/2005"}, {u"STARTTIME", u"09:05"}});
        TXMLNode options = XmlDoc::add(info, u"SCHEDULEOPTIONS", {{u"SCHEDULETYPE", u"RECURRING"}});
        XmlDoc::add(options, u"RECURRING", {{u"MINUTES", u"5"}});
        XmlDoc::add(info, u"ENDOPTIONS", {{u"ENDTYPE", u"ENDAFTER"}, {u"ENDAFTER", count}});
        SchedXmlImport bounds(&host, &cache, false);
        TRepScheduler read;
        // The scheduler is built even when its count is refused; the refusal shows in failed
        // alone.
        ASSERT_EQ(bounds.read(element, read), 1);
        // Both sides are made into strings, since comparing the bare char16_t pointers would
        // compare addresses. Only 2147483647, the largest signed 32-bit value, is kept. One more
        // would turn into -2147483648, 4294967295 into -1, and 0 is refused as well.
        const bool kept = QvUString(count) == QvUString(u"2147483647");
        EXPECT_EQ(bounds.failed, kept ? 0 : 1) << QvUString(count).toUtf8();
        if (kept) EXPECT_EQ(read.m_runCount, 2147483647);
        // With the count refused the end option must not be left at 1, or the schedule would claim
        // to end after a number of runs it does not have.
        if (!kept) EXPECT_NE(read.m_endOption, 1);
    }
}

TEST_F(SchedulerXmlTest, RulesWriteTheirQualifyingFilters) {
    // The rule is a plain pointer made along with the table. The loop appends it to a scheduler,
    // which holds it from then on, so a row can be used for one pass only.
    struct Case {
        const char* what;
        TRepSchedulerLogic* rule;
        const char16_t* attribute;
        std::vector<std::string> values;
    };
    // With doSkip set, the days in the mask are left out and the other six are written. In the
    // monthly mask, bit 0 chooses days of the month and bit n is then day n: 0x2 is day 1 and 1u
    // << 31 is day 31. With bit 0 clear, 0x2 and 0x20 stand for FIRST and LAST, and 0x100000 for
    // Friday, four places above Monday's 0x10000.
    const Case cases[] = {
        {"weekly, skip Monday",
         schedXmlRule(2, 1, 0x10000, 0),
         u"DAY",
         {"TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"}},
        {"monthly days 1 and 31", schedXmlRule(4, 0, 0, 0x1 | 0x2 | (1u << 31)), u"DAYOFMONTH", {"1", "31"}},
        {"last and first Friday",
         schedXmlRule(4, 0, 0, 0x100000 | 0x20 | 0x2),
         u"OCCURRENCE",
         {"FIRST", "LAST"}},
        {"daily", schedXmlRule(1, 0, 0, 0), u"DAY", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = scheduler(0x18);
        s->m_logics.append(c.rule);
        std::unique_ptr<XmlDoc> owned = exported(*s);
        XmlDoc& doc = *owned;
        // Goes down from SCHEDULER to SCHEDULEINFO, to SCHEDULEOPTIONS at index 1, and to its one
        // child, CUSTOM.
        TXMLNode custom = XmlDoc::child(XmlDoc::child(XmlDoc::child(doc.first(), 0), 1), 0);
        ASSERT_EQ(XmlDoc::childNames(custom), (std::vector<std::string>{"DAILYFREQUENCY", "REPEAT"}));
        EXPECT_EQ(XmlDoc::attr(XmlDoc::child(custom, 0), u"RUNONCE"), "YES");
        TXMLNode repeat = XmlDoc::child(custom, 1);
        std::vector<std::string> values;
        // Each child of REPEAT counts as one filter, so the number and the order of the filters
        // are compared as well as their values. For the daily rule the loop finds nothing and the
        // list stays empty.
        for (TXMLNode f = repeat.getFirstChild(); !f.isEmpty(); f = f.getNextSibling()) {
            values.push_back(XmlDoc::attr(f, c.attribute));
            // A monthly rule by occurrence needs the weekday in each filter, beside FIRST or LAST.
            // The rule is still alive here, as the scheduler that holds it lives to the end of the
            // pass.
            if (c.rule->m_logicType == 4 && (c.rule->m_monthlyFlags & 1) == 0)
                EXPECT_EQ(XmlDoc::attr(f, u"DAY"), "FRIDAY");
        }
        EXPECT_EQ(values, c.values);
        SchedXmlImport import(&host, &cache, false);
        TRepScheduler read;
        ASSERT_EQ(import.read(doc.first(), read), 1);
        EXPECT_EQ(import.failed, 0) << (import.errors.empty() ? "" : import.errors[0]);
        EXPECT_EQ(exported(read)->text(), doc.text());
    }
}

// An import with no folder cache must still give the scheduler an object id. A cache that fails to
// hand one out must stop the construction with message 32179, reported once.
TEST_F(SchedulerXmlTest, IdsComeFromTheRepositoryWithoutACacheAndNoIdsRefuseTheElement) {
    struct Case {
        const char* what;
        bool withCache;
        int sequenceResult;
        int built;
    } cases[] = {
        {"read on its own, without a folder cache", false, 0, 1},
        {"a cache that hands out no ids", true, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        // Set on each pass, as target belongs to the fixture and would otherwise keep the result
        // of the row before.
        target.sequenceResult = c.sequenceResult;
        XmlDoc doc;
        TXMLNode element =
            XmlDoc::add(doc.root, u"SCHEDULER", {{u"NAME", u"nightly"}, {u"REUSABLE", u"YES"}});
        // The driver is given target directly, or null for an element read on its own.
        SchedXmlImport import(&host, c.withCache ? &target : nullptr, false);
        TRepScheduler read;
        read.enableErrorDisplay(0);
        EXPECT_EQ(import.read(element, read), c.built);
        const std::vector<std::string> numbers = import.numbers();
        // A scheduler without its schedule is inconsistent (32251): only the ids matter here.
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "32179"), c.built == 1 ? 0 : 1);
        if (c.built == 1) EXPECT_NE(read.getObjectId(), 0u);
        // Neither path may reach a misuse report: a null cache and a failed sequence are both
        // expected situations that the import has to handle itself.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// One element is built for each row, with a single thing in it that cannot be kept. The scheduler
// is still built, and the refusal is seen in the exact list of message numbers and in failed.
TEST_F(SchedulerXmlTest, ImportRefusesWhatCannotBeKept) {
    using Attrs = std::vector<std::pair<const char16_t*, const char16_t*>>;
    struct Case {
        const char* what;
        const char16_t* kind;  // SCHEDULEOPTIONS type
        const char16_t* child;
        Attrs childAttrs;
        const char16_t* filterOf;  // the rule's REPEAT TYPE, or null for no rule
        std::vector<Attrs> filters;
        std::vector<std::string> errors;
    };
    // An interval takes at most 23 hours and 59 minutes in those parts, and 366 days is too many.
    // A refused interval brings two numbers: 32234 for the value, then 32251 because the recurring
    // schedule is left without one. A refused filter brings a single number, since the rule around
    // it remains.
    const Case cases[] = {
        {"366 days", u"RECURRING", u"RECURRING", {{u"DAYS", u"366"}}, nullptr, {}, {"32234", "32251"}},
        {"24 hours", u"RECURRING", u"RECURRING", {{u"HOURS", u"24"}}, nullptr, {}, {"32234", "32251"}},
        {"60 minutes", u"RECURRING", u"RECURRING", {{u"MINUTES", u"60"}}, nullptr, {}, {"32234", "32251"}},
        {"all zero",
         u"RECURRING",
         u"RECURRING",
         {{u"DAYS", u"0"}, {u"HOURS", u"0"}, {u"MINUTES", u"0"}},
         nullptr,
         {},
         {"32234", "32251"}},
        {"one day", u"RECURRING", u"RECURRING", {{u"DAYS", u"1"}}, nullptr, {}, {}},
        {"day of month 32", u"CUSTOM", nullptr, {}, u"MONTHLY", {{{u"DAYOFMONTH", u"32"}}}, {"32238"}},
        {"a day in a daily rule", u"CUSTOM", nullptr, {}, u"DAILY", {{{u"DAY", u"MONDAY"}}}, {"32237"}},
        {"yearly", u"CUSTOM", nullptr, {}, u"YEARLY", {}, {"32225"}},
        {"another weekday",
         u"CUSTOM",
         nullptr,
         {},
         u"MONTHLY",
         {{{u"OCCURRENCE", u"FIRST"}, {u"DAY", u"MONDAY"}}, {{u"OCCURRENCE", u"LAST"}, {u"DAY", u"FRIDAY"}}},
         {"32239"}},
        {"custom without a rule", u"CUSTOM", nullptr, {}, nullptr, {}, {"32251"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc;
        TXMLNode element =
            XmlDoc::add(doc.root, u"SCHEDULER", {{u"NAME", u"nightly"}, {u"REUSABLE", u"YES"}});
        TXMLNode info = XmlDoc::add(element, u"SCHEDULEINFO", {{u"SCHEDULETYPE", u"ONSERVERINIT"}});
        XmlDoc::add(info, u"STARTOPTIONS", {{u"STARTDATE", u"03/07/2005"}, {u"STARTTIME", u"09:05"}});
        TXMLNode options = XmlDoc::add(info, u"SCHEDULEOPTIONS", {{u"SCHEDULETYPE", c.kind}});
        if (c.child != nullptr) schedXmlAdd(options, c.child, c.childAttrs);
        // A null type adds no CUSTOM at all. That is right for the recurring rows, and for "custom
        // without a rule" it is the very thing under test.
        if (c.filterOf != nullptr) {
            TXMLNode custom = XmlDoc::add(options, u"CUSTOM", {});
            XmlDoc::add(custom, u"DAILYFREQUENCY", {{u"RUNONCE", u"YES"}});
            TXMLNode repeat = XmlDoc::add(custom, u"REPEAT", {{u"INTERVAL", u"1"}, {u"TYPE", c.filterOf}});
            for (const Attrs& f : c.filters) schedXmlAdd(repeat, u"FILTER", f);
        }
        XmlDoc::add(info, u"ENDOPTIONS", {{u"ENDTYPE", u"RUNFOREVER"}, {u"RUNFOREVER", u"YES"}});
        SchedXmlImport import(&host, &cache, false);
        TRepScheduler read;
        read.enableErrorDisplay(0);
        EXPECT_EQ(import.read(element, read), 1);
        // The whole list is compared, so a message too many or in another order fails the row too.
        EXPECT_EQ(import.numbers(), c.errors);
        EXPECT_EQ(import.failed, c.errors.empty() ? 0 : 1);
        // This row is the accepted neighbour of the refused intervals: one day is 24 * 60 * 60 =
        // 86400 seconds.
        if (std::string(c.what) == "one day") EXPECT_EQ(read.m_runEveryInterval, 86400u);
        // The full text is checked once, to see that the message names the attribute and its
        // value. The space at its end is part of the argument.
        if (std::string(c.what) == "day of month 32") EXPECT_EQ(import.errors[0], "32238 DAYOFMONTH = 32 ");
    }
    // Two rules are one too many, whether imported or held.
    {
        XmlDoc doc;
        TXMLNode element = XmlDoc::add(doc.root, u"SCHEDULER", {{u"NAME", u"nightly"}});
        TXMLNode info = XmlDoc::add(element, u"SCHEDULEINFO", {});
        XmlDoc::add(info, u"STARTOPTIONS", {{u"STARTDATE", u"03/07/2005"}, {u"STARTTIME", u"09:05"}});
        TXMLNode options = XmlDoc::add(info, u"SCHEDULEOPTIONS", {{u"SCHEDULETYPE", u"CUSTOM"}});
        for (int i = 0; i < 2; ++i) {
            TXMLNode custom = XmlDoc::add(options, u"CUSTOM", {});
            XmlDoc::add(custom, u"DAILYFREQUENCY", {{u"RUNONCE", u"YES"}});
            TXMLNode repeat = XmlDoc::add(custom, u"REPEAT", {{u"INTERVAL", u"1"}, {u"TYPE", u"WEEKLY"}});
            XmlDoc::add(repeat, u"FILTER", {{u"DAY", u"MONDAY"}});
        }
        XmlDoc::add(info, u"ENDOPTIONS", {{u"ENDTYPE", u"RUNFOREVER"}, {u"RUNFOREVER", u"YES"}});
        SchedXmlImport import(&host, &cache, false);
        TRepScheduler read;
        read.enableErrorDisplay(0);
        EXPECT_EQ(import.read(element, read), 1);
        // Both rules are read and appended, each being correct by itself. What is reported is the
        // schedule as a whole, by one 32251.
        EXPECT_EQ(read.m_logics.entries(), 2u);
        EXPECT_EQ(import.numbers(), std::vector<std::string>{"32251"});
    }
    auto two = scheduler(0x18);
    two->m_logics.append(schedXmlRule(2, 0, 0x10000, 0));
    two->m_logics.append(schedXmlRule(2, 0, 0x10000, 0));
    EXPECT_EQ(two->corruptValidate(), 2);
    // removeAt takes the rule out of the list and hands it back, so it is deleted here. With one
    // rule left the same scheduler validates as 0, which shows that the second rule was the whole
    // reason.
    delete two->m_logics.removeAt(1);
    EXPECT_EQ(two->corruptValidate(), 0);
}

// A child a schedule holds once, written twice, is refused with a message naming it: the second
// would overwrite what the first set (or add to its kind, reaching a misuse report), and the
// first stays as it was read.
TEST_F(SchedulerXmlTest, AChildHeldOnceIsRefusedWhenWrittenAgain) {
    // This message has three places: the element refused, the kind of its holder and the holder's
    // name. A CUSTOM rule has no name, so its expected texts end in a space.
    qvSetMsgText(32246, QvUString(u"32246 %s %s %s"));
    struct Case {
        const char16_t* twice;  // the element written twice
        bool custom;            // a CUSTOM rule rather than a recurring schedule
        std::string error;
    };
    // The two rows with a null name write nothing twice. They show that the element built below is
    // accepted as it stands, for both kinds of schedule, so that the errors of the other rows come
    // from the repetition.
    const Case cases[] = {
        {u"SCHEDULEINFO", false, "32246 SCHEDULEINFO Scheduler nightly"},
        {u"STARTOPTIONS", false, "32246 STARTOPTIONS Scheduler nightly"},
        {u"SCHEDULEOPTIONS", false, "32246 SCHEDULEOPTIONS Scheduler nightly"},
        {u"RECURRING", false, "32246 RECURRING Scheduler nightly"},
        {u"ENDOPTIONS", false, "32246 ENDOPTIONS Scheduler nightly"},
        {u"DAILYFREQUENCY", true, "32246 DAILYFREQUENCY CUSTOM "},
        {u"REPEAT", true, "32246 REPEAT CUSTOM "},
        {nullptr, false, ""},
        {nullptr, true, ""},
    };
    for (const Case& c : cases) {
        const std::string twice = c.twice != nullptr ? QvUString(c.twice).toUtf8() : std::string("nothing");
        SCOPED_TRACE(twice + (c.custom ? " in a custom rule" : ""));
        // Gives 2 for the element the row repeats and 1 for any other, so one set of nested loops
        // builds all the documents. Putting QvUString on one side makes the comparison go by text
        // and not by address.
        auto times = [&](const char16_t* name) {
            return c.twice != nullptr && QvUString(name) == c.twice ? 2 : 1;
        };
        XmlDoc doc;
        TXMLNode element =
            XmlDoc::add(doc.root, u"SCHEDULER", {{u"NAME", u"nightly"}, {u"REUSABLE", u"YES"}});
        // A repeated SCHEDULEINFO comes with a full set of children of its own. The row still
        // expects one message, so nothing inside the refused element may be read or reported.
        for (int i = 0; i < times(u"SCHEDULEINFO"); ++i) {
            TXMLNode info = XmlDoc::add(element, u"SCHEDULEINFO", {{u"SCHEDULETYPE", u"ONSERVERINIT"}});
            for (int j = 0; j < times(u"STARTOPTIONS"); ++j)
                XmlDoc::add(
                    info, u"STARTOPTIONS",
                    {{u"STARTDATE", j == 0 ? u"03/07/2005" : u"04/08/2006"}, {u"STARTTIME", u"09:05"}});
            // The repeats differ from the firsts wherever a later check could tell them apart:
            // another start date, two days for one, three hours for two, MONTHLY for WEEKLY, a
            // count for running forever. Had a second one been taken over, the value checked at
            // the end would be the wrong one.
            for (int j = 0; j < times(u"SCHEDULEOPTIONS"); ++j) {
                TXMLNode options =
                    XmlDoc::add(info, u"SCHEDULEOPTIONS",
                                {{u"SCHEDULETYPE", j == 0 && c.custom ? u"CUSTOM" : u"RECURRING"}});
                // The repeated SCHEDULEOPTIONS stays empty; its type alone is enough to make it a
                // second one.
                if (j > 0) continue;
                if (!c.custom) {
                    for (int k = 0; k < times(u"RECURRING"); ++k)
                        XmlDoc::add(options, u"RECURRING", {{u"DAYS", k == 0 ? u"1" : u"2"}});
                    continue;
                }
                TXMLNode custom = XmlDoc::add(options, u"CUSTOM", {});
                for (int k = 0; k < times(u"DAILYFREQUENCY"); ++k)
                    XmlDoc::add(custom, u"DAILYFREQUENCY",
                                {{u"HOURS", k == 0 ? u"2" : u"3"}, {u"MINUTES", u"0"}});
                for (int k = 0; k < times(u"REPEAT"); ++k) {
                    TXMLNode repeat = XmlDoc::add(
                        custom, u"REPEAT", {{u"INTERVAL", u"1"}, {u"TYPE", k == 0 ? u"WEEKLY" : u"MONTHLY"}});
                    XmlDoc::add(repeat, u"FILTER", {{u"DAY", u"MONDAY"}});
                }
            }
            for (int j = 0; j < times(u"ENDOPTIONS"); ++j) {
                if (j == 0)
                    XmlDoc::add(info, u"ENDOPTIONS", {{u"ENDTYPE", u"RUNFOREVER"}, {u"RUNFOREVER", u"YES"}});
                else
                    XmlDoc::add(info, u"ENDOPTIONS", {{u"ENDTYPE", u"ENDAFTER"}, {u"ENDAFTER", u"3"}});
            }
        }
        RefAssertScope asserts;
        SchedXmlImport import(&host, &cache, false);
        TRepScheduler read;
        read.enableErrorDisplay(0);
        EXPECT_EQ(import.read(element, read), 1);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(import.errors,
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(import.failed, c.error.empty() ? 0 : 1);
        // What the first of each was read as stands.
        EXPECT_EQ(read.m_runOptions, c.custom ? 0x18u : 0x14u);
        EXPECT_EQ(read.m_startDateTime.toUtf8(), "03/07/2005/09/05");
        EXPECT_EQ(read.m_endOption, 2);
        if (!c.custom) {
            EXPECT_EQ(read.m_runEveryInterval, 86400u);
        }
        if (c.custom) {
            ASSERT_EQ(read.m_logics.entries(), 1u);
            // Two hours, from the first DAILYFREQUENCY; the second would have given 10800.
            EXPECT_EQ(read.m_logics[0]->m_dailyInterval, 7200u);
            EXPECT_EQ(read.m_logics[0]->m_logicType, static_cast<uint32_t>(TRepSchedulerLogic::kWeekly));
        }
    }
}

}  // namespace
