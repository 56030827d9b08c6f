// Reading bytes from a peer that cannot be trusted: every case must give null, leak nothing (the
// sanitizer build checks) and allocate nothing larger than the input can justify.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/reposit/platform/serial/serial_test_classes.h"

// Largest single allocation while tracking is on. Replacing the global allocation functions in
// the test program covers the library's allocations as well.
namespace {
std::atomic<bool> g_track{false};
std::atomic<size_t> g_maxAlloc{0};

void* trackedAlloc(size_t n) {
    if (g_track.load(std::memory_order_relaxed)) {
        size_t prev = g_maxAlloc.load(std::memory_order_relaxed);
        while (n > prev && !g_maxAlloc.compare_exchange_weak(prev, n)) {
        }
    }
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(size_t n) {
    if (void* p = trackedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = trackedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return trackedAlloc(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return trackedAlloc(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

// Refers to an object without owning it and takes no care about what the bytes hand it: when
// reading fails, what it was handed must still be freed.
class TstLoose : public TObject {
    QV_DECLARE_SERIAL(TstLoose)
  public:
    void serialize(QvArchive& ar) const override {
        ar.writeObjectBegin();
        ar.writeObjectEnd();
    }
    void deserialize(QvArchive& ar, TObject*) override {
        (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
        while (!ar.isEndOfObject()) {
            short tag = ar.readTag();
            if (tag == 1)
                m_ref = ar.readObject();
            else if (tag == 2)
                ar.readObject();  // dropped on the floor
            else
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
    TObject* m_ref = nullptr;  // not owned
};
QV_IMPLEMENT_SERIAL(TstLoose, TObject, 60051)

namespace {

using Bytes = std::vector<unsigned char>;

// Hand-built archives, item by item (docs/archive-format.md).
struct Builder {
    Bytes b;
    Builder& u8(unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Builder& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Builder& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Builder& root(unsigned classId) { return u8(0x52).u8(0x01).u8(0x01).u16(classId); }
    Builder& field(unsigned kind, unsigned tag) { return u8(kind).u16(tag); }
    Builder& begin() { return u8(0x0A); }
    Builder& end() { return u8(0x0B); }
};

struct ReadResult {
    bool gotObject;
    size_t maxAlloc;
};

ReadResult readTracked(const Bytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    g_maxAlloc = 0;
    g_track = true;
    TObject* obj = ar.readRootObject();
    g_track = false;
    ReadResult r{obj != nullptr, g_maxAlloc.load()};
    delete obj;
    return r;
}

// What any input may allocate at most in one piece: a small multiple of its size, plus room for
// one object.
size_t allowance(const Bytes& bytes) {
    return 4 * bytes.size() + 1024;
}

Bytes validRichArchive() {
    TstNode node;
    node.m_id = 3;
    auto* leaf = new TstLeaf;
    leaf->m_text = u"shared leaf";
    leaf->m_ctext = new char[4]{'a', 'b', 'c', 0};
    auto* inner = new TstNode;
    inner->m_peer = &node;  // a cycle back to the root
    inner->m_texts = {u"t1", u"t2"};
    node.m_children = {leaf, inner};
    node.m_peer = leaf;  // a back-reference
    node.m_numbers = {1, 2, 3};
    node.m_signed = {-1};
    node.m_leaf.m_note = u"embedded";
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(w->writeRootObject(&node), 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(w->getBuffer());
    return Bytes(p, p + w->getSize());
}

}  // namespace

TEST(ArchiveHostile, MalformedInputsReadAsNull) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    const unsigned kNode = 60020, kLeaf = 60001;
    std::vector<Case> cases = {
        {"unknown root class id", Builder().root(65000).begin().end().b},
        {"root class id 0", Builder().root(0).begin().end().b},
        {"wrong root mark", Builder().u8(0x53).u8(1).u8(1).u16(kLeaf).begin().end().b},
        {"unknown version", Builder().u8(0x52).u8(9).u8(1).u16(kLeaf).begin().end().b},
        {"unknown class id of a nested object",
         Builder().root(kNode).begin().field(0x06, 2).u32(3).u8(1).u16(65000).end().b},
        {"array count of 2^31", Builder().root(kNode).begin().field(0x07, 1).u32(4).u32(0x80000000u).end().b},
        {"array count of 2^31 with a length past the end",
         Builder().root(kNode).begin().field(0x07, 1).u32(0xFFFFFFF0u).u32(0x80000000u).end().b},
        {"array elements fewer than the count",
         Builder().root(kNode).begin().field(0x07, 4).u32(9).u32(2).u8(0x02).u32(1).end().b},
        {"invalid array element kind",
         Builder().root(kNode).begin().field(0x07, 4).u32(9).u32(1).u8(0x09).u32(1).end().b},
        {"string length past the end",
         Builder().root(kLeaf).begin().field(0x04, 3).u32(0x7FFFFFFF).u16('a').end().b},
        {"string length of 2^32-1", Builder().root(kLeaf).begin().field(0x04, 3).u32(0xFFFFFFFFu).end().b},
        {"8-bit text length past the end",
         Builder().root(kLeaf).begin().field(0x05, 5).u32(1000).u8('x').end().b},
        {"object length past the end", Builder().root(kNode).begin().field(0x06, 2).u32(1000).u8(0).end().b},
        {"object length zero", Builder().root(kNode).begin().field(0x06, 2).u32(0).end().b},
        {"back-reference to an object not yet seen",
         Builder().root(kNode).begin().field(0x06, 2).u32(5).u8(2).u32(1000).end().b},
        {"back-reference to itself",
         Builder().root(kNode).begin().field(0x06, 2).u32(5).u8(2).u32(13).end().b},
        {"unknown object form", Builder().root(kNode).begin().field(0x06, 2).u32(1).u8(7).end().b},
        {"unknown field kind", Builder().root(kLeaf).begin().field(0x08, 1).u32(0).end().b},
        {"extension length past the end", Builder().root(kLeaf).begin().field(0x20, 1).u32(50).end().b},
        {"block without begin", Builder().root(kLeaf).field(0x01, 0).u32(1).end().b},
        {"block without end", Builder().root(kLeaf).begin().field(0x01, 0).u32(1).b},
        {"embedded object of another class",
         Builder().root(kNode).begin().field(0x06, 3).u32(5).u8(1).u16(kNode).begin().end().end().b},
        {"unowned objects, then a fault", Builder()
                                              .root(60051)
                                              .begin()
                                              .field(0x06, 1)
                                              .u32(5)
                                              .u8(1)
                                              .u16(kLeaf)
                                              .begin()
                                              .end()
                                              .field(0x06, 2)
                                              .u32(5)
                                              .u8(1)
                                              .u16(kLeaf)
                                              .begin()
                                              .end()
                                              .field(0x04, 3)
                                              .u32(99)
                                              .end()
                                              .b},
        {"nested object running past its length", Builder()
                                                      .root(kNode)
                                                      .begin()
                                                      .field(0x06, 2)
                                                      .u32(4)
                                                      .u8(1)
                                                      .u16(kLeaf)
                                                      .begin()
                                                      .field(0x01, 0)
                                                      .u32(1)
                                                      .end()
                                                      .end()
                                                      .b},
    };
    // A valid archive (with arrays, texts, a cycle and a back-reference) cut at every offset.
    const Bytes full = validRichArchive();
    ASSERT_TRUE(readTracked(full).gotObject);
    for (size_t n = 0; n < full.size(); ++n)
        cases.push_back({"valid archive cut to " + std::to_string(n) + " bytes",
                         Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = readTracked(c.bytes);
        EXPECT_FALSE(r.gotObject);
        EXPECT_LE(r.maxAlloc, allowance(c.bytes));
    }
}

// The bytes around the malformed cases above are sound: with the fault repaired they read.
TEST(ArchiveHostile, RepairedCasesRead) {
    const unsigned kNode = 60020, kLeaf = 60001;
    EXPECT_TRUE(
        readTracked(Builder().root(kNode).begin().field(0x07, 4).u32(9).u32(1).u8(0x02).u32(1).end().b)
            .gotObject);
    EXPECT_TRUE(readTracked(Builder().root(kLeaf).begin().field(0x04, 3).u32(1).u16('a').end().b).gotObject);
    EXPECT_TRUE(readTracked(Builder().root(kLeaf).begin().field(0x20, 1).u32(2).u16(0).end().b).gotObject);
    EXPECT_TRUE(
        readTracked(Builder().root(kNode).begin().field(0x06, 2).u32(5).u8(2).u32(2).end().b).gotObject);
}

// A class that reads a list twice deletes the first list's objects: a later reference to one of
// them reads as null, and cleanup after a fault does not free them again.
TEST(ArchiveHostile, ReferenceToAnObjectDestroyedDuringTheRead) {
    auto bytes = [](bool fault) {
        Builder b;
        b.root(60020).begin();
        // Tag 1 with one leaf (its record's form byte lies at offset 22), then tag 1 empty.
        b.field(0x07, 1).u32(4 + 10).u32(1).u8(0x06).u32(5).u8(1).u16(60001).begin().end();
        b.field(0x07, 1).u32(4).u32(0);
        b.field(0x06, 2).u32(5).u8(2).u32(22);
        if (fault) b.field(0x04, 9).u32(1000);
        return b.end().b;
    };
    Bytes good = bytes(false);
    QvBufferArchive r(good.data(), good.size());
    std::unique_ptr<TObject> obj(r.readRootObject());
    auto* node = dynamic_cast<TstNode*>(obj.get());
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->m_children.empty());
    EXPECT_EQ(node->m_peer, nullptr);
    EXPECT_FALSE(readTracked(bytes(true)).gotObject);
}
