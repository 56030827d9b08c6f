// Escape codes in delimiter texts: how one escape is read, where reading stops, and what a whole
// text decodes to.
#include <gtest/gtest.h>

#include "reposit/validation/vlddelim.h"

namespace {

TEST(DelimiterEscape, ReadsAtMostThreeCharactersAndNeverPastTheEnd) {
    struct Case {
        const char16_t* text;
        size_t start;
        int code;
        size_t next;
    };
    const Case cases[] = {
        {u"\\011", 0, 9, 4},
        {u"x\\011y", 1, 9, 5},
        {u"\\911", 0, 9, 4},   // the first digit carries no weight
        {u"\\0a1", 0, 1, 4},   // a character that is no digit reads as 0
        {u"\\040", 0, 32, 4},  // the highest code
        {u"\\041", 0, -1, 4},
        {u"\\099", 0, -1, 4},
        {u"\\000", 0, -1, 4},
        {u"\\01", 0, 8, 3},  // a missing third digit reads as 0, and reading stops at the end
        {u"\\0", 0, -1, 2},
        {u"\\", 0, 92, 1},  // a backslash that ends the text stands for itself
        {u"ab\\", 2, 92, 3},
        {u"\\\\011", 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        size_t position = c.start;
        EXPECT_EQ(decodeEscape(QvUString(c.text), position), c.code);
        EXPECT_EQ(position, c.next);
    }
}

TEST(DelimiterEscape, ATextDecodesWholeOrNotAtAll) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"\\011", true, u"\t"}, {u",\\011;\\040", true, u",\t; "},
        {u"a\\", true, u"a\\"},  {u"\\", true, u"\\"},
        {u"\\01", true, u"\b"},  {u"|\\099", false, u""},
        {u"\\t", false, u""},    {u"", true, u""},
        {u"abc", true, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        QvUString out(u"junk");
        EXPECT_EQ(decodeEscapedDelimiters(QvUString(c.text), out), c.ok);
        EXPECT_EQ(out, QvUString(c.out));
    }
}

}  // namespace
