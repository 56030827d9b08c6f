/*
 * Carries deployment questions and notices to the host through one stored callback, and starts
 * deployments on a target repository. A notice goes from sendDeployNotice through
 * sendDeployMessage to the callback, and whatever object comes back in the reply slot is then
 * owned on this side. Notices own their text and items, so their copying and destruction are
 * written out by hand. RObjectManager owns the id maps handed to a deployment and empties them
 * before each run.
 */
#include "reposit/deployment/depmsg.h"

#include <cstring>

#include "reposit/deployment/deprec.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(newName_t, TObject, CLASSID_newName_t)
QV_IMPLEMENT_SERIAL(OBJMGR_NOTIFY, TObject, CLASSID_OBJMGR_NOTIFY)

namespace {

DeployMessageFP g_deployMessageFP = nullptr;

QvUChar* depmsgCopyText(const QvUChar* value) {
    if (value == nullptr) return nullptr;
    const size_t n = qvUStrlen(value) + 1;
    auto* copy = new QvUChar[n];
    std::memcpy(copy, value, n * sizeof(QvUChar));
    return copy;
}

// The optional text of a notice: written only when present, read as a fresh copy.
struct NoticeTextOps {
    static void write(QvArchive& ar, const OBJMGR_NOTIFY& n, short tag) {
        ar.writeString(tag, QvUString(n.text));
    }
    static void read(QvArchive& ar, OBJMGR_NOTIFY& n) {
        QvUString value;
        if (ar.readString(value) == 0) n.setText(value.c_str());
    }
    // Only a null pointer counts as empty: a text of length zero is still present.
    static bool isEmpty(const OBJMGR_NOTIFY& n) { return n.text == nullptr; }
    static constexpr QvFieldOps<OBJMGR_NOTIFY> ops{&write, &read, &isEmpty};
};

}  // namespace

// ---- newName_t ----

const QvField<newName_t> newName_t::s_fields[] = {
    {1, &newName_t::id},   {2, &newName_t::name},  {3, &newName_t::newName},
    {4, &newName_t::flag}, {5, &newName_t::flags},
};

newName_t::~newName_t() = default;

bool newName_t::operator<(const newName_t& o) const {
    const bool mine = (flag & 0x40) != 0, theirs = (o.flag & 0x40) != 0;
    // Flags that differ only in other bits, such as 0x41 and 0x40, fall through to the names. With
    // 0x40 here and 0 in o the result is false, so the marked item goes after the unmarked one.
    if (flag != o.flag && mine != theirs) return theirs;
    return name.compareIgnoreCase(o.name) < 0;
}

void newName_t::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void newName_t::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- OBJMGR_NOTIFY ----

const QvField<OBJMGR_NOTIFY> OBJMGR_NOTIFY::s_fields[] = {
    {1, &OBJMGR_NOTIFY::kind},
    {2, &OBJMGR_NOTIFY::cancel},
    {3, &OBJMGR_NOTIFY::answer},
    {4, &OBJMGR_NOTIFY::objectId},
    {5, &OBJMGR_NOTIFY::objectType},
    {6, &OBJMGR_NOTIFY::destId},
    {7, &OBJMGR_NOTIFY::destType},
    {8, &OBJMGR_NOTIFY::subjectType},
    {11, &NoticeTextOps::ops, qvIfNotEmpty},
    qvField<&OBJMGR_NOTIFY::items>(9, qvIfNotEmpty),
};

OBJMGR_NOTIFY::OBJMGR_NOTIFY(const OBJMGR_NOTIFY& o) : TObject(o) {
    *this = o;
}

OBJMGR_NOTIFY& OBJMGR_NOTIFY::operator=(const OBJMGR_NOTIFY& o) {
    if (this == &o) return *this;
    kind = o.kind;
    cancel = o.cancel;
    answer = o.answer;
    setText(o.text);
    objectId = o.objectId;
    objectType = o.objectType;
    destId = o.destId;
    destType = o.destType;
    subjectType = o.subjectType;
    items.clearAndDestroy();
    // Items are cloned because each notice deletes its own; repository and logStream below are
    // copied as plain pointers and stay shared.
    for (const newName_t* item : o.items) items.append(new newName_t(*item));
    repository = o.repository;
    logStream = o.logStream;
    return *this;
}

OBJMGR_NOTIFY::~OBJMGR_NOTIFY() {
    delete[] text;
    items.clearAndDestroy();
}

void OBJMGR_NOTIFY::setText(const QvUChar* value) {
    // Copying before freeing lets value point into the current text, and keeps that text in place
    // if the allocation throws.
    QvUChar* fresh = depmsgCopyText(value);
    delete[] text;
    text = fresh;
}

void OBJMGR_NOTIFY::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads in the order serialize writes, base part first. The field table holds neither repository
// nor logStream, so both keep the values they had.
void OBJMGR_NOTIFY::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- the callback ----

void setDeployMessageFP(DeployMessageFP callback) {
    g_deployMessageFP = callback;
}

int sendDeployMessage(short code, int value, TObject* payload, TRepositoryBase* repository, TObject*& reply) {
    if (g_deployMessageFP == nullptr) return -1;
    return g_deployMessageFP(code, value, payload, repository, reply);
}

int sendDeployNotice(OBJMGR_NOTIFY& notice, std::unique_ptr<OBJMGR_NOTIFY>& reply) {
    reply.reset();
    TObject* answer = nullptr;
    // The callback's result is ignored: only the reply slot decides. With no callback installed
    // the slot stays null and the -1 below follows.
    sendDeployMessage(DEPMSG_NOTIFY, 0, &notice, notice.repository, answer);
    if (answer == nullptr) return -1;
    // Anything but a notice cannot be read as one: it is no reply.
    if (auto* typed = dynamic_cast<OBJMGR_NOTIFY*>(answer)) {
        reply.reset(typed);
        return 0;
    }
    delete answer;
    return -1;
}

// ---- RObjectManager ----

RObjectManager::RObjectManager() {
    m_maps.reserve(kMaps);
    for (unsigned i = 0; i < kMaps; ++i) m_maps.emplace_back(64);
}

// Delegating builds the 62 maps before copyFrom indexes them, and makes the destructor run if
// copying throws halfway.
RObjectManager::RObjectManager(const RObjectManager& o) : RObjectManager() {
    copyFrom(o);
}

RObjectManager& RObjectManager::operator=(const RObjectManager& o) {
    if (this != &o) {
        resetAllSeqIds();
        copyFrom(o);
    }
    return *this;
}

RObjectManager::~RObjectManager() {
    resetAllSeqIds();
}

void RObjectManager::copyFrom(const RObjectManager& o) {
    // Each manager owns its entries, so a copy holds copies.
    for (unsigned i = 0; i < kMaps; ++i)
        for (const sequenceIdInfo_t* e : o.m_maps[i]) m_maps[i].insert(new sequenceIdInfo_t(*e));
}

int RObjectManager::resetAllSeqIds() {
    for (auto& map : m_maps) map.clearAndDestroy();
    return 0;
}

int RObjectManager::copyObject(int destType, unsigned destId, int objectType, unsigned objectId,
                               TRepositoryBase* source, TRepositoryBase* target, unsigned value) {
    // Runs before the target check, so a call without a target also leaves the maps empty instead
    // of holding ids from an earlier run.
    resetAllSeqIds();
    if (!QVASSERT(target != nullptr)) return -1;
    // The repository gets a bare pointer to the first of the 62 maps, without a count. Entries it
    // adds stay here until the next run, a reset, an assignment or destruction.
    return target->copyObjectDeploy(static_cast<unsigned>(destType), destId,
                                    static_cast<unsigned>(objectType), objectId, static_cast<int>(value),
                                    source, m_maps.data());
}

// ---- helpers ----

int isSameRepository(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (!QVASSERT(a != nullptr && b != nullptr)) return 0;
    if (a->getRepName() != b->getRepName()) return 0;
    if (a->getConnectInfo2() != b->getConnectInfo2()) return 0;
    // Host names may differ in case, as DBHOST and dbhost do, but the ports must be equal.
    if (!a->getServerHost().equalsIgnoreCase(b->getServerHost()) || a->getServerPort() != b->getServerPort())
        return 0;
    if (a->getConnectInfo4() != b->getConnectInfo4()) return 0;
    return a->getConnectInfo6() == b->getConnectInfo6() ? 1 : 0;
}

int parseCnxName(const QvUString& full, QvUString& name) {
    static const QvUString relational(u"Relational:");
    static const QvUString application(u"Application:");
    // The whole name is the result unless a prefix is found: "Relational:Sales" gives 73 and
    // "Sales", while "Sales" alone gives 0 and comes back unchanged.
    name = full;
    if (full.startsWith(relational)) {
        name.remove(0, relational.length());
        return 73;
    }
    if (full.startsWith(application)) {
        name.remove(0, application.length());
        return 74;
    }
    return 0;
}

existingSubjectInfo_t* findExistingInfo(const RWTPtrOrderedVector<existingSubjectInfo_t>& list, unsigned id) {
    // Null slots are skipped, and the result points at the list's own record, not at a copy.
    for (existingSubjectInfo_t* e : list)
        if (e && e->id == id) return e;
    return nullptr;
}

subjectInfo_t* findSubjInfo(const RWTPtrOrderedVector<subjectInfo_t>& list, unsigned id) {
    for (subjectInfo_t* s : list)
        if (s && s->id == id) return s;
    return nullptr;
}
