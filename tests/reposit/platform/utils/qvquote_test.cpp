// Names put into statement text: quoted unless plain, and the quoting undone.

#include "reposit/platform/utils/qvquote.h"

#include <gtest/gtest.h>

namespace {

// A plain name starts with a letter or underscore; digits, $ and # are allowed only after that, so
// 1ST and $X are quoted. Quotes inside a name are doubled, and a letter outside ASCII is enough to
// need quoting.
TEST(QvQuote, QuotesEveryNameThatIsNotAPlainIdentifier) {
    const struct {
        const char16_t* name;
        unsigned quoting;
        const char16_t* quoted;
    } cases[] = {
        {u"CUSTOMERS", QV_QUOTE_WHEN_NEEDED, u"CUSTOMERS"},
        {u"_tmp$1#", QV_QUOTE_WHEN_NEEDED, u"_tmp$1#"},
        {u"CUSTOMERS", QV_QUOTE_ALWAYS, u"\"CUSTOMERS\""},
        {u"ORDER LINES", QV_QUOTE_WHEN_NEEDED, u"\"ORDER LINES\""},
        {u"1ST", QV_QUOTE_WHEN_NEEDED, u"\"1ST\""},
        {u"$X", QV_QUOTE_WHEN_NEEDED, u"\"$X\""},
        {u"A;DROP TABLE B", QV_QUOTE_WHEN_NEEDED, u"\"A;DROP TABLE B\""},
        {u"say \"hi\"", QV_QUOTE_WHEN_NEEDED, u"\"say \"\"hi\"\"\""},
        {u"caf\u00e9", QV_QUOTE_WHEN_NEEDED, u"\"caf\u00e9\""},
        {u"", QV_QUOTE_WHEN_NEEDED, u"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        const QvUString quoted = addQuotesIfNeeded(QvUString(c.name), c.quoting);
        EXPECT_EQ(quoted.toUtf8(), QvUString(c.quoted).toUtf8());
        // Stripping has to give back the exact name in each case, including names that were left
        // unquoted.
        EXPECT_EQ(stripQuotes(quoted).toUtf8(), QvUString(c.name).toUtf8());
    }
}

TEST(QvQuote, StripLeavesTextThatIsNotWrappedInQuotes) {
    // A lone quote is both the first and the last character, yet it is no pair and must stay.
    // Doubled quotes inside text that is not wrapped stay doubled as well.
    for (const char16_t* text : {u"A", u"\"A", u"A\"", u"\"", u"", u"a\"\"b"}) {
        SCOPED_TRACE(QvUString(text).toUtf8());
        EXPECT_EQ(stripQuotes(QvUString(text)).toUtf8(), QvUString(text).toUtf8());
    }
}

}  // namespace
