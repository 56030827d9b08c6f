/*
 * Computes offsets and lengths for row buffers from the C type table. Offsets go through
 * alignmentOf, which turns a type code into a divisor; lengths are passed on to CRTSGetCTypeLength
 * after the arguments are adjusted.
 */
#include "reposit/platform/utils/ctypelen.h"

#include "reposit/platform/utils/ctypetab.h"

namespace {

unsigned widestAlignment() {
    unsigned widest = 1;
    for (unsigned code = CTYPE_CHAR; code <= CTYPE_BINARY; ++code)
        if (const QvCTypeInfo* info = CRTSGetCTypeInfo(code); info != nullptr && info->alignment > widest)
            widest = info->alignment;
    return widest;
}

unsigned alignmentOf(unsigned cType) {
    if (cType == CTYPE_RECORD_ALIGN) {
        // Worked out on the first request only, since the table is constant.
        static const unsigned s_widest = widestAlignment();
        return s_widest;
    }
    const QvCTypeInfo* info = CRTSGetCTypeInfo(cType);
    // Never 0, because the result is used as a divisor.
    return info != nullptr && info->alignment > 0 ? info->alignment : 1;
}

}  // namespace

unsigned CRTSGetAlignedFieldOffset(unsigned cType, unsigned offset) {
    const unsigned alignment = alignmentOf(cType);
    const unsigned rest = offset % alignment;
    // Offset 13 with alignment 8 leaves 5, so 3 is added to give 16; offset 16 stays.
    return rest == 0 ? offset : offset + (alignment - rest);
}

unsigned CRTSGetCDatatypeLength(unsigned cType, unsigned length) {
    // The table's lengths take a signed precision; a longer field is capped rather than wrapped.
    const int precision = length > 0x7fffffffu ? 0x7fffffff : static_cast<int>(length);
    return CRTSGetCTypeLength(cType, precision);
}

unsigned CRTSGetDatatypeLength(int dataType, int precision, int scale) {
    const unsigned p = precision > 0 ? static_cast<unsigned>(precision) : 0;
    switch (dataType) {
        case 9001:
        case 9002:
        case 9004:
            return p;
        default:
            break;
    }
    // The last argument is 0, so decimal and numeric are measured as a double whatever their
    // precision.
    const unsigned cType = CRTSGetCDatatype(dataType, 0, precision, scale, 0);
    return cType == CTYPE_UNKNOWN ? p : CRTSGetCTypeLength(cType, precision);
}
