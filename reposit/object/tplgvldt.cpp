#include "reposit/object/tplgvldt.h"

#include <unicode/uchar.h>

#include <array>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imphlp.h"

namespace {

enum : int {
    MSG_NAME_EMPTY = 58013,
    MSG_NAME_TOO_LONG = 58014,
    MSG_NAME_BAD_FIRST = 58015,
    MSG_NAME_BAD_CHAR = 58016,
    MSG_NAME_RESERVED = 58018,
    MSG_NAME_NOT_ASCII = 58150,
};

constexpr size_t kMaxNameLength = 79;

// The part every set shares (29 characters).
constexpr QvUChar kCommonInvalid[] = u".+=~`!%^&*()[]{}'\";:?,<>\\|\t\r\n";
constexpr QvUChar kFirstInvalid[] = u"@";

constexpr std::array<const QvUChar*, 14> kReservedWords = {
    u"AND",       u"OR",        u"NOT",       u"PROC_RESULT", u"SPOUTPUT", u"NULL",    u"TRUE",
    u"FALSE",     u"DD_INSERT", u"DD_UPDATE", u"DD_DELETE",   u"DD_REJECT", u"SYSDATE", u"SESSSTARTTIME",
};

void writeMsg(zostream* stream, const QvUString& text) {
    if (stream != nullptr) *stream << text << endl;
}

QvUString charText(QvUChar c) {
    return QvUString(1, c);
}

bool isAsciiDigit(QvUChar c) {
    return c >= u'0' && c <= u'9';
}

uint32_t partValue(const QvUString& text, size_t from, size_t to) {
    uint64_t n = 0;
    for (size_t i = from; i < to && i < text.length(); ++i) {
        if (!isAsciiDigit(text[i])) break;
        n = n * 10 + static_cast<uint64_t>(text[i] - u'0');
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;  // saturate rather than wrap
    }
    return static_cast<uint32_t>(n);
}

}  // namespace

void TPluginValidator::getInvalidChars(QvUString& out, int charSet) {
    out = kCommonInvalid;
    switch (charSet) {
        case 1:
            out += u' ';
            break;
        case 2:
            for (QvUChar c : {u'.', u':', u'\\'}) out.remove(out.find(c), 1);
            break;
        case 3:
        case 4:
            break;
        default:
            out += u'-';
            break;
    }
}

void TPluginValidator::getFirstInvalidChars(QvUString& out) {
    out = kFirstInvalid;
}

int TPluginValidator::isCharIllegal(QvUChar c, int charSet) {
    QvUString set;
    getInvalidChars(set, charSet);
    return set.find(c) != QvUString::npos ? 1 : 0;
}

int TPluginValidator::isFirstCharIllegal(QvUChar c) {
    return u_isdigit(c) || QvUString(kFirstInvalid).find(c) != QvUString::npos ? 1 : 0;
}

int TPluginValidator::isReservedWord(const QvUString& name) {
    for (const QvUChar* word : kReservedWords)
        if (name.equalsIgnoreCase(word)) return 1;
    return 0;
}

int TPluginValidator::checkName(const QvUString& name, zostream* stream, int charSet) {
    if (m_charSet < 0) m_charSet = charSet;
    if (name.isEmpty()) {
        writeMsg(stream, qvGetMsg(MSG_NAME_EMPTY));
        return 0;
    }
    if (name.length() > kMaxNameLength) {
        writeMsg(stream, qvGetMsg(MSG_NAME_TOO_LONG));
        return 0;
    }
    if (isFirstCharIllegal(name[0])) {
        writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_BAD_FIRST).c_str(), charText(name[0]).c_str(),
                                           name.c_str()));
        return 0;
    }
    QvUString invalid;
    getInvalidChars(invalid, m_charSet);
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name[i];
        if (c > 0x7F) {
            writeMsg(stream,
                     QvUString::format(qvGetMsg(MSG_NAME_NOT_ASCII).c_str(), charText(c).c_str(), name.c_str()));
            return 0;
        }
        if (invalid.find(c) != QvUString::npos) {
            writeMsg(stream,
                     QvUString::format(qvGetMsg(MSG_NAME_BAD_CHAR).c_str(), charText(c).c_str(), name.c_str()));
            return 0;
        }
    }
    if (isReservedWord(name)) {
        writeMsg(stream, QvUString::format(qvGetMsg(MSG_NAME_RESERVED).c_str(), name.c_str()));
        return 0;
    }
    return 1;
}

int TPluginValidator::isValidUInt(const QvUChar* text) {
    if (text == nullptr) return 0;
    if (*text == u'\0') return 1;
    return TXMLImpHelper::isValidUInt(QvUString(text));
}

int TPluginValidator::isValidInteger(const QvUChar* text) {
    if (text == nullptr) return 0;
    for (size_t i = 0; text[i] != u'\0'; ++i) {
        if (i == 0 && text[i] == u'-') continue;
        if (!isAsciiDigit(text[i])) return 0;
    }
    return 1;
}

int TPluginValidator::checkVersionFormat(const QvUChar* text) {
    if (text == nullptr) return 0;
    int stops = 0;
    QvUChar prev = u'\0';
    size_t i = 0;
    for (; text[i] != u'\0'; ++i) {
        const QvUChar c = text[i];
        if (c == u'.') {
            if (!isAsciiDigit(prev)) return 0;  // leading stop or two in a row
            ++stops;
        } else if (!isAsciiDigit(c)) {
            return 0;
        }
        prev = c;
    }
    return stops == 2 && isAsciiDigit(prev) ? 1 : 0;
}

void TPluginValidator::parseVersion(const QvUString& text, uint32_t& major, uint32_t& minor, uint32_t& patch) {
    const size_t first = text.find(u'.');
    const size_t second = first == QvUString::npos ? QvUString::npos : text.find(u'.', first + 1);
    major = partValue(text, 0, first == QvUString::npos ? text.length() : first);
    minor = first == QvUString::npos ? 0 : partValue(text, first + 1, second == QvUString::npos ? text.length() : second);
    patch = second == QvUString::npos ? 0 : partValue(text, second + 1, text.length());
}

int TPluginValidator::compareVersion(const QvUString& a, const QvUString& b) {
    if (!QVASSERT(!a.isEmpty() && !b.isEmpty())) return 0;
    uint32_t va[3];
    uint32_t vb[3];
    parseVersion(a, va[0], va[1], va[2]);
    parseVersion(b, vb[0], vb[1], vb[2]);
    for (int i = 0; i < 3; ++i)
        if (va[i] != vb[i]) return va[i] > vb[i] ? 1 : -1;
    return 0;
}
