#include "reposit/session_instances/tsession.h"

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsrctarg.h"

// ---- session ----

TSessionTask::TSessionTask() : m_extensions(5), m_sessWidgetInstances(16) {}

TSessionTask::~TSessionTask() {
    clearComponents();
    m_extensions.clearAndDestroy();
    m_sessWidgetInstances.clearAndDestroy();
}

void TSessionTask::addExtension(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return;
    extension->setSession(this);
    m_extensions.insert(extension);
}

void TSessionTask::addSessWidgetInstance(TSessWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return;
    instance->setSessionTask(this);
    m_sessWidgetInstances.insert(instance);
}

TRepSessionExtension* TSessionTask::getSessionExtension(
    uint32_t sessionInstanceId, uint32_t extensionId,
    const RWTPtrSortedVector<TRepSessionExtension>* list) const {
    QVASSERT(sessionInstanceId != 0);
    if (list == nullptr) list = &m_extensions;
    for (TRepSessionExtension* extension : *list)
        if (extension != nullptr && extension->getSessWidgInstId() == sessionInstanceId &&
            (extensionId == 0 || extension->getExtnId() == extensionId))
            return extension;
    return nullptr;
}

TSessWidgetInstance* TSessionTask::getSessWidgetInstance(uint32_t instanceId) const {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getInstanceId() == instanceId) return instance;
    return nullptr;
}

void TSessionTask::getSourcesForDSQ(RWTValOrderedVector<uint32_t>& ids, TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getWidget() != nullptr)) return;
    switch (instance->getWidgetType()) {
        case kDSQType:
            if (auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(instance);
                QVASSERT(qualifier != nullptr))
                for (const TSourceInstance* source : qualifier->getSourceInstances())
                    if (source != nullptr) ids.append(source->getObjectId());
            return;
        case kERPDSQType:
            if (auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance); QVASSERT(qualifier != nullptr))
                for (const TSourceInstance* source : qualifier->getSourceInstances())
                    if (source != nullptr) ids.append(source->getObjectId());
            return;
        case kNormalizerType:
        case kXMLDSQType:
        case kMQDSQType:
        case kSDKDSQType: {
            TLoaderMapping* mapping = instance->getMapping();
            TWidgetInstance* source = mapping != nullptr ? mapping->getSourceFromAssociatedDSQInstance(
                                                               instance, instance->getWidgetType())
                                                         : nullptr;
            if (QVASSERT(source != nullptr)) ids.append(source->getObjectId());
            return;
        }
        default:
            qvassert(__FILE__, __LINE__);
    }
}

void TSessionTask::assignGroupIds(TRepObjectAttr* tree, uint32_t groupId, uint32_t mask) {
    if (tree == nullptr) return;
    QVASSERT(groupId != 0);
    // An explicit stack: trees may be deep, and siblings long.
    std::vector<TRepObjectAttr*> pending{tree};
    while (!pending.empty()) {
        TRepObjectAttr* node = pending.back();
        pending.pop_back();
        if ((static_cast<uint32_t>(node->getAttrScope()) & mask) != 0) node->setPartitionId(groupId);
        if (node->getNext() != nullptr) pending.push_back(node->getNext());
        if (node->getChild() != nullptr) pending.push_back(node->getChild());
    }
}

void TSessionTask::fixWidgetInstances() {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (QVASSERT(instance != nullptr) && QVASSERT(instance->getWidgetInstance() != nullptr))
            instance->getWidgetInstance()->setSessionAttrObject(instance);
}

namespace {

// A definition without groups still carries one stream of rows.
uint32_t sessGroupsOrOne(const TRepTable* definition) {
    const int groups = definition != nullptr ? definition->getGroupCount() : 0;
    return groups > 0 ? static_cast<uint32_t>(groups) : 1;
}

}  // namespace

uint32_t TSessionTask::getTotalSourcePartitions() {
    fixWidgetInstances();
    uint32_t total = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        TWidgetInstance* qualifier = instance != nullptr ? instance->getWidgetInstance() : nullptr;
        if (!QVASSERT(qualifier != nullptr)) continue;
        if (!qualifier->isDSQWidget() && !qualifier->isGeneratedDSQ()) continue;
        RWTValOrderedVector<uint32_t> sourceIds;
        getSourcesForDSQ(sourceIds, qualifier);
        uint32_t groups = 0;
        for (uint32_t sourceId : sourceIds) {
            TWidgetInstance* source = QVASSERT(m_mapping != nullptr) ? m_mapping->getWidgetInstance(sourceId) : nullptr;
            auto* sessSource =
                QVASSERT(source != nullptr) ? dynamic_cast<TSessWidgetInstance*>(source->getSessionAttrObject()) : nullptr;
            TWidgetInstance* sourceInstance = QVASSERT(sessSource != nullptr) ? sessSource->getWidgetInstance() : nullptr;
            if (!QVASSERT(sourceInstance != nullptr) || !QVASSERT(sourceInstance->getWidget() != nullptr)) continue;
            groups += sessGroupsOrOne(sourceInstance->getWidget());
        }
        total += groups * instance->getNumberOfPartitions();
    }
    return total;
}

uint32_t TSessionTask::getTotalTargetPartitions() const {
    uint32_t total = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kTargetType) continue;
        TWidgetInstance* target = instance->getWidgetInstance();
        if (!QVASSERT(target != nullptr)) continue;
        total += instance->getNumberOfPartitions() * sessGroupsOrOne(target->getWidget());
    }
    return total;
}

TSessWidgetInstance* TSessionTask::getSessWidgetInstance(const QvUString& name, uint32_t widgetType) const {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetType() == widgetType &&
            instance->getInstanceName().equalsIgnoreCase(name) != 0)
            return instance;
    return nullptr;
}

uint32_t TSessionTask::getHighestSessWidgInstId(const RWTPtrSortedVector<TSessWidgetInstance>* list) const {
    if (list == nullptr) list = &m_sessWidgetInstances;
    uint32_t highest = 0;
    for (const TSessWidgetInstance* instance : *list)
        if (instance != nullptr && instance->getInstanceId() > highest) highest = instance->getInstanceId();
    return highest;
}

void TSessionTask::parseNameType(const QvUString& text, QvUString& name, uint32_t& typeId,
                                 TRepositoryBase* repository, QvUString* typeText) {
    QVASSERT(repository != nullptr);
    if (text.isEmpty()) return;
    const size_t colon = text.find(u':');
    if (colon == QvUString::npos) {
        name = text;
        typeId = 0;
        return;
    }
    QvUString type = text.subString(0, colon);
    type.strip();
    name = text.subString(colon + 1);
    name.strip();
    typeId = 0;
    if (type.isEmpty()) return;
    const TRepObjectType* record = repository != nullptr ? repository->getObjectType(type) : nullptr;
    if (record != nullptr) typeId = record->getObjectType();
    if (typeText != nullptr) *typeText = type;
}

int TSessionTask::findConnectionByName(const QvUString& name, uint32_t connectionType,
                                       TRepConnection*& out) const {
    out = nullptr;
    uint32_t lastType = 0;
    int types = 0;
    for (TRepConnection* connection : m_loadedConnections) {
        if (connection == nullptr || connection->getName().equalsIgnoreCase(name) == 0) continue;
        if (connectionType != 0) {
            if (connection->getObjectType() != connectionType) continue;
            out = connection;
            return 0;
        }
        out = connection;
        if (types == 0 || connection->getObjectType() != lastType) ++types;
        lastType = connection->getObjectType();
        // A second type makes the name ambiguous.
        if (types > 1) return -1;
    }
    return types == 1 ? 0 : -1;
}

int TSessionTask::getAllNonExtensionConnections(std::vector<TRepConnection*>&, int) {
    REPOSIT_AWAITS("TSessionTask::getAllNonExtensionConnections");
    return -1;
}

// ---- session instance ----

TSessionInstance::TSessionInstance() : m_components(5), m_extensions(5) {}

TSessionInstance::~TSessionInstance() {
    m_components.clearAndDestroy();
    m_extensions.clearAndDestroy();
}

void TSessionInstance::addExtension(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return;
    extension->setSessionInstance(this);
    m_extensions.insert(extension);
}

int TSessionInstance::getAllNonExtensionConnections(std::vector<TRepConnection*>&) {
    // The session resolves each connection attribute of the instance.
    REPOSIT_AWAITS("TSessionTask::getConnectionFromAttr");
    return -1;
}
