// The MQ source qualifier instance, with its association to another qualifier of the mapping as
// XML writes and reads it, and the sorter instance, whose attributes decide its partitioning, hash
// keys and transaction behaviour.

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/instsrcside.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Attribute ids of the MQ qualifier.
enum : uint32_t { INSTMQSORTER_MQ_FILTER = 1, INSTMQSORTER_MQ_TRACING = 2 };
// Attribute ids of the sorter.
enum : uint32_t {
    // These numbers are what the sorter's readers hand to the attribute helpers, so renumbering an
    // entry makes its reader fetch a different attribute.
    SORT_CACHE_SIZE = 1,
    SORT_CASE_SENSITIVE = 2,
    SORT_WORK_DIRECTORY = 3,
    SORT_DISTINCT = 4,
    SORT_TRACING = 5,
    SORT_NULL_LOW = 6,
    SORT_SCOPE = 7,
};
// XML attributes of the association; the datum parked for it carries the first id.
enum : int { XA_ASSOCIATED_DSQ = 4, XA_ASSOCIATED_DSQ_TYPE = 5 };

// The type that getMQDSQAttr asserts of its own instance, and the one iGetInputWdgInstList passes
// to the source-side helper.
constexpr uint32_t kInstmqsorterMQQualifierType = 56;
// The qualifiers an MQ qualifier may be associated with.
constexpr uint32_t kAssociableTypes[] = {14, 55, 3};
// Sort-key bit of a sorter port's property word.
constexpr uint32_t kInstmqsorterSortKey = 1;

// A linear scan of the three listed types: 55 matches the second entry and gives true, while 56
// matches none, so one MQ qualifier cannot be associated with another.
bool isAssociable(uint32_t widgetType) {
    for (uint32_t type : kAssociableTypes)
        if (type == widgetType) return true;
    return false;
}

}  // namespace

// ==== MQ source qualifier ====

[[nodiscard]] int TMQDSQInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context,
                                                TXMLNode* newNode) {
    // The node is built in a local, since newNode may be null and the attributes must be written
    // either way. The caller's node is assigned only at the end, so a failed export leaves it as
    // it was.
    TXMLNode node;
    if (TWidgetInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    // Id 0 stands for no association, and then neither of the two attributes is written.
    if (m_associatedInstanceId != 0) {
        TWidgetInstance* associated =
            m_mapping != nullptr ? m_mapping->findInstanceById(m_associatedInstanceId) : nullptr;
        // An id that no instance of the mapping answers to fails the export, as does an
        // association without a mapping; the base export has already run by then.
        if (!QVASSERT(associated != nullptr)) return -1;
        // The association leaves as a name and a type name rather than an id, and onPostCreate
        // looks the qualifier up again by the same pair.
        node.setAttribute(XA_ASSOCIATED_DSQ, associated->getInstanceName());
        TRepositoryBase* repository = context.getReposit();
        const TRepObjectType* type = QVASSERT(repository != nullptr)
                                         ? repository->getObjectType(associated->getWidgetType())
                                         : nullptr;
        if (QVASSERT(type != nullptr)) node.setAttribute(XA_ASSOCIATED_DSQ_TYPE, type->getObjectName());
    }
    if (newNode != nullptr) *newNode = node;
    return 0;
}

// Answers 1 for success and 0 for failure, unlike exportXMLNode with its 0 and -1. The association
// is only checked for its type and parked in the context here; the mapping is not searched until
// onPostCreate, so the other qualifier need not have been read yet.
int TMQDSQInstance::constructUsing(TImportContext* context) {
    if (TWidgetInstance::constructUsing(context) == 0) return 0;
    QvUString name = context->getAttrValue(xmlhlp::attrName(XA_ASSOCIATED_DSQ));
    QvUString typeName = context->getAttrValue(xmlhlp::attrName(XA_ASSOCIATED_DSQ_TYPE));
    name.strip();
    typeName.strip();
    // The type name decides whether there is an association: with an empty one, a name that was
    // given is ignored and the reading still succeeds.
    if (typeName.isEmpty()) return 1;

    // The lookup renames older type names in place; the message quotes the name as given.
    QvUString lookupName = typeName;
    const TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(context->getReposit(), lookupName);
    // A type name that is not found and one that is found but not associable both fall through to
    // the failure below.
    if (type != nullptr && isAssociable(type->getObjectType())) {
        // With a valid type but an empty name nothing is parked, and the reading still succeeds.
        // Otherwise the datum holds the name as its text and the type as its value, the two parts
        // onPostCreate searches with.
        if (!name.isEmpty())
            context->saveData(
                this, new TXmlImpStoreData(XA_ASSOCIATED_DSQ, name, static_cast<int>(type->getObjectType())));
        return 1;
    }
    // Builds the message's first argument: for the type name Foo it is the attribute's name
    // followed by ('Foo').
    QvUString attribute = xmlhlp::attrName(XA_ASSOCIATED_DSQ);
    attribute += u"('";
    attribute += typeName;
    attribute += u"')";
    xmlhlp::failImport(
        context, xmlhlp::msgText(MSG_BAD_ASSOCIATED_DSQ, attribute.c_str(), u"INSTANCE", m_name.c_str()));
    // The base reading placed the instance in the mapping; taken out again, it is the caller's to
    // free like any instance whose reading failed.
    if (QVASSERT(m_mapping != nullptr)) {
        // removeAt takes the pointer out of the list without deleting the instance. Left in, it
        // would dangle once the caller frees the instance. The test against RW_NPOS covers an
        // instance that is not in the list.
        const size_t at = m_mapping->m_widgetInstances.index(this);
        if (at != RW_NPOS) m_mapping->m_widgetInstances.removeAt(at);
    }
    return 0;
}

// The base runs on each pass, but the parked association is resolved on pass 2 only. Success sets
// both ends: the associated id here and the mirror in the other qualifier's definition.
void TMQDSQInstance::onPostCreate(int pass, TImportContext* context) {
    TWidgetInstance::onPostCreate(pass, context);
    if (!QVASSERT(context != nullptr) || pass != 2) return;
    // No list means that nothing was parked for this instance, which is the ordinary case of a
    // qualifier without an association.
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (data == nullptr || !QVASSERT(m_mapping != nullptr)) return;
    for (const TXmlImpStoreData* datum : *data) {
        // Data parked for this instance under other ids is passed over.
        if (datum == nullptr || datum->getId() != XA_ASSOCIATED_DSQ) continue;
        // Name and type must both match; the type was stored as an int and is cast back for the
        // search.
        TWidgetInstance* associated =
            m_mapping->findInstanceByName(datum->getText(), static_cast<uint32_t>(datum->getValue()));
        // An unknown name costs only a warning: the instance stays in the mapping, its associated
        // id is not set from this datum, and the loop goes on.
        if (associated == nullptr) {
            context->reportWarning(
                xmlhlp::msgText(MSG_UNKNOWN_ASSOCIATED_DSQ, datum->getText().c_str(), m_name.c_str()), 1);
            continue;
        }
        m_associatedInstanceId = associated->getObjectId();
        auto* definition = dynamic_cast<TRepWidget*>(associated->getWidget());
        // This instance's own id is about to be copied into the definition, so it has to be
        // assigned before pass 2 gets here.
        QVASSERT(m_instanceId != 0);
        // The associated qualifier reads the mirror to refuse upstream partitioning.
        if (QVASSERT(definition != nullptr)) definition->m_mqSourceQualifierId = m_instanceId;
    }
}

int TMQDSQInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    return TWidgetInstance::setIds(copyEngine, flags);
}

void TMQDSQInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    srcside::associatedSourceDbTypes(out, m_widget, QV_RUNTIME_CLASS(TMQDSQWidget));
}

// The group and the three flags are ignored: the answer is the same for every call.
void TMQDSQInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int, int,
                                            int) {
    srcside::passThroughOnly(list);
}

int TMQDSQInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    return srcside::sourceAsInput(*this, kInstmqsorterMQQualifierType, list);
}

QvUString TMQDSQInstance::getSourceFilter(uint32_t partitionId) {
    return getMQDSQAttr(partitionId, INSTMQSORTER_MQ_FILTER);
}

int TMQDSQInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTMQSORTER_MQ_TRACING);
}

// The assertion reports an instance of another type but does not stop the read, which goes ahead
// with the same arguments.
QvUString TMQDSQInstance::getMQDSQAttr(uint32_t partitionId, uint32_t attributeId) {
    QVASSERT(getWidgetType() == kInstmqsorterMQQualifierType);
    return instattr::text(*this, partitionId, attributeId);
}

// ==== sorter ====

uint64_t TSorterInstance::getMaxMemory(uint32_t partitionId) {
    // Converted as a 64-bit unsigned number, so a size such as 8589934592, too large for 32 bits,
    // is kept whole.
    return qvUToUI64(instattr::text(*this, partitionId, SORT_CACHE_SIZE).c_str());
}

int TSorterInstance::isCaseSensitive(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, SORT_CASE_SENSITIVE);
}

QvUString TSorterInstance::getWorkDirectory(uint32_t partitionId) {
    return instattr::text(*this, partitionId, SORT_WORK_DIRECTORY);
}

int TSorterInstance::isDistinct(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, SORT_DISTINCT);
}

int TSorterInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, SORT_TRACING);
}

int TSorterInstance::isNullTreatedLow(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, SORT_NULL_LOW);
}

// The partition is ignored, unlike in the readers above: the scope comes from the instance's own
// attributes and is the same for every partition.
int TSorterInstance::getTransformationScope(uint32_t) {
    return instattr::ownScopeOf(readAttributes(), SORT_SCOPE);
}

void TSorterInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int a, int,
                                             int c) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // One of the three conditions is enough to leave pass-through as the single choice: a = 0 and
    // c = 1 appends one entry, while a = 0 and c = 0 outside transaction scope appends the three
    // below. The unnamed flag between them plays no part.
    if (a != 0 || c != 0 || isInTransactionScope(0)) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    // Entries are appended without clearing the list, so what the caller had in it stays in front.
    // Of these three only the automatic hash keys carry a 1.
    list->append(TPartitionType(TPartitionType::kHashAutoKeys, 1));
    list->append(TPartitionType(TPartitionType::kKeyRange, 0));
    list->append(TPartitionType(TPartitionType::kPassThrough, 0));
}

// User-chosen keys are left to the base. For automatic keys the ports with the sort-key bit are
// collected, so the data is hashed on what it is sorted by. The partition argument is ignored and
// partition 0 is used throughout.
int TSorterInstance::getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                 uint32_t) {
    const uint32_t type = getPartitionType(0);
    if (type == TPartitionType::kHashUserKeys) return TWidgetInstance::getHashKeys(ports, error, flag, 0);
    // Another type is reported here but still handled as automatic keys.
    QVASSERT(type == TPartitionType::kHashAutoKeys);
    flag = 0;
    const auto* widget = dynamic_cast<const TRepWidget*>(m_widget);
    if (!QVASSERT(widget != nullptr)) return 0;
    const TWidgetFieldList* all = widget->getPorts();
    // The number passed is an initial capacity, so the new list starts empty. It is made before
    // the port list is tested, so a caller who passed null gets an empty list even from a widget
    // without ports; a list that was passed in is appended to.
    if (ports == nullptr) ports = new RWTValOrderedVector<TTableField*>(all != nullptr ? all->entries() : 0);
    if (all == nullptr) return 0;
    // The list is kept in port order.
    for (TWidgetField* port : *all)
        if (port != nullptr && (port->m_kindFlags & kInstmqsorterSortKey) != 0) ports->append(port);
    // The result is 0 with or without keys; the caller learns what was found from the list.
    return 0;
}
