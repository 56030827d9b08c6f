// The comparers of connection references and of flat-file descriptions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsesfile.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

std::string tcmpdiffCnxUtf8(const QvUString& s) {
    return s.toUtf8();
}

// A repository that supplies one object type, 73 "Relational", which is where the type name in the
// display texts comes from. initObjectTree() runs in this constructor's body because virtual calls
// made from there reach the fetchObjectTypes() override; from a base class constructor they would
// not.
class TypeHost : public TRefRepository {
  public:
    TypeHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        entry->setObjectType(73);
        entry->setObjectName(u"Relational");
        out.append(entry);
        return 0;
    }
};

class CnxComparers : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(22703, u"Connections");
        qvSetMsgText(51262, u"No type");
        ora.setRepository(&host);
        ora.setObjectType(73);
        ora.setSubType(5);
        ora.setConnectionId(11);
        ora.setName(u"Ora");
    }
    // Builds a reference in one of two states: bound to a connection, or, for a null connection,
    // unbound with type 73 and a session variable. The fixture keeps ownership through m_owned, so
    // the lists in the tests borrow their pointers and must not destroy their elements.
    TRepCnxRef* ref(const char16_t* name, TRepConnection* connection, const char16_t* variable = u"") {
        auto* r = new TRepCnxRef;
        r->setRepository(&host);
        r->setName(name);
        r->setConnectionNumber(1);
        if (connection != nullptr) {
            r->setConnection(connection);
        } else {
            r->setConnectionType(73);
            r->setVariableFlags(TRepCnxRef::kSessionVars);
            r->setVariable(variable);
        }
        m_owned.append(r);
        return r;
    }
    void TearDown() override { m_owned.clearAndDestroy(); }

    // Declared first so that it is destroyed last: ora holds its address.
    TypeHost host;
    TRepConnection ora;
    RWTPtrOrderedVector<TRepCnxRef> m_owned;
};

// Names pair with case: "Source" in the first list passes over "source" at the head of the second
// and takes the entry behind it. The children therefore run pair, first-only "Lookup", second-only
// "source", with the leftovers of the second list after everything from the first.
TEST_F(CnxComparers, ReferencesArePairedByExactNameUnderOneGroupRow) {
    RWTPtrOrderedVector<TRepCnxRef> first, second;
    first.append(ref(u"Source", &ora));
    first.append(ref(u"Lookup", nullptr, u"$L"));
    second.append(ref(u"source", nullptr, u"$S"));
    second.append(ref(u"Source", nullptr, u"$DB"));
    RWTPtrOrderedVector<TDiffNODE> rows;
    EXPECT_EQ(TDiffNODE::compareCnxReferences(first, second, &rows), 0);
    ASSERT_EQ(rows.entries(), 1u);
    EXPECT_EQ(tcmpdiffCnxUtf8(rows[0]->getLabel()), "Connections");
    EXPECT_EQ(rows[0]->getNodeType(), TDiffNODE::NONE);
    const RWTPtrOrderedVector<TDiffNODE>& children = *rows[0]->getChildList();
    ASSERT_EQ(children.entries(), 3u);
    EXPECT_EQ(tcmpdiffCnxUtf8(children[0]->getLabel()), "Source");
    EXPECT_EQ(children[0]->getNodeType(), TDiffNODE::BOTH);
    // The pair counts as different because the bound reference shows type and connection name
    // while the unbound one shows its variable.
    EXPECT_EQ(tcmpdiffCnxUtf8(children[0]->getFirstValues()[0]), "Relational: Ora");
    EXPECT_EQ(tcmpdiffCnxUtf8(children[0]->getSecondValues()[0]), "$DB");
    EXPECT_TRUE(children[0]->isDifferent());
    EXPECT_EQ(children[1]->getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(tcmpdiffCnxUtf8(children[2]->getLabel()), "source");
    EXPECT_EQ(children[2]->getNodeType(), TDiffNODE::SECOND);
    // The matched reference left the second list.
    ASSERT_EQ(second.entries(), 1u);
    EXPECT_EQ(tcmpdiffCnxUtf8(second[0]->getName()), "source");
    // Frees the rows and empties the list. The isEmpty() check below depends on that: with no
    // references on either side not even the group row may be added.
    rows.clearAndDestroy();

    RWTPtrOrderedVector<TRepCnxRef> none, alsoNone;
    EXPECT_EQ(TDiffNODE::compareCnxReferences(none, alsoNone, &rows), 0);
    EXPECT_TRUE(rows.isEmpty());
}

// Case matters for the reference names but not for their values, so the two spellings of the
// variable still give an unmarked pair.
TEST_F(CnxComparers, VariablesThatDifferOnlyInCaseAreNotMarked) {
    RWTPtrOrderedVector<TRepCnxRef> first, second;
    first.append(ref(u"Target", nullptr, u"$DBConnection_T"));
    second.append(ref(u"Target", nullptr, u"$dbconnection_t"));
    RWTPtrOrderedVector<TDiffNODE> rows;
    ASSERT_EQ(TDiffNODE::compareCnxReferences(first, second, &rows), 0);
    const TDiffNODE* row = (*rows[0]->getChildList())[0];
    EXPECT_EQ(row->getNodeType(), TDiffNODE::BOTH);
    EXPECT_FALSE(row->isDifferent());
    rows.clearAndDestroy();
}

// The text falls back step by step. A bound reference gives "type: name", or the type alone when
// the second argument is 1. An unbound one gives its variable while kSessionVars is set, then its
// type name, and for type 0 the text of message 51262.
TEST_F(CnxComparers, DisplayTextOfAReference) {
    TRepCnxRef* connected = ref(u"A", &ora);
    EXPECT_EQ(tcmpdiffCnxUtf8(TDiffNODE::getConnectionTypeName(connected, 0)), "Relational: Ora");
    EXPECT_EQ(tcmpdiffCnxUtf8(TDiffNODE::getConnectionTypeName(connected, 1)), "Relational");
    TRepCnxRef* variable = ref(u"B", nullptr, u"$B");
    EXPECT_EQ(tcmpdiffCnxUtf8(TDiffNODE::getConnectionTypeName(variable, 0)), "$B");
    // The variable "$B" stays stored; clearing the flag is enough to hide it.
    variable->setVariableFlags(0);
    EXPECT_EQ(tcmpdiffCnxUtf8(TDiffNODE::getConnectionTypeName(variable, 0)), "Relational");
    variable->setConnectionType(0);
    EXPECT_EQ(tcmpdiffCnxUtf8(TDiffNODE::getConnectionTypeName(variable, 0)), "No type");
}

// ---- flat files ----

class FlatFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each of these messages reads as L plus its own number, so an expected label names the
        // message it was built from.
        for (int n = 22815; n <= 22830; ++n) qvSetMsgText(n, QvUString::format(u"L%d", n));
        qvSetMsgText(22728, u"Yes");
        qvSetMsgText(22729, u"No");
    }
    // The quote kind is what the tests vary: 1 is shown as a single quote and 2 as a double quote.
    static TRepFileDesc delimited(uint16_t quote) {
        TRepFileDesc file;
        file.setFileType(1);
        file.setFlag(TRepFileDesc::kDelimited | TRepFileDesc::kConsecutiveDelimitersAsOne);
        file.setCodePageId(QvLocaleManager::eUTF8);
        file.setDelimiters(u",");
        file.setQuoteKind(quote);
        file.setEscapeChar(u'\\');
        file.setSkipRows(1);
        return file;
    }
    static TRepFileDesc fixed(uint32_t fileType) {
        TRepFileDesc file;
        file.setFileType(fileType);
        file.setFlag(TRepFileDesc::kNullCharNumeric | TRepFileDesc::kLineSequential);
        // Expected in the row as the digits "42", not as the character with that code.
        file.setNumericNullChar(42);
        file.setCodePageId(QvLocaleManager::eUTF8);
        file.setPadBytes(3);
        return file;
    }
    struct Row {
        std::string label;
        int nodeType;
        std::string first, second;
        bool different;
    };
    // Flattens the children into plain strings. It reads the first value of both sides, so each
    // row needs at least one value per side; a missing child list gives an empty vector.
    static std::vector<Row> rowsOf(const TDiffNODE& parent) {
        std::vector<Row> out;
        if (parent.getChildList() == nullptr) return out;
        for (const TDiffNODE* row : *parent.getChildList())
            out.push_back({tcmpdiffCnxUtf8(row->getLabel()), row->getNodeType(),
                           tcmpdiffCnxUtf8(row->getFirstValues()[0]),
                           tcmpdiffCnxUtf8(row->getSecondValues()[0]), row->isDifferent() != 0});
        return out;
    }
    static std::vector<std::string> labels(const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const Row& r : rows) out.push_back(r.label);
        return out;
    }
};

// Thirteen rows: three that both formats share, then four for the delimited file, then six for the
// fixed-width one. The index ranges 3 to 6 and 7 to 12 below rely on that order, and "--" fills
// the side whose format has no such setting.
TEST_F(FlatFiles, DelimitedAgainstFixedWidthShowsEachFormatOnItsSideOnly) {
    TRepFileDesc a = delimited(2);
    TRepFileDesc b = fixed(2);
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::compareFlatFile(&a, &b, &parent, 1, 0), 0);
    const std::vector<Row> rows = rowsOf(parent);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"L22815", "L22816", "L22817", "L22820", "L22821", "L22822",
                                                      "L22823", "L22826", "L22827", "L22828", "L22825", "L22829",
                                                      "L22830"}));
    EXPECT_EQ(rows[0].first, "L22818");
    EXPECT_EQ(rows[0].second, "L22819");
    EXPECT_EQ(rows[0].nodeType, TDiffNODE::BOTH);
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(rows[i].nodeType, TDiffNODE::FIRST) << rows[i].label;
        EXPECT_EQ(rows[i].second, "--") << rows[i].label;
    }
    EXPECT_EQ(rows[3].first, ",");
    EXPECT_EQ(rows[5].first, "\"");
    EXPECT_EQ(rows[6].first, "\\");
    for (size_t i = 7; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].nodeType, TDiffNODE::SECOND) << rows[i].label;
        EXPECT_EQ(rows[i].first, "--") << rows[i].label;
    }
    EXPECT_EQ(rows[7].second, "L22824");
    EXPECT_EQ(rows[8].second, "42");
    EXPECT_EQ(rows[11].second, "3");
}

TEST_F(FlatFiles, OnlyTheQuoteKindDifferingMarksOnlyTheQuoteRow) {
    TRepFileDesc a = delimited(1);
    TRepFileDesc b = delimited(2);
    TDiffNODE parent;
    TDiffNODE::compareFlatFile(&a, &b, &parent, 1, 0);
    const std::vector<Row> rows = rowsOf(parent);
    ASSERT_EQ(rows.size(), 7u);
    for (const Row& row : rows) {
        EXPECT_EQ(row.nodeType, TDiffNODE::BOTH) << row.label;
        // Compares two booleans, so it fails both when the quote row is unmarked and when another
        // row is marked.
        EXPECT_EQ(row.different, row.label == "L22822") << row.label;
    }
    EXPECT_EQ(rows[5].first, "'");
    EXPECT_EQ(rows[5].second, "\"");
    EXPECT_FALSE(rows[2].first.empty());
}

// With a null second file the seven delimited rows remain, each marked as different and belonging
// to the first side.
TEST_F(FlatFiles, OneSidedAndTargetDescriptions) {
    TRepFileDesc a = delimited(2);
    TDiffNODE alone;
    TDiffNODE::compareFlatFile(&a, nullptr, &alone, 1, 0);
    for (const Row& row : rowsOf(alone)) {
        EXPECT_EQ(row.nodeType, TDiffNODE::FIRST) << row.label;
        EXPECT_TRUE(row.different) << row.label;
    }
    EXPECT_EQ(rowsOf(alone).size(), 7u);

    // Without the source flag: no skip rows, escape or source-only fixed-width rows; the second
    // delimited file's consecutive-delimiter row appears because it is a source file.
    TRepFileDesc target = fixed(2);
    // Swapping the sides swaps the blocks: the rows of the first file's format come before those
    // of the second's. Eight rows are left of the thirteen above.
    TDiffNODE mixed;
    TDiffNODE::compareFlatFile(&target, &a, &mixed, 0, 0);
    EXPECT_EQ(labels(rowsOf(mixed)), (std::vector<std::string>{"L22815", "L22817", "L22826", "L22827", "L22828",
                                                               "L22820", "L22821", "L22822"}));

    // Two null files are no error, and the parent gets no child list at all, hence the null check
    // rather than a check for an empty list.
    TDiffNODE nothing;
    EXPECT_EQ(TDiffNODE::compareFlatFile(nullptr, nullptr, &nothing, 1, 0), 0);
    EXPECT_EQ(nothing.getChildList(), nullptr);
}

// The code page row survives a failed lookup. It keeps its place at index 2 with an empty value,
// and the failure shows up as one counted assertion.
TEST_F(FlatFiles, AnUnknownCodePageIsReportedAndShownEmpty) {
    TRepFileDesc a = delimited(1);
    a.setCodePageId(99999);
    TDiffNODE parent;
    RefAssertScope asserts;
    TDiffNODE::compareFlatFile(&a, nullptr, &parent, 1, 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(rowsOf(parent)[2].first, "");
}

}  // namespace
