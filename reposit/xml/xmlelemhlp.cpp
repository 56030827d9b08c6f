/*
 * Turns numeric ids into catalogue texts and vocabulary names, with an unknown vocabulary id
 * giving an empty name rather than a null dereference.
 */
#include "reposit/xml/xmlelemhlp.h"

#include <cstdarg>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlvocab.h"

namespace xmlhlp {

QvUString msgText(int number, ...) {
    // Held in a local so the characters vsprint reads outlive the call.
    const QvUString format = qvGetMsg(number);
    va_list args;
    va_start(args, number);
    QvUString text;
    text.vsprint(format.c_str(), args);
    va_end(args);
    return text;
}

void failImport(TImportContext* context, const QvUString& text) {
    context->reportError(text, 1);
    context->setError(1);
}

TXMLNode addElement(TXMLNode& parent, int elementId, TXMLNode* newNode) {
    const QvUString* name = getElementName(elementId);
    // An unknown id still adds a child, with an empty name; the null value skips setValue.
    TXMLNode node = parent.addChild(TElement(name != nullptr ? *name : QvUString(), nullptr));
    // After a failed addChild this overwrites newNode with an empty node.
    if (newNode != nullptr) *newNode = node;
    return node;
}

QvUString attrName(int attributeId) {
    const QvUString* name = getAttributeName(attributeId);
    return name != nullptr ? *name : QvUString();
}

}  // namespace xmlhlp
