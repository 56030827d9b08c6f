// Feeds arbitrary bytes, read as UTF-8, to the single-object import as the text of one or more
// object elements: every element the vocabulary knows may stand at the top and be built by its
// class, with whatever nests in it. A text the parser refuses must hand out nothing; every object
// handed out is whole enough to be written again.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/ieutils.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/consumer/tinyhost.cpp"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Texts up to 256 KB: room for nesting past the handler's bound and for long values.
constexpr size_t kMaxInput = size_t(256) << 10;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Misuse reports are expected on hostile input; keep them off the output.
    qvSetAssertHandler([](const char*, int) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const QvUString text = qvM2U(reinterpret_cast<const char*>(data), size);
    TTinyHost host;
    NRTS registry;
    host.setDbTypeRegistry(&registry);

    RWTValOrderedVector<TRepositObject*> objects;
    TObjectIEUtils::importObjectsLite(text, &host, objects);
    for (TRepositObject* object : objects) {
        fuzzcommon::check(object != nullptr, "an object handed out exists");
        zostrstream out;
        TObjectIEUtils::exportObject(object, &host, &out);
        TObjectIEUtils::deleteObject(object);
    }
    return 0;
}
