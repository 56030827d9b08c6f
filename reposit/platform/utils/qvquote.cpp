/*
 * Puts database names into quoted form and takes them out again. addQuotesIfNeeded leaves a name
 * bare only when isPlainIdentifier accepts it and the caller does not insist on quotes;
 * stripQuotes reverses the doubling.
 */
#include "reposit/platform/utils/qvquote.h"

namespace {
bool isAsciiLetter(QvUChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool qvquoteIsAsciiDigit(QvUChar c) {
    return c >= u'0' && c <= u'9';
}
}  // namespace

bool isPlainIdentifier(const QvUString& name) {
    const size_t length = name.length();
    if (length == 0) return false;
    const QvUChar* text = name.c_str();
    if (!isAsciiLetter(text[0]) && text[0] != u'_') return false;
    for (size_t i = 1; i < length; ++i) {
        const QvUChar c = text[i];
        if (!isAsciiLetter(c) && !qvquoteIsAsciiDigit(c) && c != u'_' && c != u'$' && c != u'#') return false;
    }
    return true;
}

QvUString addQuotesIfNeeded(const QvUString& name, unsigned quoting) {
    if (quoting == QV_QUOTE_WHEN_NEEDED && isPlainIdentifier(name)) return name;
    QvUString quoted;
    quoted += u'"';
    const QvUChar* text = name.c_str();
    for (size_t i = 0, n = name.length(); i < n; ++i) {
        // Doubles an embedded quote: a"b becomes "a""b".
        if (text[i] == u'"') quoted += u'"';
        quoted += text[i];
    }
    quoted += u'"';
    return quoted;
}

QvUString stripQuotes(const QvUString& text) {
    const size_t length = text.length();
    const QvUChar* chars = text.c_str();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (length < 2 || chars[0] != u'"' || chars[length - 1] != u'"') return text;
    QvUString plain;
    // The bounds leave out the outer quotes; in "a""b" the first inner quote is copied and the
    // second skipped, giving a"b.
    for (size_t i = 1; i + 1 < length; ++i) {
        plain += chars[i];
        // A doubled quote inside stands for one.
        if (chars[i] == u'"' && i + 2 < length && chars[i + 1] == u'"') ++i;
    }
    return plain;
}
