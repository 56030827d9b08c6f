// What the export of a scheduler cannot write, its save refuses, naming the scheduler and the
// setting: every run, start and end option is either saved and exported, or refused at the save
// with nothing stored. A scheduler of a workflow's own is refused with its workflow.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/host/hostkit.h"

namespace savecheck_sibling_test {
namespace {

constexpr unsigned kFolder = 23;
constexpr uint32_t kWorkflow = 71;
constexpr int kWorkflowClient = 6;  // a client that exports workflows

TRepSchedulerLogic* rule(uint32_t type, uint32_t weekly, uint32_t monthly) {
    auto* logic = new TRepSchedulerLogic;
    logic->m_logicType = type;
    logic->m_weeklyFlags = weekly;
    logic->m_monthlyFlags = monthly;
    return logic;
}

constexpr const char16_t* kStart = u"03/07/2027/09/05";
constexpr const char16_t* kEnd = u"12/31/2027/23/59";

// One combination of options; refused names the setting the save refuses, null when it saves.
struct Options {
    const char* what;
    std::function<void(TRepScheduler&)> set;
    const char* refused;
};

const std::vector<Options>& optionTable() {
    auto recurring = [](TRepScheduler& s, uint32_t kind) {
        s.m_runOptions = kRunOnServerInit | kind;
        s.m_startDateTime = kStart;
        s.m_endOption = 2;
    };
    auto custom = [recurring](TRepScheduler& s, TRepSchedulerLogic* logic) {
        recurring(s, kRunCustomRepeat);
        s.m_logics.append(logic);
    };
    static const std::vector<Options> rows = {
        {"on demand", [](TRepScheduler& s) { s.m_runOptions = kRunOnDemand; }, nullptr},
        {"continuous", [](TRepScheduler& s) { s.m_runOptions = kRunContinuously; }, nullptr},
        {"once",
         [](TRepScheduler& s) {
             s.m_runOptions = kRunOnServerInit | kRunOnce;
             s.m_startDateTime = kStart;
         },
         nullptr},
        {"daily", [custom](TRepScheduler& s) { custom(s, rule(TRepSchedulerLogic::kDaily, 0, 0)); }, nullptr},
        {"weekly on two days",
         [custom](TRepScheduler& s) { custom(s, rule(TRepSchedulerLogic::kWeekly, 0x10000 | 0x40000, 0)); },
         nullptr},
        {"monthly on day 31",
         [custom](TRepScheduler& s) { custom(s, rule(TRepSchedulerLogic::kMonthly, 0, 0x1u | (1u << 31))); },
         nullptr},
        {"every hour, ending after 5 runs",
         [recurring](TRepScheduler& s) {
             recurring(s, kRunEvery);
             s.m_runEveryInterval = 3600;
             s.m_endOption = 1;
             s.m_runCount = 5;
         },
         nullptr},
        {"every hour, ending on a date",
         [recurring](TRepScheduler& s) {
             recurring(s, kRunEvery);
             s.m_runEveryInterval = 3600;
             s.m_endOption = 0;
             s.m_endDateTime = kEnd;
         },
         nullptr},
        {"every hour, ending on a date not given",
         [recurring](TRepScheduler& s) {
             recurring(s, kRunEvery);
             s.m_runEveryInterval = 3600;
             s.m_endOption = 0;
         },
         "end date"},
        {"daily, ending on a date not given",
         [custom](TRepScheduler& s) {
             custom(s, rule(TRepSchedulerLogic::kDaily, 0, 0));
             s.m_endOption = 0;
         },
         "end date"},
        {"every hour, run forever",
         [recurring](TRepScheduler& s) {
             recurring(s, kRunEvery);
             s.m_runEveryInterval = 3600;
         },
         nullptr},
        {"custom repeat by a rule of no known type", [custom](TRepScheduler& s) { custom(s, rule(3, 0, 0)); },
         "repeat rule 1 has type 3"},
        {"every hour without a start",
         [recurring](TRepScheduler& s) {
             recurring(s, kRunEvery);
             s.m_runEveryInterval = 3600;
             s.m_startDateTime.clear();
         },
         "start date"},
        {"server initialisation with nothing else set", [](TRepScheduler& s) { s.m_runOptions = 0; },
         "start date"},
    };
    return rows;
}

}  // namespace

// Named outside the anonymous namespace: the tests derive from it.
class SaveCheckSiblingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder record;
        record.setFolderId(kFolder);
        record.setFolderName(u"Plans");
        ASSERT_EQ(host.insertFolder(&record), 0);
        host.storeFolderName(kFolder, u"Plans");
        host.setProjId(kFolder);
    }
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Plans"};
};

TEST_F(SaveCheckSiblingTest, EachSchedulerOptionIsSavedAndExportedOrRefusedNamingThePart) {
    int made = 0;
    for (const Options& c : optionTable()) {
        SCOPED_TRACE(c.what);
        // A refused scheduler stays new in its cache: each case saves through a cache of its own.
        TFolderCacheManager cache(&host, kFolder, 0);
        ASSERT_EQ(cache.connect(), 0);
        const QvUString name = QvUString::format(u"sch_%d", ++made);
        auto scheduler = std::make_unique<TRepScheduler>();
        scheduler->changeReposit(&host);
        scheduler->setName(name);
        scheduler->m_subjectId = kFolder;
        c.set(*scheduler);
        ASSERT_EQ(scheduler->initNewScheduler(), 1);
        ASSERT_EQ(scheduler->assignIds(&cache), 0);
        const uint32_t id = scheduler->getObjectId();
        ASSERT_EQ(cache.addScheduler(scheduler.get()), TFolderCacheManager::kAddHeld);
        scheduler.release();

        const RefAssertScope misuse;
        host.setError(QvUString());
        const int inserts = host.callCount("insertScheduler");
        zostrstream log;
        const int saved = cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        const std::string said = log.str().toUtf8() + " / " + host.getError().toUtf8();
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
        if (c.refused != nullptr) {
            EXPECT_NE(saved, 0) << said;
            EXPECT_NE(said.find("Scheduler " + name.toUtf8()), std::string::npos) << said;
            EXPECT_NE(said.find(c.refused), std::string::npos) << said;
            EXPECT_EQ(host.callCount("insertScheduler"), inserts) << "nothing is stored";
            continue;
        }
        ASSERT_EQ(saved, 0) << said;
        TFolderCacheManager reader(&host, kFolder, 0);
        ASSERT_EQ(reader.connect(), 0);
        TRepScheduler* back = reader.getScheduler(id, 0, 0, 0, 1, 1);
        ASSERT_NE(back, nullptr) << host.getError().toUtf8();
        std::string document;
        ASSERT_NO_FATAL_FAILURE(exportedDocument(host, back, "savecheck_sched", document, kWorkflowClient));
        EXPECT_NE(document.find("NAME =\"" + name.toUtf8() + "\""), std::string::npos) << document;
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}

// A run-every schedule that ends on a date needs the date to validate, as one that ends after a
// number of runs needs the number.
TEST(SchedulerEndOptions, AnEndOnADateNeedsTheDateAsAnEndAfterRunsNeedsTheirNumber) {
    const struct Case {
        int endOption;
        const char16_t* end;
        int runCount;
        int result;
    } cases[] = {{0, kEnd, 0, 0}, {0, u"", 0, -1}, {0, u"12/31/2027", 0, -1},
                 {1, u"", 3, 0},  {1, u"", 0, -1}, {2, u"", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endOption) + " " + QvUString(c.end).toUtf8());
        TRepScheduler scheduler;
        scheduler.m_runOptions = kRunOnServerInit | kRunEvery;
        scheduler.m_runEveryInterval = 3600;
        scheduler.m_startDateTime = kStart;
        scheduler.m_endOption = c.endOption;
        scheduler.m_endDateTime = c.end;
        scheduler.m_runCount = c.runCount;
        EXPECT_EQ(scheduler.validateObj(nullptr, nullptr, nullptr, 1), c.result);
    }
}

// A scheduler of the workflow's own is stored with the workflow: one its export could not write
// refuses the workflow, naming both and the setting, and the workflow is not stored.
TEST_F(SaveCheckSiblingTest, AWorkflowsOwnSchedulerTheExportCannotWriteRefusesTheWorkflow) {
    const struct Case {
        const char* what;
        bool endDate;
    } cases[] = {{"ending on its date", true}, {"ending on a date not given", false}};
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFolderCacheManager cache(&host, kFolder, 0);
        ASSERT_EQ(cache.connect(), 0);
        const QvUString name = QvUString::format(u"wf_plan%d", ++made);
        auto flow = std::make_unique<TWorkflow>(name.c_str(), 0);
        flow->changeReposit(&host);
        flow->m_taskType = kWorkflow;
        flow->setReusable(1);
        flow->setSubjectId(kFolder);
        flow->setFetched(1);
        auto* start = new TStartWorkflowTask;
        start->changeReposit(&host);
        start->setReusable(0);
        start->setTaskName(u"start");
        start->initNewTask();
        flow->add(start);
        auto* instance = new TStartWorkflowInstance;
        instance->setObjectId(1);
        instance->setObjectType(start->getTaskType());
        instance->setWorkflow(flow.get());
        instance->setTask(start);
        instance->setObjectName(u"start");
        instance->changeReposit(&host);
        flow->add(instance);
        auto* own = new TRepScheduler;
        own->changeReposit(&host);
        own->setName(u"own_plan");
        own->m_reusable = 0;
        own->m_runOptions = kRunOnServerInit | kRunEvery;
        own->m_runEveryInterval = 3600;
        own->m_startDateTime = kStart;
        own->m_endOption = 0;
        if (c.endDate) own->m_endDateTime = kEnd;
        flow->m_scheduler = own;
        flow->setupDefaultVariables();
        flow->setNew(1);
        ASSERT_EQ(flow->assignIds(&cache), 0);
        ASSERT_EQ(cache.addWorkflow(flow.get()), TFolderCacheManager::kAddHeld);
        TWorkflow* held = flow.release();

        const RefAssertScope misuse;
        host.setError(QvUString());
        zostrstream log;
        const int saved = cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        const std::string said = log.str().toUtf8() + " / " + host.getError().toUtf8();
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
        TFolderCacheManager reader(&host, kFolder, 0);
        ASSERT_EQ(reader.connect(), 0);
        const unsigned storedId = reader.getWorkflowId(name, 0);
        if (!c.endDate) {
            EXPECT_NE(saved, 0) << said;
            EXPECT_NE(said.find(name.toUtf8()), std::string::npos) << said;
            EXPECT_NE(said.find("Scheduler own_plan"), std::string::npos) << said;
            EXPECT_NE(said.find("end date"), std::string::npos) << said;
            EXPECT_EQ(storedId, 0u);
            continue;
        }
        ASSERT_EQ(saved, 0) << said;
        ASSERT_NE(storedId, 0u);
        std::string document;
        ASSERT_NO_FATAL_FAILURE(exportedDocument(host, held, "savecheck_plan", document, kWorkflowClient));
        EXPECT_NE(document.find("NAME =\"own_plan\""), std::string::npos) << document;
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}

}  // namespace savecheck_sibling_test
