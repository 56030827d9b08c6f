// Feeds arbitrary bytes to the plug-in definition import as a document file: the import parser
// with the host's document type file, the plug-in import handler, and every plug-in object that
// reads itself from it. The repository is the smallest host, with a code page so that the
// document's code page is checked too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "reposit/object/timpplg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/importplg.h"
#include "tests/consumer/tinyhost.h"

namespace {

class FuzzHost : public TTinyHost {
  public:
    FuzzHost() { m_codePage = 4; }
};

std::string documentPath() {
    return "/tmp/plugin_import_fuzz_" + std::to_string(getpid()) + ".xml";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misuse reports are expected on hostile bytes; keep them off the output.
    qvSetAssertHandler([](const char*, int) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = documentPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) return 0;

    FuzzHost repository;
    zostrstream messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    TPluginImportManager manager(QvUString(path.c_str()), REPOSIT_FUZZ_DTD, &repository, &messages);
    unsigned succeeded = 0;
    unsigned failed = 0;
    const int result = manager.doPluginImport(plugins, 0, 0, succeeded, failed);
    // A document read to its end returns exactly its successful plug-ins without error.
    if (result == 0) {
        unsigned clean = 0;
        for (const TImportedPlugin* record : plugins)
            if (!record->getError()) ++clean;
        if (clean != succeeded) __builtin_trap();
    }
    plugins.clearAndDestroy();
    std::remove(path.c_str());
    return 0;
}
