// A workflow's part in the id phases of a copy: which ids it reserves, which it takes, what a
// shallow assignment leaves alone, how a reusable worklet takes part, and the one-time move of its
// ids into the upper id range.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/host/refassert.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

using wfcopykit::Plan;

// Goes with an event's current id as the lookup key when a test asks the engine which new id that
// event was given.
constexpr uint32_t kWfidsEventSeq = 46;
// Added to an id to move it into the upper range: 10 becomes 2147483657, which still fits 32 bits.
// A second addition would wrap around to 8, so the move must happen once only.
constexpr uint32_t kWfidsShift = 0x7FFFFFFF;

// Ids copied by value, so a snapshot taken before setIds stays comparable after the workflow has
// changed its objects in place.
struct WfidsSnapshot {
    uint32_t workflow = 0;
    std::vector<uint32_t> instances, events;
    bool operator==(const WfidsSnapshot&) const = default;
};

WfidsSnapshot wfidsSnapshot(const TWorkflow& workflow) {
    WfidsSnapshot out;
    out.workflow = workflow.getObjectId();
    for (const TTaskInstance* instance : workflow.getTaskInstances())
        out.instances.push_back(instance->getObjectId());
    for (const TWorkflowEvent* event : workflow.getEvents()) out.events.push_back(event->getId());
    return out;
}

// The phases must run in this order: countIds reserves, allocateNewIds hands out, and only then
// can getNewObjectId answer. An answer of 0 means nothing was reserved for that event.
TEST(WorkflowIds, EventsReserveIdsOnlyWhenNoSourceIsGiven) {
    for (int withSource = 0; withSource < 2; ++withSource) {
        tasktest::TaskHost host;
        auto workflow = wfcopykit::workflow(&host, 10, u"wf");
        auto source = wfcopykit::workflow(&host, 20, u"wf");
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        ASSERT_EQ(workflow->countIds(withSource != 0 ? source.get() : nullptr, engine.get(), 0, 0, 0), 1);
        ASSERT_EQ(engine->allocateNewIds(), 1);
        for (const TWorkflowEvent* event : workflow->getEvents())
            EXPECT_EQ(engine->getNewObjectId(kWfidsEventSeq, event->getId()) != 0, withSource == 0)
                << withSource;
    }
}

// Each case says whether the workflow's own id changes and whether the ids below it change.
// Instances and events share one flag because they are expected to move together or not at all.
TEST(WorkflowIds, WhatTheWorkflowTakesDependsOnItsFateAndTheShallowFlag) {
    struct Case {
        TCopyOption fate;
        uint32_t flags;
        bool ownId, children;
    };
    const Case cases[] = {
        {TDeepCopy::OptCopied, 0, true, true},
        {TDeepCopy::OptCopied, TWorkflow::kCopyShallowIds, true, false},
        {TDeepCopy::OptReused, 0, false, false},
    };
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        auto workflow = wfcopykit::workflow(&host, 10, u"wf");
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        plan->decide(workflow.get(), c.fate, workflow.get());
        // The instances are counted in every case, so when a case leaves their ids alone, it
        // cannot be because they were never counted.
        for (TTaskInstance* instance : workflow->getTaskInstances())
            ASSERT_EQ(engine->countIds(instance, nullptr, 0, 0, 0, 0), 1);
        ASSERT_EQ(workflow->countIds(nullptr, engine.get(), 0, 0, 0), 1);
        ASSERT_EQ(engine->allocateNewIds(), 1);
        const WfidsSnapshot before = wfidsSnapshot(*workflow);
        ASSERT_EQ(workflow->setIds(engine.get(), c.flags), 1);
        const WfidsSnapshot after = wfidsSnapshot(*workflow);
        EXPECT_EQ(after.workflow != before.workflow, c.ownId) << c.fate << " " << c.flags;
        EXPECT_EQ(after.instances != before.instances, c.children) << c.fate << " " << c.flags;
        EXPECT_EQ(after.events != before.events, c.children) << c.fate << " " << c.flags;
        // An event also carries the id of its workflow. When events take new ids, that back
        // reference has to follow the workflow's new id too.
        if (c.children)
            for (const TWorkflowEvent* event : workflow->getEvents())
                EXPECT_EQ(event->m_workflowId, after.workflow);
    }
}

// Counting the outer workflow reaches the worklet, whose own id is counted and replaced, but goes
// no further. The instance inside it is not deep counted and keeps id 61, while the worklet moves
// away from 600.
TEST(WorkflowIds, AReusableWorkletIsCountedAndSetShallowOnly) {
    tasktest::TaskHost host;
    auto workflow = wfcopykit::workflow(&host, 10, u"wf");
    auto* worklet = new TWorkflow(u"wl", 600);
    worklet->setObjectType(70);
    worklet->m_reusable = 1;
    worklet->changeReposit(&host);
    worklet->setSubjectId(wfcopykit::kFolder);
    TTaskInstance* inner = wfcopykit::instance(*worklet, 61, u"inner", wfcopykit::task(&host, 601, u"c", 1));
    worklet->add(inner->getTask());
    workflow->add(worklet);
    Plan* plan = nullptr;
    auto engine = wfcopykit::engine(&host, plan);
    ASSERT_EQ(workflow->countIds(nullptr, engine.get(), 0, 0, 0), 1);
    EXPECT_EQ(engine->hasbeenShallowCounted(worklet), 1);
    EXPECT_EQ(engine->hasbeenDeepCounted(worklet), 0);
    EXPECT_EQ(engine->hasbeenDeepCounted(inner), 0);
    ASSERT_EQ(engine->allocateNewIds(), 1);
    ASSERT_EQ(workflow->setIds(engine.get(), 0), 1);
    EXPECT_NE(worklet->getObjectId(), 600u);
    EXPECT_EQ(engine->hasbeenShallowSet(worklet), 1);
    EXPECT_EQ(inner->getObjectId(), 61u);
}

TEST(WorkflowIds, TheUpperRangeIsReachedOnce) {
    tasktest::TaskHost host;
    auto workflow = wfcopykit::workflow(&host, 10, u"wf");
    workflow->m_schedulerId = 5;
    workflow->m_emailTaskId = 6;
    // The first round moves the ids and the second must find them moved already: the same expected
    // values hold after both calls.
    for (int call = 0; call < 2; ++call) {
        RefAssertScope asserts;
        workflow->setShortSkirtsIds();
        EXPECT_EQ(asserts.count(), 0u) << call;
        EXPECT_EQ(workflow->getObjectId(), 10u + kWfidsShift) << call;
        EXPECT_EQ(workflow->m_schedulerId, 5u + kWfidsShift) << call;
        EXPECT_EQ(workflow->m_emailTaskId, 6u + kWfidsShift) << call;
        EXPECT_EQ(workflow->getTaskInstances()[0]->getObjectId(), 1u + kWfidsShift) << call;
        EXPECT_EQ(workflow->getTasks()[1]->getObjectId(), 502u + kWfidsShift) << call;
        // A link names its target by id, so it has to shift along with the instance: 2 becomes
        // 2147483649 on both sides, or the link would lead to no instance.
        const TTaskDependency* link = workflow->getTaskInstances()[0]->getDependencies()[0];
        EXPECT_EQ(link->getToInstanceId(), 2u + kWfidsShift) << call;
    }
}

}  // namespace
