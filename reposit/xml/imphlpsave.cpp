// What an imported object takes with it when it is saved: the children that are its own (not
// reusable) and that the import made or changed. The folder's save walks only the objects it
// holds; these children live inside them.

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/imphlp.h"

namespace {

// These values are matched against getObjectType(): 18 on a workflow's task instances, 72 on the
// tasks that components refer to, 68 on both the object passed in and a workflow's tasks, the rest
// on the object passed in.
constexpr uint32_t kImphlpsaveMapping = 21;
constexpr uint32_t kImphlpsaveMappletWidget = 44;
constexpr uint32_t kImphlpsaveSession = 68;
constexpr uint32_t kImphlpsaveWorklet = 70;
constexpr uint32_t kImphlpsaveWorkflow = 71;
constexpr uint32_t kImphlpsaveSessionInstance = 18;
constexpr uint32_t kImphlpsaveSessionConfig = 72;

// The caller's list, appended to by address at most once. What the list already holds is indexed
// only when the first candidate comes, so that an object without children costs nothing.
class ImphlpsaveList {
  public:
    explicit ImphlpsaveList(RWTPtrOrderedVector<TRepositObject>& list) : m_list(list) {}
    // Null is ignored, and new entries keep the order of the calls. With A already in the list,
    // adding A, B and B again leaves A, B.
    void add(TRepositObject* object) {
        if (object == nullptr) return;
        // The index is filled once and then kept up only by this method, so nothing else may
        // change the list while this object is in use.
        if (!m_indexed) {
            m_listed.reserve(m_list.entries() + 8);
            for (TRepositObject* held : m_list) m_listed.insert(held);
            m_indexed = true;
        }
        if (m_listed.insert(object).second) m_list.append(object);
    }

  private:
    RWTPtrOrderedVector<TRepositObject>& m_list;
    std::unordered_set<const TRepositObject*> m_listed;
    bool m_indexed = false;
};

bool imphlpsaveChanged(const TRepositObject& object) {
    return object.isNew() != 0 || object.isModified() != 0;
}

// Every non-reusable task among the components; configurations are saved with the session.
template <class Components>
void imphlpsaveComponentTasks(const Components& components, ImphlpsaveList& out) {
    for (TComponentInstance* component : components) {
        if (component == nullptr) continue;
        // A component may refer to something that is no task, or to nothing; the cast then gives
        // null and the component is skipped.
        auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
        if (task == nullptr || task->getObjectType() == kImphlpsaveSessionConfig) continue;
        // There is no test for new or modified here: an unchanged non-reusable component task is
        // added too, unlike a workflow's own tasks.
        if (task->isReusable() == 0) out.add(task);
    }
}

void imphlpsaveMapping(const TLoaderMapping& mapping, ImphlpsaveList& out) {
    // The vector is owned here and freed on return. It holds plain pointers, so the widgets
    // themselves stay alive for the caller's list.
    const std::unique_ptr<RWTValOrderedVector<TRepTable*>> widgets(mapping.getAllNonReusableWidgets());
    if (widgets == nullptr) return;
    for (TRepTable* widget : *widgets)
        if (widget != nullptr && imphlpsaveChanged(*widget)) out.add(widget);
}

void imphlpsaveSession(TRepositObject* object, ImphlpsaveList& out) {
    auto* session = dynamic_cast<TSessionTask*>(object);
    if (!QVASSERT(session != nullptr)) return;
    imphlpsaveComponentTasks(session->getComponents(), out);
}

void imphlpsaveWorkflow(const TWorkflow& workflow, ImphlpsaveList& out) {
    if (workflow.m_scheduler != nullptr && imphlpsaveChanged(*workflow.m_scheduler))
        out.add(workflow.m_scheduler);
    const std::unique_ptr<TWorkflow::TaskList> tasks = workflow.getAllNonReusableTasks();
    for (TRepTask* task : *tasks) {
        // An unchanged session is passed over together with its components; this loop looks into a
        // session only when the session itself is new or modified.
        if (task == nullptr || !imphlpsaveChanged(*task)) continue;
        // The task goes in before its component tasks, so a session precedes the children it adds
        // here.
        out.add(task);
        if (task->getObjectType() == kImphlpsaveSession) imphlpsaveSession(task, out);
    }
    // Session instances carry components of their own, so they are searched whether or not the
    // instance has changed. A task already added through its session is not listed twice, because
    // both loops share one collector.
    for (TTaskInstance* instance : workflow.getTaskInstances()) {
        if (instance == nullptr || instance->getObjectType() != kImphlpsaveSessionInstance) continue;
        auto* sessionInstance = dynamic_cast<TSessionInstance*>(instance);
        if (!QVASSERT(sessionInstance != nullptr)) continue;
        imphlpsaveComponentTasks(sessionInstance->getComponents(), out);
    }
}

}  // namespace

void TXMLImpHelper::addAllModifiedNRChildObjects(TRepositObject* object,
                                                 RWTPtrOrderedVector<TRepositObject>& list) {
    if (!QVASSERT(object != nullptr)) return;
    ImphlpsaveList out(list);
    switch (object->getObjectType()) {
        case kImphlpsaveMapping: {
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (QVASSERT(mapping != nullptr)) imphlpsaveMapping(*mapping, out);
            break;
        }
        case kImphlpsaveMappletWidget: {
            auto* mapplet = dynamic_cast<TMappletWidget*>(object);
            // A failed cast and a mapplet without a mapping both end as null, so the one check
            // below covers them.
            TLoaderMapping* mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
            if (QVASSERT(mapping != nullptr)) imphlpsaveMapping(*mapping, out);
            break;
        }
        case kImphlpsaveSession:
            imphlpsaveSession(object, out);
            break;
        // Both kinds are handled as TWorkflow, so a worklet's scheduler, tasks and session
        // instances are collected in the same way.
        case kImphlpsaveWorklet:
        case kImphlpsaveWorkflow: {
            auto* workflow = dynamic_cast<TWorkflow*>(object);
            if (QVASSERT(workflow != nullptr)) imphlpsaveWorkflow(*workflow, out);
            break;
        }
        default:
            break;
    }
}
