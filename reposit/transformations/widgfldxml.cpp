// The XML form of ports: the TRANSFORMFIELD element with the port's kind-specific references and
// expression, its TRANSFORMFIELDATTR overrides, and the TRANSFORMFIELDATTRDEF element of port
// attribute definitions. References that name objects read later are parked on the import and
// resolved once the transformation's element is complete.

#include <cstdarg>
#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Ids handed to addElement when an element is written. getElementName turns the definition's id
// back into its tag name for error details.
enum : int {
    WIDGFLDXML_XE_TRANSFORMFIELD = 114,
    WIDGFLDXML_XE_TRANSFORMFIELDATTRDEF = 115,
    WIDGFLDXML_XE_TRANSFORMFIELDATTR = 116,
};

// These ids have a second use: the attribute ids for TRANSFORMFIELDATTR, EXPRESSION and REF_FIELD
// also tag the data parked during import, and TWidgetField::onPostCreate switches on them. A new
// kind of parked data needs an id of its own here and a case there.
enum : int {
    WIDGFLDXML_XA_DATATYPE = 34,
    WIDGFLDXML_XA_DEFAULTVALUE = 40,
    WIDGFLDXML_XA_DESCRIPTION = 45,
    WIDGFLDXML_XA_EXPRESSION = 65,
    WIDGFLDXML_XA_EXPRESSION_DESCRIPTION = 66,
    WIDGFLDXML_XA_EXPRESSIONTYPE = 67,
    WIDGFLDXML_XA_GROUP = 98,
    WIDGFLDXML_XA_ISSORTKEY = 130,
    WIDGFLDXML_XA_IGNORE_NULL_INPUTS = 147,
    WIDGFLDXML_XA_IGNORE_IN_COMPARE = 148,
    WIDGFLDXML_XA_MAPPLETGROUP = 155,
    WIDGFLDXML_XA_NAME = 165,
    WIDGFLDXML_XA_ORDER = 181,
    WIDGFLDXML_XA_OUTPUTGROUP = 184,
    WIDGFLDXML_XA_PICTURETEXT = 203,
    WIDGFLDXML_XA_PORTTYPE = 208,
    WIDGFLDXML_XA_PRECISION = 211,
    WIDGFLDXML_XA_REF_FIELD = 220,
    WIDGFLDXML_XA_REF_INSTANCETYPE = 223,
    WIDGFLDXML_XA_REF_TRANSFORMATION = 224,
    WIDGFLDXML_XA_REF_SOURCE_FIELD = 232,
    WIDGFLDXML_XA_SCALE = 253,
    WIDGFLDXML_XA_SEQUENCE_GENERATOR_VALUE = 258,
    WIDGFLDXML_XA_SORTDIRECTION = 269,
    WIDGFLDXML_XA_TRANSFORMFIELDATTR = 341,
    WIDGFLDXML_XA_TYPE = 344,
    WIDGFLDXML_XA_VALUE = 351,
};

// Message numbers for msgText. The arguments at each call have to match the placeholders of that
// message in number and order, so changing a number means checking its call sites as well.
enum : int {
    MSG_PORT_TYPE = 22149,
    WIDGFLDXML_MSG_UNKNOWN_GROUP = 32022,
    WIDGFLDXML_MSG_UNKNOWN_DATATYPE = 32038,
    MSG_NO_SOURCE_FIELD_NAME = 32039,
    MSG_SOURCE_FIELD_NOT_FOUND = 32040,
    MSG_UNKNOWN_INSTANCE_TYPE = 32041,
    MSG_INSTANCE_FIELD_NOT_FOUND = 32042,
    MSG_MAPPLET_REFERENCE = 32043,
    MSG_NO_REF_FIELD = 32044,
    MSG_LOOKUP_FIELD_NOT_FOUND = 32045,
    MSG_MAPPLET_FIELD_NOT_FOUND = 32046,
    MSG_MAPPLET_INSTANCE_NOT_FOUND = 32047,
    WIDGFLDXML_MSG_GROUP_ID_UNKNOWN = 32066,
    MSG_ROUTER_FIELD_NOT_FOUND = 32106,
    MSG_SEQUENCE_ZERO = 32169,
    MSG_DEFAULT_DROPPED = 32172,
    WIDGFLDXML_MSG_MISSING_ATTRIBUTE = 32193,
    WIDGFLDXML_MSG_BAD_PICTURE = 32268,
    MSG_UNKNOWN_DEFINITION = 32316,
    MSG_BAD_OVERRIDE = 32317,
    WIDGFLDXML_MSG_NOT_INPUT_GROUP = 32319,
    WIDGFLDXML_MSG_NOT_OUTPUT_GROUP = 32320,
    WIDGFLDXML_MSG_FIXED_PRECISION = 32321,
    MSG_PRECISION_BELOW_ONE = 32322,
    WIDGFLDXML_MSG_FIXED_SCALE = 32323,
    WIDGFLDXML_MSG_SCALE_RANGE = 32324,
    MSG_INPUT_WITHOUT_GROUP = 32328,
    MSG_OUTPUT_WITHOUT_GROUP = 32329,
    MSG_OVERRIDE_RANGE = 32342,
    MSG_DEF_BAD_TYPE = 32313,
    MSG_DEF_BAD_DATATYPE = 32314,
    MSG_DEF_BAD_DEFAULT = 32315,
    MSG_DEF_RANGE = 32343,
};

// Widget types the port element tells apart.
enum : uint32_t {
    KIND_SOURCE_QUALIFIER = 3,
    KIND_EXPRESSION = 5,
    KIND_AGGREGATOR = 9,
    KIND_LOOKUP = 11,
    KIND_NORMALIZER = 14,
    KIND_ROUTER = 15,
    KIND_RANK = 26,
    KIND_MAPPLET = 44,
    KIND_XML_SOURCE_QUALIFIER = 55,
    KIND_MULTIGROUP_QUALIFIER = 84,
    KIND_SORTER = 80,
    KIND_CUSTOM = 97,
};

// A limit in bytes, not characters. cutToStorable converts it to a character count for the
// repository at hand before comparing it with a string's length.
constexpr int kStringValueBytes = 1999;
// Expression type that makes a plain input port of a rank or aggregator use its own name as the
// expression text.
constexpr int kGroupByExpression = 46;

using xmlhlp::addElement;
using xmlhlp::failImport;
using xmlhlp::msgText;

// The id has to be one the vocabulary knows, because the pointer it returns is dereferenced
// without a check.
const QvUString& widgfldxmlAttrName(int id) {
    return *getAttributeName(id);
}

// Whether an integer text (already checked by isIntegerValue) lies in the signed 32-bit range.
// The empty text and a lone sign read as zero.
bool inInt32Range(const QvUString& text) {
    // The scan position moves past the sign and then past leading zeros, so that the length test
    // below counts significant digits alone. Callers run isIntegerValue first, because the digits
    // are converted here without being checked.
    size_t i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative) ++i;
    while (i < text.length() && text[i] == u'0') ++i;
    // The largest magnitude allowed, 2147483648, has ten digits, so a longer remainder can't fit.
    // Rejecting it here also bounds the sum below: ten digits give at most 9999999999, far within
    // int64_t, however long the text was.
    if (text.length() - i > 10) return false;
    int64_t value = 0;
    for (; i < text.length(); ++i) value = value * 10 + (text[i] - u'0');
    // The negative range reaches one further than the positive. For "-0002147483648" the sign and
    // three zeros are skipped, ten digits remain and the value 2147483648 is accepted; the same
    // digits without the sign are refused.
    return negative ? value <= 2147483648LL : value <= 2147483647LL;
}

// A string value cut to what fits the repository's limit in its code page.
void cutToStorable(QvUString& value, TRepositoryBase* repository) {
    // The number of characters that fit depends on the repository, so it is asked for on each
    // call. A negative answer means no cut: the sign is tested before the cast to size_t, which
    // would otherwise turn it into a huge length.
    const int limit = getMaxCharsForBytes(kStringValueBytes, repository);
    if (limit >= 0 && value.length() > static_cast<size_t>(limit)) value = value.subString(0, static_cast<size_t>(limit));
}

}  // namespace

// ==== port definitions ====

int TWidgetFieldAttrDef::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    // QVASSERT yields the condition it checks, so the test also steers the code here and in the
    // functions below, rather than merely reporting.
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, WIDGFLDXML_XE_TRANSFORMFIELDATTRDEF, newNode);
    node.setAttribute(WIDGFLDXML_XA_NAME, m_name);
    const QvUString type = attrDefTypeToText(static_cast<int>(m_attrType));
    QVASSERT(!type.isEmpty());
    node.setAttribute(WIDGFLDXML_XA_TYPE, type);
    const QvUString dataType = attrDefDatatypeToText(static_cast<int>(m_attrDatatype));
    QVASSERT(!dataType.isEmpty());
    node.setAttribute(WIDGFLDXML_XA_DATATYPE, dataType);
    node.setAttribute(WIDGFLDXML_XA_DESCRIPTION, m_description);
    // An absent attribute and an empty default come to the same thing on import: constructUsing
    // touches m_defaultValue only when the attribute is there, and a new definition starts with an
    // empty one.
    if (!m_defaultValue.isEmpty()) node.setAttribute(WIDGFLDXML_XA_DEFAULTVALUE, m_defaultValue);
    node.setAttribute(WIDGFLDXML_XA_ORDER, m_order);
    return 0;
}

// The attributes are collected first and judged afterwards, because they may come in any order and
// a default can't be checked before the type is known. The name is checked first of all, since the
// later messages quote it. A return of 0 can leave the object partly filled, so the caller has to
// discard it. The attribute id is not set here.
int TWidgetFieldAttrDef::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    QvUString typeText, dataTypeText, orderText;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case WIDGFLDXML_XA_NAME:
                m_name = value;
                break;
            case WIDGFLDXML_XA_TYPE:
                typeText = value;
                break;
            case WIDGFLDXML_XA_DATATYPE:
                dataTypeText = value;
                break;
            case WIDGFLDXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case WIDGFLDXML_XA_DEFAULTVALUE:
                m_defaultValue = value;
                break;
            case WIDGFLDXML_XA_ORDER:
                orderText = value;
                break;
            default:
                break;
        }
    }
    if (m_name.isEmpty()) {
        failImport(context, msgText(WIDGFLDXML_MSG_MISSING_ATTRIBUTE, widgfldxmlAttrName(WIDGFLDXML_XA_NAME).c_str(),
                                    context->getElementName().c_str()));
        return 0;
    }
    const int type = attrDefTypeFromText(typeText);
    // The converter reports an unknown word as -1. The result stays signed until that has been
    // ruled out, and only then goes into the unsigned member; the data type below is handled the
    // same way.
    if (type == -1) {
        failImport(context, msgText(MSG_DEF_BAD_TYPE, typeText.c_str(), m_name.c_str()));
        return 0;
    }
    m_attrType = static_cast<uint32_t>(type);
    const int dataType = attrDefDatatypeFromText(dataTypeText);
    if (dataType == -1) {
        failImport(context, msgText(MSG_DEF_BAD_DATATYPE, dataTypeText.c_str(), m_name.c_str()));
        return 0;
    }
    m_attrDatatype = static_cast<uint32_t>(dataType);
    if (m_attrType == TYPE_BOOLEAN && !isBooleanDigit(m_defaultValue.c_str())) {
        failImport(context, msgText(MSG_DEF_BAD_DEFAULT, m_defaultValue.c_str(), m_name.c_str()));
        return 0;
    }
    // The two checks have separate messages, one for text that is not an integer and one for an
    // integer that is too large. Their order matters, because inInt32Range relies on the text
    // being numeric.
    if (m_attrType == TYPE_NUMERIC) {
        if (!isIntegerValue(m_defaultValue.c_str())) {
            failImport(context, msgText(MSG_DEF_BAD_DEFAULT, m_defaultValue.c_str(), m_name.c_str()));
            return 0;
        }
        if (!inInt32Range(m_defaultValue)) {
            failImport(context, msgText(MSG_DEF_RANGE, m_defaultValue.c_str(), m_name.c_str()));
            return 0;
        }
    }
    // An overlong string default is shortened, not refused. The repository is needed because it
    // decides how many characters fit, so without one the import fails instead of storing a
    // default of unchecked length.
    if (m_attrType == TYPE_STRING) {
        if (!QVASSERT(context->getReposit() != nullptr)) {
            context->setError(1);
            return 0;
        }
        cutToStorable(m_defaultValue, context->getReposit());
    }
    // Text for the message about a bad ORDER: the element's tag name, a space and the definition's
    // name, so that the reader can tell which definition is meant.
    const QvUString detail = *getElementName(WIDGFLDXML_XE_TRANSFORMFIELDATTRDEF) + QvUString(u" ") + m_name;
    if (!isValidUnsignedText(context, orderText, widgfldxmlAttrName(WIDGFLDXML_XA_ORDER), detail.c_str(), 0))
        return 0;
    // The conversion itself reports nothing, so it has to stay behind the validity check above.
    m_order = static_cast<uint32_t>(qvUToUI(orderText.c_str()));
    return 1;
}

// ==== port overrides ====

int TWidgetFieldAttr::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // The port is not a parameter: TWidgetField::exportXMLNode makes itself the context's parent
    // object before it writes its overrides. Called with any other parent object, the cast gives
    // null and the export fails.
    auto* port = dynamic_cast<TWidgetField*>(context.getParentObject());
    if (!QVASSERT(parent != nullptr) || !QVASSERT(port != nullptr)) return -1;
    const TRepWidget* owner = port->getParentWidget();
    const TWidgetFieldAttrDef* def = owner != nullptr ? owner->getFieldAttrDefn(m_attrId) : nullptr;
    // Without its definition the override has no name to be written under.
    if (!QVASSERT(def != nullptr)) return -1;
    TXMLNode node = addElement(*parent, WIDGFLDXML_XE_TRANSFORMFIELDATTR, newNode);
    // The attribute's name is written and not its id. On import, resolveXMLOverride looks the
    // definition up by this name and takes the id from there.
    node.setAttribute(WIDGFLDXML_XA_NAME, def->m_name);
    node.setAttribute(WIDGFLDXML_XA_VALUE, m_value);
    return 0;
}

// Only the name and the raw value can be taken here. Whether the value suits the attribute depends
// on the transformation's definition, which is looked up by name in
// TWidgetField::resolveXMLOverride once the transformation has been read; until then m_attrId and
// m_fieldId are unset.
int TWidgetFieldAttr::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    const QvUString name = context->getAttrValue(widgfldxmlAttrName(WIDGFLDXML_XA_NAME));
    if (name.isEmpty()) {
        failImport(context, msgText(WIDGFLDXML_MSG_MISSING_ATTRIBUTE, widgfldxmlAttrName(WIDGFLDXML_XA_NAME).c_str(),
                                    context->getElementName().c_str()));
        return 0;
    }
    m_value = context->getAttrValue(widgfldxmlAttrName(WIDGFLDXML_XA_VALUE));
    // The current object is the port, put there by TWidgetField::handleElement for the length of
    // this call.
    TRepositObject* port = context->getCurrentObject();
    if (!QVASSERT(port != nullptr)) {
        context->setError(1);
        return 0;
    }
    // Parking is the last step, after everything that can fail, so an override whose reading
    // failed is not left behind in the parked data when handleElement deletes it. The entry just
    // points at the override; the port becomes its owner through m_xmlPendingAttrs.
    context->saveData(port, new TXmlImpStoreData(WIDGFLDXML_XA_TRANSFORMFIELDATTR, name, this));
    return 1;
}

// ==== ports: export ====

int TWidgetField::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Ids are turned into names as the element is written, since import finds groups, fields and
    // instances by name. Several members change meaning with the transformation's kind, above all
    // m_kindFlags, which may be a field id, a set of sort bits or a sequence value; kind decides
    // which reading applies. A reference that can't be resolved gives -1, possibly after part of
    // the element has been written.
    TRepWidget* owner = m_parentWidget;
    if (!QVASSERT(parent != nullptr) || !QVASSERT(owner != nullptr)) return -1;
    const uint32_t kind = owner->getObjectType();
    TXMLNode node = addElement(*parent, WIDGFLDXML_XE_TRANSFORMFIELD, newNode);
    node.setAttribute(WIDGFLDXML_XA_NAME, m_name);
    node.setAttribute(WIDGFLDXML_XA_DESCRIPTION, m_description);
    QvUString typeName;
    // A data type without a name would be written as an empty one, which no import reads back.
    if (PRTSGetTypeName(m_dataType, typeName) != 0) {
        context << QvUString::format(
            u"The port %s of %s has data type %d, which has no name: it is not exported", m_name.c_str(),
            owner->getName().c_str(), m_dataType);
        return -1;
    }
    node.setAttribute(WIDGFLDXML_XA_DATATYPE, typeName);
    node.setAttribute(WIDGFLDXML_XA_SCALE, QvUString::format(u"%d", m_scale));
    node.setAttribute(WIDGFLDXML_XA_DEFAULTVALUE, m_defaultValue);
    node.setAttribute(WIDGFLDXML_XA_PORTTYPE, portTypeToText(static_cast<unsigned>(m_portType)));
    node.setAttribute(WIDGFLDXML_XA_PRECISION, QvUString::format(u"%d", m_precision));
    node.setAttribute(WIDGFLDXML_XA_PICTURETEXT, m_pictureText);

    // Zero means no group. For a mapplet m_groupId holds the id of an instance in its mapping, so
    // looking it up among the groups would be wrong; the mapplet case below resolves it.
    if (m_groupId != 0 && kind != KIND_MAPPLET) {
        const TTableGroup* group = owner->getGroup(m_groupId);
        if (group == nullptr) {
            context << msgText(WIDGFLDXML_MSG_GROUP_ID_UNKNOWN, m_name.c_str(), m_groupId);
            return -1;
        }
        node.setAttribute(WIDGFLDXML_XA_GROUP, group->getName());
    }
    // A separate output group is written for custom transformations only. For the other kinds with
    // groups, import fills both ids from the one GROUP attribute.
    if (m_outputGroupId != 0 && kind == KIND_CUSTOM) {
        const TTableGroup* group = owner->getGroup(m_outputGroupId);
        if (group == nullptr) {
            context << msgText(WIDGFLDXML_MSG_GROUP_ID_UNKNOWN, m_name.c_str(), m_outputGroupId);
            return -1;
        }
        node.setAttribute(WIDGFLDXML_XA_OUTPUTGROUP, group->getName());
    }
    // m_refSourceFieldId is a field id in the table the ports are bound to, not in this
    // transformation, so the name comes from that table. A port whose field isn't found there is
    // written without the attribute, and this is not an error.
    if (owner->isGeneratedDSQ() || kind == KIND_NORMALIZER) {
        const TRepTable* source = owner->getPortBindingSource();
        const TTableField* field = source != nullptr ? source->getField(m_refSourceFieldId) : nullptr;
        if (field != nullptr) node.setAttribute(WIDGFLDXML_XA_REF_SOURCE_FIELD, field->m_name);
    }
    switch (kind) {
        case KIND_MAPPLET: {
            // The reference is followed from the mapping to the instance whose id is m_groupId,
            // then to its table and to the field whose id is m_kindFlags. A null at any step is
            // passed on to field, so the single check on it below covers the whole chain; only the
            // instance's type needs a check of its own.
            const auto* mapplet = dynamic_cast<const TMappletWidget*>(owner);
            const TLoaderMapping* mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
            const TWidgetInstance* instance = mapping != nullptr ? mapping->getWidgetInstance(m_groupId) : nullptr;
            const TRepTable* table = instance != nullptr ? instance->getWidget() : nullptr;
            TRepositoryBase* repository = context.getReposit();
            const TRepObjectType* type =
                instance != nullptr && repository != nullptr ? repository->getObjectType(instance->getWidgetType()) : nullptr;
            const TTableField* field = table != nullptr ? table->getField(m_kindFlags) : nullptr;
            // A reference that leads nowhere is not written as if it did.
            if (!QVASSERT(field != nullptr) || !QVASSERT(type != nullptr)) return -1;
            // All three attributes are needed to find the reference again: import searches the
            // mapping by instance name together with type, and then the instance's table by field
            // name.
            node.setAttribute(WIDGFLDXML_XA_MAPPLETGROUP, instance->getDispName());
            node.setAttribute(WIDGFLDXML_XA_REF_INSTANCETYPE, type->getObjectName());
            node.setAttribute(WIDGFLDXML_XA_REF_FIELD, field->m_name);
            break;
        }
        case KIND_ROUTER:
            // An output port of a router refers to another field of the same transformation, with
            // that field's id in m_kindFlags. Ports without the output bit carry no such
            // reference.
            if (m_portType & PORT_OUTPUT) {
                const TTableField* field = owner->getField(m_kindFlags);
                if (!QVASSERT(field != nullptr)) return -1;
                node.setAttribute(WIDGFLDXML_XA_REF_FIELD, field->m_name);
            }
            break;
        case KIND_SORTER:
            // For a sorter m_kindFlags is a set of bits: 0x1 marks a sort key and 0x2 descending
            // order. A value of 3 is thus written as a sort key with DESCENDING. The distinct bit
            // 0x4 is not written on the port, because import derives it from the transformation.
            node.setBoolAttribute(WIDGFLDXML_XA_ISSORTKEY, (m_kindFlags & 0x1) ? 1 : 0);
            node.setAttribute(WIDGFLDXML_XA_SORTDIRECTION,
                              QvUString((m_kindFlags & 0x2) ? u"DESCENDING" : u"ASCENDING"));
            break;
        case KIND_NORMALIZER:
        case KIND_XML_SOURCE_QUALIFIER:
            // For a generated key m_kindFlags is the sequence value itself and not a field id, so
            // the number is written as it is.
            if (m_portType & PORT_GENERATED_KEY)
                node.setAttribute(WIDGFLDXML_XA_SEQUENCE_GENERATOR_VALUE, m_kindFlags);
            break;
        default:
            break;
    }
    // Expressions belong to the transformation and are found through the port's id. A null result
    // just means that this port has none.
    if (const TEvalObject* object = owner->xmlExpressionFor(m_fieldId)) {
        node.setAttribute(WIDGFLDXML_XA_EXPRESSION, object->m_expression);
        const QvUString typeWord = expressionTypeToText(object->m_exprType);
        // An expression type without a word is left out instead of being written empty. On import
        // a missing attribute keeps hasExprType false, and the new expression object then keeps
        // the type it was constructed with.
        if (!typeWord.isEmpty()) node.setAttribute(WIDGFLDXML_XA_EXPRESSIONTYPE, typeWord);
        if (!object->m_exprDescription.isEmpty())
            node.setAttribute(WIDGFLDXML_XA_EXPRESSION_DESCRIPTION, object->m_exprDescription);
    }
    // Only lookup ports of a dynamic cache have an associated field. A zero in m_kindFlags stands
    // for the generated sequence and is written as the reserved word "Sequence-Id", which
    // resolveXMLRefField turns back into zero; any other value has to be the id of a field of this
    // transformation.
    if (kind == KIND_LOOKUP && owner->hasDynamicLookupCache() && (m_portType & PORT_LOOKUP)) {
        if (m_kindFlags == 0) {
            node.setAttribute(WIDGFLDXML_XA_REF_FIELD, QvUString(u"Sequence-Id"));
        } else {
            const TTableField* field = owner->getField(m_kindFlags);
            if (!QVASSERT(field != nullptr)) return -1;
            node.setAttribute(WIDGFLDXML_XA_REF_FIELD, field->m_name);
        }
        node.setBoolAttribute(WIDGFLDXML_XA_IGNORE_NULL_INPUTS, (m_compareFlags & 0x1) ? 1 : 0);
        node.setBoolAttribute(WIDGFLDXML_XA_IGNORE_IN_COMPARE, (m_compareFlags & 0x2) ? 1 : 0);
    }
    if (m_widgetFieldAttrs != nullptr && !m_widgetFieldAttrs->isEmpty()) {
        // The overrides find their port through the context's parent object, so it is replaced
        // during the loop. A failure leaves the loop by break and not by return, so that the
        // previous parent is put back on both paths; otherwise whatever is exported next would
        // take this port for its parent.
        TRepositObject* previous = context.getParentObject();
        context.setParentObject(this);
        int result = 0;
        for (TWidgetFieldAttr* attr : *m_widgetFieldAttrs)
            if (QVASSERT(attr != nullptr) && attr->exportXMLNode(&node, context, nullptr) != 0) {
                result = -1;
                break;
            }
        context.setParentObject(previous);
        if (result != 0) return -1;
    }
    return 0;
}

// ==== ports: import ====

int TWidgetField::constructUsing(TImportContext* context) {
    // Works in a fixed order: collect the attributes, settle data type and port type, then groups,
    // precision and scale, and last the references of the particular kind. Each step uses results
    // of the ones before. What can't be resolved yet is parked with saveData under this port, and
    // onPostCreate finishes it.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    TRepWidget* owner = m_parentWidget;
    if (!QVASSERT(repository != nullptr) || !QVASSERT(owner != nullptr)) {
        context->setError(1);
        return 0;
    }
    if (m_repository != repository) changeReposit(repository);
    const uint32_t kind = owner->getObjectType();
    // Read ahead of the other attributes because nearly every message below quotes the port's
    // name, and the loop visits attributes in whatever order the element has them.
    m_name = context->getAttrValue(widgfldxmlAttrName(WIDGFLDXML_XA_NAME));
    if (m_name.isEmpty()) {
        failImport(context, msgText(WIDGFLDXML_MSG_MISSING_ATTRIBUTE, widgfldxmlAttrName(WIDGFLDXML_XA_NAME).c_str(),
                                    context->getElementName().c_str()));
        return 0;
    }
    // These texts are held back because what they mean depends on the port type and on the
    // transformation's kind, and the port type itself is known only after the loop.
    QvUString typeText, portTypeText, groupName, outputGroupName, refSource, refField, mappletGroup, instanceType;
    // The sequence starts as "1", so a generated key without the attribute gets 1 and no warning.
    // A warning is given only when the text converts to zero.
    QvUString sequence(u"1"), expression, exprTypeText, exprDescription;
    bool hasExprType = false;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case WIDGFLDXML_XA_DATATYPE:
                typeText = value;
                break;
            case WIDGFLDXML_XA_DEFAULTVALUE:
                m_defaultValue = value;
                break;
            case WIDGFLDXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case WIDGFLDXML_XA_PICTURETEXT:
                m_pictureText = value;
                break;
            case WIDGFLDXML_XA_PORTTYPE:
                portTypeText = value;
                break;
            case WIDGFLDXML_XA_PRECISION:
                m_precision = static_cast<int>(
                    readUnsignedAttribute(context, attribute, static_cast<uint32_t>(m_precision)));
                break;
            case WIDGFLDXML_XA_SCALE:
                m_scale = static_cast<int>(
                    readUnsignedAttribute(context, attribute, static_cast<uint32_t>(m_scale)));
                break;
            case WIDGFLDXML_XA_ISSORTKEY:
                // The sort attributes are ORed in one by one, so their order doesn't matter. A
                // descending sort key starting from zero gives 0x1 | 0x8 | 0x2 = 0xB, and a
                // distinct sorter adds 0x4 further down for 0xF. Export reads back only 0x1 and
                // 0x2.
                if (attribute.getBoolValue()) m_kindFlags |= 0x1 | 0x8;
                break;
            case WIDGFLDXML_XA_SORTDIRECTION:
                if (value.equalsIgnoreCase(u"DESCENDING")) m_kindFlags |= 0x2;
                break;
            case WIDGFLDXML_XA_IGNORE_NULL_INPUTS:
                if (attribute.getBoolValue()) m_compareFlags |= 0x1;
                break;
            case WIDGFLDXML_XA_IGNORE_IN_COMPARE:
                if (attribute.getBoolValue()) m_compareFlags |= 0x2;
                break;
            case WIDGFLDXML_XA_GROUP:
                groupName = value;
                break;
            case WIDGFLDXML_XA_OUTPUTGROUP:
                outputGroupName = value;
                break;
            case WIDGFLDXML_XA_REF_SOURCE_FIELD:
                refSource = value;
                break;
            case WIDGFLDXML_XA_REF_FIELD:
                refField = value;
                break;
            case WIDGFLDXML_XA_MAPPLETGROUP:
                mappletGroup = value;
                break;
            case WIDGFLDXML_XA_REF_INSTANCETYPE:
                instanceType = value;
                break;
            case WIDGFLDXML_XA_SEQUENCE_GENERATOR_VALUE:
                sequence = value;
                break;
            case WIDGFLDXML_XA_EXPRESSION:
                expression = value;
                break;
            case WIDGFLDXML_XA_EXPRESSIONTYPE:
                exprTypeText = value;
                hasExprType = true;
                break;
            case WIDGFLDXML_XA_EXPRESSION_DESCRIPTION:
                exprDescription = value;
                break;
            // Known to the vocabulary but not used for a port: the value is ignored and causes no
            // error.
            case WIDGFLDXML_XA_REF_TRANSFORMATION:
            default:
                break;
        }
    }
    int dataType = 0;
    if (PRTSGetDataType(dataType, typeText) != 0 || dataType == -1) {
        failImport(context, msgText(WIDGFLDXML_MSG_UNKNOWN_DATATYPE, typeText.c_str(), m_name.c_str()));
        return 0;
    }
    m_dataType = dataType;
    m_portType = static_cast<int>(portTypeFromText(portTypeText));
    // Zero means that no port-type bit came out of the text. The checks below depend on those
    // bits, so a port without any is refused here.
    if (m_portType == 0) {
        failImport(context, msgText(MSG_PORT_TYPE, owner->getName().c_str(), m_name.c_str()));
        return 0;
    }

    // Groups.
    auto groupNamed = [&](const QvUString& name) -> TTableGroup* {
        // Reports the unknown name itself, so callers simply return 0 on null and must not report
        // it a second time.
        TTableGroup* group = owner->getGroup(name);
        if (group == nullptr)
            failImport(context, msgText(WIDGFLDXML_MSG_UNKNOWN_GROUP, name.c_str(), m_name.c_str()));
        return group;
    };
    if (!groupName.isEmpty()) {
        // In these kinds one group serves both directions, so GROUP sets both ids. For a mapplet
        // the group must exist as well, but the mapplet case further down replaces both ids with
        // the instance's id once it finds the instance.
        if (kind == KIND_XML_SOURCE_QUALIFIER || kind == KIND_MULTIGROUP_QUALIFIER || kind == KIND_ROUTER ||
            kind == KIND_MAPPLET) {
            const TTableGroup* group = groupNamed(groupName);
            if (group == nullptr) return 0;
            m_groupId = m_outputGroupId = group->getId();
        } else if (kind == KIND_CUSTOM && ((m_portType & PORT_INPUT) ||
                                           (!outputGroupName.isEmpty() && !outputGroupName.equalsIgnoreCase(groupName)))) {
            // GROUP counts as an input group if the port takes input or if OUTPUTGROUP names a
            // different group. An output-only port with GROUP "G1" and OUTPUTGROUP "G1" skips this
            // branch, so G1 need not be an input group; its id is set as the output group below
            // and then copied to m_groupId. Export writes such a port in just this form, because
            // both its ids are set.
            const TTableGroup* group = groupNamed(groupName);
            if (group == nullptr) return 0;
            if (!group->isInputGroup()) {
                failImport(context,
                           msgText(WIDGFLDXML_MSG_NOT_INPUT_GROUP, groupName.c_str(), m_name.c_str()));
                return 0;
            }
            m_groupId = group->getId();
        }
    }
    if (!outputGroupName.isEmpty() && kind == KIND_CUSTOM &&
        ((m_portType & PORT_OUTPUT) || (!groupName.isEmpty() && !groupName.equalsIgnoreCase(outputGroupName)))) {
        // The mirror of the input case: OUTPUTGROUP is taken if the port gives output or if GROUP
        // names a different group. An input-only port that repeats its input group's name here is
        // not required to have an output group of that name.
        const TTableGroup* group = groupNamed(outputGroupName);
        if (group == nullptr) return 0;
        if (!group->isOutputGroup()) {
            failImport(context,
                       msgText(WIDGFLDXML_MSG_NOT_OUTPUT_GROUP, outputGroupName.c_str(), m_name.c_str()));
            return 0;
        }
        m_outputGroupId = group->getId();
    }
    // Custom transformations must place each port in a group for every direction it has. Those
    // imported under an old type name are exempt, and they also skip the copying of ids below.
    if (kind == KIND_CUSTOM && !owner->isImportedFromOldTypeName()) {
        if ((m_portType & PORT_INPUT) && m_groupId == 0) {
            failImport(context, msgText(MSG_INPUT_WITHOUT_GROUP, m_name.c_str(), owner->getName().c_str()));
            return 0;
        }
        if ((m_portType & PORT_OUTPUT) && m_outputGroupId == 0) {
            failImport(context, msgText(MSG_OUTPUT_WITHOUT_GROUP, m_name.c_str(), owner->getName().c_str()));
            return 0;
        }
        // Compared with equality and not as a bit test: only a pure input or pure output port gets
        // the missing id from the other side. A port with both directions keeps the two groups it
        // named, which may differ.
        if (m_portType == PORT_INPUT) m_outputGroupId = m_groupId;
        if (m_portType == PORT_OUTPUT) m_groupId = m_outputGroupId;
    }

    // Precision and scale against the data type: reported, the import's flag left to the caller.
    int fixed = 0;
    // With a fixed precision the value in the element has to match the type's own; if the type
    // gives none, nothing is compared. Types with variable precision only need at least 1.
    if (PRTSIsFlagSet(m_dataType, PRTS_FIXED_PRECISION)) {
        if (PRTSGetPrecision(m_dataType, fixed) == 0 && m_precision != fixed) {
            context->reportError(msgText(WIDGFLDXML_MSG_FIXED_PRECISION, m_name.c_str()), 1);
            return 0;
        }
    } else if (m_precision < 1) {
        context->reportError(msgText(MSG_PRECISION_BELOW_ONE, m_name.c_str()), 1);
        return 0;
    }
    if (PRTSIsFlagSet(m_dataType, PRTS_FIXED_SCALE) && PRTSGetScale(m_dataType, fixed) == 0 && m_scale != fixed) {
        context->reportError(msgText(WIDGFLDXML_MSG_FIXED_SCALE, m_name.c_str()), 1);
        return 0;
    }
    // The scale may not exceed the precision in either direction. With precision 10, scales from
    // -10 to 10 pass and 11 is refused.
    if (m_scale < -m_precision || m_scale > m_precision) {
        context->reportError(msgText(WIDGFLDXML_MSG_SCALE_RANGE, m_name.c_str()), 1);
        return 0;
    }

    // Distinct is a property of the whole sorter that is repeated on each port, so the
    // transformation's own setting has to be known before its ports are read.
    if (kind == KIND_SORTER && owner->isSortDistinct()) m_kindFlags |= 0x4;
    // Ports of a source qualifier keep no default value: it is cleared with a warning and the
    // import goes on.
    if (kind == KIND_SOURCE_QUALIFIER && !m_defaultValue.isEmpty()) {
        context->reportWarning(msgText(MSG_DEFAULT_DROPPED, owner->getName().c_str(), m_name.c_str()), 1);
        m_defaultValue.clear();
    }
    // Stripped before any use, so a reference made of blanks counts as missing in the checks below
    // and a padded name still matches its field.
    refField.strip();
    // Derived from the data type and precision, so it has to come after both have been read and
    // checked. It is not read from the XML.
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, 0, 1);
    // A display format that doesn't suit the data type costs a warning and the format, not the
    // port. If the transformation has no formats, the text is kept unchecked.
    if (!m_pictureText.isEmpty() && owner->hasFormat() && !isValidDisplayFormatForType(m_pictureText.c_str(), m_dataType)) {
        context->reportWarning(msgText(WIDGFLDXML_MSG_BAD_PICTURE, m_pictureText.c_str(), m_name.c_str()), 1);
        m_pictureText.clear();
    }

    // The source field the port is bound to.
    const bool internalSource = kind == KIND_NORMALIZER && owner->m_assocSourceId == 0;
    // A binding is required if the transformation is a generated source qualifier or a normalizer
    // with no associated source. A message-id port is excused, so it may come without
    // REF_SOURCE_FIELD.
    if ((owner->isGeneratedDSQ() || internalSource) && !(m_portType & PORT_MQ_MESSAGE_ID)) {
        if (refSource.isEmpty()) {
            failImport(context,
                       msgText(MSG_NO_SOURCE_FIELD_NAME,
                               widgfldxmlAttrName(WIDGFLDXML_XA_REF_SOURCE_FIELD).c_str(), m_name.c_str()));
            return 0;
        }
        TRepTable* source = owner->getPortBindingSource();
        TTableField* field = source != nullptr ? source->getField(refSource) : nullptr;
        if (field != nullptr) {
            if (internalSource) {
                // Its id is known only once the source's ids are assigned.
                context->saveData(this, new TXmlImpStoreData(WIDGFLDXML_XA_REF_FIELD, QvUString(), field));
            } else {
                // The ids of an external source are usable at once, unlike those of an internal
                // one. A normalizer keeps the field id in m_kindFlags too; for a generated key the
                // sequence step below overwrites that copy, so the two steps must stay in this
                // order.
                m_refSourceFieldId = field->m_fieldId;
                if (kind == KIND_NORMALIZER) m_kindFlags = field->m_fieldId;
            }
        } else if (source == nullptr || kind == KIND_NORMALIZER || m_portType == 0x82 || m_portType == 0x102) {
            // A missing field is an error if there is no source at all, for a normalizer, and for
            // the port types 0x82 (PORT_GENERATED_KEY plus 0x2) and 0x102
            // (PORT_GENERATED_COLUMN_ID plus 0x2). In other cases the port stays unbound, and
            // export then leaves the attribute out.
            failImport(context, msgText(MSG_SOURCE_FIELD_NOT_FOUND, refSource.c_str(), m_name.c_str()));
            return 0;
        }
    }
    // Here m_kindFlags becomes the sequence value, replacing a field id that the binding step may
    // have stored. Zero is not kept: the text "0" gives a warning and the value 1.
    if ((m_portType & PORT_GENERATED_KEY) && (kind == KIND_NORMALIZER || kind == KIND_XML_SOURCE_QUALIFIER)) {
        m_kindFlags = static_cast<uint32_t>(qvUToI(sequence.c_str()));
        if (m_kindFlags == 0) {
            context->reportWarning(msgText(MSG_SEQUENCE_ZERO, sequence.c_str(),
                                           widgfldxmlAttrName(WIDGFLDXML_XA_SEQUENCE_GENERATOR_VALUE).c_str(),
                                           m_name.c_str(), u"1"),
                                   1);
            m_kindFlags = 1;
        }
    }

    // The expression the port computes.
    const bool rankOrAggregate = kind == KIND_RANK || kind == KIND_AGGREGATOR;
    if (rankOrAggregate || (kind == KIND_EXPRESSION && (m_portType & (static_cast<int>(PORT_OUTPUT) | PORT_LOCAL_VARIABLE)))) {
        // A port that is input and output and nothing else passes its value through, so its
        // expression is its own name and any EXPRESSION attribute is ignored.
        const QvUString text = m_portType == (PORT_INPUT | PORT_OUTPUT) ? m_name : expression;
        // A plain input port of a rank or aggregator gets an expression object only if the element
        // gives an expression type, as a group-by port does.
        if (!(rankOrAggregate && m_portType == PORT_INPUT && !hasExprType)) {
            TEvalObjectList* list = owner->getEvalObjects();
            if (!QVASSERT(list != nullptr)) {
                context->setError(1);
                return 0;
            }
            auto* object = new TEvalObject(0, text.c_str());
            if (hasExprType) {
                int code = 0;
                expressionTypeFromText(exprTypeText.toUpper(), code);
                object->m_exprType = code;
            }
            // Grouping by an input port means grouping by its value, so the expression is the
            // port's name, whatever text the element had.
            if (rankOrAggregate && m_portType == PORT_INPUT && object->m_exprType == kGroupByExpression)
                object->m_expression = m_name;
            object->m_exprDescription = exprDescription;
            object->setParent(owner);
            list->append(object);
            if (object->m_outputPorts != nullptr) object->m_outputPorts->append(this);
            // The expression has to name its port by id, which may not be assigned yet. The object
            // is parked so that onPostCreate can copy m_fieldId into its m_outputFieldId.
            context->saveData(this, new TXmlImpStoreData(WIDGFLDXML_XA_EXPRESSION, text, object));
        }
    }

    switch (kind) {
        case KIND_MAPPLET: {
            auto* mapplet = dynamic_cast<TMappletWidget*>(owner);
            if (!QVASSERT(mapplet != nullptr)) {
                context->setError(1);
                return 0;
            }
            // Instance name and field name are both needed. Either one alone can't identify a
            // field, since different instances may have fields of the same name.
            if (mappletGroup.isEmpty() || refField.isEmpty()) {
                failImport(context,
                           msgText(MSG_MAPPLET_REFERENCE, widgfldxmlAttrName(WIDGFLDXML_XA_REF_FIELD).c_str(),
                                   widgfldxmlAttrName(WIDGFLDXML_XA_MAPPLETGROUP).c_str(), m_name.c_str()));
                return 0;
            }
            const TLoaderMapping* mapping = mapplet->getMapping();
            if (mapping == nullptr) break;
            QvUString typeName = instanceType;
            const TRepObjectType* type =
                typeName.isEmpty() ? nullptr : TXMLImpHelper::findWidgetTypeByName(repository, typeName);
            if (type == nullptr) {
                failImport(context, msgText(MSG_UNKNOWN_INSTANCE_TYPE, instanceType.c_str()));
                return 0;
            }
            const TWidgetInstance* instance = mapping->findInstanceByName(mappletGroup, type->getObjectType());
            if (instance == nullptr) {
                // The instance may not have been read yet, so the reference is parked as one text
                // with the type's id beside it. Instance "INST1" and field "AMOUNT" become
                // "INST1@AMOUNT", which resolveXMLRefField splits again in phase 2.
                context->saveData(this, new TXmlImpStoreData(WIDGFLDXML_XA_REF_FIELD,
                                                             mappletGroup + QvUString(u"@") + refField,
                                                             static_cast<int>(type->getObjectType())));
                break;
            }
            // This is the pairing that export relies on for mapplets: the instance id in the group
            // ids and the field id in m_kindFlags.
            m_groupId = m_outputGroupId = instance->getObjectId();
            const TRepTable* table = instance->getWidget();
            const TTableField* field = table != nullptr ? table->getField(refField) : nullptr;
            if (field == nullptr) {
                failImport(context, msgText(MSG_INSTANCE_FIELD_NOT_FOUND, refField.c_str(), m_name.c_str()));
                return 0;
            }
            m_kindFlags = field->m_fieldId;
            break;
        }
        case KIND_ROUTER:
            if (m_portType & PORT_OUTPUT) {
                if (refField.isEmpty()) {
                    failImport(context,
                               msgText(MSG_NO_REF_FIELD, widgfldxmlAttrName(WIDGFLDXML_XA_REF_FIELD).c_str(),
                                       m_name.c_str()));
                    return 0;
                }
                // The field may be a port that comes later in the same transformation, so its name
                // is looked up only after the transformation is complete.
                context->saveData(this, new TXmlImpStoreData(WIDGFLDXML_XA_REF_FIELD, refField, 0));
            }
            break;
        case KIND_LOOKUP:
            // An empty reference is parked too. It is an error only with a dynamic cache, and
            // resolveXMLRefField makes that decision once the transformation's settings are
            // complete.
            if (m_portType & PORT_LOOKUP)
                context->saveData(this, new TXmlImpStoreData(WIDGFLDXML_XA_REF_FIELD, refField, 0));
            break;
        default:
            break;
    }
    return 1;
}

TRepositObject* TWidgetField::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositObject* object = context->createObject(context->getElementId(), 2);
    if (object == nullptr) return nullptr;
    TRepositObject* previous = context->getCurrentObject();
    // TWidgetFieldAttr::constructUsing parks its override under the current object, so the port
    // has to be current during that call. The previous object is put back before the result is
    // examined, so success and failure both leave the context as it was.
    context->setCurrentObject(this);
    const int read = object->constructUsing(context);
    context->setCurrentObject(previous);
    if (read != 1) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    if (auto* attr = dynamic_cast<TWidgetFieldAttr*>(object)) {
        // The port owns the override from here on; the pointer returned is for the caller's
        // information and must not be deleted. It stays in this list, outside the port's
        // attributes, until its definition has been found.
        m_xmlPendingAttrs.emplace_back(attr);
        return attr;
    }
    // Nothing else belongs under a port.
    delete object;
    return nullptr;
}

// Finishes what constructUsing and the overrides parked, and may run in more than one phase over
// the same data, so each step has to tolerate repetition. The port's id must be assigned by then,
// since it is copied into overrides and expressions. The first failure ends the loop and leaves
// later entries unresolved.
void TWidgetField::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr) || !QVASSERT(m_parentWidget != nullptr)) return;
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (data == nullptr) return;
    // Phases 0 and 1 are for references inside the transformation. References of mapplet ports
    // into a mapping's instances wait for phase 2, which resolveXMLRefField handles itself.
    const bool ownPass = phase == 0 || phase == 1;
    for (const TXmlImpStoreData* datum : *data) {
        if (datum == nullptr) continue;
        switch (datum->getId()) {
            case WIDGFLDXML_XA_TRANSFORMFIELDATTR:
                if (ownPass && resolveXMLOverride(*datum, context) != 0) return;
                break;
            case WIDGFLDXML_XA_EXPRESSION: {
                auto* object = dynamic_cast<TEvalObject*>(datum->getObject());
                // The transformation may have dropped the object since it was parked.
                if (m_parentWidget->xmlOwnsEvalObject(object)) object->m_outputFieldId = m_fieldId;
                break;
            }
            case WIDGFLDXML_XA_REF_FIELD:
                if (resolveXMLRefField(*datum, phase, context) != 0) return;
                break;
            default:
                break;
        }
    }
}

// Takes the override out of the pending list, checks its value against the definition and adds it
// to the port. While it runs the local pointer is the owner, so every early return after a failed
// check frees the override.
int TWidgetField::resolveXMLOverride(const TXmlImpStoreData& datum, TImportContext* context) {
    std::unique_ptr<TWidgetFieldAttr> attr;
    for (auto& pending : m_xmlPendingAttrs)
        if (pending != nullptr && pending.get() == datum.getObject()) {
            // The moved-from slot stays in the list as null. A later pass over the same parked
            // entry thus finds no match and returns 0 instead of adding the override twice.
            attr = std::move(pending);
            break;
        }
    // Resolved by an earlier pass.
    if (attr == nullptr) return 0;
    const QvUString& name = datum.getText();
    const TWidgetFieldAttrDef* def = m_parentWidget->getFieldAttrDefnByName(name);
    if (def == nullptr) {
        failImport(context, msgText(MSG_UNKNOWN_DEFINITION, name.c_str()));
        return -1;
    }
    QvUString& value = attr->m_value;
    // The value was stored as raw text because its type wasn't known while reading. The checks are
    // the ones a definition's default goes through: a boolean digit, or an integer within 32 bits,
    // while a string is cut to the storable length.
    if ((def->m_attrType == TWidgetFieldAttrDef::TYPE_BOOLEAN && !isBooleanDigit(value.c_str())) ||
        (def->m_attrType == TWidgetFieldAttrDef::TYPE_NUMERIC && !isIntegerValue(value.c_str()))) {
        failImport(context, msgText(MSG_BAD_OVERRIDE, value.c_str(), name.c_str()));
        return -1;
    }
    if (def->m_attrType == TWidgetFieldAttrDef::TYPE_NUMERIC && !inInt32Range(value)) {
        failImport(context, msgText(MSG_OVERRIDE_RANGE, value.c_str(), name.c_str()));
        return -1;
    }
    if (def->m_attrType == TWidgetFieldAttrDef::TYPE_STRING) cutToStorable(value, context->getReposit());
    // The id has to be set before the override is added: the port's list is sorted, and overrides
    // compare by attribute id alone. Setting it afterwards would leave the entry in the wrong
    // place, where searches could miss it.
    attr->m_attrId = def->m_attrId;
    attr->m_fieldId = m_fieldId;
    // release() hands ownership to addFieldAttribute, so nothing may touch attr after this line.
    addFieldAttribute(attr.release());
    return 0;
}

// Turns a parked REF_FIELD into an id, mostly in m_kindFlags. What the entry holds depends on the
// kind: a field name for routers and lookups, a field pointer for normalizers, and instance and
// field joined by "@" for mapplets. A lookup without a dynamic cache matches no branch, so its
// reference is dropped silently.
int TWidgetField::resolveXMLRefField(const TXmlImpStoreData& datum, int phase, TImportContext* context) {
    TRepWidget* owner = m_parentWidget;
    const uint32_t kind = owner->getObjectType();
    const QvUString& text = datum.getText();
    if (phase == 0 || phase == 1) {
        if (kind == KIND_ROUTER) {
            QVASSERT(m_portType & PORT_OUTPUT);
            const TTableField* field = owner->getField(text);
            if (field == nullptr) {
                failImport(context, msgText(MSG_ROUTER_FIELD_NOT_FOUND, text.c_str(), m_name.c_str(), owner->getName().c_str()));
                return -1;
            }
            m_kindFlags = field->m_fieldId;
        } else if (kind == KIND_LOOKUP && owner->hasDynamicLookupCache()) {
            // Checked here and not while reading, because the field is required only when the
            // lookup cache is dynamic.
            if (text.isEmpty()) {
                failImport(context,
                           msgText(MSG_NO_REF_FIELD, widgfldxmlAttrName(WIDGFLDXML_XA_REF_FIELD).c_str(),
                                   m_name.c_str()));
                return -1;
            }
            if (text.equalsIgnoreCase(u"Sequence-Id")) {
                // Zero is the stored form of the generated sequence, and export writes it back as
                // the same word.
                m_kindFlags = 0;
            } else {
                const TTableField* field = owner->getField(text);
                if (field == nullptr) {
                    failImport(context,
                             msgText(MSG_LOOKUP_FIELD_NOT_FOUND, text.c_str(), m_name.c_str(), owner->getName().c_str()));
                    return -1;
                }
                m_kindFlags = field->m_fieldId;
            }
        } else if (kind == KIND_NORMALIZER && owner->m_assocSourceId == 0) {
            const auto* field = dynamic_cast<const TTableField*>(datum.getObject());
            if (!QVASSERT(field != nullptr)) return 0;
            // The parked pointer leads to the field itself, so its id can be read now that the
            // source has assigned its ids.
            m_refSourceFieldId = field->m_fieldId;
            // For a generated key m_kindFlags already holds the sequence value. With a sequence of
            // 5 it stays 5, and only m_refSourceFieldId receives the field's id.
            if (!(m_portType & PORT_GENERATED_KEY)) m_kindFlags = field->m_fieldId;
        }
        return 0;
    }
    if (phase != 2 || kind != KIND_MAPPLET) return 0;
    m_kindFlags = 0;
    // For "INST1@AMOUNT" the separator is at 5, so the instance name is characters 0 to 4 and the
    // field name starts at 6.
    const size_t at = text.find(u'@');
    const auto* mapplet = dynamic_cast<const TMappletWidget*>(owner);
    const TLoaderMapping* mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
    if (!QVASSERT(at != QvUString::npos) || !QVASSERT(mapping != nullptr)) return 0;
    const QvUString groupName = text.subString(0, at);
    const QvUString fieldName = text.subString(at + 1);
    // The number parked with the text is the instance's type id, found while reading. It is needed
    // because the search goes by name and type together.
    const TWidgetInstance* instance = mapping->findInstanceByName(groupName, static_cast<uint32_t>(datum.getValue()));
    if (instance == nullptr) {
        failImport(context, msgText(MSG_MAPPLET_INSTANCE_NOT_FOUND, groupName.c_str(), m_name.c_str(),
                                  owner->getDispName().c_str()));
        return -1;
    }
    m_groupId = m_outputGroupId = instance->getObjectId();
    const TRepTable* table = instance->getWidget();
    const TTableField* field = table != nullptr ? table->getField(fieldName) : nullptr;
    if (field == nullptr) {
        failImport(context, msgText(MSG_MAPPLET_FIELD_NOT_FOUND, fieldName.c_str(), m_name.c_str(),
                                  owner->getDispName().c_str()));
        return -1;
    }
    m_kindFlags = field->m_fieldId;
    // A resolved mapplet reference must have a field id other than zero, as zero is the value set
    // above for not resolved.
    QVASSERT(m_kindFlags != 0);
    return 0;
}
