// The comparison of two workflows or worklets: the settings group with its server row, the
// scheduler group, one-sided comparisons, and what worklets and failures leave out.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

// Rows are found by label, so each message is set to "L" plus its own number: 22719 becomes
// "L22719". The tests then do not depend on real message wording.
void wfcmpCatalogue() {
    for (int n : {22719, 22744, 22745, 22789, 22758, 22715, 22730, 22731, 22732, 22733, 22734})
        qvSetMsgText(n, QvUString::format(u"L%d", n));
    // The leading space matters: the text is joined straight onto a server name, giving "Srv [on
    // server]".
    qvSetMsgText(22791, QvUString(u" [on server]"));
}

// A workflow whose server, when it names one, is a registration of that name; a fetch that
// fails when asked to.
class WfcmpWorkflow : public TWorkflow {
  public:
    // The pointer is to a member, so it is good only while this workflow lives, and callers must
    // not delete it. With server id 0 the answer is null, whatever name is stored.
    TRepServerInfo* getServer() override { return getServerId() != 0 ? &m_server : nullptr; }
    int deepFetch(unsigned flags) override { return failFetch ? -1 : TWorkflow::deepFetch(flags); }
    // Name and id are set together because getServer() looks only at the id; 7 just has to be
    // non-zero for the name to be seen.
    void nameServer(const char16_t* name) {
        m_server.setServerName(QvUString(name));
        setServerId(7);
    }
    int failFetch = 0;

  private:
    TRepServerInfo m_server;
};

class WorkflowCompare : public ::testing::Test {
  protected:
    void SetUp() override { wfcmpCatalogue(); }
    std::unique_ptr<WfcmpWorkflow> flow(uint32_t type = TWorkflow::kWorkflow) {
        auto made = std::make_unique<WfcmpWorkflow>();
        made->changeReposit(&host);
        made->setObjectType(type);
        made->setName(QvUString(u"wf"));
        made->m_taskId = 9;
        made->setFetched(1);
        made->setAttributes();
        return made;
    }
    // The scheduler's own id and the workflow's m_schedulerId must agree, both 3 here. With
    // m_reusable at 0 it belongs to this workflow alone, and the tests never delete it themselves.
    static void giveScheduler(TWorkflow& workflow) {
        auto* scheduler = new TRepScheduler;
        scheduler->setName(QvUString(u"own"));
        scheduler->m_reusable = 0;
        scheduler->m_objectId = 3;
        scheduler->m_runOptions = kRunOnDemand;
        workflow.m_scheduler = scheduler;
        workflow.m_schedulerId = 3;
    }
    // Searches only the list it is given and not the children of its nodes, so a nested row needs
    // its parent's child list passed in. The first match wins, and null means there is none.
    static const TDiffNODE* row(const RWTPtrOrderedVector<TDiffNODE>& rows, const std::string& label) {
        for (const TDiffNODE* r : rows)
            if (r->getLabel().toUtf8() == label) return r;
        return nullptr;
    }
    static std::string text(const RWTValOrderedVector<QvUString>& values) {
        return values.isEmpty() ? std::string("<none>") : values[0].toUtf8();
    }

    // Workflows keep a pointer to this host; as a fixture member it outlives the locals of each
    // test body.
    tasktest::TaskHost host;
};

TEST_F(WorkflowCompare, TheServerRowIgnoresCaseAndShowsRunOnServerOnlyBesideAName) {
    struct Case {
        const char* name;
        const char16_t* firstServer;
        uint32_t firstFlags;
        const char16_t* secondServer;
        uint32_t secondFlags;
        std::string firstText, secondText;
        int different;
    };
    // "Srv" against "SRV" keeps both spellings on show yet counts as equal. With equal names, the
    // flag on one side adds the suffix and makes the row differ. Without a server the flag changes
    // neither the text nor the result.
    const Case cases[] = {
        {"names differing in case", u"Srv", 0, u"SRV", 0, "Srv", "SRV", 0},
        {"the flag beside a name", u"Srv", TWorkflow::kRunOnServer, u"Srv", 0, "Srv [on server]", "Srv", 1},
        {"the flag without a server", nullptr, TWorkflow::kRunOnServer, nullptr, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = flow();
        auto second = flow();
        if (c.firstServer != nullptr) first->nameServer(c.firstServer);
        if (c.secondServer != nullptr) second->nameServer(c.secondServer);
        first->setWorkflowFlags(c.firstFlags);
        second->setWorkflowFlags(c.secondFlags);
        RWTPtrOrderedVector<TDiffNODE> results;
        ASSERT_EQ(first->compareDiff(second.get(), results, TDiffNODE::BOTH, 0), 0);
        const TDiffNODE* settings = row(results, "L22719");
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(settings->getChildList(), nullptr);
        const TDiffNODE* server = row(*settings->getChildList(), "L22744");
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->getObjType(), 41u);
        EXPECT_EQ(text(server->getFirstValues()), c.firstText);
        EXPECT_EQ(text(server->getSecondValues()), c.secondText);
        EXPECT_EQ(server->isDifferent(), c.different);
        // Deletes the nodes, so it has to follow the last use of settings and server, which point
        // into them.
        results.clearAndDestroy();
    }
}

TEST_F(WorkflowCompare, AWorkflowAloneShowsOneSidedSettingsAndASchedulerGroupOfItsSide) {
    struct Case {
        const char* name;
        unsigned char presence;
        bool scheduler;
        unsigned char groupPresence;
    };
    // The scheduler group is expected in all four cases; only its node type changes, taking the
    // side of the lone workflow when there is a scheduler and NONE otherwise.
    const Case cases[] = {
        {"first side with a scheduler", TDiffNODE::FIRST, true, TDiffNODE::FIRST},
        {"first side without one", TDiffNODE::FIRST, false, TDiffNODE::NONE},
        {"second side with a scheduler", TDiffNODE::SECOND, true, TDiffNODE::SECOND},
        {"second side without one", TDiffNODE::SECOND, false, TDiffNODE::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alone = flow();
        alone->setEnabled(0);
        alone->nameServer(u"Srv");
        if (c.scheduler) giveScheduler(*alone);
        RWTPtrOrderedVector<TDiffNODE> results;
        ASSERT_EQ(alone->compareDiff(nullptr, results, c.presence, 0), 0);
        const TDiffNODE* settings = row(results, "L22719");
        ASSERT_NE(settings, nullptr);
        // The settings group itself stays NONE on either side; that one workflow is absent shows
        // only in the values of its rows.
        EXPECT_EQ(settings->getNodeType(), TDiffNODE::NONE);
        ASSERT_NE(settings->getChildList(), nullptr);
        // The exact count also guards the reads at positions 0 and 2 below.
        ASSERT_EQ(settings->getChildList()->entries(), 4u);
        const TDiffNODE* server = (*settings->getChildList())[0];
        const TDiffNODE* disabled = (*settings->getChildList())[2];
        const bool first = c.presence == TDiffNODE::FIRST;
        EXPECT_EQ(text(first ? server->getFirstValues() : server->getSecondValues()), "Srv");
        // The side that is not there shows the placeholder of an absent value.
        EXPECT_EQ(text(first ? server->getSecondValues() : server->getFirstValues()), "--");
        EXPECT_FALSE((first ? disabled->getFirstValues() : disabled->getSecondValues()).isEmpty());
        const TDiffNODE* group = row(results, "L22715");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getNodeType(), c.groupPresence);
        // A missing child list and an empty one both count as having no rows.
        const bool rows = group->getChildList() != nullptr && !group->getChildList()->isEmpty();
        EXPECT_EQ(rows, c.scheduler);
        results.clearAndDestroy();
    }
}

TEST_F(WorkflowCompare, WorkletsGetNeitherGroupAndAFailedFetchAddsNothing) {
    auto first = flow(TWorkflow::kWorklet);
    auto second = flow(TWorkflow::kWorklet);
    // With a scheduler present, the missing scheduler group below can only come from the worklet
    // type.
    giveScheduler(*first);
    RWTPtrOrderedVector<TDiffNODE> results;
    ASSERT_EQ(first->compareDiff(second.get(), results, TDiffNODE::BOTH, 0), 0);
    // Shows that the comparison did produce rows, so the two failed lookups that follow mean
    // something.
    EXPECT_FALSE(results.isEmpty());
    EXPECT_EQ(row(results, "L22719"), nullptr);
    EXPECT_EQ(row(results, "L22715"), nullptr);
    results.clearAndDestroy();

    // The same pair as workflows has both groups; a side that cannot be fetched gives -1 first.
    auto workflowA = flow();
    auto workflowB = flow();
    ASSERT_EQ(workflowA->compareDiff(workflowB.get(), results, TDiffNODE::BOTH, 0), 0);
    EXPECT_NE(row(results, "L22719"), nullptr);
    EXPECT_NE(row(results, "L22715"), nullptr);
    results.clearAndDestroy();
    // Each side fails in turn while the other still fetches. The flag is reset at the end of a
    // round so that the second round tests workflowB alone.
    for (WfcmpWorkflow* failing : {workflowA.get(), workflowB.get()}) {
        failing->failFetch = 1;
        EXPECT_EQ(workflowA->compareDiff(workflowB.get(), results, TDiffNODE::BOTH, 0), -1);
        // The list was emptied before the loop, so any node here would have been added by the
        // failed comparison.
        EXPECT_TRUE(results.isEmpty());
        failing->failFetch = 0;
    }
}

}  // namespace
