#pragma once
// Data types of expression values. A type is one code. The codes a parse hands out (1001-1014 and
// 1020) are the C data types that the rest of the library stores on ports; a metadata object not
// yet described holds XTYPE_UNSET.

enum EXTypeCode : int {
    XTYPE_UNSET = -1,
    XTYPE_SMALLINT = 1001,
    XTYPE_INTEGER = 1002,
    XTYPE_STRING = 1003,
    XTYPE_REAL = 1004,
    XTYPE_DOUBLE = 1005,
    XTYPE_BINARY = 1006,
    XTYPE_DATE = 1007,
    XTYPE_DECIMAL = 1008,       // first of the decimal family
    XTYPE_DECIMAL_LAST = 1013,  // last of the decimal family
    XTYPE_NSTRING = 1014,       // string of wide characters
    XTYPE_NULL = 1020,          // the type of NULL: fits every other type
};

class XType {
  public:
    XType() = default;
    explicit XType(int code) : m_code(code) {}

    int getCode() const { return m_code; }
    // 1 for a code the parser hands out (1001-1014, 1020).
    int isCDataType() const;
    // Integers and floating point; with withDecimal non-zero the decimal family too.
    int isNumeric(int withDecimal) const;
    int isInteger() const { return m_code == XTYPE_SMALLINT || m_code == XTYPE_INTEGER ? 1 : 0; }
    int isDecimal() const { return m_code >= XTYPE_DECIMAL && m_code <= XTYPE_DECIMAL_LAST ? 1 : 0; }
    int isNull() const { return m_code == XTYPE_NULL ? 1 : 0; }
    // 1003; with withWide non-zero 1014 too.
    int isString(int withWide) const;
    int isBinary() const { return m_code == XTYPE_BINARY ? 1 : 0; }
    int isDate() const { return m_code == XTYPE_DATE ? 1 : 0; }
    // The C data type of the value. With nullForOther non-zero a code that is not a C data type
    // (a type not described) answers 1020; with 0 the code comes back as it is.
    int toCDataType(int nullForOther) const;

    // Sets the calling thread's high-precision mode: on when both arguments are non-zero (a
    // workflow expression, isTransformation 0, never computes in high precision). Each thread
    // keeps its own mode; a new thread starts with it off.
    static void initIsHighPrecisionMode(int isTransformation, int highPrecision);
    static int isHighPrecisionMode();

    friend bool operator==(const XType& a, const XType& b) { return a.m_code == b.m_code; }

  private:
    int m_code = XTYPE_UNSET;
};

// A count or size that is never negative: a negative value is held as 0.
class XNonNegInt {
  public:
    XNonNegInt() = default;
    XNonNegInt(int value) : m_value(value < 0 ? 0 : value) {}  // NOLINT: read and written as int
    operator int() const { return m_value; }                   // NOLINT
    int getValue() const { return m_value; }

  private:
    int m_value = 0;
};

// A truth value held as 1 or 0.
class XBooleanInt {
  public:
    XBooleanInt() = default;
    XBooleanInt(int value) : m_value(value ? 1 : 0) {}  // NOLINT: read and written as int
    operator int() const { return m_value; }            // NOLINT

  private:
    int m_value = 0;
};
