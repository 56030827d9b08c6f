// A session's ids for a copy, its status, its parent's identity and reference time handed down
// to the tasks its components run, its move to another repository, its dependencies, its
// shortcut hooks and the test whether two sessions are the same.

#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/treptask.h"

namespace {

// These bits are tested against the collector's filter, and the mapping and connection bits are
// also passed to addChild to say which kind of dependent is being added. The task value joins two
// bits, so a filter holding either 0x4 or 0x8 is enough to visit the components.
enum : uint32_t {
    kSessidsMappingDependency = 0x8000,
    kSessidsTaskDependencies = 0x4 | 0x8,
    kSessidsConnectionDependency = 0x2000,
};
constexpr uint32_t kSessidsOverriddenAtSession = 0x2;
constexpr uint32_t kSessidsMappingIdKind = 12;  // the engine's id map of mappings

// The task a component runs when the session's identity, reference time and lock pass down to it:
// a non-reusable task of a command or e-mail component that was changed here.
TRepTask* sessidsHandedDownTask(const TComponentInstance* component) {
    // A component that refers to nothing has no task to hand anything to. The session
    // configuration is turned away before the cast, so the assertion below concerns just those
    // components whose object is expected to be a task.
    TRepositObject* referred = component->getRefObject();
    if (referred == nullptr || component->m_objectType == TComponentInstance::kSessionConfigType)
        return nullptr;
    // Either sign of a change is enough. An unmodified component with scope 0x3 passes, because
    // 0x3 & 0x2 is not zero, while an unmodified one with scope 0x1 is left out.
    if (component->isModified() == 0 && (component->m_overrideScope & kSessidsOverriddenAtSession) == 0)
        return nullptr;
    auto* task = dynamic_cast<TRepTask*>(referred);
    if (!QVASSERT(task != nullptr)) return nullptr;
    // A reusable task is not the session's own, so it must not receive this session's id, time or
    // lock. Callers treat the null as nothing to do.
    return task->isReusable() != 0 ? nullptr : task;
}

// A session transformation instance's key under the identity rule: widget type, then both names
// folded, each name preceded by its length so that the two cannot run into each other.
std::u16string sessidsIdentityKey(const TSessWidgetInstance* instance) {
    std::u16string key;
    // Writes a number as two UTF-16 units, low half first, so 0x00010002 becomes 0x0002, 0x0001.
    // The fixed width keeps the type in units 0 and 1 and the length in units 2 and 3, with the
    // first name starting at unit 4.
    auto put = [&key](uint32_t n) {
        key.push_back(static_cast<char16_t>(n & 0xFFFF));
        key.push_back(static_cast<char16_t>(n >> 16));
    };
    put(instance->getWidgetType());
    const QvUString& name = instance->getInstanceName();
    // Without the length, the names "ab" and "c" would give the same key as "a" and "bc"; here the
    // lengths 2 and 1 tell them apart. Folding appends one unit for each unit read, so the length
    // taken before folding still holds afterwards.
    put(static_cast<uint32_t>(name.length()));
    for (size_t i = 0; i < name.length(); ++i) key.push_back(qvUFoldCase(name.c_str()[i]));
    // The mapplet name is the last part and runs to the end of the key, so it needs no length of
    // its own. An empty one simply adds nothing.
    const QvUString& mapplet = instance->getMappletInstName();
    for (size_t i = 0; i < mapplet.length(); ++i) key.push_back(qvUFoldCase(mapplet.c_str()[i]));
    return key;
}

// The first instance of a list for every identity key, so that two large sessions are matched
// without a search per instance.
class SessidsIdentityIndex {
  public:
    // The index borrows the instances and computes their keys once, here. It must not outlive the
    // list's instances, and a rename or a change of type after this point would not be seen by
    // find. When two instances share a key, emplace keeps the one met first.
    explicit SessidsIdentityIndex(const RWTPtrSortedVector<TSessWidgetInstance>& list) {
        m_index.reserve(list.entries());
        for (TSessWidgetInstance* instance : list)
            if (QVASSERT(instance != nullptr)) m_index.emplace(sessidsIdentityKey(instance), instance);
    }
    // The argument usually comes from the other session: ids play no part in the key, so instances
    // numbered differently in two sessions still meet. Null means that no instance has the same
    // type and names.
    TSessWidgetInstance* find(const TSessWidgetInstance* instance) const {
        auto found = m_index.find(sessidsIdentityKey(instance));
        return found != m_index.end() ? found->second : nullptr;
    }

  private:
    std::unordered_map<std::u16string, TSessWidgetInstance*> m_index;
};

}  // namespace

// Counts the task first and then the parts that take ids of their own; a zero from the task's
// count ends it before any part is counted. The session's transformation instances are not counted
// here but matched below, when the copy reuses an existing session.
int TSessionTask::countIds(TRepositObject* other, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (TRepTask::countIds(other, copyEngine, 0, 0, 0) == 0) return 0;
    // The parts' own counts do not decide the session's.

    for (TSessFileRef* reference : m_fileRefs)
        if (QVASSERT(reference != nullptr)) (void)copyEngine->countIds(reference, nullptr, 1, 0, 0, 0);
    for (TRepSessionExtension* extension : m_extensions)
        if (QVASSERT(extension != nullptr)) (void)copyEngine->countIds(extension, nullptr, 1, 0, 0, 0);
    for (TComponentInstance* component : m_components)
        if (QVASSERT(component != nullptr)) (void)copyEngine->countIds(component, nullptr, 1, 0, 0, 0);

    // Reuse means that ids already exist to be matched against those of the other session. If the
    // other object is not a session, the matching is left out and the count still stands, hence
    // the 1.
    if (copyEngine->isReusedObject(this)) {
        auto* source = dynamic_cast<TSessionTask*>(other);
        if (!QVASSERT(source != nullptr)) return 1;
        fixWidgetInstances();
        matchSWidgetIds(source, 0, copyEngine);
        matchExtensionIds(source, 0, copyEngine);
        matchSrcExtensionIds(source, 0, copyEngine);
    }
    return 1;
}

// Returns 1 on success and 0 on refusal. The task's own ids come first, and with kCopyTaskIdsOnly
// the work ends there, leaving the parts and the mapping id as they were. The first part refused
// ends the pass, so parts before it already carry new ids when 0 is returned.
int TSessionTask::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepTask::setIds(copyEngine, flags) == 0) return 0;
    if (flags & kCopyTaskIdsOnly) return 1;
    // A part left with its old ids would name what is not in the copy: its refusal fails the
    // session's ids, said once with the part.
    auto refused = [this, copyEngine](const QvUString& part) {
        // The message is optional: without a stream the refusal is silent, but the caller still
        // gets the 0.
        if (copyEngine->getMessageStream() != nullptr)
            *copyEngine << QvUString::format(u"Session %s: no new ids could be set for its %s",
                                             m_name.c_str(), part.c_str())
                        << endl;
        return 0;
    };
    for (TSessFileRef* reference : m_fileRefs)
        if (QVASSERT(reference != nullptr) && copyEngine->setIds(reference, flags) == 0)
            return refused(
                QvUString::format(u"file reference of instance %u", reference->getSessWidgInstId()));
    for (TRepSessionExtension* extension : m_extensions)
        if (QVASSERT(extension != nullptr) && copyEngine->setIds(extension, flags) == 0)
            return refused(QvUString::format(u"extension %u of instance %u", extension->getExtnId(),
                                             extension->getSessWidgInstId()));
    for (TComponentInstance* component : m_components)
        if (QVASSERT(component != nullptr) && copyEngine->setIds(component, flags) == 0)
            return refused(
                u"component " + component->getObjectTypeName() +
                (component->getDispName().isEmpty() ? QvUString() : u" " + component->getDispName()));
    // A mapping this copy made takes its new id in this same pass, before or after the session:
    // the session and its instances name it by the id it is given.
    if (const uint32_t id = copyEngine->getNewObjectId(kSessidsMappingIdKind, m_mappingId);
        m_mapping != nullptr && id != 0 && id != m_mappingId) {
        // Reached when the copy has a new, non-zero id for the mapping. If the session named
        // mapping 7 and the copy gave it 12, both the session and its instances change to 12
        // together, since the instances keep their own copy of the number. An id of 0 means no new
        // one, and the old id stays.
        m_mappingId = id;
        for (TSessWidgetInstance* instance : m_sessWidgetInstances)
            if (QVASSERT(instance != nullptr)) instance->setMappingId(id);
    }
    // This has to come after the task's setIds, so that getObjectId gives the new id, and after
    // the components have had their turn. A session that is not reusable hands nothing down at
    // this point.
    if (isReusable()) propagateParentID(getObjectId(), getVersionNumber(0), 0);
    return 1;
}

// The result runs the other way from setIds: 0 is success and -1 failure. A null part is a failure
// here, where setIds skips it. Work stops at the first failure, and ids assigned before it are not
// taken back.
int TSessionTask::assignIds(TCacheManager* cacheManager) {
    if (TRepTask::assignIds(cacheManager) != 0) return -1;
    for (TComponentInstance* component : m_components)
        if (!QVASSERT(component != nullptr) || component->assignIds(cacheManager) != 0) return -1;
    for (TRepSessionExtension* extension : m_extensions)
        if (!QVASSERT(extension != nullptr) || extension->assignIds(cacheManager) != 0) return -1;
    for (TSessFileRef* reference : m_fileRefs)
        if (!QVASSERT(reference != nullptr) || reference->assignIds(cacheManager) != 0) return -1;
    return 0;
}

// Attributes hang at several levels, and each level has its own root: instance, instance
// partition, extension, extension partition, connection reference and component. The walk goes to
// each root separately.
void TSessionTask::changeStatus() {
    TRepTask::changeStatus();
    setInvalidated(0);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        TRepObjectAttr::changeAttrStatus(instance->getAttributeRoot(0));
        for (TWidgetPartition* partition : instance->getPartitions())
            if (QVASSERT(partition != nullptr))
                TRepObjectAttr::changeAttrStatus(partition->getAttributeRoot());
    }
    // Shared by extensions and their partitions, as both hold connection references. A missing
    // list is asserted and skipped, so the remaining parts are still reached.
    auto references = [](const RWTPtrOrderedVector<TRepCnxRef>* list) {
        if (!QVASSERT(list != nullptr)) return;
        for (TRepCnxRef* reference : *list)
            if (QVASSERT(reference != nullptr))
                TRepObjectAttr::changeAttrStatus(reference->getOwnAttributeRoot());
    };
    for (TRepSessionExtension* extension : m_extensions) {
        if (!QVASSERT(extension != nullptr)) continue;
        TRepObjectAttr::changeAttrStatus(extension->getAttributeRoot(0));
        references(extension->getCnxRefs());
        if (!QVASSERT(extension->getPartitions() != nullptr)) continue;
        for (TExtnPartition* partition : *extension->getPartitions()) {
            if (!QVASSERT(partition != nullptr)) continue;
            TRepObjectAttr::changeAttrStatus(partition->getAttributeRoot(0));
            references(partition->getCnxRefs());
        }
    }
    for (TComponentInstance* component : m_components) {
        if (!QVASSERT(component != nullptr)) continue;
        TRepObjectAttr::changeAttrStatus(component->m_attributeRoot);
        // For the configuration component, the change stops at the attributes held on the
        // component itself; the configuration object it refers to is not touched.
        if (component->m_componentType == TComponentInstance::kSessionConfig) continue;
        auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
        // Unlike the hand-down of ids and times, this does not ask whether the component was
        // changed here: a non-reusable task follows the session's status in either case. A
        // reusable one keeps its own.
        if (task != nullptr && task->isReusable() == 0) task->changeStatus();
    }
}

// The task gets the parent's identity and is then asked to pass the same values on, so tasks below
// it receive the id given here rather than their direct parent's.
void TSessionTask::propagateParentID(uint32_t parentId, uint32_t parentVersion, int flag) {
    for (TComponentInstance* component : m_components) {
        if (!QVASSERT(component != nullptr)) continue;
        if (TRepTask* task = sessidsHandedDownTask(component)) {
            task->setParentId(parentId);
            task->setParentVersion(parentVersion);
            task->propagateParentID(parentId, parentVersion, flag);
        }
    }
}

// Follows the same path as propagateParentID: set the time on the task, then let it hand the time
// further down.
void TSessionTask::propagateRefTime(uint32_t refTime) {
    for (TComponentInstance* component : m_components) {
        if (!QVASSERT(component != nullptr)) continue;
        if (TRepTask* task = sessidsHandedDownTask(component)) {
            task->setUTCRefTime(refTime, 0);
            task->propagateRefTime(refTime);
        }
    }
}

void TSessionTask::setParentLocked(int locked) {
    TRepositObject::setParentLocked(locked);
    for (TComponentInstance* component : m_components) {
        if (!QVASSERT(component != nullptr)) continue;
        if (TRepTask* task = sessidsHandedDownTask(component)) task->setParentLocked(locked);
    }
}

// Transformation instances, components, file references and extensions each hold a repository of
// their own, so moving the task alone would leave them pointing at the former one. The mapping is
// not moved by this override.
void TSessionTask::changeReposit(TRepositoryBase* repository) {
    TRepTask::changeReposit(repository);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (QVASSERT(instance != nullptr)) instance->changeReposit(repository);
    for (TComponentInstance* component : m_components)
        if (QVASSERT(component != nullptr)) component->changeReposit(repository);
    for (TSessFileRef* reference : m_fileRefs)
        if (QVASSERT(reference != nullptr)) reference->changeReposit(repository);
    for (TRepSessionExtension* extension : m_extensions)
        if (QVASSERT(extension != nullptr)) extension->changeReposit(repository);
}

// The filter decides which kinds are gathered. With 0x2004, for example, components and
// connections are visited but the mapping is not added. The result is 1 in all cases, even for a
// null collector, so it says nothing about whether anything was found.
int TSessionTask::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    const uint32_t filter = collector->getFilter();
    if ((filter & kSessidsMappingDependency) && getMapping() != nullptr)
        collector->addChild(getMapping(), kSessidsMappingDependency);
    if (filter & kSessidsTaskDependencies)
        for (TComponentInstance* component : m_components)
            if (QVASSERT(component != nullptr)) component->getDependents(collector);
    if (filter & kSessidsConnectionDependency) {
        for (TRepSessionExtension* extension : m_extensions)
            if (QVASSERT(extension != nullptr)) extension->getDependents(collector);
        // Extensions report their own connections in the loop above; this second pass adds those
        // the session uses outside its extensions.
        std::vector<TRepConnection*> connections;
        getAllNonExtensionConnections(connections, 1);
        for (TRepConnection* connection : connections)
            if (QVASSERT(connection != nullptr))
                collector->addChild(connection, kSessidsConnectionDependency);
    }
    return 1;
}

void TSessionTask::setPartOfShortCut(int part) {
    TRepTask::setPartOfShortCut(part);
}

void TSessionTask::removeShortcut() {
    TRepTask::removeShortcut();
}

// The comparison includes the base itself: an id equal to kShortcutIdBase is still passed to the
// task, and just a greater one is left alone.
void TSessionTask::setShortSkirtsIds() {
    // An id already moved into the global range stays where it is.
    if (getObjectId() <= kShortcutIdBase) TRepTask::setShortSkirtsIds();
}

// Two results come back. The return value is 1 when the sessions are the same; identical turns 0
// here when the instances cannot be paired, but stays 1 when paired instances, components or
// extensions differ. If the other object is not a session, 0 is returned and identical is left as
// the caller set it.
int TSessionTask::isIdentical(TRepositObject* other, int& identical) {
    auto* session = dynamic_cast<TSessionTask*>(other);
    if (!QVASSERT(session != nullptr)) return 0;
    identical = 1;
    // The task's comparison covers the name, which is the session's too.
    if (TRepTask::isIdentical(other, identical) == 0) return 0;
    const int instances =
        areSessWidgInstancesIdentical(m_sessWidgetInstances, session->m_sessWidgetInstances, identical);
    // Sessions whose instances cannot be paired are settled already, so the components and
    // extensions are not compared.
    if (identical == 0) return 0;
    const int components = areSessComponentsIdentical(m_components, session->m_components);
    const int extensions = areSessExtensionsIdentical(m_extensions, session->m_extensions);
    return instances == 1 && components == 1 && extensions == 1 ? 1 : 0;
}

int TSessionTask::areSessWidgInstancesIdentical(const RWTPtrSortedVector<TSessWidgetInstance>& instances,
                                                const RWTPtrSortedVector<TSessWidgetInstance>& others,
                                                int& identical) {
    identical = 1;
    // Equal counts let the loop below search in one direction: with distinct keys, an extra
    // instance on the other side would leave one on this side without a counterpart.
    if (instances.entries() != others.entries()) {
        identical = 0;
        return 0;
    }
    const SessidsIdentityIndex index(others);
    int result = 1;
    for (TSessWidgetInstance* instance : instances) {
        if (!QVASSERT(instance != nullptr)) continue;
        TSessWidgetInstance* counterpart = index.find(instance);
        if (counterpart == nullptr) {
            identical = 0;
            return 0;
        }
        // The pair's own flag is dropped on purpose of the split in results: a difference inside a
        // pair lowers the return value but not identical. The loop carries on after it, because a
        // later instance with no counterpart must still clear identical.
        int own = 1;
        if (instance->isIdentical(counterpart, own) == 0) result = 0;
    }
    return result;
}

// Components are compared by position, not by name, so the same components in another order count
// as different. A null entry on either side also gives 0.
int TSessionTask::areSessComponentsIdentical(const std::vector<TComponentInstance*>& components,
                                             const std::vector<TComponentInstance*>& others) {
    // Lists of unequal length are not the same, and are never walked past the shorter one's end.
    if (components.size() != others.size()) return 0;
    for (size_t i = 0; i < components.size(); ++i) {
        if (!QVASSERT(components[i] != nullptr && others[i] != nullptr)) return 0;
        int identical = 1;
        if (components[i]->isIdentical(others[i], identical) == 0) return 0;
    }
    return 1;
}

int TSessionTask::areSessExtensionsIdentical(const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                                             const RWTPtrSortedVector<TRepSessionExtension>& others) {
    if (extensions.entries() != others.entries()) return 0;
    // Two empty lists are the same. This must come before the lines below, which read the first
    // element of both lists to learn which sessions they belong to.
    if (extensions.isEmpty()) return 1;
    const TSessionTask* session = extensions[0] != nullptr ? extensions[0]->getSession() : nullptr;
    const TSessionTask* otherSession = others[0] != nullptr ? others[0]->getSession() : nullptr;
    if (!QVASSERT(session != nullptr && otherSession != nullptr)) return 0;
    const SessidsIdentityIndex index(otherSession->m_sessWidgetInstances);
    // The other list's extensions by the instance they belong to: whether one of them is identical
    // does not depend on the order they are tried in.
    std::unordered_multimap<uint32_t, TRepSessionExtension*> byInstance;
    byInstance.reserve(others.entries());
    for (TRepSessionExtension* candidate : others)
        if (QVASSERT(candidate != nullptr)) byInstance.emplace(candidate->getSessWidgInstId(), candidate);
    for (TRepSessionExtension* extension : extensions) {
        if (!QVASSERT(extension != nullptr)) return 0;
        // An extension names its instance by an id that has meaning only within its own session.
        // It is therefore resolved to the instance here, and that instance's type and names find
        // the counterpart in the other session.
        const TSessWidgetInstance* instance = session->getSessWidgetInstance(extension->getSessWidgInstId());
        if (!QVASSERT(instance != nullptr)) return 0;
        const TSessWidgetInstance* counterpart = index.find(instance);
        if (counterpart == nullptr) return 0;
        bool matched = false;
        // If an extension belongs to instance 3 here and its counterpart is instance 8 there, the
        // candidates are the other list's extensions stored under 8. With none under that id the
        // range is empty, nothing matches, and the lists differ.
        auto [from, to] = byInstance.equal_range(counterpart->getInstanceId());
        for (auto it = from; it != to && !matched; ++it) {
            int identical = 1;
            matched = extension->isIdentical(it->second, identical) != 0;
        }
        if (!matched) return 0;
    }
    return 1;
}
