/*
 * Checks what a user enters for repository objects: names, attribute values, dates and key ranges.
 * A name passes through checkGeneralName, which draws its forbidden characters from fixed sets or
 * from the database type registry, and iCheckName adds the type and reserved word tests and sends
 * the refusal to the host. Number checks rest on readWholeNumber, and the attribute checks build
 * on it to compare values with limits, several of them storing those limits in the attribute
 * first. Key ranges read both sides with one reader per data type. Results are mixed: some
 * functions return 1 for valid, others 0 for valid or a message number.
 */
#include "reposit/validation/vldhlper.h"

#include <cstdint>
#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"

namespace {

// The two ILLEGAL texts are formatted with the offending character; the others are used as they
// come.
enum : int {
    MSG_LEADING_DIGIT = 32494,
    MSG_BLANK = 32495,
    MSG_ILLEGAL_FIRST_CHAR = 32496,
    MSG_ILLEGAL_CHAR = 32497,
    VLDHLPER_MSG_NAME_TOO_LONG = 32498,
    MSG_NOT_ASCII = 32499,
    MSG_EMPTY_NAME = 32500,
};

// 79 is the longest name accepted.
constexpr size_t kVldhlperMaxNameLength = 79;

// Every set ends with tab, carriage return and line feed.
constexpr const char16_t kSetA[] = u".+-=~`!%^&*()[]{}'\";:?,< >\\|\t\r\n";
// Unlike kSetA this set refuses the slash, but lets the period, hyphen, ampersand, colon and
// backslash pass.
constexpr const char16_t kSetB[] = u"+=~`!%^*()[]{}'\";/?,< >|\t\r\n";
// Holds kSetA plus the slash. kSetE has the same characters in another order, and kSetD adds the
// dollar sign to them.
constexpr const char16_t kSetC[] = u"+.-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kSetD[] = u"$.+-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kSetE[] = u".+-=~`!%^&*()[]{}'\";:/?,< >\\|\t\r\n";
constexpr const char16_t kControlsOnly[] = u"\t\r\n";

// Kinds without a name here are compared as plain number ranges in getInvalidChars.
enum : uint32_t {
    KIND_SOURCE = 1,
    KIND_TARGET = 2,
    VLDHLPER_KIND_DBD = 22,
    KIND_SERVER = 41,
    KIND_WORKFLOW_OBJECT = 82,
    KIND_SERVER_GRID = 98,
};

// A database type's own set, from the repository's type registry. Without a registry, or for a
// type it does not know, the name is held to the stricter general set. Control characters stay
// invalid whatever the type's text says.
QvUString databaseSet(int dbType, int first, const char16_t* fallback, TRepositoryBase* repository) {
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    QvUString set;
    const unsigned id = static_cast<unsigned>(dbType);
    // A null registry ends the expression before any call, so known is 0 and the fallback below
    // applies.
    const int known = registry != nullptr && (first ? registry->dbTypeGetInvalidFirstCharacters(id, 0, 0, set)
                                                    : registry->dbTypeGetInvalidCharacters(id, 0, 0, set));
    if (!known) return QvUString(fallback);
    // First-character sets go back as the registry gives them. A leading tab is still caught where
    // the body set comes from here, because checkGeneralName tests index 0 against that set too.
    if (!first)
        for (const char16_t c : {u'\t', u'\r', u'\n'})
            if (set.find(c) == QvUString::npos) set += c;
    return set;
}

// The message text itself is the format, so number must belong to a message that takes one
// character.
QvUString vldhlperFormatMessage(int number, QvUChar c) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), static_cast<int>(c));
    return text;
}

// Characters that pass here skip the body sets in checkGeneralName and isIllegalAt. A letter
// listed in a database type's set is therefore refused only when the first-character set lists it
// and it begins the name.
int isLetterOrDigit(QvUChar c) {
    return qvUIsAlpha(c) || qvUIsAnyDigit(c);
}

}  // namespace

void getInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository) {
    if (kind == KIND_SOURCE || kind == KIND_TARGET) {
        // Type 0 is looked up in the registry here, while the last branch treats 0 like a name
        // without a database type.
        out = dbType < 0 ? QvUString(kSetA) : databaseSet(dbType, 0, kSetA, repository);
    } else if (kind == VLDHLPER_KIND_DBD) {
        // With an empty set no character is refused by the body test, but checkGeneralName still
        // applies its length, leading digit and first-character rules.
        out.clear();
    } else if (kind == KIND_SERVER || kind == KIND_SERVER_GRID) {
        out = kSetB;
    } else if (kind >= 73 && kind <= 77) {
        out = kSetC;
    } else if (kind == KIND_WORKFLOW_OBJECT) {
        out = kSetD;
    } else if (kind >= 93 && kind <= 95) {
        // Blanks and punctuation are allowed for these kinds; just tab, carriage return and line
        // feed are refused.
        out = kControlsOnly;
    } else {
        out = dbType <= 0 ? QvUString(kSetE) : databaseSet(dbType, 0, kSetE, repository);
    }
}

void getFirstInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository) {
    // The hyphen is needed for servers and grids because kSetB allows it: "a-b" passes, "-ab" does
    // not.
    const char16_t* general = (kind == KIND_SERVER || kind == KIND_SERVER_GRID) ? u"@-" : u"@";
    // The registry is asked for type 0 and above whatever the kind, which differs from the last
    // branch of getInvalidChars.
    out = dbType >= 0 ? databaseSet(dbType, 1, general, repository) : QvUString(general);
}

int isFirstCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository) {
    QvUString set;
    getFirstInvalidChars(set, kind, dbType, repository);
    // reason is left untouched when the character is accepted, so a caller may read it only after
    // a result of 1.
    if (set.find(c) == QvUString::npos) return 0;
    reason = vldhlperFormatMessage(MSG_ILLEGAL_FIRST_CHAR, c);
    return 1;
}

int isCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository) {
    QvUString set;
    getInvalidChars(set, kind, dbType, repository);
    bool illegal = set.find(c) != QvUString::npos;
    // Workflow objects are held to an allow-list as well: letters, digits, the underscore and its
    // full-width form U+FF3F. A "#" is not in kSetD, yet it is refused here.
    if (!illegal && kind == KIND_WORKFLOW_OBJECT)
        illegal = !isLetterOrDigit(c) && c != u'_' && c != u'\uFF3F';
    if (!illegal) return 0;
    reason = vldhlperFormatMessage(MSG_ILLEGAL_CHAR, c);
    return 1;
}

int checkGeneralName(const QvUString& name, uint32_t kind, QvUString& reason, int dbType,
                     TRepositoryBase* repository, int asciiOnly) {
    // This test must come first, since the steps below read name[0].
    if (name.isEmpty()) {
        reason = qvGetMsg(MSG_EMPTY_NAME);
        return 0;
    }
    if (name.length() > kVldhlperMaxNameLength) {
        reason = qvGetMsg(VLDHLPER_MSG_NAME_TOO_LONG);
        return 0;
    }
    // A digit is tested before the first-character set, so it gets its own message even if the set
    // lists it too.
    if (qvUIsAnyDigit(name[0])) {
        reason = qvGetMsg(MSG_LEADING_DIGIT);
        return 0;
    }
    if (isFirstCharIllegal(name[0], kind, reason, dbType, repository)) return 0;
    // The loop starts at 0 again: a first character that may begin a name must also be allowed
    // inside one.
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name[i];
        // This has to precede the letter test, which would otherwise let a non-ASCII letter
        // through under asciiOnly.
        if (asciiOnly && c > 0x7F) {
            reason = qvGetMsg(MSG_NOT_ASCII);
            return 0;
        }
        if (isLetterOrDigit(c)) continue;
        if (isCharIllegal(c, kind, reason, dbType, repository)) {
            // isCharIllegal has already written its general message; a blank replaces it with a
            // clearer one, as a quoted blank is easily overlooked.
            if (c == u' ') reason = qvGetMsg(MSG_BLANK);
            return 0;
        }
    }
    return 1;
}

namespace {

// Applies the same two character tests as checkGeneralName but throws the reasons away. A leading
// digit is not flagged unless the first-character set lists it, and non-ASCII characters are not
// refused as such.
bool isIllegalAt(const QvUString& name, size_t i, uint32_t kind, int dbType, TRepositoryBase* repository) {
    QvUString unused;
    const QvUChar c = name[i];
    if (i == 0 && isFirstCharIllegal(c, kind, unused, dbType, repository)) return true;
    return !isLetterOrDigit(c) && isCharIllegal(c, kind, unused, dbType, repository);
}

}  // namespace

QvUString describeIllegalNameChar(const QvUString& name, uint32_t kind, int dbType,
                                  TRepositoryBase* repository) {
    // Refusals that are not about one character come first in the check.
    if (name.isEmpty() || name.length() > kVldhlperMaxNameLength || qvUIsAnyDigit(name[0])) return {};
    for (size_t i = 0; i < name.length(); ++i) {
        if (!isIllegalAt(name, i, kind, dbType, repository)) continue;
        const QvUChar c = name[i];
        QvUString shown;
        // Control characters and DEL would not show in a message, so they are given by their code
        // alone.
        if (c >= 0x20 && c != 0x7F) shown = QvUString::format(u"'%c' ", static_cast<int>(c));
        // Positions count from 1: in "my name" the blank is at index 2 and is reported at position
        // 3.
        return QvUString::format(u" (the character %s(U+%04X) at position %u of \"%s\")", shown.c_str(),
                                 static_cast<unsigned>(c), static_cast<unsigned>(i + 1), name.c_str());
    }
    return {};
}

// With the general set "a  b-c" becomes "a_b_c". The result is not sure to pass checkGeneralName:
// an empty or overlong name stays so, and "5 a" becomes "5_a", which still begins with a digit.
QvUString replaceIllegalNameChars(const QvUString& name, uint32_t kind, int dbType,
                                  TRepositoryBase* repository) {
    QvUString out;
    bool replacing = false;
    for (size_t i = 0; i < name.length(); ++i) {
        if (isIllegalAt(name, i, kind, dbType, repository)) {
            // Just the first character of a run writes an underscore. One already in the name is
            // legal and ends the run, so "a_ b" gives "a__b".
            if (!replacing) out += u'_';
            replacing = true;
            continue;
        }
        out += name[i];
        replacing = false;
    }
    return out;
}

namespace {

// The same twenty words for every name kind.
constexpr const char16_t* kVldhlperReservedWords[] = {
    u"AND",       u"OR",        u"NOT",       u"TRUE",          u"FALSE",       u"NULL",     u"SYSDATE",
    u":EXT",      u":LKP",      u":SP",       u":SD",           u":TD",         u":SEQ",     u"DD_INSERT",
    u"DD_UPDATE", u"DD_DELETE", u"DD_REJECT", u"SESSSTARTTIME", u"PROC_RESULT", u"SPOUTPUT",
};

}  // namespace

// The whole name has to match: "and" is reserved, "and1" is not.
int isReservedWord(const QvUString& name, uint32_t /*kind*/) {
    for (const char16_t* word : kVldhlperReservedWords)
        if (name.equalsIgnoreCase(word)) return 1;
    return 0;
}

// ---- host-facing name check ----

namespace {

enum : int {
    MSG_RESERVED_WORD = 51112,
    MSG_INVALID_DB_TYPE = 51245,
};

}  // namespace

// The result has the opposite sense of isReservedWord, so that it can be chained after
// checkGeneralName; reason changes only on refusal.
int checkReservedWord(const QvUString& name, uint32_t objectType, QvUString& reason) {
    if (!isReservedWord(name, objectType)) return 1;
    reason = QvUString::format(qvGetMsg(MSG_RESERVED_WORD).c_str(), name.toUpper().c_str());
    return 0;
}

int isNameDbTypeValid(uint32_t kind, int dbType, TRepositoryBase* repository) {
    if (dbType == -1) return 1;
    // A missing registry ends in the same message as a type the registry does not know.
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    // A database-bound name needs the registry that knows the type.
    if (QVASSERT(registry != nullptr) &&
        registry->isDBTypeValid(static_cast<unsigned>(dbType), kind == KIND_SOURCE ? 1 : 2))
        return 1;
    sendNameError(QvUString::format(qvGetMsg(MSG_INVALID_DB_TYPE).c_str(), dbType), repository);
    return 0;
}

// The return value tells whether the check could run, and valid tells whether the name passed. A
// refused name thus gives 0 with valid at 0.
int iCheckName(const QvUString& name, int& valid, uint32_t kind, int dbType, TRepositoryBase* repository) {
    valid = 0;
    // The type is settled before the name because the character sets depend on it.
    if (!isNameDbTypeValid(kind, dbType, repository)) return -1;
    QvUString reason;
    // The reserved word test runs only after the general rule has passed, so reason holds the
    // first refusal and the host gets one message.
    if (checkGeneralName(name, kind, reason, dbType, repository, 0) && checkReservedWord(name, kind, reason))
        valid = 1;
    else
        sendNameError(reason, repository);
    return 0;
}

void sendNameError(const QvUString& text, TRepositoryBase* repository) {
    if (text.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   repository != nullptr ? repository->getMessageContext() : nullptr);
}

int getMaxCharsForBytes(int byteLimit, TRepositoryBase* repository) {
    int widest = 1;
    if (repository != nullptr) {
        // A code page that reports no width (0, or -1 when unknown) counts one byte a character.
        const int bytes = getLocaleManager()->getMaxBytesPerChar(repository->getCodePage());
        if (bytes > 1) widest = bytes;
    }
    // Division rounds down, which keeps the result within the limit: 80 bytes at 3 bytes a
    // character give 26 characters, or 78 bytes.
    return byteLimit / widest;
}

// ---- number texts ----

namespace {

// The first three serve as return values of the value checks, where 0 means accepted; the others
// are formatted into findings.
enum : int {
    VLDHLPER_MSG_NOT_AN_INTEGER = 12224,
    MSG_OUT_OF_RANGE = 12232,
    MSG_TEXT_TOO_LONG = 32412,
    MSG_BELOW_MINIMUM = 51288,
    MSG_ABOVE_MAXIMUM = 51289,
    VLDHLPER_MSG_OBJECT_PREFIX = 51306,
    MSG_REQUIRED_NOT_INTEGER = 51321,
};

constexpr size_t kMaxLongText = 2000;  // exclusive
constexpr uint32_t kLongTextCategory = 2;

int vldhlperIsBlank(QvUChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

int vldhlperIsAsciiDigit(QvUChar c) {
    return c >= u'0' && c <= u'9';
}

// The whole number a C parse in base 10 would read from the whole text: blanks, an optional sign
// directly before the digits, the digits, blanks. 0 when the text is not one or its value does not
// fit in 64 bits, so that no length of digits wraps.
[[nodiscard]] int readWholeNumber(const QvUChar* text, long long& out) {
    if (text == nullptr) return 0;
    const QvUChar* p = text;
    while (vldhlperIsBlank(*p)) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    if (!vldhlperIsAsciiDigit(*p)) return 0;
    // The negative side reaches one further than the positive one, so the sign must be known
    // before the digits are read.
    const unsigned long long limit = negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
    unsigned long long magnitude = 0;
    for (; vldhlperIsAsciiDigit(*p); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - u'0');
        // Tested before multiplying, so that magnitude cannot wrap. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, a next digit 7 gives a quotient of
        // 922337203685477580 and passes, while 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
    }
    while (vldhlperIsBlank(*p)) ++p;
    // Anything left after the trailing blanks refuses the text; out is written only on success.
    if (*p != 0) return 0;
    // Negating in unsigned arithmetic lets the magnitude 2^63 become the lowest 64-bit value
    // without signed overflow.
    out = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return 1;
}

// word must be in lower case, since just the text is folded. It is a prefix test, so "Infinity"
// matches "inf" as well.
int vldhlperStartsWithWord(const QvUChar* p, const char16_t* word) {
    for (; *word != 0; ++p, ++word) {
        if (*p == 0) return 0;
        const QvUChar c = (*p >= u'A' && *p <= u'Z') ? static_cast<QvUChar>(*p - u'A' + u'a') : *p;
        if (c != *word) return 0;
    }
    return 1;
}

}  // namespace

int isValidNumber(const QvUChar* text, int integerOnly) {
    if (text == nullptr) return 0;
    if (integerOnly) {
        long long value = 0;
        // The value is read over 64 bits first and then held to the joint signed and unsigned
        // 32-bit span, so 3000000000 passes and 5000000000 does not.
        return readWholeNumber(text, value) && value >= INT32_MIN && value <= UINT32_MAX ? 1 : 0;
    }
    const QvUChar* p = text;
    while (vldhlperIsBlank(*p)) ++p;
    if (*p == u'+' || *p == u'-') ++p;
    while (vldhlperIsBlank(*p)) ++p;
    // The C parse reads these words as numbers; no attribute value means them.
    if (*p == 0 || vldhlperStartsWithWord(p, u"inf") || vldhlperStartsWithWord(p, u"nan")) return 0;
    QvUChar* end = nullptr;
    // The conversion starts again at text, as p served only the tests above. If end has not moved,
    // no number was read.
    qvUStrtod(text, &end);
    if (end == nullptr || end == text) return 0;
    while (vldhlperIsBlank(*end)) ++end;
    return *end == 0 ? 1 : 0;
}

int isValidInteger(const QvUChar* text) {
    return isValidNumber(text, 1);
}

int isValidInteger64(const QvUChar* text) {
    long long value = 0;
    return readWholeNumber(text, value);
}

// ---- attribute value checks ----

int checkAttrLimits(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, const QvUString& text,
                    int message) {
    if (!QVASSERT(attribute != nullptr)) return VLDHLPER_MSG_NOT_AN_INTEGER;
    // The limits are stored before the text is looked at, so they stay in the attribute even when
    // the text is refused.
    attribute->setMinValue(minimum);
    attribute->setMaxValue(maximum);
    // Kept in 64 bits because isValidInteger accepts up to 4294967295: 3000000000 must compare as
    // above a 32-bit maximum rather than turn negative.
    long long value = 0;
    if (!isValidInteger(text.c_str()) || !readWholeNumber(text.c_str(), value))
        return VLDHLPER_MSG_NOT_AN_INTEGER;
    // A limit is compared only if the attribute asks for it; storing it above does not by itself
    // make it count.
    if (attribute->isMinValidationRequired() && value < minimum) return message;
    if (attribute->isMaxValidationRequired() && value > maximum) return message;
    return 0;
}

int checkAttrValue(TRepObjectAttr* attribute, const QvUString& value) {
    if (!QVASSERT(attribute != nullptr)) return -1;
    if (attribute->isRequired() && value.isEmpty()) return -1;
    // An empty value of an optional number attribute arrives here too and comes back as
    // VLDHLPER_MSG_NOT_AN_INTEGER.
    if (attribute->getAttrDataType() == REP_ATTR_DT_NUMBER)
        return checkAttrLimits(attribute, attribute->getMinValue(), attribute->getMaxValue(), value,
                               MSG_OUT_OF_RANGE);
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
    // Missing values and wrong number texts are findings for required attributes only; the limits
    // further down apply to optional ones as well.
    if (attribute->isRequired()) {
        // An empty value is reported as missing rather than as no integer: that is what it lacks.
        const int isNumber = attribute->getAttrDataType() == REP_ATTR_DT_NUMBER;
        if (isNumber && !value.isEmpty() && !isValidInteger(value.c_str())) {
            finding =
                QvUString::format(qvGetMsg(MSG_REQUIRED_NOT_INTEGER).c_str(), name.c_str(), owner.c_str());
            valid = 0;
        } else if (value.isEmpty()) {
            finding = QvUString::format(qvGetMsg(message).c_str(), name.c_str(), owner.c_str());
            valid = 0;
        }
    }
    // The limits are compared over 64 bits, so that a value too long for an int is still found
    // above the maximum.
    long long number = 0;
    // A text that is no whole number skips both limits, so an optional attribute holding one
    // passes.
    if (readWholeNumber(value.c_str(), number)) {
        if (attribute->isMinValidationRequired() && number < attribute->getMinValue()) {
            finding = QvUString::format(qvGetMsg(MSG_BELOW_MINIMUM).c_str(), name.c_str(),
                                        static_cast<int>(attribute->getMinValue()), owner.c_str());
            valid = 0;
        }
        // Each finding replaces the one before. A required number of 5000000000 is first noted as
        // no integer, and if it exceeds a checked maximum, that is what gets reported.
        if (attribute->isMaxValidationRequired() && number > attribute->getMaxValue()) {
            finding = QvUString::format(qvGetMsg(MSG_ABOVE_MAXIMUM).c_str(), name.c_str(),
                                        static_cast<int>(attribute->getMaxValue()), owner.c_str());
            valid = 0;
        }
    }
    if (valid) return 1;
    QvUString text;
    if (objectName != nullptr)
        text = QvUString::format(qvGetMsg(VLDHLPER_MSG_OBJECT_PREFIX).c_str(), objectName);
    text += finding;
    // The log takes precedence: error then stays untouched. With neither, the finding shows only
    // in the result.
    if (log != nullptr) {
        *log << text;
        endl(*log);
    } else if (error != nullptr) {
        *error = text;
    }
    return 0;
}

int validateAttrList(RWTPtrOrderedVector<TRepObjectAttr>* list, int message, int unused,
                     const QvUString& owner, zostream* log, QvUString* error, uint32_t mode,
                     const QvUChar* objectName) {
    if (list == nullptr) return 1;
    // Ownership is taken before any attribute is checked, so the list is freed on every way out.
    // The caller must not use it afterwards.
    const std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> owned(list);
    int valid = 1;
    // Without a log each failing attribute overwrites error, so the last failure is the one the
    // caller sees.
    for (TRepObjectAttr* attribute : *owned) {
        if (attribute == nullptr || !attribute->doValidate(static_cast<int>(mode)) ||
            attribute->isDeleted() || !attribute->isApplicable())
            continue;
        // Every attribute is checked, so that each finding reaches the log.
        if (!validateRequiredAttr(attribute, message, unused, owner, log, error, mode, objectName)) valid = 0;
    }
    return valid;
}

int validateAttrTree(TRepObjectAttr* tree, int message, int unused, const QvUString& owner, zostream* log,
                     QvUString* error, uint32_t mode, const QvUChar* objectName) {
    if (tree == nullptr) return 1;
    // The flattened list is handed straight to validateAttrList, which frees it; a null list
    // counts as valid there.
    return validateAttrList(tree->flattenTree(), message, unused, owner, log, error, mode, objectName);
}

// ---- attribute ranges ----

int reportValidationError(zostream* log, QvUString* error, const QvUChar* value, int logMessage,
                          int textMessage, const QvUChar* objectName) {
    // With nowhere to report to, no text is built, and 0 tells the caller that nothing was said.
    if (log == nullptr && error == nullptr) return 0;
    QvUString text;
    if (objectName != nullptr)
        text = QvUString::format(qvGetMsg(VLDHLPER_MSG_OBJECT_PREFIX).c_str(), objectName);
    if (log != nullptr) {
        // The prefix, if there is one, is already in text. A null value is shown as empty, since
        // the format expects a string.
        text += QvUString::format(qvGetMsg(logMessage).c_str(), value != nullptr ? value : u"");
        *log << text;
    } else {
        // One text may serve both the log and the caller: its value goes in either way.
        text += QvUString::format(qvGetMsg(textMessage).c_str(), value != nullptr ? value : u"");
        *error = text;
    }
    return 1;
}

namespace {

using IntegerCheck = int (*)(const QvUChar*);

// The shared body of the two range checks; the caller has stored the range. The integer check is
// the width of the form's maximum.
int validateAttrIntRange(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, int logMessage,
                         int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                         const QvUChar* objectName, IntegerCheck isInteger) {
    // The attribute's stored value is what gets checked; the value parameter only goes into the
    // report.
    const QvUString text = attribute->getAttrValue();
    if (!isInteger(text.c_str())) {
        reportValidationError(log, error, value, logMessage, textMessage, nullptr);
        return 0;
    }
    // Equal bounds mean that no range applies, so any integer of the accepted width is valid.
    if (static_cast<int64_t>(minimum) == maximum) return 1;
    // The integer check has already read the text to its end, so no end pointer is needed here.
    const double number = qvUStrtod(text.c_str(), nullptr);
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum)) {
        reportValidationError(log, error, value, logMessage, textMessage, objectName);
        return 0;
    }
    return 1;
}

}  // namespace

int validateAttrRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, int logMessage,
                      int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                      const QvUChar* objectName) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    attribute->setMinValue(minimum);
    attribute->setMaxValue(maximum);
    // isValidInteger accepts up to 4294967295, so a value between the signed 32-bit maximum and
    // that is refused by the range comparison, provided the bounds differ.
    return validateAttrIntRange(attribute, minimum, maximum, logMessage, textMessage, value, log, error,
                                objectName, isValidInteger);
}

int validateAttrRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, int logMessage,
                        int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                        const QvUChar* objectName) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    attribute->setMinValue(minimum);
    attribute->setMaxValue64(maximum);
    // isValidInteger64 lets a larger value reach the comparison: 4999999999 passes under a maximum
    // of 5000000000, where the 32-bit check would have refused it.
    return validateAttrIntRange(attribute, minimum, maximum, logMessage, textMessage, value, log, error,
                                objectName, isValidInteger64);
}

int checkIntTextRange(int32_t minimum, int64_t maximum, const QvUString& text, int message) {
    if (text.isEmpty() || !isValidInteger64(text.c_str())) return VLDHLPER_MSG_NOT_AN_INTEGER;
    // This comes after the integer test, so even without a range the text must be a whole number.
    if (static_cast<int64_t>(minimum) == maximum) return 0;
    const double number = qvUStrtod(text.c_str(), nullptr);
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum)) return message;
    return 0;
}

int checkAttrValueRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, const QvUString& text,
                        int message) {
    if (!QVASSERT(attribute != nullptr)) return VLDHLPER_MSG_NOT_AN_INTEGER;
    attribute->setMinValue(minimum);
    attribute->setMaxValue(maximum);
    // checkIntTextRange alone takes 64-bit values and skips the comparison when the bounds are
    // equal, so 5000000000 would then pass. This test keeps the form to 32 bits.
    if (!isValidInteger(text.c_str())) return VLDHLPER_MSG_NOT_AN_INTEGER;
    return checkIntTextRange(minimum, maximum, text, message);
}

int checkAttrValueRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, const QvUString& text,
                          int message) {
    if (!QVASSERT(attribute != nullptr)) return VLDHLPER_MSG_NOT_AN_INTEGER;
    attribute->setMinValue(minimum);
    attribute->setMaxValue64(maximum);
    return checkIntTextRange(minimum, maximum, text, message);
}

// ---- date texts ----

void splitDateText(const QvUString& text, int& month, int& day, int& year, int& hour, int& minute) {
    int* const parts[] = {&month, &day, &year, &hour, &minute};
    for (int* part : parts) *part = 0;
    // Splitting writes terminators into its buffer, so it works on a copy and leaves text
    // unchanged.
    std::u16string scratch(text.c_str(), text.length());
    QvUChar* state = nullptr;
    size_t i = 0;
    // Empty pieces do not hold a place: "1//2020" gives month 1 and day 2020. Pieces after the
    // fifth are ignored.
    for (QvUChar* token = qvUStrtok(scratch.data(), u"/", &state); token != nullptr && i < 5;
         token = qvUStrtok(nullptr, u"/", &state))
        *parts[i++] = qvUToI(token);
}

// Parts are tested one by one and never against each other, so "2/31/2024" passes. An empty text
// passes too, with all its parts 0.
int isValidDateTime(const QvUString& text) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    splitDateText(text, month, day, year, hour, minute);
    // A negative hour or minute is as far out of range as one too large.
    if (hour != 0 && (hour < 0 || hour >= 24)) return 0;
    if (minute != 0 && (minute < 0 || minute >= 60)) return 0;
    if (month != 0 && (month < 1 || month > 12)) return 0;
    if (day != 0 && (day < 1 || day > 31)) return 0;
    return 1;
}

int parseDateText(const QvUString& text, QvDate& date) {
    // The order decides for a text that fits several formats, so the two-digit year forms are
    // tried before the four-digit ones.
    static const QvUString kFormats[] = {u"MM/DD/RR", u"MM/DD/RR HH24:MI:SS", u"MM/DD/YYYY",
                                         u"MM/DD/YYYY HH24:MI:SS"};
    for (const QvUString& format : kFormats)
        if (date.Set(text, format) == 0) return 1;
    return 0;
}

// ---- key ranges ----

namespace {

// A side of an integer range: a whole number in decimal, read whole. Key values are decimal
// whatever their leading zeros, so "010" is ten and "09" is nine.
[[nodiscard]] int readIntegerSide(const QvUString& text, long& value) {
    if (!isValidInteger(text.c_str())) return 0;
    QvUChar* end = nullptr;
    value = qvUStrtol(text.c_str(), &end, 10);
    // The conversion stops right after the digits, so trailing blanks, which isValidInteger
    // allows, make the side unreadable here.
    return end != nullptr && *end == 0 ? 1 : 0;
}

// A side of a decimal range: a number, read whole.
[[nodiscard]] int readDecimalSide(const QvUString& text, double& value) {
    if (!isValidNumber(text.c_str(), 0)) return 0;
    QvUChar* end = nullptr;
    value = qvUStrtod(text.c_str(), &end);
    // As with integers, a blank after the number leaves end short of the text's end and refuses
    // the side.
    return end != nullptr && *end == 0 ? 1 : 0;
}

// A date as a text that sorts as the date does.
[[nodiscard]] int readDateSide(const QvUString& text, QvUString& sortable) {
    QvDate date;
    if (!parseDateText(text, date)) return 0;
    // Year first and fixed widths make text order equal date order: "20231231080000" sorts before
    // "20240101000000", although its month is the larger.
    date.Get(sortable, u"YYYYMMDDHH24MISS");
    return 1;
}

// T is the form in which the two sides are compared and needs nothing but a default value and <;
// read returns 1 once it has filled it.
template <class T, class Read>
int isValidRange(const QvUString& start, const QvUString& end, Read read) {
    T low{}, high{};
    if (!start.isEmpty() && !read(start, low)) return 0;
    if (!end.isEmpty() && !read(end, high)) return 0;
    // Order is tested only when both sides are given, because an empty side leaves the range open.
    // Equal sides pass.
    if (!start.isEmpty() && !end.isEmpty() && high < low) return 0;
    return 1;
}

}  // namespace

int isValidIntegerRange(const QvUString& start, const QvUString& end) {
    // readIntegerSide holds each side to what isValidInteger accepts, so a key beyond 32 bits
    // makes the range invalid.
    return isValidRange<long>(start, end, readIntegerSide);
}

int isValidDecimalRange(const QvUString& start, const QvUString& end) {
    return isValidRange<double>(start, end, readDecimalSide);
}

int isValidDateRange(const QvUString& start, const QvUString& end) {
    // The sides are compared as sortable texts, not as dates, which is why T is a string here.
    return isValidRange<QvUString>(start, end, readDateSide);
}

int isValidKeyRange(const QvUString& start, const QvUString& end, int odbcType) {
    switch (odbcType) {
        case -6:  // tiny integer
        case 4:   // integer
        case 5:   // small integer
            return isValidIntegerRange(start, end);
        case 2:  // numeric
        case 3:  // decimal
        case 6:  // float
        case 7:  // real
        case 8:  // double
            return isValidDecimalRange(start, end);
        case 9:   // date
        case 10:  // time
        case 11:  // timestamp
            // A time column needs its date as well, since parseDateText has no format for a time
            // alone.
            return isValidDateRange(start, end);
        default:
            // Columns of other types, such as 12 (variable-length character) or -5 (big integer),
            // pass without their sides being read, even if the end sorts before the start.
            return 1;
    }
}
