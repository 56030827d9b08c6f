// Blocks declared by a field table: every kind, the per-field rules, the ownership of what
// reading creates, and nesting on a small thread stack.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "tests/host/refassert.h"

namespace {

using FieldTableBytes = std::vector<char>;

// An object that an owner holds; counts live instances so that tests see what was freed.
class FtPart : public TObject {
    QV_DECLARE_SERIAL(FtPart)
  public:
    explicit FtPart(int v = 0) : m_v(v) { ++s_live; }
    ~FtPart() override { --s_live; }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject*) override;
    int m_v;
    static int s_live;
    static const QvField<FtPart> s_fields[];
};
int FtPart::s_live = 0;

// A sibling chain, each node owning the next.
class FtChain : public TObject {
    QV_DECLARE_SERIAL(FtChain)
  public:
    ~FtChain() override {
        while (m_next) {  // iteratively, so that long chains do not nest destructors
            FtChain* n = m_next;
            m_next = n->m_next;
            n->m_next = nullptr;
            delete n;
        }
    }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject*) override;
    int m_v = 0;
    FtChain* m_next = nullptr;
    static const QvField<FtChain> s_fields[];
};

// One field of every kind.
class FtAll : public TObject {
    QV_DECLARE_SERIAL(FtAll)
  public:
    ~FtAll() override {
        delete m_owned;
        m_list.clearAndDestroy();
        delete[] m_ctext;
    }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject*) override;

    bool m_flag = false;
    int m_i = 0;
    unsigned int m_u = 0;
    unsigned short m_us = 0;
    short m_s = 0;
    int64_t m_big = 0;
    double m_d = 0;
    QvUString m_text;
    QvUString m_note;
    int m_retired = 0;
    unsigned int m_cond = 0;
    FtPart m_embedded;
    FtPart* m_ref = nullptr;  // not owned
    FtPart* m_owned = nullptr;
    RWTPtrOrderedVector<FtPart> m_list;
    RWTValOrderedVector<unsigned int> m_nums;
    RWTValOrderedVector<int> m_signed;
    RWTValOrderedVector<QvUString> m_texts;
    char* m_ctext = nullptr;
    std::unique_ptr<uint32_t[]> m_table;
    uint32_t m_count = 0;
    int m_pair[2] = {0, 0};
    static const QvField<FtAll> s_fields[];
};

enum : short { kTagRetired = 10, kTagCond = 11, kTagOwned = 14 };

bool flagSet(const FtAll& o) {
    return o.m_flag;
}

}  // namespace

QV_IMPLEMENT_SERIAL(FtPart, TObject, 60070)
QV_IMPLEMENT_SERIAL(FtAll, TObject, 60071)
QV_IMPLEMENT_SERIAL(FtChain, TObject, 60072)

const QvField<FtPart> FtPart::s_fields[] = {{0, &FtPart::m_v}};
void FtPart::serialize(QvArchive& ar) const {
    qvWriteBlock(ar, *this, s_fields);
}
void FtPart::deserialize(QvArchive& ar, TObject*) {
    qvReadBlock(ar, *this, s_fields);
}

const QvField<FtChain> FtChain::s_fields[] = {{0, &FtChain::m_v}, qvField<&FtChain::m_next>(1, qvIfNotEmpty)};
void FtChain::serialize(QvArchive& ar) const {
    qvWriteBlock(ar, *this, s_fields);
}
void FtChain::deserialize(QvArchive& ar, TObject*) {
    qvReadBlock(ar, *this, s_fields);
}

const QvField<FtAll> FtAll::s_fields[] = {
    {1, &FtAll::m_flag},
    {2, &FtAll::m_i},
    {3, &FtAll::m_u, qvAsInt},
    {4, &FtAll::m_us},
    {5, &FtAll::m_s},
    {6, &FtAll::m_big},
    {7, &FtAll::m_d},
    {8, &FtAll::m_text},
    {9, &FtAll::m_note, qvIfNotEmpty},
    {kTagRetired, &FtAll::m_retired, qvReadOnly},
    QvField<FtAll>{kTagCond, &FtAll::m_cond}.when(&flagSet),
    qvField<&FtAll::m_embedded>(12),
    // Before the list, so that an element it names is met first through the reference.
    qvRef<&FtAll::m_ref>(13, qvIfNotEmpty),
    qvField<&FtAll::m_owned>(kTagOwned, qvIfNotEmpty),
    qvField<&FtAll::m_list>(15),
    qvField<&FtAll::m_nums>(16),
    qvField<&FtAll::m_signed>(17),
    qvField<&FtAll::m_texts>(18, qvIfNotEmpty),
    qvField<&FtAll::m_ctext>(19, qvIfNotEmpty),
    qvCounted<&FtAll::m_table, &FtAll::m_count>(20, qvIfNotEmpty),
    qvItem<&FtAll::m_pair, 1>(22),  // written before item 0: the table's order is the bytes' order
    qvItem<&FtAll::m_pair, 0>(21),
};
void FtAll::serialize(QvArchive& ar) const {
    qvWriteBlock(ar, *this, s_fields);
}
void FtAll::deserialize(QvArchive& ar, TObject*) {
    qvReadBlock(ar, *this, s_fields);
}

namespace {

FieldTableBytes fieldTableWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return FieldTableBytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

std::unique_ptr<TObject> fieldTableReadRoot(const FieldTableBytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// A block written by hand and read straight into obj with its table.
template <class T, class Write>
bool readBlockInto(T& obj, Write&& write) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    w->writeObjectBegin();
    write(*w);
    w->writeObjectEnd();
    QvBufferArchive r(w->getBuffer(), w->getSize());
    qvReadBlock(r, obj, T::s_fields);
    return r.isFailed() == 0;
}

std::unique_ptr<FtAll> filled() {
    auto o = std::make_unique<FtAll>();
    o->m_flag = true;
    o->m_i = -5;
    o->m_u = 0xFFFFFFF0u;
    o->m_us = 65000;
    o->m_s = -300;
    o->m_big = -(int64_t(1) << 40) - 3;
    o->m_d = -2.5e300;
    o->m_text = u"text";
    o->m_note = u"note";
    o->m_retired = 99;
    o->m_cond = 77;
    o->m_embedded.m_v = 12;
    o->m_owned = new FtPart(14);
    for (int i = 0; i < 3; ++i) o->m_list.append(new FtPart(150 + i));
    o->m_ref = o->m_list[1];
    o->m_nums.append(1);
    o->m_nums.append(0xFFFFFFFFu);
    o->m_signed.append(-1);
    o->m_texts.append(u"a");
    o->m_texts.append(u"");
    o->m_ctext = new char[4];
    std::memcpy(o->m_ctext, "abc", 4);
    o->m_table.reset(new uint32_t[2]{7, 8});
    o->m_count = 2;
    o->m_pair[0] = 21;
    o->m_pair[1] = -22;
    return o;
}

TEST(FieldTable, EveryKindRoundTripsAndWritesTheSameBytesAgain) {
    const int liveBefore = FtPart::s_live;
    {
        auto o = filled();
        const FieldTableBytes first = fieldTableWriteRoot(*o);
        auto back = fieldTableReadRoot(first);
        auto* b = dynamic_cast<FtAll*>(back.get());
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->m_flag);
        EXPECT_EQ(b->m_i, -5);
        EXPECT_EQ(b->m_u, 0xFFFFFFF0u);
        EXPECT_EQ(b->m_us, 65000);
        EXPECT_EQ(b->m_s, -300);
        EXPECT_EQ(b->m_big, o->m_big);
        EXPECT_EQ(b->m_d, -2.5e300);
        EXPECT_EQ(b->m_text, QvUString(u"text"));
        EXPECT_EQ(b->m_note, QvUString(u"note"));
        EXPECT_EQ(b->m_retired, 0);  // never written
        EXPECT_EQ(b->m_cond, 77u);
        EXPECT_EQ(b->m_embedded.m_v, 12);
        ASSERT_NE(b->m_owned, nullptr);
        EXPECT_EQ(b->m_owned->m_v, 14);
        ASSERT_EQ(b->m_list.entries(), 3u);
        EXPECT_EQ(b->m_list[2]->m_v, 152);
        // Met first through the reference, then claimed by the list: one object, one owner.
        EXPECT_EQ(b->m_ref, b->m_list[1]);
        ASSERT_EQ(b->m_nums.entries(), 2u);
        EXPECT_EQ(b->m_nums[1], 0xFFFFFFFFu);
        ASSERT_EQ(b->m_signed.entries(), 1u);
        EXPECT_EQ(b->m_signed[0], -1);
        ASSERT_EQ(b->m_texts.entries(), 2u);
        EXPECT_EQ(b->m_texts[0], QvUString(u"a"));
        ASSERT_NE(b->m_ctext, nullptr);
        EXPECT_STREQ(b->m_ctext, "abc");
        ASSERT_EQ(b->m_count, 2u);
        EXPECT_EQ(b->m_table[1], 8u);
        EXPECT_EQ(b->m_pair[0], 21);
        EXPECT_EQ(b->m_pair[1], -22);
        EXPECT_EQ(fieldTableWriteRoot(*b), first);
    }
    EXPECT_EQ(FtPart::s_live, liveBefore);
}

TEST(FieldTable, RulesDecideWhatIsWritten) {
    FtAll empty;
    const FieldTableBytes bytes = fieldTableWriteRoot(empty);
    // Only the fields written whatever their value: 1-8, 12, 15-17, 21, 22.
    auto hasTag = [&](short tag) {
        FtAll probe;
        bool seen = false;
        // A table without these tags hands every one to the handler. The block follows the
        // root's five leading bytes.
        static const QvField<FtAll> none[] = {{-1, &FtAll::m_i, qvReadOnly}};
        QvBufferArchive walk(bytes.data() + 5, bytes.size() - 5);
        qvReadBlock(walk, probe, none, [&](short t) {
            if (t == tag) seen = true;
            return false;
        });
        return seen;
    };
    for (short tag : {1, 2, 3, 4, 5, 6, 7, 8, 12, 15, 16, 17, 21, 22}) EXPECT_TRUE(hasTag(tag)) << tag;
    for (short tag : {9, 10, 11, 13, 14, 18, 19, 20}) EXPECT_FALSE(hasTag(tag)) << tag;
    // The unsigned member written as int32 keeps the int32 kind on the wire.
    const FieldTableBytes filledBytes = fieldTableWriteRoot(*filled());
    const char asInt[] = {QvArchive::kInt32, 3, 0, '\xF0', '\xFF', '\xFF', '\xFF'};
    EXPECT_NE(std::search(filledBytes.begin(), filledBytes.end(), std::begin(asInt), std::end(asInt)),
              filledBytes.end());
}

TEST(FieldTable, AReadOnlyTagIsAcceptedAndOutOfOrderFieldsFindTheirMembers) {
    FtAll o;
    ASSERT_TRUE(readBlockInto(o, [](QvArchive& w) {
        w.writeInt(22, 4);
        w.writeInt(kTagRetired, 5);
        w.writeUInt(3, 6);
        w.writeInt(2, 7);
        w.writeInt(99, 1);  // unknown: skipped
    }));
    EXPECT_EQ(o.m_retired, 5);
    EXPECT_EQ(o.m_pair[1], 4);
    EXPECT_EQ(o.m_u, 6u);
    EXPECT_EQ(o.m_i, 7);
}

TEST(FieldTable, ReadingIntoHeldMembersReleasesWhatTheyHeld) {
    const int liveBefore = FtPart::s_live;
    {
        auto source = filled();
        FtAll target;
        target.m_owned = new FtPart(1);
        target.m_list.append(new FtPart(2));
        target.m_list.append(new FtPart(3));
        target.m_nums.append(42);
        target.m_ctext = new char[2]{'z', 0};
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
        w->writeObject(0, *source);
        QvBufferArchive in(w->getBuffer(), w->getSize());
        in.readTag();
        ASSERT_EQ(in.readEmbeddedObject(target), 0);
        EXPECT_EQ(target.m_owned->m_v, 14);
        EXPECT_EQ(target.m_list.entries(), 3u);
        EXPECT_EQ(target.m_nums.entries(), 2u);
        EXPECT_STREQ(target.m_ctext, "abc");
        // source: 1 embedded + 1 owned + 3 listed; target the same; nothing of the old left.
        EXPECT_EQ(FtPart::s_live - liveBefore, 10);
    }
    EXPECT_EQ(FtPart::s_live, liveBefore);
}

TEST(FieldTable, OwnershipFaultsFailTheReadAndLeaveNothing) {
    struct Case {
        const char* name;
        void (*shape)(FtAll&);
    };
    const Case cases[] = {
        // The reference names an object that no owner claims.
        {"unclaimed reference", [](FtAll& o) { o.m_ref = o.m_owned; o.m_owned = nullptr; }},
        // The owned field and the list both claim one object.
        {"second claim", [](FtAll& o) { o.m_list.append(o.m_owned); }},
        // A list claims one element twice.
        {"element named twice", [](FtAll& o) { o.m_list.append(o.m_list[0]); }},
    };
    const int liveBefore = FtPart::s_live;
    for (const Case& c : cases) {
        auto o = filled();
        FtPart* owned = o->m_owned;
        c.shape(*o);
        const FieldTableBytes bytes = fieldTableWriteRoot(*o);
        // Free the writer's objects once each, whatever the shape made of them.
        std::set<FtPart*> all(o->m_list.begin(), o->m_list.end());
        all.insert(owned);
        o->m_ref = nullptr;
        o->m_owned = nullptr;
        o->m_list.clear();
        for (FtPart* p : all) delete p;
        // A fault of the bytes, not of the caller: refused, with no misuse report.
        RefAssertScope asserts;
        EXPECT_EQ(fieldTableReadRoot(bytes), nullptr) << c.name;
        EXPECT_EQ(asserts.count(), 0u) << c.name << "\n" << asserts.sites();
    }
    EXPECT_EQ(FtPart::s_live, liveBefore);
}

TEST(FieldTable, AnOwnedFieldRefusesAnObjectOfAnotherClass) {
    FtAll o;
    FtChain other;
    RefAssertScope asserts;
    EXPECT_FALSE(readBlockInto(o, [&](QvArchive& w) { w.writeObject(kTagOwned, other); }));
    EXPECT_EQ(o.m_owned, nullptr);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// An embedded member is written in full by its holder: a reference or a value of another kind in
// its place is refused, with no misuse report, and the member keeps its values.
TEST(FieldTable, AnEmbeddedMemberRefusesAReferenceOrAnotherKind) {
    FtPart part(5);
    const struct {
        const char* name;
        void (*write)(QvArchive&, const FtPart&);
    } cases[] = {
        {"reference",
         [](QvArchive& w, const FtPart& p) {
             w.writeObject(kTagOwned, p);
             w.writeObject(12, p);
         }},
        {"number", [](QvArchive& w, const FtPart&) { w.writeInt(12, 3); }},
        {"text", [](QvArchive& w, const FtPart&) { w.writeString(12, u"x"); }},
    };
    for (const auto& c : cases) {
        FtAll o;
        o.m_embedded.m_v = 9;
        RefAssertScope asserts;
        EXPECT_FALSE(readBlockInto(o, [&](QvArchive& w) { c.write(w, part); })) << c.name;
        EXPECT_EQ(o.m_embedded.m_v, 9) << c.name;
        EXPECT_EQ(asserts.count(), 0u) << c.name << "\n" << asserts.sites();
    }
}

std::unique_ptr<FtChain> chain(int depth) {
    auto root = std::make_unique<FtChain>();
    FtChain* at = root.get();
    for (int i = 1; i < depth; ++i) {
        at->m_next = new FtChain;
        at->m_next->m_v = i;
        at = at->m_next;
    }
    return root;
}

// Runs work on a thread of its own with a stack of the given size; false when no such thread
// could be made.
bool runOnStack(size_t stackSize, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            (*static_cast<const std::function<void()>*>(arg))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

bool readOnThread(const FieldTableBytes& bytes, size_t stackSize) {
    bool read = false;
    const bool ran = runOnStack(stackSize, [&] {
        QvBufferArchive ar(bytes.data(), bytes.size());
        std::unique_ptr<TObject> obj(ar.readRootObject());
        read = obj != nullptr;
    });
    return ran && read;
}

TEST(FieldTable, DeepNestingOnA64KiBStackFailsCleanlyAndShallowNestingReads) {
    const FieldTableBytes deep = fieldTableWriteRoot(*chain(QvArchive::kMaxDepth - 1));
    // Unoptimised sanitized frames take a few KiB a level, so a 64 KiB stack holds only a few.
    const FieldTableBytes shallow = fieldTableWriteRoot(*chain(4));
    EXPECT_FALSE(readOnThread(deep, 64 * 1024));
    EXPECT_TRUE(readOnThread(shallow, 64 * 1024));
    // A thread of ordinary size reads the deepest nesting the archive accepts.
    EXPECT_TRUE(readOnThread(deep, 8 * 1024 * 1024));
}

// Objects read one by one into existing ones, outside a root, on whichever thread holds the
// archive at the time.
int readEmbeddedOnSmallStack(QvArchive& ar, FtChain& into) {
    int result = -1;
    if (!runOnStack(64 * 1024, [&] { result = ar.readEmbeddedObject(&into); })) return -2;
    return result;
}

// The stack a read may use is the one of the thread reading, not of the thread that read before.
TEST(FieldTable, AnArchiveHandedToASmallStackThreadBoundsNestingByThatStack) {
    const auto first = chain(2), shallow = chain(4), deep = chain(QvArchive::kMaxDepth - 1);
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    w->writeObjectBegin();
    const unsigned int h = w->writeArrayBegin(0, 3);
    for (const FtChain* c : {first.get(), shallow.get(), deep.get()}) w->writeArrayElement(*c);
    w->writeArrayEnd(h);
    w->writeObjectEnd();

    QvBufferArchive r(w->getBuffer(), w->getSize());
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    r.readTag();
    ASSERT_EQ(r.readArrayCount(), 3u);
    FtChain a, b, c;
    EXPECT_EQ(r.readEmbeddedObject(&a), 0);
    ASSERT_NE(a.m_next, nullptr);
    EXPECT_EQ(readEmbeddedOnSmallStack(r, b), 0);
    ASSERT_NE(b.m_next, nullptr);
    EXPECT_EQ(b.m_next->m_next->m_next->m_v, 3);
    EXPECT_EQ(readEmbeddedOnSmallStack(r, c), -1);
    EXPECT_TRUE(r.isFailed());
}

}  // namespace
