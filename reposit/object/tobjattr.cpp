/*
 * Holds attribute trees whose nodes link to a first child and a next sibling, plus the
 * allowed-value entries and value rows used with them. Copied nodes share one reference-counted
 * body until edit() splits it, and TAttrTreeRef shares whole trees through a process-wide table
 * until a holder asks to change one. Values come in through iSetAttribute, which turns YES/NO,
 * display text and passwords into their stored form, and go out through iGetAttribute, which turns
 * them back. Copying, freeing, comparing and searching keep their pending nodes in lists, so a
 * deep tree does not use up the call stack.
 */
#include "reposit/object/tobjattr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/object/objclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reppasswd.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepObjectAttr, TRepositObject, CLASSID_TRepObjectAttr)
QV_IMPLEMENT_SERIAL(TAttrValue, TRepositObject, CLASSID_TAttrValue)
QV_IMPLEMENT_SERIAL(TRepMultivaluedAttr, TRepositObject, CLASSID_TRepMultivaluedAttr)

namespace {

// Vocabulary ids of the attributes this file writes.
constexpr unsigned kXmlAttrName = 165;   // "NAME"
constexpr unsigned kXmlAttrValue = 351;  // "VALUE"

// Messages of the checked setters and getters.
constexpr int kTobjattrMsgEmptyName = 51236;
constexpr int kMsgNoSuchName = 51237;
// The two ByName messages are formatted with the attribute's name, the two ById messages with its
// id and then its name; doesDataTypeMatch depends on that argument order.
constexpr int kMsgTextFromNumberByName = 51302;
constexpr int kMsgNumberFromTextByName = 51303;
constexpr int kTobjattrMsgBadValue = 51305;
constexpr int kMsgNoSuchId = 51332;
constexpr int kMsgDuplicateAllowedValue = 58063;
constexpr int kMsgTextFromNumberById = 51333;
constexpr int kMsgNumberFromTextById = 51334;

constexpr size_t kTobjattrInitialListCapacity = 64;
constexpr size_t kCopiedValueListCapacity = 2;
constexpr size_t kReadValueListCapacity = 5;

// Shown in place of a password value that was refused.
const QvUChar* const kTobjattrHiddenValue = u"********";

// These numbers identify the fields inside an archive, so one in use must keep its meaning or
// older data loads into the wrong field. The five check states take 14 to 18 as
// TAG_CHECK_STATE_FIRST plus the index.
enum : short {
    TOBJATTR_TAG_OBJECT_TYPE = 1,
    TAG_ATTR_ID = 2,
    TAG_SIBLING_ID = 3,
    TAG_CHILD_ID = 4,
    TAG_ATTR_TYPE = 5,
    TAG_DATA_TYPE = 6,
    TOBJATTR_TAG_VALUE = 7,
    TAG_PREV_VALUE = 8,
    TOBJATTR_TAG_NAME = 9,
    TAG_COMMENTS = 10,
    TAG_SCOPE = 11,
    TAG_OVERRIDE_SCOPE = 12,
    TOBJATTR_TAG_VALID = 13,
    TAG_CHECK_STATE_FIRST = 14,  // 14-18
    TAG_USED = 19,
    TAG_MIN_VALUE = 21,
    TAG_MAX_VALUE = 22,
    TAG_NEXT = 23,
    TAG_CHILD = 24,
    TAG_SUBTYPE = 25,
    TOBJATTR_TAG_GROUP_ID = 26,
    TAG_MULTI_VALUES = 27,
    TAG_REF_LEVEL = 28,
    TAG_AUX = 29,
    TOBJATTR_TAG_FLAGS = 30,
    TAG_VAR_PREFIX = 31,
    TOBJATTR_TAG_VERSION = 32,
    TAG_GROUP_INFO = 33,
    TAG_CATEGORIES = 34,
};

// The wide parameter takes both unsigned entry indexes and signed table values: an index of
// 4000000000 gives "4000000000" and not a negative number.
QvUString tobjattrDecimal(long long v) {
    return QvUString(std::to_string(v).c_str());
}

QvUString tobjattrMessage(int number) {
    return qvGetMsg(number);
}

// Pre-order walk over a tree from start: a node, its child chain, then its next sibling. visit
// returns 1 to go on below and after the node, 0 to skip what hangs off it, -1 to stop.
template <class Visit>
void walkPreOrder(TRepObjectAttr* start, Visit visit) {
    if (start == nullptr) return;
    std::vector<TRepObjectAttr*> pending{start};
    while (!pending.empty()) {
        TRepObjectAttr* node = pending.back();
        pending.pop_back();
        // The links of the node are read after this call, so visit may change the node but must
        // not free it.
        const int r = visit(node);
        if (r < 0) return;
        // Skipping drops the node's later siblings along with its children, because both hang off
        // the node in this structure.
        if (r == 0) continue;
        // The sibling goes in first so that the child comes out first. For a node A with child B
        // and sibling C, the visits run A, B, C.
        if (node->getNext()) pending.push_back(node->getNext());
        if (node->getChild()) pending.push_back(node->getChild());
    }
}

// Frees the entries, then the list, and sets the caller's own pointer to null, so a second call
// does nothing.
void deleteValueList(TRepMultiValueList*& list) {
    if (list == nullptr) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

TRepMultiValueList* copyValueList(const TRepMultiValueList& source) {
    auto* list = new (std::nothrow) TRepMultiValueList(kCopiedValueListCapacity);
    if (!QVASSERT(list != nullptr)) return nullptr;
    for (const TRepMultivaluedAttr* entry : source) {
        // Null entries are left out, so the copy can be shorter than the source. The entries keep
        // their own index, which therefore need not equal their position in the copy.
        if (!QVASSERT(entry != nullptr)) continue;
        TRepMultivaluedAttr* copy = entry->copy();
        if (QVASSERT(copy != nullptr)) list->append(copy);
    }
    return list;
}

}  // namespace

// ---- TRepMultivaluedAttr ----

namespace {
enum : short { TAG_MV_VALUE = 1, TAG_MV_INDEX = 2 };
}

// Two entries are equal when their indexes are, whatever their texts say. The index is what an
// attribute stores as its value, the text is just how it is shown.
int TRepMultivaluedAttr::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepMultivaluedAttr*>(&other);
    return o != nullptr && o->m_index == m_index ? 1 : 0;
}

int TRepMultivaluedAttr::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepMultivaluedAttr*>(&other);
    return o != nullptr && m_index < o->m_index ? 1 : 0;
}

// Builds the new entry through the class registry and then assigns the fields. The caller owns the
// result; null means the class could not be found or built.
TRepMultivaluedAttr* TRepMultivaluedAttr::copy() const {
    TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(CLASSID_TRepMultivaluedAttr);
    TObject* created = rtClass ? rtClass->CreateObject() : nullptr;
    auto* entry = dynamic_cast<TRepMultivaluedAttr*>(created);
    if (!QVASSERT(entry != nullptr)) {
        // created may be an object of some other class, which the cast turned into null; deleting
        // a null pointer is harmless too.
        delete created;
        return nullptr;
    }
    *entry = *this;  // the new entry keeps its own SDK wrapper
    return entry;
}

// Writes the entry's text as NAME and leaves the index out, since addMultiValue numbers entries
// again by position on reading. The order of the exported elements therefore carries the stored
// numbers. Returns 0, or -1 without a usable parent.
int TRepMultivaluedAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode child = parent->addChild(TElement(QvUString(u"MULTIVALUEATTRIBUTE"), nullptr));
    child.setAttribute(kXmlAttrName, m_value);
    if (newNode) *newNode = child;
    return 0;
}

// Reads the text from NAME and refuses it when parent already lists the same one. Returns 1, or 0
// with error set to 1; error is not touched on success, so the caller has to clear it beforehand.
int TRepMultivaluedAttr::readPluginElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                           TRepositObject* parent, zostream* log, int& error) {
    m_repository = repository;
    if (attributes) {
        for (const TXMLAttribute* attribute : *attributes) {
            TXmlImpAttribute reader(attribute);
            if (reader.getAttributeID() == static_cast<int>(kXmlAttrName)) m_value = reader.getValue();
        }
    }
    auto* owner = dynamic_cast<TRepObjectAttr*>(parent);
    // Without an attribute as parent, or before that attribute has a list, there is nothing to
    // clash with.
    if (!owner || !owner->getMultiValues()) return 1;
    for (const TRepMultivaluedAttr* entry : *owner->getMultiValues()) {
        // The test ignores case because setMultiValueAttribute does as well: of "High" and "HIGH"
        // the second could never be chosen by text. This entry must not be in the list yet, or it
        // would clash with itself.
        if (entry && entry->m_value.equalsIgnoreCase(m_value)) {
            error = 1;
            if (log) {
                QvUString text;
                text.sprint(tobjattrMessage(kMsgDuplicateAllowedValue), m_value.c_str(),
                            owner->getAttrName().c_str());
                *log << text;
                endl(*log);
            }
            return 0;
        }
    }
    return 1;
}

const QvField<TRepMultivaluedAttr> TRepMultivaluedAttr::s_fields[] = {
    {TAG_MV_VALUE, &TRepMultivaluedAttr::m_value},
    {TAG_MV_INDEX, &TRepMultivaluedAttr::m_index},
};

// The base part comes first and this class's block second; deserialize has to read them in the
// same order.
void TRepMultivaluedAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepMultivaluedAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- TRepObjectAttr: life cycle ----

TRepObjectAttr::TRepObjectAttr() {
    // reset() frees whatever the links and the value list point to, so those members must already
    // be null when the constructor body starts.
    reset();
}

// Copies the whole structure under and after the node: the body is shared, the value list is
// duplicated, and copyLinks then rebuilds children and later siblings.
TRepObjectAttr::TRepObjectAttr(const TRepObjectAttr& other) : TRepositObject(other) {
    copyFields(other);
    if (other.m_multiValues) m_multiValues = copyValueList(*other.m_multiValues);
    copyLinks(other, *this);
}

TRepObjectAttr& TRepObjectAttr::operator=(const TRepObjectAttr& other) {
    if (this == &other) return *this;
    // Copy first: other may hang below this node and go with the old tree.
    TRepObjectAttr source(other);
    // This leaves the links and the value list null, ready to take over those of the temporary
    // copy without a leak.
    destroyOwned();
    TRepositObject::operator=(source);
    copyFields(source);
    m_multiValues = source.m_multiValues;
    m_next = source.m_next;
    m_child = source.m_child;
    // Ownership has moved to this node. With the pointers left in place, the temporary's
    // destructor would free the tree just taken over.
    source.m_multiValues = nullptr;
    source.m_next = source.m_child = nullptr;
    return *this;
}

TRepObjectAttr::~TRepObjectAttr() {
    destroyOwned();
}

void TRepObjectAttr::destroyOwned() {
    deleteValueList(m_multiValues);
    // Trees from host rows can be deep: every node below is unlinked and freed from a list
    // rather than by nested destructors.
    std::vector<TRepObjectAttr*> pending;
    if (m_child) pending.push_back(m_child);
    if (m_next) pending.push_back(m_next);
    // The links are cut before anything is freed, so the node never points at a deleted child or
    // sibling.
    m_child = m_next = nullptr;
    while (!pending.empty()) {
        TRepObjectAttr* node = pending.back();
        pending.pop_back();
        if (node->m_child) pending.push_back(node->m_child);
        if (node->m_next) pending.push_back(node->m_next);
        // Deleting the node runs destroyOwned again; with its links cut it finds just its value
        // list to free, and the destructors do not nest.
        node->m_child = node->m_next = nullptr;
        delete node;
    }
}

// The owned tree goes first, so the two flag walks at the end touch this node alone. Assigning
// FL_APPLICABLE outright also drops other flags such as FL_EXTENSION.
void TRepObjectAttr::reset() {
    destroyOwned();
    m_body = defaultBody();
    m_overrideScope = 0;
    m_unwritten = 0;
    m_flags = FL_APPLICABLE;
    clearValidFlags();
    clearUsedFlag();
}

// One body serves every node that has been reset, which spares an allocation per node. The static
// reference keeps its count above one while a node holds it, so edit() makes a copy and the
// defaults stay unchanged.
const std::shared_ptr<TRepObjectAttr::Body>& TRepObjectAttr::defaultBody() {
    static const std::shared_ptr<Body> body = std::make_shared<Body>();
    return body;
}

// Gives a body that this node alone holds, copying it first when anyone else has a reference. The
// result must not be kept across a copy of the node, because the copy shares that same body and
// would see later writes.
TRepObjectAttr::Body& TRepObjectAttr::edit() {
    // References held by defaultBody() and by the slots of madeSlot count too: a body held by one
    // node and one slot has a count of 2 and is copied.
    if (m_body.use_count() != 1) {
        m_body = std::make_shared<Body>(*m_body);
    } else {
        // Another node may just have let go of this body: its last reads come before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *m_body;
}

// Remembers that writing one field of the body from gave the body made. Holding both as shared
// pointers keeps their addresses from being reused and their counts above one while a node has
// them, so edit() does not alter a remembered body in place.
struct TRepObjectAttr::MadeBody {
    std::shared_ptr<Body> from;
    std::shared_ptr<Body> made;
    size_t field = 0;
};

// Enough for the writes of a few objects of each kind an import builds in turn, and little held
// once it is done.
static constexpr size_t kMadeBodies = 256;

// Finds the one slot for a body and field in this thread's table. Different keys can land on the
// same slot, where the newer entry replaces the older, so a reader has to check what the slot
// holds.
TRepObjectAttr::MadeBody& TRepObjectAttr::madeSlot(const Body* from, size_t field) {
    // On the heap, made on first use: a thread's static storage comes out of its stack.
    thread_local std::unique_ptr<std::array<MadeBody, kMadeBodies>> bodies;
    if (!bodies) bodies = std::make_unique<std::array<MadeBody, kMadeBodies>>();
    // By what the body is, not where it lies, so that a run shares what the one before it did.
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(from->objectType)) << 40) ^
                 (static_cast<uint64_t>(from->objectSubType) << 52) ^
                 (static_cast<uint64_t>(from->attrId) << 8) ^ field;
    // The remainder by 256 keeps the low eight bits, where the shifted type, subtype and id
    // contribute nothing. These steps bring the high bits down, so that attributes differing just
    // in attrId can get different slots.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return (*bodies)[static_cast<size_t>(h % kMadeBodies)];
}

// Returns the body made earlier by writing field on this same body, or null. The pointer leads
// into the slot and may change with the next noteMade on this thread, so use it at once.
const std::shared_ptr<TRepObjectAttr::Body>* TRepObjectAttr::madeFrom(size_t field) const {
    const MadeBody& slot = madeSlot(m_body.get(), field);
    // The hash picks a slot but proves nothing, so the body's identity and the field are both
    // compared.
    return slot.from == m_body && slot.field == field ? &slot.made : nullptr;
}

// Must run while m_body is still the body from before the write, since that is what gets recorded
// as the starting point.
void TRepObjectAttr::noteMade(size_t field, const std::shared_ptr<Body>& made) const {
    MadeBody& slot = madeSlot(m_body.get(), field);
    slot.from = m_body;
    slot.made = made;
    slot.field = field;
}

void TRepObjectAttr::storeValue(const QvUString& text) {
    // Taken as a copy because the first put() may replace the body that holds this string. With
    // "1" stored, storing "0" leaves prevValue "1" and value "0".
    const QvUString held = m_body->value;
    put(&Body::prevValue, held);
    put(&Body::value, text);
}

// Copies what belongs to the node itself, the body by sharing it. The value list and the links are
// owned pointers and are left to the callers, which duplicate or move them.
void TRepObjectAttr::copyFields(const TRepObjectAttr& o) {
    m_body = o.m_body;
    m_overrideScope = o.m_overrideScope;
    m_partitionId = o.m_partitionId;
    m_hidden = o.m_hidden;
    m_valid = o.m_valid;
    for (int i = 0; i < 5; ++i) m_checkStates[i] = o.m_checkStates[i];
    m_used = o.m_used;
    m_unwritten = o.m_unwritten;
    m_flags = o.m_flags;
}

// Copies one node with its value list but without links; copyLinks adds those. Null when there is
// no memory for the node.
TRepObjectAttr* TRepObjectAttr::copyNode(const TRepObjectAttr& source) {
    auto* node = new (std::nothrow) TRepObjectAttr;
    if (!QVASSERT(node != nullptr)) return nullptr;
    node->TRepositObject::operator=(source);  // keeps the new node's own SDK wrapper
    node->copyFields(source);
    if (source.m_multiValues) node->m_multiValues = copyValueList(*source.m_multiValues);
    return node;
}

// Copies everything below and after source onto target. Target's links must be null on entry,
// since they are overwritten and not freed.
void TRepObjectAttr::copyLinks(const TRepObjectAttr& source, TRepObjectAttr& target) {
    // Children wait in a list instead of a nested call, so a deep tree cannot exhaust the stack.
    std::vector<std::pair<const TRepObjectAttr*, TRepObjectAttr*>> pending{{&source, &target}};
    while (!pending.empty()) {
        const TRepObjectAttr* s = pending.back().first;
        TRepObjectAttr* t = pending.back().second;
        pending.pop_back();
        // The inner loop follows one sibling chain to its end, while each child met on the way is
        // queued together with its copy to start a chain of its own.
        while (true) {
            if (s->m_child) {
                t->m_child = copyNode(*s->m_child);
                if (t->m_child) pending.emplace_back(s->m_child, t->m_child);
            }
            if (s->m_next == nullptr) break;
            t->m_next = copyNode(*s->m_next);
            if (t->m_next == nullptr) break;
            s = s->m_next;
            t = t->m_next;
        }
    }
}

// The copy takes in the siblings that follow this node as well as its children, so copying a node
// from the middle of a chain brings the rest of the chain along.
TRepObjectAttr* TRepObjectAttr::copy() const {
    TRepObjectAttr* root = copyNode(*this);
    if (root) copyLinks(*this, *root);
    return root;
}

void TRepObjectAttr::setMultiValues(TRepMultiValueList* list) {
    // Setting the list already held must do nothing: it would otherwise be deleted and then kept
    // as a dangling pointer.
    if (list == m_multiValues) return;
    // The node owns the new list from here on; passing null simply drops the old one.
    deleteValueList(m_multiValues);
    m_multiValues = list;
}

// Takes ownership of entry in every case: if no list can be made, the entry is deleted.
void TRepObjectAttr::addMultiValue(TRepMultivaluedAttr* entry) {
    if (!QVASSERT(entry != nullptr)) return;
    if (m_multiValues == nullptr) {
        m_multiValues = new (std::nothrow) TRepMultiValueList(kReadValueListCapacity);
        if (!QVASSERT(m_multiValues != nullptr)) {
            delete entry;
            return;
        }
    }
    // The index is the position at the time of adding, whatever the entry held before: the first
    // gets 0, the third 2. Attribute values store these numbers, so the order of adding decides
    // what a stored value means.
    entry->setIndex(static_cast<uint32_t>(m_multiValues->entries()));
    m_multiValues->append(entry);
}

// ---- comparison ----

int TRepObjectAttr::operator==(const TRepositObject& other) const {
    // Equality is a matter of identity: the same attribute id on the same object type and subtype.
    // The values may still differ; isIdentical compares those.
    const auto* o = dynamic_cast<const TRepObjectAttr*>(&other);
    if (o == nullptr) return 0;
    return m_body->attrId == o->m_body->attrId && m_body->objectType == o->m_body->objectType &&
                   m_body->objectSubType == o->m_body->objectSubType
               ? 1
               : 0;
}

int TRepObjectAttr::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepObjectAttr*>(&other);
    if (o == nullptr) return 0;
    // Nodes are ordered by id within one object type and subtype. Nodes of different types are
    // neither less nor equal, so a sorted list should hold one type.
    return m_body->attrId < o->m_body->attrId && m_body->objectType == o->m_body->objectType &&
                   m_body->objectSubType == o->m_body->objectSubType
               ? 1
               : 0;
}

// Compares the stored values and nothing else, reporting the result both ways. An object that is
// null or of another class counts as different.
int TRepObjectAttr::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TRepObjectAttr*>(other);
    if (!QVASSERT(o != nullptr)) {
        identical = 0;
        return 0;
    }
    identical = m_body->value == o->m_body->value ? 1 : 0;
    return identical;
}

int TRepObjectAttr::areAttributesIdentical(TRepObjectAttr* a, TRepObjectAttr* b) {
    // The pairs of child lists still to compare wait in a list, not in nested calls.
    std::vector<std::pair<TRepObjectAttr*, TRepObjectAttr*>> pending{{a, b}};
    while (!pending.empty()) {
        TRepObjectAttr* x = pending.back().first;
        TRepObjectAttr* y = pending.back().second;
        pending.pop_back();
        // Two chains that end together meet at null, and chains that run into the same node are
        // equal from there on; both leave the loop as a match.
        while (x != y) {
            // One chain is longer than the other, so the trees differ in shape.
            if (x == nullptr || y == nullptr) return 0;
            int identical = 0;
            if (x->isIdentical(y, identical) == 0 || !identical) return 0;
            pending.emplace_back(x->m_child, y->m_child);
            x = x->m_next;
            y = y->m_next;
        }
    }
    return 1;
}

namespace {

bool sameValueLists(const TRepMultiValueList* a, const TRepMultiValueList* b) {
    // A missing list matches just another missing list; an empty one counts as different.
    if (a == nullptr || b == nullptr) return a == b;
    if (a->entries() != b->entries()) return false;
    for (size_t i = 0; i < a->entries(); ++i) {
        const TRepMultivaluedAttr* x = (*a)[i];
        const TRepMultivaluedAttr* y = (*b)[i];
        if (x == nullptr || y == nullptr) {
            if (x != y) return false;
            continue;
        }
        if (x->getIndex() != y->getIndex() || !(x->getValue() == y->getValue())) return false;
    }
    return true;
}

}  // namespace

// share() frees one tree in favour of the other when this returns 1. A field added to copyFields
// therefore needs a comparison here, or a holder could end up with a tree whose value for that
// field is not its own.
int TRepObjectAttr::areTreesAlike(const TRepObjectAttr* a, const TRepObjectAttr* b) {
    const auto alike = [](const TRepObjectAttr& x, const TRepObjectAttr& y) {
        // What copyMembers and copyFields carry over, and nothing a copy makes anew.
        return x.m_status == y.m_status && x.m_lockFlags == y.m_lockFlags && x.m_lastSaved == y.m_lastSaved &&
               x.m_auxValue == y.m_auxValue && x.m_changeCount == y.m_changeCount &&
               x.m_curObjVersion == y.m_curObjVersion && x.m_objBCmptReadOnly == y.m_objBCmptReadOnly &&
               x.m_repository == y.m_repository && (x.m_body == y.m_body || *x.m_body == *y.m_body) &&
               x.m_overrideScope == y.m_overrideScope && x.m_partitionId == y.m_partitionId &&
               x.m_hidden == y.m_hidden && x.m_valid == y.m_valid &&
               std::equal(std::begin(x.m_checkStates), std::end(x.m_checkStates),
                          std::begin(y.m_checkStates)) &&
               x.m_used == y.m_used && x.m_unwritten == y.m_unwritten && x.m_flags == y.m_flags &&
               sameValueLists(x.m_multiValues, y.m_multiValues);
    };
    std::vector<std::pair<const TRepObjectAttr*, const TRepObjectAttr*>> pending{{a, b}};
    while (!pending.empty()) {
        const TRepObjectAttr* x = pending.back().first;
        const TRepObjectAttr* y = pending.back().second;
        pending.pop_back();
        while (x != y) {
            if (x == nullptr || y == nullptr || !alike(*x, *y)) return 0;
            pending.emplace_back(x->m_child, y->m_child);
            x = x->m_next;
            y = y->m_next;
        }
    }
    return 1;
}

// Hashes a tree to find candidates for sharing; 0 means it must not be shared. Everything mixed in
// must also be compared by areTreesAlike, since alike trees with different keys would not find
// each other.
uint64_t TRepObjectAttr::shareKey(const TRepObjectAttr* tree) {
    uint64_t key = 0x9E3779B97F4A7C15ULL;
    bool shareable = true;
    const auto mix = [&key](uint64_t v) { key ^= v + 0x9E3779B97F4A7C15ULL + (key << 6) + (key >> 2); };
    walkPreOrder(const_cast<TRepObjectAttr*>(tree), [&](TRepObjectAttr* n) {
        // An SDK object or a change watcher is tied to this very node, so the node cannot be
        // replaced by an equal one elsewhere.
        if (n->m_sdkObject != nullptr || n->getChangeWatcher() != nullptr) {
            shareable = false;
            return -1;
        }
        mix(n->m_body->attrId);
        mix(static_cast<uint32_t>(n->m_body->objectType));
        mix(n->m_body->value.hash());
        mix(n->m_status);
        mix(static_cast<uint32_t>(n->m_flags));
        // Two 32-bit fields fit into one 64-bit step, the second in the upper half, so that
        // swapping their values changes the key.
        mix(static_cast<uint32_t>(n->m_used) | static_cast<uint64_t>(static_cast<uint32_t>(n->m_valid))
                                                   << 32);
        mix(static_cast<uint32_t>(n->m_hidden) | static_cast<uint64_t>(n->m_partitionId) << 32);
        // Separates shapes that visit the same nodes in the same order: A with child B mixes 1 for
        // A, while A with sibling B mixes 2.
        mix(n->m_child != nullptr ? 1 : 2);
        return 1;
    });
    if (!shareable) return 0;
    // Zero is reserved for trees that cannot be shared, so a key that happens to come out as zero
    // becomes 1.
    return key == 0 ? 1 : key;
}

// ---- trees shared until written ----

namespace {

// The trees being shared, by key; an entry leaves when its last holder lets go of the tree.
struct SharedTree {
    // The plain address finds the entry again when the tree goes, because the weak pointer has
    // already expired by the time the deleter runs.
    const TRepObjectAttr* tree;
    std::weak_ptr<const TRepObjectAttr> held;
};
struct SharedTrees {
    std::mutex lock;
    // Several different trees can have the same key, so a key may lead to more than one entry.
    std::unordered_multimap<uint64_t, SharedTree> byKey;
};

SharedTrees& sharedTrees() {
    // Never destroyed: a tree may be let go of while the library unloads.
    static SharedTrees* trees = new SharedTrees;
    return *trees;
}

}  // namespace

// Gives a tree this holder alone owns, copying a shared one first. If the copy fails, the shared
// tree stays and null is returned; null also means there is no tree. A later share() may free the
// tree, so a caller that keeps the pointer should use lend().
TRepObjectAttr* TAttrTreeRef::edit() {
    if (m_shared) {
        m_own.reset(m_shared->copy());
        if (!m_own) return nullptr;
        m_shared.reset();
    }
    return m_own.get();
}

// Marks the tree as lent, which makes share() leave it alone: sharing could delete the tree behind
// the pointer handed out here. The mark lasts until reset(), take() or shareFrom() puts other
// content in place.
TRepObjectAttr* TAttrTreeRef::lend() {
    TRepObjectAttr* tree = edit();
    if (tree != nullptr) m_lent = true;
    return tree;
}

// The tree counts as lent from the start, so share() will not touch it. take() is the variant for
// a tree to which no one else keeps a pointer.
void TAttrTreeRef::reset(TRepObjectAttr* tree) {
    take(tree);
    m_lent = tree != nullptr;
}

void TAttrTreeRef::take(TRepObjectAttr* tree) {
    m_shared.reset();
    m_own.reset(tree);
    m_lent = false;
}

// Swaps an own tree for an alike one already in the table, or puts it there as the first of its
// kind. Does nothing when there is no own tree, when it is lent, or when its key is 0.
void TAttrTreeRef::share() {
    if (!m_own || m_shared || m_lent) return;
    const uint64_t key = TRepObjectAttr::shareKey(m_own.get());
    if (key == 0) return;
    SharedTrees& trees = sharedTrees();
    // The trees looked at are let go of only after the lock: the last holder's deleter takes it.
    std::vector<std::shared_ptr<const TRepObjectAttr>> seen;
    std::lock_guard<std::mutex> guard(trees.lock);
    const auto [first, last] = trees.byKey.equal_range(key);
    for (auto it = first; it != last; ++it) {
        std::shared_ptr<const TRepObjectAttr> held = it->second.held.lock();
        // The last holder has just let go of this tree and its deleter is still waiting for the
        // lock to remove the entry.
        if (!held) continue;
        seen.push_back(held);
        // An equal key is a hint and not proof, so the trees are compared in full before one
        // stands in for the other.
        if (TRepObjectAttr::areTreesAlike(held.get(), m_own.get())) {
            m_shared = std::move(held);
            break;
        }
    }
    if (m_shared) {
        // The alike tree now takes the place of this one, which is freed.
        m_own.reset();
        return;
    }
    const TRepObjectAttr* tree = m_own.release();
    m_shared = std::shared_ptr<const TRepObjectAttr>(tree, [key](const TRepObjectAttr* gone) {
        SharedTrees& all = sharedTrees();
        {
            // The lock covers the removal of the entry and ends before the tree is deleted, so
            // other threads do not wait while a large tree is freed.
            std::lock_guard<std::mutex> g(all.lock);
            const auto [from, to] = all.byKey.equal_range(key);
            for (auto it = from; it != to; ++it)
                if (it->second.tree == gone) {
                    all.byKey.erase(it);
                    break;
                }
        }
        delete gone;
    });
    // Done under the same lock as the search, so two threads with alike trees cannot both find
    // nothing and both add one.
    trees.byKey.emplace(key, SharedTree{tree, m_shared});
}

// A shared tree costs one more reference. A tree the source owns itself is copied and the copy
// offered for sharing, leaving the source as it was. The source must be another holder, since this
// one's own tree is dropped before the source is read.
void TAttrTreeRef::shareFrom(const TAttrTreeRef& source) {
    m_own.reset();
    m_lent = false;
    m_shared = source.m_shared;
    if (m_shared || !source.m_own) return;
    m_own.reset(source.m_own->copy());
    share();
}

// ---- tree operations ----

int TRepObjectAttr::traverse(uint32_t id, int32_t objectType, uint32_t subType, const QvUString& name,
                             TRepObjectAttr* start, TRepObjectAttr*& result, int usedOnly) {
    result = nullptr;
    // Id 0 means a search by name, so an id of 0 with an empty name asks for nothing. When both
    // are given, the id decides and the name is ignored.
    if (id == 0 && name.isEmpty()) return 0;
    walkPreOrder(start, [&](TRepObjectAttr* node) {
        const bool keyMatches =
            id == 0 ? node->m_body->name.equalsIgnoreCase(name) != 0 : node->m_body->attrId == id;
        // With usedOnly set, an unused node cannot match, but the walk still goes on below and
        // after it, unlike the search by category.
        if ((!usedOnly || node->m_used) && keyMatches && node->m_body->objectType == objectType &&
            node->m_body->objectSubType == subType) {
            result = node;
            return -1;
        }
        return 1;
    });
    return result ? 1 : 0;
}

// Looks for an attribute of this node's own type and subtype among the node, what hangs below it
// and its later siblings. Earlier siblings and parents are out of reach, so start at the root to
// search the whole tree.
TRepObjectAttr* TRepObjectAttr::find(uint32_t id, int usedOnly) {
    TRepObjectAttr* result = nullptr;
    traverse(id, m_body->objectType, m_body->objectSubType, QvUString(), this, result, usedOnly);
    return result;
}

TRepObjectAttr* TRepObjectAttr::find(const QvUString& name, int usedOnly) {
    TRepObjectAttr* result = nullptr;
    traverse(0, m_body->objectType, m_body->objectSubType, name, this, result, usedOnly);
    return result;
}

const TRepObjectAttr* TRepObjectAttr::find(uint32_t id, int usedOnly) const {
    // The search writes nothing.
    return const_cast<TRepObjectAttr*>(this)->find(id, usedOnly);
}

const TRepObjectAttr* TRepObjectAttr::find(const QvUString& name, int usedOnly) const {
    return const_cast<TRepObjectAttr*>(this)->find(name, usedOnly);
}

// Fills the caller's list with borrowed nodes, making the list when the pointer is null; the
// caller then owns that list. A list passed in loses its old content.
void TRepObjectAttr::find(uint32_t categoryMask, RWTPtrOrderedVector<TRepObjectAttr>*& list, int usedOnly) {
    if (list == nullptr) {
        list = new (std::nothrow) RWTPtrOrderedVector<TRepObjectAttr>(kTobjattrInitialListCapacity);
        if (!QVASSERT(list != nullptr)) return;
    } else {
        list->clear();
    }
    walkPreOrder(this, [&](TRepObjectAttr* node) {
        // An unused node closes its part of the walk: nothing below or after it is collected.
        if (usedOnly && !node->m_used) return 0;
        // A mask of 0 picks the nodes without any category; otherwise one common bit is enough.
        // Mask 6 takes a node with categories 4, as 6 & 4 is 4, and passes over one with 1.
        if ((categoryMask == 0 && node->m_body->categories == 0) ||
            (categoryMask & node->m_body->categories) != 0)
            list->append(node);
        return 1;
    });
}

// The caller owns the list but not the nodes in it, which stay part of the tree in pre-order. Null
// when the list cannot be made.
RWTPtrOrderedVector<TRepObjectAttr>* TRepObjectAttr::flattenTree() {
    auto* list = new (std::nothrow) RWTPtrOrderedVector<TRepObjectAttr>(kTobjattrInitialListCapacity);
    if (!QVASSERT(list != nullptr)) return nullptr;
    walkPreOrder(this, [&](TRepObjectAttr* node) {
        list->append(node);
        return 1;
    });
    return list;
}

std::vector<const TRepObjectAttr*> TRepObjectAttr::flattenTree() const {
    std::vector<const TRepObjectAttr*> list;
    // The walk writes nothing.
    walkPreOrder(const_cast<TRepObjectAttr*>(this), [&](TRepObjectAttr* node) {
        list.push_back(node);
        return 1;
    });
    return list;
}

void TRepObjectAttr::changeAttrStatus(TRepObjectAttr* node) {
    walkPreOrder(node, [](TRepObjectAttr* n) {
        n->m_status = 0;
        return 1;
    });
}

void TRepObjectAttr::clearStatusFlags() {
    walkPreOrder(this, [](TRepObjectAttr* n) {
        n->clearStatus();
        return 1;
    });
    // Clearing the status also puts the whole tree back to valid, applicable and visible.
    clearValidFlags();
}

// Puts the tree into its state before validation: valid, no check results, applicable and not
// hidden. It covers later siblings too, and what was hidden becomes visible again.
void TRepObjectAttr::clearValidFlags() {
    walkPreOrder(this, [](TRepObjectAttr* n) {
        n->m_valid = 1;
        for (int32_t& state : n->m_checkStates) state = 0;
        n->m_flags |= FL_APPLICABLE;
        n->m_hidden = 0;
        return 1;
    });
}

void TRepObjectAttr::clearUsedFlag() {
    walkPreOrder(this, [](TRepObjectAttr* n) {
        n->m_used = 1;
        return 1;
    });
}

void TRepObjectAttr::updateTreeWithOverrideScope(int32_t level) {
    walkPreOrder(this, [level](TRepObjectAttr* n) {
        // Only nodes marked as modified take the level, so this has to run before clearStatusFlags
        // or changeAttrStatus removes the marks.
        if (n->isModified()) n->m_overrideScope = level;
        return 1;
    });
}

// ---- values ----

void TRepObjectAttr::setAttrValue(const QvUString& name, const QvUString& text) {
    // A name that matches nothing is passed over in silence; canFindAttribute is the lookup that
    // gives a reason.
    if (TRepObjectAttr* node = find(name, 0)) node->setValue(text);
}

void TRepObjectAttr::setAttrValue(uint32_t id, const QvUString& text) {
    if (TRepObjectAttr* node = find(id, 0)) node->setValue(text);
}

// Finds the node by name or by id, as byName says, unused nodes included. Returns 1 with node set,
// or 0 with node null and the message in error.
int TRepObjectAttr::canFindAttribute(uint32_t id, const QvUString& name, int byName, TRepObjectAttr*& node,
                                     QvUString& error) {
    node = nullptr;
    if (byName) {
        // Caught here because a search for an empty name finds nothing anyway, and the caller
        // would be told that the attribute does not exist.
        if (name.isEmpty()) {
            error = tobjattrMessage(kTobjattrMsgEmptyName);
            return 0;
        }
        node = find(name, 0);
        if (node == nullptr) {
            error.sprint(tobjattrMessage(kMsgNoSuchName), name.c_str());
            return 0;
        }
        return 1;
    }
    node = find(id, 0);
    if (node == nullptr) {
        error.sprint(tobjattrMessage(kMsgNoSuchId), id);
        return 0;
    }
    return 1;
}

// Text is refused for number attributes and numbers for all other data types. Returns 1 on a
// match, or 0 with a message that identifies the attribute the way the caller did.
int TRepObjectAttr::doesDataTypeMatch(int valueKind, int byName, QvUString& error) const {
    int byNameMsg = 0;
    int byIdMsg = 0;
    if (valueKind == VK_TEXT && m_body->dataType == REP_ATTR_DT_NUMBER) {
        byNameMsg = kMsgTextFromNumberByName;
        byIdMsg = kMsgTextFromNumberById;
    } else if (valueKind == VK_NUMBER && m_body->dataType != REP_ATTR_DT_NUMBER) {
        byNameMsg = kMsgNumberFromTextByName;
        byIdMsg = kMsgNumberFromTextById;
    } else {
        return 1;
    }
    if (byName)
        error.sprint(tobjattrMessage(byNameMsg), m_body->name.c_str());
    else
        error.sprint(tobjattrMessage(byIdMsg), m_body->attrId, m_body->name.c_str());
    return 0;
}

// Checks a number in its stored form, character by character: for index 3, "3" is accepted and
// "03" is not. A list on the node takes the place of the static table, even when the list is
// empty.
int TRepObjectAttr::isAllowedStoredValue(const QvUString& text) const {
    if (m_multiValues) {
        for (const TRepMultivaluedAttr* entry : *m_multiValues)
            if (entry && text == tobjattrDecimal(entry->getIndex())) return 1;
        return 0;
    }
    // The table ends at a row whose object type is 0, so that type cannot have values of its own.
    for (const TAttributeValues* row = s_attributeValues; row->objectType != 0; ++row)
        if (row->objectType == static_cast<uint32_t>(m_body->objectType) && row->attrId == m_body->attrId &&
            text == tobjattrDecimal(row->value))
            return 1;
    return 0;
}

// Turns a text or number into the stored form and marks the node as modified. Returns 0, or -1
// with a message in error and the old value kept.
int TRepObjectAttr::iSetAttribute(int valueKind, int byName, const QvUString& text, QvUString& error) {
    // Booleans and multivalued attributes come before the data type check because they take text
    // for a stored number: "YES" must pass even when the data type is number.
    if (m_body->attrType == REP_ATTR_BOOLEAN) {
        QvUString stored;
        if (valueKind == VK_TEXT) {
            if (text.equalsIgnoreCase(u"YES"))
                stored = u"1";
            else if (text.equalsIgnoreCase(u"NO"))
                stored = u"0";
        } else if (text == u"1" || text == u"0") {
            stored = text;
        }
        // Nothing was recognised, such as the text "maybe" or the number "2". An empty input ends
        // up here too.
        if (stored.isEmpty()) {
            error.sprint(tobjattrMessage(kTobjattrMsgBadValue), text.c_str());
            return -1;
        }
        storeValue(stored);
        setModified(1);
        return 0;
    }
    if (m_body->attrType == REP_ATTR_MULTIVALUED) {
        if (valueKind == VK_TEXT) {
            // setMultiValueAttribute stores the number itself on a match. With "LOW" and "HIGH"
            // added in that order, the text "high" stores "1".
            if (setMultiValueAttribute(text) == 0) {
                setModified(1);
                return 0;
            }
        } else if (isAllowedStoredValue(text)) {
            storeValue(text);
            setModified(1);
            return 0;
        }
        error.sprint(tobjattrMessage(kTobjattrMsgBadValue), text.c_str());
        return -1;
    }
    if (!doesDataTypeMatch(valueKind, byName, error)) return -1;
    if (m_body->attrType == REP_ATTR_PASSWORD) {
        QvUString encoded;
        // A password that cannot be encoded is refused and the old value kept; it is never
        // stored empty or in the clear.
        if (encryptPassword(text.c_str(), encoded) != 0) {
            if (!qvIsEncryptionKeySet())
                error = QvUString(u"The password cannot be stored: the host has set no encryption key.");
            else
                error.sprint(tobjattrMessage(kTobjattrMsgBadValue), kTobjattrHiddenValue);
            return -1;
        }
        storeValue(encoded);
        setModified(1);
        return 0;
    }
    storeValue(text);
    setModified(1);
    return 0;
}

int TRepObjectAttr::iGetAttribute(int valueKind, int byName, QvUString& text, QvUString& error) {
    // The counterpart of the boolean case in iSetAttribute: as text, "1" reads YES and anything
    // else, an empty value included, reads NO.
    if (m_body->attrType == REP_ATTR_BOOLEAN) {
        if (valueKind == VK_TEXT)
            text = m_body->value == u"1" ? u"YES" : u"NO";
        else
            text = m_body->value;
        return 0;
    }
    // Here the check precedes the multivalued case. A multivalued attribute whose data type is
    // number can be read as a number only, and falls through to return the stored number as it is.
    if (!doesDataTypeMatch(valueKind, byName, error)) return -1;
    if (m_body->attrType == REP_ATTR_MULTIVALUED && m_body->dataType != REP_ATTR_DT_NUMBER)
        return getMultivalAttr(text);
    if (m_body->attrType == REP_ATTR_PASSWORD) {
        // A value stored under another key, or clear text from an import, is an error: it must not
        // read as an empty password.
        if (decryptPassword(m_body->value.c_str(), text) != 0) {
            if (!qvIsEncryptionKeySet())
                error = QvUString(u"The password cannot be read: the host has set no encryption key.");
            else
                error.sprint(tobjattrMessage(kTobjattrMsgBadValue), kTobjattrHiddenValue);
            return -1;
        }
        return 0;
    }
    text = m_body->value;
    return 0;
}

// Looks up a display text without regard to case and stores its number. Returns 0 when stored, or
// 1 when nothing matches and the value stays as it was.
int TRepObjectAttr::setMultiValueAttribute(const QvUString& text, QvUString* display) {
    const QvUString held = m_body->value;
    auto consider = [&](const QvUString& shown, long long number) {
        const QvUString stored = tobjattrDecimal(number);
        if (text.equalsIgnoreCase(shown)) {
            storeValue(stored);
            return true;
        }
        // Reports the text of the value held so far, but only if its row is reached before a
        // match. With A, B, C as 0, 1, 2 and "2" held, the text "X" returns 1 with display "C",
        // while "B" stops at the second entry and leaves display alone.
        if (display && held.equalsIgnoreCase(stored)) *display = shown;
        return false;
    };
    if (m_multiValues) {
        // An empty list is a failure and does not fall back to the static table.
        if (!QVASSERT(!m_multiValues->isEmpty())) return 1;
        for (const TRepMultivaluedAttr* entry : *m_multiValues)
            if (entry && consider(entry->getValue(), entry->getIndex())) return 0;
        return 1;
    }
    for (const TAttributeValues* row = s_attributeValues; row->objectType != 0; ++row)
        if (row->objectType == static_cast<uint32_t>(m_body->objectType) && row->attrId == m_body->attrId &&
            consider(QvUString(row->displayText), row->value))
            return 0;
    return 1;
}

// Translates a stored number into its text, from the node's own list if there is one and else from
// the table. The index is widened before comparing, so that 4294967295 is not taken for -1.
// Returns 0 and leaves text alone when nothing fits.
int TRepObjectAttr::displayTextOf(int32_t value, QvUString& text) const {
    if (m_multiValues) {
        for (const TRepMultivaluedAttr* entry : *m_multiValues)
            if (entry && static_cast<int64_t>(entry->getIndex()) == value) {
                text = entry->getValue();
                return 1;
            }
        return 0;
    }
    for (const TAttributeValues* row = s_attributeValues; row->objectType != 0; ++row)
        if (row->objectType == static_cast<uint32_t>(m_body->objectType) && row->attrId == m_body->attrId &&
            row->value == value) {
            text = QvUString(row->displayText);
            return 1;
        }
    return 0;
}

int TRepObjectAttr::getMultivalAttr(QvUString& text) {
    if (m_body->attrType != REP_ATTR_MULTIVALUED) return -1;
    // A stored number that does not fit names no entry; wrapped, it would name a small one.
    int32_t value = 0;
    // An empty value counts as 0 and so reads as the text of entry 0, if there is one.
    if (!m_body->value.isEmpty() && !qvUParseInt32(m_body->value.c_str(), &value)) return -1;
    return displayTextOf(value, text) ? 0 : -1;
}

// Says whether the attribute is to be checked at this level. Level 0 asks just whether it applies;
// level 2 takes the attributes without REP_SCOPE_PARTITION, other levels those with it. An
// attribute with that bit gives 0 at level 2 and its applicable flag at level 1.
int TRepObjectAttr::doValidate(int level) const {
    const int applicable = (m_flags & FL_APPLICABLE) ? 1 : 0;
    if (level == 0) return applicable;
    const bool perPartition = (m_body->scope & REP_SCOPE_PARTITION) != 0;
    if (level == 2 && perPartition) return 0;
    if (level != 2 && !perPartition) return 0;
    if ((m_flags & FL_EXTENSION) && !applicable) return 0;
    return applicable;
}

// Appends borrowed table rows to out without clearing it. With a list on the node, only rows whose
// value is in the list are taken: rows 0, 1, 2 and a list of 0 and 2 give two rows. Entries
// without a table row do not appear.
void TRepObjectAttr::getAllowedValues(RWTValOrderedVector<const TAttributeValues*>& out) const {
    for (const TAttributeValues* row = s_attributeValues; row->objectType != 0; ++row) {
        if (row->objectType != static_cast<uint32_t>(m_body->objectType) || row->attrId != m_body->attrId)
            continue;
        if (m_multiValues) {
            bool listed = false;
            for (const TRepMultivaluedAttr* entry : *m_multiValues)
                if (entry && static_cast<int64_t>(entry->getIndex()) == row->value) listed = true;
            if (!listed) continue;
        }
        out.append(row);
    }
}

// Looks in the static table alone, unlike displayTextOf, which prefers the node's list. An empty
// string means no row has this value.
QvUString TRepObjectAttr::getValueString(int32_t value) const {
    for (const TAttributeValues* row = s_attributeValues; row->objectType != 0; ++row)
        if (row->objectType == static_cast<uint32_t>(m_body->objectType) && row->attrId == m_body->attrId &&
            row->value == value)
            return QvUString(row->displayText);
    return QvUString();
}

// ---- XML ----

int TRepObjectAttr::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    return exportAttribute(parent, QvUString(u"TABLEATTRIBUTE"), newNode);
}

int TRepObjectAttr::exportXMLNode(TXMLNode* parent, const QvUString& elementName, TXMLNode* newNode) {
    return exportAttribute(parent, elementName, newNode);
}

// Writes name and value in readable form: YES or NO for booleans, the display text where the
// number has one, else the stored text. newNode may be null. Returns 0, or -1 when there is no
// parent to write under.
int TRepObjectAttr::exportAttribute(TXMLNode* parent, const QvUString& elementName, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode child = parent->addChild(TElement(elementName, nullptr));
    child.setAttribute(kXmlAttrName, m_body->name);
    const int number = qvUToI(m_body->value.c_str());
    if (m_body->attrType == REP_ATTR_BOOLEAN) {
        child.setAttribute(kXmlAttrValue, QvUString(number != 0 ? u"YES" : u"NO"));
    } else {
        QvUString shown;
        bool found = false;
        // An empty list falls through to the static table here, whereas displayTextOf would stop
        // at the list.
        if (m_multiValues && !m_multiValues->isEmpty()) {
            found = displayTextOf(number, shown) != 0;
        } else {
            for (const TAttributeValues* row = s_attributeValues; row->objectType != 0 && !found; ++row)
                if (row->objectType == static_cast<uint32_t>(m_body->objectType) &&
                    row->attrId == m_body->attrId && row->value == number) {
                    shown = QvUString(row->displayText);
                    found = true;
                }
        }
        child.setAttribute(kXmlAttrValue, found ? shown : m_body->value);
    }
    if (newNode) *newNode = child;
    return 0;
}

// Takes NAME and VALUE from the element and passes over other attributes. VALUE goes to setValue
// as it was read; this method does not look up the number behind a display text. The result is 1
// in every case, a null context included.
int TRepObjectAttr::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 1;
    QVASSERT(context->getReposit() != nullptr);
    m_repository = context->getReposit();
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case static_cast<int>(kXmlAttrName):
                setAttrName(reader.getValue());
                break;
            case static_cast<int>(kXmlAttrValue):
                setValue(reader.getValue());
                break;
            default:
                break;
        }
    }
    return 1;
}

// ---- archive ----

template <auto M, bool asUInt>
struct TRepObjectAttr::BodyField {
    using V = std::remove_cvref_t<decltype(std::declval<Body&>().*M)>;
    // Archives a field that lies in the shared body, where a plain pointer to a node member cannot
    // reach it. The string, unsigned or signed form is chosen by type at compile time.
    static void write(QvArchive& ar, const TRepObjectAttr& node, short tag) {
        const V& v = node.m_body.get()->*M;
        if constexpr (std::is_same_v<V, QvUString>)
            ar.writeString(tag, v);
        else if constexpr (asUInt || std::is_unsigned_v<V>)
            ar.writeUInt(tag, static_cast<unsigned int>(v));
        else
            ar.writeInt(tag, v);
    }
    static void read(QvArchive& ar, TRepObjectAttr& node) {
        V v{};
        if constexpr (std::is_same_v<V, QvUString>) {
            v = node.m_body.get()->*M;
            (void)ar.readString(v);  // a field of another kind is skipped, leaving it as it was
        } else if constexpr (std::is_unsigned_v<V>) {
            v = ar.readUInt();
        } else {
            v = static_cast<V>(ar.readInt());
        }
        // The body may be shared, as a new node's is with defaultBody(), so the value is set
        // through put() and not written into m_body directly.
        node.put(M, v);
    }
    // Decides for fields marked qvIfNotEmpty whether there is anything to write: an empty string
    // or a zero counts as nothing.
    static bool isEmpty(const TRepObjectAttr& node) {
        if constexpr (std::is_same_v<V, QvUString>)
            return (node.m_body.get()->*M).isEmpty();
        else
            return node.m_body.get()->*M == 0;
    }
    static constexpr QvFieldOps<TRepObjectAttr> ops{&write, &read, &isEmpty};
};

// Makes a table row without a condition. The rows for the minimum and maximum name their
// operations directly because they add qvIfNotEmpty.
template <auto M, bool asUInt>
constexpr QvField<TRepObjectAttr> TRepObjectAttr::bodyField(short tag) {
    return {tag, &BodyField<M, asUInt>::ops};
}

// m_partitionId, m_hidden and m_unwritten have no row here, so they do not survive a trip through
// an archive. Since m_next and m_child are rows, writing a root writes the complete tree.
const QvField<TRepObjectAttr> TRepObjectAttr::s_fields[] = {
    bodyField<&Body::objectType, true>(TOBJATTR_TAG_OBJECT_TYPE),
    bodyField<&Body::attrId>(TAG_ATTR_ID),
    bodyField<&Body::siblingId>(TAG_SIBLING_ID),
    bodyField<&Body::childId>(TAG_CHILD_ID),
    bodyField<&Body::attrType>(TAG_ATTR_TYPE),
    bodyField<&Body::dataType>(TAG_DATA_TYPE),
    bodyField<&Body::value>(TOBJATTR_TAG_VALUE),
    bodyField<&Body::prevValue>(TAG_PREV_VALUE),
    bodyField<&Body::name>(TOBJATTR_TAG_NAME),
    bodyField<&Body::comments>(TAG_COMMENTS),
    bodyField<&Body::scope>(TAG_SCOPE),
    {TAG_OVERRIDE_SCOPE, &TRepObjectAttr::m_overrideScope},
    {TOBJATTR_TAG_VALID, &TRepObjectAttr::m_valid},
    qvItem<&TRepObjectAttr::m_checkStates, 0>(TAG_CHECK_STATE_FIRST),
    qvItem<&TRepObjectAttr::m_checkStates, 1>(TAG_CHECK_STATE_FIRST + 1),
    qvItem<&TRepObjectAttr::m_checkStates, 2>(TAG_CHECK_STATE_FIRST + 2),
    qvItem<&TRepObjectAttr::m_checkStates, 3>(TAG_CHECK_STATE_FIRST + 3),
    qvItem<&TRepObjectAttr::m_checkStates, 4>(TAG_CHECK_STATE_FIRST + 4),
    {TAG_USED, &TRepObjectAttr::m_used},
    {TAG_MIN_VALUE, &BodyField<&Body::minValue, false>::ops, qvIfNotEmpty},
    {TAG_MAX_VALUE, &BodyField<&Body::maxValue, false>::ops, qvIfNotEmpty},
    // The node owns its sibling chain and its sub-tree.
    qvField<&TRepObjectAttr::m_next>(TAG_NEXT, qvIfNotEmpty),
    qvField<&TRepObjectAttr::m_child>(TAG_CHILD, qvIfNotEmpty),
    bodyField<&Body::objectSubType>(TAG_SUBTYPE),
    bodyField<&Body::groupId>(TOBJATTR_TAG_GROUP_ID),
    bodyField<&Body::refLevel>(TAG_REF_LEVEL),
    bodyField<&Body::aux>(TAG_AUX),
    qvField<&TRepObjectAttr::m_multiValues>(TAG_MULTI_VALUES, qvIfNotEmpty),
    {TOBJATTR_TAG_FLAGS, &TRepObjectAttr::m_flags},
    bodyField<&Body::varPrefix>(TAG_VAR_PREFIX),
    bodyField<&Body::version>(TOBJATTR_TAG_VERSION),
    bodyField<&Body::groupInfo>(TAG_GROUP_INFO),
    bodyField<&Body::categories>(TAG_CATEGORIES),
};

void TRepObjectAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepObjectAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- TAttrValue ----

int TAttrValue::numberSlot(int tag) {
    if (tag >= 1 && tag <= 7) return tag - 1;
    if (tag >= 10 && tag <= 16) return tag - 3;
    return -1;
}

uint32_t TAttrValue::getNumber(int tag) const {
    const int slot = numberSlot(tag);
    // An unknown tag or one of a text reads as 0, which cannot be told from a stored 0.
    return slot < 0 ? 0 : m_numbers[slot];
}

void TAttrValue::setNumber(int tag, uint32_t value) {
    const int slot = numberSlot(tag);
    // A tag without a number slot is ignored, which keeps the write inside the array.
    if (slot >= 0) m_numbers[slot] = value;
}

QvUString TAttrValue::getText(int tag) const {
    // Tags 8 and 9 select texts 0 and 1; any other tag gives an empty string.
    return tag == 8 || tag == 9 ? m_texts[tag - 8] : QvUString();
}

void TAttrValue::setText(int tag, const QvUString& text) {
    if (tag == 8 || tag == 9) m_texts[tag - 8] = text;
}

// Equality and order both rest on getOrderKey() alone, so rows that differ elsewhere still count
// as equal.
int TAttrValue::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TAttrValue*>(&other);
    return o != nullptr && o->getOrderKey() == getOrderKey() ? 1 : 0;
}

int TAttrValue::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TAttrValue*>(&other);
    return o != nullptr && getOrderKey() < o->getOrderKey() ? 1 : 0;
}

// Tags 1-7 and 10-16 are the numbers in order, 8 and 9 the texts.
const QvField<TAttrValue> TAttrValue::s_fields[] = {
    qvItem<&TAttrValue::m_numbers, 0>(1),   qvItem<&TAttrValue::m_numbers, 1>(2),
    qvItem<&TAttrValue::m_numbers, 2>(3),   qvItem<&TAttrValue::m_numbers, 3>(4),
    qvItem<&TAttrValue::m_numbers, 4>(5),   qvItem<&TAttrValue::m_numbers, 5>(6),
    qvItem<&TAttrValue::m_numbers, 6>(7),   qvItem<&TAttrValue::m_texts, 0>(8),
    qvItem<&TAttrValue::m_texts, 1>(9),     qvItem<&TAttrValue::m_numbers, 7>(10),
    qvItem<&TAttrValue::m_numbers, 8>(11),  qvItem<&TAttrValue::m_numbers, 9>(12),
    qvItem<&TAttrValue::m_numbers, 10>(13), qvItem<&TAttrValue::m_numbers, 11>(14),
    qvItem<&TAttrValue::m_numbers, 12>(15), qvItem<&TAttrValue::m_numbers, 13>(16),
};

void TAttrValue::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TAttrValue::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- TSessFlowAttrValue ----

int TSessFlowAttrValue::sameExceptKey(const TSessFlowAttrValue& o) const {
    // Stops one short of the end: the last of the lead numbers is the key, which the two operators
    // compare themselves.
    for (int i = 0; i < kLeadNumbers - 1; ++i)
        if (m_numbers[i] != o.m_numbers[i]) return 0;
    return m_value == o.m_value && m_last == o.m_last ? 1 : 0;
}

int TSessFlowAttrValue::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessFlowAttrValue*>(&other);
    return o != nullptr && sameExceptKey(*o) && m_numbers[kLeadNumbers - 1] == o->m_numbers[kLeadNumbers - 1]
               ? 1
               : 0;
}

// Orders two rows by the key when everything else in them agrees. Rows that differ in another
// field are neither less nor equal in either direction, so this does not give an order over mixed
// rows.
int TSessFlowAttrValue::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessFlowAttrValue*>(&other);
    return o != nullptr && sameExceptKey(*o) && m_numbers[kLeadNumbers - 1] < o->m_numbers[kLeadNumbers - 1]
               ? 1
               : 0;
}
