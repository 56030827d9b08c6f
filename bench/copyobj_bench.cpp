// The copy driver from the client's list to the finished objects: copyObjects of 1k and 10k
// mappings into an empty folder of the same repository, through a client whose conflict stages
// find nothing in the way. The paired anchor does the bare job with standard containers (look each
// item up by id, clone a two-field record, draw a new id, file the clone by id and by name); it
// does far less than the copy, so that pair has no aim, and a scaling row of 10k against 1k
// mappings carries it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/robjects.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kSourceFolder = 1, kTargetFolder = 2;

// A folder cache in memory: the source's mappings by id, and what the copy adds.
class BenchFolderCache : public TCacheManager {
  public:
    BenchFolderCache(TRepositoryBase* repository, unsigned folderId)
        : m_repository(repository), m_folderId(folderId) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folderId; }
    int isConnected() override { return 1; }
    QvUString getFolderName() override { return QvUString(u"folder"); }
    TLoaderMapping* getMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        auto it = m_mappings.find(id);
        return it == m_mappings.end() ? nullptr : it->second;
    }
    unsigned getMappingId(const QvUString&, unsigned, int) override { return 0; }
    int addMapping(TLoaderMapping* mapping) override {
        m_added.emplace_back(mapping);
        return 1;
    }
    int makeNameUnique(TLoaderMapping*) override { return 1; }
    int writeIntentLock(TRepositObject*) override { return 1; }
    int writeIntentUnlock(TRepositObject*) override { return 1; }
    int synchronize(const TUpdateObjectContext*) override { return 0; }

    TRepositoryBase* m_repository;
    unsigned m_folderId;
    std::unordered_map<unsigned, TLoaderMapping*> m_mappings;  // the source's
    std::vector<std::unique_ptr<TRepositObject>> m_added;      // the copies, owned here
};

// Nothing of the target stands in the way: every object is copied.
class BenchClient : public TCopyObjects {
  public:
    int checkDependencies() override { return 1; }
    int compareConflicts() override {
        for (TCopyGraphNode* node : getCopyGraph()->getAllGraphNodes())
            node->setCopyOption(TCopyGraphNode::Copied);
        return 1;
    }
    int canCopyAfterCompareConflicts() override { return 1; }
    int canCreateShortcutFromSrcToTarg() override { return 1; }
    int doesShortcutExist(const TGenericObject*, uint32_t) override { return 0; }
    // The target folder is empty: no deleted shortcut waits there.
    int removeDeletedShortcut(TRepositObject*, int* replacedWasStored) override {
        if (replacedWasStored != nullptr) *replacedWasStored = 0;
        return 0;
    }
    int multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>&) override { return 1; }
    int makeNamesUnique(RWTValOrderedVector<TCopyGraphNode*>&) override { return 1; }
};

// A repository that is its own connection.
class BenchRepository : public TRefRepository {
  public:
    BenchRepository() : TRefRepository(u"rep") {}
    void* getConnectorObject() override { return this; }
};

struct BenchFolder {
    explicit BenchFolder(size_t count) {
        repository.useSequences(1000000);
        for (uint32_t id = 1; id <= count; ++id) {
            const std::string digits = std::to_string(id);
            const std::u16string name = u"m_" + std::u16string(digits.begin(), digits.end());
            mappings.push_back(std::make_unique<TLoaderMapping>(name.c_str(), id));
            mappings.back()->changeReposit(&repository);
            auto* item = new TGenericObject();
            item->id = id;
            item->objectSubType = 21;
            item->name = name.c_str();
            items.append(item);
        }
    }
    ~BenchFolder() { items.clearAndDestroy(); }
    BenchRepository repository;
    std::vector<std::unique_ptr<TLoaderMapping>> mappings;
    RWTPtrOrderedVector<TGenericObject> items;
};

// The library: one whole copy operation; the target cache frees the copies.
size_t libraryCopy(BenchFolder& folder) {
    BenchFolderCache source(&folder.repository, kSourceFolder), target(&folder.repository, kTargetFolder);
    for (const auto& mapping : folder.mappings) source.m_mappings[mapping->getObjectId()] = mapping.get();
    BenchClient client;
    client.setSourceCopyCacheMgr(&source);
    client.setTargetCopyCacheMgr(&target);
    client.setSourceRepository(&folder.repository);
    client.setTargetRepository(&folder.repository);
    client.setRunMode(4);
    if (client.copyObjects(folder.items) != 0) return 0;
    return target.m_added.size();
}

// The anchor: the same lookups, clones, new ids and filing with standard containers.
struct PlainMapping {
    std::u16string name;
    uint32_t id;
};

size_t anchorCopy(const std::vector<PlainMapping>& sourceRows, const BenchFolder& folder, uint32_t& nextId) {
    std::unordered_map<uint32_t, const PlainMapping*> byId;
    byId.reserve(sourceRows.size());
    for (const PlainMapping& row : sourceRows) byId.emplace(row.id, &row);
    std::unordered_map<uint32_t, std::unique_ptr<PlainMapping>> target;
    std::map<std::u16string, uint32_t> names;
    for (size_t i = 0; i < folder.items.entries(); ++i) {
        auto it = byId.find(folder.items[i]->id);
        if (it == byId.end()) continue;
        auto copy = std::make_unique<PlainMapping>(*it->second);
        copy->id = nextId++;
        names.emplace(copy->name, copy->id);
        target.emplace(copy->id, std::move(copy));
    }
    return target.size();
}

void BM_CopyMappings(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    BenchFolder folder(count);
    std::vector<PlainMapping> rows;
    for (const auto& mapping : folder.mappings)
        rows.push_back({std::u16string(mapping->getName().c_str()), mapping->getObjectId()});
    uint32_t nextId = 1000000;
    // No aim: the anchor clones a two-field record, while the copy builds its graph, runs its
    // stages and clones whole mappings; the scaling row below carries the aim.
    bench::Paired pair("copyObjects, " + bench::sizeName(count) + " mappings to an empty folder (no aim)", 0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(libraryCopy(folder)); },
                   [&] { benchmark::DoNotOptimize(anchorCopy(rows, folder, nextId)); });
    if (libraryCopy(folder) != count) state.SkipWithError("the copy did not copy every mapping");
    pair.report(state);
}
BENCHMARK(BM_CopyMappings)->Arg(1000)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

// The same copy of ten times the mappings against n: the library against itself, aiming at n log n.
void BM_CopyMappingsScaling(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    BenchFolder big(count * 10), small(count);
    bench::Paired pair("copyObjects, scaling " + bench::sizeName(count) + "\u2192" +
                           bench::sizeName(count * 10) + " mappings to an empty folder",
                       10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(libraryCopy(big)); },
                   [&] { benchmark::DoNotOptimize(libraryCopy(small)); });
    if (libraryCopy(big) != count * 10 || libraryCopy(small) != count)
        state.SkipWithError("the copy did not copy every mapping");
    pair.report(state);
}
BENCHMARK(BM_CopyMappingsScaling)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
