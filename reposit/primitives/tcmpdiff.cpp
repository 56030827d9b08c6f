// The comparison row, its setters, and the comparers of attributes, description/value pairs and
// metadata extensions. The session, workflow, version and schedule comparers are in
// tcmpdiffwf.cpp.

#include "reposit/primitives/tcmpdiff.h"

#include <memory>
#include <new>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiffpair.h"
#include "reposit/repository/repbase.h"
#include "reposit/workflows/treptask.h"

namespace {

// Catalogue numbers of the labels and value texts this file shows.
enum : int {
    kMsgAttributes = 22700,
    kMsgExtensionDomains = 22714,
    kMsgTrue = 22728,
    kMsgFalse = 22729,
};

// The object type of a metadata-extension domain row.
constexpr uint32_t kDomainRowType = 88;

// Extension flag bits: shown to clients, and set on plug-in definitions that declare no other.
constexpr uint32_t kExtVisible = 0x04;
// Takes precedence over kExtVisible: flags of 0x14 carry both bits, and getMMDMetaExtList still
// leaves that extension out.
constexpr uint32_t kExtPluginOnly = 0x10;

// Texts of a truth value by text kind; any kind not listed shows as kind 1.
struct BoolTexts {
    unsigned char kind;
    int trueMsg;
    int falseMsg;
};
// The first row doubles as the fallback of tcmpdiffBoolText, so kind 1 has to stay in front. The
// message numbers follow no fixed order of true and false: in kind 4 the true text has the higher
// number.
constexpr BoolTexts kBoolTexts[] = {
    {1, 22728, 22729},
    {2, 22772, 22773},
    {3, 22774, 22775},
    {4, 22771, 22770},
};

// Starts from the fallback row and replaces it only when a row of the asked kind exists, so an
// unknown kind such as 9 gives the texts of kind 1. Any value other than zero counts as true.
QvUString tcmpdiffBoolText(int value, unsigned char kind) {
    const BoolTexts* row = &kBoolTexts[0];
    for (const BoolTexts& candidate : kBoolTexts)
        if (candidate.kind == kind) row = &candidate;
    return qvGetMsg(value != 0 ? row->trueMsg : row->falseMsg);
}

// Puts a blank on either side of the digits, so 7 becomes " 7 ". Numbers are compared as these
// texts later, which works because both sides go through the same format.
QvUString numberText(unsigned int value) {
    return QvUString::format(u" %u ", value);
}

// Gives the text a user sees for an attribute, chosen by its type. A missing attribute gives an
// empty text, so setAttrValues can pass both sides through without checking them first.
QvUString attrDisplayText(TRepObjectAttr* attr) {
    if (attr == nullptr) return QvUString();
    if (attr->getAttrType() == 5)
        return qvGetMsg(qvUToUI(attr->getAttrValue().c_str()) != 0 ? kMsgTrue : kMsgFalse);
    if (attr->getAttrType() == 6) {
        // A stored value that names no entry is shown as it is stored.
        QvUString text;
        // A result other than zero means the lookup failed, and whatever it left in text is not
        // used.
        if (attr->getMultivalAttr(text) != 0) return attr->getAttrValue();
        return text;
    }
    return attr->getAttrValue();
}

}  // namespace

// ---- construction, copying, release ----

TDiffNODE::TDiffNODE() {
    initialize();
}

// For a SECOND row the single object still comes in through the parameter first, and the parameter
// second is ignored. That is why the object type can be read from first in every case. A NONE row
// takes the type but no values or references.
TDiffNODE::TDiffNODE(const QvUString& label, unsigned char nodeType, TRepositObject* first,
                     TRepositObject* second, int setRefs) {
    initialize();
    m_label = label;
    m_nodeType = nodeType;
    m_objType = first != nullptr ? first->getObjectType() : 0;
    if (nodeType == BOTH || nodeType == FIRST)
        setObjectValues(first, second, setRefs);
    else if (nodeType == SECOND)
        setObjectValues(nullptr, first, setRefs);
}

TDiffNODE::TDiffNODE(unsigned int messageId, unsigned char nodeType, TRepositObject* first,
                     TRepositObject* second, int setRefs)
    : TDiffNODE(qvGetMsg(static_cast<int>(messageId)), nodeType, first, second, setRefs) {}

// The fields are set to their empty state first, because copyFrom expects a row that owns nothing.
TDiffNODE::TDiffNODE(const TDiffNODE& other) {
    initialize();
    copyFrom(other);
}

// The row's own children and records must go before copyFrom, which overwrites the record pointers
// without freeing them. The test for self-assignment is needed because releasing first would
// destroy the very data about to be copied.
TDiffNODE& TDiffNODE::operator=(const TDiffNODE& other) {
    if (this == &other) return *this;
    releaseOwned();
    copyFrom(other);
    return *this;
}

TDiffNODE::~TDiffNODE() {
    releaseOwned();
}

// Puts the reference fields in the state releaseRefs can work on: null pointers, with
// m_repositObjectRefs at 1. That flag tells which pair is in use, 1 for the borrowed repository
// objects and 0 for the owned version records.
void TDiffNODE::initialize() {
    m_repositObjectRefs = 1;
    m_firstObject = nullptr;
    m_secondObject = nullptr;
    m_firstVersion = nullptr;
    m_secondVersion = nullptr;
    m_firstValues = RWTValOrderedVector<QvUString>(8);
    m_secondValues = RWTValOrderedVector<QvUString>(8);
}

// Precondition: this row holds no children and no records, as after initialize or releaseOwned.
// The repository objects are borrowed, so the copy points at the same ones and they must outlive
// both rows.
void TDiffNODE::copyFrom(const TDiffNODE& other) {
    m_nodeType = other.m_nodeType;
    m_label = other.m_label;
    m_firstValues = other.m_firstValues;
    m_secondValues = other.m_secondValues;
    m_flags = other.m_flags;
    m_objType = other.m_objType;
    m_repositObjectRefs = other.m_repositObjectRefs;
    m_firstObject = other.m_firstObject;
    m_secondObject = other.m_secondObject;
    // Owned records are copied so that each row frees its own; one record on both sides stays
    // one record on both sides.
    m_firstVersion = other.m_firstVersion != nullptr ? other.m_firstVersion->createDeepCopy() : nullptr;
    // The second record is compared with the other row's first one, not with the new copy. If both
    // sides held record A, both sides of the copy hold the single duplicate of A, and releaseRefs
    // then frees it once.
    m_secondVersion = other.m_secondVersion == nullptr ? nullptr
                      : other.m_secondVersion == other.m_firstVersion
                          ? m_firstVersion
                          : other.m_secondVersion->createDeepCopy();
    // Each child is copied through the copy constructor, which comes back here for its own
    // children, so the whole subtree is duplicated. Null entries are dropped, so the copied list
    // can be shorter.
    if (other.m_childList != nullptr) {
        RWTPtrOrderedVector<TDiffNODE>* children = requestChildList();
        for (const TDiffNODE* child : *other.m_childList)
            if (child != nullptr) children->append(new TDiffNODE(*child));
    }
}

// The comparison has to come before either delete: a record standing on both sides is freed
// through m_firstVersion alone. Repository objects are only forgotten, since the row does not own
// them. The flag m_repositObjectRefs is left as it was, and the setRefObjects overloads set it
// afterwards.
void TDiffNODE::releaseRefs() {
    if (m_secondVersion != m_firstVersion) delete m_secondVersion;
    delete m_firstVersion;
    m_firstVersion = nullptr;
    m_secondVersion = nullptr;
    m_firstObject = nullptr;
    m_secondObject = nullptr;
}

// Destroying the children runs their destructors, which call this method again, so the whole
// subtree is freed from here. The list pointer is reset so that requestChildList makes a new list
// if the row is used again, as in an assignment.
void TDiffNODE::releaseOwned() {
    if (m_childList != nullptr) {
        m_childList->clearAndDestroy();
        delete m_childList;
        m_childList = nullptr;
    }
    releaseRefs();
}

// The caller gets an untyped pointer, whichever kind the row holds, and it stays the property of
// its owner.
const void* TDiffNODE::firstRef() const {
    return m_repositObjectRefs ? static_cast<const void*>(m_firstObject)
                               : static_cast<const void*>(m_firstVersion);
}

const void* TDiffNODE::secondRef() const {
    return m_repositObjectRefs ? static_cast<const void*>(m_secondObject)
                               : static_cast<const void*>(m_secondVersion);
}

// Node type, values, children and references take no part. Two rows labelled alike, with the same
// object type and flags, are equal even if they show different values.
int TDiffNODE::operator==(const TDiffNODE& other) const {
    return m_label == other.m_label && m_objType == other.m_objType && m_flags == other.m_flags ? 1 : 0;
}

// ---- children ----

RWTPtrOrderedVector<TDiffNODE>* TDiffNODE::requestChildList() {
    // The list is made at first need, so a row that never had a child has a null list. Code that
    // looks for children must therefore check for null as well as for an empty list, as
    // compareAttributes does.
    if (m_childList == nullptr) m_childList = new (std::nothrow) RWTPtrOrderedVector<TDiffNODE>(8);
    QVASSERT(m_childList != nullptr);
    return m_childList;
}

TDiffNODE* TDiffNODE::addChild(unsigned int messageId, unsigned char nodeType) {
    return addChild(qvGetMsg(static_cast<int>(messageId)), nodeType);
}

TDiffNODE* TDiffNODE::addChild(const QvUString& label, unsigned char nodeType) {
    RWTPtrOrderedVector<TDiffNODE>* children = requestChildList();
    if (children == nullptr) return nullptr;
    // With both objects null the constructor adds no values, so the new row has a label and a node
    // type, object type 0 and empty value lists. The caller fills it through the setters; the row
    // itself belongs to this one once appended.
    auto* row = new (std::nothrow) TDiffNODE(label, nodeType, nullptr, nullptr, 0);
    if (!QVASSERT(row != nullptr)) return nullptr;
    children->append(row);
    return row;
}

// Takes ownership of the row in every case: it is deleted here if no child list can be made, so
// the caller must not free it or use it after a failure.
void TDiffNODE::insertChild(TDiffNODE* row) {
    if (!QVASSERT(row != nullptr)) return;
    RWTPtrOrderedVector<TDiffNODE>* children = requestChildList();
    if (children == nullptr) {
        delete row;
        return;
    }
    children->append(row);
}

// ---- values ----

void TDiffNODE::setValues(const QvUString& first, const QvUString& second, unsigned char nodeType) {
    m_nodeType = nodeType;
    // Both value lists grow together, one entry each per call, so that entry i of one side faces
    // entry i of the other. NONE adds to neither list.
    if (nodeType == BOTH) {
        m_firstValues.append(first);
        m_secondValues.append(second);
    } else if (nodeType == FIRST) {
        setValues(first, FIRST);
    } else if (nodeType == SECOND) {
        setValues(second, SECOND);
    }
    // Upper and lower case are treated alike: "Daily" against "DAILY" leaves the flag alone. The
    // flag is only ever added here, so one differing pair marks the row for good, whatever equal
    // pairs follow.
    if (qvUStricmp(first.c_str(), second.c_str()) != 0) m_flags |= DIFFERENT;
}

void TDiffNODE::setValues(const QvUString& text, unsigned char nodeType) {
    // NONE means "keep the type the row already has"; any other type replaces it and decides which
    // side gets the text.
    if (nodeType != NONE && nodeType != m_nodeType) m_nodeType = nodeType;
    if (m_nodeType == FIRST) {
        m_firstValues.append(text);
        // The mark "--" stands for the side that has nothing and keeps the two lists the same
        // length. A row typed BOTH gets the same text on each side and is not flagged.
        m_secondValues.append(QvUString(u"--"));
    } else if (m_nodeType == SECOND) {
        m_firstValues.append(QvUString(u"--"));
        m_secondValues.append(text);
    } else {
        m_firstValues.append(text);
        m_secondValues.append(text);
    }
    if (m_nodeType != BOTH) m_flags |= DIFFERENT;
}

void TDiffNODE::setValues(unsigned int first, unsigned int second, unsigned char nodeType) {
    setValues(numberText(first), numberText(second), nodeType);
}

void TDiffNODE::setValues(unsigned int value, unsigned char nodeType) {
    setValues(numberText(value), nodeType);
}

void TDiffNODE::setObjectValues(TRepositObject* first, TRepositObject* second, int setRefs) {
    // With no object at all the row stays untouched. With one missing, its side gets an empty
    // text, not the "--" mark that the overload for a single object writes.
    if (first == nullptr && second == nullptr) return;
    setValues(first != nullptr ? first->getDispName() : QvUString(),
              second != nullptr ? second->getDispName() : QvUString(), BOTH);
    if (setRefs) setRefObjects(first, second);
}

void TDiffNODE::setObjectValues(TRepositObject* object, unsigned char nodeType, int setRefs) {
    if (object == nullptr) return;
    setValues(object->getDispName(), nodeType);
    if (setRefs) setRefObjects(object, nodeType);
}

void TDiffNODE::setBoolValues(int first, int second, unsigned char textKind, unsigned char nodeType) {
    setValues(tcmpdiffBoolText(first, textKind), tcmpdiffBoolText(second, textKind), nodeType);
    // The numbers are compared as well as their texts: 1 against 2 shows the true text on both
    // sides, yet the row is flagged as different.
    if (first != second) m_flags |= DIFFERENT;
}

void TDiffNODE::setBoolValue(int value, unsigned char nodeType, unsigned char textKind) {
    setValues(tcmpdiffBoolText(value, textKind), nodeType);
}

// The node type follows from which attributes are there. With a first attribute only it is FIRST,
// so the value stands against "--"; with neither it is NONE and no value is added. The result is
// always 0.
int TDiffNODE::setAttrValues(TRepObjectAttr* first, TRepObjectAttr* second) {
    setValues(attrDisplayText(first), attrDisplayText(second),
              getNodeType(BOTH, first != nullptr, second != nullptr));
    return 0;
}

// Masks out of base each side that has nothing. This relies on FIRST and SECOND being separate
// bits that BOTH contains: BOTH with only a second side present gives SECOND, and with neither
// side gives 0.
unsigned char TDiffNODE::getNodeType(unsigned char base, int hasFirst, int hasSecond) {
    return static_cast<unsigned char>(base & ((hasFirst ? FIRST : 0) | (hasSecond ? SECOND : 0)));
}

// ---- referenced objects ----

void TDiffNODE::setRefObjects(TRepositObject* first, TRepositObject* second) {
    // Release comes first because the row may still own version records from an earlier call;
    // overwriting the state without it would leak them.
    releaseRefs();
    m_firstObject = first;
    m_secondObject = second;
    m_repositObjectRefs = 1;
}

void TDiffNODE::setRefObjects(TRepositObject* object, unsigned char nodeType) {
    // Any type other than FIRST or SECOND, NONE included, puts the object on both sides.
    if (nodeType == FIRST)
        setRefObjects(object, static_cast<TRepositObject*>(nullptr));
    else if (nodeType == SECOND)
        setRefObjects(static_cast<TRepositObject*>(nullptr), object);
    else
        setRefObjects(object, object);
}

// The row takes ownership of both records. Suppose it holds A and B and is given B and C: B is
// first detached from its old place, releaseRefs then frees only A, and B and C are stored.
// Without the detaching, B would be freed and then kept as a dangling pointer.
void TDiffNODE::setRefObjects(TRepVersionProps* first, TRepVersionProps* second) {
    // Records handed over again are kept, not freed and then held.
    if (first == m_firstVersion || first == m_secondVersion) {
        if (m_firstVersion == first) m_firstVersion = nullptr;
        if (m_secondVersion == first) m_secondVersion = nullptr;
    }
    if (second == m_firstVersion || second == m_secondVersion) {
        if (m_firstVersion == second) m_firstVersion = nullptr;
        if (m_secondVersion == second) m_secondVersion = nullptr;
    }
    releaseRefs();
    m_firstVersion = first;
    m_secondVersion = second;
    m_repositObjectRefs = 0;
}

void TDiffNODE::setRefObjects(TRepVersionProps* record, unsigned char nodeType) {
    // A record meant for both sides is stored twice but owned once; releaseRefs recognises the
    // equal pointers.
    if (nodeType == FIRST)
        setRefObjects(record, static_cast<TRepVersionProps*>(nullptr));
    else if (nodeType == SECOND)
        setRefObjects(static_cast<TRepVersionProps*>(nullptr), record);
    else
        setRefObjects(record, record);
}

void TDiffNODE::getRefObjects(TRepositObject*& first, TRepositObject*& second) const {
    // If the row holds version records instead, the caller's two pointers are left unchanged, so
    // they should be set before the call.
    if (!QVASSERT(m_repositObjectRefs == 1)) return;
    first = m_firstObject;
    second = m_secondObject;
}

// The records remain the row's property. They stop being valid when the row is destroyed, assigned
// to, or given other references.
void TDiffNODE::getRefObjects(TRepVersionProps*& first, TRepVersionProps*& second) const {
    if (!QVASSERT(m_repositObjectRefs == 0)) return;
    first = m_firstVersion;
    second = m_secondVersion;
}

// ---- description/value pairs ----

int TDiffNODE::compareDescriptionValuePairs(RWTPtrSortedVector<TDescriptionValuePair>& first,
                                            RWTPtrSortedVector<TDescriptionValuePair>& second,
                                            TDiffNODE* parent, int matchById) {
    // Adds the rows for the pairs straight to the child list of parent. The results of the single
    // comparisons are merged bit by bit, so a caller can rely only on zero against not zero. A
    // failed pair does not stop the others from being compared.
    if (!QVASSERT(parent != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    RWTPtrOrderedVector<TDiffNODE>* target = parent->requestChildList();
    if (target == nullptr) return -1;
    int result = 0;
    // Gives the key by which pairs find each other: the order number when matchById is set,
    // otherwise the name regardless of case. Returning false leaves a pair out, so one that is
    // deleted on the second side only makes its counterpart appear as FIRST.
    auto keys = [matchById](TDescriptionValuePair* pair, cmpdiff::KeySet& set) {
        if (!QVASSERT(pair != nullptr) || pair->isDeleted()) return false;
        if (matchById)
            set.addNumber(u'k', static_cast<uint32_t>(pair->getOrder()));
        else
            set.addFolded(u'n', pair->getName());
        return true;
    };
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TDescriptionValuePair* pair, TDescriptionValuePair* partner) {
            result |= partner != nullptr ? pair->compareDiff(partner, *target, BOTH, matchById)
                                         : pair->compareDiff(nullptr, *target, FIRST, 0);
        },
        [&](TDescriptionValuePair* pair) { result |= pair->compareDiff(nullptr, *target, SECOND, 0); });
    return result;
}

// ---- attributes ----

int TDiffNODE::compareAttributes(IRepositAttrObject* first, IRepositAttrObject* second,
                                 RWTPtrOrderedVector<TDiffNODE>* results, int withPartitionNames,
                                 unsigned int) {
    if (!QVASSERT(results != nullptr)) return 0;
    IRepositAttrObject* owners[2] = {first, second};
    std::unique_ptr<RWTValOrderedVector<TRepObjectAttr*>> lists[2];
    for (int side = 0; side < 2; ++side) {
        IRepositAttrObject* owner = owners[side];
        if (owner == nullptr) continue;
        // Which attributes apply and which are hidden is the owner's to say, afresh each time.
        if (TRepObjectAttr* root = owner->getAttributeRoot(0)) {
            // Flags left from an earlier validation would otherwise survive and decide which
            // attributes are shown. Clearing has to happen before validateAtts, which sets them
            // anew.
            root->clearUsedFlag();
            root->clearValidFlags();
        }
        // Run for the applicable and hidden flags it sets; the verdict is validation's.
        (void)owner->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        // Only the returned list is freed at the end of the block. The attributes in it stay with
        // their owner, so the pointers copied into lists remain good.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(owner->getAllAttributes());
        if (!QVASSERT(all != nullptr)) continue;
        lists[side] = std::make_unique<RWTValOrderedVector<TRepObjectAttr*>>(all->entries() + 1);
        for (TRepObjectAttr* attr : *all) lists[side]->append(attr);
    }
    IRepositAttrObject* firstSource = withPartitionNames ? first : nullptr;
    IRepositAttrObject* secondSource = withPartitionNames ? second : nullptr;

    RWTValOrderedVector<TRepObjectAttr*> empty;
    RWTValOrderedVector<TRepObjectAttr*>* a = lists[0].get();
    RWTValOrderedVector<TRepObjectAttr*>* b = lists[1].get();
    // With both lists present, one entry on either side is enough to compare. With one list
    // missing, an empty one takes its place, so three attributes that exist only in first are
    // walked as three without partners. If there is nothing on either side, no row is made.
    bool compare = false;
    if (a != nullptr && b != nullptr) {
        compare = !a->isEmpty() || !b->isEmpty();
    } else if (a != nullptr && !a->isEmpty()) {
        b = &empty;
        secondSource = nullptr;
        compare = true;
    } else if (b != nullptr && !b->isEmpty()) {
        a = &empty;
        firstSource = nullptr;
        compare = true;
    }
    if (!compare) return 0;
    // The heading row is built apart and handed to results only if it gained children; otherwise
    // it is freed here. Attributes can all be filtered out as hidden or not applicable, and an
    // empty heading would then remain.
    auto group = std::make_unique<TDiffNODE>(kMsgAttributes, NONE);
    compareAttributes(a, b, group.get(), firstSource, secondSource);
    if (group->getChildList() != nullptr && !group->getChildList()->isEmpty())
        results->append(group.release());
    return 0;
}

int TDiffNODE::compareAttributes(RWTValOrderedVector<TRepObjectAttr*>* first,
                                 RWTValOrderedVector<TRepObjectAttr*>* second, TDiffNODE* parent,
                                 IRepositAttrObject* firstSource, IRepositAttrObject* secondSource) {
    if (!QVASSERT(first != nullptr && second != nullptr && parent != nullptr)) return 0;
    auto keys = [](TRepObjectAttr* attr, cmpdiff::KeySet& set) {
        if (!QVASSERT(attr != nullptr)) return false;
        // These flags are the ones validateAtts sets, so a caller with its own lists must have
        // validated the owners before. An attribute hidden on one side only counts as missing
        // there, and its counterpart is shown as one-sided.
        if (attr->isDeleted() || attr->isHidden() || !attr->isApplicable()) return false;
        set.addFolded(u'n', attr->getAttrName());
        return true;
    };
    // The name is given only when the owner has more than one partition and the attribute belongs
    // to one; in all other cases it is empty and adds nothing to the row.
    auto partitionName = [](IRepositAttrObject* source, TRepObjectAttr* attr) {
        if (source == nullptr || attr == nullptr || attr->getPartitionId() == 0 ||
            source->getNumberOfPartitions() <= 1)
            return QvUString();
        return source->getPartitionName(attr->getPartitionId());
    };
    // The row that receives the next leaf. The walk depends on list order: the sequence G1, a, b,
    // G2, c gives a and b under G1 and c under G2, while leaves ahead of the first group go
    // directly under parent. Groups always hang from parent, so nesting deeper than one level is
    // flattened.
    TDiffNODE* current = parent;
    bool secondPass = false;
    cmpdiff::walk(
        *first, *second, keys, keys,
        [&](TRepObjectAttr* attr, TRepObjectAttr* partner) {
            if (attr->getChild() != nullptr) {
                if (TDiffNODE* group = parent->addChild(attr->getAttrName(), NONE)) current = group;
                return;
            }
            TDiffNODE* row = current->addChild(attr->getAttrName(), partner != nullptr ? BOTH : FIRST);
            if (row == nullptr) return;
            row->setAttrValues(attr, partner);
            const QvUString firstName = partitionName(firstSource, attr);
            const QvUString secondName = partitionName(secondSource, partner);
            // One name is enough for the label, with the first side preferred: an attribute "Size"
            // in partition "P1" becomes "Size(P1)".
            if (!firstName.isEmpty() || !secondName.isEmpty())
                row->setLabel(row->getLabel() + u"(" + (firstName.isEmpty() ? secondName : firstName) + u")");
        },
        [&](TRepObjectAttr* attr) {
            // Leftovers go under the given row, or under the last leftover group before them:
            // the group a leftover leaf belongs to may have been paired and shown already.
            if (!secondPass) {
                secondPass = true;
                current = parent;
            }
            if (attr->getChild() != nullptr) {
                if (TDiffNODE* group = parent->addChild(attr->getAttrName(), NONE)) current = group;
                return;
            }
            TDiffNODE* row = current->addChild(attr->getAttrName(), SECOND);
            if (row == nullptr) return;
            row->setAttrValues(nullptr, attr);
            const QvUString name = partitionName(secondSource, attr);
            if (secondSource != nullptr && secondSource->getNumberOfPartitions() > 1 &&
                attr->getPartitionId() != 0)
                row->setValues(QvUString(), name, BOTH);
        });
    return 0;
}

// ---- metadata extensions ----

int TDiffNODE::getMMDMetaExtList(const TExtensibleObject* object, RWTPtrOrderedVector<TRepMMDMetaExt>& out,
                                 unsigned int domainId, unsigned int vendorId) {
    // Emptied before anything can fail, so the caller never sees entries from an earlier call. The
    // entries are borrowed from object and must not be destroyed through this list.
    out.clear();
    if (!QVASSERT(object != nullptr)) return 0;
    RWTValOrderedVector<TRepMMDMetaExt*> all;
    object->getAllMetaExtVals(all);
    // The filter works only with both ids. If either is 0, extensions of every domain are taken,
    // so domain 3 with vendor 0 does not narrow the list.
    const bool oneDomain = domainId != 0 && vendorId != 0;
    int taken = 0;
    for (TRepMMDMetaExt* ext : all) {
        if (!QVASSERT(ext != nullptr)) continue;
        if (ext->isDeleted() || (ext->getFlags() & kExtPluginOnly) != 0 ||
            (ext->getFlags() & kExtVisible) == 0)
            continue;
        if (oneDomain && (ext->getDomainId() != domainId || ext->getVendorId() != vendorId)) continue;
        out.append(ext);
        ++taken;
    }
    return taken;
}

int TDiffNODE::compareMMDMetaExt(RWTPtrOrderedVector<TRepMMDMetaExt>& first,
                                 RWTPtrOrderedVector<TRepMMDMetaExt>& second,
                                 RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    auto keys = [](TRepMMDMetaExt* ext, cmpdiff::KeySet& set) {
        if (!QVASSERT(ext != nullptr)) return false;
        set.addFolded(u'n', ext->getName());
        return true;
    };
    // A failure is remembered and the walk goes on, so results may hold rows for the other
    // extensions even when -1 is returned.
    bool failed = false;
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TRepMMDMetaExt* ext, TRepMMDMetaExt* partner) {
            failed |= ext->compareDiff(partner, *results, partner != nullptr ? BOTH : FIRST, 0) != 0;
        },
        [&](TRepMMDMetaExt* ext) { failed |= ext->compareDiff(nullptr, *results, SECOND, 0) != 0; });
    return failed ? -1 : 0;
}

int TDiffNODE::compareMMDMetaExt(const TExtensibleObject* first, const TExtensibleObject* second,
                                 RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains[2] = {nullptr, nullptr};
    const TExtensibleObject* objects[2] = {first, second};
    // Both domain lists are fetched before any row is made, so a failure here leaves results
    // unchanged. An object that is null keeps a null list, which later selects the one-sided loop.
    for (int side = 0; side < 2; ++side) {
        if (objects[side] == nullptr) continue;
        TRepositoryBase* repository = objects[side]->getRepository();
        if (!QVASSERT(repository != nullptr)) return -1;
        if (repository->getAllMMDDomains(domains[side], 0) != 0) return -1;
    }

    // A domain whose extensions could not be compared fails the whole comparison.
    int result = 0;
    TDiffNODE* group = nullptr;
    auto domainRow = [&](const TRepMMDMxtnDomain* domain, unsigned char nodeType) -> TDiffNODE* {
        // The heading is made when the first domain has something to show, so results gains no
        // empty heading. Once appended it belongs to results, and group is kept only to add
        // further domains.
        if (group == nullptr) {
            group = new (std::nothrow) TDiffNODE(kMsgExtensionDomains, NONE);
            if (!QVASSERT(group != nullptr)) return nullptr;
            results->append(group);
        }
        TDiffNODE* row = group->addChild(domain->getName(), nodeType);
        // addChild leaves the object type at 0, so it has to be set afterwards.
        if (row != nullptr) row->setObjType(kDomainRowType);
        return row;
    };
    auto domainKeys = [](TRepMMDMxtnDomain* domain, cmpdiff::KeySet& set) {
        if (!QVASSERT(domain != nullptr) || domain->isDeleted()) return false;
        set.addFolded(u'n', domain->getName());
        return true;
    };
    // These two lists are reused for all domains. getMMDMetaExtList empties them before each fill,
    // so nothing a previous walk left in them matters.
    RWTPtrOrderedVector<TRepMMDMetaExt> firstExts(64);
    RWTPtrOrderedVector<TRepMMDMetaExt> secondExts(64);
    RWTPtrOrderedVector<TRepMMDMetaExt> none;

    if (domains[0] != nullptr && domains[1] != nullptr) {
        // The repository's list is its own: the pairing uses up a copy.
        RWTPtrOrderedVector<TRepMMDMxtnDomain> secondCopy(domains[1]->entries() + 1);
        for (TRepMMDMxtnDomain* domain : *domains[1]) secondCopy.append(domain);
        cmpdiff::walk(
            *domains[0], secondCopy, domainKeys, domainKeys,
            [&](TRepMMDMxtnDomain* domain, TRepMMDMxtnDomain* partner) {
                // Domains are paired by name, but each side's extensions are looked up with that
                // side's own ids, since the two repositories may number the same domain
                // differently.
                getMMDMetaExtList(first, firstExts, domain->getDomainId(), domain->getVendorId());
                // Without a partner the second list must be emptied by hand, or the extensions of
                // the previous domain would be compared with this one.
                if (partner != nullptr)
                    getMMDMetaExtList(second, secondExts, partner->getDomainId(), partner->getVendorId());
                else
                    secondExts.clear();
                if (firstExts.isEmpty() && secondExts.isEmpty()) return;
                if (TDiffNODE* row = domainRow(domain, BOTH))
                    if (compareMMDMetaExt(firstExts, secondExts, row->requestChildList()) != 0) result = -1;
            },
            [&](TRepMMDMxtnDomain* domain) {
                if (getMMDMetaExtList(second, secondExts, domain->getDomainId(), domain->getVendorId()) == 0)
                    return;
                if (TDiffNODE* row = domainRow(domain, SECOND))
                    if (compareMMDMetaExt(none, secondExts, row->requestChildList()) != 0) result = -1;
            });
        return result;
    }
    // Reached when at most one side has a domain list. Its domains are listed as FIRST or SECOND,
    // leaving out deleted ones and those without extensions to show; with no list on either side
    // the result is 0.
    for (int side = 0; side < 2; ++side) {
        if (domains[side] == nullptr) continue;
        for (TRepMMDMxtnDomain* domain : *domains[side]) {
            if (!QVASSERT(domain != nullptr) || domain->isDeleted()) continue;
            RWTPtrOrderedVector<TRepMMDMetaExt>& exts = side == 0 ? firstExts : secondExts;
            if (getMMDMetaExtList(objects[side], exts, domain->getDomainId(), domain->getVendorId()) == 0)
                continue;
            TDiffNODE* row = domainRow(domain, side == 0 ? FIRST : SECOND);
            if (row == nullptr) continue;
            none.clear();
            // The side on which the empty list is passed decides how the extensions appear: as the
            // second argument it makes them FIRST, as the first argument SECOND.
            if ((side == 0 ? compareMMDMetaExt(exts, none, row->requestChildList())
                           : compareMMDMetaExt(none, exts, row->requestChildList())) != 0)
                result = -1;
        }
    }
    return result;
}
