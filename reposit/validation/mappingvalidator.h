#pragma once
// Whether a value may pass from one port to another by their data types: the checks that link
// validation and expression parsing share.

#include <cstdint>

class TTableField;

class TMappingValidator {
  public:
    TMappingValidator() = default;
    TMappingValidator(const TMappingValidator&) = default;
    TMappingValidator& operator=(const TMappingValidator&) = default;
    ~TMappingValidator() = default;

    // 1 when a value of fromPort's C data type may go where toPort's is expected, else 0.
    // notTransformationType is set to 1 when either type lies outside the transformation
    // types, else 0. NULL (1020) fits everything.
    static int checkDataTypes(const TTableField* fromPort, const TTableField* toPort,
                              int& notTransformationType);

  private:
    [[maybe_unused]] int32_t m_unused = 0;
};
