// The C datatype of a column and the row sizes of the C datatypes.

#include "reposit/platform/utils/ctypetab.h"

#include <gtest/gtest.h>

namespace {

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

TEST(CTypeTable, LengthsFollowPrecisionForSizedKinds) {
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_CHAR, 10), 10u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_WCHAR, 10), 20u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_DECIMAL, 28), 30u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_LONG, 99), 4u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_BINARY, -1), 0u);
    EXPECT_EQ(CRTSGetCTypeLength(CTYPE_UNKNOWN, 5), 0u);
    ASSERT_NE(CRTSGetCTypeInfo(CTYPE_DOUBLE), nullptr);
    EXPECT_EQ(CRTSGetCTypeInfo(CTYPE_DOUBLE)->alignment, 8u);
    EXPECT_EQ(CRTSGetCTypeInfo(99), nullptr);
}

}  // namespace
