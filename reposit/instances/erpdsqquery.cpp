// The ERP source qualifier's attributes, the query texts built from them, the form names of the
// SAP program and the partitioning answers that depend on the application sources it reads.

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/dsqsources.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"

namespace {

// These numbers select nodes in the attribute tree, and getSourceERPQuery also hands them out as
// kind, so changing one alters what is read and what callers receive. The rules file has its own
// enum with the same numbers; the two have to stay in step.
enum : uint32_t {
    ATTR_EXEC_SQL = 1,
    ATTR_FILTER = 2,
    ATTR_JOIN = 3,
    ATTR_SAP_JOIN = 4,
    ATTR_EXTRACT_OVERRIDE = 5,
    ATTR_SORTED_PORTS = 6,
    ERPDSQQUERY_ATTR_TRACING = 7,
    ATTR_DISTINCT = 8,
    ATTR_CURRENT_ROWS = 9,
    ATTR_EXTRACT_DATE = 10,
    ATTR_EFFDT_JOIN_ORDER = 11,
    ATTR_STATIC_FILTER = 12,
    ATTR_NESTED_LOOP = 13,
    ATTR_SIEBEL_EXTRACT_OVERRIDE = 16,
    ATTR_SIEBEL_JOIN = 17,
    ATTR_SIEBEL_FILTER = 18,
    ATTR_IDOC_FILTER = 21,
    ATTR_FORM_NAME = 22,
};

// The same three codes are defined again in the rules file, and the SAP one also beside the flow
// handling, so a change has to be made in each place.
constexpr uint32_t kErpdsqqueryPeopleSoft = 10;
constexpr uint32_t kErpdsqquerySAP = 11;
constexpr uint32_t kErpdsqquerySiebel = 14;

const QvUString kFormPrefix(u"DSQFORM");

// Exactly 1 means yes; a stored 2 or -1 counts as no.
bool isYes(int value) {
    return value == 1;
}

}  // namespace

// ---- attributes ----

int TERPDSQInstance::getExecSQL(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ATTR_EXEC_SQL);
}

QvUString TERPDSQInstance::getSourceFilter(uint32_t partitionId) {
    QVASSERT(m_widgetType == kERPDSQWidgetType);
    return instattr::text(*this, partitionId, ATTR_FILTER);
}

QvUString TERPDSQInstance::getSAPJoin(uint32_t partitionId) {
    return instattr::text(*this, partitionId, ATTR_SAP_JOIN);
}

// Takes no partition: it reads through readAttributes(), while the neighbouring getters pass a
// partition id along.
QvUString TERPDSQInstance::getSQLOverride() {
    return instattr::textOf(readAttributes(), ATTR_EXTRACT_OVERRIDE);
}

int TERPDSQInstance::getSortCount(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ATTR_SORTED_PORTS);
}

int TERPDSQInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ERPDSQQUERY_ATTR_TRACING);
}

int TERPDSQInstance::selectDistinct(uint32_t partitionId) {
    return isYes(instattr::integer(*this, partitionId, ATTR_DISTINCT)) ? 1 : 0;
}

int TERPDSQInstance::extractCurrentRows(uint32_t partitionId) {
    return isYes(instattr::integer(*this, partitionId, ATTR_CURRENT_ROWS)) ? 1 : 0;
}

QvUString TERPDSQInstance::getExtractDate(uint32_t partitionId) {
    QvUString date = instattr::text(*this, partitionId, ATTR_EXTRACT_DATE);
    // Stripping first makes a date of blanks count as unset, so that it too falls back to the
    // current date. That fallback is worked out on each call and not stored.
    date.strip();
    if (!date.isEmpty()) return date;
    QvDate now;
    now.SetToNow();
    now.Get(date);
    return date;
}

QvUString TERPDSQInstance::getEffDtJoinOrder(uint32_t partitionId) {
    return instattr::text(*this, partitionId, ATTR_EFFDT_JOIN_ORDER);
}

QvUString TERPDSQInstance::getStaticFilter(uint32_t partitionId) {
    return instattr::text(*this, partitionId, ATTR_STATIC_FILTER);
}

// Hands back the stored integer as it is, unlike selectDistinct, which reduces its value to 0 or
// 1. Callers should test for non-zero.
int TERPDSQInstance::getForcedNestedLoop(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, ATTR_NESTED_LOOP);
}

QvUString TERPDSQInstance::getIDOCFilter(uint32_t partitionId) {
    QVASSERT(m_widgetType == kERPDSQWidgetType);
    return instattr::text(*this, partitionId, ATTR_IDOC_FILTER);
}

QvUString TERPDSQInstance::getFormName(uint32_t partitionId) {
    QVASSERT(m_widgetType == kERPDSQWidgetType);
    return instattr::text(*this, partitionId, ATTR_FORM_NAME);
}

// ---- query texts ----

void TERPDSQInstance::getSourceERPQuery(uint32_t& kind, QvUString& text, uint32_t partitionId) {
    // Resetting both outputs first means that each early return, and a tree with no query
    // attribute set, leaves kind 0 and an empty text.
    kind = 0;
    text = QvUString();
    TRepObjectAttr* root = getAttributeRoot(partitionId);
    if (!QVASSERT(root != nullptr)) return;
    // An override replaces the whole query: joins and filters are not looked at once one is found.
    // If both are filled in, the first in this list wins.
    for (uint32_t id : {ATTR_EXTRACT_OVERRIDE, ATTR_SIEBEL_EXTRACT_OVERRIDE}) {
        const QvUString value = instattr::textOf(root, id);
        if (value.isEmpty()) continue;
        text = value;
        kind = id;
        return;
    }
    // At most one join is expected. If several are set, the assertion reports it and the last in
    // the list is the one used, since each overwrites text and kind.
    int joins = 0;
    for (uint32_t id : {ATTR_JOIN, ATTR_SIEBEL_JOIN, ATTR_SAP_JOIN}) {
        const QvUString value = instattr::textOf(root, id);
        if (value.isEmpty()) continue;
        text = value;
        kind = id;
        ++joins;
    }
    QVASSERT(joins <= 1);
    // Each filter is put beside the join (or the other filter) in parentheses, so that an OR in
    // one part cannot swallow the other.
    const QvUString filter = instattr::textOf(root, ATTR_FILTER);
    if (!filter.isEmpty()) {
        // With a join present, kind keeps naming the join even after filters are added. A join
        // under 3 plus a filter gives kind 3, the filter alone gives 2, and both filters without a
        // join give 18.
        if (joins > 0) {
            text = dsqsources::joinQueryParts(text, QvUString(u" AND "), filter);
        } else {
            text = filter;
            kind = ATTR_FILTER;
        }
    }
    const QvUString siebelFilter = instattr::textOf(root, ATTR_SIEBEL_FILTER);
    if (!siebelFilter.isEmpty()) {
        // The test is on joins rather than on text, because text may already hold the plain
        // filter. Without a join and without that filter, text is still empty when it is passed on
        // below.
        if (joins > 0) {
            text = dsqsources::joinQueryParts(text, QvUString(u"\n\tAND\n\t"), siebelFilter);
        } else {
            text = dsqsources::joinQueryParts(text, QvUString(u" AND "), siebelFilter);
            kind = ATTR_SIEBEL_FILTER;
        }
    }
}

// Same outputs as getSourceERPQuery, but the caller names the three attributes;
// isSrcDatabaseQueryDefined passes override, join and filter in that order. The choice among them
// is left to attributeQuery.
void TERPDSQInstance::getSourceDatabaseQuery(uint32_t& kind, QvUString& text, uint32_t partitionId,
                                             uint32_t first, uint32_t second, uint32_t third) {
    kind = 0;
    text = QvUString();
    TRepObjectAttr* root = getAttributeRoot(partitionId);
    if (!QVASSERT(root != nullptr)) return;
    // Join and filter are only ever set on the instance's own tree.
    if (instattr::textOf(root, first).isEmpty()) QVASSERT(!m_attributes.isNull());
    dsqsources::attributeQuery(root, first, second, third, kind, text);
}

// The first live source decides which attributes are looked at. The answer is 0 only when that
// source has one of the three known types and its query text comes back empty; no live source or
// another type gives 1.
int TERPDSQInstance::isSrcDatabaseQueryDefined(uint32_t partitionId) {
    TRepSource* source = nullptr;
    for (TSourceInstance* instance : m_sourceInstances) {
        TRepDBD* dbd = nullptr;
        if (liveSource(instance, source, dbd)) break;
        // liveSource may have set source before failing on a missing database definition. Without
        // this reset, a rejected last source would be taken for a live one after the loop.
        source = nullptr;
    }
    if (source == nullptr) return 1;
    uint32_t ids[3];
    // Types 10 and 11 share override and filter and differ in the join attribute, while type 14
    // has three attributes of its own.
    switch (source->getDbType()) {
        case kErpdsqqueryPeopleSoft:
            ids[0] = ATTR_EXTRACT_OVERRIDE, ids[1] = ATTR_JOIN, ids[2] = ATTR_FILTER;
            break;
        case kErpdsqquerySiebel:
            ids[0] = ATTR_SIEBEL_EXTRACT_OVERRIDE, ids[1] = ATTR_SIEBEL_JOIN, ids[2] = ATTR_SIEBEL_FILTER;
            break;
        case kErpdsqquerySAP:
            ids[0] = ATTR_EXTRACT_OVERRIDE, ids[1] = ATTR_SAP_JOIN, ids[2] = ATTR_FILTER;
            break;
        default:
            return 1;
    }
    uint32_t kind = 0;
    QvUString text;
    getSourceDatabaseQuery(kind, text, partitionId, ids[0], ids[1], ids[2]);
    return text.isEmpty() ? 0 : 1;
}

// ---- sources ----

int TERPDSQInstance::liveSource(const TSourceInstance* instance, TRepSource*& source, TRepDBD*& dbd) const {
    source = nullptr;
    dbd = nullptr;
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return 0;
    TRepTable* definition = instance->getWidget();
    if (definition == nullptr || definition->isDeleted()) return 0;
    source = dynamic_cast<TRepSource*>(definition);
    if (!QVASSERT(source != nullptr)) return 0;
    dbd = source->getDBD();
    if (!QVASSERT(dbd != nullptr)) return 0;
    return 1;
}

// Type and subtype are tested together, because the subtype numbers only have meaning within a
// type: type 10 with subtype 9 gives 1, type 11 with subtype 9 does not.
int TERPDSQInstance::doesPSFTorSAPTreeExist() {
    for (TSourceInstance* instance : m_sourceInstances) {
        TRepSource* source = nullptr;
        TRepDBD* dbd = nullptr;
        if (!liveSource(instance, source, dbd)) continue;
        const uint32_t subtype = dbd->getDbSubType();
        if (dbd->getDbType() == kErpdsqqueryPeopleSoft && (subtype == 3 || subtype == 4 || subtype == 9))
            return 1;
        if (dbd->getDbType() == kErpdsqquerySAP && (subtype == 5 || subtype == 12)) return 1;
    }
    return 0;
}

// The setting is read for partition 0, and only once a live SAP source has been found.
int TERPDSQInstance::isExecSQLOnWithSAP() {
    for (TSourceInstance* instance : m_sourceInstances) {
        TRepSource* source = nullptr;
        TRepDBD* dbd = nullptr;
        if (liveSource(instance, source, dbd) && dbd->getDbType() == kErpdsqquerySAP && getExecSQL(0) != 0)
            return 1;
    }
    return 0;
}

// ---- form names ----

namespace {

// The definition's "Form Name", with the checks both form-name operations make.
TRepObjectAttr* definitionFormName(TWidgetInstance& instance) {
    // The node returned belongs to the definition's tree, so a value set on it changes the
    // definition and not the instance's own attribute. The widget type check only reports; the
    // lookup goes on.
    QVASSERT(instance.getWidgetType() == kERPDSQWidgetType);
    TRepTable* definition = instance.getWidget();
    if (!QVASSERT(definition != nullptr)) return nullptr;
    TRepObjectAttr* root = definition->getAttributes();
    if (!QVASSERT(root != nullptr)) return nullptr;
    return instattr::node(root, ATTR_FORM_NAME);
}

}  // namespace

// Works as a pair with clearFormNameAttr. A name of the instance's own is saved as the
// definition's previous value and nothing is generated; otherwise a generated name becomes the
// value and the previous one is emptied. Clearing with reset 0 thus brings back the own name, or
// leaves none after a generated one.
void TERPDSQInstance::setFormNameAttr(uint32_t number) {
    TRepObjectAttr* form = definitionFormName(*this);
    if (form == nullptr || !form->isUsed()) return;
    const QvUString own = getFormName(0);
    if (!own.isEmpty()) {
        form->setPrevValue(own);
        return;
    }
    QvUString name;
    // With number 7 and instance id 3, a sole qualifier gets DSQFORM7, and one among several gets
    // DSQFORM_7_3, where the instance id keeps the names apart. Number 0 gives DSQFORM3.
    if (number != 0) {
        // The list returned by getAllInstances is ours to free. Without a mapping there is no
        // list, and the longer name is used.
        std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> qualifiers(
            m_mapping != nullptr ? m_mapping->getAllInstances(kERPDSQWidgetType) : nullptr);
        QVASSERT(qualifiers != nullptr);
        // A mapplet with one qualifier names it after the mapplet instance alone.
        if (qualifiers != nullptr && qualifiers->entries() == 1)
            name = QvUString::format(u"%s%d", kFormPrefix.c_str(), static_cast<int>(number));
        else
            name = QvUString::format(u"%s_%d_%d", kFormPrefix.c_str(), static_cast<int>(number),
                                     static_cast<int>(m_instanceId));
    } else {
        name = QvUString::format(u"%s%d", kFormPrefix.c_str(), static_cast<int>(m_instanceId));
    }
    form->setValue(name);
    form->setPrevValue(QvUString());
}

// Handles the definition's node and the instance's own. A non-zero reset empties the value and
// zero restores the previous one. The saved value is used up by this, so it can be restored only
// once.
void TERPDSQInstance::clearFormNameAttr(int reset) {
    TRepObjectAttr* forms[] = {definitionFormName(*this), instattr::node(ownAttributes(), ATTR_FORM_NAME)};
    for (TRepObjectAttr* form : forms) {
        if (form == nullptr) continue;
        form->setValue(reset != 0 ? QvUString() : form->getPrevValue());
        form->setPrevValue(QvUString());
    }
}

// ---- partitioning ----

int TERPDSQInstance::canPartitionUpstream(TWidgetInstance*) {
    // Answers 1 for yes, 0 for no and -1 when the extension cannot tell. The sources are asked
    // first because they rule partitioning out whatever the session says; after that, missing
    // session data counts as yes.
    if (doesPSFTorSAPTreeExist() || isExecSQLOnWithSAP()) return 0;
    auto* session = m_sessionAttrObject != nullptr
                        ? dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject())
                        : nullptr;
    if (!QVASSERT(session != nullptr)) return 1;
    TSessionTask* task = session->getSessionTask();
    if (!QVASSERT(task != nullptr)) return 1;
    // An extension id of 0 leaves nothing to look up, so this returns before the session id and
    // the extension are checked.
    if (session->getExtensionId() == 0) return 1;
    QVASSERT(session->getSessionInstanceId() != 0);
    TRepSessionExtension* extension =
        task->getSessionExtension(session->getSessionInstanceId(), session->getExtensionId());
    if (!QVASSERT(extension != nullptr)) return 1;
    auto* definition = dynamic_cast<TRepWidget*>(m_widget);
    const bool mqBound = definition != nullptr && definition->m_mqSourceQualifierId != 0;
    const int partitionable = extension->isPartitionable();
    // An extension that cannot tell gives no answer to pass on as one.
    if (partitionable < 0) return -1;
    // Both conditions must hold: a partitionable extension with a non-zero m_mqSourceQualifierId
    // on the definition still gives 0.
    return partitionable && !mqBound ? 1 : 0;
}

void TERPDSQInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int, int,
                                             int) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    list->append(TPartitionType(TPartitionType::kPassThrough, 1));
    // The same two conditions make canPartitionUpstream answer 0; keep them alike, or key range
    // could be offered where partitioning is refused.
    if (doesPSFTorSAPTreeExist() || isExecSQLOnWithSAP()) return;
    dsqsources::appendKeyRangeIfRelational(*this, *list);
}
