// Session transformation instances and their input groups in export documents:
// SESSTRANSFORMATIONINST with its groups, partitions, hash keys, flat files and attributes, and
// SESSTRANSFORMATIONGROUP, written and read back.

#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/sessimpidx.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element ids, used both ways: export turns them into tag names through getElementName, and
// handleElement compares them with the id of the element being read.
enum : int {
    kTswdgnstxmlElemAttribute = 1,
    kElemFlatFile = 23,
    kTswdgnstxmlElemHashKey = 30,
    kTswdgnstxmlElemPartition = 46,
    kElemSessInst = 91,
    kElemSessGroup = 92,
};
// Attribute ids. Export and constructUsing share them, so a change here moves the written and the
// read attribute together.
enum : int {
    kTswdgnstxmlAttrGroup = 98,
    kAttrRepartitionPoint = 128,
    kTswdgnstxmlAttrName = 165,
    kTswdgnstxmlAttrPartitionName = 198,
    kAttrPartitionType = 199,
    kAttrPipeline = 204,
    kAttrInstanceName = 267,
    kAttrStage = 286,
    kAttrTransformationName = 337,
    kAttrTransformationType = 338,
};
// Message numbers for qvGetMsg. The text each one yields is used as a format string, so the
// arguments at each call must fit that text in number, order and type.
enum : int {
    kMsgBadTransformationType = 32189,
    kTswdgnstxmlMsgMissingAttribute = 32193,
    kMsgBadPartitionType = 32194,
    kTswdgnstxmlMsgBadPartitionName = 32199,
    kMsgNoInstance = 32212,
    kTswdgnstxmlMsgNoKeyPort = 32214,
    kMsgChildNotAllowed = 32244,
    kMsgHeldOnce = 32246,
    kMsgNoAttribute = 32256,
    kMsgDuplicateHashKey = 32270,
    kMsgBadGroupPartitionType = 32339,
};
constexpr uint32_t kSourceType = 1;
constexpr uint32_t kTargetType = 2;
constexpr uint32_t kCustomType = 97;
constexpr int32_t kPartitionScope = 16;
constexpr int kExportMode = 4;
// A custom transformation read without groups keeps its partition type on this one group.
constexpr char16_t kDefaultGroupName[] = u"InputGroup1";

// An id without a name gives an empty string, so callers need no null check.
QvUString sessElementName(int id) {
    const QvUString* name = getElementName(id);
    return name != nullptr ? *name : QvUString();
}

// An id without a name reads as an empty value, which the callers treat the same as an attribute
// that was not given.
QvUString sessAttrValue(TImportContext* context, int id) {
    const QvUString* name = getAttributeName(id);
    return name != nullptr ? context->getAttrValue(*name) : QvUString();
}

// The arguments go straight into a format call, so strings are passed as c_str() pointers. Those
// taken from temporaries stay valid because the text is built before the calling statement ends.
template <class... Args>
QvUString sessMsgText(int number, Args... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args...);
}

// A refusal: reported, and the import marked failed.
template <class... Args>
int sessRefuse(TImportContext* context, int number, Args... args) {
    // The 0 returned is the failure value of constructUsing, so a reader can return this call
    // directly. The handle methods ignore it and return nullptr themselves.
    context->reportError(sessMsgText(number, args...), 1);
    context->setError(1);
    return 0;
}

// The parent object of an export context, put back on every way out.
class SessParentScope {
  public:
    // The previous parent is saved before the new one is set, so scopes can nest and unwind in
    // reverse order.
    SessParentScope(TXMLExportContext& context, TRepositObject* parent)
        : m_context(context), m_previous(context.getParentObject()) {
        m_context.setParentObject(parent);
    }
    ~SessParentScope() { m_context.setParentObject(m_previous); }
    // A copy would put the old parent back a second time, possibly after another parent had been
    // set.
    SessParentScope(const SessParentScope&) = delete;
    SessParentScope& operator=(const SessParentScope&) = delete;

  private:
    TXMLExportContext& m_context;
    TRepositObject* m_previous;
};

// The current object of an import context, put back on every way out.
class SessCurrentScope {
  public:
    // The previous object is read in the initializer list, before the body replaces it; the
    // destructor depends on that order.
    SessCurrentScope(TImportContext* context, TRepositObject* current)
        : m_context(context), m_previous(context->getCurrentObject()) {
        m_context->setCurrentObject(current);
    }
    ~SessCurrentScope() { m_context->setCurrentObject(m_previous); }
    SessCurrentScope(const SessCurrentScope&) = delete;
    SessCurrentScope& operator=(const SessCurrentScope&) = delete;

  private:
    TImportContext* m_context;
    TRepositObject* m_previous;
};

}  // namespace

// ---- groups ----

int TSessWidgetGroup::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    // Export methods here return 0 on success and -1 on failure, while constructUsing returns 1 on
    // success and 0 on failure. Keep the two conventions apart when adding calls.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(sessElementName(kElemSessGroup), nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(kTswdgnstxmlAttrGroup, m_groupName);
    // Type 0 means no partition type and is left out. Reading back turns the absent attribute into
    // 0 again, so the value survives the round trip.
    if (m_partitionType != 0)
        element.setAttribute(kAttrPartitionType, partitionTypeToText(static_cast<int>(m_partitionType)));
    return 0;
}

// Reads the name and partition type only. The group id is not in the document; handleElement
// assigns it once this returns 1.
int TSessWidgetGroup::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_groupName = sessAttrValue(context, kTswdgnstxmlAttrGroup);
    const QvUString typeText = sessAttrValue(context, kAttrPartitionType);
    if (m_groupName.isEmpty())
        return sessRefuse(context, kTswdgnstxmlMsgMissingAttribute, u"GROUP",
                          context->getElementName().c_str());
    // An empty text is a valid "no type" and becomes 0, whereas an unknown text gives a negative
    // code and is refused. The check has to come before the cast to unsigned, which would turn a
    // negative code into a large valid-looking number.
    const int type = typeText.isEmpty() ? 0 : partitionTypeFromText(typeText);
    if (type < 0)
        return sessRefuse(context, kMsgBadGroupPartitionType, typeText.c_str(), m_groupName.c_str());
    m_partitionType = static_cast<uint32_t>(type);
    return 1;
}

// ---- the instance: writing ----

int TSessWidgetInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Writes the instance's own attributes first, then groups, partitions, hash keys, file
    // references and object attributes. Deleted entries are skipped, and the first child that
    // fails ends the export with -1.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(sessElementName(kElemSessInst), nullptr));
    if (newNode != nullptr) *newNode = element;
    // This check also covers m_sessionTask itself, which is used further down without another null
    // test: a null task gives a null repository and returns here.
    TRepositoryBase* repository = m_sessionTask != nullptr ? m_sessionTask->getRepository() : nullptr;
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString typeName;
    objectTypeToText(repository, m_widgetType, typeName);
    if (!QVASSERT(!typeName.isEmpty())) return -1;
    element.setAttribute(kAttrTransformationName, m_instanceName);
    element.setAttribute(kAttrInstanceName, m_instanceName);
    element.setAttribute(kAttrTransformationType, typeName);
    // For a custom transformation that went through onPostCreate without groups this is 0, and the
    // type is written on its group instead.
    if (m_partitionType != 0)
        element.setAttribute(kAttrPartitionType, partitionTypeToText(static_cast<int>(m_partitionType)));
    element.setAttribute(kAttrRepartitionPoint, QvUString(m_repartitionPoint != 0 ? u"YES" : u"NO"));
    element.setAttribute(kAttrStage, m_stageId);
    element.setAttribute(kAttrPipeline, m_pipelineId);
    if (m_groups != nullptr) {
        // Groups are written with this instance as the context's parent object. The scope ends
        // with the block, so the partitions below are written under the caller's parent again.
        SessParentScope scope(context, this);
        for (TSessWidgetGroup* group : *m_groups)
            if (group != nullptr && group->isDeleted() == 0 &&
                group->exportXMLNode(&element, context, nullptr) != 0)
                return -1;
    }
    // One partition is the default and needs no element.
    if (m_partitions.entries() > 1)
        for (TWidgetPartition* partition : m_partitions)
            if (partition != nullptr && partition->isDeleted() == 0 &&
                partition->exportXMLNode(&element, context, nullptr) != 0)
                return -1;
    {
        // The braces limit the parent change to the hash keys; the file references after them see
        // the caller's parent.
        SessParentScope scope(context, this);
        for (THashKey* key : m_hashKeys)
            if (key != nullptr && key->isDeleted() == 0 &&
                key->exportXMLNode(&element, context, nullptr) != 0)
                return -1;
    }
    // File references belong to the session, not to the instance, so the whole session list is
    // filtered by the instance id that handleFlatFileElement stored in each one.
    for (TSessFileRef* ref : m_sessionTask->getFileRefs())
        if (ref != nullptr && ref->isDeleted() == 0 && ref->getSessWidgInstId() == m_instanceId &&
            ref->exportXMLNode(&element, context, nullptr) != 0)
            return -1;
    // An instance without attributes is complete at this point and counts as success.
    if (m_attributes == nullptr) return 0;
    // The used flags are cleared before the attributes are exported, so marks left from earlier
    // work do not carry into this pass.
    m_attributes->clearUsedFlag();
    return exportObjectAttributes(&element, this, kExportMode, 0, getNumberOfPartitions()) != 0 ? -1 : 0;
}

// ---- the instance: reading ----

int TSessWidgetInstance::constructUsing(TImportContext* context) {
    // Reads the instance's own attributes and ties it to an instance in the session's mapping. The
    // session task and its mapping must be in place beforehand. Child elements arrive later
    // through handleElement, which relies on the m_pWidgetInstance set here.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getTargetReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    changeReposit(repository);
    const QvUString element = context->getElementName();
    // Any value other than YES, in any letter case, counts as no repartition point, including a
    // missing attribute.
    m_repartitionPoint = sessAttrValue(context, kAttrRepartitionPoint).equalsIgnoreCase(u"YES") != 0 ? 1 : 0;
    const QvUString partitionType = sessAttrValue(context, kAttrPartitionType);
    m_instanceName = sessAttrValue(context, kAttrInstanceName);
    const QvUString transformationName = sessAttrValue(context, kAttrTransformationName);
    QvUString typeText = sessAttrValue(context, kAttrTransformationType);
    // Sources and targets are accepted by their type number, everything else only if the type is
    // marked as a widget. An unknown name gives a null type and is refused in the same way.
    const TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(repository, typeText);
    if (type == nullptr || (type->getObjectType() != kSourceType && type->getObjectType() != kTargetType &&
                            type->isWidget() == 0))
        return sessRefuse(context, kMsgBadTransformationType, typeText.c_str(), element.c_str());
    m_widgetType = type->getObjectType();
    if (m_instanceName.isEmpty())
        return sessRefuse(context, kTswdgnstxmlMsgMissingAttribute, u"SINSTANCENAME", element.c_str());
    if (transformationName.isEmpty())
        return sessRefuse(context, kTswdgnstxmlMsgMissingAttribute, u"TRANSFORMATIONNAME", element.c_str());
    // Without the attribute m_partitionType keeps the value it had; only a given but unknown text
    // is an error.
    if (!partitionType.isEmpty()) {
        const int code = partitionTypeFromText(partitionType);
        if (code < 0)
            return sessRefuse(context, kMsgBadPartitionType, partitionType.c_str(), m_instanceName.c_str());
        m_partitionType = static_cast<uint32_t>(code);
    }
    TLoaderMapping* mapping = m_sessionTask != nullptr ? m_sessionTask->getMapping() : nullptr;
    if (!QVASSERT(mapping != nullptr)) return 0;
    m_mappingId = mapping->getMappingId();
    // A dotted name places the transformation inside a mapplet. "mplt_a.exp_b" gives the mapplet
    // instance name "mplt_a", with surrounding blanks stripped; the part after the dot is not used
    // here.
    const size_t dot = transformationName.find(u'.');
    if (dot != QvUString::npos) {
        m_mappletInstanceName = transformationName.subString(0, dot);
        m_mappletInstanceName.strip();
        // The first expanded mapplet with that name, ignoring case, supplies the id. If none
        // matches, m_mappletId stays as it was and reading goes on.
        for (const TMappletInstanceRef* mapplet : mapping->m_expandedMapplets)
            if (mapplet != nullptr && mapplet->m_instanceName.equalsIgnoreCase(m_mappletInstanceName) != 0) {
                m_mappletId = mapplet->m_instanceId;
                break;
            }
    }
    bool indexed = false;
    // The index is tried first. If it sets indexed, its answer is final, even a null one; only
    // when indexed stays false is the mapping searched directly.
    TWidgetInstance* instance =
        TSessMappingIndex::find(m_sessionTask, mapping, m_instanceName, m_widgetType, indexed);
    if (!indexed) instance = mapping->findInstanceByName(m_instanceName, m_widgetType);
    // A missing instance is reported as a warning and the import is not marked failed here, unlike
    // the refusals above. The 0 still tells the caller that this instance was not taken.
    if (instance == nullptr) {
        context->reportWarning(
            sessMsgText(kMsgNoInstance, m_instanceName.c_str(), mapping->getName().c_str()), 1);
        return 0;
    }
    m_pWidgetInstance = instance;
    // An instance without a widget is accepted with widget id 0. Attribute elements and hash keys
    // read later each test for a missing widget themselves.
    m_widgetId = instance->getWidget() != nullptr ? instance->getWidget()->getObjectId() : 0;
    m_widgetInstId = instance->getObjectId();
    // Called last, when the widget type, the mapping and the widget instance are all known.
    setAttributes();
    return 1;
}

// Stores one attribute value, in a place chosen by two things: whether the attribute has partition
// scope and whether the element names a partition. Returns this when the value was stored and
// nullptr otherwise.
TRepositObject* TSessWidgetInstance::handleAttributeElement(TImportContext* context) {
    const QvUString partitionName = sessAttrValue(context, kTswdgnstxmlAttrPartitionName);
    QvUString name = sessAttrValue(context, kTswdgnstxmlAttrName);
    TRepTable* widget = m_pWidgetInstance != nullptr ? m_pWidgetInstance->getWidget() : nullptr;
    if (!QVASSERT(m_attributes != nullptr && widget != nullptr) || !QVASSERT(!name.isEmpty())) return nullptr;
    // The name is changed in place, and the lookup and the store below use the mapped name. A name
    // that comes back empty is dropped without a message.
    TImportContext::mapAttributeName(static_cast<int>(widget->getObjectType()), name);
    if (name.isEmpty()) return nullptr;
    TRepObjectAttr* attr = m_attributes->find(name);
    if (attr == nullptr) {
        context->reportWarning(sessMsgText(kMsgNoAttribute, name.c_str(), context->getElementName().c_str()),
                               1);
        return nullptr;
    }
    const QvUString value = context->getAttrValue(QvUString(u"VALUE"));
    // Scope is a set of bits and 16 is the one tested. A scope of 17 (16 + 1) gives 16 and is
    // handled per partition; a scope of 3 gives 0 and belongs to the whole instance, where naming
    // a partition is an error.
    if ((attr->getAttrScope() & kPartitionScope) == 0) {
        if (!partitionName.isEmpty()) {
            sessRefuse(context, kTswdgnstxmlMsgBadPartitionName, partitionName.c_str(),
                       context->getElementName().c_str());
            return nullptr;
        }
        TRepObjectAttr* read =
            context->handleTableAttribute(m_attributes, name, value, nullptr, this, 0, 0, nullptr, nullptr);
        if (read == nullptr) return nullptr;
        read->setModified(1);
        return this;
    }
    // With partition scope but no partition named, the value goes into the instance's attributes
    // and is also copied to a partition.
    if (partitionName.isEmpty()) {
        TRepObjectAttr* read =
            context->handleTableAttribute(m_attributes, name, value, nullptr, this, 0, 0, nullptr, nullptr);
        if (read == nullptr) return nullptr;
        read->setModified(1);
        for (TWidgetPartition* partition : m_partitions) {
            TRepObjectAttr* root = partition != nullptr ? partition->getAttributeRoot() : nullptr;
            // Matched by attribute id, not by name. The loop stops at the first partition that has
            // the attribute, so later partitions keep their own values.
            TRepObjectAttr* same = root != nullptr ? root->find(read->getAttrId()) : nullptr;
            if (same != nullptr) {
                same->setValue(read->getAttrValue());
                break;
            }
        }
        return this;
    }
    TWidgetPartition* partition = nullptr;
    // Only partitions already read can be found, so a partition's element must come before the
    // attributes that name it.
    for (TWidgetPartition* held : m_partitions)
        if (held != nullptr && held->getObjectName().equalsIgnoreCase(partitionName) != 0) {
            partition = held;
            break;
        }
    if (partition == nullptr) {
        sessRefuse(context, kTswdgnstxmlMsgBadPartitionName, partitionName.c_str(),
                   context->getElementName().c_str());
        return nullptr;
    }
    if (!QVASSERT(partition->getAttributeRoot() != nullptr)) return nullptr;
    // The value goes into the partition's own attribute tree with the partition as owner; the
    // instance's m_attributes is left unchanged.
    TRepObjectAttr* read = context->handleTableAttribute(partition->getAttributeRoot(), name, value, nullptr,
                                                         partition, 0, 0, nullptr, nullptr);
    if (read == nullptr) return nullptr;
    read->setModified(1);
    return this;
}

TRepositObject* TSessWidgetInstance::handleFlatFileElement(TImportContext* context) {
    // The session holds one file reference per instance: a second would stand beside the first.
    if (m_flatFileRead) {
        const QvUString* instanceElement = getElementName(kElemSessInst);
        sessRefuse(context, kMsgHeldOnce, context->getElementName().c_str(),
                   instanceElement != nullptr ? instanceElement->c_str() : u"", m_instanceName.c_str());
        return nullptr;
    }
    // Set before anything is created, so a first element that fails below still uses up the single
    // place and a second one is refused.
    m_flatFileRead = true;
    // Both new objects stay in unique_ptr until every check has passed, so each early return below
    // frees them.
    std::unique_ptr<TRepositObject> made(context->createObject(kElemFlatFile, -1));
    if (!made) {
        context->setError(1);
        return nullptr;
    }
    auto* ref = dynamic_cast<TSessFileRef*>(made.get());
    std::unique_ptr<TRepFileDesc> desc(context->createFlatFile(1));
    if (!QVASSERT(ref != nullptr) || !desc) return nullptr;
    // The instance is looked up again in its mapping by id, and it is this result that must have a
    // widget.
    TLoaderMapping* mapping = m_pWidgetInstance != nullptr ? m_pWidgetInstance->getMapping() : nullptr;
    TWidgetInstance* found =
        mapping != nullptr ? mapping->getWidgetInstance(m_pWidgetInstance->getObjectId()) : nullptr;
    if (!QVASSERT(found != nullptr && found->getWidget() != nullptr) || !QVASSERT(m_sessionTask != nullptr))
        return nullptr;
    // Only a source that has a flat file object of its own passes on its shift-sensitive setting;
    // for anything else the description keeps what it was created with.
    if (auto* source = dynamic_cast<TRepSource*>(found->getWidget());
        source != nullptr && source->getObjectType() == kSourceType && source->getFlatFileObject() != nullptr)
        desc->setShiftSensitive(source->getFlatFileObject()->isShiftSensitive());
    // The target repository is set on the description before ids are assigned to it.
    desc->changeReposit(context->getTargetReposit());
    if (!QVASSERT(desc->assignIds(context->getCacheManager()) == 0)) return nullptr;
    // This id is the link back to the instance: exportXMLNode uses it to pick this reference out
    // of the session's list.
    ref->setSessWidgInstId(m_instanceId);
    // Ownership moves only from here on: the description is given up to the reference, then the
    // reference to the session's list. ref points to the same object as made, so made must let go
    // of it before the list takes it.
    ref->setFileDesc(desc.release());
    made.release();
    m_sessionTask->getFileRefs().insert(ref);
    return this;
}

// Attributes and the flat file have their own handlers. Groups, partitions and hash keys are
// created by element id, read their own attributes, and are then numbered and attached according
// to their actual type. The new child is returned, or nullptr if it was not taken.
TRepositObject* TSessWidgetInstance::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId == kTswdgnstxmlElemAttribute) return handleAttributeElement(context);
    if (elementId == kElemFlatFile) return handleFlatFileElement(context);
    if (elementId != kTswdgnstxmlElemPartition && elementId != kTswdgnstxmlElemHashKey &&
        elementId != kElemSessGroup) {
        sessRefuse(context, kMsgChildNotAllowed, context->getElementName().c_str(),
                   getObjectTypeName().c_str());
        return nullptr;
    }
    std::unique_ptr<TRepositObject> child(context->createObject(elementId, -1));
    if (!child) {
        context->setError(1);
        return nullptr;
    }
    int taken = 0;
    {
        // This instance is the context's current object only while the child reads itself; the
        // braces restore the earlier one before the result is examined.
        SessCurrentScope scope(context, this);
        taken = child->constructUsing(context);
    }
    // A child that could not be read fails the import, even if it reported nothing itself.
    if (taken != 1) {
        context->setError(1);
        return nullptr;
    }
    if (auto* group = dynamic_cast<TSessWidgetGroup*>(child.get())) {
        // The id is worked out before the group is added, so with two groups held the next one
        // gets 3. Adding first would shift every id by one.
        group->m_groupId = getNumberOfGroups() + 1;
        child.release();
        addGroup(group);
        return group;
    }
    if (auto* partition = dynamic_cast<TWidgetPartition*>(child.get())) {
        child.release();
        // Owner and id are set before setAttributes and before the partition joins the list. The
        // id is therefore requested while the list holds only the earlier partitions.
        partition->setOwner(this);
        partition->setPartitionId(nextPartitionId());
        partition->setAttributes();
        addPartition(partition);
        // Kept equal to the length of the list after each addition.
        m_numPartitions = static_cast<uint32_t>(m_partitions.entries());
        return partition;
    }
    // Groups and partitions have returned by now, so the only type still expected is a hash key.
    auto* key = dynamic_cast<THashKey*>(child.get());
    if (!QVASSERT(key != nullptr)) return nullptr;
    // Keys are numbered from 1 in the order they are kept. With two held the candidate is 3, and
    // if it is rejected below, the next candidate is 3 again, so rejections leave no gaps.
    key->m_keyIndex = static_cast<uint32_t>(m_hashKeys.entries() + 1);
    key->m_sessWidgInstId = m_instanceId;
    key->m_sessionId = m_sessionTask != nullptr ? m_sessionTask->getObjectId() : 0;
    // A duplicate, or a key without a matching port, is dropped with a warning and the import
    // continues. child still owns the key at that point and frees it on return.
    for (const THashKey* held : m_hashKeys)
        if (held != nullptr && *held == *key) {
            context->reportWarning(sessMsgText(kMsgDuplicateHashKey, key->m_keyName.c_str()), 1);
            return nullptr;
        }
    TRepTable* widget = m_pWidgetInstance != nullptr ? m_pWidgetInstance->getWidget() : nullptr;
    TTableField* port = widget != nullptr ? widget->getField(key->m_keyName) : nullptr;
    // The key names a port exactly as the transformation spells it.
    if (port == nullptr || port->m_name != key->m_keyName) {
        context->reportWarning(
            sessMsgText(kTswdgnstxmlMsgNoKeyPort, key->m_keyName.c_str(), context->getElementName().c_str()),
            1);
        return nullptr;
    }
    child.release();
    m_hashKeys.append(key);
    return key;
}

// Finishes the instance after its children are read: partitions first, then the default group of a
// custom transformation, then default partitions. The first partition that leaves an error in the
// context stops the rest.
void TSessWidgetInstance::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    for (TWidgetPartition* partition : m_partitions) {
        if (partition != nullptr) partition->onPostCreate(0, context);
        if (context->getError() != 0) return;
    }
    (void)phase;
    if (m_widgetType == kCustomType && getNumberOfGroups() == 0) {
        // The partition type moves to the one input group a custom transformation always has.
        addGroup(new TSessWidgetGroup(1, QvUString(kDefaultGroupName), m_partitionType));
        m_partitionType = 0;
        // Keys and key ranges read without groups must still carry group id 0; they are moved to
        // id 1, the id given to the new group.
        for (THashKey* key : m_hashKeys)
            if (key != nullptr && QVASSERT(key->m_groupId == 0)) key->m_groupId = 1;
        for (TWidgetPartition* partition : m_partitions)
            if (partition != nullptr)
                for (TPartitionKeyRange* range : partition->getKeyRangeList())
                    if (range != nullptr && QVASSERT(range->m_groupId == 0)) range->m_groupId = 1;
    }
    // Export leaves out a single partition, so a repartition point may be read back with none. The
    // default partition is created here, with the count set to 1 beforehand.
    if (m_repartitionPoint != 0 && m_partitions.isEmpty()) {
        m_numPartitions = 1;
        createDefaultWidgetPartitions(nullptr, 0);
    }
}
