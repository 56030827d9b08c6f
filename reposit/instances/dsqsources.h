#pragma once
// What the two qualifiers that keep a list of source instances (the relational source qualifier
// and the ERP source qualifier) share about that list.

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TSourceInstance;

namespace dsqsources {

// Bit of the copy flags under which two lists are compared by identity.
constexpr int kCompareByIdentity = 2;

// 1 when each list has a counterpart for every instance of the other: the same object under
// kCompareByIdentity, else an instance of the same name (ignoring case) and widget type.
int sameSourceInstances(const RWTValOrderedVector<TSourceInstance*>& a, const RWTValOrderedVector<TSourceInstance*>& b,
                        int copyFlags);

// Two parts of a query joined by separator, each in parentheses, so that an OR inside either part
// cannot bind across the join: "(first)" separator "(second)". An empty part adds nothing and the
// other stays as written.
QvUString joinQueryParts(const QvUString& first, const QvUString& separator, const QvUString& second);

}  // namespace dsqsources
