#pragma once
// The element rules that plug-in definition readers apply while they read: names, unsigned and
// signed number texts, and three-part version texts. Each rule answers 1 when the value is
// acceptable and 0 otherwise, and writes its numbered message to the stream when one is given.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class zostream;
class TRepositoryBase;

class TPluginValidator {
  public:
    explicit TPluginValidator(TRepositoryBase* repository = nullptr) : m_repository(repository) {}

    // The name rule with character set charSet (0, 1, 2, 3 or 4). The first call fixes the set
    // for every later call on this validator.
    int checkName(const QvUString& name, zostream* stream, int charSet);

    // The characters that may not stand in a name of the set, and those that may not begin one.
    static void getInvalidChars(QvUString& out, int charSet);
    static void getFirstInvalidChars(QvUString& out);
    static int isCharIllegal(QvUChar c, int charSet);
    static int isFirstCharIllegal(QvUChar c);
    // Whole name, ignoring case.
    static int isReservedWord(const QvUString& name);

    // Digits with an optional leading "+"; the empty text passes, a null text fails.
    static int isValidUInt(const QvUChar* text);
    // Digits with an optional leading "-"; the empty text passes, a null text fails.
    static int isValidInteger(const QvUChar* text);
    // Three groups of digits separated by two full stops.
    static int checkVersionFormat(const QvUChar* text);
    // Splits at the first two full stops; missing parts read as 0.
    static void parseVersion(const QvUString& text, uint32_t& major, uint32_t& minor, uint32_t& patch);
    // 1, 0 or -1 by (major, minor, patch); both texts must be non-empty.
    static int compareVersion(const QvUString& a, const QvUString& b);

    TRepositoryBase* getRepository() const { return m_repository; }

  private:
    TRepositoryBase* m_repository;  // not owned
    int m_charSet = -1;             // set by the first name check
};
