// Archive throughput: one million small objects (five plain fields each) written, read into
// existing objects and read with creation, and a deep object graph with a back-reference per
// node; each next to a plain memcpy of the same bytes.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

namespace {

class BenchSmall : public TObject {
    QV_DECLARE_SERIAL(BenchSmall)
  public:
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject*) override;
    int m_a = 0;
    unsigned int m_b = 0;
    unsigned int m_c = 0;
    int m_d = 0;
    unsigned int m_e = 0;
    static const QvField<BenchSmall> s_fields[];
};
const QvField<BenchSmall> BenchSmall::s_fields[] = {
    {0, &BenchSmall::m_a}, {1, &BenchSmall::m_b}, {2, &BenchSmall::m_c},
    {3, &BenchSmall::m_d}, {4, &BenchSmall::m_e},
};
void BenchSmall::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}
void BenchSmall::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// A tree node that owns its children and refers back to its parent.
class BenchNode : public TObject {
    QV_DECLARE_SERIAL(BenchNode)
  public:
    ~BenchNode() override {
        for (TObject* c : m_children) delete c;
    }
    void serialize(QvArchive& ar) const override {
        TObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(0, m_id);
        if (m_parent) ar.writeObject(1, m_parent);
        unsigned int h = ar.writeArrayBegin(2, static_cast<unsigned int>(m_children.size()));
        for (const TObject* c : m_children) ar.writeArrayElement(c);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    }
    void deserialize(QvArchive& ar, TObject*) override {
        TObject::deserialize(ar, nullptr);
        ar.readObjectBegin();
        while (!ar.isEndOfObject()) {
            switch (ar.readTag()) {
                case 0:
                    m_id = ar.readUInt();
                    break;
                case 1:
                    m_parent = ar.readObject();
                    break;
                case 2: {
                    unsigned int n = ar.readArrayCount();
                    m_children.reserve(n);
                    for (unsigned int i = 0; i < n; ++i) {
                        TObject* o = ar.readObject();
                        if (o && !ar.wasBackReference()) m_children.push_back(o);
                    }
                    break;
                }
                default:
                    ar.skipField();
            }
        }
        ar.readObjectEnd();
    }
    unsigned int m_id = 0;
    TObject* m_parent = nullptr;  // not owned
    std::vector<TObject*> m_children;
};

}  // namespace

QV_IMPLEMENT_SERIAL(BenchSmall, TObject, 60100)
QV_IMPLEMENT_SERIAL(BenchNode, TObject, 60101)

namespace {

constexpr unsigned int kSmallCount = 1000000;

// Freeing a million objects between iterations would otherwise hand the heap back to the system,
// and the next iteration would measure page faults instead of the archive.
const int s_keepHeap = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    return 0;
}();

std::vector<BenchSmall>& smallObjects() {
    static std::vector<BenchSmall> objs = [] {
        std::vector<BenchSmall> v(kSmallCount);
        for (unsigned int i = 0; i < kSmallCount; ++i) {
            v[i].m_a = -static_cast<int>(i);
            v[i].m_b = i;
            v[i].m_c = i * 3;
            v[i].m_d = 7;
            v[i].m_e = ~i;
        }
        return v;
    }();
    return objs;
}

void writeSmall(QvArchive& ar, const std::vector<BenchSmall>& objs) {
    ar.writeObjectBegin();
    unsigned int h = ar.writeArrayBegin(0, static_cast<unsigned int>(objs.size()));
    for (const BenchSmall& o : objs) ar.writeArrayElement(o);
    ar.writeArrayEnd(h);
    ar.writeObjectEnd();
}

const std::vector<char>& smallBytes() {
    static std::vector<char> bytes = [] {
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64u << 20, 0));
        writeSmall(*w, smallObjects());
        return std::vector<char>(w->getBuffer(), w->getBuffer() + w->getSize());
    }();
    return bytes;
}

void BM_SmallWrite(benchmark::State& state) {
    const auto& objs = smallObjects();
    size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64u << 20, 0));
        writeSmall(*w, objs);
        bytes = w->getSize();
        benchmark::DoNotOptimize(w->getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["objects"] = kSmallCount;
}

void BM_SmallReadIntoExisting(benchmark::State& state) {
    const auto& bytes = smallBytes();
    std::vector<BenchSmall> into(kSmallCount);
    for (auto _ : state) {
        QvBufferArchive r(bytes.data(), bytes.size());
        r.readObjectBegin();
        r.readTag();
        unsigned int n = r.readArrayCount();
        for (unsigned int i = 0; i < n && i < kSmallCount; ++i) r.readEmbeddedObject(into[i]);
        r.readObjectEnd();
        benchmark::DoNotOptimize(into.data());
    }
    if (into[kSmallCount - 1].m_b != kSmallCount - 1) state.SkipWithError("read back wrong values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SmallReadCreating(benchmark::State& state) {
    const auto& bytes = smallBytes();
    std::vector<TObject*> made;
    made.reserve(kSmallCount);
    for (auto _ : state) {
        QvBufferArchive r(bytes.data(), bytes.size());
        r.readObjectBegin();
        r.readTag();
        unsigned int n = r.readArrayCount();
        for (unsigned int i = 0; i < n; ++i) made.push_back(r.readObject());
        r.readObjectEnd();
        state.PauseTiming();
        for (TObject* o : made) delete o;
        made.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SmallMemcpy(benchmark::State& state) {
    const auto& bytes = smallBytes();
    std::vector<char> dst(bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// A tree of the given depth with four children per node; every node but the root refers back
// to its parent, so the graph holds as many back-references as nodes.
std::unique_ptr<BenchNode> makeTree(int depth) {
    auto root = std::make_unique<BenchNode>();
    std::vector<BenchNode*> level{root.get()};
    unsigned int id = 0;
    for (int d = 1; d < depth; ++d) {
        std::vector<BenchNode*> next;
        for (BenchNode* p : level)
            for (int k = 0; k < 4; ++k) {
                auto* c = new BenchNode;
                c->m_id = ++id;
                c->m_parent = p;
                p->m_children.push_back(c);
                next.push_back(c);
            }
        level.swap(next);
    }
    return root;
}

void BM_GraphWrite(benchmark::State& state) {
    auto tree = makeTree(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(1u << 20, 0));
        w->writeRootObject(tree.get());
        bytes = w->getSize();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_GraphRead(benchmark::State& state) {
    auto tree = makeTree(static_cast<int>(state.range(0)));
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(1u << 20, 0));
    w->writeRootObject(tree.get());
    for (auto _ : state) {
        QvBufferArchive r(w->getBuffer(), w->getSize());
        TObject* obj = r.readRootObject();
        if (!obj) state.SkipWithError("graph did not read back");
        state.PauseTiming();
        delete obj;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w->getSize()));
}

void BM_GraphMemcpy(benchmark::State& state) {
    auto tree = makeTree(static_cast<int>(state.range(0)));
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(1u << 20, 0));
    w->writeRootObject(tree.get());
    std::vector<char> dst(w->getSize());
    for (auto _ : state) {
        std::memcpy(dst.data(), w->getBuffer(), w->getSize());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w->getSize()));
}

}  // namespace

BENCHMARK(BM_SmallMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallReadIntoExisting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallReadCreating)->Unit(benchmark::kMillisecond);
// Depth 8: 21845 nodes; depth 10: 349525 nodes. Time per node should not grow with the size.
BENCHMARK(BM_GraphMemcpy)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphWrite)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRead)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
