// Large and deep texts end in a result or an error, never a stack overflow.

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

std::u16string repeatForLimits(const std::u16string& s, size_t n) {
    std::u16string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

TEST(ExprLimits, FlatTextAtTheSizeBoundParsesAndRewrites) {
    Harness h;
    h.ctx().ports["p"] = Port{"p"};
    // "p + 1 * " repeated: a left spine of sixty thousand operators.
    std::u16string text = repeatForLimits(u"p + 1 * ", (XPARSER_MAX_TEXT - 1) / 8) + u"p";
    ASSERT_GE(text.size(), XPARSER_MAX_TEXT - 8);
    ASSERT_EQ(h.parse(text), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_INTEGER);
    QvUString out;
    XRefReplacer keeper;
    ASSERT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &keeper), 0);
    EXPECT_EQ(out.length(), text.size());
}

TEST(ExprLimits, LongPrefixChainsCostNoStack) {
    Harness h;
    ASSERT_EQ(h.parse(repeatForLimits(u"- ", (XPARSER_MAX_TEXT - 1) / 2) + u"1"), 0) << h.error();
    ASSERT_EQ(h.parse(repeatForLimits(u"NOT ", (XPARSER_MAX_TEXT - 1) / 4) + u"1"), 0) << h.error();
    EXPECT_EQ(h.resultType(), XTYPE_INTEGER);
}

TEST(ExprLimits, HundredThousandNestedParenthesesAreAnErrorAtTheLevelPassingTheBound) {
    Harness h;
    const size_t n = 100000;
    EXPECT_NE(h.parse(repeatForLimits(u"(", n) + u"1" + repeatForLimits(u")", n)), 0);
    EXPECT_EQ(h.tree(), nullptr);
    EXPECT_EQ(h.error().rfind("257: found nesting deeper than 256 levels", 0), 0u) << h.error();
    // Calls nest the same way, as many as the text bound holds.
    const size_t calls = (XPARSER_MAX_TEXT - 1) / 8;
    EXPECT_NE(h.parse(repeatForLimits(u"ISNULL(", calls) + u"1" + repeatForLimits(u")", calls)), 0);
    EXPECT_EQ(h.error().rfind(std::to_string(256 * 7 + 7) + ": found nesting", 0), 0u) << h.error();
}

TEST(ExprLimits, NestingUpToTheBoundParses) {
    Harness h;
    const size_t n = XPARSER_MAX_NESTING;
    ASSERT_EQ(h.parse(repeatForLimits(u"(", n) + u"1" + repeatForLimits(u")", n)), 0) << h.error();
    EXPECT_EQ(h.tree()->isConstant(), 1);
    EXPECT_NE(h.parse(repeatForLimits(u"(", n + 1) + u"1" + repeatForLimits(u")", n + 1)), 0);
}

struct SmallStackParse {
    std::u16string text;
    int result = -2;
    std::string error;
};

void* parseOnSmallStack(void* arg) {
    auto* job = static_cast<SmallStackParse*>(arg);
    Harness h;
    h.ctx().ports["p"] = Port{"p"};
    job->result = h.parse(job->text);
    job->error = h.error();
    return nullptr;
}

SmallStackParse parseOnThread(const std::u16string& text, size_t stackSize) {
    SmallStackParse job;
    job.text = text;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &parseOnSmallStack, &job);
    pthread_attr_destroy(&attr);
    if (rc == 0) pthread_join(thread, nullptr);
    return job;
}

// A few hundred bytes of nesting need more stack than a small host thread has: the parse ends
// in an error at the level that would eat into the stack's last reserve, not in an overflow.
TEST(ExprLimits, NestingAtTheBoundOnA64KiBStackFailsCleanlyAndShallowTextParses) {
    const size_t n = XPARSER_MAX_NESTING;
    const std::u16string deep[] = {
        repeatForLimits(u"(", n) + u"p" + repeatForLimits(u")", n),
        repeatForLimits(u"ISNULL(", n) + u"p" + repeatForLimits(u")", n),
        repeatForLimits(u"(-", n) + u"p" + repeatForLimits(u")", n),
    };
    for (const std::u16string& text : deep) {
        const SmallStackParse job = parseOnThread(text, 64 * 1024);
        EXPECT_NE(job.result, 0);
        EXPECT_NE(
            job.error.find(": found nesting deeper than this thread's stack allows, expected fewer levels"),
            std::string::npos)
            << job.error;
        // A thread of ordinary size parses the same text.
        EXPECT_EQ(parseOnThread(text, 8 * 1024 * 1024).result, 0);
    }
    const SmallStackParse shallow = parseOnThread(u"ISNULL((p + 1) * 2) + (p)", 64 * 1024);
    EXPECT_EQ(shallow.result, 0) << shallow.error;
}

TEST(ExprLimits, TextBeyondTheSizeBoundIsRefused) {
    Harness h;
    EXPECT_NE(h.parse(std::u16string(XPARSER_MAX_TEXT + 1, u' ')), 0);
    EXPECT_EQ(h.error(), "1: found a text of 262145 code units, expected at most 262144") << h.error();
    // At the bound the text is read.
    EXPECT_NE(h.parse(std::u16string(XPARSER_MAX_TEXT, u' ')), 0);
    EXPECT_EQ(h.error(), "262145: found end of text, expected an operand");
}

}  // namespace
}  // namespace exprtest
