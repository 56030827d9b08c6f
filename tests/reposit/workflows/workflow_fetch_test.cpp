// The deep fetch of a workflow: a new workflow fetches nothing; the contents stored by the host
// come back through the repository's workflow fetch and merge (instances with their tasks, links
// sharing their condition, events, variables taking the fetched ids); instances without a task
// and links to missing instances invalidate; version-0 instances take the fetched versions in
// order; and the workflow follows saved objects that went away.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tinvldt.h"
#include "reposit/platform/utils/qvmsg.h"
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

constexpr unsigned kWffetchFolder = 41;
constexpr unsigned kWffetchWorkflowId = 12;

TTaskInstance* wffetchInstance(uint32_t id, uint32_t type, const char16_t* name, uint32_t taskId) {
    auto* instance = new TTaskInstance;
    instance->setObjectId(id);
    instance->setObjectType(type);
    instance->setObjectName(QvUString(name));
    instance->setTaskId(taskId);
    return instance;
}

TTaskDependency* wffetchLink(uint32_t from, uint32_t to, uint32_t conditionId, const char16_t* text) {
    auto* link = new TTaskDependency(from, to, nullptr);
    auto* condition = new TWorkflowExpr(QvUString(text));
    condition->setConditionId(conditionId);
    link->setCondition(condition);
    return link;
}

// A reusable task of the type with the type's attribute tree, as the host stores it.
std::unique_ptr<TRepTask> wffetchTask(tasktest::TaskHost& host, uint32_t id, uint32_t type,
                                      const char16_t* name) {
    auto task = std::make_unique<TRepTask>(QvUString(name), id, type, 1);
    task->changeReposit(&host);
    task->initNewTask();
    task->setNew(0);
    task->setSubjectId(kWffetchFolder);
    return task;
}

// The workflow as its task record leaves it: saved, known, its contents not fetched.
std::unique_ptr<TWorkflow> wffetchRecord(TRepositoryBase& host) {
    auto workflow = std::make_unique<TWorkflow>(u"wf", kWffetchWorkflowId);
    workflow->changeReposit(&host);
    workflow->setSubjectId(kWffetchFolder);
    workflow->setNew(0);
    return workflow;
}

std::vector<std::string> wffetchReasons(const TWorkflow& workflow) {
    std::vector<std::string> out;
    for (const TInvalidateRef* ref : *workflow.getInvalidateRefs())
        for (const QvUString& reason : ref->getReasons()) out.push_back(reason.toUtf8());
    return out;
}

void wffetchCatalogue() {
    qvSetMsgText(32893, QvUString(u"32893 %s %s"));
    for (int n : {32636, 32637, 32638}) qvSetMsgText(n, QvUString::format(u"%d", n));
}

TEST(WorkflowFetch, AWorkflowThatIsNewOrFetchedCountsAsFetchedWithoutAskingTheHost) {
    struct Case {
        const char* what;
        int isNew;
        int fetched;
    };
    const Case cases[] = {{"new", 1, 0}, {"fetched before", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasktest::TaskHost host;
        auto workflow = wffetchRecord(host);
        workflow->setNew(c.isNew);
        workflow->setFetched(c.fetched);
        host.clearCalls();
        EXPECT_EQ(workflow->deepFetch(0), 0);
        EXPECT_EQ(workflow->isFetched(), 1);
        EXPECT_TRUE(host.calls().empty());
    }
}

TEST(WorkflowFetch, TheStoredContentsMergeIntoTheWorkflowThroughTheRepositoryFetch) {
    wffetchCatalogue();
    tasktest::TaskHost host;
    host.setResult("taskExists", 1);
    ASSERT_EQ(host.storeTask(*wffetchTask(host, 501, 58, u"cmd")), 0);
    ASSERT_EQ(host.storeTask(*wffetchTask(host, 502, 65, u"mail")), 0);
    {
        TWorkflowInfo info;
        info.getInstances()->append(wffetchInstance(1, 58, u"first", 501));
        info.getInstances()->append(wffetchInstance(2, 58, u"second", 501));
        info.getInstances()->append(wffetchInstance(3, 65, u"notify", 502));
        info.getInstances()->append(wffetchInstance(4, 58, u"orphan", 777));  // no such task
        info.getLinks()->append(wffetchLink(1, 2, 7, u"$first.Status = 1"));
        info.getLinks()->append(wffetchLink(2, 3, 9, u""));
        info.getLinks()->append(wffetchLink(3, 99, 11, u""));  // to an instance that is not there
        auto* status = new TWorkflowVariable(40, QvUString(u"STATUS"), 1);
        status->m_taskInstanceId = 1;
        info.getVariables()->append(status);
        info.getVariables()->append(new TWorkflowVariable(45, QvUString(u"counter"), 0));
        info.getEvents()->append(new TWorkflowEvent(3, QvUString(u"done")));
        ASSERT_EQ(host.storeWorkflowPart(kWffetchWorkflowId, info), 0);
    }
    auto workflow = wffetchRecord(host);
    RefAssertScope asserts;
    ASSERT_EQ(workflow->deepFetch(0), 0);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(workflow->isFetched(), 1);

    const TWorkflow::InstanceList& instances = workflow->getTaskInstances();
    ASSERT_EQ(instances.entries(), 3u);
    EXPECT_EQ(workflow->getTasks().entries(), 2u);
    EXPECT_EQ(instances[0]->getTask(), instances[1]->getTask());
    for (const TTaskInstance* instance : instances) {
        EXPECT_EQ(instance->getWorkflow(), workflow.get());
        ASSERT_NE(instance->getTask(), nullptr);
        EXPECT_EQ(instance->getTask()->getTaskId(), instance->getTaskId());
    }
    // The orphan and the dangling link invalidate; the orphan is named in the reasons.
    EXPECT_EQ(workflow->isValid(), 0);
    const std::vector<std::string> reasons = wffetchReasons(*workflow);
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "32893 Task orphan"), reasons.end());

    // Each merged link is two halves that name each other and share one condition.
    ASSERT_EQ(instances[0]->getDependencies().entries(), 1u);
    ASSERT_EQ(instances[1]->getDependencies().entries(), 2u);
    ASSERT_EQ(instances[2]->getDependencies().entries(), 1u);
    const TTaskDependency* leaving = instances[0]->getDependencies()[0];
    const TTaskDependency* entering = instances[1]->getDependencies()[0];
    EXPECT_EQ(leaving->getTwin(), entering);
    EXPECT_EQ(entering->getTwin(), leaving);
    ASSERT_NE(leaving->getCondition(), nullptr);
    EXPECT_EQ(leaving->getCondition(), entering->getCondition());
    EXPECT_EQ(leaving->getCondition()->getConditionText().toUtf8(), "$first.Status = 1");
    EXPECT_EQ(workflow->nextConditionId(), 10u);  // 9 was the largest merged

    ASSERT_EQ(workflow->getEvents().entries(), 1u);
    EXPECT_EQ(workflow->getEvents()[0]->getName().toUtf8(), "done");

    // Six built-in variables per instance are made anew; the one fetched for instance 1 gives its
    // id to its namesake, the rest count on from the largest fetched id; the user's own survives.
    unsigned builtIns = 0, users = 0;
    for (const TWorkflowVariable* variable : workflow->getVariables()) {
        if (variable->isBuiltIn() == 0) {
            ++users;
            EXPECT_EQ(variable->getId(), 45u);
            EXPECT_EQ(variable->getOwner(), workflow.get());
            continue;
        }
        ++builtIns;
        if (variable->m_taskInstanceId == 1 && variable->getName().toUtf8() == "Status")
            EXPECT_EQ(variable->getId(), 40u) << variable->m_taskInstanceId << variable->getName().toUtf8();
        else
            EXPECT_GT(variable->getId(), 45u);
    }
    EXPECT_EQ(builtIns, 18u);
    EXPECT_EQ(users, 1u);
}

// Hands out its scheduler and tasks by id; it keeps them.
class WffetchCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    TRepScheduler* scheduler = nullptr;
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return scheduler != nullptr && scheduler->getObjectId() == id ? scheduler : nullptr;
    }
};

// A workflow that fetches through a cache runs the cache's scheduler and e-mail task: whether the
// rest of the fetch fails (which clears what was fetched) or not, they stay the cache's and the
// workflow never frees them.
TEST(WorkflowFetch, TheCachesSchedulerAndEMailTaskStayTheCachesWhateverTheFetchGives) {
    wffetchCatalogue();
    for (bool contentsFail : {true, false}) {
        SCOPED_TRACE(contentsFail ? "the contents cannot be fetched" : "the fetch succeeds");
        tasktest::TaskHost host;
        host.setResult("taskExists", 1);
        if (contentsFail) {
            host.setResult("fetchWorkflowPart", -1);
        } else {
            TWorkflowInfo info;
            ASSERT_EQ(host.storeWorkflowPart(kWffetchWorkflowId, info), 0);
        }
        WffetchCache cache(&host);
        auto scheduler = std::make_unique<TRepScheduler>();
        scheduler->m_objectId = 5;
        scheduler->m_reusable = 1;
        scheduler->changeReposit(&host);
        cache.scheduler = scheduler.get();
        std::unique_ptr<TRepTask> email = wffetchTask(host, 6, 65, u"mail");
        cache.tasks[6] = email.get();
        auto workflow = wffetchRecord(host);
        workflow->setCacheManager(&cache);
        workflow->m_schedulerId = 5;
        workflow->m_emailTaskId = 6;
        RefAssertScope asserts;
        EXPECT_EQ(workflow->deepFetch(0), contentsFail ? -1 : 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(workflow->m_scheduler, contentsFail ? nullptr : scheduler.get());
        EXPECT_EQ(workflow->m_emailTask, contentsFail ? nullptr : email.get());
        workflow.reset();
        EXPECT_EQ(scheduler->getObjectId(), 5u);
        EXPECT_EQ(email->getName().toUtf8(), "mail");
    }
}

// Answers the fetched versions and hands out a new task per call, noting the version asked for.
class WffetchVersionHost : public tasktest::TaskHost {
  public:
    int versionResult = 0;
    int fatal = 0;
    std::vector<unsigned> answer;
    int multiGetVersionsToFetch(unsigned, unsigned objectType, RWTValOrderedVector<unsigned>& ids,
                                RWTValOrderedVector<unsigned>& versions, unsigned refTime) override {
        asked.push_back(objectType);
        asked.push_back(static_cast<unsigned>(ids.entries()));
        asked.push_back(refTime);
        if (versionResult != 0) {
            if (fatal != 0) TRepositoryBase::m_lastErrorCode |= 0x10000;
            return versionResult;
        }
        for (unsigned v : answer) versions.append(v);
        return 0;
    }
    std::vector<unsigned> asked;
};

class WffetchVersionCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    TRepTask* getTask(unsigned id, unsigned version, unsigned, int, int, int, int) override {
        versions.push_back(version);
        // A cache keeps what it gives.
        auto task = std::make_unique<TRepTask>(QvUString(u"t"), id, 58, 1);
        task->changeReposit(getRepository());
        task->initNewTask();
        held.push_back(std::move(task));
        return held.back().get();
    }
    std::vector<unsigned> versions;
    std::vector<std::unique_ptr<TRepTask>> held;
};

TEST(WorkflowFetch, InstancesWithoutATaskVersionTakeTheFetchedVersionsInOrder) {
    struct Case {
        const char* what;
        std::vector<unsigned> answer;
        int versionResult;
        int fatal;
        int result;
        std::vector<unsigned> versionsAsked;
    };
    const Case cases[] = {
        {"one version each", {5, 6}, 0, 0, 0, {5, 6, 3}},
        {"a list of another length is dropped", {5}, 0, 0, 0, {0, 0, 3}},
        {"a failure that is not fatal fetches at version 0", {}, -1, 0, 0, {0, 0, 3}},
        {"a fatal failure stops the merge", {}, -1, 1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepositoryBase::resetLastError();
        WffetchVersionHost host;
        host.setVersioningEnabled(1);
        host.answer = c.answer;
        host.versionResult = c.versionResult;
        host.fatal = c.fatal;
        WffetchVersionCache cache(&host);
        auto workflow = wffetchRecord(host);
        workflow->setCacheManager(&cache);
        workflow->setParentRefTime(1234);
        TWorkflowInfo info;
        info.getInstances()->append(wffetchInstance(1, 58, u"a", 501));
        info.getInstances()->append(wffetchInstance(2, 58, u"b", 502));
        auto* named = wffetchInstance(3, 58, u"c", 503);
        named->setTaskVersion(3);  // names its version: takes no entry
        info.getInstances()->append(named);
        RefAssertScope asserts;
        EXPECT_EQ(workflow->mergeInstancesAndTasks(info.getInstances()), c.result);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(workflow->getTaskInstances().entries() + info.getInstances()->entries(), 3u);
        EXPECT_EQ(cache.versions, c.versionsAsked);
        EXPECT_EQ(host.asked, (std::vector<unsigned>{82, 2, 1234}));
        TRepositoryBase::resetLastError();
    }
}

TEST(WorkflowFetch, ALinkToAMissingInstanceIsDroppedAndTheOthersMerge) {
    tasktest::TaskHost host;
    auto workflow = wffetchRecord(host);
    for (uint32_t id : {1u, 2u, 3u}) {
        TTaskInstance* instance = wffetchInstance(id, 58, u"x", 500 + id);
        instance->setWorkflow(workflow.get());
        workflow->addTaskInstance(instance);
    }
    TWorkflowInfo::LinkList links;
    links.append(wffetchLink(1, 2, 4, u""));
    links.append(wffetchLink(2, 8, 30, u""));  // to-instance missing: its id does not count
    links.append(wffetchLink(9, 3, 31, u""));  // from-instance missing
    links.append(wffetchLink(2, 3, 6, u""));
    EXPECT_EQ(workflow->mergeDependencies(&links), 0);
    EXPECT_EQ(workflow->isValid(), 0);
    const TWorkflow::InstanceList& instances = workflow->getTaskInstances();
    EXPECT_EQ(instances[0]->getDependencies().entries(), 1u);
    EXPECT_EQ(instances[1]->getDependencies().entries(), 2u);
    EXPECT_EQ(instances[2]->getDependencies().entries(), 1u);
    EXPECT_EQ(workflow->nextConditionId(), 7u);
    EXPECT_EQ(links.entries(), 4u);  // the records stay the caller's
    links.clearAndDestroy();
}

TEST(WorkflowUpdate, DroppedChildrenAndDeletedTasksFollowTheUpdateBits) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool schedulerGone, emailGone, serverGone;
    };
    const Case cases[] = {
        {"0x200 stands for every bit", 0x200, true, true, true},
        {"scheduler", 0x08, true, false, false},
        {"e-mail", 0x02, false, true, false},
        {"server", 0x10, false, false, true},
    };
    wffetchCatalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasktest::TaskHost host;
        auto workflow = wffetchRecord(host);
        workflow->m_scheduler = new TRepScheduler;
        workflow->m_scheduler->m_objectId = 5;
        workflow->m_scheduler->setDeleted(1);
        workflow->m_schedulerId = 5;
        workflow->m_emailTask = new TRepTask(QvUString(u"mail"), 6, 65, 0);
        workflow->m_emailTask->setDeleted(1);
        workflow->m_emailTaskId = 6;
        workflow->setServerId(7);
        TRepTask* kept = wffetchTask(host, 501, 58, u"kept").release();
        TRepTask* gone = wffetchTask(host, 502, 58, u"gone").release();
        gone->setDeleted(1);
        workflow->add(kept);
        workflow->add(gone);
        for (auto [id, task] : {std::pair{1u, kept}, std::pair{2u, gone}}) {
            TTaskInstance* instance =
                wffetchInstance(id, 58, id == 1 ? u"stays" : u"goes", task->getTaskId());
            instance->changeReposit(&host);
            instance->setWorkflow(workflow.get());
            instance->setTask(task);
            workflow->addTaskInstance(instance);
        }
        TRepServerInfo server;
        server.setServerId(7);
        server.setDeleted(1);
        TUpdateObjectContext context;
        context.getObjects().append(&server);
        context.setUpdateFlags(c.flags);
        RefAssertScope asserts;
        EXPECT_EQ(workflow->updateObject(&context), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(workflow->m_scheduler == nullptr, c.schedulerGone);
        EXPECT_EQ(workflow->m_schedulerId == 0, c.schedulerGone);
        EXPECT_EQ(workflow->m_emailTask == nullptr, c.emailGone);
        EXPECT_EQ(workflow->m_emailTaskId == 0, c.emailGone);
        EXPECT_EQ(workflow->getServerId() == 0, c.serverGone);
        // Whatever the bits, the instance of the deleted task goes, with its reason.
        ASSERT_EQ(workflow->getTaskInstances().entries(), 1u);
        EXPECT_EQ(workflow->getTaskInstances()[0]->getObjectName().toUtf8(), "stays");
        EXPECT_EQ(workflow->getTasks().entries(), 1u);
        EXPECT_EQ(workflow->isValid(), 0);
        EXPECT_EQ(workflow->isModified() != 0, true);
        std::vector<std::string> expected;
        if (c.schedulerGone) expected.push_back("32637");
        if (c.emailGone) expected.push_back("32636");
        if (c.serverGone) expected.push_back("32638");
        expected.push_back("32893 Task goes");
        std::vector<std::string> reasons = wffetchReasons(*workflow);
        std::sort(reasons.begin(), reasons.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reasons, expected);
    }
}

// A workflow that borrows its scheduler and e-mail task (as a shallow copy, an import or a revert
// borrows them from their holder) drops them when they are deleted, with the reason, and leaves
// them whole to the holder, which frees them.
TEST(WorkflowUpdate, ADeletedBorrowedSchedulerOrEMailTaskIsDroppedAndLeftToItsHolder) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool schedulerGone, emailGone;
    };
    const Case cases[] = {
        {"scheduler", 0x08, true, false},
        {"e-mail", 0x02, false, true},
        {"both", 0x0a, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasktest::TaskHost host;
        auto holder = wffetchRecord(host);
        holder->m_scheduler = new TRepScheduler;
        holder->m_scheduler->m_objectId = 5;
        holder->m_scheduler->m_reusable = 1;
        holder->m_scheduler->setDeleted(1);
        holder->m_schedulerId = 5;
        holder->m_emailTask = new TRepTask(QvUString(u"mail"), 6, 65, 1);
        holder->m_emailTask->setDeleted(1);
        holder->m_emailTaskId = 6;
        auto borrower = std::make_unique<TWorkflow>();
        borrower->changeReposit(&host);
        ASSERT_EQ(borrower->shallowCopy(holder.get(), 0), 1);
        ASSERT_EQ(borrower->m_scheduler, holder->m_scheduler);
        ASSERT_EQ(borrower->m_emailTask, holder->m_emailTask);
        TUpdateObjectContext context;
        context.setUpdateFlags(c.flags);
        RefAssertScope asserts;
        EXPECT_EQ(borrower->updateObject(&context), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(borrower->m_scheduler == nullptr, c.schedulerGone);
        EXPECT_EQ(borrower->m_emailTask == nullptr, c.emailGone);
        EXPECT_EQ(borrower->isValid(), 0);
        borrower.reset();
        EXPECT_EQ(holder->m_scheduler->getObjectId(), 5u);
        EXPECT_EQ(holder->m_emailTask->getName().toUtf8(), "mail");
    }
}

// A workflow held in a folder cache runs the scheduler and e-mail task the cache holds (its own
// ones too, which the cache keeps in its lists) without a borrowed mark: the cache lets go of them
// before it frees the workflow. Deleted, they are dropped and left to the cache.
TEST(WorkflowUpdate, ADeletedSchedulerOrEMailTaskTheCacheHoldsIsDroppedAndLeftToTheCache) {
    wffetchCatalogue();
    for (int reusable : {0, 1}) {
        SCOPED_TRACE(reusable != 0 ? "reusable" : "the workflow's own");
        tasktest::TaskHost host;
        WffetchCache cache(&host);
        auto scheduler = std::make_unique<TRepScheduler>();
        scheduler->m_objectId = 5;
        scheduler->m_reusable = reusable;
        scheduler->changeReposit(&host);
        scheduler->setDeleted(1);
        cache.scheduler = scheduler.get();
        auto email = std::make_unique<TRepTask>(QvUString(u"mail"), 6, 65, static_cast<uint32_t>(reusable));
        email->changeReposit(&host);
        email->setDeleted(1);
        cache.tasks[6] = email.get();
        auto workflow = wffetchRecord(host);
        workflow->setCacheManager(&cache);
        workflow->m_scheduler = scheduler.get();
        workflow->m_schedulerId = 5;
        workflow->m_emailTask = email.get();
        workflow->m_emailTaskId = 6;
        TUpdateObjectContext context;
        context.setUpdateFlags(0x0a);
        RefAssertScope asserts;
        EXPECT_EQ(workflow->updateObject(&context), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(workflow->m_scheduler, nullptr);
        EXPECT_EQ(workflow->m_emailTask, nullptr);
        EXPECT_EQ(workflow->isValid(), 0);
        EXPECT_EQ(scheduler->getObjectId(), 5u);
        EXPECT_EQ(email->getName().toUtf8(), "mail");
    }
}

}  // namespace

// The built-in variables made for the merged instances take the ids of the fetched ones of their
// instance whose names match ignoring case, the first namesake in the fetched list winning; the
// rest count on from the largest fetched id in the order the workflow lists them.
TEST(WorkflowFetch, MadeVariablesTakeTheFirstFetchedNamesakesIdAndTheRestCountOnInOrder) {
    tasktest::TaskHost host;
    TWorkflow workflow(u"wf", kWffetchWorkflowId);
    workflow.changeReposit(&host);
    auto* task = new TRepTask(QvUString(u"cmd"), 501, 58, 1);
    task->changeReposit(&host);
    task->initNewTask();
    workflow.add(task);
    TWorkflowInfo info;
    for (uint32_t id : {1u, 2u})
        info.getInstances()->append(wffetchInstance(id, 58, id == 1 ? u"a" : u"b", 501));
    const struct {
        uint32_t instance, id;
        const char16_t* name;
    } fetched[] = {
        {1, 40, u"STATUS"},  {1, 41, u"status"},     // the first namesake wins
        {2, 42, u"status"},                          // another instance's namesake
        {1, 30, u"endtime"}, {3, 60, u"ErrorCode"},  // an instance the workflow does not hold
    };
    for (const auto& f : fetched) {
        auto* variable = new TWorkflowVariable(f.id, QvUString(f.name), 1);
        variable->m_taskInstanceId = f.instance;
        info.getVariables()->append(variable);
    }
    RefAssertScope asserts;
    ASSERT_EQ(workflow.buildWorkflow(&info), 0);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    std::vector<std::string> got;
    for (const TWorkflowVariable* variable : workflow.getVariables())
        got.push_back(std::to_string(variable->m_taskInstanceId) + " " + variable->getName().toUtf8() + " " +
                      std::to_string(variable->getId()));
    // Six per instance in the order they are made; the unmatched ones count on from 60.
    std::vector<std::string> want;
    uint32_t next = 61;
    for (uint32_t instance : {1u, 2u})
        for (const char* name :
             {"StartTime", "EndTime", "Status", "PrevTaskStatus", "ErrorCode", "ErrorMsg"}) {
            uint32_t id = 0;
            if (instance == 1 && std::string(name) == "Status") id = 40;
            if (instance == 1 && std::string(name) == "EndTime") id = 30;
            if (instance == 2 && std::string(name) == "Status") id = 42;
            want.push_back(std::to_string(instance) + " " + name + " " +
                           std::to_string(id != 0 ? id : next++));
        }
    EXPECT_EQ(got, want);
}
