// A session instance's own choices in a worklet or workflow (a component run by a task of the
// folder's, or by a task of the instance's own) are kept with the flow, and a folder cache that
// starts empty reads the flow back with them; a stored flow that cannot be read is refused,
// naming what could not be read.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/host/hostkit.h"
#include "tests/support/xmlimport.h"

namespace {

constexpr uint32_t kWorklet = 70;
constexpr uint32_t kWorkflow = 71;
constexpr uint32_t kSession = 68;
constexpr int kWorkflowClient = 6;  // a client that exports workflows

// What the instance's overriding component runs.
enum class Runs {
    SharedCommand,  // the folder's reusable command task
    OwnCommand,     // a command task of the instance's own
    SharedEmail,    // the folder's reusable e-mail task, the flow's suspension e-mail as well
};

struct OverrideCase {
    const char* what;
    uint32_t flowKind;  // the worklet wl_orders, or the workflow wf_orders given a session run
    Runs runs;
};

// The instance's component of that type; null when it has none.
TComponentTaskInstance* componentOf(TSessionInstance& instance, uint32_t componentType) {
    for (TComponentInstance* component : instance.getComponents())
        if (component != nullptr && component->m_componentType == componentType)
            return dynamic_cast<TComponentTaskInstance*>(component);
    return nullptr;
}

// The sample folder, saved, with one flow's session instance running a task of the case's kind
// as its own choice, saved too.
class InstanceOverride {
  public:
    explicit InstanceOverride(const OverrideCase& c) : m_case(c) {}

    void build() {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, sample, why), 0) << why;
        host.setProjId(sample.folderId);
        TFolderCacheManager* cache = host.lastHeldCache();
        ASSERT_NE(cache, nullptr);

        const bool email = m_case.runs == Runs::SharedEmail;
        componentType = email ? TComponentInstance::kSuccessEmail : TComponentInstance::kPreSessionCommand;
        std::unique_ptr<TRepTask> made;
        if (email) {
            made = std::make_unique<TEmailTask>();
        } else {
            auto command = std::make_unique<TCommandTask>();
            command->addCommand(new TDescriptionValuePair(1, u"stage", u"touch /tmp/orders.ready"));
            made = std::move(command);
        }
        const bool shared = m_case.runs != Runs::OwnCommand;
        made->changeReposit(&host);
        ASSERT_EQ(made->initNewTask(), 1);
        taskName = email ? u"email_shared" : shared ? u"cmd_shared" : u"cmd_own";
        made->setName(taskName);
        made->setReusable(shared ? 1 : 0);
        made->setSubjectId(sample.folderId);
        made->setNew(1);
        TRepTask* task = made.get();
        if (shared) {
            ASSERT_EQ(made->assignIds(cache), 0);
            ASSERT_EQ(cache->addTask(made.get()), TFolderCacheManager::kAddHeld);
            made.release();
            save(*cache, "the folder's task");
        }

        TWorkflow* flow = nullptr;
        const QvUString flowName(m_case.flowKind == kWorklet ? u"wl_orders" : u"wf_orders");
        for (TRepositObject* object : sample.made)
            if (object->getObjectType() == m_case.flowKind && object->getDispName() == flowName)
                flow = dynamic_cast<TWorkflow*>(object);
        ASSERT_NE(flow, nullptr);
        ASSERT_EQ(cache->writeLock(flow), 1);
        TSessionInstance* runs = nullptr;
        for (TTaskInstance* instance : flow->getTaskInstances())
            if (auto* session = dynamic_cast<TSessionInstance*>(instance)) runs = session;
        if (runs == nullptr) runs = addSessionRun(*flow);
        ASSERT_NE(runs, nullptr);
        // A client holds the instance's own copies of the session's parts before it overrides one.
        if (runs->isFetched() == 0) runs->copyComponentsExtensionsFromSession();
        TComponentTaskInstance* component = componentOf(*runs, componentType);
        if (component == nullptr) {
            component = new TComponentTaskInstance;
            component->changeReposit(&host);
            component->m_componentType = componentType;
            component->m_objectType =
                email ? TComponentInstance::kEmailTaskType : TComponentInstance::kCommandTaskType;
            runs->addComponent(component);
        }
        ASSERT_EQ(component->setTask(task), 1);
        made.release();  // a task of the instance's own is the instance's from here on
        component->m_overrideScope |= TComponentInstance::kOverriddenInInstance;
        component->setModified(1);
        if (email) {
            flow->m_emailTask = task;
            flow->m_emailTaskId = task->getObjectId();
        }
        flow->setModified(1);
        save(*cache, "the flow");
        flowId = flow->getObjectId();
        instanceId = runs->getObjectId();
        taskId = task->getObjectId();
        ASSERT_NE(taskId, 0u);
    }

    // A run of the sample's session added to flow; null when the session is not found.
    TSessionInstance* addSessionRun(TWorkflow& flow) {
        TSessionTask* session = nullptr;
        for (TRepositObject* object : sample.made)
            if (object->getObjectType() == kSession) session = dynamic_cast<TSessionTask*>(object);
        if (session == nullptr) return nullptr;
        unsigned highest = 0;
        for (const TTaskInstance* instance : flow.getTaskInstances())
            if (instance != nullptr && instance->getObjectId() > highest) highest = instance->getObjectId();
        auto* instance = new TSessionInstance;
        instance->setObjectId(highest + 1);
        instance->setObjectType(kSession);
        instance->setWorkflow(&flow);
        instance->setTask(session);
        instance->setObjectName(flow.getUniqueInstanceName(session->getDispName()));
        instance->changeReposit(&host);
        flow.addTaskInstance(instance);
        return instance;
    }

    void save(TFolderCacheManager& cache, const char* what) {
        zostrstream log;
        ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << what << ": " << host.getAppErrorStr().toUtf8() << log.str().toUtf8();
    }

    const OverrideCase& m_case;
    NRTS registry;
    TRefRepository host{u"Overrides"};
    SampleFolder sample;
    uint32_t componentType = 0;
    QvUString taskName;
    unsigned flowId = 0, instanceId = 0, taskId = 0;
};

constexpr OverrideCase kCases[] = {
    {"a worklet's instance runs the folder's command", kWorklet, Runs::SharedCommand},
    {"a workflow's instance runs the folder's command", kWorkflow, Runs::SharedCommand},
    {"a worklet's instance mails with the worklet's suspension e-mail", kWorklet, Runs::SharedEmail},
    {"a workflow's instance mails with the workflow's suspension e-mail", kWorkflow, Runs::SharedEmail},
    {"a worklet's instance runs a command of its own", kWorklet, Runs::OwnCommand},
    {"a workflow's instance runs a command of its own", kWorkflow, Runs::OwnCommand},
};

// The flow's element as its export writes it: the text, or empty when it could not be written.
std::string exported(TRefRepository& host, TWorkflow* flow) {
    ximport::XmlDoc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    if (flow->exportXMLNode(&doc.root, context, nullptr) != 0) return {};
    return doc.text();
}

TEST(HostInstanceOverrides, AFreshCacheReadsTheFlowBackWithTheInstancesOwnChoice) {
    for (const OverrideCase& c : kCases) {
        SCOPED_TRACE(c.what);
        InstanceOverride setup(c);
        setup.build();
        if (::testing::Test::HasFatalFailure()) return;
        const RefAssertScope misuse;
        setup.host.setAppErrorStr(QvUString());
        TFolderCacheManager reader(&setup.host, setup.sample.folderId, 0);
        TWorkflow* flow = c.flowKind == kWorklet ? reader.getWorklet(setup.flowId, 0, 0, 0, 1, 1, 1)
                                                 : reader.getWorkflow(setup.flowId, 0, 0, 0, 1, 1, 1);
        ASSERT_NE(flow, nullptr) << setup.host.getAppErrorStr().toUtf8();
        auto* instance = dynamic_cast<TSessionInstance*>(flow->findInstanceById(setup.instanceId));
        ASSERT_NE(instance, nullptr);
        TComponentTaskInstance* component = componentOf(*instance, setup.componentType);
        ASSERT_NE(component, nullptr);
        EXPECT_NE(component->getOverrideScope() & TComponentInstance::kOverriddenInInstance, 0u);
        EXPECT_EQ(component->m_refObjectId, setup.taskId);
        const TRepTask* task = component->getTask();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->getObjectId(), setup.taskId);
        EXPECT_EQ(task->getName(), setup.taskName);
        if (c.runs == Runs::OwnCommand) {
            EXPECT_EQ(task->isReusable(), 0);
            ASSERT_NE(component->getValueDescs(), nullptr);
            EXPECT_EQ(component->getValueDescs()->entries(), 1u);
        } else {
            // A task of the folder's is the reader's, not a copy the flow would carry.
            EXPECT_EQ(task->isReusable(), 1);
            EXPECT_EQ(reader.getTask(setup.taskId, 0, 0, 0, 1, 1, 0), task);
        }
        EXPECT_NE(task->getVersionNumber(1), 0u);
        // Exported, the instance's choice carries its task's version, never none.
        const std::string document = exported(setup.host, flow);
        ASSERT_FALSE(document.empty());
        EXPECT_NE(document.find("NAME =\"" + setup.taskName.toUtf8() + "\""), std::string::npos) << document;
        EXPECT_EQ(document.find("VERSIONNUMBER =\"0\""), std::string::npos) << document;
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}

TEST(HostInstanceOverrides, TheFlowsExportNamesTheInstancesChoiceAndReleasesEveryObjectOnce) {
    // The saving cache's flow and one a fresh cache reads: each export cache lets go of what it
    // entered, and the flow still frees what is its own.
    for (const bool fresh : {false, true})
        for (const OverrideCase& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (fresh ? ", read fresh" : ", the saving cache's"));
            InstanceOverride setup(c);
            setup.build();
            if (::testing::Test::HasFatalFailure()) return;
            const RefAssertScope misuse;
            setup.host.setAppErrorStr(QvUString());
            std::string document;
            {
                std::unique_ptr<TFolderCacheManager> reader;
                TWorkflow* flow = nullptr;
                if (fresh) {
                    reader = std::make_unique<TFolderCacheManager>(&setup.host, setup.sample.folderId, 0);
                    flow = c.flowKind == kWorklet ? reader->getWorklet(setup.flowId, 0, 0, 0, 1, 1, 1)
                                                  : reader->getWorkflow(setup.flowId, 0, 0, 0, 1, 1, 1);
                } else {
                    for (TRepositObject* object : setup.sample.made)
                        if (object->getObjectType() == c.flowKind && object->getObjectId() == setup.flowId)
                            flow = dynamic_cast<TWorkflow*>(object);
                }
                ASSERT_NE(flow, nullptr) << setup.host.getAppErrorStr().toUtf8();
                exportedDocument(setup.host, flow, "instance_override", document, kWorkflowClient);
                if (::testing::Test::HasFatalFailure()) return;
            }
            EXPECT_NE(document.find("NAME =\"" + setup.taskName.toUtf8() + "\""), std::string::npos)
                << document;
            EXPECT_EQ(document.find("VERSIONNUMBER =\"0\""), std::string::npos) << document;
            EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
        }
}

TEST(HostInstanceOverrides, AStoredFlowThatCannotBeReadIsRefusedNamingIt) {
    const OverrideCase c{"a worklet's instance runs the folder's command", kWorklet, Runs::SharedCommand};
    InstanceOverride setup(c);
    setup.build();
    if (::testing::Test::HasFatalFailure()) return;
    // The stored worklet loses its last bytes.
    std::vector<char> bytes;
    ASSERT_EQ(setup.host.store().getArchive("task", setup.flowId, bytes, 0), 1);
    ASSERT_GT(bytes.size(), 16u);
    bytes.resize(bytes.size() - 8);
    ASSERT_EQ(setup.host.store().exec("UPDATE REF_ARCHIVE SET BODY = ? WHERE KIND = 'task' AND ID = ?",
                                      {bytes, int64_t{setup.flowId}}),
              0)
        << setup.host.store().lastError();
    setup.host.setAppErrorStr(QvUString());
    TFolderCacheManager reader(&setup.host, setup.sample.folderId, 0);
    EXPECT_EQ(reader.getWorklet(setup.flowId, 0, 0, 0, 1, 1, 1), nullptr);
    const std::string error = setup.host.getAppErrorStr().toUtf8();
    EXPECT_NE(error.find("fetchTask"), std::string::npos) << error;
    EXPECT_NE(error.find(std::to_string(setup.flowId)), std::string::npos) << error;
}

}  // namespace
