// The copy graph's child rules: which objects each kind of object brings along, in which order and
// as which kind of child.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// Components bound without a repository: the copy graph looks only at the reference.
template <class Base>
struct CopyGraphBoundComponent : Base {
    // Not owned: the tests bind tasks and a configuration of their own here, and getRefObject
    // hands the pointer back unchanged, null while nothing is bound.
    TRepositObject* bound = nullptr;
    TRepositObject* getRefObject() const override { return bound; }
};

// Sessions and session instances that name one connection outside their extensions.
class ListingSession : public TSessionTask {
  public:
    // Appends to the caller's list and keeps the flag it was called with, so that a test can check
    // both the connections the graph takes over and how it asked for them.
    int getAllNonExtensionConnections(std::vector<TRepConnection*>& out, int changedOnly) override {
        seenChangedOnly = changedOnly;
        for (TRepConnection* c : outside) out.push_back(c);
        return 0;
    }
    std::vector<TRepConnection*> outside;
    // -1 until the graph asks, so a call that never came cannot pass for one with 0 or 1.
    int seenChangedOnly = -1;
};

// The counterpart for a session instance, whose query has no changed-only flag. Server and
// connections are plain pointers the test sets and keeps alive.
class ListingInstance : public TSessionInstance {
  public:
    int getAllNonExtensionConnections(std::vector<TRepConnection*>& out) override {
        for (TRepConnection* c : outside) out.push_back(c);
        return 0;
    }
    TRepServerInfo* getServer() override { return server; }
    std::vector<TRepConnection*> outside;
    TRepServerInfo* server = nullptr;
};

// Answers with the server the test set whether or not a server name is set. The name check must
// therefore come from the graph's rule, not from this lookup.
class ServedWorkflow : public TWorkflow {
  public:
    TRepServerInfo* getServer() override { return server; }
    TRepServerInfo* server = nullptr;
};

// Holds one graph between two repositories and the builders for what goes into it. Tests that need
// several expand options or a second root build further graphs on the same two repositories.
class CopyGraphRules : public ::testing::Test {
  protected:
    void SetUp() override {
        for (TRepConnection* c : {&ora, &db2, &outside}) {
            c->setRepository(&m_from);
            c->setObjectType(73);
        }
        ora.setConnectionId(1);
        db2.setConnectionId(2);
        outside.setConnectionId(3);
    }

    // Null for an object that no node stands for; the tests use this to show that something was
    // left out of the whole graph, not just out of one child list.
    TCopyGraphNode* node(const TRepositObject* object) { return m_graph.findNode(object, nullptr); }
    // Lists the children in link order, so comparisons check the order as well as the set. A
    // missing node and a node without children both give an empty list; a test that must tell them
    // apart looks at the node itself.
    std::vector<const TRepositObject*> childrenOf(const TRepositObject* object) {
        std::vector<const TRepositObject*> out;
        TCopyGraphNode* n = node(object);
        if (n == nullptr) return out;
        for (TCopyGraphNode* child : n->getChildren()) out.push_back(child->getObject());
        return out;
    }
    // The instance takes its object type from the widget, so the two agree. The fixture owns it
    // until place() hands it to a mapping.
    TWidgetInstance* instance(uint32_t id, TRepWidget* widget) {
        auto* i = new TWidgetInstance;
        i->setObjectType(widget->getObjectType());
        i->setInstanceId(id);
        i->setWidget(widget);
        m_instances.emplace_back(i);
        return i;
    }
    // The mapping takes the instance over from the fixture.
    void place(TLoaderMapping& mapping, TWidgetInstance* placed) {
        // Releasing keeps the instance from being deleted twice, by the fixture and by the
        // mapping. The emptied slot stays in the vector and matches no instance placed later.
        for (auto& held : m_instances)
            if (held.get() == placed) held.release();
        mapping.m_widgetInstances.append(placed);
    }
    // A reference named for a level and flags, with or without a connection.
    TRepCnxRef* reference(uint32_t number, uint32_t level, uint32_t flags, TRepConnection* connection) {
        // The fixture keeps no hold on the reference; the caller passes it to an extension or a
        // partition.
        auto* ref = new TRepCnxRef;
        ref->setRepository(&m_from);
        ref->setConnectionNumber(number);
        ref->setReferenceLevel(level);
        ref->setFlags(flags);
        // A null argument leaves the connection unset, which is the case of a reference that has
        // nothing to copy.
        if (connection != nullptr) ref->setConnection(connection);
        return ref;
    }
    // The extensions differ just in widget type and instance id. The tests use widget type 2 for a
    // writer, 1 for a source and 3 for a qualifier, and the rules on reference levels depend on
    // it.
    TRepSessionExtension* extension(uint32_t widgetType, uint32_t instanceId) {
        auto* ext = new TRepSessionExtension;
        ext->setExtnType(78, 5);
        ext->setSessWidgInstId(instanceId);
        ext->setWidgetType(widgetType);
        return ext;
    }

    // Members are built in declaration order: the repositories come before the graph, which takes
    // their addresses, and are destroyed after it.
    PlaceRepository m_from{u"from"};
    PlaceRepository m_to{u"to"};
    TCopyGraph m_graph{&m_from, &m_to, nullptr};
    std::vector<std::unique_ptr<TWidgetInstance>> m_instances;
    TRepConnection ora, db2, outside;
};

TEST_F(CopyGraphRules, MappingChildrenFollowTheExpandOptions) {
    TRepWidget reusable(u"exp_shared", 1, 5, 1);
    TRepWidget local(u"agg_local", 2, 6, 0);
    TLoaderMapping mapping;
    TWidgetInstance* a = instance(10, &reusable);
    TWidgetInstance* b = instance(11, &local);
    TWidgetInstance* gone = instance(12, &reusable);
    // The deleted instance shares its widget with a live one. It must be missing where instances
    // are expanded, and the shared widget must still appear once where widgets are.
    gone->setDeleted(1);
    for (TWidgetInstance* i : {a, b, gone}) place(mapping, i);

    // One set of expand options and the children the mapping must then have, in order.
    struct Case {
        uint32_t options;
        std::vector<const TRepositObject*> children;
    } cases[] = {
        {0, {}},
        {TCopyGraph::ExpandMappingInstances, {a, b}},
        {TCopyGraph::ExpandReusableWidgets, {&reusable}},
        {TCopyGraph::ExpandReusableWidgets | TCopyGraph::ExpandAllWidgets, {&reusable, &local}},
    };
    for (const Case& c : cases) {
        // A new graph for each case, since nodes and links made under one set of options would
        // otherwise still be there under the next.
        TCopyGraph graph(&m_from, &m_to, nullptr);
        graph.setExpandOption(c.options);
        ASSERT_EQ(graph.addObject(&mapping, 0), 1);
        TCopyGraphNode* root = graph.findNode(&mapping, nullptr);
        std::vector<const TRepositObject*> got;
        for (TCopyGraphNode* child : root->getChildren()) {
            got.push_back(child->getObject());
            // With instances expanded the children are a and b themselves, marked as instances;
            // otherwise the widgets hang directly below the mapping and carry no such mark.
            EXPECT_EQ(child->isInstance(), (c.options & TCopyGraph::ExpandMappingInstances) ? 1 : 0);
        }
        EXPECT_EQ(got, c.children) << c.options;
    }
    // An instance node brings the transformation it instantiates.
    TCopyGraph graph(&m_from, &m_to, nullptr);
    // No widget option is set here, yet the local widget comes in below its instance. The widget
    // options decide what a mapping brings directly, not what an instance node brings.
    graph.setExpandOption(TCopyGraph::ExpandMappingInstances);
    ASSERT_EQ(graph.addObject(&mapping, 0), 1);
    TCopyGraphNode* instanceNode = graph.findNode(b, nullptr);
    ASSERT_EQ(instanceNode->getChildren().entries(), 1u);
    EXPECT_EQ(instanceNode->getChildren()[0]->getObject(), &local);
}

TEST_F(CopyGraphRules, MappletBringsItsMappingsChildren) {
    TRepWidget reusable(u"exp_shared", 1, 5, 1);
    TLoaderMapping inner;
    place(inner, instance(1, &reusable));
    TMappletWidget mapplet;
    mapplet.setMapping(&inner);
    m_graph.setExpandOption(TCopyGraph::ExpandReusableWidgets);
    ASSERT_EQ(m_graph.addObject(&mapplet, 0), 1);
    // The inner mapping is not a child itself: its widget hangs directly below the mapplet, under
    // the same expand options a mapping follows.
    EXPECT_EQ(childrenOf(&mapplet), (std::vector<const TRepositObject*>{&reusable}));
}

TEST_F(CopyGraphRules, WorkflowBringsSchedulerServerEmailTaskAndInstancesInOrder) {
    ServedWorkflow workflow;
    TRepServerInfo server;
    workflow.server = &server;
    // The name is what makes the graph ask for the server; the second workflow below has a server
    // but no name.
    workflow.setServerName(u"is_main");
    workflow.m_scheduler = new TRepScheduler;
    workflow.m_emailTask = new TRepTask;
    TRepTask command;
    auto* commandInstance = new TTaskInstance;
    commandInstance->setObjectType(58);
    commandInstance->setTask(&command);
    workflow.addTaskInstance(commandInstance);
    ASSERT_EQ(m_graph.addObject(&workflow, 0), 1);
    EXPECT_EQ(childrenOf(&workflow), (std::vector<const TRepositObject*>{workflow.m_scheduler, &server,
                                                                         workflow.m_emailTask, commandInstance}));
    EXPECT_EQ(node(&server)->isGlobalReference(), 1);
    EXPECT_EQ(node(commandInstance)->isInstance(), 1);
    // The command hangs below its instance and not below the workflow, whose list above ends with
    // the instance.
    EXPECT_EQ(childrenOf(commandInstance), (std::vector<const TRepositObject*>{&command}));

    // Without a server name the server is not looked for.
    ServedWorkflow plain;
    plain.server = &server;
    TCopyGraph graph(&m_from, &m_to, nullptr);
    ASSERT_EQ(graph.addObject(&plain, 0), 1);
    EXPECT_TRUE(graph.findNode(&plain, nullptr)->getChildren().isEmpty());
}

TEST_F(CopyGraphRules, SessionBringsMappingComponentsReferencesAndOutsideConnections) {
    ListingSession session;
    session.outside.push_back(&outside);
    TLoaderMapping mapping;
    session.setMapping(&mapping);
    TSessionConfig config;
    auto* component = new CopyGraphBoundComponent<TConfigInstance>;
    component->m_componentType = TComponentInstance::kSessionConfig;
    // The component makes no node of its own; the configuration it is bound to becomes the child.
    component->bound = &config;
    session.addComponent(component);

    TRepSessionExtension* writer = extension(2, 20);
    // Of these three base references just the first is expected as a child: the second has no
    // connection, and the third may be overridden per partition, so the partition's own reference
    // counts instead.
    TRepCnxRef* assigned = reference(1, 5, 0, &ora);
    TRepCnxRef* unassigned = reference(2, 5, 0, nullptr);
    TRepCnxRef* overridableBase = reference(3, 5, TRepCnxRef::kPartitionOverridable, &ora);
    for (TRepCnxRef* r : {assigned, unassigned, overridableBase}) writer->addCnxRef(r);
    auto* partition = new TExtnPartition;
    partition->setPartitionId(1);
    writer->addPartition(partition);
    // Number 3 is overridable, so the partition's reference to db2 is taken and the base one to
    // ora is not. Number 1 is not overridable, so the base reference stands and the partition's
    // repeat of it is left out.
    TRepCnxRef* perPartition = reference(3, 5, TRepCnxRef::kPartitionOverridable, &db2);
    TRepCnxRef* sharedInPartition = reference(1, 5, 0, &ora);
    partition->addCnxRef(perPartition);
    partition->addCnxRef(sharedInPartition);
    session.addExtension(writer);

    // A source's qualifier-level reference and a qualifier's source-level one stay behind.
    TRepSessionExtension* source = extension(1, 21);
    TRepCnxRef* sourceDsq = reference(1, 9, 0, &db2);
    source->addCnxRef(sourceDsq);
    session.addExtension(source);
    TRepSessionExtension* qualifier = extension(3, 22);
    TRepCnxRef* qualifierSource = reference(1, 3, 0, &db2);
    // Level 9 stays behind on the source above but is kept here, on widget type 3, where level 3
    // is the one left out. The same level is thus judged by the widget type of its extension.
    TRepCnxRef* qualifierOwn = reference(2, 9, 0, &db2);
    qualifier->addCnxRef(qualifierSource);
    qualifier->addCnxRef(qualifierOwn);
    session.addExtension(qualifier);

    ASSERT_EQ(m_graph.addObject(&session, 0), 1);
    // The mapping comes first, then the component's object, the references in the order their
    // extensions were added, and last the connections named outside the extensions.
    EXPECT_EQ(childrenOf(&session), (std::vector<const TRepositObject*>{&mapping, &config, assigned, perPartition,
                                                                        qualifierOwn, &outside}));
    EXPECT_EQ(session.seenChangedOnly, 1);
    EXPECT_EQ(node(&mapping)->isDependency(), 1);
    EXPECT_EQ(node(assigned)->isInstance(), 1);
    EXPECT_EQ(node(&outside)->isGlobalReference(), 1);
    // A reference node brings its connection as a global reference.
    EXPECT_EQ(childrenOf(assigned), (std::vector<const TRepositObject*>{&ora}));
    EXPECT_EQ(node(&ora)->isGlobalReference(), 1);
}

TEST_F(CopyGraphRules, SessionInstanceBringsOnlyWhatItOverrides) {
    ListingSession session;
    ServedWorkflow workflow;
    auto* instance = new ListingInstance;  // the workflow's from here on
    workflow.addTaskInstance(instance);
    instance->setObjectType(68);
    instance->setTask(&session);
    TRepServerInfo server;
    instance->server = &server;
    instance->setServerName(u"is_main");
    instance->outside.push_back(&outside);

    TRepTask plainTask, modifiedTask, overriddenTask;
    // Builds a component with its two override marks set independently: the modified flag and the
    // override scope.
    auto component = [&](TRepTask* task, int modified, uint32_t flags) {
        auto* c = new CopyGraphBoundComponent<TComponentTaskInstance>;
        c->m_componentType = TComponentInstance::kPreSessionCommand;
        c->bound = task;
        c->m_objectType = 58;
        c->setModified(modified);
        c->m_overrideScope = flags;
        instance->getComponents().insert(c);
    };
    // Neither mark, then each mark alone. The last two tasks are expected as children, so either
    // mark is enough.
    component(&plainTask, 0, 0);
    component(&modifiedTask, 1, 0);
    component(&overriddenTask, 0, TComponentInstance::kOverriddenInInstance);

    TRepSessionExtension* writer = extension(2, 20);
    TRepCnxRef* plain = reference(1, 5, 0, &ora);
    TRepCnxRef* modified = reference(2, 5, 0, &db2);
    // The references repeat the scheme of the components: one unmarked, one modified, one with an
    // override scope, and the unmarked one stays out.
    modified->setModified(1);
    TRepCnxRef* overridden = reference(3, 5, 0, &outside);
    overridden->setOverrideScope(0x04);
    for (TRepCnxRef* r : {plain, modified, overridden}) writer->addCnxRef(r);
    instance->addExtension(writer);

    ASSERT_EQ(m_graph.addObject(&workflow, 0), 1);
    EXPECT_EQ(node(instance)->isInstance(), 1);
    // The session comes first, then the server, the overriding components, the overriding
    // references and the outside connections.
    EXPECT_EQ(childrenOf(instance), (std::vector<const TRepositObject*>{&session, &server, &modifiedTask,
                                                                        &overriddenTask, modified, overridden,
                                                                        &outside}));
    // Checked against the whole graph: the unmarked task and reference must not come in by another
    // way either, such as through the session below the instance.
    EXPECT_EQ(node(&plainTask), nullptr);
    EXPECT_EQ(node(plain), nullptr);
    EXPECT_EQ(node(&server)->isGlobalReference(), 1);
    // The tasks are this test's, not the instance's to free.
    instance->getComponents().clearAndDestroy();
}

TEST_F(CopyGraphRules, AKindWhoseObjectIsNotOfItsClassIsReportedAndBringsNothing) {
    // Reports the type number of a mapping without being of the mapping class, so the graph picks
    // the mapping rule by type and then finds the object does not fit.
    struct Plain : TRepositObject {
        uint32_t getObjectType() const override { return 21; }
    } mapping;
    // Opened before the object is added, so that the one report made while its children are sought
    // is counted.
    RefAssertScope asserts;
    // The mismatch does not fail the add: the object still gets its node, with no children below
    // it.
    EXPECT_EQ(m_graph.addObject(&mapping, 0), 1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(node(&mapping)->getChildren().isEmpty());
}

}  // namespace
