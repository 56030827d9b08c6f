// Source field layout at 1k, 10k and 100k fields, in pairs (bench/paired.h) against the same
// algorithms over plain structs: reorder (linking a set sorted by id through the stored chains,
// one reused probe key and a binary search per link: n log n) and fixOffsets (offsets, levels,
// numbers and stored ids in a few linear passes). The records are groups of ten elementary
// fields, as record layouts are.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/source_target/tsource.h"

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
        auto it = std::lower_bound(fields.begin(), fields.end(), id, [](const Plain& p, uint32_t v) { return p.id < v; });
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
    bench::Paired pair("source reorder", 3.0);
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
    bench::Paired pair("source fixOffsets", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                record.source->fixOffsets();
                benchmark::DoNotOptimize(record.source->m_recordLength);
            },
            [&] { plain.fixOffsets(); });
    pair.report(state);
}

BENCHMARK(BM_SourceReorder)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceFixOffsets)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
