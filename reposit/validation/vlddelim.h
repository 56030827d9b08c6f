#pragma once
// Delimiter texts of flat files name control characters by escape codes.

#include <cstddef>

#include "reposit/platform/i18n/qvustring.h"

// Resolves the escape codes of a delimiter text (see decodeEscape); every other character stands
// for itself. False, with out emptied, when an escape gives no code.
bool decodeEscapedDelimiters(const QvUString& text, QvUString& out);

// Decodes the escape whose backslash is at position and moves position past it: the three
// characters after the backslash, each read as one digit (anything else as 0), give the code
// eight times the second plus the third; the first carries no weight, as stored delimiters were
// written with it. Characters the text lacks read as 0 and position stops at the end. A backslash
// that ends the text stands for itself (92). A code outside 1 to 32 gives -1.
int decodeEscape(const QvUString& text, size_t& position);
