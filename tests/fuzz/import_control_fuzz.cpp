// Feeds arbitrary bytes to the import control file reader as the control file, with the test
// document type. Whatever the bytes:
//   - the read answers 0 or -1;
//   - every folder the read maps has a destination repository and folder;
//   - reading creates nothing in the repository.
// Bounds: the input's size (kMaxInput, above the reader's own file bound so that bound is
// reached), the reader's element bound and its depth bound.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reposit/copy/impobjs.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/assert/qvassert.h"
#include "tests/consumer/tinyhost.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = (size_t(1) << 20) + 4096;

// One folder and one label for the checks to find; counts every attempt to create a folder.
class ImportControlFuzzHost : public TTinyHost {
  public:
    int findFolderIdByName(const QvUChar* name, unsigned& id) override {
        id = QvUString(name).equalsIgnoreCase(QvUString(u"A")) ? 1 : 0;
        return 0;
    }
    int fetchFolderById(unsigned id, TRepFolder* folder) override {
        if (!folder || id != 1) return -1;
        folder->setFolderId(1);
        folder->setFolderName(QvUString(u"A"));
        return 0;
    }
    int findLabelIdByName(const QvUChar* name, unsigned& id) override {
        id = QvUString(name).equalsIgnoreCase(QvUString(u"L")) ? 5 : 0;
        return 0;
    }
    // The label the control file names exists only by name: fetching it is refused as a host
    // without it would.
    int fetchLabel(unsigned, TRepLabel*& label) override {
        label = nullptr;
        return -1;
    }
    int insertFolder(TRepFolder* folder) override {
        ++inserted;
        return TTinyHost::insertFolder(folder);
    }
    int inserted = 0;
};

int s_document = -1;
std::string s_path;
ImportControlFuzzHost* s_host = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    s_document = fuzzcommon::memoryFile("import_control_fuzz");
    s_path = fuzzcommon::memoryFilePath(s_document);
    s_host = new ImportControlFuzzHost;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzzcommon::check(fuzzcommon::rewriteFile(s_document, data, size), "document written");
    TImportObjects objects;
    const int rc =
        objects.readFromFile(QvUString(s_path.c_str()), QvUString(REPOSIT_FUZZ_DTD), s_host, nullptr);
    fuzzcommon::check(rc == 0 || rc == -1, "the read answers 0 or -1");
    for (const auto& info : objects.getFolderInfos())
        fuzzcommon::check(!info->getDestFolderName().isEmpty() && !info->getDestRepositoryName().isEmpty(),
                          "a mapped folder has a destination");
    fuzzcommon::check(s_host->inserted == 0, "reading creates nothing");
    return 0;
}
