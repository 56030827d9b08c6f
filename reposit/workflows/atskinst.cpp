/*
 * Gives the bodies of the instances that stand for a task's use in a workflow: their archive
 * blocks, checks, copies and the pair lists some of them own. Checks that depend on the
 * surrounding workflow, such as event and variable names, are made here, while the rest is handed
 * to the task behind the instance through shared templates. The validateObj methods collect their
 * results first and then turn them into the valid flag in one place. Command instances keep copies
 * of their task's command pairs, matched by order number, where scope 2 marks a value of the
 * instance's own; worklet instances keep parameter pairs that tie a worklet variable to a variable
 * of the workflow.
 */
#include "reposit/workflows/atskinst.h"

#include <memory>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/ttimer.h"
#include "reposit/workflows/tworkflow.h"

// One expansion per kind, so the class id, task type and type word all come from the same list
// entry. In bitwiseCopy a source of another class, or the object itself, asserts and leaves the
// instance unchanged. The copy stops at the base call: a pair list that a kind holds is not copied
// here.
#define REPOSIT_TASK_INSTANCE_REGISTER(ClassName, id, taskType, word)  \
    QV_IMPLEMENT_SERIAL(ClassName, TTaskInstance, CLASSID_##ClassName) \
    const uint32_t ClassName::kTaskType = taskType;                    \
    ClassName::ClassName() {                                           \
        m_objectType = kTaskType;                                      \
    }                                                                  \
    QvUString ClassName::getObjectTypeName() const {                   \
        return QvUString(word);                                        \
    }                                                                  \
    void ClassName::bitwiseCopy(const TRepositObject* source) {        \
        const auto* other = dynamic_cast<const ClassName*>(source);    \
        if (!QVASSERT(other != nullptr && other != this)) return;      \
        TTaskInstance::bitwiseCopy(source);                            \
    }
REPOSIT_TASK_INSTANCE_KINDS(REPOSIT_TASK_INSTANCE_REGISTER)
#undef REPOSIT_TASK_INSTANCE_REGISTER

QV_IMPLEMENT_SERIAL(TServerObjectInstance, TRepositObject, CLASSID_TServerObjectInstance)

namespace {

// Each finding has two consecutive ids, handed to reportValidationError together: a deleted wait
// event, for example, is reported with 32454 and 32455.
enum : int {
    kAtskinstMsgWaitEventDeleted = 32454,
    kAtskinstMsgWaitEventDeletedText = 32455,
    kAtskinstMsgWaitEventMissing = 32554,
    kAtskinstMsgWaitEventMissingText = 32555,
    kAtskinstMsgRaiseEventDeleted = 32456,
    kAtskinstMsgRaiseEventDeletedText = 32457,
    kAtskinstMsgRaiseEventMissing = 32556,
    kAtskinstMsgRaiseEventMissingText = 32557,
    kAtskinstMsgTimerNoVariable = 32544,
    kAtskinstMsgTimerNoVariableText = 32545,
    kAtskinstMsgTimerUnknownVariable = 32546,
    kAtskinstMsgTimerUnknownVariableText = 32547,
    kAtskinstMsgTimerVariableType = 32548,
    kAtskinstMsgTimerVariableTypeText = 32549,
};
// The data type a timer's variable must have.
constexpr uint32_t kAtskinstTimerVariableType = 11;
// The instance's own values carry this override scope.
constexpr uint32_t kAtskinstInstanceScope = 2;
// Tested as a bit by the worklet's copyObject and replaceObject: flags 0x9 contain it, since 0x9 &
// 0x8 is 0x8, and the target then ends up with the task it held before the call.
constexpr uint32_t kAtskinstKeepTask = 0x8;

// The first variable of workflow that is not deleted, passes accept and has display name name.
template <class Accept>
TWorkflowVariable* atskinstFindVariable(const TWorkflow* workflow, const QvUString& name, Accept accept) {
    for (TWorkflowVariable* variable : workflow->getVariables()) {
        // The filters run before the name is compared, so a deleted or refused variable does not
        // hide a later one of the same name. The comparison ignores case: "Total" also finds
        // "TOTAL".
        if (variable == nullptr || variable->isDeleted() || !accept(*variable)) continue;
        if (variable->getDispName().equalsIgnoreCase(name)) return variable;
    }
    return nullptr;
}

// The attribute check a kind delegates to its task: nothing is checked when a tree is given or
// there is no task; otherwise the task checks the tree validation reads. A kind the repository
// defines no attributes for has no tree, and nothing to check.
template <class Task>
int atskinstTaskAtts(const TTaskInstance& instance, TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                     uint32_t options, const QvUChar* context) {
    // A caller that brings its own tree gets 1 at once, which here means no finding. The event,
    // timer and assignment validateObj methods rely on this: they pass a tree and reach the task
    // separately through atskinstTaskObj.
    if (tree != nullptr || instance.getTask() == nullptr) return 1;
    tree = instance.getAttributeRootForValidation();
    auto* task = dynamic_cast<Task*>(instance.getTask());
    if (!QVASSERT(task != nullptr)) return 1;
    if (tree == nullptr) return 1;
    // Findings are reported under the instance's name, not the task's. Only bit 0 of the answer is
    // kept, so 3 becomes 1 and 2 becomes 0, which lets the callers merge it into their own 0 or 1
    // with &=.
    return task->validateAtts(tree, log, errorText, instance.getObjectName().c_str(), options, context) & 1;
}

// The pair list of an archive block: tag 1, written whole.
void atskinstWritePairs(QvArchive& ar, const TDescriptionValuePairList& list) {
    ar.writeObjectBegin();
    // The count goes out ahead of the elements, and atskinstReadPairs reads as many as it says.
    // The loop must therefore write one element for every entry, without leaving any out.
    const unsigned int handle = ar.writeArrayBegin(1, static_cast<unsigned int>(list.entries()));
    for (const TDescriptionValuePair* pair : list) ar.writeArrayElement(pair);
    ar.writeArrayEnd(handle);
    ar.writeObjectEnd();
}

// Pairs read are inserted in order; unknown tags are skipped; a failed read leaves what was read
// owned by the list.
void atskinstReadPairs(QvArchive& ar, TDescriptionValuePairList& list) {
    // An archive that failed earlier is left as it is; a block that does not begin properly is
    // turned into a failure here, so the caller need not test a result.
    if (ar.isFailed() || ar.readObjectBegin() != 0) {
        if (!ar.isFailed()) qvFailRead(ar);
        return;
    }
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        if (tag != 1) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
            continue;
        }
        const unsigned int n = ar.readArrayCount();
        // The count comes from the archive, so the loop also ends at the first failure instead of
        // running to n. An element that comes back null is not inserted, so the list can end up
        // shorter than the count.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* pair =
                    ar.readOwnedObject<TDescriptionValuePair>(TDescriptionValuePair::staticRuntimeClass()))
                list.insert(pair);
    }
    // Bytes cut before the end marker fail the archive here.
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// An empty block of a kind without fields of its own.
void atskinstWriteEmpty(QvArchive& ar) {
    // The two marks are needed even without fields: atskinstReadEmpty expects a block at this
    // place and fails the archive when none begins.
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void atskinstReadEmpty(QvArchive& ar) {
    if (ar.isFailed() || ar.readObjectBegin() != 0) {
        if (!ar.isFailed()) qvFailRead(ar);
        return;
    }
    // Hand-written: the block declares no field, so there is no table; the loop only passes over
    // what a later writer may add.
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag))
        (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    // Bytes cut before the end marker fail the archive here.
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// The common end of the kinds' validateObj: the verdict becomes the valid flag; 0 when valid.
int atskinstVerdict(TTaskInstance& instance, bool valid) {
    instance.setIsValidFlag(valid ? 1 : 0);
    // The answer is read back through isValid, so it agrees with the flag the instance holds after
    // the call. The sense is turned round here: valid is 1 as a flag, but 0 as a validateObj
    // result.
    return instance.isValid() == 1 ? 0 : 1;
}

// The task's own validation under the instance's name; 0 without a task.
template <class Task>
int atskinstTaskObj(TTaskInstance& instance, TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                    int flag) {
    if (instance.getTask() == nullptr) return 0;
    auto* task = dynamic_cast<Task*>(instance.getTask());
    // A task of another kind asserts and counts as no finding, so it does not by itself make the
    // instance invalid.
    if (!QVASSERT(task != nullptr)) return 0;
    return task->validateObj(tree, log, errorText, instance.getObjectName().c_str(), flag);
}

// Looks a workflow event up by name: 1 when it exists and is live; else reports it as deleted or
// missing and answers 0.
int atskinstCheckEvent(const TTaskInstance& instance, const QvUString& eventName, zostream* log,
                       QvUString* errorText, const QvUChar* context, const int (&deleted)[2],
                       const int (&missing)[2]) {
    // The workflow is used without a test, so callers must make sure there is one; both event
    // kinds check m_workflow first. A null event selects the missing messages, a deleted one the
    // deleted messages, and a live one leaves messages null, which is the success case.
    const TWorkflowEvent* event = instance.getWorkflow()->findEventByName(eventName);
    const int* messages = event == nullptr ? missing : (event->isDeleted() ? deleted : nullptr);
    if (messages == nullptr) return 1;
    reportValidationError(log, errorText, instance.getObjectName().c_str(), messages[0], messages[1],
                          context);
    return 0;
}

}  // namespace

// ---- archive forms ----

#define REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(ClassName)            \
    ClassName::~ClassName() = default;                            \
    void ClassName::serialize(QvArchive& ar) const {              \
        TTaskInstance::serialize(ar);                             \
        atskinstWriteEmpty(ar);                                   \
    }                                                             \
    void ClassName::deserialize(QvArchive& ar, TObject* parent) { \
        TTaskInstance::deserialize(ar, parent);                   \
        atskinstReadEmpty(ar);                                    \
    }
// Writing and reading both take the base's part first and this class's empty block second. The two
// orders must stay the same, or one class's block would be read as another's.
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TEmailInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TDecisionInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TEventWaitInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TStartWorkflowInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TStopWorkflowInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TAbortWorkflowInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TControlWorkflowInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TEventRaiseInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TAssignmentInstance)
REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE(TTimerInstance)
#undef REPOSIT_TASK_INSTANCE_EMPTY_ARCHIVE

TCommandInstance::~TCommandInstance() {
    // The list holds plain pointers and owns the pairs, whether they came from an archive, from
    // the task or from another instance, so they are deleted here.
    m_commands.clearAndDestroy();
}
void TCommandInstance::serialize(QvArchive& ar) const {
    TTaskInstance::serialize(ar);
    atskinstWritePairs(ar, m_commands);
}
void TCommandInstance::deserialize(QvArchive& ar, TObject* parent) {
    TTaskInstance::deserialize(ar, parent);
    // The pairs read are added to what the list already holds, as nothing is cleared first; the
    // instance is expected to be a fresh one.
    atskinstReadPairs(ar, m_commands);
}

TWorkletInstance::~TWorkletInstance() {
    m_parameters.clearAndDestroy();
}
void TWorkletInstance::serialize(QvArchive& ar) const {
    TTaskInstance::serialize(ar);
    atskinstWritePairs(ar, m_parameters);
}
void TWorkletInstance::deserialize(QvArchive& ar, TObject* parent) {
    TTaskInstance::deserialize(ar, parent);
    atskinstReadPairs(ar, m_parameters);
}

void TServerObjectInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    // This level adds no field, so the object that setServer or setWSHub stores in m_refObject is
    // not written in this block.
    atskinstWriteEmpty(ar);
}
void TServerObjectInstance::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    atskinstReadEmpty(ar);
}

// ---- attribute checks ----

int TCommandInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                   uint32_t options, const QvUChar* context) {
    // The unnamed name argument is ignored here and in the sibling methods; the messages carry the
    // instance's own name.
    return atskinstTaskAtts<TCommandTask>(*this, tree, log, errorText, options, context);
}
[[nodiscard]] int TEmailInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                               const QvUChar*, uint32_t options, const QvUChar* context) {
    return atskinstTaskAtts<TEmailTask>(*this, tree, log, errorText, options, context);
}
[[nodiscard]] int TDecisionInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                                  const QvUChar*, uint32_t options, const QvUChar* context) {
    return atskinstTaskAtts<TDecisionTask>(*this, tree, log, errorText, options, context);
}
int TAssignmentInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                      const QvUChar*, uint32_t options, const QvUChar* context) {
    return atskinstTaskAtts<TAssignmentTask>(*this, tree, log, errorText, options, context);
}
int TWorkletInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                   uint32_t options, const QvUChar* context) {
    // The task of a worklet instance is itself a TWorkflow, so that is the class the cast inside
    // the template has to name.
    return atskinstTaskAtts<TWorkflow>(*this, tree, log, errorText, options, context);
}

int TEventWaitInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                     const QvUChar*, uint32_t options, const QvUChar* context) {
    // Remembered before root is filled in, because afterwards a tree from the caller and one
    // fetched here look alike, and the last step depends on the difference.
    const bool given = tree != nullptr;
    TRepObjectAttr* root = given ? tree : getAttributeRootForValidation();
    int result = 1;
    // Attribute 1 is the switch: a non-zero number means that the value of attribute 2 is looked
    // up among the workflow's events. With "0" the lookup is skipped and result stays 1.
    TRepObjectAttr* userDefined = root != nullptr ? root->find(1) : nullptr;
    TRepObjectAttr* eventName = root != nullptr ? root->find(2) : nullptr;
    // The null test on root stands before the assertion, so a kind without attributes passes
    // quietly, while a tree that lacks attribute 1 or 2 asserts. Both attributes must also be due
    // for checking under options, and without a workflow there is nothing to look the name up in.
    if (root != nullptr && QVASSERT(userDefined != nullptr && eventName != nullptr) &&
        userDefined->doValidate(static_cast<int>(options)) &&
        eventName->doValidate(static_cast<int>(options)) &&
        qvUToI(userDefined->getAttrValue().c_str()) != 0 && m_workflow != nullptr) {
        static const int deleted[2] = {kAtskinstMsgWaitEventDeleted, kAtskinstMsgWaitEventDeletedText};
        static const int missing[2] = {kAtskinstMsgWaitEventMissing, kAtskinstMsgWaitEventMissingText};
        result =
            atskinstCheckEvent(*this, eventName->getAttrValue(), log, errorText, context, deleted, missing);
    }
    // The task is asked even when the event check has failed, so one run reports the findings of
    // both. It gets nullptr because the template checks nothing when a tree is given; it then
    // fetches the validation tree itself.
    if (!given) result &= atskinstTaskAtts<TEventWaitTask>(*this, nullptr, log, errorText, options, context);
    return result;
}

int TEventRaiseInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                      const QvUChar*, uint32_t options, const QvUChar* context) {
    const bool given = tree != nullptr;
    TRepObjectAttr* root = given ? tree : getAttributeRootForValidation();
    int result = 1;
    // Here the event name is attribute 1 and there is no switch, so the name is looked up whenever
    // the attribute is due for checking and the instance has a workflow.
    TRepObjectAttr* eventName = root != nullptr ? root->find(1) : nullptr;
    if (root != nullptr && QVASSERT(eventName != nullptr) &&
        eventName->doValidate(static_cast<int>(options)) && m_workflow != nullptr) {
        static const int deleted[2] = {kAtskinstMsgRaiseEventDeleted, kAtskinstMsgRaiseEventDeletedText};
        static const int missing[2] = {kAtskinstMsgRaiseEventMissing, kAtskinstMsgRaiseEventMissingText};
        result =
            atskinstCheckEvent(*this, eventName->getAttrValue(), log, errorText, context, deleted, missing);
    }
    if (!given) result &= atskinstTaskAtts<TEventRaiseTask>(*this, nullptr, log, errorText, options, context);
    return result;
}

int TTimerInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                 uint32_t options, const QvUChar* context) {
    const bool given = tree != nullptr;
    TRepObjectAttr* root = given ? tree : getAttributeRootForValidation();
    TRepObjectAttr* variableName = root != nullptr ? root->find(1) : nullptr;
    // A missing task or one of another kind gives null, which the assertion below catches before
    // the scheduler is read.
    auto* timer = dynamic_cast<TTimerTask*>(m_task);
    int result = 1;
    // The variable matters only when the scheduler's run option is kAbsoluteVariable; under other
    // options a wrong or empty name is not looked at. The null tests have to come before
    // m_runOptions is read.
    if (root != nullptr && QVASSERT(variableName != nullptr) &&
        QVASSERT(timer != nullptr && timer->getScheduler() != nullptr) &&
        timer->getScheduler()->m_runOptions == TTimerTask::kAbsoluteVariable) {
        const QvUString name = variableName->getAttrValue();
        const QvUChar* instanceName = m_name.c_str();
        // Filled in by userDefVariableLookup, where 0 means success. It is tested for null as
        // well, because the type check that follows dereferences it.
        TWorkflowVariable* variable = nullptr;
        // The first case that applies ends the chain, so this part reports at most one finding. A
        // name that is found but has data type 10 instead of 11, for example, gets past the first
        // three cases and is reported with 32548 and 32549.
        if (name.isEmpty()) {
            reportValidationError(log, errorText, instanceName, kAtskinstMsgTimerNoVariable,
                                  kAtskinstMsgTimerNoVariableText, nullptr);
            result = 0;
        } else if (!QVASSERT(m_workflow != nullptr)) {
            // Without a workflow the name cannot be looked up. This counts as failed, but is
            // raised as an assertion and not as a message to the user.
            result = 0;
        } else if (m_workflow->userDefVariableLookup(name, variable) != 0 || variable == nullptr) {
            reportValidationError(log, errorText, instanceName, kAtskinstMsgTimerUnknownVariable,
                                  kAtskinstMsgTimerUnknownVariableText, nullptr);
            result = 0;
        } else if (variable->m_dataType != kAtskinstTimerVariableType) {
            reportValidationError(log, errorText, instanceName, kAtskinstMsgTimerVariableType,
                                  kAtskinstMsgTimerVariableTypeText, nullptr);
            result = 0;
        }
    }
    if (!given) result &= atskinstTaskAtts<TTimerTask>(*this, nullptr, log, errorText, options, context);
    return result;
}

// ---- validation ----

int TEventWaitInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                    int flag) {
    // Fetched here so that validateAtts sees a given tree and leaves the task alone; the task then
    // gets the same tree once, through atskinstTaskObj. If there is still no tree, the attribute
    // checks find nothing to do and answer 1.
    if (tree == nullptr) tree = getAttributeRootForValidation();
    const int attributesOk = validateAtts(tree, log, errorText, m_name.c_str(), 0, nullptr);
    // Runs even when the attribute check has failed, so that the log gets the findings of both.
    const int taskResult = atskinstTaskObj<TEventWaitTask>(*this, tree, log, errorText, flag);
    // The two results have opposite senses: attributesOk is 1 when good, taskResult is 0 when
    // good. Only 1 and 0 together set the valid flag and make this method answer 0.
    return atskinstVerdict(*this, attributesOk != 0 && taskResult == 0);
}

int TEventRaiseInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                     const QvUChar*, int flag) {
    if (tree == nullptr) tree = getAttributeRootForValidation();
    const int attributesOk = validateAtts(tree, log, errorText, m_name.c_str(), 0, nullptr);
    const int taskResult = atskinstTaskObj<TEventRaiseTask>(*this, tree, log, errorText, flag);
    return atskinstVerdict(*this, attributesOk != 0 && taskResult == 0);
}

int TTimerInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                int flag) {
    if (tree == nullptr) tree = getAttributeRootForValidation();
    // For a timer run by a variable this is the step that resolves the name in the workflow, which
    // the task cannot settle from its attributes alone.
    const int attributesOk = validateAtts(tree, log, errorText, m_name.c_str(), 0, nullptr);
    const int taskResult = atskinstTaskObj<TTimerTask>(*this, tree, log, errorText, flag);
    return atskinstVerdict(*this, attributesOk != 0 && taskResult == 0);
}

int TAssignmentInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                     const QvUChar*, int flag) {
    if (tree == nullptr) tree = getAttributeRootForValidation();
    const int attributesOk = validateAtts(tree, log, errorText, m_name.c_str(), 0, nullptr);
    // Only the verdict is wanted, so no index is asked for. validateAllConditions takes no log: a
    // bad assignment clears the valid flag without a message from this call.
    const int conditionsResult = validateAllConditions(nullptr);
    const int taskResult = atskinstTaskObj<TAssignmentTask>(*this, tree, log, errorText, flag);
    return atskinstVerdict(*this, conditionsResult == 0 && attributesOk != 0 && taskResult == 0);
}

int TWorkletInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                  int flag) {
    if (tree == nullptr) tree = getAttributeRootForValidation();
    const int attributesOk = validateAtts(tree, log, errorText, m_name.c_str(), 0, nullptr);
    const int parametersResult = validateAllParameters(nullptr);
    // The embedded worklet is validated only once deepFetch has set m_fetched; before that its
    // contents have not been requested through this instance. A reusable worklet is left out.
    if (m_task != nullptr) {
        auto* worklet = dynamic_cast<TWorkflow*>(m_task);
        // An embedded worklet shows its own findings; they do not decide the instance's verdict.
        if (QVASSERT(worklet != nullptr) && !worklet->isReusable() && m_fetched)
            worklet->validateObj(tree, log, errorText, m_name.c_str(), flag);
    }
    return atskinstVerdict(*this, parametersResult == 0 && attributesOk != 0);
}

// ---- assignment conditions ----

TWorkflowVariable* TAssignmentInstance::getParentWorkflowVariable(const QvUString& name) const {
    const TWorkflow* workflow = getWorkflow();
    if (!QVASSERT(workflow != nullptr)) return nullptr;
    // Every live variable is accepted, built-in ones included, unlike the worklet's side of a
    // parameter, where built-in variables are refused.
    return atskinstFindVariable(workflow, name, [](const TWorkflowVariable&) { return true; });
}

int TAssignmentInstance::validateConditions(const QvUString& name, const QvUString& expression) const {
    // The answers are 1 for an unknown variable, 2 for an empty expression and 0 for neither. The
    // variable is tested first, so an unknown name with an empty expression gives 1. The text of
    // the expression is not examined further.
    if (getParentWorkflowVariable(name) == nullptr) return 1;
    return expression.isEmpty() ? 2 : 0;
}

int TAssignmentInstance::validateAllConditions(size_t* index) const {
    const auto* task = dynamic_cast<const TAssignmentTask*>(m_task);
    // A missing task or one of another kind asserts and answers 0, the same as when all
    // assignments are good.
    if (!QVASSERT(task != nullptr)) return 0;
    const TDescriptionValuePairList& assignments = task->getAssignments();
    for (size_t i = 0; i < assignments.entries(); ++i) {
        const TDescriptionValuePair* pair = assignments[i];
        if (!QVASSERT(pair != nullptr)) continue;
        const int result = validateConditions(pair->getName(), pair->getValue());
        if (result != 0) {
            // The position in the list is handed back, not the pair's order number. If the first
            // assignment is good and the second has an empty expression, index becomes 1 and the
            // answer is 2. When nothing is wrong, index is left untouched, so callers must look at
            // the answer first.
            if (index != nullptr) *index = i;
            return result;
        }
    }
    return 0;
}

// ---- worklet parameters, fetch and validity ----

int TWorkletInstance::validateParameters(const QvUString& name, const QvUString& value) const {
    // A parameter links two scopes: name is looked up among the worklet's own variables, value
    // among those of the workflow that holds the instance. The answers are 1 when the first is not
    // found, 2 when the second is not, 3 when their data types do not go together and 0 when all
    // is well. A missing worklet or workflow also gives 1.
    const auto* worklet = dynamic_cast<const TWorkflow*>(getTask());
    const TWorkflow* workflow = getWorkflow();
    if (!QVASSERT(worklet != nullptr && workflow != nullptr)) return 1;
    const TWorkflowVariable* own =
        atskinstFindVariable(worklet, name, [](const TWorkflowVariable& v) { return v.isBuiltIn() == 0; });
    if (own == nullptr) return 1;
    const TWorkflowVariable* parent =
        atskinstFindVariable(workflow, value, [](const TWorkflowVariable&) { return true; });
    if (parent == nullptr) return 2;
    return TWorkflow::checkVariableDataTypes(own, parent) ? 0 : 3;
}

int TWorkletInstance::validateAllParameters(size_t* index) const {
    // Works like validateAllConditions, stopping at the first bad pair, but goes through the
    // instance's own pairs and not those of its task. An instance without parameters answers 0.
    for (size_t i = 0; i < m_parameters.entries(); ++i) {
        const TDescriptionValuePair* pair = m_parameters[i];
        if (!QVASSERT(pair != nullptr)) continue;
        const int result = validateParameters(pair->getName(), pair->getValue());
        if (result != 0) {
            if (index != nullptr) *index = i;
            return result;
        }
    }
    return 0;
}

int TWorkletInstance::deepFetch() {
    // Set before the tests, so it is 1 even when there is no task or the worklet is reusable and
    // nothing is fetched. It records that the call was made, not that it succeeded.
    m_fetched = 1;
    if (!QVASSERT(m_task != nullptr)) return 0;
    if (m_task->isReusable()) return 0;
    return m_task->deepFetch(0);
}

void TWorkletInstance::setIsValidFlag(int valid) {
    // Setting the value already held must not mark anything: otherwise repeating a validation with
    // the same outcome would make the instance and its workflow look modified.
    if (valid == m_valid) return;
    m_valid = valid;
    setModified(1);
    if (m_workflow != nullptr) m_workflow->setModified(1);
}

// ---- command values ----

int TCommandInstance::initNewInstance() {
    // The base goes first, and its 0 ends the call before any command is copied. m_task must be
    // set by the time setValueDescriptions runs, since the commands come from there.
    if (TTaskInstance::initNewInstance() == 0) return 0;
    setValueDescriptions();
    return 1;
}

void TCommandInstance::setValueDescriptions() {
    // The loop below adds a copy of each task command without looking for one already present, so
    // a filled list would end up with two pairs for the same command.
    QVASSERT(m_commands.isEmpty());
    auto* task = dynamic_cast<TCommandTask*>(m_task);
    if (!QVASSERT(task != nullptr)) return;
    for (TDescriptionValuePair* pair : task->getCommands()) {
        if (!QVASSERT(pair != nullptr)) continue;
        // The marks are cleared on the task's own pair, before the copy is made from it. The
        // method therefore changes the task as well as the instance.
        pair->setNew(0);
        pair->setModified(0);
        auto* copy = dynamic_cast<TDescriptionValuePair*>(pair->createDeepCopy(0, nullptr));
        if (QVASSERT(copy != nullptr)) m_commands.insert(copy);
    }
}

int TCommandInstance::updateTaskToInstance() {
    // Here -1 is the failure answer, unlike the copy methods, where failure is 0.
    if (TTaskInstance::updateTaskToInstance() == -1) return -1;
    auto* task = dynamic_cast<TCommandTask*>(m_task);
    if (!QVASSERT(task != nullptr)) return -1;
    int changed = 0;
    // Merges at scope 2, where the instance's own values are marked. By the contract of
    // mergeValueDesc, if the task has orders 1, 2 and 4 and the instance 1, 2 and 3 with 2
    // overridden, then 1 is refreshed, 2 keeps its value, 3 is deleted and a copy of 4 is added.
    if (TCommandTask::mergeValueDesc(&task->getCommands(), &m_commands, kAtskinstInstanceScope, changed) ==
        -1)
        return -1;
    // The workflow is marked along with the instance, and only when the merge reported a change,
    // so an update that finds nothing new leaves both unmarked.
    if (changed) {
        setModified(1);
        if (m_workflow != nullptr) m_workflow->setModified(1);
    }
    return 0;
}

void TCommandInstance::changeStatus() {
    TTaskInstance::changeStatus();
    for (TDescriptionValuePair* pair : m_commands)
        if (pair != nullptr) pair->clearStatus();
}

void TCommandInstance::updateOverrideScope(uint32_t scope) {
    TTaskInstance::updateOverrideScope(scope);
    // The caller's scope goes to the base only; the pairs get scope 2 whatever was passed. That is
    // the scope copyOrReplace looks for when it decides which values belong to the instance.
    for (TDescriptionValuePair* pair : m_commands)
        if (pair != nullptr) pair->updateOverrideScope(kAtskinstInstanceScope);
}

// ---- copies ----

int TCommandInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    return copyOrReplace(source, flags, copy, false);
}

int TCommandInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    return copyOrReplace(source, flags, copy, true);
}

int TCommandInstance::copyOrReplace(TRepositObject* source, uint32_t flags, TDeepCopy* copy, bool replace) {
    auto* other = dynamic_cast<TCommandInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // Must be taken before the base runs, since the base may give this instance another task. The
    // comparison further down decides whose commands the list is built from.
    const TRepTask* before = m_task;
    // The base leaves this instance's commands alone.
    const int done = replace ? TTaskInstance::replaceObject(source, flags, copy)
                             : TTaskInstance::copyObject(source, flags, copy);
    if (done == 0) return 0;
    // A replaced instance still holds its old pairs, which have to go before new ones are added; a
    // copy target is expected to be new and empty.
    if (replace)
        m_commands.clearAndDestroy();
    else
        QVASSERT(m_commands.isEmpty());
    // With a new task, the list follows that task and only the source's own values are carried
    // over. If the task has orders 1, 2 and 3 and the source overrides 2 and 5, the result has 1
    // and 3 from the task and 2 from the source; 5 finds no partner and is dropped.
    if (m_task != before && m_task != nullptr) {
        auto* task = dynamic_cast<TCommandTask*>(m_task);
        if (!QVASSERT(task != nullptr)) return 1;
        // The new task's commands, then the source's own values where the new task has the pair.
        TDescriptionValuePair::copyDescriptionValuePairs(&task->getCommands(), &m_commands, 1);
        for (const TDescriptionValuePair* pair : other->m_commands) {
            if (pair == nullptr || pair->isDeleted() || !pair->isOverridden(kAtskinstInstanceScope)) continue;
            TDescriptionValuePair* mine = TDescriptionValuePair::findByOrder(m_commands, pair->getOrder());
            // A value pair's copy is the base copy, which always succeeds.
            if (mine != nullptr) (void)mine->copyObject(const_cast<TDescriptionValuePair*>(pair), 0, nullptr);
        }
    } else {
        // The task is the one held before, or there is none, so there is no new command list to
        // fit to and the source's pairs are taken over as they are.
        TDescriptionValuePair::copyDescriptionValuePairs(&other->m_commands, &m_commands, 0);
    }
    return 1;
}

int TWorkletInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    auto* other = dynamic_cast<TWorkletInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    TRepTask* before = m_task;
    if (TTaskInstance::copyObject(source, flags, copy) == 0) return 0;
    // The base may have changed the task; with the flag set the earlier one is put back. The
    // parameters are still taken from the source, so they may name variables this worklet does not
    // have until validateParameters has checked them.
    if ((flags & kAtskinstKeepTask) != 0 && m_task != before) setTask(before);
    QVASSERT(m_parameters.isEmpty());
    TDescriptionValuePair::copyDescriptionValuePairs(&other->m_parameters, &m_parameters, 0);
    return 1;
}

int TWorkletInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    auto* other = dynamic_cast<TWorkletInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    TRepTask* before = m_task;
    if (TTaskInstance::replaceObject(source, flags, copy) == 0) return 0;
    // The flag wins over the copier. Without it, a given copier decides which task stands for the
    // source's task in the target; with neither, the task stays as the base left it.
    if ((flags & kAtskinstKeepTask) != 0) {
        setTask(before);
    } else if (copy != nullptr && other->m_task != nullptr) {
        auto* task = dynamic_cast<TRepTask*>(copy->processObject(other->m_task, 0, nullptr));
        // A null result from processObject, or one that is not a task, ends the call before the
        // parameter list is touched.
        if (task == nullptr) return 0;
        setTask(task);
        // The version must be taken from the task just set, as the copier may have supplied a
        // different object from the one the source refers to.
        m_taskVersion = task->getVersionNumber(0);
    }
    m_parameters.clearAndDestroy();
    TDescriptionValuePair::copyDescriptionValuePairs(&other->m_parameters, &m_parameters, 0);
    return 1;
}

// ---- server-object instances ----

int TServerInstance::setRefObject(IRepositAttrObject* object) {
    // Stays null for a null object and goes on to setServer like that, which asserts and answers
    // 0. The reference therefore cannot be cleared through this method.
    TRepServerInfo* server = nullptr;
    if (object != nullptr) {
        server = dynamic_cast<TRepServerInfo*>(object->getRepositObject());
        if (!QVASSERT(server != nullptr)) return 0;
    }
    return setServer(server);
}

int TServerInstance::setServer(TRepServerInfo* server) {
    // Setting the same server again succeeds without any change. A null server is refused by the
    // next test, and the earlier reference stays.
    if (server != nullptr && server == m_refObject) return 1;
    if (!QVASSERT(server != nullptr)) return 0;
    m_refObject = server;
    return 1;
}

TRepServerInfo* TServerInstance::getServer() const {
    // Null when nothing has been set or when the object held is not a server, so callers have to
    // test the result.
    return dynamic_cast<TRepServerInfo*>(m_refObject);
}

int TWSHubInstance::setRefObject(IRepositAttrObject* object) {
    TRepWSHubInfo* hub = nullptr;
    if (object != nullptr) {
        // The object's kind is checked before setWSHub is called, so an object that is not a hub
        // is refused and m_refObject keeps its value.
        hub = dynamic_cast<TRepWSHubInfo*>(object->getRepositObject());
        if (!QVASSERT(hub != nullptr)) return 0;
    }
    return setWSHub(hub);
}

int TWSHubInstance::setWSHub(TRepWSHubInfo* hub) {
    // Same rules as setServer: the hub already held gives 1, null gives 0, and m_refObject changes
    // only for a different hub.
    if (hub != nullptr && hub == m_refObject) return 1;
    if (!QVASSERT(hub != nullptr)) return 0;
    m_refObject = hub;
    return 1;
}

TRepWSHubInfo* TWSHubInstance::getWSHub() const {
    return dynamic_cast<TRepWSHubInfo*>(m_refObject);
}

// ---- the event waited for ----

QvUString TEventWaitInstance::getWaitingEventName(int& userDefined) const {
    // Set first, so that each early return below leaves a defined 0 for the caller together with
    // an empty name.
    userDefined = 0;
    // The name is read from the task's own attribute tree, not the instance's, and only for a task
    // that is not reusable; a reusable one asserts and yields an empty name.
    if (!QVASSERT(m_task != nullptr) || !QVASSERT(!m_task->isReusable())) return QvUString();
    TRepObjectAttr* tree = m_task->getAttributeRoot();
    // A task the repository defines no attributes for names no event.
    if (tree == nullptr) return QvUString();
    TRepObjectAttr* which = tree->find(1);
    if (!QVASSERT(which != nullptr)) return QvUString();
    // Compared as text, not as a number: "0" leads to attribute 4, and any other value, such as
    // "1" or an empty one, leads to attribute 2.
    userDefined = which->getAttrValue() != QvUString(u"0") ? 1 : 0;
    TRepObjectAttr* name = tree->find(userDefined ? 2 : 4);
    // If the chosen attribute is absent the name is empty, but userDefined keeps the value just
    // worked out.
    return name != nullptr ? name->getAttrValue() : QvUString();
}
