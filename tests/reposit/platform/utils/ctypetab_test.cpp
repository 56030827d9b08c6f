// The C datatype of a column and the row sizes of the C datatypes.

#include "reposit/platform/utils/ctypetab.h"

#include <gtest/gtest.h>

namespace {

// A fractional code 3 or 2 becomes a decimal only when high precision is on and the precision is
// above 15. With it on, code 3 at precision 15 stays a double and at 16 turns into a decimal. With
// it off, even precision 28 gives a double.
TEST(CTypeTable, DatatypeCodesMapToTheirCTypes) {
    struct Case {
        int dataType;
        int precision;
        int highPrecision;
        unsigned cType;
    };
    const Case cases[] = {
        {1, 10, 0, CTYPE_CHAR},      {12, 10, 1, CTYPE_CHAR},    {-9, 5, 0, CTYPE_WCHAR},
        {4, 10, 0, CTYPE_LONG},      {5, 5, 0, CTYPE_SHORT},     {-5, 19, 0, CTYPE_BIGINT},
        {7, 7, 0, CTYPE_FLOAT},      {8, 15, 0, CTYPE_DOUBLE},   {93, 26, 0, CTYPE_DATETIME},
        {-3, 100, 0, CTYPE_BINARY},  {3, 15, 1, CTYPE_DOUBLE},   {3, 16, 1, CTYPE_DECIMAL},
        {2, 28, 0, CTYPE_DOUBLE},    {2, 28, 1, CTYPE_DECIMAL},  {4242, 1, 0, CTYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        EXPECT_EQ(CRTSGetCDatatype(c.dataType, 0, c.precision, 0, c.highPrecision), c.cType);
    }
}

// Character kinds scale with the precision, so ten wide characters take 20 bytes. Fixed kinds
// ignore it: a long stays at 4 even when asked with 99.
TEST(CTypeTable, LengthsFollowPrecisionForSizedKinds) {
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_CHAR, 10), 10u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_WCHAR, 10), 20u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_DECIMAL, 28), 30u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_LONG, 99), 4u);
    // A negative precision must give 0, not wrap round to a huge unsigned size.
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_BINARY, -1), 0u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_UNKNOWN, 5), 0u);
    // The assertion is fatal because the next line dereferences the returned pointer.
    ASSERT_NE(CRTSGetCTypeInfo(CTYPE_DOUBLE), nullptr);
    EXPECT_EQ(CRTSGetCTypeInfo(CTYPE_DOUBLE)->alignment, 8u);
    EXPECT_EQ(CRTSGetCTypeInfo(99), nullptr);
}

}  // namespace

// The port data types that transformations rely on: the integer codes with their fixed precision
// and scale, the binary type of the message-id port, and the C types the expression layer names.
TEST(PortTypeTable, IntegerCodesAreFixedAtPrecisionTenScaleZero) {
    for (int code : {4, 5}) {
        SCOPED_TRACE(code);
        // Both start at values other than the expected 10 and 0, so an output left unwritten fails
        // the test.
        int precision = 0, scale = -1;
        EXPECT_EQ(PRTSGetPrecision(code, precision), 0);
        EXPECT_EQ(precision, 10);
        EXPECT_EQ(PRTSGetScale(code, scale), 0);
        EXPECT_EQ(scale, 0);
        EXPECT_EQ(PRTSIsFlagSet(code, PRTS_FIXED_SCALE), 1);
        EXPECT_EQ(PRTSIsFlagSet(code, PRTS_FIXED_PRECISION), 1);
        int widget = 0;
        EXPECT_EQ(PRTSGetWidgetDataType(code, widget), 0);
        EXPECT_EQ(widget, code);
        QvUString name;
        ASSERT_EQ(PRTSGetTypeName(code, name), 0);
        int back = 0;
        // The name makes the trip back in upper case, so the search by name must accept that
        // spelling.
        EXPECT_EQ(PRTSGetDataType(back, name.toUpper()), 0);
        EXPECT_EQ(back, code);
    }
    int precision = 0;
    // An unknown code is reported in three ways: -1, a null name, or 0 from the flag query, which
    // also means that a flag is not set.
    EXPECT_EQ(PRTSGetPrecision(4242, precision), -1);
    EXPECT_EQ(PRTSIsFlagSet(4242, PRTS_FIXED_SCALE), 0);
    EXPECT_EQ(PRTSGetTypeNameWV(4242), nullptr);
    int code = 0;
    EXPECT_EQ(PRTSGetDataType(code, u"no such type"), -1);
}

TEST(PortTypeTable, MessageIdNativeTypeTravelsAsBinary) {
    int widget = 0;
    ASSERT_EQ(PRTSGetWidgetDataType(-2, widget), 0);
    // The type takes two steps, native to widget and widget to C, so a change in either table can
    // break this result.
    EXPECT_EQ(CRTSGetCDatatype(widget, 0, 24, 0, 1), static_cast<unsigned>(CTYPE_BINARY));
    EXPECT_EQ(PRTSGetWidgetDataType(4242, widget), -1);
}

TEST(PortTypeTable, CTypesCarryTheExpressionLayersNumbers) {
    // The numbers are written out instead of using the CTYPE names, so renumbering the constants
    // fails here.
    const struct {
        int dataType;
        unsigned cType;
    } cases[] = {{5, 1001}, {4, 1002}, {12, 1003}, {7, 1004}, {8, 1005}, {-2, 1006}, {11, 1007}, {-9, 1014}};
    for (const auto& c : cases) EXPECT_EQ(CRTSGetCDatatype(c.dataType, 0, 10, 0, 1), c.cType) << c.dataType;
    // Code 3 stands apart because the loop's precision of 10 is too low to make it a decimal.
    EXPECT_EQ(CRTSGetCDatatype(3, 0, 28, 0, 1), 1008u);
}
