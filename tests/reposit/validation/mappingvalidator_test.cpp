// Whether a value may pass between two ports by their C data types, without the source-qualifier
// rules: NULL fits everything, codes outside the transformation types never pass, the rest is the
// converter's answer.

#include "reposit/validation/mappingvalidator.h"

#include <gtest/gtest.h>

#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"

namespace {

TEST(MappingValidatorTypes, ThreeArgumentFormFollowsNullRangeAndConverter) {
    struct Case {
        uint32_t from;
        uint32_t to;
        int allowed;
        int notTransformationType;
    };
    const Case cases[] = {
        {1020, 1007, 1, 0}, {1006, 1020, 1, 0},  // NULL on either side
        {1000, 1020, 0, 1}, {1020, 1021, 0, 1}, {1021, 1002, 0, 1}, {0, 0, 0, 1},
        {1002, 1003, 1, 0}, {1003, 1007, 1, 0}, {1005, 1008, 1, 0},  // the converter agrees
        {1007, 1002, 0, 0}, {1006, 1002, 0, 0}, {1002, 1015, 0, 0},  // it does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        TWidgetField from, to;
        from.m_cDataType = c.from;
        to.m_cDataType = c.to;
        int notTransformationType = -1;
        EXPECT_EQ(TMappingValidator::checkDataTypes(&from, &to, notTransformationType), c.allowed);
        EXPECT_EQ(notTransformationType, c.notTransformationType);
    }
}

TEST(MappingValidatorTypes, AMissingPortIsReportedAndRefused) {
    TWidgetField port;
    port.m_cDataType = 1002;
    int flag = -1;
    RefAssertScope asserts;
    EXPECT_EQ(TMappingValidator::checkDataTypes(&port, nullptr, flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
