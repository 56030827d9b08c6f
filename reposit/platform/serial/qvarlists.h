#pragma once
// Lists of owned objects in an archive: one array under a tag, each element written as an
// object of its own, read back claimed as the kind the list holds.

#include "reposit/platform/serial/qvarchive.h"

template <class List>
void qvWriteArray(QvArchive& ar, short tag, const List& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const auto* element : list) ar.writeArrayElement(element);
    ar.writeArrayEnd(handle);
}

// Each element read is claimed as a T, else the read fails; add takes over each one. The archive
// never reports more elements than its bytes can hold.
template <class T, class Add>
void qvReadOwnedArray(QvArchive& ar, Add add) {
    const unsigned int n = ar.readArrayCount();
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (T* element = ar.readOwnedObject<T>(T::staticRuntimeClass())) add(element);
}
