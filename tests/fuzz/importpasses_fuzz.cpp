// Feeds arbitrary bytes to a whole import: the lookup pass, every entry selected, then the
// preparation, conflicts and import passes, through the import manager over an in-memory stream
// (the stream is read again from its start by every pass). Whatever the document holds, the
// import must end with 0 or -1 and free everything it made.
//
// Bounds: the input's size (kMaxInput); the parser bounds nesting, entity expansion and names and
// serves only the document type file; each pass reads the document once.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/import/importmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

constexpr size_t kMaxInput = size_t(1) << 20;

using fuzzcommon::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static ImportFuzzHost host;
    zostrstream messages;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TImportManager manager(&in, QvUString(REPOSIT_FUZZ_DTD_DIR));
    manager.setTargetReposit(&host);
    manager.setMessageStream(&messages);
    manager.setImportOptions(TImportManager::eNoCRCCheck);
    TImportObjects selection;
    const int lookup = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    check(lookup == 0 || lookup == -1, "the lookup pass answers 0 or -1");
    if (lookup != 0) return 0;
    selection.markSelectAll();
    const int imported = manager.doImport(&selection);
    check(imported == 0 || imported == -1 || imported == TImportManager::kSomeNotImported,
          "the import answers 0, -1 or that some objects were not imported");
    check((imported == TImportManager::kSomeNotImported) ==
              ((manager.getError() & TImportManager::eObjectsRefused) != 0 && imported != -1),
          "a partial import says so by its result and its error bit");
    check(imported != TImportManager::kSomeNotImported || !manager.getRefusedObjects().empty(),
          "a partial import lists what it left out");
    return 0;
}
