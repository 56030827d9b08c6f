// A worklet or workflow saved through the reference host while the host refuses one of the id
// draws the save makes for it, its own tasks and its events: the save fails naming the flow, and
// nothing of it is stored with id 0.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace workflow_iddraw_test {
namespace {

constexpr unsigned kFolder = 31;
constexpr uint32_t kEditorDrawnId = 900;

// One run: a host with the folder, a cache of it, and a count of the id draws the host answered;
// the draw numbered refuse (from 1) is refused, none when 0.
struct DrawRun {
    explicit DrawRun(int refuse) {
        if (host.open("", 1, &registry) != 0) return;
        TRepFolder record;
        record.setFolderId(kFolder);
        record.setFolderName(u"Nightly");
        if (host.insertFolder(&record) != 0) return;
        host.storeFolderName(kFolder, u"Nightly");
        host.setProjId(kFolder);
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        if (cache->connect() != 0) return;
        host.setHook("getNextSequence", [this, refuse](const RefCall& call) {
            drawn.push_back(call.args.empty() ? std::string() : call.args[0]);
            return static_cast<int>(drawn.size()) == refuse ? -1 : 0;
        });
        ready = true;
    }

    // A new flow of the kind, its own id drawn as an editor draws it, with a start task of its
    // own and two events: none of these has an id yet, the save draws them.
    std::unique_ptr<TWorkflow> flow(const QvUChar* name, uint32_t kind) {
        auto made = std::make_unique<TWorkflow>(name, kEditorDrawnId);
        made->changeReposit(&host);
        made->m_taskType = kind;
        made->setReusable(1);
        made->setSubjectId(kFolder);
        auto* task = new TStartWorkflowTask;
        task->changeReposit(&host);
        task->setTaskName(u"start");
        task->initNewTask();
        made->add(task);
        auto* instance = new TStartWorkflowInstance;
        instance->setObjectId(1);
        instance->setObjectType(task->getTaskType());
        instance->setWorkflow(made.get());
        instance->setTask(task);
        instance->setObjectName(u"start");
        instance->changeReposit(&host);
        made->add(instance);
        for (const QvUChar* event : {u"ev_ready", u"ev_done"}) made->addEvent(new TWorkflowEvent(0, event));
        made->setupDefaultVariables();
        made->setNew(1);
        return made;
    }

    // Hands the flow to the cache and saves: the save's answer, with its log and the host's error.
    int save(std::unique_ptr<TWorkflow> made, std::string& log) {
        TWorkflow* flow = made.get();
        const int added =
            flow->getObjectType() == TWorkflow::kWorklet ? cache->addWorklet(flow) : cache->addWorkflow(flow);
        if (added != TFolderCacheManager::kAddHeld) {
            log = "the cache refused the flow";
            return -2;
        }
        made.release();
        zostrstream out;
        const int result = cache->saveModifiedData(&out, TSaveCacheData::SAVE_NON_INTERACTIVE);
        log = out.str().toUtf8() + " / " + host.getError().toUtf8();
        return result;
    }

    // How many rows the host holds that the query counts; -1 when it cannot run it.
    int64_t count(const std::string& query) {
        std::vector<RefSqlRow> rows;
        if (host.runQuery(QvUString(query.c_str()), &rows) != 0 || rows.size() != 1 || rows[0].size() != 1)
            return -1;
        const auto* value = std::get_if<int64_t>(&rows[0][0]);
        return value != nullptr ? *value : -1;
    }

    RefCallbackScope callbacks;
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Draws"};
    std::unique_ptr<TFolderCacheManager> cache;
    std::vector<std::string> drawn;
    bool ready = false;
};

}  // namespace

// Every draw the save of a worklet or a workflow makes, refused in turn: its start task's and
// each event's. Each refusal fails the save naming the flow, makes no misuse report, and stores
// nothing with id 0.
TEST(WorkflowIdDraw, ARefusedDrawFailsTheSaveNamingTheFlowAndStoresNothingWithIdZero) {
    struct Kind {
        const QvUChar* name;
        uint32_t kind;
        std::vector<std::string> draws;  // what a save that is refused nothing draws, in order
    };
    const Kind kinds[] = {
        {u"wl_nightly", TWorkflow::kWorklet, {"\"TASKSEQ\"", "\"EVENTSEQ\"", "\"EVENTSEQ\""}},
        {u"wf_nightly", TWorkflow::kWorkflow, {"\"TASKSEQ\"", "\"EVENTSEQ\"", "\"EVENTSEQ\""}},
    };
    for (const Kind& kind : kinds) {
        const std::string name = QvUString(kind.name).toUtf8();
        SCOPED_TRACE(name);
        {
            DrawRun whole(0);
            ASSERT_TRUE(whole.ready) << whole.host.getAppErrorStr().toUtf8();
            RefAssertScope asserts;
            std::string log;
            ASSERT_EQ(whole.save(whole.flow(kind.name, kind.kind), log), 0) << log;
            EXPECT_EQ(whole.drawn, kind.draws);
            EXPECT_EQ(whole.count("SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE NAME = '" + name + "'"), 1);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
        for (int refused = 1; refused <= static_cast<int>(kind.draws.size()); ++refused) {
            SCOPED_TRACE("draw " + std::to_string(refused) + " refused");
            RefAssertScope asserts;
            DrawRun run(refused);
            ASSERT_TRUE(run.ready) << run.host.getAppErrorStr().toUtf8();
            std::string log;
            EXPECT_NE(run.save(run.flow(kind.name, kind.kind), log), 0) << log;
            EXPECT_NE(log.find(name), std::string::npos) << log;
            // The save stops at the refused draw: it asks for no id after it.
            EXPECT_EQ(static_cast<int>(run.drawn.size()), refused);
            EXPECT_EQ(run.count("SELECT COUNT(*) FROM REF_ARCHIVE WHERE ID = 0"), 0);
            EXPECT_EQ(run.count("SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE OBJECT_ID = 0"), 0);
            EXPECT_EQ(run.count("SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE NAME = '" + name + "'"), 0);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
    }
}

}  // namespace workflow_iddraw_test
