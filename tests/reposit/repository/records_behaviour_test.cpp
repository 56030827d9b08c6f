// What the server records do beyond their archive form: login and lock message rules, lock-type
// names, connection and lock record equality and copies, the generic request-reply's slots, the
// release of objects lent by the agent cache, fetch and find records, descriptors, filter merges.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/runtime/nebtime.h"
#include "reposit/repository/connrecord.h"
#include "reposit/repository/filtermsgs.h"
#include "reposit/repository/intlockrecord.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/cachetestobj.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::emptyBlock;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// Writes the object as a root, reads it back and casts the result to T. A failed read gives null,
// and so does an object of another class, so a caller asserts that the result is not null before
// it looks at any field.
template <class T>
std::unique_ptr<T> recordsBehaviourRoundTrip(const T& object) {
    std::unique_ptr<TObject> back = readRoot(writeRoot(object));
    return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

// Switches the process-wide cache flag on for one scope. The destructor sets 0 instead of the
// value found on entry, so two of these must not be nested. The cache tests declare it before
// their cache, which keeps the flag on until the cache has been destroyed.
struct RepCacheOn {
    RepCacheOn() { TRepositoryBase::m_bRepCacheON = 1; }
    ~RepCacheOn() { TRepositoryBase::m_bRepCacheON = 0; }
};

// ---- login and lock messages ----

TEST(LoginMsg, InitKeepsVersionsAndCopiesDropConnectionOptions) {
    RLoginMsg login;
    login.setRepVersion(9);
    login.setPasswordIsKey(1);
    login.setCnxOptions(7);
    // The three setters run before this call to show what init overwrites: the version 9 survives,
    // while the password-is-key flag and the connection options both go back to 0.
    login.init(u"u", u"p", u"a", u"r", 1, 2, 3);
    EXPECT_EQ(login.getRepVersion(), 9u);
    EXPECT_EQ(login.getPasswordIsKey(), 0);
    EXPECT_EQ(login.getCnxOptions(), 0u);
    EXPECT_EQ(login.getClientType(), 1u);
    EXPECT_EQ(login.getServerMode(), 2u);

    // The options are set again because init has just cleared them. The copy constructor then
    // drops them to 0 while assignment carries the 7 across, so the two ways of copying a login
    // message are not interchangeable.
    login.setCnxOptions(7);
    RLoginMsg copy(login);
    EXPECT_EQ(copy.getCnxOptions(), 0u);
    EXPECT_EQ(*copy.getPasswd(), QvUString(u"p"));
    RLoginMsg assigned;
    assigned = login;
    EXPECT_EQ(assigned.getCnxOptions(), 7u);
}

namespace {
// Whether the bytes hold the units of text anywhere.
bool holds(const unsigned char* bytes, size_t size, std::u16string_view text) {
    const auto* first = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size() * sizeof(char16_t);
    // The bound is written as a sum, so a text longer than the buffer gives no iteration instead
    // of an unsigned wrap-around. The step is one byte, so a match at an odd offset is found too.
    for (size_t at = 0; at + n <= size; ++at)
        if (std::memcmp(bytes + at, first, n) == 0) return true;
    return false;
}
}  // namespace

// A destroyed login message leaves no unit of the password behind, neither the current text nor
// what a shorter password read over a longer one left in the buffer's spare room.
TEST(LoginMsg, DestructionWipesThePasswordAndItsSpareRoom) {
    // The message is built in a local byte array so that its bytes can still be examined once the
    // destructor has run. Placement new needs the array aligned for the class, hence alignas.
    alignas(RLoginMsg) unsigned char storage[sizeof(RLoginMsg)];
    auto* login = new (storage) RLoginMsg;
    // Seven units go in first. Reading "Zq" over them replaces the start of the text, and the
    // later search is for "DEFG", units 3 to 6, which lie beyond the two new units and one
    // terminator.
    login->init(u"u", u"ABCDEFG", u"a", u"r", 1, 2, 3);
    RLoginMsg shorter;
    shorter.init(u"u", u"Zq", u"a", u"r", 1, 2, 3);
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    shorter.serialize(*w);
    // The reader works on the writer's buffer, so the writer has to outlive it; being declared
    // first, it is destroyed last.
    QvBufferArchive r(w->getBuffer(), w->getSize());
    login->deserialize(r, nullptr);
    ASSERT_EQ(*login->getPasswd(), QvUString(u"Zq"));
    // This precondition gives the last two checks their meaning. If the text were kept outside the
    // object's own bytes, the searches after destruction would find nothing whether or not
    // anything had been wiped.
    ASSERT_TRUE(holds(storage, sizeof storage, u"DEFG")) << "the old text sits in the spare room";
    // Placement new has no matching delete, so the destructor is called by hand. The array itself
    // stays alive for the searches below.
    login->~RLoginMsg();
    EXPECT_FALSE(holds(storage, sizeof storage, u"Zq"));
    EXPECT_FALSE(holds(storage, sizeof storage, u"DEFG"));
}

TEST(LoginMsg, EmptyTextsAreWrittenAndMissingTagsKeepMembers) {
    RLoginMsg empty;
    // Level 1 is the message's own block; level 0 belongs to its base. The loop asks whether the
    // four text tags occur at all, and leaves their order to the record table.
    const std::vector<short> tags = blockTags(empty, 1);
    for (short t : {1, 2, 3, 6}) EXPECT_NE(std::find(tags.begin(), tags.end(), t), tags.end()) << t;

    // A block holding only the texts and tags 4 to 7 leaves tags 8 to 12 as they were.
    Bytes bytes = writeScripted(CLASSID_RLoginMsg, [](QvArchive& ar) {
        // Stands for the base class's block, which the reader takes before the message's own.
        // Without it the block below would be read as the base's and the tags would land in the
        // wrong class.
        emptyBlock(ar);
        ar.writeObjectBegin();
        ar.writeString(1, u"user");
        ar.writeUInt(4, 4);
        ar.writeObjectEnd();
    });
    auto back = readRoot(bytes);
    RLoginMsg* login = as<RLoginMsg>(back);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(*login->getUserID(), QvUString(u"user"));
    EXPECT_EQ(login->getServerMode(), 4u);
    // Neither field had a tag in the block, so the zeros are what the constructor left there. A
    // reader must leave a member alone when its tag is missing.
    EXPECT_EQ(login->getRepVersion(), 0u);
    EXPECT_EQ(login->getCnxOptions(), 0u);
}

// The valid codes have gaps: 3 lies between the valid 2 and 4 and still has no name, so checking
// against a lowest and highest code is not enough. The codes 0, 13 and -1 probe both ends,
// including a negative value that could not serve as a table index.
TEST(LockTypes, NamesOutsideTheValidCodesAreInvalid) {
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "INVALID"}, {3, "INVALID"}, {13, "INVALID"}, {-1, "INVALID"}, {1, "in-use"},
                 {2, "write-intent"}, {4, "execute"}, {12, "subtree-intent-write"}};
    for (const auto& c : cases) {
        const auto type = static_cast<RLKMLockType::eLockType>(c.code);
        EXPECT_STREQ(RLKMLockType::getLockTypeASCIIString(type), c.name) << c.code;
        EXPECT_EQ(RLKMLockType::getLockTypeString(type), QvUString(c.name)) << c.code;
    }
    // Later calls hand out the same texts.
    EXPECT_EQ(&RLKMLockType::getLockTypeString(RLKMLockType::eShared),
              &RLKMLockType::getLockTypeString(RLKMLockType::eShared));
}

TEST(LockUsersMsg, EmptyListsAreWrittenWithCountZero) {
    RLockUsersMsg empty;
    auto back = recordsBehaviourRoundTrip(empty);
    ASSERT_NE(back, nullptr);
    // Both tags appear even though nothing was added. These lists are members, not pointers, so
    // there is no absent state to tell apart from an empty one.
    EXPECT_EQ(blockTags(empty, 1), (std::vector<short>{1, 2}));
    EXPECT_TRUE(back->lockRecords.isEmpty());
    EXPECT_TRUE(back->connections.isEmpty());
}

TEST(LockUsersMsg, ElementOfTheWrongClassFailsTheRead) {
    RefAssertScope asserts;
    Bytes bytes = writeScripted(CLASSID_RLockUsersMsg, [](QvArchive& ar) {
        emptyBlock(ar);
        ar.writeObjectBegin();
        RIntLockRecord good;
        RConnectionRecord wrong;
        // The announced count of 2 agrees with what follows, so the class of the second element is
        // the one thing wrong. The null result shows that a single bad element gives up the whole
        // message and is not skipped.
        unsigned int h = ar.writeArrayBegin(1, 2);
        ar.writeArrayElement(good);
        ar.writeArrayElement(wrong);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(readRoot(bytes), nullptr);
}

TEST(BrowseRequests, TargetLogRequestSwapsItsLastTwoArguments) {
    // The constructor stores its fifth argument in value6 and its sixth in value5, so the
    // arguments 5 and 6 come back as value5 = 6 and value6 = 5. The round trip leaves that
    // arrangement as it is.
    auto back = recordsBehaviourRoundTrip(RTargLogReqMsg(1, 2, 3, 4, 5, 6));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value4, 4);
    EXPECT_EQ(back->value5, 6);
    EXPECT_EQ(back->value6, 5);

    // The arguments do not follow the field numbers here either: the third, -4, lands in value4
    // and the fourth, 3, in value3.
    RBrowsrChildReqMsg browse(RObjectID(21, 3, 7, 12, 4), 2, -4, 3);
    browse.value5 = 5;
    auto b = recordsBehaviourRoundTrip(browse);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->objectID == browse.objectID);
    // The version is checked on its own because object id equality does not look at it; the
    // comparison above would pass with any version.
    EXPECT_EQ(b->objectID.versionNumber, 4u);
    EXPECT_EQ(b->value3, 3u);
    EXPECT_EQ(b->value4, -4);
}

// ---- connection and lock records ----

TEST(ConnectionRecords, EqualityIgnoresNamesTextsAndVersions) {
    // The number alone decides: 5 with two different names is equal, 5 and 6 with the same name
    // are not.
    EXPECT_TRUE(RProxyUserInfo(5, u"a") == RProxyUserInfo(5, u"b"));
    EXPECT_TRUE(RProxyUserInfo(5, u"a") != RProxyUserInfo(6, u"a"));

    RIntLockRecord a, b;
    // The two ids differ in their last part, the version (1 against 9), and only one lock has a
    // text, yet the locks compare equal until the lock type differs.
    a.setObjectID(RObjectID(1, 2, 3, 4, 1));
    b.setObjectID(RObjectID(1, 2, 3, 4, 9));
    a.setText(u"x");
    EXPECT_TRUE(a == b);
    b.setLockType(2);
    EXPECT_FALSE(a == b);
}

TEST(ConnectionRecords, SetCopyAndAssignTreatTheProxyListAsTheyShould) {
    RConnectionRecord record;
    QvUString one(u"one"), two(u"two");
    record.set(RUserThreadID(1, 2), 3, &one, &two, nullptr, nullptr, RWTValOrderedVector<RProxyUserInfo>());
    RWTValOrderedVector<RProxyUserInfo> proxies;
    proxies.append(RProxyUserInfo(5, u"a"));
    proxies.append(RProxyUserInfo(6, u"b"));
    // A null pointer means "leave this text alone" and does not clear it. After this second call
    // text4 still holds "two" from the first one, while text5 takes "one". The proxy list is
    // replaced by the two entries given.
    record.set(RUserThreadID(1, 2), 3, nullptr, nullptr, &one, nullptr, proxies);
    EXPECT_EQ(record.text4, two);
    EXPECT_EQ(record.text5, one);

    // The copy constructor takes the proxy users along, but assignment leaves them out and copies
    // the texts. Code that assigns a record and needs its proxies has to hand them over again
    // through set.
    RConnectionRecord copied(record);
    EXPECT_EQ(copied.getProxyUsers().entries(), 2u);
    RConnectionRecord assigned;
    assigned = record;
    EXPECT_EQ(assigned.getProxyUsers().entries(), 0u);
    EXPECT_EQ(assigned.text4, two);

    RConnectionRecord none;
    // A fresh record writes just the thread id and the number; empty texts and an empty proxy list
    // get no tag. An empty proxy user name is left out in the same way.
    EXPECT_EQ(blockTags(none, 0), (std::vector<short>{1, 2}));
    EXPECT_EQ(blockTags(RProxyUserInfo(5, u""), 0), (std::vector<short>{1}));
    auto back = recordsBehaviourRoundTrip(record);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getProxyUsers().entries(), 2u);
    EXPECT_EQ(back->getProxyUsers()[1].getUserName(), QvUString(u"b"));
}

// ---- generic request-reply ----

// The objects of the slot array of rec's own block, read as a peer would, and whether each was a
// back-reference. The caller owns the objects that were not.
struct SlotElement {
    // For a back-reference this is the same pointer as an earlier element, so deleting it as well
    // would free the object twice.
    TObject* object;
    bool reference;
};
// Serializes the record without a root part and then walks its block by hand: one tag, the element
// count, the elements. This shows what is really on the wire, which a normal read hides by turning
// placeholders back into empty slots.
std::vector<SlotElement> slotElements(const RGenReqReplyMsg& rec) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    rec.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    std::vector<SlotElement> out;
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    EXPECT_EQ(r.readTag(), 1);
    const unsigned int n = r.readArrayCount();
    for (unsigned int i = 0; i < n; ++i) {
        TObject* o = r.readObject();
        // The back-reference flag describes the latest object read, so it has to be asked for
        // before the next readObject.
        out.push_back({o, r.wasBackReference() != 0});
    }
    (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    return out;
}

TEST(GenReqReply, EmptySlotsBeforeAnObjectShareOnePlaceholder) {
    RGenReqReplyMsg rec(10, 1);
    // The record has 10 slots, and filling slot 3 makes the used count 4: the highest filled index
    // plus one, with the empty slots below it included. The unused slots 4 to 9 are not written.
    EXPECT_EQ(0, rec.insertObjectAt(3, new QvUInteger(33)));
    EXPECT_EQ(rec.getUsedCount(), 4u);

    std::vector<SlotElement> elements = slotElements(rec);
    ASSERT_EQ(elements.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(dynamic_cast<QvNULLObject*>(elements[i].object), nullptr) << i;
        EXPECT_EQ(elements[i].object, elements[0].object) << i;
        // The first placeholder is written in full, and slots 1 and 2 refer back to it. That is
        // why the pointers are equal and why the flag is false for slot 0 and true for the next
        // two.
        EXPECT_EQ(elements[i].reference, i > 0) << i;
    }
    EXPECT_NE(dynamic_cast<QvUInteger*>(elements[3].object), nullptr);
    // Four elements but two objects to free: elements 1 and 2 are the same pointer as element 0.
    delete elements[0].object;
    delete elements[3].object;

    auto back = recordsBehaviourRoundTrip(rec);
    ASSERT_NE(back, nullptr);
    // The reader sizes the array from the 4 elements it finds, so the sender's capacity of 10 is
    // lost. The result owns its objects, since nobody else holds the ones the read has built.
    EXPECT_EQ(back->getCapacity(), 4u);
    EXPECT_EQ(back->getUsedCount(), 4u);
    EXPECT_EQ(back->getOwnership(), 1);
    // Placeholders exist on the wire only. The reader turns each one back into a null slot, so
    // callers never meet a QvNULLObject here.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(back->getObjectAt(i, nullptr), nullptr) << i;
    auto* value = dynamic_cast<QvUInteger*>(back->getObjectAt(3, nullptr));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getVal(), 33u);
}

TEST(GenReqReply, InsertingPastTheCapacityGrowsAndKindsFilterLookups) {
    RGenReqReplyMsg rec(10, 1);
    // Slot 12 needs 13 slots and the record has 10, so the array grows, and to 26 instead of the
    // bare 13. The added slots start out null, and asking for index 26, one past the end, gives
    // null too.
    EXPECT_EQ(0, rec.insertObjectAt(12, new QvUInteger(1)));
    EXPECT_EQ(rec.getCapacity(), 26u);
    for (unsigned i = 10; i < 26; ++i) EXPECT_EQ(rec.getObjectAt(i, nullptr) != nullptr, i == 12) << i;
    EXPECT_EQ(rec.getObjectAt(26, nullptr), nullptr);
    // The class argument is a filter. When the kind does not match, the call returns null and
    // leaves the object in its slot; when it does match, the slot is emptied and ownership passes
    // to the caller, hence the unique_ptr below.
    EXPECT_EQ(rec.removeObjectAt(12, QvInteger::staticRuntimeClass()), nullptr);
    EXPECT_NE(rec.getObjectAt(12, nullptr), nullptr);
    std::unique_ptr<TObject> taken(rec.removeObjectAt(12, QvUInteger::staticRuntimeClass()));
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(rec.getObjectAt(12, nullptr), nullptr);
}

TEST(GenReqReply, ObjectsLentByTheAgentCacheGoBackInsteadOfBeingDeleted) {
    RepCacheOn on;
    // Before the cache: the objects it still holds count themselves out when it closes.
    std::atomic<int> deleted{0};
    TRepAgentCache cache(8, 0);
    auto* a = new CacheTestObject(&cache, 1, &deleted);
    auto* b = new CacheTestObject(&cache, 2, &deleted);
    // The count of 2 covers one use for the record and one for the test. Destroying the record
    // takes one away, so 1 remains for the test to release at the end.
    ASSERT_EQ(cache.addObject(a, NEBOS::getTimeOfDay(), 2), 0);
    ASSERT_EQ(cache.addObject(b, NEBOS::getTimeOfDay(), 2), 0);
    {
        // Ownership is 0, yet the record's destruction still returns each cached object to its
        // cache. Slot 1 stays empty, so the clean-up has to step over a null between the two
        // objects.
        auto rec = std::make_unique<RGenReqReplyMsg>(4, 0);
        EXPECT_EQ(0, rec->insertObjectAt(0, a));
        EXPECT_EQ(0, rec->insertObjectAt(2, b));
    }
    // No object may have been deleted: the cache still holds both, and deleting one would leave it
    // with a dangling pointer.
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(cache.useCount(a), 1);
    EXPECT_EQ(cache.useCount(b), 1);
    EXPECT_EQ(0, cache.releaseObject(a));
    EXPECT_EQ(0, cache.releaseObject(b));
}

TEST(GenReqReply, BackReferenceToAnObjectOwnedElsewhereFailsTheRead) {
    RefAssertScope asserts;
    // The request's list owns the object; a record in the same list may not claim it too.
    RRequestMsg request;
    auto* shared = new QvUInteger(5);
    // The order of insertion matters. The shared object is written in full as a list element
    // first, so the slot of the record that follows becomes a back-reference to it.
    request.insertTObject(shared);
    // Ownership 0 keeps the sending side correct, because the list alone frees the shared object.
    // A reader's record owns its objects, so accepting the reference would give the object two
    // owners and two deletes.
    auto* rec = new RGenReqReplyMsg(2, 0);
    EXPECT_EQ(0, rec->insertObjectAt(0, shared));
    request.insertTObject(rec);
    Bytes bytes = writeRoot(request);
    EXPECT_EQ(readRoot(bytes), nullptr);
}

// ---- multi-object fetch ----

TEST(MultiFetch, ReplyReleasesACachedShortcutAndDeletesTheRest) {
    RepCacheOn on;
    TRepAgentCache cache(8, 0);
    auto* shortcut = new TRepShortCut;
    // Ties the shortcut to its cache, so that the reply can give it back there instead of deleting
    // it.
    shortcut->setRepCacheId(&cache, nullptr);
    ASSERT_EQ(cache.addObject(shortcut, NEBOS::getTimeOfDay(), 2), 0);
    {
        RMultiFetchReply reply;
        reply.shortcut = shortcut;
        // The error belongs to no cache, so the reply frees it. One reply therefore has to treat
        // its two pointers differently: the shortcut's use count drops from 2 to 1, and the error
        // is deleted.
        reply.error = new RErrorMsg(1, 2, u"e");
    }
    EXPECT_EQ(cache.useCount(shortcut), 1);
    EXPECT_EQ(0, cache.releaseObject(shortcut));

    RMultiFetchReply bare;
    // The status is written even when it holds its default; the object, shortcut and error get a
    // tag only when they are set, and stay null after the read.
    EXPECT_EQ(blockTags(bare, 0), (std::vector<short>{1}));
    auto back = recordsBehaviourRoundTrip(bare);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->object, nullptr);
    EXPECT_EQ(back->shortcut, nullptr);
    EXPECT_EQ(back->error, nullptr);
}

namespace {
// A database definition that counts its destruction.
class CountedDBD : public TRepDBD {
  public:
    explicit CountedDBD(int* deleted) : m_deleted(deleted) {}
    ~CountedDBD() override { ++*m_deleted; }

  private:
    // Points to a counter owned by the test, which must outlive the definition because the
    // destructor writes through it.
    int* m_deleted;
};
}  // namespace

// A source belongs to its database definition: the reply deletes the definition, which takes the
// source with it. A source without a definition goes alone.
TEST(MultiFetch, ReplyDeletesASourceThroughItsDatabaseDefinition) {
    int definitions = 0;
    auto* dbd = new CountedDBD(&definitions);
    auto* source = new TRepSource;
    // The definition takes ownership of the source here. The reply below is given the source alone
    // and has to find its way back to the owner.
    dbd->setSource(source);
    {
        RMultiFetchReply reply;
        reply.object = source;
    }
    // Exactly 1: a count of 0 would mean that the source was deleted apart from its definition,
    // and 2 that the definition was deleted twice.
    EXPECT_EQ(definitions, 1);
    RMultiFetchReply loose;
    loose.object = new TRepSource;  // freed by the reply (checked by the sanitizer)
}

TEST(MultiFetch, ReplyFieldOfTheWrongKindFailsTheRead) {
    RefAssertScope asserts;
    // The three tags carry the object, the shortcut and the error. A QvUInteger fits none of them,
    // and the valid status written first leaves the wrong kind as the one reason for the read to
    // fail.
    for (short tag : {2, 3, 4}) {
        Bytes bytes = writeScripted(CLASSID_RMultiFetchReply, [tag](QvArchive& ar) {
            ar.writeObjectBegin();
            ar.writeInt(1, 0);
            QvUInteger wrong(1);
            ar.writeObject(tag, wrong);
            ar.writeObjectEnd();
        });
        EXPECT_EQ(readRoot(bytes), nullptr) << tag;
    }
}

TEST(MultiFetch, MessageListsAppendWhenReadAndAbsentListsAreNotWritten) {
    RMultiFetchMsg none;
    EXPECT_TRUE(blockTags(none, 0).empty());
    RMultiFetchMsg emptyList;
    emptyList.setRequests(new RWTPtrOrderedVector<RMultiFetchReq>);
    EXPECT_EQ(blockTags(emptyList, 0), (std::vector<short>{1}));

    Bytes bytes = writeScripted(CLASSID_RMultiFetchMsg, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // The same tag comes twice, with ids 1 and 2 and then 3 and 4. The second array is added
        // to the first, giving 1, 2, 3, 4; the filter messages further down replace the earlier
        // list in this situation.
        for (unsigned first : {1u, 3u}) {
            RMultiFetchReq a, b;
            a.objectId = first;
            b.objectId = first + 1;
            unsigned int h = ar.writeArrayBegin(1, 2);
            ar.writeArrayElement(a);
            ar.writeArrayElement(b);
            ar.writeArrayEnd(h);
        }
        ar.writeObjectEnd();
    });
    auto back = readRoot(bytes);
    RMultiFetchMsg* msg = as<RMultiFetchMsg>(back);
    ASSERT_NE(msg, nullptr);
    ASSERT_NE(msg->getRequests(), nullptr);
    ASSERT_EQ(msg->getRequests()->entries(), 4u);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ((*msg->getRequests())[i]->objectId, i + 1);
    EXPECT_EQ(msg->getReplies(), nullptr);
}

// ---- sequence and find records ----

TEST(NextSeq, WithoutANameOnlyCountAndFirstIdAreWritten) {
    // The name is the optional part: its tag, 1, is missing here, while the count and the first id
    // are written even at their defaults.
    RMultiNextSeq unnamed;
    EXPECT_EQ(blockTags(unnamed, 0), (std::vector<short>{2, 3}));
    RMultiNextSeq named("FLDSEQ", 4);
    named.setSeqName("PICSEQ");
    auto back = recordsBehaviourRoundTrip(named);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->getSeqName(), "PICSEQ");
    EXPECT_EQ(back->count, 4u);
}

TEST(FindIdReq, EqualityAndOrderIgnoreCaseIdAndBusinessName) {
    RMultiFindIdReq a, b;
    // These two fields and the names take part in the comparison. The object id (7 against the
    // default) and the business name differ as well, yet the requests stay equal, and neither is
    // less than the other, as an ordered container requires.
    a.subjectId = b.subjectId = 1;
    a.objectType = b.objectType = 2;
    a.name = u"Orders";
    b.name = u"ORDERS";
    a.objectId = 7;
    b.businessName = u"biz";
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // The extra name does count: the empty one of a sorts before "dbd". The subject id outranks
    // it, so once b has subject 0 against 1, b comes first in spite of its greater extra name.
    b.extraName = u"dbd";
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    b.subjectId = 0;
    EXPECT_TRUE(b < a);

    a.businessName = u"kept?";
    // The copy constructor drops the business name but keeps the object id, whereas assignment
    // keeps both.
    RMultiFindIdReq copy(a);
    EXPECT_TRUE(copy.businessName.isEmpty());
    EXPECT_EQ(copy.objectId, 7u);
    RMultiFindIdReq assigned;
    assigned = a;
    EXPECT_EQ(assigned.businessName, a.businessName);
}

// ---- descriptors ----

TEST(Descriptors, SortedByNameFromGreatestIgnoringCase) {
    RWTPtrSortedVector<TGenericObject> sorted;
    std::vector<std::unique_ptr<TGenericObject>> owned;
    for (const QvUChar* n : {u"b", u"A", u"c"}) {
        owned.push_back(std::make_unique<TGenericObject>());
        owned.back()->name = n;
        // The name is set before the insert because the vector finds the position at that moment;
        // renaming a descriptor later would leave it out of order. The vector stores plain
        // pointers, and the objects stay owned by the list of unique_ptrs.
        sorted.insert(owned.back().get());
    }
    ASSERT_EQ(sorted.entries(), 3u);
    EXPECT_EQ(sorted[0]->name, QvUString(u"c"));
    EXPECT_EQ(sorted[1]->name, QvUString(u"b"));
    EXPECT_EQ(sorted[2]->name, QvUString(u"A"));

    TGenericObject x, y;
    // Two descriptors with the same id are equal whatever their names are, so equality and order
    // rest on different fields.
    x.id = y.id = 4;
    x.name = u"one";
    y.name = u"two";
    EXPECT_TRUE(x == y);
}

TEST(Descriptors, KindsOfDifferentClassesNeitherEqualNorOrdered) {
    TListHierarchyObject h;
    TListFactObject f;
    // Id and name are the same on both sides, so the class is the one difference left. The
    // operators are called by name so that the left-hand class's own version is used each time.
    h.id = f.id = 3;
    h.name = f.name = u"same";
    EXPECT_FALSE(h.operator==(f));
    EXPECT_FALSE(f.operator==(h));
    EXPECT_FALSE(h.operator<(f));
    EXPECT_FALSE(f.operator<(h));

    // Table fields sort by ascending id, unlike the base descriptor, which sorts by name from the
    // greatest down.
    TListTableField small, large;
    small.id = 1;
    large.id = 2;
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
}

TEST(Descriptors, VectorFindsTheFirstMatchAndWritesNoEmptyList) {
    TGenericVector empty;
    EXPECT_TRUE(blockTags(empty, 1).empty());
    auto back = recordsBehaviourRoundTrip(empty);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->list.isEmpty());

    TGenericVector v;
    for (const QvUChar* n : {u"first", u"second"}) {
        auto* g = new TGenericObject;
        g->id = 8;
        g->name = n;
        v.list.append(g);
    }
    // Both entries have id 8, so the result shows that the search runs in append order and stops
    // at the first match. An unknown id gives null.
    ASSERT_NE(v.findById(8), nullptr);
    EXPECT_EQ(v.findById(8)->name, QvUString(u"first"));
    EXPECT_EQ(v.findById(9), nullptr);
}

TEST(Descriptors, DatabaseDefinitionTreeDeletesEachNodeOnceThroughItsLinks) {
    // The sanitizers see a node deleted twice, or one left behind.
    auto* head = new TListDBDObject;
    head->headFlag = 1;
    TListDBDObject* previous = nullptr;
    for (uint32_t i = 1; i <= 2000; ++i) {
        auto* node = new TListDBDObject;
        node->id = i;
        node->parent = head;
        if (previous)
            previous->nextSibling = node;
        else
            head->firstChild = node;
        // Each node can now be reached twice, through the sibling chain and through the head's
        // list. Deleting along both paths would free it twice.
        head->nodes.append(node);
        previous = node;
    }
    // This node hangs from the last sibling and is not in the head's list, so it can be reached
    // through the link alone. The single delete below has to free 2002 objects: the head, the 2000
    // listed nodes and this one.
    previous->firstChild = new TListDBDObject;
    delete head;
}

// ---- cube reply ----

TEST(CubeReply, AbsentFieldsAreNotWrittenAndAnEmptyNumberListIs) {
    RCubeReplyMsg none;
    EXPECT_TRUE(blockTags(none, 1).empty());
    auto back = recordsBehaviourRoundTrip(none);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getNumbers(), nullptr);
    EXPECT_EQ(back->getFirstList(), nullptr);
    EXPECT_EQ(back->getSecondList(), nullptr);
    EXPECT_EQ(back->getItem(), nullptr);

    RCubeReplyMsg numbers;
    // A list that is held but empty is not the same as no list. It gets its tag and comes back as
    // an empty vector, while the unset one above comes back as null.
    numbers.setNumbers(new RWTValOrderedVector<unsigned int>);
    EXPECT_EQ(blockTags(numbers, 1), (std::vector<short>{0}));
    auto b = recordsBehaviourRoundTrip(numbers);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->getNumbers(), nullptr);
    EXPECT_TRUE(b->getNumbers()->isEmpty());
}

// ---- filter messages ----

RWTPtrOrderedVector<TObject>* listOf(std::initializer_list<uint32_t> values) {
    // The caller gets ownership of the list, and the tests pass it straight on to setList.
    auto* list = new RWTPtrOrderedVector<TObject>;
    for (uint32_t v : values) list->append(new QvUInteger(v));
    return list;
}

// Valid for an index inside the list and for elements that are QvUInteger, as listOf makes them;
// the cast result is used without a check.
uint32_t valueAt(const RWTPtrOrderedVector<TObject>* list, size_t i) {
    return dynamic_cast<const QvUInteger*>((*list)[i])->getVal();
}

TEST(FilterMsg, AppendMovesAListWholeOrAppendsItInOrder) {
    {
        RFilterMsg target, other;
        RWTPtrOrderedVector<TObject>* moved = listOf({1, 2});
        ASSERT_EQ(other.setList(12, moved), 0);
        other.setObject(new QvUInteger(8));
        // The target has no list 12 yet, so it takes over the pointer itself, and the source lets
        // go of it so that the list keeps one owner. The single object is not part of the merge
        // and stays with the source.
        target.appendMsg(&other);
        EXPECT_EQ(target.getList(12), moved);
        EXPECT_EQ(other.getList(12), nullptr);
        EXPECT_NE(other.getObject(), nullptr);
        EXPECT_EQ(target.getObject(), nullptr);
    }
    {
        RFilterMsg target, other;
        ASSERT_EQ(target.setList(12, listOf({0})), 0);
        ASSERT_EQ(other.setList(12, listOf({1, 2})), 0);
        // Both sides hold list 12 this time, so the elements move behind the existing one: {0} and
        // {1, 2} become 0, 1, 2. The source ends up without a list, as in the first case.
        target.appendMsg(&other);
        ASSERT_EQ(target.getList(12)->entries(), 3u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(valueAt(target.getList(12), i), i);
        EXPECT_EQ(other.getList(12), nullptr);
    }
    RFilterMsg target;
    // A null message is accepted and changes nothing.
    target.appendMsg(nullptr);
    EXPECT_EQ(target.getList(0), nullptr);
}

TEST(FilterMsg, EmptyListsRoundTripAndAReadListReplacesTheOldOne) {
    RFilterMsg none;
    EXPECT_TRUE(blockTags(none, 0).empty());
    RFilterMsg three;
    ASSERT_EQ(three.setList(3, new RWTPtrOrderedVector<TObject>), 0);
    auto back = recordsBehaviourRoundTrip(three);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getList(3), nullptr);
    EXPECT_TRUE(back->getList(3)->isEmpty());
    EXPECT_EQ(back->getList(4), nullptr);

    Bytes bytes = writeScripted(CLASSID_RFilterMsg, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // Tag 5 arrives twice, with 10, 11 and then 20, 21, and the second list takes the place of
        // the first. The object under tag 8 behaves alike, so 2 remains. What was replaced has to
        // be freed by the reader.
        for (uint32_t first : {10u, 20u}) {
            QvUInteger a(first), b(first + 1);
            unsigned int h = ar.writeArrayBegin(5, 2);
            ar.writeArrayElement(a);
            ar.writeArrayElement(b);
            ar.writeArrayEnd(h);
        }
        QvUInteger one(1), two(2);
        ar.writeObject(8, one);
        ar.writeObject(8, two);
        ar.writeObjectEnd();
    });
    auto read = readRoot(bytes);
    RFilterMsg* msg = as<RFilterMsg>(read);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->getList(5)->entries(), 2u);
    EXPECT_EQ(valueAt(msg->getList(5), 0), 20u);
    EXPECT_EQ(dynamic_cast<QvUInteger*>(msg->getObject())->getVal(), 2u);
}

TEST(FilterMsg, NodeDependencyListIsWrittenOnlyWhenHeldAndAReadListReplacesTheOldOne) {
    RNodeDepFilterMsg none;
    EXPECT_TRUE(blockTags(none, 0).empty());
    auto noneBack = recordsBehaviourRoundTrip(none);
    ASSERT_NE(noneBack, nullptr);
    EXPECT_EQ(noneBack->getVector(), nullptr);

    RNodeDepFilterMsg empty;
    empty.setVector(new RWTValOrderedVector<int>);
    auto emptyBack = recordsBehaviourRoundTrip(empty);
    ASSERT_NE(emptyBack, nullptr);
    ASSERT_NE(emptyBack->getVector(), nullptr);
    EXPECT_TRUE(emptyBack->getVector()->isEmpty());

    Bytes bytes = writeScripted(CLASSID_RNodeDepFilterMsg, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // The first array holds -10 and -9, the second 20 and 21. Two entries remain, not four,
        // because a later list under tag 0 replaces the one already read.
        for (int first : {-10, 20}) {
            unsigned int h = ar.writeArrayBegin(0, 2);
            ar.writeArrayInt(first);
            ar.writeArrayInt(first + 1);
            ar.writeArrayEnd(h);
        }
        ar.writeObjectEnd();
    });
    auto read = readRoot(bytes);
    RNodeDepFilterMsg* msg = as<RNodeDepFilterMsg>(read);
    ASSERT_NE(msg, nullptr);
    ASSERT_NE(msg->getVector(), nullptr);
    ASSERT_EQ(msg->getVector()->entries(), 2u);
    EXPECT_EQ((*msg->getVector())[0], 20);
    EXPECT_EQ((*msg->getVector())[1], 21);
}

TEST(FilterMsg, NodeDependencyListIsHandedOutOnce) {
    RNodeDepFilterMsg msg;
    auto* list = new RWTValOrderedVector<int>;
    list->append(-3);
    msg.setVector(list);
    RNodeDepFilterMsg copy(msg);
    ASSERT_NE(copy.getVector(), nullptr);
    // Copying the message duplicates the list. A shared pointer would be freed by both messages,
    // and would leave the copy dangling once the original hands its list out below.
    EXPECT_NE(copy.getVector(), list);
    // removeVector passes ownership to the caller and leaves the message without a list, so the
    // second call returns null. The copy still has its own -3 to write.
    std::unique_ptr<RWTValOrderedVector<int>> taken(msg.removeVector());
    EXPECT_EQ(taken.get(), list);
    EXPECT_EQ(msg.removeVector(), nullptr);
    auto back = recordsBehaviourRoundTrip(copy);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ((*back->getVector())[0], -3);
}

}  // namespace
