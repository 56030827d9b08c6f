/*
 * Finds the text for a message number in several layers. The host's table and lookup function sit
 * in one Catalogue behind a reader-writer lock. The default texts are merged once, on first need,
 * from the compiled catalogue and the installed file, and are then read without a lock because
 * they no longer change. qvParseMsgCatalogue reads both sources, and qvMsgConversions decides
 * whether an installed text may replace a compiled one.
 */
#include "reposit/platform/utils/qvmsg.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdatadir.h"

namespace {

// The library's own texts, in the format of the installed catalogue file.
constexpr char kLibraryTexts[] =
#include "reposit/platform/utils/messages.cat"
    ;

// An installed catalogue larger than this is not read: the library's texts take a small part of it.
constexpr std::uintmax_t kMaxCatalogueFileBytes = 4u << 20;

std::atomic<int> s_useDefaults{1};

// The compiled texts, each replaced by the installed file's entry that takes the same arguments;
// numbers the library has no text for take the file's entry as it is.
std::unordered_map<int, QvUString> loadDefaultTexts() {
    std::unordered_map<int, QvUString> texts;
    QVASSERT(qvParseMsgCatalogue(kLibraryTexts, texts) >= 0);  // the library's own texts
    const QvUString dir = qvInstalledDataDir();
    if (dir.isEmpty()) return texts;
    const std::filesystem::path path = std::filesystem::path(dir.toUtf8()) / "messages.cat";
    std::error_code error;
    // A missing, oversized, short or malformed file leaves the compiled texts in use alone.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxCatalogueFileBytes) return texts;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return texts;
    // Parsed into a map of its own, because a file that fails halfway has already added entries.
    std::unordered_map<int, QvUString> installed;
    if (qvParseMsgCatalogue(bytes, installed) < 0) return texts;
    for (auto& [number, text] : installed) {
        // For a compiled "%s has %d rows" (s,d) the file's "%s: %i" is accepted, while "%d in %s"
        // (d,s) is ignored.
        auto it = texts.find(number);
        if (it == texts.end())
            texts.emplace(number, std::move(text));
        else if (qvMsgConversions(it->second) == qvMsgConversions(text))
            it->second = std::move(text);
    }
    return texts;
}

const std::unordered_map<int, QvUString>& defaultTexts() {
    // Loaded once per process, so later changes to the installed file are not seen.
    static const std::unordered_map<int, QvUString> texts = loadDefaultTexts();
    return texts;
}

struct Catalogue {
    std::shared_mutex mutex;
    std::unordered_map<int, QvUString> table;
    QvMsgLookupFunc lookup = nullptr;
};

Catalogue& catalogue() {
    // Built on first use, so it is ready even for calls made during static initialisation
    // elsewhere.
    static Catalogue c;
    return c;
}

}  // namespace

QvUString qvGetMsg(int n) {
    Catalogue& c = catalogue();
    QvMsgLookupFunc lookup = nullptr;
    {
        std::shared_lock lock(c.mutex);
        auto it = c.table.find(n);
        // The copy is made while the lock is held; afterwards another thread may replace the
        // table.
        if (it != c.table.end()) return it->second;
        lookup = c.lookup;
    }
    // Called outside the lock so that a host's lookup may itself install texts.
    if (lookup != nullptr) {
        QvUString text;
        if (lookup(n, text)) return text;
    }
    if (s_useDefaults.load(std::memory_order_relaxed)) {
        const auto& texts = defaultTexts();
        auto it = texts.find(n);
        if (it != texts.end()) return it->second;
    }
    return QvUString(("Message " + std::to_string(n)).c_str());
}

void qvSetMsgCatalogue(std::unordered_map<int, QvUString> table) {
    Catalogue& c = catalogue();
    std::unique_lock lock(c.mutex);
    c.table = std::move(table);
}

void qvSetMsgText(int n, const QvUString& text) {
    Catalogue& c = catalogue();
    std::unique_lock lock(c.mutex);
    c.table[n] = text;
}

QvMsgLookupFunc qvSetMsgLookup(QvMsgLookupFunc lookup) {
    Catalogue& c = catalogue();
    std::unique_lock lock(c.mutex);
    QvMsgLookupFunc previous = c.lookup;
    c.lookup = lookup;
    return previous;
}

int qvUseDefaultMsgTexts(int use) {
    return s_useDefaults.exchange(use ? 1 : 0);
}

QvUString qvDefaultMsgText(int n) {
    const auto& texts = defaultTexts();
    auto it = texts.find(n);
    return it != texts.end() ? it->second : QvUString();
}

int qvParseMsgCatalogue(std::string_view text, std::unordered_map<int, QvUString>& out) {
    int count = 0;
    while (!text.empty()) {
        // Without a newline the rest of the text is the line, so the last entry needs none.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        long long number = 0;
        size_t i = 0;
        // Digits stop being added once the number passes the int range, so a long run cannot
        // overflow; 2147483648 ends in -1.
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && number <= 0x7fffffff)
            number = number * 10 + (line[i++] - '0');
        // Entries from earlier lines stay in out when this fails.
        if (number > 0x7fffffff || i >= line.size() || line[i] != '\t') return -1;
        const std::string_view body = line.substr(i + 1);
        out[static_cast<int>(number)] = qvM2U(body.data(), body.size());
        // Counts lines, so a repeated number counts each time.
        ++count;
    }
    return count;
}

// Walks each conversion past flags, width and precision and keeps what decides the argument:
// "%-5.2f of %*lu%%" gives "f,*,lu".
std::string qvMsgConversions(const QvUString& format) {
    std::string out;
    const QvUChar* p = format.c_str();
    auto add = [&out](const std::string& one) {
        if (!out.empty()) out += ',';
        out += one;
    };
    while (*p != 0) {
        if (*p++ != u'%') continue;
        if (*p == u'%') {
            ++p;
            continue;
        }
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') ++p;
        if (*p == u'*') {
            add("*");
            ++p;
        }
        while (*p >= u'0' && *p <= u'9') ++p;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                add("*");
                ++p;
            }
            while (*p >= u'0' && *p <= u'9') ++p;
        }
        std::string one;
        while (*p == u'h' || *p == u'l' || *p == u'L' || *p == u'q' || *p == u'z' || *p == u'j' || *p == u't')
            one += static_cast<char>(*p++);
        // A text ending inside a conversion, such as "50%", is recorded with "?"; stepping on
        // would pass the terminator.
        if (*p == 0) {
            add(one + "?");
            break;
        }
        one += *p < 0x80 ? static_cast<char>(*p) : '?';
        ++p;
        // Spellings that take the same argument compare equal.
        if (one == "hs") one = "S";
        if (one == "i") one = "d";
        add(one);
    }
    return out;
}

QvUString qvInstalledDataDir() {
    // Looks up the file that holds this very function, so the data directory follows wherever the
    // library is installed.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&qvInstalledDataDir), &info) == 0 || info.dli_fname == nullptr)
        return QvUString();
    std::error_code error;
    // Resolves symbolic links, so the search starts from the library's real directory.
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    if (error) return QvUString();
    // The library sits in <prefix>/lib or, on a multi-architecture system, one level deeper.
    for (const char* up : {"../share/reposit", "../../share/reposit"}) {
        // From /usr/lib/x86_64-linux-gnu this tries /usr/lib/share/reposit, then
        // /usr/share/reposit.
        const std::filesystem::path dir = (library.parent_path() / up).lexically_normal();
        if (std::filesystem::is_directory(dir, error)) return QvUString(dir.string().c_str());
    }
    return QvUString();
}
