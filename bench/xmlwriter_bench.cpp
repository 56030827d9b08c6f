// Writing an export-sized element tree with TXMLWriter, against one fwrite of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

constexpr unsigned kSources = 5000;
constexpr unsigned kFieldsPerSource = 99;  // with the sources: 500,000 elements

// An export-like document: sources with their fields under one folder, attributes set by
// vocabulary id, a few values that need escaping.
std::unique_ptr<TXMLGenerate> buildExportTree() {
    auto doc = std::make_unique<TXMLGenerate>();
    TXMLNode root = doc->addRootNode(getElementName(49)->c_str());
    root.setAttribute(207u, 162u);
    TXMLNode repository = root.addChild(TElement(*getElementName(57), nullptr));
    repository.setAttribute(165u, QvUString(u"Repository_Main"), 1);
    TXMLNode folder = repository.addChild(TElement(*getElementName(24), nullptr));
    folder.setAttribute(165u, QvUString(u"Sales & Marketing"), 1);
    folder.setBoolAttribute(263u, 1);
    for (unsigned s = 0; s < kSources; ++s) {
        TXMLNode source = folder.addChild(TElement(*getElementName(95), nullptr));
        source.setAttribute(165u, QvUString::format(u"SRC_CUSTOMER_%u", s), 1);
        source.setAttribute(33u, QvUString(u"Oracle"), 1);
        source.setAttribute(38u, QvUString(u"ora_prod"), 1);
        source.setAttribute(16u, QvUString(u"Customer master <daily load>"), 1);
        source.setAttribute(356u, 1u);
        for (unsigned f = 0; f < kFieldsPerSource; ++f) {
            TXMLNode field = source.addChild(TElement(*getElementName(97), nullptr));
            field.setAttribute(165u, QvUString::format(u"COLUMN_%u", f), 1);
            field.setAttribute(34u, QvUString(u"varchar2"), 1);
            field.setAttribute(211u, 40u);
            field.setAttribute(253u, 0u);
            field.setAttribute(74u, f + 1);
            field.setAttribute(136u, QvUString(u"NOT A KEY"), 1);
            field.setAttribute(169u, QvUString(u"NULL"), 1);
            field.setBoolAttribute(100u, 0);
            field.setAttribute(9u, QvUString(), 1);
            field.setAttribute(16u, QvUString(u"Field's \"description\""), 1);
        }
    }
    return doc;
}

TXMLGenerate& exportTree() {
    static std::unique_ptr<TXMLGenerate> s_doc = buildExportTree();
    return *s_doc;
}

std::string outputPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// The bytes TXMLWriter produces for the tree, for the fwrite baseline.
const std::string& exportBytes() {
    static const std::string s_bytes = [] {
        const std::string path = outputPath("xmlwriter_bench_ref.xml");
        exportTree().outputXMLFile(QvUString(path.c_str()));
        std::string text(std::filesystem::file_size(path), '\0');
        std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
        std::filesystem::remove(path);
        return text;
    }();
    return s_bytes;
}

void BM_BuildExportTree(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = buildExportTree();
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetItemsProcessed(state.iterations() * (kSources * (kFieldsPerSource + 1)));
}
BENCHMARK(BM_BuildExportTree)->Unit(benchmark::kMillisecond);

void BM_TXMLWriterToFile(benchmark::State& state) {
    TXMLGenerate& doc = exportTree();
    const size_t bytes = exportBytes().size();
    const QvUString path(outputPath("xmlwriter_bench_out.xml").c_str());
    for (auto _ : state) {
        if (doc.outputXMLFile(path) != 0) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(path.toUtf8());
}
BENCHMARK(BM_TXMLWriterToFile)->Unit(benchmark::kMillisecond);

// The writer's own work (layout and escaping) without a file: the text goes nowhere.
class NullStream : public zostream {
  public:
    size_t units = 0;

  protected:
    bool put(std::u16string_view text) override {
        units += text.size();
        return true;
    }
};

void BM_TXMLWriterToNullStream(benchmark::State& state) {
    TXMLGenerate& doc = exportTree();
    const size_t bytes = exportBytes().size();
    for (auto _ : state) {
        NullStream out;
        doc.outputXMLFile(out);
        benchmark::DoNotOptimize(out.units);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TXMLWriterToNullStream)->Unit(benchmark::kMillisecond);

void BM_FwriteSameBytes(benchmark::State& state) {
    const std::string& bytes = exportBytes();
    const std::string path = outputPath("xmlwriter_bench_fwrite.xml");
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fwrite failed");
        if (f) fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
