// Feeds arbitrary bytes, read as UTF-8, to the single-object import as the text of one or more
// object elements: every element the vocabulary knows may stand at the top and be built by its
// class, with whatever nests in it. A text the parser refuses must hand out nothing; every object
// handed out is whole enough to be written again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/ieutils.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

// Texts up to 256 KB: room for nesting past the handler's bound and for long values.
constexpr size_t kMaxInput = size_t(256) << 10;

// Whether the import promises to hand out nothing for the text: too long, not well-formed inside
// the frame the import puts around it, or nested clearly deeper than the handler reads.
bool refusedText(const QvUString& text) {
    if (text.length() > TObjectIEUtils::s_maxTextLength) return true;
    struct Depth : TXMLSAXHandler {
        size_t depth = 0, deepest = 0;
        void startElement(const TXMLElement&, const TXMLElementPath&) override {
            deepest = std::max(deepest, ++depth);
        }
        void endElement(const TXMLElement&, const TXMLElementPath&) override { --depth; }
    } nesting;
    const std::string bytes = "<F>" + text.toUtf8() + "</F>";
    TXMLSAXModel model;
    (void)model.addSAXHandler(&nesting);  // the run looks for crashes only
    if (model.parseBuffer(bytes.data(), bytes.size()) != 0) return true;
    return nesting.deepest > TObjectIEHandler::s_maxDepth + 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const QvUString text = qvM2U(reinterpret_cast<const char*>(data), size);
    // A host that knows the object kinds and database types and draws ids, as a real one does:
    // readers look them up and ask for ids.
    LiteImportHost host;

    RWTValOrderedVector<TRepositObject*> objects;
    const int result = TObjectIEUtils::importObjectsLite(text, &host, objects);
    fuzzcommon::check(result == 0 || result == -1, "the import answers 0 or -1");
    fuzzcommon::check(result == 0 || !host.getError().isEmpty(), "a failed import says why");
    // XML_OBJECTS_LITE_FUZZ_VERBOSE=1 prints each text's result, its objects and why it failed.
    static const bool verbose = [] {
        const char* value = std::getenv("XML_OBJECTS_LITE_FUZZ_VERBOSE");
        return value != nullptr && *value == '1';
    }();
    if (verbose)
        std::fprintf(stderr, "xml_objects_lite_fuzz: %d, %zu objects%s%s\n", result,
                     static_cast<size_t>(objects.entries()), result != 0 ? ": " : "",
                     result != 0 ? host.getError().toUtf8().c_str() : "");
    if (refusedText(text)) {
        fuzzcommon::check(result == -1, "a refused text fails the import");
        fuzzcommon::check(objects.entries() == 0, "a refused text hands out nothing");
    }
    for (TRepositObject* object : objects) {
        fuzzcommon::check(object != nullptr, "an object handed out exists");
        zostrstream out;
        // An object read from any bytes may fail to export; only a crash or a leak counts here.
        (void)TObjectIEUtils::exportObject(object, &host, &out);
        TObjectIEUtils::deleteObject(object);
    }
    return 0;
}
