#pragma once
// The renaming rule for a field or port whose name clashes within its table.

#include "reposit/platform/collections/rwtordvec.h"

class TTableField;

// Makes the field's name, then its non-empty business name, differ ignoring case from the other
// fields' by appending 1, 2, ... ("%s%d"), the base losing characters while a candidate would
// reach 80 characters. The other fields are those of fields after position start, or, without a
// list, the live fields of the field's table. 1 when a name changed, else 0.
int makeFieldNameUnique(TTableField* field, const RWTValOrderedVector<TTableField*>* fields, unsigned start);
