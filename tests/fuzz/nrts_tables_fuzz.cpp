// The database-type table file reader, and a registry built from whatever it accepts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// A few type rows of 31 KB each.
constexpr size_t kMaxInput = 262144;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const bool strict = [] {
        fuzzcommon::failOnAssertions();
        return true;
    }();
    (void)strict;
    std::shared_ptr<QvDBTypeTables> tables;
    std::string error;
    if (qvParseDBTypeTables(data, size, tables, error) != 0) return 0;
    qvInstallDBTypeTables(tables->dbTypes, tables->dbTypeCount, tables->dataTypes, tables->dataTypeCount);
    {
        NRTS registry;
        unsigned id = 0;
        (void)registry.getBestNativeType(1, 1, id, nullptr);  // any answer: the tables must only load
    }
    qvResetDBTypeTables();
    return 0;
}
