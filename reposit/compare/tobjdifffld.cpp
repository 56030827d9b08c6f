// The field steps of the table-object comparer and the records of field and field-attribute
// pairs. Source fields are paired level by level down their trees; target fields and ports are
// flat lists.

#include <vector>

#include "reposit/compare/tobjdiff.h"
#include "reposit/compare/tobjdiffpair.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

using tobjdiff::MatchBy;

namespace {

// Starting capacity of a field's attribute-record vector, not a limit: the vector grows when more
// records are appended.
constexpr size_t kAttrCapacity = 64;

// Field attributes the comparison reads by id: on source fields the pivot (8), the XML map (6) and
// the multi-value link (18) whose value names a link of the source's Siebel information; on
// target fields the two that carry the same two properties (3 and 1).
constexpr uint32_t kSrcAttrPivot = 8;
constexpr uint32_t kSrcAttrXMLMap = 6;
constexpr uint32_t kSrcAttrMVLink = 18;
constexpr uint32_t kTgtAttrPivot = 3;
constexpr uint32_t kTgtAttrXMLMap = 1;

// The bits of m_usage that take part in the comparison. Values 0x0010 and 0x0000 both mask to 0
// and so count as equal, while 0x0001 and 0x0000 differ.
constexpr uint32_t kTobjdifffldUsageMask = 0x800F;
// Port-type and reference-value bits of ports.
constexpr int kPortRefersToPort = 0x8;
constexpr int kPortNormalizerRef = 0x80;
// The two sort bits are read from a sorter port's m_kindFlags. The direction bit has meaning here
// only when the key bit is set as well.
constexpr uint32_t kTobjdifffldSortKey = 0x1;
constexpr uint32_t kSortDescending = 0x2;
constexpr uint32_t kTobjdifffldNormalizerType = 14;
constexpr uint32_t kSorterType = 80;

// Names, descriptions and texts that differ in case alone count as equal, so "Amount" against
// "AMOUNT" gives 0. The int result lets callers use it directly as a flag.
int tobjdifffldDiffers(const QvUString& a, const QvUString& b) {
    return a.compareIgnoreCase(b) != 0 ? 1 : 0;
}

// Blanks, tabs and line ends at either end of an expression do not count.
QvUString trimExpression(const QvUString& text) {
    const std::u16string& s = text.str();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    // begin and end close in on a half-open range, so "  a + b\n" yields "a + b". On a text of
    // nothing but blanks, begin reaches end and the substr below gets a length of 0, which gives
    // an empty string.
    size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return QvUString(s.substr(begin, end - begin));
}

// The source whose database type says which properties of a source field count.
TRepSource* capabilitySource(TRepTable* table, uint32_t compareType) {
    // A null result, as for target comparisons or a widget without a source, makes
    // compareSourceFields skip the properties that depend on the database type.
    if (compareType == TCompareTableObjects::CMP_SOURCES) return dynamic_cast<TRepSource*>(table);
    if (compareType != TCompareTableObjects::CMP_WIDGETS) return nullptr;
    // The associated source takes precedence over the normalizer's own source.
    // compareWidgetNormalizerFields picks the source in the same order, so the capabilities come
    // from the source whose fields are being paired.
    if (auto* source = dynamic_cast<TRepSource*>(table->getAssociatedSource())) return source;
    if (auto* normalizer = dynamic_cast<TNormalWidget*>(table)) return normalizer->getNormSource();
    return nullptr;
}

// Builds a snapshot of the undeleted attributes. The pointers still belong to the field, and a
// null field or a field without a list gives an empty vector, so callers need no check of their
// own.
std::vector<TTableFieldAttr*> liveAttrs(const TTableField* field) {
    std::vector<TTableFieldAttr*> out;
    if (field == nullptr || field->getFieldAttrs() == nullptr) return out;
    for (TTableFieldAttr* attr : *field->getFieldAttrs())
        if (attr != nullptr && !attr->isDeleted()) out.push_back(attr);
    return out;
}

}  // namespace

// ==== port look-ups ====

tobjdiff::PortLookup::PortLookup(const TRepWidget* widget) {
    if (widget == nullptr) return;
    if (const TEvalObjectList* evals = widget->getEvalObjects()) {
        // The first expression is kept apart from the id map because expression() answers a port
        // id of 0 with it.
        if (!evals->isEmpty()) m_firstExpression = (*evals)[0]->m_expression;
        for (const TEvalObject* e : *evals)
            if (e != nullptr && !e->isDeleted()) m_expressions.emplace(e->m_outputFieldId, e->m_expression);
    }
    // Ports are indexed by field id so that a reference held by one port can be turned into the
    // port it points to without searching the list again.
    if (const TWidgetFieldList* ports = widget->getPorts())
        for (TWidgetField* port : *ports)
            if (port != nullptr && !port->isDeleted()) m_ports.emplace(port->m_fieldId, port);
}

QvUString tobjdiff::PortLookup::expression(uint32_t portId) const {
    if (portId == 0) return m_firstExpression;
    // An unknown id gives an empty expression. A port without an expression therefore compares
    // equal to one whose expression is blank after trimming.
    auto it = m_expressions.find(portId);
    return it != m_expressions.end() ? it->second : QvUString();
}

TTableField* tobjdiff::PortLookup::port(uint32_t portId) const {
    auto it = m_ports.find(portId);
    return it != m_ports.end() ? it->second : nullptr;
}

// ==== field-attribute records ====

TFldAttrDiff::TFldAttrDiff(TRepTable* table1, TRepTable* table2, TTableFieldAttr* attr1,
                           TTableFieldAttr* attr2)
    : m_attr1(attr1), m_attr2(attr2), m_table1(table1), m_table2(table2) {
    // Both tables are expected even when one attribute is missing, because compare() tells a
    // missing side by the attribute pointer. initSide still tests the table for null itself.
    QVASSERT(table1 != nullptr && table2 != nullptr);
}

// Fills one side's name, description and value. The integer form of the attribute is tried first
// and the character form only if that fails; if neither has a display name, named stays 0 and
// value is left untouched.
void TFldAttrDiff::initSide(TRepTable* table, TTableFieldAttr* attr, QvUString& name, QvUString& desc,
                            QvUString& value, int& named) {
    if (attr == nullptr || table == nullptr) return;
    const uint32_t dbType = table->getDbType();
    const uint32_t dbSubType = table->getDbSubType();
    TRepositoryBase* repository = table->getRepository();
    if (attr->getAttrIntDisplayName(name, desc, dbType, dbSubType, repository)) {
        named = 1;
        // This attribute's integer is the id of a link, so the link's name is used as the value
        // instead of the number. Without Siebel information on the source, value stays as the
        // caller passed it.
        if (attr->m_attrId == kSrcAttrMVLink) {
            auto* source = dynamic_cast<TRepSource*>(table);
            if (source != nullptr && source->getSEBLInfo() != nullptr) {
                value = source->getSEBLInfo()->getMVLinkName(static_cast<uint32_t>(attr->m_intValue));
                // Client tools read the link's name from the attribute itself afterwards.
                attr->m_textValue = value;
            }
        } else {
            // Integer values are turned into text so that compare() can treat both kinds of
            // attribute alike; 12 becomes "12".
            value = QvUString::format(u"%d", attr->m_intValue);
        }
    } else if (attr->getAttrCharDisplayName(name, desc, dbType, dbSubType, repository)) {
        named = 1;
        value = attr->m_textValue;
    }
}

// Must run before compare(), which reads the strings set here. One named side is enough for a
// result of 1; on 0 generateTFldAttrDiff discards the record.
int TFldAttrDiff::initialize() {
    int named1 = 0, named2 = 0;
    initSide(m_table1, m_attr1, m_attrName1, m_attrDesc1, m_attrValue1, named1);
    initSide(m_table2, m_attr2, m_attrName2, m_attrDesc2, m_attrValue2, named2);
    return named1 || named2 ? 1 : 0;
}

// The int argument is not used. With one side missing there is nothing to set against the other,
// so DIFF_MISSING is the one bit added and the strings are not looked at.
int TFldAttrDiff::compare(int) {
    if (m_attr1 == nullptr || m_attr2 == nullptr) {
        m_fldAttrDiffFlag |= DIFF_MISSING;
        return 1;
    }
    if (tobjdifffldDiffers(m_attrName1, m_attrName2)) m_fldAttrDiffFlag |= DIFF_NAME;
    if (tobjdifffldDiffers(m_attrDesc1, m_attrDesc2)) m_fldAttrDiffFlag |= DIFF_DESC;
    if (tobjdifffldDiffers(m_attrValue1, m_attrValue2)) m_fldAttrDiffFlag |= DIFF_VALUE;
    // The flag word gathers bits and is not reset here, so the result also covers bits that were
    // set before this call.
    return m_fldAttrDiffFlag != 0 ? 1 : 0;
}

void TFldAttrDiff::getAttrDiffNames(QvUString& first, QvUString& second) const {
    // The attribute pointer decides whether a side exists; a missing side is reported as an empty
    // string. The two getters below follow the same rule.
    first = m_attr1 ? m_attrName1 : QvUString();
    second = m_attr2 ? m_attrName2 : QvUString();
}

void TFldAttrDiff::getAttrDiffDescriptions(QvUString& first, QvUString& second) const {
    first = m_attr1 ? m_attrDesc1 : QvUString();
    second = m_attr2 ? m_attrDesc2 : QvUString();
}

void TFldAttrDiff::getAttrDiffValString(QvUString& first, QvUString& second) const {
    first = m_attr1 ? m_attrValue1 : QvUString();
    second = m_attr2 ? m_attrValue2 : QvUString();
}

// Two records are equal when they are about the same attribute name, whatever their values. The
// first side decides if both records have it, then the second. A record with only a first side and
// one with only a second side are unequal.
bool TFldAttrDiff::operator==(const TFldAttrDiff& o) const {
    if (m_attr1 && o.m_attr1) return !tobjdifffldDiffers(m_attrName1, o.m_attrName1);
    if (m_attr2 && o.m_attr2) return !tobjdifffldDiffers(m_attrName2, o.m_attrName2);
    return false;
}

// ==== field records ====

TFieldDiff::TFieldDiff(TRepTable* table1, TRepTable* table2, TTableField* field1, TTableField* field2)
    : m_field1(field1),
      m_field2(field2),
      m_table1(table1),
      m_table2(table2),
      m_fldAttrResults(new RWTPtrOrderedVector<TFldAttrDiff>(kAttrCapacity)) {
    // Either field may be null, which stands for a field found on one side only, but both tables
    // are expected.
    QVASSERT(table1 != nullptr && table2 != nullptr);
}

TFieldDiff::~TFieldDiff() {
    // The record owns its attribute records and destroys them before the vector that holds them.
    // The fields and tables are borrowed and are left alone.
    m_fldAttrResults->clearAndDestroy();
    delete m_fldAttrResults;
}

void TFieldDiff::getFieldDiffPtrs(TTableField*& first, TTableField*& second) const {
    first = m_field1;
    second = m_field2;
}

// A missing side is reported as an empty name, so a reader who must tell a missing field from an
// unnamed one should use getFieldDiffPtrs.
void TFieldDiff::getDiffFieldNames(QvUString& first, QvUString& second) const {
    first = m_field1 ? m_field1->getDispName() : QvUString();
    second = m_field2 ? m_field2->getDispName() : QvUString();
}

void TFieldDiff::getTableFldDiffDescriptions(QvUString& first, QvUString& second) const {
    first = m_field1 ? m_field1->m_description : QvUString();
    second = m_field2 ? m_field2->m_description : QvUString();
}

// Identity goes by display name, ignoring case, and not by the differences found. The first side's
// name decides whenever both records have a first field; the second side's is used only otherwise.
bool TFieldDiff::operator==(const TFieldDiff& o) const {
    if (m_field1 && m_field2 && o.m_field1 && o.m_field2)
        return !tobjdifffldDiffers(m_field1->getDispName(), o.m_field1->getDispName());
    // Reached when at least one of the records lacks a second field, so a full pair can equal a
    // record that has just the first side.
    if (m_field1 && o.m_field1)
        return !tobjdifffldDiffers(m_field1->getDispName(), o.m_field1->getDispName());
    if (m_field2 && o.m_field2)
        return !tobjdifffldDiffers(m_field2->getDispName(), o.m_field2->getDispName());
    return false;
}

// Integer names are tried before character names, the same order as in TFldAttrDiff::initSide. The
// name used to pair two attributes is thus the one their record later shows.
int TFieldDiff::getAttrDisplayName(TTableFieldAttr* attr, TRepositoryBase* repository, uint32_t dbType,
                                   uint32_t dbSubType, QvUString& name, QvUString& desc) {
    if (attr == nullptr) return 0;
    if (attr->getAttrIntDisplayName(name, desc, dbType, dbSubType, repository)) return 1;
    return attr->getAttrCharDisplayName(name, desc, dbType, dbSubType, repository) ? 1 : 0;
}

// Takes the first live attribute with the given display name out of the list and returns it, or
// null if there is none. Because it is removed, a second attribute with the same name cannot be
// matched to it again. The attribute itself is not deleted.
TTableFieldAttr* TFieldDiff::removeFieldAttribute(RWTValOrderedVector<TTableFieldAttr*>& list,
                                                  TRepositoryBase* repository, uint32_t dbType,
                                                  uint32_t dbSubType, QvUString name) {
    for (size_t i = 0; i < list.entries(); ++i) {
        TTableFieldAttr* attr = list[i];
        if (attr == nullptr || attr->isDeleted()) continue;
        QvUString shown, desc;
        if (getAttrDisplayName(attr, repository, dbType, dbSubType, shown, desc) &&
            !tobjdifffldDiffers(shown, name)) {
            // Removing inside the loop is harmless because the method returns at once and does not
            // use the index again.
            list.removeAt(i);
            return attr;
        }
    }
    return nullptr;
}

int TFieldDiff::compare(uint32_t compareType, int quick) {
    if (compareType == TCompareTableObjects::CMP_SOURCES) return compareSourceFields(compareType, quick);
    if (compareType == TCompareTableObjects::CMP_TARGETS) return compareTargetFields(quick);
    // Reached for widget comparisons, which pair both ports and the source fields held by
    // normalizers. Either side can be null in a record, so one source field among the two is
    // enough to choose the source rules.
    if (dynamic_cast<TSourceField*>(m_field1) != nullptr || dynamic_cast<TSourceField*>(m_field2) != nullptr)
        return compareSourceFields(compareType, quick);
    return compareWidgetFields(quick);
}

// Compares the properties shared by the different kinds of field and collects the differences as
// bits. Source and target comparisons pass full as 1; ports and normalizer fields pass 0 and so
// skip the null type and the referenced field.
int TFieldDiff::compareFields(int full) {
    if (m_field1 == nullptr || m_field2 == nullptr) {
        m_fieldDiffFlag |= DIFF_MISSING;
        return 1;
    }
    const TTableField& a = *m_field1;
    const TTableField& b = *m_field2;
    uint32_t& f = m_fieldDiffFlag;
    if (a.m_portType != b.m_portType) f |= DIFF_PORTTYPE;
    if (tobjdifffldDiffers(a.m_name, b.m_name)) f |= DIFF_NAME;
    if (tobjdifffldDiffers(a.m_businessName, b.m_businessName)) f |= DIFF_BUSNAME;
    if (tobjdifffldDiffers(a.m_description, b.m_description)) f |= DIFF_DESC;
    // The general and the native type share one bit, so a change in either is reported as a data
    // type difference.
    if (a.m_dataType != b.m_dataType || a.m_nativeType != b.m_nativeType) f |= DIFF_DATATYPE;
    if (a.m_precision != b.m_precision) f |= DIFF_PRECISION;
    if (a.m_scale != b.m_scale) f |= DIFF_SCALE;
    if (tobjdifffldDiffers(a.m_defaultValue, b.m_defaultValue)) f |= DIFF_DEFAULT;
    if (full) {
        if (a.m_nullType != b.m_nullType) f |= DIFF_NULLABLE;
        // Ids belong to their own table, so two references are compared by the name of the field
        // they lead to. Ids 5 and 9 that both lead to CUST_ID are no difference; a reference on
        // one side only is.
        if ((a.m_refFieldId != 0) != (b.m_refFieldId != 0)) {
            f |= DIFF_REFFIELD;
        } else if (a.m_refFieldId != 0 && m_table1 != nullptr && m_table2 != nullptr) {
            const TTableField* ref1 = m_table1->getField(a.m_refFieldId);
            const TTableField* ref2 = m_table2->getField(b.m_refFieldId);
            if (ref1 != nullptr && ref2 != nullptr && tobjdifffldDiffers(ref1->m_name, ref2->m_name))
                f |= DIFF_REFFIELD;
        }
    }
    return f != 0 ? 1 : 0;
}

// Goes from the cheap tests to those that need the database type. In quick mode it returns at the
// first stage that finds a difference, so the flags may then be incomplete.
int TFieldDiff::compareSourceFields(uint32_t compareType, int quick) {
    const int common = compareFields(compareType == TCompareTableObjects::CMP_SOURCES ? 1 : 0);
    if (quick && common) return 1;
    // This also runs when one field is missing, so that the attributes of the field that is
    // present get their own records.
    const int attrs = compareFieldAttributes(quick);
    if ((quick && (common || attrs)) || m_field1 == nullptr || m_field2 == nullptr)
        return common || attrs ? 1 : 0;
    if (m_table1 == nullptr || m_table2 == nullptr) return common || attrs ? 1 : 0;
    TRepSource* caps1 = capabilitySource(m_table1, compareType);
    TRepSource* caps2 = capabilitySource(m_table2, compareType);
    auto* field1 = dynamic_cast<TSourceField*>(m_field1);
    auto* field2 = dynamic_cast<TSourceField*>(m_field2);
    // Without a source on both sides nothing tells which properties count, so the result rests on
    // the common properties and the attributes alone.
    if (caps1 == nullptr || caps2 == nullptr || field1 == nullptr || field2 == nullptr)
        return common || attrs ? 1 : 0;

    uint32_t& f = m_fieldDiffFlag;
    // A property counts when both types support it; support on one side only is a difference.
    auto gate = [&f, caps1, caps2](uint32_t bit, int (*has)(TRepSourceTarget*), bool valuesDiffer) {
        // If one type supports the property and the other does not, the bit is set even when the
        // stored values agree. If neither supports it, differing values are ignored.
        const bool has1 = has(caps1) != 0, has2 = has(caps2) != 0;
        if (has1 != has2 || (has1 && valuesDiffer)) f |= bit;
    };
    const TTableFieldAttr* pivot1 = field1->getFieldAttr(kSrcAttrPivot);
    const TTableFieldAttr* pivot2 = field2->getFieldAttr(kSrcAttrPivot);
    const TTableFieldAttr* xml1 = field1->getFieldAttr(kSrcAttrXMLMap);
    const TTableFieldAttr* xml2 = field2->getFieldAttr(kSrcAttrXMLMap);
    gate(DIFF_KEYTYPE, NRTSDbTypeHasKeyType, field1->m_keyType != field2->m_keyType);
    // The pivot values are compared only when both fields carry the attribute. An attribute found
    // on one side is picked up by compareFieldAttributes, which records it as missing on the
    // other.
    gate(DIFF_PIVOT, NRTSDbTypeHasPivot, pivot1 && pivot2 && pivot1->m_intValue != pivot2->m_intValue);
    gate(DIFF_XMLMAP, NRTSDbTypeHasXMLMap, xml1 && xml2 && xml1->m_textValue != xml2->m_textValue);
    // These properties are compared for real sources only. The fields inside a normalizer come
    // here with the widget compare type and skip them.
    if (compareType == TCompareTableObjects::CMP_SOURCES) {
        gate(DIFF_PHYS_OFFSET, NRTSDbTypeHasPhysicalOffset,
             field1->m_physicalOffset != field2->m_physicalOffset);
        gate(DIFF_PHYS_LENGTH, NRTSDbTypeHasPhysicalLength,
             field1->m_physicalLength != field2->m_physicalLength);
        gate(DIFF_REDEFINES, NRTSDbTypeHasRedefines,
             tobjdifffldDiffers(field1->m_redefines, field2->m_redefines) != 0);
        gate(DIFF_PICTURE, NRTSDbTypeHasPictureText,
             tobjdifffldDiffers(field1->m_pictureText, field2->m_pictureText) != 0);
        gate(DIFF_USAGE, NRTSDbTypeHasUsage,
             (field1->m_usage & kTobjdifffldUsageMask) != (field2->m_usage & kTobjdifffldUsageMask));
    }
    // The format is held in the same text as the picture. In a source comparison where both types
    // support both properties, one changed text therefore sets DIFF_PICTURE and DIFF_FORMAT
    // together.
    gate(DIFF_FORMAT, NRTSDbTypeHasFormat,
         tobjdifffldDiffers(field1->m_pictureText, field2->m_pictureText) != 0);
    gate(DIFF_LEVEL, NRTSDbTypeHasLevel, field1->m_level != field2->m_level);
    gate(DIFF_OCCURS, NRTSDbTypeHasOccurs, field1->m_occurs != field2->m_occurs);
    // Only zero against nonzero matters here, so hidden values of 1 and 2 are equal.
    if ((field1->m_hidden != 0) != (field2->m_hidden != 0)) f |= DIFF_HIDDEN;
    // Attribute differences live in the attribute records and set no bit in the flag word, so
    // attrs has to be added to the result separately.
    return f != 0 || attrs ? 1 : 0;
}

int TFieldDiff::compareTargetFields(int quick) {
    const int common = compareFields(1);
    if (quick && common) return 1;
    const int attrs = compareFieldAttributes(quick);
    if (quick && attrs) return 1;
    auto* field1 = dynamic_cast<TTargetField*>(m_field1);
    auto* field2 = dynamic_cast<TTargetField*>(m_field2);
    // If either side is missing, a cast gives null and this block is skipped. The result is still
    // 1, because compareFields has already set DIFF_MISSING.
    if (field1 != nullptr && field2 != nullptr) {
        if (field1->m_keyFlags != field2->m_keyFlags) m_fieldDiffFlag |= DIFF_KEYTYPE;
        const TTableFieldAttr* pivot1 = field1->getFieldAttr(kTgtAttrPivot);
        const TTableFieldAttr* pivot2 = field2->getFieldAttr(kTgtAttrPivot);
        if (pivot1 && pivot2 && pivot1->m_intValue != pivot2->m_intValue) m_fieldDiffFlag |= DIFF_PIVOT;
        const TTableFieldAttr* xml1 = field1->getFieldAttr(kTgtAttrXMLMap);
        const TTableFieldAttr* xml2 = field2->getFieldAttr(kTgtAttrXMLMap);
        // This comparison uses the string's own inequality operator, unlike the names and
        // descriptions, which go through the helper that ignores case.
        if (xml1 && xml2 && xml1->m_textValue != xml2->m_textValue) m_fieldDiffFlag |= DIFF_XMLMAP;
    }
    return m_fieldDiffFlag != 0 || attrs ? 1 : 0;
}

// Ports get no attribute records. Beyond the common properties, the rules depend on the widget's
// type and on how the port uses m_kindFlags: as a plain value, as the id of another port, or as
// sort bits.
int TFieldDiff::compareWidgetFields(int quick) {
    const int common = compareFields(0);
    if (quick && common) return 1;
    if (m_field1 == nullptr || m_field2 == nullptr) return 1;
    auto* widget1 = dynamic_cast<TRepWidget*>(m_table1);
    auto* widget2 = dynamic_cast<TRepWidget*>(m_table2);
    uint32_t& f = m_fieldDiffFlag;
    const TTableField& a = *m_field1;
    const TTableField& b = *m_field2;
    if (widget1 != nullptr && widget2 != nullptr) {
        // The look-ups are set while pairFlatFields runs the comparison. A record compared at
        // another time has none and asks the widget directly, so both ways must stay open.
        const QvUString expr1 = trimExpression(m_lookup1 ? m_lookup1->expression(a.m_fieldId)
                                                         : widget1->getExpression(a.m_fieldId));
        const QvUString expr2 = trimExpression(m_lookup2 ? m_lookup2->expression(b.m_fieldId)
                                                         : widget2->getExpression(b.m_fieldId));
        if (tobjdifffldDiffers(expr1, expr2)) f |= DIFF_EXPRESSION;
        const uint32_t type1 = widget1->getObjectType(), type2 = widget2->getObjectType();
        // The raw value is compared only if both widgets are normalizers and both ports have the
        // reference bit.
        if (type1 == kTobjdifffldNormalizerType && type2 == kTobjdifffldNormalizerType &&
            (a.m_portType & kPortNormalizerRef) && (b.m_portType & kPortNormalizerRef) &&
            a.m_kindFlags != b.m_kindFlags)
            f |= DIFF_NORM_REF;
        auto referenced = [](const tobjdiff::PortLookup* lookup, const TRepWidget* widget,
                             const TTableField& p) {
            // A port without the reference bit gives null before its m_kindFlags can be taken for
            // an id. The casts give both return statements the same type, which the lambda's
            // deduced return type requires.
            if ((p.m_portType & kPortRefersToPort) == 0) return static_cast<const TTableField*>(nullptr);
            return static_cast<const TTableField*>(lookup ? lookup->port(p.m_kindFlags)
                                                          : widget->getField(p.m_kindFlags));
        };
        const TTableField* ref1 = referenced(m_lookup1, widget1, a);
        const TTableField* ref2 = referenced(m_lookup2, widget2, b);
        // Ports are compared by name because their ids belong to their own widget. A reference
        // that leads to no port is null and counts the same as having no reference.
        if ((ref1 != nullptr) != (ref2 != nullptr) ||
            (ref1 && ref2 && tobjdifffldDiffers(ref1->m_name, ref2->m_name)))
            f |= DIFF_REFPORT;
        if (type1 == kSorterType && type2 == kSorterType) {
            const bool key1 = (a.m_kindFlags & kTobjdifffldSortKey) != 0,
                       key2 = (b.m_kindFlags & kTobjdifffldSortKey) != 0;
            // Flags 0x1 and 0x3 are both keys with different directions and set DIFF_SORTKEY_DIR
            // alone. Flags 0x1 and 0x0 set both bits, as one side has no direction to compare.
            // Flags 0x0 and 0x2 set nothing, since neither port is a key.
            if (key1 != key2)
                f |= DIFF_SORTKEY | DIFF_SORTKEY_DIR;
            else if (key1 && (a.m_kindFlags & kSortDescending) != (b.m_kindFlags & kSortDescending))
                f |= DIFF_SORTKEY_DIR;
        }
    }
    if (a.m_compareFlags != b.m_compareFlags) f |= DIFF_PORTFLAGS;
    return f != 0 ? 1 : 0;
}

// Returns 1 to tell the caller to stop, not to say that this pair differs; the differences are
// gathered in result. A pair with no display name on either side leaves no record and does not
// change result.
int TFieldDiff::generateTFldAttrDiff(TTableFieldAttr* attr1, TTableFieldAttr* attr2, int quick, int& result) {
    auto* record = new TFldAttrDiff(m_table1, m_table2, attr1, attr2);
    if (!record->initialize()) {
        delete record;
        return 0;
    }
    // From here the vector owns the record, and the destructor of TFieldDiff frees it.
    m_fldAttrResults->append(record);
    result |= record->compare(0);
    // result may already be 1 from an earlier pair, but in quick mode the caller would have
    // stopped at that point.
    return quick && result ? 1 : 0;
}

// Pairs the attributes of the two fields by display name and adds a record for each pair or
// leftover that can be named. A missing field, or a field without an attribute list, turns the
// other side's attributes into one-sided records.
int TFieldDiff::compareFieldAttributes(int quick) {
    int result = 0;
    if (m_table1 == nullptr || m_table2 == nullptr) return 0;
    if (m_field1 == nullptr || m_field2 == nullptr) {
        TTableField* present = m_field1 != nullptr ? m_field1 : m_field2;
        // A deleted field gets no attribute records, even though the field itself is still
        // reported as missing by compareFields.
        if (present == nullptr || present->isDeleted()) return 0;
        for (TTableFieldAttr* attr : liveAttrs(present))
            if (generateTFldAttrDiff(m_field1 ? attr : nullptr, m_field1 ? nullptr : attr, quick, result))
                break;
        return result;
    }
    const bool list1 = m_field1->getFieldAttrs() != nullptr;
    const bool list2 = m_field2->getFieldAttrs() != nullptr;
    if (list1 && list2) {
        // The pairing works on a copy because removeFieldAttribute takes matched entries out, and
        // the field's own list must stay as it is. The extra one keeps the capacity above zero for
        // an empty list.
        const std::vector<TTableFieldAttr*> attrs2 = liveAttrs(m_field2);
        RWTValOrderedVector<TTableFieldAttr*> copy(attrs2.size() + 1);
        for (TTableFieldAttr* attr : attrs2) copy.append(attr);
        const uint32_t type1 = m_table1->getDbType(), sub1 = m_table1->getDbSubType();
        const uint32_t type2 = m_table2->getDbType(), sub2 = m_table2->getDbSubType();
        for (TTableFieldAttr* attr : liveAttrs(m_field1)) {
            QvUString name, desc;
            // An attribute that cannot be named cannot be paired either and is passed over.
            // Unnamed attributes of the second field stay in the copy and are dropped later, when
            // their record fails to initialize.
            if (!getAttrDisplayName(attr, m_table1->getRepository(), type1, sub1, name, desc)) continue;
            // match is null when the second field has no attribute of that name, and the record
            // then reports it as missing.
            TTableFieldAttr* match = removeFieldAttribute(copy, m_table2->getRepository(), type2, sub2, name);
            if (generateTFldAttrDiff(attr, match, quick, result)) return result;
        }
        // What remains in the copy found no partner on the first side.
        for (TTableFieldAttr* attr : copy)
            if (generateTFldAttrDiff(nullptr, attr, quick, result)) return result;
    } else if (list1 || list2) {
        for (TTableFieldAttr* attr : liveAttrs(list1 ? m_field1 : m_field2))
            if (generateTFldAttrDiff(list1 ? attr : nullptr, list1 ? nullptr : attr, quick, result)) break;
    }
    return result;
}

// ==== field steps of the comparer ====

int TCompareTableObjects::getAllSiblingSourceFields(TSourceField* field,
                                                    RWTValOrderedVector<TSourceField*>& out) {
    // The list is emptied first, so a caller's earlier contents are lost; getFamilySourceFields,
    // in contrast, adds to what is there. A null field gives an empty list and 0.
    out.clear();
    for (TSourceField* f = field; f != nullptr; f = f->m_sibling)
        if (!f->isDeleted()) out.append(f);
    return static_cast<int>(out.entries());
}

// Adds the field and its live descendants to out, parents before children, and returns how many
// were added. A deleted field is skipped together with everything below it.
int TCompareTableObjects::getFamilySourceFields(TSourceField* field,
                                                RWTValOrderedVector<TSourceField*>& out) {
    if (field == nullptr || field->isDeleted()) return 0;
    // Pre-order with an explicit stack: a tree read from outside may be deep.
    std::vector<TSourceField*> stack{field};
    int count = 0;
    while (!stack.empty()) {
        TSourceField* f = stack.back();
        stack.pop_back();
        out.append(f);
        ++count;
        std::vector<TSourceField*> children;
        for (TSourceField* c = f->m_firstChild; c != nullptr; c = c->m_sibling)
            if (!c->isDeleted()) children.push_back(c);
        // Children are pushed in reverse so that the first child is popped first. For A with
        // children B and C, and D under B, the order is A, B, D, C.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return count;
}

// Counts the ancestors, so a top-level field, like a null one, has level 0.
int TCompareTableObjects::getIndentLevel(TTableField* field) {
    int level = 0;
    if (field == nullptr) return 0;
    for (TTableField* p = field->getParent(); p != nullptr; p = p->getParent()) ++level;
    return level;
}

// The record is added before it is compared, so it is kept even if no difference is found. Its
// attribute records are filled in during the comparison.
int TCompareTableObjects::appendFieldDiff(TTableField* field1, TTableField* field2,
                                          RWTPtrOrderedVector<TFieldDiff>& out) {
    auto* record = new TFieldDiff(m_table1, m_table2, field1, field2);
    out.append(record);
    return record->compare(m_compareType, m_quick);
}

// A field without a partner is reported with its whole subtree, one record per field and the other
// side null. Such records come out as different, so quick mode stops after the first one.
int TCompareTableObjects::appendFamily(TSourceField* field, int firstSide,
                                       RWTPtrOrderedVector<TFieldDiff>& out) {
    RWTValOrderedVector<TSourceField*> family;
    getFamilySourceFields(field, family);
    int result = 0;
    for (TSourceField* member : family) {
        result |= appendFieldDiff(firstSide ? member : nullptr, firstSide ? nullptr : member, out);
        if (m_quick && result) return result;
    }
    return result;
}

// Both fields must be non-null, since their child lists are read. The parents' record is added
// before the children's, which keeps the output in the order of the tree.
int TCompareTableObjects::compareFieldTrees(TSourceField* field1, TSourceField* field2,
                                            RWTPtrOrderedVector<TFieldDiff>& out) {
    // Recursion follows the tree; source trees are never deeper than kMaxSourceFieldDepth.
    int result = appendFieldDiff(field1, field2, out) ? 1 : 0;
    if (m_quick && result) return result;
    RWTValOrderedVector<TSourceField*> children1, children2;
    getAllSiblingSourceFields(field1->m_firstChild, children1);
    getAllSiblingSourceFields(field2->m_firstChild, children2);
    result |= compareSourceFieldDiffs(children1, children2, out);
    return result;
}

// Pairs one level of siblings. It and compareFieldTrees call each other: a matched pair goes down
// to its children, while a field with no partner is written out with its family.
int TCompareTableObjects::compareSourceFieldDiffs(RWTValOrderedVector<TSourceField*>& fields1,
                                                  RWTValOrderedVector<TSourceField*>& fields2,
                                                  RWTPtrOrderedVector<TFieldDiff>& out) {
    const std::vector<TSourceField*> list1(fields1.begin(), fields1.end());
    const std::vector<TSourceField*> list2(fields2.begin(), fields2.end());
    int result = 0;
    tobjdiff::pairLists(
        list1, list2, m_sameId ? MatchBy::Id : MatchBy::Name, m_quick,
        [](const TSourceField* f) { return f->m_fieldId; }, [](const TSourceField* f) { return f->m_name; },
        [&](TSourceField* a, TSourceField* b) {
            int r = 0;
            if (a != nullptr && b != nullptr)
                r = compareFieldTrees(a, b, out);
            else
                r = appendFamily(a != nullptr ? a : b, a != nullptr ? 1 : 0, out);
            // The total is gathered in a captured variable, since the value that pairLists returns
            // is not used here.
            result |= r ? 1 : 0;
            return r;
        });
    return result;
}

int TCompareTableObjects::compareSourceFields() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    // The records of an earlier run are destroyed here, so pointers to them must not be kept
    // across a new comparison.
    m_results->m_fieldDiffs->clearAndDestroy();
    auto* source1 = dynamic_cast<TRepSource*>(m_table1);
    auto* source2 = dynamic_cast<TRepSource*>(m_table2);
    // A failed check returns 0, the same value as for no difference, and leaves the field list
    // empty.
    if (!QVASSERT(source1 != nullptr && source2 != nullptr)) return 0;
    RWTValOrderedVector<TSourceField*> fields1, fields2;
    // Just the top level is collected; deeper levels are reached through compareFieldTrees.
    getAllSiblingSourceFields(dynamic_cast<TSourceField*>(source1->getFirstField()), fields1);
    getAllSiblingSourceFields(dynamic_cast<TSourceField*>(source2->getFirstField()), fields2);
    return compareSourceFieldDiffs(fields1, fields2, *m_results->m_fieldDiffs);
}

int TCompareTableObjects::compareTargetFields() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    m_results->m_fieldDiffs->clearAndDestroy();
    auto* target1 = dynamic_cast<TRepTarget*>(m_table1);
    auto* target2 = dynamic_cast<TRepTarget*>(m_table2);
    if (!QVASSERT(target1 != nullptr && target2 != nullptr)) return 0;
    RWTValOrderedVector<TTargetField*> fields1, fields2;
    // Target fields form a flat list, so they are paired in one pass with no descent.
    TRepTarget::getAllTargetFields(target1->getFirstTargetField(), fields1);
    TRepTarget::getAllTargetFields(target2->getFirstTargetField(), fields2);
    return generateTFieldDiffs(fields1, fields2);
}

int TCompareTableObjects::compareWidgetFields() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    m_results->m_fieldDiffs->clearAndDestroy();
    auto* widget1 = dynamic_cast<TRepWidget*>(m_table1);
    auto* widget2 = dynamic_cast<TRepWidget*>(m_table2);
    if (!QVASSERT(widget1 != nullptr && widget2 != nullptr)) return 0;
    RWTValOrderedVector<TWidgetField*> ports1, ports2;
    // A widget without a port list is reported by the assertion and then treated as having no
    // ports. Deleted ports are still copied here and are filtered out in pairFlatFields.
    if (QVASSERT(widget1->getPorts() != nullptr))
        for (TWidgetField* port : *widget1->getPorts()) ports1.append(port);
    if (QVASSERT(widget2->getPorts() != nullptr))
        for (TWidgetField* port : *widget2->getPorts()) ports2.append(port);
    return generateTFieldDiffs(ports1, ports2);
}

int TCompareTableObjects::compareWidgetNormalizerFields() {
    if (!QVASSERT(m_results != nullptr)) return 0;
    // Normalizer fields have a result list of their own, so this step and compareWidgetFields do
    // not erase each other's records.
    m_results->m_normalizerFieldDiffs->clearAndDestroy();
    auto topFields = [](TRepTable* table, RWTValOrderedVector<TSourceField*>& out) {
        // A table that is not a widget, or a widget with no source, leaves its list empty. With
        // both lists empty there are no fields to pair.
        if (dynamic_cast<TRepWidget*>(table) == nullptr) return;
        auto* source = dynamic_cast<TRepSource*>(table->getAssociatedSource());
        if (source == nullptr)
            if (auto* normalizer = dynamic_cast<TNormalWidget*>(table)) source = normalizer->getNormSource();
        if (source != nullptr)
            getAllSiblingSourceFields(dynamic_cast<TSourceField*>(source->getFirstField()), out);
    };
    RWTValOrderedVector<TSourceField*> fields1, fields2;
    topFields(m_table1, fields1);
    topFields(m_table2, fields2);
    return compareSourceFieldDiffs(fields1, fields2, *m_results->m_normalizerFieldDiffs);
}

namespace {
// The flat pairing of two field lists into the result's field list.
template <class F>
int pairFlatFields(TCompareTableObjects& cmp, RWTValOrderedVector<F*>& fields1,
                   RWTValOrderedVector<F*>& fields2, RWTPtrOrderedVector<TFieldDiff>& out,
                   const tobjdiff::PortLookup* lookup1, const tobjdiff::PortLookup* lookup2) {
    // Null and deleted entries are dropped before pairing, so within the callback a null means
    // that the field has no partner.
    std::vector<F*> list1, list2;
    for (F* f : fields1)
        if (f != nullptr && !f->isDeleted()) list1.push_back(f);
    for (F* f : fields2)
        if (f != nullptr && !f->isDeleted()) list2.push_back(f);
    return tobjdiff::pairLists(
        list1, list2, cmp.m_sameId ? MatchBy::Id : MatchBy::Name, cmp.m_quick,
        [](const F* f) { return f->m_fieldId; }, [](const F* f) { return f->m_name; },
        [&](F* a, F* b) {
            auto* record = new TFieldDiff(cmp.m_table1, cmp.m_table2, a, b);
            // The result list takes the record over before the comparison and frees it when the
            // list is next cleared and destroyed.
            out.append(record);
            // The look-ups live for this pairing only; the record keeps none.
            record->setPortLookups(lookup1, lookup2);
            const int differs = record->compare(cmp.m_compareType, cmp.m_quick);
            // The look-ups are locals of generateTFieldDiffs while the record outlives that call,
            // so they must be detached here or the record would be left with dangling pointers.
            record->setPortLookups(nullptr, nullptr);
            return differs;
        });
}
}  // namespace

int TCompareTableObjects::generateTFieldDiffs(RWTValOrderedVector<TWidgetField*>& ports1,
                                              RWTValOrderedVector<TWidgetField*>& ports2) {
    // The look-ups are built once for the whole pairing rather than searching the widget's lists
    // for each port. They must stay alive until pairFlatFields returns.
    const tobjdiff::PortLookup lookup1(dynamic_cast<TRepWidget*>(m_table1));
    const tobjdiff::PortLookup lookup2(dynamic_cast<TRepWidget*>(m_table2));
    return pairFlatFields(*this, ports1, ports2, *m_results->m_fieldDiffs, &lookup1, &lookup2);
}

int TCompareTableObjects::generateTFieldDiffs(RWTValOrderedVector<TTargetField*>& fields1,
                                              RWTValOrderedVector<TTargetField*>& fields2) {
    // Target fields have no expressions or port references to resolve, and compareTargetFields
    // does not read the look-ups, so null is passed for both.
    return pairFlatFields(*this, fields1, fields2, *m_results->m_fieldDiffs, nullptr, nullptr);
}
