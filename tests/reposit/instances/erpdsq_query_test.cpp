// The ERP source qualifier's query texts, form names and attribute readers.

#include <gtest/gtest.h>

#include "reposit/platform/utils/comparedates.h"
#include "tests/reposit/instances/erpdsq_kit.h"

namespace {

using erpkit::Qualifier;

struct QueryCase {
    const char* what;
    // Attribute ids with the values to set. In these cases 5 and 16 are overrides, 3, 4 and 17
    // joins, 2 and 18 filters.
    std::vector<std::pair<uint32_t, const char16_t*>> values;
    // The id of the attribute the query is attributed to, or 0 when there is none. A combined text
    // takes the join's id; two filters without a join take 18.
    uint32_t kind;
    const char16_t* text;
};

TEST(ErpDsqQuery, ExtractQueryTakesOverrideThenJoinAndFilters) {
    // An override is returned untouched and hides everything else. A part standing alone also
    // stays bare; parentheses appear only on combining. With J, F and S set, the join and filter
    // are combined first, giving (J) AND (F), and that whole is then wrapped and joined to (S).
    const QueryCase cases[] = {
        {"nothing set", {}, 0, u""},
        {"extract override wins", {{5, u"SELECT X"}, {3, u"J"}, {2, u"F"}, {18, u"S"}}, 5, u"SELECT X"},
        {"second extract override", {{16, u"SELECT Y"}, {17, u"J"}}, 16, u"SELECT Y"},
        {"join and filter", {{3, u"J"}, {2, u"F"}}, 3, u"(J) AND (F)"},
        {"join alone", {{4, u"SJ"}}, 4, u"SJ"},
        {"filter alone", {{2, u"F"}}, 2, u"F"},
        {"source filter alone", {{18, u"S"}}, 18, u"S"},
        {"join and source filter", {{17, u"J"}, {18, u"S"}}, 17, u"(J)\n\tAND\n\t(S)"},
        {"two filters without a join", {{2, u"F2"}, {18, u"F18"}}, 18, u"(F2) AND (F18)"},
        {"join and both filters", {{3, u"J"}, {2, u"F"}, {18, u"S"}}, 3, u"((J) AND (F))\n\tAND\n\t(S)"},
    };
    for (const QueryCase& c : cases) {
        // A fresh qualifier for each case keeps attributes set by one row out of the next.
        Qualifier q;
        for (const auto& [id, value] : c.values) q.set(id, value);
        // Starting from 99 and a stale text shows that the call resets both outputs even when
        // nothing is set.
        uint32_t kind = 99;
        QvUString text(u"stale");
        q.dsq.getSourceERPQuery(kind, text, 0);
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(text, QvUString(c.text)) << c.what;
    }
}

TEST(ErpDsqQuery, DatabaseQueryAndWhetherOneIsDefined) {
    Qualifier q;
    // No live source: nothing to decide by, the query counts as defined.
    EXPECT_EQ(q.dsq.isSrcDatabaseQueryDefined(), 1);
    TSourceInstance& sap = q.add(erpkit::kSAP, 6, u"MARA");
    EXPECT_EQ(q.dsq.isSrcDatabaseQueryDefined(0), 0);
    q.set(2, u"F");
    EXPECT_EQ(q.dsq.isSrcDatabaseQueryDefined(0), 1);
    q.set(4, u"J");
    uint32_t kind = 0;
    QvUString text;
    // The last three arguments are the attribute ids to read as override, join and filter. With 5
    // unset, 4 and 2 combine under kind 4; once 5 is set, it alone is returned.
    q.dsq.getSourceDatabaseQuery(kind, text, 0, 5, 4, 2);
    EXPECT_EQ(kind, 4u);
    EXPECT_EQ(text, QvUString(u"(J) AND (F)"));
    q.set(5, u"OVR");
    q.dsq.getSourceDatabaseQuery(kind, text, 0, 5, 4, 2);
    EXPECT_EQ(kind, 5u);
    EXPECT_EQ(text, QvUString(u"OVR"));

    // A deleted source does not count; a source of another type answers 1 whatever is set.
    Qualifier other;
    TSourceInstance& gone = other.add(erpkit::kSiebel, 0, u"ACCOUNT");
    gone.setDeleted(1);
    other.add(3, 0, u"FLAT");
    EXPECT_EQ(other.dsq.isSrcDatabaseQueryDefined(0), 1);
    (void)sap;
}

TEST(ErpDsqQuery, ReadersTakeTheirOwnAttributes) {
    Qualifier q;
    q.set(1, u"1");
    // Ids 6, 7 and 8 get the differing values 3, 4 and 2, so a reader that took a neighbour's
    // attribute would show.
    q.set(6, u"3");
    q.set(7, u"4");
    q.set(8, u"2");
    q.set(9, u"1");
    // The padding must be gone from the date that getExtractDate returns.
    q.set(10, u"  01/02/2024 10:11:12  ");
    q.set(13, u"1");
    q.set(21, u"IDOC");
    q.set(22, u"FORM");
    EXPECT_EQ(q.dsq.getExecSQL(0), 1);
    EXPECT_EQ(q.dsq.getSortCount(0), 3);
    EXPECT_EQ(q.dsq.getInstTracingLevel(0), 4);
    EXPECT_EQ(q.dsq.selectDistinct(0), 0);  // only the value 1 selects distinct rows
    EXPECT_EQ(q.dsq.extractCurrentRows(0), 1);
    EXPECT_EQ(q.dsq.getExtractDate(0), QvUString(u"01/02/2024 10:11:12"));
    EXPECT_EQ(q.dsq.getForcedNestedLoop(0), 1);
    EXPECT_EQ(q.dsq.getIDOCFilter(0), QvUString(u"IDOC"));
    EXPECT_EQ(q.dsq.getFormName(0), QvUString(u"FORM"));
}

TEST(ErpDsqQuery, EmptyExtractDateIsNow) {
    Qualifier q;
    // Blanks alone count as empty. The resulting text depends on the clock, so its form is checked
    // instead of its value.
    q.set(10, u"   ");
    const QvUString date = q.dsq.getExtractDate(0);
    // A valid date-time of the default form: it compares with itself.
    int outcome = 5;
    EXPECT_EQ(CompareDates(date, date, outcome), 0) << date.toUtf8();
    EXPECT_EQ(outcome, 0);
}

// ---- form names ----

struct FormCase {
    const char* what;
    int qualifiers;  // in the mapping, this one included
    // The mapplet instance id, or 0 for the mapping itself. A lone qualifier needs only this
    // number, as in DSQFORM7; with two, the instance id is added, as in DSQFORM_7_12; with 0 the
    // instance id stands alone, as in DSQFORM5.
    uint32_t number;
    uint32_t instanceId;
    const char16_t* name;
};

TEST(ErpDsqQuery, FormNamesAreGeneratedPerMappletOrInstance) {
    const FormCase cases[] = {
        {"only qualifier of mapplet instance 7", 1, 7, 3, u"DSQFORM7"},
        {"one of two in mapplet instance 7", 2, 7, 12, u"DSQFORM_7_12"},
        {"instance 5 of the mapping itself", 2, 0, 5, u"DSQFORM5"},
    };
    for (const FormCase& c : cases) {
        Qualifier q;
        q.dsq.setInstanceId(c.instanceId);
        TERPDSQInstance second;
        second.setInstanceId(99);
        if (c.qualifiers == 2) q.mapping.m_widgetInstances.append(&second);
        // This is the widget's attribute, not the instance's own one that q.set changes. The
        // generated name is written here.
        TRepObjectAttr* form = q.widget.getAttributes()->find(22);
        // Without this mark setFormNameAttr would leave the attribute as it is.
        form->setUsed(1);
        form->setPrevValue(u"old");
        q.dsq.setFormNameAttr(c.number);
        EXPECT_EQ(form->getAttrValue(), QvUString(c.name)) << c.what;
        EXPECT_TRUE(form->getPrevValue().isEmpty()) << c.what;
    }
}

TEST(ErpDsqQuery, OwnFormNameIsSavedAndRestored) {
    Qualifier q;
    TRepObjectAttr* form = q.widget.getAttributes()->find(22);
    form->setValue(u"DEF");
    form->setUsed(0);
    // Not marked used: nothing changes.
    q.set(22, u"MINE");
    q.dsq.setFormNameAttr(0);
    EXPECT_EQ(form->getAttrValue(), QvUString(u"DEF"));
    EXPECT_TRUE(form->getPrevValue().isEmpty());

    form->setUsed(1);
    // The instance has a name of its own, so none is generated: MINE is kept as the widget's
    // previous value and DEF stays current.
    q.dsq.setFormNameAttr(0);
    EXPECT_EQ(form->getAttrValue(), QvUString(u"DEF"));
    EXPECT_EQ(form->getPrevValue(), QvUString(u"MINE"));

    form->setValue(u"GENERATED");
    // With 0 the saved name moves back into the current value and the previous value is emptied.
    q.dsq.clearFormNameAttr(0);
    EXPECT_EQ(form->getAttrValue(), QvUString(u"MINE"));
    EXPECT_TRUE(form->getPrevValue().isEmpty());

    form->setPrevValue(u"SAVED");
    // With 1 nothing is restored: SAVED is discarded, and the instance's own name is cleared along
    // with both widget values.
    q.dsq.clearFormNameAttr(1);
    EXPECT_TRUE(form->getAttrValue().isEmpty());
    EXPECT_TRUE(form->getPrevValue().isEmpty());
    EXPECT_TRUE(q.own(22)->getAttrValue().isEmpty());
}

}  // namespace
