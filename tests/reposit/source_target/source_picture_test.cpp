// Picture clauses: reading a picture into a field's datatype, digits, usage and storage length,
// and writing the canonical picture back.

#include <gtest/gtest.h>

#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"

namespace {

// Checks both directions of picture clauses: picExtract reads a picture under a given usage into
// datatype, digits, scale, length and usage bits, and recreatePicture writes the canonical picture
// from such values. Reading returns the storage size in bytes, or -1 for a picture it refuses. The
// last test joins the two by writing pictures and reading them back into a field.
TEST(SourcePicture, ReadingGivesDigitsScaleLengthAndStorage) {
    struct Case {
        const char16_t* picture;
        uint32_t usage;
        // Selects how binary digits are sized: 9(5) with USAGE_COMP takes 4 bytes when this is 1
        // and 3 when it is 0, while 9(4) takes 2 either way.
        int ibmComp;
        // Zero is no refusal: 9(32) with USAGE_COMP3 has no storage size, yet its digits and
        // length are still filled in.
        int storage;
        int dataType;
        // Each N counts double, so N(5) gives 10 and XN gives 1 + 2 = 3. In ++++9.99 the first
        // plus is the sign and the other three are digit places: 3 + 1 + 2 = 6.
        int precision;
        int scale;
        uint32_t length;
        uint32_t flags;  // the sign and decimal bits of the resulting usage
    };
    const Case cases[] = {
        {u"S9(5)V99", USAGE_DISPLAY, 1, 7, 9002, 7, 2, 9, USAGE_SIGNED},
        {u"S9(5)V99", USAGE_DISPLAY | USAGE_SEPARATE_SIGN, 1, 8, 9002, 7, 2, 9, USAGE_SIGNED | USAGE_SEPARATE_SIGN},
        {u"s9(5)v99", USAGE_DISPLAY, 1, 7, 9002, 7, 2, 9, USAGE_SIGNED},
        {u"9(4)", USAGE_COMP, 1, 2, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_COMP, 0, 2, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"9(5)", USAGE_COMP, 1, 4, 9002, 5, 0, 5, USAGE_TRAILING_SIGN},
        {u"9(5)", USAGE_COMP, 0, 3, 9002, 5, 0, 5, USAGE_TRAILING_SIGN},
        {u"9(19)", USAGE_COMP5, 1, 0, 9002, 19, 0, 19, USAGE_TRAILING_SIGN},
        {u"9(3)", USAGE_COMP3, 1, 2, 9002, 3, 0, 3, USAGE_TRAILING_SIGN},
        {u"9(31)", USAGE_COMP3, 1, 16, 9002, 31, 0, 31, USAGE_TRAILING_SIGN},
        {u"9(32)", USAGE_COMP3, 1, 0, 9002, 32, 0, 32, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_COMPX, 1, 2, 9002, 5, 0, 5, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_COMP6, 1, 2, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_COMP1, 1, 4, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_COMP2, 1, 8, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"9(4)", USAGE_INDEX, 1, 0, 9002, 4, 0, 4, USAGE_TRAILING_SIGN},
        {u"X(10)", USAGE_DISPLAY, 1, 10, 9001, 10, 0, 10, 0},
        {u"XXX", USAGE_DISPLAY, 1, 3, 9001, 3, 0, 3, 0},
        {u"N(5)", USAGE_DISPLAY, 1, 10, 9004, 10, 0, 10, 0},
        {u"XN", USAGE_DISPLAY, 1, 3, 9004, 3, 0, 3, 0},
        {u"XX(3)N", USAGE_DISPLAY, 1, 6, 9004, 6, 0, 6, 0},
        {u"X(3)N", USAGE_DISPLAY, 1, 3, 9001, 3, 0, 3, 0},
        {u"++++9.99", USAGE_DISPLAY, 1, 8, 9002, 6, 2, 8,
         USAGE_SIGNED | USAGE_SEPARATE_SIGN | USAGE_REAL_DECIMAL},
        {u"9(3)-", USAGE_DISPLAY, 1, 4, 9002, 3, 0, 4, USAGE_SIGNED | USAGE_SEPARATE_SIGN | USAGE_TRAILING_SIGN},
        {u"999,999", USAGE_DISPLAY, 1, 6, 9002, 6, 0, 6, USAGE_TRAILING_SIGN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(QvUString(c.picture).toUtf8()) + " usage " + std::to_string(c.usage));
        QvPictureValues v;
        EXPECT_EQ(picExtract(c.picture, c.usage, c.ibmComp, 0, v), c.storage);
        EXPECT_EQ(v.dataType, c.dataType);
        EXPECT_EQ(v.precision, c.precision);
        EXPECT_EQ(v.scale, c.scale);
        EXPECT_EQ(v.length, c.length);
        // The kind of usage must come back unchanged; only the sign and decimal bits, compared
        // next, are worked out from the picture.
        EXPECT_EQ(v.usage & USAGE_MASK, c.usage & USAGE_MASK);
        EXPECT_EQ(v.usage & (USAGE_SIGN_BITS | USAGE_REAL_DECIMAL), c.flags);
    }
}

TEST(SourcePicture, SpecialUsageKeepsAnExistingPrecision) {
    QvPictureValues v;
    v.precision = 12;
    EXPECT_EQ(picExtract(u"9(4)", USAGE_SPECIAL, 1, 0, v), 0);
    // The 12 set beforehand wins over the four digits of the picture, and the length follows it.
    EXPECT_EQ(v.precision, 12);
    EXPECT_EQ(v.length, 12u);
    EXPECT_EQ(v.dataType, 9002);
}

TEST(SourcePicture, MalformedPicturesAreRefusedAndChangeNothing) {
    const char16_t* bad[] = {u"99(3)", u"9(", u"9()", u"9(3", u"X(", u"X(12", u"N(x)", u"9(999999999999)"};
    for (const char16_t* picture : bad) {
        SCOPED_TRACE(QvUString(picture).toUtf8());
        // Each member starts with a different value, so a partial write before the refusal would
        // show up in the checks below.
        QvPictureValues v{7, 8, 1, 5, 6};
        EXPECT_EQ(picExtract(picture, USAGE_DISPLAY, 1, 0, v), -1);
        EXPECT_EQ(v.dataType, 7);
        EXPECT_EQ(v.precision, 8);
        EXPECT_EQ(v.scale, 1);
        EXPECT_EQ(v.usage, 5u);
        EXPECT_EQ(v.length, 6u);
    }
}

TEST(SourcePicture, WritingGivesTheCanonicalPicture) {
    struct Case {
        uint32_t usage;
        int dataType;
        int precision;
        int scale;
        const char16_t* picture;
    };
    // The integer digits are precision less scale, 7 - 2 = 5 in the first case, and a run of three
    // or more is written with a count. Datatype 9004 is written in double-width N, so 10 becomes
    // N(5), and an odd 3 needs an X in front.
    const Case cases[] = {
        {USAGE_DISPLAY | USAGE_SIGNED, 9002, 7, 2, u"S9(5)V99"},
        {USAGE_DISPLAY | USAGE_SIGNED | USAGE_REAL_DECIMAL, 9002, 7, 2, u"S9(5).99"},
        {USAGE_DISPLAY | USAGE_SIGNED | USAGE_SEPARATE_SIGN, 9002, 3, 0, u"+9(3)"},
        {USAGE_DISPLAY | USAGE_SIGNED | USAGE_SEPARATE_SIGN | USAGE_TRAILING_SIGN, 9002, 3, 1, u"99V9+"},
        {USAGE_DISPLAY, 9002, 2, 2, u"V99"},
        {USAGE_DISPLAY, 9001, 1, 0, u"X"},
        {USAGE_DISPLAY, 9001, 40, 0, u"X(40)"},
        {USAGE_DISPLAY, 9004, 10, 0, u"N(5)"},
        {USAGE_DISPLAY, 9004, 3, 0, u"XN"},
    };
    for (const Case& c : cases) {
        QvUString out;
        TRepSource::recreatePicture(c.usage, c.dataType, c.precision, c.scale, out);
        EXPECT_EQ(out, QvUString(c.picture));
    }
}

TEST(SourcePicture, AnUnknownCodeIsReportedAndGivesNoPicture) {
    RefAssertScope asserts;
    // Starts out filled, so the check for an empty result proves that the old text was cleared.
    QvUString out = u"old";
    TRepSource::recreatePicture(USAGE_DISPLAY, 12, 4, 0, out);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(SourcePicture, WrittenPicturesReadBackToTheSameValues) {
    // Scale runs up to the precision itself, which includes pictures without integer digits, such
    // as V99 for 2 and 2.
    for (int precision = 1; precision <= 18; ++precision)
        for (int scale = 0; scale <= precision; ++scale) {
            QvUString picture;
            TRepSource::recreatePicture(USAGE_DISPLAY | USAGE_SIGNED, 9002, precision, scale, picture);
            TSourceField f;
            // Any storage size will do here; only a negative result means that the written picture
            // was refused.
            ASSERT_GE(TRepSource::extractPicture(picture, USAGE_DISPLAY | USAGE_SIGNED, 1, 0, &f), 0);
            EXPECT_EQ(f.m_precision, precision);
            EXPECT_EQ(f.m_scale, scale);
        }
}

}  // namespace
