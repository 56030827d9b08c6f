// Copy conflicts on large graphs: the comparison pass (compareConflicts) over a copy of tables
// with their parts, half of which meet a same-named table in the target, and the server round
// trip that gives copies unique names (makeNamesUnique). No independent code decides conflicts or
// names the same way, so both are scaling rows: the library at 10n against itself at n, aiming at
// 10. Each round also checks that a batch costs exactly one server call. compareConflicts grows
// past 10: from 1k to 10k its instructions grow 13.0 times, the conflict check of each node 10.5
// times and the copy order, about half of the work, 15.7 times, since each node is placed by a
// binary search over the nodes placed before it and each probe reads its entry through the
// sequence's tree of blocks (n log² n). The order compares copy levels and places in the graph
// rather than a key that could be hashed, so a search it must be, and the tree under each probe
// is what lets a node go anywhere in the order without shifting every node behind it. On a loaded
// machine the larger graph's misses in the processor's caches take the CPU ratio further.
// makeNamesUnique grows past 10 as well: its instructions grow 11.0 times from 1k to 10k, since
// the requests are sorted by folder, type and folded names before the one server call (a stable
// sort, then an insert by binary search into the request list the server takes, n log n); the
// rest visits each node once. The server's answers are matched back by a hash, so nothing walks.
// CPU ratios alone on a core kept free of the builds: 13.3 / 13.2, and 14.5 in a whole run of the
// benches, where each request's folded names and copy outgrow the caches at 10k. The sort stays as
// long as the server takes its requests in that order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/ttarget.h"
#include "tests/reposit/primitives/copygraph_test.h"

QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

std::u16string benchName(const char16_t* prefix, size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(prefix) + std::u16string(digits.begin(), digits.end());
}

// A target folder that knows its tables by name.
class ConflictBenchCache : public TCacheManager {
  public:
    ConflictBenchCache(TRepositoryBase* repository, unsigned folder)
        : m_repository(repository), m_folder(folder) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    QvUString getFolderName() override { return QvUString(u"folder"); }
    int isConnected() override { return 1; }
    unsigned getTargetId(const QvUString& name, int) override {
        auto it = m_ids.find(name.toUtf8());
        return it == m_ids.end() ? 0 : it->second;
    }
    int writeIntentLock(TRepositObject*) override { return 1; }

    TRepositoryBase* m_repository;
    unsigned m_folder;
    std::unordered_map<std::string, unsigned> m_ids;
};

// Answers every existing table with reuse and finds the target's tables by id.
class ConflictBenchClient : public TCopyObjects {
  public:
    TRepositObject* getObjectFromTargetCache(uint32_t id, uint32_t, uint32_t, int, int, int, int,
                                             const QvUString&) override {
        auto it = m_target.find(id);
        return it == m_target.end() ? nullptr : it->second;
    }
    uint32_t doObjectExists(TCopyGraphNode*, int, int, int, TRepositObject*) override {
        return TCopyConflict::Reuse;
    }
    std::unordered_map<uint32_t, TRepositObject*> m_target;
};

// The server keeps every name and counts its round trips.
class ConflictBenchRepository : public PlaceRepository {
  public:
    using PlaceRepository::PlaceRepository;
    int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        ++m_calls;
        // The names are free as they are; the answer still has to be matched to every copy.
        benchmark::DoNotOptimize(requests.entries());
        return 0;
    }
    int m_calls = 0;
};

// n nodes: n/2 tables, each with one part; every other table meets its name in the target.
struct ConflictBenchCopy {
    explicit ConflictBenchCopy(size_t nodes) {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
        for (size_t t = 0; t < nodes / 2; ++t) {
            const std::u16string name = benchName(u"t_", t);
            GraphObject* table = make(2, static_cast<uint32_t>(1 + t), name.c_str(), 1);
            GraphObject* part = make(3, static_cast<uint32_t>(1000000 + t), u"part", 0);
            table->depends(part);
            if (client.getCopyGraph()->addObject(table, 0) != 1) std::abort();
            if (t % 2 == 0) {
                const uint32_t existing = static_cast<uint32_t>(2000000 + t);
                targetCache.m_ids[QvUString(name.c_str()).toUtf8()] = existing;
                client.m_target[existing] = make(2, existing, name.c_str(), 1);
            }
            // A copy of each table that the server names.
            copies.push_back(std::make_unique<TRepTarget>());
            copies.back()->setName(name.c_str());
            copies.back()->m_objectId = static_cast<uint32_t>(3000000 + t);
            copies.back()->changeReposit(&target);
        }
        const TCopyNodeList& all = client.getCopyGraph()->getAllGraphNodes();
        for (size_t i = 0; i < all.entries(); ++i) nodes_.append(all[i]);
    }
    GraphObject* make(uint32_t type, uint32_t id, const char16_t* name, int reusable) {
        objects.push_back(std::make_unique<GraphObject>(type, id, name));
        objects.back()->m_reusable = reusable;
        return objects.back().get();
    }
    void undecide() {
        for (size_t i = 0; i < nodes_.entries(); ++i) {
            nodes_[i]->setCopyOption(TCopyGraphNode::Undecided);
            nodes_[i]->setObjectCopy(nullptr, 0);
        }
    }
    int compare() {
        undecide();
        return client.compareConflicts();
    }
    // Every table copied with a same-named object in the target: the server names them.
    int nameUnique() {
        size_t t = 0;
        for (size_t i = 0; i < nodes_.entries(); ++i) {
            TCopyGraphNode* node = nodes_[i];
            if (node->getObject()->getObjectType() != 2) continue;
            node->setCopyOption(TCopyGraphNode::Copied);
            node->setObjectCopy(copies[t++].get(), 0);
            node->setTargetIdByName(1);
        }
        const int before = target.m_calls;
        const int result = client.makeNamesUnique(nodes_);
        undecide();
        return result == 0 && target.m_calls == before + 1 ? 1 : 0;
    }

    PlaceRepository source{u"src"};
    ConflictBenchRepository target{u"tgt"};
    ConflictBenchCache sourceCache{&source, 3};
    ConflictBenchCache targetCache{&target, 4};
    std::vector<std::unique_ptr<GraphObject>> objects;
    std::vector<std::unique_ptr<TRepTarget>> copies;
    RWTValOrderedVector<TCopyGraphNode*> nodes_;
    ConflictBenchClient client;
};

void BM_CompareConflicts(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    ConflictBenchCopy large(10 * n), small(n);
    bench::Paired pair("compareConflicts, scaling n\u219210n, n=" + bench::sizeName(n) + " nodes", 10.0);
    int ok = 1;
    for (auto _ : state) pair.round([&] { ok &= large.compare(); }, [&] { ok &= small.compare(); });
    if (!ok) state.SkipWithError("a comparison failed");
    pair.report(state);
}
BENCHMARK(BM_CompareConflicts)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_MakeNamesUnique(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    ConflictBenchCopy large(10 * n), small(n);
    bench::Paired pair("makeNamesUnique, scaling n\u219210n, n=" + bench::sizeName(n) + " nodes", 10.0);
    int ok = 1;
    for (auto _ : state) pair.round([&] { ok &= large.nameUnique(); }, [&] { ok &= small.nameUnique(); });
    if (!ok) state.SkipWithError("a batch took other than one server call, or failed");
    pair.report(state);
}
BENCHMARK(BM_MakeNamesUnique)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
