#pragma once
// Target definitions: the tables into which sessions write. Only what the dependency records read
// is here so far.

#include <cstdint>

#include "reposit/source_target/tsrctarg.h"

class TRepTarget : public TRepTable {
  public:
    // Table types.
    enum : uint32_t { TABLE_NONE = 0, TABLE_DIMENSION = 1, TABLE_FACT = 2 };

    TRepTarget() = default;
    TRepTarget(const TRepTarget&) = default;
    TRepTarget& operator=(const TRepTarget&) = default;
    ~TRepTarget() override = default;

    uint32_t getObjectType() const override { return 2; }

    // Read directly by the dependency records: a dimension or fact table belongs to a cube or a
    // dimension.
    uint32_t m_tableType = TABLE_NONE;
};
