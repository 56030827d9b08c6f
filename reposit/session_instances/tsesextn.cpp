#include "reposit/session_instances/tsesextn.h"

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepSessionExtension, TRepositObject, CLASSID_TRepSessionExtension)
QV_IMPLEMENT_SERIAL(TExtnPartition, TRepositObject, CLASSID_TExtnPartition)

namespace {
constexpr size_t kTsesextnListCapacity = 5;

// Import switches off the immediate error display of the extensions it creates.
TXmlKindOps extensionOps() {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TRepSessionExtension*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}
const QvXmlKindOpsRegistration s_extensionOps(QV_RUNTIME_CLASS(TRepSessionExtension), extensionOps());
}  // namespace

// ==== session extension ====

// The widget-attribute links (tag 14) come with their class; until then a reader passes over them.
const QvField<TRepSessionExtension> TRepSessionExtension::s_fields[] = {
    {1, &TRepSessionExtension::m_extnType},
    {2, &TRepSessionExtension::m_extnSubType},
    {3, &TRepSessionExtension::m_name},
    {4, &TRepSessionExtension::m_description},
    {5, &TRepSessionExtension::m_extnId},
    {6, &TRepSessionExtension::m_flags},
    {7, &TRepSessionExtension::m_sessWidgInstId},
    {13, &TRepSessionExtension::m_runtimeCheck},
    {15, &TRepSessionExtension::m_widgetType},
    qvField<&TRepSessionExtension::m_libraries>(8, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_attributeRoot>(9, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_allowedDbTypes>(10, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_cnxRefs>(11, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_partitions>(12, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_hiddenAttrs>(16).when([](const TRepSessionExtension& e) {
        return e.m_hiddenAttrs != nullptr && !e.m_hiddenAttrs->isEmpty();
    }),
    {17, &TRepSessionExtension::m_fileRule},
    QvField<TRepSessionExtension>(18, &TRepSessionExtension::m_fileRuleFirst).when(&hasFileRule),
    QvField<TRepSessionExtension>(19, &TRepSessionExtension::m_fileRuleSecond).when(&hasFileRule),
};

TRepSessionExtension::TRepSessionExtension()
    : m_libraries(new RWTPtrOrderedVector<TRepLibrary>(kTsesextnListCapacity)),
      m_allowedDbTypes(new RWTPtrOrderedVector<TRepDbtyp2Extension>(kTsesextnListCapacity)),
      m_cnxRefs(new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity)),
      m_partitions(new RWTPtrOrderedVector<TExtnPartition>(kTsesextnListCapacity)),
      m_hiddenAttrs(new RWTPtrOrderedVector<TRepConection2ExtnAttr>(kTsesextnListCapacity)) {}

namespace {
template <class T>
void tsesextnDestroyList(RWTPtrOrderedVector<T>*& list) {
    if (list != nullptr) list->clearAndDestroy();
    delete list;
    list = nullptr;
}
}  // namespace

TRepSessionExtension::~TRepSessionExtension() {
    // Partitions first: their references point back at this extension.
    tsesextnDestroyList(m_partitions);
    tsesextnDestroyList(m_cnxRefs);
    tsesextnDestroyList(m_libraries);
    tsesextnDestroyList(m_allowedDbTypes);
    tsesextnDestroyList(m_hiddenAttrs);
    delete m_attributeRoot;
}

void TRepSessionExtension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSessionExtension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // A list the bytes did not carry stays an empty list, as after construction.
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(kTsesextnListCapacity);
    if (m_allowedDbTypes == nullptr)
        m_allowedDbTypes = new RWTPtrOrderedVector<TRepDbtyp2Extension>(kTsesextnListCapacity);
    if (m_cnxRefs == nullptr) m_cnxRefs = new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity);
    if (m_partitions == nullptr)
        m_partitions = new RWTPtrOrderedVector<TExtnPartition>(kTsesextnListCapacity);
    if (m_hiddenAttrs == nullptr)
        m_hiddenAttrs = new RWTPtrOrderedVector<TRepConection2ExtnAttr>(kTsesextnListCapacity);
    // What the extension owns knows its owner again.
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->setExtension(this);
    for (TExtnPartition* partition : *m_partitions) {
        if (partition == nullptr) continue;
        partition->setExtension(this);
        for (TRepCnxRef* reference : *partition->getCnxRefs())
            if (reference != nullptr) {
                reference->setExtension(this);
                reference->setPartition(partition);
            }
    }
}

int TRepSessionExtension::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepSessionExtension*>(&other);
    if (o == nullptr) return 0;
    return m_extnId == o->m_extnId && m_sessWidgInstId == o->m_sessWidgInstId &&
                   m_extnType == o->m_extnType && m_extnSubType == o->m_extnSubType
               ? 1
               : 0;
}

int TRepSessionExtension::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepSessionExtension*>(&other);
    if (o == nullptr) return 0;
    if (m_sessWidgInstId != o->m_sessWidgInstId) return m_sessWidgInstId < o->m_sessWidgInstId ? 1 : 0;
    if (m_extnId != o->m_extnId) return m_extnId < o->m_extnId ? 1 : 0;
    if (m_extnType != o->m_extnType) return m_extnType < o->m_extnType ? 1 : 0;
    return m_extnSubType < o->m_extnSubType ? 1 : 0;
}

void TRepSessionExtension::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

TRepObjectAttr* TRepSessionExtension::getAttributeRoot(uint32_t partitionId) {
    if (partitionId == 0) return m_attributeRoot;
    TExtnPartition* partition = getExtnPartition(partitionId);
    return partition != nullptr ? partition->getAttributeRoot(0) : nullptr;
}

uint32_t TRepSessionExtension::getNumberOfPartitions() {
    if (!QVASSERT(m_partitions != nullptr)) return 0;
    return static_cast<uint32_t>(m_partitions->entries());
}

uint32_t TRepSessionExtension::getPartitionId(uint32_t index) {
    if (!QVASSERT(m_partitions != nullptr && index < m_partitions->entries())) return 0;
    const TExtnPartition* partition = (*m_partitions)[index];
    return partition != nullptr ? partition->getPartitionId() : 0;
}

int TRepSessionExtension::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                       const QvUChar*) {
    return REPOSIT_AWAITS("TRepSessionExtension::validateAtts");
}

int TRepSessionExtension::changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) {
    REPOSIT_AWAITS("TRepSessionExtension::changeAttribute");
    return -1;
}

QvUString TRepSessionExtension::getObjectName() {
    if (!QVASSERT(m_session != nullptr && m_sessWidgInstId != 0)) return QvUString();
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(m_sessWidgInstId);
    if (!QVASSERT(instance != nullptr)) return QvUString();
    return instance->getInstanceName();
}

QvUString TRepSessionExtension::getPartitionName(uint32_t partitionId) {
    if (!QVASSERT(partitionId != 0 && m_session != nullptr && m_sessWidgInstId != 0)) return QvUString();
    uint32_t instanceId = m_sessWidgInstId;
    // A source runs in the partitions of its source qualifier.
    if (isSourceSessionExtension()) {
        const TRepSessionExtension* qualifier = nullptr;
        for (const TRepSessionExtension* other : m_session->getSessionExtensions())
            if (other != nullptr && other->m_extnId == m_extnId && other->m_widgetType != kSourceKind &&
                other->m_widgetType != kTargetKind) {
                qualifier = other;
                break;
            }
        if (!QVASSERT(qualifier != nullptr)) return QvUString();
        instanceId = qualifier->m_sessWidgInstId;
    }
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(instanceId);
    if (!QVASSERT(instance != nullptr)) return QvUString();
    return instance->getPartitionName(partitionId);
}

int TRepSessionExtension::isWidgetSessionExtension() const {
    if (m_repository == nullptr) return 0;
    const RWTPtrOrderedVector<TRepWidgetType2Extension>* links = nullptr;
    if (m_repository->getWidgetType2Extns(links) != 0 || links == nullptr) return 0;
    for (const TRepWidgetType2Extension* link : *links)
        if (link != nullptr && link->getWidgetType() == m_widgetType) return 1;
    return 0;
}

int TRepSessionExtension::isDSQSessionExtension() const {
    if (m_widgetType == kSourceKind || m_widgetType == kTargetKind || m_widgetType == kTemplateKind) return 0;
    return isWidgetSessionExtension() ? 0 : 1;
}

int TRepSessionExtension::isPartitionable() const {
    // Neither answer would be true: "not partitionable" would let a caller go on as if it knew.
    REPOSIT_AWAITS("TRepSessionExtension::isPartitionable");
    return -1;
}

TExtnPartition* TRepSessionExtension::getExtnPartition(uint32_t partitionId) const {
    if (!QVASSERT(m_partitions != nullptr)) return nullptr;
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && partition->getPartitionId() == partitionId) return partition;
    return nullptr;
}

void TRepSessionExtension::addPartition(TExtnPartition* partition) {
    if (!QVASSERT(partition != nullptr && m_partitions != nullptr)) return;
    partition->setExtension(this);
    for (TRepCnxRef* reference : *partition->getCnxRefs())
        if (reference != nullptr) reference->setExtension(this);
    m_partitions->append(partition);
}

void TRepSessionExtension::addCnxRef(TRepCnxRef* reference) {
    if (!QVASSERT(reference != nullptr && m_cnxRefs != nullptr)) return;
    reference->setExtension(this);
    reference->setPartition(nullptr);
    m_cnxRefs->append(reference);
}

// ==== extension partition ====

const QvField<TExtnPartition> TExtnPartition::s_fields[] = {
    {1, &TExtnPartition::m_partitionId},
    {2, &TExtnPartition::m_name},
    qvField<&TExtnPartition::m_attributeRoot>(3, qvIfNotEmpty),
    qvField<&TExtnPartition::m_cnxRefs>(4).when(
        [](const TExtnPartition& p) { return p.m_cnxRefs != nullptr && !p.m_cnxRefs->isEmpty(); }),
    qvRef<&TExtnPartition::m_extension>(5).writtenBy(&writeExtension),
};

TExtnPartition::TExtnPartition() : m_cnxRefs(new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity)) {}

TExtnPartition::~TExtnPartition() {
    tsesextnDestroyList(m_cnxRefs);
    delete m_attributeRoot;
}

void TExtnPartition::writeExtension(QvArchive& ar, const TExtnPartition& p, short tag) {
    if (p.m_extension == nullptr || !ar.getSerRefObjects()) return;
    // A partition written ahead of the extension that owns it leaves the extension out: written
    // in full here, its partition list would claim this partition a second time.
    if (!ar.wasWritten(p.m_extension))
        if (const auto* partitions = p.m_extension->getPartitions())
            for (const TExtnPartition* partition : *partitions)
                if (partition == &p) return;
    ar.writeObject(tag, p.m_extension);
}

void TExtnPartition::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TExtnPartition::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    if (m_cnxRefs == nullptr) m_cnxRefs = new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity);
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->setPartition(this);
}

int TExtnPartition::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TExtnPartition*>(&other);
    return o != nullptr && o->m_partitionId == m_partitionId ? 1 : 0;
}

int TExtnPartition::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                 const QvUChar*) {
    return REPOSIT_AWAITS("TExtnPartition::validateAtts");
}

int TExtnPartition::changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) {
    REPOSIT_AWAITS("TExtnPartition::changeAttribute");
    return -1;
}

void TExtnPartition::setAttributes() {
    REPOSIT_AWAITS("TExtnPartition::setAttributes");
}

TRepCnxRef* TExtnPartition::findCnxRef(uint32_t connectionNumber) const {
    if (m_cnxRefs == nullptr) return nullptr;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getConnectionNumber() == connectionNumber) return reference;
    return nullptr;
}

void TExtnPartition::addCnxRef(TRepCnxRef* reference) {
    if (!QVASSERT(reference != nullptr && m_cnxRefs != nullptr)) return;
    reference->setExtension(m_extension);
    reference->setPartition(this);
    m_cnxRefs->append(reference);
}

// ==== not built yet: each reports and gives its caller's failure value ====

int TRepSessionExtension::isIdentical(TRepositObject*, int& identical) {
    identical = 0;
    return REPOSIT_AWAITS("TRepSessionExtension::isIdentical");
}
int TRepSessionExtension::exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) {
    REPOSIT_AWAITS("TRepSessionExtension::exportXMLNode");
    return -1;
}
int TRepSessionExtension::copyObject(TRepositObject*, uint32_t, TDeepCopy*) {
    return REPOSIT_AWAITS("TRepSessionExtension::copyObject");
}
int TRepSessionExtension::replaceObject(TRepositObject*, uint32_t, TDeepCopy*) {
    return REPOSIT_AWAITS("TRepSessionExtension::replaceObject");
}
int TRepSessionExtension::countIds(TRepositObject*, TDeepCopy*, int, int, int) {
    return REPOSIT_AWAITS("TRepSessionExtension::countIds");
}
int TRepSessionExtension::setIds(TDeepCopy*, uint32_t) {
    return REPOSIT_AWAITS("TRepSessionExtension::setIds");
}
int TRepSessionExtension::assignIds(TCacheManager*) {
    REPOSIT_AWAITS("TRepSessionExtension::assignIds");
    return -1;
}
int TRepSessionExtension::getDependents(TDepedencycollector*) {
    return REPOSIT_AWAITS("TRepSessionExtension::getDependents");
}
TRepositObject* TRepSessionExtension::handleElement(TImportContext*) {
    REPOSIT_AWAITS("TRepSessionExtension::handleElement");
    return nullptr;
}
int TRepSessionExtension::exportPluginXMLNode(TXMLNode*, TXMLNode*, TXMLExportContext*) {
    REPOSIT_AWAITS("TRepSessionExtension::exportPluginXMLNode");
    return -1;
}
int TRepSessionExtension::pluginConstructUsing(TPluginImportContext* context) {
    if (context != nullptr) context->setError(1);
    return REPOSIT_AWAITS("TRepSessionExtension::pluginConstructUsing");
}
TRepositObject* TRepSessionExtension::pluginHandleElement(TPluginImportContext* context) {
    if (context != nullptr) context->setError(1);
    REPOSIT_AWAITS("TRepSessionExtension::pluginHandleElement");
    return nullptr;
}
int TRepSessionExtension::compareDiff(TRepositObject*, RWTPtrOrderedVector<TDiffNODE>&, unsigned char, int) {
    REPOSIT_AWAITS("TRepSessionExtension::compareDiff");
    return -1;
}

int TExtnPartition::isIdentical(TRepositObject*, int& identical) {
    identical = 0;
    return REPOSIT_AWAITS("TExtnPartition::isIdentical");
}
int TExtnPartition::exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) {
    REPOSIT_AWAITS("TExtnPartition::exportXMLNode");
    return -1;
}
int TExtnPartition::copyObject(TRepositObject*, uint32_t, TDeepCopy*) {
    return REPOSIT_AWAITS("TExtnPartition::copyObject");
}
int TExtnPartition::replaceObject(TRepositObject*, uint32_t, TDeepCopy*) {
    return REPOSIT_AWAITS("TExtnPartition::replaceObject");
}
int TExtnPartition::countIds(TRepositObject*, TDeepCopy*, int, int, int) {
    return REPOSIT_AWAITS("TExtnPartition::countIds");
}
int TExtnPartition::setIds(TDeepCopy*, uint32_t) {
    return REPOSIT_AWAITS("TExtnPartition::setIds");
}
int TExtnPartition::assignIds(TCacheManager*) {
    REPOSIT_AWAITS("TExtnPartition::assignIds");
    return -1;
}
int TExtnPartition::getDependents(TDepedencycollector*) {
    return REPOSIT_AWAITS("TExtnPartition::getDependents");
}

// ==== repository services that need the extension classes ====

// Fills the repository's transformation-type links on first use and hands out its own list.
int TRepositoryBase::getWidgetType2Extns(const RWTPtrOrderedVector<TRepWidgetType2Extension>*& out) {
    out = nullptr;
    if (!QVASSERT(m_widgetTypeExtensions != nullptr)) return -1;
    if (m_widgetTypeExtensions->isEmpty() && fetchWidgetTypeExtensions(*m_widgetTypeExtensions) != 0)
        return -1;
    out = m_widgetTypeExtensions;
    return 0;
}
