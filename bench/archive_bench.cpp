// Archive read against its anchors, in pairs (bench/paired.h): a million small objects of five
// 32-bit fields read into existing objects, against a memcpy of the same bytes and, when it is
// installed, against Protocol Buffers parsing the same shape into a reused message; a read that
// creates its objects against Protocol Buffers parsing into a new message, which creates one
// message per object too, each round freeing what it made so that the heap is handed back as a
// normal process does; and that read as a scaling row, a million objects against 100,000.

#include <benchmark/benchmark.h>

#include <cstdlib>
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
constexpr unsigned int kTenth = kLarge / 10;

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
    if (r.readObjectBegin() != 0) std::abort();
    r.readTag();
    const unsigned int n = r.readArrayCount();
    // The bench's own bytes must read back, or the measure means nothing.
    for (unsigned int i = 0; i < n && i < into.size(); ++i)
        if (r.readEmbeddedObject(into[i]) != 0) std::abort();
    if (r.readObjectEnd() != 0) std::abort();
    benchmark::DoNotOptimize(into.data());
}

// Creating the objects, then freeing them; the count made.
size_t readCreating(const std::vector<char>& bytes, std::vector<TObject*>& made) {
    QvBufferArchive r(bytes.data(), bytes.size());
    if (r.readObjectBegin() != 0) std::abort();
    r.readTag();
    const unsigned int n = r.readArrayCount();
    for (unsigned int i = 0; i < n; ++i) made.push_back(r.readObject());
    if (r.readObjectEnd() != 0) std::abort();
    size_t count = 0;
    for (TObject* o : made) {
        count += o != nullptr ? 1 : 0;
        delete o;
    }
    made.clear();
    return count;
}

void BM_ReadPlainFieldsVsMemcpy(benchmark::State& state) {
    bench::Paired pair("archive read into objects vs memcpy, 1M objects", 6.0);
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
// The same million objects in Protocol Buffers' encoding.
const std::string& protobufBytes() {
    static const std::string wire = [] {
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
        return list.SerializeAsString();
    }();
    return wire;
}

void BM_ReadPlainFieldsVsProtobuf(benchmark::State& state) {
    bench::Paired pair("archive read into objects vs protobuf parse, 1M objects", 1.2);
    const auto& bytes = largeBytes();
    std::vector<BenchSmall> into(kLarge);
    const std::string& wire = protobufBytes();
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

#ifdef REPOSIT_BENCH_PROTOBUF
// Both sides make a million objects from the bytes and free them within the round.
void BM_ReadCreatingVsProtobuf(benchmark::State& state) {
    bench::Paired pair("archive read creating objects vs protobuf parse, 1M objects", 1.2);
    const auto& bytes = largeBytes();
    const std::string& wire = protobufBytes();
    std::vector<TObject*> made;
    made.reserve(kLarge);
    size_t created = 0, parsed = 0;
    for (auto _ : state)
        pair.round([&] { created = readCreating(bytes, made); },
                   [&] {
                       auto list = std::make_unique<benchpb::SmallList>();
                       list->ParseFromString(wire);
                       parsed = static_cast<size_t>(list->items_size());
                       benchmark::DoNotOptimize(list.get());
                   });
    if (created != kLarge || parsed != kLarge) state.SkipWithError("read back the wrong count");
    pair.report(state);
}
#endif

// No other code makes these objects, so the growth is measured against the same read at a tenth.
void BM_ReadCreatingScaling(benchmark::State& state) {
    bench::Paired pair("archive read creating objects, scaling 100k→1M objects", 10.0);
    const auto& large = largeBytes();
    const std::vector<char> tenth = smallBytes(kTenth);
    std::vector<TObject*> made;
    made.reserve(kLarge);
    for (auto _ : state) pair.round([&] { readCreating(large, made); }, [&] { readCreating(tenth, made); });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_ReadPlainFieldsVsMemcpy)->Iterations(21)->Unit(benchmark::kMillisecond);
#ifdef REPOSIT_BENCH_PROTOBUF
BENCHMARK(BM_ReadPlainFieldsVsProtobuf)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCreatingVsProtobuf)->Iterations(11)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadCreatingScaling)->Iterations(11)->Unit(benchmark::kMillisecond);
