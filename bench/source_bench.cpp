// A source built by appending 10k fields against 1k (scaling) and against keeping the same
// fields in a vector. Source field layout at 1k, 10k and 100k fields, in pairs (bench/paired.h)
// against the same algorithms over plain structs: reorder (linking a set sorted by id through
// the stored chains, one reused probe key and a binary search per link: n log n) and fixOffsets
// (offsets, levels, numbers and stored ids in a few linear passes). The records are groups of ten
// elementary fields, as record layouts are. At 1k and 10k fields, a definition's id assignment
// (one request per sequence, ids handed out depth first, the layout redone), a deep copy of the
// source and a replace of its fields by name, against the same walks over plain structs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kChildren = 10;

// A source whose fields are groups of kChildren elementary fields, ids in depth-first order.
struct Record {
    std::unique_ptr<TRepSource> source = std::make_unique<TRepSource>();
    TSourceFieldSortedVector set;

    explicit Record(uint32_t count) {
        source->m_objectId = 1;
        uint32_t id = 0;
        TSourceField* lastGroup = nullptr;
        while (id < count) {
            auto* group = make(++id);
            group->m_fieldType = TSourceField::ITEM_GROUP;
            if (lastGroup != nullptr)
                lastGroup->m_sibling = group;
            else
                source->setFirstField(group);
            lastGroup = group;
            TSourceField* last = nullptr;
            for (uint32_t c = 0; c < kChildren && id < count; ++c) {
                auto* f = make(++id);
                f->m_dataType = 9001;
                f->m_precision = 8;
                f->m_parentField = group;
                if (last != nullptr)
                    last->m_sibling = f;
                else
                    group->m_firstChild = f;
                last = f;
            }
        }
        source->fixOffsets();  // stores the chains
    }
    TSourceField* make(uint32_t id) {
        auto* f = new TSourceField;
        f->m_fieldId = id;
        f->m_tableId = 1;
        f->setParentTable(source.get());
        set.insert(f);
        return f;
    }
};

// The same record as plain structs.
struct Plain {
    uint32_t id = 0, next = 0, child = 0;
    uint32_t offset = 0, length = 0, level = 0, number = 0, precision = 8;
    Plain* sibling = nullptr;
    Plain* firstChild = nullptr;
    Plain* parent = nullptr;
};

struct PlainRecord {
    std::vector<Plain> fields;
    Plain* root = nullptr;

    explicit PlainRecord(const Record& r) : fields(r.set.entries()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            fields[i].id = r.set[i]->m_fieldId;
            fields[i].next = r.set[i]->m_nextFieldId;
            fields[i].child = r.set[i]->m_childFieldId;
        }
    }
    Plain* find(uint32_t id) {
        auto it = std::lower_bound(fields.begin(), fields.end(), id,
                                   [](const Plain& p, uint32_t v) { return p.id < v; });
        return it != fields.end() && it->id == id ? &*it : nullptr;
    }
    void link(Plain* p) {
        for (; p != nullptr; p = p->sibling) {
            p->sibling = p->firstChild = nullptr;
            if (p->next != 0)
                if (Plain* n = find(p->next)) {
                    p->sibling = n;
                    n->parent = p->parent;
                }
            if (p->child != 0)
                if (Plain* c = find(p->child)) {
                    p->firstChild = c;
                    c->parent = p;
                    link(c);
                }
        }
    }
    void reorder() {
        root = &fields[0];
        root->parent = nullptr;
        link(root);
    }
    void offsets(Plain* p, uint32_t& offset) {
        for (; p != nullptr; p = p->sibling) {
            p->offset = offset;
            if (p->firstChild != nullptr) {
                offsets(p->firstChild, offset);
                p->length = offset - p->offset;
            } else {
                p->length = p->precision;
                offset += p->length;
            }
        }
    }
    void levels(Plain* p, uint32_t level) {
        for (; p != nullptr; p = p->sibling) {
            p->level = level;
            if (p->firstChild != nullptr) levels(p->firstChild, level + 1);
        }
    }
    void numbers(Plain* p, uint32_t& n) {
        for (; p != nullptr; p = p->sibling) {
            p->number = n++;
            p->next = p->sibling ? p->sibling->id : 0;
            p->child = p->firstChild ? p->firstChild->id : 0;
            if (p->firstChild != nullptr) numbers(p->firstChild, n);
        }
    }
    void fixOffsets() {
        uint32_t offset = 0, n = 1;
        offsets(root, offset);
        levels(root, 1);
        numbers(root, n);
        benchmark::DoNotOptimize(offset);
    }
};

void BM_SourceReorder(benchmark::State& state) {
    Record record(static_cast<uint32_t>(state.range(0)));
    PlainRecord plain(record);
    bench::Paired pair("source reorder, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " fields",
                       3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                record.source->setFirstField(nullptr);
                record.source->reorder(record.set);
                benchmark::DoNotOptimize(record.source->getFirstField());
            },
            [&] {
                plain.reorder();
                benchmark::DoNotOptimize(plain.root);
            });
    pair.report(state);
}

void BM_SourceFixOffsets(benchmark::State& state) {
    Record record(static_cast<uint32_t>(state.range(0)));
    PlainRecord plain(record);
    plain.reorder();
    bench::Paired pair(
        "source fixOffsets, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " fields", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                record.source->fixOffsets();
                benchmark::DoNotOptimize(record.source->m_recordLength);
            },
            [&] { plain.fixOffsets(); });
    pair.report(state);
}

// ---- building a source by appending ----

// A source of n top-level fields, each appended at the end of the list as the table interface
// does; with forget, every append first finds the list changed (as the walk without the
// remembered last field did). Built and freed inside the round.
void appendFields(size_t n, bool forget) {
    TRepSource source;
    source.m_objectId = 1;
    for (size_t i = 0; i < n; ++i) {
        auto* f = new TSourceField;
        f->m_fieldId = static_cast<uint32_t>(i + 1);
        f->setParentTable(&source);
        if (forget) noteTableFieldLinks();
        if (source.iInsertNonGroupedTableField(f, -1) != 0) std::abort();
    }
    benchmark::DoNotOptimize(source.getFirstField());
}

// The same fields kept in a vector of owning pointers.
void appendPlain(size_t n) {
    TRepSource source;
    std::vector<std::unique_ptr<TSourceField>> fields;
    for (size_t i = 0; i < n; ++i) {
        auto f = std::make_unique<TSourceField>();
        f->m_fieldId = static_cast<uint32_t>(i + 1);
        f->setParentTable(&source);
        fields.push_back(std::move(f));
    }
    benchmark::DoNotOptimize(fields.data());
}

// Scaling: 10k fields against 1k, aim 10. Arg 1 measures the walk per append instead, a row that
// is quadratic by intent: with a change of field links noted anywhere before each append, the
// remembered last field cannot be trusted and each append walks the chain of fields to its end.
// That walk must stay as the fallback, since a table's fields are a chain that any code may relink
// and the count of link changes is kept for all tables at once; appends with no relinking between
// them take the first row's constant step.
void BM_SourceAppendScaling(benchmark::State& state) {
    const bool forget = state.range(0) != 0;
    bench::Paired pair(std::string("source built by appending") + (forget ? " (walk per append)" : "") +
                           ", scaling 1k→10k fields",
                       10.0);
    for (auto _ : state)
        pair.round([&] { appendFields(10000, forget); }, [&] { appendFields(1000, forget); });
    pair.report(state);
}

void BM_SourceAppend(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Paired pair(
        "source built by appending vs a vector of the fields, " + bench::sizeName(n) + " fields", 1.5);
    for (auto _ : state) pair.round([&] { appendFields(n, false); }, [&] { appendPlain(n); });
    pair.report(state);
}

// ---- definitions: ids, copy, replace by name ----

// A definition over the reference host whose source has count fields in groups of kChildren,
// named F1, F2, ... in depth-first order, with no ids yet.
struct Definition {
    TRefRepository host;
    NRTS registry;
    std::unique_ptr<TRepDBD> dbd = std::make_unique<TRepDBD>();
    TRepSource* source = new TRepSource;
    std::vector<TSourceField*> fields;  // depth first

    explicit Definition(uint32_t count, uint32_t renamedEvery = 0) {
        host.setDbTypeRegistry(&registry);
        host.useSequences(1);
        dbd->changeReposit(&host);
        dbd->setName(u"D");
        dbd->setDbType(0, 0);
        source->changeReposit(&host);
        source->setName(u"S");
        dbd->setSource(source);
        TSourceField* lastGroup = nullptr;
        uint32_t n = 0;
        while (n < count) {
            TSourceField* group = make(++n, renamedEvery);
            group->m_fieldType = TSourceField::ITEM_GROUP;
            (lastGroup != nullptr ? lastGroup->m_sibling : first()) = group;
            lastGroup = group;
            TSourceField* last = nullptr;
            for (uint32_t c = 0; c < kChildren && n < count; ++c) {
                TSourceField* f = make(++n, renamedEvery);
                f->m_dataType = 9001;
                f->m_precision = 8;
                f->m_parentField = group;
                (last != nullptr ? last->m_sibling : group->m_firstChild) = f;
                last = f;
            }
        }
        source->setFirstField(root);
    }
    ~Definition() {
        dbd.reset();
        host.setDbTypeRegistry(nullptr);
    }
    TSourceField*& first() { return root; }
    TSourceField* make(uint32_t n, uint32_t renamedEvery) {
        auto* f = new TSourceField;
        const bool renamed = renamedEvery != 0 && n % renamedEvery == 0;
        f->m_name = QvUString::format(renamed ? u"R%u" : u"F%u", n);
        f->setParentTable(source);
        fields.push_back(f);
        return f;
    }
    void clearIds() {
        dbd->m_objectId = 0;
        source->m_objectId = source->m_selectionId = 0;
        for (TSourceField* f : fields) f->m_fieldId = f->m_pictureId = 0;
    }

    TSourceField* root = nullptr;
};

// Plain nodes of the same shape, for the anchors.
struct Node {
    uint32_t id = 0, picture = 0, next = 0, child = 0, offset = 0, length = 8;
    bool group = false;
    std::u16string name;
    Node* sibling = nullptr;
    Node* firstChild = nullptr;
    Node* parent = nullptr;
};

struct Nodes {
    std::vector<std::unique_ptr<Node>> all;
    Node* root = nullptr;

    explicit Nodes(const Definition& d) {
        std::unordered_map<const TSourceField*, Node*> made;
        for (TSourceField* f : d.fields) {
            all.push_back(std::make_unique<Node>());
            Node* n = all.back().get();
            n->name = f->m_name.str();
            n->group = f->m_fieldType == TSourceField::ITEM_GROUP;
            made[f] = n;
        }
        for (TSourceField* f : d.fields) {
            Node* n = made[f];
            if (f->m_sibling) n->sibling = made[f->m_sibling];
            if (f->m_firstChild) n->firstChild = made[f->m_firstChild];
            if (f->m_parentField) n->parent = made[f->m_parentField];
        }
        root = made[d.root];
    }
    // Ids depth first, chains, then offsets.
    void assign(Node* list, uint32_t& id, uint32_t& picture) {
        Node* previous = nullptr;
        for (Node* n = list; n != nullptr; n = n->sibling) {
            n->id = id++;
            if (!n->group) n->picture = picture++;
            if (previous != nullptr) previous->next = n->id;
            if (n->firstChild != nullptr) {
                assign(n->firstChild, id, picture);
                n->child = n->firstChild->id;
            }
            previous = n;
        }
    }
    void offsets(Node* list, uint32_t& offset) {
        for (Node* n = list; n != nullptr; n = n->sibling) {
            n->offset = offset;
            if (n->firstChild != nullptr) {
                offsets(n->firstChild, offset);
                n->length = offset - n->offset;
            } else {
                offset += n->length;
            }
        }
    }
    static Node* copy(const Node* list, Node* parent) {
        Node* first = nullptr;
        Node* last = nullptr;
        for (const Node* n = list; n != nullptr; n = n->sibling) {
            auto* c = new Node(*n);
            c->sibling = c->firstChild = nullptr;
            c->parent = parent;
            (last != nullptr ? last->sibling : first) = c;
            last = c;
            if (n->firstChild != nullptr) c->firstChild = copy(n->firstChild, c);
        }
        return first;
    }
    static void free(Node* list) {
        while (list != nullptr) {
            Node* next = list->sibling;
            free(list->firstChild);
            delete list;
            list = next;
        }
    }
};

std::u16string folded(const std::u16string& text) {
    std::u16string out(text);
    for (char16_t& c : out) c = qvUFoldCase(c);
    return out;
}

void BM_DefinitionAssignIds(benchmark::State& state) {
    Definition d(static_cast<uint32_t>(state.range(0)));
    Nodes plain(d);
    bench::Paired pair(
        "definition assignIds, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " fields", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                d.clearIds();
                d.host.clearCalls();
                benchmark::DoNotOptimize(d.dbd->assignIds(nullptr));
            },
            [&] {
                for (auto& n : plain.all) n->id = n->picture = 0;
                uint32_t id = 1, picture = 1, offset = 0;
                plain.assign(plain.root, id, picture);
                plain.offsets(plain.root, offset);
                benchmark::DoNotOptimize(offset);
            });
    pair.report(state);
}

void BM_SourceCopy(benchmark::State& state) {
    Definition d(static_cast<uint32_t>(state.range(0)));
    Nodes plain(d);
    bench::Paired pair(
        "source deep copy, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " fields", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                auto* copy = dynamic_cast<TRepSource*>(d.source->createDeepCopy(0, nullptr));
                benchmark::ClobberMemory();
                if (copy != nullptr) delete copy->getDBD();  // with the copy it holds
            },
            [&] {
                Node* copy = Nodes::copy(plain.root, nullptr);
                benchmark::ClobberMemory();
                Nodes::free(copy);
            });
    pair.report(state);
}

// Replacing by name: every tenth field of the other source has a new name, so each round matches
// the rest ignoring case, copies the renamed ones and keeps the leftovers deleted at the end.
void BM_SourceReplaceByName(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Definition mine(count);
    Definition theirs(count, 10);
    Nodes plainMine(mine), plainTheirs(theirs);
    bench::Paired pair("source replace by name, " + bench::sizeName(count) + " fields", 3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(mine.source->replaceFields(theirs.source, 0, nullptr)); },
                   [&] {
                       std::unordered_map<std::u16string, std::vector<Node*>> byName;
                       for (auto& n : plainMine.all) byName[folded(n->name)].push_back(n.get());
                       std::vector<Node*> order;
                       std::vector<Node*> pending{plainTheirs.root};
                       while (!pending.empty()) {
                           Node* n = pending.back();
                           pending.pop_back();
                           auto it = byName.find(folded(n->name));
                           if (it != byName.end() && !it->second.empty()) {
                               order.push_back(it->second.back());
                               it->second.pop_back();
                           } else {
                               order.push_back(n);
                           }
                           if (n->sibling) pending.push_back(n->sibling);
                           if (n->firstChild) pending.push_back(n->firstChild);
                       }
                       benchmark::DoNotOptimize(order.data());
                   });
    pair.report(state);
}

BENCHMARK(BM_SourceAppendScaling)->Arg(0)->Arg(1)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceAppend)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionAssignIds)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceCopy)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceReplaceByName)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SourceReorder)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceFixOffsets)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
