#pragma once
// Failing a read from inside a field, for readers that meet bytes they must refuse (a second
// owner, a repeated block) after the field's header was taken.

#include <type_traits>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

// What is left of the field is passed over, then one value more than there is is asked for, so
// the archive ends failed whatever stood behind.
inline void qvFailRead(QvArchive& ar) {
    while (!ar.isFailed())
        if (ar.skipField() != 0) break;
    if (!ar.isFailed()) ar.readUInt();
}

// Reads an owned object of class T into slot (a raw or unique pointer), which must still be empty:
// a second block in the bytes fails the read rather than freeing the first, which what was read
// since may already point into.
template <class T, class Slot>
void qvReadOwnedOnce(QvArchive& ar, Slot& slot) {
    if (slot) {
        qvFailRead(ar);
        return;
    }
    T* object = ar.template readOwnedObject<T>(qvfields_detail::classOf<T>());
    QVASSERT(object != nullptr);
    if constexpr (std::is_pointer_v<Slot>)
        slot = object;
    else
        slot.reset(object);
}
