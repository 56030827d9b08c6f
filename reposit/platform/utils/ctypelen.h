#pragma once
// Row-buffer layout of C datatypes: where a value of a C datatype starts after a running offset,
// how many bytes it takes, and how long a value of a transformation datatype code is. Built on
// the C type table, so that record layouts and row buffers agree on every size and alignment.

#include <cstdint>

// Not a value type: the alignment a whole record is padded to, the widest of the table's.
constexpr unsigned CTYPE_RECORD_ALIGN = 1005;

// offset rounded up to the alignment of the C datatype; an unknown code aligns to 1.
unsigned CRTSGetAlignedFieldOffset(unsigned cType, unsigned offset);
// The bytes a value of the C datatype takes for a field of that length (the precision for the
// kinds sized by it); 0 for an unknown code.
unsigned CRTSGetCDatatypeLength(unsigned cType, unsigned length);
// The length of a value of a datatype code: the record codes 9001 (alphanumeric), 9002 (numeric
// text) and 9004 (double-byte) take their precision, others the size of their C datatype.
unsigned CRTSGetDatatypeLength(int dataType, int precision, int scale);
