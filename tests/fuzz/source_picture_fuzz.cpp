// Feeds arbitrary pictures to the picture reader and checks what must hold whatever the input:
//   - a refused picture leaves the values as they were;
//   - an accepted one gives a storage length of 0 or more and a usage word with the given usage
//     code;
//   - the canonical picture written for what was read reads back to the same digits and scale.
//
// Input: two control bytes (usage code, IBM COMP flag), then the picture as 8-bit text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tpicture.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

using fuzzcommon::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint32_t usage = 0x8001u + data[0] % 11;
    const int ibmComp = data[1] & 1;
    QvUString picture;
    for (size_t i = 2; i < size; ++i) picture += static_cast<QvUChar>(data[i]);

    const QvPictureValues before{1, 2, 3, 4, 5};
    QvPictureValues v = before;
    const int storage = picExtract(picture, usage, ibmComp, 0, v);
    if (storage < 0) {
        check(v.dataType == before.dataType && v.precision == before.precision && v.scale == before.scale &&
                  v.usage == before.usage && v.length == before.length,
              "a refused picture changed the values");
        return 0;
    }
    check((v.usage & USAGE_MASK) == usage, "usage code lost");
    if (v.dataType != PIC_NUMERIC || usage == USAGE_SPECIAL) return 0;
    QvUString canonical;
    picRecreate(v.usage, v.dataType, v.precision, v.scale, canonical);
    QvPictureValues again;
    check(picExtract(canonical, v.usage, ibmComp, 0, again) >= 0, "the canonical picture was refused");
    check(again.precision == v.precision && again.scale == v.scale,
          "the canonical picture reads differently");
    return 0;
}
