// Feeds arbitrary element contents to the readers of imported elements: the checksum checker,
// the table-attribute reader and the word tables. Texts come from the document, so nothing may
// crash, leak or read out of bounds whatever they hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlcrc.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_import_host.h"

namespace {

// Splits the input into texts at zero bytes, each read as UTF-8.
std::vector<QvUString> texts(const uint8_t* data, size_t size) {
    std::vector<QvUString> out;
    size_t from = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            out.emplace_back(
                QvUString(std::string(reinterpret_cast<const char*>(data) + from, i - from).c_str()));
            from = i + 1;
        }
    }
    return out;
}

TRepObjectAttr* def(int ownerType, uint32_t id, const QvUChar* name, int kind, int dataType) {
    auto* a = new TRepObjectAttr;
    a->setObjectType(ownerType);
    a->setAttrId(id);
    a->setAttrName(QvUString(name));
    a->setAttrType(kind);
    a->setAttrDataType(dataType);
    a->setValue(QvUString(u"1"));
    return a;
}

// Texts larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const std::vector<QvUString> t = texts(data, size);

    // Elements of name/value pairs, checked as one object.
    // The checker looks database and object kinds up in its repository, as in an import.
    ImportFuzzHost host;
    TCRCChecker checker(&host, nullptr);
    for (size_t i = 0; i < t.size(); i += 5) {
        TXMLElement element(t[i]);
        for (size_t k = i + 1; k + 1 < t.size() && k < i + 5; k += 2) element.addAttribute(t[k], t[k + 1]);
        if (i == 0)
            checker.beginObject(&element);
        else
            checker.addElement(&element);
    }
    checker.isCRCValid();

    // Table attributes of a joiner with a boolean, an integer and a text attribute.
    TRepObjectAttr* root = def(12, 15, u"Sorted Input", 5, 0);
    root->setNext(def(12, 2, u"Cache Size", 0, 1));
    root->getNext()->setNext(def(12, 3, u"Cache Directory", 0, 0));
    TImportContext context(QvUString(u"TABLEATTRIBUTE"), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0);
    for (size_t i = 0; i + 1 < t.size(); i += 2)
        if (!t[i].isEmpty())
            context.handleTableAttribute(root, t[i], t[i + 1], nullptr, nullptr, 1, 0, nullptr, nullptr);
    delete root;

    for (QvUString text : t) {
        int code = 0;
        portTypeFromText(text);
        expressionTypeFromText(text, code);
        signFlagsFromText(text, code);
        QvUString name(text), value(text);
        convertIdocFieldAttribute(name, value);
        QvUString version(text);
        // Only that it stops cleanly counts here; the answers are checked by the unit tests.
        (void)TXMLImpHelper::fixVersionstring(version, nullptr);
        TXMLImpHelper::getKeyType(text, 1);
        isValidUnsignedText(nullptr, text, QvUString(u"N"), nullptr, 0);
    }
    return 0;
}
