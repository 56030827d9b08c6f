#include "reposit/xml/xmliewrp.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

const QvUChar* xmliewrpBoolText(int flag) {
    return flag ? u"YES" : u"NO";
}

// Replacement of each code unit below 128 that is escaped in attribute values, else empty.
struct EscapeTable {
    std::string_view entity[128] = {};
    constexpr EscapeTable() {
        entity[9] = "&#x9;";
        entity[10] = "&#xA;";
        entity[13] = "&#xD;";
        entity[unsigned{'"'}] = "&quot;";
        entity[unsigned{'&'}] = "&amp;";
        entity[unsigned{'\''}] = "&apos;";
        entity[unsigned{'<'}] = "&lt;";
        entity[unsigned{'>'}] = "&gt;";
        entity[unsigned{'\\'}] = "&#x5c;";
    }
};
constexpr EscapeTable kEscapes;
constexpr size_t kLongestEscape = 6;

// Text goes out either as 16-bit units or, to a stream that takes them, as UTF-8 bytes. A unit
// above `plain` needs a look: in 16-bit output only from the surrogates up (lone surrogates,
// U+FFFE and U+FFFF cannot be carried), in UTF-8 output every non-ASCII unit (it is encoded).
template <class Unit>
struct Encoding;
template <>
struct Encoding<QvUChar> {
    static constexpr QvUChar plain = 0xD7FF;
    static constexpr size_t maxPerUnit = 1;
};
template <>
struct Encoding<char> {
    static constexpr QvUChar plain = 0x7F;
    static constexpr size_t maxPerUnit = 3;
};

// Whether a unit needs more than copying: the escaped ones, the other controls (XML 1.0 cannot
// carry them), and those above plain.
inline bool needsLook(QvUChar c, QvUChar plain) {
    return c < 0x20 || c > plain || (c < 128 && !kEscapes.entity[c].empty());
}

#if defined(__SSE2__)
// Two mask bits for each of the eight units of v that needs more than copying (see needsLook).
// The units outside [0x20, plain] are found with one compare of v - 0x20 taken as unsigned (the
// sign bit flipped makes the signed compare an unsigned one); the six escaped characters pair up
// as '&' and '\'' (equal once bit 0 is set) and '<' and '>' (equal once bit 1 is set).
inline unsigned lookMask(__m128i v, QvUChar plain) {
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x20)), sign);
    const __m128i outside =
        _mm_cmpgt_epi16(shifted, _mm_set1_epi16(static_cast<short>((plain - 0x20) ^ 0x8000)));
    const __m128i ampApos = _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16('\''));
    const __m128i ltGt = _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(2)), _mm_set1_epi16('>'));
    const __m128i quote = _mm_cmpeq_epi16(v, _mm_set1_epi16('"'));
    const __m128i backslash = _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'));
    const __m128i m =
        _mm_or_si128(_mm_or_si128(outside, ampApos), _mm_or_si128(ltGt, _mm_or_si128(quote, backslash)));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// The position of the first unit from i on that needs a look, or n.
size_t skipPlain(const QvUChar* s, size_t i, size_t n, QvUChar plain) {
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const unsigned mask = lookMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), plain);
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
#endif
    while (i < n && !needsLook(s[i], plain)) ++i;
    return i;
}

// Copies n units that need no look.
inline QvUChar* copyPlain(QvUChar* out, const QvUChar* s, size_t n) {
    std::memcpy(out, s, n * sizeof(QvUChar));
    return out + n;
}
inline char* copyPlain(char* out, const QvUChar* s, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<char>(s[i]);
    return out + n;
}

inline QvUChar* putAscii(QvUChar* out, std::string_view text) {
    for (char c : text) *out++ = static_cast<QvUChar>(c);
    return out;
}
inline char* putAscii(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// One character that is not ASCII: a unit, or a surrogate pair (pair non-zero).
inline QvUChar* putCharacter(QvUChar* out, QvUChar c, QvUChar low) {
    *out++ = c;
    if (low) *out++ = low;
    return out;
}
inline char* putCharacter(char* out, QvUChar c, QvUChar low) {
    if (low) {
        const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Writes n units of text with the escapes above; a unit XML 1.0 cannot carry becomes U+FFFD and
// sets replaced. out has room for (kLongestEscape + 1) * n units.
template <class Unit>
Unit* putEscaped(Unit* out, const QvUChar* text, size_t n, bool& replaced) {
    constexpr QvUChar plain = Encoding<Unit>::plain;
    size_t i = 0;
    for (;;) {
        const size_t j = skipPlain(text, i, n, plain);
        out = copyPlain(out, text + i, j - i);
        if (j >= n) return out;
        const QvUChar c = text[j];
        i = j + 1;
        if (c < 128) {
            if (!kEscapes.entity[c].empty()) {
                out = putAscii(out, kEscapes.entity[c]);
                continue;
            }
            // else a control other than tab, line feed and carriage return
        } else if (c < 0xD800 || (c >= 0xE000 && c < 0xFFFE)) {
            out = putCharacter(out, c, 0);
            continue;
        } else if (c <= 0xDBFF && i < n && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            out = putCharacter(out, c, text[i]);
            ++i;
            continue;
        }
        replaced = true;
        out = putCharacter(out, 0xFFFD, 0);
    }
}

// Writes a name as it is (names come from our vocabulary or from a parsed document).
inline QvUChar* putName(QvUChar* out, const QvUChar* name, size_t n) {
    return copyPlain(out, name, n);
}
inline char* putName(char* out, const QvUChar* name, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // Names are ASCII nearly always: eight units at a time while they are.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
        out += 8;
    }
#endif
    for (; i < n; ++i) {
        const QvUChar c = name[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            out = putCharacter(out, c, name[i + 1]);
            ++i;
        } else {
            out = putCharacter(out, c >= 0xD800 && c <= 0xDFFF ? QvUChar(0xFFFD) : c, 0);
        }
    }
    return out;
}

#if defined(__SSE2__)
// Stores all eight units of v; the caller keeps only those it counts.
inline void storeEight(char* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}
inline void storeEight(QvUChar* out, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}
#endif

// Units of room past what a padded put keeps: it stores eight units at a time.
constexpr size_t kStoreSlack = 8;

// The escapes of kEscapes, each padded to eight units so that it is put with one fixed-size copy.
template <class Unit>
struct EscapeForms {
    Unit text[128][8] = {};
    unsigned char length[128] = {};
    constexpr EscapeForms() {
        constexpr EscapeTable escapes;
        for (unsigned c = 0; c < 128; ++c) {
            const std::string_view entity = escapes.entity[c];
            for (size_t k = 0; k < entity.size(); ++k) text[c][k] = static_cast<Unit>(entity[k]);
            length[c] = static_cast<unsigned char>(entity.size());
        }
    }
};
template <class Unit>
constexpr EscapeForms<Unit> kEscapeForms;
static_assert(kLongestEscape <= 8);

// putEscaped for a text of a document tree, which may be read 16 bytes past its end (the tree's
// storage keeps that much unused at the end of each block): eight units are looked at, and
// stored, at a time, the last group included, so a short value takes one step instead of a
// unit-by-unit tail. out has kStoreSlack more units of room.
template <class Unit>
Unit* putEscapedPadded(Unit* out, const QvUChar* text, size_t n, bool& replaced) {
#if defined(__SSE2__)
    constexpr QvUChar plain = Encoding<Unit>::plain;
    size_t i = 0;
    while (i < n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        storeEight(out, v);
        const unsigned mask = lookMask(v, plain);
        const size_t left = n - i;
        const size_t plainUnits = mask ? static_cast<size_t>(__builtin_ctz(mask)) / 2 : 8;
        if (plainUnits >= left) return out + left;
        out += plainUnits;
        i += plainUnits;
        if (plainUnits == 8) continue;
        const QvUChar c = text[i];
        if (c < 128 && kEscapeForms<Unit>.length[c] != 0) {
            // An escaped character: its entity in one store of eight units.
            std::memcpy(out, kEscapeForms<Unit>.text[c], sizeof kEscapeForms<Unit>.text[c]);
            out += kEscapeForms<Unit>.length[c];
            ++i;
            continue;
        }
        // Any other unit that needs a look (with its low surrogate, if any) goes the usual way.
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < n;
        const size_t take = pair ? 2 : 1;
        out = putEscaped(out, text + i, take, replaced);
        i += take;
    }
    return out;
#else
    return putEscaped(out, text, n, replaced);
#endif
}

// putName for a name of a document tree (readable a vector past its end, as above); out has
// kStoreSlack more units of room.
inline QvUChar* putNamePadded(QvUChar* out, const QvUChar* name, size_t n) {
#if defined(__SSE2__)
    for (size_t i = 0; i < n; i += 8)
        storeEight(out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i)));
    return out + n;
#else
    return putName(out, name, n);
#endif
}
inline char* putNamePadded(char* out, const QvUChar* name, size_t n) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i));
        const unsigned ascii =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)));
        const size_t left = n - i;
        const unsigned wanted = left >= 8 ? 0xFFFFu : (1u << (2 * left)) - 1;
        if ((ascii & wanted) != wanted) return putName(out + i, name + i, left);
        storeEight(out + i, v);
    }
    return out + n;
#else
    return putName(out, name, n);
#endif
}

// Units of room past what putSpaces keeps: it stores sixteen bytes at a time.
constexpr size_t kSpaceSlack = 16;

// n spaces of indentation, sixteen bytes stored at a time.
template <class Unit>
inline Unit* putSpaces(Unit* out, size_t n) {
#if defined(__SSE2__)
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
    const __m128i spaces = sizeof(Unit) == 1 ? _mm_set1_epi8(' ') : _mm_set1_epi16(' ');
    for (size_t i = 0; i < n; i += 16 / sizeof(Unit))
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), spaces);
    return out + n;
#else
    return std::fill_n(out, n, static_cast<Unit>(' '));
#endif
}

// The written forms of a document's names, each with the text around it (" NAME =\"" for an
// attribute, "<NAME" for an element): a document has few names and repeats them on every
// element, so each is encoded once and then copied whole. Entries are found by the address of the
// document's interned copy of the name, which stands for one name while the document is written;
// a name met after another of the same slot takes the slot over.
template <class Unit>
class EncodedNames {
  public:
    // Units of an entry's text; a copy of an entry fills that many.
    static constexpr size_t kUnits = 32;
    static constexpr size_t kUncached = SIZE_MAX;
    struct Entry {
        const QvUChar* key = nullptr;
        size_t length = kUncached;  // units of the text, or kUncached for a form longer than kUnits
        Unit text[kUnits];
    };

    const Entry& find(const QvUChar* name, size_t nameLength, std::string_view before,
                      std::string_view after) {
        Entry& e = m_entries[slot(name)];
        if (e.key != name) fill(e, name, nameLength, before, after);
        return e;
    }

  private:
    static constexpr int kSlotBits = 7;
    static size_t slot(const QvUChar* name) {
        return static_cast<size_t>((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >>
                                   (64 - kSlotBits));
    }
    static void fill(Entry& e, const QvUChar* name, size_t nameLength, std::string_view before,
                     std::string_view after) {
        e.key = name;
        e.length = kUncached;
        if (before.size() + nameLength + after.size() > kUnits) return;
        Unit form[Encoding<Unit>::maxPerUnit * kUnits];
        Unit* end = putAscii(putName(putAscii(form, before), name, nameLength), after);
        const auto length = static_cast<size_t>(end - form);
        if (length > kUnits) return;
        std::fill(std::copy(form, end, e.text), e.text + kUnits, Unit(0));
        e.length = length;
    }
    Entry m_entries[size_t(1) << kSlotBits];
};

// Puts a name with the text around it, from names when it is kept there; out has room for
// EncodedNames<Unit>::kUnits units and for Encoding<Unit>::maxPerUnit units a unit of the name
// with its text around it, and kStoreSlack more.
template <class Unit>
inline Unit* putNameWith(Unit* out, EncodedNames<Unit>& names, const QvUChar* name, size_t nameLength,
                         std::string_view before, std::string_view after) {
    const auto& e = names.find(name, nameLength, before, after);
    if (e.length != EncodedNames<Unit>::kUncached) {
        std::memcpy(out, e.text, sizeof e.text);
        return out + e.length;
    }
    return putAscii(putNamePadded(putAscii(out, before), name, nameLength), after);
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
    if (checkNode(__LINE__)) QVASSERT(m_node->move(first.m_node, second.m_node) == 0);
    return *this;
}

void TXMLNode::setAttribute(const QvUString& name, const QvUString& value, int /*flag*/) {
    if (checkNode(__LINE__)) QVASSERT(m_node->setAttribute(name.c_str(), value.c_str()) == 0);
}

void TXMLNode::setAttribute(unsigned attrId, const QvUString& value, int flag) {
    setAttribute(*getAttributeName(static_cast<int>(attrId)), value, flag);
}

void TXMLNode::setAttribute(unsigned attrId, unsigned value) {
    setULAttribute(*getAttributeName(static_cast<int>(attrId)), value);
}

void TXMLNode::setULAttribute(const QvUString& name, unsigned value) {
    if (checkNode(__LINE__)) QVASSERT(m_node->setAttribute(name.c_str(), unsignedText(value).c_str()) == 0);
}

void TXMLNode::setBoolAttribute(const QvUString& name, int flag) {
    if (checkNode(__LINE__)) QVASSERT(m_node->setAttribute(name.c_str(), xmliewrpBoolText(flag)) == 0);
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
// conversion and its file writes run a few times per megabyte, not per element. Unit is char
// for a stream that takes UTF-8 (the text is encoded here, in one pass with the escaping), else
// QvUChar.
template <class Unit>
class TXMLWriter::Output {
  public:
    explicit Output(zostream& stream)
        : m_stream(stream),
          m_buffer(takeSpare()),
          m_capacity(kCapacity),
          m_names(std::make_unique<Names>()) {}
    ~Output() {
        flush();
        if (m_capacity == kCapacity) spare() = std::move(m_buffer);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for n more units: the caller writes there and hands the end to commit.
    Unit* room(size_t n) {
        if (m_length + n > m_capacity) {
            flush();
            if (n > m_capacity) {
                m_buffer.reset(new Unit[n]);
                m_capacity = n;
            }
        }
        return m_buffer.get() + m_length;
    }
    void commit(Unit* end) { m_length = static_cast<size_t>(end - m_buffer.get()); }
    // The end of the room that the last call to room gave.
    Unit* limit() const { return m_buffer.get() + m_capacity; }
    EncodedNames<Unit>& attributeNames() { return m_names->attributes; }
    EncodedNames<Unit>& elementNames() { return m_names->elements; }
    // False once the stream has failed: nothing more is worth writing.
    bool mayFlush() {
        if (m_length >= kChunk) flush();
        return m_stream.good() != 0;
    }
    void flush() {
        if (m_length == 0) return;
        if constexpr (sizeof(Unit) == 1)
            m_stream.writeUtf8(m_buffer.get(), m_length);
        else
            m_stream.write(m_buffer.get(), m_length);
        m_length = 0;
    }

  private:
    static constexpr size_t kChunk = 256 * 1024;
    static constexpr size_t kCapacity = kChunk + 64 * 1024;
    // The last output's buffer, kept for the next output on the thread: a program that writes one
    // document after another then writes into pages it has touched before, not fresh ones that each
    // cost a fault.
    static std::unique_ptr<Unit[]>& spare() {
        static thread_local std::unique_ptr<Unit[]> buffer;
        return buffer;
    }
    static std::unique_ptr<Unit[]> takeSpare() {
        std::unique_ptr<Unit[]>& kept = spare();
        return kept ? std::move(kept) : std::unique_ptr<Unit[]>(new Unit[kCapacity]);
    }
    zostream& m_stream;
    std::unique_ptr<Unit[]> m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
    // On the heap: some kilobytes that a caller's stack need not hold.
    struct Names {
        EncodedNames<Unit> attributes;
        EncodedNames<Unit> elements;
    };
    std::unique_ptr<Names> m_names;
};

TXMLWriter::TXMLWriter(TXMLGenerate& generator, RWTValOrderedVector<TXMLNode>* nodes)
    : m_generator(generator), m_nodes(nodes) {}

TXMLWriter::~TXMLWriter() = default;

void TXMLWriter::toXMLString(const QvUChar* text, QvUString& out) {
    if (!QVASSERT(text) || !*text) return;
    const size_t n = qvUStrlen(text);
    std::u16string escaped(kLongestEscape * n, u'\0');
    bool replaced = false;
    QvUChar* end = putEscaped(escaped.data(), text, n, replaced);
    escaped.resize(static_cast<size_t>(end - escaped.data()));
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

// Puts a line action's text: a line feed and the indentation, or nothing.
// The text formatLine would give, put straight into the output.
template <class Unit>
void TXMLWriter::putLine(Output<Unit>& out, formatAction action) {
    if (action == eEmptyTagEnd) {
        m_indent = m_indent >= 4 ? m_indent - 4 : 0;
        return;
    }
    if (action == eStartTag) m_indent += 4;
    Unit* p = out.room(1 + size_t(m_indent));
    *p++ = static_cast<Unit>('\n');
    std::fill_n(p, m_indent, static_cast<Unit>(' '));
    out.commit(p + m_indent);
    if (action == eEndTag) m_indent = m_indent >= 4 ? m_indent - 4 : 0;
}

template <class Unit>
void TXMLWriter::putStartTag(Output<Unit>& out, const TXMLDOMNode* node) {
    // Room taken at once for a tag: its line, its name and the usual handful of attributes. An
    // attribute that does not fit in what is left takes more.
    constexpr size_t kTagRoom = 1024;
    constexpr size_t perUnit = Encoding<Unit>::maxPerUnit;
    constexpr size_t kFormRoom = EncodedNames<Unit>::kUnits + kStoreSlack;
    const bool ownLine = node->getParent() != nullptr;
    if (ownLine) m_indent += 4;
    const size_t nameLength = node->getNameLength();
    const size_t head = (ownLine ? 1 + m_indent + kSpaceSlack : 0) + kFormRoom + 1 + perUnit * nameLength;
    Unit* p = out.room(std::max(head, kTagRoom));
    Unit* limit = out.limit();
    if (ownLine) {
        *p++ = static_cast<Unit>('\n');
        p = putSpaces(p, m_indent);
    }
    p = putNameWith(p, out.elementNames(), node->getName(), nameLength, "<", "");
    const unsigned count = node->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        const size_t length = node->getAttributeNameLength(i);
        const size_t valueLength = node->getAttributeValueLength(i);
        const size_t need =
            kFormRoom + 4 + perUnit * length + (kLongestEscape + 1) * valueLength + 1 + kStoreSlack;
        if (static_cast<size_t>(limit - p) < need) {
            out.commit(p);
            p = out.room(std::max(need, kTagRoom));
            limit = out.limit();
        }
        p = putNameWith(p, out.attributeNames(), node->getAttributeName(i), length, " ", " =\"");
        bool replaced = false;
        p = putEscapedPadded(p, node->getAttributeValue(i), valueLength, replaced);
        *p++ = static_cast<Unit>('"');
        if (replaced) reportReplaced(node, i);
    }
    out.commit(p);
}

// Walks the subtree through the parent and sibling links, so the stack does not grow with the
// depth of the tree.
template <class Unit>
int TXMLWriter::outputDOMTree(Output<Unit>& out, const TXMLDOMNode* top) {
    constexpr size_t perUnit = Encoding<Unit>::maxPerUnit;
    const TXMLDOMNode* node = top;
    for (;;) {
        if (!QVASSERT(node->getNodeType() == TXMLDOMNode::eXMLElementNode)) return -1;
        putStartTag(out, node);
        if (const TXMLDOMNode* child = node->getFirstChild()) {
            Unit* p = out.room(1);
            *p++ = static_cast<Unit>('>');
            out.commit(p);
            if (!out.mayFlush()) return -1;
            node = child;
            continue;
        }
        putLine(out, eEmptyTagEnd);
        Unit* p = out.room(2);
        out.commit(putAscii(p, "/>"));
        // Close the elements this one ends, up to the next sibling or the top.
        while (node != top && !node->getNextSibling()) {
            node = node->getParent();
            putLine(out, eEndTag);
            const size_t nameLength = node->getNameLength();
            p = out.room(3 + perUnit * nameLength + kStoreSlack);
            p = putAscii(p, "</");
            p = putNamePadded(p, node->getName(), nameLength);
            *p++ = static_cast<Unit>('>');
            out.commit(p);
        }
        if (!out.mayFlush()) return -1;
        if (node == top) return 0;
        node = node->getNextSibling();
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
        if (stream.takesUtf8()) {
            Output<char> out(stream);
            result = outputDOMTree(out, start.getDOMNode());
        } else {
            Output<QvUChar> out(stream);
            result = outputDOMTree(out, start.getDOMNode());
        }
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
