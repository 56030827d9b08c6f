// The WORKFLOW and WORKLET elements: what export writes and in which order, a document that
// survives export, import and export again, and what import refuses, warns about and leaves behind.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/export/ieutils.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// Each message text is its own number followed by one %s per argument, so a test can compare a
// whole message: 32274 with the arguments elsewhere and wf gives "32274 elsewhere wf". The lists
// are grouped by argument count, none to three. A message that a new case expects has to be in the
// list that matches its count, or its arguments do not show as the case writes them.
void wfxmlCatalogue() {
    tasktest::installCatalogue();
    for (int n : {32511}) qvSetMsgText(n, QvUString::format(u"%d", n));
    for (int n : {32247, 32248}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    for (int n : {32180, 32210, 32222, 32226, 32227, 32228, 32231, 32244, 32245, 32254, 32271, 32274, 32209,
                  32224, 32179})
        qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
    for (int n : {32232, 32264, 32229, 32230, 32223, 32246, 32241})
        qvSetMsgText(n, QvUString::format(u"%d %%s %%s %%s", n));
}

// Servers by id for the workflows of a test; the workflow finds its server here.
using WfxmlServers = std::map<uint32_t, std::unique_ptr<TRepServerInfo>>;

// The server is looked up on each call by the current server id, so setServerId takes effect at
// once. An id without an entry, such as 0, gives null. The map is borrowed and has to outlive the
// workflow; the fixture's member does, because the workflows are locals of the tests.
class WfxmlWorkflow : public TWorkflow {
  public:
    explicit WfxmlWorkflow(const WfxmlServers* servers) : m_servers(servers) {}
    TRepServerInfo* getServer() override {
        auto found = m_servers->find(getServerId());
        return found != m_servers->end() ? found->second.get() : nullptr;
    }

  private:
    const WfxmlServers* m_servers;
};

// The import folder cache: servers by name, and what it takes or refuses.
class WfxmlCache : public TImportFolderCache {
  public:
    using TImportFolderCache::TImportFolderCache;
    // The name is lowered before the look-up, so the keys of serverIds must be lower case
    // themselves: "Srv", "srv" and "SRV" all find the key "srv". The answer 0 stands for not
    // found.
    unsigned getServerId(const QvUString& name, int) override {
        auto found = serverIds.find(name.toLower().toUtf8());
        return found != serverIds.end() ? found->second : 0;
    }
    // A result of -1 makes the import treat the task as refused. The comparison with refuse is
    // exact, including case.
    int addTask(TRepTask* task) override { return refuse == task->getName().toUtf8() ? -1 : 0; }
    int addWorklet(TWorkflow* worklet) override { return refuse == worklet->getName().toUtf8() ? -1 : 0; }
    int addScheduler(TRepScheduler*) override { return 0; }
    using TImportFolderCache::getTaskId;
    // Knows a single task, "mail" of type 65, and answers with the id that SetUp gave it. Other
    // names or types give 0, which the import reports as a missing suspension e-mail.
    unsigned getTaskId(const QvUString& name, unsigned taskType, int) override {
        return taskType == 65 && name.toUtf8() == "mail" ? email.m_taskId : 0;
    }
    // Hands out the address of a member, so the caller gets the cache's own object and must not
    // free it.
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        return id == email.m_taskId ? &email : nullptr;
    }
    using TImportFolderCache::getSchedulerId;
    // Goes with getScheduler below: the id 31 answered here is the one that call turns into the
    // object. SetUp sets the same number as the scheduler's m_objectId, so all three places have
    // to change together.
    unsigned getSchedulerId(const QvUString& name, int) override {
        return name.toUtf8() == "nightly" ? 31 : 0;
    }
    // The folder's reusable scheduler, held here as a cache holds it.
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return id == 31 ? &nightly : nullptr;
    }
    TEmailTask email;
    TRepScheduler nightly;
    // Keys are lower-case server names, values the ids that a workflow then finds in the fixture's
    // servers map.
    std::map<std::string, unsigned> serverIds;
    // The name of the task or worklet to turn away; the case table sets it to "refused" before
    // each import.
    std::string refuse;
};

// Plays the part of the importer for one workflow element, in three stages that need this order:
// build the object from its attributes, feed it its children, then complete it. The base class
// collects the errors, warnings and the failed flag that the tests look at.
class WfxmlImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // The workflow's element, its children through handleElement, then its completion.
    int read(const TXMLNode& node, TWorkflow& workflow) {
        // The first context carries no object, since the workflow is not yet built from the
        // element; the one made for the completion below carries the workflow.
        auto context = makeContext(node, nullptr);
        const int built = workflow.constructUsing(context.get());
        // Errors are merged with |= so that a later stage without error cannot wipe out an earlier
        // one.
        failed |= context->getError();
        // Anything but 1 means the element was not built, so its children are not read.
        if (built != 1) return built;
        readChildren(node, &workflow, false);
        // The completion is skipped once a child has failed, and the result becomes 0 although the
        // workflow itself was built. What the children left in the workflow stays there for the
        // caller to inspect.
        if (failed) return 0;
        auto post = makeContext(node, &workflow);
        // An error in this last stage shows in failed only: built is still returned as 1, so a
        // caller has to check both.
        workflow.onPostCreate(0, post.get());
        failed |= post->getError();
        return built;
    }
};

class WorkflowXml : public ::testing::Test {
  protected:
    // Prepares both sides of the name and id look-ups. Export goes from id 7 to the name "Srv"
    // through servers, import goes from the name back to id 7 through the cache, and the round
    // trip works only while the two agree.
    void SetUp() override {
        wfxmlCatalogue();
        auto server = std::make_unique<TRepServerInfo>();
        server->setServerName(QvUString(u"Srv"));
        servers[7] = std::move(server);
        cache.serverIds["srv"] = 7;
        cache.email.m_taskId = 23;
        // The scheduler and the task of the cache are plain members, so they are filled in here
        // instead of being read from a repository.
        cache.nightly.changeReposit(&host);
        cache.nightly.setName(QvUString(u"nightly"));
        cache.nightly.m_objectId = 31;
        cache.nightly.m_runOptions = kRunOnDemand;  // a complete one: run on demand
        // A workflow's save and log settings are attributes 1 to 10, which its validation reads.
        if (TRepObjectType* type = host.getObjectType(71)) {
            delete type->getFirstAttr();
            type->setFirstAttr(tasktest::workflowAttributeTree());
        }
    }

    // A workflow with its own scheduler, a start and a command task with one instance each joined
    // by a link, a user-defined and the built-in variables, an event, and every flag set.
    std::unique_ptr<WfxmlWorkflow> sample() {
        // The order of the steps below matters: the instances come before the link that joins
        // them, and the default variables are set up when the instances are in place, because a
        // built-in variable such as $run.Status belongs to an instance.
        auto flow = std::make_unique<WfxmlWorkflow>(&servers);
        flow->changeReposit(&host);
        flow->setName(QvUString(u"wf_load"));
        flow->setDescription(QvUString(u"loads"));
        flow->m_taskId = 9;
        flow->setFetched(1);
        flow->setServerId(7);
        // New objects are numbered 1 on import: so is this one.
        flow->setVersionNumber(1, 1);
        flow->setWorkflowFlags(TWorkflow::kSuspendOnError | TWorkflow::kRunOnServer);
        // This alone makes ISSERVICE come out as YES; ISRUNNABLESERVICE stays NO, so the export
        // test can tell the two attributes apart.
        flow->setService(1);
        auto* scheduler = new TRepScheduler;
        scheduler->setName(QvUString(u"own"));
        // Not reusable, so export writes the scheduler as a child of the workflow and does not
        // merely name it.
        scheduler->m_reusable = 0;
        scheduler->m_objectId = 3;
        scheduler->m_versionNumber = 1;
        scheduler->m_runOptions = kRunOnDemand;
        flow->m_scheduler = scheduler;
        // The workflow keeps the scheduler twice, as a pointer and as an id, and the id has to be
        // the scheduler's own m_objectId, 3 here.
        flow->m_schedulerId = 3;
        TTaskInstance* start = place<TStartWorkflowInstance>(*flow, 1, u"start", CLASSID_TStartWorkflowTask);
        TTaskInstance* command = place<TCommandInstance>(*flow, 2, u"run", CLASSID_TCommandTask);
        // A link is held as two halves with the same pair of instance ids, 1 to 2: one half hangs
        // on the instance it leaves, the other on the instance it enters. pairWith makes them
        // twins, and each is then added to its own instance. The condition is put on the leaving
        // half before the pairing.
        auto* leaving = new TTaskDependency(1, 2, start);
        auto* entering = new TTaskDependency(1, 2, command);
        leaving->setCondition(new TWorkflowExpr(QvUString(u"$start.Status = SUCCEEDED")));
        leaving->pairWith(entering);
        start->addDependency(leaving);
        command->addDependency(entering);
        // The user-defined variable, which an import has to keep, in contrast to the built-in ones
        // that are dropped and made anew.
        auto* variable = new TWorkflowVariable(1, QvUString(u"count"));
        variable->setDataType(4);
        variable->setOwner(flow.get());
        flow->addVariable(variable);
        flow->setupDefaultVariables();
        auto* event = new TWorkflowEvent(5, QvUString(u"done"));
        flow->addEvent(event);
        flow->setAttributes();
        return flow;
    }
    // Adds a non-reusable task and one instance of it to the flow, both under the same name, and
    // returns the instance so that links can be hung on it. The id is that of the instance, which
    // the links refer to; the task gets its own from assignIds.
    template <class Instance>
    TTaskInstance* place(TWorkflow& flow, uint32_t id, const char16_t* name, unsigned short taskClass) {
        std::unique_ptr<TRepTask> task = tasktest::makeTask(taskClass, &host);
        task->setName(QvUString(name));
        task->m_reusable = 0;
        // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
        EXPECT_EQ(task->assignIds(nullptr), 0);
        // The unique_ptr gives the task up before the flow receives the raw pointer, so it is not
        // freed when this function returns; the same pointer then links the instance to its task.
        TRepTask* kept = task.release();
        flow.add(kept);
        auto* instance = new Instance;
        instance->changeReposit(&host);
        instance->setObjectId(id);
        instance->setObjectName(QvUString(name));
        instance->setTask(kept);
        instance->setWorkflow(&flow);
        instance->setAttributes();
        flow.add(instance);
        return instance;
    }
    // Writes the workflow as a child of the document's root and returns the export's status, 0 for
    // success. The graph is needed only where the parent of a worklet is to be found, and is null
    // otherwise.
    int exportTo(TWorkflow& flow, XmlDoc& doc, TDepGraph* graph = nullptr) {
        TXMLExportContext context(&host, nullptr, graph, nullptr);
        return flow.exportXMLNode(&doc.root, context, nullptr);
    }
    // The names of node's children with runs of one name kept once.
    static std::vector<std::string> childKinds(const TXMLNode& node) {
        // Only neighbours are merged: TASK, TASK, TASKINSTANCE gives two entries, but TASK,
        // TASKINSTANCE, TASK gives three. A kind that turns up again out of its place therefore
        // shows in the result.
        std::vector<std::string> kinds;
        for (const std::string& name : XmlDoc::childNames(node))
            if (kinds.empty() || kinds.back() != name) kinds.push_back(name);
        return kinds;
    }

    // The members are built in the order of their declaration, and target and cache take the
    // address of host, cache that of target as well. Host has to stay first and cache after
    // target; on the way out they are destroyed in reverse.
    tasktest::TaskHost host;
    tasktest::TaskCache target{&host};
    WfxmlCache cache{&host, &target};
    WfxmlServers servers;
};

TEST_F(WorkflowXml, AttributesAndChildrenComeInTheirOrderWithTheFlagsAfterTheChildren) {
    auto flow = sample();
    // What is deleted is not written: an instance, its task's other instance, a variable.
    TTaskInstance* gone = place<TCommandInstance>(*flow, 3, u"gone", CLASSID_TCommandTask);
    // The deleted instance remains in the workflow's list, so this checks that export itself
    // passes over it.
    gone->setDeleted(1);
    auto* dropped = new TWorkflowVariable(9, QvUString(u"dropped"));
    dropped->setDataType(4);
    dropped->setDeleted(1);
    flow->addVariable(dropped);
    XmlDoc doc(u"FOLDER");
    ASSERT_EQ(exportTo(*flow, doc), 0);
    const TXMLNode node = doc.first();
    EXPECT_EQ(QvUString(node.getName()).toUtf8(), "WORKFLOW");
    // The whole list is compared, so an additional attribute fails the test just as a missing or
    // misplaced one does.
    EXPECT_EQ(
        XmlDoc::attrNames(node),
        (std::vector<std::string>{"NAME", "DESCRIPTION", "SERVERNAME", "SCHEDULERNAME", "REUSABLE_SCHEDULER",
                                  "ISENABLED", "ISVALID", "VERSIONNUMBER", "SUSPEND_ON_ERROR",
                                  "TASKS_MUST_RUN_ON_SERVER", "ISSERVICE", "ISRUNNABLESERVICE"}));
    EXPECT_EQ(XmlDoc::attr(node, u"SERVERNAME"), "Srv");
    EXPECT_EQ(XmlDoc::attr(node, u"REUSABLE_SCHEDULER"), "NO");
    EXPECT_EQ(XmlDoc::attr(node, u"SUSPEND_ON_ERROR"), "YES");
    EXPECT_EQ(XmlDoc::attr(node, u"TASKS_MUST_RUN_ON_SERVER"), "YES");
    EXPECT_EQ(XmlDoc::attr(node, u"ISSERVICE"), "YES");
    EXPECT_EQ(XmlDoc::attr(node, u"ISRUNNABLESERVICE"), "NO");
    const std::vector<std::string> kinds = childKinds(node);
    // Guards the begin() + 6 below, which would run past the end of a shorter list. Kinds that
    // follow the first six are left unchecked.
    ASSERT_GE(kinds.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 6),
              (std::vector<std::string>{"SCHEDULER", "TASK", "TASKINSTANCE", "WORKFLOWLINK",
                                        "WORKFLOWVARIABLE", "WORKFLOWEVENT"}));
    const std::vector<std::string> children = XmlDoc::childNames(node);
    size_t instances = 0, variables = 0;
    for (const std::string& name : children) {
        instances += name == "TASKINSTANCE";
        variables += name == "WORKFLOWVARIABLE";
    }
    // Three instances were placed and one was deleted.
    EXPECT_EQ(instances, 2u);
    // Looks for the first link by position, since the number of tasks and instances ahead of it is
    // not the subject here. Without a link the index ends at size(), which the ASSERT catches
    // before child() is called.
    size_t first = 0;
    while (first < children.size() && children[first] != "WORKFLOWLINK") ++first;
    ASSERT_LT(first, children.size());
    const TXMLNode link = XmlDoc::child(node, first);
    EXPECT_EQ(XmlDoc::attrNames(link), (std::vector<std::string>{"FROMTASK", "TOTASK", "CONDITION"}));
    EXPECT_EQ(XmlDoc::attr(link, u"FROMTASK"), "start");
    EXPECT_EQ(XmlDoc::attr(link, u"TOTASK"), "run");
    EXPECT_EQ(XmlDoc::attr(link, u"CONDITION"), "$start.Status = SUCCEEDED");
    // The expected number is counted from the workflow, because the built-in variables add to the
    // one defined by sample(). The deleted "dropped" does not count.
    size_t live = 0;
    for (const TWorkflowVariable* v : flow->getVariables()) live += v->isDeleted() ? 0 : 1;
    EXPECT_EQ(variables, live);

    // A reusable scheduler is named, never written; without a server no SERVERNAME.
    flow->m_scheduler->m_reusable = 1;
    // Id 0 has no entry in servers, so getServer returns null and the attribute is left out, not
    // written empty.
    flow->setServerId(0);
    XmlDoc named(u"FOLDER");
    ASSERT_EQ(exportTo(*flow, named), 0);
    EXPECT_EQ(XmlDoc::attr(named.first(), u"REUSABLE_SCHEDULER"), "YES");
    EXPECT_EQ(XmlDoc::attr(named.first(), u"SERVERNAME"), "<absent>");
    // With the scheduler only named, the SCHEDULER child that led the list before is gone and the
    // tasks come first.
    EXPECT_EQ(XmlDoc::childNames(named.first()).front(), "TASK");
}

TEST_F(WorkflowXml, AWorkletCarriesItsParentOnlyUnderAFolderAndNoWorkflowSettings) {
    TDepGraph graph;
    // The graph supplies the parent. The record's 41 and 12 match the worklet's m_subjectId and
    // m_taskId further down, its path gives PARENT and its parent type 71 comes out as WORKFLOW.
    auto* anchor = new TExportDep(41, 71, 1, 1);
    ASSERT_EQ(graph.addObject(anchor, nullptr), 0);
    auto* record = new TExportDep(41, 70, 12, 0);
    ASSERT_EQ(graph.addObject(record, anchor), 0);
    record->setNRPath(QvUString(u"wf_load"));
    record->setNRParentType(71);
    struct Case {
        int reusable;
        const char16_t* root;
        const char* parent;
        const char* parentType;
    };
    // PARENT needs two things at once, a worklet that is not reusable and a FOLDER as the
    // enclosing element. The first case has both; the second changes only the enclosing element
    // and the third only the reusable flag.
    for (const Case& c :
         {Case{0, u"FOLDER", "wf_load", "WORKFLOW"}, Case{0, u"WORKFLOW", "<absent>", "<absent>"},
          Case{1, u"FOLDER", "<absent>", "<absent>"}}) {
        SCOPED_TRACE(c.reusable);
        WfxmlWorkflow worklet(&servers);
        worklet.changeReposit(&host);
        worklet.setObjectType(TWorkflow::kWorklet);
        worklet.setName(QvUString(u"wl"));
        worklet.m_taskId = 12;
        worklet.m_subjectId = 41;
        worklet.m_reusable = c.reusable;
        worklet.setFetched(1);
        // A server is set on purpose: SERVERNAME has to be absent because this is a worklet, not
        // because there is nothing to write.
        worklet.setServerId(7);
        XmlDoc doc(c.root);
        ASSERT_EQ(exportTo(worklet, doc, &graph), 0);
        const TXMLNode node = doc.first();
        EXPECT_EQ(QvUString(node.getName()).toUtf8(), "WORKLET");
        EXPECT_EQ(XmlDoc::attr(node, u"PARENT"), c.parent);
        EXPECT_EQ(XmlDoc::attr(node, u"PARENT_TYPE"), c.parentType);
        EXPECT_EQ(XmlDoc::attr(node, u"REUSABLE"), c.reusable ? "YES" : "NO");
        // These attributes belong to a workflow, and the sample's export shows each of them there.
        for (const char16_t* absent : {u"SERVERNAME", u"ISENABLED", u"SUSPEND_ON_ERROR", u"ISSERVICE"})
            EXPECT_EQ(XmlDoc::attr(node, absent), "<absent>");
    }
}

TEST_F(WorkflowXml, ExportImportExportGivesTheSameDocument) {
    auto flow = sample();
    XmlDoc first(u"FOLDER");
    ASSERT_EQ(exportTo(*flow, first), 0);

    // Starts without a name or contents, so whatever the second export writes has come through the
    // document or was made by the import.
    WfxmlWorkflow imported(&servers);
    WfxmlImport reader(&host, &cache, false);
    // The result 1 does not rule out an error in the completion, hence the separate check of
    // failed.
    ASSERT_EQ(reader.read(first.first(), imported), 1);
    EXPECT_EQ(reader.failed, 0) << (reader.errors.empty() ? "" : reader.errors.front());
    EXPECT_TRUE(reader.warnings.empty()) << (reader.warnings.empty() ? "" : reader.warnings.front());
    EXPECT_EQ(imported.isFetched(), 1);
    EXPECT_EQ(imported.getServerId(), 7u);
    // The link's halves share one condition, numbered by the workflow.
    ASSERT_EQ(imported.getTaskInstances().entries(), 2u);
    // Instances keep the order of the document, so index 1 is "run", the instance that the link
    // enters, and its single dependency is the entering half.
    const TTaskInstance* to = imported.getTaskInstances()[1];
    ASSERT_EQ(to->getDependencies().entries(), 1u);
    const TTaskDependency* half = to->getDependencies()[0];
    ASSERT_NE(half->getTwin(), nullptr);
    EXPECT_EQ(half->getCondition(), half->getTwin()->getCondition());
    // Id 0 would mean that the shared condition was not numbered.
    EXPECT_NE(half->getCondition()->getConditionId(), 0u);
    // The built-in variables were dropped on reading and made again.
    EXPECT_EQ(imported.getVariables().entries(), flow->getVariables().entries());

    XmlDoc second(u"FOLDER");
    ASSERT_EQ(exportTo(imported, second), 0);
    // Compares the complete text, so lost data, changed values and a changed order all show up
    // here.
    EXPECT_EQ(second.text(), first.text());
}

// A document to import: a start and a command task with one instance each (an instance of a
// non-reusable task carries the task's name), changed by the case.
struct WfxmlCase {
    // Appears in the trace of a failing check, which is how a row of the table is recognised.
    const char* name;
    // Edits the document of wfxmlBase before it is read, by changing attributes of the WORKFLOW
    // element or adding children after the existing ones.
    std::function<void(TXMLNode&)> change;
    std::string error;    // the first error, empty for none
    std::string warning;  // the first warning, empty for none
    // Looks at the workflow after the import, also after a failed one; may be null when the
    // message says enough.
    std::function<void(const TWorkflow&)> check;
};

// The unchanged document is meant to import without error or warning, so a message in a case comes
// from its change. The returned node belongs to doc, which has to stay alive while the node is
// used.
TXMLNode wfxmlBase(XmlDoc& doc) {
    TXMLNode flow = XmlDoc::add(doc.root, u"WORKFLOW", {{u"NAME", u"wf"}, {u"SERVERNAME", u"srv"}});
    XmlDoc::add(flow, u"TASK", {{u"NAME", u"start"}, {u"TYPE", u"Start"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(flow, u"TASK", {{u"NAME", u"cmd"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(
        flow, u"TASKINSTANCE",
        {{u"NAME", u"start"}, {u"TASKTYPE", u"Start"}, {u"TASKNAME", u"start"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(flow, u"TASKINSTANCE",
                {{u"NAME", u"cmd"}, {u"TASKTYPE", u"Command"}, {u"TASKNAME", u"cmd"}, {u"REUSABLE", u"NO"}});
    return flow;
}

TEST_F(WorkflowXml, ImportRefusesWarnsAndLeavesNothingDangling) {
    const WfxmlCase cases[] = {
        {"no server: invalid and silent",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SERVERNAME"), QvUString()); }, "", "",
         [](const TWorkflow& w) {
             // An empty name is handled unlike an unknown one: both leave the workflow invalid,
             // but only the unknown name in the next case gives a warning.
             EXPECT_EQ(w.getServerId(), 0u);
             EXPECT_EQ(w.isValid(), 0);
         }},
        {"unknown server",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SERVERNAME"), QvUString(u"elsewhere")); }, "",
         "32274 elsewhere wf", [](const TWorkflow& w) { EXPECT_EQ(w.isValid(), 0); }},
        {"server name in another case",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SERVERNAME"), QvUString(u"SRV")); }, "", "",
         [](const TWorkflow& w) { EXPECT_EQ(w.getServerId(), 7u); }},
        {"suspend on error NO leaves the flag",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SUSPEND_ON_ERROR"), QvUString(u"NO")); }, "", "",
         [](const TWorkflow& w) { EXPECT_EQ(w.getWorkflowFlags() & TWorkflow::kSuspendOnError, 1u); }},
        {"task names differing in case",
         [](TXMLNode& f) {
             // "CMD" collides with the "cmd" of the base document, since names are compared
             // without regard to case. The message repeats the newcomer's spelling.
             XmlDoc::add(f, u"TASK", {{u"NAME", u"CMD"}, {u"TYPE", u"Command"}});
         },
         "32210 CMD TASK", "", nullptr},
        {"a session as a TASK",
         [](TXMLNode& f) {
             XmlDoc::add(f, u"TASK", {{u"NAME", u"s"}, {u"TYPE", u"Session"}});
         },
         "32180 Session s", "", nullptr},
        {"a reusable TASK child",
         [](TXMLNode& f) {
             // A workflow accepts as children only tasks of its own; the reusable one is refused
             // and the two tasks of the base document remain.
             XmlDoc::add(f, u"TASK", {{u"NAME", u"r"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"YES"}});
         },
         "32232 r wf TASK", "", [](const TWorkflow& w) { EXPECT_EQ(w.getTasks().entries(), 2u); }},
        {"each TASK child is held once, by its instance, also after instances were read",
         [](TXMLNode& f) {
             XmlDoc::add(f, u"TASK", {{u"NAME", u"third"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"NO"}});
             // TASKNAME is spelled "THIRD" while the task is "third": the instance still finds its
             // task, and its own name stays as written.
             XmlDoc::add(f, u"TASKINSTANCE",
                         {{u"NAME", u"third"},
                          {u"TASKTYPE", u"Command"},
                          {u"TASKNAME", u"THIRD"},
                          {u"REUSABLE", u"NO"}});
         },
         "", "",
         [](const TWorkflow& w) {
             // These two are fatal checks because the loop below indexes both lists up to 2.
             // Pairing by index works since tasks and instances stand in the same order in the
             // document.
             ASSERT_EQ(w.getTasks().entries(), 3u);
             ASSERT_EQ(w.getTaskInstances().entries(), 3u);
             for (size_t i = 0; i < 3; ++i)
                 EXPECT_EQ(w.getTaskInstances()[i]->getTask(), w.getTasks()[i]) << i;
             EXPECT_EQ(w.getTaskInstances()[2]->getObjectName().toUtf8(), "third");
         }},
        {"a task the folder cache refuses",
         [](TXMLNode& f) {
             // The name is the one that the loop below puts into cache.refuse, so addTask returns
             // -1. The refused task must not remain in the workflow's list.
             XmlDoc::add(f, u"TASK", {{u"NAME", u"refused"}, {u"TYPE", u"Command"}});
         },
         "32222 refused Command", "", [](const TWorkflow& w) { EXPECT_EQ(w.getTasks().entries(), 2u); }},
        {"a second link between the same instances",
         [](TXMLNode& f) {
             // The first link is accepted. The second has another spelling and a condition, yet
             // counts as the same link because it joins the same two instances.
             XmlDoc::add(f, u"WORKFLOWLINK", {{u"FROMTASK", u"start"}, {u"TOTASK", u"cmd"}});
             XmlDoc::add(f, u"WORKFLOWLINK",
                         {{u"FROMTASK", u"START"}, {u"TOTASK", u"cmd"}, {u"CONDITION", u"1"}});
         },
         "32264 START cmd wf", "", nullptr},
        {"a link to no instance",
         [](TXMLNode& f) {
             XmlDoc::add(f, u"WORKFLOWLINK", {{u"FROMTASK", u"start"}, {u"TOTASK", u"nowhere"}});
         },
         "32245 nowhere wf", "", nullptr},
        {"two instances of one non-reusable task",
         [](TXMLNode& f) {
             // The base document already has an instance of "cmd", and a task that is not reusable
             // may have just one.
             XmlDoc::add(
                 f, u"TASKINSTANCE",
                 {{u"NAME", u"c2"}, {u"TASKTYPE", u"Command"}, {u"TASKNAME", u"cmd"}, {u"REUSABLE", u"NO"}});
         },
         "32247 cmd", "", nullptr},
        {"a non-reusable task without instance",
         [](TXMLNode& f) {
             // This can be decided only when all children have been read, since an instance may
             // follow its task at a distance.
             XmlDoc::add(f, u"TASK", {{u"NAME", u"idle"}, {u"TYPE", u"Command"}});
         },
         "32248 idle", "", nullptr},
        {"a built-in variable is dropped and made again",
         [](TXMLNode& f) {
             XmlDoc::add(f, u"WORKFLOWVARIABLE",
                         {{u"NAME", u"$cmd.Status"}, {u"USERDEFINED", u"NO"}, {u"DATATYPE", u"integer"}});
         },
         "", "",
         [](const TWorkflow& w) {
             // Exactly one is expected: two would mean that the variable read from the document
             // was kept beside the new one, and none that it was dropped without being made again.
             size_t status = 0;
             for (const TWorkflowVariable* v : w.getVariables())
                 status += v->isBuiltIn() && v->m_taskInstanceName == QvUString(u"cmd") &&
                           v->getName().equalsIgnoreCase(QvUString(u"Status"));
             EXPECT_EQ(status, 1u);
         }},
        {"a built-in variable of no instance",
         [](TXMLNode& f) {
             // The name is taken apart at the dot, and the part after the $ has to name an
             // instance. No instance is called c9, so the message carries "c9" and "Status"
             // separately.
             XmlDoc::add(f, u"WORKFLOWVARIABLE",
                         {{u"NAME", u"$c9.Status"}, {u"USERDEFINED", u"NO"}, {u"DATATYPE", u"integer"}});
         },
         "32229 c9 Status wf", "", nullptr},
        {"a SCHEDULER without SCHEDULERNAME",
         [](TXMLNode& f) {
             TXMLNode s = XmlDoc::add(f, u"SCHEDULER", {{u"NAME", u"own"}, {u"REUSABLE", u"NO"}});
             // The schedule information keeps the scheduler itself complete, so that the missing
             // SCHEDULERNAME is the sole error.
             XmlDoc::add(s, u"SCHEDULEINFO", {{u"SCHEDULETYPE", u"ONDEMAND"}});
         },
         "32254 wf own", "", [](const TWorkflow& w) { EXPECT_EQ(w.m_scheduler, nullptr); }},
        {"a SCHEDULER of another name",
         [](TXMLNode& f) {
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"own"));
             TXMLNode s = XmlDoc::add(f, u"SCHEDULER", {{u"NAME", u"other"}, {u"REUSABLE", u"NO"}});
             XmlDoc::add(s, u"SCHEDULEINFO", {{u"SCHEDULETYPE", u"ONDEMAND"}});
         },
         "32223 wf own other", "",
         [](const TWorkflow& w) {
             // Pointer and id must both be cleared; an id left behind would refer to a scheduler
             // that the workflow does not hold.
             EXPECT_EQ(w.m_scheduler, nullptr);
             EXPECT_EQ(w.m_schedulerId, 0u);
         }},
        {"the SCHEDULER named in another case",
         [](TXMLNode& f) {
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"own"));
             TXMLNode s = XmlDoc::add(f, u"SCHEDULER", {{u"NAME", u"OWN"}, {u"REUSABLE", u"NO"}});
             XmlDoc::add(s, u"SCHEDULEINFO", {{u"SCHEDULETYPE", u"ONDEMAND"}});
         },
         "", "",
         [](const TWorkflow& w) {
             ASSERT_NE(w.m_scheduler, nullptr);
             EXPECT_EQ(w.m_scheduler->getName().toUtf8(), "OWN");
             // The workflow's id is taken from the scheduler that was read, which keeps its own
             // spelling "OWN" even though the attribute says "own".
             EXPECT_EQ(w.m_schedulerId, w.m_scheduler->getObjectId());
             EXPECT_NE(w.m_schedulerId, 0u);
         }},
        {"a second SCHEDULER of its own is refused, the first kept",
         [](TXMLNode& f) {
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"own"));
             // Both children have the expected name, so it is their number that is refused. The
             // different schedule types let the check below tell which of them was kept.
             for (const char16_t* type : {u"ONDEMAND", u"CONTINUOUS"}) {
                 TXMLNode s = XmlDoc::add(f, u"SCHEDULER", {{u"NAME", u"own"}, {u"REUSABLE", u"NO"}});
                 XmlDoc::add(s, u"SCHEDULEINFO", {{u"SCHEDULETYPE", type}});
             }
         },
         "32246 SCHEDULER Workflow wf", "",
         [](const TWorkflow& w) {
             ASSERT_NE(w.m_scheduler, nullptr);
             // The run options are those of ONDEMAND, the first child; the CONTINUOUS of the
             // second must not have replaced them.
             EXPECT_EQ(w.m_scheduler->m_runOptions, 0x1u);
             EXPECT_EQ(w.m_schedulerId, w.m_scheduler->getObjectId());
         }},
        {"the folder's reusable scheduler named as the workflow's own",
         [](TXMLNode& f) {
             // The folder does have "nightly", but as a reusable scheduler. Asking for it with
             // REUSABLE_SCHEDULER set to NO gives the same error as a name that the folder lacks.
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"nightly"));
             f.setAttribute(QvUString(u"REUSABLE_SCHEDULER"), QvUString(u"NO"));
         },
         "32241 nightly wf Workflow", "",
         // The stand-in made for the SCHEDULER child is freed with the refusal: a cache that lets the
         // failed workflow go takes its scheduler for one of its own and would not free it.
         [](const TWorkflow& w) {
             EXPECT_EQ(w.m_scheduler, nullptr);
             EXPECT_EQ(w.m_schedulerId, 0u);
         }},
        {"a repeated event",
         [](TXMLNode& f) {
             // Event names too are compared without regard to case: "done" stays and "DONE" is
             // refused.
             XmlDoc::add(f, u"WORKFLOWEVENT", {{u"NAME", u"done"}});
             XmlDoc::add(f, u"WORKFLOWEVENT", {{u"NAME", u"DONE"}});
         },
         "32271 DONE wf", "", [](const TWorkflow& w) { EXPECT_EQ(w.getEvents().entries(), 1u); }},
        {"the suspension e-mail found by name",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SUSPENSION_EMAIL"), QvUString(u"mail")); }, "", "",
         [](const TWorkflow& w) { EXPECT_EQ(w.m_emailTaskId, 23u); }},
        {"a suspension e-mail of no task",
         [](TXMLNode& f) { f.setAttribute(QvUString(u"SUSPENSION_EMAIL"), QvUString(u"post")); },
         "32209 post wf", "", [](const TWorkflow& w) { EXPECT_EQ(w.m_emailTaskId, 0u); }},
        {"a reusable scheduler is the folder's own, and keeps its id when ids are assigned",
         [](TXMLNode& f) {
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"nightly"));
             f.setAttribute(QvUString(u"REUSABLE_SCHEDULER"), QvUString(u"yes"));
         },
         "", "",
         [this](const TWorkflow& w) {
             EXPECT_EQ(w.m_schedulerId, 31u);
             // The workflow points at the cache's own object and not at a copy, so the workflow
             // must not free it.
             EXPECT_EQ(w.m_scheduler, &cache.nightly);
             // Ids are assigned again before the workflow is saved.
             auto& saved = const_cast<TWorkflow&>(w);
             // A scheduler of the folder must not be renumbered along with the workflow's own
             // parts, or the workflow would lose its reference to it. The cast is sound because
             // the workflow in the loop below is not const.
             EXPECT_EQ(saved.assignIds(&target), 0);
             EXPECT_EQ(saved.m_schedulerId, 31u);
         }},
        {"a reusable scheduler the folder does not have",
         [](TXMLNode& f) {
             // getSchedulerId answers 0 for this name, so there is nothing to refer to and the
             // workflow's id stays 0.
             f.setAttribute(QvUString(u"SCHEDULERNAME"), QvUString(u"weekly"));
             f.setAttribute(QvUString(u"REUSABLE_SCHEDULER"), QvUString(u"yes"));
         },
         "32241 weekly wf Workflow", "", [](const TWorkflow& w) { EXPECT_EQ(w.m_schedulerId, 0u); }},
        {"an unknown child",
         [](TXMLNode& f) {
             XmlDoc::add(f, u"SOURCE", {{u"NAME", u"x"}});
         },
         "32244 SOURCE Workflow", "", nullptr},
    };
    // Each row gets its own document, workflow and reader, so the objects and messages of one case
    // do not reach the next. The cache is shared by all rows.
    for (const WfxmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        cache.refuse = "refused";
        XmlDoc doc(u"FOLDER");
        TXMLNode node = wfxmlBase(doc);
        c.change(node);
        WfxmlWorkflow imported(&servers);
        // Set beforehand for the case with SUSPEND_ON_ERROR="NO": it shows that NO does not clear
        // a flag that is already on, which a flag that was off could not show.
        imported.setWorkflowFlags(TWorkflow::kSuspendOnError);
        WfxmlImport reader(&host, &cache, false);
        // The result is ignored, because the rows fail at different stages; failed and the
        // collected messages are what counts.
        reader.read(node, imported);
        EXPECT_EQ(reader.errors.empty() ? std::string() : reader.errors.front(), c.error)
            << ::testing::PrintToString(reader.errors) << reader.log.str().toUtf8();
        // Ties the flag to the message in both directions: an error has to set it, and a case with
        // just a warning must leave it at 0.
        EXPECT_EQ(reader.failed != 0, !c.error.empty());
        EXPECT_EQ(reader.warnings.empty() ? std::string() : reader.warnings.front(), c.warning);
        if (c.check) c.check(imported);
        // Whatever was refused, the workflow's children point at live objects only.
        for (const TTaskInstance* instance : imported.getTaskInstances())
            EXPECT_TRUE(imported.getTasks().contains(instance->getTask()));
    }
}

TEST_F(WorkflowXml, ADescriptionIsCutAt1999CharactersWithAWarning) {
    // The two lengths on either side of the limit: 1999 characters pass untouched and without a
    // warning, 2000 lose one character and give one warning. The import succeeds both times.
    for (size_t length : {size_t(1999), size_t(2000)}) {
        SCOPED_TRACE(length);
        XmlDoc doc(u"FOLDER");
        TXMLNode node = wfxmlBase(doc);
        node.setAttribute(QvUString(u"DESCRIPTION"), QvUString(std::u16string(length, u'd').c_str()));
        WfxmlWorkflow imported(&servers);
        WfxmlImport reader(&host, &cache, false);
        EXPECT_EQ(reader.read(node, imported), 1);
        EXPECT_EQ(imported.getDescription().length(), 1999u);
        EXPECT_EQ(reader.warnings.size(), length > 1999 ? 1u : 0u);
    }
}

TEST_F(WorkflowXml, ATruncatedDocumentHandsOutNothing) {
    auto flow = sample();
    QvUString text;
    ASSERT_EQ(TObjectIEUtils::exportObject(flow.get(), &host, text), 0);
    // Makes sure that the loop has something to cut: at more than 200 characters and steps of 23
    // it runs at least nine times.
    ASSERT_GT(text.length(), 200u);
    RefAssertScope asserts;  // half-read workflows may report misuse on the way out
    // The cut stays below the full length, so each text is a true beginning of the document, from
    // a single character (1, 24, 47 and so on) to nearly all of it.
    for (size_t cut = 1; cut < text.length(); cut += 23) {
        SCOPED_TRACE(cut);
        RWTValOrderedVector<TRepositObject*> objects;
        EXPECT_EQ(TObjectIEUtils::importObjectsLite(text.subString(0, cut), &host, objects), -1);
        EXPECT_TRUE(objects.isEmpty());
        // The list is expected to be empty. Should the check above fail, the objects are still
        // freed, so that the failure does not bring a leak with it.
        for (TRepositObject* object : objects) TObjectIEUtils::deleteObject(object);
    }
}

// The fuzzing seeds of these elements go through the single-object import as the fuzzer feeds
// them: whatever is handed out can be written again and freed.
TEST_F(WorkflowXml, TheFuzzingSeedsReadWithoutHarm) {
    for (const char* seed : {"workflow.xml", "worklet.xml", "workflow_refused.xml"}) {
        SCOPED_TRACE(seed);
        std::ifstream in(std::string(TEST_DATA_DIR) + "/../fuzz/seeds/xml_objects_lite_fuzz/" + seed);
        // A seed that cannot be opened ends the test, since an empty text would otherwise be
        // refused quietly and look like a pass.
        ASSERT_TRUE(in.good());
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Opened anew for each seed and ahead of the import, so the count at the end covers
        // reading, writing and freeing of this seed alone.
        RefAssertScope asserts;
        RWTValOrderedVector<TRepositObject*> objects;
        const std::string text = bytes.str();
        // The seeds include documents that are refused; only misuse reports are checked.
        (void)TObjectIEUtils::importObjectsLite(qvM2U(text.data(), text.size()), &host, objects);
        for (TRepositObject* object : objects) {
            // Fatal, because the object is exported and deleted right after.
            ASSERT_NE(object, nullptr);
            QvUString written;
            (void)TObjectIEUtils::exportObject(object, &host, written);
            TObjectIEUtils::deleteObject(object);
        }
        // Read on its own, a workflow or worklet is read or refused with a message, never with a
        // misuse report.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace
