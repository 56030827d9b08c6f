// Large and deep texts end in a result or an error, never a stack overflow.

#include <gtest/gtest.h>

#include <string>

#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

std::u16string repeat(const std::u16string& s, size_t n) {
    std::u16string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

TEST(ExprLimits, OneMegabyteFlatTextParsesAndRewrites) {
    Harness h;
    h.ctx().ports["p"] = Port{"p"};
    // "p + 1 * " repeated: a left spine of a quarter million operators.
    std::u16string text = repeat(u"p + 1 * ", (1u << 20) / 8) + u"p";
    ASSERT_GE(text.size(), size_t{1} << 20);
    ASSERT_EQ(h.parse(text), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_INTEGER);
    QvUString out;
    XRefReplacer keeper;
    ASSERT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &keeper), 0);
    EXPECT_EQ(out.length(), text.size());
}

TEST(ExprLimits, LongPrefixChainsCostNoStack) {
    Harness h;
    ASSERT_EQ(h.parse(repeat(u"- ", 200000) + u"1"), 0) << h.error();
    ASSERT_EQ(h.parse(repeat(u"NOT ", 200000) + u"1"), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_INTEGER);
}

TEST(ExprLimits, HundredThousandNestedParenthesesAreAnErrorAtTheLevelPassingTheBound) {
    Harness h;
    const size_t n = 100000;
    EXPECT_NE(h.parse(repeat(u"(", n) + u"1" + repeat(u")", n)), 0);
    EXPECT_EQ(h.tree(), nullptr);
    EXPECT_EQ(h.error().rfind("257: found nesting deeper than 256 levels", 0), 0u) << h.error();
    // Calls nest the same way.
    EXPECT_NE(h.parse(repeat(u"ISNULL(", n) + u"1" + repeat(u")", n)), 0);
    EXPECT_EQ(h.error().rfind(std::to_string(256 * 7 + 7) + ": found nesting", 0), 0u) << h.error();
}

TEST(ExprLimits, NestingUpToTheBoundParses) {
    Harness h;
    const size_t n = XPARSER_MAX_NESTING;
    ASSERT_EQ(h.parse(repeat(u"(", n) + u"1" + repeat(u")", n)), 0) << h.error();
    EXPECT_EQ(h.tree()->isConstant(), 1);
    EXPECT_NE(h.parse(repeat(u"(", n + 1) + u"1" + repeat(u")", n + 1)), 0);
}

TEST(ExprLimits, TextBeyondTheSizeBoundIsRefused) {
    Harness h;
    EXPECT_NE(h.parse(std::u16string(XPARSER_MAX_TEXT + 1, u' ')), 0);
    EXPECT_EQ(h.error().rfind("1: found a text of", 0), 0u) << h.error();
}

}  // namespace
}  // namespace exprtest
