#pragma once
// Reading and releasing helpers shared by the server records: lists that a read appends to,
// sized by what actually arrives, and the hand-back of objects that the agent cache lends out.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/qvarchive.h"

namespace repmsg {

// A count read from a peer sizes a new list only up to this; beyond it the list grows as
// elements actually arrive, so a forged count reserves nothing.
constexpr size_t kMaxReadCapacity = 64;

inline size_t readCapacity(unsigned int count) {
    return std::min<size_t>(count, kMaxReadCapacity);
}

// Fails the read of ar from inside a field: whatever is left of the value or array being read is
// passed over, then one value more than there is is asked for.
inline void failRead(QvArchive& ar) {
    while (!ar.isFailed())
        if (ar.skipField() != 0) break;
}

// The owned elements of the array field just announced, appended to list (made when there is
// none). kind: the class every element must be (or derive from); another class fails the read.
template <class E>
void appendOwned(QvArchive& ar, std::unique_ptr<RWTPtrOrderedVector<E>>& list, const TRuntimeClass* kind) {
    const unsigned int n = ar.readArrayCount();
    if (!list) list = std::make_unique<RWTPtrOrderedVector<E>>(readCapacity(n));
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (E* e = ar.readOwnedObject<E>(kind)) list->append(e);
}

// The numbers of the array field just announced, appended to list (made when there is none).
template <class E>
void appendNumbers(QvArchive& ar, std::unique_ptr<RWTValOrderedVector<E>>& list) {
    const unsigned int n = ar.readArrayCount();
    if (!list) list = std::make_unique<RWTValOrderedVector<E>>(readCapacity(n));
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        if constexpr (std::is_signed_v<E>)
            list->append(static_cast<E>(ar.readInt()));
        else
            list->append(static_cast<E>(ar.readUInt()));
    }
}

// The list as one array field under tag; nothing when there is no list.
template <class E>
void writeObjects(QvArchive& ar, short tag, const RWTPtrOrderedVector<E>* list) {
    if (!list) return;
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list->entries()));
    for (const E* e : *list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

template <class E>
void writeNumbers(QvArchive& ar, short tag, const RWTValOrderedVector<E>* list) {
    if (!list) return;
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list->entries()));
    for (E e : *list) {
        if constexpr (std::is_signed_v<E>)
            ar.writeArrayInt(static_cast<int>(e));
        else
            ar.writeArrayUInt(static_cast<unsigned int>(e));
    }
    ar.writeArrayEnd(handle);
}

// Deletes every element of the list, then the list.
template <class E>
void destroyList(std::unique_ptr<RWTPtrOrderedVector<E>>& list) {
    if (list) list->clearAndDestroy();
    list.reset();
}

// When the repository cache is on and the agent cache holds object, gives one use of it back to
// that cache and returns 1 (the object is the cache's, never deleted here); otherwise 0 and the
// caller decides. A cached object without its cache key is reported and still not deleted.
[[nodiscard]] int releaseToAgentCache(TObject* object);

}  // namespace repmsg
