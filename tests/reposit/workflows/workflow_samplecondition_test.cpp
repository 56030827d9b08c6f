// The link conditions of the sample's workflow are written in what the workflow language resolves:
// each parses, against the workflow's variables, to a number.

#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"

TEST(WorkflowSampleCondition, TheSampleWorkflowsLinkConditionsResolve) {
    for (int n : {32982, 32983}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    samplecopy::Run<TRefRepository> run;
    ASSERT_EQ(run.build(), 0) << run.why;
    auto* workflow = const_cast<TWorkflow*>(dynamic_cast<const TWorkflow*>(run.named(u"wf_orders", 71)));
    ASSERT_NE(workflow, nullptr);
    RefAssertScope assertions;
    if (workflow->getVarParamManager() == nullptr) workflow->createVarParamManager(nullptr);
    size_t conditions = 0;
    for (TTaskInstance* instance : workflow->getTaskInstances()) {
        SCOPED_TRACE(instance->getObjectName().toUtf8());
        for (const TTaskDependency* link : instance->getDependencies())
            if (link->getFromInstanceId() == instance->getObjectId() && link->getCondition() != nullptr &&
                !link->getCondition()->getConditionText().isEmpty())
                ++conditions;
        zostrstream log;
        // The links only: what the instance's attributes say is checked elsewhere.
        EXPECT_EQ(instance->parse(&log, 0, 0, 0, 1), 1) << log.str().toUtf8();
        EXPECT_EQ(log.str().toUtf8().find("3298"), std::string::npos) << log.str().toUtf8();
    }
    EXPECT_EQ(conditions, 1u) << "the second run of the worklet waits on the first";
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}
