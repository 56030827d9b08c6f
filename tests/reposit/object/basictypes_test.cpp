/*
 * Checks the small value objects and the object list: their creation by class id, their archive
 * form, and who frees what they hold. Most tests write an object as the root of a buffer archive,
 * read it back through the helpers below, and compare class and content. Others feed in damaged or
 * hand-made bytes, which must be refused or passed over without a misuse report. The flag given
 * with a text, vector or list says whether the object frees its content, and the tests switch
 * between owned and borrowed content to pin that down. The last part covers lists whose elements
 * also belong to a cache.
 */
#include "reposit/object/basictypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/repbase.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

// Returns the archive and not just its bytes, because the buffer belongs to it. A caller can also
// go on writing to it, as the test of the list part does.
std::unique_ptr<QvBufferArchive> basictypesWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return ar;
}

// Null can mean either that the read failed or that the bytes held an object of another class. In
// the second case the object is deleted here, since nobody else has its pointer.
template <class T>
std::unique_ptr<T> readBack(QvBufferArchive& written) {
    QvBufferArchive in(written.getBuffer(), written.getSize());
    TObject* obj = in.readRootObject();
    T* typed = dynamic_cast<T*>(obj);
    if (!typed) delete obj;
    return std::unique_ptr<T>(typed);
}

template <class T>
std::unique_ptr<T> basictypesRoundTrip(const T& obj) {
    auto ar = basictypesWriteRoot(obj);
    return readBack<T>(*ar);
}

// Allocates with new[], to match the delete[] that ends an owned text. The extra byte is for the
// closing zero.
char* newText(const char* s) {
    char* t = new char[std::strlen(s) + 1];
    std::strcpy(t, s);
    return t;
}

}  // namespace

TEST(ObjectClasses, EveryClassIsCreatedByItsId) {
    struct Case {
        unsigned short id;
        const char* name;
    };
    const Case cases[] = {
        {CLASSID_QvNULLObject, "QvNULLObject"}, {CLASSID_QvUInteger, "QvUInteger"},
        {CLASSID_QvInteger, "QvInteger"},       {CLASSID_QvUStringObj, "QvUStringObj"},
        {CLASSID_QvObjVecObj, "QvObjVecObj"},   {CLASSID_QvUIntVector, "QvUIntVector"},
        {CLASSID_QvCharString, "QvCharString"}, {CLASSID_QvUStringVector, "QvUStringVector"},
    };
    for (const Case& c : cases) {
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(c.id);
        ASSERT_NE(rc, nullptr) << c.id;
        EXPECT_STREQ(rc->getClassName(), c.name);
        // The object comes from the class record and belongs to the caller. Its default state must
        // already be fit to write, as no value is set before it goes to the archive.
        std::unique_ptr<TObject> obj(rc->CreateObject());
        ASSERT_NE(obj, nullptr);
        // A default object survives the archive.
        auto ar = basictypesWriteRoot(*obj);
        QvBufferArchive in(ar->getBuffer(), ar->getSize());
        std::unique_ptr<TObject> back(in.readRootObject());
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(back->GetRuntimeClass(), rc);
    }
    // The part is registered under the list's id, which still answers the list.
    TRuntimeClass* part = QvRuntimeClassManager::getRuntimeClass("QvObjVecObjPart");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getClassId(), CLASSID_QvObjVecObj);
    EXPECT_EQ(part->IsDerivedFrom(QV_RUNTIME_CLASS(QvObjVecObj)), 1);
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(CLASSID_QvObjVecObj), QV_RUNTIME_CLASS(QvObjVecObj));
}

TEST(ValueObjects, ScalarsRoundTrip) {
    // Lies above the largest signed 32-bit number, so a detour through a signed type would be
    // noticed.
    auto u = basictypesRoundTrip(QvUInteger(0xFFFFFFF0u));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getVal(), 0xFFFFFFF0u);
    auto i = basictypesRoundTrip(QvInteger(-7));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->getVal(), -7);
    auto s = basictypesRoundTrip(QvUStringObj(u"caf\u00e9"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getVal(), QvUString(u"caf\u00e9"));
    EXPECT_EQ(QvUStringObj(nullptr).getVal().isEmpty(), 1);
    AssertRecorder rec;
    EXPECT_NE(basictypesRoundTrip(QvNULLObject()), nullptr);
    EXPECT_EQ(rec.count(), 0u);
}

// A placeholder's block holds nothing: a field there, from a writer that knows more, is passed
// over like any unknown tag, without a misuse report.
TEST(ValueObjects, NullObjectPassesOverAFieldWithoutAReport) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    QvNULLObject placeholder;
    ASSERT_EQ(w->writeRootObject(&placeholder), 0);
    // The root's bytes end with the placeholder's empty block: put a field inside it.
    std::vector<char> bytes(w->getBuffer(), w->getBuffer() + w->getSize());
    ASSERT_GE(bytes.size(), 2u);
    // The final byte closes the block. It is taken off, the field is added, and the byte goes back
    // on, so the field lands inside the block and not after it.
    const char end = bytes.back();
    bytes.pop_back();
    const char field[] = {0x01, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00};  // int32, tag 5, value 7
    bytes.insert(bytes.end(), field, field + sizeof field);
    bytes.push_back(end);
    AssertRecorder rec;
    QvBufferArchive in(bytes.data(), bytes.size());
    std::unique_ptr<TObject> back(in.readRootObject());
    EXPECT_NE(dynamic_cast<QvNULLObject*>(back.get()), nullptr);
    EXPECT_EQ(rec.count(), 0u);
}

TEST(ValueObjects, CharStringRoundTripsAndMayBeNull) {
    QvCharString text(newText("hello"), 1);
    auto back = basictypesRoundTrip(text);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->getVal(), "hello");

    QvCharString none;
    // Counts reports from the writing as well as the reading, since both happen in the call that
    // follows.
    AssertRecorder rec;
    auto empty = basictypesRoundTrip(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getVal(), nullptr);
    EXPECT_EQ(rec.count(), 0u) << "an empty block is not the missing-text case";
}

// A null text, or a value of another kind, where the text is due reads as no text: the bytes
// may come from a peer, and neither is a misuse.
TEST(ValueObjects, CharStringReadsANullOrAnotherKindAsNoText) {
    // Each entry writes the inside of one block. The third writes a good text and then a number
    // under the same tag: the later field of the wrong kind must not wipe out the text already
    // read.
    const std::function<void(QvArchive&)> bodies[] = {
        [](QvArchive& ar) { ar.writeCString(1, nullptr); },
        [](QvArchive& ar) { ar.writeInt(1, 7); },
        [](QvArchive& ar) {
            ar.writeCString(1, "kept");
            ar.writeUInt(1, 7);
        },
    };
    const char* expected[] = {nullptr, nullptr, "kept"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        AssertRecorder rec;
        // The bytes are composed by hand under the text's class id, because a real QvCharString
        // would not write a number here. The body has to stand between the begin and end calls to
        // form one block.
        const msgs_test::Bytes bytes = msgs_test::writeScripted(CLASSID_QvCharString, [&](QvArchive& ar) {
            ar.writeObjectBegin();
            bodies[i](ar);
            ar.writeObjectEnd();
        });
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        auto* text = dynamic_cast<QvCharString*>(back.get());
        ASSERT_NE(text, nullptr);
        if (expected[i])
            EXPECT_STREQ(text->getVal(), expected[i]);
        else
            EXPECT_EQ(text->getVal(), nullptr);
        EXPECT_EQ(rec.count(), 0u) << rec.sites();
    }
}

TEST(ValueObjects, CharStringOwnership) {
    QvCharString text(newText("first"), 1);
    text.setVal(newText("second"), 1);  // the first is freed (the leak checker watches)
    EXPECT_STREQ(text.getVal(), "second");
    char borrowed[] = "borrowed";
    // The flag 0 marks the array as borrowed, which it must be, since it lives on the stack. The
    // owned "second" is freed by this call.
    text.setVal(borrowed, 0);
    text.setVal(newText("third"), 1);  // a borrowed text is not freed
    EXPECT_STREQ(borrowed, "borrowed");
    // Hands the text over and leaves the object with none, so freeing it is now up to the test.
    char* taken = text.removeVal();
    EXPECT_EQ(text.getVal(), nullptr);
    EXPECT_STREQ(taken, "third");
    delete[] taken;
}

TEST(ValueObjects, UIntVectorMayBeAbsent) {
    QvUIntVector none;
    auto back = basictypesRoundTrip(none);
    ASSERT_NE(back, nullptr);
    // No vector at all stays null through the archive. It is not turned into an empty one.
    EXPECT_EQ(back->getVector(), nullptr);

    auto* v = new QvUIntVector::Vector;
    v->append(1);
    v->append(0xFFFFFFFFu);
    QvUIntVector full(v, 1);
    auto copy = basictypesRoundTrip(full);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->getVector(), nullptr);
    ASSERT_EQ(copy->getVector()->entries(), 2u);
    EXPECT_EQ((*copy->getVector())[1], 0xFFFFFFFFu);

    // After this the object holds nothing and the caller owns the vector. Giving it back with flag
    // 1 returns the ownership, so the next setVector call has something to free.
    QvUIntVector::Vector* taken = full.removeVector();
    EXPECT_EQ(taken, v);
    EXPECT_EQ(full.getVector(), nullptr);
    full.setVector(taken, 1);
    full.setVector(new QvUIntVector::Vector, 1);  // the former owned vector is freed
}

TEST(ValueObjects, StringVectorWithNoElementsReadsAsAnEmptyVector) {
    QvUStringVector empty(new QvUStringVector::Vector, 1);
    auto back = basictypesRoundTrip(empty);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getVector(), nullptr);
    EXPECT_TRUE(back->getVector()->isEmpty());

    auto none = basictypesRoundTrip(QvUStringVector());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getVector(), nullptr);
}

TEST(ValueObjects, StringVectorCopiesAreDeep) {
    auto* v = new QvUStringVector::Vector;
    v->append(u"a");
    v->append(u"b");
    QvUStringVector original(v, 1);
    std::unique_ptr<QvUStringVector> copy(original.createDeepCopy());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->getVector(), v);
    EXPECT_EQ(copy->getVector()->entries(), 2u);
    // v is still the vector inside the original, so this changes the original and must not reach
    // the copy made before. Copies made from here on have three elements.
    v->append(u"c");
    EXPECT_EQ(copy->getVector()->entries(), 2u);

    QvUStringVector constructed(original);
    EXPECT_NE(constructed.getVector(), v);
    EXPECT_EQ(constructed.getVector()->entries(), 3u);
    QvUStringVector assigned;
    assigned = original;
    EXPECT_EQ(assigned.getVector()->entries(), 3u);

    // A borrowed vector's copy owns its own vector: no leak, no double free.
    QvUStringVector::Vector local;
    local.append(u"x");
    QvUStringVector borrowed(&local, 0);
    std::unique_ptr<QvUStringVector> fromBorrowed(borrowed.createDeepCopy());
    EXPECT_NE(fromBorrowed->getVector(), &local);

    // The source points at objects on the stack, so it must not destroy them. The target receives
    // new copies, which have to be freed through clearAndDestroy because the pointer vector does
    // not free its elements itself.
    RWTPtrOrderedVector<QvUStringVector> source, target;
    source.append(&original);
    source.append(&borrowed);
    QvUStringVector::copyStringVector(&source, &target);
    ASSERT_EQ(target.entries(), 2u);
    EXPECT_EQ(target[1]->getVector()->first(), QvUString(u"x"));
    target.clearAndDestroy();
}

TEST(ValueObjects, CopyingAStringVectorListOntoItselfAppendsOneCopyOfEach) {
    RWTPtrOrderedVector<QvUStringVector> list(2);  // full: appending moves its storage
    for (const char16_t* text : {u"a", u"b"}) {
        auto* vector = new QvUStringVector::Vector(1);
        vector->append(text);
        list.append(new QvUStringVector(vector, 1));
    }
    // Source and target are the same list, which grows while it is read. The number of elements
    // must be fixed at the start: two copies make four elements, whereas a loop against the
    // growing count would not end.
    QvUStringVector::copyStringVector(&list, &list);
    ASSERT_EQ(list.entries(), 4u);
    EXPECT_EQ(list[2]->getVector()->first(), QvUString(u"a"));
    EXPECT_EQ(list[3]->getVector()->first(), QvUString(u"b"));
    EXPECT_NE(list[2]->getVector(), list[0]->getVector());
    list.clearAndDestroy();
}

TEST(ValueObjects, ObjectListRoundTripsItsElements) {
    QvObjVecObj list(64, 1);
    list.insertObject(new QvUInteger(5));
    list.insertObject(new QvUStringObj(u"five"));
    list.insertObject(new QvNULLObject);
    auto back = basictypesRoundTrip(list);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->length(), 3u);
    EXPECT_EQ(dynamic_cast<QvUInteger*>(back->at(0))->getVal(), 5u);
    EXPECT_EQ(dynamic_cast<QvUStringObj*>(back->at(1))->getVal(), QvUString(u"five"));
    EXPECT_NE(dynamic_cast<QvNULLObject*>(back->at(2)), nullptr);
    // Destroys the elements and empties the list, so nothing is left for its destructor to free a
    // second time.
    back->clearAndDestroy();
}

TEST(ValueObjects, PartWrittenPieceByPieceReadsAsAList) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    QvObjVecObjPart part;
    // Writes the beginning of a list whose elements are not there yet. They follow one by one, and
    // postserialize closes the list with their number. The count passed there must match the
    // elements written, and the bytes cannot be read before that call.
    ASSERT_EQ(ar->writeRootObject(&part), 0);
    QvUInteger a(1), b(2), c(3);
    ar->writeArrayElement(&a);
    ar->writeArrayElement(&b);
    ar->writeArrayElement(&c);
    part.postserialize(*ar, 3);
    auto back = readBack<QvObjVecObj>(*ar);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetRuntimeClass(), QV_RUNTIME_CLASS(QvObjVecObj));
    ASSERT_EQ(back->length(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dynamic_cast<QvUInteger*>(back->at(i))->getVal(), i + 1);
    back->clearAndDestroy();
}

TEST(ValueObjects, ListOperations) {
    QvObjVecObj list;
    QvUInteger a(1), b(2), c(3);
    list.insertObject(&a);
    list.insertObject(&b);
    // Replaces b without deleting it. The list is now a, c, so removing the first leaves c at
    // position 0.
    list.setObjectAt(1, &c);
    EXPECT_EQ(list.at(1), &c);
    EXPECT_THROW(list.at(2), RWBoundsErr);
    EXPECT_EQ(list.removeFirstObject(), &a);
    EXPECT_EQ(list.removeObjectAt(0), &c);
    EXPECT_EQ(list.length(), 0u);
    EXPECT_THROW(list.removeObjectAt(0), RWBoundsErr);
    list.insertObject(&a);
    list.clear();
    EXPECT_EQ(list.length(), 0u);
    // Without destroy-on-delete the elements outlive the list (they are on the stack here).
}

namespace {

// A number that also plays a cacheable object: it hands out a cache key, remembers whether it is
// cached, and counts its own deletion. The counter belongs to the test and must outlive the
// object, because the destructor writes to it.
class CachedValue : public QvUInteger {
  public:
    CachedValue(uint32_t id, int* deleted)
        : QvUInteger(id), m_key(id, 1, 2, 0, 1, 0, 0, nullptr), m_deleted(deleted) {}
    ~CachedValue() override { ++*m_deleted; }
    TRepCacheId* getCacheId() const override { return const_cast<TRepCacheId*>(&m_key); }
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }
    TRepCacheId m_key;
    int m_cached = 0;
    int* m_deleted;
};

// Turns agent caching on for one test.
struct RepCacheOn {
    RepCacheOn() { TRepositoryBase::m_bRepCacheON = 1; }
    // Runs on leaving the scope, even when an ASSERT ends the test early, so the shared switch
    // does not stay on for other tests. It sets 0 and does not restore an earlier value.
    ~RepCacheOn() { TRepositoryBase::m_bRepCacheON = 0; }
};

}  // namespace

TEST(ValueObjects, ListGivesCachedElementsBackToTheCache) {
    // Declared before the cache, so it is still there if the cache deletes its object on the way
    // out.
    int deleted = 0;
    TRepAgentCache cache(8, 0);
    auto* cached = new CachedValue(1, &deleted);
    cached->m_key.setRepCache(&cache);
    ASSERT_EQ(cache.addObject(cached, NEBOS::getTimeOfDay(), 1), 0);
    auto* plain = new CachedValue(2, &deleted);
    {
        RepCacheOn on;
        auto* list = new QvObjVecObj(4, 1);
        list->insertObject(cached);
        // A null element is put between the two real ones, so the list's destructor has to step
        // over it and still reach the last.
        list->insertObject(nullptr);
        list->insertObject(plain);
        AssertRecorder rec;
        delete list;
        EXPECT_EQ(rec.count(), 1u) << "a lent element in a destroying list is reported";
    }
    EXPECT_EQ(deleted, 1) << "only the uncached element is deleted";
    EXPECT_EQ(cache.useCount(cached), 0) << "the cached one was handed back";
}

TEST(ValueObjects, ListWithoutCachingOnDeletesOrKeeps) {
    int deleted = 0;
    auto* keep = new CachedValue(1, &deleted);
    keep->m_cached = 1;  // claims to be cached, but caching is off
    {
        // A list with flag 0 leaves its element alive. The same object then goes into a list with
        // flag 1, which deletes it although it claims to be cached: with caching off, that claim
        // does not count.
        QvObjVecObj keeping(4, 0);
        keeping.insertObject(keep);
    }
    EXPECT_EQ(deleted, 0);
    {
        QvObjVecObj destroying(4, 1);
        destroying.insertObject(keep);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(ValueObjects, TruncatedListFailsWithoutLeaks) {
    QvObjVecObj list(64, 1);
    for (uint32_t i = 0; i < 5; ++i) list.insertObject(new QvUInteger(i));
    auto ar = basictypesWriteRoot(list);
    // Tries every shorter length from 0 up to one byte less than the whole; the full size is left
    // out because it would succeed. Whatever elements were already read at the cut have to be
    // freed by the failed read.
    for (unsigned int cut = 0; cut < ar->getSize(); ++cut) {
        QvBufferArchive in(ar->getBuffer(), cut);
        AssertRecorder rec;
        std::unique_ptr<TObject> back(in.readRootObject());
        EXPECT_EQ(back, nullptr) << cut;
    }
}

// Lists whose bytes name one element twice, hold themselves, or hold an element another list
// owns: each claim after the first fails the read, and nothing is freed twice.
TEST(ValueObjects, AListReadRefusesElementsItCannotOwnAndFreesWhatItMade) {
    struct Case {
        const char* name;
        void (*shape)(QvObjVecObj& list, QvUInteger& x, QvObjVecObj& inner);
    };
    const Case cases[] = {
        {"element named twice",
         [](QvObjVecObj& l, QvUInteger& x, QvObjVecObj&) {
             l.insertObject(&x);
             l.insertObject(&x);
         }},
        {"list holding itself", [](QvObjVecObj& l, QvUInteger&, QvObjVecObj&) { l.insertObject(&l); }},
        {"[x, list{x}]",
         [](QvObjVecObj& l, QvUInteger& x, QvObjVecObj& inner) {
             l.insertObject(&x);
             inner.insertObject(&x);
             l.insertObject(&inner);
         }},
    };
    for (const Case& c : cases) {
        // Flag 0 is needed because x and inner are on the stack, and because some shapes hold an
        // element twice or the list inside itself.
        QvObjVecObj list(4, 0);
        QvObjVecObj inner(4, 0);
        QvUInteger x(9);
        c.shape(list, x, inner);
        auto ar = basictypesWriteRoot(list);
        // Created only after the writing, so it counts the reports of the read alone.
        AssertRecorder asserts;
        // A fault of the bytes: refused, with no misuse report.
        EXPECT_EQ(readBack<QvObjVecObj>(*ar), nullptr) << c.name;
        EXPECT_EQ(asserts.count(), 0u) << c.name << "\n" << asserts.sites();
        // Locals are destroyed in reverse order, so x and inner go before list. Emptying both
        // lists first leaves neither with pointers to objects that are already gone.
        list.clear();
        inner.clear();
    }
}

TEST(ValueObjects, AListReadOwnsItsElementsSoDeletingItFreesThem) {
    QvObjVecObj inner(4, 1);
    inner.insertObject(new QvUStringObj(u"deep"));
    QvObjVecObj list(4, 1);
    list.insertObject(new QvUInteger(1));
    auto ar = basictypesWriteRoot(list);
    auto back = readBack<QvObjVecObj>(*ar);
    ASSERT_NE(back, nullptr);
    // The reader turns this flag on itself, which is why the receiver does not have to call
    // clearAndDestroy.
    EXPECT_EQ(back->getDestroyOnDelete(), 1);
    ASSERT_EQ(back->length(), 1u);
    // Deleting the list is all a receiver does; the leak checker sees anything left behind.
}
