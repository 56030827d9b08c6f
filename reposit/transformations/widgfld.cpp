/*
 * Implements the ports of a widget, their attribute values and the view of a port that the
 * expression library reads. The parent widget supplies attribute definitions with a type and a
 * default, while a port's own TWidgetFieldAttr records override them, so a lookup tries the port's
 * list first and the definition second. The typed getters and setters meet in iGetAttribute and
 * iSetAttribute, which validate against the definition. Definitions, groups, sibling order and
 * error texts are reached through m_parentWidget, so it must be set before they are used. Copying
 * and replacing run the table-field part first and the override list after it.
 */
#include "reposit/transformations/widgfld.h"

#include <memory>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgclassids.h"

QV_IMPLEMENT_SERIAL(TWidgetFieldAttrDef, TRepositObject, CLASSID_TWidgetFieldAttrDef)
QV_IMPLEMENT_SERIAL(TWidgetFieldAttr, TRepositObject, CLASSID_TWidgetFieldAttr)
QV_IMPLEMENT_SERIAL(TWidgetField, TTableField, CLASSID_TWidgetField)

namespace {

enum : int {
    MSG_UNKNOWN_ATTR_ID = 51397,
    MSG_UNKNOWN_ATTR_NAME = 51398,
    MSG_WRONG_ATTR_TYPE = 51401,
    WIDGFLD_MSG_UNKNOWN_DATATYPE = 51272,
    WIDGFLD_MSG_TYPE_FIXES_VALUES = 51456,
};

// The widget's list may hold ports and other objects' records: only the same class compares.
template <class T>
const T* widgfldSameClass(const TRepositObject& other, const TRepositObject& self) {
    // A null return makes both == and < answer 0 in the callers, so records of unrelated classes
    // are neither equal nor ordered.
    if (!other.IsInstanceOf(self.GetRuntimeClass())) return nullptr;
    return dynamic_cast<const T*>(&other);
}

// Archive ops of an owned, sorted list held by pointer: written when the list exists; read
// into the list (created with room for the count when missing), each element claimed.
template <class E, auto M>
struct SortedListOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    // Dereferences the list without a test, so it depends on isEmpty having filtered out a null
    // one through qvIfNotEmpty. A list that exists with no elements is still written, with a count
    // of 0.
    static void write(QvArchive& ar, const T& obj, short tag) {
        const RWTPtrSortedVector<E>* list = obj.*M;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list->entries()));
        for (const E* e : *list) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    // Elements go through insert, so the list is sorted by the element's own order whatever order
    // the archive holds. An existing list is added to, not emptied first.
    static void read(QvArchive& ar, T& obj) {
        RWTPtrSortedVector<E>*& list = obj.*M;
        const unsigned int n = ar.readArrayCount();
        if (list == nullptr) list = new RWTPtrSortedVector<E>(n);
        // The failure test stops the loop early when the archive breaks off before the announced
        // count is reached.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (E* e = ar.readOwnedObject<E>(E::staticRuntimeClass())) list->insert(e);
    }
    // Tests for a missing list, not for a list without elements.
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// Returns the text by value. The temporary lives until the end of the full expression, which is
// why callers can pass its c_str() straight into QvUString::format.
QvUString fmtMsg(int n) {
    return qvGetMsg(n);
}

}  // namespace

// ---- attribute definitions ----

const QvField<TWidgetFieldAttrDef> TWidgetFieldAttrDef::s_fields[] = {
    {1, &TWidgetFieldAttrDef::m_attrId},      {2, &TWidgetFieldAttrDef::m_attrDatatype},
    {3, &TWidgetFieldAttrDef::m_attrType},    {4, &TWidgetFieldAttrDef::m_name},
    {5, &TWidgetFieldAttrDef::m_description}, {6, &TWidgetFieldAttrDef::m_defaultValue},
    {7, &TWidgetFieldAttrDef::m_order},
};

// The base part goes first and the tagged block second; deserialize must read them in the same
// order.
void TWidgetFieldAttrDef::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock<TWidgetFieldAttrDef>(ar, *this, s_fields);
}

void TWidgetFieldAttrDef::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock<TWidgetFieldAttrDef>(ar, *this, s_fields);
}

// Identity is the attribute id alone: two definitions with id 5 are equal even if their names or
// defaults differ. The < below uses the same key, so sorting and equality agree.
int TWidgetFieldAttrDef::operator==(const TRepositObject& other) const {
    const auto* o = widgfldSameClass<TWidgetFieldAttrDef>(other, *this);
    return o != nullptr && o->m_attrId == m_attrId ? 1 : 0;
}

int TWidgetFieldAttrDef::operator<(const TRepositObject& other) const {
    const auto* o = widgfldSameClass<TWidgetFieldAttrDef>(other, *this);
    return o != nullptr && m_attrId < o->m_attrId ? 1 : 0;
}

// Refuses a source of another class and a copy onto itself, leaving this object as it was.
void TWidgetFieldAttrDef::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgetFieldAttrDef*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base keeps this object's own SDK wrapper
}

// The class and self checks come before the base copy, so a refused source changes nothing here.
// The result is reduced to 1 for success and 0 for failure.
int TWidgetFieldAttrDef::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetFieldAttrDef*>(source) != nullptr && source != this)) return 0;
    return TRepositObject::copyObject(source, flags, copyEngine) ? 1 : 0;
}

int TWidgetFieldAttrDef::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetFieldAttrDef*>(source) != nullptr && source != this)) return 0;
    return TRepositObject::replaceObject(source, flags, copyEngine) ? 1 : 0;
}

// ---- port attribute values ----

const QvField<TWidgetFieldAttr> TWidgetFieldAttr::s_fields[] = {
    {1, &TWidgetFieldAttr::m_widgetType},  {2, &TWidgetFieldAttr::m_widgetId},
    {3, &TWidgetFieldAttr::m_attrId},      {4, &TWidgetFieldAttr::m_fieldId},
    {5, &TWidgetFieldAttr::m_extraId},     {6, &TWidgetFieldAttr::m_value},
    {7, &TWidgetFieldAttr::m_valueOrigin},
};

void TWidgetFieldAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock<TWidgetFieldAttr>(ar, *this, s_fields);
}

void TWidgetFieldAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock<TWidgetFieldAttr>(ar, *this, s_fields);
}

// Compares the attribute id only, not the owning port or the value. That is enough inside one
// port's list, where the id tells the overrides apart.
int TWidgetFieldAttr::operator==(const TRepositObject& other) const {
    const auto* o = widgfldSameClass<TWidgetFieldAttr>(other, *this);
    return o != nullptr && o->m_attrId == m_attrId ? 1 : 0;
}

// This order decides where insert places a value in a port's sorted list, so m_attrId must be set
// before insertion and must not change while the value is in the list.
int TWidgetFieldAttr::operator<(const TRepositObject& other) const {
    const auto* o = widgfldSameClass<TWidgetFieldAttr>(other, *this);
    return o != nullptr && m_attrId < o->m_attrId ? 1 : 0;
}

void TWidgetFieldAttr::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgetFieldAttr*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;
}

// Returns 0 without touching this value when the source is of another class or is this very
// object.
int TWidgetFieldAttr::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetFieldAttr*>(source) != nullptr && source != this)) return 0;
    return TRepositObject::copyObject(source, flags, copyEngine) ? 1 : 0;
}

int TWidgetFieldAttr::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TWidgetFieldAttr*>(source) != nullptr && source != this)) return 0;
    return TRepositObject::replaceObject(source, flags, copyEngine) ? 1 : 0;
}

// ---- ports ----

const QvField<TWidgetField> TWidgetField::s_fields[] = {
    {0, &TWidgetField::m_portOrder},
    {2, &TWidgetField::m_refSourceFieldId},
    qvRef<&TWidgetField::m_parentWidget>(3, qvIfNotEmpty),
    QvField<TWidgetField>(4, &SortedListOps<TTableFieldAttr, &TWidgetField::m_fieldAttrs>::ops, qvIfNotEmpty),
    QvField<TWidgetField>(5, &SortedListOps<TWidgetFieldAttr, &TWidgetField::m_widgetFieldAttrs>::ops,
                          qvIfNotEmpty),
};

// A new port has no direction and no input group. The group setters later add direction bits to
// m_portType, and iGetInputGroup reads a group id of 0 as no group.
TWidgetField::TWidgetField() {
    m_fieldKind = KIND_PORT;
    m_portType = 0;
    m_groupId = 0;
}

// The port owns both lists and their elements, so the elements are destroyed before the vectors
// that hold them.
TWidgetField::~TWidgetField() {
    deleteFieldAttrs();
    if (m_widgetFieldAttrs) m_widgetFieldAttrs->clearAndDestroy();
    delete m_widgetFieldAttrs;
}

void TWidgetField::serialize(QvArchive& ar) const {
    TTableField::serialize(ar);
    qvWriteBlock<TWidgetField>(ar, *this, s_fields);
}

void TWidgetField::deserialize(QvArchive& ar, TObject*) {
    TTableField::deserialize(ar, nullptr);
    qvReadBlock<TWidgetField>(ar, *this, s_fields);
}

// Needs the same field id, table id and port order, so a port that was moved within its widget no
// longer equals its earlier copy.
int TWidgetField::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetField*>(&other);
    return o != nullptr && o->m_fieldId == m_fieldId && o->m_tableId == m_tableId &&
                   o->m_portOrder == m_portOrder
               ? 1
               : 0;
}

// Sorts by table id, then by port order: table 3 with order 9 comes before table 4 with order 1.
// The field id takes no part.
int TWidgetField::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TWidgetField*>(&other);
    if (o == nullptr) return 0;
    if (m_tableId != o->m_tableId) return m_tableId < o->m_tableId ? 1 : 0;
    return m_portOrder < o->m_portOrder ? 1 : 0;
}

// Copies the plain members and leaves m_widgetFieldAttrs out. Each port destroys its own list, so
// sharing the pointer would free it twice; copyObject clones the values instead.
void TWidgetField::assignOwnMembers(const TWidgetField& o) {
    m_portOrder = o.m_portOrder;
    m_refSourceFieldId = o.m_refSourceFieldId;
    m_parentWidget = o.m_parentWidget;
}

void TWidgetField::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgetField*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TTableField::bitwiseCopy(source);
    assignOwnMembers(*o);
}

// Meant for a fresh port, whose attribute lists are still missing or empty. Returns 0 as soon as
// the table-field copy or the cloning of the overrides fails.
int TWidgetField::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TWidgetField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    QVASSERT(m_fieldAttrs == nullptr || m_fieldAttrs->entries() == 0);
    QVASSERT(m_widgetFieldAttrs == nullptr || m_widgetFieldAttrs->entries() == 0);
    // The table-field copy takes the members and clones the table-field attributes.
    if (TTableField::copyObject(source, flags, copyEngine) == 0) return 0;
    // A source without overrides leaves this port without a new list, which getFieldAttr treats
    // the same as an empty one.
    if (from->m_widgetFieldAttrs != nullptr && from->m_widgetFieldAttrs->entries() > 0) {
        createWidgetFieldAttrs();
        if (!QVASSERT(copyWidgetFieldAttrs(from->m_widgetFieldAttrs, m_widgetFieldAttrs, flags, copyEngine) ==
                      1))
            return 0;
    }
    return 1;
}

// Takes over the source's content while the port stays in its widget. What must survive is read
// first, the table-field replace runs next, then the saved members go back and the overrides are
// merged by id. The port must already have a parent widget.
int TWidgetField::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TWidgetField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    TRepWidget* owner = m_parentWidget;
    if (!QVASSERT(owner != nullptr)) return 0;

    // Values bound to this transformation's own source survive the replacement.
    bool keepRef = false, keepProp = false;
    // These tests read the port's type before the replace can change it. In widgclassids.h types
    // 14 and 55 belong to TNormalWidget and TXMLDSQWidget. With flags 0, a generated-key port of
    // such a widget keeps its source reference but takes the new m_kindFlags; with flags 0x1000000
    // it keeps both. Bit 0x2 switches this whole block off.
    if (owner->isGeneratedDSQ() && !(flags & 0x2u) && owner->m_assocSourceId != 0) {
        keepRef = true;
        const uint32_t type = owner->getObjectType();
        if (type == 14 || type == 55) {
            if (!(m_portType & PORT_GENERATED_KEY))
                keepProp = true;
            else if (flags & 0x1000000u)
                keepProp = true;
        }
    }
    // A lookup bound to a source keeps m_kindFlags whatever the flags say, but not the source
    // field reference.
    if (owner->getObjectType() == TRepWidget::WIDGET_LOOKUP && owner->m_assocSourceId != 0) keepProp = true;
    // Saved ahead of the table-field replace, so the old values can be put back whatever that call
    // writes.
    const uint32_t refSourceFieldId = m_refSourceFieldId, fieldProp = m_kindFlags;

    // The table-field replace would drop this port's attributes when the source has none: this
    // port keeps them, so the list is held aside meanwhile.
    TTableFieldAttrList* ownAttrs = nullptr;
    if (from->m_fieldAttrs == nullptr || from->m_fieldAttrs->entries() == 0) {
        ownAttrs = m_fieldAttrs;
        m_fieldAttrs = nullptr;
        QVASSERT(ownAttrs == nullptr || ownAttrs->entries() == 0);
    }
    const int replaced = TTableField::replaceObject(source, flags, copyEngine);
    // Done before the result is tested, so the list held aside returns to the port even when the
    // replace fails. A list created in the meantime is destroyed first.
    if (ownAttrs != nullptr) {
        deleteFieldAttrs();
        m_fieldAttrs = ownAttrs;
    }
    // The port stays in its own transformation, whose id the table-field part kept.
    m_parentWidget = owner;
    if (replaced == 0) return 0;
    if (keepRef) m_refSourceFieldId = refSourceFieldId;
    if (keepProp) m_kindFlags = fieldProp;

    if (from->m_widgetFieldAttrs != nullptr && from->m_widgetFieldAttrs->entries() > 0) {
        createWidgetFieldAttrs();
        if (replaceWidgetFieldAttrs(from->m_widgetFieldAttrs, m_widgetFieldAttrs, flags, copyEngine) == 0)
            return 0;
    } else {
        QVASSERT(m_widgetFieldAttrs == nullptr || m_widgetFieldAttrs->entries() == 0);
    }
    return 1;
}

// Makes target hold the same attribute ids as source, reusing existing objects where an id
// matches. With target ids 1 and 2 and source ids 2 and 3, the object for 2 is kept and refilled,
// 3 is cloned, and 1 is destroyed when old goes out of scope. Returning 0 midway leaves in target
// just the values handled so far.
int TWidgetField::replaceWidgetFieldAttrs(const TWidgetFieldAttrList* source, TWidgetFieldAttrList* target,
                                          uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return 0;
    // The old overrides, matched by attribute id in one pass each way.
    std::vector<std::unique_ptr<TWidgetFieldAttr>> old;
    std::unordered_map<uint32_t, size_t> byId;
    for (TWidgetFieldAttr* attr : *target) {
        // With a repeated id, emplace keeps the first index; the later object stays in old and is
        // destroyed with it.
        byId.emplace(attr->m_attrId, old.size());
        old.emplace_back(attr);
    }
    // Empties the vector without destroying the elements, which old owns by now.
    target->clear();
    for (const TWidgetFieldAttr* value : *source) {
        std::unique_ptr<TWidgetFieldAttr> attr;
        auto hit = byId.find(value->m_attrId);
        // A slot already moved from is empty, so a second source value with the same id gets a
        // clone of its own.
        if (hit != byId.end() && old[hit->second]) {
            attr = std::move(old[hit->second]);
        } else {
            attr.reset(dynamic_cast<TWidgetFieldAttr*>(
                const_cast<TWidgetFieldAttr*>(value)->createDeepCopy(flags, copyEngine)));
            if (!attr) return 0;
        }
        // Runs for reused and cloned values alike. Ownership passes to target only after it
        // succeeds; until then the unique_ptr frees the value on an early return.
        if (attr->replaceObject(const_cast<TWidgetFieldAttr*>(value), flags, copyEngine) == 0) return 0;
        target->insert(attr.release());
    }
    return 1;
}

// Clones each value into an empty target, so the two ports share no attribute objects. A non-empty
// target is refused, since nothing here matches ids as replaceWidgetFieldAttrs does.
int TWidgetField::copyWidgetFieldAttrs(const TWidgetFieldAttrList* source, TWidgetFieldAttrList* target,
                                       uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && target != nullptr && target->entries() == 0)) return 0;
    for (const TWidgetFieldAttr* value : *source) {
        auto* copy = dynamic_cast<TWidgetFieldAttr*>(
            const_cast<TWidgetFieldAttr*>(value)->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(copy != nullptr)) return 0;
        target->insert(copy);
    }
    return 1;
}

// Returns the next port in the parent's list, or null past the end. With an index the caller's
// counter is advanced first: in a list of three, 1 becomes 2 and gives the last port, then 2
// becomes 3 and gives null. Without one, the port looks up its own position. Deleted ports are
// returned too, unlike in resolveWidgetCall.
TTableField* TWidgetField::getSibling(unsigned* index) const {
    if (!QVASSERT(m_parentWidget != nullptr && m_parentWidget->getPorts() != nullptr)) return nullptr;
    const TWidgetFieldList& ports = *m_parentWidget->getPorts();
    size_t next;
    if (index != nullptr) {
        next = ++*index;
    } else {
        const int own = getFieldIndex();
        if (own < 0) return nullptr;
        next = static_cast<size_t>(own) + 1;
    }
    return next < ports.entries() ? ports[next] : nullptr;
}

int TWidgetField::getFieldIndex() const {
    if (!QVASSERT(m_parentWidget != nullptr && m_parentWidget->getPorts() != nullptr)) return -1;
    const size_t i = m_parentWidget->getPorts()->index(this);
    // RW_NPOS is tested before the cast, so a missing port gives -1 and not a narrowed position.
    return i == RW_NPOS ? -1 : static_cast<int>(i);
}

// Stores nothing: the order of ports lives in the parent's list, where getSibling reads it.
void TWidgetField::setSibling(TTableField* sibling) {
    QVASSERT(m_parentWidget != nullptr && m_parentWidget->getPorts() != nullptr);
    QVASSERT(sibling != nullptr);
}

TRepTable* TWidgetField::getParentTable() const {
    return m_parentWidget;
}

// Null detaches the port. A table that is not a widget trips the assertion and also leaves the
// port without a parent.
void TWidgetField::setParentTable(TRepTable* table) {
    auto* widget = dynamic_cast<TRepWidget*>(table);
    QVASSERT(table == nullptr || widget != nullptr);
    m_parentWidget = widget;
}

// Keeps a list that already exists, so it can be called before each use.
void TWidgetField::createFieldAttrs() {
    if (m_fieldAttrs == nullptr) m_fieldAttrs = new TTableFieldAttrList(64);
}

// Resetting the pointer lets createFieldAttrs build a new list and makes a second call harmless.
void TWidgetField::deleteFieldAttrs() {
    if (m_fieldAttrs) m_fieldAttrs->clearAndDestroy();
    delete m_fieldAttrs;
    m_fieldAttrs = nullptr;
}

void TWidgetField::createWidgetFieldAttrs() {
    if (m_widgetFieldAttrs == nullptr) m_widgetFieldAttrs = new TWidgetFieldAttrList(64);
}

// Stamps the ids of the widget and the port into the attribute records, which hold copies of them.
// It has to run again once either id changes, or the records keep naming the old owner.
void TWidgetField::assignFieldIdToAttrs() {
    // A port without lists returns here, before a parent is required.
    if (m_fieldAttrs == nullptr && m_widgetFieldAttrs == nullptr) return;
    if (!QVASSERT(m_parentWidget != nullptr)) return;
    const uint32_t type = m_parentWidget->getObjectType(), id = m_parentWidget->getObjectId();
    if (m_fieldAttrs)
        for (TTableFieldAttr* attr : *m_fieldAttrs) {
            attr->m_ownerKind = type;
            attr->m_ownerTableId = id;
            attr->m_ownerFieldId = m_fieldId;
        }
    if (m_widgetFieldAttrs)
        for (TWidgetFieldAttr* attr : *m_widgetFieldAttrs) {
            attr->m_widgetType = type;
            attr->m_widgetId = id;
            attr->m_fieldId = m_fieldId;
        }
}

// Adds port order and port type to the table-field comparison. The picture text counts only when
// compareFormat is nonzero, and then without regard to case. Attribute overrides and the source
// field reference are not compared here.
int TWidgetField::isIdenticalTo(const TTableField* other, int compareFormat) const {
    if (other == nullptr || TTableField::isIdenticalTo(other, compareFormat) == 0) return 0;
    const auto* o = dynamic_cast<const TWidgetField*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (m_portOrder != o->m_portOrder || m_portType != o->m_portType) return 0;
    if (compareFormat != 0 && !m_pictureText.equalsIgnoreCase(o->m_pictureText)) return 0;
    return 1;
}

// Yields no table for a port: out is cleared and -1 returned whatever the arguments are.
int TWidgetField::iGetPKTable(const QvUString&, const QvUString&, TCacheManager*, TRepTable*& out) {
    out = nullptr;
    return -1;
}

// Errors are recorded on the parent widget, which is why const methods can report them.
void TWidgetField::ownerError(const QvUString& text) const {
    if (QVASSERT(m_parentWidget != nullptr)) m_parentWidget->setError(text);
}

// Resolves the type name before touching a member, then sets the new values, lets the type check
// or adjust them, and marks the table as changed only when everything passed. Returns 0 or -1.
int TWidgetField::iSetDataType(const QvUString& typeName, unsigned precision, int scale) {
    if (!QVASSERT(m_parentWidget != nullptr)) return -1;
    const int oldType = m_dataType, oldPrecision = m_precision, oldScale = m_scale;
    const uint32_t oldCType = m_cDataType;
    // Returns -1 itself, so a failed check can undo and report in one statement.
    auto restore = [&] {
        m_dataType = oldType;
        m_cDataType = oldCType;
        m_precision = oldPrecision;
        m_scale = oldScale;
        return -1;
    };
    int code = 0;
    if (PRTSGetDataType(code, typeName) != 0) {
        ownerError(QvUString::format(fmtMsg(WIDGFLD_MSG_UNKNOWN_DATATYPE).c_str(), typeName.c_str()));
        return -1;
    }
    int dataType = code;
    // The widget mapping is optional: when it fails, dataType is set back to the code found by
    // name.
    if (PRTSGetWidgetDataType(code, dataType) != 0) dataType = code;
    m_dataType = dataType;
    m_nativeType = 0;
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, oldPrecision, 0, 1);
    m_scale = scale;
    m_precision = static_cast<int>(precision);
    // The new type, scale and precision are already in the port's members when these checks are
    // called on it.
    if (canChangePrecision(m_precision) == 0 || canChangeScale(scale) == 0) return restore();
    // A type with a fixed scale may replace the requested one. If 4 was asked and the type keeps
    // 0, m_scale ends at 0, the call still returns 0, and the difference is reported below.
    // Precision is handled alike.
    if (PRTSIsFlagSet(m_dataType, PRTS_FIXED_SCALE) && PRTSGetScale(m_dataType, m_scale) != 0)
        return restore();
    if (PRTSIsFlagSet(m_dataType, PRTS_FIXED_PRECISION) && PRTSGetPrecision(m_dataType, m_precision) != 0)
        return restore();
    markTableChanged();
    // The caller asked for other values than the type keeps: the host hears what was kept.
    if ((m_precision != static_cast<int>(precision) || m_scale != scale) &&
        m_parentWidget->getRepository() != nullptr)
        m_parentWidget->getRepository()->reportMessage(0, 0, WIDGFLD_MSG_TYPE_FIXES_VALUES, m_name.c_str(),
                                                       typeName.c_str(), m_precision, m_scale, precision,
                                                       scale);
    return 0;
}

// ---- port attributes ----

TWidgetFieldAttr* TWidgetField::getFieldAttr(uint32_t attrId) const {
    if (m_widgetFieldAttrs == nullptr) return nullptr;
    for (TWidgetFieldAttr* attr : *m_widgetFieldAttrs)
        if (attr->m_attrId == attrId) return attr;
    return nullptr;
}

// Takes ownership: the list destroys the record along with the port. Ids are not checked for
// duplicates, so callers look first, as upsertWidgetFieldAttr does.
void TWidgetField::addFieldAttribute(TWidgetFieldAttr* attr) {
    if (!QVASSERT(attr != nullptr)) return;
    createWidgetFieldAttrs();
    m_widgetFieldAttrs->insert(attr);
}

// Changes the existing override in place or creates one. An existing record keeps its
// m_valueOrigin, which is why iSetAttribute sets it afterwards.
void TWidgetField::upsertWidgetFieldAttr(uint32_t attrId, const QvUString& value) {
    if (TWidgetFieldAttr* attr = getFieldAttr(attrId)) {
        attr->m_value = value;
        return;
    }
    auto* attr = new TWidgetFieldAttr;
    if (m_parentWidget) {
        attr->m_widgetType = m_parentWidget->getObjectType();
        attr->m_widgetId = m_parentWidget->getObjectId();
    }
    // Set before the record is added, because the sorted list places it by this id.
    attr->m_attrId = attrId;
    attr->m_fieldId = m_fieldId;
    attr->m_extraId = 0;
    attr->m_value = value;
    attr->m_valueOrigin = TWidgetFieldAttr::ORIGIN_PORT;
    addFieldAttribute(attr);
}

// Returns -1 when there is no override to remove. The record must leave the list before it is
// deleted, or the port would destroy it again.
int TWidgetField::removeWidgetFieldAttr(uint32_t attrId) {
    TWidgetFieldAttr* attr = getFieldAttr(attrId);
    if (attr == nullptr) return -1;
    m_widgetFieldAttrs->remove(attr);
    delete attr;
    return 0;
}

// The port's own value wins and is returned even if the widget has no definition for the id. A
// definition is required only when the default is needed.
QvUString TWidgetField::getWidgetFieldAttrValue(uint32_t attrId) const {
    if (const TWidgetFieldAttr* attr = getFieldAttr(attrId)) return attr->m_value;
    const TWidgetFieldAttrDef* def = m_parentWidget ? m_parentWidget->getFieldAttrDefn(attrId) : nullptr;
    if (!QVASSERT(def != nullptr)) return QvUString();
    return def->m_defaultValue;
}

// Goes through the definition to turn the name into an id, so an undefined name fails even if the
// port holds overrides.
QvUString TWidgetField::getWidgetFieldAttrValueByName(const QvUString& name) const {
    const TWidgetFieldAttrDef* def = m_parentWidget ? m_parentWidget->getFieldAttrDefnByName(name) : nullptr;
    if (!QVASSERT(def != nullptr)) return QvUString();
    return getWidgetFieldAttrValue(def->m_attrId);
}

// Appends one new record per definition to out, creating the list if null. With definitions 1, 2
// and 3 and an override for 2, the caller gets three records, the second copied from the port and
// the others marked ORIGIN_DEFAULT. Overrides without a definition do not appear. The records are
// copies, so changing them leaves the port as it was.
void TWidgetField::getWidgetFieldAttrs(RWTPtrOrderedVector<TWidgetFieldAttr>*& out) const {
    if (out == nullptr) out = new RWTPtrOrderedVector<TWidgetFieldAttr>(64);
    if (!QVASSERT(m_parentWidget != nullptr) || m_parentWidget->getFieldAttrDefs() == nullptr) return;
    for (const TWidgetFieldAttrDef* def : *m_parentWidget->getFieldAttrDefs()) {
        auto* record = new TWidgetFieldAttr;
        if (const TWidgetFieldAttr* own = getFieldAttr(def->m_attrId)) {
            *record = *own;
        } else {
            record->m_widgetType = m_parentWidget->getObjectType();
            record->m_widgetId = m_parentWidget->getObjectId();
            record->m_attrId = def->m_attrId;
            record->m_fieldId = m_fieldId;
            record->m_value = def->m_defaultValue;
            record->m_valueOrigin = TWidgetFieldAttr::ORIGIN_DEFAULT;
        }
        out->append(record);
    }
}

// On an unknown name the error goes to the parent widget and attrId keeps its old value.
int TWidgetField::iGetFieldAttrIdFromName(const QvUString& name, uint32_t& attrId) {
    const TWidgetFieldAttrDef* def = m_parentWidget ? m_parentWidget->getFieldAttrDefnByName(name) : nullptr;
    if (def == nullptr) {
        ownerError(QvUString::format(fmtMsg(MSG_UNKNOWN_ATTR_NAME).c_str(), name.c_str()));
        return -1;
    }
    attrId = def->m_attrId;
    return 0;
}

// The gate for typed access: the id must be defined and its type must match exactly, so a numeric
// attribute cannot be read as a string. Either failure sets an error on the widget and returns
// null.
const TWidgetFieldAttrDef* TWidgetField::iGetValidatedFieldAttrDef(uint32_t attrId,
                                                                   uint32_t expectedType) const {
    if (!QVASSERT(m_parentWidget != nullptr)) return nullptr;
    const TWidgetFieldAttrDef* def = m_parentWidget->getFieldAttrDefn(attrId);
    if (def == nullptr) {
        ownerError(QvUString::format(fmtMsg(MSG_UNKNOWN_ATTR_ID).c_str(), static_cast<int>(attrId)));
        return nullptr;
    }
    if (def->m_attrType != expectedType) {
        ownerError(fmtMsg(MSG_WRONG_ATTR_TYPE));
        return nullptr;
    }
    return def;
}

// Reads the override or else the default, both as text. On -1, value is untouched.
int TWidgetField::iGetAttribute(uint32_t attrId, uint32_t expectedType, QvUString& value) const {
    const TWidgetFieldAttrDef* def = iGetValidatedFieldAttrDef(attrId, expectedType);
    if (def == nullptr) return -1;
    const TWidgetFieldAttr* own = getFieldAttr(attrId);
    value = own ? own->m_value : def->m_defaultValue;
    return 0;
}

// Keeps an override only while its value differs from the default. The comparison is on text: with
// default "10", setting the integer 10 drops the override, while with default "010" it stores one
// holding "10".
int TWidgetField::iSetAttribute(uint32_t attrId, uint32_t expectedType, const QvUString& value) {
    const TWidgetFieldAttrDef* def = iGetValidatedFieldAttrDef(attrId, expectedType);
    if (def == nullptr) return -1;
    if (value.compare(def->m_defaultValue) != 0) {
        upsertWidgetFieldAttr(attrId, value);
        // The upsert has just ensured that the record exists, so the lookup cannot give null here.
        getFieldAttr(attrId)->m_valueOrigin = TWidgetFieldAttr::ORIGIN_PORT;
    } else {
        // A value back at the default needs no override; having none already is the same end.
        (void)removeWidgetFieldAttr(attrId);
    }
    markTableChanged();
    return 0;
}

int TWidgetField::iGetAttributeString(uint32_t attrId, QvUString& value) {
    return iGetAttribute(attrId, TWidgetFieldAttrDef::TYPE_STRING, value);
}

// Numbers are stored as text and converted on reading; value is written only after the type check
// has passed.
int TWidgetField::iGetAttributeInt(uint32_t attrId, int& value) {
    QvUString text;
    if (iGetAttribute(attrId, TWidgetFieldAttrDef::TYPE_NUMERIC, text) != 0) return -1;
    value = qvUToI(text.c_str());
    return 0;
}

int TWidgetField::iGetAttributeBool(uint32_t attrId, int& value) {
    QvUString text;
    if (iGetAttribute(attrId, TWidgetFieldAttrDef::TYPE_BOOLEAN, text) != 0) return -1;
    if (text.compare(QvUString(u"1")) == 0)
        value = 1;
    else if (text.compare(QvUString(u"0")) == 0)
        value = 0;
    return 0;
}

int TWidgetField::iSetAttributeString(uint32_t attrId, const QvUString& value) {
    return iSetAttribute(attrId, TWidgetFieldAttrDef::TYPE_STRING, value);
}

// The decimal text made here is what iSetAttribute compares with the default.
int TWidgetField::iSetAttributeInt(uint32_t attrId, int value) {
    return iSetAttribute(attrId, TWidgetFieldAttrDef::TYPE_NUMERIC, QvUString::format(u"%d", value));
}

// Nonzero input is stored as "1", so 5 and 1 give the same text and compare alike with the
// default.
int TWidgetField::iSetAttributeBool(uint32_t attrId, int value) {
    return iSetAttribute(attrId, TWidgetFieldAttrDef::TYPE_BOOLEAN, QvUString(value ? u"1" : u"0"));
}

// ---- groups ----

int TWidgetField::iSetInputGroup(TTableGroup* group) {
    if (group == nullptr || m_parentWidget == nullptr || group->getTable() != m_parentWidget ||
        !group->isInputGroup())
        return -1;
    // The bit is added with an OR, so a port that already has the output bit becomes input and
    // output. A refused group leaves both members as they were.
    m_groupId = group->getId();
    m_portType |= PORT_INPUT;
    markTableChanged();
    return 0;
}

// The group must belong to this port's widget, because only its id is kept and later looked up
// there. The output group has its own member, so a port can be in one input group and one output
// group at once.
int TWidgetField::iSetOutputGroup(TTableGroup* group) {
    if (group == nullptr || m_parentWidget == nullptr || group->getTable() != m_parentWidget ||
        !group->isOutputGroup())
        return -1;
    m_outputGroupId = group->getId();
    m_portType |= PORT_OUTPUT;
    markTableChanged();
    return 0;
}

// Returns -1 with group null for a port without a parent, a group id of 0, or an id the widget no
// longer resolves.
int TWidgetField::iGetInputGroup(TTableGroup*& group) const {
    group = nullptr;
    if (m_parentWidget == nullptr || m_groupId == 0) return -1;
    group = m_parentWidget->getGroup(m_groupId);
    return group ? 0 : -1;
}

int TWidgetField::iGetOutputGroup(TTableGroup*& group) const {
    group = nullptr;
    if (m_parentWidget == nullptr || m_outputGroupId == 0) return -1;
    group = m_parentWidget->getGroup(m_outputGroupId);
    return group ? 0 : -1;
}

// ---- metadata for the expression library ----

int TTblfldMetaData::getCDataTypeV() const {
    // Without a field the assertion reports it and 0 is returned, as in the scale and argument
    // type getters.
    return QVASSERT(m_field != nullptr) ? static_cast<int>(m_field->m_cDataType) : 0;
}

int TTblfldMetaData::getLengthV() const {
    // An override of 0 counts as a length; only a negative one falls through to the field's
    // precision. With precision 10, an override of 0 gives 0 and -1 gives 10.
    if (m_lengthOverride >= 0) return m_lengthOverride;
    return QVASSERT(m_field != nullptr) ? m_field->m_precision : 0;
}

int TTblfldMetaData::getScaleV() const {
    return QVASSERT(m_field != nullptr) ? m_field->m_scale : 0;
}

// Passes the port type on unchanged, so resolveWidgetCall can compare an argument that is a port
// with the port it is bound to.
int TTblfldMetaData::getArgTypeV() const {
    return QVASSERT(m_field != nullptr) ? m_field->m_portType : 0;
}
