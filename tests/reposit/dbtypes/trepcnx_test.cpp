// Connection objects: kinds and security, the archive form, libraries, attribute validation with
// the load-mode rule, object validation over a subtype table, display connect string, ids, the
// repository writes and their messages, copies and the agent-cache identity.

#include "reposit/dbtypes/trepcnx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/reppasswd.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/dbtypes/trepcnx_fixture.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using cnx_test::attr;
using cnx_test::chain;
using cnx_test::CnxHost;
using cnx_test::library;
using cnx_test::utf8;
using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// GoogleTest builds a new fixture for each test, so recorded host calls, scripted results and
// subtypes never carry over into the next one. Connections made in a test body hold a pointer to
// host and are destroyed before it, because locals go before the fixture's members.
class Connection : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before each test body: the expected texts below are message numbers followed by
        // their arguments, and one validation case has to encode a password.
        cnx_test::installCnxMessages();
        refInstallEncryptionKey();
    }

    // A connection of (type, subType) named "Ora" in host.
    std::unique_ptr<TRepConnection> make(uint32_t type, uint32_t subType) {
        auto cnx = std::make_unique<TRepConnection>();
        // Tests reach the repository through this pointer, so a scripted result set on host later
        // in a test still governs a connection that was made earlier.
        cnx->changeReposit(&host);
        cnx->setObjectType(type);
        cnx->setSubType(subType);
        cnx->setName(u"Ora");
        return cnx;
    }

    CnxHost host;
};

// Security follows the current object type rather than being fixed at construction: one object
// goes from unsecured 83 through 73 to 76 and back to unsecured.
TEST_F(Connection, NewConnectionIsUntypedAndOnlyTheFourDatabaseTypesAreSecured) {
    TRepConnection fresh;
    EXPECT_EQ(fresh.getObjectType(), 83u);
    EXPECT_EQ(fresh.isSecureObject(), 0);
    EXPECT_EQ(fresh.getCurObjVersion(), 1u);
    EXPECT_EQ(fresh.getObjectTypeName(), QvUString(u"Connection"));
    EXPECT_EQ(fresh.isReusable(), 1);
    ASSERT_NE(fresh.getLibraries(), nullptr);
    for (uint32_t type : {73u, 74u, 75u, 76u}) {
        fresh.setObjectType(type);
        EXPECT_EQ(fresh.isSecureObject(), 1) << type;
    }
    // 77 is the first value past the secured range, and it is set on an object that was secured a
    // moment ago, so a flag that stayed on would show here.
    fresh.setObjectType(77);
    EXPECT_EQ(fresh.isSecureObject(), 0);
}

TEST_F(Connection, ArchiveKeepsEveryFieldInTagOrderAndNeverWritesTagTen) {
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    cnx->setConnectionId(41);
    cnx->setAuxiliaryValue(9);
    cnx->setUserName(u"scott");
    cnx->setPassword(u"stored-form");
    cnx->setConnectString(u"orcl");
    cnx->setCodePage(106);
    cnx->setFolderId(3);
    cnx->setCacheVersion(2);
    cnx->setAuxiliaryText(u"aux");
    cnx->getLibraries()->append(library(TRepLibrary::OS_LINUX, 512, u"libora.so"));
    cnx->setAttributeRoot(attr(73, 5, 1, u"value"));

    // The list jumps from 9 to 11, which pins the gap at tag 10. Tag 15 closes the list here
    // because this connection has an attribute tree and a library.
    EXPECT_EQ(blockTags(*cnx, 2), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}));
    const auto bytes = writeRoot(*cnx);
    std::unique_ptr<TObject> back = readRoot(bytes);
    auto* read = as<TRepConnection>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getAuxiliaryValue(), 9u);
    EXPECT_EQ(read->getAuxiliaryText(), QvUString(u"aux"));
    EXPECT_EQ(read->getPassword(), QvUString(u"stored-form"));
    ASSERT_EQ(read->getLibraries()->entries(), 1u);
    ASSERT_NE(read->getAttributeRoot(0), nullptr);
    // Writing the restored object again and comparing the bytes covers the written fields that
    // have no check of their own above, such as user name, code page and cache version.
    EXPECT_EQ(writeRoot(*read), bytes);

    // Without libraries' list contents or a tree, tag 15 goes and the list stays empty.
    TRepConnection bare;
    EXPECT_EQ(blockTags(bare, 2), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}));
}

// The block is written by hand because the class itself would not produce these tags. It has to
// follow the secured base part, in the order the reader consumes them.
TEST_F(Connection, ReadingSkipsAnUnknownTagAndTakesTheContextRepository) {
    TRepConnection base;
    const auto bytes = writeScripted(CLASSID_TRepConnection, [&](QvArchive& ar) {
        base.TRepSecuredObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 74);
        // The unknown tag stands between two known ones. If the reader did not consume its value
        // as well, the name under tag 4 would no longer be read correctly.
        ar.writeUInt(99, 123);
        ar.writeString(4, u"SAP");
        // The writer leaves tag 10 out, yet a block that contains it must still load.
        ar.writeUInt(10, 7);
        ar.writeObjectEnd();
    });
    QvBufferArchive in(bytes.data(), bytes.size());
    QvArchContext context(&host);
    // The context must be attached before readRootObject, since the restored connection gets its
    // repository from there and not from the bytes.
    in.setArchContext(&context);
    std::unique_ptr<TObject> back(in.readRootObject());
    auto* read = dynamic_cast<TRepConnection*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getObjectType(), 74u);
    EXPECT_EQ(read->getName(), QvUString(u"SAP"));
    EXPECT_EQ(read->getRepository(), &host);
    // No library tag was in the block, so the list has to exist without one; callers use
    // getLibraries without a null check.
    ASSERT_NE(read->getLibraries(), nullptr);
}

// A candidate must match both the system and kind 512. The client entry (1024) and the NT entry
// drop out, leaving first.so and second.so, and the later one wins.
TEST_F(Connection, LibraryNameIsTheLastServerLibraryOfTheSystem) {
    TRepConnection cnx;
    cnx.getLibraries()->append(library(TRepLibrary::OS_LINUX, 512, u"first.so"));
    cnx.getLibraries()->append(library(TRepLibrary::OS_LINUX, 1024, u"client.so"));
    cnx.getLibraries()->append(library(TRepLibrary::OS_NT, 512, u"win.dll"));
    cnx.getLibraries()->append(library(TRepLibrary::OS_LINUX, 512, u"second.so"));
    QvUString name;
    EXPECT_EQ(cnx.getLibraryName(TRepLibrary::OS_LINUX, name), 0);
    EXPECT_EQ(name, QvUString(u"second.so"));

    TRepConnection clientOnly;
    clientOnly.getLibraries()->append(library(TRepLibrary::OS_LINUX, 1024, u"client.so"));
    QvUString untouched(u"keep");
    // With no match the result is -1 and the output string keeps its previous content, so a caller
    // must look at the return value before using the name.
    EXPECT_EQ(clientOnly.getLibraryName(TRepLibrary::OS_LINUX, untouched), -1);
    EXPECT_EQ(untouched, QvUString(u"keep"));
}

// The connection finds its subtype through the repository by type and subtype, here 73 and 5, and
// fills itself from that entry.
TEST_F(Connection, SetAttributesCopiesTheSubtypeTreeAndLibraries) {
    TRepCnxSubtype* subtype = host.addSubtype(73, 5, 0, 0, attr(73, 5, 1, u"d"));
    subtype->getLibraries()->append(library(TRepLibrary::OS_LINUX, 512, u"lib.so"));
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    cnx->setAttributes();
    ASSERT_NE(cnx->getAttributeRoot(0), nullptr);
    // Different pointers mean the connection has its own tree. Sharing the subtype's nodes would
    // let a changed value in one connection alter the subtype for all others.
    EXPECT_NE(cnx->getAttributeRoot(0), subtype->getAttributes());
    ASSERT_EQ(cnx->getLibraries()->entries(), 1u);
    EXPECT_NE((*cnx->getLibraries())[0], (*subtype->getLibraries())[0]);
}

// ---- validation ----

struct SubtypeCase {
    const char* what;
    // Properties the subtype demands: 0x01 is the user name, 0x02 the password, and 0x0C covers
    // connect string and code page together.
    uint32_t bits;
    // An empty string counts as missing when the subtype demands a user name.
    const char16_t* user;
    const char16_t* password;  // clear text, stored encoded; null for none
    const char16_t* connect;
    uint32_t codePage;
    const char16_t* waiver;  // value of the waiver attribute 30; null: no waiver attribute
    // Message numbers in the order they must appear in the log; an empty list also means that
    // validateObj must return 0.
    std::vector<int> messages;
};

TEST_F(Connection, ObjectValidationReportsEachMissingPropertyOfTheSubtype) {
    // A waiver value of 1 silences the missing user and password, while 0 does not. The case with
    // value 5 shows that the attribute does not silence 32527 and 32528.
    const SubtypeCase cases[] = {
        {"all present", 0x0F, u"u", u"pw", u"c", 106, nullptr, {}},
        {"user missing", 0x01, u"", nullptr, u"", 0, nullptr, {32525}},
        {"password empty", 0x02, u"u", nullptr, u"", 0, nullptr, {32526}},
        {"waiver set", 0x03, u"", nullptr, u"", 0, u"1", {}},
        {"waiver zero", 0x03, u"", nullptr, u"", 0, u"0", {32525, 32526}},
        {"connect string and code page", 0x0C, u"", nullptr, u"", 0, u"5", {32527, 32528}},
        {"nothing required", 0x00, u"", nullptr, u"", 0, nullptr, {}},
    };
    // The repository reads its subtype list once: every subtype is there before the first use.
    uint32_t subType = 10;
    // The increment comes before the use, so the seven cases take subtypes 11 to 17. The fourth
    // argument names the waiver attribute, with 0 for none.
    for (const SubtypeCase& c : cases) host.addSubtype(73, ++subType, c.bits, c.waiver ? 30 : 0);
    // Starting again from 10 makes the second loop meet the same subtype numbers in the same order
    // as the first.
    subType = 10;
    for (const SubtypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++subType;
        TRepObjectAttr* tree = attr(73, subType, 1, u"x");
        // The waiver takes effect through the connection's own attribute value, so a node with id
        // 30 has to be in its tree as well as being named in the subtype.
        if (c.waiver) tree->setNext(attr(73, subType, 30, c.waiver));
        std::unique_ptr<TRepConnection> cnx = make(73, subType);
        cnx->setAttributeRoot(tree);
        cnx->setUserName(c.user);
        cnx->setConnectString(c.connect);
        cnx->setCodePage(c.codePage);
        // Without clear text the password is never set, which is how the cases express a missing
        // one.
        if (c.password) {
            QvUString stored;
            ASSERT_EQ(encryptPassword(c.password, stored), 0);
            cnx->setPassword(stored);
        }
        zostrstream log;
        const int result = cnx->validateObj(nullptr, &log, nullptr, nullptr, 0, 0, u"pre");
        std::string expected;
        // Each message gets the prefix and its own line. For the "waiver zero" case this gives
        // "[pre] 32525 Ora" and then "[pre] 32526 Ora".
        for (int m : c.messages) expected += "[pre] " + std::to_string(m) + " Ora\n";
        EXPECT_EQ(utf8(log.str()), expected);
        // The result is a plain failure flag and not a count: two messages still give 1.
        EXPECT_EQ(result, c.messages.empty() ? 0 : 1);
    }
}

TEST_F(Connection, ObjectValidationKeepsOnlyTheLastMessageInTheErrorText) {
    // 0x0D is 0x01 plus 0x0C, so user name, connect string and code page are all missing. Messages
    // 32525, 32527 and 32528 arise in turn, and each replaces the text before it, including the
    // initial "old".
    host.addSubtype(73, 5, 0x0D);
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    cnx->setAttributeRoot(attr(73, 5, 1, u"x"));
    QvUString error(u"old");
    EXPECT_EQ(cnx->validateObj(nullptr, nullptr, &error, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"32528 Ora"));
}

// The stored form is decoded during validation, and a failure to decode is handled like an empty
// password. The text names only the connection, so the stored string does not leak into messages.
TEST_F(Connection, AStoredPasswordThatDoesNotDecodeCountsAsMissingAndNeverShows) {
    host.addSubtype(73, 5, 0x02);
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    cnx->setAttributeRoot(attr(73, 5, 1, u"x"));
    cnx->setPassword(u"not-an-encoding");
    QvUString error;
    EXPECT_EQ(cnx->validateObj(nullptr, nullptr, &error, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"32526 Ora"));
}

TEST_F(Connection, RequiredObjectAttributesAreCheckedAndExcludedOnesDisabled) {
    TRepObjectAttr* required = attr(76, 103, 5, u"");
    required->setFlags(required->getFlags() | TRepObjectAttr::FL_REQUIRED);
    // Attribute 21 is empty and required just like attribute 5, but it does not apply to subtype
    // 103. It gets disabled, and a disabled attribute raises no message.
    TRepObjectAttr* excluded = attr(76, 103, 21, u"");
    excluded->setFlags(excluded->getFlags() | TRepObjectAttr::FL_REQUIRED);
    // Partition scope keeps this empty required attribute out of the connection's own check, so it
    // adds no line to the log.
    TRepObjectAttr* partitionOnly = attr(76, 103, 6, u"", REP_SCOPE_PARTITION);
    partitionOnly->setFlags(partitionOnly->getFlags() | TRepObjectAttr::FL_REQUIRED);
    std::unique_ptr<TRepConnection> cnx = make(76, 103);
    cnx->setAttributeRoot(chain({required, excluded, partitionOnly}));
    zostrstream log;
    // The return sense is the reverse of validateObj: here 0 means an attribute failed and 1 means
    // all passed.
    EXPECT_EQ(cnx->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(utf8(log.str()), "51285 Attr5 Ora\n");
    EXPECT_EQ(excluded->getCheckState(CNX_MARK_DISABLED), 1);
    EXPECT_EQ(excluded->isApplicable(), 0);
    EXPECT_EQ(required->getCheckState(CNX_MARK_DISABLED), 0);
}

// Attribute 4 holds the mode. Mode 1 disables 9, 16 and 17 and forces 9 to "1"; mode 2 disables
// only 16 and 17; mode 3 leaves all three enabled.
TEST_F(Connection, LoadModeGovernsAttributesNineSixteenAndSeventeen) {
    struct Case {
        const char16_t* mode;
        int disabled9;
        int disabled16and17;
        const char16_t* value9;
    } cases[] = {{u"1", 1, 1, u"1"}, {u"2", 0, 1, u"7"}, {u"3", 0, 0, u"7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.mode));
        // The rule must give the same outcome from both entry points: a full validation, and a
        // change of the mode attribute alone.
        for (int viaChange : {0, 1}) {
            std::unique_ptr<TRepConnection> cnx = make(76, 108);
            // On the change path the tree starts at mode 3. In the third case the new value
            // therefore equals the old one, and the rule is still expected to run.
            TRepObjectAttr* mode = attr(76, 108, 4, viaChange ? u"3" : c.mode);
            TRepObjectAttr* nine = attr(76, 108, 9, u"7");
            TRepObjectAttr* sixteen = attr(76, 108, 16, u"");
            TRepObjectAttr* seventeen = attr(76, 108, 17, u"");
            cnx->setAttributeRoot(chain({mode, nine, sixteen, seventeen}));
            if (viaChange)
                ASSERT_EQ(cnx->changeAttribute(c.mode, nullptr, 4, nullptr), 0);
            else
                EXPECT_EQ(cnx->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
            EXPECT_EQ(nine->getCheckState(CNX_MARK_DISABLED), c.disabled9);
            EXPECT_EQ(sixteen->getCheckState(CNX_MARK_DISABLED), c.disabled16and17);
            EXPECT_EQ(seventeen->getCheckState(CNX_MARK_DISABLED), c.disabled16and17);
            // The mark is expected even in mode 3, where none of the three ends up disabled, so it
            // tells that the rule visited the node and not that its state differs.
            for (TRepObjectAttr* node : {nine, sixteen, seventeen})
                EXPECT_EQ(node->getCheckState(CNX_MARK_STATUS_CHANGED), 1);
            EXPECT_EQ(nine->getAttrValue(), QvUString(c.value9));
        }
    }
}

// Subtype 108 normally has attribute 4. When the tree lacks it, validation must still pass,
// without an assertion and without touching attribute 9.
TEST_F(Connection, LoadModeSubtypeWithoutItsModeAttributeSkipsTheRule) {
    RefAssertScope asserts;
    std::unique_ptr<TRepConnection> cnx = make(76, 108);
    TRepObjectAttr* nine = attr(76, 108, 9, u"7");
    cnx->setAttributeRoot(nine);
    EXPECT_EQ(cnx->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(nine->getCheckState(CNX_MARK_STATUS_CHANGED), 0);
    EXPECT_EQ(asserts.count(), 0u);
}

// The return value tells the refusals apart: 12232 for a number above the maximum, 12224 for text
// that is no number, and -1 for an empty required value.
TEST_F(Connection, ChangeAttributeRefusesAValueTheCheckRejectsAndKeepsTheOldOne) {
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    TRepObjectAttr* number = attr(73, 5, 2, u"10");
    number->setAttrDataType(REP_ATTR_DT_NUMBER);
    // The maximum of 100 only counts with the validation flag set, and the empty value is refused
    // because of the required flag.
    number->setFlags(number->getFlags() | TRepObjectAttr::FL_MAX_VALIDATION | TRepObjectAttr::FL_REQUIRED);
    number->setMaxValue(100);
    cnx->setAttributeRoot(number);
    EXPECT_EQ(cnx->changeAttribute(u"500", nullptr, 2, nullptr), 12232);
    EXPECT_EQ(cnx->changeAttribute(u"ten", nullptr, 2, nullptr), 12224);
    EXPECT_EQ(cnx->changeAttribute(u"", nullptr, 2, nullptr), -1);
    // Checked after three refusals in a row: the new value is tested before it is stored, so 10 is
    // still there.
    EXPECT_EQ(number->getAttrValue(), QvUString(u"10"));
    EXPECT_EQ(cnx->changeAttribute(u"50", nullptr, 2, nullptr), 0);
    EXPECT_EQ(number->getAttrValue(), QvUString(u"50"));
    // An attribute id that is not in the tree also gives -1, so this code alone does not tell an
    // unknown id from an empty required value.
    EXPECT_EQ(cnx->changeAttribute(u"1", nullptr, 99, nullptr), -1);
}

// ---- names and display ----

TEST_F(Connection, DisplayConnectStringJoinsConnectStringAttributesOrFallsBackToTheName) {
    // Both subtypes are registered before the first display call, since the repository reads its
    // subtype list only once.
    host.addSubtype(73, 5, 0);
    host.addSubtype(73, 6, TRepCnxSubtype::HAS_CONNECT_STRING);
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    QvUString out;
    cnx->getConnectStringForDisplay(out);
    EXPECT_EQ(out, QvUString(u"Ora"));

    TRepObjectAttr* a = attr(73, 5, 1, u"A");
    TRepObjectAttr* other = attr(73, 5, 2, u"skip");
    TRepObjectAttr* b = attr(73, 5, 3, u"B");
    // Only flagged nodes join the display string. The node between them stays unflagged to show
    // that it leaves neither its value nor an extra dot.
    for (TRepObjectAttr* node : {a, b}) node->setFlags(node->getFlags() | TRepObjectAttr::FL_CONNECT_STRING);
    cnx->setAttributeRoot(chain({a, other, b}));
    cnx->getConnectStringForDisplay(out);
    EXPECT_EQ(out, QvUString(u"A.B"));
    // With both parts empty the result falls back to the name instead of showing a lone separator.
    a->setValue(u"");
    b->setValue(u"");
    cnx->getConnectStringForDisplay(out);
    EXPECT_EQ(out, QvUString(u"Ora"));

    std::unique_ptr<TRepConnection> direct = make(73, 6);
    direct->setConnectString(u"tns");
    direct->getConnectStringForDisplay(out);
    EXPECT_EQ(out, QvUString(u"tns"));
}

// A result of 1 means the name may be used and 0 that it is reserved. The comparison ignores case,
// and the message quotes the upper-case form.
TEST_F(Connection, ReservedNamesAreRefusedInUpperCase) {
    TRepConnection cnx;
    cnx.enableErrorDisplay(0);
    EXPECT_EQ(cnx.checkReservedWord(u"Orders"), 1);
    EXPECT_TRUE(cnx.getError().isEmpty());
    EXPECT_EQ(cnx.checkReservedWord(u"sysDate"), 0);
    EXPECT_EQ(cnx.getError(), QvUString(u"32502 SYSDATE"));
}

// ---- ids and repository ----

TEST_F(Connection, GlobalIdsMoveIntoTheUpperHalfOnce) {
    TRepConnection cnx;
    cnx.setConnectionId(5);
    cnx.setShortSkirtsIds();
    EXPECT_EQ(cnx.getObjectId(), 5u + 0x7FFFFFFFu);
    cnx.setConnectionId(0x7FFFFFFF);
    cnx.setShortSkirtsIds();
    EXPECT_EQ(cnx.getObjectId(), 0x7FFFFFFFu);
}

TEST_F(Connection, AssignIdsDrawsFromTheConnectionSequenceOnlyWithoutAnId) {
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    host.nextId = 900;
    EXPECT_EQ(cnx->assignIds(nullptr), 0);
    EXPECT_EQ(cnx->getObjectId(), 900u);
    ASSERT_EQ(host.callCount("getNextSequence"), 1);
    EXPECT_EQ(host.calls().back().args[0], "\"CNXSEQ\"");
    // The connection now has id 900, so this call succeeds without drawing a number; the call
    // count stays at 1.
    EXPECT_EQ(cnx->assignIds(nullptr), 0);
    EXPECT_EQ(host.callCount("getNextSequence"), 1);

    std::unique_ptr<TRepConnection> refused = make(73, 5);
    host.setResult("getNextSequence", 3);
    // The host's own code 3 is not passed on: a failed draw gives -1, and the id remains 0, which
    // still means unassigned.
    EXPECT_EQ(refused->assignIds(nullptr), -1);
    EXPECT_EQ(refused->getObjectId(), 0u);
}

TEST_F(Connection, IdByNameAsksForThisType) {
    std::unique_ptr<TRepConnection> cnx = make(75, 1);
    host.foundId = 12;
    EXPECT_EQ(cnx->getObjectId(QvUString(u"ftp1"), nullptr), 12u);
    EXPECT_EQ(host.calls().back().joinedArgs(), "\"ftp1\", 75, 0");
    // foundId is still 12, so the 0 comes from the failed lookup. Callers see a failure as id 0.
    host.setResult("findConnectionId", -1);
    EXPECT_EQ(cnx->getObjectId(QvUString(u"ftp1"), nullptr), 0u);
}

TEST_F(Connection, LastSavedQueryTakesTheIdInSignedForm) {
    TRepConnection cnx;
    QvUString query;
    EXPECT_EQ(cnx.getLastSavedQuery(query, RObjectID(73, 1, 2, 77, 1), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(utf8(query), "SELECT LAST_SAVED  FROM  OPB_CNX WHERE OBJECT_ID = 77 ");
    // Ids in the upper half are written as signed 32-bit numbers: 0x80000005 is 2147483653, and
    // subtracting 4294967296 gives -2147483643.
    ASSERT_EQ(cnx.getLastSavedQuery(query, RObjectID(73, 1, 2, 0x80000005u, 1), 0), 0);
    EXPECT_EQ(utf8(query), "SELECT LAST_SAVED  FROM  OPB_CNX WHERE OBJECT_ID = -2147483643 ");
}

// The methods return the host's code unchanged and choose the message by it, for example 51083 for
// a stored insert and 51084 for a failed one.
TEST_F(Connection, RepositoryWritesReportTypeAndNameWithoutLineEnd) {
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    zostrstream inserted;
    EXPECT_EQ(cnx->insertRep(&inserted), 0);
    EXPECT_EQ(utf8(inserted.str()), "51083 Relational Ora");
    host.setResult("insertConnection", 7);
    zostrstream failed;
    EXPECT_EQ(cnx->insertRep(&failed), 7);
    EXPECT_EQ(utf8(failed.str()), "51084 Relational Ora");
    host.setResult("deleteConnection", 2);
    zostrstream deleted;
    EXPECT_EQ(cnx->deleteRep(&deleted), 2);
    EXPECT_EQ(utf8(deleted.str()), "51086 Relational Ora");
    // The stream is optional. Without one the write still happens and its code still comes back; 7
    // is the insert result scripted above.
    EXPECT_EQ(cnx->insertRep(nullptr), 7);
    EXPECT_EQ(host.calls().back().joinedArgs(), "ptr, 0");
}

TEST_F(Connection, UpdateSavesAttributeValuesOnlyWhenTheRepositoryStoredThem) {
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    TRepObjectAttr* node = attr(73, 5, 1, u"new");
    // The previous value stands for what the repository holds. It may only move to the current
    // value after a successful update, or a failed one would lose the difference that still has to
    // be saved.
    node->setPrevValue(u"old");
    cnx->setAttributeRoot(node);
    host.setResult("updateConnection", 1);
    zostrstream refused;
    EXPECT_EQ(cnx->updateRep(&refused), 1);
    EXPECT_EQ(node->getPrevValue(), QvUString(u"old"));
    EXPECT_EQ(utf8(refused.str()), "51088 Relational Ora");
    host.setResult("updateConnection", 0);
    EXPECT_EQ(cnx->updateRep(nullptr), 0);
    EXPECT_EQ(node->getPrevValue(), QvUString(u"new"));
}

TEST_F(Connection, PermissionUpdateGivesTheHostsAnswerForTheCurrentUser) {
    // The current user has to be in place before the update, because the permissions are stored on
    // that user's behalf.
    host.setUser(new TRepUser(5, u"ann"));
    std::unique_ptr<TRepConnection> cnx = make(73, 5);
    RWTPtrOrderedVector<TPermField> entries;
    zostrstream stored;
    EXPECT_EQ(cnx->updatePermissions(entries, &stored), 0);
    EXPECT_EQ(utf8(stored.str()), "51326 Relational Ora");
    EXPECT_EQ(host.calls().back().joinedArgs(), "ptr, ptr, list[0]");
    host.setResult("updateObjectPermissions", 4);
    zostrstream refused;
    EXPECT_EQ(cnx->updatePermissions(entries, &refused), 4);
    EXPECT_EQ(utf8(refused.str()), "51327 Relational Ora");
}

// The connection and its attribute nodes carry separate status words, and one call has to clear
// both levels.
TEST_F(Connection, ChangeStatusClearsTheTreeStatusWords) {
    TRepConnection cnx;
    TRepObjectAttr* node = attr(73, 5, 1, u"v");
    node->setModified(1);
    cnx.setAttributeRoot(node);
    cnx.setModified(1);
    cnx.changeStatus();
    EXPECT_EQ(node->isModified(), 0);
    EXPECT_EQ(cnx.isModified(), 0);
}

// ---- comparison, copies and the cache ----

TEST_F(Connection, IdentityOrderAndIdenticalContent) {
    std::unique_ptr<TRepConnection> a = make(73, 5);
    std::unique_ptr<TRepConnection> b = make(73, 5);
    a->setConnectionId(1);
    b->setConnectionId(1);
    EXPECT_EQ(*a == *b, 1);
    b->setConnectionId(2);
    EXPECT_EQ(*a == *b, 0);
    EXPECT_EQ(*a < *b, 1);
    EXPECT_EQ(*b < *a, 0);

    int identical = -1;
    // Names that differ only in case still count as the same.
    b->setName(u"ORA");
    EXPECT_EQ(a->isIdentical(b.get(), identical), 1);
    EXPECT_EQ(identical, 1);
    // Two answers come back. A different password clears the return value but leaves the output
    // flag at 1; a different subtype clears both.
    b->setPassword(u"other");
    EXPECT_EQ(a->isIdentical(b.get(), identical), 0);
    EXPECT_EQ(identical, 1);
    b->setSubType(6);
    EXPECT_EQ(a->isIdentical(b.get(), identical), 0);
    EXPECT_EQ(identical, 0);
}

TEST_F(Connection, CopiesOwnTheirPartsAndNeverTakeTheCacheIdentity) {
    // Declared before the connection so that the cache outlives the identity that refers to it.
    TRepAgentCache cache;
    std::unique_ptr<TRepConnection> source = make(73, 5);
    source->setConnectionId(4);
    source->getLibraries()->append(library(TRepLibrary::OS_LINUX, 512, u"lib.so"));
    source->setAttributeRoot(attr(73, 5, 1, u"v"));
    // With no id given, the identity is built from the connection itself, which is why the
    // connection id 4 is set first.
    source->setRepCacheId(&cache, nullptr);
    ASSERT_NE(source->getCacheId(), nullptr);
    EXPECT_EQ(source->getCacheId()->getObjectId(), 4u);

    TRepConnection constructed(*source);
    std::unique_ptr<TRepositObject> deep(source->createDeepCopy(0, nullptr));
    auto* copied = dynamic_cast<TRepConnection*>(deep.get());
    ASSERT_NE(copied, nullptr);
    // Copy constructor and deep copy must agree. Separate library and attribute objects let source
    // and copy be changed and destroyed independently, and the cache identity stays with the
    // source.
    for (TRepConnection* copy : {&constructed, copied}) {
        EXPECT_EQ(copy->getCacheId(), nullptr);
        EXPECT_EQ(copy->getObjectId(), 4u);
        ASSERT_EQ(copy->getLibraries()->entries(), 1u);
        EXPECT_NE((*copy->getLibraries())[0], (*source->getLibraries())[0]);
        EXPECT_EQ((*copy->getLibraries())[0]->getName(), QvUString(u"lib.so"));
        ASSERT_NE(copy->getAttributeRoot(0), nullptr);
        EXPECT_NE(copy->getAttributeRoot(0), source->getAttributeRoot(0));
    }
    TRepConnection assigned;
    assigned = *source;
    EXPECT_EQ(assigned.getCacheId(), nullptr);
    EXPECT_NE(assigned.getAttributeRoot(0), source->getAttributeRoot(0));
}

// Replacing takes over content but not place: the target keeps id 4 and folder 8 while the name
// and attribute value come from the source.
TEST_F(Connection, ReplaceKeepsIdsAndCacheSlotsAndTakesAttributeValues) {
    std::unique_ptr<TRepConnection> target = make(73, 5);
    target->setConnectionId(4);
    target->setFolderId(8);
    target->setAttributeRoot(attr(73, 5, 1, u"old"));
    std::unique_ptr<TRepConnection> source = make(73, 5);
    source->setConnectionId(9);
    source->setName(u"New");
    source->setAttributeRoot(attr(73, 5, 1, u"new"));
    EXPECT_EQ(target->replaceObject(source.get(), 0, nullptr), 1);
    EXPECT_EQ(target->getObjectId(), 4u);
    EXPECT_EQ(target->getFolderId(), 8u);
    EXPECT_EQ(target->getName(), QvUString(u"New"));
    EXPECT_EQ(target->getAttributeRoot(0)->getAttrValue(), QvUString(u"new"));

    // Opened only after the successful replace, so the count belongs to the refused one. Subtype 6
    // against 5 is a different kind, which gives 0 and raises an assertion.
    RefAssertScope asserts;
    std::unique_ptr<TRepConnection> otherKind = make(73, 6);
    EXPECT_EQ(target->replaceObject(otherKind.get(), 0, nullptr), 0);
    EXPECT_GE(asserts.count(), 1u);
}

TEST_F(Connection, CopyEngineMapsConnectionIdsUnderKindFortyFour) {
    TDeepCopy engine;
    std::unique_ptr<TRepConnection> source = make(73, 5);
    source->setConnectionId(20);
    std::unique_ptr<TRepConnection> copy = make(73, 5);
    copy->setConnectionId(4);
    // Records the pair from source id to copy id, so looking up old id 20 yields 4.
    EXPECT_EQ(copy->countIds(source.get(), &engine, 0, 0, 0), 1);
    EXPECT_EQ(engine.getNewObjectId(44, 20), 4u);
    // The opposite direction: with 7 mapped to 70 in the engine, setIds replaces the connection's
    // own id 7 by 70.
    engine.addIds(44, 7, 70, 0, 0);
    copy->setConnectionId(7);
    EXPECT_EQ(copy->setIds(&engine, 0), 1);
    EXPECT_EQ(copy->getObjectId(), 70u);
}

TEST_F(Connection, SettingTheCacheIdentityTwiceKeepsTheFirst) {
    TRepAgentCache cache;
    TRepConnection cnx;
    // The connection has no id of its own here, so the 3 read back below can only come from this
    // given identity.
    TRepCacheId given(3, 4, 73, 0, 1, 0, 0, nullptr);
    cnx.setRepCacheId(&cache, &given);
    TRepCacheId* first = cnx.getCacheId();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getObjectId(), 3u);
    // A null id would ask for one built from the connection, but an identity is already set. The
    // same pointer must remain, as others may hold it.
    cnx.setRepCacheId(&cache, nullptr);
    EXPECT_EQ(cnx.getCacheId(), first);
    cnx.setObjectRACached(1);
    EXPECT_EQ(cnx.isObjectRACached(), 1);
    EXPECT_EQ(cnx.isRACachingSupported(), 1);
}

}  // namespace
