#pragma once
// The element and attribute vocabulary shared by every XML document the library reads or
// writes. Ids are persisted in code and documents alike and never change.

#include "reposit/platform/i18n/qvustring.h"

// Element ids 0-164; an unknown element name looks up as this id.
constexpr int kXmlElementCount = 165;
constexpr int kXmlUnknownElement = 165;
// Attribute ids 0-516; an unknown attribute name looks up as this id.
constexpr int kXmlAttributeCount = 517;
constexpr int kXmlUnknownAttribute = 517;

// Exact, case-sensitive look-ups of a name; 517 / 165 when the name is not in the vocabulary.
int getAttributeIdByName(const QvUString& name);
int getElementIdByName(const QvUString& name);

// The shared name of an id, owned by the vocabulary (never deleted by callers) and stable until
// freeTagTables. An id without a name reports an assertion and gives an empty text.
QvUString* getAttributeName(int id);
QvUString* getElementName(int id);

// The dictionaries' hash: h = h * 65599 + unit over the 16-bit units, wrapping at 32 bits.
unsigned hashTagName(const QvUString& name);

// Frees every table; runs at unload. A later look-up builds them again.
void freeTagTables();
