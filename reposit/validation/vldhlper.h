#pragma once
// Name checks shared by every object kind that lets a user name something.

#include <cstdint>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;

// Characters that may not stand in a name of kind `kind` (an object type; 22 database
// definitions, 82 workflow objects) for database type dbType (-1: not database-bound).
void getInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository);
// Characters that may not begin such a name.
void getFirstInvalidChars(QvUString& out, uint32_t kind, int dbType, TRepositoryBase* repository);

// 1 when c may not begin a name of that kind; reason then holds message 32496 naming c.
int isFirstCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository);
// 1 when c may not stand in a name of that kind; reason then holds message 32497 naming c.
int isCharIllegal(QvUChar c, uint32_t kind, QvUString& reason, int dbType, TRepositoryBase* repository);

// 1 when the name passes the general name rule of its kind; else 0 with the reason: 32500
// empty, 32498 80 characters or more, 32494 a leading digit, 32496 an illegal first
// character, 32499 a non-ASCII character under asciiOnly, 32495 a blank, 32497 another illegal
// character. Reserved words are not checked here.
int checkGeneralName(const QvUString& name, uint32_t kind, QvUString& reason, int dbType,
                     TRepositoryBase* repository, int asciiOnly);

// Where a name that checkGeneralName refuses for a character holds it, to follow the refusal's
// reason: " (the character ' ' (U+0020) at position 10 of \"Shortcut name: X\")"; empty when the
// name is refused for something else or not at all.
QvUString describeIllegalNameChar(const QvUString& name, uint32_t kind, int dbType,
                                  TRepositoryBase* repository);
// The name with each run of characters a name of that kind may not hold made one '_'.
QvUString replaceIllegalNameChars(const QvUString& name, uint32_t kind, int dbType,
                                  TRepositoryBase* repository);

// 1 when the name is one of the reserved words, ignoring case; the list is the same for every
// name kind.
int isReservedWord(const QvUString& name, uint32_t kind);

class TRepObjectAttr;
class QvDate;
class zostream;

// Whether value may become the attribute's value: 0; -1 when the attribute is required and the
// value empty; for a number attribute 12224 when the value is not an integer and 12232 when it
// lies outside the limits the attribute checks; 32412 for a long text (category bit 2) of 2000
// characters or more.
int checkAttrValue(TRepObjectAttr* attribute, const QvUString& value);
// Stores the limits into the attribute, then: 12224 when text is empty or not an integer; message
// when the attribute checks its minimum and text lies below it, or its maximum and text lies above
// it; else 0.
int checkAttrLimits(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, const QvUString& text,
                    int message);
// Checks the current value of a required attribute: a number attribute must hold an integer
// (51321), an empty value reports message, and the limits the attribute checks must hold (51288,
// 51289); each message is formatted with the attribute's name and owner. The last finding goes,
// after the object prefix (51306 with objectName, when given), to the log with a line end, or else
// into error. 1 when valid, 0 when not.
int validateRequiredAttr(TRepObjectAttr* attribute, int message, int unused, const QvUString& owner,
                         zostream* log, QvUString* error, uint32_t mode, const QvUChar* objectName);
// validateRequiredAttr over every attribute of the tree (or list) that takes part in a pass of
// mode, is applicable and is not deleted; every attribute is checked. 1 when all are valid. The
// list form deletes the list (not the attributes); a missing list is valid.
int validateAttrTree(TRepObjectAttr* tree, int message, int unused, const QvUString& owner, zostream* log,
                     QvUString* error, uint32_t mode, const QvUChar* objectName);
int validateAttrList(RWTPtrOrderedVector<TRepObjectAttr>* list, int message, int unused,
                     const QvUString& owner, zostream* log, QvUString* error, uint32_t mode,
                     const QvUChar* objectName);

// 1 when the name is not a reserved word; else 0 with reason set to message 51112 formatted with
// the upper-cased name.
int checkReservedWord(const QvUString& name, uint32_t objectType, QvUString& reason);

// The host's name check: valid is 1 when the name passes the general rule (non-ASCII allowed) and
// is no reserved word, else 0 and the reason goes to the host. -1 (valid 0) when dbType is neither
// -1 nor a type the registry knows for the kind's side (sources: kind 1; else 2); message 51245
// then goes to the host. 0 otherwise.
[[nodiscard]] int iCheckName(const QvUString& name, int& valid, uint32_t kind, int dbType,
                             TRepositoryBase* repository);

// The database-type test of the host-facing name checks: 1 when dbType is -1 or a type the
// registry knows for the kind's side; else 0 after message 51245 went to the host.
int isNameDbTypeValid(uint32_t kind, int dbType, TRepositoryBase* repository);

// Hands a non-empty text to the host as a message box (205), with the repository's message
// context (none without a repository).
void sendNameError(const QvUString& text, TRepositoryBase* repository);

// How many characters surely fit into byteLimit bytes of the repository's code page: the limit
// divided by the widest character of that code page (1 byte per character without a repository
// or for a code page the locale manager does not know).
int getMaxCharsForBytes(int byteLimit, TRepositoryBase* repository);

// ---- number texts and attribute ranges ----

// 1 when the text is a number: blanks, an optional sign, then a whole number (integerOnly) or a
// decimal number, then nothing but blanks. The empty text, "inf" and "nan" are no number.
// A whole number must fit in 32 bits, as a signed or an unsigned value (-2147483648 to
// 4294967295): a longer text is no integer rather than a value that wraps.
int isValidNumber(const QvUChar* text, int integerOnly);
int isValidInteger(const QvUChar* text);
// The same shape of whole number, fitting in 64 bits: what the 64-bit range checks take.
[[nodiscard]] int isValidInteger64(const QvUChar* text);

// Reports one failed check: with a log, logMessage formatted with value goes to the log (no line
// end); otherwise, with error, textMessage unformatted replaces it. Either is preceded by 51306
// formatted with objectName when one is given. 1 when reported, 0 with neither log nor error.
int reportValidationError(zostream* log, QvUString* error, const QvUChar* value, int logMessage,
                          int textMessage, const QvUChar* objectName);

// Store the range into the attribute, then check its value: not an integer is reported without
// objectName; with minimum != maximum, a value outside [minimum, maximum] is reported with it.
// 1 valid, 0 reported.
int validateAttrRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, int logMessage,
                      int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                      const QvUChar* objectName);
int validateAttrRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, int logMessage,
                        int textMessage, const QvUChar* value, zostream* log, QvUString* error,
                        const QvUChar* objectName);

// Whether text may become a value of the range: 0; 12224 empty or not an integer; message outside
// [minimum, maximum]. minimum == maximum means no range. The attribute forms store the range first.
// The integer may take 64 bits here and in the 64-bit form; the 32-bit form takes 32.
int checkIntTextRange(int32_t minimum, int64_t maximum, const QvUString& text, int message);
int checkAttrValueRange(TRepObjectAttr* attribute, int32_t minimum, int32_t maximum, const QvUString& text,
                        int message);
int checkAttrValueRange64(TRepObjectAttr* attribute, int32_t minimum, int64_t maximum, const QvUString& text,
                          int message);

// ---- date texts and key ranges ----

// The parts of a "month/day/year/hour/minute" text, cut at every "/" (empty pieces are skipped);
// a part the text lacks is 0.
void splitDateText(const QvUString& text, int& month, int& day, int& year, int& hour, int& minute);
// 1 when the parts of such a text are in range: month 1-12, day 1-31, hour 0-23, minute 0-59, a
// part of 0 passing for any of them. The year is not checked.
int isValidDateTime(const QvUString& text);
// Reads text as "MM/DD/RR", "MM/DD/RR HH24:MI:SS", "MM/DD/YYYY" or "MM/DD/YYYY HH24:MI:SS", the
// first that fits winning. 1 with date set, else 0.
[[nodiscard]] int parseDateText(const QvUString& text, QvDate& date);

// Whether start and end bound a key range of a column of the ODBC data type: whole numbers for
// -6, 4, 5; numbers for 2, 3, 6, 7, 8; dates (parseDateText) for 9, 10, 11; any other type passes.
// Either side may be empty; a given side must read whole, and the end must not lie before the
// start. 1 when valid.
int isValidKeyRange(const QvUString& start, const QvUString& end, int odbcType);
int isValidIntegerRange(const QvUString& start, const QvUString& end);
int isValidDecimalRange(const QvUString& start, const QvUString& end);
int isValidDateRange(const QvUString& start, const QvUString& end);
