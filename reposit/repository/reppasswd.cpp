#include "reposit/repository/reppasswd.h"

#include "reposit/platform/utils/qvencrypt.h"

namespace {
constexpr size_t kMaxClearLength = 79;  // exclusive
}  // namespace

int encryptPassword(const QvUChar* text, QvUString& out) {
    out.clear();
    if (qvUStrlen(text) >= kMaxClearLength) return -1;
    return encryptString(text, out) == 0 ? 0 : -1;
}

void wipeSecret(QvUString& text) {
    std::u16string& chars = text.str();
    // Growing to the capacity reallocates nothing and makes the spare room part of the text.
    chars.resize(chars.capacity());
    volatile char16_t* p = chars.data();
    for (size_t i = 0; i < chars.size(); ++i) p[i] = u'\0';
    chars.clear();
}

int decryptPassword(const QvUChar* text, QvUString& out) {
    out.clear();
    if (qvUStrlen(text) == 0) return 0;
    if (decryptString(text, out) != 0 || out.length() >= kMaxClearLength) {
        out.clear();
        return -1;
    }
    return 0;
}
