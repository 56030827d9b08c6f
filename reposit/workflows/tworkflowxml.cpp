// A workflow or worklet as one WORKFLOW or WORKLET element: what export writes and in which order,
// how import reads the element and each child, resolves names and completes the workflow.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/ecachmgr.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfreadidx.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

enum : int {
    kWfxElemAttribute = 1,
    kWfxElemFolder = 24,
    kWfxElemMetaExt = 43,
    kWfxElemScheduler = 82,
    kWfxElemSession = 88,
    kWfxElemTask = 108,
    kWfxElemTaskInstance = 109,
    kWfxElemWorklet = 118,
    kWfxElemWorkflow = 119,
    kWfxElemEvent = 120,
    kWfxElemLink = 121,
    kWfxElemVariable = 122,
};
enum : unsigned {
    kWfxAttrCondition = 17,
    kWfxAttrDescription = 45,
    kWfxAttrFromTask = 91,
    kWfxAttrIsEnabled = 118,
    kWfxAttrIsValid = 131,
    kWfxAttrName = 165,
    kWfxAttrParent = 194,
    kWfxAttrParentType = 197,
    kWfxAttrReusable = 238,
    kWfxAttrReusableScheduler = 239,
    kWfxAttrRunOnServer = 249,
    kWfxAttrSchedulerName = 255,
    kWfxAttrServerName = 259,
    kWfxAttrSuspendOnError = 302,
    kWfxAttrSuspensionEmail = 303,
    kWfxAttrIsService = 304,
    kWfxAttrIsRunnableService = 305,
    kWfxAttrTaskType = 321,
    kWfxAttrToTask = 334,
    kWfxAttrType = 344,
    kWfxAttrVersionNumber = 357,
};
enum : int {
    kWfxMsgNoName = 32193,
    kWfxMsgBadName = 32210,
    kWfxMsgDescriptionCut = 32262,
    kWfxMsgNoIds = 32179,
    kWfxMsgUnknownServer = 32274,
    kWfxMsgNoEmail = 32209,
    kWfxMsgNoScheduler = 32241,
    kWfxMsgHeldOnce = 32246,
    kWfxMsgBadKind = 32180,
    kWfxMsgReusableChild = 32232,
    kWfxMsgCacheRefused = 32222,
    kWfxMsgUnexpectedScheduler = 32254,
    kWfxMsgSchedulerClash = 32223,
    kWfxMsgDuplicateEvent = 32271,
    kWfxMsgBadVariableName = 32226,
    kWfxMsgBuiltInFormOnUser = 32228,
    kWfxMsgUserFormOnBuiltIn = 32227,
    kWfxMsgNoSuchInstance = 32229,
    kWfxMsgNoSuchBuiltIn = 32230,
    kWfxMsgVariableRefused = 32231,
    kWfxMsgUnknownChild = 32244,
    kWfxMsgLinkEnd = 32245,
    kWfxMsgDuplicateLink = 32264,
    kWfxMsgWorkletDropped = 32224,
    kWfxMsgStartCount = 32511,
    kWfxMsgSharedTask = 32247,
    kWfxMsgTaskWithoutInstance = 32248,
};
constexpr uint32_t kWfxSessionType = 68;
constexpr uint32_t kWfxStartType = 62;
constexpr uint32_t kWfxSchedulerType = 69;
constexpr int kWfxResolveWorkletsPhase = 32;
constexpr size_t kWfxMaxDescription = 1999;
// Attribute values of the workflow itself: every applicable attribute in use.
constexpr int kWfxExportAllAttributes = 1;
// The look-up options the import handler is asked with for a suspension e-mail task and for a
// reusable scheduler.
constexpr unsigned kWfxEmailLookupOptions = 1, kWfxEmailLookupMask = 1024;
constexpr unsigned kWfxSchedulerLookupMask = 512;

QvUString wfxAttrName(unsigned id) {
    const QvUString* name = getAttributeName(static_cast<int>(id));
    return name != nullptr ? *name : QvUString();
}

// A catalogue text with text arguments, in order.
QvUString wfxFormat(int number, std::initializer_list<QvUString> arguments) {
    QvUString args[3];
    size_t i = 0;
    for (const QvUString& argument : arguments)
        if (i < 3) args[i++] = argument;
    return QvUString::format(qvGetMsg(number).c_str(), args[0].c_str(), args[1].c_str(), args[2].c_str());
}

// An error of the element being read: the message, the failure mark.
void wfxError(TImportContext* context, const QvUString& text) {
    context->reportError(text, 1);
    context->setError(1);
}

bool wfxLive(const TRepositObject* object) {
    return object != nullptr && !object->isDeleted();
}

// What reading one workflow's element looks up by name, so that each child finds what it names
// directly: the live instances by name and all instances by id (the first of each, as a scan
// finds it), and the tasks by name in task-set order. An index is opened when a workflow starts
// reading its element and closed when it completes or goes; while it is open it is rebuilt
// whenever the workflow's lists no longer have the sizes it knows. A workflow without an open
// index is searched by its own scans. Elements are read on one thread at a time.
struct WfxReadIndex {
    bool built = false;
    size_t instances = 0, tasks = 0;
    std::unordered_map<std::u16string, TTaskInstance*> instanceByName;
    std::unordered_map<uint32_t, TTaskInstance*> instanceById;
    std::unordered_map<std::u16string, std::vector<TRepTask*>> tasksByName;
    std::unordered_set<const TRepTask*> taskHeld;

    void addInstance(TTaskInstance* instance) {
        if (instance == nullptr) return;
        instanceById.emplace(instance->getObjectId(), instance);
        if (!instance->isDeleted()) instanceByName.emplace(qvUFoldText(instance->getObjectName()), instance);
    }
    void addTask(TRepTask* task) {
        if (task == nullptr) return;
        tasksByName[qvUFoldText(task->getName())].push_back(task);
        taskHeld.insert(task);
    }
    void rebuild(const TWorkflow& workflow) {
        instanceByName.clear();
        instanceById.clear();
        tasksByName.clear();
        taskHeld.clear();
        for (TTaskInstance* instance : workflow.getTaskInstances()) addInstance(instance);
        for (TRepTask* task : workflow.getTasks()) addTask(task);
        instances = workflow.getTaskInstances().entries();
        tasks = workflow.getTasks().entries();
        built = true;
    }
};

// The open indexes of this thread, one per workflow whose element is being read (a worklet's
// element is read inside its workflow's).
std::unordered_map<const TWorkflow*, WfxReadIndex>& wfxOpenIndexes() {
    thread_local std::unordered_map<const TWorkflow*, WfxReadIndex> open;
    return open;
}

// The workflow's open index brought up to date, or null when it has none.
WfxReadIndex* wfxReadIndex(const TWorkflow& workflow) {
    auto found = wfxOpenIndexes().find(&workflow);
    if (found == wfxOpenIndexes().end()) return nullptr;
    WfxReadIndex& index = found->second;
    if (!index.built || index.instances != workflow.getTaskInstances().entries() ||
        index.tasks != workflow.getTasks().entries())
        index.rebuild(workflow);
    return &index;
}

}  // namespace

void wfxDropReadIndex(const TWorkflow& workflow) {
    wfxOpenIndexes().erase(&workflow);
}

uint32_t wfxReadInstanceId(const TWorkflow& workflow, const QvUString& name) {
    const WfxReadIndex* index = wfxReadIndex(workflow);
    if (index == nullptr) return workflow.getTaskInstanceId(name);
    const auto found = index->instanceByName.find(qvUFoldText(name));
    return found != index->instanceByName.end() ? found->second->getObjectId() : 0;
}

TRepTask* wfxReadTask(const TWorkflow& workflow, const QvUString& name, int reusable) {
    const WfxReadIndex* index = wfxReadIndex(workflow);
    if (index == nullptr) {
        for (TRepTask* task : workflow.getTasks())
            if (task != nullptr && task->getName().equalsIgnoreCase(name) &&
                (task->isReusable() != 0) == (reusable != 0))
                return task;
        return nullptr;
    }
    const auto found = index->tasksByName.find(qvUFoldText(name));
    if (found == index->tasksByName.end()) return nullptr;
    for (TRepTask* task : found->second)
        if ((task->isReusable() != 0) == (reusable != 0)) return task;
    return nullptr;
}

// What export and import share beyond the members: kept here so that the header names one type.
struct TWorkflow::XmlIo {
    static void openReadIndex(const TWorkflow& workflow) { wfxOpenIndexes()[&workflow] = WfxReadIndex(); }
    // After one task or instance was appended to the workflow: an open index one entry behind
    // takes it.
    static void noteTask(const TWorkflow& workflow, TRepTask* task) {
        auto found = wfxOpenIndexes().find(&workflow);
        if (found == wfxOpenIndexes().end()) return;
        WfxReadIndex& index = found->second;
        if (!index.built || index.tasks + 1 != workflow.m_tasks.entries()) return;
        index.addTask(task);
        ++index.tasks;
    }
    static void noteInstance(const TWorkflow& workflow, TTaskInstance* instance) {
        auto found = wfxOpenIndexes().find(&workflow);
        if (found == wfxOpenIndexes().end()) return;
        WfxReadIndex& index = found->second;
        if (!index.built || index.instances + 1 != workflow.m_taskInstances.entries()) return;
        index.addInstance(instance);
        ++index.instances;
    }
    // Adds task to the task set unless it holds it, as add does; an open index answers without a
    // scan of the set.
    static bool addTaskOnce(TWorkflow& workflow, TRepTask* task) {
        const WfxReadIndex* index = wfxReadIndex(workflow);
        if (index == nullptr) return workflow.add(task) != 0;
        if (task == nullptr || index->taskHeld.count(task) != 0) return false;
        workflow.m_tasks.append(task);
        workflow.propagateLockToChild(task);
        return true;
    }
    // An instance just made from its element, which no list holds yet: appended without the scan
    // add makes.
    static void addNewInstance(TWorkflow& workflow, TTaskInstance* instance) {
        workflow.m_taskInstances.append(instance);
        noteInstance(workflow, instance);
    }
    // A non-reusable task of that name ignoring case, as the task set's scan finds it.
    static bool holdsOwnTaskNamed(const TWorkflow& workflow, const QvUString& name) {
        if (const WfxReadIndex* index = wfxReadIndex(workflow)) {
            const auto found = index->tasksByName.find(qvUFoldText(name));
            if (found == index->tasksByName.end()) return false;
            for (const TRepTask* task : found->second)
                if (task->isReusable() == 0) return true;
            return false;
        }
        for (const TRepTask* held : workflow.m_tasks)
            if (held != nullptr && held->isReusable() == 0 && held->getName().equalsIgnoreCase(name))
                return true;
        return false;
    }
    static TTaskInstance* instanceById(const TWorkflow& workflow, uint32_t id) {
        const WfxReadIndex* index = wfxReadIndex(workflow);
        if (index == nullptr) return workflow.findInstanceById(id);
        const auto found = index->instanceById.find(id);
        return found != index->instanceById.end() ? found->second : nullptr;
    }

    // The tasks export writes, grouped as the element orders them.
    struct TaskGroups {
        TaskList others{5}, sessions{5}, worklets{5};
        void take(TRepTask* task) {
            if (task->getObjectType() == kWorklet)
                worklets.append(task);
            else if (task->getObjectType() == kWfxSessionType)
                sessions.append(task);
            else
                others.append(task);
        }
    };

    static void selectTasks(TWorkflow& workflow, TXMLExportContext& context, TaskGroups& groups) {
        if (!context.isSkipNonReusables()) {
            for (TRepTask* task : workflow.m_tasks)
                if (wfxLive(task) && task->isReusable() == 0) groups.take(task);
            return;
        }
        std::unique_ptr<TDependency> dependency(
            TDependency::createDependencyFromObject(&workflow, QV_RUNTIME_CLASS(TExportDep), 0, 0));
        RWTValOrderedVector<TDependency*> direct(16);
        if (dependency != nullptr) context.getDirectNRDeps(dependency.get(), direct);
        // The task set is indexed once, so that each dependency finds its tasks directly.
        std::unordered_multimap<uint64_t, TRepTask*> byIdentity;
        for (TRepTask* task : workflow.m_tasks)
            if (wfxLive(task) && task->isReusable() == 0)
                byIdentity.emplace(identity(task->getObjectId(), task->getObjectType()), task);
        std::unordered_map<const TRepTask*, size_t> position;
        for (TDependency* nonReusable : direct) {
            if (nonReusable == nullptr) continue;
            auto [first, last] =
                byIdentity.equal_range(identity(nonReusable->getObjectId(), nonReusable->getObjectType()));
            // Equal keys keep no order in the index: the task set's order is restored here.
            std::vector<TRepTask*> matched;
            for (auto it = first; it != last; ++it) matched.push_back(it->second);
            if (matched.size() > 1) {
                if (position.empty())
                    for (size_t i = 0; i < workflow.m_tasks.entries(); ++i)
                        position.emplace(workflow.m_tasks[i], i);
                std::sort(matched.begin(), matched.end(), [&position](const TRepTask* a, const TRepTask* b) {
                    return position[a] < position[b];
                });
            }
            for (TRepTask* task : matched) groups.take(task);
        }
    }

    static uint64_t identity(uint32_t id, uint32_t type) { return (uint64_t(type) << 32) | id; }

    // A session or worklet not fetched here is written as the export cache holds it.
    [[nodiscard]] static int exportTask(TRepTask* task, TXMLNode& node, TXMLExportContext& context) {
        const uint32_t type = task->getObjectType();
        TRepositObject* written = task;
        if ((type == kWfxSessionType || type == kWorklet) && !task->isFetched()) {
            TExpCacheManager* cache = context.getExportCache();
            written = cache != nullptr ? cache->getObject(task->getSubjectId(0), task->getObjectId(), type,
                                                          task->getVersionNumber(0), 0, 0, 1, 1, 2)
                                       : nullptr;
            // Writing the task as it stands would lose its contents without a word.
            if (written == nullptr) return -1;
        }
        return written->exportXMLNode(&node, context, nullptr);
    }

    // The WORKFLOWLINK element of one link; nothing when an end is not among the instances.
    static void writeLink(TXMLNode& node, const TTaskDependency& link,
                          const std::unordered_map<uint32_t, const TTaskInstance*>& byId) {
        const auto from = byId.find(link.getFromInstanceId());
        const auto to = byId.find(link.getToInstanceId());
        if (from == byId.end() || to == byId.end()) return;
        TXMLNode child = node.addChild(TElement(*getElementName(kWfxElemLink), nullptr));
        child.setAttribute(kWfxAttrFromTask, from->second->getObjectName());
        child.setAttribute(kWfxAttrToTask, to->second->getObjectName());
        if (link.getCondition() != nullptr)
            child.setAttribute(kWfxAttrCondition, link.getCondition()->m_conditionText);
    }

    // Creates the child object for the element and lets it read itself: the object (the caller's),
    // or null with the import marked failed.
    template <class T>
    static std::unique_ptr<T> createChild(TImportContext* context, int elementId, int kind) {
        std::unique_ptr<TRepositObject> made(context->createObject(elementId, kind));
        auto* typed = dynamic_cast<T*>(made.get());
        if (typed == nullptr) {
            context->setError(1);
            return nullptr;
        }
        made.release();
        std::unique_ptr<T> child(typed);
        if (child->constructUsing(context) != 1) {
            context->setError(1);
            return nullptr;
        }
        return child;
    }

    // The rules every TASK, SESSION and WORKLET child meets; the child is added to the task set
    // and the folder cache. The child, kept by the workflow, or null.
    static TRepTask* attachTask(TWorkflow& workflow, TImportContext* context, std::unique_ptr<TRepTask> task,
                                const QvUString& typeText, bool checkDuplicate) {
        const QvUString& element = context->getElementName();
        if (task->isReusable()) {
            wfxError(context,
                     wfxFormat(kWfxMsgReusableChild, {task->getName(), workflow.getName(), element}));
            task->m_reusable = 0;
            return nullptr;
        }
        if (checkDuplicate && holdsOwnTaskNamed(workflow, task->getName())) {
            wfxError(context, wfxFormat(kWfxMsgBadName, {task->getName(), element}));
            return nullptr;
        }
        TRepTask* kept = task.get();
        addTaskOnce(workflow, task.release());
        TCacheManager* cache = context->getCacheManager();
        const int refused = cache == nullptr ? -1
                            : kept->getObjectType() == kWorklet
                                ? cache->addWorklet(static_cast<TWorkflow*>(kept))
                                : cache->addTask(kept);
        if (refused != 0) {
            // The workflow lets go of the child before it goes, so that nothing points at it.
            (void)workflow.m_tasks.remove(kept);
            wfxError(context, wfxFormat(kWfxMsgCacheRefused, {kept->getName(), typeText}));
            delete kept;
            return nullptr;
        }
        noteTask(workflow, kept);
        return kept;
    }

    static TRepositObject* readScheduler(TWorkflow& workflow, TImportContext* context) {
        std::unique_ptr<TRepScheduler> scheduler = createChild<TRepScheduler>(context, kWfxElemScheduler, -1);
        if (!scheduler) return nullptr;
        if (workflow.m_scheduler == nullptr) {
            wfxError(context,
                     wfxFormat(kWfxMsgUnexpectedScheduler, {workflow.getName(), scheduler->getName()}));
            return nullptr;
        }
        // The workflow's own scheduler read already (the cache holds it): a second one is refused,
        // not put in its place.
        if (workflow.m_scheduler->isReusable() == 0 && workflow.m_schedulerId != 0) {
            wfxError(context, wfxFormat(kWfxMsgHeldOnce, {context->getElementName(),
                                                          workflow.getObjectTypeName(), workflow.getName()}));
            return nullptr;
        }
        if (workflow.m_scheduler->isReusable() ||
            !workflow.m_scheduler->getName().equalsIgnoreCase(scheduler->getName())) {
            wfxError(context,
                     wfxFormat(kWfxMsgSchedulerClash,
                               {workflow.getName(), workflow.m_scheduler->getName(), scheduler->getName()}));
            // A workflow whose scheduler was refused keeps none rather than one it was not given;
            // the folder's own scheduler stays the folder's.
            workflow.takeScheduler(nullptr, false);
            workflow.m_schedulerId = 0;
            return nullptr;
        }
        workflow.takeScheduler(scheduler.release(), false);
        workflow.m_scheduler->m_subjectId = workflow.m_subjectId;
        workflow.m_schedulerId = workflow.m_scheduler->getObjectId();
        QVASSERT(workflow.m_schedulerId != 0);
        // The workflow owns its scheduler whether or not the cache holds it as well.
        if (TCacheManager* cache = context->getCacheManager())
            (void)cache->addScheduler(workflow.m_scheduler);
        return workflow.m_scheduler;
    }

    static TRepositObject* readVariable(TWorkflow& workflow, TImportContext* context) {
        std::unique_ptr<TWorkflowVariable> variable =
            createChild<TWorkflowVariable>(context, kWfxElemVariable, -1);
        if (!variable) return nullptr;
        const QvUString name = variable->getName();
        size_t length = 0;
        int kind = -1;
        if (TWorkflowVariable::containsValidTokenSyntax(name, 0, length, kind) == 0) {
            wfxError(context, wfxFormat(kWfxMsgBadVariableName, {name, workflow.getName()}));
            return nullptr;
        }
        const bool builtInForm = kind == TWorkflowVariable::kBuiltInToken;
        if (builtInForm && variable->isBuiltIn() == 0) {
            wfxError(context, wfxFormat(kWfxMsgBuiltInFormOnUser, {name, workflow.getName()}));
            return nullptr;
        }
        if (!builtInForm && variable->isBuiltIn() != 0) {
            wfxError(context, wfxFormat(kWfxMsgUserFormOnBuiltIn, {name, workflow.getName()}));
            return nullptr;
        }
        if (builtInForm) {
            // Built-in variables are made again by the completion; only their names are checked.
            QvUString instanceName, variableName;
            if (TWorkflowVariable::parseBuiltInVariable(name, instanceName, variableName) != 0 &&
                !instanceName.isEmpty()) {
                const uint32_t id = wfxReadInstanceId(workflow, instanceName);
                const TTaskInstance* instance = id != 0 ? instanceById(workflow, id) : nullptr;
                if (instance == nullptr)
                    wfxError(context, wfxFormat(kWfxMsgNoSuchInstance,
                                                {instanceName, variableName, workflow.getName()}));
                else if (isWorkflowVarBuiltIn(instance->getObjectType(), variableName) == 0)
                    wfxError(context, wfxFormat(kWfxMsgNoSuchBuiltIn,
                                                {instanceName, variableName, workflow.getName()}));
            }
            return nullptr;
        }
        variable->setOwner(&workflow);
        variable->m_variableId = workflow.nextWorkflowVariableId();
        size_t dollars = 0;
        while (dollars < variable->m_name.length() && variable->m_name[dollars] == u'$') ++dollars;
        variable->m_name = variable->m_name.subString(dollars);
        if (workflow.addUserDefinedVariables(variable.get()) == 0) {
            wfxError(context, wfxFormat(kWfxMsgVariableRefused, {name, workflow.getName()}));
            return nullptr;
        }
        return variable.release();
    }
};

// ---- export ----

int TWorkflow::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    if (!QVASSERT(m_taskType == kWorkflow || m_taskType == kWorklet)) return -1;
    if (deepFetch(0) != 0) return -1;
    const bool workflow = isWorkflow() != 0;
    const bool worklet = m_taskType == kWorklet;
    TXMLNode node =
        parent->addChild(TElement(*getElementName(worklet ? kWfxElemWorklet : kWfxElemWorkflow), nullptr));
    if (newNode != nullptr) *newNode = node;

    node.setAttribute(kWfxAttrName, m_name);
    node.setAttribute(kWfxAttrDescription, m_description);
    if (workflow) {
        if (const TRepServerInfo* server = getServer())
            node.setAttribute(kWfxAttrServerName, server->getServerName());
        if (wfxLive(m_emailTask)) node.setAttribute(kWfxAttrSuspensionEmail, m_emailTask->getName());
        if (wfxLive(m_scheduler)) {
            node.setAttribute(kWfxAttrSchedulerName, m_scheduler->getName());
            node.setBoolAttribute(kWfxAttrReusableScheduler, m_scheduler->isReusable());
        }
        node.setBoolAttribute(kWfxAttrIsEnabled, m_enabled);
    }
    if (worklet) node.setBoolAttribute(kWfxAttrReusable, m_reusable);
    node.setBoolAttribute(kWfxAttrIsValid, m_isValid);
    node.setAttribute(kWfxAttrVersionNumber, getVersionNumber(0));
    const QvUChar* parentName = parent->getName();
    // Written alone (no export graph), the worklet's place in its parent is not known and is left out.
    if (worklet && m_reusable == 0 && context.getGraph() != nullptr && parentName != nullptr &&
        QvUString(parentName).equalsIgnoreCase(*getElementName(kWfxElemFolder))) {
        const QvUChar* path = context.getNRPath(this);
        QVASSERT(path != nullptr);
        node.setAttribute(kWfxAttrParent, path != nullptr ? QvUString(path) : QvUString());
        const unsigned parentType = context.getNRParentType(this);
        TRepositoryBase* repository = context.getReposit() != nullptr ? context.getReposit() : m_repository;
        const TRepObjectType* type =
            repository != nullptr && parentType != 0 ? repository->getObjectType(parentType) : nullptr;
        QVASSERT(type != nullptr);
        node.setAttribute(kWfxAttrParentType,
                          type != nullptr ? type->getObjectName().toUpper() : QvUString());
    }

    if (m_scheduler != nullptr && m_scheduler->isReusable() == 0 &&
        m_scheduler->exportXMLNode(&node, context, nullptr) != 0)
        return -1;

    XmlIo::TaskGroups groups;
    XmlIo::selectTasks(*this, context, groups);
    for (const TaskList* list : {&groups.others, &groups.sessions, &groups.worklets})
        for (TRepTask* task : *list)
            if (XmlIo::exportTask(task, node, context) != 0) return -1;

    InstanceList written(m_taskInstances.entries() + 1);
    for (TTaskInstance* instance : m_taskInstances) {
        if (!wfxLive(instance) || (instance->getTask() != nullptr && instance->getTask()->isDeleted()))
            continue;
        written.append(instance);
        if (instance->exportXMLNode(&node, context, nullptr) != 0) return -1;
    }
    // Each link names its two ends, found through the instances indexed by id once (the first
    // instance of an id, as a scan finds it), so that writing the links stays linear.
    std::unordered_map<uint32_t, const TTaskInstance*> byId;
    byId.reserve(m_taskInstances.entries());
    for (const TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) byId.emplace(instance->getObjectId(), instance);
    for (const TTaskInstance* instance : written)
        for (const TTaskDependency* link : instance->getDependencies())
            if (link != nullptr && link->getToInstanceId() == instance->getObjectId())
                XmlIo::writeLink(node, *link, byId);
    for (TWorkflowVariable* variable : m_variables)
        if (wfxLive(variable) && variable->exportXMLNode(&node, context, nullptr) != 0) return -1;
    for (TWorkflowEvent* event : m_events)
        if (wfxLive(event) && event->exportXMLNode(&node, context, nullptr) != 0) return -1;

    if (m_attributes != nullptr) {
        m_attributes->clearUsedFlag();
        if (exportObjectAttributes(&node, this, kWfxExportAllAttributes, 0, 0) != 0) return -1;
    }
    // A host that lists no extension domains leaves the defaults out; the values held are written.
    (void)setDefaultMetaExtVal(1);
    RWTValOrderedVector<TRepMMDMetaExt*> extensions(16);
    getAllMetaExtVals(extensions);
    for (TRepMMDMetaExt* extension : extensions)
        if (wfxLive(extension) && extension->exportXMLNode(&node, context, nullptr) != 0) return -1;

    if (workflow) {
        node.setBoolAttribute(kWfxAttrSuspendOnError, (m_workflowFlags & kSuspendOnError) != 0);
        node.setBoolAttribute(kWfxAttrRunOnServer, (m_workflowFlags & kRunOnServer) != 0);
        node.setBoolAttribute(kWfxAttrIsService, m_isService);
        node.setBoolAttribute(kWfxAttrIsRunnableService, m_isRunnableService);
    }
    return 0;
}

// ---- import of the element ----

int TWorkflow::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) {
        context->setError(1);
        return 0;
    }
    m_repository = repository;
    XmlIo::openReadIndex(*this);
    const int element = context->getElementId();
    if (element == kWfxElemWorkflow) {
        m_taskType = kWorkflow;
        m_reusable = 1;
    } else if (element == kWfxElemWorklet) {
        m_taskType = kWorklet;
    }
    QvUString serverName, emailName, schedulerName;
    int reusableScheduler = 0;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (static_cast<unsigned>(reader.getAttributeID())) {
            case kWfxAttrName:
                m_name = reader.getValue();
                break;
            case kWfxAttrDescription:
                m_description = reader.getValue();
                break;
            case kWfxAttrServerName:
                serverName = reader.getValue();
                break;
            case kWfxAttrSuspensionEmail:
                emailName = reader.getValue();
                break;
            case kWfxAttrSchedulerName:
                schedulerName = reader.getValue();
                break;
            case kWfxAttrReusableScheduler:
                reusableScheduler = reader.getBoolValue();
                break;
            case kWfxAttrIsEnabled:
                m_enabled = reader.getBoolValue();
                break;
            case kWfxAttrReusable:
                m_reusable = reader.getBoolValue();
                break;
            case kWfxAttrIsValid:
                m_isValid = reader.getBoolValue();
                break;
            case kWfxAttrSuspendOnError:
                if (reader.getBoolValue()) m_workflowFlags |= kSuspendOnError;
                break;
            case kWfxAttrRunOnServer:
                if (reader.getBoolValue()) m_workflowFlags |= kRunOnServer;
                break;
            case kWfxAttrIsService:
                m_isService = reader.getBoolValue();
                break;
            case kWfxAttrIsRunnableService:
                m_isRunnableService = reader.getBoolValue();
                break;
            default:  // VERSIONNUMBER, PARENT and PARENT_TYPE are written for readers, not read back
                break;
        }
    }
    const QvUString& elementName = context->getElementName();
    TCacheManager* cache = context->getCacheManager();
    if (m_name.isEmpty()) {
        wfxError(context, wfxFormat(kWfxMsgNoName, {wfxAttrName(kWfxAttrName), elementName}));
        return 0;
    }
    if (checkTaskName(m_name, 0, cache) != 1) {
        wfxError(context, wfxFormat(kWfxMsgBadName, {m_name, elementName}));
        return 0;
    }
    if (m_description.length() > kWfxMaxDescription) {
        m_description = m_description.subString(0, kWfxMaxDescription);
        context->reportWarning(QvUString::format(qvGetMsg(kWfxMsgDescriptionCut).c_str(), m_name.c_str(),
                                                 static_cast<int>(kWfxMaxDescription), elementName.c_str()),
                               1);
    }
    if (TRepTask::assignIds(cache) != 0) {
        wfxError(context, wfxFormat(kWfxMsgNoIds, {wfxAttrName(kWfxAttrName), m_name}));
        return 0;
    }
    m_subjectId = repository->getProjId();

    m_serverId = cache != nullptr && !serverName.isEmpty() ? cache->getServerId(serverName, 0) : 0;
    if (m_taskType == kWorkflow && m_serverId == 0) {
        m_isValid = 0;
        if (!serverName.isEmpty())
            context->reportWarning(wfxFormat(kWfxMsgUnknownServer, {serverName, m_name}), 1);
    }

    if (!emailName.isEmpty()) {
        const uint32_t id = cache != nullptr ? cache->getTaskId(emailName, kEmailTask, 1) : 0;
        TRepositObject* found = nullptr;
        if (id != 0) {
            found = cache->getTask(id, 0, 0, 0, 1, 1, 1);
        } else if (context->getHandler() != nullptr) {
            // Only an import knows the target folder's entries; read alone, the email is not found.
            QvUString folderName;
            found = context->lookupObjectInFolder(emailName, folderName, kEmailTask, kWfxEmailLookupOptions,
                                                  kWfxEmailLookupMask);
        }
        auto* email = dynamic_cast<TEmailTask*>(found);
        if (email == nullptr) {
            wfxError(context, wfxFormat(kWfxMsgNoEmail, {emailName, m_name}));
            return 0;
        }
        m_emailTaskId = email->getTaskId();
    }

    if (!schedulerName.isEmpty()) {
        if (reusableScheduler) {
            uint32_t id = cache != nullptr ? cache->getSchedulerId(schedulerName, 1) : 0;
            if (id != 0) {
                // The folder's scheduler itself, which the cache keeps: held by id alone, the
                // workflow would lose it when its ids are assigned before it is saved.
                if (TRepScheduler* found = cache->getScheduler(id, 0, 0, 0, 1, 1)) takeScheduler(found, true);
            } else {
                const TRepositObject* found =
                    context->lookupObjectOfType(schedulerName, kWfxSchedulerType, kWfxSchedulerLookupMask);
                if (found == nullptr) {
                    wfxError(context,
                             wfxFormat(kWfxMsgNoScheduler, {schedulerName, m_name, getObjectTypeName()}));
                    return 0;
                }
                id = found->getObjectId();
            }
            m_schedulerId = id;
        } else {
            // Stands in until the SCHEDULER child replaces it.
            auto placeholder = std::make_unique<TRepScheduler>();
            placeholder->m_reusable = 0;
            placeholder->setName(schedulerName);
            takeScheduler(placeholder.release(), false);
        }
    }

    setAttributes();
    // The defaults are filled in again whenever they are asked for (copy, merge, export).
    (void)setDefaultMetaExtVal(0);
    if (auto* folder = dynamic_cast<TImportFolderCache*>(cache)) m_cacheManager = folder->getTargetCacheMgr();
    return 1;
}

// ---- children ----

TRepositObject* TWorkflow::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositoryBase* repository = context->getReposit() != nullptr ? context->getReposit() : m_repository;
    const int element = context->getElementId();
    switch (element) {
        case kWfxElemAttribute: {
            // A type without attributes leaves every named one out, with a warning.
            TRepObjectAttr* attribute =
                context->handleTableAttribute(m_attributes, nullptr, this, 0, 0, nullptr, nullptr);
            return attribute != nullptr ? this : nullptr;
        }
        case kWfxElemLink:
            return handleWorkflowLink(context);
        case kWfxElemTask: {
            const QvUString typeText = context->getAttrValue(wfxAttrName(kWfxAttrType));
            const TRepObjectType* type =
                repository != nullptr ? repository->getObjectType(typeText) : nullptr;
            const uint32_t typeId = type != nullptr ? type->getObjectType() : 0;
            if (type == nullptr || !type->isTask() || typeId == kWfxSessionType || typeId == kWorklet ||
                typeId == kWorkflow) {
                wfxError(context, wfxFormat(kWfxMsgBadKind,
                                            {typeText, context->getAttrValue(wfxAttrName(kWfxAttrName))}));
                return nullptr;
            }
            std::unique_ptr<TRepTask> task =
                XmlIo::createChild<TRepTask>(context, kWfxElemTask, static_cast<int>(typeId));
            if (!task) return nullptr;
            return XmlIo::attachTask(*this, context, std::move(task), typeText, true);
        }
        case kWfxElemSession: {
            std::unique_ptr<TSessionTask> session =
                XmlIo::createChild<TSessionTask>(context, kWfxElemSession, -1);
            if (!session) return nullptr;
            return XmlIo::attachTask(*this, context, std::move(session), QvUString(), true);
        }
        case kWfxElemWorklet: {
            std::unique_ptr<TWorkflow> worklet = XmlIo::createChild<TWorkflow>(context, kWfxElemWorklet, -1);
            if (!worklet) return nullptr;
            return XmlIo::attachTask(*this, context, std::move(worklet), QvUString(), false);
        }
        case kWfxElemTaskInstance: {
            const QvUString typeText = context->getAttrValue(wfxAttrName(kWfxAttrTaskType));
            const TRepObjectType* type =
                repository != nullptr ? repository->getObjectType(typeText) : nullptr;
            if (type == nullptr || type->getObjectType() == kWorkflow) {
                wfxError(context, wfxFormat(kWfxMsgBadKind,
                                            {typeText, context->getAttrValue(wfxAttrName(kWfxAttrName))}));
                return nullptr;
            }
            std::unique_ptr<TRepositObject> made(
                context->createObject(kWfxElemTaskInstance, static_cast<int>(type->getObjectType())));
            auto* typed = dynamic_cast<TTaskInstance*>(made.get());
            if (typed == nullptr) {
                context->setError(1);
                return nullptr;
            }
            made.release();
            std::unique_ptr<TTaskInstance> instance(typed);
            instance->setWorkflow(this);
            if (instance->constructUsing(context) != 1) {
                context->setError(1);
                return nullptr;
            }
            TRepTask* task = instance->getTask();
            if (!QVASSERT(task != nullptr)) {
                context->setError(1);
                return nullptr;
            }
            // A reusable task found by name belongs to its folder, which destroys it; the
            // workflow keeps only the tasks that are its own.
            if (task->isReusable() == 0 && XmlIo::addTaskOnce(*this, task)) XmlIo::noteTask(*this, task);
            XmlIo::addNewInstance(*this, instance.get());
            return instance.release();
        }
        case kWfxElemScheduler:
            return XmlIo::readScheduler(*this, context);
        case kWfxElemEvent: {
            std::unique_ptr<TWorkflowEvent> event =
                XmlIo::createChild<TWorkflowEvent>(context, kWfxElemEvent, -1);
            if (!event) return nullptr;
            event->changeReposit(context->getReposit());
            if (event->assignIds(context->getCacheManager()) != 0) {
                wfxError(context, QvUString::format(u"The event %s of %s has no id: none could be drawn",
                                                    event->getName().c_str(), m_name.c_str()));
                return nullptr;
            }
            if (findEventByName(event->getName()) != nullptr) {
                wfxError(context, wfxFormat(kWfxMsgDuplicateEvent, {event->getName(), m_name}));
                return nullptr;
            }
            m_events.append(event.get());
            return event.release();
        }
        case kWfxElemVariable:
            return XmlIo::readVariable(*this, context);
        case kWfxElemMetaExt: {
            std::unique_ptr<TRepMMDMetaExt> extension =
                XmlIo::createChild<TRepMMDMetaExt>(context, kWfxElemMetaExt, -1);
            if (!extension) return nullptr;
            extension->setMxObjectType(getObjectType());
            // The workflow takes the value, keeping, merging or dropping it.
            return handleMetaExt(context, extension.release());
        }
        default:
            wfxError(context, wfxFormat(kWfxMsgUnknownChild,
                                        {context->getElementName(),
                                         repository != nullptr ? getTaskTypeName() : QvUString()}));
            return nullptr;
    }
}

TRepositObject* TWorkflow::handleWorkflowLink(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    QvUString condition, fromName, toName;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (static_cast<unsigned>(reader.getAttributeID())) {
            case kWfxAttrCondition:
                condition = reader.getValue();
                break;
            case kWfxAttrFromTask:
                fromName = reader.getValue();
                break;
            case kWfxAttrToTask:
                toName = reader.getValue();
                break;
            default:
                break;
        }
    }
    const uint32_t fromId = wfxReadInstanceId(*this, fromName);
    const uint32_t toId = fromId != 0 ? wfxReadInstanceId(*this, toName) : 0;
    if (fromId == 0 || toId == 0) {
        wfxError(context, wfxFormat(kWfxMsgLinkEnd, {fromId == 0 ? fromName : toName, m_name}));
        return nullptr;
    }
    TTaskInstance* from = XmlIo::instanceById(*this, fromId);
    TTaskInstance* to = XmlIo::instanceById(*this, toId);
    if (!QVASSERT(from != nullptr && to != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    // The successor lists are built with the flow graph, later: the halves already held tell
    // whether the link is there.
    bool exists = from->getSuccessors().contains(to);
    for (const TTaskDependency* half : from->getDependencies())
        if (half != nullptr && half->getFromInstanceId() == fromId && half->getToInstanceId() == toId)
            exists = true;
    if (exists) {
        wfxError(context, wfxFormat(kWfxMsgDuplicateLink, {fromName, toName, m_name}));
        return nullptr;
    }
    auto* expression = new TWorkflowExpr(condition);
    expression->setConditionId(nextConditionId());
    auto* leaving = new TTaskDependency(fromId, toId, from);
    leaving->setCondition(expression);
    auto* entering = new TTaskDependency(fromId, toId, to);
    leaving->pairWith(entering);
    from->addDependency(leaving);
    to->addDependency(entering);
    return this;
}

// ---- completion ----

void TWorkflow::dropStandInScheduler() {
    if (m_scheduler != nullptr && m_schedulerId == 0 && (m_borrowed & kBorrowsScheduler) == 0)
        takeScheduler(nullptr, false);
}

void TWorkflow::onPostCreate(int phase, TImportContext* context) {
    wfxDropReadIndex(*this);
    if (!QVASSERT(context != nullptr)) return;
    if (phase == kWfxResolveWorkletsPhase) {
        if (m_taskType == kWorklet && m_reusable != 0) {
            for (size_t i = m_taskInstances.entries(); i-- > 0;) {
                auto* instance = dynamic_cast<TWorkletInstance*>(m_taskInstances[i]);
                if (instance == nullptr || instance->getObjectType() != kWorklet) continue;
                auto* worklet = dynamic_cast<TWorkflow*>(instance->getTask());
                if (worklet == nullptr || worklet->isReusable() == 0 || worklet->isFetched()) continue;
                if (context->checkTaskReference(worklet) != 0) continue;
                context->reportWarning(
                    wfxFormat(kWfxMsgWorkletDropped, {worklet->getName(), instance->getObjectName()}), 1);
                // Taken from this workflow's own list, it can only fail on a broken workflow.
                QVASSERT(removeInstance(instance, 1) != 0);
            }
        }
        createVarParamManager(nullptr);
        return;
    }

    // The start count needs only the instances the element held, all of which are here whether or
    // not what they run was read too. As a save does with the same flow, the import keeps it,
    // marked invalid, instead of refusing it on one road and not on another.
    if (std::unique_ptr<InstanceList> starts = getAllInstances(kWfxStartType);
        !starts || starts->entries() != 1) {
        context->reportWarning(wfxFormat(kWfxMsgStartCount, {getTypeString(1), getName()}), 1);
        m_isValid = 0;
    }
    setupDefaultVariables();
    if (m_scheduler != nullptr) {
        if (m_schedulerId == 0) {
            wfxError(context,
                     wfxFormat(kWfxMsgNoScheduler, {m_scheduler->getName(), m_name, getObjectTypeName()}));
            dropStandInScheduler();
            return;
        }
        m_scheduler->onPostCreate(phase, context);
    }

    // The non-reusable tasks, each waiting for its one instance; a task's slot is found by address.
    std::vector<TRepTask*> waiting;
    std::unordered_map<const TRepTask*, size_t> slot;
    waiting.reserve(64);
    for (TRepTask* task : m_tasks) {
        if (task == nullptr || task->isReusable() != 0) continue;
        if (task->getObjectType() != kWfxSessionType) {
            task->onPostCreate(phase, context);
        } else if (task->isFetched()) {
            auto* session = dynamic_cast<TSessionTask*>(task);
            if (!QVASSERT(session != nullptr)) {
                context->setError(1);
                return;
            }
            session->mergeImportedSession(context);
            // A corrupt session was reported by its check.
            if (session->corruptValiate(context) == 2) return;
        }
        if (slot.emplace(task, waiting.size()).second) waiting.push_back(task);
    }

    TRepositObject* previous = context->getCurrentObject();
    context->setCurrentObject(this);
    RWTValOrderedVector<TRepMMDMetaExt*> extensions(16);
    getAllMetaExtVals(extensions);
    for (TRepMMDMetaExt* extension : extensions)
        if (extension != nullptr) extension->onPostCreate(phase, context);
    context->setCurrentObject(previous);

    size_t left = waiting.size();
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        TRepTask* task = instance->getTask();
        if (instance->getObjectType() == kWfxSessionType && task != nullptr && task->isFetched())
            instance->onPostCreate(phase, context);
        if (task == nullptr || task->isReusable() != 0) continue;
        auto found = slot.find(task);
        if (found == slot.end() || waiting[found->second] == nullptr) {
            wfxError(context, wfxFormat(kWfxMsgSharedTask, {task->getName()}));
            return;
        }
        waiting[found->second] = nullptr;
        --left;
    }
    if (left != 0) {
        for (const TRepTask* task : waiting)
            if (task != nullptr) {
                wfxError(context, wfxFormat(kWfxMsgTaskWithoutInstance, {task->getName()}));
                return;
            }
    }
    m_isFetched = 1;
    propagateParentID(getObjectId(), getVersionNumber(0), 0);
    createVarParamManager(nullptr);
}
