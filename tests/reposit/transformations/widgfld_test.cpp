// Ports: typed port attributes against the transformation's definitions, data types, groups,
// copy and replace, archive forms, and the expression-library adapter.

#include "reposit/transformations/widgfld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::blockTags;
using Bytes = std::vector<char>;
using Tags = std::vector<short>;

// Returns an empty vector when the write fails. The bytes are copied out because the archive is
// destroyed on return.
Bytes widgfldWriteRoot(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    if (w->writeRootObject(&object) != 0) return {};
    return Bytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

// The caller owns the object that was read. A failed read gives null, which the truncation test
// relies on.
std::unique_ptr<TObject> widgfldReadRoot(const Bytes& bytes) {
    QvBufferArchive r(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(r.readRootObject());
}

// Returns a new definition that the caller must hand on or hold: the fixture passes it to
// addFieldAttrDef, the archive test keeps it in a unique_ptr. The default is text whatever the
// attribute type, so a numeric default of ten is passed as "10".
TWidgetFieldAttrDef* def(uint32_t id, const QvUString& name, uint32_t type, const QvUString& value) {
    auto* d = new TWidgetFieldAttrDef;
    d->m_attrId = id;
    d->m_name = name;
    d->m_attrType = type;
    d->m_attrDatatype = TWidgetFieldAttrDef::DATATYPE_STRING;
    d->m_defaultValue = value;
    return d;
}

// One transformation, id 40, with three attribute definitions (numeric, boolean and string) and
// one port, p. The tests change p and read refusals from w, since a port's errors are reported on
// its transformation.
class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each text repeats its own number and any argument, so one comparison with getError()
        // proves both which message was raised and what was put into it.
        qvSetMsgCatalogue({{51397, u"51397 %d"},
                           {51398, u"51398 %s"},
                           {51401, u"51401"},
                           {51272, u"51272 %s"},
                           {51131, u"51131"},
                           {51134, u"51134"}});
        w.m_objectId = 40;
        w.m_objectType = 5;
        w.enableErrorDisplay(0);
        w.addFieldAttrDef(def(1, u"Count", TWidgetFieldAttrDef::TYPE_NUMERIC, u"10"));
        w.addFieldAttrDef(def(2, u"Flag", TWidgetFieldAttrDef::TYPE_BOOLEAN, u"x"));
        w.addFieldAttrDef(def(3, u"Note", TWidgetFieldAttrDef::TYPE_STRING, u""));
        p = new TWidgetField;
        p->m_fieldId = 7;
        p->m_tableId = 40;
        p->m_portOrder = 1;
        p->m_name = u"P";
        p->setParentWidget(&w);
        w.addField(p);
    }
    // The catalogue is shared by the whole process, so it is emptied to keep these texts out of
    // later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    TRepWidget w;
    TWidgetField* p = nullptr;
};

TEST(Port, DefaultHasNoOrderOwnerListsOrTypeAndIsAPortKind) {
    TWidgetField f;
    EXPECT_EQ(f.m_portOrder, 0u);
    EXPECT_EQ(f.getParentWidget(), nullptr);
    EXPECT_EQ(f.getFieldAttrs(), nullptr);
    EXPECT_EQ(f.getWidgetFieldAttrs(), nullptr);
    EXPECT_EQ(f.m_portType, 0);
    EXPECT_EQ(f.m_fieldKind, 3);
    TTableGroup group;
    EXPECT_EQ(f < group, 0);
    EXPECT_EQ(f.isPrimaryKey(), 0);
    TRepWidget owner;
    // The pointer starts out non-null so that the last check can show that a refused call also
    // clears it.
    TRepTable* table = &owner;
    EXPECT_EQ(f.iGetPKTable(u"", u"", nullptr, table), -1);
    EXPECT_EQ(table, nullptr);
}

// Attribute 1 has the default 10. Setting 12 creates an override that holds the text "12", origin
// 32 and the owner's id 40. Setting 10 again removes that record, and the read then falls back to
// the definition and still gives 10. A null getFieldAttr therefore means that the default applies,
// not that the attribute is unknown.
TEST_F(PortTest, TypedSettersKeepAnOverrideOnlyForValuesOtherThanTheDefault) {
    EXPECT_EQ(p->iSetAttributeInt(1, 12), 0);
    ASSERT_NE(p->getFieldAttr(1), nullptr);
    EXPECT_EQ(p->getFieldAttr(1)->m_value, QvUString(u"12"));
    EXPECT_EQ(p->getFieldAttr(1)->m_valueOrigin, 32u);
    EXPECT_EQ(p->getFieldAttr(1)->m_widgetId, 40u);
    EXPECT_EQ(p->iSetAttributeInt(1, 10), 0);
    EXPECT_EQ(p->getFieldAttr(1), nullptr);
    int n = 0;
    EXPECT_EQ(p->iGetAttributeInt(1, n), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(p->iSetAttributeString(3, u"text"), 0);
    QvUString s;
    EXPECT_EQ(p->iGetAttributeString(3, s), 0);
    EXPECT_EQ(s, QvUString(u"text"));
}

TEST_F(PortTest, BooleanReadOfAnotherTextLeavesTheValueUntouched) {
    // The marker 7 is neither boolean value, so it shows whether the read wrote anything. The call
    // returns 0 even when the text is not a boolean, so a caller has to initialise the variable
    // and cannot tell this case from the result.
    int value = 7;
    EXPECT_EQ(p->iGetAttributeBool(2, value), 0);  // default "x"
    EXPECT_EQ(value, 7);
    EXPECT_EQ(p->iSetAttributeBool(2, 1), 0);
    EXPECT_EQ(p->iGetAttributeBool(2, value), 0);
    EXPECT_EQ(value, 1);
}

TEST_F(PortTest, UnknownIdWrongTypeAndUnknownNameAreRefusedWithTheirMessages) {
    // Lambdas without captures convert to plain function pointers, so one table can hold calls to
    // different methods. The type check looks at the definition, not at the value: setting
    // attribute 1 as a string is refused although "1" would be a readable number.
    const struct {
        int (*call)(TWidgetField*);
        const char16_t* error;
    } cases[] = {
        {[](TWidgetField* f) {
             int v;
             return f->iGetAttributeInt(99, v);
         },
         u"51397 99"},
        {[](TWidgetField* f) { return f->iSetAttributeBool(99, 1); }, u"51397 99"},
        {[](TWidgetField* f) {
             int v;
             return f->iGetAttributeInt(2, v);
         },
         u"51401"},
        {[](TWidgetField* f) { return f->iSetAttributeString(1, u"1"); }, u"51401"},
        {[](TWidgetField* f) {
             uint32_t id;
             return f->iGetFieldAttrIdFromName(u"nope", id);
         },
         u"51398 nope"},
    };
    for (const auto& c : cases) {
        // Without this, a case that raised no message could pass on the text left by the case
        // before it.
        w.clearError();
        SCOPED_TRACE(static_cast<int>(&c - cases));
        EXPECT_EQ(c.call(p), -1);
        EXPECT_EQ(w.getError(), QvUString(c.error));
    }
    // No override list exists yet, so a refused setter creates neither a record nor the list to
    // hold it.
    EXPECT_EQ(p->getWidgetFieldAttrs(), nullptr);
    uint32_t id = 0;
    // The definition is named "Flag"; the lookup by name ignores case.
    EXPECT_EQ(p->iGetFieldAttrIdFromName(u"FLAG", id), 0);
    EXPECT_EQ(id, 2u);
}

TEST_F(PortTest, AttributeRecordsFollowTheDefinitionsWithOverridesCopied) {
    // The second call changes the record made by the first, so there is one entry with the later
    // value and never two for one id.
    p->upsertWidgetFieldAttr(3, u"mine");
    p->upsertWidgetFieldAttr(3, u"again");
    EXPECT_EQ(p->getWidgetFieldAttrs()->entries(), 1u);
    EXPECT_EQ(p->getWidgetFieldAttrValueByName(u"note"), QvUString(u"again"));
    RWTPtrOrderedVector<TWidgetFieldAttr>* records = nullptr;
    // This overload builds a new list with one record for each definition, in definition order.
    // Index 0 is attribute 1 with its default "10" and origin 1; index 2 is attribute 3 with the
    // override "again" and origin 32.
    p->getWidgetFieldAttrs(records);
    ASSERT_NE(records, nullptr);
    // The unique_ptr frees only the list. The records in it are the caller's too and go with
    // clearAndDestroy below.
    std::unique_ptr<RWTPtrOrderedVector<TWidgetFieldAttr>> owned(records);
    ASSERT_EQ(records->entries(), 3u);
    EXPECT_EQ((*records)[0]->m_value, QvUString(u"10"));
    EXPECT_EQ((*records)[0]->m_valueOrigin, 1u);
    EXPECT_EQ((*records)[2]->m_value, QvUString(u"again"));
    EXPECT_EQ((*records)[2]->m_valueOrigin, 32u);
    // The override is a copy. Destroying the records therefore leaves the port's own one in place,
    // and the first removal below still succeeds; the second finds nothing and gives -1.
    EXPECT_NE((*records)[2], p->getFieldAttr(3));
    records->clearAndDestroy();
    EXPECT_EQ(p->removeWidgetFieldAttr(3), 0);
    EXPECT_EQ(p->removeWidgetFieldAttr(3), -1);
}

TEST_F(PortTest, DataTypeRefusalsRestoreTheTypeAndLeaveLengthZero) {
    // A known starting state, against which the refusals below show what is put back and what is
    // not.
    p->m_dataType = 12;
    p->m_precision = 20;
    p->m_scale = 0;
    p->m_cDataType = CTYPE_CHAR;
    p->m_nativeType = 5;
    // The type name is known, so the change has begun before the precision is refused. Type,
    // precision and C type return to 12, 20 and CTYPE_CHAR, but m_nativeType stays 0 and not 5.
    // Code that reads it after a refusal must allow for that.
    EXPECT_EQ(p->iSetDataType(u"decimal", 0, 0), -1);  // precision refused
    EXPECT_EQ(w.getError(), QvUString(u"51131"));
    EXPECT_EQ(p->m_dataType, 12);
    EXPECT_EQ(p->m_precision, 20);
    EXPECT_EQ(p->m_cDataType, static_cast<uint32_t>(CTYPE_CHAR));
    EXPECT_EQ(p->m_nativeType, 0u);
    // A scale of 7 does not fit in a precision of 5. Scale and precision keep their old values, 0
    // and 20.
    EXPECT_EQ(p->iSetDataType(u"decimal", 5, 7), -1);  // scale beyond precision
    EXPECT_EQ(w.getError(), QvUString(u"51134"));
    EXPECT_EQ(p->m_scale, 0);
    EXPECT_EQ(p->m_precision, 20);

    // Set again because the refusals above left it at 0. Only then can the next check show that an
    // unknown type name is refused before any member is touched.
    p->m_nativeType = 5;
    EXPECT_EQ(p->iSetDataType(u"no such type", 10, 0), -1);
    EXPECT_EQ(w.getError(), QvUString(u"51272 no such type"));
    EXPECT_EQ(p->m_nativeType, 5u);  // nothing changed

    // The name is found in capitals, and the asked precision of 3 gives way to the type's own 10
    // without an error.
    EXPECT_EQ(p->iSetDataType(u"INTEGER", 3, 0), 0);
    EXPECT_EQ(p->m_dataType, 4);
    EXPECT_EQ(p->m_precision, 10);  // the type's fixed precision
    EXPECT_EQ(p->m_cDataType, static_cast<uint32_t>(CTYPE_LONG));
}

// A type that fixes the precision or scale keeps its own values; the host hears of it when they
// are not the ones asked.
TEST_F(PortTest, AFixedPrecisionOrScaleOtherThanAskedIsReportedToTheHost) {
    // The arguments are port, type name, precision and scale as set, then precision and scale as
    // asked. INTEGER asked with 3, 0 thus gives "P INTEGER 10 0 3 0".
    qvSetMsgText(51456, u"51456 %s %s %d %d %u %d");
    TRefRepository host;
    w.changeReposit(&host);
    // The host is local to this test while w belongs to the fixture and outlives it, so w must let
    // go of the host first. Being declared after the host, this object is destroyed before it,
    // also when an ASSERT leaves the test early.
    struct Detach {
        TRepWidget& widget;
        ~Detach() { widget.changeReposit(nullptr); }
    } detach{w};
    struct Case {
        const QvUChar* typeName;
        unsigned precision;
        int scale;
        const QvUChar* reported;  // null: nothing
    };
    // INTEGER asked with its own 10 is silent, as is decimal, which takes 12 and 2 as given. Only
    // a difference between asked and set is reported.
    const Case cases[] = {
        {u"INTEGER", 3, 0, u"51456 P INTEGER 10 0 3 0"},
        {u"INTEGER", 10, 0, nullptr},
        {u"decimal", 12, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString::format(u"%s %u,%d", c.typeName, c.precision, c.scale).toUtf8());
        // The host collects messages over calls, so the list must be emptied for each case.
        host.clearReportedMessages();
        ASSERT_EQ(p->iSetDataType(c.typeName, c.precision, c.scale), 0) << w.getError().toUtf8();
        std::vector<std::string> reported;
        for (const RefShownMessage& m : host.reportedMessages()) reported.push_back(m.text.toUtf8());
        if (c.reported == nullptr)
            EXPECT_EQ(reported, std::vector<std::string>{});
        else
            EXPECT_EQ(reported, std::vector<std::string>{QvUString(c.reported).toUtf8()});
    }
}

// Each refused group breaks one rule only: the first belongs to the transformation but is an input
// group, the second is an output group but belongs to another transformation.
TEST_F(PortTest, GroupsMustBeTheTransformationsAndOfTheRightDirection) {
    auto* in = new TTableGroup;
    in->setId(1);
    in->setTypeFlags(TTableGroup::GROUP_INPUT);
    w.addGroup(in);
    TRepWidget other;
    auto* foreign = new TTableGroup;
    foreign->setId(2);
    foreign->setTypeFlags(TTableGroup::GROUP_OUTPUT);
    other.addGroup(foreign);
    EXPECT_EQ(p->iSetOutputGroup(in), -1);
    EXPECT_EQ(p->iSetOutputGroup(foreign), -1);
    // Neither refusal has touched the port type. Only the accepted input group sets it to 1, and
    // the port still has no output group afterwards.
    EXPECT_EQ(p->m_portType, 0);
    EXPECT_EQ(p->iSetInputGroup(in), 0);
    EXPECT_EQ(p->m_portType, 1);
    TTableGroup* got = nullptr;
    EXPECT_EQ(p->iGetInputGroup(got), 0);
    EXPECT_EQ(got, in);
    EXPECT_EQ(p->iGetOutputGroup(got), -1);
}

// A copy gets its own list and its own records, so later changes to one port do not reach the
// other. A replace takes the source's content but keeps the port's place: its transformation stays
// w and its table id stays 40, not the source's 41.
TEST_F(PortTest, CopyDuplicatesTheListsAndReplaceKeepsTheTransformation) {
    p->upsertWidgetFieldAttr(1, u"5");
    TWidgetField copy;
    EXPECT_EQ(copy.copyObject(p, 0, nullptr), 1);
    EXPECT_EQ(copy.m_name, QvUString(u"P"));
    EXPECT_EQ(copy.m_portOrder, 1u);
    ASSERT_NE(copy.getWidgetFieldAttrs(), nullptr);
    EXPECT_NE(copy.getWidgetFieldAttrs(), p->getWidgetFieldAttrs());
    EXPECT_NE(copy.getFieldAttr(1), p->getFieldAttr(1));
    EXPECT_EQ(copy.getFieldAttr(1)->m_value, QvUString(u"5"));

    TRepWidget other;
    other.m_objectId = 41;
    auto* source = new TWidgetField;
    source->m_name = u"S";
    source->m_tableId = 41;
    source->setParentWidget(&other);
    other.addField(source);
    source->upsertWidgetFieldAttr(1, u"6");
    // Held to show that replace updates the record with the same attribute id in place. Pointers
    // to it stay valid, and the value goes from "5" to "6".
    TWidgetFieldAttr* kept = p->getFieldAttr(1);
    EXPECT_EQ(p->replaceObject(source, 0, nullptr), 1);
    EXPECT_EQ(p->m_name, QvUString(u"S"));
    EXPECT_EQ(p->getParentWidget(), &w);
    EXPECT_EQ(p->m_tableId, 40u);
    EXPECT_EQ(p->getFieldAttr(1), kept);  // the same record, with the source's value
    EXPECT_EQ(kept->m_value, QvUString(u"6"));

    // Opened only here, so the count covers the self-copy alone: it is refused with 0 and raises
    // one assert.
    RefAssertScope asserts;
    EXPECT_EQ(p->copyObject(p, 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(PortTest, ReplaceOfAGeneratedSourceQualifierPortKeepsItsBoundSourceField) {
    // Overrides the one question that makes replace treat this qualifier as generated, so the test
    // needs no real generation.
    struct GeneratedDsq : TDataSrcQualWidget {
        int isGeneratedDSQ() const override { return 1; }
    } dsq;
    dsq.m_assocSourceId = 3;
    auto* own = new TWidgetField;
    own->m_refSourceFieldId = 11;
    own->setParentWidget(&dsq);
    dsq.addField(own);
    TWidgetField source;
    source.m_refSourceFieldId = 99;
    // With flags 0 the port keeps its own source field, 11, although the source port carries 99.
    // The same call with flag 0x2 takes over the 99.
    EXPECT_EQ(own->replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(own->m_refSourceFieldId, 11u);
    EXPECT_EQ(own->replaceObject(&source, 0x2, nullptr), 1);
    EXPECT_EQ(own->m_refSourceFieldId, 99u);
}

TEST(PortArchive, PortWithoutOwnerWritesOnlyItsNumbersAndListsWhenTheyExist) {
    TWidgetField f;
    f.m_portOrder = 4;
    f.m_refSourceFieldId = 9;
    EXPECT_EQ(blockTags(f, 2), (Tags{0, 2}));
    // Creates an empty list. It counts as present: together with the override below it adds tags 4
    // and 5, and it reads back as a list and not as null.
    f.createFieldAttrs();
    f.upsertWidgetFieldAttr(3, u"v");
    EXPECT_EQ(blockTags(f, 2), (Tags{0, 2, 4, 5}));
    auto back = widgfldReadRoot(widgfldWriteRoot(f));
    auto* port = dynamic_cast<TWidgetField*>(back.get());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->m_portOrder, 4u);
    EXPECT_EQ(port->m_refSourceFieldId, 9u);
    ASSERT_NE(port->getFieldAttrs(), nullptr);
    ASSERT_NE(port->getFieldAttr(3), nullptr);
    EXPECT_EQ(port->getFieldAttr(3)->m_value, QvUString(u"v"));
    // Writing the read port again must give the same bytes, which also covers members that no
    // check above names.
    EXPECT_EQ(widgfldWriteRoot(*port), widgfldWriteRoot(f));
}

TEST(PortArchive, DefinitionsAndOverridesWriteSevenTagsAndReadBack) {
    std::unique_ptr<TWidgetFieldAttrDef> d(def(5, u"Name", TWidgetFieldAttrDef::TYPE_BOOLEAN, u"1"));
    d->m_description = u"about";
    d->m_order = 2;
    EXPECT_EQ(blockTags(*d, 1), (Tags{1, 2, 3, 4, 5, 6, 7}));
    auto back = widgfldReadRoot(widgfldWriteRoot(*d));
    auto* d2 = dynamic_cast<TWidgetFieldAttrDef*>(back.get());
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d2->m_name, QvUString(u"Name"));
    EXPECT_EQ(d2->m_order, 2u);
    // This 5 is the stored number of TYPE_BOOLEAN; the attribute id passed to def() happens to be
    // 5 as well.
    EXPECT_EQ(d2->m_attrType, 5u);

    TWidgetFieldAttr a;
    a.m_attrId = 5;
    a.m_value = u"0";
    a.m_valueOrigin = 1;
    EXPECT_EQ(blockTags(a, 1), (Tags{1, 2, 3, 4, 5, 6, 7}));
    auto backAttr = widgfldReadRoot(widgfldWriteRoot(a));
    auto* a2 = dynamic_cast<TWidgetFieldAttr*>(backAttr.get());
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->m_valueOrigin, 1u);
    EXPECT_EQ(a2->m_value, QvUString(u"0"));
    TWidgetFieldAttr other;
    other.m_attrId = 5;
    other.m_value = u"1";
    // The ids are both 5 while the values are "0" and "1", so equality goes by the attribute and
    // not by its value.
    EXPECT_EQ(a == other, 1);
}

TEST(PortArchive, EveryTruncationOfAPortWithListsFailsCleanly) {
    TWidgetField f;
    f.m_name = u"P";
    f.upsertWidgetFieldAttr(1, u"a");
    // A second override gives the list more than one record, so cuts fall between records as well
    // as inside them.
    f.upsertWidgetFieldAttr(2, u"b");
    const Bytes bytes = widgfldWriteRoot(f);
    RefAssertScope asserts;
    // Tries each proper prefix, from no bytes up to one byte short. The full length is left out
    // because it reads back. The asserts raised on the way are not counted; only the null result
    // is required.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(widgfldReadRoot(cut), nullptr) << n;
    }
}

TEST(PortMetadata, LengthOverrideBelowZeroMeansThePrecision) {
    TWidgetField f;
    f.m_precision = 12;
    f.m_scale = 2;
    f.m_portType = 3;
    f.m_cDataType = CTYPE_DECIMAL;
    // The second argument overrides the length. With -1 the port's precision of 12 is used, with 4
    // the length is 4. The other values come straight from the port.
    TTblfldMetaData meta(&f, -1);
    EXPECT_EQ(meta.getLengthV(), 12);
    EXPECT_EQ(meta.getScaleV(), 2);
    EXPECT_EQ(meta.getArgTypeV(), 3);
    EXPECT_EQ(meta.getCDataTypeV(), static_cast<int>(CTYPE_DECIMAL));
    EXPECT_EQ(TTblfldMetaData(&f, 4).getLengthV(), 4);
    EXPECT_EQ(meta.getClassId(), 14);
    // The adapter answers to its own class id, 14, and also to 1, but not to 2.
    EXPECT_EQ(meta.isClass(14), 1);
    EXPECT_EQ(meta.isClass(1), 1);
    EXPECT_EQ(meta.isClass(2), 0);
}

}  // namespace
