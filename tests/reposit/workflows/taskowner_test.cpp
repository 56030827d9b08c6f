// Who frees a workflow's tasks when the objects that received the workflow go: a workflow imported
// with tasks of its own (a Start task among them) into a folder's cache, saved, and every cache and
// manager freed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/incrcach.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/icachmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/workinfo.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

constexpr uint32_t kWorkflowType = 71;

std::filesystem::path ownerTmp(const std::string& leaf) {
    const char* dir = std::getenv("TEST_TMPDIR");
    const std::filesystem::path base =
        dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return base / ("taskowner_" + std::to_string(::getpid()) + "_" + leaf);
}

// The sample folder exported from one repository, its workflow given tasks of its own in the
// document, and a second repository ready to take it; the files go with the run.
struct OwnerImport {
    RefCallbackScope callbacks;
    NRTS registry;
    TRefRepository original{u"Original"};
    TRefRepository imported{u"Imported"};
    SampleFolder sample;
    const std::filesystem::path dir = ownerTmp("dir");
    const std::filesystem::path xml = dir / "folder.xml";
    std::string why;

    OwnerImport() {
        // A client that writes sessions and workflows too.
        RefMessageRecorder::setClientKind(6);
    }
    ~OwnerImport() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        RefMessageRecorder::reset();
    }

    void build() {
        std::filesystem::create_directories(dir);
        ASSERT_EQ(original.open("", 1, &registry), 0);
        ASSERT_EQ(imported.open("", 2, &registry), 0);
        ASSERT_EQ(buildSampleFolder(original, QvUString(u"Sales"), 0, sample, why), 0) << why;
        TRepFolder folder;
        folder.setFolderId(sample.folderId);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(imported.insertFolder(&folder), 0);
        ASSERT_EQ(prepareSampleImportTarget(imported, sample.folderId, why), 0) << why;
    }

    // The folder but its connection, which is the repository's, with `tasks` and `instances`
    // written first into the workflow's element; the document's type definition also declares the
    // TASK element.
    void exportWith(const std::string& tasks) {
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&original, &config, nullptr, nullptr);
        ASSERT_EQ(manager.initialize(1, QvUString(xml.string().c_str()), QvUString(), nullptr), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        for (TRepositObject* object : sample.made)
            if (dynamic_cast<TRepConnection*>(object) == nullptr) objects.append(object);
        manager.addToExport(objects);
        ASSERT_EQ(manager.performExport(), 0);
        std::string text;
        {
            std::ifstream in(xml, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t flow = text.find("<WORKFLOW ");
        ASSERT_NE(flow, std::string::npos) << text;
        const size_t open = text.find('>', flow);
        ASSERT_NE(open, std::string::npos);
        text.insert(open + 1, tasks);
        std::ofstream(xml, std::ios::binary | std::ios::trunc) << text;
        std::string dtd;
        {
            std::ifstream in(TEST_DATA_DIR "/xml/endtoend/sample/trelmoss.dtd", std::ios::binary);
            dtd.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_FALSE(dtd.empty());
        dtd +=
            "<!ELEMENT TASK ANY>\n<!ATTLIST TASK\n    NAME CDATA #IMPLIED\n    DESCRIPTION CDATA #IMPLIED\n"
            "    TYPE CDATA #IMPLIED\n    REUSABLE CDATA #IMPLIED\n    VERSIONNUMBER CDATA #IMPLIED\n>\n";
        std::ofstream(dir / "trelmoss.dtd", std::ios::binary | std::ios::trunc) << dtd;
    }

    // The whole document into the folder's cache, saved; the manager and the cache go before the
    // answer comes back.
    int importAll(std::string& log) {
        zostrstream messages;
        int result = -1;
        {
            TFolderCacheManager target(&imported, sample.folderId, 0);
            if (target.connect() != 0) return -1;
            TImportManager manager(QvUString(xml.string().c_str()), QvUString(dir.string().c_str()));
            manager.setTargetReposit(&imported);
            manager.setTargetCacheMgr(&target);
            manager.setMessageStream(&messages);
            manager.setImportMode(TCopyObjects::RunUnattended);
            manager.setImportOptions(TImportManager::eSaveEachBatch);
            manager.setImportOptions(TImportManager::eExpandMappingsInMemory);
            TImportObjects selection;
            result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
            if (result == 0) {
                selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
                selection.markSelectAll();
                result = manager.doImport(&selection);
            }
        }
        log = messages.str().toUtf8();
        return result;
    }
};

// The copy kit's folder in a reference repository, with a cache of it: what a workflow of the kit
// is held in.
struct OwnerFolder {
    NRTS registry;
    TRefRepository host{u"Owner"};
    std::unique_ptr<TFolderCacheManager> cache;
    void open() {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder folder;
        folder.setFolderId(wfcopykit::kFolder);
        folder.setFolderName(u"Owned");
        ASSERT_EQ(host.insertFolder(&folder), 0);
        host.setProjId(wfcopykit::kFolder);
        cache = std::make_unique<TFolderCacheManager>(&host, wfcopykit::kFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
    }
};

// The imported workflow read back from the second repository through a new cache: its instances
// by name, each with the name of the task it runs.
std::string instancesOf(OwnerImport& run, const char16_t* name) {
    TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
    if (in.connect() != 0) return "no cache";
    TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
    const unsigned id = in.getWorkflowId(name, 0);
    TWorkflow* flow = id == 0 ? nullptr : in.getWorkflow(id, 0, 0, 0, 1, 1, 1);
    if (flow == nullptr) return "no workflow";
    std::string out;
    for (const TTaskInstance* instance : flow->getTaskInstances())
        if (instance != nullptr)
            out += instance->getDispName().toUtf8() + ":" +
                   (instance->getTask() != nullptr ? instance->getTask()->getDispName().toUtf8() : "?") + " ";
    return out;
}

}  // namespace

// The TASK and TASKINSTANCE children of one non-reusable task of each kind given, and of a
// worklet of the workflow's own with a Start task.
std::string ownTaskChildren(const std::vector<std::pair<std::string, std::string>>& kinds) {
    std::string children;
    for (const auto& [name, type] : kinds)
        children += "<TASK NAME=\"" + name + "\" TYPE=\"" + type + "\" REUSABLE=\"NO\" VERSIONNUMBER=\"1\"/>";
    children +=
        "<WORKLET NAME=\"inner\" REUSABLE=\"NO\" VERSIONNUMBER=\"1\">"
        "<TASK NAME=\"inner_start\" TYPE=\"Start\" REUSABLE=\"NO\" VERSIONNUMBER=\"1\"/>"
        "<TASKINSTANCE NAME=\"inner_start\" TASKTYPE=\"Start\" TASKNAME=\"inner_start\" REUSABLE=\"NO\"/>"
        "</WORKLET>";
    for (const auto& [name, type] : kinds)
        children += "<TASKINSTANCE NAME=\"" + name + "\" TASKTYPE=\"" + type + "\" TASKNAME=\"" + name +
                    "\" REUSABLE=\"NO\"/>";
    children += "<TASKINSTANCE NAME=\"inner\" TASKTYPE=\"Worklet\" TASKNAME=\"inner\" REUSABLE=\"NO\"/>";
    return children;
}

// The workflow's own tasks of each kind, and a worklet of its own, are listed by the import's
// folder caches as well as by the workflow: each is freed once, by the workflow, when the caches
// go; also when one of them (a timer without its settings) is refused and the workflow with it.
TEST(WorkflowTaskOwner, AnImportedWorkflowsOwnTasksAreFreedOnceWithTheImportsCaches) {
    // The sample's workflow brings its own Start task: a second would make it invalid.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"Start", "Start"},     {"cmd", "Command"},       {"mail", "Email"},       {"choice", "Decision"},
        {"wait", "Event Wait"}, {"raise", "Event Raise"}, {"assign", "Assignment"}};
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "a timer refused" : "all taken");
        RefAssertScope assertions;
        OwnerImport run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        std::vector<std::pair<std::string, std::string>> these = kinds;
        if (refused) these.emplace_back("pause", "Timer");
        these.erase(these.begin());  // the sample's own
        ASSERT_NO_FATAL_FAILURE(run.exportWith(ownTaskChildren(these)));
        std::string log;
        const int result = run.importAll(log);
        const std::string instances = instancesOf(run, u"wf_orders");
        if (refused) {
            EXPECT_NE(result, 0) << log;
            EXPECT_EQ(instances.find("cmd:cmd "), std::string::npos) << instances;
            continue;
        }
        ASSERT_EQ(result, 0) << log << assertions.sites();
        for (const auto& [name, type] : kinds)
            EXPECT_NE(instances.find(name + ":" + name + " "), std::string::npos) << instances;
        EXPECT_NE(instances.find("inner:inner "), std::string::npos) << instances;
    }
}

// A workflow held in a folder's cache with the cache's reusable task in its list is replaced by one
// that runs another of the cache's tasks: the task the replace sets aside stays the cache's, freed
// once when the cache goes, and the workflow's own task the replace kept goes with the workflow.
TEST(WorkflowTaskOwner, AReusableTaskAReplaceSetsAsideIsFreedOnceWithTheCache) {
    OwnerFolder owned;
    ASSERT_NO_FATAL_FAILURE(owned.open());
    TRefRepository& host = owned.host;
    TFolderCacheManager& cache = *owned.cache;
    std::unique_ptr<TWorkflow> made = wfcopykit::workflow(&host, 10, u"wf");
    TWorkflow* target = made.get();
    TRepTask* held = target->getTasks()[0];  // the reusable "cmd"
    ASSERT_EQ(held->isReusable(), 1);
    ASSERT_EQ(cache.addTask(held), TFolderCacheManager::kAddHeld);
    TRepTask* other = wfcopykit::task(&host, 601, u"other", 1);
    ASSERT_EQ(cache.addTask(other), TFolderCacheManager::kAddHeld);
    ASSERT_EQ(cache.addWorkflow(made.release()), TFolderCacheManager::kAddHeld);

    auto source = wfcopykit::workflow(&host, 20, u"wf");
    wfcopykit::Plan* plan = nullptr;
    auto engine = wfcopykit::engine(&host, plan);
    plan->decide(source.get(), TDeepCopy::OptReplaced, target);
    plan->decide(source->getTasks()[0], TDeepCopy::OptReused, other);
    plan->decide(source->getTasks()[1], TDeepCopy::OptReplaced, target->getTasks()[1]);
    for (TTaskInstance* instance : source->getTaskInstances())
        if (TTaskInstance* same = target->findInstanceById(instance->getObjectId()))
            plan->decide(instance, TDeepCopy::OptReplaced, same);
    ASSERT_EQ(target->replaceObject(source.get(), 0, engine.get()), 1);
    const TTaskInstance* first = target->findInstanceByName(u"first", 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getTask(), other);
    for (const TRepTask* task : target->getTasks()) EXPECT_NE(task, held);
}

namespace {

// A cache that holds one reusable task, which it gives whoever asks for its id.
class OneTaskCache : public TCacheManager {
  public:
    explicit OneTaskCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        return held && id == held->getTaskId() ? held.get() : nullptr;
    }
    std::unique_ptr<TRepTask> held;

  private:
    TRepositoryBase* m_repository;
};

}  // namespace

// A workflow fetched through a cache runs the reusable task the cache gives without listing it as
// its own: the task is still the cache's, whole, once the workflow is gone.
TEST(WorkflowTaskOwner, AReusableTaskAFetchTakesFromTheCacheStaysTheCaches) {
    tasktest::TaskHost host;
    host.setResult("taskExists", 1);
    OneTaskCache cache(&host);
    cache.held = std::make_unique<TRepTask>(QvUString(u"cmd"), 501, 58, 1);
    cache.held->changeReposit(&host);
    cache.held->initNewTask();
    cache.held->setNew(0);
    cache.held->setSubjectId(wfcopykit::kFolder);
    {
        TWorkflowInfo info;
        for (uint32_t id : {1u, 2u}) {
            auto* instance = new TTaskInstance;
            instance->setObjectId(id);
            instance->setObjectType(58);
            instance->setObjectName(QvUString(id == 1 ? u"first" : u"second"));
            instance->setTaskId(501);
            info.getInstances()->append(instance);
        }
        ASSERT_EQ(host.storeWorkflowPart(12, info), 0);
    }
    {
        auto workflow = std::make_unique<TWorkflow>(u"wf", 12);
        workflow->changeReposit(&host);
        workflow->setSubjectId(wfcopykit::kFolder);
        workflow->setNew(0);
        workflow->setCacheManager(&cache);
        ASSERT_EQ(workflow->deepFetch(0), 0);
        ASSERT_EQ(workflow->getTaskInstances().entries(), 2u);
        for (const TTaskInstance* instance : workflow->getTaskInstances())
            EXPECT_EQ(instance->getTask(), cache.held.get());
        for (const TRepTask* task : workflow->getTasks()) EXPECT_NE(task, cache.held.get());
    }
    EXPECT_EQ(cache.held->getName(), QvUString(u"cmd"));
}

// An instance removed for good from a workflow the cache holds takes the reusable task it alone
// ran out of the workflow, and so does clearing what a deep fetch filled in, but that task is still
// the cache's: freed once, with the cache.
TEST(WorkflowTaskOwner, AReusableTaskLeftWithoutInstancesIsFreedOnceWithTheCache) {
    OwnerFolder owned;
    ASSERT_NO_FATAL_FAILURE(owned.open());
    TRefRepository& host = owned.host;
    TFolderCacheManager& cache = *owned.cache;
    std::unique_ptr<TWorkflow> made = wfcopykit::workflow(&host, 10, u"wf");
    TWorkflow* workflow = made.get();
    TRepTask* held = workflow->getTasks()[0];  // the reusable "cmd", run by "first" alone
    ASSERT_EQ(cache.addTask(held), TFolderCacheManager::kAddHeld);
    ASSERT_EQ(cache.addWorkflow(made.release()), TFolderCacheManager::kAddHeld);
    TTaskInstance* first = workflow->findInstanceByName(u"first", 0, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(workflow->removeInstance(first, 1), 1);
    for (const TRepTask* task : workflow->getTasks()) EXPECT_NE(task, held);
    // What a deep fetch filled in goes too, the reusable task still the cache's.
    ASSERT_EQ(workflow->remove(workflow->findInstanceByName(u"second", 0, 1)), 1);
    workflow->add(held);
    workflow->clearDeepFetchedInfo();
    EXPECT_TRUE(workflow->getTasks().isEmpty());
    EXPECT_EQ(cache.getTask(held->getObjectId(), 0, 0, 1, 0, 0, 0), held);
    EXPECT_EQ(held->getName(), QvUString(u"cmd"));
}

// A workflow an overlay holds, with the reusable task it runs and its own task listed beside it:
// letting go of the overlay frees each once, the reusable task by the overlay, the own task by
// the workflow; a workflow the overlay borrowed stays whole, with its tasks, in the primary cache.
TEST(WorkflowTaskOwner, AWorkflowAnOverlayHoldsWithItsTasksIsFreedOnceWithTheOverlay) {
    for (const bool borrowed : {false, true}) {
        SCOPED_TRACE(borrowed ? "borrowed from the primary cache" : "the overlay's");
        RefAssertScope assertions;
        OwnerFolder owned;
        ASSERT_NO_FATAL_FAILURE(owned.open());
        std::unique_ptr<TWorkflow> made = wfcopykit::workflow(&owned.host, 10, u"wf");
        TWorkflow* workflow = made.get();
        TRepTask* shared = workflow->getTasks()[0];  // the reusable "cmd"
        TRepTask* own = workflow->getTasks()[1];
        ASSERT_EQ(shared->isReusable(), 1);
        ASSERT_EQ(own->isReusable(), 0);
        if (borrowed) {
            ASSERT_EQ(owned.cache->addTask(shared), TFolderCacheManager::kAddHeld);
            ASSERT_EQ(owned.cache->addWorkflow(made.release()), TFolderCacheManager::kAddHeld);
            {
                TIMVFolderCache overlay(owned.cache.get());
                EXPECT_EQ(overlay.getTask(501, 0, 0, 1, 0, 0, 0), shared);
                EXPECT_EQ(overlay.getWorkflow(10, 0, 0, 1, 0, 0, 0), workflow);
            }
            ASSERT_EQ(workflow->getTasks().entries(), 2u);
            EXPECT_EQ(workflow->getTasks()[0], shared);
            EXPECT_EQ(workflow->findInstanceByName(u"first", 0, 1)->getTask(), shared);
        } else {
            TIMVFolderCache overlay(&owned.host, wfcopykit::kFolder, nullptr, nullptr, 0);
            EXPECT_EQ(overlay.addTask(shared), 0);
            EXPECT_EQ(overlay.addTask(own), 0);
            EXPECT_EQ(overlay.addWorkflow(made.release()), 0);
            EXPECT_EQ(overlay.getTask(501, 0, 0, 1, 0, 0, 0), shared);
        }
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// A workflow held by the manager of an import of workflow objects, with the reusable task it runs
// and its own task held there too: the manager going frees each once.
TEST(WorkflowTaskOwner, AWorkflowTheImportManagerHoldsWithItsTasksIsFreedOnceWithIt) {
    RefAssertScope assertions;
    TRefRepository host(u"Owner");
    std::unique_ptr<TWorkflow> made = wfcopykit::workflow(&host, 10, u"wf");
    {
        TImpCacheManager manager(nullptr, &host);
        for (TRepTask* task : made->getTasks()) EXPECT_EQ(manager.addTask(task), 0);
        EXPECT_EQ(manager.addWorkflow(made.release()), 0);
        EXPECT_EQ(manager.getTask(501, 0, 0, 1, 0, 0, 0)->getName(), QvUString(u"cmd"));
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}
