/*
 * Recognises variable tokens in text, moves mapping variables to and from XML, and archives the
 * variable records. Token matching has the same three layers in each class:
 * containsValidTokenSyntax tests one position, isValidTokenSyntax asks that the match cover the
 * whole text, and findValidTokenSyntax moves the position forward until one matches. All of them
 * end a name where qvIsVarNameChar says so. Export and constructUsing share one set of attribute
 * ids and have to agree on what each attribute means. Session names and values live in fixed
 * buffers that are filled through copyCut.
 */
#include "reposit/mappings/tmapvar.h"

#include <type_traits>

#include "reposit/cache/trepcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/mapclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlkinds.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TMapVariable, TRepositObject, CLASSID_TMapVariable)
QV_IMPLEMENT_SERIAL(TMapVariablePersistValue, TRepositObject, CLASSID_TMapVariablePersistValue)
QV_IMPLEMENT_SERIAL(TSessionVariable, TRepositObject, CLASSID_TSessionVariable)
QV_IMPLEMENT_SERIAL(TSessVariable, TRepositObject, CLASSID_TSessVariable)

namespace {

// Vocabulary ids of MAPPINGVARIABLE and its attributes.
enum : int { TMAPVAR_XE_MAPPINGVARIABLE = 40 };
enum : int {
    TMAPVAR_XA_AGGFUNCTION = 2,
    TMAPVAR_XA_DATATYPE = 34,
    TMAPVAR_XA_DEFAULTVALUE = 40,
    TMAPVAR_XA_DESCRIPTION = 45,
    TMAPVAR_XA_ISPARAM = 125,
    TMAPVAR_XA_NAME = 165,
    TMAPVAR_XA_PRECISION = 211,
    TMAPVAR_XA_SCALE = 253,
    TMAPVAR_XA_USERDEFINED = 349,
};

// The aggregation words of the element; any other value exports as "NONE".
struct AggWord {
    uint32_t aggregation;
    const QvUChar* word;
};
// Used by export alone. constructUsing compares the words itself, so a further aggregation needs a
// change in both places.
constexpr AggWord kAggWords[] = {
    {TMapVariable::AGG_COUNT, u"COUNT"},
    {TMapVariable::AGG_MAX, u"MAX"},
    {TMapVariable::AGG_MIN, u"MIN"},
};
constexpr const QvUChar* kAggNone = u"NONE";

// The session-variable vocabulary, in the order it is tried.
struct SessVarRow {
    const QvUChar* prefix;
    // Tested with a bitwise and against the caller's mask: a row takes part when the two share a
    // bit.
    uint32_t kind;
    // When true, at least one name character has to follow the prefix: "$InputFile1" is a token,
    // "$InputFile" alone is not. When false, the token ends with the prefix.
    bool nameFollows;
};
// The first row that matches wins. No prefix here begins another one; a row added with a prefix
// that does would have to stand after the longer one, or it would take its tokens.
constexpr SessVarRow kSessVarRows[] = {
    {u"$QVSessionLogFile", TSessionVariable::KIND_LOG_FILE, false},
    {u"$InputFile", TSessionVariable::KIND_INPUT_FILE, true},
    {u"$OutputFile", TSessionVariable::KIND_OUTPUT_FILE, true},
    {u"$BadFile", TSessionVariable::KIND_BAD_FILE, true},
    {u"$DBConnection", TSessionVariable::KIND_CONNECTION, true},
};

constexpr QvUChar kFullWidthLowLine = 0xFF3F;

// Past the name characters from pos.
size_t skipNameChars(const QvUString& text, size_t pos) {
    // Answers pos itself when no name character stands there, which is how the callers notice an
    // empty name. A pos at the end of the text is allowed.
    const size_t length = text.length();
    while (pos < length && qvIsVarNameChar(text[pos])) ++pos;
    return pos;
}

// Copies text into a buffer of room characters and a terminator, cutting what does not fit.
void copyCut(QvUChar* buffer, size_t room, const QvUString& text) {
    // The terminator lands at index room at the latest, so the buffer needs room + 1 elements.
    // With room 4, "abcdef" is stored as "abcd" with the 0 at index 4.
    const size_t n = text.length() < room ? text.length() : room;
    for (size_t i = 0; i < n; ++i) buffer[i] = text.c_str()[i];
    buffer[n] = 0;
}

// A fixed text buffer as a string field; what is read is cut to the buffer.
template <auto M>
struct BufferOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using A = typename qvfields_detail::Member<decltype(M)>::Value;
    // The array's size less the terminator, so that copyCut can fill the buffer to its last
    // element.
    static constexpr size_t kRoom = std::extent_v<A> - 1;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeString(tag, QvUString(obj.*M)); }
    static void read(QvArchive& ar, T& obj) {
        QvUString text;
        // Any result other than 0 leaves the buffer as it was.
        if (ar.readString(text) == 0) copyCut(obj.*M, kRoom, text);
    }
    static bool isEmpty(const T& obj) { return (obj.*M)[0] == 0; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> bufferField(short tag) {
    return {tag, &BufferOps<M>::ops, qvAlways};
}

QvUString tmapvarFormatMsg(int number, const QvUString& argument) {
    // The message text itself serves as the format, so a message used here must not ask for more
    // than the one string argument.
    return QvUString::format(qvGetMsg(number).c_str(), argument.c_str());
}

// What the XML import asks of a variable it creates.
TXmlKindOps mapVariableXmlOps() {
    TXmlKindOps ops;
    // The import knows its objects only by their base class; one that is not a mapping variable is
    // reported and left alone.
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        if (auto* variable = dynamic_cast<TMapVariable*>(o); QVASSERT(variable != nullptr))
            variable->enableErrorDisplay(enable);
    };
    return ops;
}
// The constructor registers the operations during static initialisation, so nothing else in this
// code has to call for it.
const QvXmlKindOpsRegistration s_tmapvarXmlOps(QV_RUNTIME_CLASS(TMapVariable), mapVariableXmlOps());

}  // namespace

int qvIsVarNameChar(QvUChar c) {
    // Digits count from the first character on, so "$$1" is a valid mapping variable token.
    // Changing this set moves the end of the tokens of all three variable classes.
    return qvUIsAlpha(c) || qvUIsAnyDigit(c) || c == u'_' || c == kFullWidthLowLine ? 1 : 0;
}

// ---- TMapVariable ----

const QvField<TMapVariable> TMapVariable::s_fields[] = {
    {0, &TMapVariable::m_mappingId},      {1, &TMapVariable::m_mappletMappingId},
    {2, &TMapVariable::m_mappletInstanceId}, {3, &TMapVariable::m_variableId},
    {4, &TMapVariable::m_name},           {5, &TMapVariable::m_description},
    {6, &TMapVariable::m_dataType},       {7, &TMapVariable::m_cDataType},
    {8, &TMapVariable::m_scale},          {9, &TMapVariable::m_precision},
    {10, &TMapVariable::m_aggregation},   {11, &TMapVariable::m_defaultValue},
    {12, &TMapVariable::m_isParameter},   {13, &TMapVariable::m_systemDefined},
    {14, &TMapVariable::m_state},         {15, &TMapVariable::m_firstText},
    {16, &TMapVariable::m_secondText},
};

// m_carried, m_error and m_errorDisplay are not in the field table, so this block does not carry
// them through the archive.
void TMapVariable::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMapVariable::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TMapVariable::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TMapVariable*>(&other);
    // Identity lies in the four ids alone: a variable that was renamed or given another default
    // still equals its earlier copy.
    return o != nullptr && o->m_mappingId == m_mappingId && o->m_mappletMappingId == m_mappletMappingId &&
                   o->m_mappletInstanceId == m_mappletInstanceId && o->m_variableId == m_variableId
               ? 1
               : 0;
}

// The error text and the display switch are left as they are.
void TMapVariable::reset() {
    m_mappingId = 0;
    m_mappletMappingId = 0;
    m_mappletInstanceId = 0;
    m_variableId = 0;
    m_name.clear();
    m_description.clear();
    m_dataType = 0;
    m_cDataType = 0;
    m_scale = 0;
    m_precision = 0;
    m_aggregation = AGG_NONE;
    m_defaultValue.clear();
    m_isParameter = 0;
    m_systemDefined = 0;
    m_state = 0;
    m_firstText.clear();
    m_secondText.clear();
    m_carried = 0;
}

void TMapVariable::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TMapVariable*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    // Saved because the assignment below overwrites every member: the copy keeps its own last
    // error and its own display switch.
    const QvUString error = m_error;
    const int32_t errorDisplay = m_errorDisplay;
    // The base assignment keeps this object's SDK wrapper.
    *this = *o;
    m_error = error;
    m_errorDisplay = errorDisplay;
}

// Matches "$$" and at least one name character at start, and gives the token's length, or 0 when
// there is none. In "a$$b1-" from 1, the name runs from index 3 up to 5, so the length is 4.
int TMapVariable::containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length) {
    length = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    // A token takes three characters at least. Leaving here when fewer remain also keeps the three
    // reads below inside the text.
    if (start + 2 >= text.length()) return 0;
    // A third "$" is refused at this position, but the next one may still match: "$$$A" holds no
    // token at 0 and "$$A" at 1.
    if (text[start] != u'$' || text[start + 1] != u'$' || text[start + 2] == u'$') return 0;
    const size_t end = skipNameChars(text, start + 2);
    if (end == start + 2) return 0;
    length = end - start;
    return 1;
}

int TMapVariable::isValidTokenSyntax(const QvUString& text) {
    size_t length = 0;
    // A match that stops early is not enough: "$$A-B" matches with length 3 out of 5 and is
    // refused.
    return containsValidTokenSyntax(text, 0, length) && length == text.length() ? 1 : 0;
}

int TMapVariable::findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position) {
    token.clear();
    position = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    // Moves on one character at a time, so in "x$$$A" position 1 fails and position 2 gives "$$A".
    // A caller that wants the next token starts again at position plus the token's length.
    for (size_t pos = start; pos < text.length(); ++pos) {
        size_t length = 0;
        if (containsValidTokenSyntax(text, pos, length)) {
            token = text.subString(pos, length);
            position = pos;
            return 1;
        }
    }
    // position is 0 here too, which is also a valid place for a token; only the return value tells
    // the two apart.
    return 0;
}

// Only judges the value, without storing it. The 64-bit argument lets negative and oversized input
// arrive unchanged, and clearing first means that an error found afterwards belongs to this call.
int TMapVariable::canChangePrecision(int64_t precision) {
    clearError();
    if (precision > static_cast<int64_t>(kMaxPrecision)) {
        QvUString text;
        text.sprint(qvGetMsg(MSG_PRECISION_TOO_LARGE).c_str(), static_cast<unsigned>(kMaxPrecision));
        setError(text);
        return 0;
    }
    if (precision <= 0) {
        setError(MSG_PRECISION_NOT_POSITIVE);
        return 0;
    }
    return 1;
}

void TMapVariable::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

void TMapVariable::setError(const QvUString& text) {
    m_error = text;
    // The text is stored before it is shown, so it can be read later even when display is switched
    // off.
    if (m_errorDisplay) displayError(m_error);
}

void TMapVariable::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    // The text travels as an address inside a number and points into the caller's string, so it is
    // good only while that string lives. A variable without a repository sends a null context.
    SendRepMessage(MSG_HOST_ERROR, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

int TMapVariable::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    // A type without a name cannot be read back: nothing is written for the variable.
    QvUString typeName;
    if (PRTSGetTypeName(static_cast<int>(m_dataType), typeName) != 0 || typeName.isEmpty()) {
        context << tmapvarFormatMsg(MSG_NO_TYPE_NAME, m_name);
        return -1;
    }
    TXMLNode node = parent->addChild(TElement(*getElementName(TMAPVAR_XE_MAPPINGVARIABLE), nullptr));
    // Set only once the element exists; after a refusal the caller's node is unchanged.
    if (newNode != nullptr) *newNode = node;
    node.setAttribute(TMAPVAR_XA_NAME, m_name);
    node.setAttribute(TMAPVAR_XA_DESCRIPTION, m_description);
    node.setAttribute(TMAPVAR_XA_DEFAULTVALUE, m_defaultValue);
    node.setAttribute(TMAPVAR_XA_DATATYPE, typeName);
    node.setAttribute(TMAPVAR_XA_SCALE, m_scale);
    node.setAttribute(TMAPVAR_XA_PRECISION, m_precision);
    // A parameter is written without an aggregation word, and constructUsing does not look for one
    // when ISPARAM is set.
    if (!m_isParameter) {
        const QvUChar* word = kAggNone;
        for (const AggWord& row : kAggWords)
            if (row.aggregation == m_aggregation) word = row.word;
        node.setAttribute(TMAPVAR_XA_AGGFUNCTION, QvUString(word));
    }
    // The attribute says the opposite of the member, and constructUsing turns it back:
    // m_systemDefined 1 is written as false and read as 1 again.
    node.setBoolAttribute(TMAPVAR_XA_USERDEFINED, m_systemDefined == 0 ? 1 : 0);
    node.setBoolAttribute(TMAPVAR_XA_ISPARAM, m_isParameter);
    return 0;
}

// Collects all attributes first and judges them afterwards, since the checks depend on several at
// once and the attributes may come in any order. Answers 1 when the variable is accepted. On 0 the
// error has been reported to the context, except for a null context, and the object keeps what was
// read so far.
int TMapVariable::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_state = 1;
    QvUString typeText;
    QvUString aggText;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case TMAPVAR_XA_NAME:
                m_name = attribute.getValue();
                break;
            case TMAPVAR_XA_DESCRIPTION:
                m_description = attribute.getValue();
                break;
            case TMAPVAR_XA_DEFAULTVALUE:
                m_defaultValue = attribute.getValue();
                break;
            case TMAPVAR_XA_PRECISION:
                m_precision = readUnsignedAttribute(context, attribute, m_precision);
                break;
            case TMAPVAR_XA_SCALE:
                m_scale = readUnsignedAttribute(context, attribute, m_scale);
                break;
            case TMAPVAR_XA_USERDEFINED:
                m_systemDefined = attribute.getBoolValue() ? 0 : 1;
                break;
            case TMAPVAR_XA_ISPARAM:
                m_isParameter = attribute.getBoolValue();
                break;
            case TMAPVAR_XA_DATATYPE:
                // Kept as text until the loop is over: the C type also depends on precision and
                // scale, which may still follow.
                typeText = attribute.getValue();
                break;
            case TMAPVAR_XA_AGGFUNCTION:
                aggText = attribute.getValue();
                break;
            default:
                break;
        }
    }
    if (m_name.isEmpty()) {
        context->reportError(tmapvarFormatMsg(MSG_NO_NAME, m_name), 1);
        return 0;
    }
    int dataType = 0;
    // A missing type attribute arrives here as empty text and goes through the same lookup as an
    // unknown name.
    if (PRTSGetDataType(dataType, typeText) != 0) {
        context->reportError(tmapvarFormatMsg(MSG_NO_TYPE_NAME, m_name), 1);
        return 0;
    }
    m_dataType = static_cast<uint32_t>(dataType);
    // Has to come after the type, precision and scale are final and before the COUNT test, which
    // looks at m_cDataType.
    m_cDataType = CRTSGetCDatatype(dataType, 0, static_cast<int>(m_precision), static_cast<int>(m_scale), 1);
    if (m_isParameter) {
        // A parameter gets this value whatever its aggregation word says; a wrong word in it is
        // not reported.
        m_aggregation = AGG_MAX;
    } else if (aggText.equalsIgnoreCase(QvUString(u"MIN"))) {
        m_aggregation = AGG_MIN;
    } else if (aggText.equalsIgnoreCase(QvUString(u"MAX"))) {
        m_aggregation = AGG_MAX;
    } else if (aggText.equalsIgnoreCase(QvUString(u"COUNT"))) {
        // Counting is accepted only when the declared type comes out as one of these two integer C
        // types.
        if (m_cDataType != CTYPE_SHORT && m_cDataType != CTYPE_LONG) {
            context->reportError(tmapvarFormatMsg(MSG_COUNT_NOT_INTEGER, m_name), 1);
            return 0;
        }
        m_aggregation = AGG_COUNT;
    } else {
        // "NONE", which export writes for a variable without aggregation, is refused as well.
        context->reportError(tmapvarFormatMsg(MSG_BAD_AGGREGATION, m_name), 1);
        return 0;
    }
    auto* mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentObject());
    // The number is drawn last, so a variable refused above uses none up. Without a current
    // mapping the assertion reports it, m_variableId keeps its value and the import still
    // succeeds.
    if (QVASSERT(mapping != nullptr)) m_variableId = mapping->nextMapVarInstanceId();
    return 1;
}

// ---- TMapVariablePersistValue ----

const QvField<TMapVariablePersistValue> TMapVariablePersistValue::s_fields[] = {
    qvItem<&TMapVariablePersistValue::m_ids, 0>(0),
    qvItem<&TMapVariablePersistValue::m_ids, 1>(1),
    qvItem<&TMapVariablePersistValue::m_ids, 2>(2),
    qvItem<&TMapVariablePersistValue::m_ids, 3>(3),
    qvItem<&TMapVariablePersistValue::m_ids, 4>(4),
    {5, &TMapVariablePersistValue::m_value},
    qvItem<&TMapVariablePersistValue::m_numbers, 0>(6),
    qvItem<&TMapVariablePersistValue::m_numbers, 1>(7),
};

TMapVariablePersistValue::TMapVariablePersistValue(const TMapVariablePersistValue& other)
    : TRepositObject(other), m_value(other.m_value) {
    // The cache key is left out on purpose of ownership: each object deletes its own in the
    // destructor, and a shared pointer would be deleted twice.
    for (int i = 0; i < 5; ++i) m_ids[i] = other.m_ids[i];
    m_numbers[0] = other.m_numbers[0];
    m_numbers[1] = other.m_numbers[1];
}

TMapVariablePersistValue::~TMapVariablePersistValue() {
    delete m_cacheId;
}

void TMapVariablePersistValue::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMapVariablePersistValue::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TMapVariablePersistValue::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first key stays until reset() deletes it. Unlike the fetch record's version, this one
    // cannot make a key by itself, so a null id is refused.
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr && id != nullptr)) return;
    m_cacheId = new TRepCacheId(*id);
    m_cacheId->setRepCache(cache);
}

int TMapVariablePersistValue::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TMapVariablePersistValue*>(&other);
    // Items 0 and 1 take no part: ids 1, 2, 7, 8, 9 and 3, 4, 7, 8, 9 count as the same value
    // record.
    return o != nullptr && o->m_ids[2] == m_ids[2] && o->m_ids[3] == m_ids[3] && o->m_ids[4] == m_ids[4] ? 1 : 0;
}

void TMapVariablePersistValue::reset() {
    for (uint32_t& id : m_ids) id = 0;
    m_value.clear();
    m_numbers[0] = 0;
    m_numbers[1] = 0;
    // A record marked as cached is not expected here; the assertion reports it, and the key is
    // deleted all the same.
    QVASSERT(m_cached == 0);
    delete m_cacheId;
    // Needed after the delete: setRepCacheId takes a pointer that is not null for a held key, and
    // the destructor would delete it again.
    m_cacheId = nullptr;
}

// ---- TSessionVariable ----

const QvField<TSessionVariable> TSessionVariable::s_fields[] = {
    {0, &TSessionVariable::m_number},
    bufferField<&TSessionVariable::m_name>(1),
    bufferField<&TSessionVariable::m_value>(2),
    qvItem<&TSessionVariable::m_numbers, 0>(3),
    qvItem<&TSessionVariable::m_numbers, 1>(4),
    qvItem<&TSessionVariable::m_numbers, 2>(5),
};

void TSessionVariable::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessionVariable::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TSessionVariable::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TSessionVariable*>(&other);
    // Names are compared without regard to case, and the value plays no part.
    return o != nullptr && qvUStricmp(o->m_name, m_name) == 0 ? 1 : 0;
}

void TSessionVariable::reset() {
    m_number = 0;
    // Ending the string at its first element is enough, since the archive field and the comparison
    // read only up to the terminator.
    m_name[0] = 0;
    m_value[0] = 0;
    for (int32_t& n : m_numbers) n = 0;
}

void TSessionVariable::setName(const QvUString& name) {
    // A longer name is cut without notice, so two names that differ only beyond this length become
    // the same variable.
    copyCut(m_name, kSessVarNameChars, name);
}

void TSessionVariable::setValue(const QvUString& value) {
    copyCut(m_value, kSessVarValueChars, value);
}

// Tries the rows that mask admits at one position, ignoring case. "$inputfile_src.txt" matches the
// 10 characters of "$InputFile", then takes "_src" and stops at the dot, giving length 14. kind is
// written only on a match, so the caller has to set it beforehand if it reads it after a failure.
int TSessionVariable::containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length, uint32_t mask,
                                               uint32_t& kind) {
    length = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    const size_t left = text.length() - start;
    for (const SessVarRow& row : kSessVarRows) {
        if ((row.kind & mask) == 0) continue;
        const size_t prefixLength = qvUStrlen(row.prefix);
        // The length is tested first, so the comparison does not run past the end of the text.
        if (left < prefixLength || qvUStrnicmp(text.c_str() + start, row.prefix, prefixLength) != 0) continue;
        size_t end = start + prefixLength;
        if (row.nameFollows) {
            const size_t nameEnd = skipNameChars(text, end);
            // A prefix without a name rules out this row only; the rows after it are still tried.
            if (nameEnd == end) continue;
            end = nameEnd;
        }
        length = end - start;
        kind = row.kind;
        return 1;
    }
    return 0;
}

int TSessionVariable::isValidTokenSyntax(const QvUString& text, uint32_t mask) {
    size_t length = 0;
    uint32_t kind = 0;
    // This also settles tokens that take no name: "$QVSessionLogFileX" matches 17 characters out
    // of 18 and is refused here, while a search would find the first 17.
    return containsValidTokenSyntax(text, 0, length, mask, kind) && length == text.length() ? 1 : 0;
}

int TSessionVariable::getTokenType(const QvUString& text, uint32_t& kind) {
    kind = 0;
    size_t length = 0;
    uint32_t found = 0;
    // The kind goes into a local first, so that a match on only part of the text still answers
    // kind 0.
    if (containsValidTokenSyntax(text, 0, length, kAllKinds, found) && length == text.length()) {
        kind = found;
        return 1;
    }
    return 0;
}

int TSessionVariable::findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position,
                                           uint32_t mask) {
    token.clear();
    position = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    // With all kinds admitted, "dir/$BadFile1" gives "$BadFile1" at position 4. Kinds outside mask
    // are passed over as plain text.
    for (size_t pos = start; pos < text.length(); ++pos) {
        size_t length = 0;
        uint32_t kind = 0;
        if (containsValidTokenSyntax(text, pos, length, mask, kind)) {
            token = text.subString(pos, length);
            position = pos;
            return 1;
        }
    }
    return 0;
}

// ---- TSessVariable ----

const QvField<TSessVariable> TSessVariable::s_fields[] = {
    bufferField<&TSessVariable::m_name>(1),
    bufferField<&TSessVariable::m_value>(2),
    {6, &TSessVariable::m_fileType},
    {7, &TSessVariable::m_cnxType},
};

void TSessVariable::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSessVariable::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TSessVariable::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TSessVariable*>(&other);
    // The same rule as for TSessionVariable: the name decides, without regard to case, and the
    // value and both types are ignored.
    return o != nullptr && qvUStricmp(o->m_name, m_name) == 0 ? 1 : 0;
}

void TSessVariable::reset() {
    m_name[0] = 0;
    m_value[0] = 0;
    m_fileType = 0;
    m_cnxType = 0;
}

void TSessVariable::setName(const QvUString& name) {
    // Cut to the buffer as in TSessionVariable, since the same length limit is used.
    copyCut(m_name, kSessVarNameChars, name);
}

void TSessVariable::setValue(const QvUString& value) {
    copyCut(m_value, kSessVarValueChars, value);
}

// Works like the TSessionVariable test, but with one prefix that the caller supplies, and answers
// the token itself instead of its length. With prefix "$Param" and a name required, "$PARAM_a+1"
// gives "$PARAM_a", in the spelling of the text.
int TSessVariable::containsValidTokenSyntax(const QvUString& text, size_t start, const QvUString& prefix,
                                            int nameFollows, QvUString& token) {
    token.clear();
    // An empty prefix would match at any position and, with no name required, give an empty token.
    if (prefix.isEmpty()) return 0;
    if (!QVASSERT(start <= text.length())) return 0;
    if (text.length() - start < prefix.length() ||
        qvUStrnicmp(text.c_str() + start, prefix.c_str(), prefix.length()) != 0)
        return 0;
    size_t end = start + prefix.length();
    if (nameFollows) {
        const size_t nameEnd = skipNameChars(text, end);
        // The prefix alone is refused when a name has to follow.
        if (nameEnd == end) return 0;
        end = nameEnd;
    }
    token = text.subString(start, end - start);
    return 1;
}

int TSessVariable::isValidTokenSyntax(const QvUString& text, const QvUString& prefix, int nameFollows) {
    QvUString token;
    // The match starts at 0, so the token equals the text only when it covers all of it. As it is
    // cut from the text, a prefix in another case does not disturb the comparison.
    return containsValidTokenSyntax(text, 0, prefix, nameFollows, token) && token == text ? 1 : 0;
}

int TSessVariable::findValidTokenSyntax(const QvUString& text, size_t start, const QvUString& prefix, int nameFollows,
                                        QvUString& token, size_t& position) {
    token.clear();
    position = 0;
    if (prefix.isEmpty()) return 0;
    if (!QVASSERT(start <= text.length())) return 0;
    for (size_t pos = start; pos < text.length(); ++pos) {
        // The call empties token at each position it refuses, so token is empty when the loop ends
        // without a match.
        if (containsValidTokenSyntax(text, pos, prefix, nameFollows, token)) {
            position = pos;
            return 1;
        }
    }
    return 0;
}
