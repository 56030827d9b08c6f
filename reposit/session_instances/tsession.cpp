#include "reposit/session_instances/tsession.h"

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tswdgnst.h"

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
    m_sessWidgetInstances.insert(instance);
}

TRepSessionExtension* TSessionTask::getSessionExtension(uint32_t sessionInstanceId, uint32_t extensionId,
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

// ---- session transformation instance ----

int TSessWidgetInstance::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessWidgetInstance*>(&other);
    return o != nullptr && o->m_instanceId == m_instanceId ? 1 : 0;
}

int TSessWidgetInstance::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessWidgetInstance*>(&other);
    return o != nullptr && m_instanceId < o->m_instanceId ? 1 : 0;
}

QvUString TSessWidgetInstance::getPartitionName(uint32_t partitionId) const {
    for (const TWidgetPartition* partition : m_partitions)
        if (partition != nullptr && partition->getPartitionId() == partitionId)
            return partition->getObjectName();
    return QvUString();
}

TSessWidgetInstance::~TSessWidgetInstance() {
    m_hashKeys.clearAndDestroy();
    m_partitions.clearAndDestroy();
    delete m_attributes;
}

void TSessWidgetInstance::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributes) return;
    delete m_attributes;
    m_attributes = root;
}

TRepObjectAttr* TSessWidgetInstance::getAttributeRoot(uint32_t partitionId) {
    if (partitionId == 0) return m_attributes;
    for (TWidgetPartition* partition : m_partitions)
        if (partition != nullptr && partition->getPartitionId() == partitionId) return partition->getAttributeRoot();
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

uint32_t TSessWidgetInstance::getPartitionId(uint32_t index) {
    if (!QVASSERT(index < m_partitions.entries()) || !QVASSERT(m_partitions[index] != nullptr)) return 0;
    return m_partitions[index]->getPartitionId();
}

int TSessWidgetInstance::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                      const QvUChar*) {
    return REPOSIT_AWAITS("TSessWidgetInstance::validateAtts");
}

int TSessWidgetInstance::changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) {
    REPOSIT_AWAITS("TSessWidgetInstance::changeAttribute");
    return -1;
}

void TSessWidgetInstance::setAttributes() {
    REPOSIT_AWAITS("TSessWidgetInstance::setAttributes");
}

void TSessWidgetInstance::getPartitionIds(RWTValOrderedVector<uint32_t>& out) const {
    for (const TWidgetPartition* partition : m_partitions)
        if (partition != nullptr) out.append(partition->getPartitionId());
}

TWidgetPartition* TSessWidgetInstance::getPartition(uint32_t partitionId) const {
    for (TWidgetPartition* partition : m_partitions)
        if (partition != nullptr && partition->getPartitionId() == partitionId) return partition;
    return nullptr;
}

uint32_t TSessWidgetInstance::getPartitionType(uint32_t groupId) const {
    for (const auto& [group, type] : m_partitionTypes)
        if (group == groupId) return type;
    return 0;
}

void TSessWidgetInstance::setPartitionType(uint32_t groupId, uint32_t type) {
    for (auto& entry : m_partitionTypes)
        if (entry.first == groupId) {
            entry.second = type;
            return;
        }
    m_partitionTypes.append({groupId, type});
}

