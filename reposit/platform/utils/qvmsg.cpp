#include "reposit/platform/utils/qvmsg.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "reposit/platform/utils/qvdatadir.h"

namespace {

struct Catalogue {
    std::shared_mutex mutex;
    std::unordered_map<int, QvUString> table;
    QvMsgLookupFunc lookup = nullptr;
};

Catalogue& catalogue() {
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
        if (it != c.table.end()) return it->second;
        lookup = c.lookup;
    }
    // Called outside the lock so that a host's lookup may itself install texts.
    if (lookup != nullptr) {
        QvUString text;
        if (lookup(n, text)) return text;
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

QvUString qvInstalledDataDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&qvInstalledDataDir), &info) == 0 || info.dli_fname == nullptr)
        return QvUString();
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    if (error) return QvUString();
    // The library sits in <prefix>/lib or, on a multi-architecture system, one level deeper.
    for (const char* up : {"../share/reposit", "../../share/reposit"}) {
        const std::filesystem::path dir = (library.parent_path() / up).lexically_normal();
        if (std::filesystem::is_directory(dir, error)) return QvUString(dir.string().c_str());
    }
    return QvUString();
}
