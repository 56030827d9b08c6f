// The kinds computed by evaluation objects: the expression's port presence and port rules, the
// rank's rank-index and rank ports, the aggregator's output defaults and expressions, and the
// cache-size rules both share.

#include <gtest/gtest.h>

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Exact text the aggregator must write into an output port that has no default. The comparison
// with it is case sensitive, so it also tells a rewritten default from a lower-case one that was
// left alone.
constexpr const QvUChar* kErrorDefault = u"ERROR('transformation error')";

// The expected logs consist of a message number followed by its arguments, so they hold only while
// the texts from installMessages() are in place. TearDown puts an empty catalogue back so that no
// other test sees them.
class ExprKindTest : public ::testing::Test {
  protected:
    void SetUp() override { installMessages(); }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

TEST_F(ExprKindTest, ExpressionNeedsALiveInputAndALiveOutputPort) {
    // Bit 1 of a port type stands for input and bit 2 for output, so type 3 satisfies both needs
    // with one port. A deleted port counts for neither: {1 live, 2 deleted} lacks an output and
    // gives 12607. Type 0x20 has neither bit, yet only the missing input, 12606, is reported.
    const struct {
        std::vector<std::pair<int, bool>> ports;  // type, deleted
        int result;
        const char* log;
        const char* error;
    } cases[] = {
        {{{3, false}}, 1, "", ""},
        {{{1, false}, {2, true}}, 0, "12607 ARG", "12702"},
        {{{1, true}, {2, false}}, 0, "12606 ARG", "12699"},
        {{{0x20, false}}, 0, "12606 ARG", "12699"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto w = make<TExpressionWidget>();
        for (auto [type, deleted] : c.ports) addPort(*w, u"P", type)->setDeleted(deleted ? 1 : 0);
        zostrstream log;
        QvUString error;
        // The log and the error string are separate sinks with different message numbers for the
        // same fault, so each gets its own call. The result must not depend on which one is
        // passed.
        EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"ARG", 0, u"OBJ"), c.result);
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"ARG", 0, u"OBJ"), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
        EXPECT_EQ(utf8(error), c.error);
    }
}

TEST_F(ExprKindTest, ExpressionPortTypesAndInputOutputPortsNeedTheirExpression) {
    // Type 0x20 is accepted alone, but 0x21, the same bit joined with input, is refused, as is 4.
    // Type 3 needs an evaluation object of its own, and the last row shows that deleting the port
    // does not lift that need, unlike in validateAtts, where deleted ports are ignored.
    const struct {
        int type;
        bool deleted;
        bool computed;
        int result;
        const char* log;
    } cases[] = {
        {0x20, false, false, 0, ""},
        {2, false, false, 0, ""},
        {3, false, true, 0, ""},
        {0x21, false, false, 2, "22149 T1/P\n"},
        {4, false, false, 2, "22149 T1/P\n"},
        {3, false, false, 2, "22152 P\n"},
        {3, true, false, 2, "22152 P\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto w = make<TExpressionWidget>();
        TWidgetField* port = addPort(*w, u"P", c.type);
        port->setDeleted(c.deleted ? 1 : 0);
        if (c.computed) addEval(*w, port, TEvalObject::EXPR_GENERAL);
        zostrstream log;
        EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"M1.T1", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

// A rank whose first port is a well-formed RANKINDEX, with an input port and a rank port.
std::unique_ptr<TRankWidget> goodRank() {
    auto w = make<TRankWidget>();
    TWidgetField* index = addPort(*w, u"RANKINDEX", 2);
    // Data type 4 and precision 10 belong to the fixed format of the index port. Precision 9 alone
    // is enough for 32140 in the test below.
    index->m_dataType = 4;
    index->m_precision = 10;
    // The expression text has to repeat the name RANKINDEX; any other text, such as X, is refused
    // with the same 32140 as a wrong precision.
    addEval(*w, index, TEvalObject::EXPR_RANKINDEX, u"RANKINDEX");
    addPort(*w, u"IN", 1);
    // The order of creation matters to the tests: evaluation object 0 is the index's and object 1
    // the rank port's, and both are reached by position to break one rule at a time.
    addEval(*w, addPort(*w, u"R", 3), TEvalObject::EXPR_RANKPORT);
    return w;
}

TEST_F(ExprKindTest, RankPortsFollowTheRankIndexAndCarryOneRankExpression) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because none of the lambdas captures anything; each
        // gets a fresh well-formed rank and breaks or extends it in one respect.
        void (*change)(TRankWidget&);
        int result;
        const char* log;
    };
    // A broken port gives 2, but a rank left with no rank expression only logs 32131 and still
    // returns 0. The name RANKINDEX is compared with case, so RankIndex fails. A second rank port
    // is refused, while an extra group-by port is fine, and a rank-index expression on a port
    // other than the first counts as no expression at all, hence 22152.
    const Case cases[] = {
        {"well formed", [](TRankWidget&) {}, 0, ""},
        {"index in other case", [](TRankWidget& w) { (*w.getPorts())[0]->m_name = u"RankIndex"; }, 2,
         "32123 T1/RankIndex\n"},
        {"index precision 9", [](TRankWidget& w) { (*w.getPorts())[0]->m_precision = 9; }, 2,
         "32140 T1/RANKINDEX\n"},
        {"index expression text", [](TRankWidget& w) { (*w.getEvalObjects())[0]->m_expression = u"X"; }, 2,
         "32140 T1/RANKINDEX\n"},
        {"second rank port",
         [](TRankWidget& w) { addEval(w, addPort(w, u"R2", 2), TEvalObject::EXPR_RANKPORT); }, 2,
         "32124 T1/R2\n"},
        {"index expression elsewhere",
         [](TRankWidget& w) { addEval(w, addPort(w, u"O", 2), TEvalObject::EXPR_RANKINDEX); }, 2,
         "22152 O\n"},
        {"group-by port", [](TRankWidget& w) { addEval(w, addPort(w, u"G", 3), TEvalObject::EXPR_GROUPBY); },
         0, ""},
        {"port type 0x40", [](TRankWidget& w) { addPort(w, u"M", 0x40); }, 2, "22149 T1/M\n"},
        {"no rank port",
         [](TRankWidget& w) { (*w.getEvalObjects())[1]->m_exprType = TEvalObject::EXPR_GENERAL; }, 0,
         "32131 T1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = goodRank();
        c.change(*w);
        zostrstream log;
        // The log is compared whole, so a case also fails if one change sets off a second message.
        EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"M1.T1", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

TEST_F(ExprKindTest, RankAttributesNeedARankPortAndCacheSizesInRange) {
    auto w = goodRank();
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"ARG", 0, nullptr), 1);
    // The limits are read after a validation has run on the attributes. The upper one for the
    // cache sizes, 281474976710655, is 2^48 - 1 and needs the 64-bit getter.
    EXPECT_EQ(attr(*w, 3)->getMinValue(), 1);
    EXPECT_EQ(attr(*w, 6)->getMaxValue64(), 281474976710655);

    (*w->getEvalObjects())[1]->setDeleted(1);
    setValue(*w, 7, u"100");
    zostrstream log;
    EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"ARG", 0, u"OBJ"), 0);
    // Both faults land in one log, one after the other with no separator: the missing rank port
    // first, then cache size 100, which is too small. Only the second carries the [OBJ] prefix.
    EXPECT_EQ(utf8(log.str()), "12655 M1.T1[OBJ]32620 M1.T1");
    QvUString error;
    setValue(*w, 7, u"1000000");
    setValue(*w, 6, u"lots");
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"ARG", 0, u"OBJ"), 0);
    // Attribute 7 is valid again and attribute 6 is no number. The rank port is still deleted, yet
    // the error string holds only the cache size message, whereas the log above collected both.
    EXPECT_EQ(utf8(error), "[OBJ]32615");
}

// As a host without a catalogue of its own sees them: each log line names the transformation
// it checked, and no text is left with a conversion unfilled, the index cache's text serving both.
TEST(ExprKindOwnTexts, LogLinesNameTheTransformationAndNoTextKeepsAConversion) {
    qvSetMsgCatalogue({});
    // The call hands back the earlier setting, which the last line restores; without that, later
    // tests in the same process would run with the built-in texts.
    const int ownTexts = qvUseDefaultMsgTexts(1);
    auto expression = make<TExpressionWidget>();
    // A lone input port leaves the output missing, which forces a message that has to name the
    // transformation.
    addPort(*expression, u"P", 1);
    zostrstream log;
    EXPECT_EQ(expression->validateAtts(nullptr, &log, nullptr, u"EXP_CLEAN", 0, nullptr), 0);
    EXPECT_NE(utf8(log.str()).find(": EXP_CLEAN"), std::string::npos) << utf8(log.str());
    auto rank = goodRank();
    setValue(*rank, 7, u"lots");
    zostrstream rankLog;
    QvUString error;
    EXPECT_EQ(rank->validateAtts(nullptr, &rankLog, nullptr, u"ARG", 0, nullptr), 0);
    EXPECT_EQ(rank->validateAtts(nullptr, nullptr, &error, u"ARG", 0, nullptr), 0);
    EXPECT_NE(utf8(rankLog.str()).find(": M1.T1"), std::string::npos) << utf8(rankLog.str());
    EXPECT_FALSE(error.isEmpty());
    // A percent sign left in the text would be a format conversion that got no argument.
    EXPECT_EQ(utf8(error).find('%'), std::string::npos) << utf8(error);
    qvUseDefaultMsgTexts(ownTexts);
}

TEST_F(ExprKindTest, RankChangesCheckTheCountAndCacheSizes) {
    // Attribute 3 takes 1 to 2147483647, attributes 6 and 7 take 1024 to 2^48 - 1, each with its
    // own number for too low and too high. Text such as 1e6 is no integer and gives 12224. The
    // pair {3, 0, 0} passes where {3, 1, 0} fails: offering the value already stored is no change
    // and is not refused. Attribute 2 has no such range.
    const struct {
        uint32_t number;
        const QvUChar* stored;
        const QvUChar* text;
        int result;
    } cases[] = {
        {3, u"1", u"0", 12223},
        {3, u"1", u"2147483648", 12231},
        {3, u"1", u"x", 12224},
        {3, u"0", u"0", 0},
        {3, u"1", u"5", 0},
        {6, u"2000000", u"100", 12776},
        {6, u"2000000", u"1024", 0},
        {7, u"1000000", u"1023", 12778},
        {7, u"1000000", u"281474976710656", 12779},
        {7, u"1000000", u"1e6", 12224},
        {2, u"1", u"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        auto w = make<TRankWidget>();
        setValue(*w, c.number, c.stored);
        EXPECT_EQ(w->changeAttribute(c.text, nullptr, c.number, nullptr), c.result);
        // A refused text must leave the stored value as it was.
        EXPECT_EQ(value(*w, c.number), utf8(c.result == 0 ? c.text : c.stored));
    }
}

TEST_F(ExprKindTest, ValidationRefusesAStoredCacheSizeButNotAStoredRankCount) {
    auto w = goodRank();
    // A count of 0 would be refused as a change from 1, but once stored it does not stop
    // validation.
    setValue(*w, 3, u"0");
    EXPECT_EQ(w->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 1), 0);
    setValue(*w, 6, u"100");
    zostrstream log;
    // The stored cache size 100 yields the same number, 12776, that changeAttribute returns for
    // it. The result is 1 here, not the 2 that a bad port gives.
    EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"M1.T1", 1), 1);
    EXPECT_NE(utf8(log.str()).find("12776"), std::string::npos);
}

TEST_F(ExprKindTest, AggregatorOutputDefaultsAreForcedEvenWhenALaterPortFails) {
    auto w = make<TAggregateWidget>();
    TWidgetField* empty = addPort(*w, u"O1", 2);
    TWidgetField* lower = addPort(*w, u"O2", 2);
    // Differs from the forced default only in case. It must be kept as typed, which shows that the
    // check for an existing default ignores case.
    lower->m_defaultValue = u"error('transformation error')";
    // Placed last on purpose: the two outputs before it are handled by the time this port makes
    // the validation fail, and their defaults are not rolled back.
    addPort(*w, u"BAD", 0x21);
    QvUString error;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"M1.T1", 0), 2);
    // In the error string the message stands without the line end that the log version carries.
    EXPECT_EQ(utf8(error), "22149 T1/BAD");
    EXPECT_EQ(empty->m_defaultValue, kErrorDefault);
    EXPECT_EQ(utf8(lower->m_defaultValue), "error('transformation error')");
}

TEST_F(ExprKindTest, AggregatorInputOutputPortsNeedAGeneralOrGroupByExpression) {
    // A rank-port expression does not count for an aggregator: the port is reported with 22152
    // just as if it had no expression.
    const struct {
        int exprType;  // 0: none
        int result;
        const char* error;
    } cases[] = {
        {TEvalObject::EXPR_GENERAL, 0, ""},
        {TEvalObject::EXPR_GROUPBY, 0, ""},
        {TEvalObject::EXPR_RANKPORT, 2, "22152 IO"},
        {0, 2, "22152 IO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exprType);
        auto w = make<TAggregateWidget>();
        TWidgetField* port = addPort(*w, u"IO", 3);
        if (c.exprType != 0) addEval(*w, port, c.exprType);
        QvUString error;
        EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"M1.T1", 0), c.result);
        EXPECT_EQ(utf8(error), c.error);
    }
}

TEST_F(ExprKindTest, AggregatorCacheSizesAreCheckedOnValidationAndChange) {
    auto w = make<TAggregateWidget>();
    // One input/output port is enough for the attribute checks to pass, so the cache size set next
    // is the only fault.
    addPort(*w, u"IO", 3);
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"ARG", 0, nullptr), 1);
    setValue(*w, 5, u"500");
    zostrstream log;
    EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"ARG", 0, u"OBJ"), 0);
    EXPECT_EQ(utf8(log.str()), "[OBJ]32620 M1.T1");

    EXPECT_EQ(w->changeAttribute(u"1023", nullptr, 5, nullptr), 12778);
    // The refused 1023 leaves 500 in place, although 500 is itself below the minimum of 1024.
    EXPECT_EQ(value(*w, 5), "500");
    EXPECT_EQ(w->changeAttribute(u"281474976710656", nullptr, 4, nullptr), 12777);
    EXPECT_EQ(w->changeAttribute(u"4096", nullptr, 5, nullptr), 0);
    EXPECT_EQ(value(*w, 5), "4096");

    auto empty = make<TAggregateWidget>();
    addPort(*empty, u"I", 1)->setDeleted(1);
    // The only port is deleted, so both the input and the output are missing and both messages
    // appear. The log still holds the text from the earlier call, which is why the check searches
    // it and does not compare it whole.
    EXPECT_EQ(empty->validateAtts(nullptr, &log, nullptr, u"ARG", 0, nullptr), 0);
    EXPECT_NE(utf8(log.str()).find("12578 M1.T112579 M1.T1"), std::string::npos);
}

}  // namespace
