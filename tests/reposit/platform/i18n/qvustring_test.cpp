/*
 * Pins down how 16-bit text is compared, formatted, parsed, split and converted, both through
 * QvUString and through the free functions that work on plain null-terminated pointers. Compares
 * and hashes share one case folding, which is checked against ICU. Formatting and number parsing
 * must give the same result under any host locale, so one fixture switches the locale of the whole
 * process and sets it back. Conversions go to and from UTF-8 unless a locale from the shared
 * locale manager is passed, and input that cannot be converted gives a substitute instead of an
 * error.
 */
#include "reposit/platform/i18n/qvustring.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "reposit/platform/i18n/qvlocale.h"
#include "tests/support/temppath.h"

namespace {

TEST(CaseFolding, OneRuleForEveryCompare) {
    const QvUChar* upper = u"\u00C4BC";  // ÄBC
    const QvUChar* lower = u"\u00E4bc";  // äbc
    EXPECT_EQ(qvUStricmp(upper, lower), 0);
    EXPECT_EQ(qvUStrnicmp(upper, lower, 3), 0);
    EXPECT_EQ(QvUString(upper).compareIgnoreCase(lower), 0);
    // Texts that compare equal must hash equal, or a hashed container ignoring case would look in
    // the wrong bucket and miss its key.
    EXPECT_EQ(QvUStringNoCaseHash()(QvUString(upper)), QvUStringNoCaseHash()(QvUString(lower)));
    EXPECT_NE(qvUStrcmp(upper, lower), 0);
    EXPECT_EQ(QvUString(upper).toLower(), QvUString(lower));
    EXPECT_EQ(QvUString(lower).toUpper(), QvUString(upper));
    // ASCII as usual. Folding goes to lower case, so '_' (0x5F) sorts before every letter.
    EXPECT_LT(qvUStricmp(u"abc", u"ABD"), 0);
    // '_' is 0x5F and 'b' is 0x62, so the first text is less. Folding to upper case would set '_'
    // against 'B', 0x42, and turn the order round.
    EXPECT_LT(qvUStricmp(u"a_", u"AB"), 0);
    // The exact compare goes by code unit: 'B' is 0x42 and 'a' is 0x61.
    EXPECT_LT(qvUStrcmp(u"B", u"a"), 0);
    // The limit of 3 ends the compare before X and Y are reached.
    EXPECT_EQ(qvUStrnicmp(u"abcX", u"ABCY", 3), 0);
    EXPECT_EQ(qvUAStrnicmp(u"Hello", "hELLO", 5), 0);
    // A null pointer compares as an empty text.
    EXPECT_EQ(qvUStricmp(nullptr, u""), 0);
}

// Every code unit folds as ICU's simple folding does, kept in the basic plane; ASCII takes a
// short path that must agree with it.
TEST(CaseFolding, EveryUnitFoldsAsIcu) {
    // Differences are counted and checked once, so a broken fold gives one failure and not
    // thousands.
    size_t differing = 0;
    // The counter is wider than a code unit; a 16-bit one would wrap after 0xFFFF and the loop
    // would never end.
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
        const UChar32 icu = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A folding outside the basic plane does not fit one code unit, so such a unit must stay
        // as it is.
        const auto expected = static_cast<QvUChar>(icu <= 0xFFFF ? icu : c);
        differing += qvUFoldCase(static_cast<QvUChar>(c)) != expected ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(qvUFoldCase(u'Z'), u'z');
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so they catch a range check that is
    // off by one at either end.
    EXPECT_EQ(qvUFoldCase(u'@'), u'@');
    EXPECT_EQ(qvUFoldCase(u'['), u'[');
    EXPECT_EQ(qvUFoldCase(u'\u212A'), u'k');  // the Kelvin sign folds into ASCII
    // Compares skip equal units and fold the others: a difference after a long common part, in
    // case only, or against a unit that folds into ASCII.
    const QvUString common(u"prefix_common_part_");
    EXPECT_EQ((common + QvUString(u"Abc")).compareIgnoreCase(common + QvUString(u"aBC")), 0);
    EXPECT_LT((common + QvUString(u"a_")).compareIgnoreCase(common + QvUString(u"AB")), 0);
    EXPECT_GT((common + QvUString(u"b")).compareIgnoreCase(common + QvUString(u"A")), 0);
    EXPECT_EQ(QvUString(u"\u212Aey").compareIgnoreCase(QvUString(u"KEY")), 0);
    // When one text is the beginning of the other after folding, the shorter sorts first.
    EXPECT_LT(QvUString(u"ab").compareIgnoreCase(QvUString(u"ABc")), 0);
    // Capital sigma and the final small sigma both fold to the ordinary small sigma, so all four
    // units are equal.
    EXPECT_EQ(QvUString(u"\u03a3\u03c2").compareIgnoreCase(QvUString(u"\u03c3\u03a3")), 0);
}

TEST(QvUStringOps, FindSubstringReplaceStrip) {
    QvUString s(u"  one, two, one  ");
    s.strip();
    EXPECT_EQ(s, QvUString(u"one, two, one"));
    EXPECT_EQ(s.find(QvUString(u"two")), 5u);
    EXPECT_EQ(s.find(QvUString(u"zzz")), QvUString::npos);
    EXPECT_EQ(s.findIgnoreCase(QvUString(u"TWO")), 5u);
    EXPECT_EQ(s.subString(5, 3), QvUString(u"two"));
    // A start beyond the end gives an empty text, not an error.
    EXPECT_EQ(s.subString(100), QvUString());
    // The result is the number of replacements. The text grows from 13 to 17 units here, so the
    // second match must be found in spite of the different lengths.
    EXPECT_EQ(s.replaceAll(u"one", u"three"), 2);
    EXPECT_EQ(s, QvUString(u"three, two, three"));
    // Replaces the five units of "three" by one, which brings the length from 17 back to 13.
    s.replace(0, 5, u"3");
    EXPECT_EQ(s, QvUString(u"3, two, three"));
    EXPECT_EQ(s.length(), 13u);
    EXPECT_EQ(QvUString("abc") + u"def", QvUString(u"abcdef"));
}

TEST(QvUStringOps, PairsAndTuplesOrderByTheText) {
    // Texts made in the reverse of their order, so heap addresses disagree with the text.
    const QvUString later(u"zeta"), earlier(u"alpha");
    EXPECT_LT(std::make_pair(1, earlier), std::make_pair(1, later));
    // The first elements decide, so 0 and 9 are never weighed against each other.
    EXPECT_GT(std::make_tuple(QvUString(u"b"), 0), std::make_tuple(QvUString(u"a"), 9));
    std::map<std::pair<int, QvUString>, int> byKey;
    // The number is 7 in each key, so the text alone settles the order in the map.
    for (const char16_t* text : {u"m", u"c", u"x", u"a"})
        byKey.emplace(std::make_pair(7, QvUString(text)), 0);
    std::u16string order;
    for (const auto& [key, unused] : byKey)
        order += key.second.view();
    EXPECT_EQ(order, u"acmx");
    // The key is a new object with the same text, so the lookup has to go by content.
    EXPECT_EQ(byKey.count({7, QvUString(u"c")}), 1u);
}

TEST(QvUStringOps, SprintFormats) {
    QvUString s;
    // %s takes 16-bit text here, unlike in C. 4000000000 lies above the largest signed 32-bit
    // value, and the bar after %-5s makes the padding on the right visible.
    s.sprint(u"%s|%d|%u|%c|%ld|%llu|%02d|%3d|%-5s|", u"txt", -4, 4000000000u, u'Z', -7L,
             18446744073709551615ull, 7, 5, u"ab");
    EXPECT_EQ(s, QvUString(u"txt|-4|4000000000|Z|-7|18446744073709551615|07|  5|ab   |"));
    // %S and %hs are the two ways to pass 8-bit text.
    EXPECT_EQ(QvUString::format(u"%S and %hs", "eight", "bit"), QvUString(u"eight and bit"));
    // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit; the width of 5 then puts
    // two blanks in front.
    EXPECT_EQ(QvUString::format(u"%x %X %5.1f %%", 255, 255, 2.25), QvUString(u"ff FF   2.2 %"));
    // A text given as an argument is never read as a format.
    EXPECT_EQ(QvUString::format(u"[%s]", u"%d%s"), QvUString(u"[%d%s]"));
    // A null text is written as a marker and not followed. The cast gives the null pointer its
    // text type.
    EXPECT_EQ(QvUString::format(u"%s", static_cast<const QvUChar*>(nullptr)), QvUString(u"(null)"));
}

TEST(QvUStringOps, LargeWidthsAndPrecisionsKeepTheNumber) {
    struct Case {
        const char16_t* format;
        size_t length;
        const char* tail;
    };
    // The lengths follow from the format: %-600d| is 600 plus the bar, and %.520f is "2." plus 520
    // decimals, 522 in all. 12345 is 3039 in hexadecimal.
    const Case cases[] = {
        {u"%600d", 600, "12345"},    {u"%-600d|", 601, "|"},   {u"%.600d", 600, "12345"},
        {u"%0700lld", 700, "12345"}, {u"%600.1f", 600, "2.5"}, {u"%.520f", 522, "0000"},
        {u"%1000x", 1000, "3039"},
    };
    for (const Case& c : cases) {
        // The argument must have the type the conversion reads: double for f, long long for ll and
        // int for the rest.
        const QvUString out = std::u16string_view(c.format).find(u'f') != std::u16string_view::npos
                                  ? QvUString::format(c.format, 2.5)
                              : std::u16string_view(c.format).find(u"ll") != std::u16string_view::npos
                                  ? QvUString::format(c.format, 12345ll)
                                  : QvUString::format(c.format, 12345);
        const std::string text = out.toUtf8();
        EXPECT_EQ(text.size(), c.length) << QvUString(c.format).toUtf8();
        EXPECT_NE(text.find(c.tail), std::string::npos) << QvUString(c.format).toUtf8();
    }
    // Left-aligned, the digits come first and the blanks after them, which the check of the length
    // alone would not show.
    EXPECT_EQ(QvUString::format(u"%-600d|", 12345).toUtf8().substr(0, 6), "12345 ");
    EXPECT_EQ(QvUString::format(u"%.520f", 2.5).toUtf8().substr(0, 4), "2.50");
}

// Numbers follow C rules whatever the host's locale: a host in a comma-decimal locale still reads
// and writes "1.5".
class CommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!setlocale(LC_ALL, "de_DE.UTF-8")) {
            // Not installed here: build it into a private folder.
            const std::string dir = processTempPath("qvustring_locales");
            const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                        "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                // Must be set before the next setlocale(), which searches this folder for the
                // locale just built.
                setenv("LOCPATH", dir.c_str(), 1);
                setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        char probe[16];
        // What counts is how the C library really writes a number, so the probe decides and not
        // the result of setlocale(). Without a decimal comma the test would pass without proving
        // anything, so it is skipped.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::string(probe) != "1,5") GTEST_SKIP() << "no comma-decimal locale can be set here";
    }
    // The locale belongs to the whole process; left in place it would change how later tests read
    // and write numbers.
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, NumbersAreReadAndWrittenByCRules) {
    // Under a decimal comma the C library's own strtod would stop at the point and give 1.
    EXPECT_DOUBLE_EQ(qvUStrtod(u"1.5", nullptr), 1.5);
    QvUChar text[] = u"2.25x";
    QvUChar* end = nullptr;
    EXPECT_DOUBLE_EQ(qvUStrtod(text, &end), 2.25);
    // Four units, "2.25", are read, and the end points at the x.
    EXPECT_EQ(end, text + 4);
    EXPECT_EQ(QvUString::format(u"%.2f", 1.5), QvUString(u"1.50"));
    EXPECT_EQ(QvUString::format(u"%g|%e", 0.5, 2.0), QvUString(u"0.5|2.000000e+00"));
    EXPECT_EQ(QvUString::format(u"%d", 1234567), QvUString(u"1234567"));
}

TEST(NumberParsing, CRules) {
    // Base 0 takes the base from the prefix: a leading 0 means octal, so 010 is 8, and 0x means
    // hexadecimal.
    EXPECT_EQ(qvUStrtol(u"010", nullptr, 0), 8);
    EXPECT_EQ(qvUStrtol(u"0x1A", nullptr, 0), 26);
    EXPECT_EQ(qvUStrtol(u"", nullptr, 0), 0);
    EXPECT_EQ(qvUToI(u""), 0);
    EXPECT_EQ(qvUToI(nullptr), 0);
    // Leading blanks are skipped and reading stops at the first character that is not a digit,
    // without an error.
    EXPECT_EQ(qvUToI(u"  -42abc"), -42);
    EXPECT_EQ(qvUToUI(u"4294967295"), 4294967295u);
    EXPECT_DOUBLE_EQ(qvUStrtod(u"2.5e2x", nullptr), 250.0);
    QvUChar text[] = u"123\u00E9";
    QvUChar* end = nullptr;
    EXPECT_EQ(qvUStrtol(text, &end, 10), 123);
    // The end is a position in the caller's 16-bit text: three digits were read, so it points at
    // the accented letter.
    EXPECT_EQ(end, text + 3);
    // The digits stop at the first non-ASCII unit: a full-width digit is not read.
    EXPECT_EQ(qvUToI(u"1\uFF12"), 1);
}

// Unlike the C-style functions, these take a text only if all of it is one number that fits the
// type. Blanks around it and a plus sign are allowed; an empty text, trailing characters or a
// value out of range give 0.
TEST(NumberParsing, WholeText32BitChecks) {
    struct Case {
        const QvUChar* text;
        int ok;
        int32_t value;
    } cases[] = {{u"0", 1, 0},
                 {u" 12 ", 1, 12},
                 {u"-2147483648", 1, INT32_MIN},
                 {u"2147483648", 0, 0},
                 {u"99999999999999999", 0, 0},
                 {u"", 0, 0},
                 {u"1x", 0, 0},
                 {u"+5", 1, 5}};
    for (const auto& c : cases) {
        int32_t v = -99;
        EXPECT_EQ(qvUParseInt32(c.text, &v), c.ok) << qvU2M(c.text);
        // After a refusal the output value is not looked at, so callers should rely on the result
        // alone.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    uint32_t u = 0;
    EXPECT_EQ(qvUParseUInt32(u"4294967295", &u), 1);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(qvUParseUInt32(u"4294967296", &u), 0);
    // A minus sign is refused and does not wrap round to 4294967295, as it would with strtoul.
    EXPECT_EQ(qvUParseUInt32(u"-1", &u), 0);
    uint64_t w = 0;
    EXPECT_EQ(qvUParseUInt64(u" 18446744073709551615 ", &w), 1);
    EXPECT_EQ(w, 18446744073709551615ull);
    // The first is one more than the largest 64-bit value, the last a value with as many digits
    // that is larger still.
    for (const char16_t* bad : {u"18446744073709551616", u"-1", u"", u"1x", u"99999999999999999999"})
        EXPECT_EQ(qvUParseUInt64(bad, &w), 0) << QvUString(bad).toUtf8();
}

TEST(Tokens, ReentrantStrtok) {
    // Arrays and not literals, because the tokenizer writes nulls over the separators.
    QvUChar a[] = u"a,b,,c";
    QvUChar b[] = u"x y";
    // Each text has its own saved position. The calls below alternate between the two, which a
    // single hidden position could not survive.
    QvUChar *sa = nullptr, *sb = nullptr;
    EXPECT_EQ(QvUString(qvUStrtok(a, u",", &sa)), QvUString(u"a"));
    EXPECT_EQ(QvUString(qvUStrtok(b, u" ", &sb)), QvUString(u"x"));
    EXPECT_EQ(QvUString(qvUStrtok(nullptr, u",", &sa)), QvUString(u"b"));
    // Separators in a row count as one, so the empty field between b and c is not returned.
    EXPECT_EQ(QvUString(qvUStrtok(nullptr, u",", &sa)), QvUString(u"c"));
    EXPECT_EQ(qvUStrtok(nullptr, u",", &sa), nullptr);
    EXPECT_EQ(QvUString(qvUStrtok(nullptr, u" ", &sb)), QvUString(u"y"));
    EXPECT_EQ(qvUStrspn(u"aabx", u"ab"), 3u);
    EXPECT_EQ(qvUStrstr(u"hello", u"ll") - static_cast<const QvUChar*>(u"hello"), 2);
}

TEST(CharacterClasses, AnyScriptAndAscii) {
    EXPECT_TRUE(qvUIsDigit(u'7'));
    // qvUIsDigit() accepts ASCII digits only, so a digit it passes can be turned into a number by
    // subtracting '0'. Digits of other scripts need qvUIsAnyDigit().
    EXPECT_FALSE(qvUIsDigit(u'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(qvUIsAnyDigit(u'\u0663'));
    EXPECT_TRUE(qvUIsAlnum(u'\u00E9'));
    EXPECT_FALSE(qvUIsAlnum(u'_'));
    EXPECT_TRUE(qvUIsSpace(u'\t'));
    // The ideographic space counts as a space as well.
    EXPECT_TRUE(qvUIsSpace(u'\u3000'));
    EXPECT_FALSE(qvUIsSpace(u'x'));
}

TEST(Conversion, Utf8AndInvalidInput) {
    // Two code units, a surrogate pair, become one sequence of four bytes.
    EXPECT_EQ(qvU2M(u"\U0001F600"), std::string("\xF0\x9F\x98\x80"));
    EXPECT_EQ(qvU2M(u"\u00E9"), std::string("\xC3\xA9"));
    // The first half of a surrogate pair followed by an ordinary letter. It becomes U+FFFD, EF BF
    // BD in UTF-8, and the letter after it is kept.
    const QvUChar lone[] = {u'a', 0xD800, u'b', 0};
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(qvU2M(lone), std::string("a\xEF\xBF\xBD"
                                       "b"));
    EXPECT_EQ(qvUIsValid(lone), 0);
    EXPECT_EQ(qvUIsValid(u"\U0001F600"), 1);
    const QvUChar trail[] = {0xDC00, 0};
    EXPECT_EQ(qvU2M(trail), std::string("\xEF\xBF\xBD"));
    // A truncated multibyte sequence at the end is replaced, never over-read.
    EXPECT_EQ(qvM2U("ab\xC3", 3), QvUString(u"ab\uFFFD"));
    EXPECT_EQ(qvM2U("\xFF"), QvUString(u"\uFFFD"));
    EXPECT_EQ(qvM2U("\xF0\x9F\x98\x80"), QvUString(u"\U0001F600"));
    // Long ASCII runs take a faster path; what follows them must still convert exactly.
    EXPECT_EQ(qvU2M(u"abcdefghi\u00E9jklmnopq\U0001F600rstuvwx"),
              std::string("abcdefghi\xC3\xA9jklmnopq\xF0\x9F\x98\x80rstuvwx"));
    // The lone half comes last, right after eight ASCII units, so no second half can follow before
    // the text ends.
    const QvUChar runThenLone[] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', 0xDBFF, 0};
    EXPECT_EQ(qvU2M(runThenLone), std::string("abcdefgh\xEF\xBF\xBD"));
}

TEST(Conversion, WholeLengthWithEmbeddedNulls) {
    // The length must be given, since a plain literal would end at the embedded null after two
    // units.
    const QvUString text(u"ab\0cd", 5);
    ASSERT_EQ(text.length(), 5u);
    EXPECT_EQ(text.toUtf8(), std::string("ab\0cd", 5));
    EXPECT_EQ(qvU2M(text), std::string("ab\0cd", 5));
    const QvLocale* latin1 = getLocaleManager()->getLocale(QvLocaleManager::eLatin1);
    ASSERT_NE(latin1, nullptr);
    // The conversion through a code page must keep the null too: one byte for each of the five
    // units.
    EXPECT_EQ(qvU2M(text, latin1).size(), 5u);
    // A plain pointer still ends at its null.
    EXPECT_EQ(qvU2M(text.c_str()), std::string("ab"));
}

TEST(Conversion, BadBytesInMultiByteCodePagesGiveTheReplacementCharacter) {
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string expected;
    };
    // In the rows with 0x85 the blank after it cannot be the second byte of a pair, so only the
    // lead byte is replaced and the blank is read again as itself.
    const Case cases[] = {
        {2024,
         "a\xFF"
         "b",
         u"a\uFFFDb"},  // MS932: no such lead byte
        {2024,
         "a\xA0"
         "b",
         u"a\uFFFDb"},
        {2024, "a\x85 b", u"a\uFFFD b"},  // a lead byte without a valid trail
        {18,
         "a\xFF"
         "b",
         u"a\uFFFDb"},                    // EUC-JP
        {2025, "a\x85 b", u"a\uFFFD b"},  // MS936
        {2024,
         "a\x82\xA0"
         "b",
         u"a\u3042b"},  // a valid pair still decodes
    };
    for (const Case& c : cases) {
        const QvLocale* locale = getLocaleManager()->getLocale(c.codePage);
        ASSERT_NE(locale, nullptr) << c.codePage;
        // The length goes along with the pointer, so the converter knows where a broken sequence
        // has to stop.
        EXPECT_EQ(qvM2U(c.bytes.data(), c.bytes.size(), locale), QvUString(c.expected)) << c.codePage;
    }
}

TEST(Conversion, CodePages) {
    QvLocaleManager* lm = getLocaleManager();
    const QvLocale* latin1 = lm->getLocale(QvLocaleManager::eLatin1);
    const QvLocale* utf8 = lm->getLocale(QvLocaleManager::eUTF8);
    ASSERT_NE(latin1, nullptr);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(qvU2M(u"\u00E9", latin1), std::string("\xE9"));
    EXPECT_EQ(qvU2M(u"\u00E9", utf8), std::string("\xC3\xA9"));
    EXPECT_EQ(qvM2U("\xE9", latin1), QvUString(u"\u00E9"));
    // What Latin-1 cannot hold becomes its substitute, not an error.
    EXPECT_EQ(qvU2M(u"\u4E2D", latin1).size(), 1u);
    EXPECT_EQ(latin1->getMaxMBCSBytesPerChar(), 1);
    // Three bytes are enough for each 16-bit unit: one unit alone takes up to three in UTF-8, and
    // a surrogate pair takes four for its two.
    EXPECT_EQ(lm->getMaxBytesPerChar(QvLocaleManager::eUTF8), 3);
    // An unknown id gives null, so the result must be checked before use.
    EXPECT_EQ(lm->getCodePageInfo(99999), nullptr);
    EXPECT_EQ(lm->getCodePageInfoByName(u"utf-8")->getID(), QvLocaleManager::eUTF8);
}

// Compatibility has a direction: Latin-1 fits into UTF-8, but not the other way round. The third
// argument decides close cases, as Latin-1 to MS1252 is refused when strict and accepted when not.
TEST(Conversion, Compatibility) {
    QvLocaleManager* lm = getLocaleManager();
    auto cp = [&](int id) { return lm->getCodePageInfo(id); };
    struct Case {
        int from, to, strict, expect;
    } cases[] = {
        {QvLocaleManager::eASCII, QvLocaleManager::eLatin1, 1, 1},
        {QvLocaleManager::eLatin1, QvLocaleManager::eUTF8, 1, 1},
        {QvLocaleManager::eUTF8, QvLocaleManager::eLatin1, 1, 0},
        {QvLocaleManager::eLatin1, QvLocaleManager::eMS1252, 1, 0},
        {QvLocaleManager::eLatin1, QvLocaleManager::eMS1252, 0, 1},
        {QvLocaleManager::eLatin1, QvLocaleManager::eLatin1, 1, 1},
        {QvLocaleManager::eASCII, 2028, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lm->isCompatible(cp(c.from), cp(c.to), c.strict), c.expect) << c.from << "->" << c.to;
    // A missing code page gives -1, distinct from the 0 of an incompatible pair, so testing the
    // result for nonzero would take it for a yes.
    EXPECT_EQ(lm->isCompatible(nullptr, cp(QvLocaleManager::eUTF8), 1), -1);
}

}  // namespace
