#include "reposit/platform/xml/qvxmldom.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "reposit/platform/xml/qvxmlerror.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"

// The storage of one document: nodes, attribute arrays and texts are carved from large blocks
// and freed together; element and attribute names are interned once per document.
struct TXMLDOMStore {
    static constexpr size_t kBlockSize = 64 * 1024;
    // Capacity classes: see capacityClass.
    static constexpr int kClasses = 48;

    std::vector<std::unique_ptr<char[]>> blocks;
    char* cur = nullptr;
    char* end = nullptr;
    std::unordered_map<std::u16string_view, const QvUChar*> names;
    // Freed attribute arrays by capacity class, linked through their first slot.
    TXMLDOMNode::Attr* freeAttrs[kClasses] = {};
    TXMLDOMNode* root = nullptr;
    size_t nodeCount = 0;

    void* alloc(size_t size, size_t align) {
        auto p = reinterpret_cast<uintptr_t>(cur);
        uintptr_t aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
        if (!cur || aligned + size > reinterpret_cast<uintptr_t>(end)) {
            if (size > kBlockSize / 4) {
                // A large text gets a block of its own, so the current block is not wasted.
                blocks.push_back(std::make_unique_for_overwrite<char[]>(size + align));
                auto q = reinterpret_cast<uintptr_t>(blocks.back().get());
                return reinterpret_cast<void*>((q + align - 1) & ~(uintptr_t(align) - 1));
            }
            blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            cur = blocks.back().get();
            end = cur + kBlockSize;
            p = reinterpret_cast<uintptr_t>(cur);
            aligned = (p + align - 1) & ~(uintptr_t(align) - 1);
        }
        cur = reinterpret_cast<char*>(aligned + size);
        return reinterpret_cast<void*>(aligned);
    }

    QvUChar* copyText(const QvUChar* s, size_t len) {
        auto* t = static_cast<QvUChar*>(alloc((len + 1) * sizeof(QvUChar), alignof(QvUChar)));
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

    // The interned copy of a name, or null when no node or attribute of the document uses it.
    const QvUChar* findName(const QvUChar* s) const {
        auto it = names.find(std::u16string_view(s));
        return it == names.end() ? nullptr : it->second;
    }

    TXMLDOMNode* newNode(const QvUChar* name) {
        void* mem = alloc(sizeof(TXMLDOMNode), alignof(TXMLDOMNode));
        auto* n = new (mem) TXMLDOMNode();
        n->m_store = this;
        n->m_name = intern(name, std::char_traits<QvUChar>::length(name));
        ++nodeCount;
        return n;
    }

    // Attribute capacities grow by 2 up to 16, by 4 up to 64, then double: little slack for the
    // usual handful of attributes, and freed arrays are reused by the next node that grows.
    static uint32_t nextCapacity(uint32_t cap) {
        return cap == 0 ? 4 : cap < 16 ? cap + 2 : cap < 64 ? cap + 4 : cap * 2;
    }
    static int capacityClass(uint32_t cap) {
        if (cap <= 16) return static_cast<int>(cap / 2) - 2;       // 4..16 -> 0..6
        if (cap <= 64) return 6 + static_cast<int>(cap - 16) / 4;  // 20..64 -> 7..18
        int c = 19;                                                // 128, 256, ... -> 19, 20, ...
        for (uint32_t v = 128; v < cap && c < kClasses - 1; v *= 2) ++c;
        return c;
    }
    TXMLDOMNode::Attr* allocAttrs(uint32_t cap) {
        int c = capacityClass(cap);
        if (TXMLDOMNode::Attr* a = freeAttrs[c]) {
            freeAttrs[c] = *reinterpret_cast<TXMLDOMNode::Attr**>(a);
            return a;
        }
        return static_cast<TXMLDOMNode::Attr*>(
            alloc(sizeof(TXMLDOMNode::Attr) * cap, alignof(TXMLDOMNode::Attr)));
    }
    void freeAttrArray(TXMLDOMNode::Attr* a, uint32_t cap) {
        int c = capacityClass(cap);
        *reinterpret_cast<TXMLDOMNode::Attr**>(a) = freeAttrs[c];
        freeAttrs[c] = a;
    }

    void append(TXMLDOMNode* parent, TXMLDOMNode* child) { child->linkBefore(parent, nullptr); }

    // Adds an attribute known not to be there yet (a parsed element has unique names), without
    // the search that setAttribute makes.
    void appendAttribute(TXMLDOMNode* n, const QvUString& name, const QvUString& value) {
        if (n->m_attrCount == n->m_attrCapacity) n->growAttributes();
        n->m_attrs[n->m_attrCount].name = intern(name.c_str(), name.length());
        n->m_attrs[n->m_attrCount].value = copyText(value.c_str(), value.length());
        ++n->m_attrCount;
    }

    // Replaces a text in place when the new one fits, so re-setting values does not grow the
    // arena.
    QvUChar* replaceText(QvUChar* old, const QvUChar* s) {
        size_t len = std::char_traits<QvUChar>::length(s);
        if (old && std::char_traits<QvUChar>::length(old) >= len) {
            std::memmove(old, s, len * sizeof(QvUChar));
            old[len] = 0;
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
    uint32_t cap = TXMLDOMStore::nextCapacity(m_attrCapacity);
    Attr* grown = m_store->allocAttrs(cap);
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
            n->setAttribute(a->getName().c_str(), a->getValue().c_str());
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

// Builds a tree from the parser's events into a fresh store.
class TreeBuilder : public TXMLSAXHandler {
  public:
    explicit TreeBuilder(TXMLDOMStore& store) : m_store(store) {}

    void startElement(const TXMLElement& element, const TXMLElementPath&) override {
        TXMLDOMNode* n = m_store.newNode(element.getName().c_str());
        if (m_open.empty())
            m_store.root = n;
        else
            m_store.append(m_open.back(), n);
        for (const TXMLAttribute* a : element.getXMLAttributes())
            n->setAttribute(a->getName(), a->getValue());
        m_open.push_back(n);
        if (m_text.size() < m_open.size()) m_text.resize(m_open.size());
        m_text[m_open.size() - 1].clear();
        m_hasText.resize(m_open.size());
        m_hasText[m_open.size() - 1] = false;
    }

    void elementValue(const TXMLElement&, const QvUChar* text, size_t length) override {
        if (m_open.empty()) return;
        m_text[m_open.size() - 1].append(text, length);
        m_hasText[m_open.size() - 1] = true;
    }

    void endElement(const TXMLElement&, const TXMLElementPath&) override {
        if (m_open.empty()) return;
        TXMLDOMNode* n = m_open.back();
        std::u16string& text = m_text[m_open.size() - 1];
        if (m_hasText[m_open.size() - 1]) {
            bool blank = std::all_of(text.begin(), text.end(), [](QvUChar c) { return qvUIsSpace(c) != 0; });
            if (!(blank && n->getFirstChild())) n->setValue(text.c_str());
        }
        m_open.pop_back();
    }

  private:
    TXMLDOMStore& m_store;
    std::vector<TXMLDOMNode*> m_open;
    std::vector<std::u16string> m_text;
    std::vector<bool> m_hasText;
};

}  // namespace

int TXMLDOMModel::createDOMTree(const QvUString& fileName) {
    auto fresh = std::make_unique<TXMLDOMStore>();
    TreeBuilder builder(*fresh);
    TXMLSAXModel parser;
    parser.doValidation(m_validation);
    parser.setEntityHandler(m_entityHandler);
    parser.setErrorHandler(m_errorHandler);
    parser.addSAXHandler(&builder);
    if (parser.parse(fileName) != 0 || !fresh->root) return -1;
    m_store = std::move(fresh);
    return 0;
}
