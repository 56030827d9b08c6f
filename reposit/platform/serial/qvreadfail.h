#pragma once
// Failing a read from inside a field, for readers that meet bytes they must refuse (a second
// owner, a repeated block) after the field's header was taken.

#include "reposit/platform/serial/qvarchive.h"

// What is left of the field is passed over, then one value more than there is is asked for, so
// the archive ends failed whatever stood behind.
inline void qvFailRead(QvArchive& ar) {
    while (!ar.isFailed())
        if (ar.skipField() != 0) break;
    if (!ar.isFailed()) ar.readUInt();
}
