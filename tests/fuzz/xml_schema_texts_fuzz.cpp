// Feeds arbitrary stored schema and table texts to their readers: the schema model (main text,
// or main and one further namespace when the input holds a zero byte) and the table document.
// Both come from the repository's records, so nothing may crash, leak, fetch or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Texts larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const bool quiet = [] {
        fuzzcommon::failOnAssertions();
        return true;
    }();
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const QvUString main = qvM2U(bytes.substr(0, split).c_str());

    TXMLTableDocument document;
    (void)document.parse(main);  // the run looks for crashes only

    TXMLAdapter adapter;
    if (adapter.initialize(main)) {
        if (split != std::string::npos) adapter.addNamespaceSchemaPair(u"p", qvM2U(bytes.substr(split + 1).c_str()));
        if (adapter.createTreeStructure()) adapter.resolveXPath(u"/a/b/@c");
    }
    return 0;
}
