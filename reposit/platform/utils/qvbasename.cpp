/*
 * Keeps the index just past the latest separator: "a/b\c.txt" starts at 4 and gives "c.txt".
 */
#include "reposit/platform/utils/qvbasename.h"

QvUString Portable_baseName(const QvUString& path) {
    const QvUChar* text = path.c_str();
    size_t start = 0;
    const size_t length = path.length();
    for (size_t i = 0; i < length; ++i)
        if (text[i] == u'/' || text[i] == u'\\') start = i + 1;
    return QvUString(text + start, length - start);
}
