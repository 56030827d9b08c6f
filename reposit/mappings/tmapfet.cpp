/*
 * Archives the answer of a mapping fetch, owns what it holds through raw pointers, and makes the
 * key under which the agent cache knows it. Both record types read and write through tables of
 * tagged fields, built from the three templates below, which decide what a repeated tag does to a
 * value already held. The destructors delete first and then call clear(), which only drops
 * pointers. A consumer that takes the lists over calls clear() itself, so that the destructor
 * finds nothing left to free.
 */
#include "reposit/mappings/tmapfet.h"

#include "reposit/cache/trepcache.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/mapclassids.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/platform/serial/qvreadfail.h"

QV_IMPLEMENT_SERIAL(TWidgetInstInfo, TObject, CLASSID_TWidgetInstInfo)
QV_IMPLEMENT_SERIAL(TMapFetchInfo, TObject, CLASSID_TMapFetchInfo)

namespace {

// Destroys the elements before the vector, since deleting the vector alone would leave them
// behind. The pointer is taken by reference and set to null, so a second call returns at once.
template <class E>
void tmapfetDeleteList(RWTPtrOrderedVector<E>*& list) {
    if (list == nullptr) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

// An owned list held by pointer: written when it exists; reading makes it when missing and
// appends, so that nothing read before (which what came since may point at) is freed by a
// repeated tag.
template <auto M>
struct AppendListOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using P = std::remove_pointer_t<typename qvfields_detail::Member<decltype(M)>::Value>;
    static void write(QvArchive& ar, const T& obj, short tag) {
        if (obj.*M != nullptr) qvfields_detail::writeObjectElements(ar, tag, *(obj.*M));
    }
    static void read(QvArchive& ar, T& obj) {
        if (obj.*M == nullptr) obj.*M = new P(8);
        qvfields_detail::readOwnedElements(ar, *(obj.*M));
    }
    // Judged by the pointer, not by the number of entries: a list that exists without elements is
    // still a value, distinct from having no list.
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// The same for a list of ids.
template <auto M>
struct AppendIdsOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using P = std::remove_pointer_t<typename qvfields_detail::Member<decltype(M)>::Value>;
    static void write(QvArchive& ar, const T& obj, short tag) {
        // The pointer is followed without a test, so this may run only for a field whose isEmpty
        // answers false; appendIds pairs these operations with qvIfNotEmpty for that reason.
        const P& list = *(obj.*M);
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (uint32_t id : list) ar.writeArrayUInt(id);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        // The extra one keeps the size above zero for an empty array. A later array under the same
        // tag goes into the same list: 2 ids and then 3 end as one list of 5.
        if (obj.*M == nullptr) obj.*M = new P(n + 1);
        // A failure ends the loop at the next test, so the result of the read that failed is still
        // appended. The ids read before it stay in the list, which the record goes on owning.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) (obj.*M)->append(ar.readUInt());
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// An owned object of kind K (any kind for TObject): a second value for it fails the read rather than free the first.
template <auto M, class K>
struct OwnedOnceOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, obj.*M); }
    static void read(QvArchive& ar, T& obj) {
        // The first object stays in place when the read fails, and the record's destructor still
        // deletes it.
        if (obj.*M != nullptr) {
            qvFailRead(ar);
            return;
        }
        if constexpr (std::is_same_v<K, TObject>)
            obj.*M = ar.readOwnedObject(nullptr);
        else
            obj.*M = ar.readOwnedObject<K>(qvfields_detail::classOf<K>());
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// The row points at a static member of the template, so the pointer is good for as long as the
// field table is.
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> appendList(short tag) {
    return {tag, &AppendListOps<M>::ops, qvIfNotEmpty};
}
template <auto M>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> appendIds(short tag) {
    return {tag, &AppendIdsOps<M>::ops, qvIfNotEmpty};
}
template <auto M, class K>
constexpr QvField<typename qvfields_detail::Member<decltype(M)>::Class> ownedOnce(short tag) {
    return {tag, &OwnedOnceOps<M, K>::ops, qvIfNotEmpty};
}

constexpr uint32_t kFetchInfoObjectType = 313;

}  // namespace

// ---- TWidgetInstInfo ----

const QvField<TWidgetInstInfo> TWidgetInstInfo::s_fields[] = {
    {1, &TWidgetInstInfo::m_widgetId},
    {2, &TWidgetInstInfo::m_instanceId},
    {5, &TWidgetInstInfo::m_widgetType},
    appendList<&TWidgetInstInfo::m_attrValues>(3),
    appendList<&TWidgetInstInfo::m_initProps>(4),
};

// The two calls already leave the list pointers null, so clear() has only the ids to reset here.
// Calling it first would lose the lists.
TWidgetInstInfo::~TWidgetInstInfo() {
    tmapfetDeleteList(m_attrValues);
    tmapfetDeleteList(m_initProps);
    clear();
}

void TWidgetInstInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgetInstInfo::deserialize(QvArchive& ar, TObject*) {
    // The base part comes first because serialize writes it first; the two have to keep the same
    // order.
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TWidgetInstInfo::operator==(const TWidgetInstInfo& other) const {
    if (m_widgetId != other.m_widgetId || m_instanceId != other.m_instanceId) return 0;
    // Type 0 matches any type, so equality does not carry over: (5, 2, 0) equals both (5, 2, 1)
    // and (5, 2, 3), which differ from each other. A search with type 0 finds whichever of these
    // comes first.
    if (m_widgetType == 0 || other.m_widgetType == 0) return 1;
    return m_widgetType == other.m_widgetType ? 1 : 0;
}

void TWidgetInstInfo::clear() {
    m_widgetId = 0;
    m_instanceId = 0;
    m_widgetType = 0;
    m_attrValues = nullptr;
    m_initProps = nullptr;
}

// ---- TMapFetchInfo ----

const QvField<TMapFetchInfo> TMapFetchInfo::s_fields[] = {
    ownedOnce<&TMapFetchInfo::m_mapping, TLoaderMapping>(1),
    appendList<&TMapFetchInfo::m_links>(2),
    appendIds<&TMapFetchInfo::m_dbdIds>(3),
    appendList<&TMapFetchInfo::m_instances>(4),
    appendList<&TMapFetchInfo::m_instanceInfo>(5),
    ownedOnce<&TMapFetchInfo::m_carried, TObject>(6),
};

TMapFetchInfo::~TMapFetchInfo() {
    // Instances go before the links: their own link records may name the listed ones as peers.
    tmapfetDeleteList(m_instances);
    tmapfetDeleteList(m_links);
    tmapfetDeleteList(m_instanceInfo);
    // The mapping may be null here, as after clear(); delete accepts that, as it does for the
    // pointers below.
    delete m_mapping;
    delete m_dbdIds;
    delete m_carried;
    delete m_cacheId;
    clear();
}

void TMapFetchInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMapFetchInfo::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TMapFetchInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    // The mapping is required even when id is given and the key is only copied. After clear() has
    // dropped it, no key can be set.
    if (!QVASSERT(cache != nullptr && m_mapping != nullptr)) return;
    if (id != nullptr) {
        m_cacheId = new TRepCacheId(*id);
    } else {
        // The key takes the mapping's ids and version as they are now, with 1 for a mapping that
        // has a shortcut object and 0 otherwise. The mapping must therefore be filled in before
        // this call; the key is not made anew afterwards, as a held key ends the method at its
        // first line.
        m_cacheId = new TRepCacheId(m_mapping->getMappingId(), m_mapping->getSubjectId(1), kFetchInfoObjectType, 0,
                                    m_mapping->getVersionNumber(0), m_mapping->getShortcutObject() != nullptr ? 1 : 0,
                                    0, nullptr);
    }
    m_cacheId->setRepCache(cache);
}

// Leaves the record as if newly constructed, so another mapping and another key can be set on it.
void TMapFetchInfo::clear() {
    m_mapping = nullptr;
    m_links = nullptr;
    m_dbdIds = nullptr;
    m_instances = nullptr;
    m_instanceInfo = nullptr;
    m_carried = nullptr;
    m_cacheId = nullptr;
    m_cached = 0;
}
