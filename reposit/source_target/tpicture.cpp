#include "reposit/source_target/tpicture.h"

#include <cstddef>

#include "reposit/platform/assert/qvassert.h"

namespace {

// Largest count or digit total a picture may give: the table model's highest precision.
constexpr int64_t kMaxCount = 104857600;

// Storage sizes by digit count: each row holds up to `digits` digits in `bytes` bytes.
struct SizeRow {
    int digits;
    int bytes;
};
constexpr SizeRow kCompIbm[] = {{4, 2}, {9, 4}, {18, 8}};
constexpr SizeRow kCompPlain[] = {{2, 1}, {4, 2}, {7, 3}, {9, 4}, {12, 5}, {14, 6}, {16, 7}, {18, 8}};
constexpr SizeRow kCompX[] = {{3, 1}, {5, 2}, {8, 3}, {10, 4}, {13, 5}, {15, 6}, {17, 7}, {20, 8}};
constexpr SizeRow kComp6[] = {{2, 1}, {4, 2}, {6, 3}, {8, 4}, {10, 5}, {12, 6}, {14, 7}, {16, 8}, {18, 9}};

template <size_t N>
const SizeRow* sizeFor(const SizeRow (&rows)[N], int64_t digits) {
    for (const SizeRow& row : rows)
        if (digits <= row.digits) return &row;
    return nullptr;
}

// A count is written in parentheses from 3 on; 2 repeats the letter, 1 is the letter alone.
void putCount(QvUString& out, QvUChar letter, int count) {
    if (count <= 0) return;
    if (count <= 2) {
        for (int i = 0; i < count; ++i) out += letter;
        return;
    }
    out += letter;
    out += QvUString::format(u"(%d)", count);
}

class Reader {
  public:
    explicit Reader(const QvUString& text) : m_text(text.toUpper()) {}
    QvUChar peek(size_t ahead = 0) const { return m_text[m_pos + ahead]; }
    void next() { ++m_pos; }
    // A count in parentheses at the current position: false when it is not well formed.
    bool count(int64_t& n) {
        if (peek() != u'(') return false;
        size_t p = m_pos + 1;
        n = 0;
        size_t digits = 0;
        while (m_text[p] >= u'0' && m_text[p] <= u'9') {
            n = n * 10 + (m_text[p] - u'0');
            if (n > kMaxCount) return false;
            ++p;
            ++digits;
        }
        if (digits == 0 || m_text[p] != u')') return false;
        m_pos = p + 1;
        return true;
    }

  private:
    QvUString m_text;
    size_t m_pos = 0;
};

struct Malformed {};

// Counts a run of 9s (with counts and comma insertions); cancels the floating insertion.
int64_t nines(Reader& r, QvUChar& insertion) {
    int64_t digits = 0;
    int run = 0;  // single 9s just read
    for (;;) {
        const QvUChar c = r.peek();
        if (c == u'9') {
            insertion = 0;
            if (r.peek(1) == u'(') {
                if (run >= 1) throw Malformed{};
                r.next();
                int64_t n = 0;
                if (!r.count(n)) throw Malformed{};
                digits += n;
                run = 0;
            } else {
                r.next();
                ++digits;
                ++run;
            }
        } else if (c == u',') {
            r.next();
            run = 0;
        } else {
            return digits;
        }
        if (digits > kMaxCount) throw Malformed{};
    }
}

int storageFor(uint32_t usageCode, int ibmComp, int64_t digits, uint32_t signs, int64_t& integerDigits) {
    const SizeRow* row = nullptr;
    switch (usageCode) {
        case USAGE_COMP:
        case USAGE_COMP5:
            row = ibmComp ? sizeFor(kCompIbm, digits) : sizeFor(kCompPlain, digits);
            return row ? row->bytes : 0;
        case USAGE_COMP1:
            return 4;
        case USAGE_COMP2:
            return 8;
        case USAGE_COMP3:
            return digits <= 31 ? static_cast<int>(digits / 2 + 1) : 0;
        case USAGE_COMPX:
            row = sizeFor(kCompX, digits);
            if (row == nullptr) return 0;
            // The binary field holds as many digits as its bytes can.
            integerDigits += row->digits - digits;
            return row->bytes;
        case USAGE_DISPLAY:
            return static_cast<int>(digits + ((signs & USAGE_SEPARATE_SIGN) ? 1 : 0) +
                                    ((signs & USAGE_REAL_DECIMAL) ? 1 : 0));
        case USAGE_COMP6:
            row = sizeFor(kComp6, digits);
            return row ? row->bytes : 0;
        default:
            return 0;
    }
}

}  // namespace

void picRecreate(uint32_t usage, int dataType, int precision, int scale, QvUString& out) {
    out.clear();
    switch (dataType) {
        case PIC_ALPHANUMERIC:
            putCount(out, u'X', precision);
            return;
        case PIC_NUMERIC: {
            const bool isSigned = usage & USAGE_SIGNED, separate = usage & USAGE_SEPARATE_SIGN,
                       trailing = usage & USAGE_TRAILING_SIGN;
            if (isSigned && !separate) out += u'S';
            if (isSigned && separate && !trailing) out += u'+';
            if (precision != scale) putCount(out, u'9', precision - scale);
            if (scale != 0) {
                out += (usage & USAGE_REAL_DECIMAL) ? u'.' : u'V';
                putCount(out, u'9', scale);
            }
            if (isSigned && trailing && separate) out += u'+';
            return;
        }
        case PIC_DOUBLE_BYTE:
            if (precision % 2 != 0) out += u'X';
            putCount(out, u'N', precision / 2);
            return;
        default:
            qvassert(__FILE__, __LINE__);
            return;
    }
}

int picExtract(const QvUString& picture, uint32_t usage, int ibmComp, uint32_t extra, QvPictureValues& values) {
    Reader r(picture);
    const uint32_t usageCode = usage & USAGE_MASK;
    uint32_t signs = (extra | usage) & USAGE_SIGN_BITS;
    int dataType = PIC_ALPHANUMERIC;
    int64_t integerDigits = 0, decimalDigits = 0, signPositions = 0, pointPositions = 0, storage = 0;
    try {
        const QvUChar first = r.peek();
        if (first == u'X' || first == u'N' || first == u'G' || first == u'B') {
            const bool wide = first != u'X';
            if (wide) dataType = PIC_DOUBLE_BYTE;
            r.next();
            int64_t n = 0;
            if (r.peek() == u'(') {
                if (!r.count(n)) throw Malformed{};
                storage = wide ? 2 * n : n;
            } else {
                storage = wide ? 2 : 1;
                bool lastWide = wide;
                for (;;) {
                    const QvUChar c = r.peek();
                    if (c == u'(') {
                        if (!r.count(n)) throw Malformed{};
                        if (n > 0) storage += lastWide ? 2 * n - 2 : n - 1;
                    } else if (c == u'N' || c == u'G' || c == u'B') {
                        storage += 2;
                        dataType = PIC_DOUBLE_BYTE;
                        lastWide = true;
                        r.next();
                    } else if (c == u'X') {
                        storage += 1;
                        lastWide = false;
                        r.next();
                    } else {
                        break;
                    }
                    if (storage > 2 * kMaxCount) throw Malformed{};
                }
            }
        } else {
            if (first == u'S') {
                signs |= USAGE_SIGNED;
                signPositions = 1;
                r.next();
            } else if (first == u'+' || first == u'-') {
                signs = (signs | USAGE_SIGNED | USAGE_SEPARATE_SIGN) & ~uint32_t(USAGE_TRAILING_SIGN);
                signPositions = 1;
                r.next();
            } else {
                signs = (signs & ~uint32_t(USAGE_SIGNED | USAGE_SEPARATE_SIGN)) | USAGE_TRAILING_SIGN;
            }
            QvUChar insertion = 0;
            while (r.peek() == u'+' || r.peek() == u'-' || r.peek() == u'Z') {
                insertion = r.peek();
                ++integerDigits;
                r.next();
            }
            integerDigits += nines(r, insertion);
            if (r.peek() == u'V') {
                ++pointPositions;
                r.next();
            } else if (r.peek() == u'.') {
                ++pointPositions;
                signs |= USAGE_REAL_DECIMAL;
                r.next();
            }
            if (insertion != 0) {
                while (r.peek() == insertion) {
                    ++decimalDigits;
                    r.next();
                }
            } else {
                decimalDigits += nines(r, insertion);
            }
            if (r.peek() == u'+' || r.peek() == u'-') {
                ++signPositions;
                signs |= USAGE_SIGNED | USAGE_TRAILING_SIGN | USAGE_SEPARATE_SIGN;
                r.next();
            }
            if (integerDigits + decimalDigits > kMaxCount) throw Malformed{};
            storage = storageFor(usageCode, ibmComp, integerDigits + decimalDigits, signs, integerDigits);
        }
    } catch (const Malformed&) {
        return -1;
    }

    values.usage = usageCode | signs;
    const int64_t digits = integerDigits + decimalDigits;
    const bool keepPrecision = usageCode == USAGE_SPECIAL && values.precision != 0;
    if (digits > 0) {
        values.dataType = PIC_NUMERIC;
        if (keepPrecision) {
            values.length = static_cast<uint32_t>(values.precision);
        } else {
            values.precision = static_cast<int>(digits);
            values.scale = static_cast<int>(decimalDigits);
            values.length = static_cast<uint32_t>(digits + signPositions + pointPositions);
        }
    } else {
        values.dataType = dataType;
        if (keepPrecision) {
            values.length = static_cast<uint32_t>(values.precision);
        } else {
            values.precision = static_cast<int>(storage);
            values.scale = 0;
            values.length = static_cast<uint32_t>(storage);
        }
    }
    return static_cast<int>(storage);
}
