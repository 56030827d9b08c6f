#pragma once
// Picture clauses of record fields: the canonical picture text for a field's datatype code,
// precision, scale and usage, and the reading of a picture back into those values and the
// field's storage length.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

// Datatype codes of record fields.
enum : int { PIC_ALPHANUMERIC = 9001, PIC_NUMERIC = 9002, PIC_DOUBLE_BYTE = 9004 };

// Usage codes (the bits 0x800f of a usage word) and the flags that share the word.
enum : uint32_t {
    USAGE_MASK = 0x800f,
    USAGE_COMP = 0x8001,
    USAGE_COMP1 = 0x8002,
    USAGE_COMP2 = 0x8003,
    USAGE_COMP3 = 0x8004,
    USAGE_COMP5 = 0x8005,
    USAGE_COMPX = 0x8006,
    USAGE_DISPLAY = 0x8007,
    USAGE_INDEX = 0x8008,
    USAGE_POINTER = 0x8009,
    USAGE_SPECIAL = 0x800a,
    USAGE_COMP6 = 0x800b,
    USAGE_SIGNED = 0x100,
    USAGE_TRAILING_SIGN = 0x200,
    USAGE_SEPARATE_SIGN = 0x400,
    USAGE_REAL_DECIMAL = 0x800,
    USAGE_SIGN_BITS = 0x3700,  // the sign flags and the two bits that pass through
};

// The values a picture describes; reading a picture updates them.
struct QvPictureValues {
    int dataType = 0;
    int precision = 0;
    int scale = 0;
    uint32_t usage = 0;
    uint32_t length = 0;
};

// The canonical picture of the values; an unknown datatype code is reported and gives an empty
// picture.
void picRecreate(uint32_t usage, int dataType, int precision, int scale, QvUString& out);
// Reads picture with the usage code of usage (its sign bits and extra start the sign flags) and
// updates values. The storage length for the usage, or -1 for a malformed picture, which leaves
// values untouched.
int picExtract(const QvUString& picture, uint32_t usage, int ibmComp, uint32_t extra, QvPictureValues& values);
