// The small task kinds in a workflow saved and exported through the reference host: the trees the
// catalogue gives them, a kind that has none, ids drawn at the save, what the save refuses because
// the export could not write it, and a verdict that does not depend on how the workflow arrived.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/ttimer.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace smalltasks_test {
namespace {

constexpr unsigned kFolder = 21;
constexpr uint32_t kWorklet = 70;

std::string tempPath(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() /
            ("smalltasks_" + std::to_string(::getpid()) + "_" + leaf))
        .string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One small kind: its task and instance classes, the attribute ids its checks rely on (none: the
// catalogue gives it no tree), and one attribute an editor sets on it.
struct Kind {
    const char16_t* name;
    std::function<TRepTask*()> task;
    std::function<TTaskInstance*()> instance;
    std::vector<uint32_t> ids;
    uint32_t setId;
    const char16_t* setValue;
};

template <class Task, class Instance>
Kind kind(const char16_t* name, std::vector<uint32_t> ids, uint32_t setId, const char16_t* setValue) {
    return {name, [] { return new Task; }, [] { return new Instance; }, std::move(ids), setId, setValue};
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> rows = {
        kind<TCommandTask, TCommandInstance>(u"t_command", {1}, 1, u"x"),
        kind<TEmailTask, TEmailInstance>(u"t_email", {1, 2, 3}, 1, u"ops@example.org"),
        kind<TDecisionTask, TDecisionInstance>(u"t_decision", {1}, 1, u"$s_load.Status = SUCCEEDED"),
        kind<TEventWaitTask, TEventWaitInstance>(u"t_wait", {1, 2, 3, 4, 5}, 4, u"ev_ready"),
        kind<TEventRaiseTask, TEventRaiseInstance>(u"t_raise", {1}, 1, u"ev_done"),
        kind<TTimerTask, TTimerInstance>(u"t_timer", {1}, 1, u"$$start"),
        kind<TAssignmentTask, TAssignmentInstance>(u"t_assign", {1}, 1, u"x"),
        kind<TStopWorkflowTask, TStopWorkflowInstance>(u"t_stop", {}, 0, nullptr),
        kind<TAbortWorkflowTask, TAbortWorkflowInstance>(u"t_abort", {}, 0, nullptr),
        kind<TControlWorkflowTask, TControlWorkflowInstance>(u"t_control", {}, 0, nullptr),
    };
    return rows;
}

// A timer that starts at a fixed date and time, which its element can carry.
void setStart(TRepTask& task) {
    if (auto* timer = dynamic_cast<TTimerTask*>(&task))
        timer->getScheduler()->m_startDateTime = QvUString(u"03/07/2027/09/05");
}

class SmallTasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder record;
        record.setFolderId(kFolder);
        record.setFolderName(u"Daily");
        ASSERT_EQ(host.insertFolder(&record), 0);
        host.storeFolderName(kFolder, u"Daily");  // what the host answers getFolderName with
        host.setProjId(kFolder);
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
    }
    void TearDown() override {
        cache.reset();
        for (const std::string& path : files) std::remove(path.c_str());
        RefMessageRecorder::reset();
    }

    // A new worklet, or workflow by kind, of the folder, held by the test until it is saved.
    std::unique_ptr<TWorkflow> newFlow(const QvUChar* name, uint32_t kind = kWorklet) {
        auto flow = std::make_unique<TWorkflow>(name, 0);
        flow->changeReposit(&host);
        flow->m_taskType = kind;
        flow->setReusable(1);
        flow->setSubjectId(kFolder);
        return flow;
    }
    // A new task of the flow's own, with the tree its kind gets from the repository, and an
    // instance running it; the task gets no ids here.
    TTaskInstance* run(TWorkflow& flow, TRepTask* task, TTaskInstance* instance, const QvUChar* name) {
        task->changeReposit(&host);
        task->setTaskName(name);
        task->initNewTask();
        setStart(*task);
        flow.add(task);
        instance->setObjectId(static_cast<uint32_t>(flow.getTaskInstances().entries()) + 1);
        instance->setObjectType(task->getTaskType());
        instance->setWorkflow(&flow);
        instance->setTask(task);
        instance->setObjectName(name);
        instance->changeReposit(&host);
        flow.add(instance);
        return instance;
    }
    TTaskInstance* start(TWorkflow& flow) {
        return run(flow, new TStartWorkflowTask, new TStartWorkflowInstance, u"start");
    }
    // Draws the flow's ids, hands it to the cache, new, as an editor does, and saves: the save's
    // answer, its log and the host's error.
    int save(std::unique_ptr<TWorkflow> flow, std::string& log) {
        flow->setupDefaultVariables();
        flow->setNew(1);
        if (flow->assignIds(cache.get()) != 0) {
            log = "no ids for the flow";
            return -2;
        }
        const int added = flow->getObjectType() == kWorklet ? cache->addWorklet(flow.get())
                                                            : cache->addWorkflow(flow.get());
        if (added != TFolderCacheManager::kAddHeld) {
            log = "the cache refused the flow";
            return -2;
        }
        flow.release();
        zostrstream out;
        const int result = cache->saveModifiedData(&out, TSaveCacheData::SAVE_NON_INTERACTIVE);
        log = out.str().toUtf8() + " / " + host.getError().toUtf8();
        return result;
    }
    // The stored worklet of that name, read whole through a cache of its own.
    TWorkflow* stored(TFolderCacheManager& other, const QvUChar* name) {
        if (other.connect() != 0) return nullptr;
        const unsigned id = other.getWorkletId(name, 0);
        return id == 0 ? nullptr : other.getWorklet(id, 0, 0, 0, 1, 0, 1);
    }
    // Exports the object into a file of the test's own: the export's answer.
    int exportOne(TRepositObject* object, const std::string& path) {
        files.push_back(path);
        RefMessageRecorder::setClientKind(6);  // a client that exports workflows
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&host, &config, nullptr, nullptr);
        if (manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr) != 0) return -2;
        RWTValOrderedVector<TRepositObject*> objects;
        objects.append(object);
        manager.addToExport(objects);
        return manager.performExport();
    }

    RefCallbackScope callbacks;
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Tasks"};
    std::unique_ptr<TFolderCacheManager> cache;
    std::vector<std::string> files;
};

}  // namespace

// Each kind the catalogue names attributes for gets them from the reference host; a workflow
// running one of each kind saves without a misuse report, and what an editor set comes back.
TEST_F(SmallTasksTest, EachKindGetsItsTreeAndAWorkflowOfThemSavesWithoutMisuse) {
    RefAssertScope asserts;
    auto flow = newFlow(u"wl_kinds");
    TTaskInstance* previous = start(*flow);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(QvUString(kind.name).toUtf8());
        TTaskInstance* instance = run(*flow, kind.task(), kind.instance(), kind.name);
        TRepTask* task = instance->getTask();
        TRepObjectAttr* tree = task->getAttributeRoot();
        if (kind.ids.empty()) {
            EXPECT_EQ(tree, nullptr);
        } else {
            ASSERT_NE(tree, nullptr);
            for (uint32_t id : kind.ids) EXPECT_NE(tree->find(id), nullptr) << id;
            EXPECT_EQ(task->changeAttribute(kind.setValue, nullptr, kind.setId, nullptr), 0)
                << task->getError().toUtf8();
        }
        if (previous->getTask()->isOutputAllowed()) TWorkflow::createLink(previous, instance);
        previous = instance;
    }
    std::string log;
    ASSERT_EQ(save(std::move(flow), log), 0) << log;
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();

    TFolderCacheManager other(&host, kFolder, 0);
    TWorkflow* back = stored(other, u"wl_kinds");
    ASSERT_NE(back, nullptr);
    for (const Kind& kind : kinds()) {
        if (kind.ids.empty()) continue;
        SCOPED_TRACE(QvUString(kind.name).toUtf8());
        const TTaskInstance* instance = nullptr;
        for (const TTaskInstance* each : back->getTaskInstances())
            if (each->getObjectName() == QvUString(kind.name)) instance = each;
        ASSERT_NE(instance, nullptr);
        TRepObjectAttr* tree = instance->getTask()->getAttributeRoot();
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->find(kind.setId), nullptr);
        EXPECT_EQ(tree->find(kind.setId)->getAttrValue(), QvUString(kind.setValue));
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// A host that defines no attributes for a kind leaves its tasks without a tree: every kind and
// its instance then checks nothing and reports no misuse, and a setter refuses naming the kind.
TEST_F(SmallTasksTest, AKindWithoutATreeChecksNothingAndRefusesItsAttributesNamingTheKind) {
    auto flow = newFlow(u"wl_bare");
    std::vector<Kind> all = kinds();
    all.push_back(kind<TStartWorkflowTask, TStartWorkflowInstance>(u"t_start", {}, 0, nullptr));
    RefAssertScope asserts;
    for (const Kind& kind : all) {
        const std::string name = QvUString(kind.name).toUtf8();
        SCOPED_TRACE(name);
        std::unique_ptr<TRepTask> task(kind.task());
        task->changeReposit(&host);
        task->setTaskName(kind.name);
        ASSERT_EQ(task->getAttributeRoot(), nullptr);
        EXPECT_EQ(task->validateObj(nullptr, nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(task->isValid(), 1);
        EXPECT_EQ(task->changeAttribute(u"v", nullptr, 1, nullptr), -1);
        const std::string error = task->getError().toUtf8();
        EXPECT_NE(error.find(task->getObjectTypeName().toUtf8() + " " + name), std::string::npos) << error;

        std::unique_ptr<TTaskInstance> instance(kind.instance());
        instance->setTask(task.get());
        instance->setWorkflow(flow.get());
        instance->setObjectName(kind.name);
        instance->changeReposit(&host);
        EXPECT_EQ(instance->validateObj(nullptr, nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(instance->changeAttribute(u"v", nullptr, 1, nullptr), -1);
        int userDefined = 1;
        if (auto* wait = dynamic_cast<TEventWaitInstance*>(instance.get())) {
            EXPECT_TRUE(wait->getWaitingEventName(userDefined).isEmpty());
            EXPECT_EQ(userDefined, 0);
        }
        if (auto* timer = dynamic_cast<TTimerTask*>(task.get())) {
            timer->getScheduler()->m_runOptions = TTimerTask::kAbsoluteVariable;
            int relative = 1;
            EXPECT_TRUE(timer->formatTimerTime(relative).isEmpty());
        }
        instance.reset();
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// A start task added to a worklet without drawing its ids gets them with the worklet's: it is
// stored under an id of its own and exported with its version.
TEST_F(SmallTasksTest, ATaskAddedWithoutIdsDrawsThemWithItsWorkletAndExportsWithThem) {
    RefAssertScope asserts;
    auto flow = newFlow(u"wl_ids");
    TTaskInstance* first = start(*flow);
    TTaskInstance* decide = run(*flow, new TDecisionTask, new TDecisionInstance, u"t_decide");
    TWorkflow::createLink(first, decide);
    ASSERT_EQ(first->getTask()->getTaskId(), 0u);
    std::string log;
    ASSERT_EQ(save(std::move(flow), log), 0) << log;
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();

    TFolderCacheManager other(&host, kFolder, 0);
    TWorkflow* back = stored(other, u"wl_ids");
    ASSERT_NE(back, nullptr);
    std::vector<uint32_t> ids;
    for (const TRepTask* task : back->getTasks()) {
        EXPECT_NE(task->getTaskId(), 0u) << task->getName().toUtf8();
        EXPECT_NE(task->getVersionNumber(1), 0u) << task->getName().toUtf8();
        ids.push_back(task->getTaskId());
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);

    const std::string path = tempPath("ids.xml");
    EXPECT_EQ(exportOne(back, path), 0) << host.getError().toUtf8();
    const std::string document = readFile(path);
    EXPECT_NE(document.find("NAME =\"start\""), std::string::npos) << document;
    EXPECT_EQ(document.find("VERSIONNUMBER =\"0\""), std::string::npos) << document;
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// What the export could not write back is refused by the save, naming the worklet and the part,
// and nothing of it is stored; the same worklet with the part set saves and exports.
TEST_F(SmallTasksTest, WhatTheExportCannotWriteTheSaveRefusesNamingThePart) {
    struct Case {
        const char* what;
        std::function<void(TWorkflow&)> spoil;  // null: left whole
        const char* named;
    };
    auto timerOf = [](TWorkflow& flow) {
        for (TRepTask* task : flow.getTasks())
            if (auto* timer = dynamic_cast<TTimerTask*>(task)) return timer->getScheduler();
        return static_cast<TRepScheduler*>(nullptr);
    };
    const std::vector<Case> cases = {
        {"a whole worklet", nullptr, nullptr},
        {"a timer left at its default", [&](TWorkflow& f) { timerOf(f)->m_startDateTime.clear(); },
         "Timer t_wait starts at an absolute time"},
        {"a relative timer without an offset",
         [&](TWorkflow& f) {
             timerOf(f)->m_runOptions = TTimerTask::kAfterParentWorkflow;
             timerOf(f)->m_startDateTime.clear();
         },
         "Timer t_wait starts at an offset"},
        {"a variable without a data type",
         [](TWorkflow& f) { f.addVariable(new TWorkflowVariable(0, QvUString(u"count"))); },
         "variable $$count has no data type"},
    };
    int run_ = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused worklet stays new in its cache: each case saves through a cache of its own.
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
        const QvUString name = QvUString::format(u"wl_part%d", ++run_);
        auto flow = newFlow(name.c_str());
        TTaskInstance* first = start(*flow);
        TTaskInstance* wait = run(*flow, new TTimerTask, new TTimerInstance, u"t_wait");
        TWorkflow::createLink(first, wait);
        if (c.spoil) c.spoil(*flow);
        RefAssertScope asserts;
        std::string log;
        const int saved = save(std::move(flow), log);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        TFolderCacheManager other(&host, kFolder, 0);
        TWorkflow* back = stored(other, name.c_str());
        if (c.named != nullptr) {
            EXPECT_NE(saved, 0);
            EXPECT_NE(log.find(name.toUtf8()), std::string::npos) << log;
            EXPECT_NE(log.find(c.named), std::string::npos) << log;
            EXPECT_EQ(back, nullptr);
            continue;
        }
        ASSERT_EQ(saved, 0) << log;
        ASSERT_NE(back, nullptr);
        const std::string path = tempPath("part.xml");
        EXPECT_EQ(exportOne(back, path), 0) << host.getError().toUtf8();
        const std::string document = readFile(path);
        EXPECT_NE(document.find("<TIMER"), std::string::npos) << document;
        EXPECT_NE(document.find("NAME =\"" + name.toUtf8() + "\""), std::string::npos) << document;
    }
}

// A worklet without a start task is invalid on its first save and again when read back whole and
// checked, as an import or a copy checks it; one with a start task is valid on both roads.
TEST_F(SmallTasksTest, TheStartCountGivesTheSameVerdictWhicheverRoadBroughtTheWorklet) {
    struct Case {
        const QvUChar* name;
        bool withStart;
        int valid;
    };
    const Case cases[] = {{u"wl_nostart", false, 0}, {u"wl_start", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        auto flow = newFlow(c.name);
        TTaskInstance* decide = run(*flow, new TDecisionTask, new TDecisionInstance, u"t_decide");
        if (c.withStart) TWorkflow::createLink(start(*flow), decide);
        std::string log;
        ASSERT_EQ(save(std::move(flow), log), 0) << log;
        TFolderCacheManager other(&host, kFolder, 0);
        TWorkflow* back = stored(other, c.name);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->isValid(), c.valid) << "as the first save left it";
        zostrstream checked;
        back->validateObj(nullptr, &checked, nullptr, nullptr, 1);
        EXPECT_EQ(back->isValid(), c.valid) << "checked once read back: " << checked.str().toUtf8();
    }
}

// A worklet stored by a writer that did not refuse it, with a part its element cannot carry: the
// export leaves it out without a misuse report and says so, naming the worklet and its folder.
TEST_F(SmallTasksTest, AStoredWorkletTheExportCannotWriteIsLeftOutNamingItsFolder) {
    struct Case {
        const QvUChar* name;
        bool drawIds;  // false: the worklet's own id only, its tasks none
    };
    const Case cases[] = {{u"wl_timer", true}, {u"wl_noids", false}};
    unsigned ownId = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        auto flow = newFlow(c.name);
        TTaskInstance* first = start(*flow);
        TTaskInstance* wait = run(*flow, new TTimerTask, new TTimerInstance, u"t_wait");
        TWorkflow::createLink(first, wait);
        if (c.drawIds) {
            dynamic_cast<TTimerTask*>(wait->getTask())->getScheduler()->m_startDateTime.clear();
            ASSERT_EQ(flow->assignIds(cache.get()), 0);
        } else {
            flow->m_taskId = ++ownId;
            flow->setVersionNumber(1, 1);
        }
        flow->setupDefaultVariables();
        ASSERT_EQ(host.insertTask(flow.get(), 0, 0), 0);
        flow.reset();
        TFolderCacheManager other(&host, kFolder, 0);
        TWorkflow* back = stored(other, c.name);
        ASSERT_NE(back, nullptr);
        RefAssertScope asserts;
        const std::string path = tempPath("stored.xml");
        const int previousTexts = qvUseDefaultMsgTexts(1);  // the message read as a user reads it
        EXPECT_EQ(exportOne(back, path), 1);
        qvUseDefaultMsgTexts(previousTexts);
        const std::string error = host.getError().toUtf8();
        EXPECT_NE(error.find(QvUString(c.name).toUtf8() + " in folder Daily"), std::string::npos) << error;
        EXPECT_EQ(readFile(path).find("VERSIONNUMBER =\"0\""), std::string::npos);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace smalltasks_test
