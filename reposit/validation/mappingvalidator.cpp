#include "reposit/validation/mappingvalidator.h"

#include <algorithm>
#include <iterator>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

constexpr uint32_t kFirstTransformationType = 1001;
constexpr uint32_t kLastTransformationType = 1020;
constexpr uint32_t kNullType = 1020;

// Widget types of the tables on either side of a link.
constexpr uint32_t kMappingvalidatorSource = 1;
constexpr uint32_t kErpQualifier = 45;
// The qualifiers that read a source's rows as they are: source qualifier, normalizer, XML, SDK and
// MQ source qualifiers.
constexpr uint32_t kExactQualifiers[] = {3, 14, 55, 84, 56};
// The database type whose sources an ERP qualifier reads into string ports whatever their type.
constexpr uint32_t kErpAnyTypeDbType = 11;
constexpr uint32_t kErpAnyTypePorts[] = {1003, 1014};

bool isTransformationType(uint32_t type) {
    return type >= kFirstTransformationType && type <= kLastTransformationType;
}

template <size_t N>
bool isOneOf(uint32_t value, const uint32_t (&set)[N]) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

// Reads the two C data types; 0 with notTransformationType set when either is out of range.
[[nodiscard]] int readTypes(const TTableField* fromPort, const TTableField* toPort, uint32_t& from,
                            uint32_t& to, int& notTransformationType) {
    notTransformationType = 0;
    if (!QVASSERT(fromPort != nullptr && toPort != nullptr)) return 0;
    from = fromPort->m_cDataType;
    to = toPort->m_cDataType;
    if (!isTransformationType(from) || !isTransformationType(to)) {
        notTransformationType = 1;
        return 0;
    }
    return 1;
}

int isConvertible(uint32_t from, uint32_t to) {
    return QvConverterFactory::isConvertible(static_cast<int>(from), static_cast<int>(to)) ? 1 : 0;
}

}  // namespace

int TMappingValidator::checkDataTypes(const TTableField* fromPort, const TTableField* toPort,
                                      int& exactMatchError, int& notTransformationType) {
    exactMatchError = 0;
    uint32_t from = 0, to = 0;
    if (!readTypes(fromPort, toPort, from, to, notTransformationType)) return 0;
    const TRepTable* fromTable = fromPort->getParentTable();
    const TRepTable* toTable = toPort->getParentTable();
    // The qualifier rules concern a source feeding a qualifier; a port outside any table is held to
    // the converter alone.
    if (fromTable != nullptr && toTable != nullptr && fromTable->getObjectType() == kMappingvalidatorSource) {
        const uint32_t toKind = toTable->getObjectType();
        const bool exact = isOneOf(toKind, kExactQualifiers) ||
                           (toKind == kErpQualifier && fromTable->getDbType() == kErpAnyTypeDbType &&
                            !isOneOf(to, kErpAnyTypePorts));
        if (exact && from != to) {
            exactMatchError = 1;
            return 0;
        }
    }
    return isConvertible(from, to);
}

int TMappingValidator::checkDataTypes(const TTableField* fromPort, const TTableField* toPort,
                                      int& notTransformationType) {
    uint32_t from = 0, to = 0;
    if (!readTypes(fromPort, toPort, from, to, notTransformationType)) return 0;
    if (from == kNullType || to == kNullType) return 1;
    return isConvertible(from, to);
}
