/*
 * Keeps the table of server variables, finds their names inside texts, and implements the object
 * that carries one variable's value for one server. The searches hold no state:
 * findValidTokenSyntax and isValidTokenSyntax both rest on containsValidTokenSyntax, which walks
 * the table until the row with number 0. The object archives its values through s_fields, while
 * its agent-cache key stays outside both the archive and the copied values. The comparison
 * operators of a lock-listing record stand at the end.
 */
#include "reposit/object/locvars.h"

#include <cstring>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/cache/trepcache.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TRepServerLocaleVar, TRepositObject, CLASSID_TRepServerLocaleVar)

using TV = TRepServerLocaleVar;

// Lookups compare the number and server type of a row, so its place is not an index. A name that
// begins another has to stand after the longer one, because the first match wins: a "$QVTemp"
// placed before "$QVTempDir" would hide it. The closing row has null texts and must stay last.
const RepositServerLocaleVariables g_localeVariables[16] = {
    {78, 41, TV::eRootDir, "$QVRootDir", "."},
    {78, 41, TV::eSessionLogDir, "$QVSessionLogDir", "$QVRootDir/SessLogs"},
    {78, 41, TV::eBadFileDir, "$QVBadFileDir", "$QVRootDir/BadFiles"},
    {78, 41, TV::eCacheDir, "$QVCacheDir", "$QVRootDir/Cache"},
    {78, 41, TV::eTargetFileDir, "$QVTargetFileDir", "$QVRootDir/TgtFiles"},
    {78, 41, TV::eSourceFileDir, "$QVSourceFileDir", "$QVRootDir/SrcFiles"},
    {78, 41, TV::eExtProcDir, "$QVExtProcDir", "$QVRootDir/ExtProc"},
    {86, 41, TV::eTempDir, "$QVTempDir", "$QVRootDir/Temp"},
    {97, 41, TV::eSuccessEmailUser, "$QVSuccessEmailUser", ""},
    {97, 41, TV::eFailureEmailUser, "$QVFailureEmailUser", ""},
    {97, 41, TV::eSessionLogCount, "$QVSessionLogCount", "0"},
    {97, 41, TV::eSessionErrorThreshold, "$QVSessionErrorThreshold", "0"},
    {111, 41, TV::eWorkflowLogDir, "$QVWorkflowLogDir", "$QVRootDir/WorkflowLogs"},
    {111, 41, TV::eWorkflowLogCount, "$QVWorkflowLogCount", "0"},
    {162, 41, TV::eLookupFileDir, "$QVLookupFileDir", "$QVRootDir/LkpFiles"},
    {78, 0, TV::eNone, nullptr, nullptr},
};

// The numbers are the archive tags, so a member must keep its own for existing archives to stay
// readable. The cache key and the cached mark are left out and do not travel.
const QvField<TRepServerLocaleVar> TRepServerLocaleVar::s_fields[] = {
    {0, &TRepServerLocaleVar::m_serverId},      {1, &TRepServerLocaleVar::m_varId},
    {2, &TRepServerLocaleVar::m_name},          {3, &TRepServerLocaleVar::m_value},
    {4, &TRepServerLocaleVar::m_isUserDefined}, {5, &TRepServerLocaleVar::m_reservedShort},
    {6, &TRepServerLocaleVar::m_serverType},
};

// ---- object ----

TRepServerLocaleVar::TRepServerLocaleVar(const TRepServerLocaleVar& other) : TRepositObject(other) {
    copyValues(other);
}

TRepServerLocaleVar& TRepServerLocaleVar::operator=(const TRepServerLocaleVar& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyValues(other);
        // Like a copy, the assigned object is a new value: the key and the cached mark it held
        // named what it was before.
        delete m_cacheId;
        // A null key lets setRepCacheId build a fresh one and keeps the destructor from deleting
        // the old one twice.
        m_cacheId = nullptr;
        m_raCached = 0;
    }
    return *this;
}

void TRepServerLocaleVar::copyValues(const TRepServerLocaleVar& other) {
    m_serverId = other.m_serverId;
    m_varId = other.m_varId;
    m_name = other.m_name;
    m_value = other.m_value;
    m_isUserDefined = other.m_isUserDefined;
    m_serverType = other.m_serverType;
    m_reservedShort = other.m_reservedShort;
}

TRepServerLocaleVar::~TRepServerLocaleVar() {
    delete m_cacheId;
}

void TRepServerLocaleVar::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepServerLocaleVar::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is not among the archived fields; without one in the reading context the
    // object keeps what it has.
    if (ar.getContext() && ar.getContext()->getRepBase()) m_repository = ar.getContext()->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

void TRepServerLocaleVar::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first key stays. A key built here takes the ids as they are now, so variable, server and
    // server type must be set before this call.
    if (m_cacheId) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId =
        id ? new TRepCacheId(*id) : new TRepCacheId(m_varId, 0, m_serverType, m_serverId, 1, 0, 0, nullptr);
    m_cacheId->setRepCache(cache);
}

int TRepServerLocaleVar::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& var = static_cast<const TRepServerLocaleVar&>(other);
    return m_serverId == var.m_serverId && m_varId == var.m_varId ? 1 : 0;
}

void TRepServerLocaleVar::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepServerLocaleVar)) &&
                  source != this))
        return;
    TRepositObject::bitwiseCopy(source);
    copyValues(static_cast<const TRepServerLocaleVar&>(*source));
}

// ---- token operations ----

int TRepServerLocaleVar::containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length,
                                                  uint32_t& number, uint32_t serverType) {
    length = 0;
    number = 0;
    // Without this test the subtraction below would wrap to a huge length. A start exactly at the
    // end leaves 0 characters and matches no row.
    if (start > text.length()) return 0;
    const size_t remaining = text.length() - start;
    for (const RepositServerLocaleVariables* row = g_localeVariables; row->cardinality != 0; ++row) {
        if (row->serverType != serverType) continue;
        const size_t nameLength = std::strlen(row->varName);
        if (remaining < nameLength) continue;
        // Just the beginning is compared, so "$QVRootDir/Cache" matches at 0 with length 10 and
        // number 1.
        if (qvUAStrnicmp(text.c_str() + start, row->varName, nameLength) != 0) continue;
        length = nameLength;
        number = row->cardinality;
        return 1;
    }
    return 0;
}

int TRepServerLocaleVar::isValidTokenSyntax(const QvUString& text, uint32_t& number, uint32_t serverType) {
    size_t length = 0;
    // For "$QVRootDir/Cache" the match covers 10 of 16 characters, so the text is refused and the
    // number cleared again.
    if (containsValidTokenSyntax(text, 0, length, number, serverType) && length == text.length()) return 1;
    number = 0;
    return 0;
}

int TRepServerLocaleVar::findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token,
                                              size_t& position, uint32_t& number, uint32_t serverType) {
    token.clear();
    position = 0;
    number = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    for (size_t i = start; i < text.length(); ++i) {
        size_t length = 0;
        if (containsValidTokenSyntax(text, i, length, number, serverType)) {
            // In "a/$qvtempdir/x" the match is at 2 with number 8, and the token keeps its lower
            // case. To find the next one, call again from position plus the token's length.
            token = text.subString(i, length);
            position = i;
            return 1;
        }
    }
    number = 0;
    return 0;
}

int TRepServerLocaleVar::getVariableName(uint32_t number, QvUString& name, uint32_t serverType) {
    name.clear();
    // Unlike the searches, this returns 0 for success and -1 for failure. Number 0 finds nothing,
    // as the loop ends at that row.
    for (const RepositServerLocaleVariables* row = g_localeVariables; row->cardinality != 0; ++row) {
        if (row->serverType == serverType && row->cardinality == number) {
            name = QvUString(row->varName);
            return 0;
        }
    }
    return -1;
}

// ---- TListLockInfo ----

bool TListLockInfo::operator==(const TListLockInfo& other) const {
    return m_number1 == other.m_number1 && m_number2 == other.m_number2 && m_number3 == other.m_number3 &&
           m_number4 == other.m_number4 && m_number5 == other.m_number5 &&
           m_text1.equalsIgnoreCase(other.m_text1) && m_text2.equalsIgnoreCase(other.m_text2) &&
           m_text3.equalsIgnoreCase(other.m_text3);
}

bool TListLockInfo::operator<(const TListLockInfo& other) const {
    const QvUString TListLockInfo::*order[] = {
        &TListLockInfo::m_text7, &TListLockInfo::m_text4, &TListLockInfo::m_text5, &TListLockInfo::m_text6,
        &TListLockInfo::m_text8, &TListLockInfo::m_text1, &TListLockInfo::m_text2, &TListLockInfo::m_text3,
    };
    // The first text that differs decides. Numbers take no part, so records that differ in
    // m_number1 alone tie here while operator== tells them apart.
    for (const auto member : order) {
        const int c = (this->*member).compareIgnoreCase(other.*member);
        if (c != 0) return c < 0;
    }
    return false;
}
