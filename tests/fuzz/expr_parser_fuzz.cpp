// Feeds arbitrary text to the expression parser in both modes, with a context that resolves
// every name, and rewrites what parses: nothing may crash, leak, overflow the stack or read out
// of bounds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/expr/xparser.h"

namespace {

struct Target {
    int cType;
};

// Resolves everything, with a type picked from the name's length so that type checks run too.
class FuzzContext : public XParserContext {
  public:
    explicit FuzzContext(int workflow) : XParserContext(workflow) {}
    int findPort(const QvUChar* const* qualifiers, const QvUChar* name, XMetadataPort* port) override {
        if (qualifiers[0] && qualifiers[0][0] == u'x') return -1;
        XMetadata adapter;
        adapter.setDataType(typeFor(name), 1);
        port->setPt(&adapter, 1, QvRef(4, &m_target), 1);
        return 0;
    }
    int findWidget(const QvUChar* const*, const QvUChar* name, XMetadataBase** args,
                   XMetadataWidget* widget) override {
        for (int i = 0; i < widget->getNumArgs(); ++i)
            XMetadata::copyMetadata(args[i], widget->getArgMetadata(i));
        if (qvUStrlen(name) % 2) {
            XMetadata ret;
            ret.setDataType(typeFor(name), 1);
            widget->getRetPortMetadata()->setPt(&ret, 2, QvRef(4, &m_target), 1);
            widget->markRetPortMetadataSet();
        }
        return 0;
    }
    int findMapVar(const QvUChar* name, XMetadataMapVar* var) override {
        var->setDataType(typeFor(name), 1);
        return 0;
    }
    int findWorkflowVar(const QvUChar* name, XMetadataWorkflowVar* var) override {
        var->setDataType(typeFor(name), 1);
        var->setRef(QvRef(5, &m_target));
        return 0;
    }

  private:
    static int typeFor(const QvUChar* name) {
        static const int kTypes[] = {XTYPE_INTEGER, XTYPE_STRING, XTYPE_DOUBLE, XTYPE_DATE, 1009, XTYPE_NULL};
        return kTypes[qvUStrlen(name) % 6];
    }
    Target m_target{XTYPE_INTEGER};
};

// Replaces every port with a compound text, so that the parenthesising path runs.
class FuzzReplacer : public XRefReplacer {
  public:
    int replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out, int& replaced) override {
        replaced = 0;
        if (kind != XREFINFO_VARIABLE || !XParser::isNodePortVar(info.getNode())) return 0;
        out = (info.getNode()->getStart() % 2) ? u"a + b" : u"N1";
        replaced = 1;
        return 0;
    }
    int expectWidgetRef() override { return 1; }
};

// Expressions of thousands of tokens; the parser bounds its nesting itself.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvSetAssertHandler([](const char*, int) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size < 1) return 0;
    // First byte: mode and precision; the rest as UTF-8 text, or as raw 16-bit units.
    const uint8_t flags = data[0];
    XType::initIsHighPrecisionMode(1, flags & 2);
    QvUString text;
    if (flags & 4) {
        std::u16string units((size - 1) / 2, u'\0');
        std::memcpy(units.data(), data + 1, units.size() * 2);
        text = QvUString(std::move(units));
    } else {
        text = qvM2U(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    XParser parser;
    parser.setParserContext(new FuzzContext(flags & 1), 1);
    XParsedTree* tree = nullptr;
    QvUString error, warning;
    if (parser.parse(text.c_str(), &tree, error, warning) == 0) {
        QvUString out;
        FuzzReplacer replacer;
        tree->getTree()->getExprWithRefReplaced(out, &replacer);
        (void)XParser::getResultCDataType(tree);
        delete tree;
    }
    return 0;
}
