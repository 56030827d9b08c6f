/*
 * Presents the ports of a custom XML transformation as the fields of an XML table, so that the
 * base table code can read and write them. Facts without a field member, such as key roles, XML
 * map and references, are kept as text in numbered port attributes that the static helpers encode
 * and decode. The middle class works on one attached transformation, so setRepTable has to come
 * before the calls that build or look up ports. The reader and writer classes mirror each other
 * and decide only directions and group ids. The XML information is cached in m_xmlInfo and travels
 * as text through a metadata extension.
 */
#include "reposit/source_target/tmsxtbl.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/ieutils.h"
#include "reposit/object/tmetaext.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

namespace {

// A field of another class is reported and comes back as null, so callers test the result before
// touching attributes.
TWidgetField* portOf(TTableField* field) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    QVASSERT(port != nullptr);
    return port;
}

}  // namespace

// The two type numbers equal the option bits OPT_DATA (0x20) and OPT_PASS_THRU (0x40). The two map
// texts are markers stored in place of a real XML path, and isCustomField recognises custom ports
// by them.
const uint32_t TMidXMLHelper::customDataFieldType = 32;
const uint32_t TMidXMLHelper::customPassThruFieldType = 64;
const QvUString TMidXMLHelper::customDataFieldMap = u"$DataField";
const QvUString TMidXMLHelper::customPassThruFieldMap = u"$PassThru";

// ==== TMidXMLHelper ====

QvUString TMidXMLHelper::getFieldAttribute(TTableField* port, uint32_t attrId) {
    TWidgetField* p = portOf(port);
    return p != nullptr ? p->getWidgetFieldAttrValue(attrId) : QvUString();
}

// Numbers are stored as decimal text, since attributes hold strings: option bits 0x12 are written
// as "18". The attribute is added if the port lacks it.
void TMidXMLHelper::setIntFieldAttr(TTableField* port, uint32_t attrId, int value) {
    TWidgetField* p = portOf(port);
    if (p == nullptr) return;
    QvUString text;
    text.sprint(u"%d", value);
    p->upsertWidgetFieldAttr(attrId, text);
}

int TMidXMLHelper::getIntFieldAttr(TTableField* port, uint32_t attrId) {
    const QvUString text = getFieldAttribute(port, attrId);
    if (!QVASSERT(!text.isEmpty())) return 0;
    return qvUToI(text.c_str());
}

// Reads, changes and rewrites the whole option word, so the other bits survive. With "2" stored
// (primary key), switching on OPT_NULL gives 2 | 16 and stores "18"; switching OPT_PRIMARY_KEY off
// then stores "16".
void TMidXMLHelper::setBoolFieldAttr(TTableField* port, uint32_t bit, int on) {
    // A port without option bits yet starts from none.
    const QvUString text = getFieldAttribute(port, eOptionBits);
    uint32_t bits = text.isEmpty() ? 0u : static_cast<uint32_t>(qvUToI(text.c_str()));
    bits = on ? (bits | bit) : (bits & ~bit);
    setIntFieldAttr(port, eOptionBits, static_cast<int>(bits));
}

// Missing option bits are a normal state meaning every option is off. That is why this does not go
// through getIntFieldAttr, which reports an empty text.
int TMidXMLHelper::getBoolFieldAttr(TTableField* port, uint32_t bit) {
    const QvUString text = getFieldAttribute(port, eOptionBits);
    if (text.isEmpty()) return 0;
    return (static_cast<uint32_t>(qvUToI(text.c_str())) & bit) ? 1 : 0;
}

QvUString TMidXMLHelper::getFieldNameFromID(TRepTable* table, uint32_t id) {
    if (!QVASSERT(table != nullptr)) return QvUString();
    for (TTableField* f = table->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (f->m_fieldId == id) return f->m_name;
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

// The comparison ignores case and the first match in chain order wins, so two names differing only
// in case resolve to the earlier port.
uint32_t TMidXMLHelper::getFieldIDFromName(TRepTable* table, const QvUString& name) {
    if (!QVASSERT(table != nullptr)) return 0;
    for (TTableField* f = table->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (qvUStricmp(f->m_name.c_str(), name.c_str()) == 0) return f->m_fieldId;
    qvassert(__FILE__, __LINE__);
    return 0;
}

TTableGroup* TMidXMLHelper::getCustomGroup(TRepWidget* transformation) {
    if (transformation == nullptr) return nullptr;
    const int count = transformation->getGroupCount();
    for (int id = 1; id <= count; ++id) {
        TTableGroup* group = transformation->getGroup(static_cast<uint32_t>(id));
        // An id with no group is a gap in the numbering and does not end the search.
        if (group == nullptr) continue;
        RWTValOrderedVector<TTableField*> ports;
        // A group's field list fails only for a group without its table, which is a misuse report.
        (void)group->getGroupFields(&ports, 1);
        for (size_t i = 0; i < ports.entries(); ++i)
            if (isDataField(ports[i]) || isIOField(ports[i])) return group;
    }
    return nullptr;
}

// Results are added to whatever out already holds, so a caller wanting only this port's references
// passes an empty list. A null port simply adds nothing, while a missing table or group list is
// reported.
void TMidXMLHelper::findAllRefFields(TRepTable* table, TTableField* port,
                                     RWTValOrderedVector<TTableField*>& out) {
    if (!QVASSERT(table != nullptr && table->getGroups() != nullptr) || port == nullptr) return;
    for (TTableGroup* group : *table->getGroups()) {
        if (group->isDeleted()) continue;
        RWTValOrderedVector<TTableField*> ports;
        // A group's field list fails only for a group without its table, which is a misuse report.
        (void)group->getGroupFields(&ports, 1);
        // A reference is held by name, not by id. The option bit is tested as well, so a name left
        // in the attribute after the bit was cleared does not count.
        for (size_t i = 0; i < ports.entries(); ++i)
            if (getBoolFieldAttr(ports[i], OPT_REFERENCE) &&
                getFieldAttribute(ports[i], eReferenceRef) == port->m_name)
                out.append(ports[i]);
    }
}

// ==== TXMLMGEPRepTable ====

QvUString TXMLMGEPRepTable::getCustomColumnMap(uint32_t type) const {
    // Inverse of getCustomColumnType for the two port kinds: 32 gives "$DataField" and that text
    // gives 32 again. A new custom kind needs a branch in both methods, and in isCustomField.
    if (type == TMidXMLHelper::customDataFieldType) return TMidXMLHelper::customDataFieldMap;
    if (type == TMidXMLHelper::customPassThruFieldType) return TMidXMLHelper::customPassThruFieldMap;
    return TXMLRepTable::getCustomColumnMap(type);
}

uint32_t TXMLMGEPRepTable::getCustomColumnType(const QvUString& map) {
    if (map == TMidXMLHelper::customDataFieldMap) return TMidXMLHelper::customDataFieldType;
    if (map == TMidXMLHelper::customPassThruFieldMap) return TMidXMLHelper::customPassThruFieldType;
    return TXMLRepTable::getCustomColumnType(map);
}

// The new group is only bound to the table and its repository, not added to the table's group
// list; the caller receives the pointer. The type bits come from the reader's or writer's
// setGroupType.
TTableGroup* TXMLMGEPRepTable::createTableGroup(TXMLGroup* xmlGroup) {
    if (!QVASSERT(m_transformation != nullptr)) return nullptr;
    auto* group = new TTableGroup;
    group->setTable(m_transformation);
    group->changeReposit(m_transformation->getRepository());
    setGroupType(group, xmlGroup);
    return group;
}

// Builds a port bound to the transformation but not yet in its port list; addTableField does that.
// setFieldType comes last and fills in the port type and any custom option bit according to the
// subclass.
TTableField* TXMLMGEPRepTable::createTableField(TXMLColumn* column) {
    auto* widget = dynamic_cast<TRepWidget*>(m_transformation);
    if (!QVASSERT(widget != nullptr)) return nullptr;
    auto* port = new TWidgetField;
    port->setParentWidget(widget);
    port->changeReposit(widget->getRepository());
    port->m_tableId = widget->m_objectId;
    port->m_kindFlags = 1;
    setFieldType(port, column);
    return port;
}

TRepXMLInfo* TXMLMGEPRepTable::createTableInfo() {
    // An existing object is reported and returned instead of replaced, because overwriting the
    // only pointer kept here would lose it.
    if (!QVASSERT(m_xmlInfo == nullptr)) return m_xmlInfo;
    m_xmlInfo = new TRepXMLInfo;
    m_xmlInfo->changeReposit(m_repository);
    return m_xmlInfo;
}

void TXMLMGEPRepTable::resetAllFields() {
    auto* widget = dynamic_cast<TRepWidget*>(m_transformation);
    if (QVASSERT(widget != nullptr) && widget->getPorts() != nullptr) widget->getPorts()->clear();
}

// The order number follows the previous port: after one with order 4 the new port gets 5, and
// without a previous port it gets 1. Ports already present are not renumbered, so ports are
// expected to be added in sequence.
void TXMLMGEPRepTable::addTableField(TTableField* port, TTableField* previous) {
    auto* p = dynamic_cast<TWidgetField*>(port);
    auto* before = dynamic_cast<TWidgetField*>(previous);
    auto* widget = dynamic_cast<TRepWidget*>(m_transformation);
    // A null previous is valid and means the first port, but a previous that is not a widget port
    // is rejected, since its order cannot be read.
    if (!QVASSERT(p != nullptr && (previous == nullptr || before != nullptr) && widget != nullptr)) return;
    p->m_portOrder = before != nullptr ? before->m_portOrder + 1 : 1;
    // Only an allocation can fail here, and then addField reports the missing port list.
    if (widget->getPorts() == nullptr) (void)widget->init();
    widget->addField(p);
}

TRepTable* TXMLMGEPRepTable::getRepTable() const {
    QVASSERT(m_transformation != nullptr);
    return m_transformation;
}

QvUString TXMLMGEPRepTable::getXMLMap(TTableField* port) const {
    return TMidXMLHelper::getFieldAttribute(port, TMidXMLHelper::eXMLMap);
}

TRepXMLInfo* TXMLMGEPRepTable::getTableInfo() {
    // Loaded on first use and then cached. After a failed load the pointer is still null, so the
    // next call tries again.
    if (m_xmlInfo == nullptr) retrieveTableInfo();
    return m_xmlInfo;
}

TTableField* TXMLMGEPRepTable::getFirstField() const {
    return m_transformation != nullptr ? m_transformation->getFirstField() : nullptr;
}

TTableField* TXMLMGEPRepTable::getSibling(TTableField* port, unsigned* index) const {
    return port->getSibling(index);
}

// This and the four tests below read bits of the option attribute, so a port without that
// attribute answers 0 to each of them.
int TXMLMGEPRepTable::isPrimaryKeyField(TTableField* port) const {
    return TMidXMLHelper::getBoolFieldAttr(port, TMidXMLHelper::OPT_PRIMARY_KEY);
}
int TXMLMGEPRepTable::isForeignKeyField(TTableField* port) const {
    return TMidXMLHelper::getBoolFieldAttr(port, TMidXMLHelper::OPT_FOREIGN_KEY);
}
int TXMLMGEPRepTable::isGeneratedKeyField(TTableField* port) const {
    return TMidXMLHelper::getBoolFieldAttr(port, TMidXMLHelper::OPT_GENERATED_KEY);
}
int TXMLMGEPRepTable::isNullField(TTableField* port) const {
    return TMidXMLHelper::getBoolFieldAttr(port, TMidXMLHelper::OPT_NULL);
}
int TXMLMGEPRepTable::isReferenceField(TTableField* port) const {
    return TMidXMLHelper::getBoolFieldAttr(port, TMidXMLHelper::OPT_REFERENCE);
}
// Decided by the XML map marker, not by the OPT_DATA or OPT_PASS_THRU bits. A port therefore
// counts as custom, and getGroupId picks its custom group id, only once setXMLMap has stored the
// marker.
int TXMLMGEPRepTable::isCustomField(TTableField* port) const {
    const QvUString map = getXMLMap(port);
    return map == TMidXMLHelper::customDataFieldMap || map == TMidXMLHelper::customPassThruFieldMap ? 1 : 0;
}

// The attribute holds the key port's name, which is looked up again on each call. If no port
// carries that name, the miss is reported and the id is 0.
uint32_t TXMLMGEPRepTable::getReferencedPrimaryKeyFieldId(TTableField* port) const {
    return TMidXMLHelper::getFieldIDFromName(
        m_transformation, TMidXMLHelper::getFieldAttribute(port, TMidXMLHelper::eForeignKeyRef));
}
uint32_t TXMLMGEPRepTable::getReferencedReferenceFieldId(TTableField* port) const {
    return TMidXMLHelper::getFieldIDFromName(
        m_transformation, TMidXMLHelper::getFieldAttribute(port, TMidXMLHelper::eReferenceRef));
}

// Null detaches the table. A table of another class is reported and also leaves m_transformation
// null, so later calls meet their own null checks instead of a wrong type.
void TXMLMGEPRepTable::setRepTable(TRepTable* table) {
    QVASSERT(table == nullptr || dynamic_cast<TMGExternalProcWidget*>(table) != nullptr);
    m_transformation = dynamic_cast<TMGExternalProcWidget*>(table);
}

// Translates the schema type in two steps: the registry gives a native id and an ODBC type, and
// the ODBC type gives the widget type. If the registry lookup fails, both types become 0; if only
// the second step fails, the native id is kept and the data type is 0.
void TXMLMGEPRepTable::setDatatype(TTableField* port, const QvUString& xsdType) {
    unsigned nativeId = 0;
    int odbc = 0;
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (QVASSERT(registry != nullptr) &&
        registry->getNativeType(nativeId, 12, xsdType.c_str(), &odbc, 0) == 0) {
        port->m_nativeType = nativeId;
        int widgetType = 0;
        port->m_dataType = PRTSGetWidgetDataType(odbc, widgetType) == 0 ? widgetType : 0;
    } else {
        port->m_nativeType = 0;
        port->m_dataType = 0;
    }
    // Depends on the data type just set and on the port's precision, so the precision has to be in
    // place before setDatatype is called.
    port->m_cDataType = CRTSGetCDatatype(port->m_dataType, 0, port->m_precision, 0, 1);
    TMidXMLHelper::setIntFieldAttr(port, TMidXMLHelper::eNativeDatatype,
                                   static_cast<int>(port->m_nativeType));
    // The member served only to carry the id into the attribute. For native id 1234 the attribute
    // ends as "1234" and m_nativeType as 0, so readers must use the attribute.
    port->m_nativeType = 0;
}

void TXMLMGEPRepTable::setXMLMap(TTableField* port, const QvUString& map) {
    if (TWidgetField* p = portOf(port)) p->upsertWidgetFieldAttr(TMidXMLHelper::eXMLMap, map);
}

void TXMLMGEPRepTable::setPrimaryKeyField(TTableField* port, int on) {
    TMidXMLHelper::setBoolFieldAttr(port, TMidXMLHelper::OPT_PRIMARY_KEY, on);
}
void TXMLMGEPRepTable::setForeignKeyField(TTableField* port, int on) {
    TMidXMLHelper::setBoolFieldAttr(port, TMidXMLHelper::OPT_FOREIGN_KEY, on);
}
void TXMLMGEPRepTable::setGeneratedKeyField(TTableField* port, int on) {
    TMidXMLHelper::setBoolFieldAttr(port, TMidXMLHelper::OPT_GENERATED_KEY, on);
    // Adds to the direction already stored, so port type 2 becomes 0x82. setPortType assigns the
    // whole value, so it has to run before this or the mark is lost.
    if (on) port->m_portType |= 0x80;
}
void TXMLMGEPRepTable::setNullField(TTableField* port, int on) {
    TMidXMLHelper::setBoolFieldAttr(port, TMidXMLHelper::OPT_NULL, on);
}
void TXMLMGEPRepTable::setReferenceField(TTableField* port, int on) {
    TMidXMLHelper::setBoolFieldAttr(port, TMidXMLHelper::OPT_REFERENCE, on);
}
// The id is turned into a name before storing, so the key port must already be in the
// transformation's chain. A miss is reported and an empty name is stored.
void TXMLMGEPRepTable::setReferencedPrimaryKeyId(TTableField* port, uint32_t id) {
    if (TWidgetField* p = portOf(port))
        p->upsertWidgetFieldAttr(TMidXMLHelper::eForeignKeyRef,
                                 TMidXMLHelper::getFieldNameFromID(m_transformation, id));
}
void TXMLMGEPRepTable::setReferencedReferenceId(TTableField* port, uint32_t id) {
    if (TWidgetField* p = portOf(port))
        p->upsertWidgetFieldAttr(TMidXMLHelper::eReferenceRef,
                                 TMidXMLHelper::getFieldNameFromID(m_transformation, id));
}

// The base write-back returns 0 on failure, and then no port is adjusted. The pass runs afterwards
// because fixPrecScale depends on each port's final data type.
int TXMLMGEPRepTable::copyToRepTable() {
    if (!TXMLRepTable::copyToRepTable(3)) return 0;
    for (TTableField* port = getFirstField(); port != nullptr; port = getSibling(port, nullptr))
        fixPrecScale(port);
    return 1;
}

// Only types whose scale or precision is fixed are overridden; other types keep the values they
// have. A failed lookup is reported and leaves the old number in place.
void TXMLMGEPRepTable::fixPrecScale(TTableField* port) {
    if (PRTSIsFlagSet(port->m_dataType, PRTS_FIXED_SCALE)) {
        int scale = 0;
        if (QVASSERT(PRTSGetScale(port->m_dataType, scale) == 0)) port->m_scale = scale;
    }
    if (PRTSIsFlagSet(port->m_dataType, PRTS_FIXED_PRECISION)) {
        int precision = 0;
        if (QVASSERT(PRTSGetPrecision(port->m_dataType, precision) == 0)) port->m_precision = precision;
    }
}

// Needs information already created or retrieved, since it does not load it itself. The domain id
// from the subclass selects the extension, so reader and writer store under different domains.
void TXMLMGEPRepTable::storeTableInfo() {
    if (!QVASSERT(m_transformation != nullptr && m_repository != nullptr && m_xmlInfo != nullptr)) return;
    TRepMMDMetaExt* extension = m_transformation->getMetaExtVal(u"XMLInfo", getDomainID());
    if (!QVASSERT(extension != nullptr)) return;
    QvUString text;
    if (!QVASSERT(TObjectIEUtils::exportObject(m_xmlInfo, m_repository, text) == 0)) return;
    // The XMLInfo extension holds text: a refusal is a domain set up wrongly.
    QVASSERT(extension->iSetValue(text) == 0);
}

void TXMLMGEPRepTable::retrieveTableInfo() {
    // Requires that nothing is cached yet, because a second load would overwrite the pointer.
    if (!QVASSERT(m_transformation != nullptr && m_repository != nullptr && m_xmlInfo == nullptr)) return;
    TRepMMDMetaExt* extension = m_transformation->getMetaExtVal(u"XMLInfo", getDomainID());
    if (!QVASSERT(extension != nullptr)) return;
    // An empty value means nothing has been stored so far, so a fresh object is created instead of
    // an error being reported.
    if (extension->getValue().isEmpty()) {
        createTableInfo();
        return;
    }
    // A text that gives no XML information leaves it absent, so getTableInfo answers none.
    TRepositObject* object = TObjectIEUtils::createObjectFromString(extension->getValue(), m_repository);
    auto* info = dynamic_cast<TRepXMLInfo*>(object);
    if (!QVASSERT(info != nullptr)) {
        // Reached with null or with an object of another class. Deleting null does nothing, and
        // any other object has no further holder.
        delete object;
        return;
    }
    m_xmlInfo = info;
}

// Builds the group with a single column that carries the XML text as data; pass-through columns
// are not created here. The reader passes group type 1 and the writer 2, and each supplies its own
// group and column name.
TXMLGroup* TXMLMGEPRepTable::makeCustomGroup(uint32_t groupType) {
    TXMLGroup* group = createGroup(getCustomGroupName().c_str(), 0);
    group->setGroupType(groupType);
    TXMLColumn* column = group->createColumn(getCustomFieldName().c_str(), static_cast<uint32_t>(-1));
    TXMLColumnData data;
    data.m_type = TMidXMLHelper::customDataFieldType;
    data.m_customType = TMidXMLHelper::customDataFieldType;
    data.m_customSimpleType = registerCustomSimpleType(u"string", 64000, 0);
    column->setColumnData(data, 1);
    return group;
}

// The last three arguments are the port types for data, pass-through and ordinary columns. The
// reader passes 1, 2, 2, so its data column becomes port type 1 with option bit 0x20 set. Ordinary
// columns get a port type only, and no option bit is cleared.
void TXMLMGEPRepTable::setPortType(TTableField* port, TXMLColumn* column, int dataPortType,
                                   int passThruPortType, int otherPortType) {
    if (!QVASSERT(port != nullptr && column != nullptr)) return;
    const uint32_t type = column->getColumnType();
    if (type == TMidXMLHelper::customDataFieldType) {
        port->m_portType = dataPortType;
        TMidXMLHelper::setDataField(port, 1);
    } else if (type == TMidXMLHelper::customPassThruFieldType) {
        port->m_portType = passThruPortType;
        TMidXMLHelper::setPassThruField(port, 1);
    } else {
        port->m_portType = otherPortType;
    }
}

// ==== reader and writer ====

uint32_t TXMLMGEPRdrRepTable::getGroupId(TTableField* port) const {
    // In the reader, custom ports are grouped by m_groupId and parsed row ports by their output
    // group. The writer swaps the two.
    return isCustomField(port) ? port->m_groupId : port->m_outputGroupId;
}

void TXMLMGEPRdrRepTable::setGroupType(TTableGroup* group, TXMLGroup* xmlGroup) {
    // Anything not marked as input, including a missing XML group, becomes GROUP_OUTPUT (2).
    group->setTypeFlags(xmlGroup != nullptr && xmlGroup->isInputType() ? 1 : 2);
}

void TXMLMGEPRdrRepTable::setFieldType(TTableField* port, TXMLColumn* column) {
    setPortType(port, column, 1, 2, 2);
}

uint32_t TXMLMGEPWrtRepTable::getGroupId(TTableField* port) const {
    return isCustomField(port) ? port->m_outputGroupId : port->m_groupId;
}

void TXMLMGEPWrtRepTable::setGroupType(TTableGroup* group, TXMLGroup* xmlGroup) {
    // Mirror of the reader: a missing XML group or one not marked as output becomes GROUP_INPUT
    // (1).
    group->setTypeFlags(xmlGroup != nullptr && xmlGroup->isOutputType() ? 2 : 1);
}

void TXMLMGEPWrtRepTable::setFieldType(TTableField* port, TXMLColumn* column) {
    // Directions are reversed from the reader: the data port is 2, while pass-through and ordinary
    // ports are 1.
    setPortType(port, column, 2, 1, 1);
}
