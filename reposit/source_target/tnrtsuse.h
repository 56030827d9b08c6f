#pragma once
// The questions the table model asks the database-type registry, in one place: the datatype of a
// column and the conversion of a native type between database types. Each answers as the
// registry does: 0 found, non-zero not found, and out values untouched on failure.

#include "reposit/platform/i18n/qvustring.h"

class NRTS;

// The visible native type of that name (ignoring case) in the database type, and its ODBC type.
[[nodiscard]] int tblGetNativeType(NRTS* registry, unsigned& nativeId, unsigned dbType, const QvUString& name,
                                   int* odbcType);
// The first native type of the database type that carries the ODBC type.
[[nodiscard]] int tblGetBestNativeType(NRTS* registry, int odbcType, unsigned dbType, unsigned& nativeId);
// 1 when the native type fixes its scale (flag 2) or precision (flag 4), with the value; else 0.
int tblGetFlagValue(NRTS* registry, unsigned dbType, unsigned nativeId, int flag, int& value);
// The equivalent native type in another database type.
[[nodiscard]] int tblConvertNativeType(NRTS* registry, unsigned nativeId, unsigned& converted,
                                       unsigned toDbType);
// The name of a visible native type.
[[nodiscard]] int tblGetNativeTypeName(NRTS* registry, unsigned nativeId, QvUString& name);
