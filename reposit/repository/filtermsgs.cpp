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
    for (auto& list : m_lists) repmsg::destroyList(list);
    delete m_object;
    m_object = nullptr;
}

int RFilterMsg::slotOf(short tag) {
    for (size_t i = 0; i < kListTags.size(); ++i)
        if (kListTags[i] == tag) return static_cast<int>(i);
    return -1;
}

RWTPtrOrderedVector<TObject>* RFilterMsg::getList(short tag) const {
    const int slot = slotOf(tag);
    return slot < 0 ? nullptr : m_lists[static_cast<size_t>(slot)].get();
}

int RFilterMsg::setList(short tag, RWTPtrOrderedVector<TObject>* list) {
    const int slot = slotOf(tag);
    if (!QVASSERT(slot >= 0)) return -1;
    auto& held = m_lists[static_cast<size_t>(slot)];
    if (held.get() == list) return 0;
    repmsg::destroyList(held);
    held.reset(list);
    return 0;
}

void RFilterMsg::setObject(TObject* object) {
    if (object == m_object) return;
    delete m_object;
    m_object = object;
}

void RFilterMsg::appendMsg(RFilterMsg* other) {
    if (!other || other == this) return;
    for (size_t i = 0; i < m_lists.size(); ++i) {
        std::unique_ptr<List>& theirs = other->m_lists[i];
        if (!theirs) continue;
        std::unique_ptr<List>& mine = m_lists[i];
        if (mine) {
            for (TObject* element : *theirs) mine->append(element);
            theirs->clear();
            theirs.reset();
        } else {
            mine = std::move(theirs);
        }
    }
}

void RFilterMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    for (size_t i = 0; i < m_lists.size(); ++i) repmsg::writeObjects(ar, kListTags[i], m_lists[i].get());
    if (m_object) ar.writeObject(kObjectTag, m_object);
    ar.writeObjectEnd();
}

// Hand-written: fourteen lists of one kind under a table of tags, each replaced when read.
void RFilterMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    ar.readObjectBegin();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag == kObjectTag) {
            TObject* fresh = ar.readOwnedObject(nullptr);
            // A second object replaces the first, which is released once.
            setObject(fresh);
            continue;
        }
        const int slot = slotOf(tag);
        if (slot < 0) {
            ar.skipField();
            continue;
        }
        std::unique_ptr<List>& list = m_lists[static_cast<size_t>(slot)];
        if (list) list->clearAndDestroy();
        repmsg::appendOwned(ar, list, nullptr);
    }
    ar.readObjectEnd();
}

// ---- RNodeDepFilterMsg ----

namespace {
constexpr short kIntListTag = 0;
}  // namespace

RNodeDepFilterMsg::RNodeDepFilterMsg(const RNodeDepFilterMsg& other) : TObject(other) {
    if (other.m_list) m_list = std::make_unique<RWTValOrderedVector<int>>(*other.m_list);
}

RNodeDepFilterMsg& RNodeDepFilterMsg::operator=(const RNodeDepFilterMsg& other) {
    if (this == &other) return *this;
    TObject::operator=(other);
    m_list = other.m_list ? std::make_unique<RWTValOrderedVector<int>>(*other.m_list) : nullptr;
    return *this;
}

RNodeDepFilterMsg::~RNodeDepFilterMsg() = default;

void RNodeDepFilterMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    repmsg::writeNumbers(ar, kIntListTag, m_list.get());
    ar.writeObjectEnd();
}

// Hand-written: the list is held through a pointer that exists only once something put it there.
void RNodeDepFilterMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    ar.readObjectBegin();
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag != kIntListTag) {
            ar.skipField();
            continue;
        }
        if (m_list) m_list->clear();
        repmsg::appendNumbers(ar, m_list);
    }
    ar.readObjectEnd();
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
