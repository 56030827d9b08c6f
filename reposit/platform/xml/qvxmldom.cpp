#include "reposit/platform/xml/qvxmldom.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/xml/qvxmlerror.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"

// The storage of one document: nodes, attribute arrays and texts are carved from large blocks
// and freed together; element and attribute names are interned once per document. Every text
// carries its length in the four bytes before it, so writers never measure it again.
struct TXMLDOMStore {
    // Blocks start small for small documents and grow to kMaxBlockSize, so a large tree takes
    // few blocks. Blocks of that size are mapped on their own, aligned to it and marked for large
    // pages where the system offers them: a tree of hundreds of megabytes then costs a few hundred
    // page faults instead of tens of thousands.
    static constexpr size_t kFirstBlockSize = 64 * 1024;
    static constexpr size_t kMaxBlockSize = 2 * 1024 * 1024;
    // Bytes left unused at the end of every block, so that any text may be read one vector past
    // its end (the writer looks at eight units at a time, the last group included).
    static constexpr size_t kReadSlack = 16;

    struct Block {
        char* data;
        size_t size;
        bool mapped;
    };

    // Blocks of the usual sizes that a freed document gives back, for the next document made on
    // the same thread: a program that builds and drops trees one after another (an export per
    // object, a parse per file) then writes into memory it has touched before instead of taking
    // fresh pages, each of which costs a fault. Bounded, so an idle thread keeps little.
    struct SpareBlocks {
        static constexpr size_t kMaxBytes = 8 * 1024 * 1024;
        std::vector<Block> blocks;
        size_t bytes = 0;
        bool& gone;
        explicit SpareBlocks(bool& goneFlag) : gone(goneFlag) {}
        SpareBlocks(const SpareBlocks&) = delete;
        SpareBlocks& operator=(const SpareBlocks&) = delete;
        ~SpareBlocks() {
            gone = true;
            for (const Block& b : blocks) release(b);
        }
        bool take(size_t size, Block& out) {
            for (size_t i = blocks.size(); i-- > 0;) {
                if (blocks[i].size != size) continue;
                out = blocks[i];
                blocks[i] = blocks.back();
                blocks.pop_back();
                bytes -= size;
                return true;
            }
            return false;
        }
        // False when the block is not kept (the caller frees it).
        bool keep(const Block& b) {
            if (b.size < kFirstBlockSize || b.size > kMaxBlockSize || (b.size & (b.size - 1)) != 0) return false;
            if (bytes + b.size > kMaxBytes) return false;
            if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 8);
            blocks.push_back(b);
            bytes += b.size;
            return true;
        }
    };
    // Null once the thread's spares are gone: a document freed later in the thread's (or the
    // program's) end frees its blocks at once.
    static SpareBlocks* spareBlocks() {
        static thread_local bool gone = false;
        if (gone) return nullptr;
        static thread_local SpareBlocks spare(gone);
        return &spare;
    }
    static void release(const Block& b) {
        if (b.mapped)
            munmap(b.data, b.size);
        else
            ::operator delete(b.data);
    }

    static Block newBlock(size_t size) {
        Block reused;
        if (SpareBlocks* spare = spareBlocks(); spare && spare->take(size, reused)) return reused;
        if (size == kMaxBlockSize) {
            void* m = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED) {
                auto base = reinterpret_cast<uintptr_t>(m);
                const uintptr_t aligned = (base + size - 1) & ~(uintptr_t(size) - 1);
                if (aligned > base) munmap(m, aligned - base);
                if (aligned + size < base + 2 * size)
                    munmap(reinterpret_cast<void*>(aligned + size), base + 2 * size - aligned - size);
#ifdef MADV_HUGEPAGE
                madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
                return {reinterpret_cast<char*>(aligned), size, true};
            }
        }
        return {static_cast<char*>(::operator new(size)), size, false};
    }

    TXMLDOMStore() = default;
    TXMLDOMStore(const TXMLDOMStore&) = delete;
    TXMLDOMStore& operator=(const TXMLDOMStore&) = delete;
    ~TXMLDOMStore() {
        SpareBlocks* spare = spareBlocks();
        for (const Block& b : blocks)
            if (!spare || !spare->keep(b)) release(b);
    }
    // Capacity classes of attribute arrays: see classCapacity.
    static constexpr int kClasses = 48;

    std::vector<Block> blocks;
    char* cur = nullptr;
    char* end = nullptr;
    size_t blockSize = kFirstBlockSize;
    std::unordered_map<std::u16string_view, const QvUChar*> names;
    // Freed attribute arrays by capacity class, linked through their first slot.
    TXMLDOMNode::Attr* freeAttrs[kClasses] = {};
    TXMLDOMNode* root = nullptr;
    size_t nodeCount = 0;
    // Set once an attribute value is held by several attributes (a parse shares equal values):
    // from then on no text is overwritten in place, since another node may read it.
    bool sharedTexts = false;

    void* alloc(size_t size, size_t align) {
        auto p = reinterpret_cast<uintptr_t>(cur);
        uintptr_t aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
        if (!cur || aligned + size > reinterpret_cast<uintptr_t>(end)) {
            // Room first, so that a new block is never lost to a failed push.
            if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 8);
            if (size > blockSize / 4) {
                // A large text gets a block of its own, so the current block is not wasted.
                blocks.push_back(newBlock(size + align + kReadSlack));
                auto q = reinterpret_cast<uintptr_t>(blocks.back().data);
                return reinterpret_cast<void*>((q + align - 1) & ~(uintptr_t(align) - 1));
            }
            if (cur && blockSize < kMaxBlockSize) blockSize *= 2;
            blocks.push_back(newBlock(blockSize));
            cur = blocks.back().data;
            end = cur + blockSize - kReadSlack;
            p = reinterpret_cast<uintptr_t>(cur);
            aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
        }
        cur = reinterpret_cast<char*>(aligned + size);
        return reinterpret_cast<void*>(aligned);
    }

    static size_t textLength(const QvUChar* t) { return TXMLDOMNode::storedLength(t); }
    static void setTextLength(QvUChar* t, size_t len) {
        const auto n = static_cast<uint32_t>(len);
        std::memcpy(reinterpret_cast<char*>(t) - sizeof n, &n, sizeof n);
    }

    QvUChar* copyText(const QvUChar* s, size_t len) {
        // Texts of 4 GiB and more cannot be stored with their length; none comes from a parse.
        len = std::min<size_t>(len, UINT32_MAX);
        auto* mem = static_cast<char*>(alloc(sizeof(uint32_t) + (len + 1) * sizeof(QvUChar), alignof(uint32_t)));
        auto* t = reinterpret_cast<QvUChar*>(mem + sizeof(uint32_t));
        setTextLength(t, len);
        if (len) std::memcpy(t, s, len * sizeof(QvUChar));
        t[len] = 0;
        return t;
    }

    const QvUChar* intern(const QvUChar* s, size_t len) {
        auto it = names.find(std::u16string_view(s, len));
        if (it != names.end()) return it->second;
        QvUChar* t = copyText(s, len);
        names.emplace(std::u16string_view(t, len), t);
        return t;
    }

    // The interned copy of a name, taken from guess when guess is the same text (a length and a
    // compare instead of a search of the name table); guess becomes the interned copy.
    const QvUChar* internGuessed(const QvUChar*& guess, const QvUChar* s, size_t len) {
        if (guess && textLength(guess) == len && std::memcmp(guess, s, len * sizeof(QvUChar)) == 0)
            return guess;
        return guess = intern(s, len);
    }

    // The interned copy of a name, or null when no node or attribute of the document uses it.
    const QvUChar* findName(const QvUChar* s) const {
        auto it = names.find(std::u16string_view(s));
        return it == names.end() ? nullptr : it->second;
    }

    // A node named by an interned name.
    TXMLDOMNode* newNodeNamed(const QvUChar* interned) {
        void* mem = alloc(sizeof(TXMLDOMNode), alignof(TXMLDOMNode));
        auto* n = new (mem) TXMLDOMNode();
        n->m_store = this;
        n->m_name = interned;
        ++nodeCount;
        return n;
    }
    TXMLDOMNode* newNode(const QvUChar* name) {
        return newNodeNamed(intern(name, std::char_traits<QvUChar>::length(name)));
    }

    // Attribute arrays that grow come in capacity classes: by 2 up to 16, by 4 up to 64, then
    // doubling; little slack for the usual handful of attributes, and freed arrays are reused by
    // the next node that grows. A parsed element's array has exactly its attribute count.
    static uint32_t classCapacity(int c) {
        if (c <= 6) return 4 + 2 * static_cast<uint32_t>(c);
        if (c <= 18) return 16 + 4 * static_cast<uint32_t>(c - 6);
        return uint32_t(128) << (c - 19);
    }
    // The smallest class that holds n attributes.
    static int ceilClass(uint32_t n) {
        int c = 0;
        while (c < kClasses - 1 && classCapacity(c) < n) ++c;
        return c;
    }
    // The largest class that an array of cap attributes can serve; -1 when none.
    [[nodiscard]] static int floorClass(uint32_t cap) {
        if (cap < classCapacity(0)) return -1;
        int c = 0;
        while (c < kClasses - 1 && classCapacity(c + 1) <= cap) ++c;
        return c;
    }
    TXMLDOMNode::Attr* allocAttrs(int c) {
        if (TXMLDOMNode::Attr* a = freeAttrs[c]) {
            freeAttrs[c] = *reinterpret_cast<TXMLDOMNode::Attr**>(a);
            return a;
        }
        return static_cast<TXMLDOMNode::Attr*>(
            alloc(sizeof(TXMLDOMNode::Attr) * classCapacity(c), alignof(TXMLDOMNode::Attr)));
    }
    void freeAttrArray(TXMLDOMNode::Attr* a, uint32_t cap) {
        const int c = floorClass(cap);
        if (c < 0) return;  // too small to serve anyone; stays in the arena
        *reinterpret_cast<TXMLDOMNode::Attr**>(a) = freeAttrs[c];
        freeAttrs[c] = a;
    }

    void append(TXMLDOMNode* parent, TXMLDOMNode* child) { child->linkBefore(parent, nullptr); }

    // Gives a new node its parsed attributes: one array of exactly their number, each name and
    // value copied once, and no search for duplicates (the parser has refused those). guesses
    // holds at least count names to try first (see internGuessed), updated to the names found.
    // values holds as many values of an earlier element: a value equal to the one at its place
    // there is shared instead of copied (documents repeat most of their values element after
    // element), else it is copied and takes that place.
    void setParsedAttributes(TXMLDOMNode* n, const TXMLRawAttribute* attributes, size_t count,
                             const QvUChar** guesses, QvUChar** values) {
        if (count == 0) return;
        count = std::min<size_t>(count, UINT32_MAX);
        auto* a = static_cast<TXMLDOMNode::Attr*>(alloc(sizeof(TXMLDOMNode::Attr) * count, alignof(TXMLDOMNode::Attr)));
        for (size_t i = 0; i < count; ++i) {
            a[i].name = internGuessed(guesses[i], attributes[i].name, attributes[i].nameLength);
            const size_t length = attributes[i].valueLength;
            QvUChar* const last = values[i];
            if (last && textLength(last) == length &&
                std::memcmp(last, attributes[i].value, length * sizeof(QvUChar)) == 0) {
                a[i].value = last;
                sharedTexts = true;
            } else {
                a[i].value = values[i] = copyText(attributes[i].value, length);
            }
        }
        n->m_attrs = a;
        n->m_attrCount = n->m_attrCapacity = static_cast<uint32_t>(count);
    }

    // Replaces a text in place when the new one fits, so re-setting values does not grow the
    // arena.
    QvUChar* replaceText(QvUChar* old, const QvUChar* s) {
        size_t len = std::char_traits<QvUChar>::length(s);
        if (old && !sharedTexts && textLength(old) >= len) {
            std::memmove(old, s, len * sizeof(QvUChar));
            old[len] = 0;
            setTextLength(old, len);
            return old;
        }
        return copyText(s, len);
    }
};

// ---- TXMLDOMNode ----

void TXMLDOMNode::setValue(const QvUChar* value) {
    m_value = value ? m_store->replaceText(m_value, value) : nullptr;
}

TXMLDOMNode* TXMLDOMNode::getPreviousSibling() const {
    if (!m_parent || m_parent->m_firstChild == this) return nullptr;
    return m_prev;
}

unsigned TXMLDOMNode::getChildren(std::vector<TXMLDOMNode*>& out, eXMLNodeType type,
                                  const QvUChar* name) const {
    if (type != eXMLElementNode) return 0;
    const QvUChar* wanted = nullptr;
    if (name) {
        wanted = m_store->findName(name);
        if (!wanted) return 0;
    }
    unsigned n = 0;
    for (TXMLDOMNode* c = m_firstChild; c; c = c->m_next) {
        if (wanted && c->m_name != wanted) continue;
        out.push_back(c);
        ++n;
    }
    return n;
}

int TXMLDOMNode::setAttribute(const QvUChar* name, const QvUChar* value) {
    if (!name || !*name) return -1;
    if (!value) value = u"";
    const QvUChar* interned = m_store->intern(name, std::char_traits<QvUChar>::length(name));
    for (uint32_t i = 0; i < m_attrCount; ++i) {
        if (m_attrs[i].name == interned) {
            m_attrs[i].value = m_store->replaceText(m_attrs[i].value, value);
            return 0;
        }
    }
    if (m_attrCount == m_attrCapacity) growAttributes();
    m_attrs[m_attrCount].name = interned;
    m_attrs[m_attrCount].value = m_store->copyText(value, std::char_traits<QvUChar>::length(value));
    ++m_attrCount;
    return 0;
}

void TXMLDOMNode::growAttributes() {
    const int c = TXMLDOMStore::ceilClass(m_attrCapacity + 1);
    const uint32_t cap = TXMLDOMStore::classCapacity(c);
    Attr* grown = m_store->allocAttrs(c);
    if (m_attrCount) std::memcpy(grown, m_attrs, sizeof(Attr) * m_attrCount);
    if (m_attrs) m_store->freeAttrArray(m_attrs, m_attrCapacity);
    m_attrs = grown;
    m_attrCapacity = cap;
}

const QvUChar* TXMLDOMNode::getAttribute(const QvUChar* name) const {
    if (!name) return nullptr;
    const QvUChar* interned = m_store->findName(name);
    if (!interned) return nullptr;
    for (uint32_t i = 0; i < m_attrCount; ++i)
        if (m_attrs[i].name == interned) return m_attrs[i].value;
    return nullptr;
}

void TXMLDOMNode::unlink() {
    TXMLDOMNode* p = m_parent;
    if (!p) return;
    if (p->m_firstChild == this) {
        p->m_firstChild = m_next;
        if (m_next) m_next->m_prev = m_prev;  // the last child stays linked from the first
    } else {
        m_prev->m_next = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        else
            p->m_firstChild->m_prev = m_prev;  // this was the last child
    }
    m_parent = nullptr;
    m_prev = m_next = nullptr;
}

void TXMLDOMNode::linkBefore(TXMLDOMNode* parent, TXMLDOMNode* before) {
    m_parent = parent;
    TXMLDOMNode* first = parent->m_firstChild;
    if (!before) {
        if (!first) {
            parent->m_firstChild = this;
            m_prev = this;
        } else {
            TXMLDOMNode* last = first->m_prev;
            last->m_next = this;
            m_prev = last;
            first->m_prev = this;
        }
        m_next = nullptr;
    } else if (before == first) {
        m_prev = first->m_prev;
        m_next = first;
        first->m_prev = this;
        parent->m_firstChild = this;
    } else {
        m_prev = before->m_prev;
        m_prev->m_next = this;
        m_next = before;
        before->m_prev = this;
    }
}

int TXMLDOMNode::move(TXMLDOMNode* newParent, TXMLDOMNode* before) {
    if (!newParent || newParent->m_store != m_store || !m_parent) return -1;
    if (before && before->m_parent != newParent) return -1;
    for (const TXMLDOMNode* n = newParent; n; n = n->m_parent)
        if (n == this) return -1;
    if (before == this) return 0;
    unlink();
    linkBefore(newParent, before);
    return 0;
}

// ---- TXMLDOMModel ----

TXMLDOMModel::TXMLDOMModel(int usage) : m_usage(usage), m_store(std::make_unique<TXMLDOMStore>()) {}

TXMLDOMModel::~TXMLDOMModel() = default;

int TXMLDOMModel::createNewDOMTree() {
    m_store = std::make_unique<TXMLDOMStore>();
    return 0;
}

void TXMLDOMModel::destroyDOM() {
    m_store = std::make_unique<TXMLDOMStore>();
}

TXMLDOMNode* TXMLDOMModel::createXMLRootNode(const QvUChar* name) {
    if (!name || !*name || m_store->root) return nullptr;
    m_store->root = m_store->newNode(name);
    return m_store->root;
}

TXMLDOMNode* TXMLDOMModel::getXMLRootNode() const {
    return m_store->root;
}

TXMLDOMNode* TXMLDOMModel::createXMLChildNode(TXMLDOMNode* parent, const TXMLElementLite& element,
                                              TXMLDOMNode* before, int copyAttributes) {
    if (!parent || parent->m_store != m_store.get() || element.getName().isEmpty()) return nullptr;
    if (before && before->m_parent != parent) return nullptr;
    TXMLDOMNode* n = m_store->newNode(element.getName().c_str());
    if (element.hasValue()) n->setValue(element.getValue().c_str());
    if (copyAttributes)
        for (const TXMLAttributeLite* a : element.getXMLAttributes())
            QVASSERT(n->setAttribute(a->getName().c_str(), a->getValue().c_str()) == 0);
    n->linkBefore(parent, before);
    return n;
}

TXMLElementLite* TXMLDOMModel::getXMLElement(const TXMLDOMNode* node) const {
    if (!node) return nullptr;
    auto* e = new TXMLElementLite(static_cast<int>(node->getAttributeCount()));
    e->setName(QvUString(node->getName()));
    if (node->getValue()) e->setValue(QvUString(node->getValue()));
    for (unsigned i = 0; i < node->getAttributeCount(); ++i)
        e->addAttribute(QvUString(node->getAttributeName(i)), QvUString(node->getAttributeValue(i)));
    return e;
}

size_t TXMLDOMModel::getNodeCount() const {
    return m_store->nodeCount;
}

namespace {

bool qvxmldomIsBlank(const std::u16string& text) {
    for (QvUChar c : text) {
        if (c == u' ' || c == u'\n' || c == u'\t' || c == u'\r') continue;
        if (!qvUIsSpace(c)) return false;
    }
    return true;
}

// Builds a tree from the parser's elements into a fresh store, copying names and values once.
class TreeBuilder : public TXMLSAXRawHandler {
  public:
    explicit TreeBuilder(TXMLDOMStore& store) : m_store(store) {}

    void rawStart(const QvUChar* name, size_t nameLength, const TXMLRawAttribute* attributes,
                  size_t count) override {
        const size_t level = m_open.size();
        if (m_guesses.size() <= level) m_guesses.resize(level + 1);
        Guess& guess = m_guesses[level];
        const QvUChar* const before = guess.name;
        TXMLDOMNode* n = m_store.newNodeNamed(m_store.internGuessed(guess.name, name, nameLength));
        if (guess.name != before) guess.attributes = &m_attributesOf[guess.name];
        if (m_open.empty())
            m_store.root = n;
        else
            m_store.append(m_open.back().node, n);
        Attributes& seen = *guess.attributes;
        if (seen.names.size() < count) {
            seen.names.resize(count, nullptr);
            seen.values.resize(count, nullptr);
        }
        m_store.setParsedAttributes(n, attributes, count, seen.names.data(), seen.values.data());
        m_open.push_back({n, false});
        if (m_text.size() <= level) m_text.resize(level + 1);
        m_text[level].clear();
    }

    void rawText(const QvUChar* text, size_t length) override {
        if (m_open.empty()) return;
        m_text[m_open.size() - 1].append(text, length);
        m_open.back().hasText = true;
    }

    void rawEnd() override {
        if (m_open.empty()) return;
        const Open open = m_open.back();
        const std::u16string& text = m_text[m_open.size() - 1];
        // White space around child elements is layout, not a value.
        if (open.hasText && !(open.node->getFirstChild() && qvxmldomIsBlank(text)))
            open.node->setValue(text.c_str());
        m_open.pop_back();
    }

  private:
    struct Open {
        TXMLDOMNode* node;
        bool hasText;
    };
    // Names repeat: an element is mostly named as the element before it at its depth, and carries
    // the attributes that the last element of its name carried, in the same order. These guesses
    // are tried before the document's name table.
    // The attribute names and values last seen on the elements of a name, by position.
    struct Attributes {
        std::vector<const QvUChar*> names;
        std::vector<QvUChar*> values;
    };
    struct Guess {
        const QvUChar* name = nullptr;
        Attributes* attributes = nullptr;  // in m_attributesOf
    };
    TXMLDOMStore& m_store;
    std::vector<Open> m_open;
    std::vector<Guess> m_guesses;
    // The attributes last seen on the elements of each name (nodes never move, so the guesses
    // may point into them).
    std::unordered_map<const QvUChar*, Attributes> m_attributesOf;
    // The text of each open level; kept between elements so its capacity is reused.
    std::vector<std::u16string> m_text;
};

}  // namespace

int TXMLDOMModel::createDOMTree(const QvUString& fileName) {
    auto fresh = std::make_unique<TXMLDOMStore>();
    TreeBuilder builder(*fresh);
    TXMLSAXModel parser;
    parser.doValidation(m_validation);
    parser.setEntityHandler(m_entityHandler);
    parser.setErrorHandler(m_errorHandler);
    parser.setRawHandler(&builder);
    parser.setMaxDocumentBytes(m_maxDocumentBytes);
    if (parser.parse(fileName) != 0 || !fresh->root) return -1;
    m_store = std::move(fresh);
    return 0;
}
