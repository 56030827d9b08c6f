#pragma once
// Checks shared by the readers of elements that the import context reads itself.

#include "reposit/platform/i18n/qvustring.h"

class TImportContext;

// Strips blanks at both ends of text (in place); 1 when what remains is a decimal number of 32
// bits with at most a leading "+". Otherwise 0 and, with a context, a warning: message 32174
// (text, name, detail, number) when a detail text is given, else 32173 (name, text).
int isValidUnsignedText(TImportContext* context, QvUString& text, const QvUString& name,
                        const QvUChar* detail, int number);
