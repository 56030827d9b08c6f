// A session instance in an export document: its TASKINSTANCE element followed by the components
// and extensions it overrides. On import the instance first gets empty copies of its session's
// extensions, the document's overrides are read into them, and once the element is complete the
// overrides are merged into fresh copies of the session's components and extensions.

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

enum : int {
    kSixElemAttribute = 1,
    kSixElemConfigReference = 6,
    kSixElemSessionComponent = 89,
    kSixElemSessionExtension = 90,
};
enum : int {
    kSixAttrServerOverride = 260,
    kSixAttrName = 165,
    kSixAttrInstanceName = 267,
    kSixAttrSubType = 300,
    kSixAttrTransformationType = 338,
    kSixAttrType = 344,
    kSixAttrDsqInstName = 54,
    kSixAttrDsqInstType = 55,
};
enum : int {
    kSixMsgUnknownExtensionType = 32181,
    kSixMsgBadTransformationType = 32189,
    kSixMsgUnknownInstance = 32190,
    kSixMsgMissingAttribute = 32193,
    kSixMsgUnknownSubType = 32195,
    kSixMsgNoSourceQualifier = 32202,
    kSixMsgMergeFailed = 32204,
    kSixMsgNoExtension = 32208,
    kSixMsgNotSourceQualifier = 32215,
    // A repository error number n is reported with the catalogue's text n + 57000.
    kSixMsgRepositoryErrorBase = 57000,
};
// Export writes the parts that carry this scope bit or are modified at this scope, and
// onPostCreate stamps the same scope on what was read, so both directions agree on what counts as
// an override of the instance.
constexpr uint32_t kSixInstanceScope = TComponentInstance::kOverriddenInInstance;
// Compared with getObjectType() in handleExtension. Both kinds are let through although isWidget()
// rejects them, and the source kind also switches the search for the extension to the one that
// goes by source qualifier.
constexpr uint32_t kSixSourceDefinition = 1;
constexpr uint32_t kSixTargetDefinition = 2;

// An id without a name gives an empty string, so an error text can still be put together from the
// result.
QvUString sixAttrName(int id) {
    const QvUString* name = getAttributeName(id);
    return name != nullptr ? *name : QvUString();
}

// The message takes up to three texts. Those a caller leaves out go in as empty strings, so the
// format call gets a usable pointer for each of its three arguments.
QvUString sixFormat(int number, const QvUString& a, const QvUString& b = QvUString(),
                    const QvUString& c = QvUString()) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str(), c.c_str());
}

// An error of the element being read: the import fails.
TRepositObject* sixRefuse(TImportContext* context, const QvUString& text) {
    // The null result lets handleExtension return this call directly. A case that should leave the
    // rest of the import running must not come here, because setError marks the whole import; the
    // unknown transformation instance therefore reports a warning on its own.
    context->reportError(text, 1);
    context->setError(1);
    return nullptr;
}

// The identity of an extension within its instance, as the extensions' equality sees it.
struct SixExtensionKey {
    // The order of these four fields is the order in which sixKeyOf fills them by position. A
    // field moved here without moving it there would still compile, since all are uint32_t, but
    // would pair the wrong extensions.
    uint32_t sessWidgInstId;
    uint32_t extnId;
    uint32_t type;
    uint32_t subType;
    bool operator==(const SixExtensionKey&) const = default;
};
// Multiplying before each step makes the order of the fields count. Starting with 1 then 2 gives
// 1000003 ^ 2 = 1000001, while 2 then 1 gives 2000006 ^ 1 = 2000007. A collision costs time but
// not correctness, since the map still compares whole keys.
struct SixExtensionKeyHash {
    size_t operator()(const SixExtensionKey& k) const {
        size_t h = k.sessWidgInstId;
        h = h * 1000003u ^ k.extnId;
        h = h * 1000003u ^ k.type;
        return h * 1000003u ^ k.subType;
    }
};
SixExtensionKey sixKeyOf(const TRepSessionExtension& e) {
    return {e.getSessWidgInstId(), e.getExtnId(), e.getExtnType(), e.getExtnSubType()};
}

// The extensions of list that serve the session transformation instance with the id: a run of
// the sorted list, which orders by that id first.
template <class Fn>
void sixForEachOfInstance(const RWTPtrSortedVector<TRepSessionExtension>& list, uint32_t instanceId, Fn fn) {
    // With instance ids 3, 5, 5, 8 and instanceId 5 the search lands on the second entry, fn sees
    // both fives, and the loop stops at 8. A null entry counts as not less and also ends the loop,
    // so nulls may stand only at the end. The callback returns false to stop early and must not
    // change the list.
    auto it = std::lower_bound(list.begin(), list.end(), instanceId,
                               [](const TRepSessionExtension* e, uint32_t id) {
                                   return e != nullptr && e->getSessWidgInstId() < id;
                               });
    for (; it != list.end() && *it != nullptr && (*it)->getSessWidgInstId() == instanceId; ++it)
        if (!fn(*it)) return;
}

// A reference the instance marked as its own goes back to following the session when it names
// what the session's reference names.
void sixUnmarkIfSame(TRepCnxRef* mine, const TRepCnxRef* sessions, bool compareVariables) {
    // Leaves early when there is no mark to take off, or when the references differ in type or
    // subtype; in the second case the instance's choice is its own whatever the names say.
    if (mine->isModified() == 0 || mine->getConnectionType() != sessions->getConnectionType() ||
        mine->getConnectionSubType() != sessions->getConnectionSubType())
        return;
    // When both sides have a connection, its name decides and the variables are not looked at.
    // Case is ignored, so SRC_DB in the instance and src_db in the session are the same connection
    // and the mark goes.
    const TRepConnection* a = mine->getConnection();
    const TRepConnection* b = sessions->getConnection();
    if (a != nullptr && b != nullptr) {
        if (qvUStricmp(a->getName().c_str(), b->getName().c_str()) == 0) mine->setModified(0);
    } else if (!compareVariables ||
               qvUStricmp(mine->getVariable().c_str(), sessions->getVariable().c_str()) == 0) {
        mine->setModified(0);
    }
}

}  // namespace

// ---- export ----

int TSessionInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) {
    if (!QVASSERT(getSession() != nullptr)) return -1;
    // The fetch comes before the base call adds the element and before either list is walked, so a
    // failure here leaves the parent node as it was.
    if (deepFetch() != 0) return -1;
    TXMLNode node;
    if (TTaskInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    // An instance without a server of its own leaves the attribute out instead of writing an empty
    // one.
    if (getServer() != nullptr)
        node.setAttribute(static_cast<unsigned>(kSixAttrServerOverride), TTaskInstance::getServerName());
    // The caller gets the node before the parts are tried, so out is filled even when a component
    // or an extension then fails and the result is -1.
    if (out != nullptr) *out = node;
    // What follows the session is not written: the import takes it from the session. The parts
    // are written as instance overrides; the objects written after the instance get the context's
    // scope back.
    const unsigned scope = context.getObjectScope();
    int result = 0;
    for (TComponentInstance* component : m_components) {
        if (component == nullptr) continue;
        // A component is skipped when both tests say no: it does not carry the instance bit, and
        // nothing in it is modified at instance scope. Either one alone is enough to have it
        // written.
        if ((component->m_overrideScope & kSixInstanceScope) == 0 &&
            component->isComponentModified(kSixInstanceScope) == 0)
            continue;
        // Set again before each part, so that the scope holds for it whatever the export of the
        // part before left in the context.
        context.setObjectScope(kSixInstanceScope);
        if (component->exportXMLNode(&node, context, nullptr) != 0) {
            result = -1;
            // Leaves the loop instead of the method, because the scope saved above must be put
            // back on failure too. The extension loop does the same by testing result first, so
            // after a failed component no extension is written.
            break;
        }
    }
    for (TRepSessionExtension* extension : m_extensions) {
        if (result != 0) break;
        if (extension == nullptr || extension->isExtensionModified() == 0) continue;
        context.setObjectScope(kSixInstanceScope);
        if (extension->exportXMLNode(&node, context, nullptr) != 0) result = -1;
    }
    context.setObjectScope(scope);
    return result;
}

// ---- import ----

int TSessionInstance::constructUsing(TImportContext* context) {
    // Here 1 means success and 0 failure, unlike the export, where 0 is success and -1 failure.
    if (!QVASSERT(context != nullptr)) return 0;
    if (TTaskInstance::constructUsing(context) == 0) return 0;
    // Read after the base step has taken in the element's own attributes. Everything below is
    // built from the session's extensions, so without a session the import stops here.
    TSessionTask* session = getSession();
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(session != nullptr && repository != nullptr)) {
        context->setError(1);
        return 0;
    }

    // Empty copies of the session's extensions, which the document's overrides fill.
    RWTPtrOrderedVector<TExtensionInfo> records(5);
    // The records only describe what to make. They belong to this method and are destroyed as soon
    // as the extensions exist, whether or not the setup succeeded.
    session->buildExtensionInfoList(records);
    // The extra place keeps the starting capacity above zero for a session without extensions.
    RWTPtrOrderedVector<TRepSessionExtension> made(records.entries() + 1);
    unsigned errorNumber = 0;
    const int result = setupExtensionListForSessionInstance(repository, &records, &made, errorNumber);
    records.clearAndDestroy();
    // Those made before a failure are the instance's too, so that it frees them.
    for (TRepSessionExtension* extension : made) addExtension(extension);
    // Drops the pointers without deleting what they point to, since the instance holds the
    // extensions from here on.
    made.clear();
    if (result != 0) {
        // An error number 12 is therefore reported with message 57012.
        context->reportError(qvGetMsg(static_cast<int>(errorNumber) + kSixMsgRepositoryErrorBase), 1);
        context->setError(1);
        return 0;
    }

    // Partitions carry their instance's partition names; a source runs in its source
    // qualifier's partitions and takes their names.
    std::unordered_map<uint32_t, TRepSessionExtension*> qualifiers;
    // Two passes are needed, because a source may stand before its source qualifier in the sorted
    // list. This one links the extensions to the session, names the partitions of those that are
    // not sources, and notes the qualifiers by extension id; the next one gives the sources their
    // names.
    for (TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr) continue;
        extension->setSession(session);
        if (extension->isSourceSessionExtension()) continue;
        for (TExtnPartition* partition : *extension->getPartitions())
            if (partition != nullptr)
                partition->setName(extension->getPartitionName(partition->getPartitionId()));
        if (extension->isDSQSessionExtension()) qualifiers.emplace(extension->getExtnId(), extension);
    }
    for (TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr || !extension->isSourceSessionExtension() ||
            extension->getPartitions()->isEmpty())
            continue;
        // A source and the qualifier it runs under share the extension id. If qualifier 7 has
        // partitions named P1 and P2, the source extension with id 7 gets P1 for its first
        // partition and P2 for its second.
        auto found = qualifiers.find(extension->getExtnId());
        if (!QVASSERT(found != qualifiers.end())) continue;
        const RWTPtrOrderedVector<TExtnPartition>& own = *extension->getPartitions();
        const RWTPtrOrderedVector<TExtnPartition>& theirs = *found->second->getPartitions();
        // Names are handed over by position, so both lists must have the same length. A source
        // whose count differs keeps the partition names it has.
        if (!QVASSERT(own.entries() == theirs.entries())) continue;
        for (size_t i = 0; i < own.entries(); ++i)
            if (own[i] != nullptr && theirs[i] != nullptr) own[i]->setName(theirs[i]->getName());
    }
    return 1;
}

// Returns the object that the element's own children are read into. An extension element is
// matched to a copy that constructUsing made, while a component or configuration reference becomes
// a new object. Null together with the context's error stops the import; null alone skips the
// element.
TRepositObject* TSessionInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int element = context->getElementId();
    if (element == kSixElemSessionExtension) return handleExtension(context);
    if (element != kSixElemSessionComponent && element != kSixElemConfigReference)
        // ATTRIBUTE children go into the override tree; anything else is refused there.
        return TTaskInstance::handleElement(context);

    // The new object belongs to this method until it has been constructed. The unique_ptr frees it
    // on each early return, and release() gives it up just before addComponent hands it to the
    // instance.
    TRepositObject* made = context->createObject(element, -1);
    if (made == nullptr) {
        context->setError(1);
        return nullptr;
    }
    std::unique_ptr<TRepositObject> owned(made);
    auto* component = dynamic_cast<TComponentInstance*>(made);
    if (!QVASSERT(component != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    // Set before constructUsing, so that the session is already known while the component reads
    // its attributes.
    component->m_session = getSession();
    if (component->constructUsing(context) != 1) {
        context->setError(1);
        return nullptr;
    }
    owned.release();
    // A component counts as the instance's own choice at first. checkSetModifiedForComponent takes
    // the mark off again in onPostCreate when the session refers to the same object.
    component->setModified(1);
    addComponent(component);
    return component;
}

// Creates nothing: it finds the copy from constructUsing that the element describes and returns
// it, so that its children are read into it. The checks run from the attributes through the type
// names to the transformation instance, and the copy is changed only after the last of them has
// passed.
TRepositObject* TSessionInstance::handleExtension(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositoryBase* repository = context->getReposit();
    TSessionTask* session = getSession();
    if (!QVASSERT(repository != nullptr && session != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    const QvUString& elementName = context->getElementName();

    // The flags tell an absent attribute from an empty one. An absent type is reported as missing,
    // while an empty type goes on to the lookup and is reported as unknown. NAME has no flag, so
    // leaving it out simply gives an empty name.
    QvUString name, instanceName, subTypeName, typeName, dsqName, dsqTypeName, widgetTypeName;
    bool hasInstanceName = false, hasSubType = false, hasType = false, hasDsqName = false, hasDsqType = false,
         hasWidgetType = false;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kSixAttrName:
                name = reader.getValue();
                break;
            case kSixAttrInstanceName:
                instanceName = reader.getValue();
                hasInstanceName = true;
                break;
            case kSixAttrSubType:
                subTypeName = reader.getValue();
                hasSubType = true;
                break;
            case kSixAttrType:
                typeName = reader.getValue();
                hasType = true;
                break;
            case kSixAttrDsqInstName:
                dsqName = reader.getValue();
                hasDsqName = true;
                break;
            case kSixAttrDsqInstType:
                dsqTypeName = reader.getValue();
                hasDsqType = true;
                break;
            case kSixAttrTransformationType:
                widgetTypeName = reader.getValue();
                hasWidgetType = true;
                break;
            default:
                break;
        }
    }

    // Stays 0 when the document gives no transformation type. The element is then not treated as a
    // source, and the session is searched with type 0.
    uint32_t widgetType = 0;
    if (hasWidgetType) {
        // Source and target definitions have extensions although they are not transformations.
        const TRepObjectType* type = repository->getObjectType(widgetTypeName);
        if (type == nullptr || (!type->isWidget() && type->getObjectType() != kSixSourceDefinition &&
                                type->getObjectType() != kSixTargetDefinition))
            return sixRefuse(context, sixFormat(kSixMsgBadTransformationType, widgetTypeName, elementName));
        widgetType = type->getObjectType();
    }
    if (!hasType)
        return sixRefuse(context, sixFormat(kSixMsgMissingAttribute, sixAttrName(kSixAttrType), elementName));
    if (!hasSubType)
        return sixRefuse(context,
                         sixFormat(kSixMsgMissingAttribute, sixAttrName(kSixAttrSubType), elementName));
    if (!hasInstanceName)
        return sixRefuse(context,
                         sixFormat(kSixMsgMissingAttribute, sixAttrName(kSixAttrInstanceName), elementName));

    const uint32_t extnType = TRepSessionExtension::getSessExtnTypeFromName(typeName);
    if (extnType == 0)
        return sixRefuse(context, sixFormat(kSixMsgUnknownExtensionType, typeName, elementName));
    // Subtype names are looked up within a type, so the type has to be settled first. A result
    // other than 0 means that the type has no such subtype.
    int subType = 0;
    if (getExtensionSubTypeId(repository, extnType, &subType, subTypeName) != 0)
        return sixRefuse(context, sixFormat(kSixMsgUnknownSubType, subTypeName, typeName, elementName));

    const bool isSource = widgetType == kSixSourceDefinition;
    uint32_t dsqType = 0;
    if (isSource) {
        if (!hasDsqName)
            return sixRefuse(
                context, sixFormat(kSixMsgMissingAttribute, sixAttrName(kSixAttrDsqInstName), elementName));
        if (!hasDsqType)
            return sixRefuse(
                context, sixFormat(kSixMsgMissingAttribute, sixAttrName(kSixAttrDsqInstType), elementName));
        // The named type must be known and be a source qualifier type. Its number is needed below
        // to find the qualifier's instance in the session.
        const TRepObjectType* type = repository->getObjectType(dsqTypeName);
        if (type == nullptr || !type->isDSQWidget())
            return sixRefuse(context, sixFormat(kSixMsgNotSourceQualifier, dsqTypeName, elementName));
        dsqType = type->getObjectType();
    }

    const TSessWidgetInstance* widget = session->getSessWidgetInstance(instanceName, widgetType);
    if (widget == nullptr) {
        // The session may have lost the transformation since the document was written: the
        // override has nowhere to go, and the rest of the instance still imports.
        context->reportWarning(sixFormat(kSixMsgUnknownInstance, instanceName, widgetTypeName, elementName),
                               1);
        return nullptr;
    }

    const uint32_t wantedSubType = static_cast<uint32_t>(subType);
    auto matches = [&](const TRepSessionExtension* e) {
        return e->getExtnType() == extnType && e->getExtnSubType() == wantedSubType;
    };
    // For anything but a source, the first extension of the instance with the right type and
    // subtype is taken, and returning false ends the walk.
    TRepSessionExtension* chosen = nullptr;
    if (!isSource) {
        sixForEachOfInstance(m_extensions, widget->getInstanceId(), [&](TRepSessionExtension* e) {
            if (!matches(e)) return true;
            chosen = e;
            return false;
        });
    } else {
        // Sources of one instance are told apart by the source qualifier they run under, which
        // carries the extension id of the sources it reads.
        const TSessWidgetInstance* qualifier = session->getSessWidgetInstance(dsqName, dsqType);
        // Several sources can match on type and subtype. With candidates of extension ids 7 and 9
        // and a named qualifier whose extension id is 9, the second is chosen. A qualifier the
        // session does not know leaves nothing chosen, and the element is refused below.
        RWTValOrderedVector<TRepSessionExtension*> candidates(3);
        sixForEachOfInstance(m_extensions, widget->getInstanceId(), [&](TRepSessionExtension* e) {
            if (matches(e)) candidates.append(e);
            return true;
        });
        QVASSERT(!candidates.isEmpty());
        if (qualifier != nullptr)
            for (TRepSessionExtension* candidate : candidates)
                if (qualifier->getExtensionId() == candidate->getExtnId()) {
                    chosen = candidate;
                    break;
                }
        if (chosen == nullptr)
            return sixRefuse(context, sixFormat(kSixMsgNoSourceQualifier, dsqName, instanceName));
    }
    if (chosen == nullptr)
        return sixRefuse(context, sixFormat(kSixMsgNoExtension, typeName, subTypeName, instanceName));

    // Written once the match is settled, so a refused or skipped element leaves the copies as they
    // were.
    chosen->setDsqInstanceName(dsqName);
    chosen->setDsqWidgetType(dsqType);
    chosen->setName(name);
    chosen->setWidgetType(widgetType);
    return chosen;
}

void TSessionInstance::onPostCreate(int phase, TImportContext* context) {
    TTaskInstance::onPostCreate(phase, context);
    TSessionTask* session = getSession();
    if (!QVASSERT(context != nullptr && session != nullptr)) return;

    // Both comparisons need the parts as they were read, so they come before the lists are
    // emptied, and before the override scope is updated from what is still marked.
    checkSetModifiedForCnxRef(session->getSessionExtensions(), m_extensions);
    checkSetModifiedForComponent(session->getComponents(), m_components);
    updateOverrideScope(kSixInstanceScope);

    // What was read becomes the stored overrides of fresh copies of the session's parts.
    TSessionInstanceInfo info;
    // The parts read from the document move into info, and the lists are then cleared without
    // deleting them. The clearing must come before the copy from the session, or the parts read
    // and the fresh copies would end up in the same lists.
    for (TComponentInstance* component : m_components) info.getComponents().insert(component);
    for (TRepSessionExtension* extension : m_extensions) info.getExtensions().insert(extension);
    m_components.clear();
    m_extensions.clear();
    copyComponentsExtensionsFromSession();
    // The merge also reports the overrides that could not be kept.
    if (mergeSessionInfoToInstance(&info) != 0) {
        // Stopping here leaves the session's task list and the connection check untouched.
        context->reportError(sixFormat(kSixMsgMergeFailed, m_name), 1);
        context->setError(1);
        return;
    }
    // A task that an imported component brought now belongs to the instance, which frees it.
    RWTValOrderedVector<TRepTask*>& tasks = session->getComponentTasks();
    for (const TComponentInstance* component : info.getComponents()) {
        if (component == nullptr || component->isSessionConfig()) continue;
        if (auto* task = dynamic_cast<TRepTask*>(component->getRefObject()))
            (void)tasks.remove(task);  // one not listed is not held
    }
    // Runs last, because it has to see the merged parts and not the ones the document supplied.
    validateNonExtensionConnections(context);
}

void TSessionInstance::checkSetModifiedForCnxRef(RWTPtrSortedVector<TRepSessionExtension>& sessions,
                                                 RWTPtrSortedVector<TRepSessionExtension>& own) {
    // Indexing the instance's extensions by key lets each of the session's be paired in one lookup
    // instead of a walk through the whole list. Should two have equal keys, the first in the list
    // is used.
    std::unordered_map<SixExtensionKey, TRepSessionExtension*, SixExtensionKeyHash> byKey;
    byKey.reserve(own.entries());
    for (TRepSessionExtension* extension : own)
        if (extension != nullptr) byKey.emplace(sixKeyOf(*extension), extension);
    for (TRepSessionExtension* theirs : sessions) {
        if (theirs == nullptr) continue;
        auto found = byKey.find(sixKeyOf(*theirs));
        if (found == byKey.end()) continue;
        TRepSessionExtension* mine = found->second;
        // References are paired by connection number, not by position. At this level variables
        // count when a connection is missing: $Conn in the instance and $conn in the session are
        // the same, and the mark is removed.
        for (const TRepCnxRef* reference : *theirs->getCnxRefs()) {
            TRepCnxRef* counterpart = findCnxRef(mine->getCnxRefs(), reference->getConnectionNumber());
            if (QVASSERT(counterpart != nullptr)) sixUnmarkIfSame(counterpart, reference, true);
        }
        for (const TExtnPartition* partition : *theirs->getPartitions()) {
            if (partition == nullptr) continue;
            // A partition that the instance lacks is passed over, and its references are not
            // compared.
            const TExtnPartition* mirror = mine->getExtnPartition(partition->getPartitionId());
            if (mirror == nullptr) continue;
            // A partition's variable alone does not keep it apart from the session.
            for (const TRepCnxRef* reference : *partition->getCnxRefs()) {
                TRepCnxRef* counterpart = mirror->findCnxRef(reference->getConnectionNumber());
                if (QVASSERT(counterpart != nullptr)) sixUnmarkIfSame(counterpart, reference, false);
            }
        }
    }
}

void TSessionInstance::checkSetModifiedForComponent(const std::vector<TComponentInstance*>& sessions,
                                                    RWTPtrSortedVector<TComponentInstance>& own) {
    for (TComponentInstance* component : own) {
        if (component == nullptr) continue;
        const TComponentInstance* theirs = nullptr;
        // The session's component is found through the components' own equality, and the first
        // match is used.
        for (const TComponentInstance* candidate : sessions)
            if (candidate != nullptr && *candidate == *component) {
                theirs = candidate;
                break;
            }
        if (!QVASSERT(theirs != nullptr)) continue;
        // If both refer to object 412 the instance adds nothing and its mark goes; if the instance
        // refers to 415 it stays modified and is kept as an override.
        if (theirs->m_refObjectId == component->m_refObjectId) component->setModified(0);
    }
}
