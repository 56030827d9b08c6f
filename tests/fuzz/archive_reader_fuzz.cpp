// Feeds arbitrary bytes to the archive reader: every root it reads back is deleted; nothing may
// crash, leak or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/reposit/platform/serial/serial_test_classes.h"

namespace {

// Archives larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    // Borrowed bytes, as a file or test would hand them over.
    {
        QvBufferArchive ar(data, size);
        while (TObject* obj = ar.readRootObject()) delete obj;
    }
    // A taken-over buffer behind reserved room, as a connection hands a payload over.
    if (size > 0) {
        char* copy = new char[size];
        std::memcpy(copy, data, size);
        unsigned int reserved = data[0] % 4 < size ? data[0] % 4 : 0;
        if (QvBufferArchive* ar =
                QvBufferArchive::newInstance(copy, static_cast<unsigned int>(size), reserved)) {
            delete ar->readRootObject();
            delete ar;
        }
    }
    return 0;
}
