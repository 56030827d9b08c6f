// Result types, constancy, aggregates and operator precedence of parsed expressions.

#include <gtest/gtest.h>

#include <thread>

#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

// One expression with the result type it must get and whether it must count as constant, 1 or 0.
struct TypeCase {
    const char* text;
    int cType;
    int constant;
};

// Ports: p integer, d double, s string(10), w wide string(4), t date, m decimal scale 2.
void addPorts(TestContext& ctx) {
    ctx.ports["p"] = Port{"p", XTYPE_INTEGER};
    ctx.ports["d"] = Port{"d", XTYPE_DOUBLE};
    ctx.ports["s"] = Port{"s", XTYPE_STRING, 10};
    ctx.ports["w"] = Port{"w", XTYPE_NSTRING, 4};
    ctx.ports["t"] = Port{"t", XTYPE_DATE};
    ctx.ports["m"] = Port{"m", 1010, 0, 2};
}

// A few rows are easy to misread. 99999999999 does not fit 32 bits and so becomes a decimal. NULL
// takes the type of the other operand or branch. SYSDATE() has no port in it and still is not
// constant, while UPPER('a') is. IIF(1, 2, 3.5) gets the type that holds both branches, not that
// of the branch chosen.
TEST(ExprTypes, ResultTypeAndConstancyFollowTheLanguage) {
    // The mode belongs to the thread and outlasts a test, so a test whose result depends on it
    // sets it first. Without it 1.5 would be a double here.
    XType::initIsHighPrecisionMode(1, 1);
    const TypeCase cases[] = {
        {"NULL", XTYPE_NULL, 1},
        {"'x'", XTYPE_STRING, 1},
        {"12", XTYPE_INTEGER, 1},
        {"TRUE", XTYPE_INTEGER, 1},
        {"1.5", XTYPE_DECIMAL, 1},
        {"99999999999", XTYPE_DECIMAL, 1},
        {"1 + 2", XTYPE_INTEGER, 1},
        {"p + 1", XTYPE_INTEGER, 0},
        {"p", XTYPE_INTEGER, 0},
        {"p / 2", XTYPE_DECIMAL, 0},
        {"p * d", XTYPE_DOUBLE, 0},
        {"m + p", 1010, 0},
        {"NULL + p", XTYPE_INTEGER, 0},
        {"-p", XTYPE_INTEGER, 0},
        {"s || 'a'", XTYPE_STRING, 0},
        {"s || w", XTYPE_NSTRING, 0},
        {"t + 1", XTYPE_DATE, 0},
        {"s = 'a' AND NOT p > 1", XTYPE_INTEGER, 0},
        {"IIF(p > 1, 'a', NULL)", XTYPE_STRING, 0},
        {"IIF(1, 2, 3.5)", XTYPE_DECIMAL, 1},
        {"UPPER('a')", XTYPE_STRING, 1},
        {"ERROR('bad')", XTYPE_NULL, 1},
        {"SYSDATE()", XTYPE_DATE, 0},
        {"TO_CHAR(p)", XTYPE_STRING, 0},
        {"COUNT(s)", XTYPE_INTEGER, 0},
        {"MAX(t)", XTYPE_DATE, 0},
        {"lower(s)", XTYPE_STRING, 0},
    };
    for (const auto& c : cases) {
        Harness h;
        addPorts(h.ctx());
        ASSERT_EQ(h.parse(c.text), 0) << c.text << ": " << h.error();
        EXPECT_EQ(h.resultType(), c.cType) << c.text;
        EXPECT_EQ(h.tree()->isConstant(), c.constant) << c.text;
    }
}

TEST(ExprTypes, StringSizesAndDecimalScaleReachTheRootMetadata) {
    XType::initIsHighPrecisionMode(1, 1);
    Harness h;
    addPorts(h.ctx());
    ASSERT_EQ(h.parse("s || 'abc' || 'it''s'"), 0) << h.error();
    // The port brings its 10 characters and 'abc' brings 3. The doubled quote in 'it''s' counts
    // once, which makes 4 and a sum of 17.
    EXPECT_EQ(static_cast<int>(h.tree()->getTree()->getRootMetadataPtr()->getNumCharsMax()), 10 + 3 + 4);
    ASSERT_EQ(h.parse("1.25 + m"), 0) << h.error();
    EXPECT_EQ(static_cast<int>(h.tree()->getTree()->getRootMetadataPtr()->getScale()), 2);
}

TEST(ExprTypes, AggregatesSetGroupFunctionsAndAreNeverConstant) {
    Harness h;
    addPorts(h.ctx());
    // Parsed first to show the flag at 0; the same harness then parses the aggregates, so each
    // result must come from its own parse.
    ASSERT_EQ(h.parse("p + 1"), 0);
    EXPECT_EQ(h.tree()->hasGroupFunctions(), 0);
    // AVG(1) has a constant argument and is still not constant, and an aggregate inside a branch
    // of IIF marks the whole expression.
    const char* aggregates[] = {"SUM(p)", "count(p) + 1", "MIN(p)",
                                "MAX(s)", "AVG(1)",       "IIF(p > 1, SUM(p), 0)"};
    for (const char* text : aggregates) {
        ASSERT_EQ(h.parse(text), 0) << text << ": " << h.error();
        EXPECT_EQ(h.tree()->hasGroupFunctions(), 1) << text;
        EXPECT_EQ(h.tree()->isConstant(), 0) << text;
    }
    // The level is kept in the context and not in the tree, so what the parses above left must be
    // cleared before the nesting is measured. SUM around MAX gives 2.
    h.ctx().resetCurrentWidgetAggLevel();
    ASSERT_EQ(h.parse("SUM(MAX(p))"), 0);
    EXPECT_EQ(h.ctx().getCurrentWidgetAggLevel(), 2);
    h.ctx().resetCurrentWidgetAggLevel();
    EXPECT_EQ(h.ctx().getCurrentWidgetAggLevel(), 0);
}

TEST(ExprTypes, CallTakesTheReturnPortTypeOnlyWhenMarkedSet) {
    // Declared before the harness so that it outlives the context, which holds only its address.
    Port ret{"RET", XTYPE_STRING, 20};
    Harness h;
    h.ctx().widgets[":LKP.withRet"] = &ret;
    h.ctx().widgets[":LKP.noRet"] = nullptr;
    ASSERT_EQ(h.parse(":LKP.withRet(1)"), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_STRING);
    EXPECT_EQ(static_cast<int>(h.tree()->getTree()->getRootMetadataPtr()->getNumCharsMax()), 20);
    // The argument is a constant, but the result of a call is not taken as one.
    EXPECT_EQ(h.tree()->isConstant(), 0);
    ASSERT_EQ(h.parse(":LKP.noRet(1)"), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_NULL);
}

// The bad type comes in by three ways: a port, the return port of a call and a mapping variable.
// Each must stop the parse with the same message and not reach the tree.
TEST(ExprTypes, LookupDescribingAnUnknownTypeFailsTheParse) {
    Harness h;
    h.ctx().ports["p"] = Port{"p", 0};
    Port badRet{"RET", 4711};
    h.ctx().widgets["f"] = &badRet;
    h.ctx().mapVars["$$V"] = XTYPE_UNSET;
    const char* texts[] = {"p", "f()", "$$V"};
    for (const char* text : texts) {
        EXPECT_NE(h.parse(text), 0) << text;
        EXPECT_NE(h.error().find("expected a data type the parser knows"), std::string::npos) << h.error();
    }
}

// Writes a tree as nested prefix forms: operators by symbol, leaves by their text.
std::string shape(const XTree& tree, const XNode* n) {
    // Indexed by the operator's numeric value, so the order here must follow that of the
    // enumerators.
    static const char* const symbols[] = {"",   "OR", "AND", "NOT", "=", "<>", "<", "<=",  ">",
                                          ">=", "||", "+",   "-",   "*", "/",  "%", "neg", "pos"};
    // Calls and leaves fall through and are written as they stand in the source. For 1 + 2 * 3 the
    // root writes "(+", then the leaf 1, then the nested "(* 2 3)".
    if (n->getKind() == XNODE_UNARY || n->getKind() == XNODE_BINARY) {
        std::string s = std::string("(") + symbols[n->getOperator()];
        for (const XNode* c = n->getFirstChild(); c; c = c->getNextSibling()) s += " " + shape(tree, c);
        return s + ")";
    }
    // The end offset is one past the last character of the node.
    return QvUString(tree.getText().view().substr(n->getStart(), n->getEnd() - n->getStart())).toUtf8();
}

TEST(ExprTypes, OperatorsBindByPrecedenceAndAssociateLeft) {
    // Parentheses leave no node of their own and show only in the nesting, and != gives the same
    // operator as <>.
    const std::pair<const char*, const char*> cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"-1 * 2", "(* (neg 1) 2)"},
        {"1 * -2 + 3", "(+ (* 1 (neg 2)) 3)"},
        {"NOT 1 = 2 AND 3 = 3", "(AND (NOT (= 1 2)) (= 3 3))"},
        {"1 OR 2 AND 3", "(OR 1 (AND 2 3))"},
        {"'a' || 'b' = 'ab'", "(= (|| 'a' 'b') 'ab')"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"1 <> 2", "(<> 1 2)"},
        {"1 != 2", "(<> 1 2)"},
        {"- - 1", "(neg (neg 1))"},
        {"1 <= 2 OR 3 >= 4", "(OR (<= 1 2) (>= 3 4))"},
        // NOT after a binary operator takes every operator that binds tighter than itself.
        {"1 * NOT 2 + 3", "(* 1 (NOT (+ 2 3)))"},
        {"1 * NOT 2 = 3 AND 4", "(AND (* 1 (NOT (= 2 3))) 4)"},
        {"1 + NOT 2 OR 3", "(OR (+ 1 (NOT 2)) 3)"},
    };
    for (const auto& [text, expected] : cases) {
        Harness h;
        ASSERT_EQ(h.parse(text), 0) << text << ": " << h.error();
        const XTree& tree = *h.tree()->getTree();
        EXPECT_EQ(shape(tree, tree.getRoot()), expected) << text;
    }
}

TEST(ExprTypes, EachThreadKeepsItsOwnHighPrecisionMode) {
    int onType = 0, offType = 0;
    // Holds each thread until both have set their mode. If the mode were shared, the later setting
    // would then rule both parses and one of the two types would come out wrong.
    std::atomic<int> ready{0};
    auto worker = [&ready](int highPrecision, int* out) {
        XType::initIsHighPrecisionMode(1, highPrecision);
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        Harness h;
        if (h.parse("1.5 * 2") == 0) *out = h.resultType();
        EXPECT_EQ(XType::isHighPrecisionMode(), highPrecision);
    };
    std::thread on(worker, 1, &onType), off(worker, 0, &offType);
    // The results are plain ints written by the threads, so they may be read only after both
    // joins.
    on.join();
    off.join();
    EXPECT_EQ(onType, XTYPE_DECIMAL);
    EXPECT_EQ(offType, XTYPE_DOUBLE);
}

TEST(ExprTypes, HighPrecisionNeedsTheThreadModeAndTheContextsConsent) {
    XType::initIsHighPrecisionMode(0, 1);  // a workflow thread never computes in high precision
    EXPECT_EQ(XType::isHighPrecisionMode(), 0);
    {
        Harness h;
        ASSERT_EQ(h.parse("1.5"), 0);
        EXPECT_EQ(h.resultType(), XTYPE_DOUBLE);
    }
    XType::initIsHighPrecisionMode(1, 1);
    Harness h;
    // The thread now allows high precision but the context answers no, and the literal is a double
    // again: both have to agree.
    h.ctx().highPrecisionAnswer = 0;
    ASSERT_EQ(h.parse("1.5"), 0);
    EXPECT_EQ(h.resultType(), XTYPE_DOUBLE);
    // The context's configuration applied to the thread.
    EXPECT_EQ(h.ctx().applyConfigs(), 0);
    EXPECT_EQ(XType::isHighPrecisionMode(), 0);
    // A failed answer from the context is passed on as the result of applyConfigs().
    h.ctx().highPrecisionAnswer = -1;
    EXPECT_EQ(h.ctx().applyConfigs(), -1);
}

TEST(ExprTypes, DecimalLiteralBeyondTheMaximumPrecisionIsRefusedInHighPrecision) {
    XType::initIsHighPrecisionMode(1, 1);
    Harness h;
    h.ctx().decMaxPrecisionAnswer = 5;
    EXPECT_EQ(h.parse("123.45"), 0) << h.error();
    // Leading zeros do not count: 00123.45 still has five digits of precision.
    EXPECT_EQ(h.parse("00123.45"), 0) << h.error();
    EXPECT_NE(h.parse("1 + 123.456"), 0);
    // The number in front is the position of the literal counted from 1: in "1 + 123.456" it
    // starts at offset 4, hence 5.
    EXPECT_EQ(h.error(), "5: found a number of 6 digits, expected at most 5 digits");
    // Outside high precision the same literal is read as a double, and the limit on decimal digits
    // does not apply.
    XType::initIsHighPrecisionMode(1, 0);
    EXPECT_EQ(h.parse("1 + 123.456"), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_DOUBLE);
}

}  // namespace
}  // namespace exprtest
