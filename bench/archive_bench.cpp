// Archive read against its anchors, in pairs (bench/paired.h): a million small objects of five
// 32-bit fields read into existing objects, against a memcpy of the same bytes and, when it is
// installed, against Protocol Buffers parsing the same shape into a reused message; and the cost
// per object of a read that creates its objects, a million at once against a thousand at a time,
// each round freeing what it made so that the heap is handed back as a normal process does.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

#ifdef REPOSIT_BENCH_PROTOBUF
#include "archive_bench.pb.h"
#endif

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

}  // namespace

QV_IMPLEMENT_SERIAL(BenchSmall, TObject, 60100)

namespace {

constexpr unsigned int kLarge = 1000000;
constexpr unsigned int kSmall = 1000;

void fill(BenchSmall& o, unsigned int i) {
    o.m_a = -static_cast<int>(i);
    o.m_b = i;
    o.m_c = i * 3;
    o.m_d = 7;
    o.m_e = ~i;
}

// A block holding one array of n objects (distinct ones: an object written twice would become a
// back-reference).
std::vector<char> smallBytes(unsigned int n) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(4096, 0));
    std::vector<BenchSmall> objs(n);
    w->writeObjectBegin();
    unsigned int h = w->writeArrayBegin(0, n);
    for (unsigned int i = 0; i < n; ++i) {
        fill(objs[i], i);
        w->writeArrayElement(objs[i]);
    }
    w->writeArrayEnd(h);
    w->writeObjectEnd();
    return std::vector<char>(w->getBuffer(), w->getBuffer() + w->getSize());
}

const std::vector<char>& largeBytes() {
    static const std::vector<char> bytes = smallBytes(kLarge);
    return bytes;
}

// Into existing objects: no allocation, the plain-field path alone.
void readInto(const std::vector<char>& bytes, std::vector<BenchSmall>& into) {
    QvBufferArchive r(bytes.data(), bytes.size());
    r.readObjectBegin();
    r.readTag();
    const unsigned int n = r.readArrayCount();
    for (unsigned int i = 0; i < n && i < into.size(); ++i) r.readEmbeddedObject(into[i]);
    r.readObjectEnd();
    benchmark::DoNotOptimize(into.data());
}

// Creating the objects, then freeing them.
void readCreating(const std::vector<char>& bytes, std::vector<TObject*>& made) {
    QvBufferArchive r(bytes.data(), bytes.size());
    r.readObjectBegin();
    r.readTag();
    const unsigned int n = r.readArrayCount();
    for (unsigned int i = 0; i < n; ++i) made.push_back(r.readObject());
    r.readObjectEnd();
    for (TObject* o : made) delete o;
    made.clear();
}

void BM_ReadPlainFieldsVsMemcpy(benchmark::State& state) {
    bench::Paired pair("archive read, plain fields / memcpy", 6.0);
    const auto& bytes = largeBytes();
    std::vector<BenchSmall> into(kLarge);
    std::vector<char> dst(bytes.size());
    for (auto _ : state)
        pair.round([&] { readInto(bytes, into); },
                   [&] {
                       std::memcpy(dst.data(), bytes.data(), bytes.size());
                       benchmark::DoNotOptimize(dst.data());
                       benchmark::ClobberMemory();
                   });
    if (into[kLarge - 1].m_b != kLarge - 1) state.SkipWithError("read back wrong values");
    pair.report(state);
}

#ifdef REPOSIT_BENCH_PROTOBUF
void BM_ReadPlainFieldsVsProtobuf(benchmark::State& state) {
    bench::Paired pair("archive read, plain fields / protobuf parse", 0.7);
    const auto& bytes = largeBytes();
    std::vector<BenchSmall> into(kLarge);
    benchpb::SmallList list;
    for (unsigned int i = 0; i < kLarge; ++i) {
        BenchSmall o;
        fill(o, i);
        benchpb::Small* s = list.add_items();
        s->set_a(o.m_a);
        s->set_b(o.m_b);
        s->set_c(o.m_c);
        s->set_d(o.m_d);
        s->set_e(o.m_e);
    }
    const std::string wire = list.SerializeAsString();
    benchpb::SmallList parsed;  // reused, as the archive reuses its objects
    for (auto _ : state)
        pair.round([&] { readInto(bytes, into); },
                   [&] {
                       parsed.ParseFromString(wire);
                       benchmark::DoNotOptimize(&parsed);
                   });
    if (parsed.items_size() != static_cast<int>(kLarge) || into[kLarge - 1].m_b != kLarge - 1)
        state.SkipWithError("read back wrong values");
    pair.report(state);
}
#endif

void BM_ReadCreatingCostPerObject(benchmark::State& state) {
    bench::Paired pair("archive read creating, per object 1M / 1k", 1.2);
    const auto& large = largeBytes();
    const std::vector<char> small = smallBytes(kSmall);
    std::vector<TObject*> made;
    for (auto _ : state)
        pair.round([&] { readCreating(large, made); },
                   [&] {
                       for (unsigned int k = 0; k < kLarge / kSmall; ++k) readCreating(small, made);
                   });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_ReadPlainFieldsVsMemcpy)->Iterations(21)->Unit(benchmark::kMillisecond);
#ifdef REPOSIT_BENCH_PROTOBUF
BENCHMARK(BM_ReadPlainFieldsVsProtobuf)->Iterations(21)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadCreatingCostPerObject)->Iterations(11)->Unit(benchmark::kMillisecond);
