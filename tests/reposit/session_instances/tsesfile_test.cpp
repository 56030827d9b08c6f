// Flat-file descriptions and the session's file references: delimiter texts and their escapes,
// the option bits, ids, copies that keep their ids and own their description, and the archive
// blocks with hostile bytes.

#include "reposit/session_instances/tsesfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

TEST(FileDelimiters, TextsBecomeCodesAndBadEscapesAreRefused) {
    struct Case {
        const char16_t* text;
        int hex;
        int done;
        const char16_t* result;
    };
    const Case cases[] = {
        {u",", 0, 1, u"44,0"},   {u"\\011", 0, 1, u"9,0"}, {u"\\040", 0, 1, u"32,0"},
        {u"\\041", 0, 0, u""},   {u"\\", 0, 1, u"92,0"},   {u";\\011|", 0, 1, u"59,9,124,0"},
        {u"\\0", 0, 0, u""},     {u"2C", 1, 1, u","},      {u"7c09", 1, 1, u"|\t"},
        {u"2C003B", 1, 1, u","},  // the bytes end at a NUL
        {u"2C3", 1, 0, u""},      // odd length
        {u"2G", 1, 0, u""},       // not hex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8() + (c.hex ? " hex" : ""));
        QvUString result;
        EXPECT_EQ(doParseDelimiters(c.text, result, c.hex), c.done);
        EXPECT_EQ(result.toUtf8(), QvUString(c.result).toUtf8());
    }
    QvUString kept(u"1,");
    EXPECT_EQ(doParseDelimiters(u",", kept, 0), 1);
    EXPECT_EQ(kept, QvUString(u"1,44,0")) << "the codes are appended";

    QvUString actual;
    EXPECT_EQ(getActualDelimString(u"\\011|", actual), 1);
    EXPECT_EQ(actual, QvUString(u"\t|"));
    EXPECT_EQ(getActualDelimString(u"a\\041", actual), 0);
    EXPECT_TRUE(actual.isEmpty());

    const std::pair<const char16_t*, int> sequences[] = {
        {u"\\7", -1}, {u"\\07", -1}, {u"\\010", 8}, {u"\\", 92}};
    for (const auto& [text, value] : sequences) {
        int position = 0;
        EXPECT_EQ(getSequenceValue(text, position), value) << QvUString(text).toUtf8();
        EXPECT_EQ(position, 4);
    }
}

TEST(FileDesc, DefaultsMaskFileTypeAndIds) {
    TRepFileDesc d;
    EXPECT_EQ(d.getDelimiters(), QvUString(u"44,0"));
    EXPECT_EQ(d.getDelimiterText(), QvUString(u","));
    EXPECT_EQ(d.getNullChar(), u'*');
    EXPECT_EQ(d.getCodePageId(), 1);
    EXPECT_EQ(d.getPadBytes(), 1u);

    d.setMask(0x12, 1);
    EXPECT_EQ(d.isConsecutiveDelim(), 1);
    EXPECT_EQ(d.isStripTrailingBlanks(), 1);
    d.setMask(0x02, 0);
    EXPECT_EQ(d.getMask(0x12), 1) << "any bit given";
    d.setMask(0x12, 0);
    EXPECT_EQ(d.getMask(0x12), 0);

    d.setFileTypeChecked(2);
    d.setFileTypeChecked(3);
    EXPECT_EQ(d.getFileType(), 2u);

    TRefRepository repository;
    repository.setProjId(17);
    d.setRepository(&repository);
    d.setFileId(5);
    EXPECT_EQ(d.assignIds(nullptr), 0);
    EXPECT_EQ(d.getFileId(), 5u) << "an id once given stays";
    EXPECT_EQ(d.getFolderId(), 17u);
}

std::unique_ptr<TSessFileRef> fileRef(uint32_t instanceId, uint32_t descId) {
    auto ref = std::make_unique<TSessFileRef>();
    ref->setSessWidgInstId(instanceId);
    auto* desc = new TRepFileDesc;
    desc->setFileId(descId);
    desc->setFileType(1);
    desc->setDelimiters(u"59,0");
    desc->setDelimiterText(u";");
    ref->setFileDesc(desc);
    return ref;
}

TEST(FileRef, CopiesKeepTheirIdsAndOwnTheirDescription) {
    auto a = fileRef(3, 10), b = fileRef(3, 11);
    EXPECT_EQ(*a == *b, 0);
    EXPECT_EQ(*a < *b, 0);
    EXPECT_EQ(*b < *a, 0) << "same instance: neither goes first";
    auto c = fileRef(4, 10);
    EXPECT_EQ(*a < *c, 1);

    TSessFileRef target;
    target.setSessWidgInstId(9);
    ASSERT_EQ(target.copyObject(a.get(), 0, nullptr), 1);
    EXPECT_EQ(target.getSessWidgInstId(), 9u) << "the target keeps its own ids";
    ASSERT_NE(target.getFileDesc(), nullptr);
    EXPECT_NE(target.getFileDesc(), a->getFileDesc());
    EXPECT_EQ(target.getFileDesc()->getFileId(), 10u) << "a copied description keeps its id";
    EXPECT_EQ(target.getFileDesc()->getDelimiterText(), QvUString(u";"));

    std::unique_ptr<TRepositObject> copy(a->createDeepCopy(0, nullptr));
    auto* ref = dynamic_cast<TSessFileRef*>(copy.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->getSessWidgInstId(), 3u);
    EXPECT_EQ(ref->getFileDescId(), 10u);
    EXPECT_NE(ref->getFileDesc(), a->getFileDesc());

    RefAssertScope asserts;
    EXPECT_EQ(target.copyObject(&target, 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(FileArchive, BlocksRoundTripAndSurviveHostileBytes) {
    struct Case {
        std::string what;
        std::function<std::unique_ptr<TObject>()> make;
        std::vector<short> tags;
    };
    const std::vector<Case> cases = {
        {"description",
         [] { return std::make_unique<TRepFileDesc>(); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}},
        {"reference without description", [] { return std::make_unique<TSessFileRef>(); }, {1, 2}},
        {"reference with description",
         [] { return std::unique_ptr<TObject>(fileRef(3, 10).release()); },
         {1, 2, 3}},
        {"persistent file information",
         [] {
             auto info = std::make_unique<TSessionPersistentFileInfo>();
             info->m_key1 = 1;
             info->m_key4 = 0x80000004u;
             info->m_name = u"f.dat";
             return std::unique_ptr<TObject>(info.release());
         },
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TObject> object = c.make();
        // The file information has only the plain object's empty part before its block.
        const int level = dynamic_cast<TRepositObject*>(object.get()) != nullptr ? 1 : 0;
        EXPECT_EQ(msgs_test::blockTags(*object, level), c.tags);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*object);
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
    }
    auto ref = fileRef(3, 10);
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*ref));
    auto* read = msgs_test::as<TSessFileRef>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getFileDesc(), nullptr);
    EXPECT_EQ(read->getFileDesc()->getDelimiters(), QvUString(u"59,0"));
}

}  // namespace
