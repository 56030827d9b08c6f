#pragma once
// The log function the host installs: a level, the repository's message context (passed on, never
// read), a catalogue message number, and the message's arguments. Texts are passed as
// const QvUChar*, numbers as int or unsigned, in the order the catalogue text expects them.

#include "runtime/neblog.h"

class RepMessageContext;

extern "C" {
typedef void (*QvLogFuncPtr)(NEBLogMessageLevel level, const RepMessageContext* context, unsigned msgNo, ...);
}
