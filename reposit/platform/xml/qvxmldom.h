#pragma once
// The document model: a lean element tree held in an arena owned by its TXMLDOMModel.
//
// Every node is an element (node type 8); an element's character data is its value, not a
// separate node. The root element has no parent. Attributes are kept in the order they were
// first set; setting one again replaces its value in place. Names and values are 16-bit text.
// Nodes are never freed one by one: destroyDOM or the model's destructor frees the whole tree,
// and every TXMLDOMNode pointer into it becomes invalid.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlbase.h"
#include "reposit/platform/xml/qvxmlelement.h"

class TXMLDOMModel;
class TXMLErrorHandler;
class TXMLEntityHandler;
struct TXMLDOMStore;

class TXMLDOMNode {
  public:
    enum eXMLNodeType { eXMLNodeUnknown = 0, eXMLElementNode = 8 };

    eXMLNodeType getNodeType() const { return eXMLElementNode; }
    const QvUChar* getName() const { return m_name; }
    // Null when the element has no value; an empty text when it has an empty one.
    const QvUChar* getValue() const { return m_value; }
    // Lengths in code units, kept with the texts (0 for what is not there).
    size_t getNameLength() const { return storedLength(m_name); }
    size_t getValueLength() const { return m_value ? storedLength(m_value) : 0; }
    size_t getAttributeNameLength(unsigned i) const { return i < m_attrCount ? storedLength(m_attrs[i].name) : 0; }
    size_t getAttributeValueLength(unsigned i) const {
        return i < m_attrCount ? storedLength(m_attrs[i].value) : 0;
    }
    void setValue(const QvUChar* value);
    void setValue(const QvUString& value) { setValue(value.c_str()); }

    TXMLDOMNode* getParent() const { return m_parent; }
    TXMLDOMNode* getFirstChild() const { return m_firstChild; }
    TXMLDOMNode* getNextSibling() const { return m_next; }
    TXMLDOMNode* getPreviousSibling() const;
    TXMLDOMNode* getLastChild() const { return m_firstChild ? m_firstChild->m_prev : nullptr; }

    // Appends to out, in document order, the children of the given type and, when name is not
    // null, of exactly that name; returns how many were appended.
    unsigned getChildren(std::vector<TXMLDOMNode*>& out, eXMLNodeType type, const QvUChar* name) const;

    // Sets an attribute: a new name goes after the others, a known one keeps its place.
    // 0, or -1 for a null or empty name.
    [[nodiscard]] int setAttribute(const QvUChar* name, const QvUChar* value);
    int setAttribute(const QvUString& name, const QvUString& value) {
        return setAttribute(name.c_str(), value.c_str());
    }
    // The value of the attribute of exactly that name, or null.
    const QvUChar* getAttribute(const QvUChar* name) const;
    unsigned getAttributeCount() const { return m_attrCount; }
    // Name and value of the i-th attribute in order; null past the end.
    const QvUChar* getAttributeName(unsigned i) const { return i < m_attrCount ? m_attrs[i].name : nullptr; }
    const QvUChar* getAttributeValue(unsigned i) const {
        return i < m_attrCount ? m_attrs[i].value : nullptr;
    }

    // Moves this node (with its subtree) to be a child of newParent, placed before the child
    // "before" (at the end when before is null). Refused with -1 (nothing changes) when
    // newParent is null or belongs to another document, when before is not a child of
    // newParent, when this node is the root, or when newParent lies in this node's subtree.
    [[nodiscard]] int move(TXMLDOMNode* newParent, TXMLDOMNode* before);

    // Nodes are equal when they are the same node.
    bool operator==(const TXMLDOMNode& other) const { return this == &other; }
    bool operator!=(const TXMLDOMNode& other) const { return this != &other; }

    TXMLDOMNode(const TXMLDOMNode&) = delete;
    TXMLDOMNode& operator=(const TXMLDOMNode&) = delete;

  private:
    friend class TXMLDOMModel;
    friend struct TXMLDOMStore;
    struct Attr {
        const QvUChar* name;  // interned in the document
        QvUChar* value;
    };
    TXMLDOMNode() = default;
    // Every text of the document has its length in the four bytes before it.
    static size_t storedLength(const QvUChar* text) {
        uint32_t n;
        std::memcpy(&n, reinterpret_cast<const char*>(text) - sizeof n, sizeof n);
        return n;
    }
    void unlink();
    void growAttributes();
    void linkBefore(TXMLDOMNode* parent, TXMLDOMNode* before);

    TXMLDOMStore* m_store = nullptr;
    TXMLDOMNode* m_parent = nullptr;
    TXMLDOMNode* m_firstChild = nullptr;
    TXMLDOMNode* m_next = nullptr;
    // The previous sibling; for a first child, the last child of the parent (so appending
    // needs no separate last-child field).
    TXMLDOMNode* m_prev = nullptr;
    const QvUChar* m_name = nullptr;
    QvUChar* m_value = nullptr;
    Attr* m_attrs = nullptr;
    uint32_t m_attrCount = 0;
    uint32_t m_attrCapacity = 0;
};

class TXMLDOMModel {
  public:
    explicit TXMLDOMModel(int usage = TXMLBaseEnums::eDOMDocument);
    virtual ~TXMLDOMModel();
    // A document is not copied: nodes belong to exactly one model.
    TXMLDOMModel(const TXMLDOMModel&) = delete;
    TXMLDOMModel& operator=(const TXMLDOMModel&) = delete;

    int getDOMUsage() const { return m_usage; }

    // Drops any tree and starts an empty document; 0.
    int createNewDOMTree();
    // Drops the tree and frees its memory.
    void destroyDOM();

    // Creates the root element; null when the document has a root already or the name is null
    // or empty.
    TXMLDOMNode* createXMLRootNode(const QvUChar* name);
    TXMLDOMNode* getXMLRootNode() const;

    // Creates a child of parent named and valued as element, placed before the child "before"
    // (at the end when before is null). With copyAttributes non-zero the element's attributes
    // are set on the new node too. Null when parent is null or of another document, before is
    // not a child of parent, or the element has no name.
    TXMLDOMNode* createXMLChildNode(TXMLDOMNode* parent, const TXMLElementLite& element, TXMLDOMNode* before,
                                    int copyAttributes);

    // A new element view of the node (name, value, attributes in order); the caller deletes it.
    // Null for a null node.
    TXMLElementLite* getXMLElement(const TXMLDOMNode* node) const;

    // Reading a document: the tree is built by a SAX pass over the file, validated as asked,
    // with external entities supplied only by the entity handler and problems reported to the
    // error handler. Both handlers are borrowed. On success the new tree replaces the old one
    // and the result is 0; on any parse or validation error the result is -1 and the previous
    // tree is kept. Character data of an element becomes its value; white space between child
    // elements is dropped; comments and processing instructions are not kept.
    void doValidation(TXMLBaseEnums::eValidationType type = TXMLBaseEnums::eValAuto) { m_validation = type; }
    TXMLBaseEnums::eValidationType getValidationType() const { return m_validation; }
    void setErrorHandler(TXMLErrorHandler* handler) { m_errorHandler = handler; }
    TXMLErrorHandler* getErrorHandler() const { return m_errorHandler; }
    void setEntityHandler(TXMLEntityHandler* handler) { m_entityHandler = handler; }
    TXMLEntityHandler* getEntityHandler() const { return m_entityHandler; }
    [[nodiscard]] int createDOMTree(const QvUString& fileName);
    // The byte bound of the documents read (TXMLSAXModel::setMaxDocumentBytes); 0: none.
    void setMaxDocumentBytes(unsigned long long bytes) { m_maxDocumentBytes = bytes; }
    unsigned long long getMaxDocumentBytes() const { return m_maxDocumentBytes; }

    // Number of nodes of the current tree.
    size_t getNodeCount() const;

  private:
    int m_usage;
    TXMLBaseEnums::eValidationType m_validation = TXMLBaseEnums::eValNever;
    TXMLErrorHandler* m_errorHandler = nullptr;
    TXMLEntityHandler* m_entityHandler = nullptr;
    unsigned long long m_maxDocumentBytes = 0;
    std::unique_ptr<TXMLDOMStore> m_store;
};
