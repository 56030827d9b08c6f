#pragma once
// Archive field kinds the SAP classes share beyond the plain ones of the field table.

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/platform/serial/qvfields.h"

namespace sapfields {

// An owned list written only when not empty; what is read is appended, so that nothing already
// read (and perhaps referred to) is freed by a repeated field.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> appendList(short tag) {
    return {tag, &dimdetail::OwnedListOps<M>::ops, qvIfNotEmpty};
}

}  // namespace sapfields
