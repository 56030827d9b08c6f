#pragma once
// Locales and code pages. A QvLocale converts between 16-bit text and the multibyte form of one
// code page (through an ICU converter). The locale manager knows the code pages by name and id.

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

// One code page the system knows: a permanent id, its name as stored in repositories and
// documents, a description, the converter name, and the largest bytes per character.
class QvCodePageInfo {
public:
    QvCodePageInfo(int id, const char* name, const char* description, const char* converter, int maxBytes,
                   int asciiBased)
        : m_id(id),
          m_name(name),
          m_description(description),
          m_converter(converter),
          m_maxBytes(maxBytes),
          m_asciiBased(asciiBased) {}
    int getID() const { return m_id; }
    QvUString getName() const { return QvUString(m_name); }
    QvUString getDescription() const { return QvUString(m_description); }
    const char* getConverterName() const { return m_converter; }
    int getMaxBytesPerChar() const { return m_maxBytes; }
    // 1 when the code page keeps 7-bit ASCII at its own byte values.
    int isAsciiBased() const { return m_asciiBased; }

private:
    int m_id;
    const char* m_name;
    const char* m_description;
    const char* m_converter;
    int m_maxBytes;
    int m_asciiBased;
};

// A sort order (collation) name a repository may carry.
class QvSortInfo {
public:
    QvSortInfo(int id, const char* name) : m_id(id), m_name(name) {}
    int getID() const { return m_id; }
    QvUString getName() const { return QvUString(m_name); }

private:
    int m_id;
    const char* m_name;
};

class QvLocale {
public:
    // A locale over the code page with this id; an unknown id gives the UTF-8 code page.
    explicit QvLocale(int codePageId);
    ~QvLocale();
    QvLocale(const QvLocale& other);
    QvLocale& operator=(const QvLocale& other);

    const QvCodePageInfo* getCodePageInfo() const { return m_info; }
    int getCodePageId() const;
    int getMaxMBCSBytesPerChar() const;

    // Conversions; what the code page cannot hold or read becomes its substitute character or
    // U+FFFD, never an error.
    std::string fromUnicode(const QvUChar* s, size_t len) const;
    // Appends the converted text to out; lets a stream reuse one buffer.
    void appendFromUnicode(std::string& out, const QvUChar* s, size_t len) const;
    QvUString toUnicode(const char* s, size_t len) const;

    // The process's global locale (UTF-8 unless the host sets another).
    static const QvLocale* getGlobalLocale();
    static void setGlobalLocale(int codePageId);

private:
    const QvCodePageInfo* m_info;
};

class QvLocaleManager {
public:
    // Code page ids used by the system.
    enum {
        eUTF8 = 106,
        eASCII = 1,
        eLatin1 = 4,
        eMS1252 = 2252,
        eUTF16LE = 1200,
    };

    const QvCodePageInfo* getCodePageInfo(int id) const;
    // By name ignoring case ("UTF-8", "ISO-8859-1", ...); null when unknown.
    const QvCodePageInfo* getCodePageInfoByName(const QvUString& name) const;
    const std::vector<QvCodePageInfo>& getCodePages() const;
    const QvSortInfo* getSortInfo(int id) const;
    // By name ignoring case; null when unknown.
    const QvSortInfo* getSortInfo(const QvUString& name) const;
    // A locale for the code page id, or null when unknown. The manager owns it.
    const QvLocale* getLocale(int codePageId) const;

    // 1 when data of code page `from` can be written into code page `to` without loss: the same
    // code page, `to` is a Unicode form, or `from` is 7-bit ASCII and `to` is ASCII-based. With
    // strict off, two single-byte ASCII-based code pages also pass. -1 when either is null.
    [[nodiscard]] int isCompatible(const QvCodePageInfo* from, const QvCodePageInfo* to, int strict) const;

    int getMaxBytesPerChar(int codePageId) const;
};

QvLocaleManager* getLocaleManager();
