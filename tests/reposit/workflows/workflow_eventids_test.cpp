// A workflow's ids include its events': an event the host gives no id fails the workflow's ids,
// naming the event, instead of leaving it to be stored under none.

#include <gtest/gtest.h>

#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/workflows/wfcopykit.h"

TEST(WorkflowEventIds, AnEventWithoutAnIdFailsTheWorkflowsIdsNamingIt) {
    struct Case {
        const char* what;
        bool refused;  // the host refuses every sequence asked
        int result;
    };
    const Case cases[] = {{"the host gives ids", false, 0}, {"the host refuses them", true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRTS registry;
        TRefRepository host(u"Events");
        ASSERT_EQ(host.open("", 1, &registry), 0);
        host.setProjId(wfcopykit::kFolder);
        // The workflow and its tasks have their ids: only the new event asks the host for one.
        auto workflow = wfcopykit::workflow(&host, 900, u"wf_events");
        auto* fresh = new TWorkflowEvent(0, QvUString(u"arrived"));
        workflow->addEvent(fresh);
        if (c.refused) host.setResult("getNextSequence", -1);
        EXPECT_EQ(workflow->assignIds(nullptr), c.result);
        if (c.result == 0) {
            EXPECT_NE(fresh->getId(), 0u);
            EXPECT_EQ(fresh->m_workflowId, workflow->getTaskId());
        } else {
            EXPECT_EQ(fresh->getId(), 0u);
            EXPECT_NE(host.getError().toUtf8().find("arrived"), std::string::npos)
                << host.getError().toUtf8();
        }
    }
}
