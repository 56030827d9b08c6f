#pragma once
// Checks shared by the readers of elements that the import context reads itself.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TImportContext;
class TXmlImpAttribute;

// Strips blanks at both ends of text (in place); 1 when what remains is a decimal number of 32
// bits with at most a leading "+". Otherwise 0 and, with a context, a warning: message 32174
// (text, name, detail, number) when a detail text is given, else 32173 (name, text).
int isValidUnsignedText(TImportContext* context, QvUString& text, const QvUString& name,
                        const QvUChar* detail, int number);
// The attribute read as an unsigned decimal number; an empty text reads as 0. A text that is no
// whole number, or does not fit, is reported as a warning (32173 with the attribute's name) and
// answers kept: it is refused, never wrapped.
uint32_t readUnsignedAttribute(TImportContext* context, const TXmlImpAttribute& attribute, uint32_t kept);
