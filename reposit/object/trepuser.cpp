/*
 * Builds, copies and archives repository users and answers questions about their privileges. A
 * user owns its groups and its cache key, so a copy gets duplicates of the groups, and assignment
 * and destruction delete the old ones. The default user's password comes from a source the host
 * installs before the first such user is made. Archive writing goes through one field table, where
 * a per-thread counter decides whether the password or an empty string goes out. Privilege
 * questions try the user's own words first and then its groups.
 */
#include "reposit/object/trepuser.h"

#include <atomic>
#include <mutex>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/cache/trepcache.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/trepgrp.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepUser, TRepositObject, CLASSID_TRepUser)

namespace {
enum : short {
    TREPUSER_TAG_USER_ID = 0,
    TAG_USER_NAME = 1,
    TAG_PASSWORD = 2,
    TREPUSER_TAG_PRIVILEGES = 3,
    TAG_GROUPS = 4,
    TREPUSER_TAG_DESCRIPTION = 5,
    TAG_FLAGS = 6,
    TREPUSER_TAG_CONTACT_INFO = 7,
    TAG_ENABLED = 8,
    TAG_EXTERNAL_LOGIN = 9,
};

std::atomic<TRepDefaultPasswordFunc> s_defaultPasswordSource{nullptr};
// Set once a default user has taken its password: a source installed later cannot reach the
// users made before it.
std::atomic<bool> s_defaultPasswordUsed{false};

// A count, not a flag, so that omitters can nest: the inner one's end leaves the outer one in
// force. Being per thread, it lets one thread dump users while another stores them with their
// passwords.
thread_local int t_omitPasswords = 0;
}  // namespace

// ---- the default password setting ----

void TRepUser::setDefaultPasswordSource(TRepDefaultPasswordFunc source) {
    QVASSERT(!s_defaultPasswordUsed.load());
    s_defaultPasswordSource.store(source);
}

QvUString TRepUser::defaultPassword() {
    // Marked even when no source is installed, since a default user made without one has already
    // settled for the empty password.
    s_defaultPasswordUsed.store(true);
    // No built-in password: without the host's source the default user has none.
    TRepDefaultPasswordFunc source = s_defaultPasswordSource.load();
    return source ? source() : QvUString();
}

TRepPasswordOmitter::TRepPasswordOmitter() {
    ++t_omitPasswords;
}
TRepPasswordOmitter::~TRepPasswordOmitter() {
    --t_omitPasswords;
}
int TRepPasswordOmitter::isActive() {
    return t_omitPasswords > 0 ? 1 : 0;
}

// ---- construction, copy, destruction ----

TRepUser::TRepUser() : m_userName(u"Administrator"), m_password(defaultPassword()) {
    init();
}

TRepUser::TRepUser(const QvUString& name) : m_userName(name) {
    init();
}

TRepUser::TRepUser(uint32_t id, const QvUString& name) : m_userId(id), m_userName(name) {
    init();
}

void TRepUser::init() {
    m_curObjVersion = 1;
    m_privileges.setPrivilege(TRepPrivileges::kPublicPrivileges, 0);
}

// The base is built afresh instead of copied, and the password and cache key keep their initial
// empty values.
TRepUser::TRepUser(const TRepUser& other) : TRepositObject() {
    m_repository = other.m_repository;
    m_userId = other.m_userId;
    m_userName = other.m_userName;
    m_privileges = other.m_privileges;
    m_description = other.m_description;
    m_contactInfo = other.m_contactInfo;
    m_enabled = other.m_enabled;
    m_externalLogin = other.m_externalLogin;
    copyGroupsFrom(other);
}

TRepUser& TRepUser::operator=(const TRepUser& other) {
    // Without this, assigning a user to itself would clear its password and destroy the groups it
    // is about to copy.
    if (this == &other) return *this;
    // The target should not be marked as cached by the agent, because its cache key is deleted
    // next.
    QVASSERT(!m_raCached);
    delete m_cacheId;
    m_cacheId = nullptr;
    m_raCached = 0;
    delete m_sdkObject;
    m_sdkObject = nullptr;
    m_repository = other.m_repository;
    m_userId = other.m_userId;
    m_userName = other.m_userName;
    // The password stays behind: it belongs to the stored user, not to a copy of it.
    m_password.clear();
    m_privileges = other.m_privileges;
    m_description = other.m_description;
    m_contactInfo = other.m_contactInfo;
    m_enabled = other.m_enabled;
    m_externalLogin = other.m_externalLogin;
    m_groups.clearAndDestroy();
    copyGroupsFrom(other);
    return *this;
}

// Appends deep copies, so the two users can each destroy their own groups. It does not empty the
// list first: the caller must start with an empty one, as assignment does by clearing it. Null
// entries are dropped.
void TRepUser::copyGroupsFrom(const TRepUser& other) {
    for (const TRepGroup* group : other.m_groups) {
        if (!group) continue;
        auto* copy = new TRepGroup();
        *copy = *group;
        m_groups.append(copy);
    }
}

TRepUser::~TRepUser() {
    m_groups.clearAndDestroy();
    delete m_cacheId;
}

// ---- archive ----

namespace {
// Written even when empty, so that every reader finds the field.
void writePassword(QvArchive& ar, const TRepUser& user, short tag) {
    ar.writeString(tag, TRepPasswordOmitter::isActive() ? QvUString() : user.getPassword());
}
}  // namespace

// Only the password has a writer of its own, which is where the omitter takes effect. Reading has
// no such detour and stores whatever the archive holds.
const QvField<TRepUser> TRepUser::s_fields[] = {
    {TREPUSER_TAG_USER_ID, &TRepUser::m_userId},
    {TAG_USER_NAME, &TRepUser::m_userName},
    QvField<TRepUser>{TAG_PASSWORD, &TRepUser::m_password}.writtenBy(&writePassword),
    qvField<&TRepUser::m_privileges>(TREPUSER_TAG_PRIVILEGES),
    qvField<&TRepUser::m_groups>(TAG_GROUPS),
    {TREPUSER_TAG_DESCRIPTION, &TRepUser::m_description},
    {TAG_FLAGS, &TRepUser::m_flags},
    {TREPUSER_TAG_CONTACT_INFO, &TRepUser::m_contactInfo},
    {TAG_ENABLED, &TRepUser::m_enabled},
    {TAG_EXTERNAL_LOGIN, &TRepUser::m_externalLogin},
};

void TRepUser::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepUser::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // An archive without a context leaves the repository pointer as it was.
    if (ar.getContext()) m_repository = ar.getContext()->getRepBase();
    // A stored user's password is what the archive holds: none when the field is missing, never
    // the default user's.
    m_password.clear();
    qvReadBlock(ar, *this, s_fields);
}

int TRepUser::dumpToFile(const QvUString& fileName, int flag, int b) {
    // Must live until the base call returns, so that everything written during the dump on this
    // thread sees the omitter.
    TRepPasswordOmitter omit;
    return TRepositObject::dumpToFile(fileName, flag, b);
}

// ---- agent cache ----

void TRepUser::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first key stays: later calls change nothing until assignment drops it. A given id is
    // copied and remains the caller's; without one, the key is built from the user's id, type and
    // name.
    if (m_cacheId) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId =
        id ? new TRepCacheId(*id) : new TRepCacheId(m_userId, 0, kObjectType, 0, 0, 0, 0, &m_userName);
    m_cacheId->setRepCache(cache);
}

// ---- identity and checks ----

int TRepUser::operator==(const TRepositObject& other) const {
    // Only class and id count, so two users with the same id are equal even when their names or
    // privileges differ.
    return other.IsInstanceOf(GetRuntimeClass()) && other.getObjectId() == m_userId ? 1 : 0;
}

int TRepUser::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

void TRepUser::setPrivilege(uint32_t word1, uint32_t word2) {
    // Only the complete word 1 widens word 2: (0xFFFFFFFF, 0) sets both words, while (0x7F, 0)
    // leaves word 2 alone. Removing privileges has no such coupling.
    if (word1 == TRepPrivileges::kAllPrivileges) word2 = TRepPrivileges::kAllPrivileges;
    m_privileges.setPrivilege(word1, word2);
}

// Bits are not pooled across holders. If the user holds 0x10 and a group holds 0x20, asking for
// 0x30 gives 0, though asking for either bit alone gives 1.
int TRepUser::isAllowed(uint32_t bits, int wordNumber) const {
    if (m_privileges.isAllowed(bits, wordNumber)) return 1;
    for (const TRepGroup* group : m_groups)
        if (group && group->isAllowed(bits, wordNumber)) return 1;
    return 0;
}

int TRepUser::isSuperUser() const {
    // The words are asked for separately, so one group may supply the full word 1 and another the
    // full word 2.
    return isAllowed(TRepPrivileges::kAllPrivileges, 1) && isAllowed(TRepPrivileges::kAllPrivileges, 2) ? 1
                                                                                                        : 0;
}

TRepGroup* TRepUser::getGroup(const QvUString& name) const {
    for (TRepGroup* group : m_groups)
        if (group && group->getGroupName().equalsIgnoreCase(name)) return group;
    return nullptr;
}

TRepGroup* TRepUser::getGroup(uint32_t id) const {
    for (TRepGroup* group : m_groups)
        if (group && group->getId() == id) return group;
    return nullptr;
}

// Stores the pointer itself and does not look for repeats. Hand in each group once, since the list
// deletes its entries when the user is destroyed or assigned to.
int TRepUser::addGroup(TRepGroup* group) {
    m_groups.append(group);
    return 0;
}

int TRepUser::removeGroup(TRepGroup* group) {
    // By address, so that the very group handed in goes back to the caller.
    for (size_t i = 0; i < m_groups.entries(); ++i) {
        if (m_groups[i] == group) {
            m_groups.removeAt(i);
            break;
        }
    }
    return 0;
}

// There is nothing to convert, as the class version and the lowest downgrade version are both 1.
// The outputs are still set, so the caller never reads stale values.
int TRepUser::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

QvUString TRepUser::getConnectUserName() const {
    TRepositoryBase* rep = getRepository();
    if (!QVASSERT(rep != nullptr)) return m_userName;
    // Starting at 0 means the user name is the answer unless the repository reports a module kind.
    int kind = 0;
    QvUString module;
    rep->getAuthenModuleInfo(kind, module);
    return kind != 0 ? m_externalLogin : m_userName;
}
