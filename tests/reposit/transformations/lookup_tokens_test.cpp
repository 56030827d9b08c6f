// The lookup's tokenisers: the condition text, and the SQL override in both grammars.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"

namespace {

using Tokens = std::vector<std::u16string>;

// Frees the token strings, which the vector does not own. tokens copies them out, so its result
// may outlive the list.
struct Owned {
    RWTPtrOrderedVector<QvUString> list;
    ~Owned() { list.clearAndDestroy(); }
    Tokens tokens() const {
        Tokens out;
        for (size_t i = 0; i < list.entries(); ++i) out.emplace_back(list(i)->c_str());
        return out;
    }
};

// The brackets make empty tokens and blanks visible: "A = B " shows as [A][=][B][]. Each unit is
// narrowed to char, so the texts must stay ASCII.
std::string show(const Tokens& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        out += '[';
        for (char16_t c : t) out += static_cast<char>(c);
        out += ']';
    }
    return out;
}

Tokens conditionTokens(const char16_t* text) {
    Owned out;
    EXPECT_EQ(TLookupWidget::getExprTokens(QvUString(text), out.list), 0);
    return out.tokens();
}

// Blanks before and between tokens vanish, but one after the last token opens a further, empty
// token, and empty text gives one empty token. In "A<>=B" the "<" pairs with ">", which leaves "="
// followed by B to stand alone. Conjunctions are ordinary words here.
TEST(LookupTokens, ConditionsSplitIntoOperandsOperatorsAndConjunctions) {
    const std::pair<const char16_t*, Tokens> cases[] = {
        {u"A=B", {u"A", u"=", u"B"}},
        {u"A <> B", {u"A", u"<>", u"B"}},
        {u"A<=B AND C!=D", {u"A", u"<=", u"B", u"AND", u"C", u"!=", u"D"}},
        {u"A = B ", {u"A", u"=", u"B", u""}},
        {u"", {u""}},
        {u"  A\t>=\r\nB", {u"A", u">=", u"B"}},
        // Any operator character followed by > or = makes a pair; a third stands alone.
        {u"A=>B", {u"A", u"=>", u"B"}},
        {u"A<>=B", {u"A", u"<>", u"=", u"B"}},
        {u"A<B", {u"A", u"<", u"B"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(show(conditionTokens(text)), show(expected));
}

// A caller that reuses a list has to empty it first.
TEST(LookupTokens, TheConditionTokenizerAppendsToWhatTheListHolds) {
    Owned out;
    out.list.append(new QvUString(u"kept"));
    TLookupWidget::getExprTokens(QvUString(u"X = Y"), out.list);
    EXPECT_EQ(show(out.tokens()), "[kept][X][=][Y]");
}

struct OverrideCase {
    const char16_t* text;
    const char* mode0;  // null: refused
    const char* mode1;
};

// Mode 0 insists on a leading SELECT, writes SELECT and AS in capitals and keeps the blank before
// an expression. Mode 1 keeps the source spelling, accepts PICK and takes just the last word
// before AS. So "SELECT A || B AS Z" gives the expression " A || B" in mode 0, but B in mode 1,
// where "SELECT A || " becomes the leading token.
TEST(LookupTokens, TheTwoOverrideGrammarsSplitTheSameTextsDifferently) {
    const OverrideCase cases[] = {
        {u"SELECT A.X AS X, B.Y AS Y FROM T", "[SELECT ][ A.X][AS][X][ B.Y][AS][Y][FROM T]",
         "[SELECT ][A.X][AS][X][B.Y][AS][Y][FROM T]"},
        {u"select A.X as X from T", "[SELECT ][ A.X][AS][X][from T]", "[select ][A.X][as][X][from T]"},
        {u"SELECT A || B AS Z FROM T", "[SELECT ][ A || B][AS][Z][FROM T]",
         "[SELECT A || ][B][AS][Z][FROM T]"},
        {u"SELECT /*+ HINT */ A AS Z FROM T", "[SELECT /*+ HINT */][ A][AS][Z][FROM T]",
         "[SELECT /*+ HINT */ ][A][AS][Z][FROM T]"},
        {u"SELECT FROM T", nullptr, "[SELECT ][FROM T]"},
        {u"SELECT * FROM T", nullptr, nullptr},
        {u"SELECT A AS Z", nullptr, nullptr},
        // Mode 0 only: commas inside an expression, blanks before AS, a from clause with nothing after it.
        {u"SELECT NVL(A,B) AS C FROM T", "[SELECT ][ NVL(A,B)][AS][C][FROM T]",
         "[SELECT ][NVL(A,B)][AS][C][FROM T]"},
        {u"SELECT A  AS C FROM T", "[SELECT ][ A ][AS][C][FROM T]", "[SELECT ][A][AS][C][FROM T]"},
        {u"SELECT A AS X FROM", "[SELECT ][ A][AS][X][FROM ]", nullptr},
        {u"SELECT A AS X FROM T /* C */", nullptr, "[SELECT ][A][AS][X][FROM T /* C */]"},
        {u"SELECT /*+ HINT A AS X FROM T", nullptr, "[SELECT /*+ HINT ][A][AS][X][FROM T]"},
        {u"PICK A AS X FROM T", nullptr, "[PICK ][A][AS][X][FROM T]"},
        {u"SELECT AS X FROM T", nullptr, nullptr},
        {u"SELECT A AS FROM T", nullptr, nullptr},
        {u"SELECT A AS X", nullptr, nullptr},
        {u"SELECT A AS X,", nullptr, nullptr},
        {u"", nullptr, nullptr},
        {u"   ", nullptr, nullptr},
    };
    for (const OverrideCase& c : cases) {
        // Each mode gets its own list, so no tokens of the first run can show up in the second.
        for (int mode : {0, 1}) {
            const char* expected = mode == 0 ? c.mode0 : c.mode1;
            Owned out;
            const int result = TLookupWidget::tokeniseLookupOverride(c.text, &out.list, mode);
            SCOPED_TRACE(show({c.text}) + " mode " + std::to_string(mode));
            if (expected == nullptr) {
                // After a refusal the tokens are only printed, not compared, so a caller should
                // read nothing into them.
                EXPECT_EQ(result, -1) << show(out.tokens());
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(show(out.tokens()), expected);
            }
        }
    }
}

// The mode is checked before the text: with mode -1 even a null text is a plain refusal, and the
// list stays empty.
TEST(LookupTokens, AnotherModeIsRefusedWithoutReadingTheText) {
    Owned out;
    EXPECT_EQ(TLookupWidget::tokeniseLookupOverride(u"SELECT A AS X FROM T", &out.list, 2), -1);
    EXPECT_EQ(TLookupWidget::tokeniseLookupOverride(nullptr, &out.list, -1), -1);
    EXPECT_TRUE(out.list.isEmpty());
}

// For the two known modes a null pointer is misuse, reported once per call on top of the -1.
TEST(LookupTokens, AMissingTextOrListIsReported) {
    RefAssertScope asserts;
    Owned out;
    EXPECT_EQ(TLookupWidget::tokeniseLookupOverride(nullptr, &out.list, 0), -1);
    EXPECT_EQ(TLookupWidget::tokeniseLookupOverride(u"SELECT A AS X FROM T", nullptr, 0), -1);
    EXPECT_EQ(TLookupWidget::tokeniseLookupOverride(nullptr, &out.list, 1), -1);
    EXPECT_EQ(asserts.count(), 3u);
}

}  // namespace
