// A workflow's instances following their tasks after a save or a revert: an instance whose
// attribute tree no longer matches its task's keeps what it had, and it and the workflow are marked
// invalid with a reason naming it, instead of going on as if it had followed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

TRepObjectAttr* wffollowAttr(uint32_t id, const char16_t* value) {
    auto* attr = new TRepObjectAttr;
    attr->setAttrId(id);
    attr->setValue(QvUString(value));
    return attr;
}

std::vector<std::string> wffollowReasons(const TWorkflow& workflow) {
    std::vector<std::string> out;
    for (const TInvalidateRef* ref : *workflow.getInvalidateRefs())
        for (const QvUString& reason : ref->getReasons()) out.push_back(reason.toUtf8());
    return out;
}

}  // namespace

// Following saved objects, the instance over its own task "second" either takes the task's value
// (trees alike) or, trees apart, keeps its own and leaves the workflow invalid naming it.
TEST(WorkflowFollow, AnInstanceWhoseTreeNoLongerMatchesItsTaskInvalidatesTheWorkflowNamingIt) {
    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "trees apart" : "trees alike");
        tasktest::TaskHost host;
        auto workflow = wfcopykit::workflow(&host, 10, u"wf");
        // The first instance and its shared task keep trees alike.
        TTaskInstance* first = workflow->findInstanceById(1);
        ASSERT_NE(first, nullptr);
        first->getTask()->setAttributeRoot(wffollowAttr(1, u"shared value"));
        first->setAttributeRoot(wffollowAttr(1, u"shared value"));
        TTaskInstance* second = workflow->findInstanceById(2);
        ASSERT_NE(second, nullptr);
        second->getTask()->setAttributeRoot(wffollowAttr(1, u"task value"));
        second->setAttributeRoot(wffollowAttr(apart ? 2 : 1, u"own value"));
        workflow->setModified(0);
        TUpdateObjectContext context;
        RefAssertScope asserts;
        EXPECT_EQ(workflow->updateObject(&context), 0);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        EXPECT_EQ(second->getAttributeRoot()->getAttrValue().toUtf8(), apart ? "own value" : "task value");
        EXPECT_EQ(workflow->isValid(), apart ? 0 : 1);
        EXPECT_EQ(second->isValid(), apart ? 0 : 1);
        const std::vector<std::string> reasons = wffollowReasons(*workflow);
        if (apart) {
            ASSERT_EQ(reasons.size(), 1u);
            EXPECT_NE(reasons[0].find("\"second\""), std::string::npos) << reasons[0];
            EXPECT_NE(workflow->isModified(), 0);
        } else {
            EXPECT_TRUE(reasons.empty());
        }
    }
}
