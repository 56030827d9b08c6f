// Feeds arbitrary texts to the upgrade of old XML definitions: the part before the first zero
// byte as the old schema of a definition (rewritten, then written out again as the upgrade
// writes it), the part after it as a declaration's annotation (read directly, and as the
// annotation of a schema the upgrade's adapter loads). Both come from exported documents, so
// nothing may crash, leak or hang, and a written schema must parse.

#include <cstddef>
#include <cstdint>
#include <string>

#include "reposit/import/txmlupgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 65536;

bool parses(const QvUString& text) {
    const std::string bytes = text.toUtf8();
    TXMLSAXModel parser;
    return parser.parseBuffer(bytes.data(), bytes.size()) == 0;
}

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

    const QvUString old = qvM2U(bytes.substr(0, split).c_str());
    QvUString root, rewritten;
    unsigned depth = ~0u;
    bool namespaceMode = false;
    if (xmlupgr::rewriteOldSchema(old, u"T", nullptr, root, rewritten, depth, namespaceMode) == 0) {
        fuzzcommon::check(parses(rewritten), "a rewritten old schema parses");
        QvUString written;
        if (xmlupgr::writeUpgradedSchema(root, rewritten, depth, nullptr, written) == 0)
            fuzzcommon::check(parses(written), "an upgraded schema parses");
    }

    if (split == std::string::npos) return 0;
    const QvUString annotation = qvM2U(bytes.substr(split + 1).c_str());
    TXMLUpgradeRepositAdapter::TXMLAnnotationData read;
    TXMLUpgradeRepositAdapter::parseAnnotation(annotation, read);
    TXMLUpgradeRepositAdapter adapter;
    const QvUString schema = QvUString(
                                 u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                                 u"<xsd:element name=\"r\" type=\"xsd:decimal\">") +
                             annotation + u"</xsd:element></xsd:schema>";
    if (adapter.initialize(schema) && adapter.createTreeStructure()) adapter.resolveXPath(u"/r");
    return 0;
}
