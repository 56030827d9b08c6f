/*
 * Keeps the session's view of a transformation instance: its attribute tree, partitions, hash keys
 * and groups, with the code to archive, copy, compare, validate and log them, plus a small
 * resource summary built from it. The instance owns those parts and deletes them, while the
 * mapping's transformation instance, the session and the stage are only pointed at. Partitions
 * stay sorted by id, which lookup, comparison and replacement rely on. Parts are made by the
 * create methods, filled, and then handed over by the add methods. Key, attribute and validation
 * calls go through the transformation instance, so it must be linked before they can answer.
 */
#include "reposit/sessions/tswdgnst.h"

#include <iterator>
#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskinst.h"

QV_IMPLEMENT_SERIAL(TSessWidgetGroup, TRepositObject, 430)
QV_IMPLEMENT_SERIAL(TSessWidgetInstance, TRepositObject, 505)
QV_IMPLEMENT_SERIAL(TWidgInstResource, TObject, 327)

// ---- groups ----

const QvField<TSessWidgetGroup> TSessWidgetGroup::s_fields[] = {
    {1, &TSessWidgetGroup::m_partitionType},
    {2, &TSessWidgetGroup::m_groupName},
    {3, &TSessWidgetGroup::m_groupId},
};

// The base part goes first and the field block second; deserialize reads them in the same order.
// The back-pointer to the owning instance is not among the fields, so the owner sets it again
// after reading.
void TSessWidgetGroup::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessWidgetGroup::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Works on a group that already has an owner. The whole-object assignment in bitwiseCopy would
// bring the source's owner along, so this group's own back-pointer is saved before the base copy
// and put back after it.
int TSessWidgetGroup::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TSessWidgetGroup*>(source) != nullptr && source != this)) return 0;
    TSessWidgetInstance* owner = m_pSessWidgInst;
    const int done = TRepositObject::copyObject(source, flags, copyEngine);
    m_pSessWidgInst = owner;
    // Folds any non-zero result into exactly 1, because copyGroupsFrom and replaceObject test the
    // result against 1, not against zero.
    return done != 0 ? 1 : 0;
}

// Keeps the owner the same way as copyObject: a replaced group stays in the instance that holds
// it, whatever instance the source belongs to.
int TSessWidgetGroup::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<TSessWidgetGroup*>(source) != nullptr)) return 0;
    TSessWidgetInstance* owner = m_pSessWidgInst;
    const int done = TRepositObject::replaceObject(source, flags, copyEngine);
    m_pSessWidgInst = owner;
    return done != 0 ? 1 : 0;
}

void TSessWidgetGroup::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TSessWidgetGroup*>(source);
    // QVASSERT yields its condition, so it can both report and guard in one expression. Used as a
    // statement of its own, as in deserialize, it reports and lets the code run on.
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base part keeps this object's own SDK link
}

// ---- reporting ----

namespace {

// A validation message: to the log when there is one (after header), else into the error text
// (after header unless bare), else only counted. logArgs end with the caller's prefix.
template <class... Args>
void reportSessMsg(zostream* log, QvUString* error, const QvUString& header, int logMessage, int textMessage,
                   bool bareText, const QvUChar* prefix, Args... args) {
    // The log takes precedence: once the message is written there the error text is not touched,
    // so a caller that wants both must call twice with one target null each time. The error text
    // is assigned, not appended, so after several failures it holds the last message.
    if (log != nullptr) {
        QvUString text;
        text.sprint(qvGetMsg(logMessage).c_str(), args..., prefix != nullptr ? prefix : u"");
        *log << header << text;
        return;
    }
    if (error == nullptr) return;
    QvUString text;
    // A spare empty argument: a catalogue text shared with the log form may ask for its prefix.
    text.sprint(qvGetMsg(textMessage).c_str(), args..., u"");
    *error = bareText ? text : header + text;
}

// Refreshes the instance's connection flags; then a port is usable as a key when its data type
// allows one and, on a source, it is projected out, elsewhere it is connected in.
bool isUsableKeyField(TWidgetInstance* instance, TTableField* field) {
    // Callers pass the result of a lookup by name straight in, so a null field simply means that
    // the name gives no usable key.
    if (instance == nullptr || field == nullptr) return false;
    // Must come before the projected and connected questions below, which are answered from the
    // flags this call refreshes.
    instance->initializeWidgetConnections();
    if (field->m_dataType == -2 || field->m_dataType == -3 || field->m_dataType == -4) return false;
    if (instance->getWidgetType() == TWidgetInstance::WIDGET_SOURCE)
        return (field->m_portType & TTableField::PORT_OUTPUT) != 0 &&
               instance->isWidgetFieldProjected(field) != 0;
    return (field->m_portType & TTableField::PORT_INPUT) != 0 && instance->isWidgetFieldConnected(field) != 0;
}

// Goes from an instance in the mapping to its counterpart in the session by way of the attached
// session object. The result is null when there is no instance, nothing is attached, or what is
// attached is of another type.
TSessWidgetInstance* sessionInstanceOf(TWidgetInstance* instance) {
    IRepositAttrObject* object = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
}

}  // namespace

// ---- the instance ----

// The partitions are a sorted list: each read takes its place by id, and is this instance's.
struct TSessWidgetInstance::Archive {
    // The element count goes in with the array's opening, and the handle returned there closes the
    // same array. Elements come out in id order, since that is how the vector keeps them.
    static void writePartitions(QvArchive& ar, const TSessWidgetInstance& obj, short tag) {
        const unsigned int handle =
            ar.writeArrayBegin(tag, static_cast<unsigned int>(obj.m_partitions.entries()));
        for (const TWidgetPartition* partition : obj.m_partitions) ar.writeArrayElement(partition);
        ar.writeArrayEnd(handle);
    }
    static void readPartitions(QvArchive& ar, TSessWidgetInstance& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        // Stops as soon as the archive fails, so a damaged count costs no further reads. An
        // element that comes back null is skipped; the others go through addPartition, which sets
        // the owner and finds the sorted place.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* partition =
                    ar.readOwnedObject<TWidgetPartition>(TWidgetPartition::staticRuntimeClass()))
                obj.addPartition(partition);
    }
    // Answers false whatever the list holds, so an empty partition list is not singled out the way
    // the qvIfNotEmpty fields are.
    static bool noPartitions(const TSessWidgetInstance&) { return false; }
    static constexpr QvFieldOps<TSessWidgetInstance> partitions{&writePartitions, &readPartitions,
                                                                &noPartitions};
};

// One table drives both writing and reading, so a tag or member type changed here changes how
// existing archives are read. The tags have gaps and are not in numeric order: 20 stands before
// 16, and 15 after 17. Links to the transformation instance, session and stage are not listed, so
// reading this block does not restore them.
const QvField<TSessWidgetInstance> TSessWidgetInstance::s_fields[] = {
    {1, &TSessWidgetInstance::m_instanceId},
    {2, &TSessWidgetInstance::m_mappingId},
    {3, &TSessWidgetInstance::m_mappletId},
    {4, &TSessWidgetInstance::m_widgetId},
    {5, &TSessWidgetInstance::m_widgetType},
    {6, &TSessWidgetInstance::m_widgetInstId},
    {7, &TSessWidgetInstance::m_instanceName},
    {8, &TSessWidgetInstance::m_mappletInstanceName},
    {9, &TSessWidgetInstance::m_shortcutType},
    {10, &TSessWidgetInstance::m_stageId},
    {11, &TSessWidgetInstance::m_pipelineId},
    {12, &TSessWidgetInstance::m_reserved12},
    {20, &TSessWidgetInstance::m_partitionType},
    {16, &TSessWidgetInstance::m_extensionId},
    qvField<&TSessWidgetInstance::m_attributes>(17, qvIfNotEmpty),
    {15, &TSessWidgetInstance::Archive::partitions},
    {21, &TSessWidgetInstance::m_bCanRepartitionHere},
    {22, &TSessWidgetInstance::m_repartitionPoint},
    {23, &TSessWidgetInstance::m_bForcedRepartitionPoint},
    {24, &TSessWidgetInstance::m_bCanPartitionDownstream},
    {26, &TSessWidgetInstance::m_bInDeadZone},
    {27, &TSessWidgetInstance::m_bProcessed},
    {28, &TSessWidgetInstance::m_reserved28},
    {29, &TSessWidgetInstance::m_numPartitions},
    qvField<&TSessWidgetInstance::m_hashKeys>(30),
    qvField<&TSessWidgetInstance::m_groups>(32, qvIfNotEmpty),
};

// Mirrored by deserialize: base part first, then the block described by s_fields.
void TSessWidgetInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessWidgetInstance::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
    // What the instance read is its own.
    if (m_groups != nullptr)
        for (TSessWidgetGroup* group : *m_groups)
            if (group != nullptr) group->m_pSessWidgInst = this;
}

// The vectors hold plain pointers, so their elements are destroyed explicitly. m_groups may be
// null, as addGroup makes it on first use. The transformation instance, session and stage are left
// alone because they belong to others.
TSessWidgetInstance::~TSessWidgetInstance() {
    delete m_attributes;
    m_pValidExtnTypes->clearAndDestroy();
    m_partitions.clearAndDestroy();
    m_hashKeys.clearAndDestroy();
    if (m_groups != nullptr) m_groups->clearAndDestroy();
    delete m_groups;
}

// Equality is by instance id alone and says nothing about content; isIdentical compares content.
// An object of another type is never equal.
int TSessWidgetInstance::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessWidgetInstance*>(&other);
    return o != nullptr && o->m_instanceId == m_instanceId ? 1 : 0;
}

// Orders by the same id as operator==, so the two agree. Another type gives 0 here as well, which
// makes it neither equal nor less.
int TSessWidgetInstance::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSessWidgetInstance*>(&other);
    return o != nullptr && m_instanceId < o->m_instanceId ? 1 : 0;
}

// Takes ownership: from here on the destructor deletes the partition. The insert places it by its
// id, so the id must be final before this call; changing it afterwards would break the binary
// search in getPartitionIndex.
void TSessWidgetInstance::addPartition(TWidgetPartition* partition) {
    if (!QVASSERT(partition != nullptr)) return;
    partition->setOwner(this);
    m_partitions.insert(partition);
}

// The new partition knows its owner and repository but is not in m_partitions yet. The caller owns
// it until addPartition, which is why the copy code deletes it when filling it fails.
TWidgetPartition* TSessWidgetInstance::createWidgetPartition() {
    auto* partition = dynamic_cast<TWidgetPartition*>(QV_RUNTIME_CLASS(TWidgetPartition)->CreateObject());
    if (!QVASSERT(partition != nullptr)) return nullptr;
    partition->setOwner(this);
    partition->changeReposit(m_repository);
    return partition;
}

// The key is stamped with this instance's id and its session's id, or 0 when no session is linked.
// It is not appended to m_hashKeys, so the caller must append or delete it.
THashKey* TSessWidgetInstance::createHashKey() {
    auto* key = dynamic_cast<THashKey*>(QV_RUNTIME_CLASS(THashKey)->CreateObject());
    if (!QVASSERT(key != nullptr)) return nullptr;
    key->m_sessWidgInstId = m_instanceId;
    key->m_sessionId = m_sessionTask != nullptr ? m_sessionTask->getObjectId() : 0;
    return key;
}

// Sets the back-pointer but does not add the group. The caller passes it to addGroup or deletes
// it.
TSessWidgetGroup* TSessWidgetInstance::createSessWidgetGroup() {
    auto* group = dynamic_cast<TSessWidgetGroup*>(QV_RUNTIME_CLASS(TSessWidgetGroup)->CreateObject());
    if (!QVASSERT(group != nullptr)) return nullptr;
    group->m_pSessWidgInst = this;
    return group;
}

// Prefers the live name from the mapping and falls back on the stored one when no transformation
// instance is linked. The check for a dot reports a mapplet member whose name lacks its prefix,
// but the name is returned either way.
QvUString TSessWidgetInstance::getObjectName() {
    if (m_pWidgetInstance == nullptr) return m_instanceName;
    const QvUString& name = m_pWidgetInstance->getInstanceName();
    // An instance inside a mapplet is named after the mapplet instance it belongs to.
    if (m_mappletId != 0) QVASSERT(name.contains(QvUString(".")));
    return name;
}

// An unknown id gives an empty name without a report, while id 0 is reported, since 0 stands for
// the instance itself and not for a partition.
QvUString TSessWidgetInstance::getPartitionName(uint32_t partitionId) const {
    QVASSERT(partitionId != 0);
    const TWidgetPartition* partition = getPartition(partitionId);
    return partition != nullptr ? partition->getObjectName() : QvUString();
}

// Takes ownership of root and deletes the tree it replaces. Without the early return, handing in
// the current root would delete it and then keep the dangling pointer. A null root just clears the
// tree.
void TSessWidgetInstance::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributes) return;
    delete m_attributes;
    m_attributes = root;
}

// Partition id 0 means the instance's own tree; any other id asks that partition for its tree. An
// unknown id is reported and gives null. The tree stays owned by the instance or the partition.
TRepObjectAttr* TSessWidgetInstance::getAttributeRoot(uint32_t partitionId) {
    if (partitionId == 0) return m_attributes;
    if (TWidgetPartition* partition = getPartition(partitionId)) return partition->getAttributeRoot();
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

// Turns a position in the sorted vector into a partition id. 0 signals a bad index, which cannot
// be confused with a partition because 0 is not used as a partition's id.
uint32_t TSessWidgetInstance::getPartitionId(uint32_t index) {
    if (!QVASSERT(index < m_partitions.entries()) || !QVASSERT(m_partitions[index] != nullptr)) return 0;
    return m_partitions[index]->getPartitionId();
}

// Appends in ascending id order and does not clear the vector first, so what the caller already
// had in it stays.
void TSessWidgetInstance::getPartitionIds(RWTValOrderedVector<uint32_t>& out) const {
    for (const TWidgetPartition* partition : m_partitions)
        if (partition != nullptr) out.append(partition->getPartitionId());
}

TWidgetPartition* TSessWidgetInstance::getPartition(uint32_t partitionId) const {
    const size_t at = getPartitionIndex(partitionId);
    return at == static_cast<size_t>(-1) ? nullptr : m_partitions[at];
}

// Returns the position of the id, or the largest size_t value when it is absent; getPartition
// turns that value into null.
size_t TSessWidgetInstance::getPartitionIndex(uint32_t partitionId) const {
    // The vector is sorted by id: a binary search finds the place.
    size_t low = 0, high = m_partitions.entries();
    // Narrows to the first entry whose id is not below the wanted one. With ids 1, 3, 5 and a
    // search for 3: mid 1 is not below, so high becomes 1; mid 0 is below, so low becomes 1 and
    // the loop ends on the match. A search for 4 ends at position 2, holding id 5, which the test
    // after the loop rejects.
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const TWidgetPartition* p = m_partitions[mid];
        if (p != nullptr && p->getPartitionId() < partitionId)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < m_partitions.entries() && m_partitions[low] != nullptr &&
        m_partitions[low]->getPartitionId() == partitionId)
        return low;
    return static_cast<size_t>(-1);
}

// ---- partition types and groups ----

uint32_t TSessWidgetInstance::getPartitionType(uint32_t groupId) const {
    // Group 0 asks for the instance-wide type. With groups 1 and 2 holding types 4 and 5, asking
    // for group 2 gives 5, and asking for an unlisted group 3 gives 0. An instance that does not
    // partition by group answers with its own type for every group id.
    if (groupId == 0) return m_partitionType;
    // Without its transformation the instance goes by whether it keeps groups at all.
    if (m_pWidgetInstance != nullptr ? m_pWidgetInstance->hasPerGroupPartitions() == 0 : m_groups == nullptr)
        return m_partitionType;
    if (!QVASSERT(m_groups != nullptr)) return 0;
    // The two levels exclude each other: an instance that partitions by group keeps its own type
    // at 0, so that a type cannot be read from the wrong level.
    QVASSERT(m_partitionType == 0);
    for (const TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_groupId == groupId) return group->m_partitionType;
    return 0;
}

// Returns 0 on success and -1 on failure, unlike the copy and validation methods, where 1 is
// success. Group 0 sets the instance-wide type; any other id must name an existing group, as none
// is created here.
int TSessWidgetInstance::setPartitionType(uint32_t type, uint32_t groupId) {
    if (groupId == 0) {
        m_partitionType = type;
        return 0;
    }
    if (!QVASSERT(m_groups != nullptr)) return -1;
    QVASSERT(m_partitionType == 0);
    for (TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_groupId == groupId) {
            group->m_partitionType = type;
            return 0;
        }
    return -1;
}

// Takes ownership of the group. The vector is made on first use because a null m_groups carries
// meaning: getPartitionType and validateObj take it as an instance without groups. Duplicate ids
// or names are not checked for.
void TSessWidgetInstance::addGroup(TSessWidgetGroup* group) {
    if (!QVASSERT(group != nullptr)) return;
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TSessWidgetGroup>(4);
    group->m_pSessWidgInst = this;
    m_groups->append(group);
}

// Expects an id that exists: 0, an instance without groups and an unknown id are each reported and
// give an empty name.
QvUString TSessWidgetInstance::getGroupName(uint32_t groupId) const {
    if (!QVASSERT(groupId != 0) || !QVASSERT(m_groups != nullptr)) return QvUString();
    for (const TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_groupId == groupId) return group->m_groupName;
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

// Ignores case, so "Sales" finds "SALES"; matchByName compares exactly. The first match in list
// order wins, and no match gives null without a report.
TSessWidgetGroup* TSessWidgetInstance::getGroupByName(const QvUString& name) const {
    if (!QVASSERT(m_groups != nullptr)) return nullptr;
    for (TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_groupName.equalsIgnoreCase(name) != 0) return group;
    return nullptr;
}

// ---- keys ----

TTableField* TSessWidgetInstance::getKey(const QvUString& name, uint32_t sourceInstanceId) {
    // Finds the port a hash key names and returns it only if it is usable as a key. For most
    // transformations that is a port of this instance, and sourceInstanceId plays no part. For a
    // DSQ widget the port is looked up in one of the sources feeding it, and sourceInstanceId says
    // which one.
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return nullptr;
    if (m_pWidgetInstance->isDSQWidget() != 0) {
        TLoaderMapping* mapping = m_pWidgetInstance->getMapping();
        if (!QVASSERT(mapping != nullptr)) return nullptr;
        RWTValOrderedVector<uint32_t> sources;
        TSessionTask::getSourcesForDSQ(sources, m_pWidgetInstance);
        for (uint32_t id : sources) {
            TWidgetInstance* source = mapping->getWidgetInstance(id);
            TSessWidgetInstance* sessionSource = sessionInstanceOf(source);
            // The ids in the list are mapping instance ids, while sourceInstanceId is a session
            // instance id, so each source is taken to its session counterpart before comparing.
            if (sessionSource == nullptr || sessionSource->getInstanceId() != sourceInstanceId) continue;
            TTableField* field =
                source->getWidget() != nullptr ? source->getWidget()->getField(name) : nullptr;
            // The matching source settles the answer: if it lacks a usable port of that name the
            // result is null, and no other source is tried.
            return isUsableKeyField(source, field) ? field : nullptr;
        }
        return nullptr;
    }
    TRepTable* definition = m_pWidgetInstance->getWidget();
    TTableField* field = definition != nullptr ? definition->getField(name) : nullptr;
    return isUsableKeyField(m_pWidgetInstance, field) ? field : nullptr;
}

int TSessWidgetInstance::isKeyValid(const QvUString& name, uint32_t sourceInstanceId, uint32_t groupId,
                                    const QvUString& groupName) {
    // Starts from getKey, so a missing or unconnected port fails before any group is considered.
    TTableField* field = getKey(name, sourceInstanceId);
    if (field == nullptr) return 0;
    // A group id takes precedence over a group name, which is then not looked at. With neither
    // given, a usable port is enough.
    if (groupId != 0) return field->m_groupId == groupId ? 1 : 0;
    if (!groupName.isEmpty())
        return field->m_groupId != 0 && getGroupName(field->m_groupId) == groupName ? 1 : 0;
    return 1;
}

// Walks the sources as getKey does but returns the session instance itself. Null means either that
// this is not a DSQ widget or that none of its sources has the id.
TSessWidgetInstance* TSessWidgetInstance::getSrcSessWidgetInstForDSQ(uint32_t sessWidgInstId) const {
    if (m_pWidgetInstance == nullptr || m_pWidgetInstance->isDSQWidget() == 0) return nullptr;
    TLoaderMapping* mapping = m_pWidgetInstance->getMapping();
    if (!QVASSERT(mapping != nullptr)) return nullptr;
    RWTValOrderedVector<uint32_t> sources;
    TSessionTask::getSourcesForDSQ(sources, m_pWidgetInstance);
    for (uint32_t id : sources) {
        TWidgetInstance* source = mapping->getWidgetInstance(id);
        if (source == nullptr) continue;
        TSessWidgetInstance* sessionSource = sessionInstanceOf(source);
        if (!QVASSERT(sessionSource != nullptr)) continue;
        if (sessionSource->getInstanceId() == sessWidgInstId) return sessionSource;
    }
    return nullptr;
}

// ---- attributes ----

void TSessWidgetInstance::setAttributes() {
    // With a transformation instance linked, its tree is the starting point; otherwise the
    // repository's description of the widget type is. Both are copied because setAttributeRoot
    // takes ownership of what it gets.
    if (m_pWidgetInstance != nullptr) {
        TRepObjectAttr* tree = m_pWidgetInstance->getAttributes();
        if (!QVASSERT(tree != nullptr)) return;
        setAttributeRoot(tree->copy());
        return;
    }
    TRepObjectType* type = m_repository != nullptr ? m_repository->getObjectType(m_widgetType) : nullptr;
    if (!QVASSERT(type != nullptr)) return;
    TRepObjectAttr* tree = type->copy();
    // The type's tree is a general description and not values checked for this instance, so the
    // valid flags are dropped from the copy.
    if (tree != nullptr) tree->clearValidFlags();
    setAttributeRoot(tree);
}

// Marks which extension attributes apply under the instance's current session extension. Returns 1
// when the flags are up to date and 0 when they could not be worked out: no tree, no extension id,
// no session, or no such extension in the session. Callers stop validating on 0.
int TSessWidgetInstance::updateAttrApplicableFlag(TRepObjectAttr* attr) {
    if (!QVASSERT(attr != nullptr) || !QVASSERT(m_extensionId != 0)) return 0;
    if (m_sessionTask == nullptr) return 0;
    const TRepSessionExtension* extension = m_sessionTask->getSessionExtension(m_instanceId, m_extensionId);
    if (extension == nullptr) return 0;
    // An extension that links no transformation attributes leaves every one applicable.
    const bool linksSome = extension->getWidgetAttrs() != nullptr && !extension->getWidgetAttrs()->isEmpty();
    // The unique_ptr frees the list and not its nodes, which still belong to the tree; that is why
    // changing their flags below changes the tree itself.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(attr->flattenTree());
    if (nodes == nullptr) return 1;
    for (TRepObjectAttr* node : *nodes) {
        // Attributes that do not come from an extension keep the flag they have.
        if (node == nullptr || !node->isExtensionAttribute()) continue;
        const bool hidden =
            linksSome && extension->isWidgetAttrHiddenForExtension(m_widgetType, node->getAttrId());
        // Sets or clears the one bit and leaves the node's other flags as they were. Setting it
        // matters as much as clearing it, because an earlier extension may have hidden an
        // attribute that the present one allows.
        node->setFlags(hidden ? (node->getFlags() & ~TRepObjectAttr::FL_APPLICABLE)
                              : (node->getFlags() | TRepObjectAttr::FL_APPLICABLE));
    }
    return 1;
}

int TSessWidgetInstance::validateAttrsBasedOnExtn(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                                  const QvUChar* prefix, uint32_t scope,
                                                  const QvUChar* extra) {
    if (m_pWidgetInstance == nullptr || attr == nullptr) return 0;
    QVASSERT(m_sessionTask != nullptr);
    // The flags are brought up to date before the transformation checks the tree, so it does not
    // judge by those of an earlier extension. Without an extension id the step is skipped, since
    // updateAttrApplicableFlag would fail.
    if (m_extensionId != 0 && updateAttrApplicableFlag(attr) != 1) return 0;
    return m_pWidgetInstance->validateAtts(attr, log, error, prefix, static_cast<int>(scope), extra) != 0 ? 1
                                                                                                          : 0;
}

int TSessWidgetInstance::validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                      const QvUChar* prefix, uint32_t scope, const QvUChar* extra) {
    // A null tree stands for the instance's whole tree, and the scope passed in is then replaced
    // by 2.
    if (attr == nullptr) {
        attr = m_attributes;
        scope = 2;
    }
    if (validateAttrsBasedOnExtn(attr, log, error, prefix, scope, extra) == 0) return 0;
    // Whichever tree was asked for, the partitions are checked too. The first failure ends the
    // call, so at most one failing partition is reached; validateObj is the one that carries on.
    for (TWidgetPartition* partition : m_partitions)
        if (QVASSERT(partition != nullptr) &&
            partition->validateAtts(nullptr, log, error, prefix, 0, nullptr) == 0)
            return 0;
    return 1;
}

int TSessWidgetInstance::revertAttribute(const QvUChar* name, int flag, TRepObjectAttr* attr, uint32_t number,
                                         TRepObjectAttr* other) {
    // The transformation instance does the work, as it knows the default values; without one
    // nothing is reverted and the result is 0.
    if (m_pWidgetInstance == nullptr) return 0;
    return m_pWidgetInstance->revertAttribute(name, flag, attr, number, other);
}

QvUString TSessWidgetInstance::getObjectTypeName() const {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return QvUString();
    return m_pWidgetInstance->getObjectTypeName();
}

// Finds this instance's counterpart of a group that belongs to another instance. Ids are ignored
// and the name must match exactly, case included.
TSessWidgetGroup* TSessWidgetInstance::matchByName(const TSessWidgetGroup* group) const {
    if (group == nullptr || m_groups == nullptr) return nullptr;
    for (TSessWidgetGroup* own : *m_groups)
        if (own != nullptr && own->m_groupName == group->m_groupName) return own;
    return nullptr;
}

// Hands out copies made from id, name and partition type, so changing them does not affect this
// instance. They are added to whatever out already holds; an instance without groups adds nothing.
void TSessWidgetInstance::getSessWidgetGroups(RWTValOrderedVector<TSessWidgetGroup>& out) const {
    if (m_groups == nullptr) return;
    for (const TSessWidgetGroup* group : *m_groups)
        if (group != nullptr) {
            TSessWidgetGroup copy(group->m_groupId, group->m_groupName, group->m_partitionType);
            out.append(copy);
        }
}

// Overwrites the type of the groups and leaves the instance-wide type alone, which has to stay 0
// when partitioning is by group.
void TSessWidgetInstance::setAllGroupPartitionTypes(uint32_t type) {
    if (!QVASSERT(m_groups != nullptr)) return;
    for (TSessWidgetGroup* group : *m_groups)
        if (group != nullptr) group->m_partitionType = type;
}

// With partitioning by group, one group having the type is enough: groups of types 4 and 5 answer
// 1 for either and 0 for 6. Otherwise the instance-wide type is compared.
int TSessWidgetInstance::isThisPartitionTypeSet(uint32_t type) const {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    if (m_pWidgetInstance->hasPerGroupPartitions() == 0) return m_partitionType == type ? 1 : 0;
    if (!QVASSERT(m_groups != nullptr) || !QVASSERT(m_partitionType == 0)) return 0;
    for (const TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_partitionType == type) return 1;
    return 0;
}

int TSessWidgetInstance::canPartitionUpstream(const TSessWidgetInstance* other) const {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    TWidgetInstance* otherInstance = other != nullptr ? other->m_pWidgetInstance : nullptr;
    // A null other is allowed and passed on as null. An other that has no transformation instance
    // is reported, yet it is passed on as null as well.
    if (other != nullptr) QVASSERT(otherInstance != nullptr);
    return m_pWidgetInstance->canPartitionUpstream(otherInstance);
}

int TSessWidgetInstance::changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                                         TRepObjectAttr* other) {
    if (m_pWidgetInstance == nullptr) return 0;
    return m_pWidgetInstance->changeAttribute(name, attr, number, other);
}

// ---- validation ----

int TSessWidgetInstance::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* prefix,
                                     int) {
    // Here 0 means valid and non-zero bits mean failure, the reverse of validateAtts. Failures are
    // collected rather than returned at once, so one pass reports on attributes, keys and
    // partitions.
    int result = 0;
    if (validateAtts(m_attributes, log, error, prefix, 2, nullptr) == 0) result |= 1;
    const QvUString name = m_instanceName;
    const QvUString none;
    if (m_groups == nullptr) {
        // Without groups, user-key hashing needs at least one key in the whole list.
        if (m_partitionType == TPartitionType::kHashUserKeys && m_hashKeys.isEmpty()) {
            reportSessMsg(log, error, none, MSG_NO_HASH_KEY, MSG_NO_HASH_KEY_TEXT, false, prefix,
                          name.c_str());
            result |= 1;
        }
    } else {
        for (const TSessWidgetGroup* group : *m_groups) {
            if (group == nullptr || getPartitionType(group->m_groupId) != TPartitionType::kHashUserKeys)
                continue;
            // With groups, each one hashed on user keys needs a key carrying its id. If groups 1
            // and 2 are both hashed and the one key names group 1, group 2 is reported.
            bool keyed = false;
            for (const THashKey* key : m_hashKeys)
                keyed = keyed || (key != nullptr && key->m_groupId == group->m_groupId);
            if (keyed) continue;
            reportSessMsg(log, error, none, MSG_NO_GROUP_HASH_KEY, MSG_NO_GROUP_HASH_KEY_TEXT, false, prefix,
                          group->m_groupName.c_str(), name.c_str());
            result |= 1;
        }
    }
    for (const THashKey* key : m_hashKeys) {
        if (key == nullptr) continue;
        // The opposite check: a key must not name a group that is partitioned some other way. Its
        // port is then not examined, so such a key yields one message and not two. Keys with group
        // id 0 belong to no group and go straight to the port check.
        if (key->m_groupId != 0 && getPartitionType(key->m_groupId) != TPartitionType::kHashUserKeys) {
            reportSessMsg(log, error, none, MSG_KEY_GROUP_NOT_HASHED, MSG_KEY_GROUP_NOT_HASHED_TEXT, false,
                          prefix, key->m_keyName.c_str(), name.c_str());
            result |= 1;
            continue;
        }
        // The key's own instance id is passed as the source, which is what lets getKey pick the
        // right source behind a DSQ widget.
        TTableField* port = getKey(key->m_keyName, key->m_sessWidgInstId);
        if (port == nullptr) {
            reportSessMsg(log, error, none, MSG_NO_KEY_PORT, MSG_NO_KEY_PORT_TEXT, false, prefix,
                          key->m_keyName.c_str(), name.c_str());
            result |= 1;
        } else if ((port->m_portType & TTableField::PORT_INPUT) == 0) {
            // Reported in both forms: the log and the error text each get it.
            reportSessMsg(log, nullptr, none, MSG_BAD_KEY_PORT, MSG_BAD_KEY_PORT, false, prefix,
                          key->m_keyName.c_str(), name.c_str());
            reportSessMsg(nullptr, error, none, MSG_BAD_KEY_PORT, MSG_BAD_KEY_PORT, false, prefix,
                          key->m_keyName.c_str(), name.c_str());
            result |= 1;
        }
    }
    for (TWidgetPartition* partition : m_partitions)
        if (QVASSERT(partition != nullptr)) result |= partition->validateObj(nullptr, log, error, prefix, 1);
    return result;
}

void TSessWidgetInstance::updateOverrideScope(uint32_t scope) {
    // The instance's tree takes the scope as given, and partition trees take it with bit 0x10
    // added: scope 4 becomes 0x14 there. Partitions marked deleted or without a tree are passed
    // over.
    if (m_attributes != nullptr) m_attributes->updateTreeWithOverrideScope(static_cast<int32_t>(scope));
    for (TWidgetPartition* partition : m_partitions)
        if (partition != nullptr && partition->isDeleted() == 0 && partition->getAttributeRoot() != nullptr)
            partition->getAttributeRoot()->updateTreeWithOverrideScope(static_cast<int32_t>(scope | 0x10));
}

// To be called after a node's value has been set, since the value is read from the node and handed
// on. It records at which level the value overrides the mapping, brings the partitions' copies
// into line and marks the session as changed.
void TSessWidgetInstance::attributeSet(TRepObjectAttr* node, uint32_t partitionId) {
    if (!QVASSERT(node != nullptr)) return;
    const bool perPartition = (node->getAttrScope() & REP_SCOPE_PARTITION) != 0;
    node->setOverrideScope(perPartition ? REP_SCOPE_SESSION | REP_SCOPE_PARTITION : REP_SCOPE_SESSION);
    // Each partition keeps a copy of the instance's tree: a value of the instance's own is the one
    // its partitions hold too, as they are given it when they are made or read.
    if (partitionId == 0 && !perPartition)
        for (TWidgetPartition* partition : m_partitions)
            if (partition != nullptr && partition->getAttributeRoot() != nullptr)
                if (TRepObjectAttr* copy = partition->getAttributeRoot()->find(node->getAttrId()))
                    copy->setValue(node->getAttrValue());
    markSessionChanged();
}

// Both are marked because the instance has no save of its own: marking it alone would leave the
// session looking unchanged.
void TSessWidgetInstance::markSessionChanged() {
    // The instance is saved with its session, or not at all.
    setModified(1);
    if (m_sessionTask != nullptr) m_sessionTask->setModified(1);
}

int TSessWidgetInstance::isAutoRepartitionPoint() const {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    return m_pWidgetInstance->isAutoRepartitionPoint();
}

int TSessWidgetInstance::validateAttrsNoMapping(TRepObjectAttr* attr) {
    // Used when there is no mapping to check against: the flags are refreshed and the partitions
    // run their own check that needs no mapping. An extension id is required here, as
    // updateAttrApplicableFlag returns 0 without one.
    if (updateAttrApplicableFlag(attr) != 1) return 0;
    for (TWidgetPartition* partition : m_partitions)
        if (QVASSERT(partition != nullptr) && partition->validateAttsWithoutMapping(nullptr) == 0) return 0;
    return 1;
}

// Creates the list on first use, so the reference is always usable. A null pointer elsewhere means
// that no list was ever made, which copyObject and replaceObject test before copying.
std::vector<TPartitionType>& TSessWidgetInstance::makeValidPartitionTypes() {
    if (m_pValidPartitionTypes == nullptr)
        m_pValidPartitionTypes = std::make_unique<std::vector<TPartitionType>>();
    return *m_pValidPartitionTypes;
}

// ---- resource summary ----

namespace {

// The cache-size attributes of the transformations that keep caches, by widget type.
struct WidgResourceCacheAttrs {
    uint32_t widgetType;
    uint32_t attrIds[2];  // 0: none
};
// Types without a row keep no cache counted here and give a total of 0. A further type needs just
// a row, with 0 filling an unused second place, as for the sorter.
constexpr WidgResourceCacheAttrs kWidgResourceCacheAttrs[] = {
    {9, {4, 5}},     // aggregator data and index caches
    {11, {13, 14}},  // lookup
    {12, {10, 11}},  // joiner
    {26, {6, 7}},    // rank
    {80, {1, 0}},    // sorter
};

}  // namespace

const QvField<TWidgInstResource> TWidgInstResource::s_fields[] = {
    {1, &TWidgInstResource::m_sessWidgInstId}, {2, &TWidgInstResource::m_widgetId},
    {3, &TWidgInstResource::m_widgetType},     {4, &TWidgInstResource::m_pipelineId},
    {5, &TWidgInstResource::m_cacheSize},      {6, &TWidgInstResource::m_bRepartitionPoint},
    {7, &TWidgInstResource::m_numPartitions},
};

// Takes a snapshot: the values are copied and no pointer to the instance is kept, so later changes
// to it do not show. A null instance is reported and leaves the members at their initial values.
TWidgInstResource::TWidgInstResource(TSessWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return;
    m_sessWidgInstId = instance->getInstanceId();
    m_pipelineId = instance->getPipelineId();
    m_widgetId = instance->getWidgetId();
    m_widgetType = instance->getWidgetType();
    m_numPartitions = instance->getNumberOfPartitions();
    m_bRepartitionPoint = instance->isRepartitionPoint();
    uint64_t total = 0;
    for (const WidgResourceCacheAttrs& row : kWidgResourceCacheAttrs) {
        if (row.widgetType != m_widgetType) continue;
        for (uint32_t attrId : row.attrIds) {
            if (attrId == 0) continue;
            uint64_t value = 0;
            // The property call returns 0 on success, so an attribute that cannot be read is
            // reported and adds nothing. For type 9, values of 1000 for attribute 4 and 500 for
            // attribute 5 give the text "1500".
            if (QVASSERT(instance->getNumeric64Property(attrId, 0, value, 0) == 0)) total += value;
        }
    }
    // The sum is kept as text, written from a 64-bit number, so totals beyond 32 bits are not cut
    // off.
    m_cacheSize.sprint(u"%llu", static_cast<unsigned long long>(total));
}

// Same order as deserialize: base part, then the block of s_fields.
void TWidgInstResource::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgInstResource::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- copy and identity ----

void TSessWidgetInstance::assignPlainMembers(const TSessWidgetInstance& o) {
    // Copies values and borrowed pointers only. A new plain member has to be added here by hand or
    // copies will miss it. An owned pointer must not be: two instances would then delete the same
    // object. Attributes, partitions, keys and groups are therefore rebuilt by copyObject and
    // replaceObject.
    m_instanceId = o.m_instanceId;
    m_mappingId = o.m_mappingId;
    m_stageId = o.m_stageId;
    m_pipelineId = o.m_pipelineId;
    m_mappletId = o.m_mappletId;
    m_widgetId = o.m_widgetId;
    m_widgetInstId = o.m_widgetInstId;
    m_shortcutType = o.m_shortcutType;
    m_reserved12 = o.m_reserved12;
    m_bForcedRepartitionPoint = o.m_bForcedRepartitionPoint;
    m_bProcessed = o.m_bProcessed;
    m_reserved28 = o.m_reserved28;
    m_numPartitions = o.m_numPartitions;
    m_instanceName = o.m_instanceName;
    m_widgetType = o.m_widgetType;
    // Both instances now refer to the same transformation instance, which neither of them deletes.
    m_pWidgetInstance = o.m_pWidgetInstance;
    m_lastPartitionId = o.m_lastPartitionId;
    m_partitionType = o.m_partitionType;
    m_repartitionPoint = o.m_repartitionPoint;
    m_bCanRepartitionHere = o.m_bCanRepartitionHere;
    m_bCanPartitionDownstream = o.m_bCanPartitionDownstream;
    m_bInDeadZone = o.m_bInDeadZone;
    m_sessionInstanceId = o.m_sessionInstanceId;
    m_extensionId = o.m_extensionId;
    m_mappletInstanceName = o.m_mappletInstanceName;
    m_bPipelineIdSet = o.m_bPipelineIdSet;
    m_bSavedTCRestricted = o.m_bSavedTCRestricted;
    m_bTCRestricted = o.m_bTCRestricted;
    m_bFromSameTCPoint = o.m_bFromSameTCPoint;
    m_outputDataState = o.m_outputDataState;
    m_bStageWalkMark = o.m_bStageWalkMark;
}

// Copies the base part and the plain members but none of the owned parts, so the result is not a
// complete copy on its own.
void TSessWidgetInstance::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TSessWidgetInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    assignPlainMembers(*o);
}

// Adds copies of the source's keys after any already present, in the same order, which
// areHashKeysIdentical depends on. On failure the unfinished key is deleted, while those appended
// earlier stay with this instance.
int TSessWidgetInstance::copyKeysFrom(const TSessWidgetInstance& source) {
    for (THashKey* key : source.m_hashKeys) {
        if (!QVASSERT(key != nullptr)) continue;
        THashKey* copy = createHashKey();
        if (copy == nullptr) return 0;
        if (copy->copyObject(key, 0, nullptr) != 1) {
            delete copy;
            return 0;
        }
        m_hashKeys.append(copy);
    }
    return 1;
}

int TSessWidgetInstance::copyGroupsFrom(const TSessWidgetInstance& source, uint32_t flags,
                                        TDeepCopy* copyEngine) {
    // A source without groups is a success and leaves m_groups as it is, so a fresh copy also has
    // a null list.
    if (source.m_groups == nullptr) return 1;
    for (TSessWidgetGroup* group : *source.m_groups) {
        if (!QVASSERT(group != nullptr)) continue;
        TSessWidgetGroup* copy = createSessWidgetGroup();
        if (copy == nullptr) return 0;
        if (copy->copyObject(group, flags, copyEngine) != 1) {
            delete copy;
            return 0;
        }
        // Added only once filled: before this the copy is still this method's to delete,
        // afterwards it belongs to the instance.
        addGroup(copy);
    }
    return 1;
}

int TSessWidgetInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // Meant for a newly made instance. Base members come first, then the attribute tree,
    // partitions, keys and groups, each as a copy of its own. Returns 1 on success; a 0 part-way
    // leaves what was already copied in place, so the target should then be discarded.
    auto* o = dynamic_cast<TSessWidgetInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    // The session stays this instance's; what it owns is built below, never shared.
    TSessionTask* session = m_sessionTask;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_sessionTask = session;
    // The parts below are added, not exchanged, so an instance that already had some would end up
    // with a mixture. replaceObject is the method for that case.
    QVASSERT(m_partitions.isEmpty() && m_hashKeys.isEmpty() && m_attributes == nullptr);
    if (o->m_attributes != nullptr) setAttributeRoot(o->m_attributes->copy());
    // The stage pointer is cleared and not copied, so the copy does not point at a stage object of
    // the source's session.
    m_pStage = nullptr;
    if (o->m_pValidPartitionTypes != nullptr) {
        QVASSERT(m_pValidPartitionTypes == nullptr || m_pValidPartitionTypes->empty());
        makeValidPartitionTypes() = *o->m_pValidPartitionTypes;
    }
    for (TWidgetPartition* partition : o->m_partitions) {
        if (!QVASSERT(partition != nullptr)) continue;
        TWidgetPartition* copy = createWidgetPartition();
        if (copy == nullptr) return 0;
        if (copy->copyObject(partition, flags, copyEngine) != 1) {
            delete copy;
            return 0;
        }
        // Comes after copyObject because the sorted insert goes by the partition's id.
        addPartition(copy);
    }
    if (copyKeysFrom(*o) != 1) return 0;
    return copyGroupsFrom(*o, flags, copyEngine);
}

int TSessWidgetInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // Makes an instance already in use match the source while keeping its session and, where ids
    // match, its own partition and group objects, so pointers to those stay good. A failure
    // returns 0 at once with the earlier steps already done.
    auto* o = dynamic_cast<TSessWidgetInstance*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return 0;
    TSessionTask* session = m_sessionTask;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_sessionTask = session;
    m_pStage = nullptr;
    // The values are replaced within the existing tree, so the root stays the same object; the
    // source must have a tree to take them from.
    if (m_attributes != nullptr) {
        if (!QVASSERT(o->m_attributes != nullptr)) return 0;
        if (TDeepCopyHelper::replaceAttributes(o->m_attributes, m_attributes) != 1) return 0;
    }
    if (o->m_pValidPartitionTypes != nullptr) makeValidPartitionTypes() = *o->m_pValidPartitionTypes;
    // Partitions: the own ones the source has are replaced in place, the others deleted, and the
    // source's new ones copied. Both vectors are sorted by id, so one merge walk pairs them.
    RWTValOrderedVector<TWidgetPartition*> fresh(o->m_partitions.entries());
    size_t mine = m_partitions.entries();
    size_t theirs = o->m_partitions.entries();
    // Walks both vectors from the highest id down. With own ids 1, 3 and source ids 2, 3: the 3s
    // pair and are replaced in place, 2 is above 1 so it goes to fresh, and the remaining own 1 is
    // deleted. Adding fresh then gives 2, 3. Going backwards, removeAt does not shift the entries
    // still to be visited.
    while (mine > 0 || theirs > 0) {
        TWidgetPartition* own = mine > 0 ? m_partitions[mine - 1] : nullptr;
        TWidgetPartition* other = theirs > 0 ? o->m_partitions[theirs - 1] : nullptr;
        if (own != nullptr && (other == nullptr || own->getPartitionId() > other->getPartitionId())) {
            delete m_partitions.removeAt(--mine);
        } else if (own == nullptr || other->getPartitionId() > own->getPartitionId()) {
            // Ids arrive in descending order, so inserting at the front leaves fresh ascending.
            fresh.insertAt(0, other);
            --theirs;
        } else {
            --mine;
            --theirs;
            if (own->replaceObject(other, flags, copyEngine) != 1) return 0;
        }
    }
    // New partitions wait until the walk is over, because inserting them during it would shift the
    // positions that mine counts on.
    for (TWidgetPartition* partition : fresh) {
        TWidgetPartition* copy = createWidgetPartition();
        if (copy == nullptr) return 0;
        if (copy->copyObject(partition, flags, copyEngine) != 1) {
            delete copy;
            return 0;
        }
        // Gives the copy the source's id before it is inserted, since the id decides its place and
        // pairs the two on the next replacement.
        copy->setPartitionId(partition->getPartitionId());
        addPartition(copy);
    }
    // Keys are not paired with the source's as partitions are; the list is emptied and rebuilt, so
    // pointers to old keys do not survive.
    m_hashKeys.clearAndDestroy();
    if (copyKeysFrom(*o) != 1) return 0;
    if (o->m_groups == nullptr) return 1;
    QVASSERT(copyEngine == nullptr);
    if (m_groups != nullptr) {
        // Groups are few: a search per group is cheap.
        RWTValOrderedVector<TSessWidgetGroup*> left(o->m_groups->entries());
        // left holds the source's groups that have no partner yet; the pointers are borrowed from
        // the source.
        for (TSessWidgetGroup* group : *o->m_groups) left.append(group);
        // Counting down keeps lower positions valid when an entry is removed, and the test before
        // the decrement stops the unsigned index at 0. With own ids 1, 2 and source ids 2, 3: 2 is
        // paired and replaced, 1 is deleted, and 3 remains in left to be copied below.
        for (size_t i = m_groups->entries(); i-- > 0;) {
            TSessWidgetGroup* own = (*m_groups)[i];
            // The entry count serves as "no match", as it is one past the last valid position.
            size_t match = left.entries();
            for (size_t j = 0; j < left.entries(); ++j)
                if (left[j] != nullptr && own != nullptr && left[j]->m_groupId == own->m_groupId) match = j;
            if (match == left.entries()) {
                delete m_groups->removeAt(i);
                continue;
            }
            TSessWidgetGroup* other = left.removeAt(match);
            if (own->replaceObject(other, flags, copyEngine) != 1) return 0;
        }
        // What is still in left exists in the source alone, so each gets a new group here.
        for (TSessWidgetGroup* group : left) {
            TSessWidgetGroup* copy = createSessWidgetGroup();
            if (copy == nullptr) return 0;
            if (copy->copyObject(group, flags, copyEngine) != 1) {
                delete copy;
                return 0;
            }
            addGroup(copy);
        }
        return 1;
    }
    return copyGroupsFrom(*o, flags, copyEngine);
}

int TSessWidgetInstance::areHashKeysIdentical(const RWTPtrOrderedVector<THashKey>& keys,
                                              const RWTPtrOrderedVector<THashKey>& otherKeys) {
    // Keys are compared position by position, so the same keys in another order count as
    // different.
    if (keys.entries() != otherKeys.entries()) return 0;
    for (size_t i = 0; i < keys.entries(); ++i) {
        int same = 0;
        if (!QVASSERT(keys[i] != nullptr && otherKeys[i] != nullptr)) return 0;
        if (keys[i]->isIdentical(otherKeys[i], same) == 0) return 0;
    }
    return 1;
}

int TSessWidgetInstance::areWidgPartitionsIdentical(
    const RWTPtrSortedVector<TWidgetPartition>& partitions,
    const RWTPtrSortedVector<TWidgetPartition>& otherPartitions) {
    // Both vectors are sorted by id, so equal positions hold the partitions that belong together,
    // whatever order they were added in.
    if (partitions.entries() != otherPartitions.entries()) return 0;
    for (size_t i = 0; i < partitions.entries(); ++i) {
        int same = 0;
        if (!QVASSERT(partitions[i] != nullptr && otherPartitions[i] != nullptr)) return 0;
        if (partitions[i]->isIdentical(otherPartitions[i], same) == 0) return 0;
    }
    return 1;
}

// Pairs groups by name, ignoring case, and compares their partition types; ids and list order do
// not matter. If name is given it receives the first group that differs. It is left untouched when
// the counts differ, so a caller cannot rely on it being set after a 0.
int TSessWidgetInstance::areSessWidgGroupsIdentical(const TSessWidgetInstance* other, QvUString* name) const {
    if (other == nullptr || getNumberOfGroups() != other->getNumberOfGroups()) return 0;
    if (m_groups == nullptr) return 1;
    for (const TSessWidgetGroup* group : *m_groups) {
        if (group == nullptr) continue;
        const TSessWidgetGroup* partner = other->getGroupByName(group->m_groupName);
        if (partner == nullptr || partner->m_partitionType != group->m_partitionType) {
            if (name != nullptr) *name = group->m_groupName;
            return 0;
        }
    }
    return 1;
}

// Compares partitioning settings, groups, keys, attributes and partitions. Instance ids and names
// are left out, so instances of two different sessions can be identical. The answer is both
// returned and stored in identical, which is set to 0 first so that it also holds for an object of
// another type.
int TSessWidgetInstance::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TSessWidgetInstance*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    const bool same =
        m_partitionType == o->m_partitionType && m_repartitionPoint == o->m_repartitionPoint &&
        areSessWidgGroupsIdentical(o, nullptr) != 0 && m_bCanRepartitionHere == o->m_bCanRepartitionHere &&
        m_bCanPartitionDownstream == o->m_bCanPartitionDownstream && m_bInDeadZone == o->m_bInDeadZone &&
        areHashKeysIdentical(m_hashKeys, o->m_hashKeys) != 0 &&
        TRepObjectAttr::areAttributesIdentical(m_attributes, o->m_attributes) != 0 &&
        areWidgPartitionsIdentical(m_partitions, o->m_partitions) != 0;
    identical = same ? 1 : 0;
    return identical;
}

// ---- extension types and mapplet information ----

void TSessWidgetInstance::addExtensions(const RWTPtrOrderedVector<TExtensionType>& list) {
    // Lists copies of the offered records, so the caller goes on owning its list and may destroy
    // it. The link value is reduced to 0 or 1, and a record that is already listed is dropped, as
    // when two database types offer the same extension.
    for (const TExtensionType* offered : list) {
        if (!QVASSERT(offered != nullptr)) continue;
        auto* record = new TExtensionType;
        record->setExtnType(offered->getExtnType());
        record->setExtnSubType(offered->getExtnSubType());
        record->setName(offered->getName());
        record->setLinkValue(offered->getLinkValue() != 0 ? 1 : 0);
        if (m_pValidExtnTypes->contains(record))
            delete record;
        else
            m_pValidExtnTypes->append(record);
    }
}

// Fills the list that isValidExtensionType searches. Returns 0 on success, including when the
// transformation takes no extension, and -1 when a lookup fails. Records are added to those
// already listed; nothing is cleared first.
int TSessWidgetInstance::setupValidExtensionTypes() {
    if (!QVASSERT(m_repository != nullptr && m_pWidgetInstance != nullptr)) return -1;
    const uint32_t extnType = m_pWidgetInstance->getExtensionType();
    if (extnType == 0) return 0;
    RWTPtrOrderedVector<TExtensionType> offered(5);
    // Destroys the offered records on each way out of the method, the early returns included.
    struct Release {
        RWTPtrOrderedVector<TExtensionType>& list;
        ~Release() { list.clearAndDestroy(); }
    } release{offered};
    if (extnType == TRepSessionExtension::kReader || extnType == TRepSessionExtension::kWriter) {
        RWTValOrderedVector<uint32_t> dbTypes(5);
        m_pWidgetInstance->getAllDbTypes(dbTypes);
        for (uint32_t dbType : dbTypes) {
            // Every database type has to offer something: one that fails or offers nothing ends
            // the call with -1, though the records added for earlier types stay listed.
            if (m_repository->listExtensionSubTypesForDbType(static_cast<int>(dbType), extnType, offered) !=
                    0 ||
                offered.isEmpty())
                return -1;
            addExtensions(offered);
            // Emptied after each type so that the isEmpty test of the next pass is not satisfied
            // by records left from this one.
            offered.clearAndDestroy();
        }
        return 0;
    }
    auto* widget = dynamic_cast<TRepWidget*>(m_pWidgetInstance->getWidget());
    if (!QVASSERT(widget != nullptr)) return -1;
    if (extnType == TRepSessionExtension::kTemplateExtension) {
        QVASSERT(widget->getObjectType() == TRepSessionExtension::kTemplateKind);
        const uint32_t templateId = widget->getObjectSubType();
        // No template is named, so there is nothing to look up, and that is not an error.
        if (templateId == 0) return 0;
        if (m_repository->listExtensionSubTypesForTemplate(templateId, offered) != 0) return -1;
        addExtensions(offered);
        return 0;
    }
    if (m_repository->listExtensionSubTypesForWidget(widget->getObjectType(), offered) != 0) return -1;
    if (offered.isEmpty()) return 0;
    if (extnType == TRepSessionExtension::kLookupExtension) {
        // The lookup source decides: a flat file reads through subtype 1001, anything else 1000.
        TRepObjectAttr* sourceKind = m_attributes != nullptr ? m_attributes->find(7) : nullptr;
        QvUString text;
        // A source kind that names no entry reads as a relational one.
        if (QVASSERT(sourceKind != nullptr)) (void)sourceKind->getMultivalAttr(text);
        const uint32_t wanted = text == QvUString(u"Flat File") ? 1001 : 1000;
        // Runs backwards so a removal does not shift the entries still to be checked. removeAt
        // only takes the pointer out of the list, so the record is deleted here.
        for (size_t i = offered.entries(); i-- > 0;)
            if (offered[i]->getExtnSubType() != wanted) delete offered.removeAt(i);
        QVASSERT(offered.entries() == 1 && offered[0]->getLinkValue() != 0);
    }
    addExtensions(offered);
    return 0;
}

// Both the type and the subtype must match one listed record. Until setupValidExtensionTypes has
// added some, the answer is 0 for everything.
int TSessWidgetInstance::isValidExtensionType(uint32_t extnType, uint32_t extnSubType) const {
    for (const TExtensionType* listed : *m_pValidExtnTypes)
        if (listed != nullptr && listed->getExtnType() == extnType && listed->getExtnSubType() == extnSubType)
            return 1;
    return 0;
}

// Writes one end-of-run record for the instance, or for one partition when partitionId is not 0.
// Returns 0 when the repository accepts it and -1 otherwise. Without a repository, a valid run
// context or the named partition, nothing is written.
int TSessWidgetInstance::logEnd(const TTaskRunContext& context, uint32_t partitionId, uint32_t groupId,
                                const QvUString& groupName, uint32_t appliedRows, uint32_t affectedRows,
                                uint32_t rejectedRows, uint32_t throughput, uint32_t lastErrorCode,
                                const QvUString& lastErrorText, const QvDate& startTime,
                                const QvDate& endTime,
                                const RWTPtrOrderedVector<TRepSessWidgInstLogDetail>* details) {
    TRepositoryBase* repository = getRepository();
    if (repository == nullptr || !context.isValid()) return -1;
    // The record lives for this call only; the repository gets a plain pointer to it and the
    // unique_ptr frees it on every return.
    auto record = std::make_unique<TRepSessWidgInstLog>();
    if (partitionId != 0) {
        const TWidgetPartition* partition = getPartition(partitionId);
        if (partition == nullptr) return -1;
        record->setPartitionId(partitionId);
        record->setPartitionName(partition->getObjectName());
    }
    record->setWorkflowId(context.workflowId);
    record->setWorkflowRunId(context.workflowRunId);
    record->setWorkletRunId(context.workletRunId);
    record->setTaskId(context.taskId);
    record->setTaskInstId(context.taskInstanceId);
    record->setSesWidgInstId(m_instanceId);
    record->setWidgetType(m_widgetType);
    record->setInstanceName(m_instanceName);
    record->setMappletInstName(m_mappletInstanceName);
    const TRepTable* widget = m_pWidgetInstance != nullptr ? m_pWidgetInstance->getWidget() : nullptr;
    // A missing transformation is reported but does not stop the logging: the record then goes in
    // without a widget name.
    if (QVASSERT(widget != nullptr)) record->setWidgetName(widget->getName());
    record->setGroupId(groupId);
    record->setGroupName(groupName);
    record->setAppliedRows(appliedRows);
    record->setAffectedRows(affectedRows);
    record->setRejectedRows(rejectedRows);
    record->setThruput(throughput);
    record->setLastErrorCode(lastErrorCode);
    record->setLastError(lastErrorText);
    record->setStartTime(startTime);
    record->setEndTime(endTime);
    record->setDetails(details);
    return repository->logSessWidgetEnd(record.get()) == 0 ? 0 : -1;
}

// Sets the mapplet id and name together from the mapping's list of expanded mapplets. When the
// number is not found both keep their old values. A non-zero id also makes getObjectName expect a
// dot in the instance's name.
void TSessWidgetInstance::getMappletInfo(uint32_t mappletInstanceNumber, TLoaderMapping* mapping) {
    if (!QVASSERT(mapping != nullptr)) return;
    for (const TMappletInstanceRef* reference : mapping->m_expandedMapplets)
        if (reference != nullptr && reference->m_instanceId == mappletInstanceNumber) {
            m_mappletId = reference->m_instanceId;
            m_mappletInstanceName = reference->m_instanceName;
            return;
        }
}
