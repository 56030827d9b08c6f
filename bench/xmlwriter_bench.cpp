// Writing an export-sized element tree with TXMLWriter to a UTF-8 file, measured in pairs against
// fopen, one fwrite of the same bytes and fclose. Both sides open, write and close a file of the
// same size in the same folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// An export-like document: sources with their fields under one folder, attributes set by
// vocabulary id, a few values that need escaping; (fieldsPerSource + 1) * sources elements.
std::unique_ptr<TXMLGenerate> buildExportTree(unsigned sources, unsigned fieldsPerSource) {
    // The document is filled in place through the node handles below. Besides the sources and
    // their fields it holds three wrapping elements: the root, one repository and one folder.
    auto doc = std::make_unique<TXMLGenerate>();
    TXMLNode root = doc->addRootNode(getElementName(49)->c_str());
    root.setAttribute(207u, 162u);
    TXMLNode repository = root.addChild(TElement(*getElementName(57), nullptr));
    repository.setAttribute(165u, QvUString(u"Repository_Main"), 1);
    TXMLNode folder = repository.addChild(TElement(*getElementName(24), nullptr));
    folder.setAttribute(165u, QvUString(u"Sales & Marketing"), 1);
    folder.setBoolAttribute(263u, 1);
    for (unsigned s = 0; s < sources; ++s) {
        TXMLNode source = folder.addChild(TElement(*getElementName(95), nullptr));
        source.setAttribute(165u, QvUString::format(u"SRC_CUSTOMER_%u", s), 1);
        source.setAttribute(33u, QvUString(u"Oracle"), 1);
        source.setAttribute(38u, QvUString(u"ora_prod"), 1);
        source.setAttribute(16u, QvUString(u"Customer master <daily load>"), 1);
        source.setAttribute(356u, 1u);
        for (unsigned f = 0; f < fieldsPerSource; ++f) {
            TXMLNode field = source.addChild(TElement(*getElementName(97), nullptr));
            field.setAttribute(165u, QvUString::format(u"COLUMN_%u", f), 1);
            field.setAttribute(34u, QvUString(u"varchar2"), 1);
            field.setAttribute(211u, 40u);
            field.setAttribute(253u, 0u);
            // One-based, unlike the number in the name: the field COLUMN_0 gets 1 here, COLUMN_98
            // gets 99.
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

// The process id goes after the whole name, so two runs at once do not share a file. Within one
// process the same name gives the same path, so each use needs a name of its own.
std::string outputPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid())))
        .string();
}

// The bytes TXMLWriter produces for the tree, for the anchor.
std::string writtenBytes(TXMLGenerate& doc) {
    const std::string path = outputPath("xmlwriter_bench_ref.xml");
    if (doc.outputXMLFile(QvUString(path.c_str())) != 0) {
        // A failed write may leave a partial file behind. The empty string returned next is the
        // failure signal the benchmark tests for.
        std::filesystem::remove(path);
        return std::string();
    }
    // The string is sized first, since read fills existing storage; binary mode keeps the byte
    // count equal to the file size.
    std::string text(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    std::filesystem::remove(path);
    return text;
}

bool fwriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write. Its result counts too, because
    // buffered bytes may reach the file only at the close.
    return fclose(f) == 0 && ok;
}

void BM_WriterToUtf8File(benchmark::State& state) {
    const auto sources = static_cast<unsigned>(state.range(0));
    // Set before the reference write, so that it and the timed writes run under the same locale.
    QvLocale::setGlobalLocale(QvLocaleManager::eUTF8);
    // 99 fields plus the source itself make 100 elements per source, the factor used in the pair's
    // title below. Change both together.
    auto doc = buildExportTree(sources, 99);
    // Taken once, outside the timed rounds, so the fwrite side pays only for writing.
    const std::string bytes = writtenBytes(*doc);
    if (bytes.empty()) {
        state.SkipWithError("reference write failed");
        return;
    }
    const std::string ours = outputPath("xmlwriter_bench_out.xml");
    const std::string theirs = outputPath("xmlwriter_bench_fwrite.xml");
    const QvUString oursName(ours.c_str());
    bench::Paired pair("XML writer to UTF-8 file vs fwrite, " + bench::sizeName(sources * 100) + " elements",
                       2.0);
    // Gathers failures from both sides over all rounds: one failed write leaves it false, but the
    // loop still runs to its end.
    bool ok = true;
    for (auto _ : state)
        pair.round([&] { ok &= doc->outputXMLFile(oursName) == 0; },
                   [&] { ok &= fwriteBytes(theirs, bytes); });
    if (!ok) state.SkipWithError("write failed");
    pair.report(state);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
}
// The argument is the number of sources: 5000 gives 500,000 elements, and 100 below gives 10,000.
// The iteration counts are fixed, not chosen by the library.
BENCHMARK(BM_WriterToUtf8File)->Arg(5000)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterToUtf8File)->Arg(100)->Iterations(101)->Unit(benchmark::kMillisecond);

}  // namespace
