// Feeds arbitrary bytes to the deployment control file reader as the control file, with the
// document type it ships with. Whatever the bytes:
//   - the read answers 0 or -1;
//   - a failed read leaves the current parameters (those of the seed document) as they were;
//   - parameters that were read write to the archive and read back to the same bytes;
//   - a file refused for its size or its elements says which bound, on the line naming the file.
// Bounds: the input's size (kMaxInput, above the reader's own file bound so that bound is
// reached), and the reader's element bound and nesting check.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/copy/depcntl.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/consumer/tinyhost.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = (size_t(1) << 20) + 4096;

// Two folders (the second frozen) and one label, for the checks to find.
class DeployControlFuzzHost : public TTinyHost {
  public:
    int listFolders(RWTPtrOrderedVector<TRepFolder>& folders, int) override {
        for (const auto& [id, name] : kFolders) {
            auto* folder = new TRepFolder;
            folder->setFolderId(id);
            folder->setFolderName(QvUString(name));
            folders.append(folder);
        }
        return 2;
    }
    int findFolderIdByName(const QvUChar* name, unsigned& id) override {
        id = 0;
        for (const auto& [folderId, folderName] : kFolders)
            if (QvUString(name).equalsIgnoreCase(QvUString(folderName))) id = folderId;
        return 0;
    }
    int fetchFolderById(unsigned id, TRepFolder* folder) override {
        if (!folder || id == 0 || id > 2) return -1;
        folder->setFrozenState(id == 2 ? 2 : 0);
        return 0;
    }
    int findLabelIdByName(const QvUChar* name, unsigned& id) override {
        id = QvUString(name).equalsIgnoreCase(QvUString(u"L")) ? 5 : 0;
        return 0;
    }

  private:
    static constexpr std::pair<unsigned, const char16_t*> kFolders[] = {{1, u"A"}, {2, u"B"}};
};

int s_document = -1;
std::string s_path;
DeployControlFuzzHost* s_src = nullptr;
DeployControlFuzzHost* s_targ = nullptr;

std::vector<char> writeRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    if (!out || out->writeRootObject(&obj) != 0) return {};
    return std::vector<char>(out->getBuffer(), out->getBuffer() + out->getSize());
}

const char kSeedDocument[] =
    "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\">"
    "<DEPLOYPARAMS DEFAULTSERVERNAME='Seed'/>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    s_document = fuzzcommon::memoryFile("deploy_control_fuzz");
    s_path = fuzzcommon::memoryFilePath(s_document);
    qvSetMsgText(12454, QvUString(u"12454 %s"));
    s_src = new DeployControlFuzzHost;
    s_targ = new DeployControlFuzzHost;
    TDeployControl::init(s_src, s_targ, nullptr, QvUString(REPOSIT_FUZZ_DTD));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const QvUString path(s_path.c_str());
    zostrstream log;
    TDeployControl::init(s_src, s_targ, &log, QvUString(REPOSIT_FUZZ_DTD));
    TDeployControl control;
    fuzzcommon::check(fuzzcommon::rewriteFile(s_document, kSeedDocument, sizeof kSeedDocument - 1),
                      "seed document written");
    fuzzcommon::check(control.getInputFromFile(path.c_str()) == 0, "seed document read");
    const TDeployParams* seed = TDeployControl::getDeployParams();

    fuzzcommon::check(fuzzcommon::rewriteFile(s_document, data, size), "document written");
    const int rc = control.getInputFromFile(path.c_str());
    fuzzcommon::check(rc == 0 || rc == -1, "the read answers 0 or -1");
    const TDeployParams* now = TDeployControl::getDeployParams();
    const std::string said = log.str().toUtf8();
    TDeployControl::init(s_src, s_targ, nullptr, QvUString(REPOSIT_FUZZ_DTD));
    // The memory file is a regular file that can be read: only a bound can refuse it as a whole.
    if (said.find("12454 " + s_path) != std::string::npos)
        fuzzcommon::check(said.find(s_path + ": it has ") != std::string::npos ||
                              said.find(s_path + ": it holds ") != std::string::npos,
                          "a refused control file names the bound it is over");
    if (rc != 0) {
        fuzzcommon::check(now == seed && now->getServerName() == QvUString(u"Seed"),
                          "a failed read keeps the parameters");
        return 0;
    }
    fuzzcommon::check(now != nullptr, "a good read leaves parameters");
    const std::vector<char> bytes = writeRoot(*now);
    fuzzcommon::check(!bytes.empty(), "the parameters write");
    QvBufferArchive reader(bytes.data(), bytes.size());
    std::unique_ptr<TObject> back(reader.readRootObject());
    fuzzcommon::check(back != nullptr && writeRoot(*back) == bytes, "the parameters read back the same");
    return 0;
}
