// Feeds arbitrary bytes to the parser that import reads documents with: validating, its entity
// handler serving the document type file and refusing every other entity, its error handler
// writing each problem to a message stream. A SAX handler reads every element and attribute the
// way import does (vocabulary look-ups and the attribute reader's conversions), so that what the
// parser reports is used, not only produced.

#include <cstddef>
#include <cstdint>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kLongestNumber = 256;

class ImportReader : public TXMLSAXHandler {
  public:
    void startElement(const TXMLElement& element, const TXMLElementPath& path) override {
        sink += static_cast<unsigned>(getElementIdByName(element.getName())) + path.entries();
        for (unsigned i = 0; i < element.getAttributeCount(); ++i) {
            TXmlImpAttribute attribute(element.getAttribute(i));
            sink += static_cast<unsigned>(attribute.getAttributeID());
            sink += static_cast<unsigned>(attribute.getBoolValue());
            // Numbers only from values of a number's length: a conversion walks the whole value,
            // and values of megabytes would spend the run on walks that find nothing new.
            if (attribute.getValue().length() > kLongestNumber) continue;
            sink += attribute.getULValue() + static_cast<unsigned>(attribute.getLValue());
            sink += static_cast<unsigned>(attribute.hasDecimalPt());
            sink += attribute.getDValue() > 0 ? 1u : 0u;
        }
    }
    void elementValue(const TXMLElement&, const QvUChar* text, size_t length) override {
        if (length > 0) sink += text[0] + text[length - 1];
    }
    void endElement(const TXMLElement& element, const TXMLElementPath&) override {
        sink += element.getAttributeCount();
    }
    void docTypeDeclaration(const QvUChar* name, const QvUChar*, const QvUChar* systemId) override {
        sink += static_cast<unsigned>(qvUStrlen(name) + qvUStrlen(systemId));
    }

    unsigned sink = 0;  // keeps the reads from being optimised away
};

// Documents up to 2 MB: room for a name over its cap; the parser bounds depth, entity
// expansion, memory, names, values and the errors it passes on.
constexpr size_t kMaxInput = size_t(2) << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    zostrstream messages;
    TXMLParse parser(&messages);
    parser.setEntityHandler(new TRepXMLEntityHandler(REPOSIT_FUZZ_DTD));
    TRepXMLErrorHandler errors(&messages);
    parser.setErrorHandler(&errors);
    ImportReader reader;
    (void)parser.addSAXHandler(&reader);  // the run looks for crashes only
    const int result = parser.parseBuffer(reinterpret_cast<const char*>(data), size, u"fuzz.xml");
    // A parse that fails must say why; one that succeeds must have reported nothing.
    if ((result == 0) != (errors.getErrorCount() == 0)) __builtin_trap();
    return 0;
}
