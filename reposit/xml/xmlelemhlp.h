#pragma once
// The few steps every element reader and writer repeats: a catalogue message with its
// arguments, an import failure, a new child element by vocabulary id, an attribute's name.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmliewrp.h"

class TImportContext;

namespace xmlhlp {

// The catalogue text of number with the arguments (16-bit texts and numbers as the text's
// conversions say); the arguments never act as the format.
QvUString msgText(int number, ...);
// Reports text as an import error and marks the import failed.
void failImport(TImportContext* context, const QvUString& text);
// Adds the element of that vocabulary id under parent and hands it to newNode when one is given.
TXMLNode addElement(TXMLNode& parent, int elementId, TXMLNode* newNode);
// The vocabulary's name of an attribute id; empty for an unknown id.
QvUString attrName(int attributeId);

}  // namespace xmlhlp
