#pragma once
// The log function the host installs: a level, the repository's message context (passed on, never
// read), a catalogue message number, and the message's arguments in the order the catalogue text
// expects them: 16-bit texts as const QvUChar* (%s), 8-bit texts such as class names as
// const char* (%S), numbers as int or unsigned.

#include "reposit/platform/runtime/neblog.h"

class RepMessageContext;

extern "C" {
typedef void (*QvLogFuncPtr)(NEBLogMessageLevel level, const RepMessageContext* context, unsigned msgNo, ...);
}
