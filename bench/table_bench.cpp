// A table of 1,000 fields and 10 groups written and read back through the archive, in pairs
// (bench/paired.h) against a hand-written encoder and decoder of the same values into plain
// structs: the cost of the self-describing field blocks, the class records and the ownership
// bookkeeping over the bare copying of the values.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

// The count also feeds the size archiveRoundTrip passes to newInstance, 256 * 1000 = 256000, so
// the archive's request grows with the table just as the anchor's reserve of 256 bytes a record
// does.
constexpr int kFields = 1000;
constexpr int kGroups = 10;

// A field that stands alone: the getters give fixed answers and the setters drop their argument.
// No sibling chain or parent link is kept, so the order of the fields lives only in
// BenchTable::m_fields.
class BenchField : public TTableField {
    QV_DECLARE_SERIAL(BenchField)
  public:
    TTableField* getSibling(unsigned*) const override { return nullptr; }
    int getFieldIndex() const override { return 0; }
    void setSibling(TTableField*) override {}
    TRepTable* getParentTable() const override { return nullptr; }
    void setParentTable(TRepTable*) override {}
    int isPrimaryKey() const override { return 0; }
    int isForeignKey() const override { return 0; }
    int isGeneratedPrimaryKey() const override { return 0; }
    void setPrimaryKey(int) override {}
    void setForeignKey(int) override {}
    void setGeneratedPrimaryKey(int) override {}
    // Reports -1 and leaves the table reference untouched, so a caller must not read it
    // afterwards.
    int iGetPKTable(const QvUString&, const QvUString&, TCacheManager*, TRepTable*&) override { return -1; }
};

// A table that archives its fields as one owned list after the table block.
class BenchTable : public TRepTable {
    QV_DECLARE_SERIAL(BenchTable)
  public:
    // The list holds bare pointers, so the fields are deleted here. This covers both the table
    // from makeTable and the one the archive reads back.
    ~BenchTable() override { m_fields.clearAndDestroy(); }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    RWTPtrOrderedVector<BenchField> m_fields;
    static const QvField<BenchTable> s_fields[];
};
const QvField<BenchTable> BenchTable::s_fields[] = {qvField<&BenchTable::m_fields>(0)};
void BenchTable::serialize(QvArchive& ar) const {
    // The base part goes first and the field list second. deserialize must keep this order, since
    // the reader takes the blocks in the order they were written.
    TRepTable::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}
void BenchTable::deserialize(QvArchive& ar, TObject* parent) {
    TRepTable::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

}  // namespace

QV_IMPLEMENT_SERIAL(BenchField, TTableField, 60110)
QV_IMPLEMENT_SERIAL(BenchTable, TRepTable, 60111)

namespace {

// Builds the one table that the rounds share. Groups go through addGroup, while fields are put
// straight into m_fields, past any field handling of TRepTable.
std::unique_ptr<BenchTable> makeTable() {
    auto t = std::make_unique<BenchTable>();
    t->setName(u"ORDERS_FACT");
    t->setDescription(u"A wide table");
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new TTableGroup;
        group->setId(t->nextGroupId());
        group->setName(QvUString::format(u"GROUP_%d", g));
        group->setOrder(static_cast<uint32_t>(g + 1));
        group->setTypeFlags(TTableGroup::GROUP_INPUT);
        t->addGroup(group);
    }
    for (int i = 0; i < kFields; ++i) {
        auto* f = new BenchField;
        f->m_name = QvUString::format(u"COLUMN_%04d", i);
        f->m_businessName = QvUString::format(u"Column %d", i);
        f->m_description = u"A column of the wide table";
        f->m_fieldId = static_cast<uint32_t>(i + 1);
        // Spreads the fields evenly over group numbers 1 to 10: field 0 gets 1, field 9 gets 10
        // and field 10 gets 1 again, which makes 100 fields a group.
        f->m_groupId = static_cast<uint32_t>(i % kGroups + 1);
        f->m_dataType = 12;
        f->m_precision = 40;
        f->m_nativeType = 1005;
        t->m_fields.append(f);
    }
    return t;
}

// ---- the anchor: the same values in plain structs, copied by hand ----

struct PlainField {
    // Members that plainFields doesn't fill keep these defaults, yet they are still written and
    // read: an empty text costs its 4-byte length, and all 14 words are copied though five are
    // set.
    int kind = 0, portType = 0;
    std::u16string name, businessName, description, picture, defaultValue, auxText;
    uint32_t words[14] = {};
};

// Appends the length in 16-bit units, then the raw units in the machine's own byte order. "abc"
// takes 4 + 2 * 3 = 10 bytes.
void putText(std::vector<char>& out, const std::u16string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    const size_t at = out.size();
    // The resize can move the buffer, so both copies below take data() afresh and add the saved
    // offset. memcpy is used because that offset need not be aligned for the values.
    out.resize(at + 4 + 2 * n);
    std::memcpy(out.data() + at, &n, 4);
    std::memcpy(out.data() + at + 4, s.data(), 2 * n);
}

// Reads one text as putText laid it down and moves the caller's pointer past it. The pointer must
// stand on a length, so the calls have to follow the order of the writes.
std::u16string getText(const char*& p) {
    uint32_t n = 0;
    std::memcpy(&n, p, 4);
    std::u16string s(n, u'\0');
    std::memcpy(s.data(), p + 4, 2 * n);
    p += 4 + 2 * n;
    return s;
}

// Runs once before the rounds, which keeps the conversion from library strings to plain ones out
// of the anchor's time.
std::vector<PlainField> plainFields(const BenchTable& t) {
    std::vector<PlainField> out;
    for (const BenchField* f : t.m_fields) {
        PlainField p;
        p.name = f->m_name.str();
        p.businessName = f->m_businessName.str();
        p.description = f->m_description.str();
        p.words[0] = f->m_fieldId;
        p.words[1] = f->m_groupId;
        p.words[2] = static_cast<uint32_t>(f->m_dataType);
        p.words[3] = static_cast<uint32_t>(f->m_precision);
        p.words[4] = f->m_nativeType;
        out.push_back(std::move(p));
    }
    return out;
}

// Each record is a fixed head of 4 + 4 + 56 = 64 bytes followed by six texts. Field 0 has texts of
// 11, 8 and 26 units and three empty ones, so it takes 64 + 24 + 90 = 178 bytes, within the 256
// reserved.
void plainRoundTrip(const std::vector<PlainField>& fields) {
    std::vector<char> bytes;
    bytes.reserve(256 * fields.size());
    for (const PlainField& f : fields) {
        const size_t at = bytes.size();
        bytes.resize(at + 8 + sizeof f.words);
        std::memcpy(bytes.data() + at, &f.kind, 4);
        std::memcpy(bytes.data() + at + 4, &f.portType, 4);
        std::memcpy(bytes.data() + at + 8, f.words, sizeof f.words);
        for (const std::u16string* s :
             {&f.name, &f.businessName, &f.description, &f.picture, &f.defaultValue, &f.auxText})
            putText(bytes, *s);
    }
    std::vector<std::unique_ptr<PlainField>> back;
    const char* p = bytes.data();
    const char* end = bytes.data() + bytes.size();
    // The reads mirror the writes byte for byte, so the pointer lands exactly on end after the
    // last record. A member added to one side only would shift everything behind it.
    while (p < end) {
        auto f = std::make_unique<PlainField>();
        std::memcpy(&f->kind, p, 4);
        std::memcpy(&f->portType, p + 4, 4);
        std::memcpy(f->words, p + 8, sizeof f->words);
        p += 8 + sizeof f->words;
        for (std::u16string* s :
             {&f->name, &f->businessName, &f->description, &f->picture, &f->defaultValue, &f->auxText})
            *s = getText(p);
        back.push_back(std::move(f));
    }
    benchmark::DoNotOptimize(back.data());
}

// Writer, reader and the table read back are all torn down before the return, just as the anchor
// frees its buffer and records inside its own function, so both sides carry their cleanup.
void archiveRoundTrip(const BenchTable& t) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256 * kFields, 0));
    if (w->writeRootObject(&t) != 0) std::abort();  // a table it cannot write measures nothing
    // The reader works from the writer's buffer. w is declared first and so is destroyed after r.
    QvBufferArchive r(w->getBuffer(), w->getSize());
    std::unique_ptr<TObject> back(r.readRootObject());
    if (!back) std::abort();
    benchmark::DoNotOptimize(back.get());
}

void BM_TableArchiveRoundTrip(benchmark::State& state) {
    const auto table = makeTable();
    const auto plain = plainFields(*table);
    bench::Paired pair("table archive write+read vs hand copy, 1k fields", 4.0);
    for (auto _ : state) pair.round([&] { archiveRoundTrip(*table); }, [&] { plainRoundTrip(plain); });
    pair.report(state);
}
BENCHMARK(BM_TableArchiveRoundTrip)->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
