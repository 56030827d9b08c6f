/*
 * Turns text, characters and numbers into calls of the virtual put or putUtf8; a false answer
 * clears the good flag, which later successful writes do not set again. A file stream converts to
 * the code page chosen at open, and holds back a high surrogate that ends a write. That held unit
 * is state shared by put, putUtf8 and close, each of which must deal with it before writing
 * anything else.
 */
#include "reposit/platform/utils/zostream.h"

#include <charconv>
#include <cstring>

zostream& zostream::write(const QvUChar* text, size_t len) {
    // An empty text must stop here: zofstream::put reads the first unit when a surrogate is held.
    if (len == 0) return *this;
    if (!put(std::u16string_view(text, len))) m_good = false;
    return *this;
}

zostream& zostream::writeUtf8(const char* bytes, size_t len) {
    if (len == 0) return *this;
    if (!putUtf8(std::string_view(bytes, len))) m_good = false;
    return *this;
}

bool zostream::putUtf8(std::string_view bytes) {
    const QvUString text = qvM2U(bytes.data(), bytes.size());
    return put(text.view());
}

zostream& zostream::operator<<(const QvUChar* text) {
    if (text == nullptr) return *this;
    return write(text, qvUStrlen(text));
}

zostream& zostream::operator<<(const char* text) {
    if (text == nullptr || *text == '\0') return *this;
    return *this << QvUString(text);
}

// The byte is handled as a text of its own, so a zero char writes nothing, unlike a zero QvUChar.
zostream& zostream::operator<<(char c) {
    const char text[2] = {c, '\0'};
    return *this << text;
}

namespace {

// Decimal digits are ASCII, so widening each byte gives the 16-bit text.
QvUString widenAscii(const char* first, const char* last) {
    QvUString out;
    out.str().assign(first, last);
    return out;
}

}  // namespace

zostream& zostream::writeNumber(long long n) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room; it adds no terminator, hence the end pointer.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    return *this << widenAscii(buf, res.ptr);
}

zostream& zostream::writeNumber(unsigned long long n) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    return *this << widenAscii(buf, res.ptr);
}

zostream& zostream::operator<<(double d) {
    char buf[64];
    // Six significant digits whatever the C locale: 1234567.0 gives 1.23457e+06.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return *this << widenAscii(buf, res.ptr);
}

zostream& endl(zostream& s) {
    s << QvUChar(u'\n');
    return s.flush();
}

// ---- zofstream ----

zofstream::zofstream() = default;

zofstream::zofstream(const QvUString& fileName, int mode, const QvLocale* locale) {
    open(fileName, mode, locale);
}

zofstream::zofstream(const QvUString& fileName, int mode, int codePageId) {
    QvLocale locale(codePageId);
    // open copies the locale, so the local one may end with this constructor.
    open(fileName, mode, &locale);
}

zofstream::~zofstream() {
    close();
}

int zofstream::open(const QvUString& fileName, int mode, const QvLocale* locale) {
    // Must come before the locale changes: close may still convert a held surrogate in the old
    // file's code page.
    close();
    resetState();
    m_pendingHigh = 0;
    const QvLocale* use = locale ? locale : QvLocale::getGlobalLocale();
    m_locale = use ? std::make_unique<QvLocale>(*use) : std::make_unique<QvLocale>(QvLocaleManager::eUTF8);
    std::ios::openmode how = std::ios::out | std::ios::binary;
    // The app bit decides alone: out | app is 2 | 8 = 10 and appends, while a mode without it
    // truncates.
    how |= (mode & zios::app) ? std::ios::app : std::ios::trunc;
    m_file.open(fileName.toUtf8(), how);
    if (!m_file.is_open()) {
        setBad();
        return 0;
    }
    return 1;
}

void zofstream::close() {
    if (!m_file.is_open()) return;
    if (m_pendingHigh) {
        // The pair was never completed: the converter writes the lone unit as U+FFFD.
        const QvUChar lone = m_pendingHigh;
        m_pendingHigh = 0;
        if (!convert(std::u16string_view(&lone, 1))) setBad();
    }
    m_file.close();
    // Buffered bytes may reach the file only at close, so a write error can first show here.
    if (m_file.fail()) setBad();
}

zostream& zofstream::flush() {
    if (!m_file.is_open()) return *this;
    m_file.flush();
    if (!m_file.good()) setBad();
    return *this;
}

// A character outside the basic plane may arrive in two writes: a high surrogate that ends one
// write waits for the next, so the two halves are converted together.
bool zofstream::put(std::u16string_view text) {
    if (!m_file.is_open()) return false;
    bool ok = true;
    if (m_pendingHigh) {
        QvUChar pair[2] = {m_pendingHigh, text.front()};
        m_pendingHigh = 0;
        // For U+1F600 sent as D83D then DE00, the second write joins both and drops DE00 from
        // text; before any other unit, D83D is converted alone and text stays whole.
        const bool joined = pair[1] >= 0xDC00 && pair[1] <= 0xDFFF;
        ok = convert(std::u16string_view(pair, joined ? 2 : 1));
        if (joined) text.remove_prefix(1);
    }
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        m_pendingHigh = text.back();
        text.remove_suffix(1);
    }
    // convert stands first so that the rest is still written when the held unit failed.
    if (!text.empty()) ok = convert(text) && ok;
    return ok;
}

bool zofstream::convert(std::u16string_view text) {
    if (m_locale->getCodePageId() == QvLocaleManager::eUTF8) {
        // The common case converts into a buffer kept between writes, never cleared or filled.
        if (m_utf8Capacity < 3 * text.size()) {
            // A unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
            // so 100 units fit in 300 bytes. qvU2MInto is given no capacity and relies on this
            // bound.
            m_utf8Capacity = 3 * text.size();
            m_utf8.reset(new char[m_utf8Capacity]);
        }
        size_t n = qvU2MInto(m_utf8.get(), text.data(), text.size());
        m_file.write(m_utf8.get(), static_cast<std::streamsize>(n));
        return m_file.good();
    }
    // The converter appends, so without this the previous write's bytes would go out again.
    m_bytes.clear();
    m_locale->appendFromUnicode(m_bytes, text.data(), text.size());
    m_file.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    return m_file.good();
}

int zofstream::takesUtf8() const {
    return m_file.is_open() && m_locale && m_locale->getCodePageId() == QvLocaleManager::eUTF8 ? 1 : 0;
}

bool zofstream::putUtf8(std::string_view bytes) {
    // The fallback ends in put, which deals with a held surrogate or a closed file itself.
    if (!takesUtf8()) return zostream::putUtf8(bytes);
    bool ok = true;
    if (m_pendingHigh) {
        // Text that is already UTF-8 cannot complete the pair.
        const QvUChar lone = m_pendingHigh;
        m_pendingHigh = 0;
        ok = convert(std::u16string_view(&lone, 1));
    }
    m_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return m_file.good() && ok;
}

// ---- zostrstream ----

zostrstream::zostrstream(int, size_t capacity) {
    m_text.str().reserve(capacity);
}

bool zostrstream::put(std::u16string_view text) {
    m_text.str().append(text);
    return true;
}
