// Session components: the component-type table, the default components of a new session, binding
// a task, and the archive blocks of components and of a session that holds them.

#include "reposit/session_instances/tsescomp.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/export/tdepcollector.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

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
    const uint32_t objectTypes[] = {0, 72, 58, 58, 58, 65, 65, 0};
    for (uint32_t type = 0; type < 8; ++type)
        EXPECT_EQ(TComponentInstance::getObjectTypeFromComponentType(type), objectTypes[type]) << type;
    RefAssertScope asserts;
    EXPECT_TRUE(TComponentInstance::getComponentTypeName(7).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ComponentDefaults, ANewSessionGetsTheFiveTaskComponentsWithoutTasks) {
    TSessionTask session;
    EXPECT_EQ(TComponentInstance::createDefaultComponentInstances(&session), 0);
    const std::vector<TComponentInstance*>& components = session.getComponents();
    ASSERT_EQ(components.size(), 5u);
    const uint32_t objectTypes[] = {58, 58, 58, 65, 65};
    for (size_t i = 0; i < components.size(); ++i) {
        SCOPED_TRACE(i);
        auto* task = dynamic_cast<TComponentTaskInstance*>(components[i]);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->m_componentType, i + 2);
        EXPECT_EQ(task->m_objectType, objectTypes[i]);
        EXPECT_EQ(task->m_session, &session);
        EXPECT_EQ(task->getTask(), nullptr);
        EXPECT_EQ(task->m_refObjectId, 0u);
    }
    EXPECT_EQ(TComponentInstance::findComponentByType(5, &components), components[3]);
    EXPECT_EQ(TComponentInstance::findComponentByType(1, &components), nullptr);
}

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
    EXPECT_EQ(component.m_refObjectVersion, 0u);
    EXPECT_EQ(component.doesComponentExist(), 1);

    // A tree the component already has survives setting the same task again.
    component.m_attributeRoot = new TRepObjectAttr;
    TRepObjectAttr* tree = component.m_attributeRoot;
    component.m_refObjectVersion = 7;
    EXPECT_EQ(component.setTask(&task), 1);
    EXPECT_EQ(component.m_attributeRoot, tree);
    EXPECT_EQ(component.m_refObjectVersion, 0u);

    // Another task discards the tree; null clears the reference.
    TRepTask other;
    other.m_taskId = 11;
    EXPECT_EQ(component.setRefObject(&other), 1);
    EXPECT_EQ(component.m_refObjectId, 11u);
    EXPECT_EQ(component.m_refObjectVersion, 0u);
    EXPECT_NE(component.m_attributeRoot, tree);
    EXPECT_EQ(component.setRefObject(nullptr), 1);
    EXPECT_EQ(component.getTask(), nullptr);
    EXPECT_EQ(component.m_refObjectId, 0u);
    EXPECT_EQ(component.doesComponentExist(), 0);
}

TEST(ComponentChecks, AMissingTaskIsReportedAndOnlyOverriddenComponentsHaveDependents) {
    TComponentTaskInstance component;
    component.m_componentType = TComponentInstance::kPreSessionCommand;
    component.m_objectType = 58;
    EXPECT_EQ(component.validateObj(nullptr, nullptr, nullptr, nullptr, 0), 0);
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
    struct Case {
        int scope;
        int modified;
        uint32_t overrideScope;
        size_t children;
    };
    // Filter bit 8 adds the component itself before its task.
    const Case cases[] = {{4, 0, 0, 0}, {4, 0, 6, 2}, {4, 1, 0, 2}, {0, 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope * 100 + c.modified * 10 + c.overrideScope);
        component.setModified(c.modified);
        component.m_overrideScope = c.overrideScope;
        TDepedencycollector collector;
        collector.setScope(c.scope);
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
    EXPECT_EQ(component.isComponentModified(2), 0);
    auto* pair = new TDescriptionValuePair;
    pair->setOverrideScope(2);
    component.getValueDescs()->insert(pair);
    EXPECT_EQ(component.isComponentModified(1), 0);
    EXPECT_EQ(component.isComponentModified(2), 1);

    TComponentTaskInstance other;
    other.m_componentType = TComponentInstance::kPostSuccessCommand;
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
    EXPECT_EQ(msgs_test::blockTags(*taskComponent, 2), (std::vector<short>{2}));
    taskComponent->m_attributeRoot = new TRepObjectAttr;
    EXPECT_EQ(msgs_test::blockTags(*taskComponent, 1), (std::vector<short>{1, 8, 2, 3, 4, 5, 6, 7}));
    auto configComponent = std::make_unique<TConfigInstance>();
    configComponent->m_componentType = 1;
    EXPECT_EQ(msgs_test::blockTags(*configComponent, 2), std::vector<short>{});

    for (const TObject* object : {static_cast<const TObject*>(taskComponent.get()),
                                  static_cast<const TObject*>(configComponent.get())}) {
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*object);
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
    }
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*taskComponent));
    auto* read = msgs_test::as<TComponentTaskInstance>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_refObjectId, 31u);
    EXPECT_EQ(read->m_overrideScope, 4u);
    EXPECT_EQ(read->m_reserved5, 4u);
    EXPECT_NE(read->m_attributeRoot, nullptr);
    ASSERT_NE(read->getValueDescs(), nullptr);
}

TEST(ComponentArchive, ASessionKeepsItsComponentsAcrossTheArchive) {
    TSessionTask session;
    TComponentInstance::createDefaultComponentInstances(&session);
    session.getComponents()[1]->m_refObjectId = 44;
    const msgs_test::Bytes bytes = msgs_test::writeRoot(session);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionTask>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getComponents().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read->getComponents()[i]->m_componentType, i + 2);
        EXPECT_EQ(read->getComponents()[i]->m_session, read);
    }
    EXPECT_EQ(read->getSessionTaskComponent(44), read->getComponents()[1]);
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
}

}  // namespace
