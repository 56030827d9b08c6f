#include "reposit/repository/requestmsgs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/dimensional_erp/tbcfimpl.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/connrecord.h"
#include "reposit/repository/intlockrecord.h"
#include "reposit/repository/msgfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reppasswd.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(RRequestMsg, RTransport, CLASSID_RRequestMsg)
QV_IMPLEMENT_SERIAL(RReplyMsg, RTransport, CLASSID_RReplyMsg)
QV_IMPLEMENT_SERIAL_PART(RReplyMsgPart, RReplyMsg)
QV_IMPLEMENT_SERIAL(RErrorMsg, RTransport, CLASSID_RErrorMsg)
QV_IMPLEMENT_SERIAL(RLoginMsg, RTransport, CLASSID_RLoginMsg)
QV_IMPLEMENT_SERIAL(RLockRequestMsg, RTransport, CLASSID_RLockRequestMsg)
QV_IMPLEMENT_SERIAL(RLockUsersMsg, RTransport, CLASSID_RLockUsersMsg)
QV_IMPLEMENT_SERIAL(RArchiveLogMsg, RTransport, CLASSID_RArchiveLogMsg)
QV_IMPLEMENT_SERIAL(RBrowsrChildReqMsg, RTransport, CLASSID_RBrowsrChildReqMsg)
QV_IMPLEMENT_SERIAL(RDependencyReqMsg, RTransport, CLASSID_RDependencyReqMsg)
QV_IMPLEMENT_SERIAL(RExpressionReqMsg, RTransport, CLASSID_RExpressionReqMsg)
QV_IMPLEMENT_SERIAL(RMiscSessReqMsg, RTransport, CLASSID_RMiscSessReqMsg)
QV_IMPLEMENT_SERIAL(RTargLogReqMsg, RTransport, CLASSID_RTargLogReqMsg)
QV_IMPLEMENT_SERIAL(RGenReqReplyMsg, TObject, CLASSID_RGenReqReplyMsg)
QV_IMPLEMENT_SERIAL(RRepServerInfo, TObject, CLASSID_RRepServerInfo)
QV_IMPLEMENT_SERIAL(RMultiFetchReq, TObject, CLASSID_RMultiFetchReq)
QV_IMPLEMENT_SERIAL(RMultiFetchReply, TObject, CLASSID_RMultiFetchReply)
QV_IMPLEMENT_SERIAL(RMultiFetchMsg, TObject, CLASSID_RMultiFetchMsg)
QV_IMPLEMENT_SERIAL(RLoginReply, TObject, CLASSID_RLoginReply)
QV_IMPLEMENT_SERIAL(RPreSaveChkElem, TObject, CLASSID_RPreSaveChkElem)
QV_IMPLEMENT_SERIAL(RPreSaveChkReplyElem, TObject, CLASSID_RPreSaveChkReplyElem)
QV_IMPLEMENT_SERIAL(RPreSaveChkMsg, TObject, CLASSID_RPreSaveChkMsg)
QV_IMPLEMENT_SERIAL(RMultiUnlockReqElem, TObject, CLASSID_RMultiUnlockReqElem)
QV_IMPLEMENT_SERIAL(RMultiUnlockMsg, TObject, CLASSID_RMultiUnlockMsg)
QV_IMPLEMENT_SERIAL(RMultiGetObjName, TObject, CLASSID_RMultiGetObjName)
QV_IMPLEMENT_SERIAL(RMultiNextSeq, TObject, CLASSID_RMultiNextSeq)
QV_IMPLEMENT_SERIAL(RMultiFindIdReq, TObject, CLASSID_RMultiFindIdReq)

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

// ---- objects lent by the agent cache ----

[[nodiscard]] int repmsg::releaseToAgentCache(TObject* object) {
    if (!object || !TRepositoryBase::m_bRepCacheON.load() || object->isObjectRACached() != 1) return 0;
    // The cache still holds it: whatever goes wrong below, it is not deleted here.
    TRepCacheId* id = object->getCacheId();
    if (!QVASSERT(id != nullptr) || !QVASSERT(id->getRepCache() != nullptr)) return 1;
    QVASSERT(id->getRepCache()->releaseObject(object) == 0);
    return 1;
}

// ---- RLoginMsg ----

const QvField<RLoginMsg> RLoginMsg::s_fields[] = {
    {1, &RLoginMsg::m_userID},          {2, &RLoginMsg::m_passwd},
    {3, &RLoginMsg::m_appName},         {4, &RLoginMsg::m_serverMode},
    {5, &RLoginMsg::m_clientType},      {6, &RLoginMsg::m_repositName},
    {7, &RLoginMsg::m_sesOverridFlag},  {8, &RLoginMsg::m_repVersion},
    {10, &RLoginMsg::m_dataVersion},    {9, &RLoginMsg::m_isQvServer},
    {11, &RLoginMsg::m_passwordIsKey},  {12, &RLoginMsg::m_cnxOptions},
};

RLoginMsg::RLoginMsg(const RLoginMsg& other) : RLoginMsg() {
    *this = other;
    m_cnxOptions = 0;
}

RLoginMsg& RLoginMsg::operator=(const RLoginMsg& other) {
    if (this == &other) return *this;
    // A copy that needs a larger buffer frees the old one, password and all.
    wipeSecret(m_passwd);
    RTransport::operator=(other);
    m_userID = other.m_userID;
    m_passwd = other.m_passwd;
    m_appName = other.m_appName;
    m_repositName = other.m_repositName;
    m_serverMode = other.m_serverMode;
    m_clientType = other.m_clientType;
    m_sesOverridFlag = other.m_sesOverridFlag;
    m_repVersion = other.m_repVersion;
    m_dataVersion = other.m_dataVersion;
    m_isQvServer = other.m_isQvServer;
    m_passwordIsKey = other.m_passwordIsKey;
    m_cnxOptions = other.m_cnxOptions;
    return *this;
}

RLoginMsg::~RLoginMsg() {
    wipeSecret(m_passwd);
}

int RLoginMsg::init(const QvUString& userID, const QvUString& passwd, const QvUString& appName,
                    const QvUString& repositName, unsigned clientType, unsigned serverMode,
                    unsigned sesOverridFlag) {
    m_userID = userID;
    wipeSecret(m_passwd);
    m_passwd = passwd;
    m_appName = appName;
    m_repositName = repositName;
    m_clientType = clientType;
    m_serverMode = serverMode;
    m_sesOverridFlag = sesOverridFlag;
    m_passwordIsKey = 0;
    m_cnxOptions = 0;
    return 0;
}

void RLoginMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RLoginMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RLKMLockType ----

namespace {

constexpr const char* kLockTypeNames[] = {
    "INVALID",
    "in-use",
    "write-intent",
    "INVALID",
    "execute",
    "shared",
    "exclusive",
    "subtree-share",
    "subtree-exclusive",
    "subtree-intent-shared",
    "subtree-intent-exclusive",
    "subtree-write-intent",
    "subtree-intent-write",
    "INVALID",
};
constexpr int kLastLockType = 12;
static_assert(std::size(kLockTypeNames) == 14);

size_t lockTypeIndex(RLKMLockType::eLockType type) {
    const int code = static_cast<int>(type);
    return code < 1 || code > kLastLockType ? 0 : static_cast<size_t>(code);
}

}  // namespace

const QvUString& RLKMLockType::getLockTypeString(eLockType type) {
    // Built by the first caller; the language makes that first build safe across threads.
    static const std::vector<QvUString> s_names = [] {
        std::vector<QvUString> names;
        for (const char* name : kLockTypeNames) names.emplace_back(name);
        return names;
    }();
    return s_names[lockTypeIndex(type)];
}

const char* RLKMLockType::getLockTypeASCIIString(eLockType type) {
    return kLockTypeNames[lockTypeIndex(type)];
}

// ---- RLockRequestMsg ----

const QvField<RLockRequestMsg> RLockRequestMsg::s_fields[] = {
    qvField<&RLockRequestMsg::m_objectID>(1),
    {2, &RLockRequestMsg::m_lockType},
    {3, &RLockRequestMsg::m_requestFlag},
    {4, &RLockRequestMsg::value4},
    {5, &RLockRequestMsg::value5},
};

RLockRequestMsg::~RLockRequestMsg() = default;

int RLockRequestMsg::init(const RObjectID& objectID, RLKMLockType::eLockType lockType, int requestFlag) {
    m_objectID = objectID;
    m_lockType = static_cast<unsigned int>(lockType);
    m_requestFlag = requestFlag;
    return 0;
}

void RLockRequestMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RLockRequestMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RLockUsersMsg ----

namespace {
constexpr size_t kLockListCapacity = 64;
}  // namespace

// Both lists are always written, count 0 when empty. Reading a list replaces what it held: the
// records held before are the message's and are deleted, not forgotten.
const QvField<RLockUsersMsg> RLockUsersMsg::s_fields[] = {
    qvField<&RLockUsersMsg::lockRecords>(1),
    qvField<&RLockUsersMsg::connections>(2),
};

RLockUsersMsg::RLockUsersMsg() : connections(kLockListCapacity), lockRecords(kLockListCapacity) {}

RLockUsersMsg::~RLockUsersMsg() {
    lockRecords.clearAndDestroy();
    connections.clearAndDestroy();
}

void RLockUsersMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RLockUsersMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RArchiveLogMsg ----

const QvField<RArchiveLogMsg> RArchiveLogMsg::s_fields[] = {
    {1, &RArchiveLogMsg::text},
};

RArchiveLogMsg::~RArchiveLogMsg() = default;

void RArchiveLogMsg::serialize(QvArchive& ar) const {
    RTransport::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RArchiveLogMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    RTransport::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- browse and request messages ----

const QvField<RBrowsrChildReqMsg> RBrowsrChildReqMsg::s_fields[] = {
    qvField<&RBrowsrChildReqMsg::objectID>(1),
    {2, &RBrowsrChildReqMsg::value2},
    {3, &RBrowsrChildReqMsg::value3},
    {4, &RBrowsrChildReqMsg::value4},
    {5, &RBrowsrChildReqMsg::value5},
    {6, &RBrowsrChildReqMsg::value6},
};

const QvField<RDependencyReqMsg> RDependencyReqMsg::s_fields[] = {
    {1, &RDependencyReqMsg::value1},
    {2, &RDependencyReqMsg::value2},
    {3, &RDependencyReqMsg::value3},
};

const QvField<RExpressionReqMsg> RExpressionReqMsg::s_fields[] = {
    {1, &RExpressionReqMsg::value1},
};

const QvField<RMiscSessReqMsg> RMiscSessReqMsg::s_fields[] = {
    {1, &RMiscSessReqMsg::value1},
    {2, &RMiscSessReqMsg::value2},
    {3, &RMiscSessReqMsg::value3},
};

const QvField<RTargLogReqMsg> RTargLogReqMsg::s_fields[] = {
    {1, &RTargLogReqMsg::value1}, {2, &RTargLogReqMsg::value2}, {3, &RTargLogReqMsg::value3},
    {4, &RTargLogReqMsg::value4}, {5, &RTargLogReqMsg::value5}, {6, &RTargLogReqMsg::value6},
};

// The five carry nothing but their tagged block after the transport's.
#define REPOSIT_TRANSPORT_BLOCK(ClassName)                         \
    ClassName::~ClassName() = default;                             \
    void ClassName::serialize(QvArchive& ar) const {               \
        RTransport::serialize(ar);                                 \
        qvWriteBlock(ar, *this, s_fields);                         \
    }                                                              \
    void ClassName::deserialize(QvArchive& ar, TObject*) {         \
        RTransport::deserialize(ar, nullptr);                      \
        QVASSERT(ar.isLoading());                                  \
        qvReadBlock(ar, *this, s_fields);                          \
    }

REPOSIT_TRANSPORT_BLOCK(RBrowsrChildReqMsg)
REPOSIT_TRANSPORT_BLOCK(RDependencyReqMsg)
REPOSIT_TRANSPORT_BLOCK(RExpressionReqMsg)
REPOSIT_TRANSPORT_BLOCK(RMiscSessReqMsg)
REPOSIT_TRANSPORT_BLOCK(RTargLogReqMsg)
#undef REPOSIT_TRANSPORT_BLOCK

// The records below travel inside other messages and start from TObject.
#define REPOSIT_RECORD_BLOCK(ClassName)                            \
    ClassName::~ClassName() = default;                             \
    void ClassName::serialize(QvArchive& ar) const {               \
        TObject::serialize(ar);                                    \
        qvWriteBlock(ar, *this, s_fields);                         \
    }                                                              \
    void ClassName::deserialize(QvArchive& ar, TObject*) {         \
        TObject::deserialize(ar, nullptr);                         \
        QVASSERT(ar.isLoading());                                  \
        qvReadBlock(ar, *this, s_fields);                          \
    }

// ---- RGenReqReplyMsg ----

namespace {
constexpr short kSlotsTag = 1;
// insertObjectAt grows to twice the index and two more; past this that would wrap.
constexpr unsigned kMaxSlotIndex = 0x7FFFFFFEu;
}  // namespace

RGenReqReplyMsg::RGenReqReplyMsg(unsigned capacity, int ownership)
    : m_slots(repmsg::readCapacity(capacity)), m_capacity(capacity), m_ownership(ownership) {
    fillVectorWithNull();
}

RGenReqReplyMsg::~RGenReqReplyMsg() {
    releaseObjects();
    m_capacity = 0;
    m_usedCount = 0;
}

void RGenReqReplyMsg::fillVectorWithNull() {
    while (m_slots.entries() < m_capacity) m_slots.append(nullptr);
}

void RGenReqReplyMsg::releaseObjects() {
    for (TObject* object : m_slots) {
        if (!object) continue;
        if (repmsg::releaseToAgentCache(object)) {
            // An owner that meets a lent object says so; the object stays the cache's.
            QVASSERT(m_ownership != 1);
        } else if (m_ownership == 1) {
            delete object;
        }
    }
    m_slots.clear();
}

void RGenReqReplyMsg::reset(unsigned capacity, int ownership) {
    releaseObjects();
    m_capacity = capacity;
    m_ownership = ownership;
    m_usedCount = 0;
    fillVectorWithNull();
}

int RGenReqReplyMsg::insertObjectAt(unsigned index, TObject* object) {
    if (!QVASSERT(index <= kMaxSlotIndex)) return -1;
    if (m_usedCount < index + 1) m_usedCount = index + 1;
    if (index >= m_capacity) {
        m_capacity = 2 * index + 2;
        fillVectorWithNull();
    }
    m_slots[index] = object;
    return 0;
}

TObject* RGenReqReplyMsg::getObjectAt(unsigned index, const TRuntimeClass* kind) const {
    if (index >= m_capacity || index >= m_slots.entries()) return nullptr;
    TObject* object = m_slots[index];
    if (!object || (kind && !object->IsKindOf(kind))) return nullptr;
    return object;
}

TObject* RGenReqReplyMsg::removeObjectAt(unsigned index, const TRuntimeClass* kind) {
    TObject* object = getObjectAt(index, kind);
    if (object) m_slots[index] = nullptr;
    return object;
}

void RGenReqReplyMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    // Every empty slot of one write refers to this one placeholder.
    QvNULLObject placeholder;
    const unsigned int handle = ar.writeArrayBegin(kSlotsTag, m_usedCount);
    for (unsigned int i = 0; i < m_usedCount; ++i) {
        TObject* object = i < m_slots.entries() ? m_slots[i] : nullptr;
        ar.writeArrayElement(object ? object : &placeholder);
    }
    ar.writeArrayEnd(handle);
    ar.writeObjectEnd();
}

// Hand-written: the slot array mixes owned objects with references to one shared placeholder,
// which no field-table kind expresses.
void RGenReqReplyMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag != kSlotsTag) {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
            continue;
        }
        const int oldOwnership = m_ownership;
        // A record read from an archive owns what it holds.
        m_ownership = 1;
        const unsigned int count = ar.readArrayCount();
        if (oldOwnership == 1) {
            releaseObjects();
        } else {
            // What it held belongs to whoever put it in; lent objects still go back, and one not
            // lent (answer 0) stays its owner's.
            for (TObject* object : m_slots)
                if (object) (void)repmsg::releaseToAgentCache(object);

            m_slots.clear();
        }
        m_capacity = count;
        m_usedCount = count;
        std::vector<std::unique_ptr<TObject>> placeholders;
        bool refused = false;
        for (unsigned int i = 0; i < count && !ar.isFailed(); ++i) {
            TObject* object = ar.readObject();
            const bool reference = ar.wasBackReference() != 0;
            if (!object) continue;
            if (object->IsKindOf(QvNULLObject::staticRuntimeClass())) {
                m_slots.append(nullptr);
                if (!reference) placeholders.emplace_back(object);
            } else if (reference) {
                // Another holder owns this object: keeping it here would delete it twice.
                refused = true;
                break;
            } else {
                m_slots.append(object);
            }
        }
        placeholders.clear();
        if (refused) repmsg::failRead(ar);
        // Slots that came back null leave the vector short of the count it announced.
        fillVectorWithNull();
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RRepServerInfo ----

const QvField<RRepServerInfo> RRepServerInfo::s_fields[] = {
    {1, &RRepServerInfo::text1}, {2, &RRepServerInfo::text2}, {3, &RRepServerInfo::value3},
    {4, &RRepServerInfo::text4}, {5, &RRepServerInfo::text5}, {6, &RRepServerInfo::text6},
    {7, &RRepServerInfo::value7}, {8, &RRepServerInfo::value8},
};

REPOSIT_RECORD_BLOCK(RRepServerInfo)

// ---- RMultiFetchReq ----

const QvField<RMultiFetchReq> RMultiFetchReq::s_fields[] = {
    {1, &RMultiFetchReq::subjectId},     {3, &RMultiFetchReq::objectId},   {10, &RMultiFetchReq::versionNumber},
    {4, &RMultiFetchReq::objectType},    {5, &RMultiFetchReq::shortcutMode}, {7, &RMultiFetchReq::text},
    {8, &RMultiFetchReq::lockType},      {9, &RMultiFetchReq::objectSubType}, {11, &RMultiFetchReq::utcRefTime},
};

void RMultiFetchReq::clear() {
    subjectId = objectId = versionNumber = objectType = shortcutMode = lockType = objectSubType = utcRefTime = 0;
}

REPOSIT_RECORD_BLOCK(RMultiFetchReq)

// ---- RMultiFetchReply ----

namespace {
enum : short { kReplyStatusTag = 1, kReplyObjectTag = 2, kReplyShortcutTag = 3, kReplyErrorTag = 4 };
}  // namespace

RMultiFetchReply::~RMultiFetchReply() {
    releaseObject();
    releaseShortcut();
    delete error;
    error = nullptr;
}

// A table object lent by the agent cache goes back to it; any other is deleted. A source belongs
// to its database definition: deleting the source alone would leak the definition and leave it
// pointing at freed memory, so the definition goes and takes its sources with it.
void RMultiFetchReply::releaseObject() {
    if (object && !repmsg::releaseToAgentCache(object)) {
        auto* source = dynamic_cast<TRepSource*>(object);
        TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
        if (dbd != nullptr && dbd->getSource() == source)
            delete dbd;
        else
            delete object;
    }
    object = nullptr;
}

void RMultiFetchReply::releaseShortcut() {
    if (shortcut && !repmsg::releaseToAgentCache(shortcut)) delete shortcut;
    shortcut = nullptr;
}

void RMultiFetchReply::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(kReplyStatusTag, status);
    if (object) ar.writeObject(kReplyObjectTag, object);
    if (shortcut) ar.writeObject(kReplyShortcutTag, shortcut);
    if (error) ar.writeObject(kReplyErrorTag, error);
    ar.writeObjectEnd();
}

// Hand-written: a table object has no class record of its own to check a claim against, so its
// kind is checked on the object read. An object of the wrong kind fails the read.
void RMultiFetchReply::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case kReplyStatusTag:
                status = ar.readInt();
                break;
            case kReplyObjectTag: {
                TRepTable* fresh = ar.readOwnedObject<TRepTable>(nullptr);
                releaseObject();
                object = fresh;
                break;
            }
            case kReplyShortcutTag: {
                TRepShortCut* fresh = ar.readOwnedObject<TRepShortCut>(TRepShortCut::staticRuntimeClass());
                releaseShortcut();
                shortcut = fresh;
                break;
            }
            case kReplyErrorTag: {
                RErrorMsg* fresh = ar.readOwnedObject<RErrorMsg>(RErrorMsg::staticRuntimeClass());
                delete error;
                error = fresh;
                break;
            }
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RMultiFetchMsg ----

namespace {
enum : short { kRequestsTag = 1, kRepliesTag = 2 };
}  // namespace

RMultiFetchMsg::~RMultiFetchMsg() {
    repmsg::destroyList(m_requests);
    repmsg::destroyList(m_replies);
}

void RMultiFetchMsg::clear() {
    (void)m_requests.release();
    (void)m_replies.release();
}

void RMultiFetchMsg::setRequests(RWTPtrOrderedVector<RMultiFetchReq>* list) {
    if (list == m_requests.get()) return;
    repmsg::destroyList(m_requests);
    m_requests.reset(list);
}

void RMultiFetchMsg::setReplies(RWTPtrOrderedVector<RMultiFetchReply>* list) {
    if (list == m_replies.get()) return;
    repmsg::destroyList(m_replies);
    m_replies.reset(list);
}

void RMultiFetchMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    repmsg::writeObjects(ar, kRequestsTag, m_requests.get());
    repmsg::writeObjects(ar, kRepliesTag, m_replies.get());
    ar.writeObjectEnd();
}

// Appended, not replaced, against the rule that a read releases the old value first: reading into a
// message that already holds a list is how a caller gathers several replies into one. The elements
// held stay owned by that same list, so nothing leaks or is released twice, and a fresh message,
// which has no list, reads the same either way.
void RMultiFetchMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag == kRequestsTag)
            repmsg::appendOwned(ar, m_requests, RMultiFetchReq::staticRuntimeClass());
        else if (tag == kRepliesTag)
            repmsg::appendOwned(ar, m_replies, RMultiFetchReply::staticRuntimeClass());
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RLoginReply ----

const QvField<RLoginReply> RLoginReply::s_fields[] = {
    {1, &RLoginReply::value1},
    {5, &RLoginReply::value5},
    qvField<&RLoginReply::userThreadID>(2),
    {3, &RLoginReply::value3},
    {6, &RLoginReply::value6},
    {4, &RLoginReply::value4, qvAsUInt},
    {7, &RLoginReply::value7},
    {8, &RLoginReply::text8},
    {9, &RLoginReply::value9, qvAsUInt},
    {11, &RLoginReply::value11},
    {12, &RLoginReply::value12},
};

REPOSIT_RECORD_BLOCK(RLoginReply)

// ---- RPreSaveChkElem ----

const QvField<RPreSaveChkElem> RPreSaveChkElem::s_fields[] = {
    {1, &RPreSaveChkElem::objectId},        {2, &RPreSaveChkElem::objectType},
    {3, &RPreSaveChkElem::saveAction},      {4, &RPreSaveChkElem::isShortcut},
    {5, &RPreSaveChkElem::name},            {6, &RPreSaveChkElem::dbdName},
    {7, &RPreSaveChkElem::businessName},    {8, &RPreSaveChkElem::lastSaved},
    {10, &RPreSaveChkElem::versionNumber},  {9, &RPreSaveChkElem::kindValue},
    {11, &RPreSaveChkElem::isInvalidated},  {12, &RPreSaveChkElem::objectSubType},
};

void RPreSaveChkElem::clear() {
    objectId = objectType = saveAction = kindValue = versionNumber = objectSubType = 0;
    isShortcut = isInvalidated = 0;
    name = dbdName = businessName = lastSaved = QvUString();
}

int RPreSaveChkElem::init(TRepositObject* object, unsigned action) {
    if (!QVASSERT(object != nullptr)) return 0;
    objectId = object->getObjectId();
    QVASSERT(objectId != 0);
    objectType = object->getObjectType();
    QVASSERT(objectType != 0);
    name = object->getDispName();
    QVASSERT(!name.isEmpty());
    if (const TRepShortCut* holder = object->getShortcutObject()) {
        isShortcut = 1;
        lastSaved = holder->getLastSaved();
        objectSubType = holder->getObjectSubType();
    } else {
        lastSaved = object->getLastSaved();
    }
    if (const auto* shortcut = dynamic_cast<const TRepShortCut*>(object)) {
        isShortcut = 1;
        lastSaved = shortcut->getLastSaved();
        objectType = static_cast<unsigned>(shortcut->getShortCutType());
        name = shortcut->m_name;
        objectSubType = shortcut->getObjectSubType();
    }
    // Queries are never saved through a folder cache, so no query kind is told apart here.
    if (const auto* source = dynamic_cast<const TRepSource*>(object)) {
        if (QVASSERT(source->getDBD() != nullptr)) dbdName = source->getDBD()->getName();
        businessName = source->getBusinessName();
    } else if (const auto* target = dynamic_cast<const TRepTarget*>(object)) {
        businessName = target->getBusinessName();
    } else if (const auto* folder = dynamic_cast<const TRepBCF*>(object)) {
        kindValue = folder->getParentId();
    }
    saveAction = action;
    versionNumber = object->getVersionNumber(0);
    if (TRepObjectType::isWidget(objectType) || TRepObjectType::isTask(objectType) || objectType == 69)
        kindValue = 1;
    isInvalidated = object->getIsInvalidated(1);
    return 1;
}

REPOSIT_RECORD_BLOCK(RPreSaveChkElem)

// ---- RPreSaveChkReplyElem ----

const QvField<RPreSaveChkReplyElem> RPreSaveChkReplyElem::s_fields[] = {
    {1, &RPreSaveChkReplyElem::replyValue},
    {2, &RPreSaveChkReplyElem::resultCode},
    {3, &RPreSaveChkReplyElem::replyText},
    {4, &RPreSaveChkReplyElem::message},
};

void RPreSaveChkReplyElem::clear() {
    replyValue = resultCode = 0;
    replyText = message = QvUString();
}

REPOSIT_RECORD_BLOCK(RPreSaveChkReplyElem)

// ---- RPreSaveChkMsg ----

namespace {
enum : short { kChkValue1Tag = 1, kChkValue2Tag = 2, kChecksTag = 3, kVerdictsTag = 4 };
}  // namespace

RPreSaveChkMsg::~RPreSaveChkMsg() {
    repmsg::destroyList(m_checks);
    repmsg::destroyList(m_verdicts);
}

void RPreSaveChkMsg::setChecks(RWTPtrOrderedVector<RPreSaveChkElem>* list) {
    if (list == m_checks.get()) return;
    repmsg::destroyList(m_checks);
    m_checks.reset(list);
}

void RPreSaveChkMsg::setVerdicts(RWTPtrOrderedVector<RPreSaveChkReplyElem>* list) {
    if (list == m_verdicts.get()) return;
    repmsg::destroyList(m_verdicts);
    m_verdicts.reset(list);
}

void RPreSaveChkMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(kChkValue1Tag, value1);
    ar.writeUInt(kChkValue2Tag, value2);
    repmsg::writeObjects(ar, kChecksTag, m_checks.get());
    repmsg::writeObjects(ar, kVerdictsTag, m_verdicts.get());
    ar.writeObjectEnd();
}

// Appended, not replaced, against the rule that a read releases the old value first: reading into a
// message that already holds a list is how a caller gathers several replies into one. The elements
// held stay owned by that same list, so nothing leaks or is released twice, and a fresh message,
// which has no list, reads the same either way.
void RPreSaveChkMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        switch (tag) {
            case kChkValue1Tag:
                value1 = ar.readUInt();
                break;
            case kChkValue2Tag:
                value2 = ar.readUInt();
                break;
            case kChecksTag:
                repmsg::appendOwned(ar, m_checks, RPreSaveChkElem::staticRuntimeClass());
                break;
            case kVerdictsTag:
                repmsg::appendOwned(ar, m_verdicts, RPreSaveChkReplyElem::staticRuntimeClass());
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RMultiUnlockReqElem ----

const QvField<RMultiUnlockReqElem> RMultiUnlockReqElem::s_fields[] = {
    qvField<&RMultiUnlockReqElem::id>(1),
    {2, &RMultiUnlockReqElem::unlockValue},
};

REPOSIT_RECORD_BLOCK(RMultiUnlockReqElem)

// ---- RMultiUnlockMsg ----

namespace {
enum : short { kUnlockElementsTag = 1, kUnlockValuesTag = 2 };
}  // namespace

RMultiUnlockMsg::~RMultiUnlockMsg() {
    repmsg::destroyList(m_elements);
    m_values.reset();
}

void RMultiUnlockMsg::clear() {
    (void)m_elements.release();
    (void)m_values.release();
}

void RMultiUnlockMsg::setElements(RWTPtrOrderedVector<RMultiUnlockReqElem>* list) {
    if (list == m_elements.get()) return;
    repmsg::destroyList(m_elements);
    m_elements.reset(list);
}

void RMultiUnlockMsg::setValues(RWTValOrderedVector<unsigned int>* list) {
    if (list != m_values.get()) m_values.reset(list);
}

void RMultiUnlockMsg::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    repmsg::writeObjects(ar, kUnlockElementsTag, m_elements.get());
    repmsg::writeNumbers(ar, kUnlockValuesTag, m_values.get());
    ar.writeObjectEnd();
}

// Appended, not replaced, against the rule that a read releases the old value first: reading into a
// message that already holds a list is how a caller gathers several replies into one. The elements
// held stay owned by that same list, so nothing leaks or is released twice, and a fresh message,
// which has no list, reads the same either way.
void RMultiUnlockMsg::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (ar.readNextTag(tag)) {
        if (tag == kUnlockElementsTag)
            repmsg::appendOwned(ar, m_elements, RMultiUnlockReqElem::staticRuntimeClass());
        else if (tag == kUnlockValuesTag)
            repmsg::appendNumbers(ar, m_values);
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- RMultiGetObjName ----

const QvField<RMultiGetObjName> RMultiGetObjName::s_fields[] = {
    {1, &RMultiGetObjName::name},
    {2, &RMultiGetObjName::nameValue},
};

REPOSIT_RECORD_BLOCK(RMultiGetObjName)

// ---- RMultiNextSeq ----

const QvField<RMultiNextSeq> RMultiNextSeq::s_fields[] = {
    {2, &RMultiNextSeq::count},
    {3, &RMultiNextSeq::firstId},
    qvField<&RMultiNextSeq::m_seqName>(1, qvIfNotEmpty),
};

RMultiNextSeq::RMultiNextSeq(const char* seqName, unsigned n) : count(n) {
    setSeqName(seqName);
}

RMultiNextSeq::~RMultiNextSeq() {
    delete[] m_seqName;
    m_seqName = nullptr;
    count = 0;
    firstId = 0;
}

void RMultiNextSeq::setSeqName(const char* name) {
    delete[] m_seqName;
    m_seqName = nullptr;
    if (!QVASSERT(name != nullptr)) return;
    const size_t length = std::strlen(name);
    m_seqName = new char[length + 1];
    std::memcpy(m_seqName, name, length + 1);
}

void RMultiNextSeq::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RMultiNextSeq::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RMultiFindIdReq ----

const QvField<RMultiFindIdReq> RMultiFindIdReq::s_fields[] = {
    {1, &RMultiFindIdReq::subjectId}, {2, &RMultiFindIdReq::objectId},  {3, &RMultiFindIdReq::objectType},
    {4, &RMultiFindIdReq::name},      {5, &RMultiFindIdReq::extraName}, {6, &RMultiFindIdReq::businessName},
};

RMultiFindIdReq::RMultiFindIdReq(const RMultiFindIdReq& other)
    : TObject(other),
      subjectId(other.subjectId),
      objectId(other.objectId),
      objectType(other.objectType),
      name(other.name),
      extraName(other.extraName) {}

int RMultiFindIdReq::operator==(const RMultiFindIdReq& other) const {
    return subjectId == other.subjectId && objectType == other.objectType && name.equalsIgnoreCase(other.name) &&
                   extraName.equalsIgnoreCase(other.extraName)
               ? 1
               : 0;
}

int RMultiFindIdReq::operator<(const RMultiFindIdReq& other) const {
    if (subjectId != other.subjectId) return subjectId < other.subjectId ? 1 : 0;
    if (objectType != other.objectType) return objectType < other.objectType ? 1 : 0;
    if (const int c = name.compareIgnoreCase(other.name)) return c < 0 ? 1 : 0;
    return extraName.compareIgnoreCase(other.extraName) < 0 ? 1 : 0;
}

REPOSIT_RECORD_BLOCK(RMultiFindIdReq)
#undef REPOSIT_RECORD_BLOCK
