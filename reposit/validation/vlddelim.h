#pragma once
// Delimiter texts of flat files name control characters by escape codes.

#include "reposit/platform/i18n/qvustring.h"

// Resolves the escape codes of a delimiter text: a backslash followed by three digits stands
// for the character whose code is the third digit plus eight times the second (1 to 32); a
// backslash at the very end stands for itself. False, with out emptied, on any other code.
bool decodeEscapedDelimiters(const QvUString& text, QvUString& out);
