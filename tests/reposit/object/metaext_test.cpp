/*
 * Checks metadata extensions on their own, in the domains that hold their definitions and in the
 * objects that hold their values, along with vendors. Most tests build an extension with makeExt,
 * then either keep it or hand it to a domain or object, which owns it from then on. The fixture
 * replaces the message texts with short patterns, so a test can tell from the error string which
 * message was chosen and with which arguments. metaextRoundTrip sends an object through an archive
 * and back, to show which state survives. Expected results mostly sit in tables, one row per rule.
 */
#include <gtest/gtest.h>

#include <memory>

#include "reposit/object/objclassids.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refsql.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

// Tests that compare message text, or need the words for true and false, must use this fixture.
// Those declared with plain TEST do not set up any texts.
class MetaExtTest : public ::testing::Test {
  protected:
    // Each pattern starts with its own message number and shows its arguments in order, so "51074
    // 4 3" proves both the message and the values 4 and 3.
    void SetUp() override {
        qvSetMsgText(51071, u"51071:");
        qvSetMsgText(51072, u"51072 %s");
        qvSetMsgText(51073, u"51073 %s %s %s");
        qvSetMsgText(51074, u"51074 %d %d");
        qvSetMsgText(51339, u"51339 %d %d");
        qvSetMsgText(51080, u"51080 %s");
        qvSetMsgText(51081, u"True");
        qvSetMsgText(51082, u"False");
        qvSetMsgText(51307, u"51307 %s");
        qvSetMsgText(51308, u"51308 %s");
        qvSetMsgText(51309, u"51309 %s");
    }
};

// Returns a raw pointer because ownership differs by caller: wrap it in a unique_ptr, or pass it
// to a domain or object that takes it over. The vendor id is fixed at 1. A string value needs a
// maxLength large enough to hold it before validate accepts it.
TRepMMDMetaExt* makeExt(const QvUString& name, uint32_t datatype, uint32_t domain = 1,
                        const QvUString& value = u"", uint32_t maxLength = 0) {
    auto* ext = new TRepMMDMetaExt;
    // Errors are read back through getError, so their display is switched off.
    ext->enableErrorDisplay(0);
    ext->setName(name);
    ext->setVendorId(1);
    ext->setDomainId(domain);
    ext->setDatatype(datatype);
    ext->setValue(value);
    ext->setMaxLength(maxLength);
    return ext;
}

// Returns null when the archive yields an object of another class, so callers must check with
// ASSERT_NE before using the result. The write is checked with EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
template <class T>
std::unique_ptr<T> metaextRoundTrip(const T& object) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    // out is declared first and so destroyed last, which keeps its buffer alive for as long as in
    // exists.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    TObject* read = in.readRootObject();
    auto* back = dynamic_cast<T*>(read);
    // After a failed cast no one else holds the object that was read, so it is freed here;
    // deleting null does nothing.
    if (back == nullptr) delete read;
    return std::unique_ptr<T>(back);
}

}  // namespace

// validate both checks and normalises: it trims the name, trims numbers and lowercases Boolean
// values, and the changed text stays in the extension even when the check fails.
TEST_F(MetaExtTest, ValidateChecksNameThenValueByDatatype) {
    using E = TRepMMDMetaExt;
    struct Case {
        uint32_t datatype;
        uint32_t maxLength;
        QvUString name;
        QvUString value;
        int result;
        uint32_t code;
        QvUString err;
        QvUString kept;  // the value afterwards
    };
    // Numbers must be in plain decimal form within the signed 32-bit range: 007 and -0 are refused
    // for their form, 2147483648 for being one above the maximum, yet +7 passes and keeps its
    // sign. Lengths may reach the maximum: abc fits 3, while abcd fails with 4 against 3. "Yes"
    // fails as a Boolean but is still left behind as "yes".
    const Case cases[] = {
        {E::DT_NUMERIC, 0, u"Cost", u"+7", 0, 0, u"", u"+7"},
        {E::DT_NUMERIC, 0, u"Cost", u" 7 ", 0, 0, u"", u"7"},
        {E::DT_NUMERIC, 0, u"Cost", u"", 0, 0, u"", u""},
        {E::DT_NUMERIC, 0, u"Cost", u"-2147483648", 0, 0, u"", u"-2147483648"},
        {E::DT_NUMERIC, 0, u"Cost", u"007", -1, 10, u"51073 007 -2147483648 2147483647", u"007"},
        {E::DT_NUMERIC, 0, u"Cost", u"-0", -1, 10, u"51073 -0 -2147483648 2147483647", u"-0"},
        {E::DT_NUMERIC, 0, u"Cost", u"2147483648", -1, 10, u"51073 2147483648 -2147483648 2147483647",
         u"2147483648"},
        {E::DT_NUMERIC, 0, u"Cost", u"99999999999999999999", -1, 10,
         u"51073 99999999999999999999 -2147483648 2147483647", u"99999999999999999999"},
        {E::DT_NUMERIC, 0, u"Cost", u"4.2", -1, 10, u"51073 4.2 -2147483648 2147483647", u"4.2"},
        {E::DT_STRING, 0, u"Note", u"", -1, 5, u"51339 0 0", u""},
        {E::DT_STRING, 3, u"Note", u"abc", 0, 0, u"", u"abc"},
        {E::DT_XML, 3, u"Note", u"abcd", -1, 5, u"51074 4 3", u"abcd"},
        {E::DT_BOOLEAN, 0, u"Flag", u"TRUE", 0, 0, u"", u"true"},
        {E::DT_BOOLEAN, 0, u"Flag", u"", 0, 0, u"", u""},
        {E::DT_BOOLEAN, 0, u"Flag", u"Yes", -1, 10, u"51080 yes", u"yes"},
        // The form the library stores and exports, whatever the catalogue's words.
        {E::DT_BOOLEAN, 0, u"Flag", u"1", 0, 0, u"", u"1"},
        {E::DT_BOOLEAN, 0, u"Flag", u"0", 0, 0, u"", u"0"},
        {E::DT_BOOLEAN, 0, u"Flag", u"2", -1, 10, u"51080 2", u"2"},
        {E::DT_NONE, 0, u"Anything", u"whatever", 0, 0, u"", u"whatever"},
        // Blanks inside a name are allowed, a bad character is not, and nothing else is checked then.
        {E::DT_NUMERIC, 0, u"  Unit Cost ", u"1", 0, 0, u"", u"1"},
        {E::DT_NUMERIC, 0, u"Cost%", u"007", -1, 1, u"", u"007"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TRepMMDMetaExt> ext(makeExt(c.name, c.datatype, 1, c.value, c.maxLength));
        // Both outputs start with junk, so a successful validate must overwrite them too and not
        // just leave them alone.
        QvUString err = u"stale";
        uint32_t code = 99;
        EXPECT_EQ(ext->validate(err, code), c.result) << c.value.toUtf8();
        EXPECT_EQ(code, c.code) << c.value.toUtf8();
        // For a bad name only the start of the message is fixed. The prefix is 6 characters long,
        // so a greater length proves that some detail follows it.
        if (c.code == 1)
            EXPECT_TRUE(err.startsWith(u"51071:") && err.length() > 6) << err.toUtf8();
        else
            EXPECT_EQ(err.toUtf8(), c.err.toUtf8());
        EXPECT_EQ(ext->getValue().toUtf8(), c.kept.toUtf8());
    }
    // The table looks only at the value afterwards; this checks that the name itself was trimmed
    // outside while its inner blank stayed.
    std::unique_ptr<TRepMMDMetaExt> padded(makeExt(u"  Unit Cost ", E::DT_NONE));
    QvUString err;
    uint32_t code = 0;
    EXPECT_EQ(0, padded->validate(err, code));
    EXPECT_EQ(padded->getName(), QvUString(u"Unit Cost"));
}

// Each datatype has its own way in and out. Booleans are set by word, stored as 1 or 0 and read as
// TRUE or FALSE through either access code; numbers take only the integer calls and strings only
// the text calls.
TEST_F(MetaExtTest, TypedValueAccess) {
    using E = TRepMMDMetaExt;
    std::unique_ptr<E> flag(makeExt(u"Flag", E::DT_BOOLEAN));
    QvUString out;
    EXPECT_EQ(flag->iSetValue(u"tRuE"), 0);
    EXPECT_EQ(flag->getValue(), QvUString(u"1"));
    EXPECT_EQ(flag->iGetValue(out, E::AC_INTEGER), 0);
    EXPECT_EQ(out, QvUString(u"TRUE"));
    EXPECT_EQ(flag->iSetValue(u"false"), 0);
    EXPECT_EQ(flag->iGetValue(out, E::AC_TEXT), 0);
    EXPECT_EQ(out, QvUString(u"FALSE"));
    // A refused word leaves the stored value alone: it is still the 0 that "false" put there.
    EXPECT_EQ(flag->iSetValue(u"Yes"), -1);
    EXPECT_EQ(flag->getError(), QvUString(u"51309 Yes"));
    EXPECT_EQ(flag->getValue(), QvUString(u"0"));

    std::unique_ptr<E> cost(makeExt(u"Cost", E::DT_NUMERIC));
    EXPECT_EQ(cost->iSetValue(u"12"), -1);
    EXPECT_EQ(cost->getError(), QvUString(u"51307 Cost"));
    EXPECT_EQ(cost->iSetValueInt(-12), 0);
    EXPECT_EQ(cost->getValue(), QvUString(u"-12"));
    EXPECT_EQ(cost->iGetValue(out, E::AC_INTEGER), 0);
    EXPECT_EQ(out, QvUString(u"-12"));
    // The next failure gives the same text as the one above, so the old error is cleared first to
    // prove that the new call sets it.
    cost->clearError();
    EXPECT_EQ(cost->iGetValue(out, E::AC_TEXT), -1);
    EXPECT_EQ(cost->getError(), QvUString(u"51307 Cost"));

    std::unique_ptr<E> note(makeExt(u"Note", E::DT_STRING));
    EXPECT_EQ(note->iSetValue(u"free text"), 0);
    EXPECT_EQ(note->iGetValue(out, E::AC_TEXT), 0);
    EXPECT_EQ(out, QvUString(u"free text"));
    EXPECT_EQ(note->iSetValueInt(3), -1);
    EXPECT_EQ(note->getError(), QvUString(u"51308 Note"));
    EXPECT_EQ(note->iGetValue(out, E::AC_INTEGER), -1);
}

TEST_F(MetaExtTest, DatatypeNamesAndWords) {
    using E = TRepMMDMetaExt;
    const QvUString names[] = {u"None", u"Numeric", u"String", u"Boolean", u"XML"};
    // The codes 0 to 4 double as indexes into names; 5 is the first code past the end.
    for (uint32_t code = 0; code < 5; ++code) EXPECT_EQ(E::getDatatypeName(code), names[code]);
    EXPECT_EQ(E::getDatatypeName(5), QvUString());
    EXPECT_EQ(E::getDatatypeByName(u"numeric"), E::DT_NUMERIC);
    EXPECT_EQ(E::getDatatypeByName(u"Xml"), E::DT_XML);
    EXPECT_EQ(E::getDatatypeByName(u"NONE"), E::DT_NONE);
    // An unknown name gives the same result as "None", so a caller cannot tell the two apart by
    // the return value.
    EXPECT_EQ(E::getDatatypeByName(u"Integer"), E::DT_NONE);
}

// Equality covers object type, database type, domain and name. The datatype is not part of it:
// base is a string and each of the others is numeric.
TEST_F(MetaExtTest, IdentityUsesWildcardsAndIgnoresCase) {
    struct Case {
        uint32_t objectType;
        int32_t dbType;
        uint32_t domain;
        QvUString name;
        int equal;
    };
    // Object type 0 and database type -1 match any value, as rows two and three show against
    // base's 1 and 5. A domain id has to be the same, and a name must match as a whole, so
    // "owners" differs.
    const Case cases[] = {
        {1, 5, 7, u"OWNER", 1}, {0, 5, 7, u"owner", 1}, {1, -1, 7, u"owner", 1}, {2, 5, 7, u"owner", 0},
        {1, 6, 7, u"owner", 0}, {1, 5, 8, u"owner", 0}, {1, 5, 7, u"owners", 0},
    };
    std::unique_ptr<TRepMMDMetaExt> base(makeExt(u"Owner", TRepMMDMetaExt::DT_STRING, 7));
    base->setMxObjectType(1);
    base->setDbType(5);
    for (const Case& c : cases) {
        std::unique_ptr<TRepMMDMetaExt> other(makeExt(c.name, TRepMMDMetaExt::DT_NUMERIC, c.domain));
        other->setMxObjectType(c.objectType);
        other->setDbType(c.dbType);
        EXPECT_EQ(*base == *other, c.equal) << c.name.toUtf8();
        // Compared both ways round, since the wildcard may stand on either side.
        EXPECT_EQ(*other == *base, c.equal) << c.name.toUtf8();
    }
    TRepMMDVendor vendor;
    EXPECT_EQ(base->operator==(vendor), 0);
    std::unique_ptr<TRepMMDMetaExt> b(makeExt(u"zeta", 0));
    // "Owner" sorts before "zeta" even though its domain id 7 is greater than 1.
    EXPECT_EQ(*base < *b, 1);
    EXPECT_EQ(*b < *base, 0);
}

// setReusable copies the object type, database type, template id and flags from the definition
// into the value, then compares the value with the definition's default to set the changed mark.
TEST_F(MetaExtTest, ReusabilityFollowsTheDefinition) {
    using E = TRepMMDMetaExt;
    std::unique_ptr<E> def(makeExt(u"Owner", E::DT_STRING, 7, u"nobody", 20));
    def->setMxObjectType(2);
    def->setDbType(3);
    def->setTemplateId(4);
    def->setFlags(E::FL_SHARE_READ | E::FL_CLIENT_VISIBLE);
    std::unique_ptr<E> value(makeExt(u"Owner", E::DT_STRING, 7, u"NOBODY"));
    EXPECT_EQ(value->setReusable(def.get(), 2), 0);
    EXPECT_EQ(value->getMxObjectType(), 2u);
    EXPECT_EQ(value->getDbType(), 3);
    EXPECT_EQ(value->getTemplateId(), 4u);
    EXPECT_EQ(value->getFlags(), 5u);
    EXPECT_EQ(value->getReuseMode(), 2);
    EXPECT_EQ(value->getIsReusable(), 1u);
    EXPECT_EQ(value->getValueChanged(), 0);  // same as the default, ignoring case
    value->setValue(u"alice");
    // Called again after setValue so that the new text is compared with the default: "alice" is
    // not "nobody", which gives 1.
    value->setReusable(def.get(), 1);
    EXPECT_EQ(value->getValueChanged(), 1);

    // Without a definition, mode 0 resets the reuse state: the flags go to 12 instead of keeping
    // the 5 taken from def.
    value->setReusable(nullptr, 0);
    EXPECT_EQ(value->getReuseMode(), 0);
    EXPECT_EQ(value->getIsReusable(), 0u);
    EXPECT_EQ(value->getValueChanged(), 0);
    EXPECT_EQ(value->getFlags(), 12u);

    // A reuse mode other than 0 needs a definition. The call still returns 0, so only the recorded
    // assert and the unchanged mode show that it was refused.
    AssertRecorder asserts;
    EXPECT_EQ(value->setReusable(nullptr, 1), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(value->getReuseMode(), 0);
}

TEST_F(MetaExtTest, ArchiveKeepsEveryFieldAndCopyKeepsRepository) {
    using E = TRepMMDMetaExt;
    std::unique_ptr<E> ext(makeExt(u"Owner", E::DT_STRING, 200001, u"alice", 30));
    ext->setVendorId(9);
    ext->setMxObjectType(2);
    ext->setDbType(-1);
    ext->setTemplateId(6);
    ext->setDescription(u"who owns it");
    std::unique_ptr<E> def(makeExt(u"Owner", E::DT_STRING, 200001, u"nobody", 30));
    def->setMxObjectType(2);
    // setReusable overwrites these fields in ext, so def must carry the same object type and
    // template id for the values set above to last until the archive is written.
    def->setTemplateId(6);
    // ext gets its flags only through def, so reading back 13 shows that copied flags are archived
    // as well.
    def->setFlags(13);
    ext->setReusable(def.get(), 3);
    std::unique_ptr<E> back = metaextRoundTrip(*ext);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), ext->getName());
    EXPECT_EQ(back->getVendorId(), 9u);
    EXPECT_EQ(back->getDomainId(), 200001u);
    EXPECT_EQ(back->getDatatype(), E::DT_STRING);
    EXPECT_EQ(back->getMaxLength(), 30u);
    EXPECT_EQ(back->getMxObjectType(), 2u);
    EXPECT_EQ(back->getDbType(), -1);
    EXPECT_EQ(back->getTemplateId(), 6u);
    EXPECT_EQ(back->getDescription(), QvUString(u"who owns it"));
    EXPECT_EQ(back->getValue(), QvUString(u"alice"));
    EXPECT_EQ(back->getFlags(), 13u);
    EXPECT_EQ(back->getReuseMode(), 3);
    EXPECT_EQ(back->getValueChanged(), 1);
    EXPECT_EQ(back->getIsReusable(), 1u);
    EXPECT_EQ(back->getCurObjVersion(), 1u);

    E copy;
    copy.bitwiseCopy(ext.get());
    EXPECT_EQ(copy == *ext, 1);
    // Equality does not look at the description, so it is checked separately.
    EXPECT_EQ(copy.getDescription(), ext->getDescription());
    // Created after the valid copy, so it counts just the two misuses: copying an object onto
    // itself and copying from another class.
    AssertRecorder asserts;
    copy.bitwiseCopy(&copy);
    TRepMMDVendor vendor;
    copy.bitwiseCopy(&vendor);
    EXPECT_EQ(asserts.count(), 2u);
}

// ---- vendors and domains ----

TEST(MMDVendor, IdentityAndLastSavedQuery) {
    TRepMMDVendor vendor;
    vendor.setVendorId(7);
    vendor.setName(u"Maker");
    EXPECT_EQ(vendor.getObjectType(), 81u);
    EXPECT_EQ(vendor.getObjectId(), 7u);
    EXPECT_EQ(vendor.getDispName(), QvUString(u"Maker"));
    // The subject id ends up as the DOMAIN_ID in the query, here 3. The object id equals the
    // vendor's own id, 7.
    RObjectID id;
    id.objectId = 7;
    id.subjectId = 3;
    QvUString query;
    EXPECT_EQ(vendor.getLastSavedQuery(query, id, 0), 0);
    // The query is run as well as compared, so a change to its text must still be valid SQL; the
    // comparison is exact down to the double blanks and the trailing one.
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query.toUtf8(),
              "SELECT LAST_SAVED  FROM  OPB_MMD_DOMAIN WHERE VENDOR_ID = 7 AND DOMAIN_ID = 3 ");

    std::unique_ptr<TRepMMDVendor> back = metaextRoundTrip(vendor);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == vendor, 1);
    EXPECT_EQ(back->getName(), QvUString(u"Maker"));
    TRepMMDVendor other;
    other.setVendorId(8);
    EXPECT_EQ(vendor < other, 1);
    EXPECT_EQ(other < vendor, 0);
}

TEST_F(MetaExtTest, DomainDefinitionLookups) {
    using E = TRepMMDMetaExt;
    TRepMMDMxtnDomain domain;
    // Passes the new definition to domain and returns the pointer only for comparing. Use it just
    // for definitions that are not equal to a live one, since an equal one would be turned away
    // and left without an owner.
    auto addDef = [&](const QvUString& name, uint32_t type, int32_t db, uint32_t templ) {
        E* def = makeExt(name, E::DT_STRING, 5, u"", 10);
        def->setMxObjectType(type);
        def->setDbType(db);
        def->setTemplateId(templ);
        domain.insertMetaExtDef(def);
        return def;
    };
    E* forAll = addDef(u"AllTypes", 0, -1, 3);
    E* forTemplate = addDef(u"Custom", 97, -1, 4);
    E* forSources = addDef(u"Src", 1, 5, 0);

    struct Case {
        uint32_t type;
        int32_t db;
        uint32_t templ;
        std::vector<E*> expected;
    };
    // AllTypes has object type 0 and appears in every row, even though its template id 3 is never
    // asked for. Custom drops out when template 9 is requested instead of 4, and Src when the
    // database type is 6 instead of 5. Asking for type 0 lists all three in the order they were
    // inserted.
    const Case cases[] = {
        {97, -1, 4, {forAll, forTemplate}},
        {97, -1, 9, {forAll}},
        {1, 5, 0, {forAll, forSources}},
        {1, 6, 0, {forAll}},
        {0, -1, 0, {forAll, forTemplate, forSources}},
    };
    for (const Case& c : cases) {
        RWTValOrderedVector<E*> out;
        EXPECT_EQ(domain.getMetaExtDefList(out, c.type, c.db, c.templ), 0);
        // Stops the test when the counts differ, because the loop below indexes both lists.
        ASSERT_EQ(out.entries(), c.expected.size()) << c.type << " " << c.db << " " << c.templ;
        for (size_t i = 0; i < out.entries(); ++i) EXPECT_EQ(out[i], c.expected[i]);
    }

    E* found = nullptr;
    // The name is matched without regard to case, and -1 in the request matches Src's database
    // type 5. Object type 2 does not match Src's 1.
    EXPECT_EQ(domain.getMetaExtDef(u"src", 1, found, -1), 0);
    EXPECT_EQ(found, forSources);
    found = nullptr;
    EXPECT_EQ(domain.getMetaExtDef(u"src", 2, found, 5), -1);
    EXPECT_EQ(domain.getMetaExtDef(u"", 1, found, 5), -1);

    // An equal definition is not inserted; the caller keeps it.
    std::unique_ptr<E> twin(makeExt(u"SRC", E::DT_NUMERIC, 5));
    twin->setMxObjectType(1);
    // The -1 matches Src's 5, and neither the case of the name nor the datatype counts, so twin
    // equals Src. The count stays at 3 and the unique_ptr frees twin.
    twin->setDbType(-1);
    domain.insertMetaExtDef(twin.get());
    EXPECT_EQ(domain.getDefs()->entries(), 3u);

    // Deletion needs the exact types and only marks the definition.
    EXPECT_EQ(domain.deleteMetaExtDef(u"AllTypes", 0, 5), -1);
    EXPECT_EQ(domain.deleteMetaExtDef(u"alltypes", 0, -1), 0);
    // The pointer is still valid because the entry stays in the domain. Lists made by
    // getMetaExtDefList leave it out, which is why 2 of the 3 come back below.
    EXPECT_TRUE(forAll->isDeleted());
    EXPECT_TRUE(domain.isModified());
    EXPECT_EQ(domain.getDefs()->entries(), 3u);
    RWTValOrderedVector<E*> out;
    domain.getMetaExtDefList(out, 0, -1, 0);
    EXPECT_EQ(out.entries(), 2u);
    // Beside a deleted one, an equal definition is appended.
    E* again = addDef(u"AllTypes", 0, -1, 0);
    EXPECT_EQ(domain.getDefs()->entries(), 4u);
    EXPECT_EQ((*domain.getDefs())[3], again);

    std::unique_ptr<TRepMMDMxtnDomain> back = metaextRoundTrip(domain);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getDefs(), nullptr);
    // The definition marked as deleted is archived too, so positions stay the same and Custom is
    // still at index 1.
    ASSERT_EQ(back->getDefs()->entries(), 4u);
    EXPECT_EQ((*back->getDefs())[1]->getName(), QvUString(u"Custom"));
    EXPECT_EQ((*back->getDefs())[1]->getTemplateId(), 4u);

    // A copy owns definitions of its own.
    TRepMMDMxtnDomain copy(domain);
    ASSERT_NE(copy.getDefs(), nullptr);
    // If the pointers were shared, both domains would free the same definitions when destroyed.
    EXPECT_NE((*copy.getDefs())[0], (*domain.getDefs())[0]);
}

TEST(MMDDomain, NumbersAndFlagWords) {
    TRepMMDMxtnDomain domain;
    struct Case {
        uint32_t id;
        int sdk;
    };
    // Plugin ids start just above 200000. The largest value also counts, so the id has to be
    // compared as unsigned; as a signed number it would be -1.
    for (const Case& c : {Case{200000, 0}, Case{200001, 1}, Case{0xFFFFFFFFu, 1}, Case{1, 0}}) {
        domain.setDomainId(c.id);
        EXPECT_EQ(domain.isSDKPlugin(), c.sdk) << c.id;
    }
    domain.setVendorId(1);
    domain.setDomainId(1);
    EXPECT_EQ(domain.isUDMDomain(), 1);
    domain.setVendorId(2);
    EXPECT_EQ(domain.isUDMDomain(), 0);

    struct Access {
        uint32_t flags;
        int editable;
        int full;
    };
    // Bit 1 blocks both rights, as 3 and 5 show. Without it, bit 2 gives editing and full access,
    // bit 4 gives full access alone, and 0 gives neither.
    for (const Access& a :
         {Access{4, 0, 1}, Access{5, 0, 0}, Access{2, 1, 1}, Access{3, 0, 0}, Access{0, 0, 0}}) {
        TRepMMDMxtnDomain d;
        d.setFlags(a.flags);
        EXPECT_EQ(d.isClientEditable(), a.editable) << a.flags;
        EXPECT_EQ(d.hasFullAccess(), a.full) << a.flags;
    }
}

TEST(MMDDomain, KeyIsStoredSaltedAndGuardsFullAccess) {
    TRepMMDMxtnDomain domain;
    // Flags of 5 give no full access by themselves, so any access seen below comes from the key.
    domain.setFlags(5);
    // A domain without a key grants nothing, whatever is offered.
    EXPECT_EQ(domain.fullAccessOn(u""), 0);
    EXPECT_EQ(domain.hasFullAccess(), 0);

    // The first argument is the new key and the second the current one; a wrong current key is
    // refused with -1.
    EXPECT_EQ(domain.resetDomainKey(u"s3cret", u"wrong"), -1);
    EXPECT_EQ(domain.resetDomainKey(u"s3cret", u""), 0);
    const QvUString stored = domain.getDomainKey();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.find(u"s3cret"), QvUString::npos);
    EXPECT_LT(stored.length(), TRepMMDMxtnDomain::kMaxKeyLength);
    // A fresh salt each time: the same key stores differently.
    EXPECT_NE(TRepMMDMxtnDomain::encodeKey(u"s3cret"), TRepMMDMxtnDomain::encodeKey(u"s3cret"));

    // Unlike extension names, keys are case-sensitive.
    EXPECT_EQ(domain.fullAccessOn(u"S3CRET"), 0);
    EXPECT_EQ(domain.hasFullAccess(), 0);
    EXPECT_EQ(domain.fullAccessOn(u"s3cret"), 1);
    EXPECT_EQ(domain.hasFullAccess(), 1);
    // The current key as the new one changes nothing, full access included.
    EXPECT_EQ(domain.resetDomainKey(u"s3cret", u"whatever"), 0);
    EXPECT_EQ(domain.getDomainKey(), stored);
    EXPECT_EQ(domain.hasFullAccess(), 1);
    // Turning access off needs the key as well, and a wrong one leaves it on. These calls return 1
    // on success, while resetDomainKey returns 0.
    EXPECT_EQ(domain.fullAccessOff(u"nope"), 0);
    EXPECT_EQ(domain.hasFullAccess(), 1);
    EXPECT_EQ(domain.fullAccessOff(u"s3cret"), 1);
    EXPECT_EQ(domain.hasFullAccess(), 0);

    // A key too long for the stored column is refused, never stored empty.
    EXPECT_EQ(domain.resetDomainKey(QvUString(79, u'k'), u"s3cret"), -1);
    EXPECT_EQ(domain.getDomainKey(), stored);
    EXPECT_EQ(domain.resetDomainKey(QvUString(78, u'k'), u"s3cret"), 0);
    EXPECT_EQ(domain.fullAccessOn(QvUString(78, u'k')), 1);
    EXPECT_EQ(domain.fullAccessOn(u"s3cret"), 0);

    // Full access is not archived; the key is, in its stored form.
    std::unique_ptr<TRepMMDMxtnDomain> back = metaextRoundTrip(domain);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->hasFullAccess(), 0);
    EXPECT_EQ(back->getDomainKey(), domain.getDomainKey());
    // The stored form read from the archive is enough to check the plain key, and access has to be
    // turned on again after reading.
    EXPECT_EQ(back->fullAccessOn(QvUString(78, u'k')), 1);

    // A stored key that is not of our form matches nothing, not even itself.
    domain.setDomainKey(u"plain");
    EXPECT_EQ(domain.fullAccessOn(u"plain"), 0);
}

// ---- extensible objects ----

TEST_F(MetaExtTest, UniqueNamesRestartOnEverySubstringHit) {
    struct Case {
        std::vector<QvUString> present;
        QvUString name;
        QvUString expected;
    };
    // Any live name that contains the candidate counts as a hit, so "BA" blocks "A". After a hit
    // the next number is tried from the start of the list. With A_2, A_1, A the candidates run A,
    // A_1, A_2, A_3; a single pass would end at A_2, having already gone by the entry of that
    // name.
    const Case cases[] = {
        {{u"BA"}, u"A", u"A_1"},
        {{u"A", u"A_1", u"A_2"}, u"A", u"A_3"},
        {{u"Owner_Cost"}, u"Owner", u"Owner_1"},
        {{u"owner"}, u"Owner", u"Owner"},  // the search is case-sensitive
        {{u"A_2", u"A_1", u"A"}, u"A", u"A_3"},
    };
    for (const Case& c : cases) {
        TExtensibleObject object;
        for (const QvUString& n : c.present) object.addMetaExtVal(makeExt(n, TRepMMDMetaExt::DT_STRING));
        EXPECT_EQ(object.makeExtensionNameUnique(c.name).toUtf8(), c.expected.toUtf8());
    }
    TExtensibleObject empty;
    EXPECT_EQ(empty.makeExtensionNameUnique(u"A"), QvUString(u"A"));

    // A deleted entry does not collide.
    TExtensibleObject withDeleted;
    TRepMMDMetaExt* gone = makeExt(u"A", TRepMMDMetaExt::DT_STRING);
    // The entry stays in the object and is only marked.
    gone->setDeleted(1);
    withDeleted.addMetaExtVal(gone);
    EXPECT_EQ(withDeleted.makeExtensionNameUnique(u"A"), QvUString(u"A"));
}

TEST_F(MetaExtTest, ValuesFoundValidatedAndDeleted) {
    using E = TRepMMDMetaExt;
    TExtensibleObject object;
    // The first two are equal because case is ignored within a domain; the third has the same name
    // but belongs to domain 2.
    E* owner = makeExt(u"Owner", E::DT_STRING, 1, u"x", 10);
    E* ownerCase = makeExt(u"OWNER", E::DT_STRING, 1, u"y", 10);
    E* otherDomain = makeExt(u"Owner", E::DT_STRING, 2, u"z", 10);
    for (E* v : {owner, ownerCase, otherDomain}) object.addMetaExtVal(v);

    QvUString reason;
    // The value being checked is itself in the object, so it must not count as its own duplicate.
    // owner fails because of ownerCase, while otherDomain passes.
    EXPECT_EQ(object.validateMetaExtVal(owner, reason), -1);
    EXPECT_EQ(reason, QvUString(u"51072 Owner"));
    reason.clear();
    EXPECT_EQ(object.validateMetaExtVal(otherDomain, reason), 0);
    EXPECT_TRUE(reason.isEmpty());
    // The value's own check comes first.
    owner->setValue(QvUString(11, u'x'));
    EXPECT_EQ(object.validateMetaExtVal(owner, reason), -1);
    EXPECT_EQ(reason, QvUString(u"51074 11 10"));

    EXPECT_EQ(object.getMetaExtVal(u"owner", 2), otherDomain);
    // Domain id 0 is no wildcard here: it finds no value, and the call by domain id rejects it
    // with -1.
    EXPECT_EQ(object.getMetaExtVal(u"owner", 0), nullptr);
    EXPECT_EQ(object.getMetaExtVal(u"", 1), nullptr);
    RWTValOrderedVector<E*> byDomain;
    EXPECT_EQ(object.getMetaExtValsByDomainId(0, byDomain), -1);
    EXPECT_EQ(object.getMetaExtValsByDomainId(1, byDomain), 0);
    EXPECT_EQ(byDomain.entries(), 2u);

    std::unique_ptr<E> probe(makeExt(u"owner", E::DT_NUMERIC, 1));
    // The first equal entry is returned, whatever its datatype; once owner is marked as deleted
    // the search moves on to ownerCase.
    EXPECT_EQ(object.findMetaExt(probe.get()), owner);
    owner->setDeleted(1);
    EXPECT_EQ(object.findMetaExt(probe.get()), ownerCase);
    EXPECT_EQ(object.getMetaExtVal(u"owner", 1), owner);  // deleted ones are still returned here

    // Only the very entry is deleted, not an equal one.
    EXPECT_EQ(object.deleteMetaExtVal(probe.get()), -1);
    // This takes the entry out of the list at once, whereas setDeleted only marks it. Two of the
    // three remain, including the marked owner.
    EXPECT_EQ(object.deleteMetaExtVal(ownerCase), 0);
    RWTValOrderedVector<E*> all;
    object.getAllMetaExtVals(all);
    ASSERT_EQ(all.entries(), 2u);
    EXPECT_EQ(all[0], owner);
    EXPECT_EQ(all[1], otherDomain);

    std::unique_ptr<TExtensibleObject> back = metaextRoundTrip(object);
    ASSERT_NE(back, nullptr);
    RWTValOrderedVector<E*> read;
    back->getAllMetaExtVals(read);
    ASSERT_EQ(read.entries(), 2u);
    EXPECT_EQ(read[1]->getDomainId(), 2u);
    EXPECT_TRUE(read[0]->isDeleted());

    TExtensibleObject none;
    EXPECT_EQ(none.deleteMetaExtVal(owner), -1);
    EXPECT_EQ(none.getMetaExtValsByDomainId(1, byDomain), 0);
}

namespace {

// Writes the archive by hand with two arrays of one value each. A reader that replaced its list at
// each array would keep only "second".
TEST(ExtensibleObjectArchive, ValuesArrivingInTwoArraysAreAllKept) {
    using E = TRepMMDMetaExt;
    const msgs_test::Bytes bytes = msgs_test::writeScripted(CLASSID_TExtensibleObject, [](QvArchive& ar) {
        TExtensibleObject base;
        // The qualified call writes just the base class part; the override in TExtensibleObject
        // would add its own data before the arrays scripted here.
        base.TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        for (const char16_t* name : {u"first", u"second"}) {
            std::unique_ptr<E> ext(makeExt(name, E::DT_NUMERIC, 1));
            const unsigned int h = ar.writeArrayBegin(1, 1);
            ar.writeArrayElement(ext.get());
            // Each array is closed with the handle from its own begin call, while ext is still
            // alive; ext is freed at the end of each pass.
            ar.writeArrayEnd(h);
        }
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> read = msgs_test::readRoot(bytes);
    // read keeps ownership; object is only a typed view of it.
    auto* object = dynamic_cast<TExtensibleObject*>(read.get());
    ASSERT_NE(object, nullptr);
    RWTValOrderedVector<E*> values;
    object->getAllMetaExtVals(values);
    ASSERT_EQ(values.entries(), 2u);
    EXPECT_EQ(values[0]->getName(), u"first");
    EXPECT_EQ(values[1]->getName(), u"second");
}

}  // namespace
