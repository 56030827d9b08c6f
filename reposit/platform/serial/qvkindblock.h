#pragma once
// The archive block a kind adds below its base class's, for class families whose kinds share one
// serialize and deserialize (transformations and transformation instances). A kind with members
// of its own names them in a public table s_kindFields, or writes and reads its block itself with
// writeKindBlock / readKindBlock (either may be given alone); a kind with neither writes its block
// empty, so that every class of the chain still has a block of its own.

#include <span>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

template <class K>
std::span<const QvField<K>> qvKindFields() {
    if constexpr (requires { K::s_kindFields; })
        return K::s_kindFields;
    else
        return {};
}

template <class K>
void qvWriteKindBlock(QvArchive& ar, const K& object) {
    if constexpr (requires { object.writeKindBlock(ar); })
        object.writeKindBlock(ar);
    else
        qvWriteBlock(ar, object, qvKindFields<K>());
}

template <class K>
void qvReadKindBlock(QvArchive& ar, K& object) {
    if constexpr (requires { object.readKindBlock(ar); })
        object.readKindBlock(ar);
    else
        qvReadBlock(ar, object, qvKindFields<K>());
}
