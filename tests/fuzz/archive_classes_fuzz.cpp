// Reads arbitrary bytes as an object of any class in the registry: the library's value objects,
// messages, attribute trees, users, groups, folders and whatever registers later, without a list
// to keep up to date here.
//
// Input: a little-endian u16 that picks the class (its class id when one is registered under it,
// otherwise an index into the creatable classes ordered by id), then the object's blocks. The
// target puts a root prefix with that class id in front and reads roots until none is left. An
// object that reads is written back and the result read again: the writer must cope with any
// state a reader accepts, and what it writes must read.
//
// Seeds: with REPOSIT_FUZZ_WRITE_SEEDS=<folder> the target writes two seeds per creatable class
// into the folder and exits: a default object as written, and a reply message carrying one, so
// that mutations start from objects nested in fields and arrays too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/requestmsgs.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kRootPrefix = 5;  // 'R', version, form "new", u16 class id

// The classes a root can be read as: the primary record of every id with a creation function.
const std::vector<const TRuntimeClass*>& creatableClasses() {
    static const std::vector<const TRuntimeClass*> s_classes = [] {
        std::vector<const TRuntimeClass*> out;
        for (const TRuntimeClass* rc : QvRuntimeClassManager::getRegisteredClasses()) {
            if (!rc->m_pfnCreateObject || rc->getClassId() == 0) continue;
            if (QvRuntimeClassManager::getRuntimeClass(rc->getClassId()) != rc) continue;
            out.push_back(rc);
        }
        std::sort(out.begin(), out.end(), [](const TRuntimeClass* a, const TRuntimeClass* b) {
            return a->getClassId() < b->getClassId();
        });
        return out;
    }();
    return s_classes;
}

const TRuntimeClass* pickClass(unsigned short selector) {
    const auto& classes = creatableClasses();
    if (classes.empty()) return nullptr;
    for (const TRuntimeClass* rc : classes) {
        if (rc->getClassId() == selector) return rc;
    }
    return classes[selector % classes.size()];
}

// The bytes of obj written as one root, or empty when writing fails.
std::vector<char> writeRoot(const TObject* obj) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    if (!out || out->writeRootObject(obj) != 0) return {};
    return std::vector<char>(out->getBuffer(), out->getBuffer() + out->getSize());
}

// One seed: the selector for obj's class, then obj written as a root without its prefix.
void writeSeed(const std::string& path, const TObject* obj) {
    std::vector<char> bytes = writeRoot(obj);
    if (bytes.size() < kRootPrefix) return;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data() + 3, 1, bytes.size() - 3, f);  // the class id is the selector
    std::fclose(f);
}

void writeSeeds(const char* folder) {
    for (const TRuntimeClass* rc : creatableClasses()) {
        std::unique_ptr<TObject> obj(rc->CreateObject());
        if (!obj) continue;
        writeSeed(std::string(folder) + "/" + rc->getClassName(), obj.get());
        RReplyMsg reply;
        reply.insertTObject(obj.release());
        writeSeed(std::string(folder) + "/RReplyMsg-with-" + rc->getClassName(), &reply);
    }
}

// Archives larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Any assertion this target's input reaches fails the run.
    fuzzcommon::failOnAssertions();
    if (const char* folder = std::getenv("REPOSIT_FUZZ_WRITE_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size < 2) return 0;
    const TRuntimeClass* rc = pickClass(static_cast<unsigned short>(data[0] | (data[1] << 8)));
    if (!rc) return 0;
    const unsigned short id = rc->getClassId();
    std::vector<char> bytes(kRootPrefix + size - 2);
    bytes[0] = 'R';
    bytes[1] = 1;
    bytes[2] = 1;
    bytes[3] = static_cast<char>(id & 0xFF);
    bytes[4] = static_cast<char>(id >> 8);
    std::memcpy(bytes.data() + kRootPrefix, data + 2, size - 2);

    QvBufferArchive ar(bytes.data(), bytes.size());
    while (TObject* obj = ar.readRootObject()) {
        std::unique_ptr<TObject> owned(obj);
        std::vector<char> again = writeRoot(obj);
        if (again.empty()) continue;
        QvBufferArchive reread(again.data(), again.size());
        std::unique_ptr<TObject> copy(reread.readRootObject());
        if (!copy) {
            std::fprintf(stderr, "%s: what the writer made of a read object does not read\n",
                         rc->getClassName());
            std::abort();
        }
    }
    return 0;
}
