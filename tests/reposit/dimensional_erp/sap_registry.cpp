#include "tests/reposit/dimensional_erp/sap_registry.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "reposit/platform/utils/qvdbtypes.h"

namespace sap_test {

namespace {

constexpr unsigned kSapType = 11;

struct Rows {
    std::vector<NDatabaseTypes> types;
    std::vector<NDataTypes_t> dataTypes;
};

// The library's rows with our datatypes as the SAP type's block; kept for the process, as
// installed rows must outlive every registry built from them.
const Rows& sapRows() {
    static const Rows rows = [] {
        Rows out;
        const auto library = qvGetDBTypeTables();
        out.types.assign(library->dbTypes, library->dbTypes + library->dbTypeCount);
        // Our ids assume the library's base id of the SAP type.
        if (out.types.size() <= kSapType || out.types[kSapType].baseId != 2100) std::abort();
        const NDataTypes_t ours[] = {
            {kChar, 1, 0, 0, 0, "CHAR", 1},
            {kNumc, 1, 0, 0, 0, "NUMC", 1},
            {kDec, 3, 0, 0, 0, "DEC", 2},
            {kHiddenRaw, -2, 0, 0, 0x80, "RAW", 1},
        };
        bool placed = false;
        for (size_t i = 0; i < library->dataTypeCount && library->dataTypes[i].id != 0; ++i) {
            const NDataTypes_t& row = library->dataTypes[i];
            if (row.id > 2100 && row.id < 2200) continue;
            if (!placed && row.id >= 2200) {
                out.dataTypes.insert(out.dataTypes.end(), std::begin(ours), std::end(ours));
                placed = true;
            }
            out.dataTypes.push_back(row);
        }
        if (!placed) out.dataTypes.insert(out.dataTypes.end(), std::begin(ours), std::end(ours));
        out.dataTypes.push_back(NDataTypes_t{0, 0, 0, 0, 0, nullptr, 0});
        return out;
    }();
    return rows;
}

}  // namespace

std::unique_ptr<NRTS> makeSapRegistry() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        const Rows& rows = sapRows();
        qvInstallDBTypeTables(rows.types.data(), rows.types.size(), rows.dataTypes.data(),
                              rows.dataTypes.size());
    });
    return std::make_unique<NRTS>();
}

}  // namespace sap_test
