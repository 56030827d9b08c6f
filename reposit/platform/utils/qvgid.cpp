/*
 * Makes random id texts and lets a caller swap the maker. QvCreateNewGID calls whatever the atomic
 * pointer holds; it starts as realGID and is never null, so no call needs a check.
 */
#include "reposit/platform/utils/qvgid.h"

#include <atomic>
#include <cstdio>
#include <random>

namespace {

[[nodiscard]] int realGID(QvUString& out) {
    out = QvUString();
    uint32_t words[4];
    try {
        std::random_device device;
        for (uint32_t& w : words) w = device();
    } catch (...) {
        return -1;
    }
    // Version 4 and variant bits, so the text reads as an ordinary random id.
    words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u;
    words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u;
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X", words[0], words[1] >> 16,
                  words[1] & 0xFFFFu, words[2] >> 16, words[2] & 0xFFFFu, words[3]);
    out = QvUString(text);
    return 0;
}

std::atomic<QvGIDFunction> s_gid{&realGID};

}  // namespace

int QvCreateNewGID(QvUString& out) {
    return s_gid.load()(out);
}

QvGIDFunction qvSetGIDFunction(QvGIDFunction function) {
    QvGIDFunction previous = s_gid.exchange(function ? function : &realGID);
    // The real function is reported as null, so handing the result back to qvSetGIDFunction
    // restores the earlier state.
    return previous == &realGID ? nullptr : previous;
}
