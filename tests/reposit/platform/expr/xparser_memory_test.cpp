// What one parse holds at its peak, counted through the program's allocation functions: memory
// grows with the text's length by a small constant, and the text bound keeps the whole small.

#include <gtest/gtest.h>

#include <string>

#include "tests/reposit/platform/expr/expr_test_context.h"
#include "tests/support/heapcount.h"

namespace exprtest {
namespace {

std::u16string repeatForMemory(const std::u16string& s, size_t n) {
    std::u16string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Texts of about the bound's length from repeated pieces: each shape makes the parser keep a
// different kind of object per unit.
struct Shape {
    const char* what;
    std::u16string head;
    std::u16string piece;
    std::u16string tail;
};

// Peak bytes a parse holds beyond what was live before it.
size_t peakOfParse(Harness& h, const std::u16string& text, int& result) {
    testheap::resetPeak();
    const size_t before = testheap::live();
    result = h.parse(text);
    return testheap::peak() - before;
}

TEST(ExprMemory, AParseAtTheTextBoundStaysWithinAFewTensOfMebibytes) {
    const Shape shapes[] = {
        {"operators over ports", u"", u"p + ", u"p"},    {"arguments of one call", u"f(", u"p,", u"p)"},
        {"built-in calls", u"", u"ISNULL(p) + ", u"p"},  {"mapping variables", u"", u"$$V*", u"1"},
        {"parenthesised ports", u"", u"(p)+", u"p"},     {"prefix signs", u"", u"-", u"p"},
        {"concatenated strings", u"", u"'a'||", u"'a'"}, {"parts of one name", u"", u"q.", u"p"},
    };
    // Bytes per code unit that a parse may hold at its peak, the text's own copy included: a call
    // with many arguments costs most (a port, a node, the copy the context sees and the call's
    // argument slot for each two units).
    constexpr size_t kBytesPerUnit = 224;
    constexpr size_t kMaxPeak = size_t{64} << 20;
    for (const Shape& s : shapes) {
        Harness h;
        h.ctx().ports["p"] = Port{"p"};
        h.ctx().mapVars["$$V"] = XTYPE_INTEGER;
        h.ctx().widgets["f"] = nullptr;
        const size_t room = XPARSER_MAX_TEXT - s.head.size() - s.tail.size();
        const std::u16string text = s.head + repeatForMemory(s.piece, room / s.piece.size()) + s.tail;
        ASSERT_LE(text.size(), XPARSER_MAX_TEXT);
        ASSERT_GT(text.size(), XPARSER_MAX_TEXT - s.piece.size() - s.head.size() - s.tail.size());
        int result = -1;
        const size_t peak = peakOfParse(h, text, result);
        // A name of many parts is no port the context knows: the failed parse counts too.
        if (std::string(s.what) != "parts of one name") EXPECT_EQ(result, 0) << s.what << ": " << h.error();
        EXPECT_LE(peak, kBytesPerUnit * text.size())
            << s.what << ": " << peak / text.size() << " bytes a unit";
        EXPECT_LE(peak, kMaxPeak) << s.what << ": " << (peak >> 20) << " MiB";
    }
}

}  // namespace
}  // namespace exprtest
