// Partitions, key ranges and hash keys in export documents: PARTITION with its KEYRANGE children,
// and HASHKEY, written and read back.

#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element codes are looked up through getElementName and the attribute codes below through
// getAttributeName, so each value has to match its entry in the shared vocabulary.
enum : int { kTwdgpartxmlElemHashKey = 30, kElemKeyRange = 35, kTwdgpartxmlElemPartition = 46 };
enum : int {
    kTwdgpartxmlAttrDescription = 45,
    kAttrEndRange = 62,
    kTwdgpartxmlAttrGroup = 98,
    kTwdgpartxmlAttrName = 165,
    kAttrSrcInstanceName = 284,
    kAttrStartRange = 292,
};
// Apart from kMsgPartitionPrefix, whose text is used as it stands, these texts are format strings.
// The order and types of the arguments at each call must therefore match the catalogue entry.
enum : int {
    kTwdgpartxmlMsgMissingAttribute = 32193,
    kTwdgpartxmlMsgBadPartitionName = 32199,
    kMsgNoRangeValues = 32211,
    kTwdgpartxmlMsgNoKeyPort = 32214,
    kMsgNoSourceInstance = 32221,
    kMsgBadRange = 32236,
    kTwdgpartxmlMsgDescriptionCut = 32262,
    kMsgDuplicateKeyRange = 32273,
    kMsgNoRangeGroup = 32338,
    kMsgNoKeyGroup = 32340,
    kMsgPartitionPrefix = 51254,
};
// Counted in QvUString characters. A longer description is cut to this length with a warning, and
// the partition is still accepted.
constexpr size_t kTwdgpartxmlMaxDescription = 1999;
constexpr int kMaxPartitionNumber = 64;
constexpr uint32_t kSourceWidgetType = 1;

// A code without a vocabulary entry gives an empty name rather than a null dereference.
QvUString twdgpartxmlElementName(int id) {
    const QvUString* name = getElementName(id);
    return name != nullptr ? *name : QvUString();
}

// The callers treat an empty result as an attribute that was not given.
QvUString attrValue(TImportContext* context, int id) {
    const QvUString* name = getAttributeName(id);
    return name != nullptr ? context->getAttrValue(*name) : QvUString();
}

template <class... Args>
QvUString twdgpartxmlMsgText(int number, Args... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args...);
}

// A refusal: reported, and the import marked failed.
template <class... Args>
int refuseElement(TImportContext* context, int number, Args... args) {
    context->reportError(twdgpartxmlMsgText(number, args...), 1);
    context->setError(1);
    // 0 is the refused result of constructUsing, so those methods return this call directly.
    // handleElement returns a pointer, so it drops the 0 and returns null itself.
    return 0;
}

// Either flag makes the instance a qualifier, and null counts as not one. Only a qualifier's key
// ranges have to name their source instance when read.
bool twdgpartxmlIsQualifier(const TWidgetInstance* instance) {
    return instance != nullptr && (instance->isDSQWidget() != 0 || instance->isGeneratedDSQ() != 0);
}

bool allDigits(const QvUString& text) {
    // Without this an empty text would pass the loop and count as a number.
    if (text.isEmpty()) return false;
    for (size_t i = 0; i < text.length(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    return true;
}

// The number after the catalogue prefix, when it is all digits and names a partition (1 to 64).
bool partitionNumber(const QvUString& digits) {
    // Nine digits at most keep the sum below within an int: 999999999 fits, while ten digits might
    // not. Leading zeros are allowed, so "007" is read as 7.
    if (!allDigits(digits) || digits.length() > 9) return false;
    int value = 0;
    for (size_t i = 0; i < digits.length(); ++i) value = value * 10 + (digits[i] - u'0');
    return value >= 1 && value <= kMaxPartitionNumber;
}

// Whether some prefix of the name is followed by a partition number. The prefix may end in digits
// itself (a catalogue without the text writes "Message 51254" before the number), so the number
// is the last one or two digits.
bool endsInPartitionNumber(const QvUString& name) {
    // The bound on name.length() keeps the subtraction below from wrapping on a one-character or
    // empty name.
    for (size_t digits = 1; digits <= 2 && digits <= name.length(); ++digits) {
        const QvUString number = name.subString(name.length() - digits);
        // A name ending in 1 to 9 passes on the first turn, so the second turn decides only names
        // ending in 0. "P10" skips "0" and passes as 10, "P70" fails because 70 is above 64, and
        // "P0" fails on both turns.
        if (number[0] != u'0' && partitionNumber(number)) return true;
    }
    return false;
}

}  // namespace

// ---- writing ----

int TWidgetPartition::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // QVASSERT hands back the condition it checks, so a failed check also takes the early return.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(twdgpartxmlElementName(kTwdgpartxmlElemPartition), nullptr));
    if (newNode != nullptr) *newNode = element;
    if (!QVASSERT(m_pSessWidgInst != nullptr)) return -1;
    TSessionTask* session = m_pSessWidgInst->getSessionTask();
    if (!QVASSERT(session != nullptr)) return -1;
    // The name written is the one the owner gives for this partition id, not the m_partitionName
    // held here.
    element.setAttribute(kTwdgpartxmlAttrName, m_pSessWidgInst->getPartitionName(m_partitionId));
    element.setAttribute(kTwdgpartxmlAttrDescription, m_description);
    // Whether the mapping travels apart from the session decides how a source is found; asked
    // only when a range names one.
    int decoupled = -1;
    // The range's own export finds its partition through the context's parent object. The previous
    // object is put back on the failure return as well as at the end, so the caller's context is
    // unchanged either way.
    TRepositObject* previous = context.getParentObject();
    context.setParentObject(this);
    for (TPartitionKeyRange* range : m_keyRanges) {
        if (range == nullptr) continue;
        TXMLNode rangeNode;
        if (range->exportXMLNode(&element, context, &rangeNode) != 0) {
            context.setParentObject(previous);
            return -1;
        }
        // Id 0 means the range names no source, so there is nothing to add to its element.
        if (range->m_srcInstanceId == 0) continue;
        // -1 stands for not asked yet. The answer is kept for the later ranges of this partition.
        if (decoupled < 0)
            decoupled = context.isMappingDecoupled(session->getSubjectId(0), session->getObjectId(),
                                                   session->getVersionNumber(0));
        // With a decoupled mapping the source is looked up by id in the session; otherwise the
        // owning instance finds it among its own sources.
        TSessWidgetInstance* source =
            decoupled != 0 ? session->getSessWidgetInstance(range->m_srcInstanceId)
                           : m_pSessWidgInst->getSrcSessWidgetInstForDSQ(range->m_srcInstanceId);
        // The source is written by name because the id is not exported. On reading, handleElement
        // keeps this name and onPostCreate turns it back into an id.
        if (source != nullptr) rangeNode.setAttribute(kAttrSrcInstanceName, source->getObjectName());
    }
    context.setParentObject(previous);
    return 0;
}

int TPartitionKeyRange::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    // TWidgetPartition::exportXMLNode sets this object before the call; with any other parent
    // object the range is not written.
    auto* partition = dynamic_cast<TWidgetPartition*>(context.getParentObject());
    if (!QVASSERT(partition != nullptr)) return -1;
    TXMLNode element = parent->addChild(TElement(twdgpartxmlElementName(kElemKeyRange), nullptr));
    // The partition uses this node afterwards to add the source instance name, which it finds
    // through its session.
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(kTwdgpartxmlAttrName, m_keyName);
    element.setAttribute(kAttrStartRange, m_startRange);
    element.setAttribute(kAttrEndRange, m_endRange);
    // Group 0 means no group. Others are written by name, which constructUsing resolves to an id
    // among the groups of the reading instance.
    if (m_groupId != 0 && QVASSERT(partition->getOwner() != nullptr))
        element.setAttribute(kTwdgpartxmlAttrGroup, partition->getOwner()->getGroupName(m_groupId));
    return 0;
}

int THashKey::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(twdgpartxmlElementName(kTwdgpartxmlElemHashKey), nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(kTwdgpartxmlAttrName, m_keyName);
    if (m_groupId != 0) {
        // Unlike a key range, a hash key expects the session instance itself as the context's
        // parent object, and it needs it only when it has a group.
        auto* owner = dynamic_cast<TSessWidgetInstance*>(context.getParentObject());
        if (QVASSERT(owner != nullptr))
            element.setAttribute(kTwdgpartxmlAttrGroup, owner->getGroupName(m_groupId));
    }
    return 0;
}

// ---- reading ----

int TWidgetPartition::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    QVASSERT(m_repository != nullptr);
    m_description = attrValue(context, kTwdgpartxmlAttrDescription);
    m_partitionName = attrValue(context, kTwdgpartxmlAttrName);
    // Checked before the description is cut, since that warning quotes the partition name.
    if (m_partitionName.isEmpty())
        return refuseElement(context, kTwdgpartxmlMsgMissingAttribute, u"NAME",
                             context->getElementName().c_str());
    if (m_description.length() > kTwdgpartxmlMaxDescription) {
        m_description = m_description.subString(0, kTwdgpartxmlMaxDescription);
        context->reportWarning(twdgpartxmlMsgText(kTwdgpartxmlMsgDescriptionCut, m_partitionName.c_str(),
                                                  static_cast<unsigned>(kTwdgpartxmlMaxDescription),
                                                  context->getElementName().c_str()),
                               1);
    }
    // The name is a prefix and a partition number. The prefix is the writer's catalogue text,
    // which need not be this reader's: with this catalogue's prefix in any letter case the name
    // takes its spelling, with another the name stays as written, so that the document's own
    // references to the partition still find it.
    const QvUString prefix = qvGetMsg(kMsgPartitionPrefix);
    const size_t n = prefix.length();
    // The length must exceed n, not equal it, so that at least one character follows the prefix.
    const bool ownPrefix =
        m_partitionName.length() > n && m_partitionName.subString(0, n).equalsIgnoreCase(prefix) != 0;
    if (ownPrefix && partitionNumber(m_partitionName.subString(n))) {
        // Only the prefix is respelled, and the digits stay as written. If the catalogue prefix
        // were "P", "p3" would become "P3" and "p03" would become "P03".
        m_partitionName = prefix + m_partitionName.subString(n);
        return 1;
    }
    // This catalogue's prefix with a number out of range names no partition.
    if (!(ownPrefix && allDigits(m_partitionName.subString(n))) && endsInPartitionNumber(m_partitionName))
        return 1;
    // With "P" as the catalogue prefix, "P65" ends here: its last digit alone would satisfy
    // endsInPartitionNumber, but the own-prefix test keeps it from being asked. A name without a
    // closing digit ends here too.
    return refuseElement(context, kTwdgpartxmlMsgBadPartitionName, m_partitionName.c_str(),
                         context->getElementName().c_str());
}

TRepositObject* TWidgetPartition::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr) || !QVASSERT(m_pSessWidgInst != nullptr)) return nullptr;
    // The smart pointer owns the child until it is inserted, so every early return below frees it.
    std::unique_ptr<TRepositObject> child(context->createObject(context->getElementId(), -1));
    if (!child) {
        context->setError(1);
        return nullptr;
    }
    TRepositObject* previous = context->getCurrentObject();
    // TPartitionKeyRange::constructUsing takes its partition from the current object. The previous
    // one is restored before the result is looked at, so a refusal leaves the context as it was.
    context->setCurrentObject(this);
    const int taken = child->constructUsing(context);
    context->setCurrentObject(previous);
    if (taken != 1) return nullptr;
    auto* range = dynamic_cast<TPartitionKeyRange*>(child.get());
    // Only key ranges belong to a partition: anything else would have no owner.
    if (!QVASSERT(range != nullptr)) return nullptr;

    // The instance is fetched again from its mapping by object id, and the port is sought on that
    // one. A null instance leaves mapping null, so getObjectId is not called on it.
    TWidgetInstance* instance = m_pSessWidgInst->getWidgetInstance();
    TLoaderMapping* mapping = instance != nullptr ? instance->getMapping() : nullptr;
    TWidgetInstance* found =
        mapping != nullptr ? mapping->getWidgetInstance(instance->getObjectId()) : nullptr;
    if (!QVASSERT(found != nullptr)) return nullptr;
    TTableField* port =
        found->getWidget() != nullptr ? found->getWidget()->getField(range->m_keyName) : nullptr;
    // An unknown port costs only this range: a warning is given and the child freed, but the
    // import is not marked failed.
    if (port == nullptr) {
        context->reportWarning(twdgpartxmlMsgText(kTwdgpartxmlMsgNoKeyPort, range->m_keyName.c_str(),
                                                  context->getElementName().c_str()),
                               1);
        return nullptr;
    }
    // Values that do not suit the port's data type are cleared, yet the range is kept, so the
    // partition still lists the key.
    if (isValidKeyRange(range->m_startRange, range->m_endRange, port->m_dataType) == 0) {
        context->reportWarning(twdgpartxmlMsgText(kMsgBadRange, range->m_startRange.c_str(),
                                                  range->m_endRange.c_str(), range->m_keyName.c_str()),
                               1);
        range->m_startRange.clear();
        range->m_endRange.clear();
    }
    // For other instances m_srcInstanceName stays empty, so the duplicate test below then rests on
    // the key name alone.
    if (twdgpartxmlIsQualifier(instance)) {
        range->m_srcInstanceName = attrValue(context, kAttrSrcInstanceName);
        if (range->m_srcInstanceName.isEmpty()) {
            refuseElement(context, kTwdgpartxmlMsgMissingAttribute, u"SRCINSTANCENAME",
                          context->getElementName().c_str());
            return nullptr;
        }
    }
    // A clash needs both names equal, ignoring case: "ID" from source A and "ID" from source B can
    // stand together, while "ID" and "id" from A cannot. This runs before insertion, as the range
    // would otherwise match itself.
    for (const TPartitionKeyRange* held : m_keyRanges)
        if (held != nullptr && held->m_keyName.equalsIgnoreCase(range->m_keyName) != 0 &&
            held->m_srcInstanceName.equalsIgnoreCase(range->m_srcInstanceName) != 0) {
            refuseElement(context, kMsgDuplicateKeyRange, range->m_keyName.c_str(), m_partitionName.c_str());
            return nullptr;
        }
    // Must be set before insertKeyRange, which places the range by this index. With three ranges
    // held the new one gets 4, so document order is kept.
    range->m_keyIndex = static_cast<uint32_t>(m_keyRanges.entries() + 1);
    // insertKeyRange takes ownership, so the smart pointer has to let go first or the range would
    // be deleted twice.
    child.release();
    insertKeyRange(range);
    return range;
}

void TWidgetPartition::onPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr) || !QVASSERT(m_pSessWidgInst != nullptr)) return;
    TWidgetInstance* instance = m_pSessWidgInst->getWidgetInstance();
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getWidget() != nullptr)) return;
    // Only a qualifier's ranges carry a source instance name to resolve.
    if (!twdgpartxmlIsQualifier(instance)) return;
    TSessionTask* session = m_pSessWidgInst->getSessionTask();
    if (!QVASSERT(session != nullptr)) return;
    for (TPartitionKeyRange* range : m_keyRanges) {
        if (range == nullptr) continue;
        TSessWidgetInstance* source =
            session->getSessWidgetInstance(range->m_srcInstanceName, kSourceWidgetType);
        // A name that matches no source ends the whole pass with a warning, so this range and
        // those after it are left unresolved.
        if (source == nullptr) {
            context->reportWarning(twdgpartxmlMsgText(kMsgNoSourceInstance, range->m_srcInstanceName.c_str(),
                                                      range->m_keyName.c_str()),
                                   1);
            return;
        }
        // Set before the port is sought, so a range whose port is missing still knows its source.
        range->m_srcInstanceId = source->getInstanceId();
        TWidgetInstance* sourceInstance = source->getWidgetInstance();
        if (!QVASSERT(sourceInstance != nullptr)) return;
        // Here the port is sought on the source's widget, whereas handleElement checked the key
        // name against the partition's own instance.
        TTableField* port = sourceInstance->getWidget() != nullptr
                                ? sourceInstance->getWidget()->getField(range->m_keyName)
                                : nullptr;
        if (port == nullptr) {
            context->reportWarning(
                twdgpartxmlMsgText(kTwdgpartxmlMsgNoKeyPort, range->m_keyName.c_str(), u"KEYRANGE"), 1);
            return;
        }
        // Borrowed from the source's widget, so the range must not delete it.
        range->m_pKeyField = port;
    }
}

int TPartitionKeyRange::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // handleElement makes the partition the current object before this call.
    auto* partition = dynamic_cast<TWidgetPartition*>(context->getCurrentObject());
    if (!QVASSERT(partition != nullptr)) return 0;
    m_keyName = attrValue(context, kTwdgpartxmlAttrName);
    m_startRange = attrValue(context, kAttrStartRange);
    m_endRange = attrValue(context, kAttrEndRange);
    const QvUString group = attrValue(context, kTwdgpartxmlAttrGroup);
    if (m_keyName.isEmpty())
        return refuseElement(context, kTwdgpartxmlMsgMissingAttribute, u"NAME",
                             context->getElementName().c_str());
    // Only a range with both ends empty is warned about here, and it is still accepted. One with a
    // single end passes without this warning.
    if (m_startRange.isEmpty() && m_endRange.isEmpty())
        context->reportWarning(
            twdgpartxmlMsgText(kMsgNoRangeValues, m_keyName.c_str(), context->getElementName().c_str()), 1);
    // Without a group attribute m_groupId keeps its default of 0, meaning no group.
    if (!group.isEmpty()) {
        TSessWidgetInstance* owner = partition->getOwner();
        if (!QVASSERT(owner != nullptr)) return 0;
        const TSessWidgetGroup* found =
            owner->getGroups() != nullptr ? owner->getGroupByName(group) : nullptr;
        // The owner must already hold its groups when the range is read. An unknown name marks the
        // import failed, and handleElement then discards the range.
        if (found == nullptr)
            return refuseElement(context, kMsgNoRangeGroup, group.c_str(), m_keyName.c_str());
        m_groupId = found->m_groupId;
    }
    return 1;
}

int THashKey::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // The current object must be the session instance here, not a partition, because hash keys
    // look up their group on the instance directly.
    auto* owner = dynamic_cast<TSessWidgetInstance*>(context->getCurrentObject());
    if (!QVASSERT(owner != nullptr)) return 0;
    m_keyName = attrValue(context, kTwdgpartxmlAttrName);
    const QvUString group = attrValue(context, kTwdgpartxmlAttrGroup);
    if (m_keyName.isEmpty())
        return refuseElement(context, kTwdgpartxmlMsgMissingAttribute, u"NAME",
                             context->getElementName().c_str());
    if (!group.isEmpty()) {
        const TSessWidgetGroup* found =
            owner->getGroups() != nullptr ? owner->getGroupByName(group) : nullptr;
        // As with key ranges, a group name the owner does not know refuses the key instead of
        // leaving it ungrouped.
        if (found == nullptr) return refuseElement(context, kMsgNoKeyGroup, group.c_str(), m_keyName.c_str());
        m_groupId = found->m_groupId;
    }
    return 1;
}
