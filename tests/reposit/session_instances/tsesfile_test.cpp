// Flat-file descriptions and the session's file references: delimiter texts and their escapes,
// the option bits, ids, copies that keep their ids and own their description, and the archive
// blocks with hostile bytes, and the FLATFILE element a description writes.

#include "reposit/session_instances/tsesfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/xmlimport.h"

namespace {

// In plain mode (hex 0) each character, or each backslash with three octal digits, becomes its
// decimal code and a comma, and a final 0 closes the list: ";\011|" gives 59, 9, 124, so
// "59,9,124,0". In hex mode each pair of digits becomes one character instead, so "7c09" gives a
// bar and a tab. A lone backslash stands for itself, code 92.
TEST(FileDelimiters, TextsBecomeCodesAndBadEscapesAreRefused) {
    struct Case {
        const char16_t* text;
        int hex;
        int done;
        const char16_t* result;
    };
    // The octal rows sit on a boundary: \040 is 4*8 = 32 and is accepted, \041 is 33 and is
    // refused. "\0" is refused because the escape breaks off before its three digits. In "2C003B"
    // the middle pair is a NUL, so the semicolon after it is lost although the call still
    // succeeds.
    const Case cases[] = {
        {u",", 0, 1, u"44,0"},   {u"\\011", 0, 1, u"9,0"}, {u"\\040", 0, 1, u"32,0"},
        {u"\\041", 0, 0, u""},   {u"\\", 0, 1, u"92,0"},   {u";\\011|", 0, 1, u"59,9,124,0"},
        {u"\\0", 0, 0, u""},     {u"2C", 1, 1, u","},      {u"7c09", 1, 1, u"|\t"},
        {u"2C003B", 1, 1, u","},  // the bytes end at a NUL
        {u"2C3", 1, 0, u""},      // odd length
        {u"2G", 1, 0, u""},       // not hex
    };
    // The result is compared for refused texts as well, since a caller must find it empty and not
    // holding the codes parsed before the bad part.
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8() + (c.hex ? " hex" : ""));
        QvUString result;
        EXPECT_EQ(doParseDelimiters(c.text, result, c.hex), c.done);
        EXPECT_EQ(result.toUtf8(), QvUString(c.result).toUtf8());
    }
    // Text already in the result survives: "1," followed by the comma's own list gives "1,44,0". A
    // caller that wants only the new codes therefore has to pass an empty string.
    QvUString kept(u"1,");
    EXPECT_EQ(doParseDelimiters(u",", kept, 0), 1);
    EXPECT_EQ(kept, QvUString(u"1,44,0")) << "the codes are appended";

    // The same escapes are turned into the characters themselves here, not into codes. The second
    // call reuses the string that holds the tab and bar, so its being empty afterwards shows that
    // a refusal clears old content and also drops the valid "a" before the bad escape.
    QvUString actual;
    EXPECT_EQ(getActualDelimString(u"\\011|", actual), 1);
    EXPECT_EQ(actual, QvUString(u"\t|"));
    EXPECT_EQ(getActualDelimString(u"a\\041", actual), 0);
    EXPECT_TRUE(actual.isEmpty());

    // The digits must number three: "\7" and "\07" answer -1 although their value would be
    // readable, while "\010" is 1*8 = 8.
    const std::pair<const char16_t*, int> sequences[] = {
        {u"\\7", -1}, {u"\\07", -1}, {u"\\010", 8}, {u"\\", 92}};
    for (const auto& [text, value] : sequences) {
        int position = 0;
        EXPECT_EQ(getSequenceValue(text, position), value) << QvUString(text).toUtf8();
        // The position moves on by four in every row, the length of a full escape, even for a
        // refused one or for the single backslash. It can therefore lie past the end of the text,
        // and a caller has to compare it with the length before reading on.
        EXPECT_EQ(position, 4);
    }
}

// A new description holds its delimiter in two forms that have to agree: the code list "44,0" and
// the text ",", 44 being the code of a comma. The later archive and XML tests rely on the defaults
// fixed here.
TEST(FileDesc, DefaultsMaskFileTypeAndIds) {
    TRepFileDesc d;
    EXPECT_EQ(d.getDelimiters(), QvUString(u"44,0"));
    EXPECT_EQ(d.getDelimiterText(), QvUString(u","));
    EXPECT_EQ(d.getNullChar(), u'*');
    EXPECT_EQ(d.getCodePageId(), 1);
    EXPECT_EQ(d.getPadBytes(), 1u);

    // 0x12 is 0x10 and 0x02 together, so one call turns on both options. Clearing 0x02 leaves
    // 0x10, and getMask still answers 1 for the pair. A caller that needs both bits set has to ask
    // for each one separately.
    d.setMask(0x12, 1);
    EXPECT_EQ(d.isConsecutiveDelim(), 1);
    EXPECT_EQ(d.isStripTrailingBlanks(), 1);
    d.setMask(0x02, 0);
    EXPECT_EQ(d.getMask(0x12), 1) << "any bit given";
    d.setMask(0x12, 0);
    EXPECT_EQ(d.getMask(0x12), 0);

    // The second call does not take effect: with 2 in place, giving 3 leaves the type at 2 and
    // reports nothing.
    d.setFileType(2);
    d.setFileType(3);
    EXPECT_EQ(d.getFileType(), 2u);

    // The folder id is not set by hand, so 17 can only come from the repository's project id. The
    // repository therefore has to be given before assignIds is called. The file id of 5 shows that
    // assigning fills in the folder without replacing an id already there.
    TRefRepository repository;
    repository.setProjId(17);
    d.setRepository(&repository);
    d.setFileId(5);
    EXPECT_EQ(d.assignIds(nullptr), 0);
    EXPECT_EQ(d.getFileId(), 5u) << "an id once given stays";
    EXPECT_EQ(d.getFolderId(), 17u);
}

// Builds a reference with its own description, which setFileDesc takes over; that is why the
// description is allocated and not held here. Codes and text are set side by side (59 is the
// semicolon), because the archive tests look at the codes and the XML tests at the text.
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

// Code page 2028 is refused only for source type 0 together with format type 0; changing either
// one to a non-zero value from the table makes it valid again. The other pages are tried with
// exactly that strictest pair, so their acceptance does not depend on the source or the format.
TEST(FileDesc, OnlyASingleByteCodePageThatIsNotAsciiBasedFailsAPlainFlatFileSource) {
    const struct {
        int codePage;
        int sourceType;
        int formatType;
        int valid;
    } cases[] = {{2028, 0, 0, 0}, {2028, 1, 0, 1}, {2028, 0, 2, 1}, {4, 0, 0, 1},
                 {1, 0, 0, 1},    {106, 0, 0, 1},  {1200, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + "/" + std::to_string(c.sourceType) + "/" +
                     std::to_string(c.formatType));
        const QvLocale locale(c.codePage);
        // Makes sure the locale really took the requested page. Had it settled on another one, the
        // answer below would be about the wrong page and could pass by accident.
        ASSERT_EQ(locale.getCodePageId(), c.codePage);
        EXPECT_EQ(isCodepageValidForFlatFileSource(&locale, EFlatfileSourceType{c.sourceType},
                                                   EFlatfileFormatType{c.formatType}),
                  c.valid);
    }
    // A null locale is a caller's mistake and not an invalid page: the answer is 0 in both cases,
    // but here one assertion is recorded as well.
    RefAssertScope asserts;
    EXPECT_EQ(isCodepageValidForFlatFileSource(nullptr, EFlatfileSourceType{0}, EFlatfileFormatType{0}), 0);
    EXPECT_EQ(asserts.count(), 1u) << "a locale must be given";
}

// Equality and order look at different things. The references a and b share instance 3 but have
// descriptions 10 and 11, so they are unequal and yet neither sorts before the other. Code that
// treats "neither is less" as "equal" would take them for the same reference.
TEST(FileRef, CopiesKeepTheirIdsAndOwnTheirDescription) {
    auto a = fileRef(3, 10), b = fileRef(3, 11);
    EXPECT_EQ(*a == *b, 0);
    EXPECT_EQ(*a < *b, 0);
    EXPECT_EQ(*b < *a, 0) << "same instance: neither goes first";
    // This one has the same description id as the first and differs in the instance, 4 against 3,
    // so the order found next can only come from the instance id.
    auto c = fileRef(4, 10);
    EXPECT_EQ(*a < *c, 1);

    // copyObject fills an existing reference: it keeps its own instance id, 9 and not 3, but
    // receives a new description with the source's content. The pointers must differ, since each
    // reference owns its description and a shared one would be freed twice.
    TSessFileRef target;
    target.setSessWidgInstId(9);
    ASSERT_EQ(target.copyObject(a.get(), 0, nullptr), 1);
    EXPECT_EQ(target.getSessWidgInstId(), 9u) << "the target keeps its own ids";
    ASSERT_NE(target.getFileDesc(), nullptr);
    EXPECT_NE(target.getFileDesc(), a->getFileDesc());
    EXPECT_EQ(target.getFileDesc()->getFileId(), 10u) << "a copied description keeps its id";
    EXPECT_EQ(target.getFileDesc()->getDelimiterText(), QvUString(u";"));

    // A deep copy makes a new object and, unlike copyObject, takes over the instance id too. The
    // returned object belongs to the caller, so it goes straight into a unique_ptr and ref only
    // looks into it.
    std::unique_ptr<TRepositObject> copy(a->createDeepCopy(0, nullptr));
    auto* ref = dynamic_cast<TSessFileRef*>(copy.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->getSessWidgInstId(), 3u);
    EXPECT_EQ(ref->getFileDescId(), 10u);
    EXPECT_NE(ref->getFileDesc(), a->getFileDesc());

    // Copying a reference onto itself is refused with 0 and one assertion. The scope is opened
    // only now, so the copies made above have no part in the count.
    RefAssertScope asserts;
    EXPECT_EQ(target.copyObject(&target, 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// For each class the tags of its own block are listed in writing order, then the object is
// written, read and written again. Equal bytes prove that reading kept whatever writing puts out,
// without a getter for each field.
TEST(FileArchive, BlocksRoundTripAndSurviveHostileBytes) {
    struct Case {
        std::string what;
        // A factory and not an object, because the cases are copied into the vector from an
        // initializer list and a unique_ptr cannot be copied.
        std::function<std::unique_ptr<TObject>()> make;
        std::vector<short> tags;
    };
    // The description's tags go from 10 to 12, and tag 11 is not written. A reference writes tag 3
    // only when it has a description, so a reader must not count on finding it.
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
             // The top bit is set, making this 2147483652, a value that a signed 32-bit integer
             // cannot hold. The key has to stay unsigned on the way out and back.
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
        // The level says how many blocks to pass before the one whose tags are wanted. A
        // TRepositObject writes a block for its base part first, so its own block is found at
        // level 1.
        EXPECT_EQ(msgs_test::blockTags(*object, level), c.tags);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*object);
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
    }
    // Equal bytes alone do not show what a caller can reach, so the nested description is looked
    // up through the reference that was read. Its delimiters "59,0" differ from the default "44,0"
    // and must have come from the archive.
    auto ref = fileRef(3, 10);
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*ref));
    auto* read = msgs_test::as<TSessFileRef>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getFileDesc(), nullptr);
    EXPECT_EQ(read->getFileDesc()->getDelimiters(), QvUString(u"59,0"));
}

// Every value set here differs from the default of a new description, for example pad bytes 0
// against 1 and code page 4 against 1. A field that was dropped on the way would come back as its
// default and fail its own line below.
TEST(FileArchive, FieldsComeBackAndUnknownTagsAreSkipped) {
    TRepFileDesc out;
    out.setFileId(41);
    out.setFileType(2);
    out.setSkipRows(3);
    out.setNullChar(u'#');
    out.setNumericNullChar(9);
    out.setQuoteKind(2);
    out.setEscapeChar(u'\\');
    out.setCodePageId(4);
    out.setPadBytes(0);
    out.setDelimiters(u"59,9,0");
    out.setDelimiterText(u";\t");
    // Two options go in with one call. The flags are later compared with those of the written
    // object and not with a literal, so the bit values may change without touching this test.
    out.setFlag(TRepFileDesc::kDelimited | TRepFileDesc::kShiftSensitive);
    out.setFolderId(8);
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(out));
    auto* read = msgs_test::as<TRepFileDesc>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFileId(), 41u);
    EXPECT_EQ(read->getFileType(), 2u);
    EXPECT_EQ(read->getSkipRows(), 3u);
    EXPECT_EQ(read->getNullChar(), u'#');
    EXPECT_EQ(read->getNumericNullChar(), 9u);
    EXPECT_EQ(read->getQuoteKind(), 2);
    EXPECT_EQ(read->getEscapeChar(), u'\\');
    EXPECT_EQ(read->getCodePageId(), 4);
    EXPECT_EQ(read->getPadBytes(), 0u);
    EXPECT_EQ(read->getDelimiters(), QvUString(u"59,9,0"));
    EXPECT_EQ(read->getDelimiterText(), QvUString(u";\t"));
    EXPECT_EQ(read->getFlags(), out.getFlags());
    EXPECT_EQ(read->getFolderId(), 8u);

    // A block carrying tag 11 among known ones: the known ones are read, the rest keep defaults.
    const msgs_test::Bytes scripted = msgs_test::writeScripted(510, [](QvArchive& ar) {
        // The throwaway object supplies the base part that has to come before the block. The
        // qualified call is not virtual, so the description's own block is not written here and
        // can be scripted by hand.
        TRepFileDesc base;
        base.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 77);
        // The unknown field stands between two known ones on purpose. The quote kind after it, tag
        // 7, arrives only if the reader steps over the right number of bytes and goes on.
        ar.writeUInt(11, 5);
        ar.writeUShort(7, 1);
        ar.writeObjectEnd();
    });
    // Assigning to back deletes the object read before, so the old read pointer is dead from here
    // until it is fetched again on the next line.
    back = msgs_test::readRoot(scripted);
    read = msgs_test::as<TRepFileDesc>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFileId(), 77u);
    EXPECT_EQ(read->getQuoteKind(), 1);
    EXPECT_EQ(read->getNullChar(), u'*');
    EXPECT_EQ(read->getCodePageId(), 1);
    EXPECT_EQ(read->getPadBytes(), 1u);
    EXPECT_EQ(read->getDelimiters(), QvUString(u"44,0"));
    EXPECT_EQ(read->getDelimiterText(), QvUString(u","));

    // The number is left alone at first and comes back as -1, the value a new object has. That
    // alone would not prove it was read.
    TSessionPersistentFileInfo info;
    info.m_key2 = 6;
    back = msgs_test::readRoot(msgs_test::writeRoot(info));
    auto* infoBack = msgs_test::as<TSessionPersistentFileInfo>(back);
    ASSERT_NE(infoBack, nullptr);
    EXPECT_EQ(infoBack->m_number, -1);
    EXPECT_EQ(infoBack->m_key2, 6u);
    // A second pass with 12 settles it: this value cannot be a default of the newly made object,
    // so the field really travels through the archive.
    info.m_number = 12;
    back = msgs_test::readRoot(msgs_test::writeRoot(info));
    infoBack = msgs_test::as<TSessionPersistentFileInfo>(back);
    ASSERT_NE(infoBack, nullptr);
    EXPECT_EQ(infoBack->m_number, 12);
}

// Each field is written with the kind its table gives: the same bytes as a block written field by
// field through the archive's own calls, so a field of another width would not compare equal.
TEST(FileArchive, EachFieldIsWrittenWithItsKind) {
    TRepFileDesc desc;
    desc.setFileId(41);
    desc.setQuoteKind(2);
    desc.setEscapeChar(u'\\');
    desc.setFlag(TRepFileDesc::kDelimited);
    // The literals are the values set above: 41 under tag 1, 2 under tag 7, the backslash under
    // tag 8 and the flag under tag 14. The other tags repeat the defaults, which shows that fields
    // left at their default are written too and not skipped.
    const msgs_test::Bytes descBytes = msgs_test::writeScripted(510, [](QvArchive& ar) {
        TRepFileDesc base;
        base.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 41);
        ar.writeUInt(2, 0);
        ar.writeUInt(3, 0);
        ar.writeUInt(4, 0);
        // The null character is a 16-bit character in memory but is written as a full unsigned
        // integer, 42 in four bytes, and so is the escape character. The quote kind two lines on
        // is the one field of this block written as an unsigned short.
        ar.writeUInt(5, u'*');
        ar.writeUInt(6, 0);
        ar.writeUShort(7, 2);
        ar.writeUInt(8, u'\\');
        ar.writeUInt(9, 1);
        ar.writeUInt(10, 1);
        ar.writeString(12, QvUString(u"44,0"));
        ar.writeString(13, QvUString(u","));
        ar.writeUInt(14, TRepFileDesc::kDelimited);
        ar.writeUInt(15, 0);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(msgs_test::writeRoot(desc), descBytes);

    TSessFileRef ref;
    // Without a description the block ends after tag 2: tag 3 is left out altogether and no empty
    // object is put in its place.
    const msgs_test::Bytes refBytes = msgs_test::writeScripted(511, [](QvArchive& ar) {
        TSessFileRef base;
        base.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 0);
        ar.writeUInt(2, 0);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(msgs_test::writeRoot(ref), refBytes);

    TSessionPersistentFileInfo info;
    info.m_key3 = 3;
    info.m_name = u"p.dat";
    const msgs_test::Bytes infoBytes = msgs_test::writeScripted(565, [](QvArchive& ar) {
        TSessionPersistentFileInfo base;
        base.TObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 0);
        ar.writeUInt(2, 0);
        ar.writeUInt(3, 3);
        ar.writeUInt(4, 0);
        ar.writeString(5, QvUString(u"p.dat"));
        // The number is the only signed field of this block. Its default of -1 is written like any
        // other value.
        ar.writeInt(6, -1);
        ar.writeObjectEnd();
    });
    EXPECT_EQ(msgs_test::writeRoot(info), infoBytes);
}

// The FLATFILE element's attributes, in writing order, as name=value.
std::vector<std::string> flatFileAttributesOfDesc(const TRepFileDesc& desc, int omitShiftSensitive) {
    ximport::XmlDoc doc(u"SOURCE");
    // The checks in this helper are EXPECT and not ASSERT, because ASSERT returns without a value
    // and cannot be used in a function that returns a vector.
    EXPECT_EQ(desc.exportFlatFileInfo(doc.root, omitShiftSensitive), 0);
    std::vector<std::string> out;
    const TXMLNode file = doc.first();
    EXPECT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{"FLATFILE"});
    // After a failed export there is no element to read. The empty list lets the caller's
    // comparison fail in the ordinary way.
    if (file.isEmpty()) return out;
    for (const std::string& name : ximport::XmlDoc::attrNames(file))
        out.push_back(name + "=" + ximport::XmlDoc::attr(file, QvUString(name.c_str()).c_str()));
    return out;
}

// The equals sign is part of the comparison, so looking for DELIMITERS does not stop at
// DELIMITERS_IN_BINARY. A missing attribute gives "<absent>", which keeps it apart from one that
// is written with an empty value, as ESCAPE_CHARACTER is by default.
std::string flatFileAttributeOfDesc(const std::vector<std::string>& attributes, const std::string& name) {
    for (const std::string& a : attributes)
        if (a.compare(0, name.size() + 1, name + "=") == 0) return a.substr(name.size() + 1);
    return "<absent>";
}

TEST(FlatFileXml, TheDefaultDescriptionWritesEveryAttributeInOrder) {
    // The element carries the name of the code page and not its number. The name for id 1, the
    // default page, is taken from the manager so that it is not repeated here as text.
    const QvCodePageInfo* page = getLocaleManager()->getCodePageInfo(1);
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> expected = {"SKIPROWS=0",
                                               "QUOTE_CHARACTER=NONE",
                                               "DELIMITERS=,",
                                               "NULL_CHARACTER=*",
                                               "ESCAPE_CHARACTER=",
                                               "CODEPAGE=" + page->getName().toUtf8(),
                                               "PADBYTES=1",
                                               "CONSECDELIMITERSASONE=NO",
                                               "STRIPTRAILINGBLANKS=NO",
                                               "KEEPESCAPECHAR=NO",
                                               "REPEATABLE=NO",
                                               "NULLCHARTYPE=ASCII",
                                               "DELIMITED=NO",
                                               "LINESEQUENTIAL=NO",
                                               "SHIFTSENSITIVEDATA=NO"};
    EXPECT_EQ(flatFileAttributesOfDesc(TRepFileDesc(), 0), expected);
    // Omitting shift-sensitive data drops only the last attribute.
    EXPECT_EQ(flatFileAttributesOfDesc(TRepFileDesc(), 1),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
}

TEST(FlatFileXml, EachSettingShowsInItsAttribute) {
    struct Case {
        std::string what;
        std::function<void(TRepFileDesc&)> set;
        int omit;
        std::string name, value, absent;
    };
    // A control character decides the form of the whole delimiter text: a comma with character 31
    // becomes "2C1F", comma included. A tab is the exception and stays plain text. The 4000000000
    // skip rows lie above the largest signed 32-bit number and must not turn negative.
    const std::vector<Case> cases = {
        {"comma and bar", [](TRepFileDesc& d) { d.setDelimiterText(u",|"); }, 0, "DELIMITERS", ",|",
         "DELIMITERS_IN_BINARY"},
        {"tab alone", [](TRepFileDesc& d) { d.setDelimiterText(u"\t"); }, 0, "DELIMITERS", "\t",
         "DELIMITERS_IN_BINARY"},
        {"character 1", [](TRepFileDesc& d) { d.setDelimiterText(u"\x01"); }, 0, "DELIMITERS_IN_BINARY", "01",
         "DELIMITERS"},
        {"character 31 after a comma", [](TRepFileDesc& d) { d.setDelimiterText(u",\x1f"); }, 0,
         "DELIMITERS_IN_BINARY", "2C1F", "DELIMITERS"},
        {"binary null 0",
         [](TRepFileDesc& d) {
             // With the numeric option on, a null value of 0 is a real setting and is written as
             // "0". The case with a null character of 0 and no such option writes an empty
             // attribute instead.
             d.setFlag(TRepFileDesc::kNullCharNumeric);
             d.setNumericNullChar(0);
         },
         0, "NULL_CHARACTER", "0", ""},
        {"binary null type", [](TRepFileDesc& d) { d.setFlag(TRepFileDesc::kNullCharNumeric); }, 0,
         "NULLCHARTYPE", "BINARY", ""},
        {"ascii null 0", [](TRepFileDesc& d) { d.setNullChar(0); }, 0, "NULL_CHARACTER", "", ""},
        {"escape", [](TRepFileDesc& d) { d.setEscapeChar(u'\\'); }, 0, "ESCAPE_CHARACTER", "\\", ""},
        {"double quote", [](TRepFileDesc& d) { d.setQuoteKind(2); }, 0, "QUOTE_CHARACTER", "DOUBLE", ""},
        {"skip rows", [](TRepFileDesc& d) { d.setSkipRows(4000000000u); }, 0, "SKIPROWS", "4000000000", ""},
        {"shift-sensitive", [](TRepFileDesc& d) { d.setShiftSensitive(1); }, 0, "SHIFTSENSITIVEDATA", "YES",
         ""},
        {"shift-sensitive omitted", [](TRepFileDesc& d) { d.setShiftSensitive(1); }, 1, "DELIMITED", "NO",
         "SHIFTSENSITIVEDATA"},
        {"consecutive", [](TRepFileDesc& d) { d.setConsecutiveDelim(1); }, 0, "CONSECDELIMITERSASONE", "YES",
         ""},
        {"strip", [](TRepFileDesc& d) { d.setStripTrailingBlanks(1); }, 0, "STRIPTRAILINGBLANKS", "YES", ""},
        {"keep escape", [](TRepFileDesc& d) { d.setKeepEscapeChar(1); }, 0, "KEEPESCAPECHAR", "YES", ""},
        {"repeatable", [](TRepFileDesc& d) { d.setNullCharRepeated(1); }, 0, "REPEATABLE", "YES", ""},
        {"delimited", [](TRepFileDesc& d) { d.setDelimited(1); }, 0, "DELIMITED", "YES", ""},
        {"line sequential", [](TRepFileDesc& d) { d.setLineSequential(1); }, 0, "LINESEQUENTIAL", "YES", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepFileDesc desc;
        c.set(desc);
        const std::vector<std::string> attributes = flatFileAttributesOfDesc(desc, c.omit);
        EXPECT_EQ(flatFileAttributeOfDesc(attributes, c.name), c.value);
        // The two delimiter attributes exclude each other, one taking the place of the other,
        // which is why the number of attributes below does not change between the cases.
        if (!c.absent.empty()) EXPECT_EQ(flatFileAttributeOfDesc(attributes, c.absent), "<absent>");
        // The same fifteen places in every case, less the omitted one.
        EXPECT_EQ(attributes.size(), c.omit ? 14u : 15u);
    }
}

// The option is turned on in the description and still does not appear, so it is the reference
// that asks for it to be left out. The third argument stays an empty node, because the element is
// added directly under the given parent.
TEST(FlatFileXml, AReferenceWritesItsDescriptionWithoutShiftSensitiveData) {
    auto ref = fileRef(3, 10);
    ref->getFileDesc()->setShiftSensitive(1);
    ximport::XmlDoc doc(u"SESSTRANSFORMATIONINST");
    TXMLNode untouched;
    TRefRepository host;
    TXMLExportContext ctx(&host, nullptr, nullptr, nullptr);
    EXPECT_EQ(ref->exportXMLNode(&doc.root, ctx, &untouched), 0);
    EXPECT_EQ(untouched.isEmpty(), 1);
    ASSERT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{"FLATFILE"});
    EXPECT_EQ(ximport::XmlDoc::attr(doc.first(), u"DELIMITERS"), ";");
    EXPECT_EQ(ximport::XmlDoc::attr(doc.first(), u"SHIFTSENSITIVEDATA"), "<absent>");

    // Without a description the misuse is reported, nothing is written, and the session's
    // export fails rather than go on without its file settings.
    TSessFileRef bare;
    ximport::XmlDoc empty(u"SESSTRANSFORMATIONINST");
    RefAssertScope asserts;
    EXPECT_EQ(bare.exportXMLNode(&empty.root, ctx, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(ximport::XmlDoc::childNames(empty.root), std::vector<std::string>{});
}

// Delimiters that would not come back the same fail the reference's export, so that the session
// instance is not written without its FLATFILE element (skip rows, quote and null characters).
TEST(FlatFileXml, AReferenceWhoseDescriptionCannotBeWrittenFailsTheExport) {
    // Character 2 forces the binary form, and U+0416 cannot be carried in it. The skip rows are a
    // setting that would be lost unnoticed if the export reported success without an element.
    auto ref = fileRef(3, 10);
    ref->getFileDesc()->setDelimiterText(QvUString(u"\x02\u0416"));
    ref->getFileDesc()->setSkipRows(4);
    ximport::XmlDoc doc(u"SESSTRANSFORMATIONINST");
    TRefRepository host;
    TXMLExportContext ctx(&host, nullptr, nullptr, nullptr);
    EXPECT_EQ(ref->exportXMLNode(&doc.root, ctx, nullptr), -1);
    // No child may remain after the failure; a half-written FLATFILE would look like a valid one
    // to the import.
    EXPECT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{});
}

// Delimiters written into a FLATFILE element and read back by the import come back exactly, in
// either code page of the process; what the code page would write so that it reads back otherwise
// is refused, and nothing is written.
TEST(FlatFileXml, DelimitersComeBackExactlyOrAreRefused) {
    struct Case {
        const char* what;
        const char16_t* delimiters;
        int codePage;
        const char* attribute;  // null: refused
    };
    // The binary form depends on the code page. U+00A6 is the one byte A6 in Latin-1 and comes
    // back, but the two bytes C2 A6 in UTF-8, where it is refused. U+0416 has no place in Latin-1
    // and is refused there too. Without a control character the text form is used, and non-ASCII
    // delimiters pass.
    const Case cases[] = {
        {"ascii", u",|", QvLocaleManager::eUTF8, "DELIMITERS"},
        {"control", u"\x01", QvLocaleManager::eUTF8, "DELIMITERS_IN_BINARY"},
        {"control and ascii", u";\x1f,", QvLocaleManager::eUTF8, "DELIMITERS_IN_BINARY"},
        {"non-ascii", u"\u00a6\u00e9", QvLocaleManager::eUTF8, "DELIMITERS"},
        {"control and non-ascii, utf-8", u"\x01\u00a6", QvLocaleManager::eUTF8, nullptr},
        {"control and non-latin, utf-8", u"\x02\u0416", QvLocaleManager::eUTF8, nullptr},
        {"control and non-ascii, latin-1", u"\x01\u00a6", QvLocaleManager::eLatin1, "DELIMITERS_IN_BINARY"},
        {"control and non-latin, latin-1", u"\x02\u0416", QvLocaleManager::eLatin1, nullptr},
    };
    RefAssertScope asserts;
    TRefRepository host;
    zostrstream log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvLocale::setGlobalLocale(c.codePage);
        TRepFileDesc desc;
        desc.setDelimiterText(QvUString(c.delimiters));
        ximport::XmlDoc doc(u"SOURCE");
        const int written = desc.exportFlatFileInfo(doc.root, 0);
        // The global locale is set back right after the export, before any check can leave the
        // test or go on to the next case. The import below therefore runs under UTF-8 whichever
        // page did the writing.
        QvLocale::setGlobalLocale(QvLocaleManager::eUTF8);
        if (c.attribute == nullptr) {
            EXPECT_EQ(written, -1);
            EXPECT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(written, 0);
        ASSERT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{"FLATFILE"});
        EXPECT_NE(ximport::XmlDoc::attr(doc.first(), QvUString(c.attribute).c_str()), "<absent>");
        // The context is given a pointer to this element's attributes, so the element is kept in a
        // variable of its own that lives as long as the context.
        TXMLElement element = ximport::toElement(doc.first());
        TImportContext context(element.getName(), 0, &element.getXMLAttributes(), nullptr, &host, &log,
                               nullptr, nullptr, 0);
        std::unique_ptr<TRepFileDesc> back(context.createFlatFile(0));
        ASSERT_NE(back, nullptr) << log.str().toUtf8();
        EXPECT_EQ(back->getDelimiterText(), desc.getDelimiterText());
    }
    // The refused cases count here as well: delimiters that cannot be written are an ordinary
    // failure answered with -1, not a misuse like exporting a reference that has no description.
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace
