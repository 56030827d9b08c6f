/*
 * Keeps the settings that a session holds for one widget instance, together with their
 * per-partition variants, and archives, copies, compares and looks them up. An extension owns its
 * partitions, connection references, attribute tree and link lists, while partitions and
 * references only point back at it, so code that builds, reads or swaps them has to set those back
 * pointers again. Deep copies run from createDeepCopy into copyObject, which needs the new
 * object's ids and session set beforehand. Which partitions a copy gets is decided by the
 * session's widget instance, not by the source. The repository methods at the end serve shared
 * extension definitions from lists filled on demand.
 */
#include "reposit/session_instances/tsesextn.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/extlists.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepSessionExtension, TRepositObject, CLASSID_TRepSessionExtension)
QV_IMPLEMENT_SERIAL(TExtnPartition, TRepositObject, CLASSID_TExtnPartition)
QV_IMPLEMENT_SERIAL(TExtensionType, TRepositObject, CLASSID_TExtensionType)
QV_IMPLEMENT_SERIAL(TWidgtExtnAttr, TRepositObject, CLASSID_TWidgtExtnAttr)

namespace {
constexpr size_t kTsesextnListCapacity = 5;

// Import switches off the immediate error display of the extensions it creates.
TXmlKindOps extensionOps() {
    // Only the error display hook is set here; the other members of the operations keep their
    // defaults.
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        // The cast is unchecked and relies on the registration below, which ties these operations
        // to the runtime class of TRepSessionExtension.
        static_cast<TRepSessionExtension*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}
// The constructor of this object does the registering during static initialisation, so nothing has
// to call it.
const QvXmlKindOpsRegistration s_extensionOps(QV_RUNTIME_CLASS(TRepSessionExtension), extensionOps());
}  // namespace

// ==== session extension ====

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
    qvField<&TRepSessionExtension::m_widgetAttrs>(14, qvIfNotEmpty),
    qvField<&TRepSessionExtension::m_hiddenAttrs>(16).when([](const TRepSessionExtension& e) {
        // The null test comes first because isEmpty needs a list. A list left out here comes back
        // as an empty one in deserialize.
        return e.m_hiddenAttrs != nullptr && !e.m_hiddenAttrs->isEmpty();
    }),
    {17, &TRepSessionExtension::m_fileRule},
    QvField<TRepSessionExtension>(18, &TRepSessionExtension::m_fileRuleFirst).when(&hasFileRule),
    QvField<TRepSessionExtension>(19, &TRepSessionExtension::m_fileRuleSecond).when(&hasFileRule),
};

// All seven lists exist from construction on. Methods such as copyObject, changeReposit and
// isIdentical walk them without a null test, so a constructor or reader that left one null would
// break them.
TRepSessionExtension::TRepSessionExtension()
    : m_libraries(new RWTPtrOrderedVector<TRepLibrary>(kTsesextnListCapacity)),
      m_allowedDbTypes(new RWTPtrOrderedVector<TRepDbtyp2Extension>(kTsesextnListCapacity)),
      m_allowedTemplates(new RWTPtrOrderedVector<TRepTmpl2Extension>(kTsesextnListCapacity)),
      m_cnxRefs(new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity)),
      m_partitions(new RWTPtrOrderedVector<TExtnPartition>(kTsesextnListCapacity)),
      m_widgetAttrs(new RWTPtrOrderedVector<TWidgtExtnAttr>(kTsesextnListCapacity)),
      m_hiddenAttrs(new RWTPtrOrderedVector<TRepConection2ExtnAttr>(kTsesextnListCapacity)) {}

namespace {
// Destroys the elements and then the list, and clears the caller's pointer through the reference.
// A null list is accepted.
template <class T>
void tsesextnDestroyList(RWTPtrOrderedVector<T>*& list) {
    if (list != nullptr) list->clearAndDestroy();
    delete list;
    list = nullptr;
}
}  // namespace

// The extension frees its seven lists with their elements and its attribute tree. The session, the
// session instance and the repository are only pointed at and are left alone.
TRepSessionExtension::~TRepSessionExtension() {
    // Partitions first: their references point back at this extension.
    tsesextnDestroyList(m_partitions);
    tsesextnDestroyList(m_cnxRefs);
    tsesextnDestroyList(m_libraries);
    tsesextnDestroyList(m_allowedDbTypes);
    tsesextnDestroyList(m_allowedTemplates);
    tsesextnDestroyList(m_widgetAttrs);
    tsesextnDestroyList(m_hiddenAttrs);
    delete m_attributeRoot;
}

// The base class block goes first and the field table second; deserialize reads them in the same
// order, so the two methods have to change together.
void TRepSessionExtension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads the base block and the field table, then restores what the bytes do not carry: missing
// lists and the back pointers from partitions and references to this extension.
void TRepSessionExtension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    // The repository comes from the archive context, not from the fields. Without one in the
    // context the current pointer stays as it is.
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // A list the bytes did not carry stays an empty list, as after construction.
    if (m_libraries == nullptr) m_libraries = new RWTPtrOrderedVector<TRepLibrary>(kTsesextnListCapacity);
    // The seventh list, m_allowedTemplates, has no entry in the field table, so it gets no such
    // test and keeps the list the constructor made.
    if (m_allowedDbTypes == nullptr)
        m_allowedDbTypes = new RWTPtrOrderedVector<TRepDbtyp2Extension>(kTsesextnListCapacity);
    if (m_cnxRefs == nullptr) m_cnxRefs = new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity);
    if (m_partitions == nullptr)
        m_partitions = new RWTPtrOrderedVector<TExtnPartition>(kTsesextnListCapacity);
    if (m_widgetAttrs == nullptr)
        m_widgetAttrs = new RWTPtrOrderedVector<TWidgtExtnAttr>(kTsesextnListCapacity);
    if (m_hiddenAttrs == nullptr)
        m_hiddenAttrs = new RWTPtrOrderedVector<TRepConection2ExtnAttr>(kTsesextnListCapacity);
    // What the extension owns knows its owner again.
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->setExtension(this);
    for (TExtnPartition* partition : *m_partitions) {
        if (partition == nullptr) continue;
        // A partition cannot be relied on to bring its owner along: writeExtension leaves the
        // extension out in some cases. The pointer is therefore set here whatever was read.
        partition->setExtension(this);
        for (TRepCnxRef* reference : *partition->getCnxRefs())
            if (reference != nullptr) {
                // The partition's own deserialize has set only the partition of its references,
                // since it may not know the extension yet.
                reference->setExtension(this);
                reference->setPartition(partition);
            }
    }
}

// Equality means the same ids, type and subtype. Names, attributes, references and partitions do
// not count; isIdentical compares content instead. An object of another class is unequal.
int TRepSessionExtension::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepSessionExtension*>(&other);
    if (o == nullptr) return 0;
    return m_extnId == o->m_extnId && m_sessWidgInstId == o->m_sessWidgInstId &&
                   m_extnType == o->m_extnType && m_extnSubType == o->m_extnSubType
               ? 1
               : 0;
}

// Orders by widget instance id, then extension id, type and subtype. Instance 3 with extension 9
// sorts before instance 4 with extension 1, because the first differing key decides. These are the
// four keys of operator==, so two extensions of which neither is less are equal. An object of
// another class gives 0.
int TRepSessionExtension::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepSessionExtension*>(&other);
    if (o == nullptr) return 0;
    if (m_sessWidgInstId != o->m_sessWidgInstId) return m_sessWidgInstId < o->m_sessWidgInstId ? 1 : 0;
    if (m_extnId != o->m_extnId) return m_extnId < o->m_extnId ? 1 : 0;
    if (m_extnType != o->m_extnType) return m_extnType < o->m_extnType ? 1 : 0;
    return m_extnSubType < o->m_extnSubType ? 1 : 0;
}

// Takes ownership of the new tree and frees the old one. Null is allowed and leaves the extension
// without a tree, which clearObject uses.
void TRepSessionExtension::setAttributeRoot(TRepObjectAttr* root) {
    // Without this test, setting the current tree again would free it and keep a dangling pointer.
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

// Id 0 stands for the extension itself and gives its own tree. Any other id is looked up among the
// partitions, and an unknown one gives null.
TRepObjectAttr* TRepSessionExtension::getAttributeRoot(uint32_t partitionId) {
    if (partitionId == 0) return m_attributeRoot;
    TExtnPartition* partition = getExtnPartition(partitionId);
    return partition != nullptr ? partition->getAttributeRoot(0) : nullptr;
}

uint32_t TRepSessionExtension::getNumberOfPartitions() {
    if (!QVASSERT(m_partitions != nullptr)) return 0;
    return static_cast<uint32_t>(m_partitions->entries());
}

// Turns a position in the list into a partition id. The result 0 means a bad index or an empty
// slot, in line with 0 not being a partition's id in getAttributeRoot.
uint32_t TRepSessionExtension::getPartitionId(uint32_t index) {
    if (!QVASSERT(m_partitions != nullptr && index < m_partitions->entries())) return 0;
    const TExtnPartition* partition = (*m_partitions)[index];
    return partition != nullptr ? partition->getPartitionId() : 0;
}

// The name is that of the widget instance in the session, not m_name. It takes a session and a
// nonzero instance id; without them the result is an empty string.
QvUString TRepSessionExtension::getObjectName() {
    if (!QVASSERT(m_session != nullptr && m_sessWidgInstId != 0)) return QvUString();
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(m_sessWidgInstId);
    if (!QVASSERT(instance != nullptr)) return QvUString();
    return instance->getInstanceName();
}

// Looks the name up in the session's widget instance, so the extension needs its session and
// instance id set. Id 0 is refused because it means the whole extension.
QvUString TRepSessionExtension::getPartitionName(uint32_t partitionId) {
    if (!QVASSERT(partitionId != 0 && m_session != nullptr && m_sessWidgInstId != 0)) return QvUString();
    uint32_t instanceId = m_sessWidgInstId;
    // A source runs in the partitions of its source qualifier.
    if (isSourceSessionExtension()) {
        const TRepSessionExtension* qualifier = m_session->getQualifierExtension(m_extnId, 0);
        if (!QVASSERT(qualifier != nullptr)) return QvUString();
        // From here on only the instance differs. If this source sits at instance 4 and its
        // qualifier's extension at instance 9, the partition name is read from instance 9.
        instanceId = qualifier->m_sessWidgInstId;
    }
    const TSessWidgetInstance* instance = m_session->getSessWidgetInstance(instanceId);
    if (!QVASSERT(instance != nullptr)) return QvUString();
    return instance->getPartitionName(partitionId);
}

// An extension is of this kind when its widget type occurs in the repository's link list. The
// result is also 0 when there is no repository or the list cannot be loaded, so 0 does not prove
// that no link exists.
int TRepSessionExtension::isWidgetSessionExtension() const {
    if (m_repository == nullptr) return 0;
    const RWTPtrOrderedVector<TRepWidgetType2Extension>* links = nullptr;
    if (m_repository->getWidgetType2Extns(links) != 0 || links == nullptr) return 0;
    for (const TRepWidgetType2Extension* link : *links)
        if (link != nullptr && link->getWidgetType() == m_widgetType) return 1;
    return 0;
}

// Decided by elimination: not a source, target or template, and not linked to a widget type.
// Because isWidgetSessionExtension answers 0 without a repository, other widget types then count
// as this kind, so m_repository should be set before asking.
int TRepSessionExtension::isDSQSessionExtension() const {
    if (m_widgetType == kSourceKind || m_widgetType == kTargetKind || m_widgetType == kTemplateKind) return 0;
    return isWidgetSessionExtension() ? 0 : 1;
}

// Returns the first partition with this id, or null if there is none. Null is an ordinary answer,
// and copyObject uses it to see that the source lacks a partition.
TExtnPartition* TRepSessionExtension::getExtnPartition(uint32_t partitionId) const {
    if (!QVASSERT(m_partitions != nullptr)) return nullptr;
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && partition->getPartitionId() == partitionId) return partition;
    return nullptr;
}

// The extension owns the partition from here on and will destroy it. Ids are not compared with
// those already in the list; with duplicates getExtnPartition finds the earlier one.
void TRepSessionExtension::addPartition(TExtnPartition* partition) {
    if (!QVASSERT(partition != nullptr && m_partitions != nullptr)) return;
    // The references are updated along with the partition, since they may have been added to it
    // while it had no extension.
    partition->setExtension(this);
    for (TRepCnxRef* reference : *partition->getCnxRefs())
        if (reference != nullptr) reference->setExtension(this);
    m_partitions->append(partition);
}

// Takes ownership of a reference that belongs to the extension as a whole, which the null
// partition marks.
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

// Frees the references and the attribute tree. The extension is the owner and not owned, so it is
// not touched here.
TExtnPartition::~TExtnPartition() {
    tsesextnDestroyList(m_cnxRefs);
    delete m_attributeRoot;
}

void TExtnPartition::writeExtension(QvArchive& ar, const TExtnPartition& p, short tag) {
    // Nothing is written without an owner, or when the archive is not set to serialize referenced
    // objects. The reader then relies on the extension's deserialize to set the pointer.
    if (p.m_extension == nullptr || !ar.getSerRefObjects()) return;
    // A partition written ahead of the extension that owns it leaves the extension out: written
    // in full here, its partition list would claim this partition a second time.
    if (!ar.wasWritten(p.m_extension))
        if (const auto* partitions = p.m_extension->getPartitions())
            for (const TExtnPartition* partition : *partitions)
                if (partition == &p) return;
    // Reached when the extension was written before, or when this partition is not in its list, as
    // with one fresh from createExtnPartition that has not been appended. In neither case can the
    // partition be claimed twice.
    ar.writeObject(tag, p.m_extension);
}

void TExtnPartition::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Restores the list and the references' pointers to this partition. Their pointer to the extension
// is set later by the extension's own deserialize.
void TExtnPartition::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // Empty reference lists are not written, so an absent field stands for an empty list, and the
    // loop below and later callers need one to walk.
    if (m_cnxRefs == nullptr) m_cnxRefs = new RWTPtrOrderedVector<TRepCnxRef>(kTsesextnListCapacity);
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->setPartition(this);
}

// Compares the partition id alone, so partitions of two different extensions are equal when their
// ids match.
int TExtnPartition::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TExtnPartition*>(&other);
    return o != nullptr && o->m_partitionId == m_partitionId ? 1 : 0;
}

TRepCnxRef* TExtnPartition::findCnxRef(uint32_t connectionNumber) const {
    if (m_cnxRefs == nullptr) return nullptr;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getConnectionNumber() == connectionNumber) return reference;
    return nullptr;
}

// Takes ownership of the reference. The extension may still be null at this point; the reference
// then gets its extension when the partition goes through addPartition.
void TExtnPartition::addCnxRef(TRepCnxRef* reference) {
    if (!QVASSERT(reference != nullptr && m_cnxRefs != nullptr)) return;
    reference->setExtension(m_extension);
    reference->setPartition(this);
    m_cnxRefs->append(reference);
}

// ==== extension: names, kinds, factories ====

namespace {
// One row serves both directions: getSessExtnTypeName goes from number to name and
// getSessExtnTypeFromName from name to number. Numbers and names must each stay unique, because
// the first matching row wins.
struct ExtnTypeName {
    uint32_t type;
    const QvUChar* name;
};
constexpr ExtnTypeName kExtnTypeNames[] = {
    {78, u"READER"},
    {79, u"WRITER"},
    {100, u"TEMPLATEEXTENSION"},
    {103, u"LOOKUPEXTENSION"},
};
// The id under which the runtime class manager is asked for the class to create; createCnxRef
// checks that the result really is a TRepCnxRef.
constexpr unsigned short kCnxRefClassId = 528;
}  // namespace

// Type 79 gives WRITER. A type outside the table is treated as a programming error: it raises the
// assertion and gives an empty string.
QvUString TRepSessionExtension::getSessExtnTypeName(uint32_t type) {
    for (const ExtnTypeName& row : kExtnTypeNames)
        if (row.type == type) return QvUString(row.name);
    QVASSERT(false);
    return QvUString();
}

// WRITER gives 79. An unknown name quietly gives 0, which is no type in the table, because names
// may come from outside the program and callers can test for it.
uint32_t TRepSessionExtension::getSessExtnTypeFromName(const QvUString& name) {
    for (const ExtnTypeName& row : kExtnTypeNames)
        if (qvUStricmp(name.c_str(), row.name) == 0) return row.type;
    return 0;
}

// Gives the level that getDependents compares with each reference's own level. An extension that
// passes none of the three tests has level 0.
uint32_t TRepSessionExtension::getAttrRefLevel() const {
    if (isSourceSessionExtension()) return kSourceLevel;
    if (isDSQSessionExtension()) return kDSQLevel;
    if (isTargetSessionExtension()) return kTargetLevel;
    return 0;
}

// Makes a reference tied to this extension but does not put it in the list. The caller owns it
// until it appends it, and must delete it if filling it fails.
TRepCnxRef* TRepSessionExtension::createCnxRef() {
    const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(kCnxRefClassId);
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* reference = dynamic_cast<TRepCnxRef*>(made);
    if (!QVASSERT(reference != nullptr)) {
        // An object of the wrong class was still created and has to be freed; if nothing was
        // created, deleting null does nothing.
        delete made;
        return nullptr;
    }
    reference->setExtension(this);
    reference->setPartition(nullptr);
    return reference;
}

// The new partition knows its extension but has no id set and is not in the list. Callers set the
// id, fill it and then append it, and own it until then.
TExtnPartition* TRepSessionExtension::createExtnPartition() {
    auto* partition = new TExtnPartition;
    partition->setExtension(this);
    return partition;
}

// Empties the lists but keeps the list objects, so the extension can be filled again. The type,
// subtype, names, flags and session pointers stay; only the three ids below are reset.
void TRepSessionExtension::clearObject() {
    setAttributeRoot(nullptr);
    // Partitions first: their references point back at this extension.
    if (m_partitions != nullptr) m_partitions->clearAndDestroy();
    if (m_cnxRefs != nullptr) m_cnxRefs->clearAndDestroy();
    if (m_libraries != nullptr) m_libraries->clearAndDestroy();
    if (m_allowedDbTypes != nullptr) m_allowedDbTypes->clearAndDestroy();
    if (m_allowedTemplates != nullptr) m_allowedTemplates->clearAndDestroy();
    if (m_widgetAttrs != nullptr) m_widgetAttrs->clearAndDestroy();
    if (m_hiddenAttrs != nullptr) m_hiddenAttrs->clearAndDestroy();
    m_extnId = 0;
    m_widgetType = 0;
    m_sessWidgInstId = 0;
}

// Exchanges what two extensions contain while each keeps its place: the extension id, widget type,
// widget instance id and session pointers are not swapped. The swap moves list pointers, so no
// element is copied or freed.
void TRepSessionExtension::swapContent(TRepSessionExtension& other) {
    std::swap(m_extnType, other.m_extnType);
    std::swap(m_extnSubType, other.m_extnSubType);
    std::swap(m_name, other.m_name);
    std::swap(m_description, other.m_description);
    std::swap(m_flags, other.m_flags);
    std::swap(m_runtimeCheck, other.m_runtimeCheck);
    std::swap(m_fileRule, other.m_fileRule);
    std::swap(m_fileRuleFirst, other.m_fileRuleFirst);
    std::swap(m_fileRuleSecond, other.m_fileRuleSecond);
    std::swap(m_libraries, other.m_libraries);
    std::swap(m_attributeRoot, other.m_attributeRoot);
    std::swap(m_allowedDbTypes, other.m_allowedDbTypes);
    std::swap(m_allowedTemplates, other.m_allowedTemplates);
    std::swap(m_cnxRefs, other.m_cnxRefs);
    std::swap(m_partitions, other.m_partitions);
    std::swap(m_widgetAttrs, other.m_widgetAttrs);
    std::swap(m_hiddenAttrs, other.m_hiddenAttrs);
    // The swapped elements still point at their former owner. Both sides are corrected here;
    // otherwise a reference or partition would keep pointing at an extension that may be destroyed
    // before it.
    for (TRepSessionExtension* owner : {this, &other}) {
        for (TRepCnxRef* reference : *owner->m_cnxRefs)
            if (reference != nullptr) reference->setExtension(owner);
        for (TExtnPartition* partition : *owner->m_partitions) {
            if (partition == nullptr) continue;
            partition->setExtension(owner);
            for (TRepCnxRef* reference : *partition->getCnxRefs())
                if (reference != nullptr) reference->setExtension(owner);
        }
    }
}

// ==== extension: copy ====

void TRepSessionExtension::copyPlainMembers(const TRepSessionExtension& o) {
    // Includes the ids and the session pointers, so the target takes over the source's place as
    // well as its values. A new plain member has to be added here for bitwiseCopy to carry it.
    m_extnType = o.m_extnType;
    m_extnSubType = o.m_extnSubType;
    m_name = o.m_name;
    m_description = o.m_description;
    m_extnId = o.m_extnId;
    m_flags = o.m_flags;
    m_runtimeCheck = o.m_runtimeCheck;
    m_widgetType = o.m_widgetType;
    m_sessWidgInstId = o.m_sessWidgInstId;
    m_fileRule = o.m_fileRule;
    m_fileRuleFirst = o.m_fileRuleFirst;
    m_fileRuleSecond = o.m_fileRuleSecond;
    m_session = o.m_session;
    m_sessionInstance = o.m_sessionInstance;
    m_dsqWidgetType = o.m_dsqWidgetType;
    m_dsqInstanceName = o.m_dsqInstanceName;
    m_error = o.m_error;
    m_displayErrors = o.m_displayErrors;
}

void TRepSessionExtension::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepSessionExtension*>(source);
    // An object of another class, null or the extension itself is refused before anything has been
    // changed.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    // Sharing the source's lists or tree would free them twice: they stay this extension's.
    copyPlainMembers(*o);
}

// Returns a new extension that the caller owns, or null on failure. Creating it through the
// runtime class gives a derived object a copy of its own class.
TRepositObject* TRepSessionExtension::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRuntimeClass* rc = GetRuntimeClass();
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* copy = dynamic_cast<TRepSessionExtension*>(made);
    if (!QVASSERT(copy != nullptr && copy->IsKindOf(QV_RUNTIME_CLASS(TRepSessionExtension)))) {
        delete made;
        return nullptr;
    }
    // These members are set before copyObject because that method keeps the target's own values
    // for them and uses the session, instance id and extension id to find the partitions to build.
    copy->m_sessWidgInstId = m_sessWidgInstId;
    copy->m_session = m_session;
    copy->m_extnId = m_extnId;
    copy->m_widgetType = m_widgetType;
    copy->m_sessionInstance = m_sessionInstance;
    // Registered before copying, so that what leads back here finds the copy.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, copy);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    // The copy is about to be deleted, so the engine must not go on handing it out for this
    // source.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, nullptr);
    delete copy;
    return nullptr;
}

namespace {
// Deep copies of the source list's elements appended to the target list: 1, or 0 when one fails.
template <class T>
[[nodiscard]] int copyList(const RWTPtrOrderedVector<T>* source, RWTPtrOrderedVector<T>* target,
                           uint32_t flags, TDeepCopy* copyEngine) {
    // A missing source list counts as copied, with nothing to add.
    if (source == nullptr || !QVASSERT(target != nullptr)) return 1;
    for (T* element : *source) {
        // Empty slots are dropped, so the target can end up shorter than the source.
        if (element == nullptr) continue;
        auto* copy = dynamic_cast<T*>(element->createDeepCopy(flags, copyEngine));
        // Copies appended so far stay in the target, which owns them; createDeepCopy frees them
        // when it deletes the failed copy.
        if (!QVASSERT(copy != nullptr)) return 0;
        target->append(copy);
    }
    return 1;
}
}  // namespace

// Finds the widget instance whose partitions this extension has to follow. That is its own
// instance, except for a source, which uses its qualifier's. It depends on m_session,
// m_sessWidgInstId and m_extnId being set.
TSessWidgetInstance* TRepSessionExtension::partitionOwnerInstance() const {
    if (!QVASSERT(m_session != nullptr)) return nullptr;
    TSessWidgetInstance* instance = m_session->getSessWidgetInstance(m_sessWidgInstId);
    if (!QVASSERT(instance != nullptr)) return nullptr;
    const TWidgetInstance* widgetInstance = instance->getWidgetInstance();
    // The type of the underlying widget instance takes precedence; the session's instance is asked
    // only when there is none.
    const uint32_t kind =
        widgetInstance != nullptr ? widgetInstance->getWidgetType() : instance->getWidgetType();
    if (kind != kSourceKind) return instance;
    // A source runs in the partitions of its source qualifier.
    const TRepSessionExtension* other = m_session->getQualifierExtension(m_extnId, 1);
    // Example: a source at instance 4 whose qualifier's extension sits at instance 9 yields
    // instance 9. Without a qualifier the result is null, and copyObject fails.
    if (!QVASSERT(other != nullptr)) return nullptr;
    TSessWidgetInstance* qualifier = m_session->getSessWidgetInstance(other->m_sessWidgInstId);
    QVASSERT(qualifier != nullptr);
    return qualifier;
}

// Fills a freshly made extension from the source and returns 1, or 0 on failure. A failure can
// leave it half filled, so the caller should discard it, as createDeepCopy does.
int TRepSessionExtension::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepSessionExtension*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // The place of the target is saved around the base class copy and put back afterwards. This
    // lets an extension be copied into another session or instance without taking over the
    // source's ids.
    const uint32_t instanceId = m_sessWidgInstId, extnId = m_extnId, widgetType = m_widgetType;
    TSessionTask* session = m_session;
    TSessionInstance* sessionInstance = m_sessionInstance;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_sessWidgInstId = instanceId;
    m_extnId = extnId;
    m_widgetType = widgetType;
    m_session = session;
    m_sessionInstance = sessionInstance;
    if (o->m_attributeRoot != nullptr) setAttributeRoot(o->m_attributeRoot->copy());

    // The copies below are appended, so elements already present would remain in front of them and
    // mix with the source's.
    QVASSERT(m_libraries->isEmpty() && m_widgetAttrs->isEmpty() && m_allowedDbTypes->isEmpty() &&
             m_hiddenAttrs->isEmpty() && m_cnxRefs->isEmpty());
    if (!copyList(o->m_libraries, m_libraries, flags, copyEngine) ||
        !copyList(o->m_widgetAttrs, m_widgetAttrs, flags, copyEngine) ||
        !copyList(o->m_allowedDbTypes, m_allowedDbTypes, flags, copyEngine) ||
        !copyList(o->m_allowedTemplates, m_allowedTemplates, flags, copyEngine) ||
        !copyList(o->m_hiddenAttrs, m_hiddenAttrs, flags, copyEngine))
        return 0;
    // References are built with createCnxRef and then filled, so that they point at this extension
    // from the start and not at the source's.
    for (TRepCnxRef* sourceRef : *o->m_cnxRefs) {
        if (sourceRef == nullptr) continue;
        TRepCnxRef* reference = createCnxRef();
        if (reference == nullptr) return 0;
        if (reference->copyObject(sourceRef, flags, copyEngine) != 1) {
            // The reference is not in the list yet, so nobody else would free it.
            delete reference;
            return 0;
        }
        m_cnxRefs->append(reference);
    }
    // Partitions are taken from a widget instance, which only a session can provide. Without a
    // session the copy is complete here and has no partitions, even if the source has some.
    if (m_session == nullptr) return 1;

    if (!QVASSERT(m_extnId != 0)) return 0;
    TSessWidgetInstance* instance = partitionOwnerInstance();
    if (instance == nullptr) return 0;
    QVASSERT(m_partitions->isEmpty());
    // The instance's partitions decide the result. If the source has partitions 1 and 2 and the
    // instance has 2 and 3, then 2 is copied from the source, 3 is built from the extension's own
    // settings, and 1 is left out.
    for (const TWidgetPartition* instancePartition : instance->getPartitions()) {
        if (instancePartition == nullptr) continue;
        // The smart pointer frees the partition on each early return below, until release hands it
        // to the list.
        std::unique_ptr<TExtnPartition> partition(createExtnPartition());
        partition->setPartitionId(instancePartition->getPartitionId());
        if (TExtnPartition* sourcePartition = o->getExtnPartition(instancePartition->getPartitionId())) {
            if (partition->copyObject(sourcePartition, flags, copyEngine) != 1) return 0;
        } else {
            // The source has no partition with this id, so the new one starts from setAttributes
            // and copies of the extension's references. Those are already in m_cnxRefs, which is
            // why they are copied before the partitions.
            partition->setAttributes();
            for (TRepCnxRef* own : *m_cnxRefs) {
                if (own == nullptr) continue;
                // Creating it through the partition sets both the extension and the partition, so
                // it can be appended to the list directly.
                TRepCnxRef* reference = partition->createCnxRef();
                if (reference == nullptr) return 0;
                if (reference->copyObject(own, flags, copyEngine) != 1) {
                    delete reference;
                    return 0;
                }
                partition->getCnxRefs()->append(reference);
            }
        }
        m_partitions->append(partition.release());
    }
    return 1;
}

// Overwrites this extension in place with the source's values while it keeps its own ids and
// session. Objects that match are reused through their own replaceObject, so pointers to them stay
// valid. A failure returns 0 and can leave part of the work done.
int TRepSessionExtension::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TRepSessionExtension*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // Both sides are expected to have the same type and shape. For these lists only the sizes are
    // compared; this method does not replace their elements.
    QVASSERT(o->m_extnType == m_extnType && o->m_extnSubType == m_extnSubType &&
             o->m_libraries->entries() == m_libraries->entries() &&
             o->m_allowedDbTypes->entries() == m_allowedDbTypes->entries() &&
             o->m_allowedTemplates->entries() == m_allowedTemplates->entries() &&
             o->m_hiddenAttrs->entries() == m_hiddenAttrs->entries() &&
             o->m_widgetAttrs->entries() == m_widgetAttrs->entries());
    // Saved and restored around the base class call for the same reason as in copyObject: the
    // target stays where it is in its session.
    const uint32_t instanceId = m_sessWidgInstId, extnId = m_extnId, widgetType = m_widgetType;
    TSessionTask* session = m_session;
    TSessionInstance* sessionInstance = m_sessionInstance;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_sessWidgInstId = instanceId;
    m_extnId = extnId;
    m_widgetType = widgetType;
    m_session = session;
    m_sessionInstance = sessionInstance;

    // This extension's own tree decides: if it has one, the source must have one too, and its
    // values are replaced node by node in the helper.
    if (m_attributeRoot != nullptr) {
        if (!QVASSERT(o->m_attributeRoot != nullptr)) return 0;
        if (TDeepCopyHelper::replaceAttributes(o->m_attributeRoot, m_attributeRoot) != 1) return 0;
    }
    // References are paired by position and none is added or removed, so the counts must agree and
    // both lists must hold the connection numbers in the same order.
    if (!QVASSERT(o->m_cnxRefs->entries() == m_cnxRefs->entries())) return 0;
    for (size_t i = 0; i < m_cnxRefs->entries(); ++i) {
        TRepCnxRef* own = (*m_cnxRefs)[i];
        TRepCnxRef* theirs = (*o->m_cnxRefs)[i];
        if (!QVASSERT(own != nullptr && theirs != nullptr)) return 0;
        QVASSERT(own->getConnectionNumber() == theirs->getConnectionNumber());
        if (own->replaceObject(theirs, flags, copyEngine) != 1) return 0;
    }

    // The source's partitions this extension does not have yet, found by id in one pass.
    std::unordered_map<uint32_t, TExtnPartition*> pending;
    // The map has no useful order. This vector keeps the source's order, so that new partitions
    // are appended in that order. If the source repeats an id, emplace refuses the second one and
    // only the first is used.
    std::vector<TExtnPartition*> pendingOrder;
    for (TExtnPartition* partition : *o->m_partitions)
        if (partition != nullptr && pending.emplace(partition->getPartitionId(), partition).second)
            pendingOrder.push_back(partition);
    // Walks backwards, so that removing entry i does not shift entries still to be visited. With
    // own partitions 1, 2, 4 and source partitions 2, 3, 4, the loop replaces 4 and 2 and removes
    // 1; 3 is appended afterwards, giving 2, 4, 3.
    for (size_t i = m_partitions->entries(); i-- > 0;) {
        TExtnPartition* own = (*m_partitions)[i];
        auto match = own != nullptr ? pending.find(own->getPartitionId()) : pending.end();
        if (match == pending.end()) {
            // Covers partitions the source lacks as well as empty slots. The list only gives the
            // pointer back, so the partition is deleted here.
            delete m_partitions->removeAt(i);
            continue;
        }
        TExtnPartition* theirs = match->second;
        // Each source partition is used once. A second own partition with the same id finds no
        // match any more and is removed.
        pending.erase(match);
        if (own->replaceObject(theirs, flags, copyEngine) != 1) return 0;
    }
    for (TExtnPartition* theirs : pendingOrder) {
        // What is still in the map was not matched above. The count is tested first because
        // operator[] would insert an empty entry for an id already used.
        if (pending.count(theirs->getPartitionId()) == 0 || pending[theirs->getPartitionId()] != theirs)
            continue;
        // The partition stays with the smart pointer until it has been filled, so a failed copy is
        // freed and never reaches the list.
        std::unique_ptr<TExtnPartition> partition(createExtnPartition());
        partition->setPartitionId(theirs->getPartitionId());
        if (partition->copyObject(theirs, flags, copyEngine) != 1) return 0;
        m_partitions->append(partition.release());
    }
    return 1;
}

// The new repository is passed on to references and partitions, and each partition passes it to
// its own references, so the whole group stays in one repository.
void TRepSessionExtension::changeReposit(TRepositoryBase* repository) {
    TRepositObject::changeReposit(repository);
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->changeReposit(repository);
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr) partition->changeReposit(repository);
}

// Returns 1 on success and 0 on failure. The children counted here are the ones setIds visits, in
// the same order, so a new kind of child has to be added to both. Without a copy engine only the
// base class part is done.
int TRepSessionExtension::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    if (TRepositObject::countIds(source, copyEngine, a, b, c) != 1) return 0;
    if (copyEngine == nullptr) return 1;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && copyEngine->countIds(reference, nullptr, 1, 0, 0, 0) == 0) return 0;
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && copyEngine->countIds(partition, nullptr, 1, 0, 0, 0) == 0) return 0;
    return 1;
}

int TRepSessionExtension::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepositObject::setIds(copyEngine, flags) != 1) return 0;
    // Only the task's own ids are asked for.
    if ((flags & 0x800) != 0 || copyEngine == nullptr) return 1;
    // A partition's references are not visited here; TExtnPartition::setIds covers them.
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && copyEngine->setIds(reference, flags) == 0) return 0;
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && copyEngine->setIds(partition, flags) == 0) return 0;
    return 1;
}

// Success is 0 and failure -1 here, unlike countIds and setIds, where 1 is success. The first
// failing child ends the walk.
int TRepSessionExtension::assignIds(TCacheManager* cacheManager) {
    if (TRepositObject::assignIds(cacheManager) != 0) return -1;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->assignIds(cacheManager) != 0) return -1;
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr && partition->assignIds(cacheManager) != 0) return -1;
    return 0;
}

void TRepSessionExtension::setShortSkirtsIds() {
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->setShortSkirtsIds();
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr) partition->setShortSkirtsIds();
}

// Reports references that have a connection and match this extension's level. Those marked
// kPartitionOverridable are skipped because each partition reports its own, so a setting that
// partitions may override is not reported from the extension as well.
int TRepSessionExtension::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 0;
    const uint32_t level = getAttrRefLevel();
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getReferenceLevel() == level &&
            (reference->getFlags() & TRepCnxRef::kPartitionOverridable) == 0 &&
            reference->getConnection() != nullptr)
            collector->addChild(reference, kConnectionRefDependency);
    for (TExtnPartition* partition : *m_partitions)
        if (partition != nullptr) partition->getDependents(collector);
    return 1;
}

// ==== extension: identity ====

int TRepSessionExtension::isIdentical(TRepositObject* other, int& identical) {
    // The answer is the return value: 1 when the content matches and 0 when it differs. The
    // identical argument is 1 on every path.
    identical = 1;
    auto* o = dynamic_cast<TRepSessionExtension*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    // Type, subtype, attributes, references and partitions are compared. Names, ids and the other
    // lists do not affect the result.
    if (m_extnType != o->m_extnType || m_extnSubType != o->m_extnSubType) return 0;
    if (!TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot)) return 0;
    // With equal counts it is enough to search in one direction, provided connection numbers do
    // not repeat within a list.
    if (m_cnxRefs->entries() != o->m_cnxRefs->entries()) return 0;
    for (TRepCnxRef* reference : *m_cnxRefs) {
        if (reference == nullptr) continue;
        // Matched by connection number and not by position, so a different order still counts as
        // identical, whereas replaceObject insists on the same order.
        TRepCnxRef* theirs = TRepCnxRef::findCnxRefByCnxNumber(reference, o->m_cnxRefs);
        int same = 1;
        if (theirs == nullptr || !reference->isIdentical(theirs, same)) return 0;
    }
    if (m_partitions->entries() != o->m_partitions->entries()) return 0;
    for (TExtnPartition* partition : *m_partitions) {
        if (partition == nullptr) continue;
        TExtnPartition* theirs = o->getExtnPartition(partition->getPartitionId());
        int same = 1;
        if (theirs == nullptr || !partition->isIdentical(theirs, same)) return 0;
    }
    return 1;
}

// ==== partition: copy and identity ====

void TExtnPartition::setAttributeRoot(TRepObjectAttr* root) {
    // As in the extension, the partition owns its tree, and setting the same one again must not
    // free it.
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

// The extension does the creating, so the partition needs one. The caller owns the result until it
// is appended.
TRepCnxRef* TExtnPartition::createCnxRef() {
    if (!QVASSERT(m_extension != nullptr)) return nullptr;
    TRepCnxRef* reference = m_extension->createCnxRef();
    // This has to follow the extension's createCnxRef, which sets the partition to null.
    if (reference != nullptr) reference->setPartition(this);
    return reference;
}

// Gives the partition its own copies of the extension's references. They are added to whatever the
// list holds, so a second call would add them again. A reference that cannot be copied is skipped
// and the rest continue.
void TExtnPartition::setConnectionRefs() {
    if (!QVASSERT(m_extension != nullptr && m_extension->getCnxRefs() != nullptr)) return;
    for (TRepCnxRef* own : *m_extension->getCnxRefs()) {
        if (own == nullptr) continue;
        auto* copy = dynamic_cast<TRepCnxRef*>(own->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        addCnxRef(copy);
    }
}

// Leaves out unchanged when there is no extension, session or instance, so the caller should give
// it a starting value.
void TExtnPartition::getSessWidgInstanceName(QvUString& out) const {
    if (m_extension == nullptr || m_extension->getSession() == nullptr) return;
    const TSessWidgetInstance* instance =
        m_extension->getSession()->getSessWidgetInstance(m_extension->getSessWidgInstId());
    if (!QVASSERT(instance != nullptr)) return;
    out = instance->getInstanceName();
}

// Copies only the id and the name. The tree, the references and the pointer to the extension
// remain this partition's own.
void TExtnPartition::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TExtnPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_partitionId = o->m_partitionId;
    m_name = o->m_name;
}

// The copy points at the same extension but is not in its list. The caller owns it and decides
// where it is added.
TRepositObject* TExtnPartition::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRuntimeClass* rc = GetRuntimeClass();
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* copy = dynamic_cast<TExtnPartition*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    // Needed before copyObject, whose createCnxRef fails without an extension. A partition that
    // has references but no extension can therefore not be copied.
    copy->m_extension = m_extension;
    copy->m_partitionId = m_partitionId;
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, copy);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, nullptr);
    delete copy;
    return nullptr;
}

// Fills a new partition from the source and returns 1 or 0. References are appended, so the list
// should be empty at the start.
int TExtnPartition::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TExtnPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // The target's extension is kept, because source and target usually belong to different ones,
    // as when an extension copies its partitions.
    TRepSessionExtension* owner = m_extension;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_extension = owner;
    if (o->m_attributeRoot != nullptr) setAttributeRoot(o->m_attributeRoot->copy());
    for (TRepCnxRef* sourceRef : *o->m_cnxRefs) {
        if (sourceRef == nullptr) continue;
        TRepCnxRef* reference = createCnxRef();
        if (reference == nullptr) return 0;
        if (reference->copyObject(sourceRef, flags, copyEngine) != 1) {
            delete reference;
            return 0;
        }
        m_cnxRefs->append(reference);
    }
    return 1;
}

// Replaces values in place and keeps the owner. Unlike copyObject it creates nothing, so both
// partitions must already have the same references in the same order.
int TExtnPartition::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TExtnPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    QVASSERT(o->m_partitionId == m_partitionId);
    QVASSERT(o->m_extension == nullptr || m_extension == nullptr ||
             (o->m_extension->getExtnType() == m_extension->getExtnType() &&
              o->m_extension->getExtnSubType() == m_extension->getExtnSubType()));
    TRepSessionExtension* owner = m_extension;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_extension = owner;
    // Here the source's tree decides: if it has one, this partition must have one to receive the
    // values. If it has none, this partition's tree stays as it is.
    if (o->m_attributeRoot != nullptr) {
        if (!QVASSERT(m_attributeRoot != nullptr)) return 0;
        if (TDeepCopyHelper::replaceAttributes(o->m_attributeRoot, m_attributeRoot) != 1) return 0;
    }
    if (!QVASSERT(o->m_cnxRefs->entries() == m_cnxRefs->entries())) return 0;
    for (size_t i = 0; i < m_cnxRefs->entries(); ++i) {
        TRepCnxRef* own = (*m_cnxRefs)[i];
        TRepCnxRef* theirs = (*o->m_cnxRefs)[i];
        if (!QVASSERT(own != nullptr && theirs != nullptr)) return 0;
        QVASSERT(own->getConnectionNumber() == theirs->getConnectionNumber());
        if (own->replaceObject(theirs, flags, copyEngine) != 1) return 0;
    }
    return 1;
}

void TExtnPartition::changeReposit(TRepositoryBase* repository) {
    TRepositObject::changeReposit(repository);
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr) reference->changeReposit(repository);
}

int TExtnPartition::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    if (TRepositObject::countIds(source, copyEngine, a, b, c) != 1) return 0;
    if (copyEngine == nullptr) return 1;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && copyEngine->countIds(reference, nullptr, 1, 0, 0, 0) == 0) return 0;
    return 1;
}

int TExtnPartition::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepositObject::setIds(copyEngine, flags) != 1) return 0;
    // The same flag as in the extension's setIds ends the work before the references.
    if ((flags & 0x800) != 0 || copyEngine == nullptr) return 1;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && copyEngine->setIds(reference, flags) == 0) return 0;
    return 1;
}

int TExtnPartition::assignIds(TCacheManager* cacheManager) {
    if (TRepositObject::assignIds(cacheManager) != 0) return -1;
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->assignIds(cacheManager) != 0) return -1;
    return 0;
}

// The counterpart of the extension's getDependents: the flag test is reversed, so only references
// that partitions may override are reported here. The level comes from the extension, which
// therefore must be set.
int TExtnPartition::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr && m_extension != nullptr)) return 0;
    const uint32_t level = m_extension->getAttrRefLevel();
    for (TRepCnxRef* reference : *m_cnxRefs)
        if (reference != nullptr && reference->getReferenceLevel() == level &&
            (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 &&
            reference->getConnection() != nullptr)
            collector->addChild(reference, TRepSessionExtension::kConnectionRefDependency);
    return 1;
}

int TExtnPartition::isIdentical(TRepositObject* other, int& identical) {
    identical = 1;
    auto* o = dynamic_cast<TExtnPartition*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    // The partition id is not compared, because the extension's isIdentical has already paired the
    // partitions by id. As there, the return value carries the answer.
    if (!TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot)) return 0;
    if (m_cnxRefs->entries() != o->m_cnxRefs->entries()) return 0;
    for (TRepCnxRef* reference : *m_cnxRefs) {
        if (reference == nullptr) continue;
        TRepCnxRef* theirs = TRepCnxRef::findCnxRefByCnxNumber(reference, o->m_cnxRefs);
        int same = 1;
        if (theirs == nullptr || !reference->isIdentical(theirs, same)) return 0;
    }
    return 1;
}

// ==== extension types and transformation-attribute links ====

int TExtensionType::operator==(const TRepositObject& other) const {
    // Type and subtype identify an entry; the name, description and link value may differ.
    const auto* o = dynamic_cast<const TExtensionType*>(&other);
    return o != nullptr && o->m_extnType == m_extnType && o->m_extnSubType == m_extnSubType ? 1 : 0;
}

void TExtensionType::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TExtensionType*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_extnType = o->m_extnType;
    m_extnSubType = o->m_extnSubType;
    m_name = o->m_name;
    m_description = o->m_description;
    m_linkValue = o->m_linkValue;
}

const QvField<TWidgtExtnAttr> TWidgtExtnAttr::s_fields[] = {
    {1, &TWidgtExtnAttr::m_extnType},
    {2, &TWidgtExtnAttr::m_extnSubType},
    {3, &TWidgtExtnAttr::m_widgetTypeId},
    {4, &TWidgtExtnAttr::m_attributeId},
};

void TWidgtExtnAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgtExtnAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// All four members form the key, so one extension type can be linked to many attributes and widget
// types.
int TWidgtExtnAttr::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgtExtnAttr*>(&other);
    return o != nullptr && o->m_extnType == m_extnType && o->m_extnSubType == m_extnSubType &&
                   o->m_widgetTypeId == m_widgetTypeId && o->m_attributeId == m_attributeId
               ? 1
               : 0;
}

// Sorts by type and subtype only. Links of one extension type stand together but have no order
// among themselves: two that differ only in attribute id are unequal, yet neither is less.
int TWidgtExtnAttr::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgtExtnAttr*>(&other);
    if (o == nullptr) return 0;
    if (m_extnType != o->m_extnType) return m_extnType < o->m_extnType ? 1 : 0;
    return m_extnSubType < o->m_extnSubType ? 1 : 0;
}

void TWidgtExtnAttr::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgtExtnAttr*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_extnType = o->m_extnType;
    m_extnSubType = o->m_extnSubType;
    m_widgetTypeId = o->m_widgetTypeId;
    m_attributeId = o->m_attributeId;
}

// ==== repository services that need the extension classes ====

// Fills the repository's transformation-type links on first use and hands out its own list.
int TRepositoryBase::getWidgetType2Extns(const RWTPtrOrderedVector<TRepWidgetType2Extension>*& out) {
    // Cleared first, so that a caller never sees a stale pointer when the call fails.
    out = nullptr;
    if (!QVASSERT(m_widgetTypeExtensions != nullptr)) return -1;
    // An empty list is taken as not fetched yet, so a repository without any links is asked again
    // on each call.
    if (m_widgetTypeExtensions->isEmpty() && fetchWidgetTypeExtensions(*m_widgetTypeExtensions) != 0)
        return -1;
    // The caller gets the repository's own list, not a copy, and must not delete it or its
    // elements.
    out = m_widgetTypeExtensions;
    return 0;
}

// Finds the shared definition for a type and subtype, the first match in the list, or null. The
// repository keeps ownership, so the pointer is valid only while the definitions list is left in
// place.
TRepSessionExtension* TRepositoryBase::getExtensionObject(unsigned objectType, unsigned objectSubtype) {
    if (!QVASSERT(m_sessionExtensions != nullptr)) return nullptr;
    // An empty answer of the host is asked again on the next call; so is a failed one, emptied
    // rather than kept half filled for good.
    if (m_sessionExtensions->isEmpty() && fetchSessionExtensions(*m_sessionExtensions) != 0)
        m_sessionExtensions->clearAndDestroy();
    for (TRepSessionExtension* definition : *m_sessionExtensions) {
        if (!QVASSERT(definition != nullptr)) continue;
        if (definition->getExtnType() == objectType && definition->getExtnSubType() == objectSubtype)
            return definition;
    }
    return nullptr;
}

// Passes the shared helper the definitions list together with the callback that can fetch it, and
// returns the helper's result unchanged. The three methods below do the same with one more list
// each.
int TRepositoryBase::listExtensionSubTypes(unsigned objectType,
                                           RWTPtrOrderedVector<TExtensionType>& subtypes) {
    return repext::listDefinitions(
        subtypes, m_sessionExtensions,
        [this](RWTPtrOrderedVector<TRepSessionExtension>& list) { return fetchSessionExtensions(list); },
        objectType);
}

// Besides the definitions, the helper gets the links from database types to extensions, and a
// callback that resolves a type and subtype through getExtensionObject.
int TRepositoryBase::listExtensionSubTypesForDbType(int dbType, unsigned extensionType,
                                                    RWTPtrOrderedVector<TExtensionType>& subtypes) {
    return repext::listForDbType(
        subtypes, m_sessionExtensions,
        [this](RWTPtrOrderedVector<TRepSessionExtension>& list) { return fetchSessionExtensions(list); },
        m_extensionSubtypesByDbType,
        [this](RWTPtrOrderedVector<TRepDbtyp2Extension>& list) { return fetchExtensionDbTypes(list); },
        [this](unsigned type, unsigned subtype) -> const TRepSessionExtension* {
            return getExtensionObject(type, subtype);
        },
        static_cast<unsigned>(dbType), extensionType);
}

// The same arrangement with the template links. No extension type is passed, so the template id is
// the only selection given to the helper.
int TRepositoryBase::listExtensionSubTypesForTemplate(unsigned templateId,
                                                      RWTPtrOrderedVector<TExtensionType>& subtypes) {
    return repext::listForTemplate(
        subtypes, m_sessionExtensions,
        [this](RWTPtrOrderedVector<TRepSessionExtension>& list) { return fetchSessionExtensions(list); },
        m_extensionSubtypesByTemplate,
        [this](RWTPtrOrderedVector<TRepTmpl2Extension>& list) { return fetchExtensionTemplates(list); },
        [this](unsigned type, unsigned subtype) -> const TRepSessionExtension* {
            return getExtensionObject(type, subtype);
        },
        templateId);
}

// Uses the same m_widgetTypeExtensions list that getWidgetType2Extns fills and
// isWidgetSessionExtension searches, so the links are held once for both uses.
int TRepositoryBase::listExtensionSubTypesForWidget(unsigned widgetType,
                                                    RWTPtrOrderedVector<TExtensionType>& subtypes) {
    return repext::listForWidget(
        subtypes, m_sessionExtensions,
        [this](RWTPtrOrderedVector<TRepSessionExtension>& list) { return fetchSessionExtensions(list); },
        m_widgetTypeExtensions,
        [this](RWTPtrOrderedVector<TRepWidgetType2Extension>& list) {
            return fetchWidgetTypeExtensions(list);
        },
        [this](unsigned type, unsigned subtype) -> const TRepSessionExtension* {
            return getExtensionObject(type, subtype);
        },
        widgetType);
}
