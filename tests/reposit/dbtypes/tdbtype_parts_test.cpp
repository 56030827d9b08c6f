// The parts of a database type read from and written to their plug-in elements: data types, key
// types, field attributes and widget attributes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/tdbtype.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/tdbtype_host.h"

using namespace dbtest;

namespace {

// Each test gets a host of its own, which the readers take as their repository. The message texts
// are installed first, because the tests compare refusals as printed lines: the message number,
// then its arguments, such as "58082 VARCHAR".
class DBTypeParts : public ::testing::Test {
  protected:
    void SetUp() override { installMessages(); }
    DBTypeHost host;
};

// The element an object writes under a fresh root.
template <class T>
std::vector<std::string> exported(T& object, int* result = nullptr) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"DBTYPE");
    // The object hangs its element under the root itself. The return code goes back through
    // result, since an export can fail after it has already written some attributes.
    const int rc = object.exportPluginXMLNode(&root, nullptr, nullptr);
    if (result != nullptr) *result = rc;
    return attributesOf(root.getFirstChild());
}

}  // namespace

// ==== data types ====

TEST(DataTypeNames, TheODBCTableAnswersBothWays) {
    EXPECT_EQ(getODBCSQLTypeCount(), 24);
    // Code 0 stands for no type in both directions: it is named UNKNOWN, and a name that is not in
    // the table is answered with 0. A reader can therefore take 0 as "not found".
    EXPECT_EQ(TRepDataType::getODBCTypeName(0), QvUString(u"UNKNOWN"));
    EXPECT_EQ(TRepDataType::getODBCTypeName(-9), QvUString(u"SQL_WVARCHAR"));
    EXPECT_EQ(TRepDataType::getODBCTypeName(9001), QvUString(u"PICTYPALPHA"));
    // Names are matched without regard to case but with their whole spelling: "sql_varchar" gives
    // 12, while "VARCHAR" without its prefix gives 0.
    EXPECT_EQ(TRepDataType::getODBCType(u"sql_varchar"), 12);
    EXPECT_EQ(TRepDataType::getODBCType(u"SQL_MONEY"), 90);
    EXPECT_EQ(TRepDataType::getODBCType(u"PicTypNum"), 9002);
    EXPECT_EQ(TRepDataType::getODBCType(u"VARCHAR"), 0);
}

// Each row is read as a DATATYPE element of its own. Three kinds of refusal are covered: a value
// that does not parse or does not fit (58082, 58140 to 58142), attributes that contradict one
// another (58107 to 58109), and a character that a name may not hold (58016).
TEST_F(DBTypeParts, DataTypeReadingChecksNumbersAndTheirConsistency) {
    struct Case {
        Attrs attrs;
        const char* messages;  // empty: accepted
    };
    // A read-only precision or scale is accepted once its CANEDIT attribute says NO; given while
    // the value stays editable, it is refused with 58107. The two differ at zero:
    // CANEDITPRECISION=NO without a value leaves 0 and fails with 58109, while a fixed scale of 0
    // passes. The ID 4294967296 is 2^32, one more than 32 bits hold, so it must be refused instead
    // of wrapping to 0.
    const Case cases[] = {
        {{{u"NAME", u"vc"}, {u"ID", u"101"}, {u"ODBCTYPE", u"sql_varchar"}}, ""},
        {{{u"NAME", u"vc"}, {u"ODBCTYPE", u"VARCHAR"}}, "58082 VARCHAR\n"},
        {{{u"NAME", u"pic"}, {u"ODBCTYPE", u"PICTYPNUM"}}, ""},
        {{{u"NAME", u"vc"}, {u"ID", u"0"}}, "58140 0\n"},
        {{{u"NAME", u"vc"}, {u"ID", u"4294967296"}}, "58140 4294967296\n"},
        {{{u"NAME", u"vc"}, {u"CANEDITPRECISION", u"NO"}}, "58109 vc READONLYPRECISION 0\n"},
        {{{u"NAME", u"vc"}, {u"CANEDITPRECISION", u"NO"}, {u"READONLYPRECISION", u"10"}}, ""},
        {{{u"NAME", u"vc"}, {u"READONLYPRECISION", u"10"}}, "58107 vc CANEDITPRECISION READONLYPRECISION\n"},
        {{{u"NAME", u"vc"}, {u"READONLYPRECISION", u""}}, ""},
        {{{u"NAME", u"vc"}, {u"READONLYPRECISION", u"4294967296"}}, "58141 4294967296\n"},
        {{{u"NAME", u"vc"}, {u"HASSCALE", u"NO"}, {u"CANEDITSCALE", u"NO"}, {u"READONLYSCALE", u"2"}},
         "58108 vc HASSCALE READONLYSCALE\n"},
        {{{u"NAME", u"vc"}, {u"CANEDITSCALE", u"NO"}, {u"READONLYSCALE", u"0"}}, ""},
        {{{u"NAME", u"vc"}, {u"READONLYSCALE", u"3"}}, "58107 vc CANEDITSCALE READONLYSCALE\n"},
        {{{u"NAME", u"vc"}, {u"CANEDITSCALE", u"NO"}, {u"READONLYSCALE", u"-1"}}, "58142 -1\n"},
        {{{u"NAME", u"vc"}, {u"CANEDITSCALE", u"NO"}, {u"READONLYSCALE", u"+5"}}, ""},
        // Above the signed range the fixed scale reads as negative and is refused.
        {{{u"NAME", u"vc"}, {u"CANEDITSCALE", u"NO"}, {u"READONLYSCALE", u"3000000000"}},
         "58109 vc READONLYSCALE -1294967296\n"},
        {{{u"NAME", u"v c"}}, "58016   v c\n"},
    };
    for (const Case& c : cases) {
        std::string messages;
        int error = 0;
        auto read = readAlone<TRepDataType>(&host, u"DATATYPE", c.attrs, &messages, &error);
        SCOPED_TRACE(c.messages);
        EXPECT_EQ(read != nullptr, std::string(c.messages).empty()) << messages;
        EXPECT_EQ(error, read ? 0 : 1);
        if (!std::string(c.messages).empty()) {
            EXPECT_EQ(messages, c.messages);
        }
    }
}

// Follows one element from reading to writing. "+7" gives the id 7, and the lower-case "no" and
// "yes" count like the upper-case ones. HASSCALE=YES and a scale left editable set no flag bit, so
// the flags hold just the fixed precision and the internal mark.
TEST_F(DBTypeParts, DataTypeFlagsPrintKindsAndTheirElement) {
    std::string messages;
    auto read = readAlone<TRepDataType>(&host, u"DATATYPE",
                                        {{u"NAME", u"num"},
                                         {u"ID", u"+7"},
                                         {u"ODBCTYPE", u"SQL_NUMERIC"},
                                         {u"CANEDITPRECISION", u"no"},
                                         {u"READONLYPRECISION", u"18"},
                                         {u"HASSCALE", u"YES"},
                                         {u"INTERNALCONVERTABLE", u"yes"},
                                         {u"PRINT", u"number"}},
                                        &messages);
    ASSERT_NE(read, nullptr) << messages;
    EXPECT_EQ(read->getId(), 7u);
    EXPECT_EQ(read->getODBCTypeCode(), 2);
    EXPECT_EQ(read->getFlags(), TRepDataType::FLAG_FIXED_PRECISION | TRepDataType::FLAG_INTERNAL);
    EXPECT_EQ(read->getPrintKind(), TRepDataType::PRINT_NUMBER);
    // Values the document left out are written too: READONLYSCALE=0 and CANEDITSCALE=YES were not
    // read. The others are brought to one form, so "+7" goes out as 7 and "number" as NUMBER.
    EXPECT_EQ(exported(*read), (std::vector<std::string>{"NAME=num", "ID=7", "ODBCTYPE=SQL_NUMERIC",
                                                         "READONLYPRECISION=18", "READONLYSCALE=0", "HASSCALE=YES",
                                                         "CANEDITSCALE=YES", "CANEDITPRECISION=NO",
                                                         "INTERNALCONVERTABLE=YES", "PRINT=NUMBER"}));
    read->setPrintKind(TRepDataType::PRINT_OTHER);
    EXPECT_EQ(exported(*read)[9], "PRINT=NONE");
    read->setPrintKind(TRepDataType::PRINT_CHAR);
    EXPECT_EQ(exported(*read)[9], "PRINT=CHAR");
}

// The three picture codes return 0 without making an element, so a missing element must not be
// taken for a failed export. A database type makes its picture types itself once its own checks
// have passed.
TEST_F(DBTypeParts, PictureDataTypesAreNeverWritten) {
    for (int code : {9001, 9002, 9004}) {
        TRepDataType picture;
        picture.setName(u"p");
        picture.setODBCTypeCode(code);
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"DBTYPE");
        EXPECT_EQ(picture.exportPluginXMLNode(&root, nullptr, nullptr), 0);
        EXPECT_TRUE(root.getFirstChild().isEmpty()) << code;
    }
}

// The database type id decides before the position: a has id 200001 and position 2, b has 200002
// and position 1, and a still comes first.
TEST(DataTypeOrder, ByDatabaseTypeThenPositionAndCopiesAreWhole) {
    TRepDataType a;
    a.setDBTypeId(200001);
    a.setSeqNo(2);
    a.setName(u"a");
    TRepDataType b;
    b.setDBTypeId(200002);
    b.setSeqNo(1);
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);
    TRepDataType c(a);
    EXPECT_EQ(c == a, 1);
    EXPECT_EQ(c.getName(), QvUString(u"a"));
    c.setSeqNo(3);
    EXPECT_EQ(c == a, 0);
    EXPECT_EQ(a < c, 1);
    TRepKeyType key;
    // The reference to the base class lets an object of another class reach the comparison. Both
    // operators then answer 0, so neither equality nor an order can be read from such a pair.
    const TRepositObject& other = key;
    EXPECT_EQ(a == other, 0);
    EXPECT_EQ(a < other, 0);
}

// ==== key types ====

TEST_F(DBTypeParts, KeyTypeReadingGivesKeyBitsByKindAndTable) {
    struct Case {
        Attrs attrs;
        uint32_t bits;
        const char* messages;  // empty: accepted
    };
    // PRIMARY gives bit 1 for either table. FOREIGN gives 8 for a source and 2 for a target or
    // when no table is named, whichever attribute comes first. CUSTOM takes its value from
    // KEYTYPEBIT, which must be a single bit: 256 passes, 513 is 512 + 1 and fails, and so does 0
    // or no value. 4294967552 is 2^32 + 256, which would look like a valid 256 if it were cut to
    // 32 bits. The unknown kind ALTERNATE is accepted with no bits.
    const Case cases[] = {
        {{{u"NAME", u"pk"}, {u"TABLETYPE", u"SOURCE"}, {u"KEYTYPE", u"Primary"}}, 1, ""},
        {{{u"NAME", u"pk"}, {u"TABLETYPE", u"TARGET"}, {u"KEYTYPE", u"PRIMARY"}}, 1, ""},
        {{{u"NAME", u"fk"}, {u"KEYTYPE", u"FOREIGN"}, {u"TABLETYPE", u"source"}}, 8, ""},
        {{{u"NAME", u"fk"}, {u"TABLETYPE", u"TARGET"}, {u"KEYTYPE", u"FOREIGN"}}, 2, ""},
        {{{u"NAME", u"fk"}, {u"KEYTYPE", u"foreign"}}, 2, ""},
        {{{u"NAME", u"c"}, {u"KEYTYPE", u"CUSTOM"}, {u"KEYTYPEBIT", u"256"}}, 256, ""},
        {{{u"NAME", u"c"}, {u"KEYTYPE", u"CUSTOM"}, {u"KEYTYPEBIT", u"513"}}, 0, "58079 513 c\n"},
        {{{u"NAME", u"c"}, {u"KEYTYPE", u"CUSTOM"}, {u"KEYTYPEBIT", u"0"}}, 0, "58103 0 c\n"},
        {{{u"NAME", u"c"}, {u"KEYTYPE", u"CUSTOM"}}, 0, "58103 0 c\n"},
        {{{u"NAME", u"pk"}, {u"KEYTYPE", u"PRIMARY"}, {u"KEYTYPEBIT", u"4"}}, 0, "58104 0 pk\n"},
        {{{u"NAME", u"c"}, {u"KEYTYPEBIT", u"-4"}}, 0, "58139 -4\n"},
        {{{u"NAME", u"c"}, {u"KEYTYPEBIT", u"4294967552"}}, 0, "58139 4294967552\n"},
        {{{u"NAME", u"other"}, {u"KEYTYPE", u"ALTERNATE"}}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string messages;
        int error = 0;
        auto read = readAlone<TRepKeyType>(&host, u"KEYTYPE", c.attrs, &messages, &error);
        SCOPED_TRACE(c.messages);
        const bool accepted = std::string(c.messages).empty();
        EXPECT_EQ(read != nullptr, accepted) << messages;
        EXPECT_EQ(error, accepted ? 0 : 1);
        if (accepted && read) {
            EXPECT_EQ(read->getKeyBits(), c.bits);
        } else {
            EXPECT_EQ(messages, c.messages);
        }
    }
}

// Writes each key type, feeds the written attributes to a second read and compares bits and usage.
// A foreign key has bit 8 for a source and 2 for a target, so both the kind and the table must
// come back from the element.
TEST_F(DBTypeParts, KeyTypesSurviveTheirElement) {
    // Every kind a document can declare reads back as it was, custom bits of 256 included.
    const Attrs documents[] = {
        {{u"NAME", u"pk"}, {u"TABLETYPE", u"SOURCE"}, {u"KEYTYPE", u"PRIMARY"}},
        {{u"NAME", u"fk"}, {u"TABLETYPE", u"SOURCE"}, {u"KEYTYPE", u"FOREIGN"}},
        {{u"NAME", u"fk"}, {u"TABLETYPE", u"TARGET"}, {u"KEYTYPE", u"FOREIGN"}},
        {{u"NAME", u"fk"}, {u"KEYTYPE", u"FOREIGN"}},
        {{u"NAME", u"c"}, {u"TABLETYPE", u"TARGET"}, {u"KEYTYPE", u"CUSTOM"}, {u"KEYTYPEBIT", u"256"}},
        {{u"NAME", u"c"}, {u"KEYTYPE", u"CUSTOM"}, {u"KEYTYPEBIT", u"512"}},
        {{u"NAME", u"plain"}},
    };
    for (const Attrs& attrs : documents) {
        auto first = readAlone<TRepKeyType>(&host, u"KEYTYPE", attrs);
        ASSERT_NE(first, nullptr);
        const std::vector<std::string> written = exported(*first);
        Attrs again;
        std::vector<std::u16string> texts;
        // The list named again will hold bare pointers into these strings. Short strings usually
        // keep their characters inside the object, so growing the vector could move them; space is
        // reserved, and the pointers are taken after the last push.
        texts.reserve(written.size() * 2);
        for (const std::string& a : written) {
            const size_t eq = a.find('=');
            texts.push_back(QvUString(a.substr(0, eq).c_str()).str());
            texts.push_back(QvUString(a.substr(eq + 1).c_str()).str());
        }
        for (size_t i = 0; i < texts.size(); i += 2) again.push_back({texts[i].c_str(), texts[i + 1].c_str()});
        auto second = readAlone<TRepKeyType>(&host, u"KEYTYPE", again);
        ASSERT_NE(second, nullptr) << written[0];
        EXPECT_EQ(second->getKeyBits(), first->getKeyBits()) << written.size();
        EXPECT_EQ(second->getUsage(), first->getUsage());
    }
    TRepKeyType custom;
    custom.setName(u"c");
    custom.setKeyBits(512);
    EXPECT_EQ(exported(custom), (std::vector<std::string>{"NAME=c", "KEYTYPE=CUSTOM", "KEYTYPEBIT=512"}));
}

// ==== field attributes ====

TEST_F(DBTypeParts, FieldAttributeReadingAndItsElement) {
    std::string messages;
    auto read = readAlone<TRepFldAttr>(&host, u"FIELDATTR",
                                       {{u"NAME", u"Level"},
                                        {u"ID", u"3"},
                                        {u"DESCRIPTION", u"the level"},
                                        {u"TYPE", u"both"},
                                        {u"ISINT", u"yes"},
                                        {u"ISHIDDEN", u"NO"}},
                                       &messages);
    ASSERT_NE(read, nullptr) << messages;
    EXPECT_EQ(read->getIsInt(), 1);
    EXPECT_EQ(read->getFlags(), 0u);
    // BOTH is the sum of the source bit 1 and the target bit 2. ISINT is kept apart from the
    // flags, which is why they stay 0 here.
    EXPECT_EQ(read->getUsage(), 3u);
    EXPECT_EQ(exported(*read), (std::vector<std::string>{"NAME=Level", "ID=3", "DESCRIPTION=the level", "TYPE=BOTH",
                                                         "ISHIDDEN=NO", "ISINT=YES"}));
    read->setUsage(1);
    read->setFlags(TRepFldAttr::FLAG_HIDDEN);
    EXPECT_EQ(exported(*read)[3], "TYPE=SOURCE");
    EXPECT_EQ(exported(*read)[4], "ISHIDDEN=YES");

    // Without "TYPE" the usage is none, and so it is written.
    auto bare = readAlone<TRepFldAttr>(&host, u"FIELDATTR", {{u"NAME", u"Bare"}, {u"ID", u"4"}});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getUsage(), 0u);
    // TYPE is left out when the usage is 0, so ISHIDDEN moves up to index 3, whereas an empty
    // description is still written.
    EXPECT_EQ(exported(*bare), (std::vector<std::string>{"NAME=Bare", "ID=4", "DESCRIPTION=", "ISHIDDEN=NO", "ISINT=NO"}));

    int error = 0;
    EXPECT_EQ(readAlone<TRepFldAttr>(&host, u"FIELDATTR", {{u"NAME", u"x"}, {u"ID", u"0"}}, &messages, &error), nullptr);
    EXPECT_EQ(messages, "58143 0\n");
    EXPECT_EQ(error, 1);
    EXPECT_EQ(readAlone<TRepFldAttr>(&host, u"FIELDATTR", {{u"NAME", u"a-b"}, {u"ID", u"1"}}, &messages, &error),
              nullptr);
    EXPECT_EQ(messages, "58016 - a-b\n");
}

// ==== widget attributes ====

TEST_F(DBTypeParts, WidgetAttributeNamesAnAttributeOfItsObjectType) {
    std::string messages;
    auto read = readAlone<TRepDbtyp2WidgetAttr>(&host, u"DBTYPETOWIDGETATTR",
                                                {{u"OBJECTTYPE", u"target"},
                                                 {u"WIDGETATTRIBUTENAME", u"table name PREFIX"},
                                                 {u"ISREADONLY", u"YES"},
                                                 {u"ISDISABLED", u"NO"},
                                                 {u"ISHIDDEN", u"yes"},
                                                 {u"ISEXPORTED", u"YES"},
                                                 {u"ALLOWALLVALUES", u"YES"}},
                                                &messages);
    ASSERT_NE(read, nullptr) << messages;
    EXPECT_EQ(read->getObjectType(), 2u);
    // The element holds a name but the object keeps an id: "table name PREFIX" is looked up
    // without regard to case among the attributes of the target type and becomes 5. On export the
    // id is turned back into a name, so the registered spelling comes out and not the document's.
    EXPECT_EQ(read->getAttrId(), 5u);
    EXPECT_EQ(read->getFlags(), 0x1u | 0x4u | 0x8u | 0x10000000u);
    EXPECT_EQ(exported(*read),
              (std::vector<std::string>{"OBJECTTYPE=TARGET", "WIDGETATTRIBUTENAME=Table Name Prefix", "ISREADONLY=YES",
                                        "ISDISABLED=NO", "ISHIDDEN=YES", "ISEXPORTED=YES", "ALLOWALLVALUES=YES"}));

    // The source definition type has no such attribute; the owner sets the error.
    int error = 0;
    EXPECT_EQ(readAlone<TRepDbtyp2WidgetAttr>(&host, u"DBTYPETOWIDGETATTR",
                                              {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"Table Name Prefix"}},
                                              &messages, &error),
              nullptr);
    EXPECT_EQ(messages, "58203 Source Table Name Prefix\n");
    EXPECT_EQ(readAlone<TRepDbtyp2WidgetAttr>(&host, u"DBTYPETOWIDGETATTR",
                                              {{u"OBJECTTYPE", u"TARGET"}, {u"WIDGETATTRIBUTENAME", u"Nothing"}},
                                              &messages),
              nullptr);
    EXPECT_EQ(messages, "58203 Target Nothing\n");
    // Without a source or target type there is nothing to look the name up in.
    RefAssertScope asserts;
    EXPECT_EQ(readAlone<TRepDbtyp2WidgetAttr>(&host, u"DBTYPETOWIDGETATTR",
                                              {{u"OBJECTTYPE", u"MAPPING"}, {u"WIDGETATTRIBUTENAME", u"Owner Name"}},
                                              &messages),
              nullptr);
    // MAPPING prints as Target in this message. The refusal has to come through the message alone:
    // the scope counts assertions, and input from a document must not raise one here.
    EXPECT_EQ(messages, "58203 Target Owner Name\n");
    EXPECT_EQ(asserts.count(), 0u);
}

// Export can stop at two points. Object type 3 fails before there is anything to show, so the list
// is empty; attribute 9 of type 1 fails after OBJECTTYPE was written and leaves a partial element.
// Both return -1, so a caller has to go by the code and not by what is in the document.
TEST_F(DBTypeParts, WidgetAttributeExportFailsForAnUnknownTypeOrAttribute) {
    RefAssertScope asserts;
    TRepDbtyp2WidgetAttr attribute;
    attribute.changeReposit(&host);
    attribute.setObjectType(3);
    attribute.setAttrId(1);
    int rc = 0;
    EXPECT_TRUE(exported(attribute, &rc).empty());
    EXPECT_EQ(rc, -1);
    attribute.setObjectType(1);
    attribute.setAttrId(9);
    EXPECT_EQ(exported(attribute, &rc), std::vector<std::string>{"OBJECTTYPE=SOURCE"});
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(asserts.count(), 0u);
}

// A value child is checked, without regard to case, against the values its attribute is known to
// have. "Select Maybe" is not among them, so it is refused with 58201 and sets the error.
TEST_F(DBTypeParts, AllowedValuesMustBeValuesOfTheAttribute) {
    auto attribute = readAlone<TRepDbtyp2WidgetAttr>(&host, u"DBTYPETOWIDGETATTR",
                                                     {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"Select Type"}});
    ASSERT_NE(attribute, nullptr);
    std::string messages;
    int error = 0;
    TRepositObject* value =
        child(&host, attribute.get(), u"MULTIVALUEATTRIBUTE", {{u"NAME", u"select distinct"}}, &messages, &error);
    ASSERT_NE(value, nullptr) << messages;
    EXPECT_EQ(error, 0);
    TRepositObject* second = child(&host, attribute.get(), u"MULTIVALUEATTRIBUTE", {{u"NAME", u"Select Single"}});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(child(&host, attribute.get(), u"MULTIVALUEATTRIBUTE", {{u"NAME", u"Select Maybe"}}, &messages, &error),
              nullptr);
    EXPECT_EQ(messages, "58201 Select Maybe\n");
    EXPECT_EQ(error, 1);
    // Another child is read and dropped without an error.
    EXPECT_EQ(child(&host, attribute.get(), u"FIELDATTR", {{u"NAME", u"f"}, {u"ID", u"1"}}, &messages, &error), nullptr);
    EXPECT_EQ(error, 0);
    // The refused value and the child of another kind left no trace: the list holds the two good
    // values. Unlike the attribute's own name, a value keeps the spelling of the document.
    ASSERT_EQ(attribute->getValues().entries(), 2u);
    EXPECT_EQ(attribute->getValues()[0]->getValue(), QvUString(u"select distinct"));
    EXPECT_EQ(attribute->getValues()[0]->getIndex(), 1u);
    EXPECT_EQ(attribute->getValues()[1], second);
    EXPECT_EQ(attribute->getValues()[1]->getIndex(), 2u);

    // The values go out with the attribute.
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"DBTYPE");
    ASSERT_EQ(attribute->exportPluginXMLNode(&root, nullptr, nullptr), 0);
    EXPECT_EQ(childNames(root.getFirstChild()),
              (std::vector<std::string>{"MULTIVALUEATTRIBUTE", "MULTIVALUEATTRIBUTE"}));
    EXPECT_EQ(attributesOf(root.getFirstChild().getFirstChild()),
              std::vector<std::string>{"NAME=select distinct"});
}

TEST(WidgetAttributeOrder, ByObjectTypeThenAttributeInAnyInsertionOrder) {
    // Both insertion orders must give the same list, which shows that insert sorts. The object
    // type weighs more than the attribute: type 1 with attribute 9 comes before type 2 with
    // attribute 5.
    for (bool reversed : {false, true}) {
        TRepWidgetAttrList list;
        auto* late = new TRepDbtyp2WidgetAttr;
        late->setObjectType(2);
        late->setAttrId(5);
        auto* early = new TRepDbtyp2WidgetAttr;
        early->setObjectType(1);
        early->setAttrId(9);
        list.insert(reversed ? early : late);
        list.insert(reversed ? late : early);
        EXPECT_EQ(list[0], early);
        EXPECT_EQ(list[1], late);
        EXPECT_EQ(*late == *early, 0);
        list.clearAndDestroy();
    }
}
