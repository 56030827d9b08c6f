/*
 * Implements a named value with a comment, an order number and an override scope, and the
 * operations on sorted lists of such pairs. The order number is the key: equality, sorting and the
 * binary search in findByOrder use it alone, while isIdentical looks at the contents. Replacing
 * and comparing lists go through findByOrder to match entries, so both rely on the lists staying
 * sorted. Pairs are read from and written to an archive or XML, and compareDiff turns one or two
 * of them into a display node. The holder at the end adds only its own equality.
 */
#include "reposit/workflows/ttaskval.h"

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TDescriptionValuePair, TRepositObject, 610)

namespace {

// Export uses these ids to look up attribute names and import uses them to choose the field, so
// both directions must share them.
enum : int { kTtaskvalAttrComments = 16, kTtaskvalAttrName = 165, kTtaskvalAttrValue = 351 };
enum : int { kTtaskvalMsgEmptyAttribute = 32191, kMsgComment = 22731, kMsgValue = 22779 };

}  // namespace

// One table drives both writing and reading, which keeps the two in step. A new persistent member
// needs an entry here.
const QvField<TDescriptionValuePair> TDescriptionValuePair::s_fields[] = {
    {1, &TDescriptionValuePair::m_comments}, {2, &TDescriptionValuePair::m_value},
    {3, &TDescriptionValuePair::m_order},    {4, &TDescriptionValuePair::m_overrideScope},
    {5, &TDescriptionValuePair::m_name},
};

void TDescriptionValuePair::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The base part is read before this class's block, matching the order in which serialize writes
// them.
void TDescriptionValuePair::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Two pairs of order 3 are equal even if their values differ. An object of another class is
// neither equal nor less, so both operators answer 0 for it.
int TDescriptionValuePair::operator==(const TRepositObject& other) const {
    const auto* pair = dynamic_cast<const TDescriptionValuePair*>(&other);
    return pair != nullptr && pair->m_order == m_order ? 1 : 0;
}

int TDescriptionValuePair::operator<(const TRepositObject& other) const {
    const auto* pair = dynamic_cast<const TDescriptionValuePair*>(&other);
    return pair != nullptr && m_order < pair->m_order ? 1 : 0;
}

int TDescriptionValuePair::isIdentical(TRepositObject* other, int& sameKind) {
    auto* pair = dynamic_cast<TDescriptionValuePair*>(other);
    if (!QVASSERT(pair != nullptr)) return 0;
    // sameKind ends as 1 only for identical pairs and is reset to 0 when the contents differ. If
    // the cast above fails, it keeps the caller's value.
    sameKind = 1;
    if (m_comments.equalsIgnoreCase(pair->m_comments) && m_value.equalsIgnoreCase(pair->m_value)) return 1;
    sameKind = 0;
    return 0;
}

void TDescriptionValuePair::updateOverrideScope(uint32_t scope) {
    // An unmodified pair keeps the scope it already had, so a caller can pass the same scope to a
    // whole list.
    if (isModified()) m_overrideScope = scope;
}

void TDescriptionValuePair::bitwiseCopy(const TRepositObject* source) {
    const auto* pair = dynamic_cast<const TDescriptionValuePair*>(source);
    // A null source, another class or the pair itself is refused before anything is changed.
    if (!QVASSERT(pair != nullptr && pair != this)) return;
    TRepositObject::bitwiseCopy(source);
    takeContents(*pair);
    // takeContents leaves the order out, so a full copy has to set it separately.
    m_order = pair->m_order;
}

// The order stays as it is so that a pair already in a sorted list keeps its place. Changing it
// there would break the binary search in findByOrder.
void TDescriptionValuePair::takeContents(const TDescriptionValuePair& source) {
    m_comments = source.m_comments;
    m_value = source.m_value;
    m_overrideScope = source.m_overrideScope;
    m_name = source.m_name;
}

// ---- XML ----

int TDescriptionValuePair::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode child = parent->addChild(TElement(*getElementName(4), nullptr));
    if (newNode != nullptr) *newNode = child;
    // Name and value are written even when empty, so the element has both attributes in every
    // case. Only the comments are optional.
    child.setAttribute(*getAttributeName(kTtaskvalAttrName), m_name);
    child.setAttribute(*getAttributeName(kTtaskvalAttrValue), m_value);
    if (!m_comments.isEmpty()) child.setAttribute(*getAttributeName(kTtaskvalAttrComments), m_comments);
    return 0;
}

int TDescriptionValuePair::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    QVASSERT(context->getReposit() != nullptr);
    m_repository = context->getReposit();
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        // Attributes with other ids are passed over without a message.
        switch (reader.getAttributeID()) {
            case kTtaskvalAttrComments:
                m_comments = reader.getValue();
                break;
            case kTtaskvalAttrName:
                m_name = reader.getValue();
                break;
            case kTtaskvalAttrValue:
                m_value = reader.getValue();
                break;
            default:
                break;
        }
    }
    // The checks come after the loop, so on a new pair a missing attribute gets the same warning
    // as an empty one. Neither stops the import: a pair lacking both gives two warnings and still
    // returns 1.
    const QvUString message = qvGetMsg(kTtaskvalMsgEmptyAttribute);
    if (m_value.isEmpty())
        context->reportWarning(
            QvUString::format(message.c_str(), getAttributeName(kTtaskvalAttrValue)->c_str(),
                              context->getElementName().c_str()),
            1);
    if (m_name.isEmpty())
        context->reportWarning(
            QvUString::format(message.c_str(), getAttributeName(kTtaskvalAttrName)->c_str(),
                              context->getElementName().c_str()),
            1);
    // The modified mark makes isOverridden true for whatever flags are passed, and lets
    // updateOverrideScope change the scope.
    setModified(1);
    return 1;
}

// ---- comparison ----

int TDescriptionValuePair::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                       unsigned char kind, int matchNames) {
    // Stays null when there is no counterpart, which selects the one-sided display below. A
    // counterpart of the wrong class returns -1 before a node is added.
    TDescriptionValuePair* pair = nullptr;
    if (other != nullptr) {
        pair = dynamic_cast<TDescriptionValuePair*>(other);
        if (!QVASSERT(pair != nullptr)) return -1;
    }
    auto* node = new TDiffNODE(m_name, kind);
    results.append(node);
    auto line = [](int message, const QvUString& text) {
        return qvGetMsg(message) + QvUString(u": ") + text;
    };
    if (pair != nullptr) {
        // With matchNames set, names "a" and "b" give the label "a/b" and mark the node as
        // different. Otherwise only this pair's name is shown.
        if (matchNames && m_name.compare(pair->m_name) != 0) {
            node->setLabel(m_name + QvUString(u"/") + pair->m_name);
            node->setDifferent();
        }
        node->setValues(line(kMsgValue, m_value), line(kMsgValue, pair->m_value), TDiffNODE::BOTH);
        node->setValues(line(kMsgComment, m_comments), line(kMsgComment, pair->m_comments), TDiffNODE::BOTH);
    } else {
        // With one side only, kind tells the node which side the lines belong to.
        node->setValues(line(kMsgValue, m_value), kind);
        node->setValues(line(kMsgComment, m_comments), kind);
    }
    return 0;
}

// ---- lists ----

TDescriptionValuePair* TDescriptionValuePair::findByOrder(const TDescriptionValuePairList& list,
                                                          int32_t order) {
    // The list is sorted by order: a binary search keeps list-to-list walks n log n.
    size_t low = 0, high = list.entries();
    // Narrows to the first pair whose order is not below the wanted one. For orders 1, 3, 5 and a
    // search for 3, mid 1 moves high to 1, then mid 0 moves low to 1, where the pair is found. A
    // search for 4 stops at index 2, whose order is 5, so the answer is null.
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (list[mid]->m_order < order)
            low = mid + 1;
        else
            high = mid;
    }
    // low equals the entry count when the list is empty or all orders are smaller, so the bound is
    // tested before indexing.
    return low < list.entries() && list[low]->m_order == order ? list[low] : nullptr;
}

void TDescriptionValuePair::copyDescriptionValuePairs(const TDescriptionValuePairList* source,
                                                      TDescriptionValuePairList* target, int clearModified) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    QVASSERT(target->isEmpty());
    for (TDescriptionValuePair* pair : *source) {
        // A null entry, or a copy that fails, is skipped after the assert and the rest still go
        // through, so the target can end up shorter than the source.
        if (!QVASSERT(pair != nullptr)) continue;
        auto* copy = dynamic_cast<TDescriptionValuePair*>(pair->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        if (clearModified) copy->setModified(0);
        // The target places the copy by its order number and owns it from here on.
        target->insert(copy);
    }
}

void TDescriptionValuePair::replaceDescriptionValuePairs(TDescriptionValuePairList* target,
                                                         const TDescriptionValuePairList* source) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    // Only existing target pairs are refreshed: one without a partner stays unchanged, and source
    // pairs without a partner are not added. Partners share an order number, so the target stays
    // sorted.
    for (TDescriptionValuePair* pair : *target)
        if (TDescriptionValuePair* from = findByOrder(*source, pair->m_order))
            // A value pair's copy is the base copy, which always succeeds.
            (void)pair->copyObject(from, 0, nullptr);
}

void TDescriptionValuePair::replaceDescriptionValuePairs(TDescriptionValuePairList* target,
                                                         const TDescriptionValuePairList* source,
                                                         uint32_t flags) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    // With flags 2, an unmodified source pair of scope 6 is copied and one of scope 4 is not. A
    // modified source pair is copied whatever its scope.
    for (TDescriptionValuePair* pair : *target) {
        TDescriptionValuePair* from = findByOrder(*source, pair->m_order);
        // A value pair's copy is the base copy, which always succeeds.
        if (from != nullptr && from->isOverridden(flags)) (void)pair->copyObject(from, 0, nullptr);
    }
}

int TDescriptionValuePair::areValueDescriptionsIdentical(const TDescriptionValuePairList* first,
                                                         const TDescriptionValuePairList* second) {
    if (!QVASSERT(first != nullptr && second != nullptr)) return 0;
    // With the counts equal and no order repeated within a list, finding a partner for each pair
    // of the first list also accounts for the whole second list. Two empty lists are identical.
    if (first->entries() != second->entries()) return 0;
    for (TDescriptionValuePair* pair : *first) {
        TDescriptionValuePair* partner = findByOrder(*second, pair->m_order);
        int sameKind = 0;
        if (partner == nullptr || pair->isIdentical(partner, sameKind) == 0) return 0;
    }
    return 1;
}

// ---- the holder ----

int TValuePairHolder::operator==(const TRepositObject& other) const {
    const auto* holder = dynamic_cast<const TValuePairHolder*>(&other);
    // Word 0 is tested here and the loop starts at 2, which leaves word 1 out. Holders that differ
    // only in word 1 are therefore equal.
    if (holder == nullptr || holder->m_words[0] != m_words[0]) return 0;
    for (int i = 2; i < 7; ++i)
        if (holder->m_words[i] != m_words[i]) return 0;
    return 1;
}
