#include "reposit/validation/vldhlper.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"

namespace {

enum : int {
    MSG_LEADING_DIGIT = 32494,
    MSG_BLANK = 32495,
    MSG_ILLEGAL_FIRST_CHAR = 32496,
    MSG_ILLEGAL_CHAR = 32497,
    MSG_NAME_TOO_LONG = 32498,
    MSG_NOT_ASCII = 32499,
    MSG_EMPTY_NAME = 32500,
};

// 79 is the longest name accepted.
constexpr size_t kMaxNameLength = 79;

// Every set ends with tab, carriage return and line feed.
constexpr const char16_t kSetA[] = u".+-=~`!%^&*()[]{}'\";:?,< >\\|\t\r\n";
constexpr const char16_t kSetB[] = u"+=~`!%^*()[]{}'\";/?,< >|\t\r\n";
constexpr const char16_t kSetC[] = u"+.-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kSetD[] = u"$.+-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kSetE[] = u".+-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kControlsOnly[] = u"\t\r\n";

enum : uint32_t {
    KIND_SOURCE = 1,
    KIND_TARGET = 2,
    KIND_DBD = 22,
    KIND_SERVER = 41,
    KIND_WORKFLOW_OBJECT = 82,
    KIND_SERVER_GRID = 98,
};

// A database type's own set, from the repository's type registry. Without a registry, or for a
// type it does not know, the name is held to the stricter general set. Control characters stay
// invalid whatever the type's text says.
QvUString databaseSet(int dbType, uint32_t kind, int first, const char16_t* fallback,
                      TRepositoryBase* repository) {
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    QvUString set;
    const unsigned id = static_cast<unsigned>(dbType);
    const int known =
        registry != nullptr && (first ? registry->dbTypeGetInvalidFirstCharacters(id, 0, kind, set)
                                      : registry->dbTypeGetInvalidCharacters(id, 0, kind, set));
    if (!known) return QvUString(fallback);
    if (!first)
        for (const char16_t c : {u'\t', u'\r', u'\n'})
            if (set.find(c) == QvUString::npos) set += c;
    return set;
}

QvUString formatMessage(int number, QvUChar c) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), static_cast<int>(c));
    return text;
}

int isLetterOrDigit(QvUChar c) {
    return qvUIsAlpha(c) || qvUIsAnyDigit(c);
}

}  // namespace

void getInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository) {
    if (kind == KIND_SOURCE || kind == KIND_TARGET) {
        out = dbType < 0 ? QvUString(kSetA) : databaseSet(dbType, kind, 0, kSetA, repository);
    } else if (kind == KIND_DBD) {
        out.clear();
    } else if (kind == KIND_SERVER || kind == KIND_SERVER_GRID) {
        out = kSetB;
    } else if (kind >= 73 && kind <= 77) {
        out = kSetC;
    } else if (kind == KIND_WORKFLOW_OBJECT) {
        out = kSetD;
    } else if (kind >= 93 && kind <= 95) {
        out = kControlsOnly;
    } else {
        out = dbType <= 0 ? QvUString(kSetE) : databaseSet(dbType, kind, 0, kSetE, repository);
    }
}

void getFirstInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository) {
    const char16_t* general = (kind == KIND_SERVER || kind == KIND_SERVER_GRID) ? u"@-" : u"@";
    out = dbType >= 0 ? databaseSet(dbType, kind, 1, general, repository) : QvUString(general);
}

int isFirstCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository) {
    QvUString set;
    getFirstInvalidChars(set, kind, dbType, repository);
    if (set.find(c) == QvUString::npos) return 0;
    reason = formatMessage(MSG_ILLEGAL_FIRST_CHAR, c);
    return 1;
}

int isCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository) {
    QvUString set;
    getInvalidChars(set, kind, dbType, repository);
    bool illegal = set.find(c) != QvUString::npos;
    if (!illegal && kind == KIND_WORKFLOW_OBJECT)
        illegal = !isLetterOrDigit(c) && c != u'_' && c != u'\uFF3F';
    if (!illegal) return 0;
    reason = formatMessage(MSG_ILLEGAL_CHAR, c);
    return 1;
}

int checkGeneralName(const QvUString& name, uint32_t kind, QvUString& reason, int dbType,
                     TRepositoryBase* repository, int asciiOnly) {
    if (name.isEmpty()) {
        reason = qvGetMsg(MSG_EMPTY_NAME);
        return 0;
    }
    if (name.length() > kMaxNameLength) {
        reason = qvGetMsg(MSG_NAME_TOO_LONG);
        return 0;
    }
    if (qvUIsAnyDigit(name[0])) {
        reason = qvGetMsg(MSG_LEADING_DIGIT);
        return 0;
    }
    if (isFirstCharIllegal(name[0], kind, reason, dbType, repository)) return 0;
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name[i];
        if (asciiOnly && c > 0x7F) {
            reason = qvGetMsg(MSG_NOT_ASCII);
            return 0;
        }
        if (isLetterOrDigit(c)) continue;
        if (isCharIllegal(c, kind, reason, dbType, repository)) {
            if (c == u' ') reason = qvGetMsg(MSG_BLANK);
            return 0;
        }
    }
    return 1;
}

namespace {

// The same twenty words for every name kind.
constexpr const char16_t* kReservedWords[] = {
    u"AND",       u"OR",        u"NOT",       u"TRUE",          u"FALSE",       u"NULL",     u"SYSDATE",
    u":EXT",      u":LKP",      u":SP",       u":SD",           u":TD",         u":SEQ",     u"DD_INSERT",
    u"DD_UPDATE", u"DD_DELETE", u"DD_REJECT", u"SESSSTARTTIME", u"PROC_RESULT", u"SPOUTPUT",
};

}  // namespace

int isReservedWord(const QvUString& name, uint32_t /*kind*/) {
    for (const char16_t* word : kReservedWords)
        if (name.equalsIgnoreCase(word)) return 1;
    return 0;
}

// ---- attribute value checks ----

namespace {

enum : int {
    MSG_NOT_AN_INTEGER = 12224,
    MSG_OUT_OF_RANGE = 12232,
    MSG_TEXT_TOO_LONG = 32412,
    MSG_BELOW_MINIMUM = 51288,
    MSG_ABOVE_MAXIMUM = 51289,
    MSG_OBJECT_PREFIX = 51306,
    MSG_REQUIRED_NOT_INTEGER = 51321,
};

constexpr size_t kMaxLongText = 2000;  // exclusive
constexpr uint32_t kLongTextCategory = 2;

int isBlank(QvUChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// An optionally signed whole number between blanks that fits in 64 bits.
int readInteger(const QvUString& text, long long& out) {
    const QvUChar* p = text.c_str();
    while (isBlank(*p)) ++p;
    int negative = 0;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    while (isBlank(*p)) ++p;
    if (*p < u'0' || *p > u'9') return 0;
    unsigned long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (value > (~0ULL - 9) / 10) return 0;
        value = value * 10 + static_cast<unsigned>(*p - u'0');
    }
    while (isBlank(*p)) ++p;
    if (*p != 0 || value > 0x7FFFFFFFFFFFFFFFULL) return 0;
    out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    return 1;
}

int checkAttrLimits(TRepObjectAttr* attribute, const QvUString& value, int message) {
    long long number = 0;
    if (!readInteger(value, number)) return MSG_NOT_AN_INTEGER;
    if (attribute->isMinValidationRequired() && number < attribute->getMinValue()) return message;
    if (attribute->isMaxValidationRequired() && number > attribute->getMaxValue()) return message;
    return 0;
}

}  // namespace

int checkAttrValue(TRepObjectAttr* attribute, const QvUString& value) {
    if (!QVASSERT(attribute != nullptr)) return -1;
    if (attribute->isRequired() && value.isEmpty()) return -1;
    if (attribute->getAttrDataType() == REP_ATTR_DT_NUMBER)
        return checkAttrLimits(attribute, value, MSG_OUT_OF_RANGE);
    if (attribute->getAttrDataType() == REP_ATTR_DT_TEXT &&
        (attribute->getCategoryInfo() & kLongTextCategory) && value.length() >= kMaxLongText)
        return MSG_TEXT_TOO_LONG;
    return 0;
}

int validateRequiredAttr(TRepObjectAttr* attribute, int message, int, const QvUString& owner, zostream* log,
                         QvUString* error, uint32_t, const QvUChar* objectName) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    int valid = 1;
    QvUString finding;
    const QvUString name = attribute->getAttrName();
    const QvUString value = attribute->getAttrValue();
    if (attribute->isRequired()) {
        long long number = 0;
        const int isNumber = attribute->getAttrDataType() == REP_ATTR_DT_NUMBER;
        if (isNumber && !value.isEmpty() && !readInteger(value, number)) {
            finding =
                QvUString::format(qvGetMsg(MSG_REQUIRED_NOT_INTEGER).c_str(), name.c_str(), owner.c_str());
            valid = 0;
        } else if (value.isEmpty()) {
            finding = QvUString::format(qvGetMsg(message).c_str(), name.c_str(), owner.c_str());
            valid = 0;
        }
    }
    long long number = 0;
    if (!value.isEmpty() && readInteger(value, number)) {
        if (attribute->isMinValidationRequired() && number < attribute->getMinValue()) {
            finding = QvUString::format(qvGetMsg(MSG_BELOW_MINIMUM).c_str(), name.c_str(),
                                        static_cast<int>(attribute->getMinValue()), owner.c_str());
            valid = 0;
        }
        if (attribute->isMaxValidationRequired() && number > attribute->getMaxValue()) {
            finding = QvUString::format(qvGetMsg(MSG_ABOVE_MAXIMUM).c_str(), name.c_str(),
                                        static_cast<int>(attribute->getMaxValue()), owner.c_str());
            valid = 0;
        }
    }
    if (valid) return 1;
    QvUString text;
    if (objectName != nullptr) text = QvUString::format(qvGetMsg(MSG_OBJECT_PREFIX).c_str(), objectName);
    text += finding;
    if (log != nullptr) {
        *log << text;
        endl(*log);
    } else if (error != nullptr) {
        *error = text;
    }
    return 0;
}

// ---- reserved words and byte limits ----

int checkReservedWord(const QvUString& name, uint32_t objectType, QvUString& reason) {
    if (!isReservedWord(name, objectType)) return 1;
    reason = QvUString::format(qvGetMsg(51112).c_str(), name.toUpper().c_str());
    return 0;
}

int getMaxCharsForBytes(int byteLimit, TRepositoryBase* repository) {
    int widest = 1;
    if (repository != nullptr) {
        const int bytes = getLocaleManager()->getMaxBytesPerChar(repository->getCodePage());
        if (bytes > 1) widest = bytes;
    }
    return byteLimit / widest;
}

// ---- number texts and attribute ranges ----

int isValidNumber(const QvUChar* text, int integerOnly) {
    if (text == nullptr) return 0;
    const QvUChar* p = text;
    while (isBlank(*p)) ++p;
    if (*p == u'+' || *p == u'-') ++p;
    while (isBlank(*p)) ++p;
    if (*p == 0) return 0;
    if (p[1] != 0 && p[2] != 0) {
        const QvUString head(p, 3);
        if (head.equalsIgnoreCase(u"inf") || head.equalsIgnoreCase(u"nan")) return 0;
    }
    QvUChar* end = nullptr;
    if (integerOnly)
        qvUStrtol(text, &end, 10);
    else
        qvUStrtod(text, &end);
    if (end == nullptr || end == text) return 0;
    // A whole number too long for a long still counts as a whole number.
    if (integerOnly)
        while (*end >= u'0' && *end <= u'9') ++end;
    while (isBlank(*end)) ++end;
    return *end == 0;
}

int isValidInteger(const QvUChar* text) { return isValidNumber(text, 1); }

int reportValidationError(zostream* log, QvUString* error, const QvUChar* value, int logMessage, int textMessage,
                          const QvUChar* objectName) {
    if (log == nullptr && error == nullptr) return 0;
    QvUString text;
    if (objectName != nullptr) text = QvUString::format(qvGetMsg(MSG_OBJECT_PREFIX).c_str(), objectName);
    if (log != nullptr) {
        text += QvUString::format(qvGetMsg(logMessage).c_str(), value != nullptr ? value : u"");
        *log << text;
    } else {
        text += qvGetMsg(textMessage);
        *error = text;
    }
    return 1;
}

namespace {

// The shared body of the two range checks; the caller has stored the range.
int validateAttrIntRange(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, int logMessage,
                         int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                         const QvUChar* objectName) {
    const QvUString text = attribute->getAttrValue();
    if (!isValidInteger(text.c_str())) {
        reportValidationError(log, error, value, logMessage, textMessage, nullptr);
        return 0;
    }
    if (static_cast<int64_t>(minimum) == maximum) return 1;
    const double number = qvUStrtod(text.c_str(), nullptr);
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum)) {
        reportValidationError(log, error, value, logMessage, textMessage, objectName);
        return 0;
    }
    return 1;
}

}  // namespace

int validateAttrRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, int logMessage, int textMessage,
                      const QvUChar* value, zostream* log, QvUString* error, const QvUChar* objectName) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    attribute->setMinValue(minimum);
    attribute->setMaxValue(maximum);
    return validateAttrIntRange(attribute, minimum, maximum, logMessage, textMessage, value, log, error,
                                objectName);
}

int validateAttrRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, int logMessage,
                        int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                        const QvUChar* objectName) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    attribute->setMinValue(minimum);
    attribute->setMaxValue64(maximum);
    return validateAttrIntRange(attribute, minimum, maximum, logMessage, textMessage, value, log, error,
                                objectName);
}

int checkIntTextRange(int32_t minimum, int64_t maximum, const QvUString& text, int message) {
    if (text.isEmpty() || !isValidInteger(text.c_str())) return MSG_NOT_AN_INTEGER;
    if (static_cast<int64_t>(minimum) == maximum) return 0;
    const double number = qvUStrtod(text.c_str(), nullptr);
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum)) return message;
    return 0;
}

int checkAttrValueRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, const QvUString& text,
                        int message) {
    if (!QVASSERT(attribute != nullptr)) return MSG_NOT_AN_INTEGER;
    attribute->setMinValue(minimum);
    attribute->setMaxValue(maximum);
    return checkIntTextRange(minimum, maximum, text, message);
}

int checkAttrValueRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, const QvUString& text,
                          int message) {
    if (!QVASSERT(attribute != nullptr)) return MSG_NOT_AN_INTEGER;
    attribute->setMinValue(minimum);
    attribute->setMaxValue64(maximum);
    return checkIntTextRange(minimum, maximum, text, message);
}
