// Reading messages from a peer: fields this reader does not know, fields that are missing, and
// bytes that are truncated, forged or hostile.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "reposit/object/basictypes.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repositmsgs.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/sdkrep.h"
#include "reposit/repository/sdkroot.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::as;
using msgs_test::Bytes;
using msgs_test::emptyBlock;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// One field of every kind the archive knows, under tags no reader of this folder uses.
void unknownFields(QvArchive& ar) {
    // Tags 40 to 46 lie well above those the readers here know, which end at 7. A reader must skip
    // each value by its kind to find the next tag.
    ar.writeInt(40, -1);
    ar.writeUInt(41, 2);
    ar.writeUShort(42, 3);
    ar.writeString(43, u"unknown");
    ar.writeCString(44, "narrow");
    QvUInteger inner(9);
    // A nested object has to be stepped over as a whole, or the tags inside it would be taken for
    // fields of the outer block.
    ar.writeObject(45, inner);
    unsigned int h = ar.writeArrayBegin(46, 2);
    ar.writeArrayUInt(1);
    ar.writeArrayUInt(2);
    ar.writeArrayEnd(h);
}

void listOfTwo(QvArchive& ar, short tag) {
    QvUInteger a(1), b(2);
    // writeArrayBegin returns a handle that writeArrayEnd needs to close the same array. The count
    // passed here must match the elements written in between.
    unsigned int h = ar.writeArrayBegin(tag, 2);
    ar.writeArrayElement(a);
    ar.writeArrayElement(b);
    ar.writeArrayEnd(h);
}

// One case of the table: body writes the bytes under classId, and check looks at the object read
// back from them.
struct TolerantRow {
    const char* name;
    unsigned short classId;
    std::function<void(QvArchive&)> body;
    // Number of misuse reports expected while the row is written and read. It is 0 in all rows,
    // because unknown or missing fields are normal input and not an error.
    size_t assertions;
    // Returns void because the ASSERT macros need it. A failed one leaves only the check, and the
    // loop goes on with the next row.
    std::function<void(const std::unique_ptr<TObject>&)> check;
};

TEST(TolerantReading, UnknownTagsAreSkippedAndMissingTagsKeepConstructorValues) {
    const TolerantRow rows[] = {
        {"identity: tag 4 and unknown kinds skipped", 2010,
         [](QvArchive& ar) {
             // An identity has its fields in the first block, unlike the messages below, which
             // start with a block for the transport level.
             ar.writeObjectBegin();
             ar.writeUInt(1, 21);
             ar.writeUInt(2, 3);
             ar.writeUInt(3, 7);
             // The identity uses tags 1, 2, 3, 5 and 6. The 555 must be dropped and not shift into
             // objectId, which comes from tag 5.
             ar.writeUInt(4, 555);
             unknownFields(ar);
             ar.writeUInt(5, 12);
             ar.writeUInt(6, 4);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RObjectID* id = as<RObjectID>(o);
             ASSERT_NE(id, nullptr);
             EXPECT_EQ(id->objectType, 21u);
             EXPECT_EQ(id->repositId, 3u);
             EXPECT_EQ(id->subjectId, 7u);
             EXPECT_EQ(id->objectId, 12u);
             EXPECT_EQ(id->versionNumber, 4u);
         }},
        {"identity: fields in another order, some missing", 2010,
         [](QvArchive& ar) {
             ar.writeObjectBegin();
             // Tag 6 comes before tag 3, so the reader has to go by tag and not by position. Tags
             // 1 and 5 are absent and leave objectType and objectId at 0.
             ar.writeUInt(6, 4);
             ar.writeUInt(3, 7);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RObjectID* id = as<RObjectID>(o);
             ASSERT_NE(id, nullptr);
             EXPECT_EQ(id->objectType, 0u);
             EXPECT_EQ(id->subjectId, 7u);
             EXPECT_EQ(id->objectId, 0u);
             EXPECT_EQ(id->versionNumber, 4u);
         }},
        {"request: unknown tags of every kind around its words and list", 2002,
         [](QvArchive& ar) {
             // Each class level has its own block, so the transport's comes first and the
             // request's words follow in the second one.
             emptyBlock(ar);
             ar.writeObjectBegin();
             unknownFields(ar);
             ar.writeUInt(4, 44);
             // The list stands between words 4 and 1, which shows that reading goes on correctly
             // after an array.
             listOfTwo(ar, 5);
             ar.writeUInt(1, 11);
             unknownFields(ar);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RRequestMsg* m = as<RRequestMsg>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->word1, 11u);
             EXPECT_EQ(m->word2, 0u);
             EXPECT_EQ(m->word3, 0u);
             EXPECT_EQ(m->word4, 44u);
             ASSERT_EQ(m->numTObjects(), 2u);
             EXPECT_EQ(static_cast<QvUInteger*>(m->getTObject(1))->getVal(), 2u);
         }},
        {"request: a further block of a newer subclass is passed over", 2002,
         [](QvArchive& ar) {
             emptyBlock(ar);
             ar.writeObjectBegin();
             ar.writeUInt(2, 22);
             ar.writeObjectEnd();
             ar.writeObjectBegin();
             // The same tag means something else in another block. If the reader ran on into this
             // one, word1 would become 999 instead of staying 0.
             ar.writeUInt(1, 999);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RRequestMsg* m = as<RRequestMsg>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->word1, 0u);
             EXPECT_EQ(m->word2, 22u);
             EXPECT_EQ(m->numTObjects(), 0u);
         }},
        {"reply: only the last word, no list", 2003,
         [](QvArchive& ar) {
             emptyBlock(ar);
             ar.writeObjectBegin();
             ar.writeUInt(6, 66);
             unknownFields(ar);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RReplyMsg* m = as<RReplyMsg>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->word1, 0u);
             EXPECT_EQ(m->word5, 0u);
             EXPECT_EQ(m->word6, 66u);
             EXPECT_EQ(m->numTObjects(), 0u);
         }},
        {"reply: a word sent as a signed number reads the same bits", 2003,
         [](QvArchive& ar) {
             emptyBlock(ar);
             ar.writeObjectBegin();
             // As 32 bits, -2 is 0xFFFFFFFE, which is what the unsigned word must show.
             ar.writeInt(2, -2);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RReplyMsg* m = as<RReplyMsg>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->word2, 0xFFFFFFFEu);
         }},
        {"error: unknown tags skipped, texts missing", 2008,
         [](QvArchive& ar) {
             emptyBlock(ar);
             ar.writeObjectBegin();
             unknownFields(ar);
             // Tags 1, 2 and 3 are the three numbers. Tag 2 is left out here, so code2 reads as 0
             // while the other two arrive in reverse order.
             ar.writeUInt(3, 33);
             ar.writeUInt(1, 4);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RErrorMsg* m = as<RErrorMsg>(o);
             ASSERT_NE(m, nullptr);
             // code2 starts at 9 so that the 0 below proves get wrote it, while the two texts must
             // keep the caller's value.
             unsigned app = 0, code2 = 9, code3 = 0;
             QvUString t1(u"kept"), t2(u"kept");
             m->get(app, code2, code3, t1, t2);
             EXPECT_EQ(app, 4u);
             EXPECT_EQ(code2, 0u);
             EXPECT_EQ(code3, 33u);
             EXPECT_EQ(t1, QvUString(u"kept"));
             EXPECT_EQ(t2, QvUString(u"kept"));
         }},
        {"transport block holding a field: passed over like an unknown tag, the request still reads", 2002,
         [](QvArchive& ar) {
             ar.writeObjectBegin();
             // Tag 1 in the transport block is not word1. The request must show 11 from its own
             // block and not this 7.
             ar.writeUInt(1, 7);
             ar.writeString(2, u"stray");
             ar.writeObjectEnd();
             ar.writeObjectBegin();
             ar.writeUInt(1, 11);
             listOfTwo(ar, 5);
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RRequestMsg* m = as<RRequestMsg>(o);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->word1, 11u);
             EXPECT_EQ(m->numTObjects(), 2u);
         }},
        {"transport block holding a field: passed over, the error message still reads", 2008,
         [](QvArchive& ar) {
             ar.writeObjectBegin();
             ar.writeInt(9, 1);
             ar.writeObjectEnd();
             ar.writeObjectBegin();
             ar.writeUInt(1, 5);
             ar.writeString(4, u"text");
             ar.writeObjectEnd();
         },
         0,
         [](const std::unique_ptr<TObject>& o) {
             RErrorMsg* m = as<RErrorMsg>(o);
             ASSERT_NE(m, nullptr);
             unsigned app = 0, code2 = 0;
             QvUString t1, t2;
             m->get(app, code2, t1, t2);
             EXPECT_EQ(app, 5u);
             EXPECT_EQ(t1, QvUString(u"text"));
         }},
    };
    for (const TolerantRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new scope for each row, so that a report raised in one row is not counted in the next.
        RefAssertScope asserts;
        Bytes bytes = writeScripted(row.classId, row.body);
        // writeScripted gives no bytes when writing fails. Stopping here keeps a broken script
        // from looking like a reader that refuses its input.
        ASSERT_FALSE(bytes.empty());
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(asserts.count(), row.assertions);
        row.check(back);
    }
}

TEST(TolerantReading, ReadingFromAWritingArchiveIsReportedAndChangesNothing) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    RefAssertScope asserts;
    RReplyMsg reply;
    reply.word3 = 3;
    // The archive was made for writing, so there is nothing to read. The call must report that and
    // return with the fields untouched.
    reply.deserialize(*w, nullptr);
    RObjectID id(1, 2, 3, 4, 5);
    id.deserialize(*w, nullptr);
    // At least one report from each of the two calls. The exact number is left open.
    EXPECT_GE(asserts.count(), 2u);
    EXPECT_EQ(reply.word3, 3u);
    EXPECT_EQ(id.versionNumber, 5u);
}

TEST(TolerantReading, SecondListFieldReplacesTheFirstWithoutLeaking) {
    Bytes bytes = writeScripted(2002, [](QvArchive& ar) {
        emptyBlock(ar);
        ar.writeObjectBegin();
        // These two numbers are read into a list first. When the second field with tag 5 arrives
        // they must be deleted, and the list ends with the single string.
        listOfTwo(ar, 5);
        QvUStringObj s(u"only");
        unsigned int h = ar.writeArrayBegin(5, 1);
        ar.writeArrayElement(s);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> back = readRoot(bytes);
    RRequestMsg* m = as<RRequestMsg>(back);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->numTObjects(), 1u);
    EXPECT_EQ(m->getTObject(0)->IsKindOf(QV_RUNTIME_CLASS(QvUStringObj)), 1);
}

// A request with a few objects of different kinds, the kind of message the tests below damage.
Bytes sampleRequest() {
    RRequestMsg request;
    request.word1 = 1;
    request.word4 = 4;
    // The request owns these elements and deletes them when this function returns. By then
    // writeRoot has already made the bytes.
    request.insertTObject(new QvUInteger(5));
    request.insertTObject(new QvUStringObj(u"a longer text to cut in many places"));
    request.insertTObject(new RObjectID(21, 3, 7, 12, 4));
    auto* error = new RErrorMsg;
    error->set(4, 5, 6, u"one", u"two");
    request.insertTObject(error);
    // A message inside the list with a list of its own, so that damage also strikes at a deeper
    // level, where partly read objects have to be freed from the inside out.
    auto* inner = new RReplyMsg;
    inner->insertTObject(new QvInteger(-3));
    request.insertTObject(inner);
    return writeRoot(request);
}

TEST(HostileInput, EveryTruncationGivesNullWithoutLeaking) {
    Bytes whole = sampleRequest();
    ASSERT_FALSE(whole.empty());
    // The undamaged bytes must read, otherwise the nulls expected below would prove nothing about
    // the cuts.
    ASSERT_NE(readRoot(whole), nullptr);
    RefAssertScope asserts;  // damaged bytes may trip checks on the way; they must not crash
    // Runs from no bytes at all up to one byte short of the whole, so the cuts fall inside tags,
    // lengths, texts and nested blocks alike.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(readRoot(part), nullptr);
    }
}

TEST(HostileInput, EveryFlippedByteReadsOrFailsCleanly) {
    Bytes whole = sampleRequest();
    RefAssertScope asserts;
    for (size_t at = 0; at < whole.size(); ++at) {
        // Three kinds of damage to each byte: the lowest bit, the highest bit, and all bits. A
        // byte of 5 becomes 4, 0x85 and 0xFA.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            // Either outcome is fine; the sanitizers catch a crash or a leak.
            std::unique_ptr<TObject> back = readRoot(damaged);
            // The cast also gives null when the read failed or when the damage turned the root
            // into another class, so the limit is checked only for a request.
            if (RRequestMsg* m = as<RRequestMsg>(back)) {
                // The sample holds five objects, so damage to a single byte must not make the list
                // longer than that.
                EXPECT_LE(m->numTObjects(), 5u);
            }
        }
    }
}

TEST(HostileInput, UnknownClassIdAsRootOrElementGivesNull) {
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(writeScripted(60001, emptyBlock)), nullptr);

    Bytes bytes = writeScripted(2002, [](QvArchive& ar) {
        emptyBlock(ar);
        ar.writeObjectBegin();
        // A valid element ahead of the unknown one has already been built when the read fails, so
        // the refusal must also free it.
        QvUInteger good(1);
        msgs_test::ScriptedObject bad(60001, emptyBlock);
        unsigned int h = ar.writeArrayBegin(5, 2);
        ar.writeArrayElement(good);
        ar.writeArrayElement(bad);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(readRoot(bytes), nullptr);
}

// The wrappers of a live repository and a live object have class ids but no archive form: bytes
// that name them are refused, with no misuse report, whatever their block holds.
TEST(HostileInput, TheWrappersNamedByBytesAreRefusedWithoutAReport) {
    // No block at all, an empty block and a block with a field. The refusal must come from the
    // class id, so what follows it makes no difference.
    const std::function<void(QvArchive&)> bodies[] = {
        [](QvArchive&) {},
        emptyBlock,
        [](QvArchive& ar) {
            ar.writeObjectBegin();
            ar.writeUInt(1, 2);
            ar.writeObjectEnd();
        },
    };
    const unsigned short classIds[] = {CLASSID_SDKRep, CLASSID_SDKRoot};
    for (const unsigned short classId : classIds) {
        for (const auto& body : bodies) {
            RefAssertScope asserts;
            EXPECT_EQ(readRoot(writeScripted(classId, body)), nullptr) << classId;
            // Bytes from a peer are input and not a programming error in this process, so refusing
            // them must not raise a misuse report.
            EXPECT_EQ(asserts.count(), 0u) << classId << "\n" << asserts.sites();
        }
    }
}

TEST(HostileInput, HugeCountIsRefusedWithoutAllocatingForIt) {
    // One element is really written. The claims run from slightly too many to the largest signed
    // value and to the largest unsigned one, which would be -1 if taken as signed.
    for (unsigned int count : {3u, 1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        // The count claims far more elements than the bytes hold.
        Bytes bytes = writeScripted(2003, [count](QvArchive& ar) {
            emptyBlock(ar);
            ar.writeObjectBegin();
            QvUInteger one(1);
            unsigned int h = ar.writeArrayBegin(7, 1);
            ar.writeArrayElement(one);
            // Overwrites the count of 1 that writeArrayBegin stored. The rest of the array stays
            // well formed, so the false count is the only reason to refuse it.
            ar.patchArrayCount(h, count);
            ar.writeArrayEnd(h);
            ar.writeObjectEnd();
        });
        EXPECT_EQ(readRoot(bytes), nullptr);
    }
}

TEST(HostileInput, ListElementThatRefersBackToAnOwnedObjectIsRefused) {
    // An owned list cannot hold the message itself, nor an object owned elsewhere in the message:
    // the writer puts a back-reference there, and owning it would delete it twice.
    {
        RRequestMsg request;
        request.insertTObject(&request);
        Bytes bytes = writeRoot(request);
        // The bytes are complete by now. The list must be emptied before the scope ends, or the
        // request would delete itself from its own destructor.
        request.clearTObjects();
        EXPECT_EQ(readRoot(bytes), nullptr);
    }
    {
        RReplyMsg reply;
        QvUInteger twice(3);
        reply.insertTObject(&twice);
        // The first entry is written in full and the second only refers back to it, so a reader
        // that accepted both would hold one object twice.
        reply.insertTObject(&twice);
        Bytes bytes = writeRoot(reply);
        reply.clearTObjects();
        EXPECT_EQ(readRoot(bytes), nullptr);
    }
    {
        // The object is owned deeper down, by a message inside the list.
        RRequestMsg request;
        RReplyMsg inner;
        QvUInteger shared(4);
        inner.insertTObject(&shared);
        request.insertTObject(&inner);
        // The same object is already in inner's list, which is written first, so this entry
        // becomes the reference back to it.
        request.insertTObject(&shared);
        Bytes bytes = writeRoot(request);
        // Both messages hold pointers to locals, so both lists must be cleared. Clearing only the
        // outer one would leave inner to delete shared.
        inner.clearTObjects();
        request.clearTObjects();
        EXPECT_EQ(readRoot(bytes), nullptr);
    }
}

TEST(HostileInput, ListOfManyElementsReadsInFull) {
    RRequestMsg request;
    for (unsigned i = 0; i < 5000; ++i) request.insertTObject(new QvUInteger(i));
    std::unique_ptr<TObject> back = readRoot(writeRoot(request));
    RRequestMsg* got = as<RRequestMsg>(back);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->numTObjects(), 5000u);
    // The last element keeps its value, which shows that a large honest count is read to the end
    // and in order, unlike the false counts refused above.
    EXPECT_EQ(static_cast<QvUInteger*>(got->getTObject(4999))->getVal(), 4999u);
}

}  // namespace
