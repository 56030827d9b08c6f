// Reverting a workflow or worklet whose session instance runs e-mail tasks in place of its
// session's: one of the instance's own and one reusable task of the cache's. The saved version
// brings a copy of the own task; after the revert the workflow runs an own task and the cache's
// task, and every object has exactly one owner (the sanitized build reports a leak or a second
// free when the saved version, the workflow and the cache's tasks go).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

constexpr unsigned kOwnMail = 801;
constexpr unsigned kSharedMail = 802;
constexpr unsigned kSessionTask = 700;

// Confirms every revert and remembers what was reverted.
class OwnerRevertManager : public TRevertManager {
  public:
    explicit OwnerRevertManager(TCacheManager* cache) : m_cache(cache) {}
    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;
    TDepGraph graph;
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    int confirmRevert(uint32_t, const QvUString&) override { return 1; }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    int isRevertedObject(TRepositObject* object) override {
        return std::find(reverted.begin(), reverted.end(), object) != reverted.end() ? 1 : 0;
    }
    TCacheManager* getCacheManager() override { return m_cache; }
    TDepGraph* getDepGraph() override { return &graph; }

  private:
    TCacheManager* m_cache;
};

// A saved workflow whose stored version the test builds; the graph is the manager's.
class OwnerRevertHost : public tasktest::TaskHost {
  public:
    std::function<TWorkflow*()> savedVersion;
    int taskExists(unsigned, unsigned, unsigned) override { return 1; }
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*,
                             RWTPtrOrderedVector<TDependencyMessage>*) override {
        return 0;
    }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        out = id == 10 && savedVersion ? savedVersion() : nullptr;
        return out != nullptr ? 0 : -1;
    }
};

TRepTask* mailTask(TRepositoryBase* host, unsigned id, const char16_t* name, int reusable) {
    auto* task = new TRepTask(QvUString(name), id, TWorkflow::kEmailTask, static_cast<uint32_t>(reusable));
    task->changeReposit(host);
    task->setSubjectId(wfcopykit::kFolder);
    task->setVersionNumber(1, 0);
    task->setNew(0);
    task->setModified(0);
    return task;
}

// An e-mail component of the instance's own choice: it runs task instead of the session's.
TComponentTaskInstance* overridingMail(TSessionInstance& instance, uint32_t type, TRepTask* task) {
    auto* component = new TComponentTaskInstance;
    component->changeReposit(instance.getRepository());
    component->m_componentType = type;
    component->m_objectType = TComponentInstance::kEmailTaskType;
    instance.addComponent(component);
    EXPECT_EQ(component->setTask(task), 1);
    component->setModified(1);
    component->m_overrideScope = TComponentInstance::kOverriddenInInstance;
    return component;
}

// Session instance 3 over the session task, its success e-mail the instance's own task and its
// failure e-mail the cache's reusable one.
TSessionInstance* sessionInstance(TWorkflow& flow, TRepTask* session, TRepTask* own, TRepTask* shared) {
    auto* instance = new TSessionInstance;
    instance->setObjectId(3);
    instance->setObjectType(68);
    instance->setObjectName(QvUString(u"s_run"));
    instance->setWorkflow(&flow);
    instance->setTask(session);
    instance->changeReposit(flow.getRepository());
    overridingMail(*instance, TComponentInstance::kSuccessEmail, own);
    overridingMail(*instance, TComponentInstance::kFailureEmail, shared);
    flow.addTaskInstance(instance);
    return instance;
}

TRepTask* componentTask(TTaskInstance* instance, uint32_t type) {
    auto* session = dynamic_cast<TSessionInstance*>(instance);
    if (session == nullptr) return nullptr;
    for (TComponentInstance* component : session->getComponents())
        if (component != nullptr && component->m_componentType == type)
            if (auto* runs = dynamic_cast<TComponentTaskInstance*>(component)) return runs->getTask();
    return nullptr;
}

void addToGraph(TDepGraph& graph, TWorkflow& flow, const std::vector<TRepositObject*>& children) {
    std::unique_ptr<TDependency> top(
        TDependency::createDependencyFromObject(&flow, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
    ASSERT_EQ(graph.addObject(top.get(), nullptr), 0);
    if (graph.findNode(top.get()) != nullptr && graph.findNode(top.get())->getObject() == top.get())
        top.release();
    std::unique_ptr<TDependency> parent(
        TDependency::createDependencyFromObject(&flow, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
    for (TRepositObject* child : children) {
        std::unique_ptr<TDependency> record(
            TDependency::createDependencyFromObject(child, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
        ASSERT_EQ(graph.addObject(record.get(), parent.get()), 0);
        TGraphNode* node = graph.findNode(record.get());
        if (node != nullptr && node->getObject() == record.get()) record.release();
    }
}

}  // namespace

TEST(RevertOwner, ASessionInstancesOwnTaskHasOneOwnerAfterTheRevert) {
    const struct {
        const char* what;
        uint32_t type;
    } kinds[] = {{"workflow", TWorkflow::kWorkflow}, {"worklet", TWorkflow::kWorklet}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        OwnerRevertHost host;
        tasktest::TaskCache cache(&host);
        OwnerRevertManager manager(&cache);
        // The cache's reusable e-mail task.
        std::unique_ptr<TRepTask> shared(mailTask(&host, kSharedMail, u"shared", 1));
        cache.tasks[kSharedMail] = shared.get();

        auto live = wfcopykit::workflow(&host, 10, u"wf");
        live->setObjectType(kind.type);
        for (TRepTask* task : live->getTasks()) {
            task->setNew(0);
            task->setModified(0);
            cache.tasks[task->getObjectId()] = task;
        }
        // The session task: the workflow's, as its other reusable task.
        auto* sessionTask = new TSessionTask;
        sessionTask->changeReposit(&host);
        sessionTask->m_taskId = kSessionTask;
        sessionTask->m_taskType = 68;
        sessionTask->m_reusable = 1;
        sessionTask->m_subjectId = wfcopykit::kFolder;
        sessionTask->setName(QvUString(u"s"));
        sessionTask->setVersionNumber(1, 0);
        sessionTask->setNew(0);
        // Its source and target connection attributes, naming none.
        TRepObjectAttr* connections = nullptr;
        for (uint32_t id : {TSessionTask::kTargetConnectionAttr, TSessionTask::kSourceConnectionAttr}) {
            auto* node = new TRepObjectAttr;
            node->setObjectType(68);
            node->setAttrId(id);
            node->setNext(connections);
            connections = node;
        }
        sessionTask->setAttributeRoot(connections);
        live->add(sessionTask);
        cache.tasks[kSessionTask] = sessionTask;
        // The instance's own task, changed since it was saved.
        TRepTask* own = mailTask(&host, kOwnMail, u"mail_changed", 0);
        own->setModified(1);
        sessionInstance(*live, sessionTask, own, shared.get());
        live->setModified(1);
        addToGraph(manager.graph, *live, {live->getTasks()[0], live->getTasks()[1], sessionTask});

        TWorkflow* shape = live.get();
        int handedOver = 0;
        host.savedVersion = [&, shape] {
            ++handedOver;
            auto* saved = new TWorkflow(u"wf", 10);
            saved->setObjectType(kind.type);
            saved->changeReposit(&host);
            saved->setSubjectId(wfcopykit::kFolder);
            saved->setNew(0);
            saved->setFetched(1);
            saved->setLastSaved(QvUString(u"saved"));
            wfcopykit::instance(*saved, 1, u"first", shape->getTasks()[0]);
            wfcopykit::instance(*saved, 2, u"second", shape->getTasks()[1]);
            // Read with the saved version: its own copy of the instance's task, as stored.
            sessionInstance(*saved, sessionTask, mailTask(&host, kOwnMail, u"mail", 0), shared.get());
            return saved;
        };

        {
            RefAssertScope asserts;
            ASSERT_EQ(live->revert(&manager, 1), 0);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
        EXPECT_EQ(handedOver, 1);
        EXPECT_TRUE(manager.codes.empty());
        EXPECT_EQ(live->getLastSaved(), QvUString(u"saved"));
        TTaskInstance* instance = live->findInstanceById(3);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getTask(), sessionTask);
        TRepTask* runs = componentTask(instance, TComponentInstance::kSuccessEmail);
        ASSERT_NE(runs, nullptr);
        EXPECT_EQ(runs->getObjectId(), kOwnMail);
        EXPECT_EQ(runs->isReusable(), 0u);
        EXPECT_EQ(componentTask(instance, TComponentInstance::kFailureEmail), shared.get());
        // The workflow goes with its own task; the cache's stays.
        live.reset();
        EXPECT_EQ(shared->getName(), QvUString(u"shared"));
    }
}
