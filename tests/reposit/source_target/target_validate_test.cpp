// Target validation: the whole target, columns against the registry, indexes, XML information and
// the table attributes that depend on the database type.

#include <gtest/gtest.h>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/target_xml_host.h"

namespace {

using namespace targetxml;

// Library registry rows: native 2201 "VALUE" (ODBC 4) belongs to type 12, 1401 to type 4.
constexpr uint32_t kTargetValidateXMLType = 12;
constexpr uint32_t kFlatFileType = 7;

// Each catalogue text is just the message number and its arguments in brackets, so tests can
// compare whole error strings. A number left out of the catalogue comes out as "Message 32787",
// for example.
class TargetValidateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{32790, u"[32790 %s]"},
                           {32791, u"[32791 %d]"},
                           {32792, u"[32792]"},
                           {32794, u"[32794]"},
                           {32796, u"[32796 %s]"},
                           {32809, u"[32809 %s]"},
                           {32810, u"[32810 %s]"},
                           {32811, u"[32811 %s]"},
                           {32813, u"[32813 %s]"},
                           {32814, u"[32814 %s]"},
                           {32815, u"[32815 %s]"},
                           {32400, u"[32400 %s]"},
                           {32401, u"[32401]"},
                           {51306, u"[51306 %s]"},
                           {61053, u"[61053 %s]"},
                           {61054, u"[61054]"},
                           {61055, u"[61055 %s]"},
                           {61056, u"[61056]"}});
    }
    // The catalogue is shared by the whole process, so it is emptied to keep these texts out of
    // other tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Number, native type and ODBC type have to agree with the registry for the column to pass;
    // the callers choose them to fit or to clash.
    static TTargetField* column(const char16_t* name, uint32_t id, uint32_t number, uint32_t native, int odbc,
                                int precision, int scale = 0) {
        TTargetField* f = field(name, id);
        f->m_fieldNumber = number;
        f->m_nativeType = native;
        f->m_dataType = odbc;
        f->m_precision = precision;
        f->m_scale = scale;
        return f;
    }

    // A target of type X that passes validation: one column C (id 11) and no index.
    std::unique_ptr<TRepTarget> validTarget() {
        // Passing depends on values that must agree: the first field id equals the column's 11 and
        // the column number is not 0. Tests change one of these to provoke a certain refusal.
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->m_objectId = 5;
        t->m_dbType = kTypeX;
        t->setName(u"T");
        t->appendField(column(u"C", 11, 1, kString, 12, 10));
        t->m_firstFieldId = 11;
        return t;
    }

    // A target of the type with the attribute tree and the instance name I.
    std::unique_ptr<TRepTarget> attributed(uint32_t dbType) {
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->m_dbType = dbType;
        // The messages about table attributes quote this name, hence the "I" in the expected logs.
        t->setInstanceName(u"I");
        t->setAttributeTree(attributeTree());
        t->getAttributes()->clearValidFlags();
        return t;
    }
    static TRepObjectAttr* attr(TRepTarget& t, uint32_t id) { return t.getAttributes()->find(id); }

    XmlTargetHost host;
    TargetCache cache{&host};
};

TEST_F(TargetValidateTest, ValidTargetPassesAndLongTextsAreCut) {
    auto t = validTarget();
    // Both texts are over the limit, and both end at 1999 characters. Validation shortens them and
    // still succeeds.
    t->setDescription(QvUString(std::u16string(2000, u'd')));
    t->setConstraint(QvUString(std::u16string(2500, u'c')));
    QvUString error;
    EXPECT_EQ(t->validate(&cache, error, 0), 1) << error.toUtf8();
    EXPECT_EQ(t->getDescription().length(), 1999u);
    EXPECT_EQ(t->getConstraint().length(), 1999u);
}

TEST_F(TargetValidateTest, DeletedColumnsAndIndexesAreNotChecked) {
    auto t = validTarget();
    // Number and types are all 0, which a live column would not survive: number 0 alone gives
    // 32811, as the next test shows.
    TTargetField* gone = column(u"GONE", 0, 0, 0, 0, 0);
    gone->setDeleted(1);
    t->appendField(gone);
    TTargetIndex* dropped = index(u"DROPPED", {});
    dropped->setDeleted(1);
    t->appendIndex(dropped);
    QvUString error;
    EXPECT_EQ(t->validate(&cache, error, 0), 1) << error.toUtf8();
}

TEST_F(TargetValidateTest, FirstRefusalNamesItsSubject) {
    // Each case breaks one thing in a fresh valid target, so the error can only stem from that
    // change. The lambdas capture nothing and so convert to plain function pointers.
    struct Case {
        const char* what;
        void (*change)(TRepTarget&);
        const char* error;
    } cases[] = {
        {"live column without number", [](TRepTarget& t) { t.getFirstTargetField()->m_fieldNumber = 0; },
         "[32811 C]"},
        {"first field id", [](TRepTarget& t) { t.m_firstFieldId = 99; }, "[32815 C]"},
        {"not a target type", [](TRepTarget& t) { t.m_dbType = 0; }, "[32814 T]"},
        {"precision too large", [](TRepTarget& t) { t.getFirstTargetField()->m_precision = 104857601; },
         "[32790 C][32791 104857600]"},
        {"shortcut of another object",
         [](TRepTarget& t) {
             // The shortcut names object 6 while the target has id 5, and the two must be equal.
             auto* s = new TRepShortCut;
             s->m_objectId = 6;
             s->m_referenceType = TRepShortCut::REF_LOCAL;
             t.setShortcutObject(s);
         },
         "[32813 T]"},
        {"shortcut without kind",
         [](TRepTarget& t) {
             // Here the id fits, but no reference type is set. The message then names the shortcut
             // S and not the target.
             auto* s = new TRepShortCut;
             s->m_objectId = 5;
             s->m_name = u"S";
             t.setShortcutObject(s);
         },
         "[32796 S]"},
    };
    for (const Case& c : cases) {
        auto t = validTarget();
        c.change(*t);
        QvUString error;
        EXPECT_EQ(t->validate(&cache, error, 0), 0) << c.what;
        EXPECT_EQ(error.toUtf8(), c.error) << c.what;
        t->removeShortcut();
    }
}

TEST_F(TargetValidateTest, ShortcutIsNormalisedWhenValid) {
    auto t = validTarget();
    auto* s = new TRepShortCut;
    s->m_objectId = 5;
    // Validation rewrites these values and does not refuse them: type 3 becomes 24, the database
    // id 8 becomes 0 and 2001 characters of comment become 1999.
    s->m_shortcutType = 3;
    s->m_dbdId = 8;
    s->m_referenceType = TRepShortCut::REF_GLOBAL;
    s->m_comments = QvUString(std::u16string(2001, u'x'));
    t->setShortcutObject(s);
    QvUString error;
    EXPECT_EQ(t->validate(&cache, error, 0), 1) << error.toUtf8();
    EXPECT_EQ(s->m_shortcutType, 24);
    EXPECT_EQ(s->m_dbdId, 0u);
    EXPECT_EQ(s->m_comments.length(), 1999u);
    t->removeShortcut();
}

TEST_F(TargetValidateTest, PrecisionAndScaleRules) {
    // The sign of the scale does not count, only its size: with precision 5, -3 passes and -6 is
    // refused. Precision 0 passes for the string of type 12 but not for the one of type 4. Two
    // bracketed parts in an error are the column followed by the reason.
    struct Case {
        const char* what;
        uint32_t dbType, native;
        int odbc, precision, scale, result;
        const char* error;
    } cases[] = {
        {"XML string of precision 0", kTargetValidateXMLType, 2201, 4, 0, 0, 1, ""},
        {"other string of precision 0", 4, 1401, 4, 0, 0, 0, "[32790 C][32792]"},
        {"negative scale within precision", kTypeX, kDecimal, 3, 5, -3, 1, ""},
        {"scale above precision", kTypeX, kDecimal, 3, 5, -6, 0, "[32790 C][32794]"},
        {"fixed precision differs", 1, 1101, 1, 11, 0, 0, "Message 32789"},
        {"ODBC type differs", kTypeX, kString, 1, 10, 0, 0, "Message 32788"},
        {"native type unknown", kTypeX, 4711, 12, 10, 0, 0, "Message 32787"},
    };
    for (const Case& c : cases) {
        // A bare target is enough, since validateField is called directly and the checks of the
        // whole target do not run.
        TRepTarget t;
        t.changeReposit(&host);
        t.m_dbType = c.dbType;
        TTargetField* f = column(u"C", 11, 1, c.native, c.odbc, c.precision, c.scale);
        t.appendField(f);
        EXPECT_EQ(t.validateField(f, 0), c.result) << c.what;
        EXPECT_EQ(t.getError().toUtf8(), c.error) << c.what;
        t.clearError();
    }
}

TEST_F(TargetValidateTest, IndexChainMustMatchItsIds) {
    auto t = validTarget();
    TTargetIndex* a = index(u"IA", {u"C"});
    TTargetIndex* b = index(u"IB", {u"C"});
    t->appendIndex(a);
    t->appendIndex(b);
    // Gives IA the id 21 with field 31, and IB the id 22 with field 32. Each stored first or next
    // id must equal the id of the object that the pointers lead to.
    uint32_t id = 21;
    for (TTargetIndex* i : {a, b}) {
        i->m_indexId = id;
        i->m_targetId = 5;
        i->getFirstIndexField()->m_indexFieldId = id + 10;
        i->m_firstIndexFieldId = id + 10;
        ++id;
    }
    t->m_firstIndexId = 21;
    a->m_nextIndexId = 22;
    QvUString error;
    EXPECT_EQ(t->validate(&cache, error, 0), 1) << error.toUtf8();

    // The pointer still leads to IB with id 22, so the stored 99 contradicts it, and the error
    // names the index that holds the bad link.
    a->m_nextIndexId = 99;
    EXPECT_EQ(t->validate(&cache, error, 0), 0);
    EXPECT_EQ(error.toUtf8(), "[32809 IA]");

    a->m_nextIndexId = 22;
    // IB does have an index field, with id 32, so a first id of 0 no longer fits. Checked alone,
    // the refusal is read from the target's own error text.
    b->m_firstIndexFieldId = 0;
    EXPECT_EQ(t->isIndexValid(b), 0);
    EXPECT_EQ(t->getError().toUtf8(), "[32809 IB]");
}

TEST_F(TargetValidateTest, XMLInfoIsCompatibleOnlyWithAllThreeTextsOfTheCurrentVersion) {
    TRepTarget t;
    EXPECT_EQ(t.isXMLInfoCompatible(), 0);
    auto* info = new TTargXMLInfo;
    // Starts at a value other than 0, so that the reset checked at the end can be seen.
    info->m_linkValue = 4;
    t.setXMLInfo(info);
    auto add = [&](uint32_t kind, const char16_t* text) {
        auto* e = new TXMLMetaInfo;
        e->m_kind = kind;
        e->m_text = text;
        info->addMetaInfo(e);
    };
    add(TXMLMetaInfo::KIND_ADAPTER, u"<METASCHEMA version=\"7.01\">");
    add(TXMLMetaInfo::KIND_TABLE, u"t");
    // Adapter and table texts are there but the schema text is not, and two of the three do not
    // suffice.
    EXPECT_EQ(t.isXMLInfoCompatible(), 0);
    add(TXMLMetaInfo::KIND_SCHEMA, u"s");
    EXPECT_EQ(t.isXMLInfoCompatible(), 1);
    // The adapter text was added first, so first() finds it. Version 7.0 makes the information
    // incompatible, yet it still counts as valid: the two questions are answered separately.
    info->getMetaInfos()->first()->m_text = u"<METASCHEMA version=\"7.0\">";
    EXPECT_EQ(t.isXMLInfoCompatible(), 0);
    EXPECT_EQ(t.isXMLInfoValid(), 1);
    EXPECT_EQ(info->m_linkValue, 0u);
}

TEST_F(TargetValidateTest, FlatFileSeparatorsMustDiffer) {
    auto t = attributed(kFlatFileType);
    // Attributes 9 and 10 are the two separators, and a shared comma makes them indistinguishable.
    attr(*t, 9)->setValue(u",");
    attr(*t, 10)->setValue(u",");
    QvUString error;
    EXPECT_EQ(t->validateAtts(nullptr, nullptr, &error, QvUString(), 0, nullptr), 0);
    EXPECT_EQ(error.toUtf8(), "[32401]");
    zostrstream log;
    // With a log in place of an error string, the same refusal is worded differently: first a line
    // for the name M passed in, then one for the instance I.
    EXPECT_EQ(t->validateAtts(nullptr, &log, nullptr, QvUString(), 0, u"M"), 0);
    EXPECT_EQ(log.str().toUtf8(), "[51306 M][32400 I]");
    EXPECT_EQ(attr(*t, 8)->getCheckState(TRepSourceTarget::kMarkReadOnly), 1);
    EXPECT_EQ(attr(*t, 8)->isUsed(), 1);

    attr(*t, 10)->setValue(u".");
    EXPECT_EQ(t->validateAtts(nullptr, nullptr, &error, QvUString(), 0, nullptr), 1);
}

TEST_F(TargetValidateTest, XMLCacheSizeIsCheckedAgainstItsRange) {
    // The range is 1000000 to 281474976710655, both ends included, and 999999 lies just below it.
    // Text that is no number gets messages of its own, so the two faults can be told apart.
    struct Case {
        const char16_t* value;
        int result;
        const char* error;
        const char* log;
    } cases[] = {
        {u"999999", 0, "[61056]", "[61055 I]"},
        {u"1000000", 1, "", ""},
        {u"281474976710655", 1, "", ""},
        {u"abc", 0, "[61054]", "[61053 I]"},
    };
    for (const Case& c : cases) {
        auto t = attributed(kTargetValidateXMLType);
        attr(*t, 15)->setValue(c.value);
        QvUString error;
        EXPECT_EQ(t->validateAtts(nullptr, nullptr, &error, QvUString(), 0, nullptr), c.result);
        EXPECT_EQ(error.toUtf8(), c.error);
        zostrstream log;
        // Runs on the same target again, so the log variant must reach the same verdict as the
        // first call.
        EXPECT_EQ(t->validateAtts(nullptr, &log, nullptr, QvUString(), 0, nullptr), c.result);
        EXPECT_EQ(log.str().toUtf8(), c.log);
        EXPECT_EQ(attr(*t, 15)->getMinValue(), 1000000);
        // The upper bound does not fit in 32 bits, hence the 64-bit getter.
        EXPECT_EQ(attr(*t, 15)->getMaxValue64(), 281474976710655LL);
    }
}

TEST_F(TargetValidateTest, XMLTargetMarksAttributesAndDerivesLoadScope) {
    auto t = attributed(kTargetValidateXMLType);
    // The cache size has to lie in its range, or the call would return 0 for that reason.
    attr(*t, 15)->setValue(u"1000000");
    // This type does not use attribute 2, so validation empties the text and marks the attribute
    // unused.
    attr(*t, 2)->setValue(u"UPDATE X");
    attr(*t, 11)->setValue(u"3");
    EXPECT_EQ(t->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr), 1);
    // Attribute 16 is derived from attribute 11: "3" gives "1", and the empty text set further
    // down gives "2".
    EXPECT_EQ(attr(*t, 16)->getAttrValue().toUtf8(), "1");
    EXPECT_EQ(attr(*t, 2)->getAttrValue().toUtf8(), "");
    EXPECT_EQ(attr(*t, 2)->isUsed(), 0);
    EXPECT_EQ(attr(*t, 13)->isUsed(), 0);
    EXPECT_EQ(attr(*t, 14)->isUsed(), 1);
    attr(*t, 11)->setValue(u"");
    EXPECT_EQ(t->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr), 1);
    EXPECT_EQ(attr(*t, 16)->getAttrValue().toUtf8(), "2");
}

TEST_F(TargetValidateTest, RelationalTypeUsesTheSqlAttributes) {
    auto t = attributed(4);
    EXPECT_EQ(t->validateAtts(nullptr, nullptr, nullptr, QvUString(), 0, nullptr), 1);
    // Attribute 2 is in use here, while 14 and 15 are not: the reverse of what the XML type gives.
    for (uint32_t id : {1u, 2u, 3u, 6u, 7u, 16u}) EXPECT_EQ(attr(*t, id)->isUsed(), 1) << id;
    for (uint32_t id : {14u, 15u}) EXPECT_EQ(attr(*t, id)->isUsed(), 0) << id;
}

TEST_F(TargetValidateTest, ChangeAttributeChecksTheCacheSize) {
    // The result is 0 or a message number, not the 1 or 0 of validateAtts. 281474976710656 is one
    // above the upper limit. A refused value leaves the stored 2000000 as it was.
    struct Case {
        const char16_t* value;
        int result;
        const char* stored;
    } cases[] = {
        {u"5", 61051, "2000000"},
        {u"281474976710656", 61052, "2000000"},
        {u"abc", 12224, "2000000"},
        {u"3000000", 0, "3000000"},
    };
    for (const Case& c : cases) {
        auto t = attributed(kTargetValidateXMLType);
        attr(*t, 15)->setValue(u"2000000");
        EXPECT_EQ(t->changeAttribute(c.value, nullptr, 15, nullptr), c.result);
        EXPECT_EQ(attr(*t, 15)->getAttrValue().toUtf8(), c.stored);
    }
    auto t = attributed(kTargetValidateXMLType);
    // Attribute 13 takes the same kind of text that attribute 15 refuses, so the number check
    // belongs to the cache size.
    EXPECT_EQ(t->changeAttribute(u"x", nullptr, 13, nullptr), 0);
    EXPECT_EQ(attr(*t, 13)->getAttrValue().toUtf8(), "x");
    // An unknown attribute id raises an assertion besides returning -1. The scope has to exist
    // before the call in order to count it.
    RefAssertScope asserts;
    EXPECT_EQ(t->changeAttribute(u"x", nullptr, 99, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
