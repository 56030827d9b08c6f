#pragma once
// Output text streams. Everything written is 16-bit text: 8-bit text is read as UTF-8 and
// numbers are written in decimal. A file stream converts the text to its file's code page; a
// string stream collects it in a QvUString.

#include <cstddef>
#include <fstream>
#include <memory>
#include <string_view>

#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/i18n/qvustring.h"

// Open modes of the file streams (the values callers pass as numbers).
struct zios {
    enum openmode : int {
        out = 2,    // write, replacing what the file held
        app = 8,    // write at the end of what the file holds
        trunc = 16  // replace what the file held (as out)
    };
};

class zostream {
  public:
    virtual ~zostream() = default;
    zostream(const zostream&) = delete;
    zostream& operator=(const zostream&) = delete;

    zostream& operator<<(const QvUString& text) { return write(text.c_str(), text.length()); }
    // A null pointer writes nothing.
    zostream& operator<<(const QvUChar* text);
    zostream& operator<<(QvUChar c) { return write(&c, 1); }
    zostream& operator<<(const char* text);
    zostream& operator<<(char c);
    zostream& operator<<(short n) { return writeNumber(static_cast<long long>(n)); }
    zostream& operator<<(unsigned short n) { return writeNumber(static_cast<unsigned long long>(n)); }
    zostream& operator<<(int n) { return writeNumber(static_cast<long long>(n)); }
    zostream& operator<<(unsigned int n) { return writeNumber(static_cast<unsigned long long>(n)); }
    zostream& operator<<(long n) { return writeNumber(static_cast<long long>(n)); }
    zostream& operator<<(unsigned long n) { return writeNumber(static_cast<unsigned long long>(n)); }
    zostream& operator<<(long long n) { return writeNumber(n); }
    zostream& operator<<(unsigned long long n) { return writeNumber(n); }
    // As printf's %g.
    zostream& operator<<(double d);
    zostream& operator<<(zostream& (*manipulator)(zostream&)) { return manipulator(*this); }

    zostream& write(const QvUChar* text, size_t len);
    // Writes text that is already UTF-8. A stream that takes UTF-8 (takesUtf8) writes the bytes as
    // they are; any other converts them first.
    zostream& writeUtf8(const char* bytes, size_t len);
    virtual int takesUtf8() const { return 0; }
    virtual zostream& flush() { return *this; }
    // 1 while every write has succeeded, else 0.
    int good() const { return m_good ? 1 : 0; }

  protected:
    zostream() = default;
    // Takes text written to the stream; returns false when it could not be written.
    [[nodiscard]] virtual bool put(std::u16string_view text) = 0;
    // Takes UTF-8 text; by default converted and given to put.
    [[nodiscard]] virtual bool putUtf8(std::string_view bytes);
    void setBad() { m_good = false; }
    void resetState() { m_good = true; }

  private:
    zostream& writeNumber(long long n);
    zostream& writeNumber(unsigned long long n);

    bool m_good = true;
};

// End of line: one line feed, then a flush.
zostream& endl(zostream& s);

// A file stream. The text is written in the code page of the stream's locale (the global
// locale's when none is given). A file that cannot be opened leaves the stream not open and not
// good; writes to it are dropped. A high surrogate that ends a write is held until the next write
// (a flush keeps it too), so a character written in two halves arrives whole; one still held at
// close is written as U+FFFD.
class zofstream : public zostream {
  public:
    zofstream();
    zofstream(const QvUString& fileName, int mode = zios::out, const QvLocale* locale = nullptr);
    zofstream(const QvUString& fileName, int mode, int codePageId);
    ~zofstream() override;

    // Closes any file already open, then opens this one; 0 when it cannot be opened.
    int open(const QvUString& fileName, int mode = zios::out, const QvLocale* locale = nullptr);
    void close();
    int is_open() const { return m_file.is_open() ? 1 : 0; }

    zostream& flush() override;
    // 1 while a file is open whose code page is UTF-8.
    int takesUtf8() const override;

  protected:
    [[nodiscard]] bool put(std::u16string_view text) override;
    [[nodiscard]] bool putUtf8(std::string_view bytes) override;

  private:
    bool convert(std::u16string_view text);

    std::ofstream m_file;
    QvUChar m_pendingHigh = 0;
    std::unique_ptr<QvLocale> m_locale;
    std::string m_bytes;  // conversion buffer, reused across writes
    std::unique_ptr<char[]> m_utf8;
    size_t m_utf8Capacity = 0;
};

// A stream into a QvUString, read back with str().
class zostrstream : public zostream {
  public:
    // The arguments are the text form (always 16-bit here) and a capacity hint.
    explicit zostrstream(int unicode = 1, size_t capacity = 256);

    const QvUString& str() const { return m_text; }

  protected:
    [[nodiscard]] bool put(std::u16string_view text) override;

  private:
    QvUString m_text;
};
