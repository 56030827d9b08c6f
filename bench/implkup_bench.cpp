// The first reading of an import file: the lookup pass over documents of 1k, 10k and 100k
// objects (each a source, and a mapping whose instance names a source defined later, so that
// placeholders, dependencies and referrers all take part). The anchor parses the same bytes with
// a handler that does nothing: the ratio is what the pass adds to the parse. The scaling rows run
// the pass at 10n against n and aim at 10: linear growth.

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "reposit/copy/implkup.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imppars.h"
#include "tests/consumer/tinyhost.cpp"

namespace {

class LookupBenchHost : public TTinyHost {
  public:
    LookupBenchHost() {
        setDbTypeRegistry(&m_registry);
        if (initObjectTree() != 0) std::abort();  // the harness is broken, not the input
    }
    ~LookupBenchHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"}, {21, u"Mapping"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    NRTS m_registry;
};

// n objects: n/2 mappings, each naming a source that the file defines after it, and n/2 sources.
std::string lookupDocument(size_t n) {
    std::string doc = "<?xml version=\"1.0\"?>\n<QUARVELIN><REPOSITORY NAME=\"R\"><FOLDER NAME=\"F\">";
    for (size_t i = 0; i < n / 2; ++i) {
        const std::string s = std::to_string(i);
        doc += "<MAPPING NAME=\"m" + s + "\"><INSTANCE NAME=\"i\" TRANSFORMATION_NAME=\"src" + s +
               "\" DBDNAME=\"db\" TRANSFORMATION_TYPE=\"Source Definition\"/></MAPPING>";
    }
    for (size_t i = 0; i < n / 2; ++i)
        doc +=
            "<SOURCE NAME=\"src" + std::to_string(i) + "\" DBDNAME=\"db\"><SOURCEFIELD NAME=\"f\"/></SOURCE>";
    doc += "</FOLDER></REPOSITORY></QUARVELIN>";
    return doc;
}

LookupBenchHost& benchHost() {
    static LookupBenchHost host;
    return host;
}

size_t runLookupPass(const std::string& doc) {
    TLookupFolderList folders;
    TImportManager manager(QvUString(u"bench.xml"), QvUString(u"."));
    manager.setImportOptions(1);
    TLookupHandler handler(0xFFF, &folders, nullptr);
    handler.setRepository(&benchHost());
    handler.setImportManager(&manager);
    TXMLParse parser;
    (void)parser.addSAXHandler(&handler);  // a new parser takes its first handler
    const int parsed = parser.parseBuffer(doc.data(), doc.size(), u"bench.xml");
    // A pass that fails counts nothing, so that the run shows it.
    const size_t entries = parsed != 0 || folders.isEmpty() ? 0 : folders[0]->size();
    folders.clearAndDestroy();
    return entries;
}

size_t parseOnly(const std::string& doc) {
    TXMLSAXHandler nothing;
    TXMLParse parser;
    (void)parser.addSAXHandler(&nothing);  // a new parser takes its first handler
    return static_cast<size_t>(parser.parseBuffer(doc.data(), doc.size(), u"bench.xml") + 1);
}

void BM_LookupPassAgainstParse(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string doc = lookupDocument(n);
    bench::Paired pair(("lookup pass against bare parse, " + std::to_string(n / 1000) + "k objects").c_str(),
                       3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(runLookupPass(doc)); },
                   [&] { benchmark::DoNotOptimize(parseOnly(doc)); });
    pair.report(state);
}
BENCHMARK(BM_LookupPassAgainstParse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

void BM_LookupPassScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string small = lookupDocument(n), large = lookupDocument(10 * n);
    bench::Paired pair(
        ("lookup pass scaling " + std::to_string(n / 1000) + "k->" + std::to_string(n / 100) + "k objects")
            .c_str(),
        10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(runLookupPass(large)); },
                   [&] { benchmark::DoNotOptimize(runLookupPass(small)); });
    pair.report(state);
}
BENCHMARK(BM_LookupPassScaling)->Arg(1000)->Arg(10000)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
