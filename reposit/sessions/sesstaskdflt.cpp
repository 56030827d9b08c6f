// Building a session for its mapping: one session instance per transformation instance, the
// extensions their transformations take (and each source's copy of its qualifier's), and the
// file references of the extensions that keep file information. Rebuilding against a changed
// mapping passes the stored parts in, whose ids and settings then carry over.

#include <memory>
#include <optional>
#include <vector>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

enum : uint32_t { kSessdfltSourceType = 1, kSessdfltTargetType = 2 };
constexpr unsigned short kSessdfltSessWidgInstClassId = 505;
constexpr unsigned short kSessdfltExtensionClassId = 506;
constexpr unsigned short kSessdfltFileRefClassId = 511;
constexpr uint32_t kSessdfltNoSubtype = 4294967295u;

template <class T>
T* sessdfltCreate(unsigned short classId) {
    const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* object = dynamic_cast<T*>(made);
    if (object == nullptr) delete made;
    return object;
}

TSessWidgetInstance* sessdfltBound(TWidgetInstance* instance) {
    IRepositAttrObject* bound = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return bound != nullptr ? dynamic_cast<TSessWidgetInstance*>(bound->getRepositObject()) : nullptr;
}

}  // namespace

TRepSessionExtension* TSessionTask::createNewExtension() {
    auto* extension = sessdfltCreate<TRepSessionExtension>(kSessdfltExtensionClassId);
    if (extension == nullptr) return nullptr;
    extension->setSession(this);
    extension->setRepository(getRepository());
    return extension;
}

int TSessionTask::createDefaultSession(uint32_t mappingId, uint32_t folderId, TLoaderMapping* mapping) {
    QVASSERT(mappingId != 0 && folderId != 0);
    std::unique_ptr<TLoaderMapping> fetched;
    if (mapping == nullptr) {
        mapping = fetchMapping(folderId, mappingId, 0, getChildMaxLastSaved(0));
        if (mapping == nullptr) return -1;
        // What the repository gave is the session's; the cache manager keeps its own.
        if (m_pCacheManager == nullptr) fetched.reset(mapping);
    }
    if (mapping->isValid() == 0) return -1;
    m_mapping = mapping;
    if (fetched != nullptr) m_ownedMapping = std::move(fetched);
    m_mappingId = mapping->getMappingId();
    setSubjectId(folderId);
    mapping->buildGraph(1, 0, 0);
    setupTCTFlag();
    setupTransAggAndRecoveryFlags();
    if (getAttributeRoot() == nullptr) setAttributes();
    if (setupDefaultConfig() != 0 || TComponentInstance::createDefaultComponentInstances(this) != 0 ||
        createDefaultSWidgets(nullptr, 1) != 0 || createDefaultExtensions(nullptr) != 0 ||
        findAllDeadZones() != 0 || processGraph(nullptr, 1) != 0) {
        mapping->clearGraph();
        return -1;
    }
    mapping->clearGraph();
    // Every extension and partition takes its default connection references from the merge.
    int modified = 0;
    int invalidate = 0;
    if (mergeExtensions(nullptr, &m_extensions, 0, 2, modified, invalidate) != 0) return -1;
    if (createDefaultFiles(nullptr) != 0) return -1;
    // Without an id now, the session draws one when it is saved, which fails naming it if none comes.
    if (getObjectId() == 0) (void)assignIds(nullptr);
    m_bFetched = 1;
    setupDefaultLogfileName();
    setupDefaultFilenames();
    setupDefaultSessionAttributes();
    // A host that lists no extension domains gives no defaults; they are filled in whenever asked for.
    (void)setDefaultMetaExtVal(1);
    return 0;
}

int TSessionTask::setupDefaultConfig() {
    TComponentInstance* component = getSessionConfigComponent(1);
    if (component == nullptr) return -1;
    addComponent(component);
    return 0;
}

int TSessionTask::createDefaultSWidgets(const RWTPtrSortedVector<TSessWidgetInstance>* fetched, int byId) {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    setHighestSessWidgInstId();
    if (fetched != nullptr) setHighestSessWidgInstId(fetched);
    std::optional<TSessWidgInstIndex> stored;
    if (fetched != nullptr) stored.emplace(*fetched, byId);
    for (TWidgetInstance* widgetInstance : m_mapping->m_widgetInstances) {
        if (widgetInstance == nullptr) continue;
        auto* instance = sessdfltCreate<TSessWidgetInstance>(kSessdfltSessWidgInstClassId);
        if (!QVASSERT(instance != nullptr)) continue;
        instance->setWidgetInstance(widgetInstance);
        widgetInstance->setSessionAttrObject(instance);
        instance->changeReposit(getRepository());
        instance->setSessionTask(this);
        instance->setMappingId(m_mappingId);
        instance->setWidgetInstId(widgetInstance->getObjectId());
        instance->setInstanceName(widgetInstance->getInstanceName());
        instance->setWidgetType(widgetInstance->getWidgetType());
        instance->setWidgetId(widgetInstance->getWidgetId());
        instance->setAttributes();
        // The upper half of a mapping-instance id numbers the mapplet instance it came from.
        if ((widgetInstance->getObjectId() >> 16) != 0)
            instance->getMappletInfo(widgetInstance->getObjectId() >> 16, m_mapping);
        instance->setShortcutType(static_cast<uint32_t>(getWidgetShortcutType(widgetInstance)));
        const TSessWidgetInstance* match = stored ? stored->find(instance) : nullptr;
        instance->setInstanceId(match != nullptr ? match->getInstanceId() : nextSessWidgInstId());
        // The mapping instance asks its session instance for its extension by this id.
        instance->setSessionInstanceId(instance->getInstanceId());
        if (widgetInstance->hasPerGroupPartitions() != 0) {
            instance->createPartitionGroups(0);
            // The instance's own type (group 0) is always taken.
            (void)instance->setPartitionType(0, 0);
        }
        addSessWidgetInstance(instance);
    }
    return 0;
}

int TSessionTask::createDefaultExtensions(const RWTPtrSortedVector<TRepSessionExtension>* fetched) {
    if (!QVASSERT(m_mapping != nullptr)) return -1;
    setHighestExtensionId();
    if (fetched != nullptr) setHighestExtensionId(fetched);
    // Each new extension looks its instance up, and the instances stay as they are while the
    // extensions are made; the extension look-ups go back to searching once one is added.
    TLookupScope index(*this);
    if (setupSessionExtensions(fetched) != 0) return -1;
    setupSourceSessionExtensions(fetched);
    return 0;
}

int TSessionTask::setupSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>* fetched) {
    for (TWidgetInstance* widgetInstance : m_mapping->m_widgetInstances) {
        if (widgetInstance == nullptr) continue;
        const uint32_t type = widgetInstance->getWidgetType();
        if (type == kSessdfltSourceType) continue;
        // A target nothing feeds is loaded by nothing: it needs no writer.
        if (type == kSessdfltTargetType &&
            (widgetInstance->getDependencies() == nullptr || widgetInstance->getDependencies()->isEmpty()))
            continue;
        TSessWidgetInstance* instance = sessdfltBound(widgetInstance);
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->setupValidExtensionTypes() != 0) return -1;
        if (instance->getValidExtensionTypes().isEmpty()) continue;
        TRepSessionExtension* extension = createExtensionObject(instance, fetched);
        // An instance that takes an extension but gets none cannot run: the session is not made.
        if (!QVASSERT(extension != nullptr)) return -1;
        addExtension(extension);
    }
    return 0;
}

uint32_t TSessionTask::getDefaultExtensionSubtype(TSessWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return kSessdfltNoSubtype;
    for (const TExtensionType* type : instance->getValidExtensionTypes())
        if (type != nullptr && type->getLinkValue() != 0) return type->getExtnSubType();
    QVASSERT(!"no extension type of the instance is linked as its default");
    return kSessdfltNoSubtype;
}

TRepSessionExtension* TSessionTask::createExtensionObject(
    TSessWidgetInstance* instance, const RWTPtrSortedVector<TRepSessionExtension>* fetched) {
    if (!QVASSERT(instance != nullptr && instance->getWidgetInstance() != nullptr)) return nullptr;
    const uint32_t type = instance->getWidgetInstance()->getExtensionType();
    if (type == 0) return nullptr;
    uint32_t extensionId = 0;
    uint32_t subtype = 0;
    const TRepSessionExtension* stored = nullptr;
    if (fetched != nullptr)
        for (const TRepSessionExtension* candidate : *fetched)
            if (candidate != nullptr && candidate->getSessWidgInstId() == instance->getInstanceId()) {
                stored = candidate;
                break;
            }
    if (stored != nullptr &&
        instance->isValidExtensionType(stored->getExtnType(), stored->getExtnSubType()) != 0) {
        extensionId = stored->getExtnId();
        subtype = stored->getExtnSubType();
    } else {
        extensionId = nextExtensionId();
        subtype = getDefaultExtensionSubtype(instance);
    }
    // No linked subtype means no definition to copy: no extension rather than an empty one.
    if (!QVASSERT(extensionId != 0 && subtype != 0) || subtype == kSessdfltNoSubtype) return nullptr;
    TRepSessionExtension* definition =
        getRepository() != nullptr ? getRepository()->getExtensionObject(type, subtype) : nullptr;
    if (!QVASSERT(definition != nullptr)) return nullptr;
    std::unique_ptr<TRepSessionExtension> extension(createNewExtension());
    if (!QVASSERT(extension != nullptr) || !QVASSERT(instance->getInstanceId() != 0)) return nullptr;
    extension->setExtnId(extensionId);
    extension->setSessWidgInstId(instance->getInstanceId());
    instance->setExtensionId(extensionId);
    extension->setWidgetType(instance->getWidgetType());
    extension->setSession(this);
    if (extension->copyObject(definition, 0, nullptr) != 1) return nullptr;
    // The definition is the repository's shared one, which may know no repository; the copy is
    // the session's.
    extension->setRepository(getRepository());
    return extension.release();
}

int TSessionTask::setupSourceSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>*) {
    RWTValOrderedVector<TWidgetInstance*> qualifiers(8);
    m_mapping->getAllDSQInstances(qualifiers);
    // Each qualifier's own extension, and the qualifier each copy's partitions follow, are found
    // while the look-ups are indexed; the copies are added once all are made. They are sources'
    // extensions of other instances, so they would not change what is found.
    std::vector<TRepSessionExtension*> owns;
    owns.reserve(qualifiers.entries());
    std::vector<std::unique_ptr<TRepSessionExtension>> made;
    TLookupScope index(*this);
    for (TWidgetInstance* qualifier : qualifiers) {
        TSessWidgetInstance* bound = sessdfltBound(qualifier);
        owns.push_back(bound != nullptr ? getSessionExtension(bound->getInstanceId(), bound->getExtensionId())
                                        : nullptr);
    }
    for (size_t q = 0; q < qualifiers.entries(); ++q) {
        TWidgetInstance* qualifier = qualifiers[q];
        TSessWidgetInstance* bound = sessdfltBound(qualifier);
        if (!QVASSERT(bound != nullptr)) continue;
        RWTValOrderedVector<uint32_t> sources(4);
        getSourcesForDSQ(sources, qualifier);
        for (uint32_t sourceId : sources) {
            TSessWidgetInstance* source = sessdfltBound(m_mapping->getWidgetInstance(sourceId));
            TRepSessionExtension* own = owns[q];
            if (!QVASSERT(source != nullptr && own != nullptr)) continue;
            std::unique_ptr<TRepSessionExtension> copy(createNewExtension());
            if (!QVASSERT(copy != nullptr)) continue;
            copy->setExtnId(own->getExtnId());
            source->setExtensionId(own->getExtnId());
            copy->setSessWidgInstId(source->getInstanceId());
            copy->setWidgetType(source->getWidgetType());
            copy->setSession(this);
            if (copy->copyObject(own, 0, nullptr) != 1) continue;
            made.push_back(std::move(copy));
        }
    }
    for (std::unique_ptr<TRepSessionExtension>& copy : made) addExtension(copy.release());
    return 0;
}

int TSessionTask::createDefaultFiles(const RWTPtrSortedVector<TSessFileRef>* fetched) {
    if (m_mapping == nullptr || m_mapping->m_widgetInstances.isEmpty()) return 0;
    // Each instance's extension is looked up once; file references are all that is added.
    TLookupScope index(*this);
    RWTValOrderedVector<TWidgetInstance*> sources(16);
    RWTValOrderedVector<TWidgetInstance*> others(16);
    for (TWidgetInstance* instance : m_mapping->m_widgetInstances)
        if (instance != nullptr)
            (instance->getWidgetType() == kSessdfltSourceType ? sources : others).append(instance);
    createFileObjects(sources, fetched);
    createFileObjects(others, fetched);
    return 0;
}

void TSessionTask::createFileObjects(const RWTValOrderedVector<TWidgetInstance*>& instances,
                                     const RWTPtrSortedVector<TSessFileRef>* fetched) {
    for (TWidgetInstance* widgetInstance : instances) {
        if (!QVASSERT(widgetInstance != nullptr && widgetInstance->getWidget() != nullptr)) continue;
        TSessWidgetInstance* instance = sessdfltBound(widgetInstance);
        if (!QVASSERT(instance != nullptr) || instance->getExtensionId() == 0) continue;
        TRepSessionExtension* extension = getSessionExtension(instance->getInstanceId(), 0);
        if (!QVASSERT(extension != nullptr)) continue;
        if (extension->hasFileInfo() == 0 || TRepObjectType::isDSQWidget(extension->getWidgetType()) != 0)
            continue;
        const TSessFileRef* stored = nullptr;
        if (fetched != nullptr)
            for (const TSessFileRef* candidate : *fetched)
                if (candidate != nullptr && candidate->getSessWidgInstId() == instance->getInstanceId()) {
                    stored = candidate;
                    break;
                }
        if (stored == nullptr) {
            addFileRef(extension, instance);
            continue;
        }
        std::unique_ptr<TSessFileRef> reference(sessdfltCreate<TSessFileRef>(kSessdfltFileRefClassId));
        if (!QVASSERT(reference != nullptr)) continue;
        reference->setSessWidgInstId(instance->getInstanceId());
        if (stored->getFileDesc() != nullptr)
            reference->setFileDesc(
                dynamic_cast<TRepFileDesc*>(stored->getFileDesc()->createDeepCopy(0, nullptr)));
        reference->setFileDescId(stored->getFileDescId());
        m_fileRefs.insert(reference.release());
    }
}
