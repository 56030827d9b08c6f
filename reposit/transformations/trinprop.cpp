/*
 * Archives, copies, compares and exchanges as XML single named values and the list that owns them.
 * The list's bulk operations walk its items and leave the per-item work to the item: status reset,
 * export and deep copy each end in a call on the property. Both classes write their base part
 * first and then a block described by a field table, which reading and writing share. New ids and
 * indexes come from two counters in the list; insert does not move them, so setHighestId and
 * setHighestIndex must bring them level with properties that arrived already numbered.
 */
#include "reposit/transformations/trinprop.h"

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/transformations/widgclassids.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepInitProp, TRepositObject, CLASSID_TRepInitProp)
QV_IMPLEMENT_SERIAL(TRepInitProps, TRepositObject, CLASSID_TRepInitProps)

namespace {

constexpr size_t kPropRoom = 64;

// Vocabulary ids of the INITPROP attributes.
enum : int {
    TRINPROP_ATTR_DESCRIPTION = 45,
    TRINPROP_ATTR_NAME = 165,
    ATTR_USERDEFINED = 349,
    ATTR_VALUE = 351
};

}  // namespace

// ---- TRepInitProp ----

TRepInitProp::TRepInitProp(uint32_t index, const QvUString& name, const QvUString& value)
    : m_index(index), m_name(name), m_value(value) {}

// One table drives both serialize and deserialize, so a number here ties a stored value to its
// member. Each edit flag has its own number, 7 plus its position: flag 4 is stored under 11. A
// change of kEditFlagCount needs matching rows here.
const QvField<TRepInitProp> TRepInitProp::s_fields[] = {
    {0, &TRepInitProp::m_propId},
    {1, &TRepInitProp::m_index},
    {2, &TRepInitProp::m_name},
    {3, &TRepInitProp::m_value},
    {4, &TRepInitProp::m_description},
    {5, &TRepInitProp::m_builtIn},
    {6, &TRepInitProp::m_propKind},
    qvItem<&TRepInitProp::m_editFlags, 0>(7),
    qvItem<&TRepInitProp::m_editFlags, 1>(8),
    qvItem<&TRepInitProp::m_editFlags, 2>(9),
    qvItem<&TRepInitProp::m_editFlags, 3>(10),
    qvItem<&TRepInitProp::m_editFlags, 4>(11),
};

void TRepInitProp::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepInitProp::deserialize(QvArchive& ar, TObject*) {
    // The base part was written before the block, so it must be read back first.
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Compares ids and nothing else: two properties that still have the default id 0 are equal here
// whatever their names and values.
int TRepInitProp::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepInitProp*>(&other);
    return o != nullptr && other.IsKindOf(QV_RUNTIME_CLASS(TRepInitProp)) && o->m_propId == m_propId ? 1 : 0;
}

int TRepInitProp::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepInitProp*>(&other);
    return o != nullptr && other.IsKindOf(QV_RUNTIME_CLASS(TRepInitProp)) && m_index < o->m_index ? 1 : 0;
}

void TRepInitProp::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepInitProp*>(source);
    // Tested before the base copy, so a source of another class leaves this object unchanged.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_propId = o->m_propId;
    m_index = o->m_index;
    m_name = o->m_name;
    m_value = o->m_value;
    m_description = o->m_description;
    m_builtIn = o->m_builtIn;
    m_propKind = o->m_propKind;
    for (int i = 0; i < kEditFlagCount; ++i) m_editFlags[i] = o->m_editFlags[i];
}

void TRepInitProp::clearEditFlags() {
    for (int& flag : m_editFlags) flag = 0;
}

// The property stays in its list even when deleted; only its flags change, and the lookups by id
// and index still find it.
void TRepInitProp::clearPropStatus() {
    setModified(0);
    setNew(0);
    if (isDeleted()) setSaved(1);
}

int TRepInitProp::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode child = parent->addChild(TElement(QvUString(u"INITPROP"), nullptr));
    // The list's export passes null here because it has no use for the new element.
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(QvUString(u"NAME"), m_name);
    child.setAttribute(QvUString(u"VALUE"), m_value);
    child.setAttribute(QvUString(u"DESCRIPTION"), m_description);
    // The mark is written inverted and constructUsing inverts it back: 0 gives YES, any other
    // value gives NO, and a false USERDEFINED is read as 1.
    child.setAttribute(QvUString(u"USERDEFINED"), QvUString(m_builtIn == 0 ? u"YES" : u"NO"));
    return 0;
}

// An attribute that is absent leaves its member as it was. Neither id nor index is read, so a
// default-constructed property comes out with both 0; it needs an id before TRepInitProps::insert,
// which would refuse a second property with id 0.
int TRepInitProp::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case TRINPROP_ATTR_NAME:
                m_name = reader.getValue();
                break;
            case ATTR_VALUE:
                m_value = reader.getValue();
                break;
            case TRINPROP_ATTR_DESCRIPTION:
                m_description = reader.getValue();
                break;
            case ATTR_USERDEFINED:
                m_builtIn = reader.getBoolValue() ? 0 : 1;
                break;
            default:
                break;
        }
    }
    return 1;
}

// ---- TRepInitProps ----

TRepInitProps::TRepInitProps() : m_props(new (std::nothrow) TRepInitPropList(kPropRoom)) {
    // A failed allocation leaves a live object with a null list, which is why the methods below
    // test m_props before they walk it.
    QVASSERT(m_props != nullptr);
}

TRepInitProps::~TRepInitProps() {
    // The list holds plain pointers, so the properties must be destroyed before the list itself
    // goes.
    if (m_props != nullptr) m_props->clearAndDestroy();
    delete m_props;
}

int TRepInitProps::length() const {
    if (!QVASSERT(m_props != nullptr)) return 0;
    return static_cast<int>(m_props->entries());
}

int TRepInitProps::insert(TRepInitProp* prop) {
    if (!QVASSERT(m_props != nullptr) || !QVASSERT(prop != nullptr)) return 0;
    // findById sees deleted properties too, so the id of a deleted one cannot be taken again while
    // it is listed. copyObject and the archive reader append directly and skip this test.
    if (findById(prop->m_propId) != nullptr) return 0;
    m_props->append(prop);
    return 1;
}

// Deleted properties are passed over, so a name can be deleted and added again and the lookup
// gives the live one.
TRepInitProp* TRepInitProps::findByName(const QvUString& name) const {
    if (!QVASSERT(m_props != nullptr)) return nullptr;
    for (TRepInitProp* prop : *m_props)
        if (!prop->isDeleted() && prop->m_name.compareIgnoreCase(name) == 0) return prop;
    return nullptr;
}

TRepInitProp* TRepInitProps::findByName(const QvUString* name) const {
    if (!QVASSERT(name != nullptr)) return nullptr;
    return findByName(*name);
}

TRepInitProp* TRepInitProps::findByIndex(uint32_t index) const {
    if (!QVASSERT(m_props != nullptr)) return nullptr;
    for (TRepInitProp* prop : *m_props)
        if (prop->m_index == index) return prop;
    return nullptr;
}

TRepInitProp* TRepInitProps::findById(uint32_t id) const {
    if (!QVASSERT(m_props != nullptr)) return nullptr;
    for (TRepInitProp* prop : *m_props)
        if (prop->m_propId == id) return prop;
    return nullptr;
}

// The counter can rise but not fall. With an empty list and a counter of 0, n = 20 makes
// getNextIndex return 21, the first index above the built-in range; a listed index of 25 would
// make it 26.
void TRepInitProps::setHighestIndex(uint32_t n) {
    if (!QVASSERT(m_props != nullptr)) return;
    if (n > m_highestIndex) m_highestIndex = n;
    for (const TRepInitProp* prop : *m_props)
        if (prop->m_index > m_highestIndex) m_highestIndex = prop->m_index;
}

// Works like setHighestIndex; n = 0 just raises the counter to the largest id listed.
void TRepInitProps::setHighestId(uint32_t n) {
    if (!QVASSERT(m_props != nullptr)) return;
    if (n > m_highestId) m_highestId = n;
    for (const TRepInitProp* prop : *m_props)
        if (prop->m_propId > m_highestId) m_highestId = prop->m_propId;
}

void TRepInitProps::clearStatusFlags() {
    if (!QVASSERT(m_props != nullptr)) return;
    clearStatus();
    for (TRepInitProp* prop : *m_props) prop->clearPropStatus();
}

TRepInitProps* TRepInitProps::copy() {
    TRepositObject* made = createDeepCopy(0, nullptr);
    auto* props = dynamic_cast<TRepInitProps*>(made);
    // A result of another class is deleted here, since the caller gets null and could not free it.
    if (props == nullptr) delete made;
    return props;
}

void TRepInitProps::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepInitProps*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    // The counters are copied but the list pointer is not: sharing it would make two objects
    // destroy the same properties.
    m_highestIndex = o->m_highestIndex;
    m_highestId = o->m_highestId;
}

int TRepInitProps::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepInitProps*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    if (!QVASSERT(m_props != nullptr && from->m_props != nullptr)) return 0;
    // The copies go behind whatever this list already holds. One that cannot be made is reported
    // and left out, and the result is still 1.
    for (TRepInitProp* prop : *from->m_props) {
        TRepositObject* made = prop->createDeepCopy(flags, copyEngine);
        auto* copy = dynamic_cast<TRepInitProp*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            continue;
        }
        m_props->append(copy);
    }
    return 1;
}

int TRepInitProps::replaceObject(TRepositObject* source, uint32_t, TDeepCopy*) {
    auto* from = dynamic_cast<TRepInitProps*>(source);
    // The test against itself matters: clearing the list below would otherwise destroy the
    // properties about to be copied.
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (!QVASSERT(m_props != nullptr && from->m_props != nullptr)) return 0;
    bitwiseCopy(source);
    // Pointers to this list's earlier properties are invalid from here on.
    m_props->clearAndDestroy();
    for (TRepInitProp* prop : *from->m_props) {
        if (prop == nullptr) continue;
        TRepositObject* made = prop->createDeepCopy(0, nullptr);
        auto* copy = dynamic_cast<TRepInitProp*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            continue;
        }
        m_props->append(copy);
    }
    return 1;
}

int TRepInitProps::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode*) {
    // A null list counts as nothing to write, not as a failure. When a property fails, the
    // elements written before it stay under parent.
    if (m_props == nullptr) return 0;
    for (TRepInitProp* prop : *m_props)
        if (!prop->isDeleted() && prop->exportXMLNode(parent, context, nullptr) != 0) return -1;
    return 0;
}

// The order of the arguments matters: {A=1} against {a=1, B=2} gives 1, the reverse gives 0
// because B has no match. Deleted properties of first are not skipped and need a match as well.
int TRepInitProps::areInitPropsIdentical(const TRepInitProps* first, const TRepInitProps* second) {
    if (first == second) return 1;
    if (first == nullptr || second == nullptr) return 0;
    if (!QVASSERT(first->m_props != nullptr && second->m_props != nullptr)) return 0;
    for (const TRepInitProp* prop : *first->m_props) {
        const TRepInitProp* match = second->findByName(prop->m_name);
        if (match == nullptr || match->m_value != prop->m_value) return 0;
    }
    return 1;
}

RWTValOrderedVector<TRepInitProp*> TRepInitProps::takeAll() {
    RWTValOrderedVector<TRepInitProp*> all(m_props != nullptr ? m_props->entries() : 0);
    if (m_props == nullptr) return all;
    for (TRepInitProp* prop : *m_props) all.append(prop);
    // Empties the list without destroying the properties, so the destructor will not free what the
    // caller now owns. The counters stay, and later ids continue after the ones taken out.
    m_props->clear();
    return all;
}

// The property list: read elements are appended to what the list holds.
struct TRepInitProps::Archive {
    static void writeProps(QvArchive& ar, const TRepInitProps& obj, short tag) {
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(obj.m_props->entries()));
        for (const TRepInitProp* prop : *obj.m_props) ar.writeArrayElement(prop);
        ar.writeArrayEnd(handle);
    }
    static void readProps(QvArchive& ar, TRepInitProps& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        // The constructor normally made the list; this covers the case where its allocation
        // failed.
        if (obj.m_props == nullptr) obj.m_props = new TRepInitPropList(n);
        // Stops at the first archive failure; an element that comes back null is skipped.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (TRepInitProp* prop = ar.readOwnedObject<TRepInitProp>(TRepInitProp::staticRuntimeClass()))
                obj.m_props->append(prop);
    }
    // Tells a missing list from an empty one: writeProps goes through the pointer and must not run
    // when it is null.
    static bool noProps(const TRepInitProps& obj) { return obj.m_props == nullptr; }
    static constexpr QvFieldOps<TRepInitProps> props{&writeProps, &readProps, &noProps};
};

// The counters are stored beside the list and are not worked out again from the properties after
// reading.
const QvField<TRepInitProps> TRepInitProps::s_fields[] = {
    {0, &TRepInitProps::Archive::props, qvIfNotEmpty},
    {1, &TRepInitProps::m_highestIndex},
    {2, &TRepInitProps::m_highestId},
};

void TRepInitProps::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepInitProps::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
