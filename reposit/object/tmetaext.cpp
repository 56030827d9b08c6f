#include "reposit/object/tmetaext.h"

#include <array>
#include <cstdlib>
#include <limits>

#include "reposit/object/objclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepMMDMetaExt, TRepositObject, CLASSID_TRepMMDMetaExt)

const TObjConvert* TRepMMDMetaExt::s_pObjConvArray = nullptr;

const QvField<TRepMMDMetaExt> TRepMMDMetaExt::s_fields[] = {
    {1, &TRepMMDMetaExt::m_name},         {2, &TRepMMDMetaExt::m_vendorId},
    {3, &TRepMMDMetaExt::m_domainId},     {4, &TRepMMDMetaExt::m_datatype},
    {5, &TRepMMDMetaExt::m_maxLength},    {6, &TRepMMDMetaExt::m_objectType},
    {7, &TRepMMDMetaExt::m_dbType},       {8, &TRepMMDMetaExt::m_templateId},
    {9, &TRepMMDMetaExt::m_description},  {10, &TRepMMDMetaExt::m_value},
    {11, &TRepMMDMetaExt::m_flags},       {12, &TRepMMDMetaExt::m_reserved},
    {13, &TRepMMDMetaExt::m_reuseMode},   {14, &TRepMMDMetaExt::m_valueChanged},
    {15, &TRepMMDMetaExt::m_isReusable},
};

namespace {

enum : int {
    MSG_BAD_NAME = 51071,
    MSG_BAD_NUMBER = 51073,
    MSG_TOO_LONG = 51074,
    MSG_BAD_BOOLEAN = 51080,
    MSG_TRUE_WORD = 51081,
    MSG_FALSE_WORD = 51082,
    MSG_NOT_TEXT = 51307,
    MSG_NOT_NUMBER = 51308,
    MSG_BAD_BOOLEAN_SET = 51309,
    MSG_NO_LENGTH = 51339,
};

constexpr uint32_t kNameKind = 82;  // names bound to no database type

// Mixed-case names by datatype code; the readers compare the upper-case words ignoring case.
constexpr std::array<const QvUChar*, 5> kDatatypeNames = {u"None", u"Numeric", u"String", u"Boolean", u"XML"};
constexpr std::array<const QvUChar*, 5> kDatatypeWords = {nullptr, u"NUMERIC", u"STRING", u"BOOLEAN", u"XML"};

// The number a value text stands for, when it is exactly the canonical decimal form of a 32-bit
// integer; a leading plus is allowed and kept by the caller.
bool isCanonicalInt32(const QvUString& text) {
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
        if (n > 1LL << 32) break;
    }
    if (negative) n = -n;
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
    return digits == QvUString::format(u"%d", static_cast<int>(n));
}

// Import switches off the immediate error display of the values it creates.
TXmlKindOps metaExtOps() {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TRepMMDMetaExt*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}
const QvXmlKindOpsRegistration s_metaExtOps(QV_RUNTIME_CLASS(TRepMMDMetaExt), metaExtOps());

}  // namespace

TRepMMDMetaExt::TRepMMDMetaExt() {
    m_curObjVersion = 1;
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
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        m_repository = ar.getContext()->getRepBase();
}

int TRepMMDMetaExt::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepMMDMetaExt&>(other);
    if (m_vendorId != o.m_vendorId || m_domainId != o.m_domainId) return 0;
    if (m_objectType != o.m_objectType && m_objectType != 0 && o.m_objectType != 0) return 0;
    if (m_dbType != o.m_dbType && m_dbType != -1 && o.m_dbType != -1) return 0;
    return m_name.equalsIgnoreCase(o.m_name);
}

int TRepMMDMetaExt::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_name.compareIgnoreCase(static_cast<const TRepMMDMetaExt&>(other).m_name) < 0 ? 1 : 0;
}

void TRepMMDMetaExt::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr)) return;
    if (!QVASSERT(source->IsInstanceOf(GetRuntimeClass()))) return;
    if (!QVASSERT(source != this)) return;
    *this = *static_cast<const TRepMMDMetaExt*>(source);  // the base keeps this object's SDK wrapper
}

int TRepMMDMetaExt::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// ---- validation ----

int TRepMMDMetaExt::validate(QvUString& err, uint32_t& code) {
    err.clear();
    code = 0;
    m_name.strip();
    QvUString compact = m_name;
    compact.replaceAll(u" ", u"");
    QvUString reason;
    if (!checkGeneralName(compact, kNameKind, reason, -1, m_repository, 0)) {
        err = qvGetMsg(MSG_BAD_NAME) + reason;
        code = VC_NAME;
        return -1;
    }
    switch (m_datatype) {
        case DT_NUMERIC:
            m_value.strip();
            if (m_value.isEmpty() || isCanonicalInt32(m_value)) return 0;
            err = QvUString::format(qvGetMsg(MSG_BAD_NUMBER).c_str(), m_value.c_str(), u"-2147483648",
                                    u"2147483647");
            code = VC_VALUE;
            return -1;
        case DT_STRING:
        case DT_XML:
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
            if (!m_value.isEmpty() && !m_value.equalsIgnoreCase(qvGetMsg(MSG_TRUE_WORD)) &&
                !m_value.equalsIgnoreCase(qvGetMsg(MSG_FALSE_WORD))) {
                err = QvUString::format(qvGetMsg(MSG_BAD_BOOLEAN).c_str(), m_value.c_str());
                code = VC_VALUE;
                return -1;
            }
            return 0;
        default:
            return 0;
    }
}

// ---- value access ----

int TRepMMDMetaExt::iSetValue(const QvUString& text) {
    switch (m_datatype) {
        case DT_BOOLEAN:
            if (!text.equalsIgnoreCase(u"TRUE") && !text.equalsIgnoreCase(u"FALSE")) {
                setError(QvUString::format(qvGetMsg(MSG_BAD_BOOLEAN_SET).c_str(), text.c_str()));
                return -1;
            }
            m_value = text.equalsIgnoreCase(u"TRUE") ? u"1" : u"0";
            return 0;
        case DT_NUMERIC:
            setError(QvUString::format(qvGetMsg(MSG_NOT_TEXT).c_str(), m_name.c_str()));
            return -1;
        default:
            m_value = text;
            return 0;
    }
}

int TRepMMDMetaExt::iSetValueInt(int32_t n) {
    if (m_datatype != DT_NUMERIC) {
        setError(QvUString::format(qvGetMsg(MSG_NOT_NUMBER).c_str(), m_name.c_str()));
        return -1;
    }
    m_value = QvUString::format(u"%d", static_cast<int>(n));
    return 0;
}

int TRepMMDMetaExt::iGetValue(QvUString& out, uint32_t access) {
    if (m_datatype == DT_BOOLEAN) {
        out = m_value.equalsIgnoreCase(u"1") ? u"TRUE" : u"FALSE";
        return 0;
    }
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
    m_errorText = text;
    if (m_displayErrors) displayError(m_errorText);
}

void TRepMMDMetaExt::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- datatypes and reuse ----

QvUString TRepMMDMetaExt::getDatatypeName(uint32_t datatype) {
    return datatype < kDatatypeNames.size() ? QvUString(kDatatypeNames[datatype]) : QvUString();
}

uint32_t TRepMMDMetaExt::getDatatypeByName(const QvUString& name) {
    for (uint32_t code = 1; code < kDatatypeWords.size(); ++code)
        if (name.equalsIgnoreCase(kDatatypeWords[code])) return code;
    return DT_NONE;
}

int TRepMMDMetaExt::setReusable(const TRepMMDMetaExt* def, int32_t mode) {
    if (mode == 0) {
        m_reuseMode = 0;
        m_isReusable = 0;
        m_valueChanged = 0;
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
    if (!m_value.equalsIgnoreCase(def->m_value)) m_valueChanged = 1;
    return 0;
}
