// Session components: the component-type table, the default components of a new session, binding
// a task, and the archive blocks of components and of a session that holds them.

#include "reposit/session_instances/tsescomp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/export/tdepcollector.h"
#include "reposit/object/tobjattr.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

// A result of 0 means the name was not recognised. "success email" still gives 5 and "SESSION
// CONFIG" gives 1, so letter case is ignored, but the trailing space in "Success Email " gives 0:
// the lookup does not trim its input. The empty string gives 0 too.
TEST(ComponentTypes, NamesMatchIgnoringCaseOnly) {
    struct Case {
        const char16_t* name;
        uint32_t type;
    };
    const Case cases[] = {
        {u"success email", 5},
        {u"Success Email ", 0},
        {u"SESSION CONFIG", 1},
        {u"Pre-session command", 2},
        {u"Post-session failure command", 4},
        {u"", 0},
        {u"Failure Email", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        EXPECT_EQ(TComponentInstance::getComponentTypeFromName(c.name), c.type);
    }
    // Indexed by component type. Types 2 to 4 share object type 58, types 5 and 6 share 65, and
    // type 1 alone maps to 72. The values 0 and 7 lie just outside the range and must map to 0.
    const uint32_t objectTypes[] = {0, 72, 58, 58, 58, 65, 65, 0};
    for (uint32_t type = 0; type < 8; ++type)
        EXPECT_EQ(TComponentInstance::getObjectTypeFromComponentType(type), objectTypes[type]) << type;
    // Opened this late so that the count covers the name lookup alone. Asking for the name of type
    // 7 must return an empty string and also raise exactly one assertion; a silent empty result
    // would fail the test.
    RefAssertScope asserts;
    EXPECT_TRUE(TComponentInstance::getComponentTypeName(7).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

// Success is 0 for createDefaultComponentInstances, whereas setTask and setRefObject in the tests
// below report success with 1. The created components are types 2 to 6, so a new session has no
// configuration component (type 1).
TEST(ComponentDefaults, ANewSessionGetsTheFiveTaskComponentsWithoutTasks) {
    TSessionTask session;
    EXPECT_EQ(TComponentInstance::createDefaultComponentInstances(&session), 0);
    const std::vector<TComponentInstance*>& components = session.getComponents();
    ASSERT_EQ(components.size(), 5u);
    const uint32_t objectTypes[] = {58, 58, 58, 65, 65};
    for (size_t i = 0; i < components.size(); ++i) {
        SCOPED_TRACE(i);
        // The session hands out base pointers, while getTask belongs to the task kind, so the cast
        // also proves that the right class was created. The assertion after it stops the test
        // before a null pointer is used.
        auto* task = dynamic_cast<TComponentTaskInstance*>(components[i]);
        ASSERT_NE(task, nullptr);
        // The list starts at type 2, so the component at index i has type i + 2: index 0 is the
        // pre-session command and index 3 the success email.
        EXPECT_EQ(task->m_componentType, i + 2);
        EXPECT_EQ(task->m_objectType, objectTypes[i]);
        EXPECT_EQ(task->m_session, &session);
        EXPECT_EQ(task->getTask(), nullptr);
        EXPECT_EQ(task->m_refObjectId, 0u);
    }
    // Type 5 is found at index 5 - 2 = 3. Looking for type 1 yields null, which callers must
    // expect for a session holding nothing but its defaults.
    EXPECT_EQ(TComponentInstance::findComponentByType(5, &components), components[3]);
    EXPECT_EQ(TComponentInstance::findComponentByType(1, &components), nullptr);
}

// Follows one component through four bindings: a first task, the same task again, a different
// task, and null. The tasks live on the stack, so the test depends on the component merely
// pointing at its task and never deleting it.
TEST(ComponentBinding, TheSameReusableTaskResetsItsVersionAndKeepsTheTree) {
    TRefRepository repository;
    TRepTask task;
    task.m_taskId = 9;
    task.m_reusable = 1;
    TComponentTaskInstance component;
    component.changeReposit(&repository);
    component.m_componentType = TComponentInstance::kSuccessEmail;
    component.m_objectType = 65;
    EXPECT_EQ(component.setTask(&task), 1);
    EXPECT_EQ(component.getTask(), &task);
    EXPECT_EQ(component.m_refObjectId, 9u);
    // The binding records the task's id, but the version starts at 0.
    EXPECT_EQ(component.m_refObjectVersion, 0u);
    EXPECT_EQ(component.doesComponentExist(), 1);

    // A tree the component already has survives setting the same task again.
    component.m_attributeRoot = new TRepObjectAttr;
    // Remembered only as an address to compare with. Once a different task is bound below, the
    // component has discarded this tree, so the pointer must not be dereferenced from then on.
    TRepObjectAttr* tree = component.m_attributeRoot;
    // Plants a non-zero version so that the reset is visible. Without it the version would still
    // be 0 from the first binding, and the check would pass even if setTask left it alone.
    component.m_refObjectVersion = 7;
    EXPECT_EQ(component.setTask(&task), 1);
    EXPECT_EQ(component.m_attributeRoot, tree);
    EXPECT_EQ(component.m_refObjectVersion, 0u);

    // Another task discards the tree; null clears the reference.
    TRepTask other;
    other.m_taskId = 11;
    // Goes through the general setter instead of setTask; the effect must be the same, with the id
    // taken from the new task and the version at 0.
    EXPECT_EQ(component.setRefObject(&other), 1);
    EXPECT_EQ(component.m_refObjectId, 11u);
    EXPECT_EQ(component.m_refObjectVersion, 0u);
    EXPECT_NE(component.m_attributeRoot, tree);
    // Null is a valid argument and reports success. It leaves the component with id 0, and that is
    // the state in which doesComponentExist answers 0.
    EXPECT_EQ(component.setRefObject(nullptr), 1);
    EXPECT_EQ(component.getTask(), nullptr);
    EXPECT_EQ(component.m_refObjectId, 0u);
    EXPECT_EQ(component.doesComponentExist(), 0);
}

TEST(ComponentChecks, AMissingTaskIsReportedAndOnlyOverriddenComponentsHaveDependents) {
    TComponentTaskInstance component;
    component.m_componentType = TComponentInstance::kPreSessionCommand;
    component.m_objectType = 58;
    // A component with reference id 0 refers to nothing, so there is nothing to report and
    // validation returns 0. A null error string is accepted on this path.
    EXPECT_EQ(component.validateObj(nullptr, nullptr, nullptr, nullptr, 0), 0);
    // Sets the id by hand without binding a task, which produces the broken state validation looks
    // for: a reference whose task is absent. The result is then 1, and the message text carries
    // number 32530.
    component.m_refObjectId = 5;
    QvUString error;
    EXPECT_EQ(component.validateObj(nullptr, nullptr, &error, nullptr, 0), 1);
    EXPECT_NE(error.toUtf8().find("32530"), std::string::npos);

    TRepTask task;
    task.m_taskId = 5;
    task.m_reusable = 1;
    TRefRepository repository;
    component.changeReposit(&repository);
    ASSERT_EQ(component.setTask(&task), 1);
    // Scope goes to the collector; the modified flag and the override scope go to the component.
    // The last column is how many entries the collector must hold afterwards.
    struct Case {
        int scope;
        int modified;
        uint32_t overrideScope;
        size_t children;
    };
    // Filter bit 8 adds the component itself before its task.
    const Case cases[] = {{4, 0, 0, 0}, {4, 0, 6, 2}, {4, 1, 0, 2}, {0, 0, 0, 2}};
    for (const Case& c : cases) {
        // Packs the inputs into one number for the failure message: scope 4, unmodified, override
        // scope 6 reads as 406, and scope 4, modified, no override reads as 410.
        SCOPED_TRACE(c.scope * 100 + c.modified * 10 + c.overrideScope);
        component.setModified(c.modified);
        component.m_overrideScope = c.overrideScope;
        TDepedencycollector collector;
        collector.setScope(c.scope);
        // Sets all of the low 16 filter bits, bit 8 among them. That is why the expected count is
        // two, component and task, and not one.
        collector.setFilter(0xFFFF);
        EXPECT_EQ(component.getDependents(&collector), 1);
        ASSERT_EQ(collector.getNoChildren(), c.children);
        if (c.children == 2) {
            EXPECT_EQ(collector.getChildAt(0), &component);
            EXPECT_EQ(collector.getChildAt(1), &task);
        }
    }

    // An overridden command counts as a modified component.
    component.setModified(0);
    // The last case above left the override scope at 0, and the flag is cleared here, so a later
    // change in the answer can come only from the pair that is added.
    EXPECT_EQ(component.isComponentModified(2), 0);
    auto* pair = new TDescriptionValuePair;
    pair->setOverrideScope(2);
    // The pair is allocated with new and not deleted here, so the component's list takes it over.
    // Its override scope of 2 makes the component count as modified when asked about 2, but not
    // when asked about 1.
    component.getValueDescs()->insert(pair);
    EXPECT_EQ(component.isComponentModified(1), 0);
    EXPECT_EQ(component.isComponentModified(2), 1);

    TComponentTaskInstance other;
    other.m_componentType = TComponentInstance::kPostSuccessCommand;
    // Starts at 1 so that the check for 0 proves isIdentical wrote the output argument. The two
    // components differ in type, and the return value must agree with the output.
    int identical = 1;
    EXPECT_EQ(component.isIdentical(&other, identical), 0);
    EXPECT_EQ(identical, 0);
}

TEST(ComponentArchive, BlocksRoundTripAndSurviveHostileBytes) {
    auto taskComponent = std::make_unique<TComponentTaskInstance>();
    taskComponent->m_componentType = 2;
    taskComponent->m_objectType = 58;
    taskComponent->m_refObjectId = 31;
    taskComponent->m_overrideScope = 4;
    // Level 1 is the component's own block, level 2 its kind's.
    EXPECT_EQ(msgs_test::blockTags(*taskComponent, 1), (std::vector<short>{1, 8, 2, 3, 4, 5, 6}));
    // The task kind adds a single tag of its own at level 2, while the configuration kind checked
    // further down adds none.
    EXPECT_EQ(msgs_test::blockTags(*taskComponent, 2), (std::vector<short>{2}));
    taskComponent->m_attributeRoot = new TRepObjectAttr;
    // Tag 7 appears once the component has an attribute tree and is left out otherwise; the tags
    // before it keep their order. Tag 8 comes second, so the blocks do not follow numeric order
    // and a reader must not assume that they do.
    EXPECT_EQ(msgs_test::blockTags(*taskComponent, 1), (std::vector<short>{1, 8, 2, 3, 4, 5, 6, 7}));
    auto configComponent = std::make_unique<TConfigInstance>();
    configComponent->m_componentType = 1;
    EXPECT_EQ(msgs_test::blockTags(*configComponent, 2), std::vector<short>{});

    // Both kinds go through the same cycle. The casts give the list one element type, since the
    // two pointers have no common type to deduce.
    for (const TObject* object : {static_cast<const TObject*>(taskComponent.get()),
                                  static_cast<const TObject*>(configComponent.get())}) {
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*object);
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        // Writing the restored object again and comparing the bytes covers everything that is
        // archived, without naming each field. A value lost or altered on reading would show up as
        // a difference here.
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
    }
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*taskComponent));
    auto* read = msgs_test::as<TComponentTaskInstance>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_refObjectId, 31u);
    EXPECT_EQ(read->m_overrideScope, 4u);
    // Nothing in this test assigns m_reserved5, yet it must read back as 4, the value given to
    // m_overrideScope.
    EXPECT_EQ(read->m_reserved5, 4u);
    EXPECT_NE(read->m_attributeRoot, nullptr);
    ASSERT_NE(read->getValueDescs(), nullptr);
}

TEST(ComponentArchive, ASessionKeepsItsComponentsAcrossTheArchive) {
    TSessionTask session;
    TComponentInstance::createDefaultComponentInstances(&session);
    // Sets an id with no task bound. The component at index 1 has type 3, and the archive must
    // keep the id even though no task object stands behind it.
    session.getComponents()[1]->m_refObjectId = 44;
    const msgs_test::Bytes bytes = msgs_test::writeRoot(session);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionTask>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getComponents().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read->getComponents()[i]->m_componentType, i + 2);
        // The back pointer must lead to the newly read session, not to the one that was written,
        // so reading has to set it again for each component.
        EXPECT_EQ(read->getComponents()[i]->m_session, read);
    }
    // The lookup goes by reference id and must work while no task is bound: 44 was set at index 1
    // and has to be found there.
    EXPECT_EQ(read->getSessionTaskComponent(44), read->getComponents()[1]);
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
}

}  // namespace

namespace {

// Hands out a fixed object for every object it is asked to copy, and records what it was asked to
// copy and to count.
class ComponentCopyStubEngine : public TDeepCopy {
  public:
    ComponentCopyStubEngine() { setCopyStateManager(new TDefaultCopyStateManager); }
    // The flags are ignored and the integer output is left unwritten. The answer comes back
    // whatever object is passed in, so a test decides the outcome through answer and checks the
    // request through processed.
    TRepositObject* processObject(TRepositObject* object, uint32_t, int*) override {
        processed.push_back(object);
        return answer;
    }
    // Returns countResult, 1 by default. Setting it to 0 lets a test play a failing count and see
    // whether the caller passes the failure on.
    int countIds(TRepositObject* object, const TRepositObject*, int, int, int, int) override {
        counted.push_back(object);
        return countResult;
    }
    // Borrowed, not owned: the tests point it at objects they free themselves. It is null until
    // set, so a test that expects the engine's copy has to fill it in first.
    TRepositObject* answer = nullptr;
    int countResult = 1;
    std::vector<TRepositObject*> processed;
    std::vector<TRepositObject*> counted;
};

// One-node tree holding value.
TRepObjectAttr* componentCopyTree(const char16_t* value) {
    // The caller receives the node and must hand it to an owner; the tests store it as the root of
    // a task or of a component.
    auto* root = new TRepObjectAttr;
    root->setAttrId(1);
    root->setValue(QvUString(value));
    return root;
}

// Builds a mail task (type 65) whose id, reusability and tree value the caller picks. The distinct
// tree values later reveal which object a component's values came from.
std::unique_ptr<TRepTask> componentCopyTask(TRepositoryBase* repository, uint32_t id, int reusable,
                                            const char16_t* value) {
    auto task = std::make_unique<TRepTask>();
    task->changeReposit(repository);
    task->m_taskId = id;
    task->m_reusable = reusable;
    task->m_taskType = 65;
    task->setName(QvUString(u"mail"));
    task->setAttributeRoot(componentCopyTree(value));
    return task;
}

}  // namespace

TEST(ComponentCopy, ATaskComponentCopiesOnlyWhatItOwnsAndTakesTheSourceValues) {
    struct Case {
        const char* what;
        int reusable;
        uint32_t flags;
        int inInstance;
        uint32_t overrideScope;
        int withEngine;
        int sameTask;  // refers to the source's very task
    };
    // The source's task is shared when it is reusable, when flag 0x1000 or 0x400 is given, or when
    // a component inside a session instance is not overridden. Otherwise the copy needs a task of
    // its own, which the engine supplies when there is one.
    const Case cases[] = {
        {"session, non-reusable: a new copy", 0, 0, 0, 0, 0, 0},
        {"session, reusable: the task itself", 1, 0, 0, 0, 0, 1},
        {"refer as is", 0, 0x1000, 0, 0, 0, 1},
        {"refer task as is", 0, 0x400, 0, 0, 0, 1},
        {"instance, not overridden: follows", 0, 0, 1, 0, 0, 1},
        {"instance, overridden: a new copy", 0, 0, 1, 4, 0, 0},
        {"session with engine: the engine's copy", 0, 0, 0, 0, 1, 0},
        {"instance, not overridden, engine: the session's task", 0, 0, 1, 0, 1, 1},
    };
    TRefRepository repository;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        std::unique_ptr<TRepTask> task = componentCopyTask(&repository, 12, c.reusable, u"task value");
        // Has id 40 and its own tree value, unlike the source task with id 12, so a mix-up between
        // the two tasks cannot go unnoticed.
        std::unique_ptr<TRepTask> engineTask =
            componentCopyTask(&repository, 40, c.reusable, u"engine value");
        TSessionInstance instance;
        TSessionTask session;
        TComponentInstance::createDefaultComponentInstances(&session);
        // Index 3 holds type 3 + 2 = 5, the success email, which matches the mail tasks built
        // above.
        auto* source = dynamic_cast<TComponentTaskInstance*>(session.getComponents()[3]);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->m_componentType, TComponentInstance::kSuccessEmail);
        source->changeReposit(&repository);
        ASSERT_EQ(source->setTask(task.get()), 1);
        // Binding the task has given the component a tree. Its value is changed to one that
        // neither task holds, so the copy's tree can match only if it was taken from the source
        // component.
        source->m_attributeRoot->setValue(QvUString(u"overridden"));
        source->m_overrideScope = c.overrideScope;
        source->m_subjectId = 3;
        if (c.inInstance) source->m_sessionInstance = &instance;

        ComponentCopyStubEngine engine;
        engine.answer = engineTask.get();
        std::unique_ptr<TRepositObject> made(
            source->createDeepCopy(c.flags, c.withEngine ? &engine : nullptr));
        auto* copy = dynamic_cast<TComponentTaskInstance*>(made.get());
        ASSERT_NE(copy, nullptr);
        std::unique_ptr<TRepTask> ownCopy;
        // A task made without an engine has no other owner, and the component does not free it, so
        // the test must. The engine's answer already belongs to engineTask, and a shared task to
        // task; taking either here would delete it twice.
        if (!c.sameTask && !c.withEngine) ownCopy.reset(copy->getTask());

        EXPECT_EQ(copy->m_session, &session);
        EXPECT_EQ(copy->m_sessionInstance, source->m_sessionInstance);
        EXPECT_EQ(copy->m_componentType, source->m_componentType);
        EXPECT_EQ(copy->m_subjectId, 3u);
        ASSERT_NE(copy->getTask(), nullptr);
        EXPECT_EQ(copy->getTask() == task.get(), c.sameTask != 0);
        if (c.withEngine && !c.sameTask) EXPECT_EQ(copy->getTask(), engineTask.get());
        // The engine is consulted once, and only when a new copy is due. For an instance component
        // without an override it must not be asked at all, even though it is passed in.
        EXPECT_EQ(engine.processed.size(), c.withEngine && !c.sameTask ? 1u : 0u);
        // The id must follow the task the copy ended up with. When the engine answers with task
        // 40, keeping the source's 12 would leave id and pointer in disagreement.
        EXPECT_EQ(copy->m_refObjectId, copy->getTask()->getObjectId());
        // The tree is the copy's own and carries the source's values.
        ASSERT_NE(copy->m_attributeRoot, nullptr);
        EXPECT_NE(copy->m_attributeRoot, source->m_attributeRoot);
        EXPECT_EQ(copy->m_attributeRoot->getAttrValue(), QvUString(u"overridden"));
        EXPECT_NE(copy->getValueDescs(), source->getValueDescs());
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(ComponentCopy, ACommandComponentCopyCarriesItsOverriddenCommands) {
    RefAssertScope asserts;
    TRefRepository repository;
    TCommandTask task;
    task.m_taskId = 21;
    task.m_taskType = 58;
    task.addCommand(new TDescriptionValuePair(1, u"first", u"run a"));
    task.addCommand(new TDescriptionValuePair(2, u"second", u"run b"));
    TComponentTaskInstance source;
    source.changeReposit(&repository);
    source.m_componentType = TComponentInstance::kPreSessionCommand;
    source.m_objectType = 58;
    ASSERT_EQ(source.setTask(&task), 1);
    // Nothing was inserted by hand: binding a command task fills the component's own list from the
    // task's two commands. The second pair can then be overridden while the task keeps "run b".
    ASSERT_EQ(source.getValueDescs()->entries(), 2u);
    (*source.getValueDescs())[1]->setValue(QvUString(u"run c"));
    (*source.getValueDescs())[1]->setOverrideScope(4);

    // Flag 0x1000 keeps the reference to the same task, so "run c" in the copy can come only from
    // the source component's pairs and not from a copied task.
    std::unique_ptr<TRepositObject> made(source.createDeepCopy(0x1000, nullptr));
    auto* copy = dynamic_cast<TComponentTaskInstance*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getTask(), &task);
    ASSERT_EQ(copy->getValueDescs()->entries(), 2u);
    // The pairs themselves are duplicated, not just the list holding them. Sharing them would let
    // a change to one component show in the other.
    EXPECT_NE((*copy->getValueDescs())[1], (*source.getValueDescs())[1]);
    EXPECT_EQ((*copy->getValueDescs())[0]->getValue(), QvUString(u"run a"));
    EXPECT_EQ((*copy->getValueDescs())[1]->getValue(), QvUString(u"run c"));
    // Starts at 0, so the check needs isIdentical to answer 1 although the two components hold
    // different pair and list objects.
    int identical = 0;
    EXPECT_EQ(copy->isIdentical(&source, identical), 1);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(ComponentCopy, ReplacingKeepsTheOwnNonReusableTaskAndFolder) {
    struct Case {
        const char* what;
        int ownReusable;  // -1: the component refers to no task
        uint32_t ownId;
        int theirReusable;  // -1: the source refers to no task
        uint32_t flags;
        const char* expected;  // "own", "theirs", "new" or "none"
    };
    // The source's task has id 7, so an own id of 7 means the same task and 8 another. A
    // non-reusable own task with that id takes over the content while its object stays; a reusable
    // one is left untouched. Flag 0x1000 overrules this and takes the source's task.
    const Case cases[] = {
        {"same id, non-reusable: replaced in place", 0, 7, 0, 0, "own"},
        {"same id, reusable: stays", 1, 7, 1, 0, "own"},
        {"no own task, reusable source", -1, 0, 1, 0, "theirs"},
        {"no own task, non-reusable source", -1, 0, 0, 0, "new"},
        {"another id, non-reusable source", 0, 8, 0, 0, "new"},
        {"refer as is", 0, 7, 0, 0x1000, "theirs"},
        {"source without a task", 0, 7, -1, 0, "none"},
    };
    TRefRepository repository;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        std::unique_ptr<TRepTask> own, theirs;
        TComponentTaskInstance target, source;
        for (TComponentTaskInstance* component : {&target, &source}) {
            component->changeReposit(&repository);
            component->m_componentType = TComponentInstance::kFailureEmail;
            component->m_objectType = 65;
        }
        // The folders differ on purpose: after each replacement the target must still be in folder
        // 11, whatever happened to its task.
        target.m_subjectId = 11;
        source.m_subjectId = 12;
        if (c.ownReusable >= 0) {
            own = componentCopyTask(&repository, c.ownId, c.ownReusable, u"own value");
            // The descriptions "old" and "new" show whether content was moved into a task that
            // stayed in place, which comparing pointers cannot tell.
            own->setDescription(QvUString(u"old"));
            ASSERT_EQ(target.setTask(own.get()), 1);
        }
        if (c.theirReusable >= 0) {
            theirs = componentCopyTask(&repository, 7, c.theirReusable, u"their value");
            theirs->setDescription(QvUString(u"new"));
            ASSERT_EQ(source.setTask(theirs.get()), 1);
            source.m_attributeRoot->setValue(QvUString(u"overridden"));
        }
        ASSERT_EQ(target.replaceObject(&source, c.flags, nullptr), 1);
        std::unique_ptr<TRepTask> made;
        const std::string expected = c.expected;
        if (expected == "none") {
            EXPECT_EQ(target.getTask(), nullptr);
            EXPECT_EQ(target.m_refObjectId, 0u);
        } else if (expected == "own") {
            EXPECT_EQ(target.getTask(), own.get());
        } else if (expected == "theirs") {
            EXPECT_EQ(target.getTask(), theirs.get());
        } else {
            ASSERT_NE(target.getTask(), nullptr);
            EXPECT_NE(target.getTask(), own.get());
            EXPECT_NE(target.getTask(), theirs.get());
            // The new task belongs to neither own nor theirs, and the component does not free it,
            // so it is taken over here to be deleted at the end of the case.
            made.reset(target.getTask());
        }
        EXPECT_EQ(target.m_subjectId, 11u);
        if (target.getTask() != nullptr) {
            EXPECT_EQ(target.m_refObjectId, 7u);
            EXPECT_EQ(target.m_refObjectVersion, target.getTask()->getVersionNumber(0));
            // "old" survives only in the row where the target's reusable task stays. In the row
            // where a non-reusable task is replaced in place, the pointer is still own but the
            // description has become "new".
            EXPECT_EQ(target.getTask()->getDescription(),
                      QvUString(c.theirReusable == 1 && expected == "own" ? u"old" : u"new"));
            ASSERT_NE(target.m_attributeRoot, nullptr);
            // Holds even where the target kept its own task: the component's values come from the
            // source in each case that ends with a task.
            EXPECT_EQ(target.m_attributeRoot->getAttrValue(), QvUString(u"overridden"));
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(ComponentCopy, AConfigurationComponentRefersCopiesOrFollowsTheSession) {
    struct Case {
        const char* what;
        uint32_t flags;
        int withEngine;
        int inInstance;
        const char* expected;  // "theirs", "engine", "separate" or "session"
    };
    // A configuration is shared by default, unlike a non-reusable task; flag 0x100 asks for a
    // separate object. With an engine, a component of an instance that is not overridden turns to
    // the configuration of its session, and without one it keeps the source's.
    const Case cases[] = {
        {"no engine: the same configuration", 0, 0, 0, "theirs"},
        {"no engine, separate copy", 0x100, 0, 0, "separate"},
        {"engine: the engine's copy", 0, 1, 0, "engine"},
        {"engine, refer as is", 0x1000, 1, 0, "theirs"},
        {"instance, not overridden, engine: the session's", 0, 1, 1, "session"},
        {"instance, not overridden, no engine", 0, 0, 1, "theirs"},
    };
    TRefRepository repository;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        TSessionConfig theirs, engineCopy, sessionConfig;
        // The ids 5, 50 and 6 tell the three possible targets apart.
        theirs.m_objectId = 5;
        engineCopy.m_objectId = 50;
        sessionConfig.m_objectId = 6;
        TSessionTask session;
        auto* sessionComponent = new TConfigInstance;
        sessionComponent->changeReposit(&repository);
        sessionComponent->m_componentType = TComponentInstance::kSessionConfig;
        ASSERT_EQ(sessionComponent->setConfig(&sessionConfig), 1);
        // The session takes over the component allocated above, so the test does not delete it.
        // This is the component through which the "session" row reaches sessionConfig.
        session.addComponent(sessionComponent);

        TConfigInstance source;
        source.changeReposit(&repository);
        source.m_componentType = TComponentInstance::kSessionConfig;
        // The source only points at the session and is not added to it, because it lives on the
        // stack.
        source.m_session = &session;
        TSessionInstance instance;
        if (c.inInstance) source.m_sessionInstance = &instance;
        ASSERT_EQ(source.setConfig(&theirs), 1);
        // A configuration without a tree leaves the component none: its own values still travel.
        ASSERT_EQ(source.m_attributeRoot, nullptr);
        source.m_attributeRoot = componentCopyTree(u"overridden");

        ComponentCopyStubEngine engine;
        engine.answer = &engineCopy;
        std::unique_ptr<TRepositObject> made(
            source.createDeepCopy(c.flags, c.withEngine ? &engine : nullptr));
        auto* copy = dynamic_cast<TConfigInstance*>(made.get());
        ASSERT_NE(copy, nullptr);
        const std::string expected = c.expected;
        if (expected == "theirs") EXPECT_EQ(copy->getConfig(), &theirs);
        if (expected == "engine") EXPECT_EQ(copy->getConfig(), &engineCopy);
        if (expected == "session") EXPECT_EQ(copy->getConfig(), &sessionConfig);
        if (expected == "separate") {
            ASSERT_NE(copy->getConfig(), nullptr);
            EXPECT_NE(copy->getConfig(), &theirs);
            // The separate copy is another object but still carries id 5; making the copy does not
            // by itself assign a new id.
            EXPECT_EQ(copy->getConfig()->getObjectId(), 5u);
        }
        EXPECT_EQ(engine.processed.size(), expected == "engine" ? 1u : 0u);
        EXPECT_EQ(copy->m_refObjectId, copy->getConfig()->getObjectId());
        ASSERT_NE(copy->m_attributeRoot, nullptr);
        EXPECT_NE(copy->m_attributeRoot, source.m_attributeRoot);
        EXPECT_EQ(copy->m_attributeRoot->getAttrValue(), QvUString(u"overridden"));
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(ComponentIds, OnlyComponentsCarryingTheirOwnObjectCountAndTakeNewIds) {
    struct Case {
        const char* what;
        int inInstance;
        int modified;
        uint32_t overrideScope;
        int counts;
    };
    // A component counts when it belongs to the session itself, or when it sits in an instance and
    // was overridden or modified. An untouched one in an instance contributes no id, because what
    // it refers to is the session's.
    const Case cases[] = {
        {"session's own", 0, 0, 0, 1},
        {"instance, not overridden", 1, 0, 0, 0},
        {"instance, scope 6", 1, 0, 6, 1},
        {"instance, modified", 1, 1, 0, 1},
    };
    TRefRepository repository;
    repository.setProjId(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        std::unique_ptr<TRepTask> task = componentCopyTask(&repository, 12, 1, u"v");
        TSessionConfig config;
        config.m_objectId = 5;
        TSessionInstance instance;
        TComponentTaskInstance taskComponent;
        taskComponent.m_componentType = TComponentInstance::kSuccessEmail;
        taskComponent.m_objectType = 65;
        TConfigInstance configComponent;
        configComponent.m_componentType = TComponentInstance::kSessionConfig;
        for (TComponentInstance* component : {static_cast<TComponentInstance*>(&taskComponent),
                                              static_cast<TComponentInstance*>(&configComponent)}) {
            component->changeReposit(&repository);
            if (c.inInstance) component->m_sessionInstance = &instance;
        }
        ASSERT_EQ(taskComponent.setTask(task.get()), 1);
        ASSERT_EQ(configComponent.setConfig(&config), 1);
        for (TComponentInstance* component : {static_cast<TComponentInstance*>(&taskComponent),
                                              static_cast<TComponentInstance*>(&configComponent)}) {
            component->setModified(c.modified);
            component->m_overrideScope = c.overrideScope;
            ComponentCopyStubEngine engine;
            EXPECT_EQ(component->countIds(nullptr, &engine, 0, 0, 0), 1);
            if (c.counts) {
                ASSERT_EQ(engine.counted.size(), 1u);
                EXPECT_EQ(engine.counted[0], component->getRefObject());
                // Repeats the call on the same engine, now made to fail: the 0 has to reach the
                // caller, or a copy would go on without its ids.
                engine.countResult = 0;
                EXPECT_EQ(component->countIds(nullptr, &engine, 0, 0, 0), 0) << "a failed count is passed on";
            } else {
                EXPECT_TRUE(engine.counted.empty());
                // A component that follows the session keeps its reference and takes the folder.
                EXPECT_EQ(component->setIds(&engine, 0), 1);
                // The folder is the project id, set to 17 on the repository above.
                EXPECT_EQ(component->m_subjectId, 17u);
                EXPECT_EQ(component->m_refObjectId, component->getRefObject()->getObjectId());
            }
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// Runs a real engine through the required order: count the ids, allocate new ones, copy, then set
// the ids. Setting them relies on the allocation, and the allocation on the count, so the steps
// cannot be swapped.
TEST(ComponentIds, AnEngineCopyOfASessionComponentTakesTheNewIdOfItsTask) {
    RefAssertScope asserts;
    TRefRepository repository;
    repository.setProjId(23);
    repository.useSequences(1000);
    std::unique_ptr<TRepTask> task = componentCopyTask(&repository, 12, 0, u"v");
    TComponentTaskInstance source;
    source.changeReposit(&repository);
    source.m_componentType = TComponentInstance::kFailureEmail;
    source.m_objectType = 65;
    ASSERT_EQ(source.setTask(task.get()), 1);

    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    engine.setTargetRepository(&repository);
    engine.setSourceRepository(&repository);
    ASSERT_EQ(source.countIds(nullptr, &engine, 0, 0, 0), 1);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    std::unique_ptr<TRepositObject> made(source.createDeepCopy(0, &engine));
    auto* copy = dynamic_cast<TComponentTaskInstance*>(made.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->getTask(), nullptr);
    // The component does not free its task, so the copy made by the engine is taken over here.
    std::unique_ptr<TRepTask> copiedTask(copy->getTask());
    EXPECT_NE(copiedTask.get(), task.get());
    EXPECT_EQ(copy->m_refObjectId, 12u) << "ids change only when they are set";
    ASSERT_EQ(copy->setIds(&engine, 0), 1);
    // New ids are looked up by the old one, here 12. The copied task and the component's reference
    // must both receive the same result, while the source keeps 12.
    const uint32_t newId = engine.getNewObjectId(42, 12);
    EXPECT_NE(newId, 12u);
    EXPECT_EQ(copiedTask->getObjectId(), newId);
    EXPECT_EQ(copy->m_refObjectId, newId);
    EXPECT_EQ(copy->m_subjectId, 23u);
    EXPECT_EQ(source.m_refObjectId, 12u);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}
