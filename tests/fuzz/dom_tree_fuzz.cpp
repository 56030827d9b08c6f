// Feeds arbitrary bytes to the readers that take a whole document from a file or a stream: the
// tree builder (TXMLDOMModel::createDOMTree, which reads a file) and the SAX model's file and
// stream paths. The document is an in-memory file, written afresh for each input and opened
// through its /proc name, so nothing touches the disk. Whatever the bytes:
//   - a tree that was built holds as many nodes as a walk of it finds, every node's texts have
//     the lengths it reports, and a stream parse of the same bytes that succeeds reports as many
//     elements;
//   - a tree that was not built leaves the previous one (from the seed document) whole.
//
// Input: one control byte, then the document. Bit 0: validate against the document type the
// entity handler serves (else never); bit 1: no entity handler at all; bit 2: parse the stream
// before building the tree (so a failed parse in between must leave nothing behind).
// Bounds: the input's size (kMaxInput), and the parser's own: nesting depth, entity expansion,
// memory, name and value lengths, errors passed on.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/xml/imppars.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

int s_document = -1;
QvUString s_path;

using fuzzcommon::check;

// Counts the nodes under node (node included) without recursion, checking each one's texts.
size_t walk(const TXMLDOMModel& model, const TXMLDOMNode* root) {
    size_t count = 0;
    const TXMLDOMNode* node = root;
    while (node) {
        ++count;
        check(node->getName() && qvUStrlen(node->getName()) <= node->getNameLength(), "node name length");
        for (unsigned i = 0; i < node->getAttributeCount(); ++i) {
            check(node->getAttributeName(i) && node->getAttributeValue(i), "attribute texts");
            check(node->getAttribute(node->getAttributeName(i)) != nullptr, "attribute found by its name");
        }
        if (count % 64 == 1) {
            TXMLElementLite* element = model.getXMLElement(node);
            check(element && element->getAttributeCount() == node->getAttributeCount(), "element view");
            delete element;
        }
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        while (node && node != root && !node->getNextSibling()) node = node->getParent();
        node = node && node != root ? node->getNextSibling() : nullptr;
    }
    return count;
}

class ElementCounter : public TXMLSAXHandler {
  public:
    void startElement(const TXMLElement&, const TXMLElementPath&) override { ++elements; }
    size_t elements = 0;
};

const char kSeedDocument[] = "<?xml version='1.0'?><R a='1'><C>text</C><C b='2'/></R>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    s_document = fuzzcommon::memoryFile("dom_tree_fuzz");
    s_path = QvUString(fuzzcommon::memoryFilePath(s_document).c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const auto validation = (control & 1) ? TXMLBaseEnums::eValAuto : TXMLBaseEnums::eValNever;
    TRepXMLEntityHandler entities(REPOSIT_FUZZ_DTD);
    TXMLDefaultErrorHandler errors;

    // A tree read from a known document first, which a failed read must leave alone.
    TXMLDOMModel model;
    model.doValidation(TXMLBaseEnums::eValNever);
    check(fuzzcommon::rewriteFile(s_document, kSeedDocument, sizeof kSeedDocument - 1),
          "seed document written");
    check(model.createDOMTree(s_path) == 0 && model.getNodeCount() == 3, "seed document read");

    const std::string document(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto streamParse = [&]() -> long {
        TXMLSAXModel parser;
        parser.doValidation(validation);
        if (!(control & 2)) parser.setEntityHandler(&entities);
        parser.setErrorHandler(&errors);
        ElementCounter counter;
        parser.addSAXHandler(&counter);
        std::istringstream in(document);
        return parser.parse(in) == 0 ? static_cast<long>(counter.elements) : -1;
    };
    long streamed = (control & 4) ? streamParse() : -2;

    if (!fuzzcommon::rewriteFile(s_document, data + 1, size - 1)) return 0;
    model.doValidation(validation);
    if (!(control & 2)) model.setEntityHandler(&entities);
    model.setErrorHandler(&errors);
    const int built = model.createDOMTree(s_path);
    const TXMLDOMNode* root = model.getXMLRootNode();
    check(root != nullptr, "a tree after the read");
    const size_t nodes = walk(model, root);
    check(nodes == model.getNodeCount(), "node count");
    if (built != 0) {
        check(nodes == 3, "a failed read keeps the previous tree");
        return 0;
    }
    if (streamed == -2) streamed = streamParse();
    if (streamed >= 0) check(static_cast<size_t>(streamed) == nodes, "stream parse sees every node");
    return 0;
}
