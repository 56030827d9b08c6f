// Whether a value of one C datatype may be passed where another is expected.

#include "reposit/platform/utils/qvconvert.h"

#include <gtest/gtest.h>

namespace {

TEST(ConverterFactory, CDatatypesTravelAsTheirSqlTypes) {
    // Several C types share one SQL type: 1003 and 1014 both give 12, and 1008, 1013 and 1020 all
    // give 3. A result of 0 means there is no SQL type.
    const std::pair<int, int> rows[] = {{1001, 5}, {1002, 4},  {1003, 12}, {1014, 12}, {1004, 7},
                                        {1005, 8}, {1006, -2}, {1007, 11}, {1008, 3},  {1013, 3},
                                        {1020, 3}, {1000, 0},  {1015, 0},  {1021, 0},  {-1, 0}};
    for (const auto& [cType, sql] : rows) EXPECT_EQ(QvConverterFactory::sqlTypeOf(cType), sql) << cType;
}

TEST(ConverterFactory, NumbersTextDatesAndBytesConvertWithinTheirFamilyAndThroughText) {
    struct Case {
        int from, to, convertible;
    };
    // Only direct conversions count. A date converts to text and text to a number, yet 1007 to
    // 1002 is refused because the two steps are not chained. A type without an SQL type is refused
    // on either side.
    const Case cases[] = {
        {1001, 1005, 1}, {1005, 1001, 1}, {1008, 1002, 1}, {1002, 1003, 1}, {1003, 1002, 1},
        {1014, 1003, 1}, {1003, 1007, 1}, {1007, 1014, 1}, {1006, 1003, 1}, {1003, 1006, 1},
        {1007, 1007, 1}, {1006, 1006, 1}, {1007, 1002, 0}, {1002, 1007, 0}, {1006, 1005, 0},
        {1005, 1006, 0}, {1007, 1006, 0}, {1020, 1002, 1}, {1002, 1000, 0}, {-1, 1003, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvConverterFactory::isConvertible(c.from, c.to), c.convertible) << c.from << " to " << c.to;
}

}  // namespace
