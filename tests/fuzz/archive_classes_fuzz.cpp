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
// Seeds: with REPOSIT_FUZZ_WRITE_SEEDS=<folder> the target writes one seed per creatable class
// (a default object as written) into the folder and exits.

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
        std::sort(out.begin(), out.end(),
                  [](const TRuntimeClass* a, const TRuntimeClass* b) { return a->getClassId() < b->getClassId(); });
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

void writeSeeds(const char* folder) {
    for (const TRuntimeClass* rc : creatableClasses()) {
        std::unique_ptr<TObject> obj(rc->CreateObject());
        if (!obj) continue;
        std::vector<char> bytes = writeRoot(obj.get());
        if (bytes.size() < kRootPrefix) continue;
        std::string path = std::string(folder) + "/" + rc->getClassName();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) continue;
        const unsigned short id = rc->getClassId();
        const unsigned char selector[2] = {static_cast<unsigned char>(id & 0xFF),
                                           static_cast<unsigned char>(id >> 8)};
        std::fwrite(selector, 1, 2, f);
        std::fwrite(bytes.data() + kRootPrefix, 1, bytes.size() - kRootPrefix, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misuse reports are expected on hostile bytes; keep them off the output.
    qvSetAssertHandler([](const char*, int) {});
    if (const char* folder = std::getenv("REPOSIT_FUZZ_WRITE_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
            std::fprintf(stderr, "%s: what the writer made of a read object does not read\n", rc->getClassName());
            std::abort();
        }
    }
    return 0;
}
