/*
 * Fills and searches attribute lists by linear scan in insertion order; names stay unique through
 * setAttribute, while both addAttribute methods append unchecked.
 */
#include "reposit/platform/xml/qvxmlelement.h"

TXMLElementLite::TXMLElementLite(int attributeCapacity) {
    // A negative hint cast to size_t would become a huge reservation.
    if (attributeCapacity > 0) m_attributes.reserve(static_cast<size_t>(attributeCapacity));
}

void TXMLElementLite::setAttribute(const QvUString& name, const QvUString& value) {
    for (TXMLAttributeLite* a : m_attributes) {
        if (a->getName() == name) {
            // With a, b present, setting a keeps the order a, b; setting c gives a, b, c.
            a->setValue(value);
            return;
        }
    }
    TXMLAttributeLite& a = m_attributes.append();
    a.setName(name);
    a.setValue(value);
}

void TXMLElementLite::addAttribute(const QvUString& name, const QvUString& value) {
    // A repeated name stays hidden behind the earlier one, since lookups stop at the first match.
    TXMLAttributeLite& a = m_attributes.append();
    a.setName(name);
    a.setValue(value);
}

// The result points into the element's own record, so a later setAttribute of that name changes
// the text seen through it.
const QvUString* TXMLElementLite::getAttributeValue(const QvUString& name) const {
    for (const TXMLAttributeLite* a : m_attributes)
        if (a->getName() == name) return &a->getValue();
    return nullptr;
}

void TXMLElement::addAttribute(const QvUString& name, const QvUString& value) {
    TXMLAttribute& a = m_attributes.append();
    a.setName(name);
    a.setValue(value);
}
