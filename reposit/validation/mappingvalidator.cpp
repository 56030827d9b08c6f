#include "reposit/validation/mappingvalidator.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/source_target/tfield.h"

namespace {

constexpr uint32_t kFirstTransformationType = 1001;
constexpr uint32_t kLastTransformationType = 1020;
constexpr uint32_t kNullType = 1020;

bool isTransformationType(uint32_t type) {
    return type >= kFirstTransformationType && type <= kLastTransformationType;
}

}  // namespace

int TMappingValidator::checkDataTypes(const TTableField* fromPort, const TTableField* toPort,
                                      int& notTransformationType) {
    notTransformationType = 0;
    if (!QVASSERT(fromPort != nullptr && toPort != nullptr)) return 0;
    const uint32_t from = fromPort->m_cDataType;
    const uint32_t to = toPort->m_cDataType;
    if (!isTransformationType(from) || !isTransformationType(to)) {
        notTransformationType = 1;
        return 0;
    }
    if (from == kNullType || to == kNullType) return 1;
    return QvConverterFactory::isConvertible(static_cast<int>(from), static_cast<int>(to)) ? 1 : 0;
}
