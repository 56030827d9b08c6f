// A workflow's own attributes (the log rules under plain and enhanced security, with and without
// a log root), the report of fetched contents that no longer fit the workflow, and its deep
// deletion with the worklets it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/wkltcache.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/workinfo.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

// Most texts are just their own number, so what a rule writes tells directly which message it
// chose. The three with placeholders also show their arguments. A test that compares written text
// has to call this first; those that look at return values alone can do without it.
void wfattrCatalogue() {
    for (int n : {32475, 32467, 32477, 32469, 32661, 32662, 32479, 32471, 32490, 32491, 32480,
                  32481, 32482, 32483, 32558, 32559, 32636, 32637, 32638, 32639, 32640})
        qvSetMsgText(n, QvUString::format(u"%d", n));
    qvSetMsgText(32633, QvUString(u"32633 %s %s %s"));
    qvSetMsgText(32634, QvUString(u"32634 %s %s %s"));
    qvSetMsgText(32635, QvUString(u"32635 %s %s %s"));
}

// Each call hands the workflow a new attribute tree, so tests can change values freely. The
// workflow keeps a link to the host, which therefore has to be declared before it and outlive it.
std::unique_ptr<TWorkflow> wfattrWorkflow(TRepositoryBase& host) {
    auto workflow = std::make_unique<TWorkflow>(u"wf", 12);
    workflow->changeReposit(&host);
    workflow->setSubjectId(41);
    workflow->setAttributeRoot(tasktest::workflowAttributeTree());
    return workflow;
}

// The id must be in the tree, because the result of find is used without a check.
std::string wfattrValue(const TWorkflow& workflow, uint32_t id) {
    return workflow.getAttributeRoot()->find(id)->getAttrValue().toUtf8();
}

// The log root is static and so shared by every workflow in the process. The destructor sets it
// back to empty, also when a test returns early, so that a root from one row can't change the
// outcome of the next.
struct WfattrLogRootScope {
    explicit WfattrLogRootScope(const char16_t* root) { TWorkflow::setLogRoot(QvUString(root)); }
    ~WfattrLogRootScope() { TWorkflow::setLogRoot(QvUString()); }
};

TEST(WorkflowAttributes, TheLogRulesReportToTheLogOrTheErrorText) {
    struct Case {
        const char* what;
        uint32_t id;
        std::u16string value;
        const char16_t* logRoot;
        int logMessage;  // 0: valid
        int textMessage;
    };
    // A failed rule has two messages, one for the log and one for the error text. The limit of 600
    // is inclusive of 600 itself: the long directory has 600 letters and a slash, 601 in all. In a
    // file name two dots are refused anywhere, but in a directory just as a complete part, so
    // "a..log" fails and "/logs/a..b/" passes. The log root has to match up to a separator, which
    // is why "/var/logsmore/" isn't below "/var/logs".
    const Case cases[] = {
        {"a plain setting is valid", 1, u"text", u"", 0, 0},
        {"text longer than 600", 1, std::u16string(601, u'x'), u"", 32475, 32467},
        {"log file name climbing out", 2, u"../wf.log", u"", 32661, 32662},
        {"log file name with two dots inside", 2, u"a..log", u"", 32661, 32662},
        {"log file name longer than 600", 2, std::u16string(601, u'f'), u"", 32477, 32469},
        {"directory ending in a letter", 5, u"/logs", u"", 32490, 32491},
        {"directory ending in a backslash", 5, u"C:\\logs\\", u"", 0, 0},
        {"empty directory", 5, u"", u"", 0, 0},
        {"directory with a part that climbs", 5, u"/logs/../etc/", u"", 32661, 32662},
        {"directory whose part only holds two dots", 5, u"/logs/a..b/", u"", 0, 0},
        {"directory longer than 600", 5, std::u16string(600, u'd') + u"/", u"", 32479, 32471},
        {"directory below the log root", 5, u"/var/logs/wf/", u"/var/logs", 0, 0},
        {"directory outside the log root", 5, u"/tmp/", u"/var/logs", 32661, 32662},
        {"directory beside the log root", 5, u"/var/logsmore/", u"/var/logs", 32661, 32662},
        {"relative directory under a log root", 5, u"wf/", u"/var/logs", 0, 0},
        {"log count of the server variable", 4, u"$QVWorkflowLogCount", u"", 0, 0},
        {"log count of the variable in other case", 4, u"$qvworkflowlogcount", u"", 32558, 32559},
        {"log count below zero", 4, u"-1", u"", 32482, 32483},
        {"log mode that is neither 0 nor 1", 3, u"2", u"", 32480, 32481},
    };
    wfattrCatalogue();
    for (const Case& c : cases) {
        // The log stream decides where the message goes. Both runs pass the error text, but it is
        // checked just in the run without a stream, where it must hold the second number.
        for (bool toLog : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (toLog ? " (log)" : " (error text)"));
            WfattrLogRootScope root(c.logRoot);
            // The host and workflow are made anew for each run, as a validation may change
            // attributes and not just read them, which the test on enhanced security shows.
            tasktest::TaskHost host;
            auto workflow = wfattrWorkflow(host);
            workflow->getAttributeRoot()->find(c.id)->setValue(QvUString(c.value.c_str()));
            zostrstream log;
            QvUString error;
            const int result =
                workflow->validateAtts(nullptr, toLog ? &log : nullptr, &error, nullptr, 0, nullptr);
            EXPECT_EQ(result, c.logMessage == 0 ? 1 : 0);
            const int expected = toLog ? c.logMessage : c.textMessage;
            const std::string written = (toLog ? log.str() : error).toUtf8();
            // The whole output is compared, so a single broken rule must give its one message and
            // nothing more.
            EXPECT_EQ(written, expected == 0 ? std::string() : std::to_string(expected));
        }
    }
}

TEST(WorkflowAttributes, EnhancedSecurityFixesTheModeTheDirectoryAndAnEmptyFileName) {
    wfattrCatalogue();
    tasktest::TaskHost host;
    host.setEnhancedSecurity(1);
    // The directory is set on the attribute of the host's object type 71 and not on the workflow.
    // It has to reach the workflow through the validation, which overwrites whatever directory the
    // workflow had.
    host.getObjectType(71)->getFirstAttr()->find(5)->setValue(QvUString(u"/secure/"));
    auto workflow = wfattrWorkflow(host);
    // A new tree already holds "wf.log" as the file name. It is emptied here, since otherwise the
    // check below couldn't tell a name that was filled in from one that was left alone.
    workflow->getAttributeRoot()->find(2)->setValue(QvUString());
    zostrstream log;
    // The call returns 1 and writes nothing to the log: under enhanced security these values are
    // put right silently and not reported as errors. A caller has to expect changed attributes
    // after a validation that succeeds.
    EXPECT_EQ(workflow->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(log.str().toUtf8(), "");
    EXPECT_EQ(wfattrValue(*workflow, 2), "wf.log");
    EXPECT_EQ(wfattrValue(*workflow, 3), "1");
    EXPECT_EQ(wfattrValue(*workflow, 4), "0");
    EXPECT_EQ(wfattrValue(*workflow, 5), "/secure/");
    // The count is off in mode 1, and the number attribute is always final.
    const TRepObjectAttr* count = workflow->getAttributeRoot()->find(4);
    EXPECT_EQ(count->getCheckState(kTaskAttrDisabled), 1);
    const TRepObjectAttr* number = workflow->getAttributeRoot()->find(6);
    EXPECT_EQ(number->getCheckState(kTaskAttrDisabled), 1);
    EXPECT_EQ(number->isUsed(), 0);
}

TEST(WorkflowAttributes, AWorkletHasNoRulesOfItsOwn) {
    tasktest::TaskHost host;
    auto worklet = wfattrWorkflow(host);
    // The same object turns into a worklet by its type alone. A directory without a closing slash
    // is refused for a workflow, as "/logs" is in the table above, but is accepted here because
    // the rules are skipped.
    worklet->setObjectType(TWorkflow::kWorklet);
    worklet->getAttributeRoot()->find(5)->setValue(QvUString(u"/no-slash"));
    EXPECT_EQ(worklet->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
}

TEST(WorkflowAttributes, ChangeAttributeAnswersTheRefusingMessage) {
    struct Case {
        const char* what;
        uint32_t id;
        std::u16string value;
        const char16_t* logRoot;
        int result;
    };
    // The return value is the message number itself, with 0 for a change that was made. Some
    // numbers differ from those of validateAtts for the same fault: a count below zero gives 32472
    // here and 32482 or 32483 there. The last two rows sit on either side of the largest signed
    // 32-bit integer, 2147483647.
    const Case cases[] = {
        {"text longer than 600", 1, std::u16string(601, u'x'), u"", 32467},
        {"log file climbing out", 2, u"logs/../../wf.log", u"", 32662},
        {"log file outside the log root", 2, u"/tmp/wf.log", u"/var/logs", 32662},
        {"log file below the log root", 2, u"/var/logs/wf.log", u"/var/logs", 0},
        {"directory without a slash", 5, u"/logs", u"", 32491},
        {"directory that climbs", 5, u"../", u"", 32662},
        {"count of the server variable", 4, u"$QVWorkflowLogCount", u"", 0},
        {"count of the variable in other case", 4, u"$QVWORKFLOWLOGCOUNT", u"", 32403},
        {"count below zero", 4, u"-5", u"", 32472},
        {"number that is no integer", 6, u"x", u"", 12224},
        {"number out of range", 6, u"2147483648", u"", 32473},
        {"number in range", 6, u"2147483647", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WfattrLogRootScope root(c.logRoot);
        tasktest::TaskHost host;
        auto workflow = wfattrWorkflow(host);
        // The old value is kept because a refused change must leave the attribute exactly as it
        // was, with no partial or corrected value.
        const std::string before = wfattrValue(*workflow, c.id);
        EXPECT_EQ(workflow->changeAttribute(c.value.c_str(), nullptr, c.id, nullptr), c.result);
        EXPECT_EQ(wfattrValue(*workflow, c.id), c.result == 0 ? QvUString(c.value.c_str()).toUtf8() : before);
    }
    tasktest::TaskHost host;
    auto workflow = wfattrWorkflow(host);
    // An id that isn't in the tree is an error of the calling code and not of the user, so it
    // raises one assertion and gives -1 instead of a message number.
    RefAssertScope asserts;
    EXPECT_EQ(workflow->changeAttribute(u"1", nullptr, 42, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(WorkflowAttributes, TheLogModeTurnsTheLogCountOnAndOff) {
    tasktest::TaskHost host;
    auto workflow = wfattrWorkflow(host);
    // The pointer is used across the calls below, which works because a change alters the nodes in
    // place and doesn't rebuild the tree.
    TRepObjectAttr* count = workflow->getAttributeRoot()->find(4);
    // Mode 1 makes the count meaningless, so it is disabled and no longer counts as used. The
    // refresh state is set along with that, as a second attribute has changed besides the one that
    // was asked for.
    EXPECT_EQ(workflow->changeAttribute(u"1", nullptr, 3, nullptr), 0);
    EXPECT_EQ(count->getCheckState(kTaskAttrDisabled), 1);
    EXPECT_EQ(count->getCheckState(kTaskAttrRefresh), 1);
    EXPECT_EQ(count->isUsed(), 0);
    // This goes straight to the node and past the rules, to leave a 0 behind while the count is
    // disabled. Going back to mode 0 has to raise it to 1.
    count->setValue(QvUString(u"0"));
    EXPECT_EQ(workflow->changeAttribute(u"0", nullptr, 3, nullptr), 0);
    EXPECT_EQ(wfattrValue(*workflow, 3), "0");
    EXPECT_EQ(wfattrValue(*workflow, 4), "1");  // no count of 0 logs in mode 0
    EXPECT_EQ(count->getCheckState(kTaskAttrDisabled), 0);
    EXPECT_EQ(count->isUsed(), 1);
    // A count that is already usable must survive when mode 0 is set again; the correction is for
    // 0 and not a general reset to 1.
    count->setValue(QvUString(u"7"));
    EXPECT_EQ(workflow->changeAttribute(u"0", nullptr, 3, nullptr), 0);
    EXPECT_EQ(wfattrValue(*workflow, 4), "7");
}

// The reasons of all references are put into one flat list, in the order in which the workflow
// holds them. Which object a reason is about is lost on the way.
std::vector<std::string> wfattrReasons(const TWorkflow& workflow) {
    std::vector<std::string> out;
    for (const TInvalidateRef* ref : *workflow.getInvalidateRefs())
        for (const QvUString& reason : ref->getReasons()) out.push_back(reason.toUtf8());
    return out;
}

TEST(WorkflowMergeReport, TheChildrenThatChangedAreReportedWithOrWithoutAStream) {
    struct Case {
        const char* what;
        uint32_t emailBefore, schedulerBefore, serverBefore;
        int result;
        std::vector<std::string> lines;
    };
    // The three numbers are compared with the 6, 5 and 7 that the workflow is given below, so 16,
    // 15 and 17 stand for a change. The result is 1 if the e-mail task or the scheduler differs. A
    // different server is written and recorded like the others but doesn't affect the result, so a
    // caller that looks at the result alone won't notice it.
    const Case cases[] = {
        {"nothing changed", 6, 5, 7, 0, {}},
        {"e-mail task", 16, 5, 7, 1, {"32636"}},
        {"scheduler", 6, 15, 7, 1, {"32637"}},
        {"a server alone is reported but gives 0", 6, 5, 17, 0, {"32638"}},
        {"all three", 16, 15, 17, 1, {"32636", "32637", "32638"}},
    };
    wfattrCatalogue();
    for (const Case& c : cases) {
        for (bool withStream : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withStream ? " (stream)" : " (no stream)"));
            tasktest::TaskHost host;
            auto workflow = wfattrWorkflow(host);
            workflow->m_emailTaskId = 6;
            workflow->m_schedulerId = 5;
            workflow->setServerId(7);
            zostrstream log;
            // The stream is optional. Without it nothing is written, but the reasons must be
            // recorded on the workflow all the same.
            if (withStream) workflow->setOutputStream(&log);
            TShallowWorkflowInfo before;
            before.m_suspensionEmailId = c.emailBefore;
            before.m_schedulerId = c.schedulerBefore;
            before.m_serverId = c.serverBefore;
            EXPECT_EQ(workflow->reportMergeDiff(&before, nullptr), c.result);
            // In the stream each message ends with a line break, while the recorded reasons have
            // none, so the expected text is built from the same list with the breaks added.
            std::string expected;
            for (const std::string& line : c.lines) expected += line + "\n";
            EXPECT_EQ(log.str().toUtf8(), withStream ? expected : std::string());
            std::vector<std::string> reasons = wfattrReasons(*workflow);
            // Sorting takes the order of the recorded reasons out of the check. The expected lines
            // are already in ascending order.
            std::sort(reasons.begin(), reasons.end());
            EXPECT_EQ(reasons, c.lines);
        }
    }
}

TEST(WorkflowMergeReport, AFetchedInstanceTheWorkflowLacksIsReportedWithItsLinks) {
    wfattrCatalogue();
    for (bool withStream : {true, false}) {
        SCOPED_TRACE(withStream ? "stream" : "no stream");
        tasktest::TaskHost host;
        auto workflow = wfattrWorkflow(host);
        auto* held = new TTaskInstance;
        held->setObjectId(1);
        held->setObjectName(QvUString(u"held"));
        held->setObjectType(58);
        workflow->addTaskInstance(held);
        zostrstream log;
        if (withStream) workflow->setOutputStream(&log);
        // The fetched contents hold instance 2, which the workflow doesn't have, and two links
        // between it and instance 1, which the workflow does have.
        TWorkflowInfo info;
        auto* lost = new TTaskInstance;
        lost->setObjectId(2);
        lost->setObjectName(QvUString(u"lost"));
        info.getInstances()->append(lost);
        // The first link runs from the lost instance to the held one and is reported with 32634,
        // the second runs the other way and gives 32635. Both messages name the held instance at
        // the other end and the link's condition, since that is what someone needs to restore the
        // link by hand.
        for (auto [from, to, text] : {std::tuple{2u, 1u, u"out"}, std::tuple{1u, 2u, u"in"}}) {
            auto* link = new TTaskDependency(from, to, nullptr);
            link->setCondition(new TWorkflowExpr(QvUString(text)));
            info.getLinks()->append(link);
        }
        EXPECT_EQ(workflow->reportMergeDiff(&info, nullptr), 1);
        EXPECT_EQ(log.str().toUtf8(),
                  withStream ? "32633 Task lost Task\n32634 Task held out\n32635 Task held in\n" : "");
        // Taking the entry out of the list doesn't delete it, so the test has to. Both links still
        // refer to id 2, but the result is now 0: the report starts from missing instances, and
        // links alone don't set it off.
        info.getInstances()->removeAt(0);
        delete lost;
        EXPECT_EQ(workflow->reportMergeDiff(&info, nullptr), 0);
    }
}

// The worklet tree of a saved workflow as the host has it: the workflow 12 holds the non-reusable
// worklet 10 (which holds 11) and the reusable worklet 20 (which holds the non-reusable 21).
class WfattrTreeHost : public tasktest::TaskHost {
  public:
    std::map<unsigned, TWorkflow*> worklets;  // not owned
    int fetchWorkletHierarchy(unsigned folderId, unsigned workflowId, TCacheWorkletHierarchy*& out) override {
        // The base class is called first so that a hook or a fixed result can make the fetch fail.
        // Any status other than 0 is passed on before a node is built.
        if (const int status = TRefRepository::fetchWorkletHierarchy(folderId, workflowId, out))
            return status;
        // The map is read with at, which throws for an id it doesn't know. The test must therefore
        // register the workflow 12 and the worklets 10, 11, 20 and 21 before the tree is fetched.
        auto node = [&](unsigned id) {
            auto* made = new TCacheWorkletHierarchy;
            made->initialize(worklets.at(id));
            return made;
        };
        out = node(12);
        TCacheWorkletHierarchy* a = out->addChildNode(node(10));
        TCacheWorkletHierarchy* r = out->addChildNode(node(20));
        a->addChildNode(node(11));
        r->addChildNode(node(21));
        return 0;
    }
};

class WfattrWorkletCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    std::map<unsigned, TWorkflow*> worklets;  // not owned
    // An object of another type under the right id counts as not found, so a workflow that got
    // into the map can't be handed out as a worklet.
    TWorkflow* getWorklet(unsigned id, unsigned, unsigned, int, int, int, int) override {
        auto found = worklets.find(id);
        return found == worklets.end() || found->second->getObjectType() != TWorkflow::kWorklet
                   ? nullptr
                   : found->second;
    }
};

TEST(WorkflowDeletion, DeepDeletionMarksTheNonReusableWorkletsButNotThoseInsideAReusableOne) {
    WfattrTreeHost host;
    WfattrWorkletCache cache(&host);
    auto workflow = std::make_unique<TWorkflow>(u"wf", 12);
    workflow->changeReposit(&host);
    workflow->setSubjectId(41);
    workflow->setNew(0);
    workflow->setCacheManager(&cache);
    // Each worklet is registered with the host and with the cache, so the fetched tree and the
    // look-up by id lead to the same objects that their owner holds. Otherwise the marks set by
    // the deletion would land on objects the test doesn't look at.
    auto worklet = [&](TWorkflow* owner, unsigned id, int reusable) {
        auto* made = new TWorkflow(u"w", id);
        made->setObjectType(TWorkflow::kWorklet);
        made->m_reusable = reusable;
        made->setCacheManager(&cache);
        owner->add(made);
        host.worklets[id] = cache.worklets[id] = made;
        return made;
    };
    // The workflow is the root of the tree and so has to be in the host's map. The cache is asked
    // for worklets and doesn't need it.
    host.worklets[12] = workflow.get();
    TWorkflow* a = worklet(workflow.get(), 10, 0);
    TWorkflow* b = worklet(a, 11, 0);
    TWorkflow* r = worklet(workflow.get(), 20, 1);
    TWorkflow* c = worklet(r, 21, 0);
    RefAssertScope asserts;
    // Here 1 means success. The walk goes down from 12 to 10 and 11, but stops at 20: a reusable
    // worklet may be used by other workflows, so neither it nor the worklet 21 inside it may be
    // deleted along with this one.
    EXPECT_EQ(workflow->setWorkflowDeleted(1), 1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_NE(workflow->isDeleted(), 0);
    EXPECT_EQ(workflow->isWorkflowDeleted(), 0);  // only a non-reusable worklet records it
    for (TWorkflow* marked : {a, b}) {
        EXPECT_NE(marked->isDeleted(), 0) << marked->getTaskId();
        EXPECT_EQ(marked->isWorkflowDeleted(), 1) << marked->getTaskId();
    }
    for (TWorkflow* kept : {r, c}) EXPECT_EQ(kept->isDeleted(), 0) << kept->getTaskId();

    // The failing hook ends the fetch before the map is read, so it doesn't matter that 13 isn't
    // registered. Without the tree the deletion can't know what to mark, and it answers 0.
    host.setHook("fetchWorkletHierarchy", [](const RefCall&) { return -1; });
    auto other = std::make_unique<TWorkflow>(u"other", 13);
    other->changeReposit(&host);
    other->setNew(0);
    EXPECT_EQ(other->setWorkflowDeleted(1), 0);
}

}  // namespace

namespace {

TEST(WorkflowFetchedAttributes, AFetchedNodeWithEveryMaskBitGivesItsValues) {
    struct Case {
        const char* what;
        int32_t fetchedFlags;
        bool shorter;
        int result;
        const char* value;  // of node 2 afterwards
        int32_t flags;
    };
    // A node is taken over when its flags hold every bit of the mask 0x6. With 0x2 one bit is
    // missing, as 0x2 & 0x6 is 0x2 and not 0x6, so the node keeps its value and flags although the
    // call returns 1. A return of 1 thus means that the trees fit together, not that something was
    // copied.
    const Case cases[] = {
        {"every bit of the mask", 0x6 | TRepObjectAttr::FL_APPLICABLE, false, 1, "fetched", 0x6},
        {"a bit missing", 0x2, false, 1, "wf.log", TRepObjectAttr::FL_APPLICABLE},
        {"another shape", 0x6, true, 0, "wf.log", TRepObjectAttr::FL_APPLICABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasktest::TaskHost host;
        auto workflow = wfattrWorkflow(host);
        std::unique_ptr<TRepObjectAttr> fetched(tasktest::workflowAttributeTree());
        TRepObjectAttr* node = fetched->find(2);
        node->setValue(QvUString(u"fetched"));
        node->setPrevValue(QvUString(u"before"));
        node->setFlags(c.fetchedFlags);
        if (c.shorter) {
            // Cutting off the node after the ninth gives the trees different shapes. The link is
            // cleared after the delete so that the tree's own destruction doesn't reach the freed
            // node. Node 2 still has every bit of the mask, yet nothing may be taken from it.
            TRepObjectAttr* ninth = fetched->find(9);
            delete ninth->getNext();
            ninth->setNext(nullptr);
        }
        EXPECT_EQ(workflow->mergeFetchedAttributes(workflow->getAttributeRoot(), fetched.get(), 0x6),
                  c.result);
        const TRepObjectAttr* mine = workflow->getAttributeRoot()->find(2);
        EXPECT_EQ(mine->getAttrValue().toUtf8(), c.value);
        EXPECT_EQ(mine->getFlags(), c.flags);
        // The previous value travels with the value, but just when the node is taken over.
        EXPECT_EQ(mine->getPrevValue().toUtf8(), c.result == 1 && c.flags == 0x6 ? "before" : "");
    }
    tasktest::TaskHost host;
    auto workflow = wfattrWorkflow(host);
    EXPECT_EQ(workflow->mergeFetchedAttributes(workflow->getAttributeRoot(), nullptr, 0x6), 0);
}

class WfattrServerCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    TRepServerInfo* getServer(unsigned id, int, int, int) override {
        // Each request is noted, so that the test can tell a null that came from the cache from
        // one given without asking it.
        asked.push_back(id);
        return id == server.getServerId() ? &server : nullptr;
    }
    // This override and the next hide any other overloads of the same names in the base class, so
    // the using declarations below bring those back. An id of 0 means that the name is free.
    unsigned getWorkflowId(const QvUString& name, int) override {
        return name == QvUString(u"taken") ? 5 : 0;
    }
    unsigned getWorkletId(const QvUString& name, int) override { return name == QvUString(u"used") ? 6 : 0; }
    using tasktest::TaskCache::getWorkflowId;
    using tasktest::TaskCache::getWorkletId;
    TRepServerInfo server;
    std::vector<unsigned> asked;
};

TEST(WorkflowMembers, TheServerAndTheNameComeFromTheCache) {
    tasktest::TaskHost host;
    WfattrServerCache cache(&host);
    cache.server.setServerId(7);
    auto workflow = wfattrWorkflow(host);
    workflow->setServerId(7);
    EXPECT_EQ(workflow->getServer(), nullptr);  // no cache manager yet
    workflow->setCacheManager(&cache);
    EXPECT_EQ(workflow->getServer(), &cache.server);
    // A server id of 0 means that no server is assigned. The cache must not be asked for it, and
    // the single 7 in the list of requests confirms that it wasn't.
    workflow->setServerId(0);
    EXPECT_EQ(workflow->getServer(), nullptr);
    EXPECT_EQ(cache.asked, (std::vector<unsigned>{7}));

    struct Case {
        uint32_t type;
        const char16_t* name;
        int result;
    };
    // Workflows and worklets have separate names. Type 71 is checked against the workflow names
    // and type 70 against the worklet names, so "taken" stops a workflow but is free for a
    // worklet, and "used" the other way round.
    const Case cases[] = {{71, u"taken", 0}, {71, u"used", 1}, {70, u"used", 0}, {70, u"taken", 1}};
    for (const Case& c : cases) {
        workflow->setObjectType(c.type);
        EXPECT_EQ(workflow->canChangeName(QvUString(c.name), &cache, nullptr, nullptr), c.result)
            << c.type << QvUString(c.name).toUtf8();
    }
}

TEST(WorkflowMembers, OnlyReasonsAboutOtherObjectsAreGathered) {
    tasktest::TaskHost host;
    auto workflow = wfattrWorkflow(host);
    workflow->setNew(0);
    TRepTask other(QvUString(u"mail"), 6, 65, 0);
    // No other object is given, so this reason is about the workflow itself and must not turn up
    // in what is gathered.
    workflow->setInvalidateReason(QvUString(u"its own"), nullptr, 0);
    workflow->setInvalidateReason(QvUString(u"the e-mail task"), &other, 0);
    RWTValOrderedVector<TInvalidateRef*> out;
    EXPECT_EQ(workflow->gatherInvltReasons(&out), 0);
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(out[0]->getObjectId(), 6u);
    // A workflow that is new has no reasons to hand on, even though both are still recorded on it.
    // The call returns 0 as before, so an empty list isn't a failure; -1 is kept for a missing
    // output vector.
    workflow->setNew(1);
    out.clear();
    EXPECT_EQ(workflow->gatherInvltReasons(&out), 0);
    EXPECT_TRUE(out.isEmpty());
    RefAssertScope asserts;
    EXPECT_EQ(workflow->gatherInvltReasons(nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace

namespace {

TEST(WorkflowMembers, TheWorkflowHandsItsVersionParentAndTimeDownToItsOwnTasks) {
    struct Case {
        const char* what;
        int force;
        int modified;
        uint32_t parentVersion;  // of the non-reusable task afterwards
    };
    // The parent's version is handed to a task if the call is forced or the task was modified. In
    // the last row neither holds, so the version stays at 0, though the parent's id is still set.
    const Case cases[] = {{"forced", 1, 0, 3}, {"modified", 0, 1, 3}, {"neither", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasktest::TaskHost host;
        auto workflow = wfattrWorkflow(host);
        // The last argument makes the difference: 0 for a task that belongs to this workflow, 1
        // for a reusable one. The reusable task must come out of the calls below with its parent
        // id and time unchanged, because it isn't this workflow's to alter.
        auto* own = new TRepTask(QvUString(u"own"), 501, 58, 0);
        auto* shared = new TRepTask(QvUString(u"shared"), 502, 58, 1);
        own->setVersionNumber(4, 1);
        own->setNew(0);
        own->setModified(c.modified);
        workflow->add(own);
        workflow->add(shared);
        for (auto [id, task] : {std::pair{1u, own}, std::pair{2u, shared}}) {
            auto* instance = new TTaskInstance;
            instance->setObjectId(id);
            instance->setWorkflow(workflow.get());
            instance->setTask(task);
            // Both instances start at 9, a version that neither task has, so each result below
            // must have been written by the call.
            instance->setTaskVersion(9);
            workflow->addTaskInstance(instance);
        }
        // The workflow takes version 6, but its instances don't. The one with its own task takes
        // that task's version, 4, and the one with the reusable task is set to 0.
        workflow->setVersionNumber(6, 1);
        EXPECT_EQ(workflow->getVersionNumber(1), 6u);
        EXPECT_EQ(workflow->getTaskInstances()[0]->getTaskVersion(), 4u);
        EXPECT_EQ(workflow->getTaskInstances()[1]->getTaskVersion(), 0u);
        workflow->propagateParentID(12, 3, c.force);
        EXPECT_EQ(own->getParentId(), 12u);
        EXPECT_EQ(own->getParentVersion(), c.parentVersion);
        EXPECT_EQ(shared->getParentId(), 0u);
        workflow->propagateRefTime(99);
        EXPECT_EQ(own->getUTCRefTime(0), 99u);
        EXPECT_EQ(shared->getUTCRefTime(0), 0u);

        workflow->m_scheduler = new TRepScheduler;
        workflow->addEvent(new TWorkflowEvent(1, QvUString(u"e")));
        workflow->addVariable(new TWorkflowVariable(1, QvUString(u"v")));
        // The flag is set so that the check further down means something: clearing the contents
        // must leave the workflow marked as fetched.
        workflow->setFetched(1);
        // This empties the scheduler and every list filled above, and the counter for condition
        // ids starts again at 1. The pointers to the two tasks aren't used after this point, since
        // the workflow no longer holds them.
        workflow->clearDeepFetchedInfo();
        EXPECT_EQ(workflow->m_scheduler, nullptr);
        EXPECT_TRUE(workflow->getTaskInstances().isEmpty());
        EXPECT_TRUE(workflow->getTasks().isEmpty());
        EXPECT_TRUE(workflow->getEvents().isEmpty());
        EXPECT_TRUE(workflow->getVariables().isEmpty());
        EXPECT_EQ(workflow->isFetched(), 1);
        EXPECT_EQ(workflow->nextConditionId(), 1u);
    }
}

}  // namespace
