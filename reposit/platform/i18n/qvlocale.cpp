/*
 * Converts text between 16-bit units and the bytes of a code page, and answers look-ups over two
 * fixed tables, one of code pages and one of sort orders. A locale is only a pointer to a row of
 * the code page table, so it owns nothing and copies cheaply. UTF-8 goes to the library's own
 * converters; the other code pages go through an ICU converter opened for the one call. The global
 * locale is held as an atomic code page id and resolved to a shared locale object each time it is
 * requested.
 */
#include "reposit/platform/i18n/qvlocale.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
// The code pages the system knows. Ids are persisted in repositories: never renumber.
const std::vector<QvCodePageInfo>& codePageTable() {
    // Built on first use and never changed afterwards, so pointers to its rows stay valid; locales
    // and look-up results depend on that. The last two columns are the most bytes per character
    // and the ASCII-based flag, which is 0 for the UTF-16 and EBCDIC rows.
    static const std::vector<QvCodePageInfo> table = {
        {1, "US-ASCII", "7-bit ASCII", "US-ASCII", 1, 1},
        {4, "Latin1", "ISO 8859-1 Western European", "ISO-8859-1", 1, 1},
        {5, "ISO-8859-2", "ISO 8859-2 Eastern European", "ISO-8859-2", 1, 1},
        {6, "ISO-8859-3", "ISO 8859-3 Southeast European", "ISO-8859-3", 1, 1},
        {7, "ISO-8859-4", "ISO 8859-4 Baltic", "ISO-8859-4", 1, 1},
        {8, "ISO-8859-5", "ISO 8859-5 Cyrillic", "ISO-8859-5", 1, 1},
        {10, "ISO-8859-7", "ISO 8859-7 Greek", "ISO-8859-7", 1, 1},
        {13, "ISO-8859-15", "ISO 8859-15 Latin 9", "ISO-8859-15", 1, 1},
        {106, "UTF-8", "UTF-8 encoding of Unicode", "UTF-8", 3, 1},
        {1200, "UTF-16LE", "UTF-16 little-endian encoding of Unicode", "UTF-16LE", 2, 0},
        {1201, "UTF-16BE", "UTF-16 big-endian encoding of Unicode", "UTF-16BE", 2, 0},
        {2250, "MS1250", "MS Windows Latin 2", "windows-1250", 1, 1},
        {2251, "MS1251", "MS Windows Cyrillic", "windows-1251", 1, 1},
        {2252, "MS1252", "MS Windows Latin 1", "windows-1252", 1, 1},
        {2253, "MS1253", "MS Windows Greek", "windows-1253", 1, 1},
        {2254, "MS1254", "MS Windows Turkish", "windows-1254", 1, 1},
        {2024, "MS932", "MS Windows Japanese, Shift-JIS", "windows-31j", 2, 1},
        {18, "EUC-JP", "Japanese Extended UNIX Code", "EUC-JP", 3, 1},
        {2025, "MS936", "MS Windows Simplified Chinese", "windows-936", 2, 1},
        {2026, "MS949", "MS Windows Korean", "windows-949", 2, 1},
        {2027, "MS950", "MS Windows Traditional Chinese", "windows-950", 2, 1},
        {2028, "IBM037", "IBM EBCDIC US English", "ibm-37", 1, 0},
    };
    return table;
}

const std::vector<QvSortInfo>& sortTable() {
    static const std::vector<QvSortInfo> table = {{0, "Binary"}, {1, "Default"}};
    return table;
}

const QvCodePageInfo* findById(int id) {
    for (const auto& cp : codePageTable())
        if (cp.getID() == id) return &cp;
    return nullptr;
}

// The fallback for unknown ids. Its row must stay in the table, because QvLocale uses the pointer
// without a null check.
const QvCodePageInfo* utf8Info() { return findById(QvLocaleManager::eUTF8); }

std::atomic<int> g_globalCodePage{QvLocaleManager::eUTF8};

// An ICU converter for one call; ICU caches the shared tables, so opening is cheap.
struct Converter {
    UConverter* cnv = nullptr;
    explicit Converter(const char* name) {
        UErrorCode err = U_ZERO_ERROR;
        cnv = ucnv_open(name, &err);
        if (U_FAILURE(err)) cnv = nullptr;
    }
    ~Converter() {
        if (cnv) ucnv_close(cnv);
    }
    // A copy would close the same ICU handle twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};
// Bytes a code page cannot decode become U+FFFD, the replacement character, in every code page:
// ICU's own substitute is U+001A (a control character) for a lone byte of several multi-byte
// tables.
void toUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
    // ICU calls in with err already set to the decoding failure. Clearing it lets the conversion
    // go on after the bad bytes; left set, it would end the whole call.
    static const UChar kReplacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}
}  // namespace

QvLocale::QvLocale(int codePageId) : m_info(findById(codePageId)) {
    if (!m_info) m_info = utf8Info();
}
QvLocale::~QvLocale() = default;
QvLocale::QvLocale(const QvLocale& other) = default;
QvLocale& QvLocale::operator=(const QvLocale& other) = default;

int QvLocale::getCodePageId() const { return m_info->getID(); }
int QvLocale::getMaxMBCSBytesPerChar() const { return m_info->getMaxBytesPerChar(); }

std::string QvLocale::fromUnicode(const QvUChar* s, size_t len) const {
    std::string out;
    appendFromUnicode(out, s, len);
    return out;
}

void QvLocale::appendFromUnicode(std::string& out, const QvUChar* s, size_t len) const {
    if (!s || len == 0) return;
    if (m_info->getID() == QvLocaleManager::eUTF8) return qvU2MAppend(out, s, len);
    Converter c(m_info->getConverterName());
    if (!c.cnv || len > static_cast<size_t>(INT32_MAX / 4)) return;
    size_t base = out.size();
    // Grows out to the worst case for this converter, then the last resize cuts it back to what
    // was written. Text already in out before base is left alone.
    out.resize(base + UCNV_GET_MAX_BYTES_FOR_STRING(len, ucnv_getMaxCharSize(c.cnv)));
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c.cnv, out.data() + base, static_cast<int32_t>(out.size() - base),
                                reinterpret_cast<const UChar*>(s), static_cast<int32_t>(len), &err);
    // On overflow ICU returns the length it needed, not the length written, so n counts only on
    // success. With 0 the final resize restores out to its old content.
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) n = 0;
    out.resize(base + n);
}

QvUString QvLocale::toUnicode(const char* s, size_t len) const {
    if (!s || len == 0) return QvUString();
    // The null locale selects the built-in UTF-8 decoder. Passing this locale instead would lead
    // straight back here and recurse without end.
    if (m_info->getID() == QvLocaleManager::eUTF8) return qvM2U(s, len, nullptr);
    Converter c(m_info->getConverterName());
    if (!c.cnv || len > static_cast<size_t>(INT32_MAX / 2)) return QvUString();
    // Allows two units for each input byte, plus a little room for the terminator ICU adds when it
    // fits.
    std::u16string out(2 * len + 2, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.cnv, toUnicodeReplacement, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return QvUString();
    int32_t n = ucnv_toUChars(c.cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              s, static_cast<int32_t>(len), &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return QvUString();
    out.resize(n);
    return QvUString(std::move(out));
}

const QvLocale* QvLocale::getGlobalLocale() { return getLocaleManager()->getLocale(g_globalCodePage.load()); }

// An unknown id is ignored and the former setting stays, so getGlobalLocale always finds a locale.
void QvLocale::setGlobalLocale(int codePageId) {
    if (findById(codePageId)) g_globalCodePage.store(codePageId);
}

const QvCodePageInfo* QvLocaleManager::getCodePageInfo(int id) const { return findById(id); }

// Either the stored name or the converter name matches: "MS1252" and "windows-1252" both find id
// 2252. The first matching row wins.
const QvCodePageInfo* QvLocaleManager::getCodePageInfoByName(const QvUString& name) const {
    for (const auto& cp : codePageTable())
        if (cp.getName().compareIgnoreCase(name) == 0 || QvUString(cp.getConverterName()).compareIgnoreCase(name) == 0)
            return &cp;
    return nullptr;
}

const std::vector<QvCodePageInfo>& QvLocaleManager::getCodePages() const { return codePageTable(); }

const QvSortInfo* QvLocaleManager::getSortInfo(int id) const {
    for (const auto& s : sortTable())
        if (s.getID() == id) return &s;
    return nullptr;
}

const QvSortInfo* QvLocaleManager::getSortInfo(const QvUString& name) const {
    for (const auto& s : sortTable())
        if (s.getName().equalsIgnoreCase(name)) return &s;
    return nullptr;
}

const QvLocale* QvLocaleManager::getLocale(int codePageId) const {
    // One locale per known code page, built once.
    static const std::vector<QvLocale> locales = [] {
        std::vector<QvLocale> v;
        // Locales are added in table order, which lets the search below use a row's index to pick
        // its locale.
        for (const auto& cp : codePageTable()) v.emplace_back(cp.getID());
        return v;
    }();
    const auto& table = codePageTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].getID() == codePageId) return &locales[i];
    return nullptr;
}

int QvLocaleManager::isCompatible(const QvCodePageInfo* from, const QvCodePageInfo* to, int strict) const {
    if (!from || !to) return -1;
    if (from->getID() == to->getID()) return 1;
    const int unicode[] = {eUTF8, eUTF16LE, 1201};
    for (int u : unicode)
        if (to->getID() == u) return 1;
    if (from->getID() == eASCII && to->isAsciiBased()) return 1;
    // Two different single-byte sets share ASCII but may differ above it, so this passes only when
    // strict is off: Latin1 to MS1252 gives 1 with strict 0 and 0 otherwise. UTF-8 to Latin1 gives
    // 0 either way, as UTF-8 takes up to 3 bytes.
    if (!strict && from->isAsciiBased() && to->isAsciiBased() && from->getMaxBytesPerChar() == 1 &&
        to->getMaxBytesPerChar() == 1)
        return 1;
    return 0;
}

int QvLocaleManager::getMaxBytesPerChar(int codePageId) const {
    const QvCodePageInfo* cp = findById(codePageId);
    return cp ? cp->getMaxBytesPerChar() : -1;
}

QvLocaleManager* getLocaleManager() {
    static QvLocaleManager manager;
    return &manager;
}
