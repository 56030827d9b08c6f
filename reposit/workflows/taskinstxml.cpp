// A task instance as a TASKINSTANCE element, read back during import, and compared with another
// instance into difference rows; the command and worklet kinds add their value pairs.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/repbase.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfreadidx.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlkinds.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Import turns the error display of every instance it creates off through this.
const QvXmlKindOpsRegistration s_taskInstanceXmlOps(QV_RUNTIME_CLASS(TTaskInstance), [] {
    TXmlKindOps ops;
    // The cast below is unchecked. It relies on these operations being registered under the
    // runtime class of TTaskInstance, so the object handed in must be one.
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TTaskInstance*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}());

// These ids are the keys for getElementName and getAttributeName when writing, and the values that
// getElementId and getAttributeID are compared with when reading. Export and import share them, so
// a changed number changes both directions at once.
enum : int {
    kTixElemAttribute = 1,
    kTixElemValuePair = 4,
    kTixElemTaskInstance = 109,
    kTixAttrName = 165,
    kTixAttrDescription = 45,
    kTixAttrTaskType = 321,
    kTixAttrTaskName = 320,
    kTixAttrIsEnabled = 118,
    kTixAttrReusable = 238,
    kTixAttrInputLinksAsAnd = 342,
    kTixAttrFailParentIfFails = 69,
    kTixAttrFailParentIfDidNotRun = 68,
    kTixAttrServerOverride = 260,
};
// The texts behind these numbers are used as format strings, so the arguments at each call must
// agree with the text in number, order and type.
enum : int {
    kTixMsgNoValue = 32193,
    kTixMsgDescriptionCut = 32262,
    kTixMsgBadName = 32210,
    kTixMsgNoTask = 32224,
    kTixMsgWrongTaskType = 32253,
    kTixMsgUnknownServer = 32274,
    kTixMsgNoIds = 32179,
    kTixMsgUnknownChild = 32244,
};
enum : unsigned {
    kTixRowName = 22730,
    kTixRowType = 22732,
    kTixRowDescription = 22731,
    kTixRowReusableName = 22752,
    kTixRowReusableDescription = 22753,
    kTixRowRunTime = 22718,
    kTixRowFailParentIfFails = 22756,
    kTixRowFailParentIfDidNotRun = 22757,
    kTixRowDisabled = 22754,
    kTixRowInputLinks = 22755,
    kTixTextInputLinksAsAnd = 22726,
    kTixTextInputLinksAsOr = 22727,
    kTixTextVersion = 12426,
    kTixRowCommands = 22708,
    kTixRowParameters = 22710,
    kTixRowEventWait = 22717,
    kTixRowUserEvent = 22742,
    kTixRowPredefinedEvent = 22743,
};
constexpr uint32_t kTixStartType = 62;
constexpr uint32_t kTixSessionType = 68;
constexpr uint32_t kTixWorkletType = 70;
// An old session type number that documents still carry.
constexpr uint32_t kTixOldSessionType = 18;
// A description of exactly 1999 characters passes import whole; one of 2500 keeps its first 1999
// and is reported.
constexpr size_t kTixMaxDescription = 1999;
// Attribute children of an instance: only the values it overrides.
constexpr int kTixInstanceAttributes = 2;
constexpr unsigned kTixLookUpInFolder = 0x2;
constexpr unsigned kTixDependencyOnTask = 2048;
constexpr unsigned char kTixBoolStyle = 1;

// An id without a name yields an empty string instead of a null pointer, so callers can put the
// result straight into a message.
QvUString tixAttrName(int id) {
    const QvUString* name = getAttributeName(id);
    return name != nullptr ? *name : QvUString();
}

// A failure of the import of this element: the error mark, the message when there is one, 0.
int tixFail(TImportContext* context, const QvUString& message) {
    context->setError(1);
    // An empty message marks the failure without a report line. It is used after a failed
    // assertion and where the context already has its error set.
    if (!message.isEmpty()) context->reportError(message, 1);
    return 0;
}

// The message text is itself the format, so it may hold no more than two string places, filled
// with a and then b.
QvUString tixFormat(int number, const QvUString& a, const QvUString& b) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str());
}

// The name shown for a reusable task on one side of the header rows, "--" for any other.
QvUString tixReusableName(const TTaskInstance& instance, int withVersion) {
    const TRepTask* task = instance.getTask();
    if (task == nullptr || !task->isReusable()) return QvUString(u"--");
    QvUString text = task->getDispName();
    if (withVersion) {
        // The message text becomes part of a second format, so it must hold no percent sign of its
        // own. With a text of "v" and version 3, the suffix is "(v 3)".
        const QvUString format = QvUString(u"(") + qvGetMsg(kTixTextVersion) + QvUString(u" %d)");
        text += QvUString::format(format.c_str(), static_cast<int>(task->getVersionNumber(0)));
    }
    return text;
}
QvUString tixReusableDescription(const TTaskInstance& instance) {
    const TRepTask* task = instance.getTask();
    // The same "--" as for the name, so when just one side runs a reusable task its description
    // stands against a visible mark and not against an empty text.
    if (task == nullptr || !task->isReusable()) return QvUString(u"--");
    return task->getDescription();
}

QvUString tixInputLinksText(const TTaskInstance& instance) {
    // Only the AND flag is looked at: an instance without it is shown as OR, whether or not its OR
    // flag is set.
    return qvGetMsg(instance.isPropertySet(TTaskInstance::kInputLinksAsAnd) ? kTixTextInputLinksAsAnd
                                                                            : kTixTextInputLinksAsOr);
}

// The pair rows of a command or worklet instance; the node joins results only when it has rows.
int tixComparePairs(TDescriptionValuePairList& own, const TDescriptionValuePairList* other, unsigned label,
                    RWTPtrOrderedVector<TDiffNODE>& results, unsigned char presence, int withVersion) {
    // The node is a heading without a side of its own, held by the smart pointer until it is known
    // to have rows. A comparison that finds nothing to show frees it on return.
    auto node = std::make_unique<TDiffNODE>(label, TDiffNODE::NONE);
    int result = 0;
    if (other != nullptr) {
        // The other's pairs are compared through a list of its pointers, which stay its own.
        TDescriptionValuePairList theirs(other->entries() + 1);
        for (TDescriptionValuePair* pair : *other) theirs.insert(pair);
        result = TDiffNODE::compareDescriptionValuePairs(own, theirs, node.get(), withVersion);
        // The borrowed pointers are taken out before the local list goes away, so that the pairs
        // stay with the other instance.
        theirs.clear();
    } else if (!own.isEmpty()) {
        // With no other instance, an empty list plays the missing side. FIRST puts the own pairs
        // on the left and any other presence puts them on the right. If the own list is empty too,
        // there is no row and the result is 0.
        TDescriptionValuePairList empty(1);
        result = presence == TDiffNODE::FIRST
                     ? TDiffNODE::compareDescriptionValuePairs(own, empty, node.get(), 0)
                     : TDiffNODE::compareDescriptionValuePairs(empty, own, node.get(), 0);
    }
    const RWTPtrOrderedVector<TDiffNODE>* children = node->getChildList();
    if (children != nullptr && !children->isEmpty()) results.append(node.release());
    return result;
}

// A VALUEPAIR child of a command or worklet instance: a new pair numbered after those read.
TRepositObject* tixReadPair(TImportContext* context, TDescriptionValuePairList& list) {
    TRepositObject* made = context->createObject(kTixElemValuePair, -1);
    if (made == nullptr) {
        context->setError(1);
        return nullptr;
    }
    // Until the pair is known to be built and of the right class, this pointer owns it, so the
    // failure returns below delete it.
    std::unique_ptr<TRepositObject> owned(made);
    if (made->constructUsing(context) != 1) {
        context->setError(1);
        return nullptr;
    }
    auto* pair = dynamic_cast<TDescriptionValuePair*>(made);
    if (!QVASSERT(pair != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    // From here the list holds the pair. Releasing before the insert keeps it from being deleted
    // on return while the list still points to it.
    owned.release();
    pair->setModified(1);
    // The count is taken before the insert, so orders start at 1: the first pair read gets 1, and
    // with two already in the list the next gets 3.
    pair->setOrder(static_cast<int32_t>(list.entries()) + 1);
    list.insert(pair);
    return pair;
}

}  // namespace

// ---- the element ----

int TTaskInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* out) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = parent->addChild(TElement(*getElementName(kTixElemTaskInstance), nullptr));
    // The caller gets the node before the attributes are written. The command and worklet kinds
    // use it to hang their value pairs under the same element once this method has returned 0.
    if (out != nullptr) *out = node;
    node.setAttribute(static_cast<unsigned>(kTixAttrName), m_name);
    node.setAttribute(static_cast<unsigned>(kTixAttrDescription), m_description);
    const TRepObjectType* type =
        m_repository != nullptr && m_objectType != 0 ? m_repository->getObjectType(m_objectType) : nullptr;
    // A missing type does not stop the export: the assertion reports it and the type attribute is
    // written empty. A missing task, checked below, ends it with -1.
    QVASSERT(type != nullptr);
    node.setAttribute(static_cast<unsigned>(kTixAttrTaskType),
                      type != nullptr ? type->getObjectName() : QvUString());
    if (!QVASSERT(m_task != nullptr)) return -1;
    node.setAttribute(static_cast<unsigned>(kTixAttrTaskName), m_task->getName());
    node.setBoolAttribute(static_cast<unsigned>(kTixAttrIsEnabled), m_enabled);
    node.setBoolAttribute(static_cast<unsigned>(kTixAttrReusable), m_task->isReusable());
    if (m_attributes.get() != nullptr) {
        m_attributes.get()->clearUsedFlag();
        if (exportObjectAttributes(&node, this, kTixInstanceAttributes, 0, 0) != 0) return -1;
    }
    // A start task gets none of these three attributes, just as compareDiff gives it no run-time
    // rows. When they are absent, constructUsing falls back to its defaults: links as AND, and
    // neither of the two parent failures.
    if (m_task->getTaskType() != kTixStartType) {
        node.setBoolAttribute(static_cast<unsigned>(kTixAttrInputLinksAsAnd),
                              isPropertySet(kInputLinksAsAnd) != 0);
        node.setBoolAttribute(static_cast<unsigned>(kTixAttrFailParentIfFails), isFPIIF());
        node.setBoolAttribute(static_cast<unsigned>(kTixAttrFailParentIfDidNotRun), isFPIIDNR());
    }
    return 0;
}

int TTaskInstance::constructUsing(TImportContext* context) {
    // Success is 1 and failure is 0 here, unlike the export and compare methods, where 0 is
    // success. A refusal goes through tixFail, which sets the error mark on the context.
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return tixFail(context, QvUString());
    // The workflow being read holds the names this one must not repeat and the tasks it may run.
    if (m_workflow == nullptr) m_workflow = dynamic_cast<TWorkflow*>(context->getCurrentObject());
    // These values hold for attributes the element leaves out. The enabled state has no default
    // here: without its attribute, m_enabled keeps what the instance already had.
    int reusable = 0, inputLinksAsAnd = 1, failIfFails = 0, failIfDidNotRun = 0;
    QvUString taskName, taskType, serverName;
    const unsigned count = context->getAttributeCount();
    // The loop only collects values. Checks that need several of them, such as server with type or
    // task name with reusable, wait until it ends, so the order of the attributes in the element
    // does not matter.
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kTixAttrName:
                m_name = reader.getValue();
                break;
            case kTixAttrDescription:
                m_description = reader.getValue();
                break;
            case kTixAttrIsEnabled:
                m_enabled = reader.getBoolValue();
                break;
            case kTixAttrTaskName:
                taskName = reader.getValue();
                break;
            case kTixAttrTaskType:
                taskType = reader.getValue();
                break;
            case kTixAttrServerOverride:
                serverName = reader.getValue();
                break;
            case kTixAttrReusable:
                reusable = reader.getBoolValue();
                break;
            case kTixAttrInputLinksAsAnd:
                inputLinksAsAnd = reader.getBoolValue();
                break;
            case kTixAttrFailParentIfFails:
                failIfFails = reader.getBoolValue();
                break;
            case kTixAttrFailParentIfDidNotRun:
                failIfDidNotRun = reader.getBoolValue();
                break;
            // Attributes with other ids are passed over and do not fail the import.
            default:
                break;
        }
    }
    const QvUString& element = context->getElementName();
    if (m_name.isEmpty())
        return tixFail(context, tixFormat(kTixMsgNoValue, tixAttrName(kTixAttrName), element));
    // An overlong description is shortened and reported without going through tixFail, so reading
    // goes on. The message takes a name, a number and an element, which is why tixFormat with its
    // two strings does not fit.
    if (m_description.length() > kTixMaxDescription) {
        m_description = m_description.subString(0, kTixMaxDescription);
        context->reportError(QvUString::format(qvGetMsg(kTixMsgDescriptionCut).c_str(), m_name.c_str(),
                                               static_cast<int>(kTixMaxDescription), element.c_str()),
                             1);
    }
    // Names are checked here and repeats looked up through the workflow's read index: a workflow
    // read from a document may hold thousands of instances.
    const uint32_t namesake = m_workflow != nullptr ? wfxReadInstanceId(*m_workflow, m_name) : 0;
    // A namesake id of 0 means that the name is not taken, which is also the answer when there is
    // no workflow. An instance that finds its own id under the name does not count as a repeat of
    // itself.
    if (checkTaskInstanceName(m_name, 0) == 0 || (namesake != 0 && namesake != m_instanceId))
        return tixFail(context, tixFormat(kTixMsgBadName, m_name, element));
    if (taskName.isEmpty())
        return tixFail(context, tixFormat(kTixMsgNoValue, tixAttrName(kTixAttrTaskName), element));
    // The document carries the type by its name, and the repository turns it into a number. A name
    // it does not know gets the same message as a missing value.
    const TRepObjectType* type = m_repository->getObjectType(taskType);
    if (type == nullptr)
        return tixFail(context, tixFormat(kTixMsgNoValue, tixAttrName(kTixAttrTaskType), element));
    // A document with type 18 is read as 68. The change comes before the server, the task lookup
    // and the final type comparison, since all of them go by m_objectType and would otherwise
    // treat the instance as something other than a session.
    m_objectType = type->getObjectType() == kTixOldSessionType ? kTixSessionType : type->getObjectType();

    // The two link flags exclude each other, so OR is set only after AND is cleared. A true or
    // absent attribute leaves the flags as the instance had them.
    if (!inputLinksAsAnd) m_flags = (m_flags & ~kInputLinksAsAnd) | kInputLinksAsOr;
    if (failIfFails) m_flags |= kFailParentIfFails;
    if (failIfDidNotRun) m_flags |= kFailParentIfDidNotRun;

    TCacheManager* cache = context->getCacheManager();
    // A server override counts for sessions alone; on other types the name is read and dropped. A
    // name that cannot be resolved gives id 0, leaves kServerRequired unset and costs a warning,
    // not the import. Without a cache no name can be resolved.
    if (m_objectType == kTixSessionType) {
        m_serverId = cache != nullptr ? cache->getServerId(serverName, 0) : 0;
        if (m_serverId != 0)
            m_flags |= kServerRequired;
        else if (!serverName.isEmpty())
            context->reportWarning(tixFormat(kTixMsgUnknownServer, serverName, taskName), 1);
    }
    // An instance runs a task of the workflow it stands in: alone it has none to run.
    if (m_workflow == nullptr)
        return tixFail(context,
                       QvUString::format(u"The task instance %s of %s stands in no workflow or worklet.",
                                         m_name.c_str(), element.c_str()));
    // Read outside an import (no cache), the instance draws its id from the repository.
    if (assignIds(cache) != 0)
        return tixFail(context, tixFormat(kTixMsgNoIds, tixAttrName(kTixAttrName), m_name));

    // The task: first among the workflow's own, then, in an import, among the reusable ones it
    // brought so far and the target folder's entries.
    const bool importing = context->hasImportFolder();
    // The lookups run from the nearest source to the farthest, and each later one is tried only
    // while task is still null. A task of the workflow itself therefore wins over an imported or
    // folder task of the same name.
    TRepTask* task = wfxReadTask(*m_workflow, taskName, reusable);
    if (task == nullptr && reusable && importing)
        task = dynamic_cast<TRepTask*>(context->getImportedObject(m_objectType, taskName, QvUString()));
    // The folder is searched only when the import options carry this bit. Unlike the lookup among
    // imported objects, it also serves tasks that are not reusable, since the flag is passed
    // along.
    if (task == nullptr && importing && (context->getImportOptions() & kTixLookUpInFolder) != 0) {
        // The task's entry lies under this instance's entry, found by the instance's name.
        QvUString parentName = m_name;
        task = dynamic_cast<TRepTask*>(context->lookupObjectInFolder(taskName, parentName, m_objectType,
                                                                     reusable, kTixDependencyOnTask));
    }
    // Inside a worklet, a reusable worklet may be defined later in the same document: a
    // placeholder stands for it until its own element completes it.
    if (task == nullptr && reusable && m_objectType == kTixWorkletType && m_workflow->isWorklet()) {
        // A null result with the error already set ends the import without a second message. A
        // null result without an error falls through to the message that the task was not found.
        task = context->constructFwdReferenceWorklet(taskName);
        if (task == nullptr && context->getError() != 0) return tixFail(context, QvUString());
    }
    // Both flags are reduced to yes or no before they are compared, so any nonzero value counts as
    // reusable. A task found by name is still refused if the element says reusable="NO" and the
    // task is reusable, or the other way round.
    if (task == nullptr || (task->isReusable() != 0) != (reusable != 0))
        return tixFail(context, tixFormat(kTixMsgNoTask, taskName, m_name));
    // This also covers the placeholder and the folder lookup: whichever source gave the task, its
    // type must equal the instance's, with 18 already turned into 68.
    if (task->getTaskType() != m_objectType)
        return tixFail(context, tixFormat(kTixMsgWrongTaskType, m_name, taskName));
    // The task is attached only after its type and reusable flag have passed, and setAttributes
    // runs once the type, the ids and the task are settled.
    setTask(task);
    setAttributes();
    return 1;
}

TRepositObject* TTaskInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // A kind the repository defines no attributes for takes none: the element is an unknown child.
    if (context->getElementId() == kTixElemAttribute && m_attributes.get() != nullptr) {
        TRepObjectAttr* attribute =
            context->handleTableAttribute(m_attributes.get(), nullptr, this, 0, 0, nullptr, nullptr);
        // A null attribute is passed up as it is, with no message or error mark added here.
        if (attribute == nullptr) return nullptr;
        attribute->setModified(1);
        return this;
    }
    // Reached by unknown elements and by value pairs of kinds that do not take them, since the
    // command and worklet overrides pick out their pairs before calling this method.
    context->reportError(QvUString::format(qvGetMsg(kTixMsgUnknownChild).c_str(),
                                           context->getElementName().c_str(), getObjectTypeName().c_str()),
                         1);
    context->setError(1);
    return nullptr;
}

// ---- comparison ----

int TTaskInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                               unsigned char presence, int withVersion) {
    // A null other means that the instance exists on one side only, and presence then tells which.
    // A result of 0 lets the derived kinds go on to add their own rows.
    TTaskInstance* instance = nullptr;
    if (other != nullptr) {
        instance = dynamic_cast<TTaskInstance*>(other);
        if (!QVASSERT(instance != nullptr)) return 0;
        // Instances of two different types are not compared: no row is added, and the result is
        // still 0.
        if (instance->m_objectType != m_objectType) return 0;
    }
    addHeaderDiffNODEs(instance, results, presence, withVersion);
    if (m_objectType != kTixStartType) addRuntimeInfoDiffNODEs(instance, results, presence);
    if (instance != nullptr || presence == TDiffNODE::FIRST)
        return TDiffNODE::compareAttributes(this, instance, &results, 1, 1);
    // The instance stands as the second argument here, so that its attributes land in the right
    // column. Passing it first would show an added instance as a removed one.
    if (presence == TDiffNODE::SECOND) return TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1);
    return 0;
}

void TTaskInstance::addHeaderDiffNODEs(const TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                       unsigned char presence, int withVersion) {
    // The three rows join results before the tasks are checked, so a missing task leaves them in
    // place without values. From the append on, they are reached through results and must not be
    // deleted here.
    auto* name = new TDiffNODE(kTixRowName, presence);
    auto* type = new TDiffNODE(kTixRowType, presence);
    auto* description = new TDiffNODE(kTixRowDescription, presence);
    results.append(name);
    results.append(type);
    results.append(description);
    if (!QVASSERT(m_task != nullptr)) return;
    if (other == nullptr) {
        // One instance cannot fill both columns, so presence has to name a side when there is no
        // other.
        QVASSERT(presence != TDiffNODE::BOTH);
        name->setValues(m_name, presence);
        type->setValues(getTypeText(), presence);
        description->setValues(m_description, presence);
        // With one side there is nothing to set against "--", so the rows about the reusable task
        // appear only if there is such a task. Its display name is shown without a version here.
        if (m_task->isReusable()) {
            auto* taskName = new TDiffNODE(kTixRowReusableName, presence);
            taskName->setValues(m_task->getDispName(), presence);
            name->requestChildList()->append(taskName);
            auto* taskDescription = new TDiffNODE(kTixRowReusableDescription, presence);
            taskDescription->setValues(m_task->getDescription(), presence);
            description->requestChildList()->append(taskDescription);
        }
        return;
    }
    if (!QVASSERT(other->m_task != nullptr)) return;
    name->setValues(m_name, other->m_name, TDiffNODE::BOTH);
    type->setValues(getTypeText(), other->getTypeText(), TDiffNODE::BOTH);
    description->setValues(m_description, other->m_description, TDiffNODE::BOTH);
    // One reusable side is enough for the extra rows. If the left instance runs the reusable task
    // s_load and the right one a task of its own, the name row gets a child with "s_load" against
    // "--".
    if (m_task->isReusable() || other->m_task->isReusable()) {
        auto* taskName = new TDiffNODE(kTixRowReusableName, presence);
        taskName->setValues(tixReusableName(*this, withVersion), tixReusableName(*other, withVersion),
                            TDiffNODE::BOTH);
        name->requestChildList()->append(taskName);
        auto* taskDescription = new TDiffNODE(kTixRowReusableDescription, presence);
        taskDescription->setValues(tixReusableDescription(*this), tixReusableDescription(*other),
                                   TDiffNODE::BOTH);
        description->requestChildList()->append(taskDescription);
    }
}

void TTaskInstance::addRuntimeInfoDiffNODEs(const TTaskInstance* other,
                                            RWTPtrOrderedVector<TDiffNODE>& results, unsigned char presence) {
    // A heading without values: the four rows hang below it and carry the values.
    auto* runTime = new TDiffNODE(kTixRowRunTime, TDiffNODE::NONE);
    results.append(runTime);
    RWTPtrOrderedVector<TDiffNODE>* rows = runTime->requestChildList();
    auto* fails = new TDiffNODE(kTixRowFailParentIfFails, presence);
    auto* didNotRun = new TDiffNODE(kTixRowFailParentIfDidNotRun, presence);
    auto* disabled = new TDiffNODE(kTixRowDisabled, presence);
    auto* inputLinks = new TDiffNODE(kTixRowInputLinks, presence);
    rows->append(fails);
    rows->append(didNotRun);
    rows->append(disabled);
    rows->append(inputLinks);
    if (other != nullptr) {
        QVASSERT(presence == TDiffNODE::BOTH);
        fails->setBoolValues(isFPIIF(), other->isFPIIF(), kTixBoolStyle, TDiffNODE::BOTH);
        didNotRun->setBoolValues(isFPIIDNR(), other->isFPIIDNR(), kTixBoolStyle, TDiffNODE::BOTH);
        // The row tells whether the task is disabled while the field says enabled, so both sides
        // are negated. Enabled on the left and not on the right shows as false against true.
        disabled->setBoolValues(!m_enabled, !other->m_enabled, kTixBoolStyle, TDiffNODE::BOTH);
        inputLinks->setValues(tixInputLinksText(*this), tixInputLinksText(*other), TDiffNODE::BOTH);
    } else {
        fails->setBoolValue(isFPIIF(), presence, kTixBoolStyle);
        didNotRun->setBoolValue(isFPIIDNR(), presence, kTixBoolStyle);
        disabled->setBoolValue(!m_enabled, presence, kTixBoolStyle);
        inputLinks->setValues(tixInputLinksText(*this), presence);
    }
}

// ---- the kinds with value pairs ----

int TCommandInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) {
    TXMLNode node;
    // The base method writes the element and its attributes first and fills the local node, under
    // which the pairs then go. The local node is needed even when the caller passes no out.
    if (TTaskInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    if (out != nullptr) *out = node;
    // Only the values the instance sets for itself.
    for (TDescriptionValuePair* pair : m_commands)
        if (pair != nullptr && pair->isOverridden(2) && pair->exportXMLNode(&node, context, nullptr) != 0)
            return -1;
    return 0;
}

int TWorkletInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) {
    TXMLNode node;
    if (TTaskInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    if (out != nullptr) *out = node;
    // Unlike a command instance, which writes only overridden pairs, a worklet instance writes
    // each pair that is not marked deleted.
    for (TDescriptionValuePair* pair : m_parameters)
        if (pair != nullptr && !pair->isDeleted() && pair->exportXMLNode(&node, context, nullptr) != 0)
            return -1;
    return 0;
}

TRepositObject* TCommandInstance::handleElement(TImportContext* context) {
    // With a null context the condition is false and the base method is called, which returns null
    // for it. Elements other than value pairs also go there.
    if (QVASSERT(context != nullptr) && context->getElementId() == kTixElemValuePair)
        return tixReadPair(context, m_commands);
    return TTaskInstance::handleElement(context);
}

TRepositObject* TWorkletInstance::handleElement(TImportContext* context) {
    if (QVASSERT(context != nullptr) && context->getElementId() == kTixElemValuePair)
        return tixReadPair(context, m_parameters);
    return TTaskInstance::handleElement(context);
}

void TCommandInstance::onPostCreate(int phase, TImportContext* context) {
    TTaskInstance::onPostCreate(phase, context);
    if (context == nullptr) return;
    // The lines are shown to whoever imports them, so that nothing runs unseen later.
    context->reportInfo(QvUString::format(u"%s %s", getObjectTypeName().c_str(), m_name.c_str()), 1);
    // The pairs are listed in the order of the list, which for an imported instance is the order
    // in which handleElement read them.
    for (const TDescriptionValuePair* pair : m_commands)
        if (pair != nullptr)
            context->reportInfo(
                QvUString::format(u"%s: %s", pair->getName().c_str(), pair->getValue().c_str()), 1);
}

int TCommandInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) {
    auto* instance = other != nullptr ? dynamic_cast<TCommandInstance*>(other) : nullptr;
    // A null other is a valid one-sided comparison, while an object of another class is a failure.
    // Testing the result of the cast alone could not tell the two apart.
    if (other != nullptr && !QVASSERT(instance != nullptr)) return -1;
    if (TTaskInstance::compareDiff(other, results, presence, withVersion) != 0) return -1;
    return tixComparePairs(m_commands, instance != nullptr ? &instance->m_commands : nullptr, kTixRowCommands,
                           results, presence, withVersion);
}

int TWorkletInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) {
    auto* instance = other != nullptr ? dynamic_cast<TWorkletInstance*>(other) : nullptr;
    if (other != nullptr && !QVASSERT(instance != nullptr)) return -1;
    if (TTaskInstance::compareDiff(other, results, presence, withVersion) != 0) return -1;
    int result = tixComparePairs(m_parameters, instance != nullptr ? &instance->m_parameters : nullptr,
                                 kTixRowParameters, results, presence, withVersion);
    if (result != 0) result = -1;
    // The task of a worklet instance is the worklet itself, which is a workflow with contents of
    // its own. Both sides are fetched before compareWorkflowOthers is given them, and a failed
    // fetch ends the comparison with -1.
    auto* worklet = dynamic_cast<TWorkflow*>(m_task);
    if (!QVASSERT(worklet != nullptr) || worklet->deepFetch(0) != 0) return -1;
    if (instance != nullptr) {
        auto* theirs = dynamic_cast<TWorkflow*>(instance->m_task);
        if (!QVASSERT(theirs != nullptr) || theirs->deepFetch(0) != 0) return -1;
        return TDiffNODE::compareWorkflowOthers(worklet, theirs, &results, withVersion, 0);
    }
    // As with the attributes, the argument position decides the column: the worklet goes first for
    // FIRST and second for SECOND.
    if (presence == TDiffNODE::FIRST)
        return TDiffNODE::compareWorkflowOthers(worklet, nullptr, &results, 0, 0);
    if (presence == TDiffNODE::SECOND)
        return TDiffNODE::compareWorkflowOthers(nullptr, worklet, &results, 0, 0);
    return result;
}

int TEventWaitInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                    unsigned char presence, int withVersion) {
    auto* instance = other != nullptr ? dynamic_cast<TEventWaitInstance*>(other) : nullptr;
    if (other != nullptr && !QVASSERT(instance != nullptr)) return -1;
    if (TTaskInstance::compareDiff(other, results, presence, withVersion) != 0) return -1;
    auto* node = new TDiffNODE(kTixRowEventWait, TDiffNODE::NONE);
    results.append(node);
    int userDefined = 0;
    const QvUString name = getWaitingEventName(userDefined);
    // The label follows the sort of event this instance waits for. It fits both sides only if the
    // other waits for the same sort, which is checked further down.
    auto* mine = new TDiffNODE(userDefined ? kTixRowUserEvent : kTixRowPredefinedEvent, presence);
    node->requestChildList()->append(mine);
    if (instance == nullptr) {
        mine->setValues(name, presence);
        return 0;
    }
    int theirsUserDefined = 0;
    const QvUString theirs = instance->getWaitingEventName(theirsUserDefined);
    if (theirsUserDefined == userDefined) {
        mine->setValues(name, theirs, TDiffNODE::BOTH);
        return 0;
    }
    // Events of two sorts are two rows, each with one side.
    mine->setValues(name, TDiffNODE::FIRST);
    // For a user-defined event A on the left and a predefined event B on the right, the heading
    // gets a user event row with A on the left and a predefined event row with B on the right.
    auto* other2 =
        new TDiffNODE(theirsUserDefined ? kTixRowUserEvent : kTixRowPredefinedEvent, TDiffNODE::NONE);
    other2->setValues(theirs, TDiffNODE::SECOND);
    node->requestChildList()->append(other2);
    return 0;
}

int TAssignmentInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                     unsigned char presence, int withVersion) {
    auto* instance = other != nullptr ? dynamic_cast<TAssignmentInstance*>(other) : nullptr;
    if (other != nullptr && !QVASSERT(instance != nullptr)) return -1;
    if (!QVASSERT(m_task != nullptr)) return -1;
    // The base compareDiff is not called, so the instance's attributes are not compared here. The
    // header and run-time rows are added directly, and the rest comes from comparing the tasks.
    addHeaderDiffNODEs(instance, results, presence, withVersion);
    addRuntimeInfoDiffNODEs(instance, results, presence);
    return m_task->compareDiff(instance != nullptr ? instance->m_task : nullptr, results, presence, 0);
}

[[nodiscard]] int TTimerInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                              unsigned char presence, int withVersion) {
    auto* instance = other != nullptr ? dynamic_cast<TTimerInstance*>(other) : nullptr;
    if (other != nullptr && !QVASSERT(instance != nullptr)) return -1;
    if (TTaskInstance::compareDiff(other, results, presence, withVersion) != 0) return -1;
    if (!QVASSERT(m_task != nullptr)) return -1;
    // Unlike an assignment, a timer goes through the base comparison, attributes included, before
    // its tasks are compared. An other instance without a task is a failure, while no other
    // instance at all passes null on.
    TRepTask* theirs = instance != nullptr ? instance->m_task : nullptr;
    if (instance != nullptr && !QVASSERT(theirs != nullptr)) return -1;
    return m_task->compareDiff(theirs, results, presence, 0);
}
