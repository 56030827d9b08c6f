// Expression parse and rewrite on texts of 1k, 10k and 100k tokens. Linear cost shows twice: as
// Google Benchmark's complexity fit over the sizes, and as a scaling row, the 100k text against
// the 10k text (aim 10). The cost per token itself shows against a plain recursive-descent parser
// over the same text that does the same job: every token read, a node per operand and operator,
// each port name resolved through a hash map, operand types checked.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/platform/expr/xparser.h"

namespace {

struct BenchPort {
    int id;
};

// Resolves ports c0..c63 from a table, as a transformation's port list would.
class BenchContext : public XParserContext {
  public:
    BenchContext() {
        for (int i = 0; i < 64; ++i) m_ports.emplace(QvUString::format(u"c%d", i).str(), i);
    }
    int findPort(const QvUChar* const*, const QvUChar* name, XMetadataPort* port) override {
        auto it = m_ports.find(std::u16string(name));
        if (it == m_ports.end()) return -1;
        XMetadata adapter;
        adapter.setDataType(XTYPE_INTEGER, 1);
        port->setPt(&adapter, it->second, QvRef(4, &m_target), 1);
        return 0;
    }

  private:
    std::unordered_map<std::u16string, int> m_ports;
    BenchPort m_target{0};
};

class Renamer : public XRefReplacer {
  public:
    int replace(const XRefInfo& info, EXRefInfoType, QvUString& out, int& replaced) override {
        replaced = XParser::isNodePortVar(info.getNode());
        if (replaced) out = (info.getNode()->getStart() % 3) ? u"NEW_NAME" : u"a + b";
        return 0;
    }
};

// About `tokens` tokens: ports, numbers, operators and a parenthesised group now and then.
std::u16string makeText(int tokens) {
    static const char16_t* const ops[] = {u" + ", u" - ", u" * ", u" + "};
    std::u16string s;
    int n = 0;
    for (int i = 0; n < tokens; ++i) {
        if (i) {
            s += ops[i % 4];
            ++n;
        }
        if (i % 10 == 9) {
            s += QvUString::format(u"(c%d - 7)", i % 64).str();
            n += 5;
        } else if (i % 3 == 2) {
            s += u"42";
            ++n;
        } else {
            s += QvUString::format(u"c%d", i % 64).str();
            ++n;
        }
    }
    return s;
}

int parseAndRewrite(XParser& parser, const std::u16string& text, QvUString& out) {
    XParsedTree* tree = nullptr;
    QvUString error, warning;
    if (parser.parse(text.c_str(), &tree, error, warning) != 0) return -1;
    Renamer renamer;
    const int rc = tree->getTree()->getExprWithRefReplaced(out, &renamer);
    delete tree;
    return rc;
}

void BM_ExprParseRewrite(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    const std::u16string text = makeText(tokens);
    XParser parser;
    parser.setParserContext(new BenchContext(), 1);
    QvUString out;
    for (auto _ : state) {
        if (parseAndRewrite(parser, text, out) != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(tokens);
    state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_ExprParseRewrite)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// The same parse and rewrite on the 100k text against the 10k text.
void BM_ExprScaling(benchmark::State& state) {
    const std::u16string large = makeText(100000);
    const std::u16string small = makeText(10000);
    XParser parser;
    parser.setParserContext(new BenchContext(), 1);
    QvUString out;
    bench::Paired pair("expr parse+rewrite, scaling 10k→100k tokens", 10.0);
    int failed = 0;
    for (auto _ : state)
        pair.round([&] { failed |= parseAndRewrite(parser, large, out); },
                   [&] { failed |= parseAndRewrite(parser, small, out); });
    if (failed) state.SkipWithError("parse failed");
    pair.report(state);
}
BENCHMARK(BM_ExprScaling)->Iterations(21)->Unit(benchmark::kMillisecond);

// The anchor: a plain recursive-descent parser for the texts above (ports, numbers, quoted
// literals, + - * / and parentheses). It keeps its nodes in one vector, resolves each port name
// through a hash map as the project's context does, and gives every node a type, an operator's
// being checked against its operands'.
class PlainParser {
  public:
    enum Type : uint8_t { kInteger, kText, kError };
    struct Node {
        uint32_t start, end;
        int32_t left, right, port;
        char16_t op;
        Type type;
    };

    PlainParser() {
        for (int i = 0; i < 64; ++i) m_ports.emplace(QvUString::format(u"c%d", i).str(), i);
    }

    // The root's index, or -1 when the text does not parse or its types do not agree.
    int32_t parse(const std::u16string& text, std::vector<Node>& nodes) {
        m_text = &text;
        m_at = 0;
        m_nodes = &nodes;
        nodes.clear();
        const int32_t root = sum();
        skipSpace();
        return root >= 0 && m_at == text.size() && nodes[static_cast<size_t>(root)].type != kError ? root
                                                                                                   : -1;
    }

  private:
    void skipSpace() {
        while (m_at < m_text->size() && ((*m_text)[m_at] == u' ' || (*m_text)[m_at] == u'\t')) ++m_at;
    }
    static bool isName(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    }
    int32_t add(Node n) {
        m_nodes->push_back(n);
        return static_cast<int32_t>(m_nodes->size() - 1);
    }
    int32_t binary(char16_t op, int32_t left, int32_t right) {
        if (left < 0 || right < 0) return -1;
        const Type a = (*m_nodes)[static_cast<size_t>(left)].type,
                   b = (*m_nodes)[static_cast<size_t>(right)].type;
        const Type type = a == kInteger && b == kInteger ? kInteger : kError;
        return add({(*m_nodes)[static_cast<size_t>(left)].start, (*m_nodes)[static_cast<size_t>(right)].end,
                    left, right, -1, op, type});
    }
    int32_t sum() {
        int32_t left = product();
        for (;;) {
            skipSpace();
            if (m_at >= m_text->size() || ((*m_text)[m_at] != u'+' && (*m_text)[m_at] != u'-')) return left;
            const char16_t op = (*m_text)[m_at++];
            left = binary(op, left, product());
        }
    }
    int32_t product() {
        int32_t left = primary();
        for (;;) {
            skipSpace();
            if (m_at >= m_text->size() || ((*m_text)[m_at] != u'*' && (*m_text)[m_at] != u'/')) return left;
            const char16_t op = (*m_text)[m_at++];
            left = binary(op, left, primary());
        }
    }
    int32_t primary() {
        skipSpace();
        if (m_at >= m_text->size()) return -1;
        const auto start = static_cast<uint32_t>(m_at);
        const char16_t c = (*m_text)[m_at];
        if (c == u'(') {
            ++m_at;
            const int32_t inner = sum();
            skipSpace();
            if (inner < 0 || m_at >= m_text->size() || (*m_text)[m_at] != u')') return -1;
            ++m_at;
            return inner;
        }
        if (c == u'\'') {
            while (++m_at < m_text->size() && (*m_text)[m_at] != u'\'') {
            }
            if (m_at++ >= m_text->size()) return -1;
            return add({start, static_cast<uint32_t>(m_at), -1, -1, -1, 0, kText});
        }
        if (c >= u'0' && c <= u'9') {
            while (m_at < m_text->size() && (*m_text)[m_at] >= u'0' && (*m_text)[m_at] <= u'9') ++m_at;
            return add({start, static_cast<uint32_t>(m_at), -1, -1, -1, 0, kInteger});
        }
        if (!isName(c)) return -1;
        while (m_at < m_text->size() && isName((*m_text)[m_at])) ++m_at;
        const auto port = m_ports.find(std::u16string_view(*m_text).substr(start, m_at - start));
        if (port == m_ports.end()) return -1;
        return add({start, static_cast<uint32_t>(m_at), -1, -1, port->second, 0, kInteger});
    }

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    std::unordered_map<std::u16string, int, Hash, std::equal_to<>> m_ports;
    const std::u16string* m_text = nullptr;
    size_t m_at = 0;
    std::vector<Node>* m_nodes = nullptr;
};

int parseOnly(XParser& parser, const std::u16string& text) {
    XParsedTree* tree = nullptr;
    QvUString error, warning;
    if (parser.parse(text.c_str(), &tree, error, warning) != 0) return -1;
    delete tree;
    return 0;
}

// The parse against the plain parser over the same text.
void BM_ExprParseVsPlainParser(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    const std::u16string text = makeText(tokens);
    XParser parser;
    parser.setParserContext(new BenchContext(), 1);
    PlainParser plain;
    int32_t root = -1;
    bool failed = false;
    bench::Paired pair("expr parse vs plain recursive-descent parse, " +
                           bench::sizeName(static_cast<size_t>(tokens)) + " tokens",
                       4.0);
    for (auto _ : state)
        pair.round([&] { failed |= parseOnly(parser, text) != 0; },
                   [&] {
                       // A new tree for every parse, freed within the round, as the project's.
                       std::vector<PlainParser::Node> nodes;
                       root = plain.parse(text, nodes);
                       benchmark::DoNotOptimize(nodes.data());
                   });
    if (failed || root < 0) state.SkipWithError("parse failed");
    pair.report(state);
    state.counters["parse_ns_per_token"] = state.counters["project_ms"] * 1e6 / tokens;
    state.counters["plain_ns_per_token"] = state.counters["anchor_ms"] * 1e6 / tokens;
}
BENCHMARK(BM_ExprParseVsPlainParser)->Arg(1000)->Arg(100000)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace
