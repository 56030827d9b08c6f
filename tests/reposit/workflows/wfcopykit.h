#pragma once
// What the workflow copy and id tests share: a copy plan that tells the engine, object by object,
// whether it is copied (the default), replaced by, appended to or reused as a given target, and a
// small workflow of two instances over a reusable and an own task, one link, variables and events.

#include <map>
#include <memory>

#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace wfcopykit {

constexpr unsigned kFolder = 41;

// Every object is copied unless decided otherwise; an object left alone answers "not processed".
class Plan : public TDefaultCopyStateManager {
  public:
    void decide(TRepositObject* source, TCopyOption option, TRepositObject* target) {
        m_fate[source] = {option, target};
        if (target != nullptr) m_byTarget[target] = {option, source};
    }
    void leaveAlone(const TRepositObject* object) { m_fate[object] = {TDeepCopy::OptNone, nullptr}; }

    TCopyOption getCopyOption(const TRepositObject* object) override {
        if (auto found = m_fate.find(object); found != m_fate.end()) return found->second.first;
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) return found->second.first;
        return TDefaultCopyStateManager::getCopyOption(object);
    }
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override {
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) return found->second.first;
        if (auto found = m_fate.find(object); found != m_fate.end()) return found->second.first;
        return TDefaultCopyStateManager::getTargetObjectCopyOption(object);
    }
    TRepositObject* getNewObject(TRepositObject* object) override {
        if (auto found = m_fate.find(object); found != m_fate.end() && found->second.second != nullptr)
            return found->second.second;
        return TDefaultCopyStateManager::getNewObject(object);
    }
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override {
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) {
            if (isReplaced != nullptr) *isReplaced = found->second.first == TDeepCopy::OptReplaced ? 1 : 0;
            return found->second.second;
        }
        return TDefaultCopyStateManager::getSourceObject(object, isReplaced);
    }
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object) override {
        return getSourceObject(object, nullptr);
    }

  private:
    std::map<const TRepositObject*, std::pair<TCopyOption, TRepositObject*>> m_fate;
    std::map<const TRepositObject*, std::pair<TCopyOption, TRepositObject*>> m_byTarget;
};

// An engine over one repository with a plan (owned by the engine, handed back in plan).
inline std::unique_ptr<TDeepCopy> engine(TRepositoryBase* host, Plan*& plan) {
    auto made = std::make_unique<TDeepCopy>();
    plan = new Plan;
    made->setCopyStateManager(plan);
    made->setSourceRepository(host);
    made->setTargetRepository(host);
    made->initCopy();
    return made;
}

inline TRepTask* task(TRepositoryBase* host, unsigned id, const char16_t* name, int reusable) {
    auto* made = new TRepTask(QvUString(name), id, 58, static_cast<uint32_t>(reusable));
    made->changeReposit(host);
    made->setSubjectId(kFolder);
    made->setVersionNumber(1, 0);
    return made;
}

inline TTaskInstance* instance(TWorkflow& workflow, unsigned id, const char16_t* name, TRepTask* task) {
    auto* made = new TTaskInstance;
    made->setObjectId(id);
    made->setObjectType(58);
    made->setWorkflow(&workflow);
    made->setTask(task);
    made->setObjectName(QvUString(name));
    made->changeReposit(workflow.getRepository());
    workflow.addTaskInstance(made);
    return made;
}

// The workflow: instances "first" (1, over reusable task 501) and "second" (2, over its own task
// 502) linked 1 -> 2 under condition 7, their built-in variables, the variable "counter" and the
// events 3 "done" and 4 "late".
inline std::unique_ptr<TWorkflow> workflow(TRepositoryBase* host, unsigned id, const char16_t* name) {
    auto made = std::make_unique<TWorkflow>(name, id);
    made->changeReposit(host);
    made->setSubjectId(kFolder);
    made->setNew(0);
    made->setFetched(1);
    TRepTask* shared = task(host, 501, u"cmd", 1);
    TRepTask* own = task(host, 502, u"second", 0);
    made->add(shared);
    made->add(own);
    TTaskInstance* first = instance(*made, 1, u"first", shared);
    TTaskInstance* second = instance(*made, 2, u"second", own);
    TTaskDependency* link = nullptr;
    TWorkflow::createLink(first, second, &link, nullptr);
    link->getCondition()->setConditionId(7);
    link->getCondition()->setConditionText(QvUString(u"$first.Status = 1"));
    made->setHighestConditionId();
    made->setupDefaultVariables();
    auto* counter = new TWorkflowVariable(0, QvUString(u"counter"), 0);
    counter->setDataType(4);
    made->addVariable(counter);
    made->assignVariableIds();
    for (TWorkflowVariable* variable : made->getVariables()) variable->setOwner(made.get());
    made->addEvent(new TWorkflowEvent(3, QvUString(u"done")));
    made->addEvent(new TWorkflowEvent(4, QvUString(u"late")));
    return made;
}

inline size_t liveInstances(const TWorkflow& workflow) {
    size_t count = 0;
    for (const TTaskInstance* instance : workflow.getTaskInstances())
        if (instance != nullptr && !instance->isDeleted()) ++count;
    return count;
}

inline size_t builtIns(const TWorkflow& workflow) {
    size_t count = 0;
    for (const TWorkflowVariable* variable : workflow.getVariables())
        if (variable->isBuiltIn()) ++count;
    return count;
}

}  // namespace wfcopykit
