// Business-component folder trees of 1k and 10k leaves (a root, ten folders of ten folders each,
// the leaves spread over the hundred lowest ones and referring to repeated objects): the object
// map of the whole tree, and copying the tree into another tree without a map and through a map.
// Each is paired with an anchor that does the same essential work on a plain tree of structs:
// collect the references, sort and drop duplicates, name each one; clone the nodes with ids from a
// counter, looking each leaf up in a sorted vector when a map is used. The project's figures at
// both sizes show how it grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/dimensional_erp/tbcfimpl.h"
#include "tests/host/refrepository.h"

namespace {

// Sequences and names answered at once, without the reference host's call log.
class BenchRepository : public TRefRepository {
  public:
    int getNextSequence(const char*, unsigned* firstId, unsigned count) override {
        *firstId = m_next;
        m_next += count;
        return 0;
    }
    int getObjectName(QvUString& name, unsigned objectType, unsigned objectId, unsigned, unsigned,
                      unsigned& number) override {
        name = QvUString::format(u"obj%u.%u", objectType, objectId);
        number = objectId;
        return 0;
    }

  private:
    unsigned m_next = 1;
};

struct Ref {
    uint32_t type, id, subtype;
};

Ref refOf(size_t i, size_t leaves) {
    // About one object in four is referred to twice.
    const size_t distinct = leaves * 3 / 4;
    return {static_cast<uint32_t>(2 + (i % distinct) % 3), static_cast<uint32_t>(1000 + i % distinct),
            static_cast<uint32_t>(i % 2)};
}

// The anchor's tree.
struct PlainNode {
    uint32_t id = 0, parentId = 0, rootId = 0;
    QvUString name;
    std::vector<std::pair<uint32_t, Ref>> leaves;  // (leaf id, reference)
    std::vector<std::unique_ptr<PlainNode>> children;
};

struct Trees {
    explicit Trees(size_t leaves) : root(new TRepBCF) {
        root->changeReposit(&rep);
        root->setNodeId(1);
        root->setRootId(1);
        root->setName(u"root");
        plain.id = plain.rootId = 1;
        plain.name = u"root";
        uint32_t nextId = 2;
        std::vector<std::pair<TRepBCF*, PlainNode*>> lowest;
        for (int a = 0; a < 10; ++a) {
            auto [f, p] = addFolder(root.get(), &plain, nextId++);
            for (int b = 0; b < 10; ++b) lowest.push_back(addFolder(f, p, nextId++));
        }
        for (size_t i = 0; i < leaves; ++i) {
            auto [f, p] = lowest[i % lowest.size()];
            const Ref r = refOf(i, leaves);
            auto* l = new TRepBusComponent;
            l->setBusCompId(nextId);
            l->setNodeId(f->getNodeId());
            l->setRefObjectType(r.type);
            l->setRefObjectId(r.id);
            l->setRefObjectSubtype(r.subtype);
            f->attachChild(l);
            p->leaves.push_back({nextId++, r});
        }
    }
    std::pair<TRepBCF*, PlainNode*> addFolder(TRepBCF* parent, PlainNode* plainParent, uint32_t id) {
        auto* f = new TRepBCF;
        f->changeReposit(&rep);
        f->setNodeId(id);
        f->setParentId(parent->getNodeId());
        f->setName(u"folder");
        parent->attachChild(f);
        auto p = std::make_unique<PlainNode>();
        p->id = id;
        p->parentId = plainParent->id;
        p->rootId = 1;
        p->name = u"folder";
        plainParent->children.push_back(std::move(p));
        return {f, plainParent->children.back().get()};
    }

    BenchRepository rep;
    std::unique_ptr<TRepBCF> root;
    PlainNode plain;
};

struct PlainEntry {
    Ref ref;
    uint32_t newId = 0;
    QvUString name;
    uint32_t number = 0;
    bool operator<(const PlainEntry& o) const {
        return ref.type < o.ref.type || (ref.type == o.ref.type && ref.id < o.ref.id);
    }
};

void collect(const PlainNode& n, std::vector<PlainEntry>& out) {
    for (const auto& [id, r] : n.leaves) out.push_back(PlainEntry{r, 0, {}, 0});
    for (const auto& c : n.children) collect(*c, out);
}

std::vector<PlainEntry> plainMap(const PlainNode& root) {
    std::vector<PlainEntry> entries;
    collect(root, entries);
    std::stable_sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const PlainEntry& a, const PlainEntry& b) { return !(a < b) && !(b < a); }),
                  entries.end());
    for (PlainEntry& e : entries) {
        e.name = QvUString::format(u"obj%u.%u", e.ref.type, e.ref.id);
        e.number = e.ref.id;
    }
    return entries;
}

// Clones n under a new id; with a map each leaf's reference is looked up and retargeted.
std::unique_ptr<PlainNode> plainCopy(const PlainNode& n, uint32_t parentId, uint32_t rootId, uint32_t& nextId,
                                     const std::vector<PlainEntry>* map) {
    auto c = std::make_unique<PlainNode>();
    c->id = nextId++;
    c->parentId = parentId;
    c->rootId = rootId ? rootId : c->id;
    c->name = n.name;
    for (const auto& [id, r] : n.leaves) {
        Ref target = r;
        if (map) {
            auto it = std::lower_bound(map->begin(), map->end(), PlainEntry{r, 0, {}, 0});
            if (it == map->end() || it->newId == 0) continue;
            target.id = it->newId;
        }
        c->leaves.push_back({nextId++, target});
    }
    for (const auto& child : n.children)
        c->children.push_back(plainCopy(*child, c->id, c->rootId, nextId, map));
    return c;
}

void BM_ObjectMap(benchmark::State& state) {
    Trees trees(static_cast<size_t>(state.range(0)));
    bench::Paired pair(state.range(0) == 1000 ? "bcf object map, 1k leaves" : "bcf object map, 10k leaves",
                       1.5);
    for (auto _ : state) {
        std::unique_ptr<TRepBCFBCMap> map;
        std::vector<PlainEntry> plain;
        pair.round([&] { map.reset(trees.root->getBCFBCMap()); }, [&] { plain = plainMap(trees.plain); });
        benchmark::DoNotOptimize(map->entries() + plain.size());
    }
    pair.report(state);
}
BENCHMARK(BM_ObjectMap)->Arg(1000)->Arg(10000)->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_CopyIntoAnotherTree(benchmark::State& state) {
    Trees trees(static_cast<size_t>(state.range(0)));
    bench::Paired pair(state.range(0) == 1000 ? "bcf copy into another tree, 1k leaves"
                                              : "bcf copy into another tree, 10k leaves",
                       1.5);
    for (auto _ : state) {
        std::unique_ptr<TRepBCF> target(new TRepBCF);
        target->changeReposit(&trees.rep);
        target->setNodeId(900000);
        target->setRootId(900000);
        std::unique_ptr<PlainNode> plain;
        uint32_t nextId = 1;
        TRepBCF* copied = nullptr;
        pair.round([&] { copied = trees.root->copy(target.get(), nullptr, nullptr, nullptr); },
                   [&] { plain = plainCopy(trees.plain, 900000, 900000, nextId, nullptr); });
        if (!copied) state.SkipWithError("copy failed");
    }
    pair.report(state);
}
BENCHMARK(BM_CopyIntoAnotherTree)->Arg(1000)->Arg(10000)->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_CopyThroughMap(benchmark::State& state) {
    Trees trees(static_cast<size_t>(state.range(0)));
    BenchRepository targetRep;
    bench::Paired pair(
        state.range(0) == 1000 ? "bcf copy through a map, 1k leaves" : "bcf copy through a map, 10k leaves",
        1.5);
    std::vector<PlainEntry> plainEntries = plainMap(trees.plain);
    for (size_t i = 0; i < plainEntries.size(); ++i)
        plainEntries[i].newId = i % 10 ? 5000 + static_cast<uint32_t>(i) : 0;
    for (auto _ : state) {
        TRepBCFBCMap* map = trees.root->getBCFBCMap();
        map->setTargetSubjectId(3);
        map->setTargetRepository(&targetRep);
        for (size_t i = 0; i < map->entries(); ++i)
            map->at(i)->setNewObjectId(i % 10 ? 5000 + static_cast<uint32_t>(i) : 0);
        std::unique_ptr<TRepBCF> target(new TRepBCF);
        target->changeReposit(&targetRep);
        target->setNodeId(900000);
        target->setRootId(900000);
        std::unique_ptr<PlainNode> plain;
        uint32_t nextId = 1;
        TRepBCF* copied = nullptr;
        pair.round([&] { copied = trees.root->copy(target.get(), nullptr, nullptr, map); },
                   [&] { plain = plainCopy(trees.plain, 900000, 900000, nextId, &plainEntries); });
        if (!copied) state.SkipWithError("copy failed");
    }
    pair.report(state);
}
BENCHMARK(BM_CopyThroughMap)->Arg(1000)->Arg(10000)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace
