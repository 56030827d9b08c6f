#pragma once
// Element trees that repository objects export themselves into, and the writer that turns such a
// tree into text. Exporters name elements and attributes by vocabulary id (xml/xmlvocab.h); the
// number and flag forms written here ("%u", "YES", "NO") are the ones every exporter shares.

#include <memory>
#include <string>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/platform/xml/qvxmlerror.h"

class TXMLGenerate;
class zostream;

// The description of an element about to be added under a node: a name and an optional value.
class TElement {
  public:
    TElement();
    // Sets the name and the value, also when the value is empty.
    TElement(const QvUString& name, const QvUString& value);
    // Sets the value only when the pointer is not null (exporters pass null).
    TElement(const QvUChar* name, const QvUChar* value);
    TElement(const QvUString& name, const QvUChar* value);
    virtual ~TElement();
    TElement(const TElement&) = default;
    TElement& operator=(const TElement&) = default;

    const TXMLElementLite& getElement() const { return m_element; }

  private:
    TXMLElementLite m_element;
};

// A handle to one node of a TXMLGenerate's tree: two borrowed pointers, copied freely. A handle
// must not be used once its document is gone. Misuse (an empty handle, a handle without
// document) is reported through qvassert and is otherwise a no-op.
class TXMLNode {
  public:
    TXMLNode() = default;
    // (nullptr, nullptr) is the empty handle.
    TXMLNode(TXMLDOMNode* node, TXMLGenerate* generator) : m_node(node), m_generator(generator) {}
    TXMLNode(const TXMLNode&) = default;
    TXMLNode& operator=(const TXMLNode&) = default;
    virtual ~TXMLNode();

    // Adds a child made from element, placed before `before` (at the end when it is null).
    TXMLNode addChild(const TElement& element, TXMLNode* before = nullptr);

    // Empty handles when there is no such node; the root has no parent.
    TXMLNode getFirstChild() const;
    TXMLNode getNextSibling() const;
    TXMLNode getParent() const;

    // Appends to out a handle per child of the given type (and of exactly that name when name is
    // not null), the last child first. Returns the number of children found.
    unsigned getChildren(RWTValOrderedVector<TXMLNode>& out, TXMLDOMNode::eXMLNodeType type,
                         const QvUChar* name) const;

    // A new view of the element (name, value, attributes in order); the caller deletes it.
    const TXMLElementLite* getElement() const;

    // Moves this node under first, before second (at the end when second is empty). Returns a
    // copy of this handle.
    TXMLNode move(TXMLNode first, TXMLNode second);

    // The integer argument has no effect; callers pass 1. Setting an attribute again replaces
    // its value in place.
    void setAttribute(const QvUString& name, const QvUString& value, int flag = 1);
    void setAttribute(unsigned attrId, const QvUString& value, int flag = 1);
    // The value as unsigned decimal text.
    void setAttribute(unsigned attrId, unsigned value);
    void setULAttribute(const QvUString& name, unsigned value);
    // "YES" for a non-zero flag, otherwise "NO".
    void setBoolAttribute(const QvUString& name, int flag);
    void setBoolAttribute(unsigned attrId, int flag);

    // The element name as the document keeps it; null for an empty handle.
    const QvUChar* getName() const;
    int isEmpty() const { return m_node == nullptr ? 1 : 0; }
    int isElementNode() const;
    // Same node; the documents are not compared.
    int operator==(const TXMLNode& other) const { return m_node == other.m_node ? 1 : 0; }

    TXMLDOMNode* getDOMNode() const { return m_node; }
    TXMLGenerate* getGenerator() const { return m_generator; }

  private:
    int checkNode(int line) const;

    TXMLDOMNode* m_node = nullptr;        // borrowed from the document
    TXMLGenerate* m_generator = nullptr;  // borrowed
};

// One document being built for export. It owns every node; handles into it become invalid when
// it is destroyed. A document is not copied.
class TXMLGenerate : public TXMLDOMModel {
  public:
    TXMLGenerate();
    ~TXMLGenerate() override;
    TXMLGenerate(const TXMLGenerate&) = delete;
    TXMLGenerate& operator=(const TXMLGenerate&) = delete;

    // Creates the root element; an empty handle (after an assertion) when the document has one
    // already or the name is empty.
    TXMLNode addRootNode(const QvUChar* name);
    TXMLNode getRootNode();

    // Writes node (the root when null) with a TXMLWriter; 0 or -1. nodes is kept by the writer
    // and may be null.
    [[nodiscard]] int outputXMLFile(zostream& stream, const TXMLNode* node = nullptr,
                                    RWTValOrderedVector<TXMLNode>* nodes = nullptr);
    [[nodiscard]] int outputXMLFile(const QvUString& fileName, const TXMLNode* node = nullptr,
                                    RWTValOrderedVector<TXMLNode>* nodes = nullptr);

  private:
    std::unique_ptr<TXMLDefaultErrorHandler> m_errorHandler;
};

// Writes a tree as text: one element per line, four spaces of indentation per level, a line feed
// before every line but the first and none at the end, each attribute as ` NAME ="value"`, and
// values escaped by toXMLString. No declaration, document type, text or comments. A writer
// serves one output call.
class TXMLWriter {
  public:
    enum formatAction { eStartTag = 0, eEndTag = 2, eEmptyTagEnd = 4 };

    TXMLWriter(TXMLGenerate& generator, RWTValOrderedVector<TXMLNode>* nodes);
    TXMLWriter(const TXMLWriter&) = default;
    ~TXMLWriter();

    // Writes node (the generator's root when null) and flushes; 0 when the stream is still good,
    // otherwise -1. Nothing to write (no root, an empty handle) is -1 too; writing stops early
    // once the stream has failed. A character that XML 1.0 cannot carry (a control other than tab,
    // line feed and carriage return, a lone surrogate, U+FFFE, U+FFFF) is written as U+FFFD, and
    // a warning naming the attribute goes to the generator's error handler.
    [[nodiscard]] int outputXMLFile(zostream& stream, const TXMLNode* node);
    // The same into a new file in the global locale's code page; -1 when it cannot be opened or
    // closed.
    [[nodiscard]] int outputXMLFile(const QvUString& fileName, const TXMLNode* node);

    // Puts the escaped form of text into out (replacing it); an empty text leaves out as it was.
    // Characters XML 1.0 cannot carry become U+FFFD here too.
    static void toXMLString(const QvUChar* text, QvUString& out);

  private:
    template <class Unit>
    class Output;
    const QvUString& formatLine(formatAction action, unsigned unused = 0);
    template <class Unit>
    [[nodiscard]] int outputDOMTree(Output<Unit>& out, const TXMLDOMNode* top);
    template <class Unit>
    void putStartTag(Output<Unit>& out, const TXMLDOMNode* node);
    template <class Unit>
    void putLine(Output<Unit>& out, formatAction action);
    void reportReplaced(const TXMLDOMNode* node, unsigned attribute);

    TXMLGenerate& m_generator;
    [[maybe_unused]] RWTValOrderedVector<TXMLNode>* m_nodes;  // borrowed, kept for the caller; not written
    unsigned m_indent = 0;
    QvUString m_line;
};
