// Expression parse and rewrite on texts of 1k, 10k and 100k tokens. Linear cost shows twice: as
// Google Benchmark's complexity fit over the sizes, and as paired runs where the anchor is the
// 1k text repeated to the same token count (ratio near 1 when the cost per token does not grow).
// The cost per token itself shows against a plain tokenising loop over the same text.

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

// A plain tokenising loop, the least any parser must do: names, numbers, quoted literals and
// operators, each recorded as a span. It allocates nothing per token once the spans are reserved.
struct Span {
    unsigned start, end;
};
size_t tokenise(const std::u16string& text, std::vector<Span>& out) {
    out.clear();
    const size_t n = text.size();
    auto isName = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'$';
    };
    for (size_t i = 0; i < n;) {
        const char16_t c = text[i];
        const size_t start = i;
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            ++i;
            continue;
        }
        if (isName(c)) {
            while (i < n && isName(text[i])) ++i;
        } else if (c == u'\'') {
            for (++i; i < n && text[i] != u'\''; ++i) {
            }
            ++i;
        } else if ((c == u'<' || c == u'>' || c == u'!' || c == u'|') && i + 1 < n &&
                   (text[i + 1] == u'=' || text[i + 1] == u'>' || text[i + 1] == u'|')) {
            i += 2;
        } else {
            ++i;
        }
        out.push_back({static_cast<unsigned>(start), static_cast<unsigned>(i)});
    }
    return out.size();
}

int parseOnly(XParser& parser, const std::u16string& text) {
    XParsedTree* tree = nullptr;
    QvUString error, warning;
    if (parser.parse(text.c_str(), &tree, error, warning) != 0) return -1;
    delete tree;
    return 0;
}

// The parse against the plain tokenising loop over the same text: the ratio is what the parser
// costs per token beyond reading the token, with the tree, the type checks and the lookups.
void BM_ExprParseVsTokenLoop(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    const std::u16string text = makeText(tokens);
    XParser parser;
    parser.setParserContext(new BenchContext(), 1);
    std::vector<Span> spans;
    spans.reserve(text.size());
    size_t counted = 0;
    bench::Paired pair("expr parse vs token loop " + std::to_string(tokens / 1000) + "k tokens", 10.0);
    for (auto _ : state)
        pair.round(
            [&] {
                if (parseOnly(parser, text) != 0) state.SkipWithError("parse failed");
            },
            [&] {
                counted = tokenise(text, spans);
                benchmark::DoNotOptimize(spans.data());
            });
    pair.report(state);
    state.counters["tokens"] = static_cast<double>(counted);
    state.counters["parse_ns_per_token"] =
        state.counters["project_ms"] * 1e6 / static_cast<double>(counted ? counted : 1);
    state.counters["loop_ns_per_token"] =
        state.counters["anchor_ms"] * 1e6 / static_cast<double>(counted ? counted : 1);
}
BENCHMARK(BM_ExprParseVsTokenLoop)->Arg(1000)->Arg(100000)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace
