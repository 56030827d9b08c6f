// The children an imported object takes with it when it is saved: each once, only its own
// (non-reusable) ones, and of a mapping or workflow only what the import made or changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/mappings/loadmap.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/imphlp.h"
#include "tests/host/refassert.h"

namespace {

// A component bound to its object directly, without the attribute tree a real reference builds.
template <class Base>
struct SaveBoundComponent : Base {
    TRepositObject* bound = nullptr;
    TRepositObject* getRefObject() const override { return bound; }
};

enum class SaveState { unchanged, isNew, modified };

void saveMark(TRepositObject& object, SaveState state) {
    if (state == SaveState::isNew) object.setNew(1);
    if (state == SaveState::modified) object.setModified(1);
}

std::string saveNames(const RWTPtrOrderedVector<TRepositObject>& list) {
    std::string out;
    for (TRepositObject* o : list) out += (out.empty() ? "" : " ") + o->getDispName().toUtf8();
    return out;
}

// A workflow holding a new non-reusable session whose components are a new e-mail task, a
// reusable task and a configuration, an unchanged non-reusable task, and an instance of the
// session whose components repeat the e-mail task and add a task of their own.
class ImpHelperSaveWorkflow : public ::testing::Test {
  protected:
    void SetUp() override {
        workflow.m_scheduler = new TRepScheduler;
        workflow.m_scheduler->setName(QvUString(u"sched"));
        session = new TSessionTask;
        session->setName(QvUString(u"s_load"));
        session->setNew(1);
        workflow.add(session);
        auto* idle = new TRepTask(QvUString(u"idle"), 3, 58, 0);
        workflow.add(idle);
        mail.setNew(1);
        component(session, &mail);
        component(session, &shared);
        auto* config = new SaveBoundComponent<TConfigInstance>;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->bound = &configTask;
        session->addComponent(config);

        auto* instance = new TSessionInstance;
        instance->setTask(session);
        instance->setObjectType(18);
        workflow.addTaskInstance(instance);
        // The instance frees the task only its own component refers to.
        instanceOnly = new TRepTask(QvUString(u"inst_mail"), 12, 65, 0);
        for (TRepTask* task : {&mail, instanceOnly}) {
            auto* c = new SaveBoundComponent<TComponentTaskInstance>;
            c->m_componentType = TComponentInstance::kSuccessEmail;
            c->bound = task;
            instance->getComponents().insert(c);
        }
        auto* plain = new TTaskInstance;  // a command's instance: not looked into
        plain->setObjectType(58);
        workflow.addTaskInstance(plain);
    }

    static void component(TSessionTask* owner, TRepTask* task) {
        auto* c = new SaveBoundComponent<TComponentTaskInstance>;
        c->m_componentType = TComponentInstance::kSuccessEmail;
        c->bound = task;
        owner->addComponent(c);
    }

    TRepTask mail{QvUString(u"mail"), 10, 65, 0};
    TRepTask shared{QvUString(u"shared"), 11, 65, 1};
    TRepTask* instanceOnly = nullptr;  // the instance's
    TRepTask configTask{QvUString(u"cfg"), 13, 72, 0};
    TWorkflow workflow{u"wf", 1};
    TSessionTask* session = nullptr;  // the workflow's
};

TEST_F(ImpHelperSaveWorkflow, EachChildIsListedOnceAndTheSchedulerOnlyWhenChanged) {
    struct Case {
        SaveState scheduler;
        bool sessionListedBefore;
        const char* expected;
    } cases[] = {
        {SaveState::unchanged, false, "s_load mail inst_mail"},
        {SaveState::modified, false, "sched s_load mail inst_mail"},
        {SaveState::isNew, true, "s_load sched mail inst_mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        workflow.m_scheduler->clearStatus();
        saveMark(*workflow.m_scheduler, c.scheduler);
        RWTPtrOrderedVector<TRepositObject> list;
        if (c.sessionListedBefore) list.append(session);
        TXMLImpHelper::addAllModifiedNRChildObjects(&workflow, list);
        EXPECT_EQ(saveNames(list), c.expected);
        // Asked again with the same list, nothing is added.
        TXMLImpHelper::addAllModifiedNRChildObjects(&workflow, list);
        EXPECT_EQ(saveNames(list), c.expected);
    }
}

TEST_F(ImpHelperSaveWorkflow, ASessionListsEveryNonReusableComponentTask) {
    RWTPtrOrderedVector<TRepositObject> list;
    TXMLImpHelper::addAllModifiedNRChildObjects(session, list);
    EXPECT_EQ(saveNames(list), "mail");

    // An unchanged session in the workflow is not looked into.
    session->clearStatus();
    RWTPtrOrderedVector<TRepositObject> fromWorkflow;
    TXMLImpHelper::addAllModifiedNRChildObjects(&workflow, fromWorkflow);
    EXPECT_EQ(saveNames(fromWorkflow), "mail inst_mail");
}

TEST(ImpHelperSave, AMappingOrItsMappletListsItsChangedOwnTransformations) {
    TLoaderMapping mapping;
    struct Def {
        const char16_t* name;
        uint32_t reusable;
        SaveState state;
    } defs[] = {{u"exp_new", 0, SaveState::isNew},
                {u"exp_same", 0, SaveState::unchanged},
                {u"exp_shared", 1, SaveState::modified},
                {u"fil_changed", 0, SaveState::modified}};
    uint32_t id = 0;
    for (const Def& d : defs) {
        auto* widget = new TRepWidget(d.name, ++id, 5, d.reusable);
        saveMark(*widget, d.state);
        mapping.add(widget);  // the mapping's
    }
    TMappletWidget mapplet;
    mapplet.setMapping(&mapping);
    for (TRepositObject* object :
         {static_cast<TRepositObject*>(&mapping), static_cast<TRepositObject*>(&mapplet)}) {
        RWTPtrOrderedVector<TRepositObject> list;
        TXMLImpHelper::addAllModifiedNRChildObjects(object, list);
        EXPECT_EQ(saveNames(list), "exp_new fil_changed");
    }
}

TEST(ImpHelperSave, OtherKindsAddNothingAndBrokenObjectsAreReported) {
    TRepSource source;
    TMappletWidget orphan;  // a mapplet widget without its mapping
    RWTPtrOrderedVector<TRepositObject> list;
    RefAssertScope asserts;
    TXMLImpHelper::addAllModifiedNRChildObjects(&source, list);
    EXPECT_EQ(asserts.count(), 0u);
    TXMLImpHelper::addAllModifiedNRChildObjects(&orphan, list);
    TXMLImpHelper::addAllModifiedNRChildObjects(nullptr, list);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(list.entries(), 0u);
}

}  // namespace
