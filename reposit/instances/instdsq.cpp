// The source qualifier of relational and flat-file sources, and the source-list members of the
// ERP source qualifier, which keeps its sources the same way.

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/dsqsources.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

using widgetrules::kMarkDisabled;
using widgetrules::kMarkHidden;

void TDataSrcQualInstance::bitwiseCopy(const TRepositObject* source) {
    const TDataSrcQualInstance* copied = copyInstanceFields<TDataSrcQualInstance>(source);
    if (copied == nullptr) return;
    const TDataSrcQualInstance& other = *copied;
    // The list holds plain pointers, so the copy refers to the same source instances as the
    // original.
    m_sourceInstances = other.m_sourceInstances;
    m_archivedWord = other.m_archivedWord;
    m_relatedSources = other.m_relatedSources;
    m_carriedList = other.m_carriedList;
    for (size_t i = 0; i < std::size(m_carriedQueries); ++i) m_carriedQueries[i] = other.m_carriedQueries[i];
    m_userJoin = other.m_userJoin;
    m_carriedQuery6 = other.m_carriedQuery6;
    m_lastWord = other.m_lastWord;
}

// ---- the source list ----

void TDataSrcQualInstance::insertSource(TSourceInstance* source) {
    // The work is done by dsqsources on the list handed to it, which lets this class and
    // TERPDSQInstance share one implementation while each keeps its own member.
    dsqsources::insertSource(*this, m_sourceInstances, source);
}

int TDataSrcQualInstance::deleteSource(TSourceInstance* source) {
    return dsqsources::deleteSource(*this, m_sourceInstances, source);
}

int TDataSrcQualInstance::containsSource(TSourceInstance* source) {
    return dsqsources::containsSource(m_sourceInstances, source);
}

TSourceInstance* TDataSrcQualInstance::containsSource(uint32_t instanceId) {
    return dsqsources::containsSource(m_sourceInstances, instanceId);
}

int TDataSrcQualInstance::addDependency(TWidgetDependency* link) {
    const int result = TWidgetInstance::addDependency(link);
    // Runs after the base has handled the link, and does not alter the result, which is the base's
    // alone. The last argument is false here and true for the ERP source qualifier.
    dsqsources::noteLinkedSource(*this, m_sourceInstances, link, false);
    return result;
}

int TDataSrcQualInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    dsqsources::inputInstances(m_sourceInstances, list);
    return 0;
}

void TDataSrcQualInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& list) const {
    // The caller's list is not cleared first, so entries already in it remain; the ERP version
    // clears it.
    dsqsources::appendDbTypes(m_sourceInstances, list);
}

int TDataSrcQualInstance::isFlatFile() {
    // With no sources the answer is 0 before a registry is asked for, so an instance without one
    // is not reported.
    if (m_sourceInstances.isEmpty()) return 0;
    NRTS* registry = instattr::registry(*this);
    if (!QVASSERT(registry != nullptr)) return 0;
    RWTValOrderedVector<uint32_t> types;
    getAllDbTypes(types);
    // A single non-relational type is enough: one relational source and one that is not give 1.
    for (uint32_t type : types)
        if (!registry->isDBTypeRelational(type)) return 1;
    return 0;
}

const RWTValOrderedVector<TSourceInstance*>& TDataSrcQualInstance::getSourceList() {
    // The list is built again on each call, and the reference returned is to the member itself. A
    // caller that needs a stable list across calls has to copy it.
    dsqsources::buildSourceList(*this, m_relatedSources);
    return m_relatedSources;
}

void TDataSrcQualInstance::getSources(const RWTValOrderedVector<TSourceInstance*>& direct,
                                      RWTValOrderedVector<TSourceInstance*>& out) {
    dsqsources::relatedSources(*this, direct, out);
}

// ---- attributes ----

QvUString TDataSrcQualInstance::getSQLOverride() {
    // Taken from the instance's own tree, whereas getSourceDatabaseQuery reads the tree of a
    // partition.
    return instattr::textOf(readAttributes(), kSqlQuery);
}

QvUString TDataSrcQualInstance::getJoin() {
    // The member is refreshed from the attribute on each call, so after a change to the attribute
    // it lags until the next call.
    m_userJoin = instattr::textOf(readAttributes(), kUserDefinedJoin);
    return m_userJoin;
}

uint32_t TDataSrcQualInstance::getSortCount(uint32_t partitionId) {
    return qvUToUI(instattr::text(*this, partitionId, kSortedPorts).c_str());
}

int TDataSrcQualInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, kTracingLevel);
}

int TDataSrcQualInstance::selectDistinct(uint32_t partitionId) {
    // Only the value 1 means distinct; other numbers give 0.
    return instattr::integer(*this, partitionId, kSelectDistinct) == 1 ? 1 : 0;
}

QvUString TDataSrcQualInstance::getPreSQL(uint32_t partitionId) {
    return instattr::text(*this, partitionId, kPreSQL);
}

QvUString TDataSrcQualInstance::getPostSQL(uint32_t partitionId) {
    return instattr::text(*this, partitionId, kPostSQL);
}

// ---- the query ----

void TDataSrcQualInstance::getSourceDatabaseQuery(int& kind, QvUString& text, uint32_t partitionId) {
    // Both results are reset before the tree is looked up, so a missing tree leaves the caller
    // with QUERY_NONE and empty text, not with old contents.
    kind = QUERY_NONE;
    text.clear();
    TRepObjectAttr* root = getAttributeRoot(partitionId);
    if (!QVASSERT(root != nullptr)) return;
    // A separate variable is needed because attributeQuery fills an unsigned number by reference,
    // while the caller's kind is an int.
    uint32_t attributeKind = 0;
    dsqsources::attributeQuery(root, kSqlQuery, kUserDefinedJoin, kSourceFilter, attributeKind, text);
    // The attributes' ids are the kinds.
    kind = static_cast<int>(attributeKind);
}

int TDataSrcQualInstance::isSrcDatabaseQueryDefined(uint32_t partitionId) {
    int kind = QUERY_NONE;
    QvUString text;
    getSourceDatabaseQuery(kind, text, partitionId);
    // Judged by the text, not by the kind: a kind that comes back with empty text still counts as
    // no query.
    return text.isEmpty() ? 0 : 1;
}

void TDataSrcQualInstance::getSourceKeyRange(uint32_t partitionId,
                                             RWTValOrderedVector<TPartitionKeyRange*>* ranges,
                                             uint32_t& count) {
    dsqsources::sourceKeyRange(*this, partitionId, ranges, count);
}

// ---- partitioning ----

int TDataSrcQualInstance::canPartitionUpstream(TWidgetInstance*) {
    // The session's instance is reached through the session attribute object. Without that object,
    // or when it belongs to something else, the pointer is null and the answer is 0.
    TSessWidgetInstance* session =
        m_sessionAttrObject != nullptr
            ? dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject())
            : nullptr;
    if (!QVASSERT(session != nullptr)) return 0;
    TSessionTask* task = session->getSessionTask();
    if (!QVASSERT(task != nullptr) || !QVASSERT(session->getSessionInstanceId() != 0)) return 0;
    // A definition of another class is tolerated here: it merely skips the MQ test, while a
    // missing session or task is reported and ends the method.
    const auto* definition = dynamic_cast<const TRepWidget*>(m_widget);
    // The MQ source qualifier decides the reading of a bound definition.
    if (definition != nullptr && definition->m_mqSourceQualifierId != 0) return 0;
    // With no extension chosen there is nothing to ask, and partitioning is allowed.
    if (session->getExtensionId() == 0) return 1;
    TRepSessionExtension* extension =
        task->getSessionExtension(session->getSessionInstanceId(), session->getExtensionId());
    if (!QVASSERT(extension != nullptr)) return 0;
    const int partitionable = extension->isPartitionable();
    // An extension that cannot tell gives no answer to pass on as one.
    if (partitionable < 0) return -1;
    // Callers get one of three answers: -1 for unknown, 0 for no, 1 for yes. An extension
    // answering -5 gives -1, and one answering 5 gives 1.
    return partitionable ? 1 : 0;
}

void TDataSrcQualInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int,
                                                  int, int) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // Pass-through is offered for any kind of source; the key range type is a further entry that
    // depends on the sources. The base method is not called, so its types are not added.
    list->append(TPartitionType(TPartitionType::kPassThrough, 1));
    dsqsources::appendKeyRangeIfRelational(*this, *list);
}

// ---- validation ----

namespace {

// A finding goes to the log when there is one, else into the error text; either way behind the
// object prefix when the check runs for a named object.
void instdsqReport(zostream* log, QvUString* error, const QvUChar* name2, const QvUString& logText,
                   const QvUString& errorText) {
    // The prefix is built once and used for both destinations; without a name it is empty.
    const QvUString prefix =
        name2 != nullptr ? QvUString::format(qvGetMsg(51306).c_str(), name2) : QvUString();
    // The log wins when both are given, and the error string then stays as it was. Otherwise the
    // finding is added behind what the string already holds, so earlier findings are kept.
    if (log != nullptr) {
        *log << prefix << logText << endl;
    } else if (error != nullptr) {
        *error += prefix;
        *error += errorText;
    }
}

QvUString instdsqMessage(int number, const QvUString& a) {
    // The format comes from the message catalogue, so the chosen overload must supply as many
    // strings as that message has placeholders, in the same order.
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str());
}

QvUString instdsqMessage(int number, const QvUString& a, const QvUString& b) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str());
}

QvUString instdsqMessage(int number, const QvUString& a, const QvUString& b, const QvUString& c) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str(), c.c_str());
}

// The definition of a live source whose definition is live too, or null (broken ones reported).
TRepSource* liveDefinition(TSourceInstance* source) {
    // A deleted source is an ordinary case and gives null quietly; only a null source or a
    // definition of the wrong class is reported.
    if (!QVASSERT(source != nullptr) || source->isDeleted()) return nullptr;
    auto* definition = dynamic_cast<TRepSource*>(source->getWidget());
    if (!QVASSERT(definition != nullptr) || definition->isDeleted()) return nullptr;
    return definition;
}

}  // namespace

int TDataSrcQualInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                       const QvUChar* name, int mode, const QvUChar* name2) {
    // A null root means the instance's own tree. The method also writes to the tree: it sets check
    // marks and may empty values. The result is 0 when the sources do not fit together, otherwise
    // whatever the base check returns.
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 0;
    // Each node may be null when its attribute is missing, so every later use tests it first.
    TRepObjectAttr* sqlQuery = instattr::node(root, kSqlQuery);
    TRepObjectAttr* preSQL = instattr::node(root, kPreSQL);
    TRepObjectAttr* postSQL = instattr::node(root, kPostSQL);
    TRepObjectAttr* join = instattr::node(root, kUserDefinedJoin);
    TRepObjectAttr* filter = instattr::node(root, kSourceFilter);
    TRepObjectAttr* sorted = instattr::node(root, kSortedPorts);
    TRepObjectAttr* distinct = instattr::node(root, kSelectDistinct);
    // This attribute is disabled and hidden whatever the sources are.
    if (TRepObjectAttr* partitionable = instattr::node(root, kIsPartitionable)) {
        partitionable->setCheckState(kMarkDisabled, 1);
        partitionable->setCheckState(kMarkHidden, 1);
    }

    // A non-relational source is read as it is: nothing of the SQL attributes applies.
    for (TSourceInstance* source : m_sourceInstances) {
        TRepSource* definition = liveDefinition(source);
        if (definition == nullptr) continue;
        TRepDBD* dbd = definition->getDBD();
        // Only a source of this kind leads to the changes below; the others move on to the next
        // source.
        if (!QVASSERT(dbd != nullptr) || dbd->getKind() != TRepDBD::KIND_OTHER) continue;
        for (TRepObjectAttr* attribute : {sqlQuery, preSQL, postSQL, join, filter, distinct})
            if (attribute != nullptr) {
                // The values are emptied as well as disabled, so a query entered earlier does not
                // stay behind.
                attribute->setCheckState(kMarkDisabled, 1);
                attribute->setValue(QvUString());
            }
        // The sorted ports attribute is disabled but keeps its value, which the count check below
        // may still read.
        if (sorted != nullptr) sorted->setCheckState(kMarkDisabled, 1);
        // One such source settles it: a second would only repeat the same changes.
        break;
    }

    // More sorted ports than output links is only worth a note: the check goes on.
    if (sorted != nullptr && sorted->doValidate(mode)) {
        // With 5 sorted ports and 3 output links a note is reported; with 3 and 3 it is not.
        const uint32_t count = qvUToUI(sorted->getAttrValue().c_str());
        // The list returned is owned here, and the unique_ptr frees it. A null list skips the
        // comparison.
        std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> outputs(getOutputDependencies(0, 0));
        if (outputs != nullptr && outputs->entries() < count)
            instdsqReport(log, error, name2, instdsqMessage(MSG_TOO_FEW_OUTPUTS, m_name),
                          qvGetMsg(MSG_TOO_FEW_OUTPUTS_TEXT));
    }

    NRTS* registry = instattr::registry(*this);
    // These describe the last live source that passed the checks. Deleted sources are skipped
    // without touching them, so neighbours are compared across the gap.
    const TSourceInstance* previous = nullptr;
    uint32_t previousType = 0;
    bool flatFileSeen = false;
    for (TSourceInstance* source : m_sourceInstances) {
        TRepSource* definition = liveDefinition(source);
        if (definition == nullptr) continue;
        TRepDBD* dbd = definition->getDBD();
        if (!QVASSERT(dbd != nullptr)) continue;
        const uint32_t type = dbd->getDbType();
        const QvUString& sourceName = source->getInstanceName();
        const QvUString previousName = previous != nullptr ? previous->getInstanceName() : QvUString();
        // A flat file must be the only live source. If it comes first, flatFileSeen stops the next
        // source; if it comes later, its own type does, because a previous source exists. Two flat
        // files are refused as well. This test stands before the others so that such a mixture is
        // reported as one and not as a difference of types.
        if (flatFileSeen || (type == kFlatFileType && previous != nullptr)) {
            instdsqReport(log, error, name2,
                          instdsqMessage(MSG_FLAT_FILE_MIXED, m_name, previousName, sourceName),
                          instdsqMessage(MSG_FLAT_FILE_MIXED_TEXT, previousName, sourceName));
            return 0;
        }
        // Without a registry the assertion reports it and this test is skipped; the comparison of
        // types below still runs.
        if (QVASSERT(registry != nullptr) && !registry->isNativeQVDBType(type)) {
            instdsqReport(log, error, name2, instdsqMessage(MSG_NOT_NATIVE, m_name, sourceName),
                          instdsqMessage(MSG_NOT_NATIVE_TEXT, sourceName));
            return 0;
        }
        // Comparing with the previous source alone is enough, since those before it were already
        // found equal. Types 3, 3, 4 stop at the third source, and the message names the second
        // and the third.
        if (previous != nullptr && type != previousType) {
            instdsqReport(log, error, name2,
                          instdsqMessage(MSG_TYPES_DIFFER, m_name, previousName, sourceName),
                          instdsqMessage(MSG_TYPES_DIFFER_TEXT, previousName, sourceName));
            return 0;
        }
        // Updated only after the tests have passed, so the messages above name the earlier source
        // and not the current one.
        previous = source;
        previousType = type;
        flatFileSeen = flatFileSeen || type == kFlatFileType;
    }
    // Reached only when the sources fit together; the base then checks the attributes on the same
    // tree.
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
}

// ---- XML ----

int TDataSrcQualInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // A local node is used because the sources must be written beneath the exported node even when
    // the caller passes no newNode. The caller's node is assigned only after both steps succeeded.
    TXMLNode node;
    if (TWidgetInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    if (dsqsources::exportSources(m_sourceInstances, node) != 0) return -1;
    if (newNode != nullptr) *newNode = node;
    return 0;
}

TRepositObject* TDataSrcQualInstance::handleElement(TImportContext* context) {
    // A null context and elements of other kinds go to the base; only associated sources are read
    // here.
    if (context == nullptr || context->getElementId() != dsqsources::kAssociatedSourceElement)
        return TWidgetInstance::handleElement(context);
    return dsqsources::readSourceElement(*this, m_sourceInstances, context);
}

void TDataSrcQualInstance::onPostCreate(int phase, TImportContext* context) {
    // The base runs in every phase and before the names are resolved.
    TWidgetInstance::onPostCreate(phase, context);
    // Source names are resolved in phase 2 only; in other phases the context is not even checked.
    if (phase != 2 || !QVASSERT(context != nullptr)) return;
    TXmlImpStoreDataList* data = context->retrieveData(this);
    // Null means that nothing was stored for this instance during the import, which is normal.
    if (data == nullptr) return;
    for (const TXmlImpStoreData* datum : *data)
        if (QVASSERT(datum != nullptr) && datum->getId() == dsqsources::kAssociatedSourceElement)
            dsqsources::resolveSourceName(*this, m_sourceInstances, datum->getText());
}

// ---- copies ----

int TDataSrcQualInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TDataSrcQualInstance*>(source);
    // Copying an object onto itself is refused, as is a source of another class.
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (!TWidgetInstance::copyObject(source, flags, copyEngine)) return 0;
    // The pointers are taken as they are: the copy lists the source object's own source instances.
    m_sourceInstances = other->m_sourceInstances;
    return 1;
}

int TDataSrcQualInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TDataSrcQualInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The base copy takes the source object's list over: compare against what was read before.
    const RWTValOrderedVector<TSourceInstance*> previous = m_sourceInstances;
    if (!TWidgetInstance::replaceObject(source, flags, copyEngine)) return 0;
    // Sessions are invalidated only when the two lists differ under the given flags. The mapping
    // is tested last, so an instance without one is reported only when there is something to
    // invalidate.
    if (!dsqsources::sameSourceInstances(other->m_sourceInstances, previous, static_cast<int>(flags)) &&
        QVASSERT(m_mapping != nullptr))
        m_mapping->invalidateSessions();
    // Assigned after the comparison, whose outcome depends on the list as it was before the
    // replacement.
    m_sourceInstances = other->m_sourceInstances;
    return 1;
}

// ---- the ERP source qualifier's source list ----

void TERPDSQInstance::insertSource(TSourceInstance* source) {
    dsqsources::insertSource(*this, m_sourceInstances, source);
}

int TERPDSQInstance::deleteSource(TSourceInstance* source) {
    return dsqsources::deleteSource(*this, m_sourceInstances, source);
}

int TERPDSQInstance::containsSource(TSourceInstance* source) {
    return dsqsources::containsSource(m_sourceInstances, source);
}

TSourceInstance* TERPDSQInstance::containsSource(uint32_t instanceId) {
    return dsqsources::containsSource(m_sourceInstances, instanceId);
}

int TERPDSQInstance::addDependency(TWidgetDependency* link) {
    const int result = TWidgetInstance::addDependency(link);
    // As in the other source qualifier the base's result is returned unchanged, but the last
    // argument is true here.
    dsqsources::noteLinkedSource(*this, m_sourceInstances, link, true);
    return result;
}

int TERPDSQInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    dsqsources::inputInstances(m_sourceInstances, list);
    return 0;
}

void TERPDSQInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& list) const {
    // Cleared first, so the result holds only this instance's types, unlike TDataSrcQualInstance,
    // which adds to what the caller passed.
    list.clear();
    dsqsources::appendDbTypes(m_sourceInstances, list);
}

const RWTValOrderedVector<TSourceInstance*>& TERPDSQInstance::getSourceList() {
    // Built anew on each call in this class's own member; the returned reference therefore shows
    // the latest build.
    dsqsources::buildSourceList(*this, m_sourceList);
    return m_sourceList;
}

void TERPDSQInstance::getSources(const RWTValOrderedVector<TSourceInstance*>& seeds,
                                 RWTValOrderedVector<TSourceInstance*>& out) {
    dsqsources::relatedSources(*this, seeds, out);
}

int TERPDSQInstance::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    TXMLNode node;
    if (TWidgetInstance::exportXMLNode(parent, context, &node) != 0) return -1;
    if (dsqsources::exportSources(m_sourceInstances, node) != 0) return -1;
    // Copied out last, so after a failure the caller's node is unchanged and the result is -1.
    if (newNode != nullptr) *newNode = node;
    return 0;
}

TRepositObject* TERPDSQInstance::handleElement(TImportContext* context) {
    // The same element number is tested as in the other source qualifier, so both read their
    // sources from the same kind of element.
    if (context == nullptr || context->getElementId() != dsqsources::kAssociatedSourceElement)
        return TWidgetInstance::handleElement(context);
    return dsqsources::readSourceElement(*this, m_sourceInstances, context);
}

void TERPDSQInstance::getSourceKeyRange(uint32_t partitionId,
                                        RWTValOrderedVector<TPartitionKeyRange*>* ranges, uint32_t& count) {
    // No partition tree is looked up here: the partition number is passed on together with the
    // instance.
    dsqsources::sourceKeyRange(*this, partitionId, ranges, count);
}
