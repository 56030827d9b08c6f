// Display formats of flat-file columns: how a numeric or date/time value is laid out in a
// fixed-width or delimited record, kept as the column's picture text.

#include <climits>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/source_target/tfield.h"

namespace {

// A C type missing from this list is not numeric to isCTypeNumeric, so getFieldWidth and
// getFieldPrecision ignore its picture and fall back to m_precision.
constexpr uint32_t kNumericCTypes[] = {1001, 1002, 1004, 1005, 1008, 1009, 1010, 1011, 1012, 1013};
constexpr uint32_t kDateTimeCType = 1007;

// The one date format whose width counts as its rendered length rather than its text's bytes.
constexpr const char* kStandardDateFormat = "mm/dd/yyyy hh24:mi:ss";
constexpr const QvUChar* kStandardDateFormatU = u"mm/dd/yyyy hh24:mi:ss";
// Length of a rendered value such as 01/31/2000 23:59:59. The format text itself has 21
// characters, because "hh24" yields only two digits.
constexpr unsigned kStandardDateWidth = 19;
// Both parsers index up to text[5] straight after checking this minimum, so lowering it would let
// them read past the end of a short text.
constexpr size_t kMinFormatLength = 6;
constexpr size_t kMaxNumericFormatLength = 254;

// A run of the text read as one number with C rules (base 0); -1 unless the whole run is a
// number from 0 to INT_MAX.
long long wholeNumber(const QvUString& text, size_t from, size_t to) {
    if (to <= from) return -1;
    const QvUString run = text.subString(from, to - from);
    QvUChar* end = nullptr;
    const long value = qvUStrtol(run.c_str(), &end, 0);
    // Stopping before the end of the run means stray characters, as in "12x", so the whole run is
    // refused instead of being read as 12.
    if (end != run.c_str() + run.length()) return -1;
    if (value < 0 || value > INT_MAX) return -1;
    return value;
}

const QvLocale* orGlobal(const QvLocale* locale) {
    return locale != nullptr ? locale : QvLocale::getGlobalLocale();
}

}  // namespace

// Accepts three shapes, told apart by where the "(" stands: NNN(A 12.10), NNNN(A 12.10).NN and
// N,NNN(A 12.10).NN. The last gives thousands ',', decimal '.', width 12, precision 10 and 2 pad
// bytes. Results go into locals first and reach the output arguments only after the final check,
// so a return of -1 leaves the caller's values untouched.
int TTableField::ConvertNumericDisplayFormatToAttrs(const QvUString& format, int& hasSeparators,
                                                    unsigned short& thousandsSep, unsigned short& decimalSep,
                                                    int& adjustable, unsigned& width, unsigned& precision,
                                                    unsigned& padBytes) {
    QvUString text(format);
    text.strip();
    // Empty text is a valid format: adjustable, without separators, and with every size zero.
    if (text.isEmpty()) {
        hasSeparators = 0;
        thousandsSep = decimalSep = 0;
        adjustable = 1;
        width = precision = padBytes = 0;
        return 0;
    }
    if (text.length() < kMinFormatLength) return -1;
    // The text comes from a document or a host: one longer than any format is refused like any
    // other bad format.
    if (text.length() > kMaxNumericFormatLength) return -1;
    size_t form;
    if (text[3] == u'(')
        form = 1;
    else if (text[4] == u'(')
        form = 2;
    else if (text[5] == u'(')
        form = 3;
    else
        return -1;
    size_t i = 0;
    // These defaults stand for whatever the shape leaves out: NNN(...) still reports '.' as its
    // decimal separator although hasSeparators is 0, and NNNN(...) reports a thousands separator
    // of 0.
    unsigned short thousands = 0, decimal = u'.';
    if (form != 1) {
        if (text[i++] != u'N') return -1;
        // Whatever character stands here is taken as the separator, with no list of permitted
        // ones.
        if (form == 3) thousands = text[i++];
    }
    for (int k = 0; k < 3; ++k)
        if (text[i++] != u'N') return -1;
    ++i;  // the "("
    int isAdjustable;
    if (text[i] == u'A')
        isAdjustable = 1;
    else if (text[i] == u'F')
        isAdjustable = 0;
    else
        return -1;
    if (text[++i] != u' ') return -1;
    const size_t wStart = ++i;
    // The search starts at the width, not at the start of the text, so a '.' used as thousands
    // separator, as in N.NNN(A 12.10),NN, is not mistaken for the one between width and precision.
    const size_t dot = text.find(u'.', wStart);
    if (dot == QvUString::npos) return -1;
    const long long w = wholeNumber(text, wStart, dot);
    const size_t close = text.find(u')', dot + 1);
    if (close == QvUString::npos) return -1;
    const long long p = wholeNumber(text, dot + 1, close);
    if (w < 0 || p < 0) return -1;
    i = close + 1;
    if (form != 1) {
        if (i >= text.length()) return -1;
        decimal = text[i++];
        if (text[i++] != u'N' || text[i++] != u'N') return -1;
    }
    // Anything left after the recognised shape makes the whole text invalid.
    if (i != text.length()) return -1;
    // Pad bytes are what the width holds beyond the precision: a smaller width is no format.
    if (isAdjustable && p > w) return -1;
    hasSeparators = form != 1 ? 1 : 0;
    thousandsSep = thousands;
    decimalSep = decimal;
    adjustable = isAdjustable;
    width = static_cast<unsigned>(w);
    precision = static_cast<unsigned>(p);
    // Fixed formats carry no padding of their own, whatever their width and precision.
    padBytes = isAdjustable ? static_cast<unsigned>(w - p) : 0;
    return 0;
}

// Reverse of the parser above. For an adjustable column the width argument is ignored and rebuilt
// as precision plus pad bytes: 10 and 2 give NNN(A 12.10). A fixed column uses the width as passed
// and ignores the pad bytes.
int TTableField::ConvertNumericAttrsToDisplayFormat(int hasSeparators, unsigned short thousandsSep,
                                                    unsigned short decimalSep, int adjustable, unsigned width,
                                                    unsigned precision, unsigned padBytes,
                                                    QvUString& format) {
    // The plain adjustable case is stored as empty text, which drops the precision: parsing it
    // back yields 0 for both width and precision.
    if (adjustable && !hasSeparators && padBytes == 0) {
        format.clear();
        return 0;
    }
    const QvUChar kind = adjustable ? u'A' : u'F';
    const int n = static_cast<int>(adjustable ? precision + padBytes : width);
    const int p = static_cast<int>(precision);
    if (!hasSeparators) {
        format = QvUString::format(u"NNN(%c %d.%d)", kind, n, p);
        return 0;
    }
    // A decimal separator is required once separators are on, while a missing thousands separator
    // merely selects the NNNN shape.
    if (decimalSep == 0) return -1;
    if (thousandsSep == 0)
        format = QvUString::format(u"NNNN(%c %d.%d)%cNN", kind, n, p, decimalSep);
    else
        format = QvUString::format(u"N%cNNN(%c %d.%d)%cNN", thousandsSep, kind, n, p, decimalSep);
    return 0;
}

// The layout goes by position: 'A' or 'F', a blank, three characters of width, a blank, then the
// date format from index 6. "A  12 YYYYMMDD" gives width 12 and, as the format takes 8 bytes, 4
// pad bytes. As in the numeric parser, the outputs are set only on success.
int TTableField::ConvertDateTimeDisplayFormatToAttrs(const QvUString& format, int& adjustable,
                                                     unsigned& width, unsigned& padBytes,
                                                     const QvLocale* locale, QvUString& dateFormat) {
    QvUString text(format);
    text.strip();
    // Empty text means a fixed column of 19 with the default date format.
    if (text.isEmpty()) {
        adjustable = 0;
        width = kStandardDateWidth;
        padBytes = 0;
        dateFormat = QvDate::GetDefaultDateFormat();
        return 0;
    }
    if (text.length() < kMinFormatLength) return -1;
    int isAdjustable;
    if (text[0] == u'A')
        isAdjustable = 1;
    else if (text[0] == u'F')
        isAdjustable = 0;
    else
        return -1;
    if (text[1] != u' ') return -1;
    const long long w = wholeNumber(text, 2, 5);
    if (w <= 0) return -1;
    if (text[5] != u' ') return -1;
    const QvUString date = text.subString(6, text.length() - 6);
    unsigned pad = 0;
    if (isAdjustable) {
        // Length is measured in bytes of the locale's encoding, not in characters. Lower-casing
        // lets the standard format match in whatever case it was typed: "A  25 MM/DD/YYYY
        // HH24:MI:SS" has 25 - 19 = 6 pad bytes, not 25 - 21 = 4.
        const std::string bytes = qvU2M(date.toLower(), orGlobal(locale));
        const unsigned used =
            bytes == kStandardDateFormat ? kStandardDateWidth : static_cast<unsigned>(bytes.size());
        // A width below the format's length yields no padding, where the numeric parser would
        // refuse the text. The test also keeps the unsigned subtraction from wrapping.
        pad = static_cast<unsigned>(w) >= used ? static_cast<unsigned>(w) - used : 0;
    }
    adjustable = isAdjustable;
    width = static_cast<unsigned>(w);
    padBytes = pad;
    dateFormat = date;
    return 0;
}

// Reverse of the date parser. Adjustable columns get their width from the format's length plus pad
// bytes, and fixed ones use the width passed in. The %3d keeps the date format at index 6, where
// the parser expects it.
int TTableField::ConvertDateTimeAttrsToDisplayFormat(int adjustable, unsigned width, unsigned padBytes,
                                                     const QvUString& dateFormat, const QvLocale* locale,
                                                     eDTFmtLevel level, QvUString& format) {
    if (adjustable && dateFormat.equalsIgnoreCase(QvUString(kStandardDateFormatU))) {
        // Only the default level with no padding may be shortened to empty text; otherwise the
        // standard format is spelled out, so 6 pad bytes give "A  25 mm/dd/yyyy hh24:mi:ss".
        if (level == eDTFmtLevelDefault && padBytes == 0)
            format.clear();
        else
            format = QvUString::format(u"A %3d %s", static_cast<int>(padBytes + kStandardDateWidth),
                                       kStandardDateFormatU);
        return 0;
    }
    const int n = adjustable ? static_cast<int>(qvU2M(dateFormat, orGlobal(locale)).size() + padBytes)
                             : static_cast<int>(width);
    format = QvUString::format(u"%c %3d %s", adjustable ? u'A' : u'F', n, dateFormat.c_str());
    return 0;
}

// ---- the column's own format ----

int TTableField::isCTypeNumeric() const {
    for (uint32_t t : kNumericCTypes)
        if (m_cDataType == t) return 1;
    return 0;
}

int TTableField::isCTypeDateTime() const {
    return m_cDataType == kDateTimeCType ? 1 : 0;
}

namespace {

// Scratch space that lets each getter parse the whole picture and pick one value. The getters must
// check the result of parse, since after a failure the members still hold zeros.
struct NumericParts {
    int hasSeparators = 0;
    unsigned short thousands = 0;
    unsigned short decimal = 0;
    int adjustable = 0;
    unsigned width = 0;
    unsigned precision = 0;
    unsigned pad = 0;
    [[nodiscard]] int parse(const QvUString& text) {
        return TTableField::ConvertNumericDisplayFormatToAttrs(text, hasSeparators, thousands, decimal,
                                                               adjustable, width, precision, pad);
    }
};

struct DateTimeParts {
    int adjustable = 0;
    unsigned width = 0;
    unsigned pad = 0;
    QvUString format;
    [[nodiscard]] int parse(const QvUString& text) {
        // The null locale makes the pad computation use the global one.
        return TTableField::ConvertDateTimeDisplayFormatToAttrs(text, adjustable, width, pad, nullptr,
                                                                format);
    }
};

}  // namespace

// Does not look at the column's C type. On a bad picture the error is returned and the argument
// keeps its old value, as in the other getters below.
int TTableField::getThousandsSeparator(unsigned short& separator) const {
    NumericParts parts;
    const int r = parts.parse(m_pictureText);
    if (r == 0) separator = parts.thousands;
    return r;
}

int TTableField::getDecimalSeparator(unsigned short& separator) const {
    NumericParts parts;
    const int r = parts.parse(m_pictureText);
    if (r == 0) separator = parts.decimal;
    return r;
}

int TTableField::isAdjustableWidth(int& adjustable) const {
    NumericParts parts;
    const int r = parts.parse(m_pictureText);
    if (r == 0) adjustable = parts.adjustable;
    return r;
}

int TTableField::getFieldWidth(unsigned& width) const {
    // Emptiness is tested before parsing because the parsers accept empty text with values of
    // their own, 0 or 19, which would hide the column's m_precision.
    if (!m_pictureText.isEmpty()) {
        if (isCTypeNumeric()) {
            NumericParts parts;
            const int r = parts.parse(m_pictureText);
            if (r == 0) width = parts.width;
            return r;
        }
        if (isCTypeDateTime()) {
            DateTimeParts parts;
            const int r = parts.parse(m_pictureText);
            if (r == 0) width = parts.width;
            return r;
        }
    }
    width = static_cast<unsigned>(m_precision);
    return 0;
}

// Date/time columns take the m_precision path even when they have a picture, since that layout has
// no precision part.
int TTableField::getFieldPrecision(unsigned& precision) const {
    if (!m_pictureText.isEmpty() && isCTypeNumeric()) {
        NumericParts parts;
        const int r = parts.parse(m_pictureText);
        if (r == 0) precision = parts.precision;
        return r;
    }
    precision = static_cast<unsigned>(m_precision);
    return 0;
}

int TTableField::getPadBytes(unsigned& padBytes) const {
    if (!m_pictureText.isEmpty()) {
        if (isCTypeNumeric()) {
            NumericParts parts;
            const int r = parts.parse(m_pictureText);
            if (r == 0) padBytes = parts.pad;
            return r;
        }
        if (isCTypeDateTime()) {
            DateTimeParts parts;
            const int r = parts.parse(m_pictureText);
            if (r == 0) padBytes = parts.pad;
            return r;
        }
    }
    padBytes = 0;
    return 0;
}

// An empty picture is not an error here: the parser answers with the default date format.
int TTableField::getDateTimeFormat(QvUString& dateFormat) const {
    DateTimeParts parts;
    const int r = parts.parse(m_pictureText);
    if (r == 0) dateFormat = parts.format;
    return r;
}
