#pragma once
// Whether a value may pass from one port to another by their data types: the checks that link
// validation and expression parsing share; and the key links between source fields that the
// mapping's key analysis collects.

#include <cstdint>

class TRepTable;
class TTableField;
class TSourceInstance;

class TMappingValidator {
  public:
    TMappingValidator() = default;
    TMappingValidator(const TMappingValidator&) = default;
    TMappingValidator& operator=(const TMappingValidator&) = default;
    ~TMappingValidator() = default;

    // 1 when a link may carry a value from fromPort to toPort, else 0; both flags are set to say
    // why: notTransformationType when either C data type lies outside the transformation types,
    // exactMatchError when a source feeds a source qualifier whose port type differs (an ERP
    // qualifier fed from database type 11 takes any type into a string or text port). The rest is
    // the converter's answer.
    static int checkDataTypes(const TTableField* fromPort, const TTableField* toPort, int& exactMatchError,
                              int& notTransformationType);
    // 1 when a value of fromPort's C data type may go where toPort's is expected, else 0.
    // notTransformationType is set to 1 when either type lies outside the transformation
    // types, else 0. NULL (1020) fits everything.
    static int checkDataTypes(const TTableField* fromPort, const TTableField* toPort,
                              int& notTransformationType);

  private:
    [[maybe_unused]] int32_t m_unused = 0;
};

// A foreign key of a source definition and the primary-key field it references. Nothing is owned.
class TLink {
  public:
    TLink() = default;
    TLink(const TLink&) = default;
    TLink& operator=(const TLink&) = default;

    // All four members the same.
    bool operator==(const TLink& other) const = default;

    TRepTable* m_pkTable = nullptr;
    TTableField* m_pkField = nullptr;
    TRepTable* m_fkTable = nullptr;
    TTableField* m_fkField = nullptr;
};

// The same link between two source instances of a mapping. Nothing is owned.
class TLinkInst {
  public:
    TLinkInst() = default;
    TLinkInst(const TLinkInst&) = default;
    TLinkInst& operator=(const TLinkInst&) = default;

    // All four members the same.
    bool operator==(const TLinkInst& other) const = default;

    TSourceInstance* m_pkInstance = nullptr;
    TTableField* m_pkField = nullptr;
    TSourceInstance* m_fkInstance = nullptr;
    TTableField* m_fkField = nullptr;
};
