// Database types and their subtypes: the "DBTYPE" and "DBSUBTYPE" elements, the checks of a
// finished type, plug-in export, the archive form and the class list.

#include "reposit/dbtypes/tdbtype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/dbclassids.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/tdbtype_host.h"
#include "tests/support/classlist.h"

using namespace dbtest;

namespace {

// The 24 SQL types, one data type each.
const char16_t* const kSQLTypes[] = {
    u"SQL_BIGINT",  u"SQL_BINARY",  u"SQL_BIT",      u"SQL_CHAR",          u"SQL_DATE",        u"SQL_DECIMAL",
    u"SQL_DOUBLE",  u"SQL_FLOAT",   u"SQL_IDENTITY", u"SQL_INTEGER",       u"SQL_LONGVARBINARY", u"SQL_LONGVARCHAR",
    u"SQL_MONEY",   u"SQL_NUMERIC", u"SQL_REAL",     u"SQL_SMALLINT",      u"SQL_TIME",        u"SQL_TIMESTAMP",
    u"SQL_TINYINT", u"SQL_WCHAR",   u"SQL_WVARCHAR", u"SQL_WLONGVARCHAR", u"SQL_VARBINARY",   u"SQL_VARCHAR",
};

// A plug-in being read: its record, and the database types read into it.
class DBTypeRead : public ::testing::Test {
  public:
    // The validator is cleaned on both sides of a test: it keeps what it has gathered beyond the
    // life of one validator object, so types seen by one test could otherwise still count in the
    // next. Vendor 7 is the number that the test on other vendors compares with.
    void SetUp() override {
        installMessages();
        TPluginValidator::cleanValidator();
        plugin()->setVendorId(7);
        plugin()->setName(u"Acme");
    }
    void TearDown() override {
        TPluginValidator::cleanValidator();
        done.clearAndDestroy();
    }
    TRepPlugin* plugin() { return record.getPlugin(); }

    // The type the plug-in makes of a "DBTYPE" element; null when refused.
    TRepDBType* readType(const Attrs& attrs, std::string* messages = nullptr) {
        Attrs all = attrs;
        bool versioned = false;
        // The attributes hold pointers, so the names are compared as strings. Version 1.0.0 is
        // added just when the caller gave none, which leaves a test free to pass a malformed one.
        for (const auto& a : attrs) versioned = versioned || std::u16string(a.first) == u"COMPONENTVERSION";
        if (!versioned) all.push_back({u"COMPONENTVERSION", u"1.0.0"});
        return dynamic_cast<TRepDBType*>(child(&host, plugin(), u"DBTYPE", all, messages, nullptr, &record));
    }
    // A type that passes every check: 24 SQL data types, a field attribute, a key type and a
    // widget attribute.
    TRepDBType* validType(uint32_t id = 200001, const char16_t* name = u"Acme") {
        // The attributes hold bare character pointers, so the text needs a named variable that
        // lives until the read is over; the loop below does the same for its names and ids.
        const std::u16string idText = QvUString::format(u"%u", id).str();
        TRepDBType* type = readType({{u"NAME", name},
                                     {u"ID", idText.c_str()},
                                     {u"BASEID", u"1000"},
                                     {u"HASFIELDATTRS", u"YES"},
                                     {u"HASKEYTYPE", u"YES"}});
        if (type == nullptr) return nullptr;
        // Data type i gets the name t(i+1), the id 1000 + i and the SQL name kSQLTypes[i]. With
        // BASEID 1000 the ids 1000 to 1023 lie inside the type's block, and having one data type
        // for each SQL name meets the rule that fails with 58102.
        for (unsigned i = 0; i < 24; ++i) {
            const std::u16string n = QvUString::format(u"t%u", i + 1).str();
            const std::u16string dtId = QvUString::format(u"%u", 1000 + i).str();
            if (child(&host, type, u"DATATYPE", {{u"NAME", n.c_str()}, {u"ID", dtId.c_str()}, {u"ODBCTYPE", kSQLTypes[i]}}) ==
                nullptr)
                return nullptr;
        }
        child(&host, type, u"FIELDATTR", {{u"NAME", u"Level"}, {u"ID", u"1"}, {u"TYPE", u"SOURCE"}});
        child(&host, type, u"KEYTYPE", {{u"NAME", u"pk"}, {u"KEYTYPE", u"PRIMARY"}});
        child(&host, type, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"Owner Name"}});
        return type;
    }
    // The end of the plug-in, for one type: its messages; error out.
    std::string finish(TRepDBType* type, int* error = nullptr) {
        // The element serves as the carrier of the context and its messages. It brings along the
        // plug-in as parent, the record being read and the plug-ins read earlier, which the checks
        // search for names and ids already taken.
        Element e(&host, u"", {}, plugin(), &record, &done);
        type->pluginOnPostCreate(&e.context);
        if (error != nullptr) *error = e.context.getError();
        return e.text();
    }

    DBTypeHost host;
    TImportedPlugin record{new TRepPlugin};
    RWTPtrOrderedVector<TImportedPlugin> done;  // plug-ins of the document read before this one
};

}  // namespace

// ==== reading ====

TEST_F(DBTypeRead, IdsAndVersionsAreChecked) {
    struct Case {
        Attrs attrs;
        const char* messages;  // empty: accepted
    };
    // Without an ID the id stays 0 and is refused with 58064. 200000 is refused and 200001
    // accepted, so the usable ids start above 200000. 4294967297 is 2^32 + 1 and must not wrap to
    // 1. A component version of 1.0 is too short, while the 1.0.0 added by readType passes.
    const Case cases[] = {
        {{{u"NAME", u"T"}}, "58064 T 0\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200000"}}, "58157 200000 200000\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200001"}}, ""},
        {{{u"NAME", u"T"}, {u"ID", u"+200001"}}, ""},
        {{{u"NAME", u"T"}, {u"ID", u"0"}}, "58145 0\n"},
        {{{u"NAME", u"T"}, {u"ID", u"4294967297"}}, "58145 4294967297\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200001"}, {u"BASEID", u"x"}}, "58146 x\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200001"}, {u"BASEID", u"4294967296"}}, "58146 4294967296\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200001"}, {u"DEFAULTDBSUBTYPE", u"-1"}}, "58147 -1\n"},
        {{{u"NAME", u"T"}, {u"ID", u"200001"}, {u"COMPONENTVERSION", u"1.0"}}, "58065 T 1.0\n"},
        {{{u"NAME", u"T.1"}, {u"ID", u"200001"}}, "58016 . T.1\n"},
    };
    for (const Case& c : cases) {
        std::string messages;
        TRepDBType* type = readType(c.attrs, &messages);
        SCOPED_TRACE(c.messages);
        EXPECT_EQ(type != nullptr, std::string(c.messages).empty()) << messages;
        if (type == nullptr) {
            EXPECT_EQ(messages, c.messages);
        }
    }
    // Each accepted type is filed with its component.
    ASSERT_EQ(record.getDBTypeList().entries(), 2u);
    ASSERT_EQ(plugin()->getComponents()->entries(), 2u);
    const TRepPluginComponent* component = (*plugin()->getComponents())[0];
    EXPECT_EQ(component->getComponentType(), 2u);
    EXPECT_EQ(component->getComponentId(), 200001u);
    EXPECT_EQ(component->getComponentVersion(), QvUString(u"1.0.0"));
    // Both accepted rows had the id 200001. Reading does not look for such a clash, so both are
    // filed, and the look-up answers with the first.
    EXPECT_EQ(record.getComponentObject(2, 200001), record.getDBTypeList()[0]);
    EXPECT_EQ(record.getComponentObject(2, 200002), nullptr);
}

TEST_F(DBTypeRead, UsageInvalidCharactersAndCapabilities) {
    struct UsageCase {
        const char16_t* text;
        uint32_t usage;
    };
    // The usage is a pair of bits, source 1 and target 2. The unknown word "anything" gives 3, the
    // same as BOTH.
    for (const UsageCase& c : {UsageCase{u"source", 1}, UsageCase{u"Source", 1}, UsageCase{u"TARGET", 2},
                               UsageCase{u"BOTH", 3}, UsageCase{u"anything", 3}}) {
        TRepDBType* type = readType({{u"NAME", u"T"}, {u"ID", u"200001"}, {u"TYPE", c.text}});
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getUsage(), c.usage) << QvUString(c.text).toUtf8();
    }

    TRepDBType* hashed = readType({{u"NAME", u"T"}, {u"ID", u"200001"}, {u"INVALIDCHARS", u"#"}});
    ASSERT_NE(hashed, nullptr);
    // Space, line feed, carriage return, tab and full stop are added to the document's characters,
    // in that order, unless they are there already. "#" gains all five, while the second list has
    // the tab and the stop and gains three.
    EXPECT_EQ(hashed->getInvalidChars(), QvUString(u"# \n\r\t."));
    TRepDBType* stopped = readType({{u"NAME", u"T"}, {u"ID", u"200001"}, {u"INVALIDCHARS", u"a.\tb"}});
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->getInvalidChars(), QvUString(u"a.\tb \n\r"));

    TRepDBType* type = readType({{u"NAME", u"T"},
                                 {u"ID", u"200001"},
                                 {u"ISRELATIONAL", u"YES"},
                                 {u"CANDOLOOKUPS", u"NO"},
                                 {u"CANBECREATED", u"no"},
                                 {u"CANHAVEINDEX", u"yes"},
                                 {u"HASGROUPS", u"YES"},
                                 {u"EDITSCALE", u"YES"}});
    ASSERT_NE(type, nullptr);
    // Some capabilities are stored as what a type cannot do: CANBECREATED=no sets 0x4000, and the
    // bit is clear for a type that can be created. ISRELATIONAL=YES brings 0x1 and also the lookup
    // bit 0x4, which CANDOLOOKUPS=NO does not take away.
    EXPECT_EQ(type->getInfoFlags(), 0x1u | 0x4u | 0x4000u | 0x400000u);
    // HASGROUPS gives 0x1. The other four bits, 0x1E00 together, are there without an attribute
    // asking for them. EDITSCALE sets the edit bit 0x400, which has its counterpart among those
    // four.
    EXPECT_EQ(type->getHasFlags(), 0x1u | 0x200u | 0x400u | 0x800u | 0x1000u);
    EXPECT_EQ(type->getEditFlags(), 0x400u);
    EXPECT_EQ(type->getPluginMark(), 1);
    EXPECT_EQ(type->getDSQWidgetType(), 84u);
    EXPECT_EQ(type->isSDKPlugin(), 1);
    // A relational type that says otherwise still does lookups; a later "NO" clears both.
    TRepDBType* plain = readType({{u"NAME", u"T"}, {u"ID", u"200001"}, {u"ISRELATIONAL", u"NO"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getInfoFlags(), 0u);
    EXPECT_EQ(plain->getDSQWidgetType(), 45u);
}

TEST_F(DBTypeRead, ChildrenAreFiledNumberedAndOwned) {
    TRepDBType* type = readType({{u"NAME", u"T"}, {u"ID", u"200001"}});
    ASSERT_NE(type, nullptr);
    child(&host, type, u"DATATYPE", {{u"NAME", u"a"}, {u"ID", u"1"}, {u"ODBCTYPE", u"SQL_CHAR"}});
    child(&host, type, u"DATATYPE", {{u"NAME", u"b"}, {u"ID", u"2"}, {u"ODBCTYPE", u"SQL_CHAR"}});
    child(&host, type, u"KEYTYPE", {{u"NAME", u"k"}});
    child(&host, type, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"TARGET"}, {u"WIDGETATTRIBUTENAME", u"Table Name Prefix"}});
    child(&host, type, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"Select Type"}});
    auto* library = dynamic_cast<TRepLibrary*>(
        child(&host, type, u"LIBRARY", {{u"NAME", u"libacme.so"}, {u"TYPE", u"SERVER"}, {u"OSTYPE", u"LINUX"}}));
    ASSERT_NE(library, nullptr);
    // The library is tied to the component, type 2 with the id of the database type, while its
    // owner type stays 0.
    EXPECT_EQ(library->getComponentType(), 2u);
    EXPECT_EQ(library->getComponentId(), 200001u);
    EXPECT_EQ(library->getOwnerType(), 0u);
    ASSERT_EQ(type->getDataTypes().entries(), 2u);
    EXPECT_EQ(type->getDataTypes()[1]->getSeqNo(), 2u);
    EXPECT_EQ(type->getDataTypes()[1]->getDBTypeId(), 200001u);
    EXPECT_EQ(type->getKeyTypes()[0]->getSeqNo(), 1u);
    ASSERT_EQ(type->getWidgetAttrs().entries(), 2u);
    // The target attribute was read first, yet the source one leads, since the widget list sorts
    // by object type. Data types and key types keep the order in which they were read.
    EXPECT_EQ(type->getWidgetAttrs()[0]->getObjectType(), 1u);

    std::string messages;
    int error = 0;
    auto* subType = dynamic_cast<TRepDBSubType*>(
        child(&host, type, u"DBSUBTYPE", {{u"NAME", u"Sub"}, {u"ID", u"3"}, {u"TYPE", u"TARGET"}, {u"EDITGROUPS", u"YES"}}));
    ASSERT_NE(subType, nullptr);
    // EDITGROUPS=YES sets the edit bit 0x1 and leaves the has flags at their starting value of
    // 0x1E00; reading does not derive one from the other.
    EXPECT_EQ(subType->getHasFlags(), 0x1E00u);
    EXPECT_EQ(subType->getEditFlags(), 0x1u);
    EXPECT_EQ(subType->getUsage(), 2u);
    EXPECT_NE(child(&host, subType, u"FIELDATTR", {{u"NAME", u"f"}, {u"ID", u"1"}}), nullptr);
    // A subtype takes no data types; a widget attribute that names nothing fails the plug-in.
    EXPECT_EQ(child(&host, subType, u"DATATYPE", {{u"NAME", u"x"}}, &messages, &error), nullptr);
    // A child of a kind the subtype does not take is dropped without an error, unlike a child of
    // an accepted kind that fails its own checks.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(child(&host, subType, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"x"}},
                    &messages, &error),
              nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(messages, "58203 Source x\n");
    EXPECT_EQ(child(&host, type, u"DBSUBTYPE", {{u"NAME", u"S"}, {u"ID", u"0"}}, &messages, &error), nullptr);
    EXPECT_EQ(messages, "58144 0\n");
    EXPECT_EQ(error, 1);
    EXPECT_EQ(type->getSubTypes().entries(), 1u);
    EXPECT_EQ(subType->getFldAttrs().entries(), 1u);
}

// ==== checks of the finished type ====

TEST_F(DBTypeRead, AValidTypeGainsItsPictureTypes) {
    TRepDBType* type = validType();
    ASSERT_NE(type, nullptr);
    int error = 0;
    EXPECT_EQ(finish(type, &error), "");
    EXPECT_EQ(error, 0);
    // The 24 types read, plus three picture types appended behind them with the next positions, 25
    // to 27.
    ASSERT_EQ(type->getDataTypes().entries(), 27u);
    const int pictures[] = {9001, 9004, 9002};
    // Each picture type takes over the id of the data type it is made from. SQL_VARCHAR stands at
    // index 23 of kSQLTypes and so has the id 1000 + 23, SQL_WVARCHAR is at 20 and SQL_NUMERIC at
    // 13. Reordering that table means changing these numbers.
    const uint32_t sources[] = {1023, 1020, 1013};  // the VARCHAR, WVARCHAR and NUMERIC types' ids
    for (int i = 0; i < 3; ++i) {
        const TRepDataType* picture = type->getDataTypes()[24 + i];
        EXPECT_EQ(picture->getODBCTypeCode(), pictures[i]);
        EXPECT_EQ(picture->getId(), sources[i]);
        EXPECT_EQ(picture->getFlags() & 0x80u, 0x80u);
        EXPECT_EQ(picture->getSeqNo(), 25u + i);
        EXPECT_EQ(picture->getDBTypeId(), 200001u);
    }
}

TEST_F(DBTypeRead, EachRuleOfTheFinishedTypeFailsIt) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and get the fixture and the type
        // as arguments. Each spoils one thing in a valid type, and the expected text holds one
        // message, so a second rule firing along with the first would fail the row.
        void (*spoil)(DBTypeRead&, TRepDBType&);
        const char* messages;
    };
    const Case cases[] = {
        {"field attributes without their flag",
         [](DBTypeRead&, TRepDBType& t) { t.setHasFlags(t.getHasFlags() & ~0x4u); }, "58164 Acme\n"},
        {"the flag without field attributes", [](DBTypeRead&, TRepDBType& t) { t.getFldAttrs().clearAndDestroy(); },
         "58173 Acme\n"},
        {"key types without their flag", [](DBTypeRead&, TRepDBType& t) { t.setHasFlags(t.getHasFlags() & ~0x2000u); },
         "58137 Acme\n"},
        {"the flag without key types", [](DBTypeRead&, TRepDBType& t) { t.getKeyTypes().clearAndDestroy(); },
         "58138 Acme\n"},
        {"an edit bit without its has bit", [](DBTypeRead&, TRepDBType& t) { t.setEditFlags(0x1); },
         "58105 Acme HASGROUPS EDITGROUPS\n"},
        {"a default subtype that is none",
         [](DBTypeRead& f, TRepDBType& t) {
             t.setDefaultSubTypeId(4);
             child(&f.host, &t, u"DBSUBTYPE", {{u"NAME", u"S"}, {u"ID", u"3"}});
         },
         "58078 4 Acme\n"},
        {"field attributes alike in name and use",
         [](DBTypeRead& f, TRepDBType& t) {
             // LEVEL and Level count as the same name and both are for sources; the different ids
             // 2 and 1 do not keep them apart.
             child(&f.host, &t, u"FIELDATTR", {{u"NAME", u"LEVEL"}, {u"ID", u"2"}, {u"TYPE", u"SOURCE"}});
         },
         "58075 LEVEL\n"},
        {"two equal widget attributes",
         [](DBTypeRead& f, TRepDBType& t) {
             child(&f.host, &t, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"SOURCE"}, {u"WIDGETATTRIBUTENAME", u"owner name"}});
         },
         "58204 Source 2\n"},
        {"a data type outside the block",
         [](DBTypeRead& f, TRepDBType& t) {
             // 1100 is 100 above BASEID and falls outside the block; the ids 1000 to 1023 from
             // validType are inside.
             child(&f.host, &t, u"DATATYPE", {{u"NAME", u"far"}, {u"ID", u"1100"}, {u"ODBCTYPE", u"SQL_CHAR"}});
         },
         "58071 1100 far\n"},
        {"too few ODBC types", [](DBTypeRead&, TRepDBType& t) { delete t.getDataTypes().removeAt(0); },
         "58102 Acme\n"},
        {"key types alike in name and table", [](DBTypeRead& f, TRepDBType& t) {
             // PK clashes with pk although one is foreign and the other primary: the kind plays no
             // part in the comparison.
             child(&f.host, &t, u"KEYTYPE", {{u"NAME", u"PK"}, {u"KEYTYPE", u"FOREIGN"}});
         },
         "58076 PK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepDBType* type = validType();
        ASSERT_NE(type, nullptr);
        c.spoil(*this, *type);
        // Counted after the spoiling, because two of the rows change the number themselves: 25
        // with the data type outside the block, 23 with one deleted.
        const size_t dataTypes = type->getDataTypes().entries();
        int error = 0;
        EXPECT_EQ(finish(type, &error), c.messages);
        EXPECT_EQ(error, 1);
        // Nothing was added by a type that failed before its picture types.
        EXPECT_EQ(type->getDataTypes().entries(), dataTypes);
    }
}

TEST_F(DBTypeRead, LaxerCasesPass) {
    TRepDBType* type = validType();
    ASSERT_NE(type, nullptr);
    // The same field attribute name for the other kind of table, and a second key type name for
    // targets.
    child(&host, type, u"FIELDATTR", {{u"NAME", u"LEVEL"}, {u"ID", u"2"}, {u"TYPE", u"TARGET"}});
    // The name pk is now there twice, once without a table and once for targets. That passes, so
    // the table is part of the comparison.
    child(&host, type, u"KEYTYPE", {{u"NAME", u"pk"}, {u"KEYTYPE", u"PRIMARY"}, {u"TABLETYPE", u"TARGET"}});
    // A default subtype of 0 names none; a subtype with field attributes needs no flag.
    auto* subType = dynamic_cast<TRepDBSubType*>(child(&host, type, u"DBSUBTYPE", {{u"NAME", u"S"}, {u"ID", u"3"}}));
    ASSERT_NE(subType, nullptr);
    child(&host, subType, u"FIELDATTR", {{u"NAME", u"f"}, {u"ID", u"1"}});
    int error = 0;
    EXPECT_EQ(finish(type, &error), "");
    EXPECT_EQ(error, 0);
}

TEST_F(DBTypeRead, WithoutWidgetAttributesOnlyAWarning) {
    TRepDBType* type = validType();
    ASSERT_NE(type, nullptr);
    type->getWidgetAttrs().clearAndDestroy();
    int error = 0;
    // A message does not by itself mean failure: 58200 is printed while the error stays 0, and the
    // picture types are still added.
    EXPECT_EQ(finish(type, &error), "58200 Acme\n");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(type->getDataTypes().entries(), 27u);
    // One on a subtype is enough.
    TRepDBType* other = validType(200002, u"Other");
    other->getWidgetAttrs().clearAndDestroy();
    auto* subType = dynamic_cast<TRepDBSubType*>(child(&host, other, u"DBSUBTYPE", {{u"NAME", u"S"}, {u"ID", u"3"}}));
    ASSERT_NE(subType, nullptr);
    child(&host, subType, u"DBTYPETOWIDGETATTR", {{u"OBJECTTYPE", u"TARGET"}, {u"WIDGETATTRIBUTENAME", u"Table Name Prefix"}});
    EXPECT_EQ(finish(other, &error), "");
}

// The subtype claims field attributes and has none, which breaks the same rule as on a type, here
// with the subtype's name in the message. The type is checked and completed first, so a failing
// subtype leaves behind a type that already has its picture types.
TEST_F(DBTypeRead, SubtypesAreCheckedAfterTheType) {
    TRepDBType* type = validType();
    ASSERT_NE(type, nullptr);
    auto* subType = dynamic_cast<TRepDBSubType*>(
        child(&host, type, u"DBSUBTYPE", {{u"NAME", u"S"}, {u"ID", u"3"}, {u"HASFIELDATTRS", u"YES"}}));
    ASSERT_NE(subType, nullptr);
    int error = 0;
    EXPECT_EQ(finish(type, &error), "58173 S\n");
    EXPECT_EQ(error, 1);
    // The type itself had passed: its picture types are there.
    EXPECT_EQ(type->getDataTypes().entries(), 27u);
}

TEST_F(DBTypeRead, TypesOfOtherPluginsAndVendorsAreNotTakenAgain) {
    // A plug-in of the document read before this one.
    auto* earlier = new TImportedPlugin(new TRepPlugin);
    auto* theirs = new TRepDBType(200005);
    theirs->setName(u"Theirs");
    earlier->getDBTypeList().append(theirs);
    done.append(earlier);
    int error = 0;
    // The name is compared without regard to case. The id differs, so this type fails on the name
    // alone; the next one fails on the id alone, and its message carries the name of the earlier
    // type.
    EXPECT_EQ(finish(validType(200006, u"THEIRS"), &error), "58066 THEIRS\n");
    EXPECT_EQ(finish(validType(200005, u"Mine"), &error), "58067 200005 Theirs\n");
    EXPECT_EQ(error, 1);

    // A registered type of another vendor; one of the same vendor may be registered again.
    auto* registered = new TRepDBType(200009);
    registered->setName(u"Old");
    host.registeredDBTypes.append(registered);
    // The vendor of a registered type is found by way of the plug-in that has a component of type
    // 2 with the type's id, so the owner is given one. Its vendor 8 differs from the 7 of the
    // plug-in being read.
    auto* owner = new TRepPlugin;
    owner->setVendorId(8);
    EXPECT_EQ(0, owner->addComponent(new TRepPluginComponent(2, 200009, u"1.0.0", 1)));
    host.registeredPlugins.append(owner);
    EXPECT_EQ(finish(validType(200009, u"New"), &error), "58068 200009 Old\n");
    // The validator may still hold what it gathered for the check before; that is dropped so that
    // the next check sees the changed vendor.
    TPluginValidator::cleanValidator();
    owner->setVendorId(7);
    EXPECT_EQ(finish(validType(200009, u"New2"), &error), "");
    EXPECT_EQ(error, 0);
}

// ==== export ====

namespace {

// A type with one of each child, as a registry or an import leaves it.
std::unique_ptr<TRepDBType> sampleType(TRepositoryBase* repository) {
    auto type = std::make_unique<TRepDBType>(200001);
    type->changeReposit(repository);
    type->setName(u"Acme");
    type->setBaseId(1000);
    type->setDefaultSubTypeId(3);
    type->setFieldSeparator(u".");
    type->setInvalidChars(u"# \n\r\t.");
    type->setInvalidFirstChars(u"_");
    type->setUsage(1);
    type->setDateTimeFormat(u"YYYY");
    // 0x4 and 0x2000 say that the type has field attributes and key types, matching the children
    // added below; 0x1E00 are the four bits that a type read from a document starts with.
    type->setHasFlags(0x4 | 0x2000 | 0x1E00);
    type->setEditFlags(0x4);
    type->setInfoFlags(0x1 | 0x4 | 0x40 | 0x400000);
    auto* subType = new TRepDBSubType(3);
    subType->setName(u"Sub");
    subType->setUsage(3);
    subType->setInfoFlags(0x8000);
    type->getSubTypes().append(subType);
    auto* keyType = new TRepKeyType;
    keyType->setName(u"pk");
    keyType->setKeyBits(1);
    keyType->setSeqNo(1);
    type->getKeyTypes().append(keyType);
    auto* plain = new TRepDataType;
    plain->setName(u"vc");
    plain->setId(1000);
    plain->setODBCTypeCode(12);
    type->getDataTypes().append(plain);
    // Copied from the plain type and so with the same id 1000, as the picture types of a finished
    // type share the id of their source. Its code 9001 is what keeps it out of the export.
    auto* picture = new TRepDataType(*plain);
    picture->setODBCTypeCode(9001);
    picture->setFlags(0x80);
    type->getDataTypes().append(picture);
    auto* fieldAttr = new TRepFldAttr(1);
    fieldAttr->setName(u"Level");
    type->getFldAttrs().append(fieldAttr);
    auto* widgetAttr = new TRepDbtyp2WidgetAttr;
    widgetAttr->changeReposit(repository);
    widgetAttr->setObjectType(2);
    widgetAttr->setAttrId(5);
    type->getWidgetAttrs().insert(widgetAttr);
    auto* library = new TRepLibrary;
    library->setName(u"libacme.so");
    library->setOsType(TRepLibrary::OS_LINUX);
    library->setLibType(TRepLibrary::LIB_SERVER);
    type->getLibraries().append(library);
    type->getDataTypeIds().append(1000);
    return type;
}

}  // namespace

TEST(DBTypeExport, AttributesInOrderAndChildrenWithoutLibrariesOrPictures) {
    installMessages();
    DBTypeHost host;
    auto type = sampleType(&host);
    TRepPlugin plugin;
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(2, 200001, u"2.0.1", 1)));
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    // COMPONENTVERSION does not come from the type itself: the export looks in the parent plug-in
    // for the component of type 2 with the id 200001, whose version is 2.0.1. The context has to
    // carry that plug-in.
    context.setParentObject(&plugin);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    TXMLNode made;
    ASSERT_EQ(type->exportPluginXMLNode(&root, &made, &context), 0);
    EXPECT_EQ(made, root.getFirstChild());
    const std::vector<std::string> expected = {
        "NAME=Acme", "ID=200001", "BASEID=1000", "DEFAULTDBSUBTYPE=3", "FIELDSEPARATOR=.",
        "INVALIDCHARS=# \n\r\t.", "INVALIDFIRSTCHARS=_", "TYPE=SOURCE", "COMPONENTVERSION=2.0.1",
        "DATETIMEFORMAT=YYYY", "HASGROUPS=NO", "HASFIELDATTRS=YES", "HASKEYTYPE=YES", "HASNULLTYPE=NO",
        "HASBUSINESSNAME=NO", "HASFLATFILE=NO", "EDITGROUPS=NO", "EDITFIELDATTRS=YES", "EDITFIELDNAME=NO",
        "EDITDATATYPE=NO", "EDITPRECISION=NO", "EDITSCALE=NO", "EDITKEYTYPE=NO", "EDITNULLTYPE=NO",
        "EDITBUSINESSNAME=NO", "EDITFLATFILE=NO", "ISRELATIONAL=YES", "CANPREVIEWDATA=NO", "CANDOLOOKUPS=YES",
        "FIXEDFIELDS=NO", "CANCHANGEDBTYPETO=NO", "CANCHANGEDBTYPEFROM=YES", "CANCOPYFIELDSTO=YES",
        "CANCOPYFIELDSFROM=YES", "CANLINKFIELDSFROM=YES", "CANLINKFIELDSTO=YES", "CANBECREATED=YES",
        "CANADDNEWSOURCEFIELD=YES", "CANADDNEWTARGETFIELD=YES", "CANDELETELINKS=YES", "CANHAVEINDEX=YES"};
    // Four info bits are set, yet more capabilities print YES: those stored in negative form, such
    // as CANBECREATED, are YES while their bit is clear.
    EXPECT_EQ(attributesOf(made), expected);
    // Of the type's seven children five are written: the picture type and the library are left out
    // without failing the export. The elements go out grouped by kind, subtypes first.
    EXPECT_EQ(childNames(made),
              (std::vector<std::string>{"DBSUBTYPE", "KEYTYPE", "DATATYPE", "FIELDATTR", "DBTYPETOWIDGETATTR"}));
    const std::vector<std::string> sub = attributesOf(made.getFirstChild());
    ASSERT_EQ(sub.size(), 34u);
    EXPECT_EQ(std::vector<std::string>(sub.begin(), sub.begin() + 4),
              (std::vector<std::string>{"ID=3", "NAME=Sub", "TYPE=BOTH", "HASGROUPS=NO"}));
    // HASGROUPS is at index 3, and CANADDNEWSOURCEFIELD comes 27 places after it, just as in the
    // type's list above, where they are at 10 and 37. Bit 0x8000 is stored in negative form, so
    // having it set prints NO.
    EXPECT_EQ(sub[3 + 27], "CANADDNEWSOURCEFIELD=NO");
}

TEST(DBTypeExport, AMissingComponentOrFailingChildFailsTheExport) {
    installMessages();
    DBTypeHost host;
    auto type = sampleType(&host);
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TRepPlugin plugin;
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(2, 200002, u"2.0.1", 1)));
    context.setParentObject(&plugin);
    {
        RefAssertScope asserts;
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"PLUGIN");
        EXPECT_EQ(type->exportPluginXMLNode(&root, nullptr, &context), -1);
        EXPECT_TRUE(root.getFirstChild().isEmpty());
        // The plug-in has a component, but for 200002. A type without its own component raises one
        // assertion, returns -1 and writes no element.
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(2, 200001, u"2.0.1", 1)));
    // With the right component in place the type's own attributes can be written, and the unknown
    // attribute id 77 makes a child fail instead; its -1 has to reach the caller.
    type->getWidgetAttrs()[0]->setAttrId(77);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    EXPECT_EQ(type->exportPluginXMLNode(&root, nullptr, &context), -1);
}

// ==== archive ====

namespace {

std::vector<char> archived(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&object), 0);
    return std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The tags of the root's last block, in the order written.
std::vector<int> lastBlockTags(const std::vector<char>& bytes) {
    // at() throws when an offset runs past the end, so a wrong step in the walk below shows up as
    // a failed test rather than a stray read.
    auto u8 = [&](size_t at) { return static_cast<unsigned char>(bytes.at(at)); };
    auto u32 = [&](size_t at) {
        return uint32_t(u8(at)) | uint32_t(u8(at + 1)) << 8 | uint32_t(u8(at + 2)) << 16 | uint32_t(u8(at + 3)) << 24;
    };
    std::vector<int> tags;
    size_t at = 5;  // 'R', version, form, class id
    while (at < bytes.size()) {
        const unsigned kind = u8(at++);
        // Kind 0x0A opens a block and has no tag. Clearing here drops the tags gathered so far, so
        // those of the last block are what remains.
        if (kind == 0x0A) {
            tags.clear();
            continue;
        }
        if (kind == 0x0B) continue;
        tags.push_back(static_cast<int16_t>(u8(at) | u8(at + 1) << 8));
        at += 2;
        // Steps over the value by its kind: four bytes for 0x01 and 0x02, two for 0x03, a length
        // and two bytes a unit for 0x04, a length and that many bytes for the rest. A 0x04 value
        // of length 3 takes 4 + 6 = 10 bytes. Whatever is nested inside a value is skipped with
        // it, so its tags do not get in.
        if (kind == 0x01 || kind == 0x02)
            at += 4;
        else if (kind == 0x03)
            at += 2;
        else if (kind == 0x04)
            at += 4 + 2 * size_t(u32(at));
        else
            at += 4 + size_t(u32(at));
    }
    return tags;
}

}  // namespace

TEST(DBTypeArchive, ArraysInTheirOrderAndEverythingReadsBack) {
    RefAssertScope asserts;
    DBTypeHost host;
    auto type = sampleType(&host);
    auto* value = new TRepMultivaluedAttr(u"Last Row", 1);
    type->getWidgetAttrs()[0]->getValues().append(value);
    const std::vector<char> bytes = archived(*type);
    // The tag numbers are not the order of writing: 23 stands between 20 and 21. A changed order
    // in the writer fails here even if the type still reads back.
    EXPECT_EQ(lastBlockTags(bytes),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 21, 22}));
    QvBufferArchive reader(bytes.data(), bytes.size());
    std::unique_ptr<TObject> object(reader.readRootObject());
    auto* back = dynamic_cast<TRepDBType*>(object.get());
    ASSERT_NE(back, nullptr);
    // Writing the copy again and comparing the bytes covers the archived fields at once, including
    // those with no check of their own below.
    EXPECT_EQ(archived(*back), bytes);
    EXPECT_EQ(back->getSubTypes()[0]->getInfoFlags(), 0x8000u);
    EXPECT_EQ(back->getDataTypes()[1]->getODBCTypeCode(), 9001);
    ASSERT_EQ(back->getWidgetAttrs()[0]->getValues().entries(), 1u);
    EXPECT_EQ(back->getWidgetAttrs()[0]->getValues()[0]->getValue(), QvUString(u"Last Row"));
    EXPECT_EQ(back->getDataTypeIds()[0], 1000u);
    EXPECT_EQ(back->getLibraries()[0]->getName(), QvUString(u"libacme.so"));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DBTypeArchive, AnEmptyValueListReadsBackEmptyAndSortedListsStaySorted) {
    TRepDBSubType subType(4);
    // The ids run against the sort order: attribute 9 belongs to object type 1 and attribute 2 to
    // type 2, so a list sorted by object type has 9 first, both before and after the archive.
    for (uint32_t id : {9u, 2u}) {
        auto* attribute = new TRepDbtyp2WidgetAttr;
        attribute->setObjectType(id == 9 ? 1 : 2);
        attribute->setAttrId(id);
        subType.getWidgetAttrs().insert(attribute);
    }
    const std::vector<char> bytes = archived(subType);
    QvBufferArchive reader(bytes.data(), bytes.size());
    std::unique_ptr<TObject> object(reader.readRootObject());
    auto* back = dynamic_cast<TRepDBSubType*>(object.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getWidgetAttrs().entries(), 2u);
    EXPECT_EQ(back->getWidgetAttrs()[0]->getAttrId(), 9u);
    EXPECT_TRUE(back->getWidgetAttrs()[0]->getValues().isEmpty());
    // The value array is written even when empty.
    TRepDbtyp2WidgetAttr empty;
    EXPECT_EQ(lastBlockTags(archived(empty)), (std::vector<int>{1, 2, 3, 4}));
}

TEST(DBTypeClassList, EveryClassIsRegisteredWithItsIdAndBase) {
    // The macro supplies the classes and CLASSLIST_ROW shapes each entry, so a class added to the
    // macro is checked without a change here.
    expectClassesRegistered({REPOSIT_DBTYPE_CLASSES(CLASSLIST_ROW)});
}

// ==== the validator's look-ups of database types ====

TEST_F(DBTypeRead, DomainDefinitionsFindTypesOfTheDocumentOrTheRepository) {
    TPluginValidator validator(&host);
    zostrstream stream;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    auto* domain = new TRepMMDMxtnDomain;
    domain->setName(u"Quality");
    auto* def = new TRepMMDMetaExt;
    def->setName(u"Score");
    def->setDbType(200021);
    domain->insertMetaExtDef(def);
    domains.append(domain);
    RWTPtrOrderedVector<TRepositObject> document;
    // Neither the document nor the repository has the type 200021 yet, so both calls return 0. The
    // last argument also picks the message: 0 gives 58126 and 1 gives 58127.
    EXPECT_EQ(validator.checkDomainDbtype(domains, document, &stream, 0), 0);
    EXPECT_EQ(validator.checkDomainDbtype(domains, document, &stream, 1), 0);
    EXPECT_EQ(stream.str().toUtf8(), "58126 200021 Score Quality\n58127 200021 Score Quality\n");
    TRepDBType inDocument(200021);
    document.append(&inDocument);
    EXPECT_EQ(validator.checkDomainDbtype(domains, document, &stream, 0), 1);
    document.clear();

    // Registered, but by a plug-in that a replacing import is about to remove.
    host.registeredDBTypes.append(new TRepDBType(200021));
    auto* owner = new TRepPlugin;
    owner->setVendorId(7);
    EXPECT_EQ(0, owner->addComponent(new TRepPluginComponent(2, 200021, u"1.0.0", 1)));
    owner->setDeleted(1);
    host.registeredPlugins.append(owner);
    TPluginValidator::cleanValidator();
    // With 0 as the last argument the type of a plug-in marked as deleted is still found; with 1,
    // the replacing import, it no longer counts.
    EXPECT_EQ(validator.checkDomainDbtype(domains, document, &stream, 0), 1);
    EXPECT_EQ(validator.checkDomainDbtype(domains, document, &stream, 1), 0);
    domains.clearAndDestroy();

    // Unregistering the plug-in takes its database type with it.
    owner->setDeleted(0);
    owner->setPluginId(4);
    TPluginValidator::cleanValidator();
    TPluginCollector collector(1);
    // 7 and 4 are the vendor and plug-in ids set on the owner above. The collector then holds a
    // database type with the id of the owner's component.
    EXPECT_EQ(validator.getComponentsToUnregister(7, 4, collector, &stream), 0);
    ASSERT_EQ(collector.getDBTypes().entries(), 1u);
    auto* probe = dynamic_cast<TRepDBType*>(collector.getDBTypes()[0]);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->getId(), 200021u);
}
