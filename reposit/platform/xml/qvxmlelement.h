#pragma once
// Element and attribute records: the lite forms describe an element of a document tree (the
// element to add, or the element view the model gives of a node); TXMLElement and
// TXMLAttribute are what the SAX parser hands to its handlers.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlbase.h"

class TXMLAttributeLite {
  public:
    TXMLAttributeLite() = default;
    TXMLAttributeLite(const QvUString& name, const QvUString& value) : m_name(name), m_value(value) {}
    virtual ~TXMLAttributeLite() = default;
    TXMLAttributeLite(const TXMLAttributeLite&) = default;
    TXMLAttributeLite& operator=(const TXMLAttributeLite&) = default;

    const QvUString& getName() const { return m_name; }
    const QvUString& getValue() const { return m_value; }
    void setName(const QvUString& name) { m_name = name; }
    void setValue(const QvUString& value) { m_value = value; }
    void setName(const QvUChar* name, size_t len) { m_name.str().assign(name, len); }
    void setValue(const QvUChar* value, size_t len) { m_value.str().assign(value, len); }

  private:
    QvUString m_name;
    QvUString m_value;
};

// One attribute of a parsed element: its qualified name and its value after normalisation
// (defaults from the DTD included).
class TXMLAttribute : public TXMLAttributeLite {
  public:
    using TXMLAttributeLite::TXMLAttributeLite;
};

using TXMLAttributeLiteList = TXMLPtrList<TXMLAttributeLite>;
using TXMLAttributeList = TXMLPtrList<TXMLAttribute>;

// Name, optional value and attributes (in the order they were set) of a tree element.
class TXMLElementLite {
  public:
    // attributeCapacity is a hint for the number of attributes to expect.
    explicit TXMLElementLite(int attributeCapacity = 0);
    virtual ~TXMLElementLite() = default;
    TXMLElementLite(const TXMLElementLite&) = default;
    TXMLElementLite& operator=(const TXMLElementLite&) = default;

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }

    // The value is either absent or a text, possibly empty.
    int hasValue() const { return m_hasValue; }
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) {
        m_value = value;
        m_hasValue = 1;
    }
    void clearValue() {
        m_value.clear();
        m_hasValue = 0;
    }

    // Setting a name that is already there replaces its value in place.
    void setAttribute(const QvUString& name, const QvUString& value);
    // Appends an attribute without looking for one of the same name (the caller knows it is new).
    void addAttribute(const QvUString& name, const QvUString& value);
    // The value of the attribute of exactly that name, or null.
    const QvUString* getAttributeValue(const QvUString& name) const;
    unsigned getAttributeCount() const { return static_cast<unsigned>(m_attributes.entries()); }
    const TXMLAttributeLite* getAttribute(unsigned i) const { return m_attributes[i]; }
    const TXMLAttributeLiteList& getXMLAttributes() const { return m_attributes; }

  private:
    QvUString m_name;
    QvUString m_value;
    int m_hasValue = 0;
    TXMLAttributeLiteList m_attributes;
};

// An element as the SAX parser reports it: qualified name and attributes in document order.
// The parser reuses the record of each nesting level, so a handler keeps what it needs of it
// (the record stays valid from its start to its end event).
class TXMLElement {
  public:
    TXMLElement() = default;
    explicit TXMLElement(const QvUString& name) : m_name(name) {}
    virtual ~TXMLElement() = default;
    TXMLElement(const TXMLElement&) = default;
    TXMLElement& operator=(const TXMLElement&) = default;

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    void setName(const QvUChar* name, size_t len) { m_name.str().assign(name, len); }

    const TXMLAttributeList& getXMLAttributes() const { return m_attributes; }
    unsigned getAttributeCount() const { return static_cast<unsigned>(m_attributes.entries()); }
    const TXMLAttribute* getAttribute(unsigned i) const { return m_attributes[i]; }

    // Building an element (the parser, and tests that feed elements to a consumer).
    void addAttribute(const QvUString& name, const QvUString& value);
    TXMLAttribute& appendAttribute() { return m_attributes.append(); }
    void clearAttributes() { m_attributes.clear(); }

  private:
    QvUString m_name;
    TXMLAttributeList m_attributes;
};

// The open elements around an element, outermost first, not counting the element itself.
class TXMLElementPath {
  public:
    size_t entries() const { return m_elements.size(); }
    size_t length() const { return m_elements.size(); }
    int isEmpty() const { return m_elements.empty() ? 1 : 0; }
    // Null for a position past the end.
    const TXMLElement* operator[](size_t i) const { return i < m_elements.size() ? m_elements[i] : nullptr; }
    const TXMLElement* last() const { return m_elements.empty() ? nullptr : m_elements.back(); }
    auto begin() const { return m_elements.begin(); }
    auto end() const { return m_elements.end(); }

    void push(const TXMLElement* element) { m_elements.push_back(element); }
    void pop() {
        if (!m_elements.empty()) m_elements.pop_back();
    }
    void clear() { m_elements.clear(); }

  private:
    std::vector<const TXMLElement*> m_elements;
};
