// Table fields and their attribute values: archive forms, limits, names, typed values, copy.

#include "reposit/source_target/tfield.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dbtypes/nrts_testing.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/source_target/tables_host.h"

namespace {

using msgs_test::blockTags;
using Bytes = std::vector<char>;
using Tags = std::vector<short>;

// Returns a copy of the bytes, because the archive that owns the buffer dies with this function. A
// refused write gives an empty vector, so comparing two results tells something only once an
// object has been read back from them.
Bytes tFieldWriteRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    if (w->writeRootObject(&object) != 0) return {};
    return Bytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

// Rebuilds the root object and hands it to the caller. The result is typed as the base class, so
// tests cast it dynamically, and the cast pointer is good only while the returned unique_ptr
// lives. A null context means that reading has no repository at hand.
std::unique_ptr<TObject> tFieldReadRoot(const Bytes& bytes, QvArchContext* context = nullptr) {
    QvBufferArchive r(bytes.data(), bytes.size());
    r.setArchContext(context);
    return std::unique_ptr<TObject>(r.readRootObject());
}

class FieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each text starts with its own message number, followed by the parameters. An expected
        // error such as "51130 104857600" therefore pins both which message was raised and what
        // was filled in. A code under test that raises a further message needs its text added
        // here.
        qvSetMsgCatalogue({{51122, u"51122 %s"},
                           {51130, u"51130 %d"},
                           {51131, u"51131"},
                           {51133, u"51133 %d"},
                           {51134, u"51134"},
                           {51135, u"51135 %d"},
                           {51281, u"51281 %u"},
                           {51282, u"51282 %u"},
                           {51302, u"51302 %s"},
                           {51303, u"51303 %s"},
                           {51332, u"51332 %u"},
                           {51333, u"51333 %u %s"},
                           {51334, u"51334 %u %s"},
                           {51120, u"51120 %s"}});
        table.changeReposit(&host);
        table.setDisplayErrors(0);
        table.m_objectType = 2;
    }
    // The catalogue is set through a free function and is no fixture member, so it is emptied here
    // to keep its texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    TRefRepository host;
    TestTable table;
};

// ==== archive ====

TEST_F(FieldTest, FieldWritesItsTagsInOrderAndReadsBack) {
    TestField* f = table.addField(u"AMOUNT", 3, 4, 5);
    // Nearly every member gets a value of its own, so a member dropped or swapped while reading
    // changes the bytes of the second write below.
    f->m_businessName = u"Amount";
    f->m_description = u"money";
    f->m_tableId = 6;
    f->m_nextFieldId = 7;
    f->m_kindFlags = 8;
    f->m_compareFlags = 2;
    f->m_pictureText = u"9(5)";
    f->m_dataType = 3;
    f->m_nativeType = 1234;
    f->m_precision = 12;
    f->m_scale = 2;
    f->m_nullType = 1;
    f->m_refFieldId = 9;
    f->m_auxValue = 10;
    f->m_defaultValue = u"0";
    f->m_auxText = u"aux";
    f->m_auxNumber = -11;
    // The C type is derived by hand before the first write. The read below has no repository and
    // leaves the stored C type alone, so both writes carry the same one.
    f->recomputeCDataType(f->m_scale, 0);
    // The order is part of the archive form and is not numeric: 24 follows 8, 21 stands between 9
    // and 10, and 16 does not occur. A new member must not disturb this sequence.
    EXPECT_EQ(blockTags(*f, 1),
              (Tags{0, 1, 2, 3, 4, 5, 6, 7, 8, 24, 9, 21, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23}));
    auto back = tFieldReadRoot(tFieldWriteRoot(*f));
    auto* g = dynamic_cast<TestField*>(back.get());
    ASSERT_NE(g, nullptr);
    // Writing the object again compares all archived members at once; the single checks after it
    // make a failure easier to read.
    EXPECT_EQ(tFieldWriteRoot(*g), tFieldWriteRoot(*f));
    EXPECT_EQ(g->m_outputGroupId, 5u);
    EXPECT_EQ(g->m_auxNumber, -11);
    EXPECT_EQ(g->m_pictureText, QvUString(u"9(5)"));
}

TEST_F(FieldTest, ReadingRecomputesTheCTypeOnlyWithARepository) {
    TestField f;
    f.m_dataType = 2;
    f.m_precision = 20;
    // 999 is a value no computation gives here, so it shows whether reading kept the stored C type
    // or replaced it.
    f.m_cDataType = 999;  // stale
    const Bytes bytes = tFieldWriteRoot(f);
    auto plain = tFieldReadRoot(bytes);
    EXPECT_EQ(dynamic_cast<TestField*>(plain.get())->m_cDataType, 999u);

    struct Case {
        unsigned sessionOverride;
        unsigned cType;
    };
    // The same bytes, with datatype 2 and precision 20, give a decimal C type only for override 1.
    // Values 0 and 2 both end at double, so the flag is not a plain on/off switch.
    for (const Case c : {Case{0, CTYPE_DOUBLE}, Case{1, CTYPE_DECIMAL}, Case{2, CTYPE_DOUBLE}}) {
        SCOPED_TRACE(c.sessionOverride);
        // The flag has to be set before the read, because the C type is computed while the object
        // is being read.
        host.SetSessionOverrideFlag(c.sessionOverride);
        QvArchContext context(&host);
        auto back = tFieldReadRoot(bytes, &context);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(dynamic_cast<TestField*>(back.get())->m_cDataType, c.cType);
    }
}

TEST_F(FieldTest, AttributeValueWritesItsTagsAndOrdersWithinOneOwner) {
    TTargetFieldAttr a;
    a.m_ownerTableId = 1;
    a.m_ownerFieldId = 2;
    a.m_attrId = 7;
    a.m_intValue = -5;
    a.m_textValue = u"t";
    EXPECT_EQ(blockTags(a, 1), (Tags{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A default-constructed base value has to survive the round trip too, and comes back with
    // version number 1.
    TTableFieldAttr base;
    auto back = tFieldReadRoot(tFieldWriteRoot(base));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<TTableFieldAttr*>(back.get())->m_versionNumber, 1u);

    // Starts as an exact copy of a and then differs in one member at a time. With owner (1, 2) the
    // same on both sides, attribute id 7 sorts before 9. Once the owners differ there is no order
    // at all, so sorting means something only among the values of one field.
    TTargetFieldAttr b = a;
    b.m_attrId = 9;
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);
    b.m_ownerFieldId = 3;  // another owner: neither less nor greater
    EXPECT_EQ(a < b, 0);
    EXPECT_EQ(b < a, 0);
    EXPECT_EQ(a == b, 0);
    // Owner and attribute id match again while the integer values are -5 and 1. The two still
    // compare equal: equality is about which attribute it is, not about what it holds.
    b.m_ownerFieldId = 2;
    b.m_attrId = 7;
    b.m_intValue = 1;
    EXPECT_EQ(a == b, 1);
    // Resetting a plain value clears the attribute id but leaves the owner kind, and the version
    // number stays 1.
    TTableFieldAttr plain;
    plain.m_ownerKind = 2;
    plain.m_attrId = 7;
    plain.reset();
    EXPECT_EQ(plain.m_ownerKind, 2u);
    EXPECT_EQ(plain.m_attrId, 0u);
    EXPECT_EQ(plain.m_versionNumber, 1u);
    a.reset();  // a target column's value keeps everything
    EXPECT_EQ(a.m_attrId, 7u);
}

// ==== limits ====

TEST_F(FieldTest, PrecisionAndScaleLimits) {
    struct Case {
        const char* name;
        int precision;  // current precision, for the scale cases
        bool isScale;
        int value;
        int allowed;
        const char* error;
    };
    // Limits are tested on both sides of the edge. A scale is measured by its size without the
    // sign: -5 fits precision 5, while -3 does not fit precision 2. The rows for 65535 use
    // precision 70000, because with a smaller one the precision itself could be the limit that is
    // hit.
    const Case cases[] = {
        {"highest precision", 0, false, 104857600, 1, ""},
        {"precision above", 0, false, 104857601, 0, "51130 104857600"},
        {"precision 0", 0, false, 0, 0, "51131"},
        {"negative precision", 0, false, -1, 0, "51131"},
        {"scale equal to precision", 10, true, 10, 1, ""},
        {"scale above 65535", 70000, true, 65536, 0, "51133 65535"},
        {"scale above precision", 5, true, 6, 0, "51134"},
        {"negative scale beyond precision", 2, true, -3, 0, "51134"},
        {"negative scale beyond 65535", 70000, true, -65536, 0, "51135 65535"},
        {"negative scale within", 5, true, -5, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestField* f = table.addField(u"F");
        // The table outlives the single case, and an allowed value must leave the error empty, so
        // the previous case's error has to go first.
        table.clearError();
        f->m_precision = c.precision;
        const int r = c.isScale ? f->canChangeScale(c.value) : f->canChangePrecision(c.value);
        EXPECT_EQ(r, c.allowed);
        EXPECT_EQ(table.getError(), QvUString::format(u"%hs", c.error));
    }
}

// Two plug-in database types: one with a text type for the fallback, one without.
class DataTypeTest : public FieldTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, because it sets the whole catalogue; the single text added
        // afterwards would otherwise be lost.
        FieldTest::SetUp();
        qvSetMsgText(51272, u"51272 %s");
        RWTPtrOrderedVector<TRepDBType> types;
        // A native type number is the base plus the entry's id: PSTRING is 500000 + 1 and PDECIMAL
        // is 500000 + 2. The second number of an entry is the datatype, so PSTRING has 12, the
        // text type used as fallback. The other database type has no such entry, and there an
        // unknown name must fail.
        types.append(nrtstest::pluginType(200001, 500000, {{1, 12, u"PSTRING"}, {2, 3, u"PDECIMAL"}}));
        types.append(nrtstest::pluginType(200002, 500100, {{1, 4, u"PINT"}}));
        registry.appendMMDDBTypes(types);
        host.setDbTypeRegistry(&registry);
        table.m_dbType = 200001;
    }
    void TearDown() override {
        // The registry belongs to this derived fixture and is destroyed before the host in the
        // base, so the host must let go of its pointer first.
        host.setDbTypeRegistry(nullptr);
        FieldTest::TearDown();
    }
    NRTS registry;
};

// A datatype change stores all four members or none. After a refusal the field must again show 4,
// 9, 10 and 1, even when the type name was found and only the precision or scale failed. Names are
// looked up without regard to case, as "pdecimal" shows.
TEST_F(DataTypeTest, SettingADatatypeChecksAndRestores) {
    struct Case {
        const char* name;
        uint32_t dbType;
        const QvUChar* typeName;
        unsigned precision;
        int scale;
        int result;
        int dataType;
        uint32_t nativeType;
        int storedPrecision;
        int storedScale;
        const char* error;
    };
    // Each field starts as datatype 4, native 9, precision 10, scale 1.
    const Case cases[] = {
        {"known name", 200001, u"pdecimal", 12, 2, 0, 3, 500002, 12, 2, ""},
        // The scale is measured against the precision asked with it, not the one the field had.
        {"scale above the new precision", 200001, u"PDECIMAL", 5, 7, -1, 4, 9, 10, 1, "51134"},
        {"scale above the old precision, within the new", 200001, u"PDECIMAL", 20, 11, 0, 3, 500002, 20, 11,
         ""},
        {"highest precision", 200001, u"PSTRING", 104857600, 0, 0, 12, 500001, 104857600, 0, ""},
        {"precision above", 200001, u"PSTRING", 104857601, 0, -1, 4, 9, 10, 1, "51130 104857600"},
        {"precision 0", 200001, u"PSTRING", 0, 0, -1, 4, 9, 10, 1, "51131"},
        {"unknown name falls back to text", 200001, u"NOSUCH", 20, 0, 0, 12, 500001, 20, 0, ""},
        {"unknown name without a text type", 200002, u"NOSUCH", 20, 0, -1, 4, 9, 10, 1, "51272 NOSUCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.m_dbType = c.dbType;
        table.clearError();
        // A new field for each row, so that no row starts from what an earlier one stored.
        TestField* f = table.addField(u"F");
        f->m_dataType = 4;
        f->m_nativeType = 9;
        f->m_precision = 10;
        f->m_scale = 1;
        EXPECT_EQ(f->iSetDataType(c.typeName, c.precision, c.scale), c.result);
        EXPECT_EQ(f->m_dataType, c.dataType);
        EXPECT_EQ(f->m_nativeType, c.nativeType);
        EXPECT_EQ(f->m_precision, c.storedPrecision);
        EXPECT_EQ(f->m_scale, c.storedScale);
        EXPECT_EQ(table.getError(), QvUString::format(u"%hs", c.error));
    }
}

// A type that fixes its precision or scale, or the text type an unknown name falls back to,
// stores other values than asked: the host hears of it, naming the field, the type asked, what
// was stored and what was asked. Values the type keeps as asked are not reported.
TEST_F(DataTypeTest, StoringOtherValuesThanAskedIsReportedToTheHost) {
    // In 51456 the stored precision and scale come before those asked: asking DECIMAL(p,s) for
    // 12,0 gives "18 2 12 0". Message 51457 names the replacing type after the type asked, then
    // the stored values.
    qvSetMsgText(51456, u"51456 %s %s %d %d %u %d");
    qvSetMsgText(51457, u"51457 %s %s %s %d %d");
    struct Case {
        uint32_t dbType;
        const QvUChar* typeName;
        unsigned precision;
        int scale;
        const QvUChar* reported;  // null: nothing
    };
    // CHARX(n) stores precision 10 whatever is asked here, so 20 is reported and 10 is not. A
    // report depends on the difference, not on the type being a fixed one.
    const Case cases[] = {
        {1, u"CHARX(n)", 20, 0, u"51456 AMOUNT CHARX(n) 10 0 20 0"},
        {1, u"CHARX(n)", 10, 0, nullptr},
        {1, u"DECIMAL(p,s)", 12, 0, u"51456 AMOUNT DECIMAL(p,s) 18 2 12 0"},
        {1, u"DECIMAL(p,s)", 18, 2, nullptr},
        {1, u"NUMBER(p) UNSIGNED", 12, 0, nullptr},
        {200001, u"PDECIMAL", 12, 2, nullptr},
        {200001, u"NOSUCH", 20, 0, u"51457 AMOUNT NOSUCH PSTRING 20 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString::format(u"%s %u,%d", c.typeName, c.precision, c.scale).toUtf8());
        table.m_dbType = c.dbType;
        // The host collects messages across calls, so the list is emptied for each row.
        host.clearReportedMessages();
        TestField* f = table.addField(u"AMOUNT");
        // Storing other values is still a success with result 0; the report to the host is the
        // only sign of it.
        ASSERT_EQ(f->iSetDataType(c.typeName, c.precision, c.scale), 0) << table.getError().toUtf8();
        std::vector<std::string> reported;
        for (const RefShownMessage& m : host.reportedMessages()) reported.push_back(m.text.toUtf8());
        if (c.reported == nullptr)
            EXPECT_EQ(reported, std::vector<std::string>{});
        else
            EXPECT_EQ(reported, std::vector<std::string>{QvUString(c.reported).toUtf8()});
    }
}

TEST_F(DataTypeTest, NewTypeRecomputesTheCType) {
    TestField* f = table.addField(u"F");
    f->m_precision = 30;
    // Two changes in a row show that the C type follows each new datatype, from decimal to
    // character, and is not derived just once.
    EXPECT_EQ(f->iSetDataType(u"PDECIMAL", 28, 2), 0);
    EXPECT_EQ(f->m_cDataType, static_cast<uint32_t>(CTYPE_DECIMAL));
    EXPECT_EQ(f->iSetDataType(u"PSTRING", 28, 0), 0);
    EXPECT_EQ(f->m_cDataType, static_cast<uint32_t>(CTYPE_CHAR));
}

TEST_F(FieldTest, KeyTypesAndNullability) {
    struct Case {
        uint32_t bits;
        int allowed;
        const char* error;
    };
    // The refused bits appear in the message as a number. Bits 1 and 2 together (3), and 256 and
    // 512 together (768), give 51281, while 4 is refused on its own with 51282. Bit 256 alone is
    // allowed.
    for (const Case c : {Case{0, 1, ""}, Case{3, 0, "51281 3"}, Case{4, 0, "51282 4"}, Case{256, 1, ""},
                         Case{256 | 512, 0, "51281 768"}}) {
        SCOPED_TRACE(c.bits);
        table.clearError();
        TestField* f = table.addField(u"K");
        EXPECT_EQ(f->canChangeKeyType(c.bits), c.allowed);
        EXPECT_EQ(table.getError(), QvUString::format(u"%hs", c.error));
    }
    TestField* pk = table.addField(u"ID");
    pk->setPrimaryKey(1);
    // Nullable is stored as 0, so the field starts at 1 to make a change visible. The refusal for
    // a primary key must leave the 1 in place; once the key mark is gone, the same call writes 0.
    pk->m_nullType = 1;
    EXPECT_EQ(pk->iSetNullable(1), -1);
    EXPECT_EQ(table.getError(), QvUString(u"51120 ID"));
    EXPECT_EQ(pk->m_nullType, 1u);
    pk->setPrimaryKey(0);
    EXPECT_EQ(pk->iSetNullable(1), 0);
    EXPECT_EQ(pk->m_nullType, 0u);
}

TEST_F(FieldTest, PortBitsAreExactForInputAndOutput) {
    TestField* f = table.addField(u"P");
    f->iSetPortType(TTableField::PORT_INPUT, 1);
    EXPECT_EQ(f->isInputField(), 1);
    // Adding the second direction keeps the first. From then on the input and output queries both
    // answer 0 and only the query for both answers 1, so code that wants every field with an input
    // side has to ask two of them.
    f->iSetPortType(TTableField::PORT_OUTPUT, 1);
    EXPECT_EQ(f->isInputField(), 0);
    EXPECT_EQ(f->isOutputField(), 0);
    EXPECT_EQ(f->isBothField(), 1);
    f->iSetPortType(TTableField::PORT_INPUT, 0);
    EXPECT_EQ(f->isOutputField(), 1);
}

// ==== names ====

TEST_F(FieldTest, RenamingToALiveFieldsNameIsRefused) {
    TestField* a = table.addField(u"ALPHA");
    TestField* b = table.addField(u"BETA");
    // Names clash regardless of case. The error shows the name as it was asked, and the field
    // keeps its old one.
    EXPECT_EQ(b->iSetName(u"alpha"), -1);
    EXPECT_EQ(table.getError(), QvUString(u"51122 alpha"));
    EXPECT_EQ(b->getDispName(), QvUString(u"BETA"));
    // A field does not clash with itself, so changing only the case of its own name is allowed.
    EXPECT_EQ(a->iSetName(u"Alpha"), 0);
    // A deleted field stays in the table but gives its name free, and the other field may now take
    // it.
    a->setDeleted(1);
    EXPECT_EQ(b->iSetName(u"ALPHA"), 0);
}

TEST_F(FieldTest, MakeFieldNameUniqueAppendsACounterUnderEightyCharacters) {
    struct Case {
        const char* name;
        QvUString own;
        std::vector<QvUString> others;
        QvUString expected;
        int changed;
    };
    // The result must stay below 80 characters. 79 plus a one-digit counter would be 80, so the
    // base is cut to 78 and "1" brings it back to 79. If that is taken too, the counter moves on
    // to 2 on the same 78-character base, which is not cut again.
    const QvUString long79(79, u'N');
    const QvUString long78(78, u'N');
    const Case cases[] = {
        {"free name", u"FREE", {u"OTHER"}, u"FREE", 0},
        {"10 characters", u"COLUMN_TEN", {u"column_ten"}, u"COLUMN_TEN1", 1},
        {"counter taken too", u"COLUMN_TEN", {u"COLUMN_TEN", u"COLUMN_TEN1"}, u"COLUMN_TEN2", 1},
        {"79 characters", long79, {long79}, long78 + u"1", 1},
        {"base keeps its cut", long79, {long79, long78 + u"1"}, long78 + u"2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own table, so only the names listed in it can clash.
        TestTable t;
        t.changeReposit(&host);
        for (const QvUString& n : c.others) t.addField(n);
        TestField* f = t.addField(c.own);
        EXPECT_EQ(f->makeFieldNameUnique(nullptr, 0), c.changed);
        EXPECT_EQ(f->m_name, c.expected);
    }
}

TEST_F(FieldTest, BusinessNamesGetTheirOwnCounter) {
    TestField* a = table.addField(u"A");
    a->m_businessName = u"Total";
    TestField* b = table.addField(u"B");
    b->m_businessName = u"Total";
    TestField* c = table.addField(u"C");
    c->m_businessName = u"TOTAL";
    // The column name C is free and stays; only the business name clashes, ignoring case. The
    // result is 1 all the same, so it means that either name was changed. The counter goes on the
    // field's own spelling, giving TOTAL1 and not Total1.
    EXPECT_EQ(c->makeFieldNameUnique(nullptr, 0), 1);
    EXPECT_EQ(c->m_name, QvUString(u"C"));
    EXPECT_EQ(c->m_businessName, QvUString(u"TOTAL1"));
}

TEST_F(FieldTest, UniqueNamesStayLinearOnLargeTables) {
    // Every field but the last collides with its predecessor's counter: a per-candidate rescan
    // would visit the list thousands of times.
    constexpr int kFields = 5000;
    // The table holds C and then C1 to C4999, so the first free counter for another C is 5000.
    table.addField(u"C");
    for (int i = 1; i < kFields; ++i) table.addField(QvUString::format(u"C%d", i));
    TestField* last = table.addField(u"C");
    EXPECT_EQ(last->makeFieldNameUnique(nullptr, 0), 1);
    EXPECT_EQ(last->m_name, QvUString::format(u"C%d", kFields));
}

TEST_F(FieldTest, OrderCountsLiveFieldsBefore) {
    table.addField(u"A");
    table.addField(u"B")->setDeleted(1);
    TestField* c = table.addField(u"C");
    unsigned order = 0;
    EXPECT_EQ(c->iGetOrder(order), 0);
    // The order starts at 1. A counts and the deleted B does not, which puts C at 2 although it is
    // the third entry.
    EXPECT_EQ(order, 2u);
}

// ==== typed attribute values ====

TEST_F(FieldTest, TypedAttributeAccessChecksTheValueType) {
    TestField* f = table.addField(u"F");
    // The value type given here decides which getter and setter may be used on the attribute
    // later.
    f->addAttr(7, TTableFieldAttr::VALUE_INT);
    f->addAttr(9, TTableFieldAttr::VALUE_TEXT);
    EXPECT_EQ(f->iSetAttributeInt(7, 42), 0);
    int n = 0;
    EXPECT_EQ(f->iGetAttributeInt(7, n), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(f->iSetAttributeString(9, u"hello"), 0);
    QvUString text;
    EXPECT_EQ(f->iGetAttributeString(9, text), 0);
    EXPECT_EQ(text, QvUString(u"hello"));

    // Reading with the wrong getter fails instead of converting. Text asked of an integer gives
    // 51333, an integer asked of text gives 51334, both with id and name. Id 8 was not added to
    // this field, and its message carries the id alone.
    EXPECT_EQ(f->iGetAttributeString(7, text), -1);
    EXPECT_EQ(table.getError(), QvUString(u"51333 7 Width"));
    EXPECT_EQ(f->iGetAttributeInt(9, n), -1);
    EXPECT_EQ(table.getError(), QvUString(u"51334 9 Label"));
    EXPECT_EQ(f->iGetAttributeString(8, text), -1);
    EXPECT_EQ(table.getError(), QvUString(u"51332 8"));
    uint32_t id = 0;
    // The attribute is known as "Label"; the lookup by name ignores case.
    EXPECT_EQ(f->iGetFieldAttrIdFromName(u"LABEL", id), 0);
    EXPECT_EQ(id, 9u);
    int b = 0;
    // An integer attribute is not accepted as a boolean either, even though it holds 42.
    EXPECT_EQ(f->iGetAttributeBool(7, b), -1);
}

// ==== copy and replace ====

TEST_F(FieldTest, CopyClonesValuesAndReplaceKeepsIdentity) {
    TestField* from = table.addField(u"FROM");
    from->m_description = u"new";
    from->m_precision = 10;
    from->addAttr(7, TTableFieldAttr::VALUE_INT)->m_intValue = 3;
    from->addAttr(9, TTableFieldAttr::VALUE_TEXT)->m_textValue = u"x";

    TestField copy;
    // Copying and replacing report success with 1, whereas the iSet and iGet methods use 0.
    ASSERT_EQ(copy.copyObject(from, 0, nullptr), 1);
    ASSERT_NE(copy.getFieldAttrs(), nullptr);
    ASSERT_EQ(copy.getFieldAttrs()->entries(), 2u);
    // The copy must own clones. Shared pointers would let a change in one field show up in the
    // other.
    EXPECT_NE((*copy.getFieldAttrs())[0], (*from->getFieldAttrs())[0]);
    EXPECT_EQ(copy.getFieldAttr(7)->m_intValue, 3);

    TestField* into = table.addField(u"INTO");
    into->m_description = u"old";
    into->m_nextFieldId = 77;
    // The attribute, the vector and the field id are remembered before the replacement, so that
    // the checks below can compare identity and not just content.
    TTableFieldAttr* kept = into->addAttr(7, TTableFieldAttr::VALUE_INT);
    into->addAttr(8, TTableFieldAttr::VALUE_INT);
    RWTPtrSortedVector<TTableFieldAttr>* vector = into->getFieldAttrs();
    const uint32_t id = into->m_fieldId;
    // Name and precision come from the source, while the field id, the next field id and the
    // description stay. Attribute values are merged in place: 7 takes the new value in its old
    // object, 8 is removed because the source has none, and 9 is added. Pointers to the vector and
    // to value 7 therefore stay usable.
    ASSERT_EQ(into->replaceObject(from, 1, nullptr), 1);
    EXPECT_EQ(into->m_name, QvUString(u"FROM"));
    EXPECT_EQ(into->m_fieldId, id);
    EXPECT_EQ(into->m_nextFieldId, 77u);
    EXPECT_EQ(into->m_description, QvUString(u"old"));
    EXPECT_EQ(into->m_precision, 10);
    EXPECT_EQ(into->getFieldAttrs(), vector);
    ASSERT_EQ(vector->entries(), 2u);
    EXPECT_EQ(into->getFieldAttr(7), kept);
    EXPECT_EQ(kept->m_intValue, 3);
    EXPECT_EQ(into->getFieldAttr(8), nullptr);
    EXPECT_EQ(into->getFieldAttr(9)->m_textValue, QvUString(u"x"));
}

TEST_F(FieldTest, IdenticalComparesTextsIgnoringCaseAndTypesExactly) {
    TestField* a = table.addField(u"Name");
    TestField* b = table.addField(u"NAME");
    EXPECT_EQ(a->isIdenticalTo(b, 0), 1);
    EXPECT_EQ(a->isIdenticalTo(nullptr, 0), 0);
    // A scale of 1 against 0 is enough to make two otherwise identical fields differ.
    b->m_scale = 1;
    EXPECT_EQ(a->isIdenticalTo(b, 0), 0);
    EXPECT_EQ(*a == *b, 0);
}

}  // namespace
