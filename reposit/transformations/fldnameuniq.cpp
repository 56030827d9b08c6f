#include "reposit/transformations/fldnameuniq.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"

int makeFieldNameUnique(TTableField* field, const RWTValOrderedVector<TTableField*>* fields, unsigned start) {
    if (!QVASSERT(field != nullptr)) return 0;
    if (fields == nullptr) return field->makeFieldNameUnique(nullptr, 0);
    RWTValOrderedVector<TTableField*> rest;
    for (size_t i = static_cast<size_t>(start) + 1; i < fields->entries(); ++i) rest.append((*fields)[i]);
    return field->makeFieldNameUnique(&rest, 0);
}
