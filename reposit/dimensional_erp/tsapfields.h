#pragma once
// Archive field kinds the SAP classes share beyond the plain ones of the field table.

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

namespace sapfields {

// An owned list written only when not empty; what is read is appended, so that nothing already
// read (and perhaps referred to) is freed by a repeated field.
template <auto M>
struct AppendListOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) {
        qvfields_detail::writeObjectElements(ar, tag, obj.*M);
    }
    static void read(QvArchive& ar, T& obj) { qvfields_detail::readOwnedElements(ar, obj.*M); }
    static bool isEmpty(const T& obj) { return (obj.*M).isEmpty(); }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> appendList(short tag) {
    return {tag, &AppendListOps<M>::ops, qvIfNotEmpty};
}

}  // namespace sapfields
