#include "reposit/primitives/tdepgrph.h"

#include <atomic>
#include <new>
#include <span>
#include <unordered_set>
#include <utility>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/primclassids.h"
#include "reposit/repository/repbase.h"

#if defined(__SANITIZE_ADDRESS__)
#define TDEPGRPH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TDEPGRPH_ASAN 1
#endif
#endif
#ifdef TDEPGRPH_ASAN
#include <sanitizer/asan_interface.h>
// A block of the pool that holds no node is poisoned, so that a node used after it was deleted is
// still reported.
#define TDEPGRPH_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TDEPGRPH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TDEPGRPH_POISON(p, n) static_cast<void>(0)
#define TDEPGRPH_UNPOISON(p, n) static_cast<void>(0)
#endif

TRuntimeClass TDepContainer::classTDepContainer = {"TDepContainer", CLASSID_TDepContainer, nullptr,
                                                   &TDepContainer::_GetBaseClass};
TObject* TDepContainer::CreateObject() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
QV_IMPLEMENT_SERIAL_COMMON_(TDepContainer, TObject)
QvRunTimeRegistration TDepContainer::s_runtimeMgrRegObj(&TDepContainer::classTDepContainer);

QV_IMPLEMENT_SERIAL(TGraphNode, TObject, CLASSID_TGraphNode)
QV_IMPLEMENT_SERIAL(TExportNode, TGraphNode, CLASSID_TExportNode)
QV_IMPLEMENT_SERIAL(TDepGraph, TDepContainer, CLASSID_TDepGraph)
QV_IMPLEMENT_SERIAL(TFlatList, TDepContainer, CLASSID_TFlatList)

namespace {

// Takes item out of table. A record whose folder, type or id changed since it was stored hashes
// elsewhere now: it is looked for in every bucket, so that no entry is left pointing at what the
// caller frees.
template <class Table, class T>
void removeStored(Table& table, const T* item, uint32_t hash) {
    if (!table.remove(item, hash)) (void)table.removeAnywhere(item);
}

constexpr uint32_t kTdepgrphFolderType = 29;
constexpr uint32_t kTdepgrphSessionType = 68;

uint32_t depHash(const TDependency& object) {
    uint32_t k = ((object.getFolderId() & 0x1Fu) << 27) | ((object.getObjectType() & 0x7Fu) << 20) |
                 (object.getObjectId() & 0xFFFFFu);
    k += ~(k << 15);
    k ^= k >> 10;
    k += k << 3;
    k ^= k >> 6;
    k += ~(k << 11);
    k ^= k >> 16;
    return k;
}

// Source kinds count as 1, target kinds as 2, transformation kinds as 23, task kinds as 82.
uint32_t normalisedType(uint32_t type) {
    if (TDepConfig::isSource(type)) type = 1;
    if (TDepConfig::isTarget(type)) type = 2;
    if (TDepConfig::isWidget(type)) type = 23;
    if (TDepConfig::isTask(type)) type = 82;
    return type;
}

// Sets a probe's version to 0 (which matches every version) for the time of a look-up.
class VersionAside {
  public:
    explicit VersionAside(const TDependency& probe)
        : m_probe(const_cast<TDependency&>(probe)), m_version(probe.getVersionNumber()) {
        m_probe.setVersionNumber(0);
    }
    ~VersionAside() { m_probe.setVersionNumber(m_version); }
    VersionAside(const VersionAside&) = delete;
    VersionAside& operator=(const VersionAside&) = delete;

  private:
    TDependency& m_probe;
    uint32_t m_version;
};

void handOver(TDependency* object, RWTPtrOrderedVector<TDependency>* out) {
    if (object == nullptr) return;
    if (out != nullptr)
        out->append(object);
    else
        delete object;
}

// Reads where the bytes announced no value, which fails the archive: for a record that the
// kinds of its content show was not written by a container.
void failRead(QvArchive& ar) {
    static_cast<void>(ar.readUInt());
}

// The begin marker of a record being read. Anything else fails the archive (as does a base
// record that failed before it), and the record's read loop then reads nothing.
void readBegin(QvArchive& ar) {
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
}

// The read loop stops at the end marker or at a failure; a failed archive stays failed.
void readEnd(QvArchive& ar) {
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// Nodes refer to each other both ways, so writing one node writes, nested in it, every node it
// reaches that the archive has not written yet. The state of the node records being written on
// this thread bounds that nesting.
struct NodeWriteState {
    int nesting = 0;  // node records open
    int graphs = 0;   // graph records open
    // The nodes whose records this write has begun carry its pass; every outermost write takes a
    // pass no other write on any thread has had.
    uint64_t pass = 0;
    void beginPass() {
        static std::atomic<uint64_t> passes{0};
        pass = ++passes;
    }
};
thread_local NodeWriteState t_nodeWrite;

QvUString indented(uint32_t indent, const QvUChar* text) {
    return QvUString(static_cast<size_t>(indent), u' ') + QvUString(text);
}

QvUString tdepgrphFormatted(uint32_t indent, const QvUChar* fmt, const QvUString& value) {
    QvUString text;
    text.sprint(fmt, value.c_str());
    return QvUString(static_cast<size_t>(indent), u' ') + text;
}

QvUString tdepgrphFormatted(uint32_t indent, const QvUChar* fmt, const QvUString& value, int number) {
    QvUString text;
    text.sprint(fmt, value.c_str(), number);
    return QvUString(static_cast<size_t>(indent), u' ') + text;
}

QvUString tdepgrphFormatted(uint32_t indent, const QvUChar* fmt, int number) {
    QvUString text;
    text.sprint(fmt, number);
    return QvUString(static_cast<size_t>(indent), u' ') + text;
}

constexpr const QvUChar* kStars = u"********************";
constexpr const QvUChar* kDiamonds = u"<><><><><><><><><><>\n";
constexpr const QvUChar* kTildes = u"~~~~~~~~~~~~~~~~~~~~\n";

TDepGraph* newGraphLike(const TDepGraph& like) {
    TObject* made = like.GetRuntimeClass()->CreateObject();
    auto* graph = dynamic_cast<TDepGraph*>(made);
    if (!QVASSERT(graph != nullptr)) {
        delete made;
        return nullptr;
    }
    return graph;
}

}  // namespace

void TDepContainer::serialize(QvArchive& ar) const {
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void TDepContainer::deserialize(QvArchive& ar, TObject*) {
    readBegin(ar);
    // The record is empty: a field in it means the bytes were not written for a container.
    if (!ar.isEndOfObject()) failRead(ar);
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// The records of a caller's list by hash, so that "the list already holds an equal record" does
// not walk the list for every record of a container. Open addressing over one array: a container
// of 100k records costs no allocation per record.
struct TDepListIndex {
    // more: how many records are yet to be added, so that the index is sized for them at once.
    explicit TDepListIndex(const RWTPtrOrderedVector<TDependency>* list, size_t more = 0) {
        const size_t expected = (list != nullptr ? list->entries() : 0) + more;
        if (expected > 0) {
            // One array of the final size: growing to it step by step touches twice the memory.
            size_t size = 32;
            while (2 * expected > size) size *= 2;
            m_slots.resize(size);
            m_shift = 64;
            for (size_t n = size; n > 1; n >>= 1) --m_shift;
        }
        if (list == nullptr) return;
        for (const TDependency* object : *list) add(object);
    }
    void add(const TDependency* object) {
        if (object == nullptr) return;
        add(object, depHash(*object));
    }
    // The same with the record's hash at hand.
    void add(const TDependency* object, uint32_t hash) {
        if (2 * (m_count + 1) > m_slots.size()) grow();
        place(hash, object);
        ++m_count;
    }
    // The list's element compared with the probe, as the list's own search does.
    bool holdsEqual(const TDependency& probe) const { return holdsEqual(probe, depHash(probe)); }
    // Asks the cache for the slot where a record of that hash is looked for first.
    void prefetch(uint32_t hash) const {
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[home(hash)]);
    }
    bool holdsEqual(const TDependency& probe, uint32_t hash) const {
        if (m_slots.empty()) return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = home(hash); m_slots[i].object != nullptr; i = (i + 1) & mask)
            if (m_slots[i].hash == hash && *m_slots[i].object == probe) return true;
        return false;
    }

  private:
    struct Slot {
        uint32_t hash = 0;
        const TDependency* object = nullptr;
    };
    // The records often come in the order of another table keyed by the same hash: spread by a
    // multiplier, so that they do not arrive in runs of neighbouring slots.
    size_t home(uint32_t hash) const {
        return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void place(uint32_t hash, const TDependency* object) {
        const size_t mask = m_slots.size() - 1;
        size_t i = home(hash);
        while (m_slots[i].object != nullptr) i = (i + 1) & mask;
        m_slots[i] = {hash, object};
    }
    void grow() {
        std::vector<Slot> old(m_slots.empty() ? 32 : 2 * m_slots.size());
        old.swap(m_slots);
        m_shift = 64;
        for (size_t n = m_slots.size(); n > 1; n >>= 1) --m_shift;
        for (const Slot& slot : old)
            if (slot.object != nullptr) place(slot.hash, slot.object);
    }

    std::vector<Slot> m_slots;  // a power of two long, at most half full
    size_t m_count = 0;
    int m_shift = 64;  // 64 less the bits of a slot's index
};

// ---- node memory ----

namespace {

// Every node's memory starts with this: the pool it came from (null: the heap) and the block's
// size. A free block of a pool keeps the next free block of its size here instead.
struct TDepgrphNodeHeader {
    TGraphNodePool* pool;
    size_t bytes;
};
constexpr size_t kTdepgrphHeaderBytes = 16;
static_assert(sizeof(TDepgrphNodeHeader) <= kTdepgrphHeaderBytes);
static_assert(kTdepgrphHeaderBytes % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0);

}  // namespace

// The memory of one graph's nodes. A graph of 100k nodes made one by one on the heap spent most
// of its building and destroying time in the allocator; here blocks are cut from large chunks in
// the order the nodes are made, so a graph's nodes lie together, and a block given back is kept
// for the next node of its size. Not shared between threads, as a graph is not.
class TGraphNodePool {
  public:
    TGraphNodePool() = default;
    TGraphNodePool(const TGraphNodePool&) = delete;
    TGraphNodePool& operator=(const TGraphNodePool&) = delete;

    // A block of bytes (a multiple of the header size) whose header names this pool.
    void* allocate(size_t bytes) {
        std::byte* block = nullptr;
        for (FreeList& list : m_free) {
            if (list.bytes != bytes || list.head == nullptr) continue;
            block = list.head;
            TDEPGRPH_UNPOISON(block, bytes);
            list.head = next(block);
            break;
        }
        if (block == nullptr) {
            if (bytes > m_left) grow(bytes);
            block = m_next;
            TDEPGRPH_UNPOISON(block, bytes);
            m_next += bytes;
            m_left -= bytes;
        }
        ++m_live;
        *reinterpret_cast<TDepgrphNodeHeader*>(block) = {this, bytes};
        return block;
    }
    // A block comes back; the pool goes when it was the last while the graph is gone.
    static void release(TGraphNodePool* pool, std::byte* block, size_t bytes) {
        pool->keep(block, bytes);
        if (--pool->m_live == 0 && !pool->m_graphAlive) delete pool;
    }
    // The graph is gone; the pool goes now or with the last node made in it.
    static void graphGone(TGraphNodePool* pool) {
        pool->m_graphAlive = false;
        if (pool->m_live == 0) delete pool;
    }

  private:
    static constexpr size_t kFirstChunk = 4096;
    static constexpr size_t kLargestChunk = size_t{1} << 20;
    struct FreeList {
        size_t bytes;
        std::byte* head;
    };

    static std::byte*& next(std::byte* block) { return *reinterpret_cast<std::byte**>(block); }
    void keep(std::byte* block, size_t bytes) {
        FreeList* list = nullptr;
        for (FreeList& candidate : m_free)
            if (candidate.bytes == bytes) list = &candidate;
        if (list == nullptr) {
            m_free.push_back({bytes, nullptr});
            list = &m_free.back();
        }
        next(block) = list->head;
        list->head = block;
        // The link stays readable; the rest is poisoned until the block is handed out again.
        TDEPGRPH_POISON(block + sizeof(std::byte*), bytes - sizeof(std::byte*));
    }
    // A small graph takes little; a large one takes chunks that double up to a bound.
    void grow(size_t bytes) {
        const size_t size = std::max(bytes, m_chunkBytes);
        m_chunkBytes = std::min(2 * m_chunkBytes, kLargestChunk);
        m_chunks.emplace_back(new std::byte[size]);
        m_next = m_chunks.back().get();
        m_left = size;
        TDEPGRPH_POISON(m_next, size);
    }

    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::byte* m_next = nullptr;
    size_t m_left = 0;
    size_t m_chunkBytes = kFirstChunk;
    std::vector<FreeList> m_free;  // one list per block size: there are only a few node kinds
    size_t m_live = 0;             // blocks handed out and not given back
    bool m_graphAlive = true;
};

void* TGraphNode::operator new(size_t size) {
    return operator new(size, static_cast<TGraphNodePool*>(nullptr));
}

void* TGraphNode::operator new(size_t size, const std::nothrow_t&) noexcept {
    void* block = ::operator new(size + kTdepgrphHeaderBytes, std::nothrow);
    if (block == nullptr) return nullptr;
    *static_cast<TDepgrphNodeHeader*>(block) = {nullptr, 0};
    return static_cast<std::byte*>(block) + kTdepgrphHeaderBytes;
}

void* TGraphNode::operator new(size_t size, TGraphNodePool* pool) {
    std::byte* block = nullptr;
    if (pool != nullptr) {
        const size_t bytes =
            (size + 2 * kTdepgrphHeaderBytes - 1) / kTdepgrphHeaderBytes * kTdepgrphHeaderBytes;
        block = static_cast<std::byte*>(pool->allocate(bytes));
    } else {
        block = static_cast<std::byte*>(::operator new(size + kTdepgrphHeaderBytes));
        *reinterpret_cast<TDepgrphNodeHeader*>(block) = {nullptr, 0};
    }
    return block + kTdepgrphHeaderBytes;
}

void TGraphNode::operator delete(void* p) {
    if (p == nullptr) return;
    std::byte* block = static_cast<std::byte*>(p) - kTdepgrphHeaderBytes;
    const TDepgrphNodeHeader header = *reinterpret_cast<TDepgrphNodeHeader*>(block);
    if (header.pool == nullptr)
        ::operator delete(block);
    else
        TGraphNodePool::release(header.pool, block, header.bytes);
}

void TGraphNode::operator delete(void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}

void TGraphNode::operator delete(void* p, TGraphNodePool*) {
    operator delete(p);
}

// ---- TGraphNode ----

TGraphNode::TGraphNode(TDependency* object) : m_object(object) {}

TGraphNode::~TGraphNode() {
    m_children.clear();
    m_parents.clear();
    if (m_ownsObject) delete m_object;
    m_object = nullptr;
    m_graph = nullptr;
}

// The record is written by hand: its lists hold nodes that neither this node nor the list owns,
// and what they hold depends on the visited marks.
void TGraphNode::serialize(QvArchive& ar) const {
    ar.writeObjectBegin();
    if (!m_visited) {
        // An empty record, which reads back as a node without record or links.
        ar.writeObjectEnd();
        return;
    }
    const bool outermost = t_nodeWrite.nesting == 0 && t_nodeWrite.graphs == 0;
    if (outermost) t_nodeWrite.beginPass();
    m_writePass = t_nodeWrite.pass;
    ++t_nodeWrite.nesting;
    // A node lists a neighbour when the neighbour is visited; beyond the nesting bound only when
    // its record is already begun (it is then a reference, and the neighbour lists this node
    // instead).
    auto listsNeighbour = [](const TGraphNode* neighbour) {
        if (neighbour == nullptr || !neighbour->isVisited()) return false;
        return t_nodeWrite.nesting < TDepGraph::kMaxWriteNesting ||
               neighbour->m_writePass == t_nodeWrite.pass;
    };

    if (m_object != nullptr) ar.writeObject(1, m_object);
    if (!m_children.isEmpty()) {
        unsigned int n = 0;
        for (const TGraphNode* child : m_children) n += listsNeighbour(child) ? 1 : 0;
        // The count is that of the elements written, so that a reader never takes a following
        // field for an element.
        const unsigned int handle = ar.writeArrayBegin(2, n);
        for (const TGraphNode* child : m_children)
            if (listsNeighbour(child)) ar.writeArrayElement(child);
        ar.writeArrayEnd(handle);
    }
    if (!m_parents.isEmpty()) {
        // Writing makes the count that of the visited parents.
        unsigned int visited = 0;
        if (m_object != nullptr) m_object->clearRefCount();
        for (const TGraphNode* parent : m_parents) {
            if (parent == nullptr || !parent->isVisited()) continue;
            ++visited;
            if (m_object != nullptr) m_object->incrementRefCount();
        }
        if (visited > 0) {
            unsigned int n = 0;
            for (const TGraphNode* parent : m_parents) n += listsNeighbour(parent) ? 1 : 0;
            const unsigned int handle = ar.writeArrayBegin(3, n);
            for (const TGraphNode* parent : m_parents)
                if (listsNeighbour(parent)) ar.writeArrayElement(parent);
            ar.writeArrayEnd(handle);
        }
    }
    ar.writeInt(5, m_newNode);
    ar.writeObjectEnd();

    --t_nodeWrite.nesting;
    if (outermost) t_nodeWrite.beginPass();
}

// Read by hand for the same reason as it is written so.
void TGraphNode::deserialize(QvArchive& ar, TObject*) {
    readBegin(ar);
    auto readLinks = [&ar](RWTValOrderedVector<TGraphNode*>& into) {
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            // A null link (never written) is passed over.
            auto* node = dynamic_cast<TGraphNode*>(ar.readSharedObject(QV_RUNTIME_CLASS(TGraphNode)));
            if (node != nullptr) into.append(node);
        }
    };
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case 1: {
                // A node stands for its record: a null in its place is refused.
                auto* object = ar.readOwnedObject<TDependency>(QV_RUNTIME_CLASS(TDependency));
                if (object == nullptr) {
                    failRead(ar);
                    break;
                }
                if (m_ownsObject) delete m_object;
                m_object = object;
                m_ownsObject = true;
                break;
            }
            case 2:
                readLinks(m_children);
                break;
            case 3:
                readLinks(m_parents);
                break;
            case 4:
                // A node read has no owner graph until a graph takes it: the graph named here is
                // only checked for its kind (another kind fails the read).
                ar.readSharedObject(QV_RUNTIME_CLASS(TDepGraph));
                break;
            case 5:
                setNewNode(ar.readInt());
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    readEnd(ar);
}

TDependency* TGraphNode::getObject() const {
    QVASSERT(m_object != nullptr);
    return m_object;
}

int TGraphNode::operator==(const TGraphNode& other) const {
    if (!QVASSERT(m_object != nullptr) || !QVASSERT(other.m_object != nullptr)) return 0;
    return (*m_object == *other.m_object) ? 1 : 0;
}

int TGraphNode::isFolderNode() const {
    return (m_object != nullptr && m_object->getObjectType() == kTdepgrphFolderType) ? 1 : 0;
}

void TGraphNode::addChildNode(TGraphNode* child) {
    if (!QVASSERT(child != nullptr)) return;
    child->m_parents.append(this);
    if (QVASSERT(child->m_object != nullptr)) child->m_object->incrementRefCount();
    m_children.append(child);
}

void TGraphNode::addParentNode(const TGraphNode* parent) {
    if (!QVASSERT(parent != nullptr)) return;
    m_parents.append(const_cast<TGraphNode*>(parent));
}

void TGraphNode::removeParentNode(TGraphNode* parent) {
    if (!QVASSERT(parent != nullptr)) return;
    if (QVASSERT(m_object != nullptr) && QVASSERT(m_object->getRefCount() > 0)) m_object->decrementRefCount();
    const size_t at = parentSlot(parent);
    if (at != RW_NPOS) m_parents.removeAt(at);
}

size_t TGraphNode::linkSlot(const RWTValOrderedVector<TGraphNode*>& list, const TGraphNode* item,
                            const RWTValOrderedVector<TGraphNode*>& mirror, const TGraphNode* self) {
    // A folder's node has every object of the folder as a child, and a source used everywhere
    // has every user as a parent: walking such a list from the front for each link taken out
    // makes taking out all of them quadratic. Links are kept on both sides, so when the mirror
    // list (item's own list of links back to self) is the shorter one it tells how often item
    // is linked here, and a single link is met from both ends of the long list at once; the
    // object being detached is usually one linked lately or early.
    const size_t n = list.entries();
    size_t links = 2;
    if (mirror.entries() < n) {
        links = 0;
        for (const TGraphNode* back : mirror)
            if (back == self) ++links;
    }
    if (links != 1) {
        for (size_t i = 0; i < n; ++i)
            if (list[i] == item) return i;
        return RW_NPOS;
    }
    for (size_t lo = 0, hi = n; lo < hi; ++lo) {
        if (list[lo] == item) return lo;
        if (lo < --hi && list[hi] == item) return hi;
    }
    return RW_NPOS;
}

bool TGraphNode::unlinkChild(TGraphNode* child) {
    if (!QVASSERT(child != nullptr)) return false;
    const size_t at = childSlot(child);
    const size_t up = at == RW_NPOS ? RW_NPOS : child->parentSlot(this);
    if (!QVASSERT(at != RW_NPOS) || !QVASSERT(up != RW_NPOS)) return false;
    m_children.removeAt(at);
    // As removeParentNode, with the place already found.
    if (QVASSERT(child->m_object != nullptr) && QVASSERT(child->m_object->getRefCount() > 0))
        child->m_object->decrementRefCount();
    child->m_parents.removeAt(up);
    return true;
}

void TGraphNode::removeChildNode(TGraphNode* child, RWTPtrOrderedVector<TDependency>* out) {
    if (!unlinkChild(child)) return;
    if (child->m_object != nullptr && child->m_object->getRefCount() > 0) return;
    // The cascade keeps its own stack: a chain read from an archive may be of any length. Each
    // node left without parents releases its children from the last, then goes; a node enters the
    // cascade once, so a count out of step with the links cannot release it twice.
    std::vector<TGraphNode*> stack{child};
    std::unordered_set<TGraphNode*> doomed{child};
    while (!stack.empty()) {
        TGraphNode* node = stack.back();
        if (!node->m_children.isEmpty()) {
            TGraphNode* grandchild = node->m_children.last();
            if (!node->unlinkChild(grandchild)) {
                // A link that was not there both ways was reported; step past it.
                node->m_children.removeLast();
                continue;
            }
            if ((grandchild->m_object == nullptr || grandchild->m_object->getRefCount() == 0) &&
                doomed.insert(grandchild).second)
                stack.push_back(grandchild);
            continue;
        }
        stack.pop_back();
        if (QVASSERT(node->m_graph != nullptr)) node->m_graph->clearNode(node);
        if (!QVASSERT(node->m_parents.isEmpty())) {
            // Its count was out of step with its links: nobody may keep a link to a destroyed node.
            for (TGraphNode* parent : node->m_parents)
                if (parent != nullptr) parent->m_children.removeAll(node);
        }
        TDependency* object = node->m_object;
        node->m_object = nullptr;
        handOver(object, out);
        delete node;
    }
}

void TGraphNode::removeFolderParent() {
    for (size_t i = m_parents.entries(); i-- > 0;) {
        TGraphNode* parent = m_parents[i];
        if (parent == nullptr || !parent->isFolderNode()) continue;
        const size_t at = parent->childSlot(this);
        if (QVASSERT(at != RW_NPOS)) parent->m_children.removeAt(at);
        m_parents.removeAt(i);
        if (QVASSERT(m_object != nullptr)) m_object->decrementRefCount();
        return;
    }
}

void TGraphNode::cleanChildNodes(RWTPtrOrderedVector<TDependency>* out) {
    // A node reachable along two paths is released once; all are destroyed at the end, so that
    // no second path meets a destroyed node.
    std::unordered_set<TGraphNode*> released;
    std::vector<TGraphNode*> order;
    // The walk keeps its own stack; each node goes into order after everything below it.
    std::vector<TGraphNode*> stack{this};
    while (!stack.empty()) {
        TGraphNode* node = stack.back();
        TGraphNode* child = nullptr;
        while (child == nullptr && !node->m_children.isEmpty()) {
            TGraphNode* next = node->m_children.removeLast();
            if (!QVASSERT(next != nullptr)) continue;
            if (next == this || !released.insert(next).second) continue;
            child = next;
        }
        if (child == nullptr) {
            stack.pop_back();
            if (node != this) order.push_back(node);
            continue;
        }
        TDependency* object = child->m_object;
        child->m_object = nullptr;
        handOver(object, out);
        stack.push_back(child);
    }
    for (TGraphNode* node : order) {
        // Links from outside the released part would point at a destroyed node.
        for (TGraphNode* parent : node->m_parents)
            if (parent != nullptr && parent != this && released.count(parent) == 0)
                parent->m_children.removeAll(node);
        node->m_parents.clear();
        if (node->m_graph != nullptr) node->m_graph->clearNode(node);
    }
    for (TGraphNode* node : order) delete node;
}

void TGraphNode::getParents(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* parent : m_parents)
        if (QVASSERT(parent != nullptr)) out.append(parent);
}

void TGraphNode::getChildren(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* child : m_children)
        if (QVASSERT(child != nullptr)) out.append(child);
}

TGraphNode* TGraphNode::getLastParent() const {
    return m_parents.isEmpty() ? nullptr : m_parents.last();
}

TGraphNode* TGraphNode::getLastChild() const {
    return m_children.isEmpty() ? nullptr : m_children.last();
}

void TGraphNode::visit() {
    m_visited = 1;
    if (m_graph != nullptr) TDepGraph::listNode(m_graph->m_visitedNodes, &TGraphNode::m_visitedListPos, this);
}

void TGraphNode::setAllChildrenVisited() {
    visit();
    std::vector<TGraphNode*> pending{this};
    while (!pending.empty()) {
        TGraphNode* node = pending.back();
        pending.pop_back();
        for (TGraphNode* child : node->m_children) {
            if (child == nullptr || child->m_visited) continue;
            child->visit();
            pending.push_back(child);
        }
    }
}

uint32_t TGraphNode::getNumberOfChildren(int recursive) {
    if (m_visited) return 0;
    visit();
    uint32_t links = static_cast<uint32_t>(m_children.entries());
    if (!recursive) return links;
    // Each node reached adds its own links once; the order of the walk does not change the sum.
    std::vector<TGraphNode*> pending{this};
    while (!pending.empty()) {
        TGraphNode* node = pending.back();
        pending.pop_back();
        for (TGraphNode* child : node->m_children) {
            if (child == nullptr || child->m_visited) continue;
            child->visit();
            links += static_cast<uint32_t>(child->m_children.entries());
            pending.push_back(child);
        }
    }
    return links;
}

int TGraphNode::isIndependentNRObject() const {
    if (m_object == nullptr || m_object->getIsReusable()) return 0;
    return (m_parents.entries() == 1 && m_parents[0] != nullptr && m_parents[0]->isFolderNode()) ? 1 : 0;
}

void TGraphNode::outputObjects(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    if (out == nullptr) return;
    QVASSERT(repository != nullptr);
    // Depth first with a stack of its own, so that a long chain does not exhaust the thread's.
    struct Frame {
        TGraphNode* node;
        uint32_t indent;
        size_t next;  // the next child to show
    };
    std::vector<Frame> stack;
    auto enter = [&](TGraphNode* node, uint32_t n) {
        TDependency* object = node->m_object;
        if (!QVASSERT(object != nullptr)) return;
        const bool folder = node->isFolderNode() != 0;
        if (!folder) {
            *out << indented(n, kStars) << u"\n";
            *out << tdepgrphFormatted(n, u"Child Node: %s (reference count: %d)\n", object->getObjectName(),
                                      static_cast<int>(object->getRefCount()));
            object->writeObject(out, repository, n);
        }
        if (node->m_visited) {
            *out << indented(n, kStars) << u"\n";
            return;
        }
        node->visit();
        for (TGraphNode* parent : node->m_parents) {
            if (!QVASSERT(parent != nullptr) || !QVASSERT(parent->m_object != nullptr)) continue;
            *out << indented(n, kTildes);
            *out << tdepgrphFormatted(n, u"Parent Node: %s (reference count: %d)\n",
                                      parent->m_object->getObjectName(),
                                      static_cast<int>(parent->m_object->getRefCount()));
            parent->m_object->writeObject(out, repository, n);
        }
        if (!folder) *out << indented(n, kStars) << u"\n";
        stack.push_back({node, n, 0});
    };
    enter(this, indent);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->m_children.entries()) {
            stack.pop_back();
            continue;
        }
        TGraphNode* child = top.node->m_children[top.next++];
        const uint32_t n = top.indent + 4;
        if (!QVASSERT(child != nullptr)) continue;
        *out << u"\n";
        enter(child, n);  // may grow the stack: top is not used after this
    }
}

int TGraphNode::containsParentObject(const TDependency* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    for (const TGraphNode* parent : m_parents)
        if (parent != nullptr && parent->m_object != nullptr && *parent->m_object == *object) return 1;
    return 0;
}

int TGraphNode::containsChildObejct(const TDependency* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    for (const TGraphNode* child : m_children)
        if (child != nullptr && child->m_object != nullptr && *child->m_object == *object) return 1;
    return 0;
}

void TGraphNode::cleanUpNode() {
    if (m_visited) return;
    // Its own stack, as for the removal cascade. A node enters when its last parent lets go of
    // it: its record goes then, its children are detached from the last, and the node is
    // destroyed once nothing hangs below it (this node is left for the caller).
    auto enter = [](TGraphNode* node) {
        node->visit();
        // Out of its graph while its record still gives its place in the table: without the
        // record the table would have to be searched whole.
        if (node->m_graph != nullptr) {
            node->m_graph->clearNode(node);
            node->m_graph = nullptr;
        }
        delete node->m_object;
        node->m_object = nullptr;
    };
    enter(this);
    std::vector<TGraphNode*> stack{this};
    while (!stack.empty()) {
        TGraphNode* node = stack.back();
        if (!node->m_children.isEmpty()) {
            TGraphNode* child = node->m_children.removeLast();
            if (child == nullptr || child == node) continue;
            // Detaching drops the link both ways, so the child's count still matches its parents.
            // The link has just left this side, so this side no longer tells how many remain: the
            // first one is searched for from the front.
            const size_t up = child->m_parents.index(node);
            if (up != RW_NPOS) {
                if (QVASSERT(child->m_object != nullptr) && QVASSERT(child->m_object->getRefCount() > 0))
                    child->m_object->decrementRefCount();
                child->m_parents.removeAt(up);
            }
            if (child->m_object != nullptr && child->m_object->getRefCount() == 0 && !child->m_visited) {
                enter(child);
                stack.push_back(child);
            }
            continue;
        }
        stack.pop_back();
        for (TGraphNode* parent : node->m_parents)
            if (parent != nullptr) parent->m_children.removeAll(node);
        node->m_parents.clear();
        if (node != this) node->destroyDetached();
    }
}

void TGraphNode::destroyDetached() {
    if (m_graph != nullptr) m_graph->clearNode(this);
    for (TGraphNode* parent : m_parents)
        if (parent != nullptr) parent->m_children.removeAll(this);
    for (TGraphNode* child : m_children)
        if (child != nullptr) child->m_parents.removeAll(this);
    delete this;
}

void TGraphNode::removeDuplicateDependents(RWTPtrOrderedVector<TDependency>* out) {
    // Children are taken from the last; a child that moves in is handled before its elder
    // siblings, as a call of its own would. The stack is explicit so that depth costs no stack.
    struct Frame {
        TGraphNode* node;
        size_t i;
    };
    std::vector<Frame> stack;
    auto enter = [&stack](TGraphNode* node) {
        if (node->m_visited) return;
        if (!QVASSERT(node->m_graph != nullptr)) return;
        node->visit();
        stack.push_back({node, node->m_children.entries()});
    };
    enter(this);
    while (!stack.empty()) {
        const size_t at = stack.size() - 1;
        TGraphNode* node = stack[at].node;
        size_t& i = stack[at].i;
        if (i == 0) {
            stack.pop_back();
            continue;
        }
        --i;
        if (i >= node->m_children.entries()) {
            i = node->m_children.entries();
            continue;
        }
        TGraphNode* child = node->m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        TDepGraph* graph = node->m_graph;
        TGraphNode* there = graph->findNode(child->m_object);
        if (there == child) {
            // Moved in already along another path.
            enter(child);
        } else if (there != nullptr) {
            node->removeChildNode(child, out);
            node->addChildNode(there);
        } else {
            graph->adoptNode(child);
            graph->addNewNode(child);
            enter(child);
        }
    }
}

void TGraphNode::removeSessionInstance() {
    // Every child drops every link from this node first, so none keeps a link to it.
    for (size_t i = m_children.entries(); i-- > 0;) {
        TGraphNode* child = m_children[i];
        if (child == nullptr) continue;
        while (child->m_parents.remove(this))
            if (child->m_object != nullptr) child->m_object->decrementRefCount();
    }
    // Whether a parent links a child already: asked of the parent's list once per child, that is
    // the product of the two lengths (a workflow's instance with many tasks), so past a few
    // children the parent's list is read once into a set that follows the appends.
    constexpr size_t kScanUpTo = 8;
    std::unordered_set<const TGraphNode*> linked;
    for (TGraphNode* parent : m_parents) {
        if (parent == nullptr) continue;
        const bool indexed = m_children.entries() > kScanUpTo;
        if (indexed) {
            linked.clear();
            linked.insert(parent->m_children.begin(), parent->m_children.end());
        }
        for (size_t i = m_children.entries(); i-- > 0;) {
            TGraphNode* child = m_children[i];
            if (child == nullptr) continue;
            if (indexed ? linked.count(child) != 0 : parent->m_children.contains(child)) continue;
            parent->m_children.append(child);
            if (indexed) linked.insert(child);
            child->m_parents.append(parent);
            if (child->m_object != nullptr) child->m_object->incrementRefCount();
        }
        parent->m_children.removeAll(this);
    }
    m_parents.clear();
    m_children.clear();
}

// ---- TDepGraph ----

template <class F>
void TDepGraph::forEachSubGraph(F f) const {
    if (m_gdrGraph) f(m_gdrGraph.get());
    if (m_ldrGraphs)
        for (TDepGraph* graph : *m_ldrGraphs)
            if (graph != nullptr) f(graph);
}

TDepGraph::TDepGraph(uint32_t graphMode)
    : m_graphMode(graphMode), m_nodeTable(std::make_unique<TDepHashTable<TGraphNode>>(kInitialBuckets)) {}

TDepGraph::~TDepGraph() {
    clearVisitedNodes();
    clearNewNodes();
    // The records and then the nodes, as deleteContainerObjectsExcept (null) and
    // deleteContainerStructure would, but in one pass and in the order the nodes were made: in
    // table order every step of a large graph lands on memory far from the last one.
    std::unique_ptr<TDepHashTable<TGraphNode>> table = std::move(m_nodeTable);
    m_newNodes.reset();
    m_visitedNodes.reset();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (table) {
        table->forEachInserted([](TGraphNode* node) {
            delete node->m_object;
            node->m_object = nullptr;
            delete node;
        });
        table.reset();
    }
    m_gdrGraph.reset();
    if (m_ldrGraphs) {
        for (TDepGraph* graph : *m_ldrGraphs) delete graph;
        m_ldrGraphs.reset();
    }
    if (m_nodePool != nullptr) TGraphNodePool::graphGone(m_nodePool);
}

// Written by hand: the folder list refers to nodes that the node list owns, and the node list
// is written whether it is empty or not.
void TDepGraph::serialize(QvArchive& ar) const {
    // Every node writes itself in full; the marks stay set afterwards.
    const_cast<TDepGraph*>(this)->setAllNodesVisited();
    const bool outermost = t_nodeWrite.nesting == 0 && t_nodeWrite.graphs == 0;
    if (outermost) t_nodeWrite.beginPass();
    ++t_nodeWrite.graphs;

    TDepContainer::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(4, m_graphMode);
    ar.writeUInt(6, m_repositId);
    ar.writeUInt(7, m_repositType);
    if (!m_folderNodes.isEmpty()) {
        const unsigned int handle = ar.writeArrayBegin(1, static_cast<unsigned int>(m_folderNodes.entries()));
        for (const TGraphNode* node : m_folderNodes) ar.writeArrayElement(node);
        ar.writeArrayEnd(handle);
    }
    if (m_nodeTable) {
        const unsigned int handle = ar.writeArrayBegin(3, static_cast<unsigned int>(m_nodeTable->entries()));
        m_nodeTable->forEach([&ar](const TGraphNode* node) { ar.writeArrayElement(node); });
        ar.writeArrayEnd(handle);
    }
    if (m_gdrGraph) ar.writeObject(2, m_gdrGraph.get());
    if (m_ldrGraphs) {
        const unsigned int handle = ar.writeArrayBegin(5, static_cast<unsigned int>(m_ldrGraphs->entries()));
        for (const TDepGraph* graph : *m_ldrGraphs) ar.writeArrayElement(graph);
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();

    --t_nodeWrite.graphs;
    if (outermost) t_nodeWrite.beginPass();
}

// Read by hand for the same reason as it is written so.
void TDepGraph::deserialize(QvArchive& ar, TObject*) {
    TDepContainer::deserialize(ar, nullptr);
    readBegin(ar);
    if (m_newNodes)
        for (TGraphNode* node : *m_newNodes) node->m_newListPos = TGraphNode::kUnlisted;
    m_newNodes = std::make_unique<NodeList>(10);
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case 1: {
                const unsigned int n = ar.readArrayCount();
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
                    // Nulls (never written) are passed over here and in the lists below.
                    auto* node = dynamic_cast<TGraphNode*>(ar.readSharedObject(QV_RUNTIME_CLASS(TGraphNode)));
                    if (node != nullptr) m_folderNodes.append(node);
                }
                break;
            }
            case 2: {
                auto* graph = ar.readOwnedObject<TDepGraph>(QV_RUNTIME_CLASS(TDepGraph));
                if (graph != nullptr) m_gdrGraph.reset(graph);
                break;
            }
            case 3: {
                const unsigned int n = ar.readArrayCount();
                // More nodes than any graph holds: refused.
                if (n > kMaxArchivedNodes) {
                    (void)ar.skipField();  // the archive keeps the failure; the root read reports it
                    failRead(ar);
                    break;
                }
                if (!m_nodeTable) m_nodeTable = std::make_unique<TDepHashTable<TGraphNode>>(m_numBuckets);
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
                    auto* node = ar.readOwnedObject<TGraphNode>(QV_RUNTIME_CLASS(TGraphNode));
                    if (node == nullptr) continue;
                    if (node->isNewNode()) {
                        listNode(m_newNodes, &TGraphNode::m_newListPos, node);
                        node->setNewNode(0);
                    }
                    // The graph owns the node's record from now on.
                    node->m_ownsObject = false;
                    // A node whose read failed is held only to be freed with the graph: not hashed.
                    m_nodeTable->insert(
                        node, node->m_object != nullptr && !ar.isFailed() ? depHash(*node->m_object) : 0);
                }
                break;
            }
            case 4:
                m_graphMode = ar.readUInt();
                break;
            case 6:
                m_repositId = ar.readUInt();
                break;
            case 7:
                m_repositType = ar.readUInt();
                break;
            case 5: {
                const unsigned int n = ar.readArrayCount();
                if (!m_ldrGraphs) m_ldrGraphs = std::make_unique<RWTValOrderedVector<TDepGraph*>>(n);
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
                    auto* graph = ar.readOwnedObject<TDepGraph>(QV_RUNTIME_CLASS(TDepGraph));
                    if (graph == nullptr) continue;
                    graph->m_parentGraph = this;
                    m_ldrGraphs->append(graph);
                }
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    readEnd(ar);
    settleReadLinks(ar);
}

void TDepGraph::settleReadLinks(QvArchive& ar) {
    if (!m_nodeTable) return;
    // Every node of the table gets its place, so that "the table holds this node" and the marks
    // below cost one look each.
    std::vector<TGraphNode*> nodes;
    nodes.reserve(m_nodeTable->entries());
    bool recordless = false;
    m_nodeTable->forEach([&](TGraphNode* node) {
        node->m_readSlot = static_cast<uint32_t>(nodes.size());
        nodes.push_back(node);
        if (node->m_object == nullptr) recordless = true;
    });
    // Every node of a graph written has its record: these bytes were not written by a graph.
    if (recordless) {
        failRead(ar);
        return;
    }
    auto held = [&nodes](const TGraphNode* node) {
        return node != nullptr && node->m_readSlot < nodes.size() && nodes[node->m_readSlot] == node;
    };
    // Each node's links as places, children and parents in list order (links to nodes that are not
    // the table's are dropped), so that the passes below read arrays, not nodes.
    const size_t n = nodes.size();
    std::vector<uint32_t> childFrom(n + 1, 0), parentFrom(n + 1, 0), childSlots, parentSlots;
    auto takeLinks = [&](NodeList& list, std::vector<uint32_t>& slots) {
        size_t kept = 0;
        for (const TGraphNode* other : list) {
            if (!held(other)) continue;
            slots.push_back(other->m_readSlot);
            ++kept;
        }
        if (kept == list.entries()) return;
        NodeList only(kept);
        for (TGraphNode* other : list)
            if (held(other)) only.append(other);
        list = only;
    };
    for (size_t i = 0; i < n; ++i) {
        takeLinks(nodes[i]->m_children, childSlots);
        takeLinks(nodes[i]->m_parents, parentSlots);
        childFrom[i + 1] = static_cast<uint32_t>(childSlots.size());
        parentFrom[i + 1] = static_cast<uint32_t>(parentSlots.size());
    }
    // A record that was nested too deep to list a neighbour leaves the link to the neighbour's
    // record: each link is completed on the side that did not list it. The lists are turned
    // around once (for each node, the nodes whose parent lists name it, and those whose child
    // lists name it), so that each check is a mark.
    auto turned = [n](const std::vector<uint32_t>& from, const std::vector<uint32_t>& slots,
                      std::vector<uint32_t>& at, std::vector<uint32_t>& by) {
        at.assign(n + 1, 0);
        for (uint32_t slot : slots) ++at[slot + 1];
        for (size_t i = 0; i < n; ++i) at[i + 1] += at[i];
        by.resize(slots.size());
        std::vector<uint32_t> fill(at.begin(), at.end() - 1);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t k = from[i]; k < from[i + 1]; ++k) by[fill[slots[k]]++] = i;
    };
    std::vector<uint32_t> namedAsParentAt, namedAsParent, namedAsChildAt, namedAsChild;
    turned(parentFrom, parentSlots, namedAsParentAt, namedAsParent);
    turned(childFrom, childSlots, namedAsChildAt, namedAsChild);
    constexpr uint32_t kUnmarked = 0xFFFFFFFF;
    std::vector<uint32_t> listsAsParent(n, kUnmarked), listsAsChild(n, kUnmarked);
    std::vector<std::pair<uint32_t, uint32_t>> addParent, addChild;
    for (uint32_t i = 0; i < n; ++i) {
        // The children whose parent lists name this node.
        for (uint32_t k = namedAsParentAt[i]; k < namedAsParentAt[i + 1]; ++k)
            listsAsParent[namedAsParent[k]] = i;
        for (uint32_t k = childFrom[i]; k < childFrom[i + 1]; ++k)
            if (listsAsParent[childSlots[k]] != i) addParent.push_back({childSlots[k], i});
        // The parents whose child lists name this node.
        for (uint32_t k = namedAsChildAt[i]; k < namedAsChildAt[i + 1]; ++k)
            listsAsChild[namedAsChild[k]] = i;
        for (uint32_t k = parentFrom[i]; k < parentFrom[i + 1]; ++k)
            if (listsAsChild[parentSlots[k]] != i) addChild.push_back({parentSlots[k], i});
    }
    for (auto [child, parent] : addParent) nodes[child]->m_parents.append(nodes[parent]);
    for (auto [parent, child] : addChild) nodes[parent]->m_children.append(nodes[child]);

    // The folder list keeps each folder node of the table once.
    NodeList folders(m_folderNodes.entries() + 1);
    std::vector<uint8_t> listed(n, 0);
    for (TGraphNode* node : m_folderNodes) {
        // A folder entry that names no folder node of the table is dropped.
        if (!(held(node) && node->isFolderNode()) || listed[node->m_readSlot]) continue;
        listed[node->m_readSlot] = 1;
        folders.append(node);
        m_folderIndex.emplace(node->m_object->getObjectId(), node);
    }
    m_folderNodes = folders;
}

int TDepGraph::operator==(const TDepGraph& other) const {
    return (m_repositId == other.m_repositId && m_repositType == other.m_repositType) ? 1 : 0;
}

int TDepGraph::isEmpty() const {
    return (!m_nodeTable || m_nodeTable->isEmpty()) ? 1 : 0;
}

uint32_t TDepGraph::graphNodeHashFunc(const TGraphNode& node) {
    if (!QVASSERT(node.m_object != nullptr)) return 0;
    return depHash(*node.m_object);
}

TGraphNode* TDepGraph::findNode(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr) || !QVASSERT(m_nodeTable != nullptr)) return nullptr;
    // Equal records hash alike, so entries of another hash need not be read.
    return m_nodeTable->findHashed(depHash(*probe), [probe](const TGraphNode* node) {
        return node->m_object != nullptr && (*node->m_object == *probe);
    });
}

TGraphNode* TDepGraph::findNodeDespiteVersion(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr)) return nullptr;
    VersionAside aside(*probe);
    return findNode(probe);
}

TDependency* TDepGraph::findObject(const TDependency* probe) const {
    TGraphNode* node = findNode(probe);
    return node != nullptr ? node->m_object : nullptr;
}

TDependency* TDepGraph::findObjectDespiteVersion(const TDependency* probe) const {
    TGraphNode* node = findNodeDespiteVersion(probe);
    return node != nullptr ? node->m_object : nullptr;
}

void TDepGraph::listNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node) {
    if (!list) list = std::make_unique<NodeList>(10);
    const size_t at = node->*pos;
    if (at < list->entries() && (*list)[at] == node) return;  // listed already
    node->*pos = list->entries();
    list->append(node);
}

void TDepGraph::unlistNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node) {
    const size_t at = node->*pos;
    if (!list || at >= list->entries() || (*list)[at] != node) return;
    // The lists' order is not part of what they mean: the last entry fills the gap.
    TGraphNode* last = list->last();
    (*list)[at] = last;
    last->*pos = at;
    list->removeLast();
    node->*pos = TGraphNode::kUnlisted;
}

TGraphNode* TDepGraph::makeNode(TDependency* object) {
    if (m_nodePool == nullptr) m_nodePool = new TGraphNodePool;
    TGraphNode* node = object->getDependencyDataType() == 2 ? new (m_nodePool) TExportNode(object)
                                                            : new (m_nodePool) TGraphNode(object);
    node->m_graph = this;
    return node;
}

void TDepGraph::addNewNode(TGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_nodeTable != nullptr)) return;
    if (2 * static_cast<uint64_t>(m_nodeTable->entries()) > 3 * static_cast<uint64_t>(m_numBuckets)) {
        m_numBuckets = 2 * m_numBuckets - 1;
        m_nodeTable->rehash(m_numBuckets);
    }
    m_nodeTable->insert(node, graphNodeHashFunc(*node));
    node->setNewNode(1);
    listNode(m_newNodes, &TGraphNode::m_newListPos, node);
}

void TDepGraph::addFolderNode(TGraphNode* node) {
    m_folderNodes.append(node);
    m_folderIndex.emplace(node->m_object->getObjectId(), node);
    addNewNode(node);
}

void TDepGraph::clearNode(TGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (m_nodeTable) {
        if (node->m_object != nullptr)
            removeStored(*m_nodeTable, node, depHash(*node->m_object));
        else
            m_nodeTable->removeAnywhere(node);
    }
    unlistNode(m_newNodes, &TGraphNode::m_newListPos, node);
    unlistNode(m_visitedNodes, &TGraphNode::m_visitedListPos, node);
}

void TDepGraph::adoptNode(TGraphNode* node) {
    if (node->m_graph != nullptr && node->m_graph != this) node->m_graph->clearNode(node);
    node->m_graph = this;
}

void TDepGraph::setAllNodesVisited() {
    m_nodeTable->forEach([](TGraphNode* node) { node->visit(); });
}

// Whether node already hangs below parentNode. Links are kept on both sides, so the shorter list
// answers: a record that thousands of objects use must not scan all its users for each new one.
bool TDepGraph::isLinkedBelow(const TGraphNode* node, const TGraphNode* parentNode) {
    if (node->m_parents.entries() <= parentNode->m_children.entries())
        return node->containsParentObject(parentNode->m_object) != 0;
    for (const TGraphNode* child : parentNode->m_children)
        if (child == node) return true;
    return false;
}

int TDepGraph::addObject(const TDependency* object, const TDependency* parent) {
    if (!QVASSERT(object != nullptr)) return -1;
    const TDependency* adding = object;
    const TDependency* below = parent;
    if (m_graphMode == 1 && parent != nullptr) std::swap(adding, below);
    // The graph takes the record only where it makes a node for it.
    TDependency* owned = const_cast<TDependency*>(adding);

    if (adding->getObjectType() == kTdepgrphFolderType) {
        if (getFolderNode(adding->getFolderId()) == nullptr) addFolderNode(makeNode(owned));
        return 0;
    }
    TGraphNode* parentNode = nullptr;
    if (below == nullptr) {
        const uint32_t folderId = adding->getFolderId();
        parentNode = getFolderNode(folderId);
        if (parentNode == nullptr) {
            TObject* made = adding->GetRuntimeClass()->CreateObject();
            auto* folder = dynamic_cast<TDependency*>(made);
            if (!QVASSERT(folder != nullptr)) {
                delete made;
                return -1;
            }
            folder->setFolderId(folderId);
            folder->setObjectId(folderId);
            folder->setObjectType(kTdepgrphFolderType);
            parentNode = makeNode(folder);
            addFolderNode(parentNode);
        }
    } else {
        parentNode = findNode(below);
        if (parentNode == nullptr) return -1;
    }

    TGraphNode* node = findNode(adding);
    if (node == nullptr) {
        node = makeNode(owned);
        parentNode->addChildNode(node);
        addNewNode(node);
    } else if (!isLinkedBelow(node, parentNode)) {
        parentNode->addChildNode(node);
    }
    return 0;
}

int TDepGraph::isParentChildRelation(const TDependency* parent, const TDependency* child) {
    if (!QVASSERT(parent != nullptr) || !QVASSERT(child != nullptr)) return 0;
    TGraphNode* parentNode = findNode(parent);
    TGraphNode* childNode = findNode(child);
    return (parentNode != nullptr && childNode != nullptr && parentNode->m_children.contains(childNode)) ? 1
                                                                                                         : 0;
}

int TDepGraph::getAllObjects(RWTPtrOrderedVector<TDependency>* out) const {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out, m_nodeTable->entries());
    // Table order leaps across the heap from node to record to index slot, each a miss in a large
    // graph: the nodes are listed first, and each node, record and slot is asked of the cache a
    // few steps before it is read.
    std::vector<TGraphNode*> nodes;
    nodes.reserve(m_nodeTable->entries());
    m_nodeTable->forEach([&nodes](TGraphNode* node) { nodes.push_back(node); });
    constexpr size_t kAhead = 8;
    const size_t n = nodes.size();
    std::vector<uint32_t> hashes(n);
    auto hashAhead = [&](size_t i) {
        if (const TDependency* object = nodes[i]->m_object) {
            hashes[i] = depHash(*object);
            held.prefetch(hashes[i]);
        }
    };
    for (size_t i = 0; i < n && i < kAhead; ++i) hashAhead(i);
    for (size_t i = 0; i < n; ++i) {
        if (i + 3 * kAhead < n) __builtin_prefetch(nodes[i + 3 * kAhead]);
        if (i + 2 * kAhead < n)
            if (const TDependency* later = nodes[i + 2 * kAhead]->m_object) __builtin_prefetch(later);
        if (i + kAhead < n) hashAhead(i + kAhead);
        TDependency* object = nodes[i]->m_object;
        if (object == nullptr || held.holdsEqual(*object, hashes[i])) continue;
        out->append(object);
        held.add(object, hashes[i]);
    }
    return 0;
}

int TDepGraph::removeAllObjects(RWTPtrOrderedVector<TDependency>* out, RWTValOrderedVector<uint32_t>* types) {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    std::vector<TDependency*> doomed;
    removeAllObjectsInto(out, types, doomed, held);
    for (TDependency* object : doomed) delete object;
    return 0;
}

void TDepGraph::removeAllObjectsInto(RWTPtrOrderedVector<TDependency>* out,
                                     RWTValOrderedVector<uint32_t>* types, std::vector<TDependency*>& doomed,
                                     TDepListIndex& held) {
    std::vector<TGraphNode*> nodes;
    nodes.reserve(m_nodeTable->entries());
    m_nodeTable->forEach([&](TGraphNode* node) {
        nodes.push_back(node);
        TDependency* object = node->m_object;
        if (!QVASSERT(object != nullptr)) return;
        const uint32_t type = normalisedType(object->getObjectType());
        // The graph owns what it holds: a record the list has an equal of goes with the rest.
        if (held.holdsEqual(*object) || type == kTdepgrphFolderType ||
            (types != nullptr && !types->contains(type))) {
            doomed.push_back(object);
            return;
        }
        out->append(object);
        held.add(object);
        object->setRepositId(m_repositId);
    });
    m_nodeTable->clear();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_newNodes) m_newNodes->clear();
    if (m_visitedNodes) m_visitedNodes->clear();
    for (TGraphNode* node : nodes) {
        node->m_object = nullptr;
        delete node;
    }
    forEachSubGraph([&](TDepGraph* graph) { graph->removeAllObjectsInto(out, types, doomed, held); });
}

void TDepGraph::relinguishContainerTo(TDepContainer* target) {
    if (!QVASSERT(target != nullptr) || !QVASSERT(target->IsKindOf(QV_RUNTIME_CLASS(TDepGraph)))) return;
    auto* to = dynamic_cast<TDepGraph*>(target);
    // Into itself it would destroy its own content first.
    if (!QVASSERT(to != nullptr) || !QVASSERT(to != this)) return;
    to->m_repositId = m_repositId;
    to->m_repositType = m_repositType;
    if (!to->isEmpty()) {
        to->deleteContainerObjectsExcept(nullptr);
        to->deleteContainerStructure();
    }
    if (!QVASSERT(m_nodeTable != nullptr) || !QVASSERT(to->m_nodeTable != nullptr)) return;
    m_nodeTable->forEach([to](TGraphNode* node) {
        if (node->isFolderNode()) {
            to->m_folderNodes.append(node);
            to->m_folderIndex.emplace(node->m_object->getObjectId(), node);
        }
        node->m_graph = to;
        to->m_nodeTable->insert(node, graphNodeHashFunc(*node));
    });
    if (m_gdrGraph) {
        if (!to->m_gdrGraph) to->m_gdrGraph.reset(newGraphLike(*m_gdrGraph));
        if (to->m_gdrGraph) m_gdrGraph->relinguishContainerTo(to->m_gdrGraph.get());
    }
    if (m_ldrGraphs) {
        const size_t n = m_ldrGraphs->entries();
        if (!to->m_ldrGraphs) to->m_ldrGraphs = std::make_unique<RWTValOrderedVector<TDepGraph*>>(n);
        // A shorter list gets the missing graphs, so that no node is left behind.
        while (to->m_ldrGraphs->entries() < n) {
            TDepGraph* graph = newGraphLike(*this);
            if (graph == nullptr) break;
            to->m_ldrGraphs->append(graph);
        }
        QVASSERT(to->m_ldrGraphs->entries() == n);
        for (size_t i = 0; i < n && i < to->m_ldrGraphs->entries(); ++i)
            if ((*m_ldrGraphs)[i] != nullptr) (*m_ldrGraphs)[i]->relinguishContainerTo((*to->m_ldrGraphs)[i]);
    }
    clearContainerStructure();
}

void TDepGraph::deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) {
    TDepListIndex kept(keep);
    if (m_nodeTable) {
        m_nodeTable->forEach([&](TGraphNode* node) {
            if (node->m_object == nullptr || (keep != nullptr && kept.holdsEqual(*node->m_object))) return;
            delete node->m_object;
            node->m_object = nullptr;
        });
    }
    // The sub-graphs' records are this graph's too; without this they would outlive their nodes.
    forEachSubGraph([keep](TDepGraph* graph) { graph->deleteContainerObjectsExcept(keep); });
}

void TDepGraph::replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) {
    if (!QVASSERT(objects != nullptr)) return;
    for (TDependency* object : *objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TGraphNode* node = findNode(object);
        if (node == nullptr || node->m_object == object) continue;
        TDependency* old = node->m_object;
        node->m_object = object;
        object->copyObjectContents(old);
        delete old;
    }
}

void TDepGraph::clearContainerStructure() {
    m_newNodes.reset();
    m_visitedNodes.reset();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_nodeTable) m_nodeTable->clear();
    forEachSubGraph([](TDepGraph* graph) { graph->clearContainerStructure(); });
}

void TDepGraph::deleteContainerStructure() {
    std::vector<TGraphNode*> nodes;
    if (m_nodeTable) {
        nodes.reserve(m_nodeTable->entries());
        m_nodeTable->forEach([&nodes](TGraphNode* node) { nodes.push_back(node); });
    }
    m_newNodes.reset();
    m_visitedNodes.reset();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_nodeTable) m_nodeTable->clear();
    for (TGraphNode* node : nodes) delete node;
    forEachSubGraph([](TDepGraph* graph) { graph->deleteContainerStructure(); });
}

void TDepGraph::outputDepContainer(zostream* out, TRepositoryBase* repository) const {
    if (out == nullptr) return;
    resetVisited();
    if (!QVASSERT(repository != nullptr)) return;
    outputGraph(out, repository, repository->getRepName());
    if (m_gdrGraph) {
        TRepositoryBase* global = repository->getGlobalRepository();
        if (QVASSERT(global != nullptr)) {
            m_gdrGraph->resetVisited();
            m_gdrGraph->outputGraph(out, repository, global->getRepName());
        }
    }
    if (m_ldrGraphs && !m_ldrGraphs->isEmpty()) {
        RWTPtrOrderedVector<TRepositoryBase>* children = repository->getChildRepositories();
        if (!QVASSERT(children != nullptr)) return;
        for (TDepGraph* graph : *m_ldrGraphs) {
            if (graph == nullptr) continue;
            for (TRepositoryBase* child : *children) {
                if (child == nullptr || child->getRepositID() != graph->m_repositId) continue;
                graph->resetVisited();
                graph->outputGraph(out, repository, child->getRepName());
                break;
            }
        }
    }
}

void TDepGraph::outputGraph(zostream* out, TRepositoryBase* repository,
                            const QvUString& repositoryName) const {
    *out << tdepgrphFormatted(0, u"Repository: %s\n", repositoryName) << kDiamonds;
    for (TGraphNode* folder : m_folderNodes) {
        if (!QVASSERT(folder != nullptr) || !QVASSERT(folder->m_object != nullptr)) continue;
        const int id = static_cast<int>(folder->m_object->getObjectId());
        *out << tdepgrphFormatted(4, u"Folder Id: %d\n", id) << indented(4, kStars) << u"\n";
        folder->outputObjects(out, repository, 4);
        *out << indented(4, kStars) << u"\n" << tdepgrphFormatted(4, u"End of Folder Id: %d\n", id);
    }
    *out << kDiamonds << tdepgrphFormatted(0, u"End of Repository: %s\n", repositoryName);
}

void TDepGraph::removeSessionInstances() {
    std::vector<TGraphNode*> found;
    m_nodeTable->forEach([&found](TGraphNode* node) {
        const TDependency* object = node->m_object;
        if (object != nullptr && object->getInstanceId() != 0 &&
            object->getObjectType() == kTdepgrphSessionType)
            found.push_back(node);
    });
    for (TGraphNode* node : found) {
        node->removeSessionInstance();
        clearNode(node);
        delete node->m_object;
        node->m_object = nullptr;
        delete node;
    }
    forEachSubGraph([](TDepGraph* graph) { graph->removeSessionInstances(); });
}

void TDepGraph::clearNewNodes() {
    if (!m_newNodes) return;
    for (TGraphNode* node : *m_newNodes) {
        node->setNewNode(0);
        node->m_newListPos = TGraphNode::kUnlisted;
    }
    m_newNodes->clear();
}

void TDepGraph::clearVisitedNodes() {
    resetVisited();
}

void TDepGraph::resetVisited() const {
    if (!m_visitedNodes) return;
    for (TGraphNode* node : *m_visitedNodes) {
        node->clearVisited();
        node->m_visitedListPos = TGraphNode::kUnlisted;
    }
    m_visitedNodes->clear();
}

void TDepGraph::replaceNode(TGraphNode* newNode, RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(newNode != nullptr) || !QVASSERT(newNode->m_object != nullptr)) return;
    TGraphNode* existing = findNode(newNode->m_object);
    if (existing == nullptr || existing == newNode) return;
    if (existing->m_object->getIsOriginalObject()) return;

    // Children common to both stay under the existing node; the others leave it.
    size_t i = existing->m_children.entries();
    while (i > 0) {
        --i;
        if (i >= existing->m_children.entries()) {
            i = existing->m_children.entries();
            continue;
        }
        TGraphNode* child = existing->m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        TGraphNode* twin = nullptr;
        for (TGraphNode* candidate : newNode->m_children) {
            if (candidate != nullptr && candidate->m_object != nullptr &&
                *candidate->m_object == *child->m_object) {
                twin = candidate;
                break;
            }
        }
        if (twin != nullptr)
            newNode->removeChildNode(twin, out);
        else
            existing->removeChildNode(child, out);
    }

    // The new node's other children join the existing node: as the graph's equal node where
    // there is one, else moved in with what hangs below them.
    i = newNode->m_children.entries();
    while (i > 0) {
        --i;
        if (i >= newNode->m_children.entries()) {
            i = newNode->m_children.entries();
            continue;
        }
        TGraphNode* child = newNode->m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        child->removeParentNode(newNode);
        TGraphNode* here = findNode(child->m_object);
        if (here != nullptr) {
            existing->addChildNode(here);
            continue;
        }
        adoptNode(child);
        existing->addChildNode(child);
        clearVisitedNodes();
        child->removeDuplicateDependents(out);
        addNewNode(child);
        if (i < newNode->m_children.entries() && newNode->m_children[i] == child)
            newNode->m_children.removeAt(i);
        else
            (void)newNode->m_children.remove(child);  // one not a child leaves nothing to drop
    }

    // The contents come from the new record; the count stays the existing node's, which
    // matches its links.
    TDependency* kept = existing->m_object;
    const uint32_t count = kept->getRefCount();
    kept->copyObjectContents(newNode->m_object);
    kept->clearRefCount();
    for (uint32_t n = 0; n < count; ++n) kept->incrementRefCount();
}

void TDepGraph::removeNode(TGraphNode* node, RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->m_object != nullptr)) return;
    if (!QVASSERT(findNode(node->m_object) == node)) return;
    while (!node->m_parents.isEmpty()) {
        TGraphNode* parent = node->m_parents.last();
        if (parent == nullptr) {
            node->m_parents.removeLast();
            continue;
        }
        // Both places are found while the link is still there on both sides.
        const size_t at = parent->childSlot(node);
        const size_t up = node->parentSlot(parent);
        if (QVASSERT(at != RW_NPOS)) parent->m_children.removeAt(at);
        if (QVASSERT(node->m_object->getRefCount() > 0)) node->m_object->decrementRefCount();
        node->m_parents.removeAt(up != RW_NPOS ? up : node->m_parents.entries() - 1);
    }
    while (!node->m_children.isEmpty()) {
        const size_t before = node->m_children.entries();
        node->removeChildNode(node->m_children.last(), out);
        if (node->m_children.entries() == before) node->m_children.removeLast();
    }
    clearNode(node);
    // The node is the caller's now: the folder list must not keep it either.
    if (node->isFolderNode() && m_folderNodes.removeAll(node) > 0) {
        const uint32_t folderId = node->m_object->getObjectId();
        m_folderIndex.erase(folderId);
        for (TGraphNode* folder : m_folderNodes) {
            if (folder->m_object != nullptr && folder->m_object->getObjectId() == folderId) {
                m_folderIndex.emplace(folderId, folder);
                break;
            }
        }
    }
    node->m_graph = nullptr;
}

void TDepGraph::appendNewNodes(RWTPtrOrderedVector<TGraphNode>* nodes) {
    if (!QVASSERT(nodes != nullptr)) return;
    while (!nodes->isEmpty()) {
        TGraphNode* node = nodes->removeLast();
        if (node == nullptr) continue;
        replaceNode(node, nullptr);
        if (node->m_object != nullptr && node->m_object->getRefCount() > 0) continue;
        clearVisitedNodes();
        node->cleanUpNode();
        node->destroyDetached();
    }
}

TGraphNode* TDepGraph::getFolderNode(uint32_t folderId) const {
    QVASSERT(folderId != 0);
    auto it = m_folderIndex.find(folderId);
    return it == m_folderIndex.end() ? nullptr : it->second;
}

uint32_t TDepGraph::getFolderIdByIndex(uint32_t i) const {
    if (!QVASSERT(i < m_folderNodes.entries())) return 0;
    const TGraphNode* node = m_folderNodes[i];
    if (!QVASSERT(node != nullptr && node->isFolderNode())) return 0;
    return node->m_object->getObjectId();
}

void TDepGraph::getAllFolderNodes(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* node : m_folderNodes) out.append(node);
}

TDepGraph* TDepGraph::findLDRGraph(uint32_t repositId, uint32_t repositType, int create) {
    if (m_repositType != 1) return nullptr;
    if (!m_ldrGraphs) {
        if (!create) return nullptr;
        m_ldrGraphs = std::make_unique<RWTValOrderedVector<TDepGraph*>>(5);
    }
    for (TDepGraph* graph : *m_ldrGraphs)
        if (graph != nullptr && graph->m_repositId == repositId && graph->m_repositType == repositType)
            return graph;
    if (!create) return nullptr;
    auto* graph = new TDepGraph(0);
    graph->m_repositId = repositId;
    graph->m_repositType = repositType;
    graph->m_parentGraph = this;
    m_ldrGraphs->append(graph);
    return graph;
}

TDepGraph* TDepGraph::findGDRGraph(int create) {
    if (!m_gdrGraph && create) {
        m_gdrGraph = std::make_unique<TDepGraph>(0);
        m_gdrGraph->m_repositType = 1;
    }
    return m_gdrGraph.get();
}

void TDepGraph::addNodeAsVisited(TGraphNode* node) {
    if (node == nullptr) return;
    listNode(m_visitedNodes, &TGraphNode::m_visitedListPos, node);
}

uint32_t TDepGraph::getNumberOfObjectsInFolder(uint32_t folderId, int recursive) const {
    TGraphNode* folder = getFolderNode(folderId);
    if (folder == nullptr) return 0;
    resetVisited();
    return folder->getNumberOfChildren(recursive);
}

uint32_t TDepGraph::getNumberOfIndependentObjectsInThisGraph(uint32_t mode) const {
    uint32_t count = 0;
    m_nodeTable->forEach([&count, mode](TGraphNode* node) {
        const TDependency* object = node->m_object;
        if (object == nullptr || node->isFolderNode()) return;
        if (mode == 2 && TDepConfig::isVandrelObject(object->getObjectType())) return;
        if (object->getIsReusable() || (node->m_parents.entries() == 1 && node->m_parents[0] != nullptr &&
                                        node->m_parents[0]->isFolderNode()))
            ++count;
    });
    return count;
}

void TDepGraph::getIndependentNRObjects(RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(out != nullptr)) return;
    out->clearAndDestroy();
    for (uint32_t i = 0; i < getNumberOfFolders(); ++i) {
        TGraphNode* folder = getFolderNode(getFolderIdByIndex(i));
        if (!QVASSERT(folder != nullptr)) continue;
        for (TGraphNode* child : folder->m_children)
            if (child != nullptr && child->m_object != nullptr && !child->m_object->getIsReusable())
                out->append(child->m_object);
    }
}

// ---- TFlatList ----

TFlatList::TFlatList()
    : m_objectTable(std::make_unique<TDepHashTable<TDependency>>(TDepGraph::kInitialBuckets)) {}

TFlatList::~TFlatList() {
    if (!m_objectTable) return;
    std::vector<TDependency*> all;
    m_objectTable->forEach([&all](TDependency* object) { all.push_back(object); });
    m_objectTable->clear();
    for (TDependency* object : all) delete object;
}

// Written by hand: the list is the table's content, in table order.
void TFlatList::serialize(QvArchive& ar) const {
    TDepContainer::serialize(ar);
    ar.writeObjectBegin();
    if (m_objectTable) {
        const unsigned int handle =
            ar.writeArrayBegin(1, static_cast<unsigned int>(m_objectTable->entries()));
        m_objectTable->forEach([&ar](const TDependency* object) { ar.writeArrayElement(object); });
        ar.writeArrayEnd(handle);
    }
    ar.writeObjectEnd();
}

// Read by hand: the records go into the hash table, not into a list member.
void TFlatList::deserialize(QvArchive& ar, TObject*) {
    TDepContainer::deserialize(ar, nullptr);
    readBegin(ar);
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag != 1) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
            continue;
        }
        const unsigned int n = ar.readArrayCount();
        if (!m_objectTable) m_objectTable = std::make_unique<TDepHashTable<TDependency>>(m_numBuckets);
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            // A null element (never written) is passed over. A record whose read failed is held
            // only to be freed with the list: it is not hashed.
            auto* object = ar.readOwnedObject<TDependency>(QV_RUNTIME_CLASS(TDependency));
            if (object != nullptr) m_objectTable->insert(object, ar.isFailed() ? 0 : depHash(*object));
        }
    }
    readEnd(ar);
}

uint32_t TFlatList::dependencyHashFunc(const TDependency& object) {
    return depHash(object);
}

int TFlatList::isEmpty() const {
    return (!m_objectTable || m_objectTable->isEmpty()) ? 1 : 0;
}

uint32_t TFlatList::numberOfObjects() const {
    return m_objectTable ? static_cast<uint32_t>(m_objectTable->entries()) : 0;
}

TDependency* TFlatList::findObject(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr) || !QVASSERT(m_objectTable != nullptr)) return nullptr;
    return m_objectTable->find(depHash(*probe),
                               [probe](const TDependency* stored) { return *stored == *probe; });
}

TDependency* TFlatList::findObjectDespiteVersion(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr)) return nullptr;
    VersionAside aside(*probe);
    return findObject(probe);
}

void TFlatList::insertGrowing(TDependency* object) {
    if (2 * static_cast<uint64_t>(m_objectTable->entries()) > 3 * static_cast<uint64_t>(m_numBuckets)) {
        m_numBuckets = 2 * m_numBuckets - 1;
        m_objectTable->rehash(m_numBuckets);
    }
    m_objectTable->insert(object, depHash(*object));
}

int TFlatList::addObject(const TDependency* object, const TDependency*) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_objectTable != nullptr)) return -1;
    if (findObject(object) != nullptr) return 0;
    // The list owns what it stores.
    insertGrowing(const_cast<TDependency*>(object));
    return 0;
}

int TFlatList::getAllObjects(RWTPtrOrderedVector<TDependency>* out) const {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    m_objectTable->forEach([&](TDependency* object) {
        if (held.holdsEqual(*object)) return;
        out->append(object);
        held.add(object);
    });
    return 0;
}

int TFlatList::removeAllObjects(RWTPtrOrderedVector<TDependency>* out, RWTValOrderedVector<uint32_t>* types) {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    std::vector<TDependency*> doomed;
    m_objectTable->forEach([&](TDependency* object) {
        const uint32_t type = normalisedType(object->getObjectType());
        if (held.holdsEqual(*object) || (types != nullptr && !types->contains(type))) {
            doomed.push_back(object);
            return;
        }
        out->append(object);
        held.add(object);
    });
    m_objectTable->clear();
    for (TDependency* object : doomed) delete object;
    return 0;
}

void TFlatList::relinguishContainerTo(TDepContainer* target) {
    if (!QVASSERT(target != nullptr)) return;
    // Anything but a flat list would be read as one.
    auto* to = dynamic_cast<TFlatList*>(target);
    if (!QVASSERT(to != nullptr) || !QVASSERT(to != this)) return;
    if (!to->isEmpty()) {
        // The target owns its records: they go before its table is emptied.
        to->deleteContainerObjectsExcept(nullptr);
        to->deleteContainerStructure();
    }
    if (!QVASSERT(m_objectTable != nullptr) || !QVASSERT(to->m_objectTable != nullptr)) return;
    m_objectTable->forEach(
        [to](TDependency* object) { to->m_objectTable->insert(object, depHash(*object)); });
    clearContainerStructure();
}

void TFlatList::deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) {
    if (!m_objectTable) return;
    TDepListIndex kept(keep);
    std::vector<TDependency*> doomed;
    m_objectTable->forEach([&](TDependency* object) {
        if (keep == nullptr || !kept.holdsEqual(*object)) doomed.push_back(object);
    });
    for (TDependency* object : doomed) {
        removeStored(*m_objectTable, object, depHash(*object));
        delete object;
    }
}

void TFlatList::replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) {
    if (!QVASSERT(objects != nullptr)) return;
    for (TDependency* object : *objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TDependency* stored = findObject(object);
        if (stored == nullptr || stored == object) continue;
        TDependency** slot = m_objectTable->slotOf(stored, depHash(*stored));
        if (!QVASSERT(slot != nullptr)) continue;
        object->copyObjectContents(stored);
        *slot = object;
        delete stored;
    }
}

void TFlatList::deleteContainerStructure() {
    if (QVASSERT(m_objectTable != nullptr)) m_objectTable->clear();
}

void TFlatList::clearContainerStructure() {
    if (QVASSERT(m_objectTable != nullptr)) m_objectTable->clear();
}

void TFlatList::outputDepContainer(zostream* out, TRepositoryBase* repository) const {
    if (out == nullptr) return;
    if (!QVASSERT(repository != nullptr)) return;
    *out << tdepgrphFormatted(0, u"Repository: %s\n", repository->getRepName()) << kDiamonds;
    if (m_objectTable) {
        m_objectTable->forEach([&](TDependency* object) {
            if (!QVASSERT(object != nullptr)) return;
            *out << u"\n" << indented(4, kStars) << u"\n";
            *out << tdepgrphFormatted(4, u"Dependency/reference Object: %s\n", object->getObjectName());
            object->writeObject(out, repository, 4);
        });
    }
    *out << kDiamonds << tdepgrphFormatted(0, u"End of Repository: %s\n", repository->getRepName());
}

void TFlatList::removeSessionInstances() {
    std::vector<TDependency*> found;
    m_objectTable->forEach([&found](TDependency* object) {
        if (object->getInstanceId() != 0 && object->getObjectType() == kTdepgrphSessionType)
            found.push_back(object);
    });
    // Taken out by address and destroyed, as the graph does with its session instances.
    for (TDependency* object : found) {
        removeStored(*m_objectTable, object, depHash(*object));
        delete object;
    }
}

void TFlatList::removeObjectsIn(const RWTPtrOrderedVector<TDependency>* list) {
    if (!QVASSERT(list != nullptr)) return;
    for (const TDependency* listed : *list) {
        if (!QVASSERT(listed != nullptr)) continue;
        TDependency* stored = findObject(listed);
        if (stored != nullptr) removeStored(*m_objectTable, stored, depHash(*stored));
    }
}

// ---- TExportNode ----

namespace {

constexpr uint32_t kTdepgrphWorkletType = 70;
constexpr uint32_t kTdepgrphWorkflowType = 71;
constexpr uint32_t kTdepgrphTaskKinds = 82;
constexpr uint32_t kWidgetKinds = 23;
constexpr uint32_t kTargetKinds = 2;
constexpr uint32_t kTdepgrphSourceKinds = 1;

bool isFlowType(uint32_t type) {
    return type == kTdepgrphWorkflowType || type == kTdepgrphWorkletType;
}

// Whether a child of object type t passes the type filter of getChildNodesByType.
bool passesTypeFilter(uint32_t filter, uint32_t t) {
    switch (filter) {
        case 0:
            return true;
        case kTdepgrphTaskKinds:
            return TDepConfig::isTask(t) != 0;
        case kWidgetKinds:
            return TDepConfig::isWidget(t) != 0;
        case kTargetKinds:
            return TDepConfig::isTarget(t) != 0;
        case kTdepgrphSourceKinds:
            return TDepConfig::isSource(t) != 0;
        default:
            return t == filter;
    }
}

}  // namespace

// The export state is not part of the record, so its table has no fields: a node read back starts
// afresh, and whatever a later writer puts in the block is passed over.
namespace {
constexpr std::span<const QvField<TExportNode>> kExportNodeFields{};
}  // namespace

void TExportNode::serialize(QvArchive& ar) const {
    TGraphNode::serialize(ar);
    qvWriteBlock(ar, *this, kExportNodeFields);
}

void TExportNode::deserialize(QvArchive& ar, TObject*) {
    TGraphNode::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, kExportNodeFields);
}

uint32_t TExportNode::getRefCount() const {
    if (!QVASSERT(m_object != nullptr)) return 0;
    return m_object->getRefCount();
}

int TExportNode::isMappingDecoupled() const {
    if (!QVASSERT(m_object != nullptr) || !QVASSERT(m_object->IsKindOf(QV_RUNTIME_CLASS(TExportDep))))
        return 0;
    const auto* record = dynamic_cast<const TExportDep*>(m_object);
    return (record != nullptr && record->isMappingDecoupled()) ? 1 : 0;
}

void TExportNode::propagateChanges(uint32_t direction, Operation operation) {
    if (!QVASSERT(operation != nullptr)) return;
    // Each node reached once; the stack is explicit so that a long chain costs no thread stack.
    std::vector<TExportNode*> stack{this};
    while (!stack.empty()) {
        TExportNode* node = stack.back();
        stack.pop_back();
        if (node->m_visited) continue;
        node->visit();
        (node->*operation)();
        auto follow = [&stack](const RWTValOrderedVector<TGraphNode*>& links) {
            // Pushed from the last, so that they are taken in order.
            for (size_t i = links.entries(); i-- > 0;) {
                auto* next = dynamic_cast<TExportNode*>(links[i]);
                if (QVASSERT(next != nullptr) && !next->m_visited) stack.push_back(next);
            }
        };
        if (direction & 2) follow(node->m_children);
        if (direction & 1) follow(node->m_parents);
    }
}

void TExportNode::propagateToParents(Operation operation) {
    if (m_parents.isEmpty()) return;
    if (!QVASSERT(m_graph != nullptr)) return;
    m_graph->clearVisitedNodes();
    for (TGraphNode* parent : m_parents) {
        auto* node = dynamic_cast<TExportNode*>(parent);
        if (QVASSERT(node != nullptr)) node->propagateChanges(1, operation);
    }
}

void TExportNode::decrementNumberOfObjectsToFetch() {
    if (m_numObjectsToFetch == 0) return;
    --m_numObjectsToFetch;
    if (m_graph != nullptr) m_graph->notifyLoadChanged(this);
}

void TExportNode::incrementNumberOfObjectsToDelete() {
    ++m_numObjectsToDelete;
    if (m_graph != nullptr) m_graph->notifyLoadChanged(this);
}

void TExportNode::setFetched() {
    if (isFetched()) return;
    m_exportFlags |= kFetched;
    decrementNumberOfObjectsToFetch();
    propagateToParents(&TExportNode::decrementNumberOfObjectsToFetch);
}

void TExportNode::decrementRefCount() {
    if (!QVASSERT(m_object != nullptr)) return;
    m_object->decrementRefCount();
    if (m_object->getRefCount() != 1) return;
    incrementNumberOfObjectsToDelete();
    propagateToParents(&TExportNode::incrementNumberOfObjectsToDelete);
}

void TExportNode::setExported() {
    if (isExported()) return;
    std::vector<TExportNode*> stack{this};
    m_exportFlags |= kExported;
    while (!stack.empty()) {
        TExportNode* node = stack.back();
        stack.pop_back();
        if (!QVASSERT(node->m_object != nullptr) || node->isFolderNode()) continue;
        for (size_t i = node->m_children.entries(); i-- > 0;) {
            auto* child = dynamic_cast<TExportNode*>(node->m_children[i]);
            if (!QVASSERT(child != nullptr) || !QVASSERT(child->m_object != nullptr)) continue;
            if (child->isExported()) continue;
            if (child->m_object->getObjectType() == kTdepgrphWorkletType && child->m_object->getIsReusable())
                continue;
            child->m_exportFlags |= kExported;
            stack.push_back(child);
        }
    }
}

void TExportNode::getChildNodesByType(RWTValOrderedVector<TExportNode*>* out, uint32_t objectType,
                                      int stopBelow, int reusableOnly, int exported) {
    if (!QVASSERT(out != nullptr) || !QVASSERT(m_object != nullptr)) return;
    if (objectType != 0)
        QVASSERT(TDepConfig::isValidParentChildObjectType(m_object->getObjectType(), objectType));
    if (m_visited) return;
    visit();
    // Children in order, each collected before what it leads to: a stack of positions in the
    // child lists instead of nested calls.
    struct Frame {
        TExportNode* node;
        size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    auto descendsInto = [objectType](uint32_t t) {
        return objectType == 0 || TDepConfig::isValidParentChildObjectType(t, objectType);
    };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->m_children.entries()) {
            stack.pop_back();
            continue;
        }
        auto* child = dynamic_cast<TExportNode*>(top.node->m_children[top.next++]);
        if (!QVASSERT(child != nullptr) || !QVASSERT(child->m_object != nullptr)) continue;
        const uint32_t t = child->m_object->getObjectType();
        if (!passesTypeFilter(objectType, t)) continue;
        if (child->m_visited || child->isExported() != (exported ? 1 : 0)) continue;
        const bool hasChildren = !child->m_children.isEmpty();
        if (reusableOnly && !child->m_object->getIsReusable()) {
            if ((t == kTdepgrphSessionType || t == kTdepgrphWorkletType) && !stopBelow && hasChildren &&
                descendsInto(t)) {
                child->visit();
                stack.push_back({child, 0});  // top is not used after this
            }
            continue;
        }
        out->append(child);
        if (stopBelow || !hasChildren) {
            child->visit();
        } else if (descendsInto(t)) {
            child->visit();
            stack.push_back({child, 0});
        }
    }
}

void TExportNode::buildLookUpHash(LookUpTable* table) {
    if (m_visited) return;
    if (!QVASSERT(table != nullptr)) return;
    // Post-order with a stack of its own. A node still open on the stack is met again only
    // through a cycle; it then gives nothing, as a child not yet visited gives nothing.
    struct Frame {
        TExportNode* node;
        LookUpNode_t* entry;
        std::unordered_set<TExportNode*> held;  // the entry's list, for the duplicate test
        size_t next;
    };
    std::vector<Frame> stack;
    std::unordered_set<TExportNode*> open;
    auto enter = [&](TExportNode* node) {
        open.insert(node);
        stack.push_back({node, new LookUpNode_t(node), {}, 0});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->m_children.entries()) {
            auto* child = dynamic_cast<TExportNode*>(top.node->m_children[top.next++]);
            if (!QVASSERT(child != nullptr)) continue;
            if (child->m_visited) {
                LookUpNode_t* found = LookUpNode_t::find(*table, child);
                if (!QVASSERT(found != nullptr) || !QVASSERT(found->m_node == child)) continue;
                for (TExportNode* node : found->m_nodes)
                    if (top.held.insert(node).second) top.entry->m_nodes.append(node);
            } else if (open.count(child) == 0) {
                enter(child);  // top is not used after this
            }
            continue;
        }
        TExportNode* node = top.node;
        LookUpNode_t* entry = top.entry;
        stack.pop_back();
        open.erase(node);
        node->visit();
        entry->m_nodes.append(node);
        table->insert(entry, LookUpNode_t::lookUpNodeHashFunc(*entry));
    }
}

void TExportNode::calculateIndexesForExportDispatcher(LookUpTable* table) {
    if (m_visited) return;
    if (!QVASSERT(table != nullptr)) return;
    struct Frame {
        TExportNode* node;
        size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    std::unordered_set<TExportNode*> open{this};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->m_children.entries()) {
            auto* child = dynamic_cast<TExportNode*>(top.node->m_children[top.next++]);
            if (QVASSERT(child != nullptr) && !child->m_visited && open.insert(child).second)
                stack.push_back({child, 0});  // top is not used after this
            continue;
        }
        TExportNode* node = top.node;
        stack.pop_back();
        open.erase(node);
        node->visit();
        LookUpNode_t* entry = LookUpNode_t::find(*table, node);
        if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->m_node == node)) continue;
        // The node is the last of its own list, so its sums count once more with its own turn.
        for (TExportNode* other : entry->m_nodes) {
            if (!QVASSERT(other != nullptr)) continue;
            node->m_numObjectsToFetch += other->m_numObjectsToFetch;
            node->m_numObjectsToDelete += other->m_numObjectsToDelete;
        }
        if (!node->isFetched()) ++node->m_numObjectsToFetch;
        if (QVASSERT(node->m_object != nullptr) && node->m_object->getRefCount() <= 1)
            ++node->m_numObjectsToDelete;
    }
}

void TExportNode::calculateNodeLevels() {
    if (m_object == nullptr || !isFlowType(m_object->getObjectType())) return;
    // No visited marks: a node reached along several paths is computed each time, the last
    // standing. A node already on the path down is not entered again, so a cycle ends.
    struct Frame {
        TExportNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    std::unordered_set<TExportNode*> path;
    auto enter = [&](TExportNode* node) {
        uint32_t level = 0;
        for (TGraphNode* parent : node->m_parents) {
            auto* flow = dynamic_cast<TExportNode*>(parent);
            if (flow != nullptr && flow->m_object != nullptr && isFlowType(flow->m_object->getObjectType()))
                level = std::max(level, flow->m_nodeLevel);
        }
        node->m_nodeLevel = level + 1;
        path.insert(node);
        stack.push_back({node, 0});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->m_children.entries()) {
            path.erase(top.node);
            stack.pop_back();
            continue;
        }
        auto* child = dynamic_cast<TExportNode*>(top.node->m_children[top.next++]);
        if (child == nullptr || child->m_object == nullptr || !isFlowType(child->m_object->getObjectType()))
            continue;
        if (path.count(child) == 0) enter(child);
    }
}

// ---- LookUpNode_t ----

LookUpNode_t::LookUpNode_t(TExportNode* node)
    : TExportNode(node != nullptr ? node->m_object : nullptr), m_node(node) {}

LookUpNode_t::~LookUpNode_t() {
    m_nodes.clear();
}

uint32_t LookUpNode_t::lookUpNodeHashFunc(const LookUpNode_t& entry) {
    if (!QVASSERT(entry.m_node != nullptr)) return 0;
    return nodeHash(entry.m_node);
}

uint32_t LookUpNode_t::nodeHash(const TExportNode* node) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(node) >> 3) * 0x9E3779B1u);
}

LookUpNode_t* LookUpNode_t::find(const TDepHashTable<LookUpNode_t>& table, const TExportNode* node) {
    // The entry whose record equals the node's, as an entry made for the node would be found.
    const TDependency* object = node->m_object;
    if (object == nullptr) return nullptr;
    return table.find(nodeHash(node), [object](const LookUpNode_t* entry) {
        return entry->m_object != nullptr && *entry->m_object == *object;
    });
}

void TDepGraph::addLoadObserver(TExportLoadObserver* observer) {
    if (!QVASSERT(observer != nullptr)) return;
    if (std::find(m_loadObservers.begin(), m_loadObservers.end(), observer) == m_loadObservers.end())
        m_loadObservers.push_back(observer);
}

void TDepGraph::removeLoadObserver(TExportLoadObserver* observer) {
    std::erase(m_loadObservers, observer);
}

void TDepGraph::calculateIndexesForExportDispatcher() {
    if (!QVASSERT(m_numBuckets > 0)) return;
    TExportNode::LookUpTable table(m_numBuckets);
    // The table is emptied entry by entry, found through the nodes that the last pass visited
    // (each got one entry): a pass over every bucket for each folder would cost the table's size
    // once per folder.
    std::vector<TExportNode*> entered;
    auto destroyEntries = [&table, &entered] {
        for (TExportNode* node : entered) {
            LookUpNode_t* entry = LookUpNode_t::find(table, node);
            if (!QVASSERT(entry != nullptr)) continue;
            removeStored(table, entry, LookUpNode_t::lookUpNodeHashFunc(*entry));
            delete entry;
        }
        entered.clear();
        if (table.isEmpty()) return;
        // Nodes listed on another graph's visited list: found the slow way.
        std::vector<LookUpNode_t*> rest;
        table.forEach([&rest](LookUpNode_t* entry) { rest.push_back(entry); });
        table.clear();
        for (LookUpNode_t* entry : rest) delete entry;
    };
    for (TGraphNode* folder : m_folderNodes) {
        auto* node = dynamic_cast<TExportNode*>(folder);
        if (!QVASSERT(node != nullptr)) continue;
        clearVisitedNodes();
        destroyEntries();
        node->buildLookUpHash(&table);
        if (m_visitedNodes)
            for (TGraphNode* visited : *m_visitedNodes) entered.push_back(static_cast<TExportNode*>(visited));
        clearVisitedNodes();
        node->calculateIndexesForExportDispatcher(&table);
        clearVisitedNodes();
        // A folder has no level: its workflows and worklets start at 1, and each nested worklet
        // is one deeper than its deepest workflow or worklet parent.
        for (TGraphNode* child : node->m_children)
            if (auto* flow = dynamic_cast<TExportNode*>(child)) flow->calculateNodeLevels();
    }
    destroyEntries();
}
