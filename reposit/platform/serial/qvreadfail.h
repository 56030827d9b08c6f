#pragma once
// Reading an owned object that may come only once; failing a read from inside a field
// (qvFailRead) is in qvfields.h, whose reference lists need it too.

#include <type_traits>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

// Reads an owned object of class T into slot (a raw or unique pointer), which must still be empty:
// a second block in the bytes fails the read rather than freeing the first, which what was read
// since may already point into. A null leaves the slot empty, as if the field were absent.
template <class T, class Slot>
void qvReadOwnedOnce(QvArchive& ar, Slot& slot) {
    if (slot) {
        qvFailRead(ar);
        return;
    }
    T* object = ar.template readOwnedObject<T>(qvfields_detail::classOf<T>());
    if constexpr (std::is_pointer_v<Slot>)
        slot = object;
    else
        slot.reset(object);
}
