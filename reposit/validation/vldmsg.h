#pragma once
// How the mapping checks write a catalogue message: the text of its number, its arguments put in
// through the format, and nothing at all without a stream.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"

namespace vldmsg {

// The message's text with its arguments (16-bit texts).
template <class... Args>
QvUString text(int number, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        return qvGetMsg(number);
    else
        return QvUString::format(qvGetMsg(number).c_str(), QvUString(args).c_str()...);
}

// One record of the log: it ends its line, so that the next record does not run into it.
template <class... Args>
void write(zostream* log, int number, const Args&... args) {
    if (log != nullptr) *log << text(number, args...) << endl;
}

// Written and followed by a line end (which flushes).
template <class... Args>
void writeLine(zostream* log, int number, const Args&... args) {
    if (log != nullptr) *log << text(number, args...) << endl;
}

}  // namespace vldmsg
