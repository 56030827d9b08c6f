// Expression parse and rewrite on texts of 1k, 10k and 100k tokens. Linear cost shows twice: as
// Google Benchmark's complexity fit over the sizes, and as paired runs where the anchor is the
// 1k text repeated to the same token count (ratio near 1 when the cost per token does not grow).

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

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

// The large text once against the 1k text as many times as it takes to cover as many tokens.
void BM_ExprLinearPaired(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    const std::u16string big = makeText(tokens);
    const std::u16string small = makeText(1000);
    const int repeats = tokens / 1000;
    XParser parser;
    parser.setParserContext(new BenchContext(), 1);
    QvUString out;
    bench::Paired pair(
        "expr parse+rewrite " + std::to_string(tokens / 1000) + "k vs 1k x" + std::to_string(repeats), 1.3);
    for (auto _ : state)
        pair.round([&] { parseAndRewrite(parser, big, out); },
                   [&] {
                       for (int i = 0; i < repeats; ++i) parseAndRewrite(parser, small, out);
                   });
    pair.report(state);
}
BENCHMARK(BM_ExprLinearPaired)->Arg(10000)->Arg(100000)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
