#include "reposit/repository/reppasswd.h"

#include "reposit/platform/utils/qvencrypt.h"

namespace {
constexpr size_t kMaxStoredLength = 79;

int keepIfFits(int rc, QvUString& out) {
    if (rc != 0 || out.length() >= kMaxStoredLength) out.clear();
    return 0;
}
}  // namespace

int encryptPassword(const QvUChar* text, QvUString& out) { return keepIfFits(encryptString(text, out), out); }

int decryptPassword(const QvUChar* text, QvUString& out) { return keepIfFits(decryptString(text, out), out); }
