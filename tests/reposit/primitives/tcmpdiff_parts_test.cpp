// The comparers of session and workflow parts and of worklet versions, and the schedule texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/primitives/tcmpdiff_kit.h"

using namespace cmptest;
using Strings = std::vector<std::string>;

namespace {

// ---- session components ----

class Component : public Scripted<TComponentInstance> {
  public:
    // The type and the configuration flag are set independently, so a test can put a component in
    // either group whatever its type number is.
    Component(const char* name, uint32_t componentType, bool config) : m_name(name), m_config(config) {
        m_componentType = componentType;
    }
    QvUString getDispName() const override { return m_name; }
    int isSessionConfig() const override { return m_config ? 1 : 0; }

  private:
    QvUString m_name;
    bool m_config;
};

// Components of the second group pair by type and not by name: cmdA meets cmdB because both have
// type 5, while types 6 and 9 find no partner. In the labels t3 means a pair, t2 first side only
// and t1 second side only. An unpaired component of the second list is itself the object
// compareDiff is called on, with a null partner.
TEST(CompareComponents, ConfigurationsApartAndTheRestPairedByType) {
    Component cfgA("cfgA", 0, true), cfgB("cfgB", 0, true), cmdA("cmdA", 5, false), mailA("mailA", 6, false),
        cmdB("cmdB", 5, false), otherB("otherB", 9, false);
    RWTPtrSortedVector<TComponentInstance> first, second;
    for (TComponentInstance* c :
         {static_cast<TComponentInstance*>(&cmdA), static_cast<TComponentInstance*>(&cfgA),
          static_cast<TComponentInstance*>(&mailA)})
        first.insert(c);
    for (TComponentInstance* c :
         {static_cast<TComponentInstance*>(&otherB), static_cast<TComponentInstance*>(&cmdB),
          static_cast<TComponentInstance*>(&cfgB)})
        second.insert(c);
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareComponentInstance(first, second, rows.ptr()), 0);
    ASSERT_EQ(labels(rows.ptr()), (Strings{msg(22701), msg(22702)}));
    EXPECT_EQ(labels(rows[0]->getChildList()), Strings{"cfgA>cfgB t3 f0"});
    EXPECT_EQ(labels(rows[1]->getChildList()),
              (Strings{"cmdA>cmdB t3 f0", "mailA>- t2 f0", "otherB>- t1 f0"}));
}

// Three borders of the grouping. One configuration and nothing else still yields both groups;
// components without a configuration on either side give -1; two empty lists give 0 and no rows.
TEST(CompareComponents, OnlyConfigurationsOrNoneAtAll) {
    Component cfgA("cfgA", 0, true), cmd("cmd", 5, false);
    {
        RWTPtrSortedVector<TComponentInstance> first, second;
        second.insert(&cfgA);
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareComponentInstance(first, second, rows.ptr()), 0);
        ASSERT_EQ(rows.list.entries(), 2u) << "both groups, even the empty one";
        EXPECT_EQ(labels(rows[0]->getChildList()), Strings{"cfgA>- t1 f0"});
        EXPECT_TRUE(rows[1]->getChildList()->isEmpty());
    }
    {
        RWTPtrSortedVector<TComponentInstance> first, second;
        first.insert(&cmd);
        Rows rows;
        // The -1 comes late: the component row has already been appended, so a caller that gets
        // the error may still hold rows it has to free.
        EXPECT_EQ(TDiffNODE::compareComponentInstance(first, second, rows.ptr()), -1);
        EXPECT_EQ(labels(rows[1]->getChildList()), Strings{"cmd>- t2 f0"}) << "the rest is compared first";
    }
    RWTPtrSortedVector<TComponentInstance> none1, none2;
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareComponentInstance(none1, none2, rows.ptr()), 0);
    EXPECT_TRUE(rows.list.isEmpty());
}

// ---- session extensions ----

class Extension : public Scripted<TRepSessionExtension> {
  public:
    // The instance name is not stored here. The comparer has to find it through the session and
    // the instance id, so the session must outlive the extension.
    Extension(const char* name, TSessionTask* session, uint32_t instanceId, uint32_t kind) : m_label(name) {
        setSession(session);
        setSessWidgInstId(instanceId);
        setWidgetType(kind);
        setExtnType(kReader, 1);
    }
    QvUString getDispName() const override { return m_label; }

  private:
    QvUString m_label;
};

// A session with transformation instances named by their ids.
std::unique_ptr<TSessionTask> sessionWith(std::initializer_list<std::pair<uint32_t, const char*>> instances) {
    auto session = std::make_unique<TSessionTask>();
    for (const auto& [id, name] : instances)
        session->addSessWidgetInstance(new TSessWidgetInstance(id, QvUString(name), 3));
    return session;
}

// Two extensions pair when their kinds agree and, depending on matchById, their instance names or
// their instance ids agree. The id does not fall back to the name: tgt1 on instance 2 and tgt2 on
// instance 7 are both "T_out", yet they stay apart with matchById 1. Names compare with case, so
// "lkp" and "Lkp" meet through their common id 3 and not by name.
TEST(CompareSessionExtensions, SameKindAndSameInstanceNameOrId) {
    auto s1 = sessionWith({{1, "SQ_orders"}, {2, "T_out"}, {3, "lkp"}});
    auto s2 = sessionWith({{1, "SQ_orders"}, {7, "T_out"}, {3, "Lkp"}});
    // The first session's source reader and the second's DSQ reader on one instance stay apart.
    Extension src1("src1", s1.get(), 1, 1), tgt1("tgt1", s1.get(), 2, 2), dsq1("dsq1", s1.get(), 3, 50);
    Extension dsq2("dsq2", s2.get(), 1, 50), tgt2("tgt2", s2.get(), 7, 2), dsq3("dsq3", s2.get(), 3, 50),
        gone("gone", s2.get(), 1, 1), tmpl("tmpl", s2.get(), 1, 97);
    // Kind and instance equal those of src1, so without the deleted mark it would pair with src1
    // in both cases. The extension of kind 97 is expected in neither group.
    gone.setDeleted(1);
    struct Case {
        int matchById;
        Strings sources, targets;
    };
    const Case cases[] = {
        {0, {"src1>- t2 f0", "dsq1>- t2 f0", "dsq2>- t1 f0", "dsq3>- t1 f0"}, {"tgt1>tgt2 t3 f0"}},
        {1, {"src1>- t2 f0", "dsq1>dsq3 t3 f1", "dsq2>- t1 f0"}, {"tgt1>- t2 f0", "tgt2>- t1 f0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matchById);
        // Filled anew for each case, so that whatever one comparison leaves in the lists cannot
        // influence the next.
        RWTPtrSortedVector<TRepSessionExtension> first, second;
        for (Extension* e : {&src1, &tgt1, &dsq1}) first.insert(e);
        for (Extension* e : {&dsq2, &tgt2, &dsq3, &gone, &tmpl}) second.insert(e);
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareSessionExtension(first, second, rows.ptr(), c.matchById), 0);
        // Kinds 1 and 50 land in the first group and kind 2 in the second.
        ASSERT_EQ(labels(rows.ptr()), (Strings{msg(22711), msg(22712)}));
        EXPECT_EQ(labels(rows[0]->getChildList()), c.sources);
        EXPECT_EQ(labels(rows[1]->getChildList()), c.targets);
    }
}

// ---- session transformation instances ----

using SessWidget = Scripted<TSessWidgetInstance>;

// The type must agree before id or name is looked at: the two Exp instances share id 2 and their
// name, but types 6 and 7 keep them apart.
TEST(CompareSessWidgets, SameTypeThenIdOrNameIgnoringCase) {
    auto s1 = std::make_unique<TSessionTask>();
    auto s2 = std::make_unique<TSessionTask>();
    s1->addSessWidgetInstance(new SessWidget(1, u"Agg", 5));
    s1->addSessWidgetInstance(new SessWidget(2, u"Exp", 6));
    s2->addSessWidgetInstance(new SessWidget(9, u"AGG", 5));
    s2->addSessWidgetInstance(new SessWidget(2, u"Exp", 7));
    // Both passes use the same two sessions, which works because the comparer leaves their
    // instance lists intact. The flag in the labels stays 0 in both passes: matchById is not
    // handed on to the instances.
    for (int matchById : {0, 1}) {
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareSessWidgetInstances(s1.get(), s2.get(), rows.ptr(), matchById), 0);
        ASSERT_EQ(labels(rows.ptr()), Strings{msg(22713)});
        // Different ids, names equal ignoring case: paired even with matchById; Exp differs in type.
        EXPECT_EQ(labels(rows[0]->getChildList()), (Strings{"Agg>AGG t3 f0", "Exp>- t2 f0", "Exp>- t1 f0"}));
    }
    EXPECT_EQ(s2->getSessWidgetInstances().entries(), 2u) << "the session's own list is not used up";
    // A null session counts as one without instances. Exp (id 2) comes before AGG (id 9) although
    // it was added later.
    Rows one;
    EXPECT_EQ(TDiffNODE::compareSessWidgetInstances(nullptr, s2.get(), one.ptr(), 0), 0);
    EXPECT_EQ(labels(one[0]->getChildList()), (Strings{"Exp>- t1 f0", "AGG>- t1 f0"}));
    // Two null sessions are an error, but a session that exists and is empty is not. The second
    // call reuses this list, which the failed call left empty, so its single entry is the group
    // row of the second call.
    Rows none;
    EXPECT_EQ(TDiffNODE::compareSessWidgetInstances(nullptr, nullptr, none.ptr(), 0), -1);
    EXPECT_TRUE(none.list.isEmpty());
    auto empty = std::make_unique<TSessionTask>();
    EXPECT_EQ(TDiffNODE::compareSessWidgetInstances(empty.get(), nullptr, none.ptr(), 0), 0);
    ASSERT_EQ(none.list.entries(), 1u);
    EXPECT_EQ(none[0]->getChildList(), nullptr) << "a group without children";
}

// ---- hash keys, partitions, key ranges ----

TEST(CompareHashKeys, NamesInOrderIgnoringCaseAndCountsMustAgree) {
    struct Case {
        std::vector<const char16_t*> first, second;
        bool marked;
        size_t firstLines, secondLines;
    };
    // Keys are compared by position. The first case differs in case alone and stays unmarked; the
    // second has a line without a counterpart; the third has the same names in swapped order,
    // which is enough to mark the row.
    const Case cases[] = {
        {{u"a", u"B"}, {u"A", u"b"}, false, 2, 2},
        {{u"a", u"b"}, {u"a"}, true, 2, 1},
        {{u"a", u"b"}, {u"b", u"a"}, true, 2, 2},
    };
    for (const Case& c : cases) {
        // Owns the keys for the whole case. The comparison empties both lists, but that drops
        // pointers and must not free the keys.
        std::vector<std::unique_ptr<THashKey>> keys;
        RWTPtrSortedVector<THashKey> first, second;
        // The comma joins both calls into one statement, so the loop body creates the key and also
        // inserts its borrowed pointer.
        for (const char16_t* name : c.first)
            keys.emplace_back(new THashKey(QvUString(name), 0, 0, 0)), first.insert(keys.back().get());
        for (const char16_t* name : c.second)
            keys.emplace_back(new THashKey(QvUString(name), 0, 0, 0)), second.insert(keys.back().get());
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareHashKeys(first, second, rows.ptr()), 0);
        ASSERT_EQ(labels(rows.ptr()), Strings{msg(22759)});
        EXPECT_EQ(rows[0]->isDifferent(), c.marked ? 1 : 0);
        EXPECT_EQ(rows[0]->getFirstValues().entries(), c.firstLines);
        EXPECT_EQ(rows[0]->getSecondValues().entries(), c.secondLines);
        EXPECT_TRUE(first.isEmpty());
        EXPECT_TRUE(second.isEmpty());
    }
    // A key that exists on one side would normally mark the row; the deleted mark takes it out
    // before lines are counted.
    THashKey deleted(QvUString(u"z"), 0, 0, 0);
    deleted.setDeleted(1);
    RWTPtrSortedVector<THashKey> first, second;
    first.insert(&deleted);
    Rows rows;
    TDiffNODE::compareHashKeys(first, second, rows.ptr());
    EXPECT_EQ(rows[0]->isDifferent(), 0) << "a deleted key shows no line";
}

using Partition = Scripted<TWidgetPartition>;
using KeyRange = Scripted<TPartitionKeyRange>;

// The summary row holds the number of partitions per side, and the partition rows follow it in the
// same list instead of hanging below it. The summary's node type follows the counts: 1 against 0
// gives FIRST.
TEST(ComparePartitions, SummaryThenPartitionRowsAsSiblings) {
    Partition p1(1, u"P1");
    RWTPtrSortedVector<TWidgetPartition> first, second;
    first.insert(&p1);
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareWidgetPartition(first, second, rows.ptr()), 0);
    ASSERT_EQ(labels(rows.ptr()), (Strings{msg(22762), "P1>- t2 f0"}));
    EXPECT_EQ(rows[0]->getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(values(rows[0]->getFirstValues()), Strings{"1"});
    EXPECT_EQ(values(rows[0]->getSecondValues()), Strings{"0"});

    Partition a(1, u"x"), b(2, u"X"), c(3, u"x");
    // p1 is still in the list from the first call, which is why "P1>- t2 f0" shows up again below.
    // Unlike the hash key comparison, this one does not empty its first list.
    first.insert(&a);
    second.insert(&b);
    second.insert(&c);
    Rows both;
    TDiffNODE::compareWidgetPartition(first, second, both.ptr());
    EXPECT_EQ(labels(both.ptr()), (Strings{msg(22762), "P1>- t2 f0", "x>x t3 f0", "X>- t1 f0"}))
        << "names with case";
    EXPECT_EQ(both[0]->getNodeType(), TDiffNODE::BOTH);
}

// "High" and "high" stay apart, and the result starts with the first range's own row since no
// summary of counts is added.
TEST(ComparePartitions, KeyRangesPairByExactNameWithoutSummary) {
    KeyRange r1(u"low"), r2(u"High"), r3(u"high");
    RWTPtrSortedVector<TPartitionKeyRange> first, second;
    first.insert(&r1);
    first.insert(&r2);
    second.insert(&r3);
    Rows rows;
    EXPECT_EQ(TDiffNODE::comparePartitionKeyRange(first, second, rows.ptr()), 0);
    EXPECT_EQ(labels(rows.ptr()), (Strings{"low>- t2 f0", "High>- t2 f0", "high>- t1 f0"}));
}

// ---- workflows ----

using Variable = Scripted<TWorkflowVariable>;
using Event = Scripted<TWorkflowEvent>;

// Start tasks (type 62) pair whatever their names and ids are. For the others matchById switches
// between two exclusive rules: with 0 "s_load" meets "S_LOAD" by name ignoring case, with 1 it
// does not, since ids 2 and 20 differ, while mail and mail2 meet through id 3. The flag reaches
// the paired instances; an unpaired one gets 0.
TEST(CompareWorkflows, StartTasksPairByTypeAndMatchByIdKeepsOtherInstancesApart) {
    struct Case {
        int matchById;
        Strings rows;
    };
    const Case cases[] = {
        {0, {"Start>Begin t3 f0", "s_load>S_LOAD t3 f0", "mail>- t2 f0"}},
        {1, {"Start>Begin t3 f1", "s_load>- t2 f0", "mail>mail2 t3 f1", "S_LOAD>- t1 f0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matchById);
        ScriptedInstance start(1, 62, "Start"), load(2, 68, "s_load"), mail(3, 65, "mail");
        ScriptedInstance begin(10, 62, "Begin"), load2(20, 68, "S_LOAD"), mail2(3, 65, "mail2");
        RWTPtrOrderedVector<TTaskInstance> first, second;
        for (TTaskInstance* i : {&start, &load, &mail}) first.append(i);
        for (TTaskInstance* i : {&begin, &load2, &mail2}) second.append(i);
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareWorkflowInstances(first, second, rows.ptr(), c.matchById), 0);
        Strings expected = c.rows;
        // mail2 is left over just when names decide; with matchById 1 it is already part of the
        // pair with mail.
        if (c.matchById == 0) expected.push_back("mail2>- t1 f0");
        EXPECT_EQ(labels(rows.ptr()), expected);
    }
}

// In contrast to task instances, variables and events accept a name match even with matchById 1:
// ids 1 and 5 differ, yet Count and COUNT pair.
TEST(CompareWorkflows, VariablesAndEventsFallBackToNamesWhenIdsDiffer) {
    Variable v1(1, u"Count"), v2(5, u"COUNT"), v3(2, u"x");
    RWTPtrOrderedVector<TWorkflowVariable> first, second;
    first.append(&v1);
    second.append(&v3);
    second.append(&v2);
    Rows rows;
    TDiffNODE::compareWorkflowVariables(first, second, rows.ptr(), 1);
    EXPECT_EQ(labels(rows.ptr()), (Strings{"$$Count>$$COUNT t3 f1", "$$x>- t1 f0"}));

    Event e1(1, u"done"), e2(1, u"other"), e3(9, u"DONE");
    RWTPtrOrderedVector<TWorkflowEvent> events1, events2;
    events1.append(&e1);
    events2.append(&e3);
    // This event has the same id as e1 but stands second. e3 matches by name and comes first, so
    // it wins: an id match has no priority over a name match.
    events2.append(&e2);
    Rows byId;
    TDiffNODE::compareWorkflowEvents(events1, events2, byId.ptr(), 1);
    EXPECT_EQ(labels(byId.ptr()), (Strings{"done>DONE t3 f1", "other>- t1 f0"}))
        << "the first acceptable wins";
}

// Checks the comparer against a simple quadratic scan over 200 generated inputs. The scan is
// written out here on purpose, so that a change to the indexed lookup cannot change the
// expectation along with it.
TEST(CompareWorkflows, IndexedPairingFindsWhatAScanFromTheStartFinds) {
    // Small pools of ids and names make many candidates per element, so the first acceptable
    // partner and the used-up ones decide; the rows must be those of a plain greedy scan.
    const char16_t* names[] = {u"a", u"A", u"b", u"B", u"c"};
    // A fixed seed makes every run repeat the same sequence, so the round number in a failure
    // message is enough to find the case again.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        // Unsigned arithmetic wraps without undefined behaviour. The result is taken from the
        // upper bits because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 200; ++round) {
        const int matchById = round % 2;
        std::vector<std::unique_ptr<Variable>> owned;
        RWTPtrOrderedVector<TWorkflowVariable> first, second;
        // Each count is between 0 and 6, so empty lists on one or both sides occur among the
        // possible inputs.
        const unsigned firstCount = next(7), secondCount = next(7);
        for (unsigned i = 0; i < firstCount + secondCount; ++i) {
            // The order in which the two next() calls are evaluated is up to the compiler. That
            // does no harm, because the expectation is worked out from the finished objects.
            owned.emplace_back(new Variable(next(3), QvUString(names[next(5)])));
            (i < firstCount ? first : second).append(owned.back().get());
        }
        // Has to be complete before the comparer runs, since that removes the paired variables
        // from second.
        Strings expected;
        std::vector<bool> used(secondCount, false);
        for (size_t i = 0; i < first.entries(); ++i) {
            TWorkflowVariable* a = first[i];
            // secondCount serves as "no partner" and also stops the inner loop at the first hit.
            // With matchById 1, a variable "a" of id 1 against "A" of id 0 and "b" of id 1 takes
            // index 0 by name, although index 1 matches by id.
            size_t found = secondCount;
            for (size_t j = 0; j < secondCount && found == secondCount; ++j) {
                TWorkflowVariable* b = second[j];
                if (!used[j] &&
                    ((matchById && a->getId() == b->getId()) || a->getName().equalsIgnoreCase(b->getName())))
                    found = j;
            }
            if (found < secondCount) used[found] = true;
            expected.push_back(
                utf8(callText(a, found < secondCount ? second[found] : nullptr, found < secondCount ? 3 : 2,
                              found < secondCount ? matchById : 0)));
        }
        // Variables nobody took follow after all rows of the first list, in their original order,
        // with node type 1 and flag 0.
        for (size_t j = 0; j < secondCount; ++j)
            if (!used[j]) expected.push_back(utf8(callText(second[j], nullptr, 1, 0)));
        Rows rows;
        TDiffNODE::compareWorkflowVariables(first, second, rows.ptr(), matchById);
        ASSERT_EQ(labels(rows.ptr()), expected) << "round " << round;
        size_t left = 0;
        for (bool u : used) left += u ? 0 : 1;
        EXPECT_EQ(second.entries(), left) << "the paired ones are used up";
    }
}

// Groups follow a fixed order, and one filled from a single side is still shown. The deleted
// instance gets no row.
TEST(CompareWorkflows, WorkflowPartsGroupedAndBuiltInVariablesHidden) {
    TRefRepository repository;
    TWorkflow a, b;
    a.changeReposit(&repository);
    b.changeReposit(&repository);
    a.addTaskInstance(new ScriptedInstance(1, 62, "Start"));
    auto* deletedInstance = new ScriptedInstance(4, 68, "old");
    deletedInstance->setDeleted(1);
    a.addTaskInstance(deletedInstance);
    a.addVariable(new Variable(1, u"x"));
    // The third argument marks the variable as built in. Both workflows have one of the same name,
    // so without the filter the pair would turn up in the variables group.
    a.addVariable(new Variable(2, u"$PMWorkflowName", 1));
    b.addVariable(new Variable(3, u"$PMWorkflowName", 1));
    b.addEvent(new Event(1, u"ev"));
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareWorkflowOthers(&a, &b, rows.ptr(), 0, 0), 0);
    ASSERT_EQ(labels(rows.ptr()), (Strings{msg(22704), msg(22706), msg(22707)}));
    EXPECT_EQ(labels(rows[0]->getChildList()), Strings{"Start>- t2 f0"});
    EXPECT_EQ(labels(rows[1]->getChildList()), Strings{"$$x>- t2 f0"});
    EXPECT_EQ(labels(rows[2]->getChildList()), Strings{"ev>- t1 f0"});
    Rows none;
    EXPECT_EQ(TDiffNODE::compareWorkflowOthers(nullptr, nullptr, none.ptr(), 0, 0), -1);
    EXPECT_TRUE(none.list.isEmpty());
}

// The from-half of a link, held by from, paired with a to-half held by to when there is one.
class Link : public Scripted<TTaskDependency> {
  public:
    // A null end is allowed: the link then stores 0 as its target id and has no second half.
    Link(const char* name, TTaskInstance* from, TTaskInstance* to)
        : Scripted<TTaskDependency>(from->getObjectId(), to != nullptr ? to->getObjectId() : 0, from),
          m_name(name) {
        if (to == nullptr) return;
        // The second half carries the same two ids but is held by the target instance. The pairing
        // lets code that starts from one half reach the instance at the other end.
        m_toHalf = std::make_unique<TTaskDependency>(getFromInstanceId(), getToInstanceId(), to);
        pairWith(m_toHalf.get());
    }
    QvUString getDispName() const override { return m_name; }

  private:
    QvUString m_name;
    std::unique_ptr<TTaskDependency> m_toHalf;
};

// Links have no identity of their own for the comparison: "a" and "b" pair because the instances
// at the chosen end do, under the rules for that end.
TEST(CompareLinks, LinksPairByTheirEndInstance) {
    ScriptedInstance start1(1, 62, "Start"), s1(2, 68, "load"), start2(7, 62, "Begin"), s2(8, 68, "LOAD");
    Link a("a", &start1, &s1), b("b", &start2, &s2);
    RWTValOrderedVector<TTaskDependency*> first, second;
    first.append(&a);
    second.append(&b);
    // End selector 1: the from ends (the Start tasks) pair by type; last argument 0.
    Rows fromEnd;
    EXPECT_EQ(TDiffNODE::compareTaskDependencies(&first, &second, fromEnd.ptr(), 1, 1), 0);
    EXPECT_EQ(labels(fromEnd.ptr()), Strings{"a>b t3 f0"});
    EXPECT_TRUE(second.isEmpty());
    // End selector 0: the to ends; ids differ, names agree ignoring case; last argument 1.
    second.append(&b);
    // The first list was not refilled, so the comparison consumes the second list alone. Ids 2 and
    // 8 differ although matching by id is requested, so the equal names make this pair.
    Rows toEnd;
    TDiffNODE::compareTaskDependencies(&first, &second, toEnd.ptr(), 1, 0);
    EXPECT_EQ(labels(toEnd.ptr()), Strings{"a>b t3 f1"});
}

// Covers a link whose target id fits neither of its halves. It yields one counted assertion and no
// row, while the rest of the comparison goes on.
TEST(CompareLinks, AnUnresolvableEndIsReportedAndLeftOut) {
    ScriptedInstance s1(2, 68, "load"), s3(3, 68, "gone");
    Link broken("broken", &s1, &s3), good("good", &s1, &s1);
    broken.m_toInstanceId = 99;  // names an instance neither half is held by
    RWTValOrderedVector<TTaskDependency*> first, second;
    first.append(&broken);
    second.append(&good);
    RefAssertScope asserts;
    Rows rows;
    TDiffNODE::compareTaskDependencies(&first, &second, rows.ptr(), 0, 0);
    EXPECT_EQ(asserts.count(), 1u);
    // The flag is 1 here with a fourth argument of 0, so it reflects the chosen end and not the
    // way of matching.
    EXPECT_EQ(labels(rows.ptr()), Strings{"good>- t1 f1"});
}

// Node type 3 compares the first logic with the second, 2 and 1 run one side alone, and 0 runs
// nothing and still succeeds.
TEST(CompareSchedulerLogic, TheNodeTypeChoosesWhichLogicRuns) {
    ScriptedLogic l1("one"), l2("two");
    RWTPtrOrderedVector<TRepSchedulerLogic> first, second;
    first.append(&l1);
    second.append(&l2);
    struct Case {
        unsigned char nodeType;
        Strings rows;
    };
    const Case cases[] = {{3, {"one>two t3 f0"}}, {2, {"one>- t2 f0"}}, {1, {"two>- t1 f0"}}, {0, {}}};
    for (const Case& c : cases) {
        TDiffNODE parent;
        EXPECT_EQ(TDiffNODE::compareSchedulerLogic(&first, &second, &parent, c.nodeType), 0);
        EXPECT_EQ(labels(parent.getChildList()), c.rows) << int(c.nodeType);
    }
    // The result of the logic's own compareDiff is passed through unchanged. A null second list is
    // accepted even with node type 3.
    l1.answer = 7;
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::compareSchedulerLogic(&first, nullptr, &parent, 3), 7);
}

// ---- versions ----

TRepVersionProps* record(const char* name, uint32_t id, uint32_t version, bool deleted = false) {
    // The tests never delete these records: the call that receives one takes it over, so a record
    // must not be used again afterwards.
    auto* r = new TRepFatVersionProps();
    r->setObjectName(QvUString(name));
    r->setObjectId(id);
    r->setObjectType(70);
    r->setVersionNumber(version);
    if (deleted) r->setVersionStatus(REP_VSTAT_DELETED);
    return r;
}

// With one record missing, the other one fills both sides. The row therefore looks like an
// unmarked pair, and drilling down is off because there is no second version to compare with. Two
// missing records are refused with -1.
TEST(CompareVersions, OneSidedRowShowsBothSidesUnmarkedWithOneRecord) {
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(nullptr, record("wl", 4, 3), &parent), 0);
    const TDiffNODE* row = (*parent.getChildList())[0];
    EXPECT_EQ(row->getNodeType(), TDiffNODE::BOTH);
    EXPECT_EQ(row->isDifferent(), 0);
    EXPECT_EQ(values(row->getFirstValues()), Strings{msg(12426) + " 3"});
    EXPECT_EQ(values(row->getSecondValues()), Strings{msg(12426) + " 3"});
    EXPECT_EQ(row->canDrillDown(), 0);
    EXPECT_EQ(row->isRefObjects(), 1);
    EXPECT_EQ(row->getObjType(), 70u);
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(nullptr, nullptr, &parent), -1);
}

// Differing names are joined with a slash, even when they differ in case alone. An empty name is
// dropped instead of giving "/named", and equal names appear once.
TEST(CompareVersions, LabelsJoinDifferingNamesAndDeletedVersionsSaySo) {
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(record("wl", 4, 2), record("WL", 4, 3, true), &parent), 0);
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(record("", 5, 1), record("named", 5, 1), &parent), 0);
    TRepVersionProps* same = record("same", 6, 1);
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(same, same, &parent), 0);  // freed once
    EXPECT_EQ(labels(parent.getChildList()), (Strings{"wl/WL", "named", "same"}));
    const TDiffNODE* row = (*parent.getChildList())[0];
    // The text for a deleted version follows the number directly, without a separator of its own.
    EXPECT_EQ(values(row->getSecondValues()), Strings{msg(12426) + " 3" + msg(22814)});
    EXPECT_EQ(row->isDifferent(), 1);
    EXPECT_EQ(row->canDrillDown(), 1);
}

TEST(CompareVersions, CatalogueVersionFormatTakesTheNumberOnly) {
    // A catalogue text with conversions of its own cannot read what was never passed.
    qvSetMsgText(12426, QvUString(u"V%s%n%5d"));
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::addVersionPropsPair(record("wl", 4, 7), nullptr, &parent), 0);
    // Message texts are shared by all tests in the process, so the catalogue is reset for those
    // that expect the default "Message N" form. The row has already stored its text by now.
    qvSetMsgCatalogue({});
    // The formatter appends " %d" to the catalogue text and replaces just the first integer
    // conversion. Here that is %5d, which turns 7 into four spaces and a digit, so %s, %n and the
    // appended %d stay as plain text.
    EXPECT_EQ(values((*parent.getChildList())[0]->getFirstValues()), Strings{"V%s%n    7 %d"});
}

// With matchById 1, "a" takes "x" through id 1, while "b" still finds "B" by name. With 0, "a" and
// "x" remain single. New records are made in each pass because the comparison uses them up.
TEST(CompareVersions, ListsPairByIdOrNameAndEveryRecordEndsWithARow) {
    for (int matchById : {0, 1}) {
        RWTPtrOrderedVector<TRepVersionProps> first, second;
        first.append(record("a", 1, 1));
        first.append(record("b", 2, 1));
        second.append(record("B", 9, 2));
        second.append(record("x", 1, 1));
        TDiffNODE parent;
        EXPECT_EQ(TDiffNODE::compareVersionProps(first, second, &parent, matchById), 0);
        const Strings expected = matchById ? Strings{"a/x", "b/B"} : Strings{"a", "b/B", "x"};
        EXPECT_EQ(labels(parent.getChildList()), expected) << matchById;
    }  // ASan: every record freed with its row
}

// ---- schedule texts ----

TEST(ScheduleTexts, DurationsAndOptions) {
    EXPECT_EQ(utf8(TDiffNODE::formatDaysHoursMinutes(0, 0, 0, 0)), "");
    // Minutes are printed even when 0 once there are hours, and seconds appear only if all larger
    // units are 0.
    EXPECT_EQ(utf8(TDiffNODE::formatDaysHoursMinutes(0, 2, 0, 5)), " 2 hr 0 min ");
    EXPECT_EQ(utf8(TDiffNODE::formatDaysHoursMinutes(1, 2, 3, 4)), " 1 day 2 hr 3 min ");
    EXPECT_EQ(utf8(TDiffNODE::formatDaysHoursMinutes(0, 0, 3, 4)), " 3 min ");
    EXPECT_EQ(utf8(TDiffNODE::formatDaysHoursMinutes(0, 0, 0, 4)), " 4 sec ");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the 5 is lost because larger units are
    // present.
    EXPECT_EQ(utf8(TDiffNODE::formatScheduleOptions(0x04, 3725)), msg(22788) + " 1 hr 2 min ");
    EXPECT_EQ(utf8(TDiffNODE::formatScheduleOptions(0x04, 45)), msg(22788) + " 45 sec ");
    // Bit 0x02 wins over 0x04, so the interval of 45 seconds is ignored.
    EXPECT_EQ(utf8(TDiffNODE::formatScheduleOptions(0x06, 45)), msg(22787));
    EXPECT_EQ(utf8(TDiffNODE::formatScheduleOptions(0x08, 0)), msg(22769));
    EXPECT_EQ(utf8(TDiffNODE::formatScheduleOptions(0x01, 0)), "--");
    EXPECT_EQ(utf8(TDiffNODE::formatRunOptions(0x11)), msg(22784));
    // Bit 0x20 has two texts: together with 0x01 it gives message 22785, alone 22786.
    EXPECT_EQ(utf8(TDiffNODE::formatRunOptions(0x21)), msg(22785));
    EXPECT_EQ(utf8(TDiffNODE::formatRunOptions(0x20)), msg(22786));
    EXPECT_EQ(utf8(TDiffNODE::formatRunOptions(0x02)), "--");
}

TEST(ScheduleTexts, StartAndEndSettings) {
    // The stored form is month, day, year, hour and minute separated by slashes; the display puts
    // the time first. With four fields the minute is missing and the whole text becomes "--".
    EXPECT_EQ(utf8(TDiffNODE::formatStartOptions(QvUString(u"12/31/2024/23/59"))),
              msg(22780) + " 23:59 12/31/2024");
    EXPECT_EQ(utf8(TDiffNODE::formatStartOptions(QvUString(u"12/31/2024/23"))), "--");
    // The first argument picks what ends the schedule: 0 the date, shown without its time, 1 the
    // number of runs, 2 a fixed text. Other values such as 5 give "--".
    EXPECT_EQ(utf8(TDiffNODE::formatEndOptions(0, QvUString(u"1/2/2025/10/30"), 0)),
              msg(22781) + " 1/2/2025");
    EXPECT_EQ(utf8(TDiffNODE::formatEndOptions(0, QvUString(u"1/2"), 0)), "--");
    EXPECT_EQ(utf8(TDiffNODE::formatEndOptions(2, QvUString(), 0)), msg(22783));
    EXPECT_EQ(utf8(TDiffNODE::formatEndOptions(5, QvUString(), 0)), "--");
    qvSetMsgText(22782, QvUString(u"after %d runs (%s)"));
    // Kept in a variable so that the catalogue can be reset before the check. The number replaces
    // %d, while %s stays as it is.
    const std::string endAfter = utf8(TDiffNODE::formatEndOptions(1, QvUString(), 12));
    qvSetMsgCatalogue({});
    EXPECT_EQ(endAfter, "after 12 runs (%s)");
}

TEST(ScheduleTexts, SetsWeeksAndDaysOfTheMonth) {
    RWTValOrderedVector<QvUString> items;
    items.append(QvUString(u"1"));
    items.append(QvUString(u"15"));
    items.append(QvUString(u"31"));
    EXPECT_EQ(utf8(TDiffNODE::formatStringSet(items)), " {1,15,31} ");
    EXPECT_EQ(utf8(TDiffNODE::formatStringSet(RWTValOrderedVector<QvUString>())), "");

    // Day n is bit n, so 0x2 is day 1 and 0x80000000 is day 31, while bit 0 stands for no day. The
    // three old items are replaced, not added to.
    EXPECT_EQ(TDiffNODE::getScheduleDaysOfMonth(0x80000001u | 0x2u, items), 2);
    EXPECT_EQ(values(items), (Strings{"1", "31"}));
    // 0x410000 has bits 16 and 22 set. Bit 16 maps to message 22798 and each higher bit to the
    // next number, which makes bit 22 message 22804.
    EXPECT_EQ(TDiffNODE::getWeeklyOptions(0x410000u, items), 2);
    EXPECT_EQ(values(items), (Strings{msg(22798), msg(22804)}));
    // Weeks start at bit 1: 0x22 is bits 1 and 5, giving messages 22805 and 22809.
    EXPECT_EQ(TDiffNODE::getWeeksOfMonth(0x22u, items), 2);
    EXPECT_EQ(values(items), (Strings{msg(22805), msg(22809)}));

    // With bit 0x01 set the value lists days of the month, here bits 1 and 15. Without it, as in
    // the next check, the same value is split into weeks (bit 2) and weekdays (bit 16).
    EXPECT_EQ(utf8(TDiffNODE::getMonthlyOptions(0x01 | 0x02 | 0x8000)), msg(22788) + " {1,15}  of the Month");
    EXPECT_EQ(utf8(TDiffNODE::getMonthlyOptions(0x04 | 0x10000)),
              msg(22788) + " {" + msg(22806) + "}  {" + msg(22798) + "}  of the Month");
    // The day mode without a single day gives an empty text rather than empty braces.
    EXPECT_EQ(utf8(TDiffNODE::getMonthlyOptions(0x01)), "");
}

TEST(ScheduleTexts, SchedulerSplitsDurationsAndStoredDates) {
    int d = -1, h = -1, m = -1;
    // 90061 is 86400 + 3600 + 60 + 1, so each unit comes out as 1 and the last second is dropped.
    // The -1 start values would show an output that was not written.
    TRepScheduler::getDaysHoursMinutes(90061, d, h, m);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 1);
    TRepScheduler::getDaysHoursMinutes(59, d, h, m);
    EXPECT_EQ(d + h + m, 0);
    QvUString date(u"keep"), time(u"keep");
    // Five fields are needed: three make the date and two the time. A sixth is ignored.
    EXPECT_EQ(TRepScheduler::getParsedDateTime(QvUString(u"a/b/c/d/e/f"), date, time), 0);
    EXPECT_EQ(utf8(date), "a/b/c");
    EXPECT_EQ(utf8(time), "d/e");
    // Starts with a known text to show that a failed call leaves its output alone.
    QvUString date2(u"keep");
    EXPECT_EQ(TRepScheduler::getParsedDateTime(QvUString(u"a/b/c/d"), date2, time), -1);
    EXPECT_EQ(utf8(date2), "keep");
    EXPECT_EQ(TRepScheduler::getParsedDateTime(QvUString(), date2, time), -1);
}

TEST(ScheduleTexts, SortOrderNamesComeFromTheLocaleManager) {
    RefAssertScope asserts;
    // A sort order that cannot be found gives an empty name and one counted assertion.
    EXPECT_EQ(utf8(TDiffNODE::getSortInfo(987654)), "");
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace

namespace {

// Answers just the question for the repository. The pointer is borrowed, so the repository has to
// outlive the cache.
class PartsBareCache : public TCacheManager {
  public:
    explicit PartsBareCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

// Null arguments are failures, but a workflow that is not reusable is a normal case with result 0,
// even if only one of the two is. The single repository serves both caches, so its empty call list
// covers all three comparisons.
TEST(CompareWorkletVersionsGuards, NullArgumentsFailAndNonReusableWorkflowsAddNothing) {
    TRefRepository repository;
    PartsBareCache cache(&repository);
    TWorkflow reusable, plain;
    reusable.m_reusable = 1;
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(nullptr, &cache, &reusable, &cache, rows.ptr(), 0), -1);
    EXPECT_EQ(TDiffNODE::compareNRWorklets(&reusable, nullptr, &reusable, &cache, rows.ptr(), 0), -1);
    EXPECT_EQ(TDiffNODE::compareNRWorklets(&reusable, &cache, &plain, &cache, rows.ptr(), 0), 0);
    EXPECT_TRUE(rows.list.isEmpty());
    EXPECT_TRUE(repository.calls().empty()) << "nothing is looked up";
}

// Both workflows are marked reusable and given a version so that the comparison gets past its
// early exit and reaches the lookup, which both repositories are told to answer with -1.
TEST(CompareWorkletVersionsGuards, AFailedLookupIsTheResultAndAddsNoRow) {
    TRefRepository r1, r2;
    r1.setResult("fetchNRWletForDiff", -1);
    r2.setResult("fetchNRWletForDiff", -1);
    PartsBareCache c1(&r1), c2(&r2);
    TWorkflow a, b;
    a.m_reusable = b.m_reusable = 1;
    a.setVersionNumber(1, 1);
    b.setVersionNumber(1, 1);
    RefAssertScope asserts;  // a look-up that cannot be made here is reported
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(&a, &c1, &b, &c2, rows.ptr(), 0), -1);
    EXPECT_TRUE(rows.list.isEmpty());
}

}  // namespace
