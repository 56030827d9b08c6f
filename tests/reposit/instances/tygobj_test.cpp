// Metadata exchange: port expressions, filter conditions and router group conditions written in
// terms of the mapping's sources by following links back to where the data starts, and the two
// records the results travel in.

#include "reposit/instances/tygobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "reposit/instances/cmnlkp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/exprkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using namespace exprkit;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

std::string tygobjUtf8(const QvUString& text) {
    return text.toUtf8();
}

// SRC(A, B) feeds E1, whose P = A_IN + B_IN passes through E2's Q into E3's R; E3 also reads A
// directly as X. Target T (instance T_INST) has a column COL; filter F reads P.
class MetadataExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ports and links go by id. link(e1, 3, e2, 1) joins P, port 3 of E1, to Q, port 1 of E2,
        // so changing a port's id here means changing its links and its expression too.
        src = kit.source(u"SRC", {u"A", u"B"});
        s = kit.place<TSourceInstance>(src, u"S");

        auto* w1 = kit.define<TExpressionWidget>(u"EXP1");
        ExprMapping::port(w1, u"A_IN", 1, kIn);
        ExprMapping::port(w1, u"B_IN", 2, kIn);
        p = ExprMapping::port(w1, u"P", 3, kOut);
        // P is the only port here that is given a description, which makes it the one the upstream
        // comment search should stop at.
        p->m_description = QvUString(u"the sum");
        ExprMapping::expr(w1, 3, u"A_IN + B_IN");
        e1 = kit.place<TExpressionInstance>(w1, u"E1");

        auto* w2 = kit.define<TExpressionWidget>(u"EXP2");
        q = ExprMapping::port(w2, u"Q", 1, kInOut);
        e2 = kit.place<TExpressionInstance>(w2, u"E2");

        auto* w3 = kit.define<TExpressionWidget>(u"EXP3");
        r = ExprMapping::port(w3, u"R", 1, kIn);
        ExprMapping::port(w3, u"X", 2, kIn);
        out = ExprMapping::port(w3, u"OUT", 3, kOut);
        ExprMapping::expr(w3, 3, u"X * R");
        self = ExprMapping::port(w3, u"SELF", 4, kOut);
        // The expression names its own port, in lower case. It has no source to lead back to, and
        // the expected text is NULL.
        ExprMapping::expr(w3, 4, u"self");
        noExpr = ExprMapping::port(w3, u"NOEXPR", 5, kOut);
        // With an empty expression the port's default value becomes its text, so 'none' is
        // expected with its quotes.
        noExpr->m_defaultValue = QvUString(u"'none'");
        ExprMapping::expr(w3, 5, u"");
        toTarget = ExprMapping::port(w3, u"TGT", 6, kOut);
        // Written with the instance name T_INST but expected back with the target's own name, as
        // :TD.T.COL.
        ExprMapping::expr(w3, 6, u":TD.T_INST.COL");
        bad = ExprMapping::port(w3, u"BAD", 7, kOut);
        // NOPE is no port of this widget, so this expression cannot be resolved. The port is left
        // out of runE3, which expects success for each port it parses.
        ExprMapping::expr(w3, 7, u"NOPE + 1");
        e3 = kit.place<TExpressionInstance>(w3, u"E3");

        auto* target = new TRepTarget;
        target->setName(QvUString(u"T"));
        target->m_objectId = 900;
        auto* column = new TTargetField;
        column->m_name = QvUString(u"COL");
        column->m_fieldId = 1;
        column->m_cDataType = kInteger;
        target->appendField(column);
        column->setParentTable(target);
        ASSERT_EQ(kit.mapping.add(target), 1);
        kit.place<TTargetInstance>(target, u"T_INST");

        auto* fw = kit.define<TFilterWidget>(u"FIL");
        ExprMapping::port(fw, u"FA", 1, kIn);
        ExprMapping::attribute(fw, 1, u"Filter Condition", REP_ATTR_EXPRESSION, u"FA > 1");
        f = kit.place<TFilterInstance>(fw, u"F");

        // SRC.A reaches E3 by two ways, straight into X and through P, Q and R, so one expression
        // there tests a direct link and a chain together.
        ExprMapping::link(s, 1, e1, 1);
        ExprMapping::link(s, 2, e1, 2);
        ExprMapping::link(e1, 3, e2, 1);
        ExprMapping::link(e2, 1, e3, 1);
        ExprMapping::link(s, 1, e3, 2);
        ExprMapping::link(e1, 3, f, 1);
    }

    // The metadata-exchange texts of OUT, SELF, NOEXPR and TGT after one run over E3.
    std::string runE3() {
        // Each run makes a new parser, so anything a second run reuses must have been kept on the
        // fields and instances, not in the parser.
        TYgParser parser(e3);
        std::string texts;
        for (TWidgetField* port : {out, self, noExpr, toTarget}) {
            EXPECT_EQ(parser.parse(port), 1) << tygobjUtf8(port->m_name);
            texts += tygobjUtf8(port->m_ygExpression) + ";";
        }
        return texts;
    }

    size_t marks(TWidgetInstance* instance) {
        size_t n = 0;
        // A record with a field but no from-instance is what counts as a mark that the port has
        // been resolved. Records that name an instance as well are left out of the count.
        for (InstFld* record : *instance->getParseFieldList())
            if (record->m_fromInstance == nullptr && record->m_fromField != nullptr) ++n;
        return n;
    }

    ExprMapping kit;
    TRepSource* src = nullptr;
    TWidgetInstance *s = nullptr, *e1 = nullptr, *e2 = nullptr, *e3 = nullptr;
    TFilterInstance* f = nullptr;
    TWidgetField *p = nullptr, *q = nullptr, *r = nullptr, *out = nullptr, *self = nullptr, *noExpr = nullptr,
                 *toTarget = nullptr, *bad = nullptr;
};

TEST_F(MetadataExchange, PortsResolveThroughTheLinksToTheSources) {
    // For OUT = X * R, X leads to SRC.A. R leads through Q to P = A_IN + B_IN, which becomes SRC.A
    // + SRC.B and gets brackets so that the product still covers the whole sum.
    const std::string expected = "SRC.A * (SRC.A + SRC.B);NULL;'none';:TD.T.COL;";
    EXPECT_EQ(runE3(), expected);
    // The port up the pass-through chain was resolved once, marked, and keeps its text.
    EXPECT_EQ(tygobjUtf8(p->m_ygExpression), "SRC.A + SRC.B");
    EXPECT_EQ(p->m_marker, p);
    EXPECT_EQ(marks(e1), 1u);
    // Q only passes P on, so no text is stored on it.
    EXPECT_TRUE(q->m_ygExpression.isEmpty());
    EXPECT_EQ(kit.mapping.m_metaExchangeError, 0);

    // A second run reuses what the first resolved; after the clean-up it resolves afresh.
    EXPECT_EQ(runE3(), expected);
    // Still one: resolving P again must not add a second mark.
    EXPECT_EQ(marks(e1), 1u);
    // Clears the texts, markers and marks that would otherwise make the next run reuse old
    // results. The runs before and after it must give the same string.
    kit.mapping.cleanUpAllYgFields();
    EXPECT_TRUE(p->m_ygExpression.isEmpty());
    EXPECT_TRUE(out->m_ygExpression.isEmpty());
    EXPECT_EQ(p->m_marker, nullptr);
    EXPECT_EQ(marks(e1), 0u);
    // The sources' own texts stay.
    EXPECT_EQ(tygobjUtf8(src->getField(1)->m_ygExpression), "SRC.A");
    EXPECT_EQ(runE3(), expected);
}

TEST_F(MetadataExchange, AFailedParseFlagsTheMappingAndKeepsThePreviousText) {
    // The port starts with a text of its own, because an empty one could not show whether a failed
    // parse had left it alone or cleared it.
    bad->m_ygExpression = QvUString(u"before");
    TYgParser parser(e3);
    EXPECT_EQ(parser.parse(bad), 0);
    EXPECT_EQ(kit.mapping.m_metaExchangeError, 1);
    EXPECT_EQ(tygobjUtf8(bad->m_ygExpression), "before");
}

TEST_F(MetadataExchange, AFilterConditionIsStoredOnTheFilterInstance) {
    TYgParser parser(f);
    EXPECT_EQ(parser.parse(f), 1);
    // FA stands for P's sum, which is bracketed before the comparison is applied: FA > 1 becomes
    // (SRC.A + SRC.B) > 1.
    EXPECT_EQ(tygobjUtf8(f->m_ygCondition), "(SRC.A + SRC.B) > 1");

    // A second run without the clean-up finds the condition taken: reported, then overwritten.
    {
        RefAssertScope asserts;
        EXPECT_EQ(parser.parse(f), 1);
        EXPECT_EQ(asserts.count(), 1u);
    }
    kit.mapping.cleanUpAllYgFields();
    EXPECT_TRUE(f->m_ygCondition.isEmpty());
    EXPECT_EQ(parser.parse(f), 1);
    EXPECT_EQ(tygobjUtf8(f->m_ygCondition), "(SRC.A + SRC.B) > 1");
}

TEST_F(MetadataExchange, RouterGroupsResolveAndDefaultOrInputGroupsAreNotParsed) {
    auto* router = kit.define<TRouterWidget>(u"RTR");
    ExprMapping::port(router, u"RIN", 1, kInOut);
    auto* rt = kit.place<TRouterInstance>(router, u"RT");
    ExprMapping::link(e1, 3, rt, 1);
    TTableGroup good, broken, fallback, input;
    good.setExpression(QvUString(u"RIN > 0"));
    good.setTypeFlags(TTableGroup::GROUP_OUTPUT);
    broken.setExpression(QvUString(u"NOPE > 0"));
    broken.setTypeFlags(TTableGroup::GROUP_OUTPUT);
    // The text "(((" cannot parse, so a result of 1 shows that the group was not parsed. This
    // group is flagged as output too, so the default flag must win over the output flag.
    fallback.setExpression(QvUString(u"((("));
    fallback.setTypeFlags(TTableGroup::GROUP_OUTPUT | TTableGroup::GROUP_DEFAULT);
    input.setExpression(QvUString(u"((("));
    input.setTypeFlags(TTableGroup::GROUP_INPUT);

    TYgParser parser(rt);
    EXPECT_EQ(parser.parse(&good), 1);
    EXPECT_EQ(parser.parse(&fallback), 1);
    EXPECT_EQ(parser.parse(&input), 1);
    EXPECT_EQ(kit.mapping.m_metaExchangeError, 0);
    // Comes last because the check above needs the mapping's error flag to be still 0, and this
    // failure sets it.
    EXPECT_EQ(parser.parse(&broken), 0);
    EXPECT_EQ(kit.mapping.m_metaExchangeError, 1);
}

TEST_F(MetadataExchange, LinksThatRunInACircleEndTheSearch) {
    auto* c1w = kit.define<TExpressionWidget>(u"C1W");
    ExprMapping::port(c1w, u"X", 1, kIn);
    TWidgetField* w = ExprMapping::port(c1w, u"W", 2, kOut);
    ExprMapping::expr(c1w, 2, u"X * 2");
    auto* c2w = kit.define<TExpressionWidget>(u"C2W");
    ExprMapping::port(c2w, u"Z", 1, kIn);
    ExprMapping::port(c2w, u"Y", 2, kOut);
    ExprMapping::expr(c2w, 2, u"Z + 1");
    auto* c1 = kit.place<TExpressionInstance>(c1w, u"C1");
    auto* c2 = kit.place<TExpressionInstance>(c2w, u"C2");
    // W = X * 2 needs Y, Y = Z + 1 needs W again, and a search that did not notice the return
    // would never end. Only success and a text that is not empty are checked, not what the text
    // says where the circle is cut.
    ExprMapping::link(c2, 2, c1, 1);
    ExprMapping::link(c1, 2, c2, 1);
    EXPECT_EQ(TYgParser(c1).parse(w), 1);
    EXPECT_FALSE(w->m_ygExpression.isEmpty());

    // Pass-through ports that feed each other.
    auto* d1w = kit.define<TExpressionWidget>(u"D1W");
    ExprMapping::port(d1w, u"IO", 1, kInOut);
    TWidgetField* d1out = ExprMapping::port(d1w, u"OUT", 2, kOut);
    ExprMapping::expr(d1w, 2, u"IO + 1");
    auto* d2w = kit.define<TExpressionWidget>(u"D2W");
    ExprMapping::port(d2w, u"IO", 1, kInOut);
    auto* d1 = kit.place<TExpressionInstance>(d1w, u"D1");
    auto* d2 = kit.place<TExpressionInstance>(d2w, u"D2");
    // Here the two IO ports have no expression between them, so following them never reaches a
    // calculated port where the search could stop. Only OUT, which reads the circle from outside,
    // has one.
    ExprMapping::link(d1, 1, d2, 1);
    ExprMapping::link(d2, 1, d1, 1);
    EXPECT_EQ(TYgParser(d1).parse(d1out), 1);
}

TEST_F(MetadataExchange, TheFirstCommentUpstreamIsFound) {
    TTableField* port = nullptr;
    TWidgetInstance* instance = nullptr;
    // R and Q have no description, so the search goes on to P and gives back both the port and its
    // instance E1.
    EXPECT_EQ(TRepCommonLkup::findFirstComment(r, e3, port, instance), 1);
    EXPECT_EQ(port, p);
    EXPECT_EQ(instance, e1);
    // The search starts above the given port, so P's own description does not count. Finding
    // nothing gives 0 and sets port to null, clearing what the first call left there.
    EXPECT_EQ(TRepCommonLkup::findFirstComment(p, e1, port, instance), 0);
    EXPECT_EQ(port, nullptr);
}

// ---- the records ----

TYgTargetFldExpr fieldRecord() {
    TYgTargetFldExpr record;
    record.m_mappingId = 7;
    record.m_versionNumber = 3;
    record.m_targetInstId = 11;
    record.m_targetFieldId = 4;
    record.m_transExpr = QvUString(u"SRC.A + 1");
    record.m_userComment = QvUString(u"a comment");
    return record;
}

TYgTargetTblExpr tableRecord() {
    TYgTargetTblExpr record;
    record.m_mappingId = 7;
    record.m_versionNumber = 3;
    record.m_targetInstId = 11;
    record.m_groupBy = QvUString(u"SRC.A");
    record.m_srcFilter = QvUString(u"SRC.B > 0");
    record.m_condFilter = QvUString(u"SRC.A < 9");
    record.m_sqlOverride = QvUString(u"select 1");
    return record;
}

TEST(MetadataExchangeRecords, RecordsAreNeverEqualAndEmptinessFollowsTheirTexts) {
    const TYgTargetFldExpr a = fieldRecord();
    const TYgTargetFldExpr b = a;
    EXPECT_EQ(b.m_transExpr, a.m_transExpr);
    EXPECT_EQ(a == b, 0);
    // A record is not equal even to itself, so equality cannot be used to find one or to check a
    // copy. That is why the round trip test compares written bytes instead.
    EXPECT_EQ(a == a, 0);
    EXPECT_EQ(a < b, 0);
    EXPECT_EQ(a.isEmpty(), 0);
    EXPECT_EQ(TYgTargetFldExpr().isEmpty(), 1);

    EXPECT_EQ(TYgTargetTblExpr().isEmpty(), 1);
    TYgTargetTblExpr sqlOnly;
    // One text is enough to make the record count as filled, even with the other three left empty.
    sqlOnly.m_sqlOverride = QvUString(u"select 1");
    EXPECT_EQ(sqlOnly.isEmpty(), 0);
    const TYgTargetTblExpr t = tableRecord();
    EXPECT_EQ(t == t, 0);
}

TEST(MetadataExchangeRecords, ClassIdsCreateDefaultRecords) {
    const std::pair<unsigned short, const TRuntimeClass*> ids[] = {{303, QV_RUNTIME_CLASS(TYgTargetFldExpr)},
                                                                   {304, QV_RUNTIME_CLASS(TYgTargetTblExpr)}};
    for (const auto& [id, rc] : ids) {
        const TRuntimeClass* found = QvRuntimeClassManager::getRuntimeClass(id);
        // Must be an assertion that stops the test, since found is used on the next line and would
        // be null for an unregistered id.
        ASSERT_EQ(found, rc);
        std::unique_ptr<TObject> made(found->CreateObject());
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->IsKindOf(QV_RUNTIME_CLASS(TRepositObject)));
    }
}

TEST(MetadataExchangeRecords, TagsAreWrittenInOrderAndReadInAnyOrderSkippingUnknownOnes) {
    EXPECT_EQ(blockTags(fieldRecord(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(blockTags(tableRecord(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6}));

    const Bytes reordered = writeScripted(303, [](QvArchive& ar) {
        // The base class part goes first, outside the tagged block, so the reader finds it where a
        // normally written record has it.
        TYgTargetFldExpr().TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeString(4, QvUString(u"note"));
        // Placed among the known tags on purpose: a reader that gave up at 9 would miss 5, 3 and 0
        // after it. The checks below show 0 as the mapping id, 3 the expression, 4 the comment and
        // 5 the version. Tags 1 and 2 are simply absent.
        ar.writeUInt(9, 77);  // unknown
        ar.writeUInt(5, 12);
        ar.writeString(3, QvUString(u"X"));
        ar.writeUInt(0, 8);
        ar.writeObjectEnd();
    });
    auto back = readRoot(reordered);
    auto* record = msgs_test::as<TYgTargetFldExpr>(back);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_mappingId, 8u);
    EXPECT_EQ(record->m_versionNumber, 12u);
    EXPECT_EQ(tygobjUtf8(record->m_transExpr), "X");
    EXPECT_EQ(tygobjUtf8(record->m_userComment), "note");
}

// Each record writes, reads back to the same bytes, fails cleanly when cut anywhere, and survives
// huge numbers and flipped bytes.
TEST(MetadataExchangeRecords, RecordsRoundTripAndSurviveHostileBytes) {
    const TYgTargetFldExpr field = fieldRecord();
    const TYgTargetTblExpr table = tableRecord();
    const std::pair<const char*, const TObject*> objects[] = {{"field", &field}, {"table", &table}};
    for (const auto& [name, object] : objects) {
        SCOPED_TRACE(name);
        const Bytes whole = writeRoot(*object);
        ASSERT_FALSE(whole.empty());
        {
            RefAssertScope asserts;
            auto back = readRoot(whole);
            ASSERT_NE(back, nullptr);
            // Compares bytes because the records' own equality always says no. The assert scope
            // around it also demands that reading and writing a whole record raise no assertion.
            EXPECT_EQ(writeRoot(*back), whole);
            EXPECT_EQ(asserts.count(), 0u);
        }
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

}  // namespace
