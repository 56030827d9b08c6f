#pragma once
// A document that expands one large internal entity many times where its document type admits no
// text: the entity of entitySize characters, a second one naming it perRef times, and that one
// named outerRefs times in the content of the element `inside`. With the defaults it is about
// 93 KB and expands the large entity 99,000 times (8.9 G characters), none of which reaches a
// handler.

#include <string>

// Counted whole, the shape is refused with the entity-text cap's message after a few dozen
// expansions; uncounted, every reader ran it to the end for over a minute and took it as valid.

inline std::string nestedEntityDocument(const std::string& root, const std::string& systemId,
                                        const std::string& open, const std::string& close,
                                        size_t entitySize = 90000, size_t perRef = 1000,
                                        size_t outerRefs = 99) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root;
    if (!systemId.empty()) doc += " SYSTEM \"" + systemId + "\"";
    doc += " [<!ENTITY e0 '" + std::string(entitySize, 'x') + "'><!ENTITY e1 '";
    for (size_t i = 0; i < perRef; ++i) doc += "&e0;";
    doc += "'>]>\n" + open;
    for (size_t i = 0; i < outerRefs; ++i) doc += "&e1;";
    return doc + close;
}

// A document whose internal subset gives `element` an attribute default of defaultSize characters,
// then names that element, empty, `elements` times inside open and close. With the defaults it is
// about 190 KB and delivers the default 10,000 times (1 G characters) without any entity.
inline std::string attributeDefaultDocument(const std::string& root, const std::string& systemId,
                                            const std::string& element, const std::string& open,
                                            const std::string& close, size_t defaultSize = 100000,
                                            size_t elements = 10000) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root;
    if (!systemId.empty()) doc += " SYSTEM \"" + systemId + "\"";
    doc += " [<!ATTLIST " + element + " A CDATA \"" + std::string(defaultSize, 'x') + "\">]>\n" + open;
    for (size_t i = 0; i < elements; ++i) doc += "<" + element + "/>";
    return doc + close;
}

// A document whose internal subset declares a parameter entity of entitySize spaces and names it
// refs times, then holds body. With the defaults it is about 260 KB and has the parser scan 4 G
// characters before the root element, none of which reaches a handler.
inline std::string parameterEntityDocument(const std::string& root, const std::string& systemId,
                                           const std::string& body, size_t entitySize = 100000,
                                           size_t refs = 40000) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root;
    if (!systemId.empty()) doc += " SYSTEM \"" + systemId + "\"";
    doc += " [<!ENTITY % c '" + std::string(entitySize, ' ') + "'>\n";
    for (size_t i = 0; i < refs; ++i) doc += "%c;";
    return doc + "\n]>\n" + body;
}
