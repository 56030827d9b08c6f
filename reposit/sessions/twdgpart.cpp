/*
 * Manages one partition of a session widget instance and the key ranges under it: storing,
 * comparing, copying, resolving key fields and validating. A partition owns its ranges and its
 * attribute tree and frees both, while the session widget instance is a borrowed link through
 * which names, partition types, groups and fields are reached. Loading and insertKeyRange keep the
 * ranges sorted, and the identity check depends on that because it pairs ranges by position. That
 * link is not stored, so methods that need the owner work only once it has been set.
 */
#include "reposit/sessions/twdgpart.h"

#include <algorithm>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(TWidgetPartition, TRepositObject, 507)
QV_IMPLEMENT_SERIAL(TPartitionKeyRange, TRepositObject, 508)

// ---- partition types ----

namespace {
// Display-name messages by partition type code.
constexpr int kTypeNames[] = {51262, 51267, 51263, 51265, 51266, 51264, 51385};
}  // namespace

QvUString TPartitionType::getDisplayName(uint32_t type) {
    // The code indexes kTypeNames directly, so the table order must follow the type codes: type 2
    // gives message 51263. Codes 0 to 6 are valid; 7 and above assert and give an empty name.
    if (type >= std::size(kTypeNames)) {
        qvassert(__FILE__, __LINE__);
        return QvUString();
    }
    return qvGetMsg(kTypeNames[type]);
}

// ---- key ranges ----

const QvField<TPartitionKeyRange> TPartitionKeyRange::s_fields[] = {
    {1, &TPartitionKeyRange::m_keyName},  {2, &TPartitionKeyRange::m_startRange},
    {3, &TPartitionKeyRange::m_endRange}, {4, &TPartitionKeyRange::m_srcInstanceId},
    {5, &TPartitionKeyRange::m_keyIndex}, {6, &TPartitionKeyRange::m_groupId, qvIfNotEmpty},
};

// The base part goes first and deserialize reads in the same order. m_pKeyField is not in
// s_fields, so it is not stored and has to be resolved again after a load.
void TPartitionKeyRange::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TPartitionKeyRange::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TPartitionKeyRange::isIdentical(TRepositObject* other, int& identical) {
    const auto* o = dynamic_cast<const TPartitionKeyRange*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    // Key names match without regard to case, but the bounds are compared as text: 1 and 01
    // differ. The source instance, key index and group id play no part in the result.
    identical = m_keyName.equalsIgnoreCase(o->m_keyName) != 0 && m_startRange == o->m_startRange &&
                        m_endRange == o->m_endRange
                    ? 1
                    : 0;
    return identical;
}

void TPartitionKeyRange::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TPartitionKeyRange*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base part keeps this object's own SDK link
}

int TPartitionKeyRange::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                    unsigned char presence, int) {
    auto* o = dynamic_cast<TPartitionKeyRange*>(other);
    // A null other is legal and means the range exists on one side only. An object of another type
    // is turned away before a row is created, so results stays unchanged.
    if (other != nullptr && !QVASSERT(o != nullptr)) return 0;
    auto* row = new TDiffNODE(m_keyName, presence);
    results.append(row);
    // The labels go in front of the values on both sides. A side without the range gets an empty
    // string, without even the label, which keeps it distinct from a range whose bound is empty.
    const QvUString start = qvGetMsg(22767) + QvUString(u":");
    const QvUString end = qvGetMsg(22768) + QvUString(u":");
    if (o != nullptr) {
        row->setValues(start + m_startRange, start + o->m_startRange, presence);
        row->setValues(end + m_endRange, end + o->m_endRange, presence);
    } else if (presence == TDiffNODE::FIRST) {
        row->setValues(start + m_startRange, QvUString(), presence);
        row->setValues(end + m_endRange, QvUString(), presence);
    } else {
        row->setValues(QvUString(), start + m_startRange, presence);
        row->setValues(QvUString(), end + m_endRange, presence);
    }
    return 0;
}

// ---- partitions ----

const QvField<TWidgetPartition> TWidgetPartition::s_fields[] = {
    {1, &TWidgetPartition::m_partitionId},      {2, &TWidgetPartition::m_partitionName},
    {3, &TWidgetPartition::m_description},      {4, &TWidgetPartition::m_reserved4},
    qvField<&TWidgetPartition::m_keyRanges>(5), qvField<&TWidgetPartition::m_attributeRoot>(6, qvIfNotEmpty),
};

void TWidgetPartition::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgetPartition::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // Without an archive context the repository pointer keeps its current value.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // Ranges are kept by key index and compared by position; an archive may list them in any
    // order. Ties keep the order they were read in.
    std::vector<TPartitionKeyRange*> ranges(m_keyRanges.begin(), m_keyRanges.end());
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TPartitionKeyRange* a, const TPartitionKeyRange* b) {
                         // Null entries sort last and two nulls count as equal, which gives
                         // stable_sort the strict ordering it requires and keeps a null from being
                         // dereferenced. Key indexes 3, 1, 2 come out as 1, 2, 3.
                         return a != nullptr && (b == nullptr || *a < *b);
                     });
    // This drops only the pointers. The same range objects are still held in the local vector and
    // go back in sorted order; destroying them here would leave dangling entries.
    m_keyRanges.clear();
    for (TPartitionKeyRange* range : ranges) m_keyRanges.append(range);
}

TWidgetPartition::~TWidgetPartition() {
    // The pointer list does not free its elements by itself, so the ranges have to be destroyed
    // explicitly. The session widget instance is not owned and is left alone.
    m_keyRanges.clearAndDestroy();
    delete m_attributeRoot;
}

int TWidgetPartition::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetPartition*>(&other);
    // Identity is the partition id alone, whatever the name or contents; isIdentical is the
    // comparison of contents.
    return o != nullptr && o->m_partitionId == m_partitionId ? 1 : 0;
}

int TWidgetPartition::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetPartition*>(&other);
    return o != nullptr && m_partitionId < o->m_partitionId ? 1 : 0;
}

int TWidgetPartition::arePartitionKeyRangesIdentical(
    const RWTPtrOrderedVector<TPartitionKeyRange>& ranges,
    const RWTPtrOrderedVector<TPartitionKeyRange>& otherRanges) {
    // The lists are compared position by position, so both must be in the same order. Two empty
    // lists are identical; differing counts settle the matter before any range is looked at.
    if (ranges.entries() != otherRanges.entries()) return 0;
    for (size_t i = 0; i < ranges.entries(); ++i) {
        int same = 0;
        if (!QVASSERT(ranges[i] != nullptr && otherRanges[i] != nullptr)) return 0;
        if (ranges[i]->isIdentical(otherRanges[i], same) == 0) return 0;
    }
    return 1;
}

int TWidgetPartition::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TWidgetPartition*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    // Attributes are compared only when the ranges already match. Partition id, name and
    // description are ignored, so two differently named partitions can be identical. The outcome
    // is both stored in the argument and returned.
    identical = arePartitionKeyRangesIdentical(m_keyRanges, o->m_keyRanges) != 0 &&
                        TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot) != 0
                    ? 1
                    : 0;
    return identical;
}

void TWidgetPartition::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgetPartition*>(source);
    // Copying onto itself must be refused: destroying the own ranges below would also empty the
    // source before the loop reads it.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::operator=(*o);
    assignPlainMembers(*o);
    // The copy points at the same session widget instance as the source, unlike copyObject and
    // replaceObject, which leave this link as it is.
    m_pSessWidgInst = o->m_pSessWidgInst;
    // Sharing the source's key ranges or tree would free them twice: copy them instead.
    m_keyRanges.clearAndDestroy();
    for (const TPartitionKeyRange* range : o->m_keyRanges)
        if (range != nullptr) m_keyRanges.append(new TPartitionKeyRange(*range));
    // A source without a tree passes null, which also frees the tree this partition had.
    setAttributeRoot(o->m_attributeRoot != nullptr ? o->m_attributeRoot->copy() : nullptr);
}

void TWidgetPartition::setAttributeRoot(TRepObjectAttr* root) {
    // Ownership of the root passes to the partition. Setting the current root again must do
    // nothing, since the delete below would free the very tree that is then kept.
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

void TWidgetPartition::insertKeyRange(TPartitionKeyRange* range) {
    if (!QVASSERT(range != nullptr)) return;
    // The search runs from the end and moves only past strictly greater ranges, so a tie lands
    // after the existing ones. With key indexes 1, 2, 2, 4 a new 2 goes to position 3, just before
    // the 4. The list takes ownership of the range.
    size_t at = m_keyRanges.entries();
    while (at > 0 && m_keyRanges[at - 1] != nullptr && *range < *m_keyRanges[at - 1]) --at;
    m_keyRanges.insertAt(at, range);
}

void TWidgetPartition::deleteKeyRanges(uint32_t groupId) {
    // Group id 0 stands for the whole partition here: every range goes, including those that
    // belong to groups.
    if (groupId == 0) {
        m_keyRanges.clearAndDestroy();
        return;
    }
    // Walking backwards keeps the positions still to be visited valid after a removal. The
    // decrement inside the test makes three entries run as 2, 1, 0 and stops before the unsigned
    // index wraps.
    for (size_t i = m_keyRanges.entries(); i-- > 0;)
        if (m_keyRanges[i] != nullptr && m_keyRanges[i]->m_groupId == groupId) delete m_keyRanges.removeAt(i);
}

TRepSource* TWidgetPartition::getSource(uint32_t srcInstanceId) const {
    if (!QVASSERT(m_pSessWidgInst != nullptr) || !QVASSERT(m_pSessWidgInst->getSessionTask() != nullptr))
        return nullptr;
    TSessWidgetInstance* source = m_pSessWidgInst->getSessionTask()->getSessWidgetInstance(srcInstanceId);
    // An id unknown to the session task returns null without an assertion here, while an instance
    // that is not a source asserts. The returned definition is borrowed.
    if (source == nullptr) return nullptr;
    auto* instance = dynamic_cast<TSourceInstance*>(source->getWidgetInstance());
    if (!QVASSERT(instance != nullptr)) return nullptr;
    TRepSource* definition = instance->getSource();
    QVASSERT(definition != nullptr);
    return definition;
}

void TWidgetPartition::getSourceKeyRange(RWTValOrderedVector<TPartitionKeyRange*>& out, uint32_t& flags) {
    // Each range is looked up in its own source, so one partition can have keys from several
    // sources. The ranges are appended to whatever out already holds, and the pointers stay owned
    // by this partition.
    for (TPartitionKeyRange* range : m_keyRanges) {
        if (!QVASSERT(range != nullptr)) continue;
        TRepSource* source = getSource(range->m_srcInstanceId);
        QVASSERT(source != nullptr);
        range->m_pKeyField = source != nullptr ? source->getField(range->m_keyName) : nullptr;
        // A range whose key field is not found is still handed out, with a null m_pKeyField. Bit 1
        // in flags tells the caller that this happened at least once; it is set but not cleared
        // here.
        if (range->m_pKeyField == nullptr) flags |= 1;
        out.append(range);
    }
}

void TWidgetPartition::getTargetKeyRange(RWTValOrderedVector<TPartitionKeyRange*>& out, uint32_t& flags) {
    // Clearing first means that an owner that is not a target leaves an empty list and untouched
    // flags.
    out.clear();
    if (!QVASSERT(m_pSessWidgInst != nullptr) ||
        m_pSessWidgInst->getWidgetType() != TWidgetInstance::WIDGET_TARGET)
        return;
    auto* instance = dynamic_cast<TTargetInstance*>(m_pSessWidgInst->getWidgetInstance());
    auto* target = instance != nullptr ? dynamic_cast<TRepTarget*>(instance->getWidget()) : nullptr;
    if (!QVASSERT(target != nullptr)) return;
    for (TPartitionKeyRange* range : m_keyRanges) {
        if (!QVASSERT(range != nullptr)) continue;
        // All ranges resolve against the one target definition, so the source instance id of a
        // range is not used.
        range->m_pKeyField = target->getField(range->m_keyName);
        if (range->m_pKeyField == nullptr) flags |= 1;
        out.append(range);
    }
}

// This covers just the members that can be assigned by value. The session link, ranges and
// attribute tree are left out because the three copying methods treat them differently.
void TWidgetPartition::assignPlainMembers(const TWidgetPartition& o) {
    m_partitionId = o.m_partitionId;
    m_partitionName = o.m_partitionName;
    m_description = o.m_description;
    m_reserved4 = o.m_reserved4;
}

// ---- the attribute interface ----

void TWidgetPartition::attributeSet(TRepObjectAttr* node, uint32_t partitionId) {
    if (QVASSERT(m_pSessWidgInst != nullptr)) m_pSessWidgInst->attributeSet(node, partitionId);
}

void TWidgetPartition::setAttributes() {
    // The partition id must be assigned before this call, because it is stamped into the new tree
    // below.
    if (!QVASSERT(m_pSessWidgInst != nullptr) || !QVASSERT(m_partitionId != 0)) return;
    TRepObjectAttr* ownerTree = m_pSessWidgInst->getAttributeRoot(0);
    if (!QVASSERT(ownerTree != nullptr)) return;
    // The partition starts from a copy of its owner's tree for id 0. It needs a copy because it
    // deletes its root itself, and because assigning group ids must not alter the owner's tree.
    setAttributeRoot(ownerTree->copy());
    TSessionTask::assignGroupIds(m_attributeRoot, m_partitionId, REP_SCOPE_PARTITION);
}

int TWidgetPartition::validateAtts(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                   uint32_t, const QvUChar*) {
    // The tree passed in is ignored; the partition's own tree is checked. Without an owner there
    // is nothing to check against and the result is 1.
    if (m_pSessWidgInst == nullptr) return 1;
    // Partitions are named only when there is more than one to tell apart.
    QvUString label;
    if (m_pSessWidgInst->getNumberOfPartitions() > 1)
        label = m_pSessWidgInst->getPartitionName(m_partitionId);
    return m_pSessWidgInst->validateAttrsBasedOnExtn(m_attributeRoot, log, error, prefix, 1,
                                                     label.isEmpty() ? nullptr : label.c_str()) != 0
               ? 1
               : 0;
}

int TWidgetPartition::validateAttsWithoutMapping(TRepObjectAttr*) {
    if (m_pSessWidgInst == nullptr) return 1;
    return m_pSessWidgInst->updateAttrApplicableFlag(m_attributeRoot) != 0 ? 1 : 0;
}

int TWidgetPartition::changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t attributeId,
                                      TRepObjectAttr* root) {
    QVASSERT(name != nullptr);
    // A root given by the caller takes the place of the partition's own tree, both for clearing
    // the flags and for the lookup by id.
    TRepObjectAttr* tree = root != nullptr ? root : m_attributeRoot;
    if (!QVASSERT(tree != nullptr)) return -1;
    // The valid flags are cleared before the attribute is looked up, so they stay cleared even
    // when the lookup fails with -1 or when a missing owner ends the call with 0.
    tree->clearValidFlags();
    if (attr == nullptr) {
        attr = tree->find(attributeId);
        if (!QVASSERT(attr != nullptr)) return -1;
    }
    if (m_pSessWidgInst == nullptr) return 0;
    return m_pSessWidgInst->changeAttribute(name, attr, attributeId, root);
}

// ---- validation ----

int TWidgetPartition::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                  int) {
    // The result is 1 when a range problem was found and 0 when there was none.
    return validateKeyRanges(log, error, prefix);
}

namespace {

// One key-range message: to the log after the partition header, else into the error text after
// it (bare texts replace it without), else only counted. The log form ends with the prefix.
template <class... Args>
void reportRangeMsg(zostream* log, QvUString* error, const QvUString& header, int logMessage, int textMessage,
                    const QvUChar* prefix, Args... args) {
    if (log != nullptr) {
        QvUString text;
        // The prefix is passed as the last argument, and a null one becomes an empty string so
        // that the format always has text to read.
        text.sprint(qvGetMsg(logMessage).c_str(), args..., prefix != nullptr ? prefix : u"");
        *log << header;
        *log << text;
        return;
    }
    // The error text is assigned, not extended: after several problems it holds the last one,
    // while a log receives them all.
    if (error == nullptr) return;
    QvUString text;
    // A spare empty argument: a catalogue text shared with the log form may ask for its prefix.
    text.sprint(qvGetMsg(textMessage).c_str(), args..., u"");
    *error = textMessage == TWidgetPartition::MSG_BAD_KEY_PORT_TEXT ? text : header + text;
}

// A source query replaces key ranges; the qualifiers keep one per partition.
bool sourceQueryDefined(TWidgetInstance* instance, uint32_t partitionId) {
    // The qualifier types come first because their query depends on the partition id; other
    // instances answer for the whole instance. A null instance fails both casts and yields false.
    if (auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(instance))
        return qualifier->isSrcDatabaseQueryDefined(partitionId) != 0;
    if (auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance))
        return qualifier->isSrcDatabaseQueryDefined(partitionId) != 0;
    return instance != nullptr && instance->isSrcDatabaseQueryDefined() != 0;
}

}  // namespace

int TWidgetPartition::validateKeyRanges(zostream* log, QvUString* error, const QvUChar* prefix) {
    if (!QVASSERT(m_pSessWidgInst != nullptr)) return 1;
    TSessWidgetInstance& owner = *m_pSessWidgInst;
    // Two passes follow: first whether ranges exist where the partition type demands them, then
    // whether each range is usable. Problems do not stop the run, so one call can report several.
    int failed = 0;
    QvUString header;
    // With a single partition the header stays empty and messages start directly with their own
    // text.
    if (owner.getNumberOfPartitions() > 1)
        header.sprint(qvGetMsg(MSG_HEADER).c_str(), owner.getPartitionName(m_partitionId).c_str());
    const QvUString name = owner.getInstanceName();
    if (owner.getGroups() == nullptr) {
        if (owner.getPartitionType(0) == TPartitionType::kKeyRange && m_keyRanges.isEmpty()) {
            reportRangeMsg(log, error, header, MSG_NO_KEY_RANGE, MSG_NO_KEY_RANGE_TEXT, prefix, name.c_str());
            failed = 1;
        }
    } else {
        // Each group partitioned by key range needs at least one range of its own. If groups 1 and
        // 2 are both of that type and the ranges carry only group id 1, group 2 is reported.
        for (const TSessWidgetGroup* group : *owner.getGroups()) {
            if (group == nullptr || owner.getPartitionType(group->m_groupId) != TPartitionType::kKeyRange)
                continue;
            bool ranged = false;
            for (const TPartitionKeyRange* range : m_keyRanges)
                ranged = ranged || (range != nullptr && range->m_groupId == group->m_groupId);
            if (ranged) continue;
            reportRangeMsg(log, error, header, MSG_NO_GROUP_KEY_RANGE, MSG_NO_GROUP_KEY_RANGE_TEXT, prefix,
                           group->m_groupName.c_str(), name.c_str());
            failed = 1;
        }
    }
    TWidgetInstance* instance = owner.getWidgetInstance();
    const bool qualifier =
        instance != nullptr && (instance->isDSQWidget() != 0 || instance->isGeneratedDSQ() != 0);
    for (TPartitionKeyRange* range : m_keyRanges) {
        if (range == nullptr) continue;
        const QvUChar* key = range->m_keyName.c_str();
        TTableField* port = owner.getKey(range->m_keyName, range->m_srcInstanceId);
        if (port == nullptr) {
            reportRangeMsg(log, error, header, MSG_NO_KEY_PORT, MSG_NO_KEY_PORT_TEXT, prefix, key,
                           name.c_str());
            failed = 1;
            // The later checks read the port, so a range without one cannot go further.
            continue;
        }
        // Group id 0 means the range belongs to no group, so no group type is checked.
        if (range->m_groupId != 0 && owner.getPartitionType(range->m_groupId) != TPartitionType::kKeyRange) {
            reportRangeMsg(log, error, header, MSG_GROUP_NOT_KEY_RANGE, MSG_GROUP_NOT_KEY_RANGE_TEXT, prefix,
                           key, name.c_str());
            failed = 1;
            continue;
        }
        // One bound is enough: a start of 10 with an empty end passes. Both empty is an error
        // unless a source query is defined. The port checks below still run after this error.
        if (range->m_startRange.isEmpty() && range->m_endRange.isEmpty() &&
            !sourceQueryDefined(instance, m_partitionId)) {
            if (range->m_groupId != 0)
                reportRangeMsg(log, error, header, MSG_NO_GROUP_RANGE_VALUES, MSG_NO_GROUP_RANGE_VALUES_TEXT,
                               prefix, key, owner.getGroupName(range->m_groupId).c_str(), name.c_str());
            else
                reportRangeMsg(log, error, header, MSG_NO_RANGE_VALUES, MSG_NO_RANGE_VALUES_TEXT, prefix, key,
                               name.c_str());
            failed = 1;
        }
        bool usable;
        // A source qualifier needs its key on an output port. Other widgets need an input port
        // that is also connected, so their connections are initialized before the question is
        // asked.
        if (qualifier) {
            usable = (port->m_portType & TTableField::PORT_OUTPUT) != 0;
        } else {
            if (instance != nullptr) instance->initializeWidgetConnections();
            usable = (port->m_portType & TTableField::PORT_INPUT) != 0 && instance != nullptr &&
                     instance->isWidgetFieldConnected(port) != 0;
        }
        if (!usable) {
            reportRangeMsg(log, error, header, MSG_BAD_KEY_PORT, MSG_BAD_KEY_PORT_TEXT, prefix, key,
                           name.c_str());
            failed = 1;
        }
        if (port->m_dataType == -2 || port->m_dataType == -3 || port->m_dataType == -4) {
            reportRangeMsg(log, error, header, MSG_BAD_KEY_PORT, MSG_BAD_KEY_PORT_TEXT, prefix, key,
                           name.c_str());
            failed = 1;
        }
    }
    return failed;
}

// ---- copy and replace ----

int TWidgetPartition::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TWidgetPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // The base part and the plain members; the owned parts are built below and the owner stays.
    TRepositObject::bitwiseCopy(source);
    assignPlainMembers(*o);
    // The copy is meant for a partition without a tree. Existing ranges are not cleared; the
    // copied ones are sorted in among them.
    QVASSERT(m_attributeRoot == nullptr);
    if (o->m_attributeRoot != nullptr) setAttributeRoot(o->m_attributeRoot->copy());
    for (TPartitionKeyRange* range : o->m_keyRanges) {
        if (!QVASSERT(range != nullptr)) continue;
        auto* copy = dynamic_cast<TPartitionKeyRange*>(range->createDeepCopy(flags, copyEngine));
        // A failed range copy ends the call with 0 and leaves the partition with the ranges copied
        // so far.
        if (copy == nullptr) return 0;
        insertKeyRange(copy);
    }
    return 1;
}

int TWidgetPartition::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* o = dynamic_cast<TWidgetPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // The replaced partition stays in its own repository, so the pointer is saved around the base
    // copy.
    TRepositoryBase* repository = m_repository;
    TRepositObject::bitwiseCopy(source);
    m_repository = repository;
    assignPlainMembers(*o);
    // The existing tree is updated in place instead of being exchanged, so it must already exist.
    // If the source has no tree, the own one stays as it is.
    if (o->m_attributeRoot != nullptr) {
        if (!QVASSERT(m_attributeRoot != nullptr)) return 0;
        if (TDeepCopyHelper::replaceAttributes(o->m_attributeRoot, m_attributeRoot) != 1) return 0;
    }
    // The old ranges go only after the attributes were replaced, so a failure there leaves them in
    // place.
    m_keyRanges.clearAndDestroy();
    for (TPartitionKeyRange* range : o->m_keyRanges) {
        if (!QVASSERT(range != nullptr)) continue;
        auto* copy = dynamic_cast<TPartitionKeyRange*>(range->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        insertKeyRange(copy);
    }
    return 1;
}

// ---- comparison ----

int TWidgetPartition::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int) {
    auto* o = dynamic_cast<TWidgetPartition*>(other);
    if (other != nullptr && !QVASSERT(o != nullptr)) return 0;
    auto* row = new TDiffNODE(m_partitionName, presence);
    results.append(row);
    if (o != nullptr)
        row->setValues(m_description, o->m_description, presence);
    else if (presence == TDiffNODE::FIRST)
        row->setValues(m_description, QvUString(), presence);
    else
        row->setValues(QvUString(), m_description, presence);
    // These lists only borrow the ranges and do not free them. Ranges marked deleted are left out,
    // so they do not show up as differences. The extra 1 keeps the requested capacity above zero
    // for an empty partition.
    RWTPtrSortedVector<TPartitionKeyRange> own(m_keyRanges.entries() + 1);
    RWTPtrSortedVector<TPartitionKeyRange> theirs(o != nullptr ? o->m_keyRanges.entries() + 1 : 1);
    for (TPartitionKeyRange* range : m_keyRanges)
        if (range != nullptr && range->isDeleted() == 0) own.insert(range);
    if (o != nullptr)
        for (TPartitionKeyRange* range : o->m_keyRanges)
            if (range != nullptr && range->isDeleted() == 0) theirs.insert(range);
    RWTPtrOrderedVector<TDiffNODE>* children = nullptr;
    if (o != nullptr) {
        if (!own.isEmpty() || !theirs.isEmpty()) children = row->requestChildList();
        if (children != nullptr) TDiffNODE::comparePartitionKeyRange(own, theirs, children);
    } else if (!own.isEmpty()) {
        children = row->requestChildList();
        if (children == nullptr) return 0;
        // The argument order decides the side on which the ranges appear. For a partition present
        // only on the second side the own list goes second, and the empty list takes the first
        // place.
        if (presence == TDiffNODE::FIRST)
            TDiffNODE::comparePartitionKeyRange(own, theirs, children);
        else
            TDiffNODE::comparePartitionKeyRange(theirs, own, children);
    }
    return 0;
}

void TWidgetPartition::makeName() {
    // The number shown is the 1-based position among the owner's partitions, not the id: with ids
    // 1, 4 and 7 in that order, partition 4 gets number 2. Without an owner, or when it is not in
    // the list, the id is used.
    uint32_t number = m_partitionId;
    if (m_pSessWidgInst != nullptr) {
        const RWTPtrSortedVector<TWidgetPartition>& all = m_pSessWidgInst->getPartitions();
        for (size_t i = 0; i < all.entries(); ++i)
            if (all[i] == this) {
                number = static_cast<uint32_t>(i + 1);
                break;
            }
    }
    m_partitionName = qvGetMsg(51254) + QvUString::format(u"%u", number);
}
