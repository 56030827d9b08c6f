// The copy graph and the copy id maps on repository-sized input: building graphs of 1k and 10k
// objects, merging their shared reusable transformations, the ordered traversal, and recording and
// allocating 100k ids; copying 1k and 10k objects through the engine and the graph manager, and
// cloning 10k. Each is paired with an anchor that does the same essential work with plain
// standard containers (an object index and adjacency lists; grouping by key; a depth-first walk and
// a stable sort by level; a hash map of ids filled in one pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tcpysmgr.h"
#include "tests/reposit/primitives/copygraph_test.h"

// Each benchmark builds its input once and then hands bench::Paired two lambdas a round, the
// library's work and a plain equivalent over the same input. Repository feeds the build, merge and
// traversal rows through buildGraph, while CopySet and its CopyObject nodes feed the copying and
// cloning rows. PlainGraph and plainCopy are the plain counterparts. Order matters in the rows:
// roots are added before the graph is merged or walked, and nodes are marked Copied before the
// engine runs. Ids for copies and for the allocation row come from SequenceRepository.
QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

// "<what>, <n> objects", so that each row of the table names its size.
std::string measureName(const char* what, int64_t objects) {
    return std::string(what) + ", " + bench::sizeName(static_cast<size_t>(objects)) + " objects";
}

// Mappings of ten objects each: six transformations of their own, two reusable transformations
// drawn from a shared pool (each mapping holds its own object of them, as fetched mappings do,
// so the graph merges them) and one source shared by pointer with the neighbouring mappings.
struct Repository {
    explicit Repository(size_t objects) {
        // The object count is nominal: 1000 gives 100 mappings of nine objects each plus 26
        // sources, 926 in all.
        const size_t mappings = objects / 10;
        std::vector<GraphObject*> sources;
        // Mapping m uses source m / 4, so four neighbours share one. The extra source covers a
        // remainder: 10 mappings need indexes 0 to 2, and 10 / 4 + 1 makes three.
        for (size_t s = 0; s < mappings / 4 + 1; ++s) sources.push_back(make(25, 1000000 + s));
        for (size_t m = 0; m < mappings; ++m) {
            GraphObject* mapping = make(21, 1 + m);
            // A stride of 8 for six ids keeps the ranges of two mappings apart. Even 100000
            // mappings end below 2800000, clear of the shared ids that start at 3000000.
            for (uint32_t t = 0; t < 6; ++t) mapping->depends(make(2, 2000000 + m * 8 + t), DEP_INSTANCE);
            for (uint32_t r = 0; r < 2; ++r) {
                // The modulus makes ids recur across mappings. With 100 mappings it is 35, so
                // mappings 0 and 5 both draw id 3000000 for r = 0, each as a separate object;
                // without such repeats there would be nothing to merge.
                GraphObject* shared = make(2, 3000000 + (m * 7 + r * 13) % (mappings / 3 + 2));
                shared->m_reusable = 1;
                mapping->depends(shared);
            }
            mapping->depends(sources[m / 4], DEP_DEPENDENCY);
            roots.push_back(mapping);
        }
    }
    GraphObject* make(uint32_t type, size_t id) {
        // The vector owns the objects through unique_ptr, so the raw pointers kept in roots and in
        // the dependencies stay valid when it grows. They last only as long as this Repository.
        all.push_back(std::make_unique<GraphObject>(type, static_cast<uint32_t>(id)));
        return all.back().get();
    }
    std::vector<std::unique_ptr<GraphObject>> all;
    std::vector<GraphObject*> roots;
};

std::unique_ptr<TCopyGraph> buildGraph(const Repository& rep, TRepositoryBase* from) {
    auto graph = std::make_unique<TCopyGraph>(from, from, nullptr);
    // Any result but 1 ends the program, so that no row is timed on a graph lacking some of its
    // roots.
    for (GraphObject* root : rep.roots)
        if (graph->addObject(root, 0) != 1) std::abort();
    return graph;
}

// The anchor's graph: an index from object to node number and adjacency lists.
struct PlainGraph {
    std::unordered_map<const TRepositObject*, uint32_t> index;
    std::vector<std::vector<uint32_t>> children;
    std::vector<const TRepositObject*> objects;
    std::vector<uint32_t> level;

    // Returns the node number of the object, adding it and everything below it on the first visit.
    // The object enters the index before its dependents are followed, so a shared dependent
    // becomes one node and a cycle would end here. A later visit only lowers the level if the new
    // path is shorter.
    uint32_t add(TRepositObject* object, uint32_t lvl) {
        auto [it, inserted] = index.emplace(object, static_cast<uint32_t>(objects.size()));
        // Copied out of the iterator because the recursive calls insert into the index, and a
        // rehash would invalidate it.
        const uint32_t n = it->second;
        if (!inserted) {
            level[n] = std::min(level[n], lvl);
            return n;
        }
        objects.push_back(object);
        children.emplace_back();
        level.push_back(lvl);
        TDepedencycollector collector;
        object->getDependents(&collector);
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            // The child's number is taken before children[n] is touched: the recursion appends to
            // children and may move its storage, so a reference to children[n] held across the
            // call would dangle.
            const uint32_t c = add(collector.getChildAt(i), lvl + 1);
            children[n].push_back(c);
        }
        return n;
    }
};

void BM_BuildGraph(benchmark::State& state) {
    const Repository rep(static_cast<size_t>(state.range(0)));
    PlaceRepository from(u"from");
    bench::Paired pair(measureName("copy graph build", state.range(0)), 3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(buildGraph(rep, &from)); },
                   [&] {
                       // Built and destroyed inside the lambda, as the temporary graph on the
                       // other side is, so both timings include the teardown.
                       PlainGraph plain;
                       for (GraphObject* root : rep.roots) plain.add(root, 1);
                       benchmark::DoNotOptimize(plain.objects.data());
                   });
    pair.report(state);
}
BENCHMARK(BM_BuildGraph)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_MergeGraph(benchmark::State& state) {
    const Repository rep(static_cast<size_t>(state.range(0)));
    PlaceRepository from(u"from");
    // One graph serves all rounds, so each merge works on what the calls before it left, and the
    // anchor reads the nodes of that same graph.
    auto graph = buildGraph(rep, &from);
    bench::Paired pair(measureName("copy graph merge", state.range(0)), 3.0);
    for (auto _ : state)
        pair.round([&] { graph->mergeObjects(); },
                   [&] {
                       // The key holds the base id in the high 32 bits and the object type in the
                       // low ones, so two nodes share a group only when both agree. Instance nodes
                       // are left out.
                       std::unordered_map<uint64_t, std::vector<const TCopyGraphNode*>> groups;
                       for (const TCopyGraphNode* n : graph->getAllGraphNodes())
                           if (!n->isInstance())
                               groups[(uint64_t{n->getBaseId()} << 32) | n->getObjectType()].push_back(n);
                       benchmark::DoNotOptimize(groups.size());
                   });
    pair.report(state);
}
BENCHMARK(BM_MergeGraph)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_OrderedTraversal(benchmark::State& state) {
    const Repository rep(static_cast<size_t>(state.range(0)));
    PlaceRepository from(u"from");
    auto graph = buildGraph(rep, &from);
    // Merged ahead of the rounds, so the traversal is timed alone and both sides walk the same
    // merged nodes.
    graph->mergeObjects();
    bench::Paired pair(measureName("copy graph ordered traversal", state.range(0)), 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TCopyNodeList sorted;
                graph->traverseOrderedGraph(sorted);
                benchmark::DoNotOptimize(sorted.data());
            },
            [&] {
                std::vector<TCopyGraphNode*> seen;
                std::unordered_map<const TCopyGraphNode*, bool> visited;
                std::vector<TCopyGraphNode*> stack(graph->getRootGraphNodes().begin(),
                                                   graph->getRootGraphNodes().end());
                // The stack pops from its end, so reversing it makes the first root come out
                // first; the children are pushed last to first for the same reason.
                std::reverse(stack.begin(), stack.end());
                while (!stack.empty()) {
                    TCopyGraphNode* n = stack.back();
                    stack.pop_back();
                    // A node with several parents can be on the stack more than once. Only its
                    // first pop counts, which also stops the walk on a cycle.
                    if (!visited.emplace(n, true).second) continue;
                    seen.push_back(n);
                    for (size_t i = n->getChildren().entries(); i-- > 0;)
                        stack.push_back(n->getChildren()[i]);
                }
                // Stability keeps the order of the walk among nodes of equal level.
                std::stable_sort(seen.begin(), seen.end(),
                                 [](const TCopyGraphNode* a, const TCopyGraphNode* b) {
                                     return a->getMinCopyLevel() < b->getMinCopyLevel();
                                 });
                benchmark::DoNotOptimize(seen.data());
            });
    pair.report(state);
}
BENCHMARK(BM_OrderedTraversal)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedTraversal)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedTraversal)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A repository whose sequences hand out consecutive ids.
class SequenceRepository : public PlaceRepository {
  public:
    // Reserves a block of count ids and reports its first: a request for 100 on a new repository
    // gets 1 to 100, and the next block starts at 101. The sequence name is ignored, so all
    // sequences draw on one counter and no id is given out twice until it wraps.
    int getNextSequence(const char*, unsigned* firstId, unsigned count) override {
        *firstId = m_next;
        m_next += count;
        return 0;
    }

  private:
    unsigned m_next = 1;
};

void BM_AllocateIds(benchmark::State& state) {
    const uint32_t ids = static_cast<uint32_t>(state.range(0));
    // Lives across the rounds, so the ids go on rising from round to round, while the anchor
    // restarts at 1.
    SequenceRepository rep;
    bench::Paired pair("copy id maps: record and allocate, " + bench::sizeName(ids) + " ids", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TDeepCopy engine;
                engine.setTargetRepository(&rep);
                // The ids spread over eight maps, numbered 1 to 8, and no old id repeats. The
                // first pair recorded is map 1 with id 100000, which is the one looked up after
                // the allocation.
                for (uint32_t i = 0; i < ids; ++i) engine.addIds(1 + i % 8, 100000 + i, 0, 0, 0);
                engine.allocateNewIds();
                benchmark::DoNotOptimize(engine.getNewObjectId(1, 100000));
            },
            [&] {
                std::unordered_map<uint64_t, uint32_t> map;
                // Here the map number takes the high half of the key: i = 9 gives map 2 and id
                // 100009.
                for (uint32_t i = 0; i < ids; ++i) map.emplace((uint64_t{1 + i % 8} << 32) | (100000 + i), 0);
                uint32_t next = 1;
                for (auto& entry : map) entry.second = next++;
                benchmark::DoNotOptimize(map.size());
            });
    pair.report(state);
}
BENCHMARK(BM_AllocateIds)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);

// An object that copies its dependents through the engine and records its id, as the object
// kinds do.
class CopyObject : public GraphObject {
    QV_DECLARE_SERIAL(CopyObject)

  public:
    CopyObject() = default;
    CopyObject(uint32_t type, uint32_t id) : GraphObject(type, id) {}
    // Runs on the new object. The source must be a CopyObject, as the cast is unchecked. The old
    // id is kept for now, because setIds needs it as its lookup key. With an engine each dependent
    // is replaced by what processObject returns, and a null result drops that dependency; without
    // one the copy points at the source's own dependents.
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* engine) override {
        auto* from = static_cast<CopyObject*>(source);
        m_type = from->m_type;
        m_id = from->m_id;
        for (auto& [child, kind] : from->m_deps) {
            TRepositObject* to = engine ? engine->processObject(child, flags, nullptr) : child;
            if (to) m_deps.emplace_back(to, kind);
        }
        return 1;
    }
    int countIds(TRepositObject* source, TDeepCopy* engine, int, int, int) override {
        // All object types record under map 1, the same map setIds reads. That works because the
        // id ranges of CopySet do not overlap: mappings count from 1, sources from 1000000 and the
        // remaining objects from 2000000.
        engine->addIds(1, source ? source->getObjectId() : m_id, source ? m_id : 0, 0, 0);
        return 1;
    }
    int setIds(TDeepCopy* engine, uint32_t) override {
        m_id = engine->getNewObjectId(1, m_id);
        return 1;
    }
};

// Mappings of ten objects: nine of their own and one source shared with the neighbours.
struct CopySet {
    explicit CopySet(size_t objects) {
        const size_t mappings = objects / 10;
        std::vector<CopyObject*> sources;
        for (size_t s = 0; s < mappings / 4 + 1; ++s) sources.push_back(make(25, 1000000 + s));
        for (size_t m = 0; m < mappings; ++m) {
            CopyObject* mapping = make(21, 1 + m);
            for (uint32_t t = 0; t < 8; ++t) mapping->depends(make(2, 2000000 + m * 8 + t), DEP_INSTANCE);
            mapping->depends(sources[m / 4], DEP_DEPENDENCY);
            roots.append(mapping);
        }
    }
    CopyObject* make(uint32_t type, size_t id) {
        all.push_back(std::make_unique<CopyObject>(type, static_cast<uint32_t>(id)));
        return all.back().get();
    }
    std::vector<std::unique_ptr<CopyObject>> all;
    RWTValOrderedVector<TRepositObject*> roots;
};

// The anchor of a copy: one new object per source through a hash map from source to copy, with
// the references rewritten and one id drawn per object.
void plainCopy(const CopySet& set) {
    // The map owns the copies and frees them on return, so their destruction is part of the
    // timing.
    std::unordered_map<const TRepositObject*, std::unique_ptr<CopyObject>> copies;
    copies.reserve(set.all.size());
    uint32_t next = 1;
    for (const auto& object : set.all) {
        auto copy = std::make_unique<CopyObject>(object->m_type, next++);
        copies.emplace(object.get(), std::move(copy));
    }
    // A second pass, since a reference can only be rewritten once its target has a copy. Each
    // child came from the set's make and is therefore in the map; for a missing key the lookup
    // would insert a null entry.
    for (const auto& object : set.all) {
        CopyObject* copy = copies[object.get()].get();
        for (auto& [child, kind] : object->m_deps) copy->m_deps.emplace_back(copies[child].get(), kind);
    }
    benchmark::DoNotOptimize(copies.size());
}

void BM_CopyThroughGraph(benchmark::State& state) {
    const CopySet set(static_cast<size_t>(state.range(0)));
    SequenceRepository to;
    PlaceRepository from(u"from");
    bench::Paired pair(measureName("deep copy through the graph manager", state.range(0)), 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                // Declared before the engine and the manager, which are given its address, so it
                // is destroyed after both.
                TCopyGraph graph(&from, &to, nullptr);
                for (TRepositObject* root : set.roots)
                    if (graph.addObject(root, 0) != 1) std::abort();
                for (TCopyGraphNode* node : graph.getAllGraphNodes())
                    node->setCopyOption(TCopyGraphNode::Copied);
                TDeepCopy engine;
                engine.setCopyGraph(&graph);
                benchmark::DoNotOptimize(engine.copy());
                TGraphCopyStateManager manager(&graph);
                RWTPtrOrderedVector<TRepositObject> copies;
                manager.getCopiedObjectList(copies);
                // Deletes the copies inside the timed part, matching plainCopy, whose map frees
                // its own.
                copies.clearAndDestroy();
            },
            [&] {
                // The plan the graph stands for, then the copy.
                PlainGraph plain;
                for (TRepositObject* root : set.roots) plain.add(root, 1);
                plainCopy(set);
            });
    pair.report(state);
}
BENCHMARK(BM_CopyThroughGraph)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyThroughGraph)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyThroughGraph)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Clone(benchmark::State& state) {
    const CopySet set(static_cast<size_t>(state.range(0)));
    RWTValOrderedVector<TRepositObject*> objects;
    // Lists every object of the set, not just the roots, so dependents are in the input in their
    // own right, as in the loop of plainCopy.
    for (const auto& object : set.all) objects.append(object.get());
    bench::Paired pair(measureName("clone", state.range(0)), 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                RWTPtrOrderedVector<TRepositObject> copies;
                TDeepCopy::clone(objects, copies, nullptr, nullptr);
                copies.clearAndDestroy();
            },
            [&] { plainCopy(set); });
    pair.report(state);
}
BENCHMARK(BM_Clone)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

// Completes the QV_DECLARE_SERIAL in the class and names its direct base. It stands outside the
// unnamed namespace, whose members are still visible here.
QV_IMPLEMENT_SERIAL(CopyObject, GraphObject, 0)
