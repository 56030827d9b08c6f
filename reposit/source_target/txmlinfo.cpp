/*
 * Keeps a list of typed text entries, each with a kind, a namespace and a text, and carries it
 * through the archive, object copies and XML. Export writes one element per entry under a common
 * parent element, leaving out the legacy kind; import rebuilds entries from child elements, or
 * from text attributes on the element itself. The container owns its entries and one attached
 * object, so copying duplicates entries instead of sharing pointers. Its methods rely on the list
 * existing, which the constructor and deserialize ensure. A final check reads the entries to tell
 * whether they describe the current version.
 */
#include "reposit/source_target/txmlinfo.h"

#include <algorithm>
#include <memory>

#include "reposit/import/txmlupgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TXMLMetaInfo, TRepositObject, CLASSID_TXMLMetaInfo)
QV_IMPLEMENT_SERIAL(TRepXMLInfo, TRepositObject, CLASSID_TRepXMLInfo)

namespace {

constexpr size_t kTxmlinfoEntryCapacity = 10;
// Import recognises the element by this id while export writes it by name, so the two have to stay
// in step.
constexpr int kElementXmlText = 124;
constexpr const QvUChar* kXmlInfo = u"XMLINFO";
constexpr const QvUChar* kXmlText = u"XMLTEXT";
constexpr const QvUChar* kType = u"TYPE";
constexpr const QvUChar* kNamespace = u"NAMESPACE";
constexpr const QvUChar* kTxmlinfoText = u"TEXT";

}  // namespace

// ==== TXMLMetaInfo ====

const QvField<TXMLMetaInfo> TXMLMetaInfo::s_fields[] = {
    {0, &TXMLMetaInfo::m_kind},
    {1, &TXMLMetaInfo::m_namespace},
    {2, &TXMLMetaInfo::m_text},
};

void TXMLMetaInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    // Writing and reading both go through s_fields, so a member added to the class is saved only
    // once it has an entry there.
    qvWriteBlock(ar, *this, s_fields);
}

void TXMLMetaInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

// The text is left out of the comparison: two entries with the same kind and namespace are equal
// even when their texts differ.
int TXMLMetaInfo::operator==(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TXMLMetaInfo*>(&other);
    return o != nullptr && other.IsInstanceOf(GetRuntimeClass()) && o->m_kind == m_kind &&
                   o->m_namespace == m_namespace
               ? 1
               : 0;
}

void TXMLMetaInfo::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TXMLMetaInfo*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_kind = o->m_kind;
    m_namespace = o->m_namespace;
    m_text = o->m_text;
}

// ==== TRepXMLInfo ====

const QvField<TRepXMLInfo> TRepXMLInfo::s_fields[] = {
    {0, &TRepXMLInfo::m_linkValue},
    qvField<&TRepXMLInfo::m_metaInfos>(1, qvIfNotEmpty),
    qvField<&TRepXMLInfo::m_attached>(2, qvIfNotEmpty),
};

TRepXMLInfo::TRepXMLInfo() {
    // The list has to exist before reset, which empties it.
    m_metaInfos = new RWTPtrOrderedVector<TXMLMetaInfo>(kTxmlinfoEntryCapacity);
    TRepXMLInfo::reset();
}

TRepXMLInfo::~TRepXMLInfo() {
    // The vector holds plain pointers, so its entries must be destroyed before the vector itself
    // is deleted.
    if (m_metaInfos != nullptr) m_metaInfos->clearAndDestroy();
    delete m_metaInfos;
    delete m_attached;
}

// Empties the list but keeps the vector, so m_metaInfos stays usable; the attached object is
// deleted.
void TRepXMLInfo::reset() {
    m_linkValue = 0;
    if (QVASSERT(m_metaInfos != nullptr)) m_metaInfos->clearAndDestroy();
    setAttached(nullptr);
}

// Takes ownership of the object and deletes the previous one. Without the test for the same
// pointer, setting the current object again would delete it and then store it.
void TRepXMLInfo::setAttached(TRepositObject* object) {
    if (object == m_attached) return;
    delete m_attached;
    m_attached = object;
}

void TRepXMLInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepXMLInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
    // The list is never null afterwards, whatever the block held.
    if (m_metaInfos == nullptr) m_metaInfos = new RWTPtrOrderedVector<TXMLMetaInfo>(kTxmlinfoEntryCapacity);
}

void TRepXMLInfo::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TRepXMLInfo*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    // Only the plain value is copied. Copying the list or attached pointer would make two objects
    // delete the same memory; entries are duplicated by copyObject and replaceObject.
    m_linkValue = o->m_linkValue;
}

// Returns a new entry that the caller must own, or null; a copy that fails halfway is freed by the
// unique_ptr.
TXMLMetaInfo* TRepXMLInfo::copyEntry(TXMLMetaInfo* from, uint32_t flags, TDeepCopy* copyEngine) {
    std::unique_ptr<TXMLMetaInfo> entry(
        dynamic_cast<TXMLMetaInfo*>(TXMLMetaInfo::staticRuntimeClass()->CreateObject()));
    if (!QVASSERT(entry != nullptr)) return nullptr;
    if (entry->copyObject(from, flags, copyEngine) == 0) return nullptr;
    return entry.release();
}

int TRepXMLInfo::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* src = dynamic_cast<TRepXMLInfo*>(source);
    if (!QVASSERT(src != nullptr && src != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    if (!QVASSERT(src->m_metaInfos != nullptr && m_metaInfos != nullptr)) return 0;
    // Copies are appended to whatever the list already holds, so the result matches the source
    // only if this list was empty before.
    for (TXMLMetaInfo* from : *src->m_metaInfos) {
        TXMLMetaInfo* entry = copyEntry(from, flags, copyEngine);
        if (entry == nullptr) return 0;
        m_metaInfos->append(entry);
    }
    return 1;
}

int TRepXMLInfo::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* src = dynamic_cast<TRepXMLInfo*>(source);
    if (!QVASSERT(src != nullptr && src != this)) return 0;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    if (!QVASSERT(src->m_metaInfos != nullptr && m_metaInfos != nullptr)) return 0;
    RWTPtrOrderedVector<TXMLMetaInfo>& own = *m_metaInfos;
    const RWTPtrOrderedVector<TXMLMetaInfo>& from = *src->m_metaInfos;
    // Entries present on both sides are replaced in place and keep their objects; then the lengths
    // are evened out. With three own entries and two in the source, two are replaced and the third
    // is deleted; with one and three, one is replaced and two are copied.
    const size_t common = std::min(own.entries(), from.entries());
    for (size_t i = 0; i < common; ++i)
        if (own[i]->replaceObject(from[i], flags, copyEngine) == 0) return 0;
    for (size_t i = common; i < from.entries(); ++i) {
        TXMLMetaInfo* entry = copyEntry(from[i], flags, copyEngine);
        if (entry == nullptr) return 0;
        own.append(entry);
    }
    while (own.entries() > from.entries()) delete own.removeAt(own.entries() - 1);
    return 1;
}

int TRepXMLInfo::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode info = parent->addChild(TElement(QvUString(kXmlInfo), nullptr));
    if (newNode != nullptr) *newNode = info;
    if (!QVASSERT(m_metaInfos != nullptr)) return 0;
    for (const TXMLMetaInfo* entry : *m_metaInfos) {
        // Legacy entries are not exported, so a list of nothing else yields an element without
        // children.
        if (entry->m_kind == TXMLMetaInfo::KIND_LEGACY) continue;
        TXMLNode text = info.addChild(TElement(QvUString(kXmlText), nullptr));
        text.setAttribute(QvUString(kType), xmlInfoTypeToText(static_cast<int>(entry->m_kind)));
        if (!entry->m_namespace.isEmpty()) text.setAttribute(QvUString(kNamespace), entry->m_namespace);
        text.setAttribute(QvUString(kTxmlinfoText), entry->m_text);
    }
    return 0;
}

// Handles text given directly as attributes of the element. Each matching attribute becomes an
// entry with only its text set; other attributes are ignored.
int TRepXMLInfo::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr) || !QVASSERT(m_metaInfos != nullptr)) return 1;
    const int textId = getAttributeIdByName(QvUString(kTxmlinfoText));
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() != textId) continue;
        auto* entry = new TXMLMetaInfo;
        entry->m_text = reader.getValue();
        m_metaInfos->append(entry);
    }
    return 1;
}

// Returns null for any other element. The returned entry already belongs to the list, so the
// caller must not delete it.
TRepositObject* TRepXMLInfo::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr) || context->getElementId() != kElementXmlText) return nullptr;
    if (!QVASSERT(m_metaInfos != nullptr)) return nullptr;
    auto* entry = new TXMLMetaInfo;
    entry->m_kind = static_cast<uint32_t>(xmlInfoTypeFromText(context->getAttrValue(QvUString(kType))));
    entry->m_namespace = context->getAttrValue(QvUString(kNamespace));
    entry->m_text = context->getAttrValue(QvUString(kTxmlinfoText));
    m_metaInfos->append(entry);
    return entry;
}

int TRepXMLInfo::isCurrentVersion() const {
    if (!QVASSERT(m_metaInfos != nullptr)) return 0;
    // If there are several adapter entries the last one counts. The order of the kinds does not
    // matter, but all three must be present.
    const TXMLMetaInfo* adapter = nullptr;
    bool table = false, schema = false;
    for (const TXMLMetaInfo* entry : *m_metaInfos) {
        if (!QVASSERT(entry != nullptr)) continue;
        if (entry->m_kind == TXMLMetaInfo::KIND_ADAPTER) adapter = entry;
        if (entry->m_kind == TXMLMetaInfo::KIND_TABLE) table = true;
        if (entry->m_kind == TXMLMetaInfo::KIND_SCHEMA) schema = true;
    }
    if (adapter == nullptr || !table || !schema) return 0;
    // The closing quote is part of the search, so a longer version number that merely begins with
    // the current one does not match.
    const QvUString wanted =
        QvUString(u"version=\"") + QvUString(TXMLDefines::VALUE_CURRENT_VERSION) + QvUString(u"\"");
    return adapter->m_text.find(wanted) != QvUString::npos ? 1 : 0;
}
