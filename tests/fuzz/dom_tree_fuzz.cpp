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
// before building the tree (so a failed parse in between must leave nothing behind); bit 3: a
// byte bound of (bits 4-7) KiB plus 512 bytes on both reads, the stream read forward only so that
// its bytes are counted: a document over it is never read, one within it is read as without it.
// Bounds: the input's size (kMaxInput), and the parser's own: nesting depth, entity expansion,
// memory, name and value lengths, errors passed on.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// Gives a text forward only, as a pipe does.
class ForwardOnly : public std::streambuf {
  public:
    explicit ForwardOnly(const std::string& text) : m_text(text) {}

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_given >= m_text.size()) return traits_type::eof();
        const size_t n = std::min<size_t>(1000, m_text.size() - m_given);
        char* at = const_cast<char*>(m_text.data()) + m_given;
        setg(at, at, at + n);
        m_given += n;
        return traits_type::to_int_type(*gptr());
    }

  private:
    const std::string& m_text;
    size_t m_given = 0;
};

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
    const unsigned long long bound = (control & 8) ? 512 + 1024ULL * (control >> 4) : 0;
    const bool over = bound != 0 && document.size() > bound;
    auto streamParse = [&]() -> long {
        TXMLSAXModel parser;
        parser.doValidation(validation);
        if (!(control & 2)) parser.setEntityHandler(&entities);
        parser.setErrorHandler(&errors);
        parser.setMaxDocumentBytes(bound);
        ElementCounter counter;
        (void)parser.addSAXHandler(&counter);  // the run looks for crashes only
        std::istringstream seekable(document);
        ForwardOnly forward(document);
        std::istream piped(&forward);
        const int parsed = parser.parse(bound ? piped : static_cast<std::istream&>(seekable));
        check(!parser.exceededDocumentBytes() || over,
              "a stream within the byte bound is not refused for it");
        check(!over || parsed != 0, "a stream over the byte bound is refused");
        return parsed == 0 ? static_cast<long>(counter.elements) : -1;
    };
    long streamed = (control & 4) ? streamParse() : -2;

    if (!fuzzcommon::rewriteFile(s_document, data + 1, size - 1)) return 0;
    model.doValidation(validation);
    if (!(control & 2)) model.setEntityHandler(&entities);
    model.setErrorHandler(&errors);
    model.setMaxDocumentBytes(bound);
    const int built = model.createDOMTree(s_path);
    check(!over || built != 0, "a document over the byte bound is refused");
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
