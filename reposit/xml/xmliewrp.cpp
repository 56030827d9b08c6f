#include "reposit/xml/xmliewrp.h"

#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Replacement of each code unit below 128 that is escaped in attribute values, else empty.
struct EscapeTable {
    std::u16string_view entity[128] = {};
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
constexpr std::u16string_view kReplacement = u"\uFFFD";

// Whether a unit needs more than copying: the escaped ones, the other controls (XML 1.0 cannot
// carry them), and everything from the surrogates up (lone surrogates, U+FFFE and U+FFFF cannot
// be carried either; the rest of that range is copied after the look).
inline bool needsLook(QvUChar c) {
    return c < 0x20 || c >= 0xD800 || (c < 128 && !kEscapes.entity[c].empty());
}

// The position of the first unit from i on that needs a look, or n.
size_t skipPlain(const QvUChar* s, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i belowSurrogates = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i quote = _mm_set1_epi16('"'), amp = _mm_set1_epi16('&'), apos = _mm_set1_epi16('\'');
    const __m128i lt = _mm_set1_epi16('<'), gt = _mm_set1_epi16('>'), backslash = _mm_set1_epi16('\\');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i m = _mm_cmpeq_epi16(_mm_subs_epu16(v, lastControl), zero);  // v <= 0x1F
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, quote));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, amp));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, apos));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, lt));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, gt));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, backslash));
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, belowSurrogates), zero);  // v <= 0xD7FF
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(m)) | (~static_cast<unsigned>(_mm_movemask_epi8(low)) & 0xFFFFu);
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
#endif
    while (i < n && !needsLook(s[i])) ++i;
    return i;
}

// Appends n units of text to out with the escapes above; a unit XML 1.0 cannot carry becomes
// U+FFFD. Returns whether any unit was replaced so.
bool appendEscaped(std::u16string& out, const QvUChar* text, size_t n) {
    bool replaced = false;
    size_t run = 0;
    size_t i = skipPlain(text, 0, n);
    while (i < n) {
        const QvUChar c = text[i];
        std::u16string_view with = kReplacement;
        if (c < 128) {
            if (!kEscapes.entity[c].empty())
                with = kEscapes.entity[c];
            else
                replaced = true;  // a control other than tab, line feed and carriage return
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            i = skipPlain(text, i + 2, n);  // a well-formed pair
            continue;
        } else if (c <= 0xDFFF || c >= 0xFFFE) {
            replaced = true;
        } else {
            i = skipPlain(text, i + 1, n);
            continue;
        }
        out.append(text + run, i - run);
        out.append(with);
        run = ++i;
        i = skipPlain(text, i, n);
    }
    out.append(text + run, n - run);
    return replaced;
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
// code-page conversion and its file writes run a few times per megabyte, not per element.
class TXMLWriter::Output {
  public:
    explicit Output(zostream& stream) : m_stream(stream) { m_buffer.reserve(kChunk + kChunk / 4); }
    ~Output() { flush(); }

    std::u16string& text() { return m_buffer; }
    // False once the stream has failed: nothing more is worth writing.
    bool mayFlush() {
        if (m_buffer.size() >= kChunk) flush();
        return m_stream.good() != 0;
    }
    void flush() {
        if (!m_buffer.empty()) m_stream.write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

  private:
    static constexpr size_t kChunk = 256 * 1024;
    zostream& m_stream;
    std::u16string m_buffer;
};

TXMLWriter::TXMLWriter(TXMLGenerate& generator, RWTValOrderedVector<TXMLNode>* nodes)
    : m_generator(generator), m_nodes(nodes) {}

TXMLWriter::~TXMLWriter() = default;

void TXMLWriter::toXMLString(const QvUChar* text, QvUString& out) {
    if (!QVASSERT(text) || !*text) return;
    const size_t n = qvUStrlen(text);
    std::u16string escaped;
    escaped.reserve(n + 16);
    appendEscaped(escaped, text, n);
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

// Walks the subtree through the parent and sibling links, so the stack does not grow with the
// depth of the tree.
int TXMLWriter::outputDOMTree(Output& out, const TXMLDOMNode* top) {
    const TXMLDOMNode* node = top;
    for (;;) {
        if (!QVASSERT(node->getNodeType() == TXMLDOMNode::eXMLElementNode)) return -1;
        writeStartTag(out.text(), node);
        if (const TXMLDOMNode* child = node->getFirstChild()) {
            out.text().push_back(u'>');
            if (!out.mayFlush()) return -1;
            node = child;
            continue;
        }
        std::u16string& text = out.text();
        text.append(formatLine(eEmptyTagEnd).view());
        text.append(u"/>");
        // Close the elements this one ends, up to the next sibling or the top.
        while (node != top && !node->getNextSibling()) {
            node = node->getParent();
            std::u16string& tail = out.text();
            tail.append(formatLine(eEndTag).view());
            tail.append(u"</");
            tail.append(node->getName(), node->getNameLength());
            tail.push_back(u'>');
        }
        if (!out.mayFlush()) return -1;
        if (node == top) return 0;
        node = node->getNextSibling();
    }
}

void TXMLWriter::writeStartTag(std::u16string& text, const TXMLDOMNode* node) {
    if (node->getParent()) text.append(formatLine(eStartTag).view());
    text.push_back(u'<');
    text.append(node->getName(), node->getNameLength());
    const unsigned count = node->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        text.push_back(u' ');
        text.append(node->getAttributeName(i), node->getAttributeNameLength(i));
        text.append(u" =\"");
        if (appendEscaped(text, node->getAttributeValue(i), node->getAttributeValueLength(i)))
            reportReplaced(node, i);
        text.push_back(u'"');
    }
}

void TXMLWriter::reportReplaced(const TXMLDOMNode* node, unsigned attribute) {
    TXMLErrorHandler* handler = m_generator.getErrorHandler();
    if (!handler) return;
    const QvUString message = QvUString::format(
        u"attribute %s of element %s holds characters XML cannot carry; each was written as U+FFFD",
        node->getAttributeName(attribute), node->getName());
    handler->exception(TXMLParseException(TXMLBaseEnums::eErrWarning, message, QvUString(), 0, 0));
}

int TXMLWriter::outputXMLFile(zostream& stream, const TXMLNode* node) {
    TXMLNode start = node ? *node : m_generator.getRootNode();
    // Nothing to write is a failure: the caller would otherwise take an empty output for a document.
    int result = -1;
    if (!start.isEmpty() && stream.good()) {
        Output out(stream);
        result = outputDOMTree(out, start.getDOMNode());
    }
    stream.flush();
    return result == 0 && stream.good() ? 0 : -1;
}

int TXMLWriter::outputXMLFile(const QvUString& fileName, const TXMLNode* node) {
    const QvLocale* locale = QvLocale::getGlobalLocale();
    QVASSERT(locale);
    zofstream file(fileName, zios::out, locale);
    if (!file.is_open()) return -1;
    const int result = outputXMLFile(file, node);
    file.close();
    return result == 0 && file.good() ? 0 : -1;
}
