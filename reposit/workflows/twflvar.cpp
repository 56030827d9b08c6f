/*
 * Defines the variables a workflow carries, the values persisted for them and its events, with
 * their archive form, XML form, copying and comparison. A static table links each data type code
 * to a name and a converter type; export, import, default checks and comparison all work from it.
 * Import fills an object from the attributes first and validates afterwards, reporting errors
 * through the import context. A set of static scanners recognises variable tokens in expression
 * text. Ids come late: a copied variable needs its owner set before setIds, and an event draws its
 * id from a sequence in assignIds.
 */
#include "reposit/workflows/twflvar.h"

#include <array>

#include "reposit/cache/cachemgr.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfclassids.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TWflowVarPersistValue, TRepositObject, CLASSID_TWflowVarPersistValue)
QV_IMPLEMENT_SERIAL(TWorkflowVariable, TRepositObject, CLASSID_TWorkflowVariable)
QV_IMPLEMENT_SERIAL(TWorkflowEvent, TRepositObject, CLASSID_TWorkflowEvent)

namespace {

enum : int { kElemWorkflowEvent = 120, kElemWorkflowVariable = 122 };
// These numbers go to getAttributeName on export and are matched against getAttributeID on import,
// so one constant serves both directions and changing it affects both.
enum : int {
    kTwflvarAttrDataType = 34,
    kTwflvarAttrDefaultValue = 40,
    kTwflvarAttrDescription = 45,
    kAttrIsNull = 122,
    kAttrIsPersistent = 126,
    kTwflvarAttrName = 165,
    kAttrUserDefined = 349,
};
// Message numbers for qvGetMsg. The texts are used as format strings, so the arguments passed with
// each number must match its placeholders in count and order.
enum : int {
    kTwflvarMsgEmptyAttribute = 32193,
    kMsgUnknownDataType = 32207,
    kMsgBadEventName = 32210,
    kTwflvarMsgDescriptionCut = 32262,
    kMsgBadDefault = 32269,
};
constexpr size_t kTwflvarMaxDescription = 1999;
constexpr uint32_t kTaskInstanceSeqKind = 43;

// Names are in lower case because import lowers the document's text before the lookup. The
// negative codes are stored as unsigned values: -5u is 4294967291 and -9u is 4294967287. String
// and nstring share converter type 1014, so a converter type alone does not identify a row; go by
// the data type code.
const TWorkflowVarType kVarTypes[] = {
    {4, u"integer", 1002},    {5, u"small integer", 1001}, {-5u, u"bigint", 1009},
    {7, u"real", 1004},       {8, u"double", 1005},        {3, u"decimal", 1008},
    {11, u"date/time", 1007}, {12, u"string", 1014},       {-9u, u"nstring", 1014},
};

// Any nonzero value counts as yes, so a masked flag can be passed as it is: kNullDefault leaves 2,
// which gives "YES".
QvUString twflvarYesNo(int value) {
    return QvUString(value != 0 ? u"YES" : u"NO");
}

QvUString twflvarMessage(int number, const QvUString& a) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str());
}

QvUString twflvarMessage(int number, const QvUString& a, const QvUString& b) {
    return QvUString::format(qvGetMsg(number).c_str(), a.c_str(), b.c_str());
}

// Cuts a description read from a document to its largest length, with a warning naming owner.
void cutDescription(QvUString& description, const QvUString& owner, TImportContext* context) {
    // A description of exactly 1999 characters passes untouched; one of 2500 keeps its first 1999.
    // The cut raises a warning only and sets no error, so the import goes on.
    if (description.length() <= kTwflvarMaxDescription) return;
    description = description.subString(0, kTwflvarMaxDescription);
    context->reportWarning(
        QvUString::format(qvGetMsg(kTwflvarMsgDescriptionCut).c_str(), owner.c_str(),
                          static_cast<int>(kTwflvarMaxDescription), context->getElementName().c_str()),
        1);
}

}  // namespace

// ---- the type table ----

const TWorkflowVarType* TWorkflowVarType::byDataType(uint32_t dataType) {
    // The result points into the static table, so callers neither free it nor need to worry about
    // its lifetime.
    for (const TWorkflowVarType& row : kVarTypes)
        if (row.dataType == dataType) return &row;
    return nullptr;
}

const TWorkflowVarType* TWorkflowVarType::byLowerName(const QvUString& lowerName) {
    // The comparison is exact: "Integer" finds nothing unless the caller has lowered it first.
    for (const TWorkflowVarType& row : kVarTypes)
        if (lowerName == QvUString(row.name)) return &row;
    return nullptr;
}

uint32_t TWorkflowVarType::converterOf(uint32_t dataType) {
    const TWorkflowVarType* row = byDataType(dataType);
    return row != nullptr ? row->converterType : 0;
}

// ---- variables ----

const QvField<TWorkflowVariable> TWorkflowVariable::s_fields[] = {
    {1, &TWorkflowVariable::m_workflowId},
    {2, &TWorkflowVariable::m_variableId},
    {3, &TWorkflowVariable::m_name},
    {4, &TWorkflowVariable::m_description},
    {5, &TWorkflowVariable::m_dataType},
    {6, &TWorkflowVariable::m_converterType},
    {7, &TWorkflowVariable::m_defaultValue},
    {8, &TWorkflowVariable::m_isBuiltIn},
    {9, &TWorkflowVariable::m_isNewVariable},
    {10, &TWorkflowVariable::m_extraText},
    {12, &TWorkflowVariable::m_taskInstanceId},
    {13, &TWorkflowVariable::m_taskInstanceName},
    {14, &TWorkflowVariable::m_varFlags},
};

// The base class part goes first and deserialize reads in the same order. The owner is not in the
// field table, so reading a variable back does not set it; that is left to setOwner.
void TWorkflowVariable::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWorkflowVariable::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TWorkflowVariable::operator==(const TRepositObject& other) const {
    // Only the variable id decides, not name, type or workflow. Two variables that have not been
    // given an id yet, both 0, therefore compare equal.
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* variable = dynamic_cast<const TWorkflowVariable*>(&other);
    return variable != nullptr && variable->m_variableId == m_variableId ? 1 : 0;
}

void TWorkflowVariable::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWorkflowVariable*>(source);
    // A source of another class, a null source or the variable itself is refused before anything
    // is changed.
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_workflowId = other->m_workflowId;
    m_taskInstanceId = other->m_taskInstanceId;
    m_taskInstanceName = other->m_taskInstanceName;
    m_variableId = other->m_variableId;
    m_name = other->m_name;
    m_description = other->m_description;
    m_dataType = other->m_dataType;
    m_converterType = other->m_converterType;
    m_defaultValue = other->m_defaultValue;
    m_isBuiltIn = other->m_isBuiltIn;
    m_isNewVariable = other->m_isNewVariable;
    m_extraText = other->m_extraText;
    // The owner pointer is taken over as well, so a copy refers to the source's workflow until
    // setOwner is called. setIds reads its new ids from this pointer.
    m_owner = other->m_owner;
    m_varFlags = other->m_varFlags;
    m_lookupName = other->m_lookupName;
}

QvUString TWorkflowVariable::getDispName() const {
    // The instance name alone picks the form, not m_isBuiltIn: "total" without an instance gives
    // "$$total", while "status" of instance "load" gives "$load.status".
    if (m_taskInstanceName.isEmpty()) return QvUString(u"$$") + m_name;
    return QvUString(u"$") + m_taskInstanceName + QvUString(u".") + m_name;
}

void TWorkflowVariable::setDataType(uint32_t dataType) {
    // Both members are set together because the default value check looks at the converter type
    // while export looks at the data type. An unknown code is still stored, with converter type 0.
    m_dataType = dataType;
    m_converterType = TWorkflowVarType::converterOf(dataType);
}

// ---- tokens ----

int TWorkflowVariable::containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length,
                                                int& kind) {
    // Cleared ahead of the checks so that each refusal below returns length 0.
    length = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    const size_t n = text.length();
    // A token needs at least two characters, so a dollar sign at the very end of the text is
    // refused here, before text[start + 1] is read.
    if (start + 1 >= n || text[start] != u'$') return 0;
    const QvUChar second = text[start + 1];
    if (second != u'$' && !qvIsVarNameChar(second)) return 0;
    // Skips the prefix, two characters for "$$" and one for "$". For "$$total" at 0 the name
    // starts at 2, the scan ends at 7 and the length is 7.
    size_t i = start + (second == u'$' ? 2 : 1);
    const size_t nameStart = i;
    while (i < n && qvIsVarNameChar(text[i])) ++i;
    if (second == u'$') {
        // A bare "$$" with no name behind it is no token. The single dollar form needs no such
        // test, as its first name character was checked above.
        if (i == nameStart) return 0;
        length = i - start;
        kind = kUserDefinedToken;
        return 1;
    }
    // Only the built-in form takes a dot. "$load.status + 1" stops at 5 for the dot and at 12 for
    // the blank, giving length 12, whereas "$$total.x" ends before its dot with length 7.
    if (i < n && text[i] == u'.') {
        const size_t afterDot = ++i;
        while (i < n && qvIsVarNameChar(text[i])) ++i;
        // A dot with no name after it spoils the whole token: "$load." is refused rather than
        // shortened to "$load".
        if (i == afterDot) return 0;
    }
    length = i - start;
    kind = kBuiltInToken;
    return 1;
}

int TWorkflowVariable::isValidTokenSyntax(const QvUString& text) {
    size_t length = 0;
    int kind = 0;
    // The token has to reach the end of the text, so "$$total " with a trailing blank fails
    // although it starts with a valid token.
    return containsValidTokenSyntax(text, 0, length, kind) != 0 && length == text.length() ? 1 : 0;
}

int TWorkflowVariable::findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token,
                                            size_t& position) {
    token.clear();
    // Position 0 is also where a token at the start of the text is found, so callers must go by
    // the return value. To find the next token, start again at position plus the token's length.
    position = 0;
    if (!QVASSERT(start <= text.length())) return 0;
    // After a dollar sign that starts no token the scan moves on by one character, so a token
    // beginning at the very next character is still found.
    for (size_t i = start; i < text.length(); ++i) {
        if (text[i] != u'$') continue;
        size_t length = 0;
        int kind = 0;
        if (containsValidTokenSyntax(text, i, length, kind) != 0) {
            token = text.subString(i, length);
            position = i;
            return 1;
        }
    }
    return 0;
}

int TWorkflowVariable::parseBuiltInVariable(const QvUString& text, QvUString& instanceName,
                                            QvUString& variableName) {
    instanceName.clear();
    variableName.clear();
    size_t length = 0;
    int kind = -1;
    // The "$$" form is a valid token too, so the kind has to be checked as well; user-defined
    // variables are refused here.
    if (containsValidTokenSyntax(text, 0, length, kind) == 0 || kind != kBuiltInToken) return 0;
    size_t dot = QvUString::npos;
    for (size_t i = 1; i < text.length(); ++i)
        if (text[i] == u'.') {
            dot = i;
            break;
        }
    // Without a dot the instance name stays empty and the variable name is the whole text, leading
    // dollar sign included.
    if (dot == QvUString::npos) {
        variableName = text;
        return 1;
    }
    // The second argument is a length. In "$load.status" the dot is at 5, so 4 characters from 1
    // give "load" and the rest from 6 gives "status".
    instanceName = text.subString(1, dot - 1);
    variableName = text.subString(dot + 1);
    return 1;
}

// ---- copies ----

int TWorkflowVariable::setIds(TDeepCopy* copyEngine, uint32_t) {
    // The owner must already be the workflow the copy belongs to, because the workflow id and any
    // new variable id are taken from it.
    if (!QVASSERT(copyEngine != nullptr && m_owner != nullptr)) return 1;
    m_workflowId = m_owner->getTaskId();
    // An id that is already set is kept; only a variable without one draws the next number from
    // its owner.
    if (m_variableId == 0) m_variableId = m_owner->nextWorkflowVariableId();
    // A task instance id of 0 marks a user-defined variable, which has no instance to map.
    if (m_taskInstanceId == 0) {
        QVASSERT(m_isBuiltIn == 0);
        return 1;
    }
    QVASSERT(m_isBuiltIn != 0);
    // The old instance id is exchanged for the one the copy engine gave the copied instance. This
    // must come before the lookup, which searches the owner by the new id.
    m_taskInstanceId = copyEngine->getNewObjectId(kTaskInstanceSeqKind, m_taskInstanceId);
    const TTaskInstance* instance = m_owner->findInstanceOfCopiedId(m_taskInstanceId);
    // The name is read again because the display form is built from it and the copied instance may
    // be called something else. If no instance is found, the old name stays.
    if (QVASSERT(instance != nullptr)) m_taskInstanceName = instance->getObjectName();
    return 1;
}

// ---- XML ----

int TWorkflowVariable::hasWritableDataType() const {
    return TWorkflowVarType::byDataType(m_dataType) != nullptr ? 1 : 0;
}

int TWorkflowVariable::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode child = parent->addChild(TElement(*getElementName(kElemWorkflowVariable), nullptr));
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(*getAttributeName(kTwflvarAttrName), getDispName());
    child.setAttribute(*getAttributeName(kTwflvarAttrDescription), m_description);
    child.setAttribute(*getAttributeName(kAttrUserDefined), twflvarYesNo(m_isBuiltIn == 0));
    const TWorkflowVarType* type = TWorkflowVarType::byDataType(m_dataType);
    // The element and its first attributes are already under the parent when an unknown type is
    // met, and they stay there. hasWritableDataType asks the same question without touching the
    // tree.
    if (type == nullptr) {
        context << twflvarMessage(kMsgUnknownDataType, getDispName());
        return -1;
    }
    child.setAttribute(*getAttributeName(kTwflvarAttrDataType), QvUString(type->name));
    child.setAttribute(*getAttributeName(kTwflvarAttrDefaultValue), m_defaultValue);
    child.setAttribute(*getAttributeName(kAttrIsPersistent), twflvarYesNo(m_varFlags & kPersistent));
    child.setAttribute(*getAttributeName(kAttrIsNull), twflvarYesNo(m_varFlags & kNullDefault));
    return 0;
}

int TWorkflowVariable::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    QVASSERT(context->getReposit() != nullptr);
    m_repository = context->getReposit();
    // Marks the variable as coming from a document, even if a later check refuses it.
    m_isNewVariable = 1;
    QvUString typeText;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kTwflvarAttrName:
                // The value is kept as written. Export writes the display form, so a "$$" or
                // "$instance." prefix in the document is still part of m_name when this method
                // returns.
                m_name = reader.getValue();
                break;
            case kTwflvarAttrDescription:
                m_description = reader.getValue();
                break;
            case kTwflvarAttrDefaultValue:
                m_defaultValue = reader.getValue();
                break;
            case kAttrUserDefined:
                m_isBuiltIn = reader.getBoolValue() ? 0 : 1;
                break;
            case kAttrIsPersistent:
                // Import only ever switches these flags on. A "no" leaves the bit as it was, which
                // on a newly built variable means off.
                if (reader.getBoolValue()) m_varFlags |= kPersistent;
                break;
            case kAttrIsNull:
                if (reader.getBoolValue()) m_varFlags |= kNullDefault;
                break;
            case kTwflvarAttrDataType:
                // Held back until the loop is over, since attributes may come in any order and the
                // error text needs the name.
                typeText = reader.getValue();
                break;
            default:
                break;
        }
    }
    cutDescription(m_description, m_name, context);
    // A missing type attribute leaves the text empty, which matches no row and so fails like an
    // unknown name.
    const TWorkflowVarType* type = TWorkflowVarType::byLowerName(typeText.toLower());
    if (type == nullptr) {
        context->setError(1);
        context->reportError(twflvarMessage(kMsgUnknownDataType, m_name), 1);
        return 0;
    }
    m_dataType = type->dataType;
    m_converterType = type->converterType;
    // A default given for a built-in variable is dropped without a message, so only user-defined
    // ones go through the check. That check relies on the converter type set just above.
    if (m_isBuiltIn != 0) {
        m_defaultValue.clear();
    } else if (!isImportedDefaultValueValid()) {
        context->setError(1);
        context->reportError(twflvarMessage(kMsgBadDefault, m_defaultValue, m_name), 1);
        return 0;
    }
    return 1;
}

int TWorkflowVariable::isImportedDefaultValueValid() const {
    // An empty default means none was given, which suits each type.
    if (m_defaultValue.isEmpty()) return 1;
    // A variable cannot have itself as its default. Both texts are compared as read, so the name
    // counts with any prefix it has in the document.
    if (m_defaultValue == m_name) return 0;
    switch (m_converterType) {
        case 1001:
        case 1002:
            return isValidNumber(m_defaultValue.c_str(), 1) != 0 ? 1 : 0;
        case 1004:
        case 1005:
            return isValidNumber(m_defaultValue.c_str(), 0) != 0 ? 1 : 0;
        case 1007: {
            QvDate date;
            return parseDateText(m_defaultValue, date) != 0 ? 1 : 0;
        }
        case 1014:
            return 1;
        default:
            // Of the types in the table, decimal (1008) and bigint (1009) are checked here as
            // numbers. Anything outside the range, such as 0 for an unknown type, refuses a
            // default that is not empty.
            if (m_converterType >= 1008 && m_converterType <= 1013)
                return isValidNumber(m_defaultValue.c_str(), 0) != 0 ? 1 : 0;
            return 0;
    }
}

// ---- comparison ----

int TWorkflowVariable::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                   unsigned char kind, int matchNames) {
    const TWorkflowVariable* variable = nullptr;
    if (other != nullptr) {
        variable = dynamic_cast<const TWorkflowVariable*>(other);
        if (!QVASSERT(variable != nullptr)) return 0;
    }
    // A null other means the variable exists on one side only. The node is appended before its
    // values are filled in, so even such a variable shows up in the results.
    auto* node = new TDiffNODE(getDispName(), kind);
    results.append(node);
    // Both sides are turned into the same four lines in the same order, which lets the loop at the
    // end pair them by index. A null default shows the word passed in and hides any default text.
    auto lines = [](const TWorkflowVariable& v, const QvUString& nullWord) {
        const TWorkflowVarType* type = TWorkflowVarType::byDataType(v.m_dataType);
        return std::array<QvUString, 4>{
            QvUString(u"Datatype:") + (type != nullptr ? QvUString(type->name) : QvUString()),
            QvUString(u"IsPersistent:") + QvUString((v.m_varFlags & kPersistent) ? u"Yes" : u"No"),
            QvUString(u"Default:") + ((v.m_varFlags & kNullDefault) ? nullWord : v.m_defaultValue),
            QvUString(u"Description:") + v.m_description,
        };
    };
    if (variable == nullptr) {
        for (const QvUString& line : lines(*this, QvUString(u"NULL"))) node->setValues(line, kind);
        return 0;
    }
    // The names are compared without regard to case: "Total" against "total" is no difference,
    // while "total" against "sum" gets the label "total/sum" and is marked different.
    if (matchNames != 0 && !variable->m_name.isEmpty() && !variable->m_name.equalsIgnoreCase(m_name)) {
        node->setLabel(m_name + QvUString(u"/") + variable->m_name);
        node->setDifferent();
    }
    const auto mine = lines(*this, QvUString(u"Null"));
    const auto theirs = lines(*variable, QvUString(u"Null"));
    for (size_t i = 0; i < mine.size(); ++i) node->setValues(mine[i], theirs[i], TDiffNODE::BOTH);
    return 0;
}

// ---- persisted values ----

namespace {

// The variable goes with the value only when referenced objects are written in full.
void writeVariable(QvArchive& ar, const TWflowVarPersistValue& value, short tag) {
    if (value.m_variable != nullptr && ar.getSerRefObjects() == 1) ar.writeObject(tag, value.m_variable);
}

}  // namespace

// The variable under number 5 has its own writer, which may write nothing, so an archive can hold
// a value without its variable.
const QvField<TWflowVarPersistValue> TWflowVarPersistValue::s_fields[] = {
    {1, &TWflowVarPersistValue::m_firstId},
    {2, &TWflowVarPersistValue::m_secondId},
    {3, &TWflowVarPersistValue::m_thirdId},
    {4, &TWflowVarPersistValue::m_valueText},
    qvRef<&TWflowVarPersistValue::m_variable>(5).writtenBy(&writeVariable),
    {6, &TWflowVarPersistValue::m_lastId},
};

void TWflowVarPersistValue::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWflowVarPersistValue::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TWflowVarPersistValue::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWflowVarPersistValue*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_firstId = other->m_firstId;
    m_secondId = other->m_secondId;
    m_thirdId = other->m_thirdId;
    m_valueText = other->m_valueText;
    // Only the pointer is copied, so both values refer to the same variable, which neither of them
    // owns.
    m_variable = other->m_variable;
    m_lastId = other->m_lastId;
}

void TWflowVarPersistValue::reset() {
    m_firstId = m_secondId = m_thirdId = m_lastId = 0;
    m_variable = nullptr;
    m_valueText.clear();
}

// ---- events ----

const QvField<TWorkflowEvent> TWorkflowEvent::s_fields[] = {
    {1, &TWorkflowEvent::m_eventId},     {2, &TWorkflowEvent::m_name},
    {3, &TWorkflowEvent::m_description}, {4, &TWorkflowEvent::m_firstCode},
    {5, &TWorkflowEvent::m_secondCode},  {6, &TWorkflowEvent::m_workflowId},
    {7, &TWorkflowEvent::m_folderId},
};

void TWorkflowEvent::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWorkflowEvent::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TWorkflowEvent::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWorkflowEvent*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_eventId = other->m_eventId;
    m_name = other->m_name;
    m_description = other->m_description;
    m_firstCode = other->m_firstCode;
    m_secondCode = other->m_secondCode;
    m_workflowId = other->m_workflowId;
    m_folderId = other->m_folderId;
}

int TWorkflowEvent::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The folder is set before the id is looked at, so an event that already has an id also moves
    // to the repository's current project.
    m_folderId = m_repository->getProjId();
    if (m_eventId != 0) return 0;
    unsigned id = 0;
    const int failed = cacheManager != nullptr ? cacheManager->getNextSequence("EVENTSEQ", &id, 1)
                                               : m_repository->getNextSequence("EVENTSEQ", &id, 1);
    // An id of 0 is treated as a failure because 0 means "no id yet". m_eventId is then still 0,
    // so a later call tries again.
    if (failed != 0 || id == 0) return -1;
    m_eventId = id;
    return 0;
}

int TWorkflowEvent::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // The id and folder are saved across the base call and put back whatever it returns, since
    // they identify this event and not the source. Any nonzero result is reported as 1.
    const uint32_t id = m_eventId;
    const uint32_t folder = m_folderId;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    m_eventId = id;
    m_folderId = folder;
    return result != 0 ? 1 : 0;
}

// Only name and description are written. The codes, ids and folder stay out of the document;
// import takes the folder from its repository and assignIds supplies the id.
int TWorkflowEvent::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode child = parent->addChild(TElement(*getElementName(kElemWorkflowEvent), nullptr));
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(*getAttributeName(kTwflvarAttrName), m_name);
    child.setAttribute(*getAttributeName(kTwflvarAttrDescription), m_description);
    return 0;
}

int TWorkflowEvent::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    QVASSERT(context->getReposit() != nullptr);
    m_repository = context->getReposit();
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        if (reader.getAttributeID() == kTwflvarAttrDescription)
            m_description = reader.getValue();
        else if (reader.getAttributeID() == kTwflvarAttrName)
            m_name = reader.getValue();
    }
    // Checked after the loop, so a missing name attribute and an empty one end in the same error.
    if (m_name.isEmpty()) {
        context->setError(1);
        context->reportError(twflvarMessage(kTwflvarMsgEmptyAttribute, *getAttributeName(kTwflvarAttrName),
                                            context->getElementName()),
                             1);
        return 0;
    }
    // The cut comes after the empty check because its warning names the event.
    cutDescription(m_description, m_name, context);
    QvUString reason;
    if (checkGeneralName(m_name, 0, reason, -1, m_repository, 0) == 0) {
        context->setError(1);
        context->reportError(twflvarMessage(kMsgBadEventName, m_name, context->getElementName()), 1);
        return 0;
    }
    // The repository is tested again because the assertion at the top does not stop the import
    // when there is none; the folder then keeps its value until assignIds sets it.
    if (m_repository != nullptr) m_folderId = m_repository->getProjId();
    return 1;
}

int TWorkflowEvent::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                unsigned char kind, int matchNames) {
    const TWorkflowEvent* event = nullptr;
    if (other != nullptr) {
        event = dynamic_cast<const TWorkflowEvent*>(other);
        if (!QVASSERT(event != nullptr)) return 0;
    }
    auto* node = new TDiffNODE(m_name, kind);
    results.append(node);
    // With nothing to compare against, the description alone is listed, under the kind the caller
    // passed.
    if (event == nullptr) {
        node->setValues(m_description, kind);
        return 0;
    }
    // Names are looked at only when the caller asks for it and the other event has one. A change
    // of case alone does not count as a difference.
    if (matchNames != 0 && !event->m_name.isEmpty() && !event->m_name.equalsIgnoreCase(m_name)) {
        node->setLabel(m_name + QvUString(u"/") + event->m_name);
        node->setDifferent();
    }
    node->setValues(m_description, event->m_description, TDiffNODE::BOTH);
    return 0;
}
