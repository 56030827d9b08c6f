/*
 * Implements four messages that travel through archives, each writing its base part and then a
 * block driven by its own field table. The largest keeps lists of objects in an array of slots; a
 * tag table gives each slot its tag, and the same tags label the lists in the archive. It owns
 * those lists, their elements and one further object, so setting, merging and destruction each
 * settle who releases what. The others hold an optional list of numbers, a text and a value.
 */
#include "reposit/repository/filtermsgs.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/msgfields.h"

QV_IMPLEMENT_SERIAL(RFilterMsg, TObject, CLASSID_RFilterMsg)
QV_IMPLEMENT_SERIAL(RNodeDepFilterMsg, TObject, CLASSID_RNodeDepFilterMsg)
QV_IMPLEMENT_SERIAL(RTimeFilterMsg, TObject, CLASSID_RTimeFilterMsg)
QV_IMPLEMENT_SERIAL(RNodeSpecificInfo, TObject, CLASSID_RNodeSpecificInfo)

// ---- RFilterMsg ----

RFilterMsg::~RFilterMsg() {
    // The lists hold plain pointers, so letting each slot's unique_ptr go would free the list but
    // not its elements; destroyList takes the elements along.
    for (auto& list : m_lists) repmsg::destroyList(list);
    delete m_object;
    m_object = nullptr;
}

// The index found in kListTags is used directly in m_lists, so the order of the tags must agree
// with the slots named in s_fields. An unknown tag gives -1.
int RFilterMsg::slotOf(short tag) {
    for (size_t i = 0; i < kListTags.size(); ++i)
        if (kListTags[i] == tag) return static_cast<int>(i);
    return -1;
}

// Null means either an unknown tag or a slot without a list. The message still owns the list it
// returns.
RWTPtrOrderedVector<TObject>* RFilterMsg::getList(short tag) const {
    const int slot = slotOf(tag);
    return slot < 0 ? nullptr : m_lists[static_cast<size_t>(slot)].get();
}

// On success the message owns the list and its elements; a null list empties the slot. With an
// unknown tag the list is not taken over and stays with the caller.
int RFilterMsg::setList(short tag, RWTPtrOrderedVector<TObject>* list) {
    const int slot = slotOf(tag);
    if (!QVASSERT(slot >= 0)) return -1;
    auto& held = m_lists[static_cast<size_t>(slot)];
    // Setting the list already held must change nothing: going on would destroy it and then store
    // the dangling pointer.
    if (held.get() == list) return 0;
    repmsg::destroyList(held);
    held.reset(list);
    return 0;
}

void RFilterMsg::setObject(TObject* object) {
    // The same guard as in setList: without it, the object would be deleted and then kept.
    if (object == m_object) return;
    delete m_object;
    m_object = object;
}

// Takes over the lists of other, whose slots end up null; its object stays where it is, and other
// itself is not deleted.
void RFilterMsg::appendMsg(RFilterMsg* other) {
    // Merging a message with itself would append to a list while walking it and then drop that
    // list.
    if (!other || other == this) return;
    for (size_t i = 0; i < m_lists.size(); ++i) {
        std::unique_ptr<List>& theirs = other->m_lists[i];
        if (!theirs) continue;
        std::unique_ptr<List>& mine = m_lists[i];
        if (mine) {
            for (TObject* element : *theirs) mine->append(element);
            // The elements now belong to this message, so the source forgets its pointers before
            // its list is freed. With 2 elements here and 3 there, this list ends with 5, theirs
            // coming last.
            theirs->clear();
            theirs.reset();
        } else {
            mine = std::move(theirs);
        }
    }
}

// Each list replaces the one held when read, with its elements; a second object replaces the
// first, which is released once.
const QvField<RFilterMsg> RFilterMsg::s_fields[] = {
    qvItem<&RFilterMsg::m_lists, 0>(kListTags[0], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 1>(kListTags[1], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 2>(kListTags[2], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 3>(kListTags[3], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 4>(kListTags[4], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 5>(kListTags[5], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 6>(kListTags[6], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 7>(kListTags[7], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 8>(kListTags[8], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 9>(kListTags[9], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 10>(kListTags[10], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 11>(kListTags[11], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 12>(kListTags[12], qvIfNotEmpty),
    qvItem<&RFilterMsg::m_lists, 13>(kListTags[13], qvIfNotEmpty),
    qvField<&RFilterMsg::m_object>(kObjectTag, qvIfNotEmpty),
};

void RFilterMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RFilterMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RNodeDepFilterMsg ----

// The list is written only when the message holds one, and made when its field is read.
const QvField<RNodeDepFilterMsg> RNodeDepFilterMsg::s_fields[] = {
    qvField<&RNodeDepFilterMsg::m_list>(0, qvIfNotEmpty),
};

RNodeDepFilterMsg::RNodeDepFilterMsg(const RNodeDepFilterMsg& other) : TObject(other) {
    if (other.m_list) m_list = std::make_unique<RWTValOrderedVector<int>>(*other.m_list);
}

RNodeDepFilterMsg& RNodeDepFilterMsg::operator=(const RNodeDepFilterMsg& other) {
    if (this == &other) return *this;
    TObject::operator=(other);
    // The copy is complete before the assignment releases the old list. If other holds no list,
    // this message has none afterwards either.
    m_list = other.m_list ? std::make_unique<RWTValOrderedVector<int>>(*other.m_list) : nullptr;
    return *this;
}

RNodeDepFilterMsg::~RNodeDepFilterMsg() = default;

void RNodeDepFilterMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RNodeDepFilterMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RTimeFilterMsg ----

const QvField<RTimeFilterMsg> RTimeFilterMsg::s_fields[] = {
    {0, &RTimeFilterMsg::text},
};

RTimeFilterMsg::~RTimeFilterMsg() = default;

void RTimeFilterMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RTimeFilterMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RNodeSpecificInfo ----

const QvField<RNodeSpecificInfo> RNodeSpecificInfo::s_fields[] = {
    qvField<&RNodeSpecificInfo::m_value>(0),
};

RNodeSpecificInfo::~RNodeSpecificInfo() = default;

void RNodeSpecificInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RNodeSpecificInfo::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
