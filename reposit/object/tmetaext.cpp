/*
 * Holds one metadata extension, which is either a value attached to an object or a definition
 * inside a plug-in domain, and checks, archives, compares and converts it to and from XML. The
 * value is kept as text whatever its datatype, and validate decides whether that text fits. Value
 * import runs in two steps: constructUsing resolves vendor, domain and datatype, then onPostCreate
 * settles the name and validates. Plug-in import does its work in pluginReadElement, which ends
 * with validate and a search for duplicates. Setters report through setError, the importers
 * through the context or the log.
 */
#include "reposit/object/tmetaext.h"

#include <array>
#include <cstdlib>
#include <limits>

#include "reposit/object/objclassids.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepMMDMetaExt, TRepositObject, CLASSID_TRepMMDMetaExt)

const TObjConvert* TRepMMDMetaExt::s_pObjConvArray = nullptr;

// The error text, the display switch and the holder have no row, so this block does not carry
// them. Writing and reading share the table.
const QvField<TRepMMDMetaExt> TRepMMDMetaExt::s_fields[] = {
    {1, &TRepMMDMetaExt::m_name},        {2, &TRepMMDMetaExt::m_vendorId},
    {3, &TRepMMDMetaExt::m_domainId},    {4, &TRepMMDMetaExt::m_datatype},
    {5, &TRepMMDMetaExt::m_maxLength},   {6, &TRepMMDMetaExt::m_objectType},
    {7, &TRepMMDMetaExt::m_dbType},      {8, &TRepMMDMetaExt::m_templateId},
    {9, &TRepMMDMetaExt::m_description}, {10, &TRepMMDMetaExt::m_value},
    {11, &TRepMMDMetaExt::m_flags},      {12, &TRepMMDMetaExt::m_reserved},
    {13, &TRepMMDMetaExt::m_reuseMode},  {14, &TRepMMDMetaExt::m_valueChanged},
    {15, &TRepMMDMetaExt::m_isReusable},
};

namespace {

enum : int {
    MSG_BAD_NAME = 51071,
    TMETAEXT_MSG_BAD_NUMBER = 51073,
    MSG_TOO_LONG = 51074,
    MSG_BAD_BOOLEAN = 51080,
    MSG_TRUE_WORD = 51081,
    MSG_FALSE_WORD = 51082,
    MSG_NOT_TEXT = 51307,
    MSG_NOT_NUMBER = 51308,
    MSG_BAD_BOOLEAN_SET = 51309,
    MSG_NO_LENGTH = 51339,
    // XML export and import of values
    MSG_NO_VENDOR_EXPORT = 58095,
    MSG_NO_DOMAIN_EXPORT = 58096,
    MSG_NO_VENDOR_IMPORT = 58097,
    MSG_NO_DOMAIN_IMPORT = 58098,
    MSG_RENAMED = 58099,
    MSG_INVALID_VALUE = 58159,
    MSG_BAD_DATATYPE = 58012,
    // plug-in documents
    MSG_NO_OBJECT_TYPE_EXPORT = 58092,
    TMETAEXT_MSG_BAD_DBTYPE = 32016,
    TMETAEXT_MSG_BAD_TEMPLATE_ID = 32286,
    MSG_TEMPLATE_DBTYPE = 32287,
    MSG_TEMPLATE_OBJECT_TYPE = 32288,
    MSG_UNKNOWN_OBJECT_TYPE = 58011,
    MSG_BAD_DEFAULT = 58043,
    MSG_DUPLICATE_DEFINITION = 58044,
    MSG_BAD_MAXLENGTH = 58123,
    MSG_MAXLENGTH_RANGE = 58124,
    MSG_NEEDS_DBTYPE = 58128,
    MSG_DBTYPE_NOT_ALLOWED = 58129,
};

// The maker's own vendor name in documents, and the words written when a name is not found.
constexpr const QvUChar* kMakerVendorName = u"VEXMORIANT";
constexpr const QvUChar* kUnknownVendorName = u"UNKOWN";
constexpr const QvUChar* kUnknownDomainName = u"UNKNOWN";
constexpr int kTmetaextRenameDatumId = 43;  // the "METADATAEXTENSION" element id
constexpr uint32_t kTmetaextTemplateObjectType = 97;
constexpr uint32_t kTmetaextSourceObjectType = 1;
constexpr uint32_t kTmetaextTargetObjectType = 2;
constexpr int kTmetaextPluginNameCharSet = 0;

// Short "OBJECTTYPE" words of plug-in documents and the type names they stand for.
struct ObjectTypeWord {
    const QvUChar* word;
    const QvUChar* typeName;
};
// A word that is not listed is looked up as a type name just as the document gives it.
constexpr ObjectTypeWord kObjectTypeWords[] = {
    {u"Source", u"Source Definition"},
    {u"Target", u"Target Definition"},
    {u"APPLICATIONDSQ", u"Application Source Qualifier"},
    {u"MULTIGROUPDSQ", u"App Multi-Group Source Qualifier"},
};

// Flag bits and their attribute names, in the order documents carry them.
struct TmetaextFlagAttribute {
    uint32_t bit;
    const QvUChar* name;
};
// Both exports write their flags from this table and the plug-in reader recognises them by it, so
// a new row reaches the three places at once.
constexpr TmetaextFlagAttribute kTmetaextFlagAttributes[] = {
    {TRepMMDMetaExt::FL_SHARE_READ, u"ISSHAREREAD"},
    {TRepMMDMetaExt::FL_SHARE_WRITE, u"ISSHAREWRITE"},
    {TRepMMDMetaExt::FL_CLIENT_VISIBLE, u"ISCLIENTVISIBLE"},
    {TRepMMDMetaExt::FL_CLIENT_EDITABLE, u"ISCLIENTEDITABLE"},
};

QvUString tmetaextMsgText(int number) {
    return qvGetMsg(number);
}

// Decimal digits with an optional leading "+" that fit in 32 bits; the empty text reads as 0.
bool parseUInt32(const QvUString& text, uint32_t& out) {
    // The validator has to run first: the loop subtracts u'0' from each character except a plus,
    // which gives a digit only if nothing else is present.
    if (!TPluginValidator::isValidUInt(text.c_str())) return false;
    uint64_t n = 0;
    for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] == u'+') continue;
        n = n * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Testing after each digit keeps n below 2^32 before the next multiplication, so the
        // 64-bit sum cannot overflow. "4294967295" passes, while "4294967296" fails at its last
        // digit and leaves out untouched.
        if (n > std::numeric_limits<uint32_t>::max()) return false;
    }
    out = static_cast<uint32_t>(n);
    return true;
}

// The vendor name of the first registered plug-in of that vendor; found tells whether there is one.
void pluginVendorName(const RWTPtrOrderedVector<TRepPlugin>* plugins, uint32_t vendorId, QvUString& name,
                      bool& found) {
    // The name is written only on success, so the caller must look at found and not at the text.
    found = false;
    if (plugins == nullptr) return;
    for (const TRepPlugin* plugin : *plugins) {
        if (plugin != nullptr && plugin->getVendorId() == vendorId) {
            name = plugin->getVendorName();
            found = true;
            return;
        }
    }
}

// The vendor id of the first registered plug-in whose vendor name is name (ignoring case).
void pluginVendorId(const RWTPtrOrderedVector<TRepPlugin>* plugins, const QvUString& name, uint32_t& vendorId,
                    bool& found) {
    // As with the name look-up, vendorId keeps its old value when no plug-in matches.
    found = false;
    if (plugins == nullptr) return;
    for (const TRepPlugin* plugin : *plugins) {
        if (plugin != nullptr && plugin->getVendorName().equalsIgnoreCase(name)) {
            vendorId = plugin->getVendorId();
            found = true;
            return;
        }
    }
}

constexpr uint32_t kTmetaextNameKind = 82;  // names bound to no database type

// Mixed-case names by datatype code; the readers compare the upper-case words ignoring case.
constexpr std::array<const QvUChar*, 5> kDatatypeNames = {u"None", u"Numeric", u"String", u"Boolean", u"XML"};
// The index is the datatype code, so both arrays must keep the order of the DT_ constants. The
// first entry is null and must not be compared, which is why getDatatypeByName starts at 1.
constexpr std::array<const QvUChar*, 5> kDatatypeWords = {nullptr, u"NUMERIC", u"STRING", u"BOOLEAN", u"XML"};

// The number a value text stands for, when it is exactly the canonical decimal form of a 32-bit
// integer; a leading plus is allowed and kept by the caller.
bool isCanonicalInt32(const QvUString& text) {
    // The first character is read before the test for emptiness; validate calls this only with a
    // text that is not empty. A lone "+" becomes empty here and is refused.
    QvUString digits = text;
    if (digits[0] == u'+') digits.remove(0, 1);
    if (digits.isEmpty() || !isIntegerText(digits.c_str())) return false;
    // Saturate instead of wrapping: a number outside 32 bits can never match its decimal form.
    long long n = 0;
    const bool negative = digits[0] == u'-';
    for (size_t i = negative ? 1 : 0; i < digits.length(); ++i) {
        const QvUChar c = digits[i];
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
        // Ends the loop before n can overflow. "99999999999" stops after ten digits with
        // 9999999999, which the range test below then refuses.
        if (n > 1LL << 32) break;
    }
    if (negative) n = -n;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
    // Writing the number again catches spellings with the right value but the wrong form: "007"
    // comes back as "7" and "-0" as "0", so both are refused.
    return digits == QvUString::format(u"%d", static_cast<int>(n));
}

// Import switches off the immediate error display of the values it creates.
TXmlKindOps metaExtOps() {
    TXmlKindOps ops;
    // The cast relies on the registration below, which ties these operations to this class.
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TRepMMDMetaExt*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}
// The constructor of this object does the registering during static initialization, so nothing in
// this code has to call it.
const QvXmlKindOpsRegistration s_metaExtOps(QV_RUNTIME_CLASS(TRepMMDMetaExt), metaExtOps());

}  // namespace

TRepMMDMetaExt::TRepMMDMetaExt() {
    m_curObjVersion = 1;
    // The reset covers the members that describe the extension. Error text and display switch are
    // outside it and are set here, so a later reset does not change whether errors are shown.
    reset();
    m_errorText.clear();
    m_displayErrors = 1;
}

void TRepMMDMetaExt::reset() {
    m_name.clear();
    m_vendorId = 0;
    m_domainId = 0;
    m_datatype = DT_NONE;
    m_maxLength = 0;
    m_objectType = 0;
    // Here -1 stands for all database types, since 0 can be read from a document as a number. For
    // m_objectType it is 0 that stands for all.
    m_dbType = -1;
    m_templateId = 0;
    m_description.clear();
    m_value.clear();
    m_flags = 0;
    m_reserved = 0;
    m_reuseMode = 0;
    m_valueChanged = 0;
    m_isReusable = 0;
}

void TRepMMDMetaExt::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepMMDMetaExt::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    // Without a repository in the archive's context, the one already set is kept.
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        m_repository = ar.getContext()->getRepBase();
}

// Object type 0 and database type -1 match any value, so equality is not transitive. A definition
// for all types equals one for type 1 and one for type 2, although those two differ from each
// other. Do not build a hash or a grouping on it.
int TRepMMDMetaExt::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepMMDMetaExt&>(other);
    if (m_vendorId != o.m_vendorId || m_domainId != o.m_domainId) return 0;
    if (m_objectType != o.m_objectType && m_objectType != 0 && o.m_objectType != 0) return 0;
    if (m_dbType != o.m_dbType && m_dbType != -1 && o.m_dbType != -1) return 0;
    return m_name.equalsIgnoreCase(o.m_name);
}

// Orders by name alone. Two extensions of the same name from different vendors are neither less
// nor equal, so a search by order must still compare with operator==.
int TRepMMDMetaExt::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_name.compareIgnoreCase(static_cast<const TRepMMDMetaExt&>(other).m_name) < 0 ? 1 : 0;
}

void TRepMMDMetaExt::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr)) return;
    // The class must be tested before the cast below, which trusts it.
    if (!QVASSERT(source->IsInstanceOf(GetRuntimeClass()))) return;
    if (!QVASSERT(source != this)) return;
    *this = *static_cast<const TRepMMDMetaExt*>(source);  // the base keeps this object's SDK wrapper
}

int TRepMMDMetaExt::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    // The table is null at this level, so a caller must go by the count and not read the first
    // entry.
    count = 0;
    return 0;
}

// ---- validation ----

int TRepMMDMetaExt::validate(QvUString& err, uint32_t& code) {
    // The check also normalises the object: it strips the name and a numeric value and makes a
    // boolean value lower case, even if it then fails. The result is 0, or -1 with err and code
    // filled in. Of several errors only the first is reported, the name coming before the value.
    err.clear();
    code = 0;
    m_name.strip();
    // The blanks are taken out of a copy, so a name may contain them: "Sales Region" is checked as
    // "SalesRegion" but stays as written.
    QvUString compact = m_name;
    compact.replaceAll(u" ", u"");
    QvUString reason;
    if (!checkGeneralName(compact, kTmetaextNameKind, reason, -1, m_repository, 0)) {
        err = qvGetMsg(MSG_BAD_NAME) + reason;
        code = VC_NAME;
        return -1;
    }
    switch (m_datatype) {
        case DT_NUMERIC:
            m_value.strip();
            // An empty number counts as no value and passes. "+5" passes too and keeps its plus.
            if (m_value.isEmpty() || isCanonicalInt32(m_value)) return 0;
            err = QvUString::format(qvGetMsg(TMETAEXT_MSG_BAD_NUMBER).c_str(), m_value.c_str(),
                                    u"-2147483648", u"2147483647");
            code = VC_VALUE;
            return -1;
        case DT_STRING:
        case DT_XML:
            // These datatypes need a maximum length above 0 even when the value is empty. With
            // maximum 10, a value of 12 characters is too long. With maximum 0, an empty value
            // gets the message for a missing length, and any other value the one for too long.
            if (m_value.length() > m_maxLength || m_maxLength == 0) {
                const int msg = m_value.length() > m_maxLength ? MSG_TOO_LONG : MSG_NO_LENGTH;
                err = QvUString::format(qvGetMsg(msg).c_str(), static_cast<int>(m_value.length()),
                                        static_cast<int>(m_maxLength));
                code = VC_LENGTH;
                return -1;
            }
            return 0;
        case DT_BOOLEAN:
            m_value.makeLower();
            // The value as the library stores and exports it ("1", "0"), as iSetValue takes it, or
            // in this catalogue's words: a document means the same whatever the reader's texts.
            if (!m_value.isEmpty() && m_value != u"1" && m_value != u"0" && m_value != u"true" &&
                m_value != u"false" && !m_value.equalsIgnoreCase(qvGetMsg(MSG_TRUE_WORD)) &&
                !m_value.equalsIgnoreCase(qvGetMsg(MSG_FALSE_WORD))) {
                err = QvUString::format(qvGetMsg(MSG_BAD_BOOLEAN).c_str(), m_value.c_str());
                code = VC_VALUE;
                return -1;
            }
            return 0;
        // Without a known datatype only the name has been checked. This is how a value whose
        // domain was not found during import gets through.
        default:
            return 0;
    }
}

// ---- value access ----

int TRepMMDMetaExt::iSetValue(const QvUString& text) {
    // A refused text leaves the value as it was and the holder unmarked. Length is not looked at
    // here; validate does that.
    switch (m_datatype) {
        case DT_BOOLEAN:
            if (!text.equalsIgnoreCase(u"TRUE") && !text.equalsIgnoreCase(u"FALSE")) {
                setError(QvUString::format(qvGetMsg(MSG_BAD_BOOLEAN_SET).c_str(), text.c_str()));
                return -1;
            }
            // Stored as "1" or "0", the form that iGetValue compares with and the exports write.
            m_value = text.equalsIgnoreCase(u"TRUE") ? u"1" : u"0";
            break;
        case DT_NUMERIC:
            // Numbers go in through iSetValueInt.
            setError(QvUString::format(qvGetMsg(MSG_NOT_TEXT).c_str(), m_name.c_str()));
            return -1;
        default:
            m_value = text;
            break;
    }
    markHolderChanged();
    return 0;
}

int TRepMMDMetaExt::iSetValueInt(int32_t n) {
    if (m_datatype != DT_NUMERIC) {
        setError(QvUString::format(qvGetMsg(MSG_NOT_NUMBER).c_str(), m_name.c_str()));
        return -1;
    }
    // This format gives the canonical decimal form, so a number set here passes isCanonicalInt32
    // in validate.
    m_value = QvUString::format(u"%d", static_cast<int>(n));
    markHolderChanged();
    return 0;
}

void TRepMMDMetaExt::markHolderChanged() {
    // The value is saved with the object that holds it, or not at all.
    if (m_holder.object != nullptr) m_holder.object->setModified(1);
}

int TRepMMDMetaExt::iGetValue(QvUString& out, uint32_t access) {
    // Booleans are answered before the access checks, so they come out as text for any kind of
    // access: "1" gives "TRUE", while "0" or an empty value gives "FALSE".
    if (m_datatype == DT_BOOLEAN) {
        out = m_value.equalsIgnoreCase(u"1") ? u"TRUE" : u"FALSE";
        return 0;
    }
    // The two refusals leave out untouched. An access other than AC_TEXT and AC_INTEGER returns
    // the stored text of any datatype.
    if (access == AC_TEXT && m_datatype == DT_NUMERIC) {
        setError(QvUString::format(qvGetMsg(MSG_NOT_TEXT).c_str(), m_name.c_str()));
        return -1;
    }
    if (access == AC_INTEGER && m_datatype != DT_NUMERIC) {
        setError(QvUString::format(qvGetMsg(MSG_NOT_NUMBER).c_str(), m_name.c_str()));
        return -1;
    }
    out = m_value;
    return 0;
}

// ---- errors ----

void TRepMMDMetaExt::setError(int msgNumber) {
    setError(qvGetMsg(msgNumber));
}

void TRepMMDMetaExt::setError(const QvUString& text) {
    // The text is kept even when display is off, so an importer that has switched the display off
    // loses only the message box and not the reason.
    m_errorText = text;
    if (m_displayErrors) displayError(m_errorText);
}

void TRepMMDMetaExt::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    // The text travels as an address inside an integer argument, so it must stay alive until the
    // call returns.
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- datatypes and reuse ----

QvUString TRepMMDMetaExt::getDatatypeName(uint32_t datatype) {
    // A code outside the table gives an empty text instead of reading past its end.
    return datatype < kDatatypeNames.size() ? QvUString(kDatatypeNames[datatype]) : QvUString();
}

uint32_t TRepMMDMetaExt::getDatatypeByName(const QvUString& name) {
    for (uint32_t code = 1; code < kDatatypeWords.size(); ++code)
        if (name.equalsIgnoreCase(kDatatypeWords[code])) return code;
    // "None" and unknown words end here alike, and the readers refuse both.
    return DT_NONE;
}

// Ties the value to a definition, or cuts the tie when mode is 0. The value itself is not taken
// from the definition; it is only compared with the definition's value.
int TRepMMDMetaExt::setReusable(const TRepMMDMetaExt* def, int32_t mode) {
    if (mode == 0) {
        m_reuseMode = 0;
        m_isReusable = 0;
        m_valueChanged = 0;
        // Assigned and not added, so flags taken over earlier from a definition are gone. The
        // object type, database type and template id stay as they were.
        m_flags = FL_USER_DEFINED;
        return 0;
    }
    if (!QVASSERT(def != nullptr)) return 0;
    m_dbType = def->m_dbType;
    m_objectType = def->m_objectType;
    m_templateId = def->m_templateId;
    m_flags = def->m_flags;
    m_reuseMode = mode;
    m_isReusable = 1;
    // Raises the mark when the value differs. An equal value does not lower a mark that is already
    // there.
    if (!m_value.equalsIgnoreCase(def->m_value)) m_valueChanged = 1;
    return 0;
}

// ---- XML export and import of values ----

int TRepMMDMetaExt::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    TRepositoryBase* repository = context.getReposit();
    if (!QVASSERT(repository != nullptr)) return -1;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;

    // Every look-up runs before the element is added, so that a failed export leaves nothing.
    QvUString vendorName;
    // The maker's id is settled before the registered plug-ins are searched, so it needs no
    // plug-in of its own.
    if (m_vendorId == kMakerVendorId) {
        vendorName = kMakerVendorName;
    } else {
        RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
        if (repository->getAllMMDPlugins(plugins) != 0) return -1;
        bool found = false;
        pluginVendorName(plugins, m_vendorId, vendorName, found);
        if (!found) {
            // An unknown vendor does not stop the export: the message goes to the context and a
            // substitute word is written. Only a failed look-up, with a result other than 0,
            // returns -1.
            context << QvUString::format(tmetaextMsgText(MSG_NO_VENDOR_EXPORT).c_str(), m_name.c_str());
            vendorName = kUnknownVendorName;
        }
    }
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    if (repository->getAllMMDDomains(domains, 0) != 0) return -1;
    QvUString domainName;
    bool domainFound = false;
    if (domains != nullptr) {
        for (const TRepMMDMxtnDomain* domain : *domains) {
            // Vendor and domain id are compared together, because the same domain id may occur
            // under two vendors.
            if (domain->getVendorId() == m_vendorId && domain->getDomainId() == m_domainId) {
                domainName = domain->getName();
                domainFound = true;
                break;
            }
        }
    }
    if (!domainFound) {
        context << QvUString::format(tmetaextMsgText(MSG_NO_DOMAIN_EXPORT).c_str(), m_name.c_str());
        domainName = kUnknownDomainName;
    }

    TXMLNode child = parent->addChild(TElement(QvUString(u"METADATAEXTENSION"), nullptr));
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(QvUString(u"NAME"), m_name);
    child.setAttribute(QvUString(u"VENDORNAME"), vendorName);
    child.setAttribute(QvUString(u"DOMAINNAME"), domainName);
    QvUString datatype = getDatatypeName(m_datatype);
    // Code 2 gives "String" and is written as "STRING", the spelling in kDatatypeWords.
    datatype.makeUpper();
    child.setAttribute(QvUString(u"DATATYPE"), datatype);
    child.setULAttribute(QvUString(u"MAXLENGTH"), m_maxLength);
    child.setAttribute(QvUString(u"VALUE"), m_value);
    child.setAttribute(QvUString(u"DESCRIPTION"), m_description);
    for (const TmetaextFlagAttribute& flag : kTmetaextFlagAttributes)
        child.setBoolAttribute(QvUString(flag.name), (m_flags & flag.bit) != 0 ? 1 : 0);
    // Only the lowest bit decides, so a stored 2 would be written as not reusable.
    child.setBoolAttribute(QvUString(u"ISREUSABLE"), (m_isReusable & 1) != 0 ? 1 : 0);
    return 0;
}

int TRepMMDMetaExt::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return 0;

    // Attributes can come in any order, but a domain can only be found once the vendor id is
    // known. These texts are therefore collected first and resolved after the loop.
    QvUString datatypeText;
    QvUString vendorName;
    QvUString domainName;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        const TXMLAttribute* attribute = context->getAttribute(i);
        if (attribute == nullptr) continue;
        const QvUString& name = attribute->getName();
        if (name == u"NAME") {
            m_name = attribute->getValue();
        } else if (name == u"DESCRIPTION") {
            m_description = attribute->getValue();
        } else if (name == u"VALUE") {
            m_value = attribute->getValue();
        } else if (name == u"MAXLENGTH") {
            m_maxLength = readUnsignedAttribute(context, TXmlImpAttribute(attribute), m_maxLength);
        } else if (name == u"DATATYPE") {
            datatypeText = attribute->getValue();
        } else if (name == u"VENDORNAME") {
            vendorName = attribute->getValue();
        } else if (name == u"DOMAINNAME") {
            domainName = attribute->getValue();
        }
    }

    if (vendorName.equalsIgnoreCase(kMakerVendorName)) {
        m_vendorId = kMakerVendorId;
    } else {
        RWTPtrOrderedVector<TRepPlugin>* plugins = nullptr;
        if (m_repository->getAllMMDPlugins(plugins) != 0) return 0;
        bool found = false;
        pluginVendorId(plugins, vendorName, m_vendorId, found);
        // An unknown vendor ends the import of this value with an error, unlike an unknown domain
        // below, which is a warning with result 1.
        if (!found) {
            context->reportError(QvUString::format(tmetaextMsgText(MSG_NO_VENDOR_IMPORT).c_str(),
                                                   vendorName.c_str(), m_name.c_str()),
                                 1);
            context->setError(1);
            return 0;
        }
    }

    RWTPtrOrderedVector<TRepMMDMxtnDomain>* domains = nullptr;
    if (m_repository->getAllMMDDomains(domains, 0) != 0) return 0;
    const TRepMMDMxtnDomain* domain = nullptr;
    if (domains != nullptr) {
        for (const TRepMMDMxtnDomain* d : *domains) {
            // Only the domains of the vendor found above count, so two vendors may use the same
            // domain name.
            if (d->getVendorId() == m_vendorId && d->getName().equalsIgnoreCase(domainName)) {
                domain = d;
                break;
            }
        }
    }
    if (domain == nullptr) {
        // The value stays without domain and datatype; the owner drops it with its own warning,
        // which names this domain.
        m_importedDomainName = domainName;
        context->reportWarning(QvUString::format(tmetaextMsgText(MSG_NO_DOMAIN_IMPORT).c_str(),
                                                 domainName.c_str(), m_name.c_str()),
                               1);
        return 1;
    }
    m_domainId = domain->getDomainId();
    const uint32_t datatype = getDatatypeByName(datatypeText);
    if (datatype == DT_NONE) {
        context->reportError(QvUString::format(tmetaextMsgText(MSG_BAD_DATATYPE).c_str(),
                                               datatypeText.c_str(), m_name.c_str()),
                             1);
        context->setError(1);
        return 0;
    }
    m_datatype = datatype;
    // Sets exactly this one flag. The share and client attributes that the export writes are not
    // read by this method.
    if (isUserDefined()) m_flags = FL_USER_DEFINED;
    return 1;
}

void TRepMMDMetaExt::onPostCreate(int, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // The owner must be the context's current object by now, since it supplies the unique name and
    // the names used in the messages.
    auto* owner = dynamic_cast<TExtensibleObject*>(context->getCurrentObject());
    if (!QVASSERT(owner != nullptr)) return;
    if (const TXmlImpStoreDataList* data = context->retrieveData(this)) {
        for (const TXmlImpStoreData* datum : *data) {
            // Other data stored for this value is passed over; a datum with this id asks for a new
            // name.
            if (datum->getId() != kTmetaextRenameDatumId) continue;
            const QvUString newName = owner->makeExtensionNameUnique(m_name);
            context->reportWarning(QvUString::format(tmetaextMsgText(MSG_RENAMED).c_str(), m_name.c_str(),
                                                     owner->getObjectTypeName().c_str(),
                                                     owner->getDispName().c_str(), newName.c_str()),
                                   1);
            // The new name is set before validate runs below, so it is checked like any other. The
            // warning above still had to show the old one.
            m_name = newName;
        }
    }
    QvUString reason;
    uint32_t code = 0;
    if (validate(reason, code) == -1) {
        context->reportError(
            QvUString::format(tmetaextMsgText(MSG_INVALID_VALUE).c_str(), m_name.c_str(),
                              owner->getObjectTypeName().c_str(), owner->getDispName().c_str()),
            1);
        context->setError(1);
    }
}

// ---- plug-in documents ----

int TRepMMDMetaExt::exportPluginXMLNode(TXMLNode* parent, TXMLNode*, TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    m_repository = context->getReposit();
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;

    // The type name is looked up first, so that a failed export adds nothing.
    QvUString objectType(u"ALL");
    if (m_objectType != 0) {
        const TRepObjectType* type = m_repository->getObjectType(static_cast<unsigned>(m_objectType));
        if (type == nullptr) {
            *context << QvUString::format(tmetaextMsgText(MSG_NO_OBJECT_TYPE_EXPORT).c_str(), u"MEDEFINITION",
                                          m_name.c_str());
            return -1;
        }
        objectType = type->getObjectName();
        objectType.makeUpper();
    }

    TXMLNode child = parent->addChild(TElement(QvUString(u"MEDEFINITION"), nullptr));
    child.setAttribute(QvUString(u"NAME"), m_name);
    QvUString datatype = getDatatypeName(m_datatype);
    datatype.makeUpper();
    child.setAttribute(QvUString(u"DATATYPE"), datatype);
    child.setULAttribute(QvUString(u"MAXLENGTH"), m_maxLength);
    child.setAttribute(QvUString(u"DBTYPE"), QvUString::format(u"%d", static_cast<int>(m_dbType)));
    child.setAttribute(QvUString(u"OBJECTTYPE"), objectType);
    child.setAttribute(QvUString(u"DEFAULTVALUE"), m_value);
    child.setAttribute(QvUString(u"DESCRIPTION"), m_description);
    for (const TmetaextFlagAttribute& flag : kTmetaextFlagAttributes)
        child.setBoolAttribute(QvUString(flag.name), (m_flags & flag.bit) != 0 ? 1 : 0);
    // Written back so that a definition tied to a template survives export and import.
    if (m_templateId != 0) child.setULAttribute(QvUString(u"TEMPLATEID"), m_templateId);
    return 0;
}

int TRepMMDMetaExt::pluginReadElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                      const TRepMMDMxtnDomain* domain, zostream* log) {
    // Works in two stages: the loop stores the attributes and refuses malformed ones, then the
    // checks that need several attributes together follow. The result is 1, or 0 at the first
    // refusal. Members set before a refusal keep their values, so a definition that got 0 should
    // be dropped and not read again.
    m_repository = repository;
    if (!QVASSERT(repository != nullptr)) return 0;

    QvUString datatypeText;
    QvUString dbTypeText;
    QvUString maxLengthText;
    QvUString templateText;
    QvUString objectTypeName;
    bool hasDbType = false;
    if (attributes != nullptr) {
        for (const TXMLAttribute* attribute : *attributes) {
            const QvUString& name = attribute->getName();
            const QvUString& value = attribute->getValue();
            if (name == u"NAME") {
                m_name = value;
            } else if (name == u"DESCRIPTION") {
                m_description = value;
            } else if (name == u"DEFAULTVALUE") {
                m_value = value;
            } else if (name == u"DATATYPE") {
                datatypeText = value;
            } else if (name == u"DBTYPE") {
                dbTypeText = value;
                hasDbType = true;
                if (value.equalsIgnoreCase(u"ALL")) {
                    m_dbType = -1;
                } else {
                    uint32_t n = 0;
                    // Positive 32-bit numbers only, because the member is signed and -1 is taken
                    // for "ALL". "2147483648" fits parseUInt32 but is refused by the second test.
                    if (!parseUInt32(value, n) ||
                        n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
                        TXMLImpHelper::outputMsg(log, TMETAEXT_MSG_BAD_DBTYPE, value.c_str());
                        return 0;
                    }
                    m_dbType = static_cast<int32_t>(n);
                }
            } else if (name == u"MAXLENGTH") {
                maxLengthText = value;
                if (!parseUInt32(value, m_maxLength)) {
                    TXMLImpHelper::outputMsg(log, MSG_BAD_MAXLENGTH, value.c_str());
                    return 0;
                }
            } else if (name == u"OBJECTTYPE") {
                objectTypeName = value;
                for (const ObjectTypeWord& word : kObjectTypeWords)
                    if (value.equalsIgnoreCase(word.word)) objectTypeName = word.typeName;
                // Tested against the document's own word, since "ALL" names no object type that
                // could be looked up.
                if (value.equalsIgnoreCase(u"ALL")) {
                    m_objectType = 0;
                } else {
                    const TRepObjectType* type =
                        TXMLImpHelper::findWidgetTypeByName(repository, objectTypeName);
                    if (type == nullptr) {
                        TXMLImpHelper::outputMsg(log, MSG_UNKNOWN_OBJECT_TYPE, objectTypeName.c_str());
                        return 0;
                    }
                    m_objectType = type->getObjectType();
                }
            } else if (name == u"TEMPLATEID") {
                templateText = value;
                if (!parseUInt32(value, m_templateId)) {
                    TXMLImpHelper::outputMsg(log, TMETAEXT_MSG_BAD_TEMPLATE_ID, value.c_str());
                    return 0;
                }
            } else {
                // A flag attribute can only switch its bit on. An attribute with an unknown name
                // ends up here too and is ignored without a message.
                for (const TmetaextFlagAttribute& flag : kTmetaextFlagAttributes)
                    if (name == flag.name && TXmlImpAttribute(attribute).getBoolValue()) m_flags |= flag.bit;
            }
        }
    }

    // A template belongs to one object type and to no database type, so the definition must have
    // object type 97 and database type -1. This waits until after the loop because the three
    // attributes may come in any order.
    if (m_templateId != 0) {
        if (m_dbType != -1) {
            TXMLImpHelper::outputMsg(log, MSG_TEMPLATE_DBTYPE, m_name.c_str(), dbTypeText.c_str(),
                                     templateText.c_str());
            return 0;
        }
        if (m_objectType != kTmetaextTemplateObjectType) {
            TXMLImpHelper::outputMsg(log, MSG_TEMPLATE_OBJECT_TYPE, m_name.c_str(), templateText.c_str(),
                                     objectTypeName.c_str());
            return 0;
        }
    }
    // Keeps a definition without any flag apart from one whose flags were never set.
    if (m_flags == 0) m_flags = FL_NONE_GIVEN;

    TPluginValidator validator(repository);
    if (!validator.checkName(m_name, log, kTmetaextPluginNameCharSet)) return 0;

    // Object types 0, 1 and 2 must come with a DBTYPE, for which "ALL" will do. For any other type
    // a database type above 0 is refused.
    if (m_objectType != 0 && m_objectType != kTmetaextSourceObjectType &&
        m_objectType != kTmetaextTargetObjectType) {
        if (m_dbType > 0) {
            TXMLImpHelper::outputMsg(log, MSG_DBTYPE_NOT_ALLOWED, dbTypeText.c_str(), m_name.c_str(),
                                     objectTypeName.c_str());
            return 0;
        }
        // Turns a database type read as 0 into -1, so that the definition matches whatever the
        // database type is.
        m_dbType = -1;
    } else if (!hasDbType || dbTypeText.isEmpty()) {
        TXMLImpHelper::outputMsg(log, MSG_NEEDS_DBTYPE, m_name.c_str());
        return 0;
    }

    const uint32_t datatype = getDatatypeByName(datatypeText);
    if (datatype == DT_NONE) {
        TXMLImpHelper::outputMsg(log, MSG_BAD_DATATYPE, datatypeText.c_str(), m_name.c_str());
        return 0;
    }
    m_datatype = datatype;

    // A first sieve for the form only. A boolean default of "5" gets through here and is refused
    // by validate, which knows the permitted words.
    if ((datatype == DT_NUMERIC || datatype == DT_BOOLEAN) && !m_value.isEmpty() &&
        !TPluginValidator::isValidUInt(m_value.c_str())) {
        TXMLImpHelper::outputMsg(log, MSG_BAD_DEFAULT, m_value.c_str(), m_name.c_str());
        return 0;
    }
    if (datatype == DT_STRING || datatype == DT_XML) {
        // Goes back to the text because parseUInt32 was more lenient. "0100" is refused since 100
        // is written "100", and "3000000000" is refused because it exceeds the signed range. A
        // missing length passes here but stays 0, which validate refuses for these datatypes.
        QvUString stripped = maxLengthText;
        stripped.strip();
        const int64_t n = qvUToI64(stripped.c_str());
        const bool inRange =
            n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
        // The range is tested first, so the cast to int is reached only with a number that it
        // keeps unchanged.
        if (!stripped.isEmpty() && (!inRange || stripped != QvUString::format(u"%d", static_cast<int>(n)))) {
            TXMLImpHelper::outputMsg(log, MSG_MAXLENGTH_RANGE, maxLengthText.c_str(), m_name.c_str(),
                                     static_cast<int>(std::numeric_limits<int32_t>::max()));
            return 0;
        }
    }

    QvUString reason;
    uint32_t code = 0;
    if (validate(reason, code) == -1) {
        if (log != nullptr) {
            *log << reason;
            endl(*log);
        }
        return 0;
    }

    // The domain is needed only from here on, for the duplicate search.
    if (!QVASSERT(domain != nullptr)) return 0;
    RWTValOrderedVector<TRepMMDMetaExt*> defs;
    domain->getMetaExtDefList(defs, 0, -1, 0);
    for (const TRepMMDMetaExt* def : defs) {
        if (!def->m_name.equalsIgnoreCase(m_name)) continue;
        // A definition for all object types clashes with any of the same name in the domain. One
        // for a single type clashes with a namesake of that same type. The database type plays no
        // part.
        if (m_objectType == 0 || def->m_objectType == m_objectType) {
            TXMLImpHelper::outputMsg(log, MSG_DUPLICATE_DEFINITION, m_name.c_str(),
                                     domain->getName().c_str());
            return 0;
        }
    }
    return 1;
}

int TRepMMDMetaExt::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // A document may put the element outside a domain, or at its top where it has no owner.
    auto* domain = dynamic_cast<TRepMMDMxtnDomain*>(context->getParent());
    if (domain == nullptr) {
        context->setError(1);
        return 0;
    }
    const int result = pluginReadElement(context->getRepository(), context->getAttributes(), domain,
                                         context->getMessageStream());
    // The context's error follows the result, so the caller of this method can rely on either.
    if (result != 1) context->setError(1);
    return result;
}

// ---- comparison ----

namespace {

enum : int {
    MSG_CMP_YES = 22728,
    MSG_CMP_NO = 22729,
    MSG_CMP_DESCRIPTION = 22731,
    MSG_CMP_REUSABLE = 22763,
    MSG_CMP_DATATYPE = 22776,
    MSG_CMP_VALUE = 22777,
    MSG_CMP_MAX_LENGTH = 22778,
};
constexpr unsigned kCompareObjectType = 89;
// Fixes the length of both arrays that compareDiff walks side by side. A sixth line needs this
// number raised as well.
constexpr size_t kCompareLines = 5;

QvUString compareLine(int label, const QvUString& datum) {
    return qvGetMsg(label) + u": " + datum;
}

// The five lines one side of a comparison shows: datatype, value, maximum length (String and XML
// only, else empty), whether the value was taken from a definition, description.
std::array<QvUString, kCompareLines> compareLines(const TRepMMDMetaExt& e) {
    const uint32_t datatype = e.getDatatype();
    // Other datatypes get an empty line in the length's place instead of none. Line i therefore
    // means the same on both sides, even when a number is compared with a string.
    const bool hasLength = datatype == TRepMMDMetaExt::DT_STRING || datatype == TRepMMDMetaExt::DT_XML;
    return {compareLine(MSG_CMP_DATATYPE, TRepMMDMetaExt::getDatatypeName(datatype)),
            compareLine(MSG_CMP_VALUE, e.getValue()),
            hasLength ? compareLine(MSG_CMP_MAX_LENGTH,
                                    QvUString::format(u" %d", static_cast<int>(e.getMaxLength())))
                      : QvUString(),
            compareLine(MSG_CMP_REUSABLE, qvGetMsg(e.getReuseMode() != 0 ? MSG_CMP_YES : MSG_CMP_NO)),
            compareLine(MSG_CMP_DESCRIPTION, e.getDescription())};
}

}  // namespace

int TRepMMDMetaExt::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                unsigned char side, int) {
    // Stays null both when there is no other object and when it is of another class, and both
    // cases then take the one-sided path.
    const TRepMMDMetaExt* theirs = nullptr;
    if (other != nullptr) {
        theirs = dynamic_cast<const TRepMMDMetaExt*>(other);
        // Another kind of object cannot be shown beside an extension: this side stands alone.
        QVASSERT(theirs != nullptr);
    }
    const std::array<QvUString, kCompareLines> mine = compareLines(*this);
    auto* node = new TDiffNODE(m_name, side);
    node->setObjType(kCompareObjectType);
    // The node is handed to the results list before it is filled; the lines added below still
    // reach it through the same pointer.
    results.append(node);
    if (theirs == nullptr) {
        // With nothing to compare against, the lines are entered for the given side only.
        for (const QvUString& line : mine) node->setValues(line, side);
        return 0;
    }
    // Names that differ only in case count as the same and leave the label alone. "Region" against
    // "Area" is shown as "Region/Area".
    if (!theirs->m_name.isEmpty() && !theirs->m_name.equalsIgnoreCase(m_name))
        node->setLabel(m_name + u"/" + theirs->m_name);
    const std::array<QvUString, kCompareLines> lines = compareLines(*theirs);
    // The lines are paired by position, equal ones included; deciding what differs is not done
    // here.
    for (size_t i = 0; i < kCompareLines; ++i) node->setValues(mine[i], lines[i], TDiffNODE::BOTH);
    return 0;
}
