// Comparing metadata extension values: one row per value with its five lines beside the other
// side's, labelled with both names when they differ, and the rows the comparison of two objects'
// extensions builds from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

using E = TRepMMDMetaExt;
using Lines = std::vector<std::string>;

// Converts to UTF-8 strings so that a whole column of a row can be compared at once and a mismatch
// prints readable text.
Lines lines(const RWTValOrderedVector<QvUString>& values) {
    Lines out;
    for (const QvUString& v : values) out.push_back(v.toUtf8());
    return out;
}

// Owns the rows a comparison appends.
struct Rows {
    // The vector holds plain pointers and would not delete the rows itself. Declaring Rows inside
    // a loop body also gives each pass an empty list.
    ~Rows() { list.clearAndDestroy(); }
    RWTPtrOrderedVector<TDiffNODE> list;
};

class MetaExtCompare : public ::testing::Test {
  protected:
    // The line labels and the Yes and No texts come from this catalogue, so the expected lines
    // depend on it. The datatype names, such as String and Numeric, are not among these entries.
    // TearDown empties the catalogue again so that later tests do not see these texts.
    void SetUp() override {
        qvSetMsgCatalogue({{22728, u"Yes"},
                           {22729, u"No"},
                           {22731, u"Description"},
                           {22763, u"Reusable"},
                           {22776, u"Datatype"},
                           {22777, u"Value"},
                           {22778, u"Maximum length"}});
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Vendor 1 and domain 1 are the ids of the domain that the last test registers, which is how
    // the values end up under it.
    static void fill(E& e, const char16_t* name, uint32_t datatype, const char16_t* value, uint32_t maxLength,
                     const char16_t* description) {
        e.setName(name);
        e.setVendorId(1);
        e.setDomainId(1);
        e.setDatatype(datatype);
        e.setValue(value);
        e.setMaxLength(maxLength);
        e.setDescription(description);
        e.setFlags(0x04);  // visible to clients
    }
};

// The object the call is made on fills the first column and the argument the second, and the label
// follows the same order, giving Owner/Team. One row holds all five lines, whichever of them
// differ.
TEST_F(MetaExtCompare, APairIsOneRowOfFiveLinesLabelledWithBothNamesWhenTheyDiffer) {
    E owner, team;
    fill(owner, u"Owner", E::DT_STRING, u"ops", 20, u"who runs it");
    fill(team, u"Team", E::DT_STRING, u"dev", 40, u"who runs it");
    E definition;
    fill(definition, u"Team", E::DT_STRING, u"dev", 40, u"who runs it");
    // Linking the value to a definition is what turns its Reusable line to Yes. The owner value
    // has no such link and shows No.
    ASSERT_EQ(team.setReusable(&definition, 1), 0);
    Rows rows;
    EXPECT_EQ(owner.compareDiff(&team, rows.list, TDiffNODE::BOTH, 0), 0);
    ASSERT_EQ(rows.list.entries(), 1u);
    const TDiffNODE* row = rows.list[0];
    EXPECT_EQ(row->getLabel().toUtf8(), "Owner/Team");
    EXPECT_EQ(row->getObjType(), 89u);
    EXPECT_EQ(row->getNodeType(), TDiffNODE::BOTH);
    EXPECT_EQ(lines(row->getFirstValues()), (Lines{"Datatype: String", "Value: ops", "Maximum length:  20",
                                                   "Reusable: No", "Description: who runs it"}));
    EXPECT_EQ(lines(row->getSecondValues()), (Lines{"Datatype: String", "Value: dev", "Maximum length:  40",
                                                    "Reusable: Yes", "Description: who runs it"}));
    EXPECT_EQ(row->isDifferent(), 1);
}

// Case is ignored for names and for values alike: Owner and OWNER give a single label, and <a/>
// against <A/> is no difference, even for XML.
TEST_F(MetaExtCompare, NamesEqualButForCaseKeepTheOwnLabelAndEqualValuesShowNoDifference) {
    E a, b;
    fill(a, u"Owner", E::DT_XML, u"<a/>", 9, u"");
    fill(b, u"OWNER", E::DT_XML, u"<A/>", 9, u"");
    Rows rows;
    EXPECT_EQ(a.compareDiff(&b, rows.list, TDiffNODE::BOTH, 0), 0);
    ASSERT_EQ(rows.list.entries(), 1u);
    EXPECT_EQ(rows.list[0]->getLabel().toUtf8(), "Owner");
    EXPECT_EQ(rows.list[0]->isDifferent(), 0);
}

// For other datatypes the third line stays in place but is empty, so Reusable and Description keep
// their positions in both columns.
TEST_F(MetaExtCompare, OnlyStringAndXMLValuesShowAMaximumLength) {
    struct Case {
        uint32_t datatype;
        const char* line;
    };
    const Case cases[] = {{E::DT_STRING, "Maximum length:  8"},
                          {E::DT_XML, "Maximum length:  8"},
                          {E::DT_NUMERIC, ""},
                          {E::DT_BOOLEAN, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.datatype);
        E a, b;
        fill(a, u"X", k.datatype, u"1", 8, u"");
        fill(b, u"X", k.datatype, u"1", 8, u"");
        Rows rows;
        ASSERT_EQ(a.compareDiff(&b, rows.list, TDiffNODE::BOTH, 0), 0);
        ASSERT_EQ(rows.list.entries(), 1u);
        // Index 2 is the maximum length line. at() throws if a line is missing, where plain
        // indexing would read past the end.
        EXPECT_EQ(lines(rows.list[0]->getFirstValues()).at(2), k.line);
        EXPECT_EQ(lines(rows.list[0]->getSecondValues()).at(2), k.line);
    }
}

// With no partner, the side argument decides which column receives the value's lines. The other
// column is filled with five dashes entries, so both columns keep the same length, and the row
// counts as different.
TEST_F(MetaExtCompare, AValueOnOneSideShowsItsLinesOnThatSideOnly) {
    E a;
    fill(a, u"Owner", E::DT_NUMERIC, u"7", 0, u"count");
    for (unsigned char side : {TDiffNODE::FIRST, TDiffNODE::SECOND}) {
        Rows rows;
        ASSERT_EQ(a.compareDiff(nullptr, rows.list, side, 0), 0);
        ASSERT_EQ(rows.list.entries(), 1u);
        const TDiffNODE* row = rows.list[0];
        EXPECT_EQ(row->getNodeType(), side);
        // The third line is empty because a numeric value has no maximum length. That is distinct
        // from the "--" entries, which mean there is no value on that side at all.
        const Lines own = {"Datatype: Numeric", "Value: 7", "", "Reusable: No", "Description: count"};
        const Lines none(5, "--");
        EXPECT_EQ(lines(row->getFirstValues()), side == TDiffNODE::FIRST ? own : none);
        EXPECT_EQ(lines(row->getSecondValues()), side == TDiffNODE::FIRST ? none : own);
        EXPECT_EQ(row->isDifferent(), 1);
    }
}

// A partner of another class raises one assertion but does not fail the call. It still returns 0
// and appends the row that a null partner would give, with the label left as the own name.
TEST_F(MetaExtCompare, AnotherKindOfObjectIsReportedAndTheValueStandsAlone) {
    E a;
    fill(a, u"Owner", E::DT_STRING, u"ops", 20, u"");
    TRepMMDMxtnDomain notAnExtension;
    AssertRecorder asserts;
    Rows rows;
    EXPECT_EQ(a.compareDiff(&notAnExtension, rows.list, TDiffNODE::FIRST, 0), 0);
    EXPECT_EQ(asserts.count(), 1u);
    ASSERT_EQ(rows.list.entries(), 1u);
    EXPECT_EQ(rows.list[0]->getLabel().toUtf8(), "Owner");
    EXPECT_EQ(lines(rows.list[0]->getSecondValues()), Lines(5, "--"));
}

// An object that carries extension values, as the table model and mappings do.
class Carrier : public TExtensibleObject {
  public:
    // The repository is attached on construction, so it is in place before any value is added.
    explicit Carrier(TRepositoryBase* repository) { changeReposit(repository); }
    // Takes the value over.
    void add(E* value) { addMetaExtVal(value); }
};

// Values are matched by name without regard to case, so Owner and owner share a row, while Cost
// has no partner and stands on the second side. The host is declared before the carriers and so
// outlives them, as they refer to it.
TEST_F(MetaExtCompare, TwoObjectsExtensionsCompareIntoRowsOfTheirDomain) {
    TRefRepository host;
    auto* domain = new TRepMMDMxtnDomain;
    domain->setVendorId(1);
    domain->setDomainId(1);
    domain->setName(u"User Defined");
    host.mmdDomains().append(domain);
    Carrier first(&host), second(&host);
    auto* a = new E;
    // Values are allocated on the heap because add() takes them over. A value on the stack would
    // be destroyed twice.
    fill(*a, u"Owner", E::DT_STRING, u"ops", 20, u"");
    first.add(a);
    auto* b = new E;
    fill(*b, u"owner", E::DT_STRING, u"dev", 20, u"");
    second.add(b);
    auto* only = new E;
    fill(*only, u"Cost", E::DT_NUMERIC, u"3", 0, u"");
    second.add(only);
    Rows rows;
    // The result is a tree: one top row, below it one row for the domain, and below that one row
    // per value. Each child list is checked for null before it is used.
    ASSERT_EQ(TDiffNODE::compareMMDMetaExt(&first, &second, &rows.list), 0);
    ASSERT_EQ(rows.list.entries(), 1u);
    const RWTPtrOrderedVector<TDiffNODE>* domains = rows.list[0]->getChildList();
    ASSERT_NE(domains, nullptr);
    ASSERT_EQ(domains->entries(), 1u);
    const RWTPtrOrderedVector<TDiffNODE>* values = (*domains)[0]->getChildList();
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->entries(), 2u);
    // The paired value comes first and carries the first object's spelling. The value without a
    // partner follows it.
    EXPECT_EQ((*values)[0]->getLabel().toUtf8(), "Owner");
    EXPECT_EQ(lines((*values)[0]->getFirstValues()).at(1), "Value: ops");
    EXPECT_EQ(lines((*values)[0]->getSecondValues()).at(1), "Value: dev");
    EXPECT_EQ((*values)[1]->getLabel().toUtf8(), "Cost");
    EXPECT_EQ((*values)[1]->getNodeType(), TDiffNODE::SECOND);
    EXPECT_EQ(lines((*values)[1]->getSecondValues()).at(0), "Datatype: Numeric");
}

}  // namespace
