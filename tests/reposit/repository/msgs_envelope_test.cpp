// The message envelope: what each message writes, how it reads back by class id, the object list
// it owns, the error message's accessors and the reply streamed in parts.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/platform/collections/rwbounds.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "reposit/object/basictypes.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using Tags = std::vector<short>;

// Counts its live instances, so that a test sees each element deleted exactly once.
class Counted : public QvUInteger {
  public:
    // Instances on the stack count as well as those made with new, so a local one in a test adds 1
    // until its scope ends.
    explicit Counted(unsigned value = 0) : QvUInteger(value) { ++s_live; }
    ~Counted() override { --s_live; }
    // One counter serves the whole process. The typed list tests that read it set it to 0 first,
    // so that a count left over from an earlier test cannot spoil theirs.
    static inline int s_live = 0;
};

TEST(MessageEnvelope, TransportWritesAnEmptyBlockAndReadsBackAsItsOwnClass) {
    RTransport transport;
    // Level 0 is the first block. It holds no fields, so blockTags reaches the end of the object
    // before it collects a tag.
    EXPECT_EQ(blockTags(transport, 0), Tags{});
    std::unique_ptr<TObject> back = readRoot(writeRoot(transport));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 2001);
}

TEST(MessageEnvelope, RequestWithoutListWritesItsFourWordsOnly) {
    RRequestMsg request;
    request.word1 = 1;
    // All 32 bits set, so a narrowing or a signed conversion on the way to the bytes and back
    // would show.
    request.word2 = 0xFFFFFFFFu;
    request.word3 = 3;
    request.word4 = 4;
    EXPECT_EQ(blockTags(request, 0), Tags{});  // the transport block
    // Level 1 steps over the transport block and reads the request's own. Tag 5, the list, is
    // missing because nothing was ever inserted.
    EXPECT_EQ(blockTags(request, 1), (Tags{1, 2, 3, 4}));

    std::unique_ptr<TObject> back = readRoot(writeRoot(request));
    RRequestMsg* got = as<RRequestMsg>(back);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 2002);
    EXPECT_EQ(got->IsKindOf(QV_RUNTIME_CLASS(RTransport)), 1);
    EXPECT_EQ(got->word1, 1u);
    EXPECT_EQ(got->word2, 0xFFFFFFFFu);
    EXPECT_EQ(got->word3, 3u);
    EXPECT_EQ(got->word4, 4u);
    EXPECT_EQ(got->numTObjects(), 0u);
    // Still no list after the round trip: it writes tags 1 to 4 only again.
    EXPECT_EQ(blockTags(*got, 1), (Tags{1, 2, 3, 4}));
}

TEST(MessageEnvelope, ClearedListIsStillWrittenWithCountZero) {
    RRequestMsg request;
    Counted kept(7);
    // A message deletes what its list holds at destruction, so a stack object may stay in the list
    // only until clearTObjects. Without that call the destructor would delete kept, which was
    // never allocated with new.
    request.insertTObject(&kept);
    request.clearTObjects();  // forgets; the object stays with its holder
    EXPECT_EQ(request.numTObjects(), 0u);
    EXPECT_EQ(Counted::s_live, 1);
    // Tag 5 is written although the count is 0: a list that was used and emptied differs from one
    // that never existed, which leaves the tag out.
    EXPECT_EQ(blockTags(request, 1), (Tags{1, 2, 3, 4, 5}));

    std::unique_ptr<TObject> back = readRoot(writeRoot(request));
    RRequestMsg* got = as<RRequestMsg>(back);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->numTObjects(), 0u);
    // The empty list came back as a list: it is written again.
    EXPECT_EQ(blockTags(*got, 1), (Tags{1, 2, 3, 4, 5}));
}

TEST(MessageEnvelope, RequestAndReplyObjectsComeBackInOrderByClass) {
    RReplyMsg reply;
    reply.word1 = 11;
    reply.word6 = 66;
    reply.insertTObject(new QvUInteger(5));
    reply.insertTObject(new QvUStringObj(u"text"));
    reply.insertTObject(new RObjectID(21, 3, 7, 12, 4));
    // Null is a valid element. It takes a place in the list, so the count read back is 4 and index
    // 3 answers null.
    reply.insertTObject(nullptr);
    // A reply has six words, so its list follows under tag 7, where a request with four words uses
    // tag 5.
    EXPECT_EQ(blockTags(reply, 1), (Tags{1, 2, 3, 4, 5, 6, 7}));

    std::unique_ptr<TObject> back = readRoot(writeRoot(reply));
    RReplyMsg* got = as<RReplyMsg>(back);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 2003);
    EXPECT_EQ(got->word1, 11u);
    EXPECT_EQ(got->word2, 0u);
    EXPECT_EQ(got->word6, 66u);
    ASSERT_EQ(got->numTObjects(), 4u);
    // The class is asserted before each static_cast, because the cast itself checks nothing and a
    // wrong element would be read as the wrong type.
    ASSERT_TRUE(got->getTObject(0)->IsKindOf(QV_RUNTIME_CLASS(QvUInteger)));
    EXPECT_EQ(static_cast<QvUInteger*>(got->getTObject(0))->getVal(), 5u);
    ASSERT_TRUE(got->getTObject(1)->IsKindOf(QV_RUNTIME_CLASS(QvUStringObj)));
    EXPECT_EQ(static_cast<QvUStringObj*>(got->getTObject(1))->getVal(), QvUString(u"text"));
    ASSERT_TRUE(got->getTObject(2)->IsKindOf(QV_RUNTIME_CLASS(RObjectID)));
    EXPECT_EQ(static_cast<RObjectID*>(got->getTObject(2))->versionNumber, 4u);
    EXPECT_EQ(got->getTObject(3), nullptr);
}

// The list operations are the same on request and reply; only the remove operation's name differs.
template <class Msg>
TObject* removeAt(Msg& msg, unsigned index) {
    // The condition depends on Msg, so the branch not taken is never instantiated and each message
    // needs only the one remove name it has.
    if constexpr (requires { msg.removeTObjectAt(index); })
        return msg.removeTObjectAt(index);
    else
        return msg.removeTObject(index);
}

template <class Msg>
class MessageList : public ::testing::Test {};
using ListMessages = ::testing::Types<RRequestMsg, RReplyMsg>;
// Each TYPED_TEST below runs once for the request and once for the reply, with TypeParam naming
// the message class.
TYPED_TEST_SUITE(MessageList, ListMessages);

TYPED_TEST(MessageList, WithoutListEverythingAnswersNothing) {
    TypeParam msg;
    EXPECT_EQ(msg.numTObjects(), 0u);
    EXPECT_EQ(msg.getTObject(0), nullptr);
    // Without a list an index of 5 gives null and does not throw. Once a list exists, an index
    // past the count throws RWBoundsErr instead.
    EXPECT_EQ(removeAt(msg, 5), nullptr);
    msg.clearTObjects();
    EXPECT_EQ(msg.numTObjects(), 0u);
}

TYPED_TEST(MessageList, RemovingTheFirstOfThreeShiftsTheOthersDown) {
    Counted::s_live = 0;
    {
        // The inner scope ends the message's life before the final count is compared.
        TypeParam msg;
        auto* a = new Counted(1);
        auto* b = new Counted(2);
        auto* c = new Counted(3);
        msg.insertTObject(a);
        msg.insertTObject(b);
        msg.insertTObject(c);
        // Removal hands the element to the caller, so a unique_ptr takes it. Of three live objects
        // this pointer deletes one and the message the other two, which brings the count to 0.
        std::unique_ptr<TObject> first(removeAt(msg, 0));
        EXPECT_EQ(first.get(), a);
        // Stops the test here on a wrong count, since getTObject(1) below would throw if fewer
        // than two elements were left.
        ASSERT_EQ(msg.numTObjects(), 2u);
        EXPECT_EQ(msg.getTObject(0), b);
        EXPECT_EQ(msg.getTObject(1), c);
    }
    // The removed element was the caller's; the two left were deleted with the message, once.
    EXPECT_EQ(Counted::s_live, 0);
}

TYPED_TEST(MessageList, IndexAtOrPastTheCountThrowsAndChangesNothing) {
    TypeParam msg;
    msg.insertTObject(new Counted(1));
    msg.insertTObject(new Counted(2));
    // With two elements the valid indexes are 0 and 1, so 2 is the first one refused.
    EXPECT_THROW(msg.getTObject(2), RWBoundsErr);
    EXPECT_THROW(removeAt(msg, 2), RWBoundsErr);
    // The largest unsigned value would be -1 as a signed number, and a signed comparison with the
    // count would let it through.
    EXPECT_THROW(msg.getTObject(0xFFFFFFFFu), RWBoundsErr);
    EXPECT_EQ(msg.numTObjects(), 2u);
}

TYPED_TEST(MessageList, DestructorDeletesEachElementOnce) {
    Counted::s_live = 0;
    {
        TypeParam msg;
        for (unsigned i = 0; i < 100; ++i) msg.insertTObject(new Counted(i));
        // Inserting deletes nothing: all 100 are alive until the message goes out of scope.
        EXPECT_EQ(Counted::s_live, 100);
    }
    EXPECT_EQ(Counted::s_live, 0);
}

TYPED_TEST(MessageList, ClearForgetsWithoutDeletingAndTheListIsUsableAgain) {
    Counted::s_live = 0;
    // Declared outside the inner scope, so the holders outlive the message and remain the owners
    // of their 100 objects.
    std::vector<std::unique_ptr<Counted>> holders;
    {
        TypeParam msg;
        for (unsigned i = 0; i < 100; ++i) {
            holders.push_back(std::make_unique<Counted>(i));
            msg.insertTObject(holders.back().get());
        }
        // Must come before the scope ends, or the message and the holders would both delete the
        // same objects.
        msg.clearTObjects();
        EXPECT_EQ(msg.numTObjects(), 0u);
        // This element belongs to the message again. It raises the live count to 101, and the
        // destructor brings it back to the holders' 100.
        msg.insertTObject(new Counted(7));
        EXPECT_EQ(msg.numTObjects(), 1u);
    }
    EXPECT_EQ(Counted::s_live, 100);
    holders.clear();
    EXPECT_EQ(Counted::s_live, 0);
}

TEST(MessageEnvelope, MessagesThatOwnAListCannotBeCopied) {
    // Checked at compile time. A memberwise copy would leave two messages holding the same element
    // pointers, and both would delete them. The error message has no such list and stays copyable.
    static_assert(!std::is_copy_constructible_v<RRequestMsg> && !std::is_copy_assignable_v<RRequestMsg>);
    static_assert(!std::is_copy_constructible_v<RReplyMsg> && !std::is_copy_assignable_v<RReplyMsg>);
    static_assert(!std::is_copy_constructible_v<RReplyMsgPart>);
    static_assert(std::is_copy_constructible_v<RErrorMsg> && std::is_copy_assignable_v<RErrorMsg>);
}

TEST(ErrorMessage, EmptyTextsAreLeftOutAndReadBackEmpty) {
    RErrorMsg error(12, 34, QvUString());
    // The three numbers are written even when one is 0, as the third is here. Only the texts, tags
    // 4 and 5, depend on being non-empty.
    EXPECT_EQ(blockTags(error, 1), (Tags{1, 2, 3}));

    std::unique_ptr<TObject> back = readRoot(writeRoot(error));
    RErrorMsg* got = as<RErrorMsg>(back);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 2008);
    // code3 starts at 99 so that the 0 expected below can only have come from get.
    unsigned app = 0, code2 = 0, code3 = 99;
    QvUString text1(u"caller 1"), text2(u"caller 2");
    got->get(app, code2, code3, text1, text2);
    EXPECT_EQ(app, 12u);
    EXPECT_EQ(code2, 34u);
    EXPECT_EQ(code3, 0u);
    // Empty texts leave the caller's strings as they were.
    EXPECT_EQ(text1, QvUString(u"caller 1"));
    EXPECT_EQ(text2, QvUString(u"caller 2"));
}

TEST(ErrorMessage, AllFieldsRoundTripAndEachSetAssignsOnlyItsFields) {
    RErrorMsg error;
    error.set(4, 5, 32101, u"first", u"second");
    EXPECT_EQ(blockTags(error, 1), (Tags{1, 2, 3, 4, 5}));

    std::unique_ptr<TObject> back = readRoot(writeRoot(error));
    RErrorMsg* got = as<RErrorMsg>(back);
    ASSERT_NE(got, nullptr);
    unsigned app = 0, code2 = 0, code3 = 0;
    QvUString text1, text2;
    got->get(app, code2, code3, text1, text2);
    EXPECT_EQ(app, 4u);
    EXPECT_EQ(code2, 5u);
    EXPECT_EQ(code3, 32101u);
    EXPECT_EQ(text1, QvUString(u"first"));
    EXPECT_EQ(text2, QvUString(u"second"));

    // The two-number form keeps code3 and both texts; the three-argument form keeps code3 and text2.
    got->set(6, 7);
    got->get(app, code2, code3, text1, text2);
    EXPECT_EQ(app, 6u);
    EXPECT_EQ(code2, 7u);
    EXPECT_EQ(code3, 32101u);
    EXPECT_EQ(text1, QvUString(u"first"));
    got->set(8, 9, u"third");
    QvUString t1, t2;
    got->get(app, code2, t1, t2);
    EXPECT_EQ(app, 8u);
    EXPECT_EQ(t1, QvUString(u"third"));
    EXPECT_EQ(t2, QvUString(u"second"));

    // Taken after the last set, so the copy must show the text from that call and the code3 kept
    // from the first one.
    RErrorMsg copy(*got);
    QvUString c1, c2;
    copy.get(app, code2, code3, c1, c2);
    EXPECT_EQ(code3, 32101u);
    EXPECT_EQ(c1, QvUString(u"third"));
}

TEST(ReplyInParts, ReadsBackAsAnOrdinaryReplyHoldingOneVector) {
    RReplyMsgPart probe;
    EXPECT_EQ(probe.IsKindOf(QV_RUNTIME_CLASS(RReplyMsg)), 1);
    EXPECT_EQ(probe.GetRuntimeClass()->getClassId(), 2003);
    // The registry answers the reply itself for 2003, so a receiver always makes an RReplyMsg.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(2003), QV_RUNTIME_CLASS(RReplyMsg));

    // A count of 0 covers a reply closed with no elements at all, and 3 covers the values 100, 101
    // and 102.
    for (unsigned count : {0u, 3u}) {
        SCOPED_TRACE(count);
        RReplyMsgPart reply;
        reply.word1 = 1;
        reply.word6 = 6;
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(2048, 16));
        // The order is fixed: the root first, then the elements one by one, then postserialize.
        // The elements go straight into the archive and are never inserted into the reply's own
        // list.
        ASSERT_EQ(w->writeRootObject(&reply), 0);
        for (unsigned i = 0; i < count; ++i) {
            QvUInteger element(100 + i);
            w->writeArrayElement(element);
        }
        // The number of elements is handed over only now, so a sender need not know it when it
        // writes the root.
        reply.postserialize(*w, count);
        ASSERT_EQ(w->isFailed(), 0);

        // The archive was made with 16 bytes in front of the root form, and getSize counts them.
        // They are cut off here because readRoot opens its archive with an offset of 0.
        msgs_test::Bytes bytes(w->getBuffer() + 16, w->getBuffer() + w->getSize());
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->IsInstanceOf(QV_RUNTIME_CLASS(RReplyMsg)), 1);
        RReplyMsg* got = as<RReplyMsg>(back);
        EXPECT_EQ(got->word1, 1u);
        EXPECT_EQ(got->word6, 6u);
        // The streamed elements arrive inside one vector, not as list entries: with 3 written, the
        // list has 1 element and the vector has length 3.
        ASSERT_EQ(got->numTObjects(), 1u);
        TObject* first = got->getTObject(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->IsInstanceOf(QV_RUNTIME_CLASS(QvObjVecObj)), 1);
        auto* vec = static_cast<QvObjVecObj*>(first);
        ASSERT_EQ(vec->length(), count);
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_TRUE(vec->at(i)->IsKindOf(QV_RUNTIME_CLASS(QvUInteger)));
            EXPECT_EQ(static_cast<QvUInteger*>(vec->at(i))->getVal(), 100 + i);
        }
        // A vector read from the wire does not own its elements; the receiver frees them.
        vec->clearAndDestroy();
    }
}

}  // namespace
