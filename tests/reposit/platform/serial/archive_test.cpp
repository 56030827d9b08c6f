#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "tests/reposit/platform/serial/serial_test_classes.h"
#include "tests/support/temppath.h"

namespace {

using ArchiveBytes = std::vector<unsigned char>;

ArchiveBytes archiveWriteRoot(const TObject& obj, QvArchContext* ctx = nullptr) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_NE(ar, nullptr);
    ar->setArchContext(ctx);
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ar->getBuffer());
    return ArchiveBytes(p, p + ar->getSize());
}

std::unique_ptr<TObject> archiveReadRoot(const ArchiveBytes& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

template <class T>
std::unique_ptr<T> archiveRoundTrip(const TObject& obj) {
    std::unique_ptr<TObject> back = archiveReadRoot(archiveWriteRoot(obj));
    EXPECT_NE(back, nullptr);
    T* typed = dynamic_cast<T*>(back.get());
    EXPECT_NE(typed, nullptr) << (back ? back->GetRuntimeClass()->m_lpszClassName : "null");
    if (typed) back.release();
    return std::unique_ptr<T>(typed);
}

char* dupCString(const char* s) {
    char* out = new char[std::strlen(s) + 1];
    std::strcpy(out, s);
    return out;
}

}  // namespace

TEST(Archive, EveryFieldKindRoundTrips) {
    TstNode node;
    node.m_id = 0xFFFFFFFFu;
    node.m_leaf.m_int = INT_MIN;
    node.m_leaf.m_uint = 0x80000001u;
    node.m_leaf.m_ushort = 0xFFFF;
    node.m_leaf.m_text = QvUString(u"a\0b\U0001F600", 5);  // embedded zero and a surrogate pair
    node.m_leaf.m_note = u"note";
    node.m_leaf.m_ctext = dupCString("h\xc3\xa9llo");
    auto* child = new TstLeaf;
    child->m_text = u"";
    node.m_children = {child, new TstTop};
    node.m_numbers = {0, 1, 0xFFFFFFFFu};
    node.m_signed = {INT_MIN, -1, INT_MAX};
    node.m_texts = {u"", u"x", QvUString(300, u'\x4e2d')};

    auto back = archiveRoundTrip<TstNode>(node);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_id, 0xFFFFFFFFu);
    EXPECT_EQ(back->m_leaf.m_int, INT_MIN);
    EXPECT_EQ(back->m_leaf.m_uint, 0x80000001u);
    EXPECT_EQ(back->m_leaf.m_ushort, 0xFFFF);
    EXPECT_EQ(back->m_leaf.m_text, node.m_leaf.m_text);
    EXPECT_EQ(back->m_leaf.m_note, QvUString(u"note"));
    ASSERT_NE(back->m_leaf.m_ctext, nullptr);
    EXPECT_STREQ(back->m_leaf.m_ctext, "h\xc3\xa9llo");
    ASSERT_EQ(back->m_children.size(), 2u);
    auto* leaf = dynamic_cast<TstLeaf*>(back->m_children[0]);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->m_text, QvUString(u""));  // written empty, read empty (not the ctor value)
    EXPECT_EQ(leaf->m_ctext, nullptr);        // not written, stays null
    EXPECT_NE(dynamic_cast<TstTop*>(back->m_children[1]), nullptr);
    EXPECT_EQ(back->m_numbers, node.m_numbers);
    EXPECT_EQ(back->m_signed, node.m_signed);
    EXPECT_EQ(back->m_texts, node.m_texts);
    EXPECT_EQ(back->m_peer, nullptr);
}

// Every kind at the archive's own level, without classes; a signed and an unsigned read of one
// 32-bit field give the same bits, a 16-bit field widens.
TEST(Archive, LowLevelFieldsAndSignedness) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(8, 0));  // grows as it goes
    w->writeObjectBegin();
    w->writeInt(1, -5);
    w->writeUInt(2, 0xFFFFFFFFu);
    w->writeUShort(3, 0xFFFE);
    w->writeCString(4, nullptr);
    w->writeCString(5, "");
    w->writeString(6, QvUString(u"z"));
    w->writeObject(7, nullptr);
    w->writeObjectEnd();
    ASSERT_EQ(w->isFailed(), 0);

    QvBufferArchive r(w->getBuffer(), w->getSize());
    EXPECT_EQ(r.isLoading(), 1);
    ASSERT_EQ(r.readObjectBegin(), 0);
    EXPECT_EQ(r.readTag(), 1);
    EXPECT_EQ(r.readUInt(), 0xFFFFFFFBu);
    EXPECT_EQ(r.readTag(), 2);
    EXPECT_EQ(r.readInt(), -1);
    EXPECT_EQ(r.readTag(), 3);
    EXPECT_EQ(r.readUInt(), 0xFFFEu);
    EXPECT_EQ(r.readTag(), 4);
    EXPECT_EQ(r.readCString(), nullptr);
    EXPECT_EQ(r.readTag(), 5);
    std::unique_ptr<char[]> empty(r.readCString());
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");
    EXPECT_EQ(r.readTag(), 6);
    EXPECT_EQ(r.readInt(), 0);  // a text read as a number is skipped, not misread
    EXPECT_EQ(r.readTag(), 7);
    EXPECT_EQ(r.readObject(), nullptr);
    EXPECT_EQ(r.isEndOfObject(), 1);
    EXPECT_EQ(r.readObjectEnd(), 0);
    EXPECT_EQ(r.isFailed(), 0);
}

// Texts are read in steps: lengths on either side of a step, at an even and an odd byte
// position, read into a text that already holds more, come back whole and alone.
TEST(Archive, LongTextsReadWholeAtAnyPosition) {
    for (size_t length : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(70001)}) {
        for (bool odd : {false, true}) {
            QvUString text;
            for (size_t i = 0; i < length; ++i) text.str().push_back(static_cast<QvUChar>(0x41 + i % 7000));
            std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(16, 0));
            w->writeObjectBegin();
            if (odd) w->writeCString(1, "");  // 3 + 4 + 0 bytes: the text starts at an odd position
            w->writeString(2, text);
            w->writeObjectEnd();
            ASSERT_EQ(w->isFailed(), 0);

            QvBufferArchive r(w->getBuffer(), w->getSize());
            ASSERT_EQ(r.readObjectBegin(), 0);
            if (odd) {
                EXPECT_EQ(r.readTag(), 1);
                std::unique_ptr<char[]> skipped(r.readCString());
            }
            EXPECT_EQ(r.readTag(), 2);
            QvUString back(length + 5000, u'x');
            EXPECT_EQ(r.readString(back), 0);
            EXPECT_EQ(back, text) << "length " << length << (odd ? ", odd" : ", even");
            EXPECT_EQ(r.isFailed(), 0);
        }
    }
}

TEST(Archive, UnknownTagsOrderAndMissingFields) {
    struct Case {
        const char* name;
        bool extras, reverse, omitB;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"unknown fields of every kind", true, false, false},
        {"reverse order", false, true, false},
        {"unknown and reversed", true, true, false},
        {"missing text keeps its ctor value", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TstFlex flex;
        flex.m_a = -42;
        flex.m_b = u"bee";
        flex.m_c = 4000000000u;
        flex.m_writeExtras = c.extras;
        flex.m_reverse = c.reverse;
        flex.m_omitB = c.omitB;
        auto back = archiveRoundTrip<TstFlex>(flex);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_a, -42);
        EXPECT_EQ(back->m_b, c.omitB ? QvUString(u"unset") : QvUString(u"bee"));
        EXPECT_EQ(back->m_c, 4000000000u);
    }
}

TEST(Archive, EmptyBlockReadsAsDefaultObject) {
    // Root mark, version, new object of class 60001, then one empty block.
    const ArchiveBytes bytes = {0x52, 0x01, 0x01, 0x61, 0xEA, 0x0A, 0x0B};
    std::unique_ptr<TObject> obj = archiveReadRoot(bytes);
    auto* leaf = dynamic_cast<TstLeaf*>(obj.get());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->m_int, 7);
    EXPECT_EQ(leaf->m_uint, 8u);
    EXPECT_EQ(leaf->m_ushort, 9);
    EXPECT_EQ(leaf->m_text, QvUString(u"ctor"));
}

TEST(Archive, ChainOfThreeLevelsWritesThreeBlocksBaseFirst) {
    TstTop top;
    top.m_base = 1;
    top.m_mid = 2;
    top.m_top = 3;
    const ArchiveBytes bytes = archiveWriteRoot(top);
    // Each level: begin, int field tag 0, its value, end.
    auto block = [](unsigned char v) {
        return ArchiveBytes{0x0A, 0x01, 0x00, 0x00, v, 0x00, 0x00, 0x00, 0x0B};
    };
    ArchiveBytes expected = {0x52, 0x01, 0x01, 0x6C, 0xEA};  // class id 60012
    for (unsigned char v : {1, 2, 3}) {
        ArchiveBytes b = block(v);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(bytes, expected);

    auto back = archiveRoundTrip<TstTop>(top);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_base, 1);
    EXPECT_EQ(back->m_mid, 2);
    EXPECT_EQ(back->m_top, 3);
}

TEST(Archive, ObjectWrittenTwiceReadsBackAsOnePointer) {
    TstNode node;
    auto* shared = new TstLeaf;
    shared->m_int = 11;
    node.m_children.push_back(shared);
    node.m_peer = shared;
    auto back = archiveRoundTrip<TstNode>(node);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->m_children.size(), 1u);
    EXPECT_EQ(back->m_peer, back->m_children[0]);
    EXPECT_EQ(static_cast<TstLeaf*>(back->m_peer)->m_int, 11);
}

TEST(Archive, TwoNodeCycleReadsBackAsCycle) {
    TstNode a;
    a.m_id = 1;
    auto* b = new TstNode;
    b->m_id = 2;
    b->m_peer = &a;
    a.m_children.push_back(b);
    a.m_peer = b;
    auto back = archiveRoundTrip<TstNode>(a);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->m_children.size(), 1u);
    auto* backB = dynamic_cast<TstNode*>(back->m_children[0]);
    ASSERT_NE(backB, nullptr);
    EXPECT_EQ(backB->m_id, 2u);
    EXPECT_EQ(backB->m_peer, back.get());
    EXPECT_EQ(back->m_peer, backB);
}

// An object destroyed while its writer is still writing gives its address up: a new object at
// the same address is written in full, not as a reference to the old one.
TEST(Archive, ReusedAddressOfADestroyedObjectIsNotAReference) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    alignas(TstLeaf) unsigned char storage[sizeof(TstLeaf)];
    w->writeObjectBegin();
    for (int i = 0; i < 2; ++i) {
        auto* leaf = new (storage) TstLeaf;
        leaf->m_int = 100 + i;
        w->writeObject(1, leaf);
        leaf->~TstLeaf();
    }
    w->writeObjectEnd();

    QvBufferArchive r(w->getBuffer(), w->getSize());
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.readTag(), 1);
        std::unique_ptr<TObject> obj(r.readObject());
        auto* leaf = dynamic_cast<TstLeaf*>(obj.get());
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->m_int, 100 + i);
    }
    EXPECT_EQ(r.readObjectEnd(), 0);
}

TEST(Archive, PatchedCountsAndClosedElementReadAsOrdinaryArray) {
    for (unsigned int count : {0u, 3u}) {
        SCOPED_TRACE(count);
        TstReplyPart reply;
        reply.m_word1 = 5;
        reply.m_word2 = 6;
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(2048, 16));
        ASSERT_EQ(w->writeRootObject(&reply), 0);
        for (unsigned int i = 0; i < count; ++i) {
            TstLeaf leaf;
            leaf.m_uint = i;
            w->writeArrayElement(leaf);
        }
        reply.postserialize(*w, count);
        ASSERT_EQ(w->isFailed(), 0);

        // The reader gets the payload behind the 16 reserved bytes, as a socket would deliver it.
        ASSERT_GT(w->getSize(), 16u);
        unsigned int size = w->getSize() - 16;
        char* payload = new char[size];
        std::memcpy(payload, w->getBuffer() + 16, size);
        std::unique_ptr<QvBufferArchive> r(QvBufferArchive::newInstance(payload, size, 0));
        ASSERT_NE(r, nullptr);
        std::unique_ptr<TObject> obj(r->readRootObject());
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->IsInstanceOf(QV_RUNTIME_CLASS(TstReply)), 1);
        auto* back = static_cast<TstReply*>(obj.get());
        EXPECT_EQ(back->m_word1, 5u);
        EXPECT_EQ(back->m_word2, 6u);
        ASSERT_EQ(back->m_objects.size(), 1u);
        ASSERT_EQ(back->m_objects[0]->IsInstanceOf(QV_RUNTIME_CLASS(TstVec)), 1);
        auto* vec = static_cast<TstVec*>(back->m_objects[0]);
        ASSERT_EQ(vec->m_items.size(), count);
        for (unsigned int i = 0; i < count; ++i) EXPECT_EQ(static_cast<TstLeaf*>(vec->m_items[i])->m_uint, i);
    }
}

TEST(Archive, BufferArchiveReservesLeadingBytes) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(2048, 16));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getSize(), 16u);
    TstLeaf leaf;
    ASSERT_EQ(w->writeRootObject(&leaf), 0);
    EXPECT_GT(w->getSize(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(w->getBuffer()[i], 0);
    EXPECT_EQ(static_cast<unsigned char>(w->getBuffer()[16]), QvArchive::kRootMark);

    // A reader may skip the same room.
    char* copy = new char[w->getSize()];
    std::memcpy(copy, w->getBuffer(), w->getSize());
    std::unique_ptr<QvBufferArchive> r(QvBufferArchive::newInstance(copy, w->getSize(), 16));
    ASSERT_NE(r, nullptr);
    std::unique_ptr<TObject> back(r->readRootObject());
    EXPECT_NE(back, nullptr);
    EXPECT_EQ(r->readRootObject(), nullptr);  // nothing further

    EXPECT_EQ(QvBufferArchive::newInstance(nullptr, 10, 0), nullptr);
    EXPECT_EQ(QvBufferArchive::newInstance(new char[4], 4, 5), nullptr);  // freed, not leaked
    EXPECT_EQ(w->writeRootObject(nullptr), -1);
}

// A writer that starts over writes its next root exactly as a new writer would, whatever the
// last root left in its buffer and whatever room it is asked to reserve now.
TEST(Archive, RestartedWriterWritesLikeANewOne) {
    TstLeaf big;
    big.m_text = QvUString(std::u16string(3000, u'b'));
    TstLeaf small;
    small.m_int = 3;
    for (unsigned int reserved : {16u, 0u, 9000u}) {
        SCOPED_TRACE(reserved);
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 16));
        ASSERT_EQ(w->writeRootObject(&big), 0);
        std::memset(w->getBuffer(), 0x5A, 16);
        ASSERT_EQ(w->restart(reserved), 0);
        EXPECT_EQ(w->getSize(), reserved);
        ASSERT_EQ(w->writeRootObject(&small), 0);

        std::unique_ptr<QvBufferArchive> fresh(QvBufferArchive::newInstance(64, reserved));
        ASSERT_EQ(fresh->writeRootObject(&small), 0);
        EXPECT_EQ(std::string(w->getBuffer(), w->getSize()),
                  std::string(fresh->getBuffer(), fresh->getSize()));
    }
    static int reports;
    reports = 0;
    QvAssertHandler old = qvSetAssertHandler([](const char*, int) { ++reports; });
    unsigned char bytes[] = {0x52, 0x01};
    QvBufferArchive r(bytes, sizeof bytes);
    EXPECT_EQ(r.restart(0), -1);
    qvSetAssertHandler(old);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(r.getSize(), sizeof bytes);
}

// However often the buffer has to grow on the way, a writer ends with the same bytes, its reserved
// room still zero, and every root reads back.
TEST(Archive, GrowingTheBufferKeepsEveryByteWritten) {
    std::vector<TstLeaf> leaves(300);
    for (size_t i = 0; i < leaves.size(); ++i) {
        leaves[i].m_int = static_cast<int>(i);
        leaves[i].m_text = QvUString(std::u16string(i * 7 % 1500, static_cast<char16_t>(u'a' + i % 26)));
    }
    std::string expected;
    for (unsigned int initial : {1u << 22, 1u, 17u, 4096u}) {
        SCOPED_TRACE(initial);
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(initial, 24));
        ASSERT_NE(w, nullptr);
        for (const TstLeaf& leaf : leaves) ASSERT_EQ(w->writeRootObject(&leaf), 0);
        const std::string bytes(w->getBuffer(), w->getSize());
        EXPECT_EQ(bytes.find_first_not_of('\0'), 24u);
        if (expected.empty()) expected = bytes;  // written without growing
        EXPECT_EQ(bytes, expected);

        QvBufferArchive r(bytes.data() + 24, bytes.size() - 24);
        for (const TstLeaf& leaf : leaves) {
            std::unique_ptr<TObject> back(r.readRootObject());
            auto* typed = dynamic_cast<TstLeaf*>(back.get());
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->m_int, leaf.m_int);
            EXPECT_EQ(typed->m_text, leaf.m_text);
        }
        EXPECT_EQ(r.readRootObject(), nullptr);
    }
}

TEST(Archive, FileArchiveHoldsSeveralRootsEachWithItsOwnIdentity) {
    std::string path = processTempPath("serial_file_archive.bin");
    TstNode node;
    auto* leaf = new TstLeaf;
    node.m_children.push_back(leaf);
    node.m_peer = leaf;
    {
        std::unique_ptr<QvFileArchive> w(QvFileArchive::newInstance(path.c_str(), QvFileArchive::modeWrite));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isStoring(), 1);
        EXPECT_EQ(w->writeRootObject(&node), 0);
        EXPECT_EQ(w->writeRootObject(&node), 0);  // in full again: identity is per root
        EXPECT_EQ(w->close(), 0);
    }
    std::unique_ptr<QvFileArchive> r(QvFileArchive::newInstance(path.c_str(), QvFileArchive::modeRead));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<TObject> obj(r->readRootObject());
        auto* back = dynamic_cast<TstNode*>(obj.get());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->m_children.size(), 1u);
        EXPECT_EQ(back->m_peer, back->m_children[0]);
    }
    EXPECT_EQ(r->readRootObject(), nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(QvFileArchive::newInstance(path.c_str(), QvFileArchive::modeRead), nullptr);
    EXPECT_EQ(QvFileArchive::newInstance("/nonexistent-dir/x.bin", QvFileArchive::modeWrite), nullptr);
}

TEST(Archive, ContextCarriesRepositoryAndReferenceMode) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    EXPECT_EQ(w->getContext(), nullptr);
    EXPECT_EQ(w->getSerRefObjects(), 1);  // no context: write referenced objects in full
    int token = 0;
    auto* rep = reinterpret_cast<TRepositoryBase*>(&token);
    QvArchContext ctx(rep, 0);
    w->setArchContext(&ctx);
    EXPECT_EQ(w->getContext(), &ctx);
    EXPECT_EQ(w->getContext()->getRepBase(), rep);
    EXPECT_EQ(w->getSerRefObjects(), 0);
    ctx.setSerRefObjects(1);
    EXPECT_EQ(w->getSerRefObjects(), 1);
    EXPECT_EQ(QvArchContext().getSerRefObjects(), 1);
}

TEST(Archive, NestingBeyondTheLimitFailsCleanly) {
    auto chain = [](int depth) {
        auto root = std::make_unique<TstNode>();
        TstNode* at = root.get();
        for (int i = 1; i < depth; ++i) {
            auto* next = new TstNode;
            at->m_children.push_back(next);
            at = next;
        }
        return root;
    };
    // Each node is one object level; its embedded leaf adds one more at the bottom.
    EXPECT_NE(archiveReadRoot(archiveWriteRoot(*chain(QvArchive::kMaxDepth - 1))), nullptr);
    EXPECT_EQ(archiveReadRoot(archiveWriteRoot(*chain(QvArchive::kMaxDepth + 1))), nullptr);
}

TEST(Archive, ReadingAWriterOrWritingAReaderIsReported) {
    static int reports;
    reports = 0;
    QvAssertHandler old = qvSetAssertHandler([](const char*, int) { ++reports; });
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    EXPECT_EQ(w->readRootObject(), nullptr);
    EXPECT_EQ(w->readObjectBegin(), -1);
    unsigned char bytes[] = {0x52, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    QvBufferArchive r(bytes, sizeof bytes);
    TstLeaf leaf;
    EXPECT_EQ(r.writeRootObject(&leaf), -1);
    // Writes on a reader are refused and touch neither the bytes nor anything past them.
    r.writeInt(1, 5);
    r.writeObjectBegin();
    r.writeArrayElement(QvUString(u"x"));
    r.patchArrayCount(7, 9);
    r.writeArrayEnd(7);
    r.closeArrayElement(0);
    EXPECT_EQ(bytes[0], 0x52);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(r.getSize(), sizeof bytes);
    EXPECT_EQ(r.isFailed(), 0);
    qvSetAssertHandler(old);
    EXPECT_GE(reports, 9);
}

// The bytes of a small graph, fixed: archives written by earlier builds must keep reading, and
// both ends of a connection must agree on them.
TEST(Archive, GoldenBytesOfAGraphWithArrayTextAndBackReference) {
    // clang-format off
    const ArchiveBytes golden = {
        0x52, 0x01, 0x01, 0x74, 0xEA,                    // root, version, new, class 60020
        0x0A,                                            // TstNode block
        0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,        // uint32 tag 0 = 1
        0x07, 0x01, 0x00, 0x2A, 0x00, 0x00, 0x00,        // array tag 1, 42 bytes
        0x01, 0x00, 0x00, 0x00,                          // count 1
        0x06, 0x21, 0x00, 0x00, 0x00,                    // object element, 33 bytes
        0x01, 0x61, 0xEA,                                // new, class 60001 (its form at offset 29)
        0x0A,                                            // TstLeaf block
        0x01, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,        // int32 tag 0 = -2
        0x02, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,        // uint32 tag 1 = 8
        0x03, 0x02, 0x00, 0x09, 0x00,                    // uint16 tag 2 = 9
        0x04, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xE9, 0x00,  // text tag 3 = "é"
        0x0B,                                            // end of TstLeaf block
        0x06, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00,        // object tag 2, 5 bytes
        0x02, 0x1D, 0x00, 0x00, 0x00,                    // back-reference to offset 29
        0x06, 0x03, 0x00, 0x27, 0x00, 0x00, 0x00,        // object tag 3 (embedded), 39 bytes
        0x01, 0x61, 0xEA, 0x0A,                          // new, class 60001, block
        0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,        // int32 tag 0 = 7
        0x02, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,        // uint32 tag 1 = 8
        0x03, 0x02, 0x00, 0x03, 0x00,                    // uint16 tag 2 = 3
        0x04, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x63, 0x00, 0x74, 0x00, 0x6F, 0x00, 0x72, 0x00,  // "ctor"
        0x0B, 0x0B,                                      // end of the leaf's and the node's blocks
    };
    // clang-format on
    TstNode node;
    node.m_id = 1;
    auto* leaf = new TstLeaf;
    leaf->m_int = -2;
    leaf->m_text = u"\u00e9";
    node.m_children.push_back(leaf);
    node.m_peer = leaf;
    node.m_leaf.m_ushort = 3;
    EXPECT_EQ(archiveWriteRoot(node), golden);

    std::unique_ptr<TObject> obj = archiveReadRoot(golden);
    auto* back = dynamic_cast<TstNode*>(obj.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->m_children.size(), 1u);
    EXPECT_EQ(back->m_peer, back->m_children[0]);
    EXPECT_EQ(static_cast<TstLeaf*>(back->m_peer)->m_text, QvUString(u"\u00e9"));
    EXPECT_EQ(back->m_leaf.m_ushort, 3);
}

TEST(Archive, EmbeddedObjectReadsInPlaceAndKeepsItsValuesOnNullOrReference) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(64, 0));
    TstLeaf written;
    written.m_int = 41;
    w->writeObjectBegin();
    w->writeObject(1, written);
    w->writeObject(2, written);  // the same object again: a back-reference
    w->writeObject(3, nullptr);
    w->writeObjectEnd();

    QvBufferArchive r(w->getBuffer(), w->getSize());
    TstLeaf first, second, third;
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    EXPECT_EQ(r.readTag(), 1);
    EXPECT_EQ(r.readEmbeddedObject(first), 0);
    EXPECT_EQ(first.m_int, 41);
    EXPECT_EQ(r.readTag(), 2);
    EXPECT_EQ(r.readEmbeddedObject(second), -1);  // a member cannot become another object
    EXPECT_EQ(second.m_int, 7);
    EXPECT_EQ(r.readTag(), 3);
    EXPECT_EQ(r.readEmbeddedObject(third), 0);
    EXPECT_EQ(third.m_int, 7);
    EXPECT_EQ(r.readObjectEnd(), 0);
    EXPECT_EQ(r.isFailed(), 0);
}
