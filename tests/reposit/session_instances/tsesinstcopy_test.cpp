// A session instance copied and replaced by the copy engine, rebuilt from its session with another
// instance's values, and following saved or deleted connections, configurations and tasks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Nodes differ by id and value alone, since the name is fixed, and the tests look them up by id
// through find. The caller gets a raw new node and passes it straight on to setNext or
// setAttributeRoot.
TRepObjectAttr* sescpyNode(uint32_t id, const char16_t* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrName(u"Connection Information");
    node->setValue(QvUString(value));
    return node;
}

// The instance attributes every session instance has: source (7) and target (8) connections.
TRepObjectAttr* sescpyInstanceTree(const char16_t* source = u"", const char16_t* target = u"") {
    // The root is node 7 with node 8 chained behind it, so a lookup from the root reaches both
    // connections. With the default arguments both values are empty, which suits the tests that
    // don't look at connection names.
    TRepObjectAttr* first = sescpyNode(7, source);
    first->setNext(sescpyNode(8, target));
    return first;
}

// Knows the relational and application types by name; relational connections are SQL ones.
class SescpyHost : public TRefRepository {
  public:
    // Runs in this constructor's body, so virtual calls made from it resolve to the fetch
    // overrides below. EXPECT is used because gtest's fatal assertions expand to a return and
    // can't be used in a constructor.
    SescpyHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // These names are also the prefixes of stored connection values: the renaming test at the
        // end writes "Relational:old" and "Application:app". Changing a name here means changing
        // those values too.
        const std::pair<unsigned, const QvUChar*> rows[] = {{TRepConnection::kRelational, u"Relational"},
                                                            {TRepConnection::kApplication, u"Application"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        auto* relational = new TRepCnxSubtype(TRepConnection::kRelational, 0);
        // The relational subtype gets this bit and the application one below does not. The
        // renaming test depends on the difference: it expects the relational value to be rewritten
        // and the application value to stay as it was.
        relational->setBitOptions(TRepCnxSubtype::IS_RELATIONAL);
        out.append(relational);
        out.append(new TRepCnxSubtype(TRepConnection::kApplication, 0));
        return 0;
    }
};

// A writer definition: two references (connections 1 and 2) and a one-node tree.
std::unique_ptr<TRepSessionExtension> sescpyDefinition(uint32_t subtype) {
    auto def = std::make_unique<TRepSessionExtension>();
    // The subtype decides what counts as the same kind of extension on a replace. sescpyFill
    // passes 3, so the replace test gets a matching source with 3 and a source of another kind
    // with 4.
    def->setExtnType(TRepSessionExtension::kWriter, subtype);
    def->setName(QvUString(u"Writer"));
    def->setAttributeRoot(sescpyNode(1, u"v"));
    // Numbers and names go together: reference 1 is "first" on an extension named "Writer", which
    // is why the deleted connection test expects the reason "{32577 first,Writer}". The order also
    // matters, because that test takes reference 1 as element 0 of the list.
    for (uint32_t number : {1u, 2u}) {
        auto* reference = new TRepCnxRef;
        reference->setConnectionNumber(number);
        reference->setName(QvUString(number == 1 ? u"first" : u"second"));
        reference->setAttributeRoot(sescpyNode(5, u"r"));
        def->addCnxRef(reference);
    }
    return def;
}

// Fills session (id, valid mapping) with one target instance (id, partition 5) and its writer.
void sescpyFill(TSessionTask& session, TLoaderMapping& mapping, SescpyHost& host, uint32_t sessionId,
                uint32_t targetId) {
    mapping.setValid(1);
    session.changeReposit(&host);
    session.setMapping(&mapping);
    // Not reusable: its instance goes by its name.
    session.setName(QvUString(u"inst"));
    session.m_taskId = sessionId;
    // targetId is used three times: as the id of the widget instance, as the instance id the
    // extension refers to and as the extension's own id. With 40 all three are 40, so a test that
    // maps old ids to new ones records 40 to 140 under both sub-kinds.
    auto* target = new TSessWidgetInstance(targetId, u"TGT", 2);
    target->addPartition(new TWidgetPartition(5, u"P"));
    session.addSessWidgetInstance(target);
    auto* extension = new TRepSessionExtension;
    extension->setSessWidgInstId(targetId);
    extension->setWidgetType(2);
    extension->setExtnId(targetId);
    session.addExtension(extension);
    // The definition is a temporary that is destroyed at the end of this statement, so the
    // session's extension has to hold its own attribute tree and references by then. The null last
    // argument means the copy is made without an engine.
    EXPECT_EQ(1, extension->copyObject(sescpyDefinition(3).get(), 0, nullptr));
}

// A session of its own with its mapping.
struct SescpySession {
    SescpySession(SescpyHost& host, uint32_t sessionId, uint32_t targetId) {
        // Both members are already constructed when the body runs, so the session can be given the
        // address of the mapping here.
        sescpyFill(session, mapping, host, sessionId, targetId);
    }
    // Index 0 is enough because sescpyFill adds exactly one extension to the session.
    TRepSessionExtension* extension() { return session.getSessionExtensions()[0]; }
    // Declared before the session so that it is destroyed after it: the session was handed a
    // pointer to this mapping.
    TLoaderMapping mapping;
    TSessionTask session;
};

// An instance of session in workflow, filled from the session.
void sescpyPlace(TSessionInstance& instance, TSessionTask& session, TWorkflow& workflow, SescpyHost& host) {
    instance.changeReposit(&host);
    instance.setTask(&session);
    instance.setWorkflow(&workflow);
    instance.setObjectName(QvUString(u"inst"));
    instance.setAttributeRoot(sescpyInstanceTree());
    // Comes last because it fills the instance's extensions and components from the session set
    // above. Whatever a test wants the instance to take over must be in the session before
    // sescpyPlace is called; later changes to the instance then act as its own values.
    instance.copyComponentsExtensionsFromSession();
}

void sescpyPlace(TSessionInstance& instance, SescpySession& s, TWorkflow& workflow, SescpyHost& host) {
    sescpyPlace(instance, s.session, workflow, host);
}

QvUString sescpyValue(TRepSessionExtension* extension) {
    // Node 1 is the single node of the definition's tree and holds "v" until a test changes it.
    // Neither the root nor the result of find is checked, so the extension must already have that
    // tree.
    return extension->getAttributeRoot(0)->find(1)->getAttrValue();
}

// Maps what a test tells it to (everything else to nothing) and replaces what it is told to.
class SescpyEngine : public TDeepCopy {
  public:
    class States : public TDeepCopyStateManager {
      public:
        explicit States(SescpyEngine& engine) : m_engine(engine) {}
        TCopyOption getCopyOption(const TRepositObject* object) override {
            // The set is consulted on each call, so a test can add objects to it after the engine
            // has been built. An object that is not in the set is reported as copied.
            return m_engine.replaced.count(object) != 0 ? TDeepCopy::OptReplaced : TDeepCopy::OptCopied;
        }

      private:
        SescpyEngine& m_engine;
    };
    SescpyEngine() {
        // The state manager keeps a reference to this engine, so the engine has to stay at the
        // same address while it is in use. The log passed next is a member and is already
        // constructed when this body runs.
        setCopyStateManager(new States(*this));
        setMessageStream(&log);
    }
    TRepositObject* processObject(TRepositObject* object, uint32_t, int*) override {
        const auto found = mapped.find(object);
        // Null for an unmapped object is how a test makes the copy of a referenced object fail, as
        // with the command task in AComponentThatCannotBeCopiedIsReportedAndTheCopyGoesOn. A test
        // whose session should be found must therefore map it, if only to itself.
        return found != mapped.end() ? found->second : nullptr;
    }
    std::unordered_map<TRepositObject*, TRepositObject*> mapped;
    std::unordered_set<const TRepositObject*> replaced;
    zostrstream log;
};

void sescpyCatalogue() {
    // Apart from the plain word "copy", each text repeats its own number and arguments, so a test
    // can compare the whole log as one string. For example, 60009 with the arguments copy, inst
    // and flow gives "{60009 copy,inst,flow}".
    qvSetMsgCatalogue({{60003, QvUString(u"copy")},
                       {60008, QvUString(u"{60008 %s,%s,%s}")},
                       {60009, QvUString(u"{60009 %s,%s,%s}")},
                       {32577, QvUString(u"{32577 %s,%s}")},
                       {32582, QvUString(u"{32582 %s}")},
                       {32613, QvUString(u"{32613 %s}")}});
}

// ---- copy ----

TEST(SessionInstanceCopy, AWorkflowLevelCopyOfAReusableSessionsInstanceTakesOnlyTheTaskInstancePart) {
    // The reusable pass expects no extensions and an unfetched copy; the other pass expects the
    // one extension and a fetched copy. Both expect success and the same session.
    for (int reusable : {1, 0}) {
        SCOPED_TRACE(reusable);
        RefAssertScope asserts;
        SescpyHost host;
        SescpySession s(host, 500, 40);
        s.session.m_reusable = reusable;
        TWorkflow flow{u"flow", 9};
        TSessionInstance source;
        sescpyPlace(source, s, flow, host);
        SescpyEngine engine;
        // Mapping the session to itself makes the copy refer to the very session the source uses,
        // which the getTask check then confirms by address.
        engine.mapped[&s.session] = &s.session;
        TSessionInstance copy;
        copy.changeReposit(&host);
        EXPECT_EQ(copy.copyObject(&source, TSessionInstance::kCopyWorkflowLevel, &engine), 1);
        EXPECT_EQ(copy.getTask(), &s.session);
        EXPECT_EQ(copy.getExtensions().entries(), reusable ? 0u : 1u);
        EXPECT_EQ(copy.isFetched(), reusable ? 0 : 1);
        // Read while the locals still exist, so the count covers the setup and the copy but not
        // the destructors that follow.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(SessionInstanceCopy, WithoutAnEngineTheCopysExtensionsOutliveTheSourcesWorkflow) {
    RefAssertScope asserts;
    SescpyHost host;
    TLoaderMapping mapping;
    TRepTarget target;
    TWidgetInstance mapped;
    mapped.setWidget(&target);
    // Declared after the mapping, the target and the mapped widget instance, so these outlive the
    // workflow and the session inside it.
    auto flow = std::make_unique<TWorkflow>(u"flow", 9);
    auto* session = new TSessionTask;
    sescpyFill(*session, mapping, host, 500, 40);
    session->getSessWidgetInstance(40)->setWidgetInstance(&mapped);
    ASSERT_EQ(flow->add(session), 1);
    auto* source = new TSessionInstance;
    flow->addTaskInstance(source);
    sescpyPlace(*source, *session, *flow, host);
    TSessionInstance copy;
    copy.changeReposit(&host);
    ASSERT_EQ(copy.copyObject(source, 0, nullptr), 1);
    ASSERT_NE(copy.getSession(), nullptr);
    // Compared while the source session still exists. After flow.reset the pointers session and
    // source must not be used again, which is why the checks below go through the copy alone.
    ASSERT_NE(copy.getSession(), session);
    // Detaches the copy first, so that it holds no pointer to the workflow when the workflow is
    // destroyed on the next line.
    copy.setWorkflow(nullptr);
    flow.reset();
    ASSERT_EQ(copy.getExtensions().entries(), 1u);
    TRepSessionExtension* extension = copy.getExtensions()[0];
    EXPECT_EQ(extension->getSession(), copy.getSession());
    // Both names are asked for after the source's session has gone, so they can only be answered
    // from what the copy holds: its own session, with the widget instance TGT and its partition 5
    // named P.
    EXPECT_EQ(extension->getObjectName(), QvUString(u"TGT"));
    EXPECT_EQ(extension->getPartitionName(5), QvUString(u"P"));
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// A workflow holding a session whose pre-session command runs a command task of the session's
// own, and an instance of that session whose components follow the session's.
struct SescpyCommandFlow {
    explicit SescpyCommandFlow(SescpyHost& host, int reusable = 0, const char16_t* command = u"run a") {
        mapped.setWidget(&target);
        auto* made = new TSessionTask;
        sescpyFill(*made, mapping, host, 500, 40);
        made->getSessWidgetInstance(40)->setWidgetInstance(&mapped);
        // Creates the component that is looked up below by type; without it the lookup would find
        // no pre-session command and the expectation on setTask would fail.
        TComponentInstance::createDefaultComponentInstances(made);
        auto* task = new TCommandTask;
        task->changeReposit(&host);
        task->m_taskId = 21;
        task->m_taskType = 58;
        task->m_reusable = reusable;
        task->setName(QvUString(u"pre"));
        // The command text is the value sescpyExpectPreCommand reads back. Giving two flows
        // different texts, such as "run a" and "run g", shows which session a component took its
        // command from.
        task->addCommand(new TDescriptionValuePair(1, u"first", command));
        made->getComponentTasks().append(task);
        auto* component = dynamic_cast<TComponentTaskInstance*>(TComponentInstance::findComponentByType(
            TComponentInstance::kPreSessionCommand, &made->getComponents()));
        EXPECT_TRUE(component != nullptr && component->setTask(task) == 1);
        EXPECT_EQ(flow->add(made), 1);
        session = made;
        source = new TSessionInstance;
        flow->addTaskInstance(source);
        // Done last, once the component has its task and the session is in the workflow, so that
        // the instance takes over a complete pre-session command.
        sescpyPlace(*source, *made, *flow, host);
    }
    // The mapping, target and widget instance come before the workflow so that they are destroyed
    // after it. Tests also reset the workflow early, and these three then stay valid for the rest
    // of the test.
    TLoaderMapping mapping;
    TRepTarget target;
    TWidgetInstance mapped;
    std::unique_ptr<TWorkflow> flow = std::make_unique<TWorkflow>(u"flow", 9);
    TSessionTask* session = nullptr;     // the workflow's
    TSessionInstance* source = nullptr;  // the workflow's
};

// Returns null both when there is no pre-session command and when the component is of another
// class, so callers check the result. The const_cast is there just to call getComponents; nothing
// is changed.
TComponentTaskInstance* sescpyPreCommand(const TSessionInstance& instance) {
    for (TComponentInstance* component : const_cast<TSessionInstance&>(instance).getComponents())
        if (component->m_componentType == TComponentInstance::kPreSessionCommand)
            return dynamic_cast<TComponentTaskInstance*>(component);
    return nullptr;
}

// The instance's pre-session command belongs to session, runs the session's task or not, and
// carries command.
void sescpyExpectPreCommand(const TSessionInstance& instance, TSessionTask& session, bool sessionsTask,
                            const char* command) {
    // A failed ASSERT in this helper leaves the helper but not the calling test, which runs on
    // with the failure recorded.
    TComponentTaskInstance* mine = sescpyPreCommand(instance);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->m_session, &session);
    const TComponentInstance* sessions =
        TComponentInstance::findComponentByType(TComponentInstance::kPreSessionCommand, &session.getComponents());
    ASSERT_NE(sessions, nullptr);
    ASSERT_NE(mine->getTask(), nullptr);
    // Compares addresses, not contents: true means the instance runs the very task object the
    // session's component refers to, false means it runs a different one, even if that has the
    // same name.
    EXPECT_EQ(mine->getTask() == sessions->getRefObject(), sessionsTask);
    EXPECT_EQ(mine->getDispName().toUtf8(), "pre");
    ASSERT_EQ(mine->getValueDescs()->entries(), 1u);
    EXPECT_EQ((*mine->getValueDescs())[0]->getValue().toUtf8(), command);
}

// Without an engine the copy holds a session of its own: its components run that session's tasks,
// which outlive the source's workflow, and a replace from the source keeps them so.
TEST(SessionInstanceCopy, WithoutAnEngineTheComponentsRunTheOwnSessionsTasks) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "copied, then replaced" : "copied");
        RefAssertScope asserts;
        SescpyHost host;
        SescpyCommandFlow f(host);
        // Confirms that the source has a command with a task to begin with, so a missing one is
        // reported here and not mistaken for a failure of the copy.
        ASSERT_NE(sescpyPreCommand(*f.source), nullptr);
        ASSERT_NE(sescpyPreCommand(*f.source)->getTask(), nullptr);
        TSessionInstance copy;
        copy.changeReposit(&host);
        ASSERT_EQ(copy.copyObject(f.source, 0, nullptr), 1);
        if (replace) {
            ASSERT_EQ(copy.replaceObject(f.source, 0, nullptr), 1);
        }
        copy.setWorkflow(nullptr);
        f.flow.reset();
        ASSERT_NE(copy.getSession(), nullptr);
        sescpyExpectPreCommand(copy, *copy.getSession(), true, "run a");
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// A copy without an engine that is then given another session frees the session it held: its
// extensions and components move to the new one, an overriding component keeping its values and,
// where its task is its own, its task.
TEST(SessionInstanceCopy, ACopyGivenAnotherSessionMovesItsExtensionsAndComponentsToIt) {
    struct Case {
        const char* what;
        int reusable;
        int overridden;
        const char* command;  // the pre-session command afterwards
        bool newSessionsTask;
    };
    // Following rows end with the new session's "run g". Overriding rows keep "run b", and the
    // task decides the last column: a reusable one gives way to the new session's task, while the
    // session's own task stays with the instance, the one row with false.
    const Case cases[] = {
        {"following, own task", 0, 0, "run g", true},
        {"following, reusable task", 1, 0, "run g", true},
        {"overriding, own task", 0, 1, "run b", false},
        {"overriding, reusable task", 1, 1, "run b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        SescpyHost host;
        // Both flows are built with session id 500 and widget instance id 40, so the copy's
        // extension finds its widget instance in the new session as well. Their commands differ,
        // "run g" here and "run a" in the source, so a wrong origin would show.
        SescpyCommandFlow other(host, c.reusable, u"run g");
        SescpyCommandFlow f(host, c.reusable);
        if (c.overridden) {
            TComponentTaskInstance* mine = sescpyPreCommand(*f.source);
            ASSERT_NE(mine, nullptr);
            ASSERT_EQ(mine->getValueDescs()->entries(), 1u);
            // The override is marked on the component and again on the changed value below, before
            // the copy is made, so the copy starts with "run b" already overridden.
            mine->m_overrideScope = TComponentInstance::kOverriddenInInstance;
            (*mine->getValueDescs())[0]->setValue(QvUString(u"run b"));
            (*mine->getValueDescs())[0]->setOverrideScope(4);
        }
        TSessionInstance copy;
        copy.changeReposit(&host);
        ASSERT_EQ(copy.copyObject(f.source, 0, nullptr), 1);
        // The copy made without an engine owns its session. Once setTask gives it the other
        // workflow's session it no longer owns one, so ownsTask goes from 1 to 0.
        ASSERT_EQ(copy.ownsTask(), 1);
        copy.setTask(other.session);
        EXPECT_EQ(copy.ownsTask(), 0);
        copy.setWorkflow(nullptr);
        f.flow.reset();

        ASSERT_EQ(copy.getExtensions().entries(), 1u);
        TRepSessionExtension* extension = copy.getExtensions()[0];
        EXPECT_EQ(extension->getSession(), other.session);
        EXPECT_EQ(extension->getObjectName(), QvUString(u"TGT"));
        EXPECT_EQ(extension->getPartitionName(5), QvUString(u"P"));
        sescpyExpectPreCommand(copy, *other.session, c.newSessionsTask, c.command);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// A copy without an engine given another session keeps the connections its extensions' references
// point at, which its own session shared with the source's, alive after both sessions went.
TEST(SessionInstanceCopy, ACopyGivenAnotherSessionKeepsItsExtensionsConnectionsAfterTheSourceWent) {
    RefAssertScope asserts;
    SescpyHost host;
    SescpyCommandFlow other(host);
    SescpyCommandFlow f(host);
    auto* connection = new TRepConnection;
    connection->setConnectionId(77);
    connection->setObjectType(TRepConnection::kRelational);
    connection->setName(QvUString(u"warehouse"));
    connection->setRepository(&host);
    // The source's session takes the connection over, and the references below merely point at it.
    // Once that session and the copy's own are gone, the copy must itself keep the connection
    // alive for the checks at the end to read its name.
    f.session->adoptFetchedConnection(connection);
    size_t pointing = 0;
    for (TRepSessionExtension* extension : f.source->getExtensions())
        for (TRepCnxRef* reference : *extension->getCnxRefs()) {
            reference->setConnectionId(77);
            reference->setConnectionType(TRepConnection::kRelational);
            reference->setRepository(&host);
            reference->setConnectionObject(connection);
            ++pointing;
        }
    // Keeps the test from passing on nothing: with no references at all, the loop over the copy's
    // references would check nothing and the final comparison would be 0 with 0.
    ASSERT_GT(pointing, 0u);
    TSessionInstance copy;
    copy.changeReposit(&host);
    ASSERT_EQ(copy.copyObject(f.source, 0, nullptr), 1);
    copy.setTask(other.session);
    copy.setWorkflow(nullptr);
    f.flow.reset();

    ASSERT_EQ(copy.getExtensions().entries(), 1u);
    size_t kept = 0;
    for (TRepCnxRef* reference : *copy.getExtensions()[0]->getCnxRefs()) {
        ASSERT_NE(reference->getConnection(), nullptr);
        EXPECT_EQ(reference->getConnection()->getName(), QvUString(u"warehouse"));
        ++kept;
    }
    EXPECT_EQ(kept, pointing);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(SessionInstanceCopy, OverridesAreFoundThroughTheIdsTheSessionHadBeforeTheCopy) {
    sescpyCatalogue();
    struct Case {
        const char* what;
        bool instanceIds;   // sub-kind 1000 recorded
        bool qualifierIds;  // sub-kind 1001 recorded
        int result;
        const char* value;  // of the copy's extension
        const char* log;
    };
    const Case cases[] = {
        {"both old ids recorded: the source instance's override", true, true, 1, "mine", "{32613 inst}\n"},
        {"no ids recorded: the target session's value", false, false, 1, "v", "{32613 inst}\n"},
        {"the qualifier's id is missing: the copy stops", true, false, 0, nullptr,
         "{60009 copy,inst,flow}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SescpyHost host;
        SescpySession before(host, 500, 40);
        SescpySession after(host, 600, 140);
        TWorkflow flow{u"flow", 9};
        TSessionInstance source;
        sescpyPlace(source, before, flow, host);
        // The source instance now says "mine" while the target session still says "v", so the
        // value in the copy shows whether the override was found or the session's value was used.
        source.getExtensions()[0]->getAttributeRoot(0)->find(1)->setValue(QvUString(u"mine"));
        SescpyEngine engine;
        engine.mapped[&before.session] = &after.session;
        engine.replaced.insert(&after.session);
        // Records that session 500 became 600. The two optional records below add 40 to 140 for
        // the widget instance and for the extension's qualifier. With both, "mine" is found; with
        // neither, the copy falls back to "v"; with the first alone, it stops with 60009 and
        // returns 0.
        engine.addIds(TSessionTask::kTaskIdSequence, 500, 600, 0, 0);
        if (c.instanceIds)
            engine.addSubSequenceId(TSessionTask::kTaskIdSequence, 500,
                                    TSessionTask::kSessWidgInstSubSequence, 40, 140);
        if (c.qualifierIds)
            engine.addSubSequenceId(TSessionTask::kTaskIdSequence, 500, TSessionTask::kExtensionSubSequence,
                                    40, 140);
        TSessionInstance copy;
        copy.changeReposit(&host);
        copy.setWorkflow(&flow);
        EXPECT_EQ(copy.copyObject(&source, 0, &engine), c.result);
        EXPECT_EQ(engine.log.str().toUtf8(), c.log);
        // The row that fails has no expected value, and the state of a copy that stopped halfway
        // is not checked.
        if (c.value == nullptr) continue;
        ASSERT_EQ(copy.getExtensions().entries(), 1u);
        TRepSessionExtension* copied = copy.getExtensions()[0];
        EXPECT_EQ(copied->getSessWidgInstId(), 140u);
        EXPECT_EQ(copied->getSessionInstance(), &copy);
        EXPECT_EQ(sescpyValue(copied).toUtf8(), c.value);
    }
}

TEST(SessionInstanceCopy, AComponentThatCannotBeCopiedIsReportedAndTheCopyGoesOn) {
    sescpyCatalogue();
    RefAssertScope asserts;  // the engine maps the command task to nothing
    SescpyHost host;
    SescpySession s(host, 500, 40);
    TWorkflow flow{u"flow", 9};
    TSessionInstance source;
    sescpyPlace(source, s, flow, host);
    auto* command = new TComponentTaskInstance;
    command->m_componentType = TComponentInstance::kPreSessionCommand;
    command->m_overrideScope = TComponentInstance::kOverriddenInInstance;
    // This task is not in the engine's map, so processObject answers null for it and the component
    // can't be copied.
    command->setTask(new TCommandTask);
    source.addComponent(command);
    SescpyEngine engine;
    engine.mapped[&s.session] = &s.session;
    TSessionInstance copy;
    copy.changeReposit(&host);
    copy.setWorkflow(&flow);
    EXPECT_EQ(copy.copyObject(&source, 0, &engine), 1);
    // A component that fails is logged with 60008 and left out, while the copy still returns 1 and
    // keeps its extension. This differs from the missing qualifier id above, which is logged with
    // 60009 and ends the copy with 0.
    EXPECT_EQ(engine.log.str().toUtf8(), "{60008 copy,inst,flow}\n{32613 inst}\n");
    EXPECT_EQ(copy.getExtensions().entries(), 1u);
    EXPECT_TRUE(copy.getComponents().isEmpty());
    EXPECT_EQ(copy.isFetched(), 1);
}

// ---- replace ----

TEST(SessionInstanceReplace, WithoutAnEngineAnExtensionOfAnotherKindIsMadeAfresh) {
    for (uint32_t subtype : {3u, 4u}) {
        SCOPED_TRACE(subtype);
        RefAssertScope asserts;
        SescpyHost host;
        SescpySession s(host, 500, 40);
        TWorkflow flow{u"flow", 9};
        TSessionInstance instance, source;
        sescpyPlace(instance, s, flow, host);
        sescpyPlace(source, s, flow, host);
        TRepSessionExtension* theirs = source.getExtensions()[0];
        // The extension was filled from a definition of subtype 3, so the first pass leaves its
        // kind as it was and the second makes it differ from the instance's extension.
        theirs->setExtnType(TRepSessionExtension::kWriter, subtype);
        theirs->getAttributeRoot(0)->find(1)->setValue(QvUString(u"theirs"));
        TRepSessionExtension* before = instance.getExtensions()[0];
        EXPECT_EQ(instance.replaceObject(&source, 0, nullptr), 1);
        ASSERT_EQ(instance.getExtensions().entries(), 1u);
        TRepSessionExtension* after = instance.getExtensions()[0];
        // An extension of the same kind is updated where it is and still reads through the old
        // pointer; one of another kind is deleted, so the old pointer is not compared at all.
        if (subtype == 3u) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(sescpyValue(before).toUtf8(), "theirs");
        }
        EXPECT_EQ(after->getExtnId(), theirs->getExtnId());
        EXPECT_EQ(after->getSessWidgInstId(), theirs->getSessWidgInstId());
        EXPECT_EQ(after->getExtnSubType(), subtype);
        EXPECT_EQ(after->getSessionInstance(), &instance);
        EXPECT_EQ(sescpyValue(after).toUtf8(), "theirs");
        EXPECT_EQ(instance.getTask(), &s.session);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(SessionInstanceReplace, KeepingTheSourcesValuesRebuildsFromTheSessionUnlessTheSourceIsUnfetched) {
    for (int fetched : {1, 0}) {
        SCOPED_TRACE(fetched);
        RefAssertScope asserts;
        SescpyHost host;
        SescpySession s(host, 500, 40);
        s.session.m_reusable = 1;
        TWorkflow flow{u"flow", 9};
        TSessionInstance instance, source;
        sescpyPlace(instance, s, flow, host);
        TRepSessionExtension* before = instance.getExtensions()[0];
        source.changeReposit(&host);
        source.setTask(&s.session);
        // The source is set up by hand instead of with sescpyPlace, because sescpyPlace would also
        // fill its lists and there would be no unfetched case.
        source.setAttributeRoot(sescpyInstanceTree());
        TRepSessionExtension* lent = nullptr;
        if (fetched != 0) {
            source.copyComponentsExtensionsFromSession();
            lent = source.getExtensions()[0];
            TRepObjectAttr* theirs = lent->getAttributeRoot(0)->find(1);
            theirs->setValue(QvUString(u"theirs"));
            theirs->setModified(1);
        }
        // The expected result equals the loop variable: 1 when the source has been fetched, and 0
        // when the instance has lists but the source has none.
        EXPECT_EQ(instance.replaceObject(&source, TSessionInstance::kCopyKeepFetched, nullptr), fetched);
        ASSERT_EQ(instance.getExtensions().entries(), 1u);
        TRepSessionExtension* after = instance.getExtensions()[0];
        // An unfetched source leaves the instance's extension where it was; a fetched one rebuilds
        // the list from the session (the old extension is deleted, so its pointer is not compared).
        if (fetched == 0) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(sescpyValue(before).toUtf8(), "v");
        }
        // In the unfetched pass lent is still null, so this check says something about ownership
        // in the fetched pass alone.
        EXPECT_NE(after, lent) << "the instance holds its own extension, not the source's";
        EXPECT_EQ(after->getSessionInstance(), &instance);
        EXPECT_EQ(sescpyValue(after).toUtf8(), fetched != 0 ? "theirs" : "v");
        if (fetched != 0) {
            ASSERT_EQ(source.getExtensions().entries(), 1u);
            EXPECT_EQ(source.getExtensions()[0], lent) << "the source keeps what it lent";
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
    // Neither side holds lists yet (a workflow reverted before its instances were fetched).
    SescpyHost host;
    SescpySession s(host, 500, 40);
    TSessionInstance instance, source;
    for (TSessionInstance* side : {&instance, &source}) {
        side->changeReposit(&host);
        side->setTask(&s.session);
        side->setAttributeRoot(sescpyInstanceTree());
    }
    // Here the call succeeds although the source is unfetched, because the instance has no lists
    // to lose. It stays empty and unfetched, where the unfetched pass above returned 0.
    EXPECT_EQ(instance.replaceObject(&source, TSessionInstance::kCopyKeepFetched, nullptr), 1);
    EXPECT_TRUE(instance.getExtensions().isEmpty());
    EXPECT_EQ(instance.isFetched(), 0);
}

// ---- following saved and deleted objects ----

TRepConnection* sescpyConnection(SescpyHost& host, uint32_t id, uint32_t type, const char16_t* name) {
    // The caller owns the result; the tests hold it in a unique_ptr and lend out the raw pointer.
    auto* connection = new TRepConnection;
    connection->changeReposit(&host);
    connection->setConnectionId(id);
    connection->setObjectType(type);
    connection->setName(name);
    return connection;
}

TEST(SessionInstanceUpdate, ADeletedConnectionRevertsToTheSessionsAndInvalidatesTheInstance) {
    sescpyCatalogue();
    RefAssertScope asserts;
    SescpyHost host;
    SescpySession s(host, 500, 40);
    s.session.m_reusable = 1;  // the instance's own valid flag is the one that counts
    TWorkflow flow{u"flow", 9};
    TSessionInstance instance;
    sescpyPlace(instance, s, flow, host);
    std::unique_ptr<TRepConnection> gone(sescpyConnection(host, 11, TRepConnection::kRelational, u"gone"));
    std::unique_ptr<TRepConnection> kept(sescpyConnection(host, 12, TRepConnection::kRelational, u"kept"));
    gone->setDeleted(1);
    // Element 0 is the reference named "first" on both sides, so the instance's reference and the
    // session's counterpart stand for the same connection.
    TRepCnxRef* mine = (*instance.getExtensions()[0]->getCnxRefs())[0];
    TRepCnxRef* sessions = (*s.extension()->getCnxRefs())[0];
    // References bound to a connection build their trees through the repository.
    TRepSessionExtension* extension = instance.getExtensions()[0];
    for (TRepCnxRef* reference : *extension->getCnxRefs()) reference->setRepository(&host);
    for (TExtnPartition* partition : *extension->getPartitions())
        for (TRepCnxRef* reference : *partition->getCnxRefs()) reference->setRepository(&host);
    mine->setConnectionObject(gone.get());
    mine->setConnectionId(11);
    // Makes connection 11 the instance's own choice. The session's reference is given connection
    // 12 below, so the update has a different, undeleted connection to go back to.
    mine->setOverrideScope(TComponentInstance::kOverriddenInInstance);
    sessions->setConnectionObject(kept.get());
    sessions->setConnectionId(12);
    TUpdateObjectContext context;
    context.setUpdateFlags(1);
    // The result is 0 even though the update replaces the connection and marks the instance
    // invalid, so callers must look at isValid and the invalidate references to learn what
    // happened.
    EXPECT_EQ(instance.updateObject(context), 0);
    EXPECT_EQ(mine->getConnection(), kept.get());
    EXPECT_EQ(instance.isValid(), 0);
    ASSERT_NE(instance.getInvalidateRefs(), nullptr);
    ASSERT_EQ(instance.getInvalidateRefs()->entries(), 1u);
    ASSERT_EQ((*instance.getInvalidateRefs())[0]->getReasons().entries(), 1u);
    EXPECT_EQ((*instance.getInvalidateRefs())[0]->getReasons()[0].toUtf8(), "{32577 first,Writer}");
    EXPECT_NE(instance.isModified(), 0);
    EXPECT_NE(flow.isModified(), 0);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(SessionInstanceUpdate, ADeletedConfigurationIsFollowedOnlyForConfigurationUpdates) {
    sescpyCatalogue();
    for (uint32_t flags : {2u, 4u}) {
        SCOPED_TRACE(flags);
        SescpyHost host;
        SescpySession s(host, 500, 40);
        s.session.m_reusable = 1;
        TSessionConfig theirs, gone;
        gone.setDeleted(1);
        auto* sessionConfig = new TConfigInstance;
        sessionConfig->changeReposit(&host);
        sessionConfig->m_componentType = TComponentInstance::kSessionConfig;
        sessionConfig->m_objectType = TComponentInstance::kSessionConfigType;
        sessionConfig->setConfig(&theirs);
        // Must be added before sescpyPlace, which is what gives the instance its matching
        // component; the check for one entry depends on it.
        s.session.addComponent(sessionConfig);
        TWorkflow flow{u"flow", 9};
        TSessionInstance instance;
        sescpyPlace(instance, s, flow, host);
        ASSERT_EQ(instance.getComponents().entries(), 1u);
        auto* mine = dynamic_cast<TConfigInstance*>(instance.getComponents()[0]);
        ASSERT_NE(mine, nullptr);
        // Points the instance at the deleted configuration while the session's component keeps the
        // other one. With flags 4 the update switches to the session's, and with 2 it leaves the
        // deleted one in place and the instance valid.
        mine->setConfig(&gone);
        TUpdateObjectContext context;
        context.setUpdateFlags(flags);
        EXPECT_EQ(instance.updateObject(context), 0);
        const bool followed = flags == 4u;
        EXPECT_EQ(mine->getConfig(), followed ? &theirs : &gone);
        EXPECT_EQ(instance.isValid(), followed ? 0 : 1);
        const size_t reasons = instance.getInvalidateRefs()->entries();
        EXPECT_EQ(reasons, followed ? 1u : 0u);
        if (reasons == 1)
            EXPECT_EQ((*instance.getInvalidateRefs())[0]->getReasons()[0],
                      QvUString(u"{32582 ") + mine->getComponentTypeName() + QvUString(u"}"));
        // The components must not outlive the configurations they point at.
        instance.getComponents().clearAndDestroy();
        // The session is declared before the two configurations and so is destroyed after them.
        // Its component points at one of them and has to be cleared while that one still exists.
        s.session.clearComponents();
    }
}

// Knows connections by the names they had when the instance named them.
class SescpyNames : public TCacheManager {
  public:
    TRepositoryBase* getRepository() const override { return nullptr; }
    // An unknown name gives id 0. The type and the last argument are ignored, so the names in a
    // test must be unique across connection types.
    unsigned getConnectionId(const QvUString& name, unsigned, int) override {
        const auto found = ids.find(name.toUtf8());
        return found != ids.end() ? found->second : 0;
    }
    TRepConnection* getConnection(unsigned id, int, int, int) override {
        const auto found = connections.find(id);
        return found != connections.end() ? found->second : nullptr;
    }
    std::unordered_map<std::string, unsigned> ids;
    std::unordered_map<unsigned, TRepConnection*> connections;
};

TEST(SessionInstanceUpdate, ARenamedSqlConnectionIsRewrittenAnotherKindIsLeft) {
    RefAssertScope asserts;
    SescpyHost host;
    SescpySession s(host, 500, 40);
    std::unique_ptr<TRepConnection> db(sescpyConnection(host, 21, TRepConnection::kRelational, u"new"));
    std::unique_ptr<TRepConnection> app(sescpyConnection(host, 22, TRepConnection::kApplication, u"app2"));
    SescpyNames names;
    // The ids are filed under the names the instance stored, while the connections already carry
    // the new ones. "Relational:old" leads from old to 21 and on to the connection now named new,
    // giving "Relational:new".
    names.ids = {{"old", 21}, {"app", 22}};
    names.connections = {{21, db.get()}, {22, app.get()}};
    s.session.setCacheManager(&names);
    TWorkflow flow{u"flow", 9};
    TSessionInstance instance;
    sescpyPlace(instance, s, flow, host);
    instance.setAttributeRoot(sescpyInstanceTree(u"Relational:old", u"Application:app"));
    // Both attributes get the same scope, so the different outcomes can't come from it.
    for (uint32_t id : {7u, 8u}) instance.getAttributeRoot()->find(id)->setOverrideScope(2);
    TUpdateObjectContext context;
    context.setUpdateFlags(1);
    context.getObjects().append(db.get());
    // The application connection is also passed as updated and has a new name, app2. That its
    // value still reads "Application:app" is therefore due to its kind and not to its being left
    // out of the update.
    context.getObjects().append(app.get());
    EXPECT_EQ(instance.updateObject(context), 0);
    EXPECT_EQ(instance.getAttributeRoot()->find(7)->getAttrValue().toUtf8(), "Relational:new");
    EXPECT_EQ(instance.getAttributeRoot()->find(8)->getAttrValue().toUtf8(), "Application:app");
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace
