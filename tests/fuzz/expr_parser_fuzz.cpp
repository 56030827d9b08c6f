// Feeds arbitrary text to the expression parser in both modes, with a context that resolves
// every name, and rewrites what parses: nothing may crash, leak, overflow the stack or read out
// of bounds. What parses must also keep two properties: written back by a replacer that keeps
// every reference, the text is the same; with one port replaced by a text of the same type one
// node larger, the result parses again into a tree of one more node.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/expr/xparser.h"
#include "tests/fuzz/fuzz_common.h"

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
    static int typeFor(const QvUChar* name) { return kTypes[qvUStrlen(name) % kTypeCount]; }
    Target m_target{XTYPE_INTEGER};

  public:
    static constexpr int kTypeCount = 6;
    static constexpr int kTypes[kTypeCount] = {XTYPE_INTEGER, XTYPE_STRING, XTYPE_DOUBLE,
                                               XTYPE_DATE,    1009,         XTYPE_NULL};
};

using fuzzcommon::check;

// Nodes of a tree, walked without recursion: a flat text makes a deep spine.
size_t countNodes(const XNode* root) {
    size_t count = 0;
    std::vector<const XNode*> pending{root};
    while (!pending.empty()) {
        const XNode* n = pending.back();
        pending.pop_back();
        ++count;
        for (const XNode* c = n->getFirstChild(); c; c = c->getNextSibling()) pending.push_back(c);
    }
    return count;
}

// Keeps every reference it is offered, calls included.
class Keeper : public XRefReplacer {
  public:
    int expectWidgetRef() override { return 1; }
};

// Replaces the first port by a text of the port's type that parses into one node more: a sign or
// a one-argument call over a port that the context gives the same type (its name's length picks
// the type).
class OneMoreNode : public XRefReplacer {
  public:
    int replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out, int& replaced) override {
        replaced = 0;
        if (m_done || kind != XREFINFO_VARIABLE || !XParser::isNodePortVar(info.getNode())) return 0;
        m_done = 1;
        const XType type = info.getNode()->getType();
        const char16_t* form = nullptr;
        if (type.isNumeric(1) || type.isNull())
            form = u"-%s";
        else if (type.getCode() == XTYPE_STRING)
            form = u"LOWER(%s)";
        else if (type.isDate())
            form = u"MAX(%s)";
        for (int i = 0; form && i < FuzzContext::kTypeCount; ++i) {
            if (FuzzContext::kTypes[i] != type.getCode()) continue;
            const QvUString name(std::u16string(static_cast<size_t>(i ? i : FuzzContext::kTypeCount), u'P'));
            out = qvUSprintf(form, name.c_str());
            replaced = 1;
            m_replaced = 1;
            return 0;
        }
        return 0;
    }
    int replacedOne() const { return m_replaced; }

  private:
    int m_done = 0;
    int m_replaced = 0;
};

void checkProperties(const XTree& tree, int workflow) {
    QvUString out;
    Keeper keeper;
    check(tree.getExprWithRefReplaced(out, &keeper) == 0, "a keeper failed the rewrite");
    check(out.str() == tree.getText().str(), "a keeper changed the text");
    if (workflow) return;

    OneMoreNode one;
    check(tree.getExprWithRefReplaced(out, &one) == 0, "a replacement failed the rewrite");
    if (!one.replacedOne()) return;
    XParser parser;
    parser.setParserContext(new FuzzContext(0), 1);
    XParsedTree* again = nullptr;
    QvUString error, warning;
    if (parser.parse(out.c_str(), &again, error, warning) != 0) {
        // The replacement opens up to two levels more.
        check(error.find(u"found nesting deeper than 256 levels") != QvUString::npos,
              "a port replaced by a text of its type no longer parses");
        return;
    }
    check(countNodes(again->getTree()->getRoot()) == countNodes(tree.getRoot()) + 1,
          "a port replaced by a one-node-larger text did not give one more node");
    check(again->getTree()->getRootMetadataPtr()->getDataType().getCode() ==
              tree.getRootMetadataPtr()->getDataType().getCode(),
          "a port replaced by a text of its type changed the result's type");
    delete again;
}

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
    fuzzcommon::failOnAssertions();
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
        (void)tree->getTree()->getExprWithRefReplaced(out, &replacer);  // the run looks for crashes only
        (void)XParser::getResultCDataType(tree);
        checkProperties(*tree->getTree(), flags & 1);
        delete tree;
    }
    return 0;
}
