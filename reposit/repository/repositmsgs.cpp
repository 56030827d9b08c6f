#include "reposit/repository/repositmsgs.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/msgfields.h"

QV_IMPLEMENT_SERIAL(RTransport, TObject, CLASSID_RTransport)

RTransport::~RTransport() = default;

void RTransport::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}

void RTransport::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // A field here comes from a writer that knows more than this reader: like any unknown tag it
    // is passed over (up to the end marker), so the subclass block still reads.
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RCubeReplyMsg ----

QV_IMPLEMENT_SERIAL(RCubeReplyMsg, RTransport, CLASSID_RCubeReplyMsg)

namespace {
enum : short { kNumbersTag = 0, kFirstListTag = 1, kSecondListTag = 2, kItemTag = 3 };
}  // namespace

RCubeReplyMsg::~RCubeReplyMsg() {
    m_numbers.reset();
    repmsg::destroyList(m_firstList);
    repmsg::destroyList(m_secondList);
    delete m_item;
    m_item = nullptr;
}

void RCubeReplyMsg::setNumbers(RWTValOrderedVector<unsigned int>* numbers) {
    if (numbers != m_numbers.get()) m_numbers.reset(numbers);
}

void RCubeReplyMsg::setFirstList(RWTPtrOrderedVector<TObject>* list) {
    if (list == m_firstList.get()) return;
    repmsg::destroyList(m_firstList);
    m_firstList.reset(list);
}

void RCubeReplyMsg::setSecondList(RWTPtrOrderedVector<TObject>* list) {
    if (list == m_secondList.get()) return;
    repmsg::destroyList(m_secondList);
    m_secondList.reset(list);
}

void RCubeReplyMsg::setItem(TObject* item) {
    if (item == m_item) return;
    delete m_item;
    m_item = item;
}

void RCubeReplyMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    ar.writeObjectBegin();
    repmsg::writeNumbers(ar, kNumbersTag, m_numbers.get());
    repmsg::writeObjects(ar, kFirstListTag, m_firstList.get());
    repmsg::writeObjects(ar, kSecondListTag, m_secondList.get());
    if (m_item) ar.writeObject(kItemTag, m_item);
    ar.writeObjectEnd();
}

// Appended, not replaced, against the rule that a read releases the old value first: reading into a
// message that already holds its lists is how a caller gathers several replies into one. The elements
// held stay owned by the same lists, so nothing leaks or is released twice, and a fresh message,
// which has none, reads the same either way.
void RCubeReplyMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case kNumbersTag:
                repmsg::appendNumbers(ar, m_numbers);
                break;
            case kFirstListTag:
                repmsg::appendOwned(ar, m_firstList, nullptr);
                break;
            case kSecondListTag:
                repmsg::appendOwned(ar, m_secondList, nullptr);
                break;
            case kItemTag: {
                TObject* fresh = ar.readOwnedObject(nullptr);
                // A second item replaces the first, which is released once.
                if (fresh != m_item) delete m_item;
                m_item = fresh;
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
