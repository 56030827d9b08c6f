#include "reposit/repository/requestmsgs.h"

#include <algorithm>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(RRequestMsg, RTransport, CLASSID_RRequestMsg)
QV_IMPLEMENT_SERIAL(RReplyMsg, RTransport, CLASSID_RReplyMsg)
QV_IMPLEMENT_SERIAL_PART(RReplyMsgPart, RReplyMsg)
QV_IMPLEMENT_SERIAL(RErrorMsg, RTransport, CLASSID_RErrorMsg)

namespace {

// Tags of the object lists.
constexpr short kRequestListTag = 5;
constexpr short kReplyListTag = 7;

// A list starts at this capacity when it is made for an insert.
constexpr size_t kInsertCapacity = 2;
// A count read from a peer sizes the list only up to this; beyond it the list grows as elements
// actually arrive, so a forged count cannot make us reserve memory.
constexpr size_t kMaxReadCapacity = 1024;

constexpr QvField<RRequestMsg> kRequestFields[] = {
    {1, &RRequestMsg::word1},
    {2, &RRequestMsg::word2},
    {3, &RRequestMsg::word3},
    {4, &RRequestMsg::word4},
};

constexpr QvField<RReplyMsg> kReplyFields[] = {
    {1, &RReplyMsg::word1}, {2, &RReplyMsg::word2}, {3, &RReplyMsg::word3},
    {4, &RReplyMsg::word4}, {5, &RReplyMsg::word5}, {6, &RReplyMsg::word6},
};


}  // namespace

struct RErrorMsgFields {
    static constexpr QvField<RErrorMsg> kFields[] = {
        {1, &RErrorMsg::m_appErrno},
        {2, &RErrorMsg::m_code2},
        {3, &RErrorMsg::m_code3},
        {4, &RErrorMsg::m_text1, qvIfNotEmpty},
        {5, &RErrorMsg::m_text2, qvIfNotEmpty},
    };
};

// ---- RMsgObjectList ----

RMsgObjectList::~RMsgObjectList() {
    destroyElements();
}

void RMsgObjectList::destroyElements() {
    if (!m_list) return;
    for (TObject* object : *m_list) delete object;
    m_list->clear();
}

void RMsgObjectList::insert(TObject* object) {
    if (!m_list) m_list = std::make_unique<RWTValOrderedVector<TObject*>>(kInsertCapacity);
    m_list->append(object);
}

TObject* RMsgObjectList::get(unsigned index) const {
    return m_list ? (*m_list)[index] : nullptr;
}

TObject* RMsgObjectList::removeAt(unsigned index) {
    return m_list ? m_list->removeAt(index) : nullptr;
}

void RMsgObjectList::clear() {
    if (m_list) m_list->clear();
}

void RMsgObjectList::write(QvArchive& ar, short tag) const {
    if (!m_list) return;
    unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(m_list->entries()));
    for (const TObject* object : *m_list) ar.writeArrayElement(object);
    ar.writeArrayEnd(handle);
}

// Read by the message's handler: the list is held through a pointer made on first use.
void RMsgObjectList::read(QvArchive& ar) {
    unsigned int count = ar.readArrayCount();
    if (!m_list) {
        m_list = std::make_unique<RWTValOrderedVector<TObject*>>(std::min<size_t>(count, kMaxReadCapacity));
    } else {
        // The message owns what the list held: a second list field replaces it.
        destroyElements();
    }
    for (unsigned int i = 0; i < count && !ar.isFailed(); ++i) {
        // The list owns its elements: an element another holder owns (the message itself or
        // another element, written as a back-reference) fails the read as a whole.
        TObject* object = ar.readOwnedObject(nullptr);
        if (!ar.isFailed()) m_list->append(object);
    }
}

// ---- RRequestMsg ----

RRequestMsg::~RRequestMsg() = default;

void RRequestMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    ar.writeObjectBegin();
    qvWriteFields(ar, *this, kRequestFields);
    m_objects.write(ar, kRequestListTag);
    ar.writeObjectEnd();
}

void RRequestMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, kRequestFields, [&](short tag) {
        if (tag != kRequestListTag) return false;
        m_objects.read(ar);
        return true;
    });
}

// ---- RReplyMsg ----

RReplyMsg::~RReplyMsg() = default;

void RReplyMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    ar.writeObjectBegin();
    qvWriteFields(ar, *this, kReplyFields);
    m_objects.write(ar, kReplyListTag);
    ar.writeObjectEnd();
}

void RReplyMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, kReplyFields, [&](short tag) {
        if (tag != kReplyListTag) return false;
        m_objects.read(ar);
        return true;
    });
}

// ---- RReplyMsgPart ----

RReplyMsgPart::~RReplyMsgPart() = default;

void RReplyMsgPart::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    ar.writeObjectBegin();
    qvWriteFields(ar, static_cast<const RReplyMsg&>(*this), kReplyFields);
    m_arrayHandle = ar.writeArrayBegin(kReplyListTag, 0);
    ar.writeArrayElement(m_partVector);
}

void RReplyMsgPart::postserialize(QvArchive& ar, unsigned count) const {
    m_partVector.postserialize(ar, count);
    ar.patchArrayCount(m_arrayHandle, 1);
    // The vector is the list's first element, which starts right after the count.
    ar.closeArrayElement(m_arrayHandle + 4);
    ar.writeArrayEnd(m_arrayHandle);
    ar.writeObjectEnd();
}

// ---- RErrorMsg ----

RErrorMsg::RErrorMsg(unsigned appErrno, unsigned code2, const QvUString& text1)
    : m_appErrno(appErrno), m_code2(code2), m_text1(text1) {}

RErrorMsg::~RErrorMsg() = default;

void RErrorMsg::set(unsigned appErrno, unsigned code2) {
    m_appErrno = appErrno;
    m_code2 = code2;
}

void RErrorMsg::set(unsigned appErrno, unsigned code2, const QvUString& text1) {
    set(appErrno, code2);
    m_text1 = text1;
}

void RErrorMsg::set(unsigned appErrno, unsigned code2, unsigned code3, const QvUString& text1,
                    const QvUString& text2) {
    set(appErrno, code2, text1);
    m_code3 = code3;
    m_text2 = text2;
}

void RErrorMsg::get(unsigned& appErrno, unsigned& code2, QvUString& text1, QvUString& text2) const {
    appErrno = m_appErrno;
    code2 = m_code2;
    if (!m_text1.isEmpty()) text1 = m_text1;
    if (!m_text2.isEmpty()) text2 = m_text2;
}

void RErrorMsg::get(unsigned& appErrno, unsigned& code2, unsigned& code3, QvUString& text1,
                    QvUString& text2) const {
    get(appErrno, code2, text1, text2);
    code3 = m_code3;
}

void RErrorMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    qvWriteBlock(ar, *this, RErrorMsgFields::kFields);
}

void RErrorMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, RErrorMsgFields::kFields);
}
