#include "reposit/xml/xmliewrp.h"

#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Capacity hint of the element a TElement describes.
constexpr int kElementAttributeHint = 20;

QvUString unsignedText(unsigned value) {
    // Ten digits at most; written by hand because this runs for most attributes of an export.
    QvUChar digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<QvUChar>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::u16string text;
    text.reserve(n);
    while (n > 0) text.push_back(digits[--n]);
    return QvUString(std::move(text));
}

const QvUChar* boolText(int flag) {
    return flag ? u"YES" : u"NO";
}

// Replacement of each code unit below 128 that is escaped in attribute values, else null.
struct EscapeTable {
    const QvUChar* entity[128] = {};
    constexpr EscapeTable() {
        entity[9] = u"&#x9;";
        entity[10] = u"&#xA;";
        entity[13] = u"&#xD;";
        entity['"'] = u"&quot;";
        entity['&'] = u"&amp;";
        entity['\''] = u"&apos;";
        entity['<'] = u"&lt;";
        entity['>'] = u"&gt;";
        entity['\\'] = u"&#x5c;";
    }
};
constexpr EscapeTable kEscapes;

// Appends text to out with the escapes above, copying runs of plain units in one step.
void appendEscaped(std::u16string& out, const QvUChar* text) {
    const QvUChar* run = text;
    const QvUChar* p = text;
    for (; *p; ++p) {
        if (*p >= 128 || !kEscapes.entity[*p]) continue;
        out.append(run, static_cast<size_t>(p - run));
        out.append(kEscapes.entity[*p]);
        run = p + 1;
    }
    out.append(run, static_cast<size_t>(p - run));
}

}  // namespace

// ---- TElement ----

TElement::TElement() : m_element(kElementAttributeHint) {}

TElement::TElement(const QvUString& name, const QvUString& value) : m_element(kElementAttributeHint) {
    m_element.setName(name);
    m_element.setValue(value);
}

TElement::TElement(const QvUChar* name, const QvUChar* value) : m_element(kElementAttributeHint) {
    m_element.setName(QvUString(name));
    if (value) m_element.setValue(QvUString(value));
}

TElement::TElement(const QvUString& name, const QvUChar* value) : m_element(kElementAttributeHint) {
    m_element.setName(name);
    if (value) m_element.setValue(QvUString(value));
}

TElement::~TElement() = default;

// ---- TXMLNode ----

TXMLNode::~TXMLNode() {
    m_node = nullptr;
    m_generator = nullptr;
}

int TXMLNode::checkNode(int line) const {
    if (m_node) return 1;
    qvassert(__FILE__, line);
    return 0;
}

TXMLNode TXMLNode::addChild(const TElement& element, TXMLNode* before) {
    if (!checkNode(__LINE__) || !QVASSERT(m_generator)) return TXMLNode();
    TXMLDOMNode* child =
        m_generator->createXMLChildNode(m_node, element.getElement(), before ? before->m_node : nullptr, 0);
    if (!QVASSERT(child)) return TXMLNode();
    return TXMLNode(child, m_generator);
}

TXMLNode TXMLNode::getFirstChild() const {
    if (!checkNode(__LINE__)) return TXMLNode();
    TXMLDOMNode* n = m_node->getFirstChild();
    return n ? TXMLNode(n, m_generator) : TXMLNode();
}

TXMLNode TXMLNode::getNextSibling() const {
    if (!checkNode(__LINE__)) return TXMLNode();
    TXMLDOMNode* n = m_node->getNextSibling();
    return n ? TXMLNode(n, m_generator) : TXMLNode();
}

TXMLNode TXMLNode::getParent() const {
    if (!checkNode(__LINE__)) return TXMLNode();
    TXMLDOMNode* n = m_node->getParent();
    return n ? TXMLNode(n, m_generator) : TXMLNode();
}

unsigned TXMLNode::getChildren(RWTValOrderedVector<TXMLNode>& out, TXMLDOMNode::eXMLNodeType type,
                               const QvUChar* name) const {
    if (!checkNode(__LINE__)) return 0;
    std::vector<TXMLDOMNode*> children;
    const unsigned count = m_node->getChildren(children, type, name);
    for (auto it = children.rbegin(); it != children.rend(); ++it) out.append(TXMLNode(*it, m_generator));
    return count;
}

const TXMLElementLite* TXMLNode::getElement() const {
    if (!checkNode(__LINE__) || !QVASSERT(m_generator)) return nullptr;
    return m_generator->getXMLElement(m_node);
}

TXMLNode TXMLNode::move(TXMLNode first, TXMLNode second) {
    if (checkNode(__LINE__)) m_node->move(first.m_node, second.m_node);
    return *this;
}

void TXMLNode::setAttribute(const QvUString& name, const QvUString& value, int /*flag*/) {
    if (checkNode(__LINE__)) m_node->setAttribute(name.c_str(), value.c_str());
}

void TXMLNode::setAttribute(unsigned attrId, const QvUString& value, int flag) {
    setAttribute(*getAttributeName(static_cast<int>(attrId)), value, flag);
}

void TXMLNode::setAttribute(unsigned attrId, unsigned value) {
    setULAttribute(*getAttributeName(static_cast<int>(attrId)), value);
}

void TXMLNode::setULAttribute(const QvUString& name, unsigned value) {
    if (checkNode(__LINE__)) m_node->setAttribute(name.c_str(), unsignedText(value).c_str());
}

void TXMLNode::setBoolAttribute(const QvUString& name, int flag) {
    if (checkNode(__LINE__)) m_node->setAttribute(name.c_str(), boolText(flag));
}

void TXMLNode::setBoolAttribute(unsigned attrId, int flag) {
    setBoolAttribute(*getAttributeName(static_cast<int>(attrId)), flag);
}

const QvUChar* TXMLNode::getName() const {
    return checkNode(__LINE__) ? m_node->getName() : nullptr;
}

int TXMLNode::isElementNode() const {
    if (!checkNode(__LINE__)) return 0;
    return m_node->getNodeType() == TXMLDOMNode::eXMLElementNode ? 1 : 0;
}

// ---- TXMLGenerate ----

TXMLGenerate::TXMLGenerate()
    : TXMLDOMModel(TXMLBaseEnums::eDOMGenerate), m_errorHandler(std::make_unique<TXMLDefaultErrorHandler>()) {
    setErrorHandler(m_errorHandler.get());
    createNewDOMTree();
}

TXMLGenerate::~TXMLGenerate() {
    setErrorHandler(nullptr);
}

TXMLNode TXMLGenerate::addRootNode(const QvUChar* name) {
    TXMLDOMNode* root = createXMLRootNode(name);
    if (!QVASSERT(root)) return TXMLNode();
    return TXMLNode(root, this);
}

TXMLNode TXMLGenerate::getRootNode() {
    TXMLDOMNode* root = getXMLRootNode();
    return root ? TXMLNode(root, this) : TXMLNode();
}

int TXMLGenerate::outputXMLFile(zostream& stream, const TXMLNode* node,
                                RWTValOrderedVector<TXMLNode>* nodes) {
    TXMLWriter writer(*this, nodes);
    return writer.outputXMLFile(stream, node);
}

int TXMLGenerate::outputXMLFile(const QvUString& fileName, const TXMLNode* node,
                                RWTValOrderedVector<TXMLNode>* nodes) {
    TXMLWriter writer(*this, nodes);
    return writer.outputXMLFile(fileName, node);
}

// ---- TXMLWriter ----

// Collects the text of a tree and hands it to the stream in large pieces, so that the stream's
// code-page conversion runs a few times per document instead of a few times per element.
class TXMLWriter::Output {
  public:
    explicit Output(zostream& stream) : m_stream(stream) { m_buffer.reserve(kChunk + 1024); }
    ~Output() { flush(); }

    std::u16string& text() { return m_buffer; }
    void mayFlush() {
        if (m_buffer.size() >= kChunk) flush();
    }
    void flush() {
        if (!m_buffer.empty()) m_stream.write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

  private:
    static constexpr size_t kChunk = 32768;
    zostream& m_stream;
    std::u16string m_buffer;
};

TXMLWriter::TXMLWriter(TXMLGenerate& generator, RWTValOrderedVector<TXMLNode>* nodes)
    : m_generator(generator), m_nodes(nodes) {}

TXMLWriter::~TXMLWriter() = default;

void TXMLWriter::toXMLString(const QvUChar* text, QvUString& out) {
    if (!QVASSERT(text) || !*text) return;
    std::u16string escaped;
    escaped.reserve(qvUStrlen(text) + 16);
    appendEscaped(escaped, text);
    out = QvUString(std::move(escaped));
}

const QvUString& TXMLWriter::formatLine(formatAction action, unsigned /*unused*/) {
    std::u16string& line = m_line.str();
    line.clear();
    switch (action) {
        case eStartTag:
            m_indent += 4;
            line.push_back(u'\n');
            line.append(m_indent, u' ');
            break;
        case eEndTag:
            line.push_back(u'\n');
            line.append(m_indent, u' ');
            m_indent = m_indent >= 4 ? m_indent - 4 : 0;
            break;
        case eEmptyTagEnd:
            m_indent = m_indent >= 4 ? m_indent - 4 : 0;
            break;
    }
    return m_line;
}

void TXMLWriter::outputDOMTree(Output& out, const TXMLDOMNode* node) {
    if (!QVASSERT(node && node->getNodeType() == TXMLDOMNode::eXMLElementNode)) return;
    std::u16string& text = out.text();
    if (node->getParent()) text.append(formatLine(eStartTag).view());
    const QvUChar* name = node->getName();
    text.push_back(u'<');
    text.append(name);
    const unsigned count = node->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        text.push_back(u' ');
        text.append(node->getAttributeName(i));
        text.append(u" =\"");
        appendEscaped(text, node->getAttributeValue(i));
        text.push_back(u'"');
    }
    const TXMLDOMNode* child = node->getFirstChild();
    if (!child) {
        text.append(formatLine(eEmptyTagEnd).view());
        text.append(u"/>");
        out.mayFlush();
        return;
    }
    text.push_back(u'>');
    out.mayFlush();
    for (; child; child = child->getNextSibling()) outputDOMTree(out, child);
    std::u16string& tail = out.text();
    tail.append(formatLine(eEndTag).view());
    tail.append(u"</");
    tail.append(name);
    tail.push_back(u'>');
    out.mayFlush();
}

int TXMLWriter::outputXMLFile(zostream& stream, const TXMLNode* node) {
    TXMLNode start = node ? *node : m_generator.getRootNode();
    if (!start.isEmpty()) {
        Output out(stream);
        outputDOMTree(out, start.getDOMNode());
    }
    stream.flush();
    return stream.good() ? 0 : -1;
}

int TXMLWriter::outputXMLFile(const QvUString& fileName, const TXMLNode* node) {
    const QvLocale* locale = QvLocale::getGlobalLocale();
    QVASSERT(locale);
    zofstream file(fileName, zios::out, locale);
    if (!file.is_open()) return -1;
    const int result = outputXMLFile(file, node);
    file.close();
    return result;
}
