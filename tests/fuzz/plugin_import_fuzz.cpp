// Feeds arbitrary bytes to the plug-in definition import as a document file: the import parser
// with the host's document type file, the plug-in import handler, and every plug-in object that
// reads itself from it. The repository is the smallest host, with a code page so that the
// document's code page is checked too. The document is an in-memory file, written afresh for each
// input and opened by the import through its /proc name, so nothing touches the disk. The seeds
// are complete documents that import cleanly, so that mutations reach the checks after reading.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reposit/object/timpplg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/importplg.h"
#include "tests/consumer/tinyhost.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Room for documents that reach the parser's caps (depth, number of errors) and the import's own.
constexpr size_t kMaxInput = 1 << 20;

class FuzzHost : public TTinyHost {
  public:
    FuzzHost() { m_codePage = 4; }
};

// The in-memory document file, made once.
int s_document = -1;
std::string s_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Open findings: assertions this target's input still reaches (listed from a survey run);
    // any other site fails the run.
    fuzzcommon::failOnAssertions({"reposit/dbtypes/tdbtype.cpp:282", "reposit/object/tmetaext.cpp:753",
                                  "reposit/object/tobjattrplg.cpp:214", "reposit/xml/importplg.cpp:346"});
    s_document = fuzzcommon::memoryFile("plugin_import_fuzz");
    s_path = fuzzcommon::memoryFilePath(s_document);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput || !fuzzcommon::rewriteFile(s_document, data, size)) return 0;

    FuzzHost repository;
    // Every reader looks types up in the host's object tree, as a real host builds it.
    repository.initObjectTree();
    zostrstream messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    TPluginImportManager manager(QvUString(s_path.c_str()), REPOSIT_FUZZ_DTD, &repository, &messages);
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
    return 0;
}
