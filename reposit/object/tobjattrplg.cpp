// The plug-in side of attribute definitions: the "ATTRIBUTE" element with its allowed values
// and categories, as plug-ins declare attributes of their connection kinds and extensions.

#include <memory>

#include "reposit/object/plgelem.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

namespace {

// Import and export share these ids: pluginConstructUsing switches on them and exportPluginXMLNode
// writes under them, so an id changed here changes both directions together.
constexpr int kTobjattrplgAttrDataType = 34;
constexpr int kTobjattrplgAttrDefaultValue = 40;
constexpr int kTobjattrplgAttrDescription = 45;
constexpr int kTobjattrplgAttrName = 165;
constexpr int kTobjattrplgAttrReferenceLevel = 228;
constexpr int kTobjattrplgAttrType = 344;
constexpr int kTobjattrplgAttrId = 371;
constexpr int kTobjattrplgAttrVariablePrefix = 391;
constexpr int kAttrIsInConnectionString = 464;
constexpr int kAttrIsTcgNoCompare = 467;
constexpr int kAttrMaxValue = 468;
constexpr int kAttrMinValue = 469;
constexpr int kAttrGroupId = 472;
constexpr int kAttrGroupPolicy = 473;

// Element ids that pluginHandleElement compares with the context's current element. A category is
// handled there directly as a bit, while an allowed value becomes an object of its own.
constexpr int kElemAttributeCategory = 2;
constexpr int kTobjattrplgElemMultiValueAttribute = 133;

// The session extension class, whose attributes follow the extension rules.
constexpr unsigned short kClassSessionExtension = 506;

// Message numbers handed to plgelem::refuse. The arguments that follow differ by message, even
// between close relatives: MSG_DUPLICATE_ID passes the id and then the name, MSG_DUPLICATE_NAME
// the name and then the id.
enum : unsigned {
    MSG_BAD_REFERENCE_LEVEL = 58007,
    MSG_BAD_DATA_TYPE = 58008,
    MSG_BAD_KIND = 58009,
    TOBJATTRPLG_MSG_PREFIX_NOT_ALLOWED = 58028,
    MSG_BAD_ID = 58029,
    MSG_KIND_DATA_TYPE_MISMATCH = 58030,
    MSG_DEFAULT_NOT_INTEGER = 58031,
    MSG_VALUES_NOT_MULTIVALUED = 58035,
    MSG_VARIABLE_FORM_MISSING = 58057,
    MSG_MULTIVALUED_WITHOUT_VALUES = 58062,
    MSG_LEVEL_NOT_FOR_EXTENSION = 58110,
    MSG_DUPLICATE_ID = 58112,
    MSG_DUPLICATE_NAME = 58113,
    MSG_BAD_MIN = 58114,
    MSG_BAD_MAX = 58115,
    MSG_LIMIT_NOT_NUMERIC = 58116,
    MSG_MIN_ABOVE_DEFAULT = 58121,
    MSG_MAX_BELOW_DEFAULT = 58122,
    MSG_DEFAULT_NOT_A_VALUE = 58149,
    MSG_BAD_GROUP_ID = 58151,
    MSG_POLICY_WITHOUT_GROUP = 58152,
    MSG_BOTH_VARIABLE_FORMS = 58162,
    MSG_VARIABLE_PREFIX_MISSING = 58163,
    MSG_BAD_CATEGORY = 58196,
};

// One row ties a stored code to its document spelling. tobjattrplgCodeOf searches by name on
// import and nameOf by code on export, so a single new row serves both directions.
struct CodeName {
    int32_t code;
    const QvUChar* name;
};

// A kind code without a row here is exported as "UNKNOWN", which pluginConstructUsing then refuses
// with MSG_BAD_KIND when the document is read back.
constexpr CodeName kKinds[] = {
    {3, u"SQL"},      {4, u"PROPERTY"}, {5, u"BOOLEAN"},  {6, u"MULTIVALUED"},
    {7, u"PASSWORD"}, {8, u"CUSTOM"},   {9, u"FILENAME"},
};
constexpr CodeName kTobjattrplgDataTypes[] = {{1, u"NUMBER"}, {2, u"STRING"}};
constexpr CodeName kReferenceLevels[] = {
    {3, u"SOURCE"}, {5, u"TARGET"}, {9, u"DSQ"}, {17, u"TRANSFORMATION"}};
// These codes are single bits, not running numbers, because an attribute can hold several
// categories at once: both together give 1 | 2 = 3. A further category needs the next free power
// of two.
constexpr CodeName kCategories[] = {{1, u"MEMORY"}, {2, u"FILESANDDIRECTORIES"}};
// The policy codes lie above the low 16 bits, which hold the group id, so that both fit in the one
// groupInfo word.
constexpr CodeName kGroupPolicies[] = {{0, u"NONE"}, {0x10000, u"EXACTLYONE"}, {0x20000, u"ATMOSTONE"}};
// Covers both policy bits, 0x10000 | 0x20000. A policy code outside this mask would be dropped on
// export.
constexpr uint32_t kGroupPolicyMask = 0x30000;

// Yes/no attributes and the scope or flag bit each sets.
struct FlagRow {
    int attrId;
    const QvUChar* name;
    int scope;  // 1 for a scope bit, 0 for a flag bit
    int32_t bit;
};
// Import reaches this table only from the default branch of its switch, so a row whose id is given
// a case of its own would no longer be read. Export goes through the rows in order and writes each
// one.
constexpr FlagRow kFlagRows[] = {
    {380, u"ISINSTANCEOVERRIDABLE", 1, REP_SCOPE_INSTANCE},
    {381, u"ISSESSIONOVERRIDABLE", 1, REP_SCOPE_SESSION},
    {382, u"ISPARTITIONOVERRIDABLE", 1, REP_SCOPE_PARTITION},
    {384, u"ISSESSIONVARSALLOWED", 0, TRepObjectAttr::FL_SESSION_VAR},
    {385, u"ISSERVERVARSALLOWED", 0, TRepObjectAttr::FL_SERVER_VAR},
    {kAttrIsTcgNoCompare, u"ISTCGNOCOMPARE", 0, TRepObjectAttr::FL_NO_COMPARE},
    {466, u"ISMINVALUEREQUIRED", 0, TRepObjectAttr::FL_MIN_VALIDATION},
    {465, u"ISMAXVALUEREQUIRED", 0, TRepObjectAttr::FL_MAX_VALIDATION},
    {383, u"ISREQUIRED", 0, TRepObjectAttr::FL_REQUIRED},
    {386, u"ISVARPREFIXALLOWED", 0, TRepObjectAttr::FL_VAR_PREFIX},
    {387, u"ISVARFULLNAMEALLOWED", 0, TRepObjectAttr::FL_VAR_FULL_NAME},
    {kAttrIsInConnectionString, u"ISINCONNECTIONSTRING", 0, TRepObjectAttr::FL_CONNECT_STRING},
};

// Looks a name up without regard to case. On a miss the code is left untouched, so callers that
// pass a body field directly keep its former value.
template <size_t N>
int tobjattrplgCodeOf(const CodeName (&table)[N], const QvUString& text, int32_t& code) {
    for (const CodeName& row : table)
        if (text.equalsIgnoreCase(QvUString(row.name))) {
            code = row.code;
            return 1;
        }
    return 0;
}

// The reverse lookup. A code without a row yields the text "UNKNOWN" instead of an empty string,
// and the category export tests for exactly that text.
template <size_t N>
QvUString nameOf(const CodeName (&table)[N], int32_t code) {
    for (const CodeName& row : table)
        if (row.code == code) return QvUString(row.name);
    return QvUString(u"UNKNOWN");
}

}  // namespace

// ==== allowed value ====

int TRepMultivaluedAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    int error = 0;
    const int read = readPluginElement(context->getRepository(), context->getAttributes(),
                                       context->getParent(), context->getMessageStream(), error);
    // The outcome arrives in two parts: the error flag goes to the context, while the returned
    // value goes back to the caller unchanged.
    if (error) context->setError(1);
    return read;
}

// ==== attribute ====

int TRepObjectAttr::setGroupIdInfo(const QvUString& text, uint32_t& bit) {
    uint32_t number = 0;
    // Only 1 to 16 is accepted, so the shifted bit stays within the low half of groupInfo: group 1
    // gives 0x1, group 5 gives 0x10 and group 16 gives 0x8000. On refusal the caller's bit is not
    // changed.
    if (!plgelem::readUInt(text, number) || number < 1 || number > 16) return 0;
    bit = 1u << (number - 1);
    return 1;
}

// A text that is not in the table gives 0, the same result as "NONE", so the caller cannot tell
// the two apart.
uint32_t TRepObjectAttr::setGroupPolicyInfo(const QvUString& text) {
    int32_t policy = 0;
    return tobjattrplgCodeOf(kGroupPolicies, text, policy) ? static_cast<uint32_t>(policy) : 0;
}

// Writes the attribute with its allowed values and categories below the parent. Returns -1 without
// a usable parent, or when an allowed value fails to export; in the second case the remaining
// values and the categories are still written.
int TRepObjectAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode element = parent->addChild(TElement(u"ATTRIBUTE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrName), m_body->name);
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrId), m_body->attrId);
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrType), nameOf(kKinds, m_body->attrType));
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrDataType),
                         nameOf(kTobjattrplgDataTypes, m_body->dataType));
    // An attribute without a level (every connection attribute) writes none: "UNKNOWN" would
    // not read back.
    if (m_body->refLevel != 0)
        element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrReferenceLevel),
                             nameOf(kReferenceLevels, static_cast<int32_t>(m_body->refLevel)));
    // A multi-valued default is held as its entry's index; the document names the entry.
    QvUString defaultValue = m_body->value;
    // Undoes the conversion made in pluginOnPostCreate. If the held default is "2" and the entry
    // with index 2 has the value "High", the document gets "High". If the text is no number or no
    // entry has that index, the held text is written as it stands.
    if (m_body->attrType == REP_ATTR_MULTIVALUED && m_multiValues != nullptr) {
        int32_t index = 0;
        if (plgelem::readInt(m_body->value, index) && !m_body->value.isEmpty())
            for (const TRepMultivaluedAttr* entry : *m_multiValues)
                if (entry != nullptr && static_cast<int32_t>(entry->getIndex()) == index) {
                    defaultValue = entry->getValue();
                    break;
                }
    }
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrDefaultValue), defaultValue);
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrDescription), m_body->comments);
    // Each yes/no attribute is written whether set or not. The scope column picks the word the bit
    // is tested in, since scope bits and flag bits are numbered separately and may overlap.
    for (const FlagRow& row : kFlagRows) {
        const int32_t word = row.scope ? m_body->scope : m_flags;
        element.setBoolAttribute(static_cast<unsigned>(row.attrId), (word & row.bit) ? 1 : 0);
    }
    element.setAttribute(static_cast<unsigned>(kTobjattrplgAttrVariablePrefix), m_body->varPrefix);
    // Limits are signed; written as such so that reading them back restores them. A limit of 0
    // without its check is no limit, and writing it would make a required attribute check it.
    if (m_body->minValue != 0 || (m_flags & FL_MIN_VALIDATION))
        element.setAttribute(static_cast<unsigned>(kAttrMinValue),
                             QvUString::format(u"%d", m_body->minValue));
    // The upper limit follows the same rule as the lower one: a maximum of 0 is written only while
    // FL_MAX_VALIDATION is set.
    if (m_body->maxValue != 0 || (m_flags & FL_MAX_VALIDATION))
        element.setAttribute(static_cast<unsigned>(kAttrMaxValue),
                             QvUString::format(u"%d", m_body->maxValue));
    // Splits groupInfo back into its two attributes. For 0x10010 the low half has bit 4 set, which
    // gives group id 5, and the upper part gives "EXACTLYONE". The loop stops at the lowest set
    // bit, because the document has room for one group id.
    const uint32_t groupBits = m_body->groupInfo & 0xFFFFu;
    if (groupBits != 0)
        for (unsigned n = 1; n <= 16; ++n)
            if (groupBits & (1u << (n - 1))) {
                element.setAttribute(static_cast<unsigned>(kAttrGroupId), n);
                break;
            }
    // No policy is written when the policy bits are 0; on import a missing policy leaves the same
    // 0.
    if ((m_body->groupInfo & kGroupPolicyMask) != 0)
        element.setAttribute(
            static_cast<unsigned>(kAttrGroupPolicy),
            nameOf(kGroupPolicies, static_cast<int32_t>(m_body->groupInfo & kGroupPolicyMask)));
    int result = 0;
    if (m_multiValues != nullptr)
        for (TRepMultivaluedAttr* entry : *m_multiValues)
            if (entry != nullptr && entry->exportPluginXMLNode(&element, nullptr, context) != 0) result = -1;
    // Each set bit becomes a child element of its own, so categories of 3 produce one element for
    // MEMORY and one for FILESANDDIRECTORIES. A bit without a name is asserted and skipped,
    // because import would not recognise "UNKNOWN".
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(m_body->categories & (1u << bit))) continue;
        const QvUString text = nameOf(kCategories, static_cast<int32_t>(1u << bit));
        if (!QVASSERT(text != QvUString(u"UNKNOWN"))) continue;
        TXMLNode category = element.addChild(TElement(u"ATTRIBUTECATEGORY", nullptr));
        category.setAttribute(static_cast<unsigned>(kTobjattrplgAttrType), text);
    }
    return result;
}

// Works in two stages: the loop takes in the attributes in whatever order they come, and only then
// are rules that span several attributes checked. The body is filled as the loop goes, so a
// refused node may be left partly filled. Returns 1 on success, otherwise what plgelem::refuse
// returns.
int TRepObjectAttr::pluginConstructUsing(TPluginImportContext* context) {
    // The node being read is its own: its body is written in place throughout.
    Body& b = edit();
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    TRepositObject* parent = context->getParent();
    // A document may put the element at its top, where it belongs to nothing.
    if (parent == nullptr) return plgelem::refuse(context, 0);
    // Settled before the loop because some attributes are read differently, or ignored, when the
    // parent is a session extension.
    const int isExtension = plgelem::isKindOfClassId(parent, kClassSessionExtension);
    // A limit given as 0 looks the same in the body as one not given at all. These two flags keep
    // the difference for the FL_REQUIRED step below.
    int minGiven = 0;
    int maxGiven = 0;
    // The group id and its policy may come in either order, so they wait in locals and are joined
    // after the loop.
    uint32_t groupBit = 0;
    uint32_t groupPolicy = 0;
    int groupGiven = 0;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        const int id = attribute.getAttributeID();
        switch (id) {
            case kTobjattrplgAttrName:
                b.name = value;
                break;
            case kTobjattrplgAttrDefaultValue:
                b.value = value;
                break;
            case kTobjattrplgAttrDescription:
                b.comments = value;
                break;
            case kTobjattrplgAttrVariablePrefix:
                b.varPrefix = value;
                break;
            case kTobjattrplgAttrId:
                if (!plgelem::readPositiveUInt(value, b.attrId))
                    return plgelem::refuse(context, MSG_BAD_ID, value.c_str());
                break;
            case kTobjattrplgAttrType:
                if (!tobjattrplgCodeOf(kKinds, value, b.attrType))
                    return plgelem::refuse(context, MSG_BAD_KIND, value.c_str(), b.name.c_str());
                break;
            case kTobjattrplgAttrDataType:
                if (!tobjattrplgCodeOf(kTobjattrplgDataTypes, value, b.dataType))
                    return plgelem::refuse(context, MSG_BAD_DATA_TYPE, value.c_str());
                break;
            case kTobjattrplgAttrReferenceLevel: {
                // The lookup fills a signed int32_t, while refLevel is unsigned, hence the detour
                // through a local.
                int32_t level = 0;
                if (!tobjattrplgCodeOf(kReferenceLevels, value, level))
                    return plgelem::refuse(context, MSG_BAD_REFERENCE_LEVEL, value.c_str(), b.name.c_str());
                b.refLevel = static_cast<uint32_t>(level);
                break;
            }
            case kAttrMinValue:
                if (!plgelem::readInt(value, b.minValue))
                    return plgelem::refuse(context, MSG_BAD_MIN, value.c_str());
                minGiven = 1;
                break;
            case kAttrMaxValue:
                if (!plgelem::readInt(value, b.maxValue))
                    return plgelem::refuse(context, MSG_BAD_MAX, value.c_str());
                maxGiven = 1;
                break;
            case kAttrGroupId:
                // For any other parent the group id is skipped before it is parsed, so even an
                // unreadable one raises no message there.
                if (!isExtension) break;
                if (!setGroupIdInfo(value, groupBit))
                    return plgelem::refuse(context, MSG_BAD_GROUP_ID, value.c_str());
                groupGiven = 1;
                break;
            case kAttrGroupPolicy:
                if (isExtension) groupPolicy = setGroupPolicyInfo(value);
                break;
            default:
                for (const FlagRow& row : kFlagRows) {
                    // Only a true value acts, by setting its bit. A false one does not clear a bit
                    // that is already set.
                    if (row.attrId != id || !attribute.getBoolValue()) continue;
                    // Session extensions do not take these two flags: they are passed over without
                    // a message.
                    if (isExtension && (id == kAttrIsInConnectionString || id == kAttrIsTcgNoCompare))
                        continue;
                    if (row.scope)
                        b.scope |= row.bit;
                    else
                        m_flags |= row.bit;
                }
                break;
        }
    }
    // Each attribute declared by a plug-in gets the definition scope, whatever the document says.
    // The overridable attributes only add further scopes to it.
    b.scope |= REP_SCOPE_DEFINITION;
    // checkName gets the message stream itself, and the refusal that follows carries no message
    // number of its own.
    if (!TPluginValidator(m_repository).checkName(b.name, context->getMessageStream(), 3))
        return plgelem::refuse(context, 0);

    // BOOLEAN must be a NUMBER, and FILENAME, SQL and PASSWORD must be a STRING. The other kinds,
    // such as PROPERTY or CUSTOM, may have either data type.
    const bool numeric = b.dataType == REP_ATTR_DT_NUMBER;
    const bool needsNumber = b.attrType == REP_ATTR_BOOLEAN;
    const bool needsText =
        b.attrType == REP_ATTR_FILENAME || b.attrType == REP_ATTR_SQL || b.attrType == REP_ATTR_PASSWORD;
    if ((needsNumber && b.dataType != REP_ATTR_DT_NUMBER) || (needsText && b.dataType != REP_ATTR_DT_TEXT))
        return plgelem::refuse(context, MSG_KIND_DATA_TYPE_MISMATCH, b.name.c_str());
    // The parsed number itself is not used further; the call only proves that the text is an
    // integer. An empty default passes.
    int32_t defaultNumber = 0;
    if (numeric && !b.value.isEmpty() && !plgelem::readInt(b.value, defaultNumber))
        return plgelem::refuse(context, MSG_DEFAULT_NOT_INTEGER, b.value.c_str(), b.name.c_str());
    // For a required attribute, giving a limit is enough to switch its check on. This has to come
    // before the numeric test below: a required STRING attribute with MINVALUE is refused there
    // even if the document never asked for the check.
    if (m_flags & FL_REQUIRED) {
        if (minGiven) m_flags |= FL_MIN_VALIDATION;
        if (maxGiven) m_flags |= FL_MAX_VALIDATION;
    }
    if ((m_flags & (FL_MIN_VALIDATION | FL_MAX_VALIDATION)) && !numeric)
        return plgelem::refuse(context, MSG_LIMIT_NOT_NUMERIC, b.name.c_str());
    // The default must lie within the limits, whether or not their checks are switched on. A
    // minimum of 10 with a default of 5 is refused, as is a maximum of 3 with that default. A
    // limit of 0 counts as none and is not compared.
    const int32_t defaultValue = qvUToI(b.value.c_str());
    if (b.minValue != 0 && b.minValue > defaultValue)
        return plgelem::refuse(context, MSG_MIN_ABOVE_DEFAULT, b.value.c_str(), b.name.c_str(), b.minValue);
    if (b.maxValue != 0 && b.maxValue < defaultValue)
        return plgelem::refuse(context, MSG_MAX_BELOW_DEFAULT, b.value.c_str(), b.name.c_str(), b.maxValue);

    // The next four checks keep the variable settings consistent. Allowing session or server
    // variables calls for one of the two forms, the forms exclude each other, either form needs a
    // prefix, and a prefix without a form is refused.
    const bool prefixForm = (m_flags & FL_VAR_PREFIX) != 0;
    const bool fullNameForm = (m_flags & FL_VAR_FULL_NAME) != 0;
    if ((m_flags & (FL_SESSION_VAR | FL_SERVER_VAR)) && !prefixForm && !fullNameForm)
        return plgelem::refuse(context, MSG_VARIABLE_FORM_MISSING, b.name.c_str());
    if (prefixForm && fullNameForm)
        return plgelem::refuse(context, MSG_BOTH_VARIABLE_FORMS, u"ISVARPREFIXALLOWED",
                               u"ISVARFULLNAMEALLOWED");
    if ((prefixForm || fullNameForm) && b.varPrefix.isEmpty())
        return plgelem::refuse(context, MSG_VARIABLE_PREFIX_MISSING, u"ISVARPREFIXALLOWED",
                               u"ISVARFULLNAMEALLOWED", u"VARIABLEPREFIX");
    if (!prefixForm && !fullNameForm && !b.varPrefix.isEmpty())
        return plgelem::refuse(context, TOBJATTRPLG_MSG_PREFIX_NOT_ALLOWED, b.varPrefix.c_str(),
                               b.name.c_str());

    // A group without a policy is accepted, but a policy without a group is not. For parents other
    // than session extensions both are still 0 here, so the check passes.
    if (groupPolicy != 0 && !groupGiven)
        return plgelem::refuse(context, MSG_POLICY_WITHOUT_GROUP, b.name.c_str());
    // Group 3 with "ATMOSTONE" gives 0x20000 | 0x4 = 0x20004, which is the layout
    // exportPluginXMLNode takes apart.
    b.groupInfo = groupPolicy | groupBit;

    if (isExtension) {
        // The extension's type limits the level: 78 takes SOURCE (3) or DSQ (9), 79 only TARGET
        // (5) and 100 only TRANSFORMATION (17). Other extension types accept any level, including
        // none.
        const uint32_t extensionType = parent->getObjectType();
        bool fits = true;
        if (extensionType == 78)
            fits = b.refLevel == 3 || b.refLevel == 9;
        else if (extensionType == 79)
            fits = b.refLevel == 5;
        else if (extensionType == 100)
            fits = b.refLevel == 17;
        if (!fits)
            return plgelem::refuse(context, MSG_LEVEL_NOT_FOR_EXTENSION, b.name.c_str(),
                                   parent->getDispName().c_str());
        // New within the extension: its attribute chain holds neither the id nor the name.
        auto* extension = dynamic_cast<TRepSessionExtension*>(parent);
        // The chain is followed through getNext only. The new node must not be linked into it yet,
        // or it would meet its own id and be refused as a duplicate.
        for (const TRepObjectAttr* node = extension != nullptr ? extension->getAttributeRoot(0) : nullptr;
             node != nullptr; node = node->getNext()) {
            if (node->getAttrId() == b.attrId)
                return plgelem::refuse(context, MSG_DUPLICATE_ID, b.attrId, b.name.c_str());
            if (node->getAttrName().equalsIgnoreCase(b.name))
                return plgelem::refuse(context, MSG_DUPLICATE_NAME, b.name.c_str(), b.attrId);
        }
        return 1;
    }
    // Connection kinds answer the same two questions through their own lookups. A parent that is
    // neither an extension nor a connection kind gets no duplicate check.
    if (auto* kind = dynamic_cast<TRepCnxSubtype*>(parent)) {
        if (kind->hasAttributeId(b.attrId))
            return plgelem::refuse(context, MSG_DUPLICATE_ID, b.attrId, b.name.c_str());
        if (kind->hasAttributeName(b.name))
            return plgelem::refuse(context, MSG_DUPLICATE_NAME, b.name.c_str(), b.attrId);
    }
    return 1;
}

// Handles one child element. An allowed value is returned as an object; a category, which is only
// a bit in the body, and any other child give null.
TRepositObject* TRepObjectAttr::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    if (elementId == kElemAttributeCategory) {
        const QvUString text = context->getAttrValue(QvUString(u"TYPE"));
        int32_t bit = 0;
        // The bit is added to those already there, so several category elements add up and a
        // repeated one changes nothing. An unknown name is reported and leaves the categories as
        // they were.
        if (tobjattrplgCodeOf(kCategories, text, bit))
            setCategoryInfo(m_body->categories | static_cast<uint32_t>(bit));
        else
            plgelem::refuse(context, MSG_BAD_CATEGORY, m_body->name.c_str(), text.c_str());
        return nullptr;
    }
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    // Children of other kinds are still read before they are dropped here; the unique_ptr frees
    // them on return.
    if (elementId != kTobjattrplgElemMultiValueAttribute) return nullptr;
    if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepMultivaluedAttr)))) return nullptr;
    // The class check above must come before this cast. From release() on, the unique_ptr no
    // longer frees the entry, so it has to be handed to addMultiValue at once.
    auto* entry = static_cast<TRepMultivaluedAttr*>(child.release());
    addMultiValue(entry);
    return entry;
}

// Completes the node once its children are in, because the allowed values are not known while the
// attributes are read. It refuses values on an attribute that is not multi-valued and a
// multi-valued attribute without values, then turns the default from text into an index.
void TRepObjectAttr::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    const bool hasValues = m_multiValues != nullptr && !m_multiValues->isEmpty();
    if (m_body->attrType != REP_ATTR_MULTIVALUED) {
        if (hasValues) plgelem::refuse(context, MSG_VALUES_NOT_MULTIVALUED, m_body->name.c_str());
        return;
    }
    if (!hasValues) {
        plgelem::refuse(context, MSG_MULTIVALUED_WITHOUT_VALUES, m_body->name.c_str());
        return;
    }
    // The first entry that matches regardless of case wins: a default of "high" becomes "2" if the
    // entry "High" has index 2. The step must run only once per node, since a second run would
    // look for the text "2" among the values.
    for (const TRepMultivaluedAttr* entry : *m_multiValues)
        if (entry != nullptr && entry->getValue().equalsIgnoreCase(m_body->value)) {
            setValue(QvUString::format(u"%u", entry->getIndex()));
            return;
        }
    // Reached when no entry matches, which includes an empty default unless one of the values is
    // empty too. The default then keeps its text form.
    plgelem::refuse(context, MSG_DEFAULT_NOT_A_VALUE, m_body->value.c_str(), m_body->name.c_str());
}
