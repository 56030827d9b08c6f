// Registry records and the repository domain: global, standalone and local repositories.

#include "reposit/repository/repinfo.h"

#include <new>

#include "reposit/cache/trepcache.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reppasswd.h"

// Converts between live repositories and their registry records, and maintains a domain: a global
// repository (type 1) with local children (type 3), while a standalone one (type 2) belongs to
// none. setRepositInfo turns a live repository into a record with its password encrypted, and
// fetchRepository turns stored records back into linked repository objects, decrypting on the way.
// addChildRepository and deleteChildRepository change the registries of both parent and child as
// well as the lists in memory. updateConnectionInfo sends this repository's settings to the linked
// side first and writes its own row last.
QV_IMPLEMENT_SERIAL(TRepositoryInfo, TRepositObject, CLASSID_TRepositoryInfo)

const TObjConvert* TRepositoryInfo::s_pObjConvArray = nullptr;

namespace {

// A child must be of type 2 to be added, becomes 3 while registered and returns to 2 when it is
// removed or its registration fails.
enum : int { kGlobalRepository = 1, kStandaloneRepository = 2, kLocalRepository = 3 };

// Message numbers of the domain.
enum : unsigned {
    kMsgTwoGlobals = 12333,
    kMsgSecondGlobal = 12334,
    kMsgNotGlobal = 12335,
    kMsgAlreadyRegistered = 12336,
    kMsgNotStandalone = 12337,
    kMsgNameRegistered = 12338,
    kMsgNoNewId = 12339,
    kMsgRegistrationFailed = 12340,
    kMsgUnregistrationFailed = 12341,
    kMsgNotAChild = 12342,
    kMsgRegistryForgotChild = 12344,
    kMsgOwnRecordFailed = 12347,
    kMsgNoCodePageInfo = 12403,
    kMsgRecordingChildFailed = 12590,
    kMsgUnregisterStep = 12591,
    kMsgRegisterStep = 12592,
    kMsgNoGlobalRepository = 12710,
    kMsgCodePagesIncompatible = 12780,
    kMsgGlobalLocaleIncompatible = 12782,
};
// Shown when the global locale's code page is unknown.
constexpr unsigned kMsgNoGlobalLocaleInfo = static_cast<unsigned>(-21);
constexpr size_t kAppNameChars = 102;
constexpr const char* kRepositorySequence = "OPBREPSEQ";

// The one table drives both serialize and deserialize, so a new stored member has to be listed
// here to survive the round trip. The cache id and m_raCached are not listed and so are not part
// of the block.
const QvField<TRepositoryInfo> kInfoFields[] = {
    {1, &TRepositoryInfo::m_repositoryId},   {2, &TRepositoryInfo::m_repositoryType},
    {3, &TRepositoryInfo::m_connectInfo1},   {4, &TRepositoryInfo::m_connectInfo2},
    {5, &TRepositoryInfo::m_repositoryName}, {6, &TRepositoryInfo::m_connectInfo4},
    {7, &TRepositoryInfo::m_password},       {8, &TRepositoryInfo::m_connectInfo6},
    {9, &TRepositoryInfo::m_connectInfo7},   {10, &TRepositoryInfo::m_databaseType},
    {11, &TRepositoryInfo::m_databaseParam}, {12, &TRepositoryInfo::m_serverHost},
    {13, &TRepositoryInfo::m_serverPort},
};

// Overwrites the characters before letting the text go, so a password does not linger in freed
// memory.
void wipeText(QvUString& text) {
    wipeSecret(text);
}

QvUString repinfoFormatMessage(unsigned number, const QvUString& argument) {
    // The message text itself is the format pattern, so the number must name a message that takes
    // this single string.
    return QvUString::format(qvGetMsg(static_cast<int>(number)).c_str(), argument.c_str());
}

// Frees the records together with their list. fetchRepository allocates the list with plain new,
// so each of its exits has to come through here.
void repinfoDeleteRecords(RWTPtrOrderedVector<TRepositoryInfo>* records) {
    records->clearAndDestroy();
    delete records;
}

// Removes entry from list by identity; 1 when it was there.
int removeEntry(RWTPtrOrderedVector<TRepositoryBase>* list, const TRepositoryBase* entry) {
    // A null list simply does not contain the entry, which lets callers pass lists that are
    // created on first use.
    if (list == nullptr) return 0;
    for (size_t i = 0; i < list->entries(); ++i) {
        if ((*list)[i] == entry) {
            list->removeAt(i);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// ---- TRepositoryInfo ----

TRepositoryInfo::TRepositoryInfo() {
    m_curObjVersion = 1;
}

TRepositoryInfo::TRepositoryInfo(const TRepositoryInfo& other) : TRepositObject(other) {
    copyFrom(other);
}

TRepositoryInfo& TRepositoryInfo::operator=(const TRepositoryInfo& other) {
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    // copyFrom overwrites m_cacheId without freeing it, so the old id has to go first. The
    // self-assignment test above keeps this from deleting the id that is about to be copied.
    delete m_cacheId;
    m_cacheId = nullptr;
    copyFrom(other);
    return *this;
}

// Copies the record's own members; the base part is copied by the callers. It expects m_cacheId to
// hold nothing that still needs freeing.
void TRepositoryInfo::copyFrom(const TRepositoryInfo& other) {
    m_repositoryId = other.m_repositoryId;
    m_repositoryType = other.m_repositoryType;
    m_connectInfo1 = other.m_connectInfo1;
    m_connectInfo2 = other.m_connectInfo2;
    m_repositoryName = other.m_repositoryName;
    m_connectInfo4 = other.m_connectInfo4;
    m_password = other.m_password;
    m_connectInfo6 = other.m_connectInfo6;
    m_connectInfo7 = other.m_connectInfo7;
    m_databaseType = other.m_databaseType;
    m_databaseParam = other.m_databaseParam;
    m_serverHost = other.m_serverHost;
    m_serverPort = other.m_serverPort;
    // Each record deletes its cache id in the destructor, so the copy gets an id of its own
    // instead of sharing the pointer.
    m_cacheId = other.m_cacheId ? new TRepCacheId(*other.m_cacheId) : nullptr;
    m_raCached = other.m_raCached;
}

TRepositoryInfo::~TRepositoryInfo() {
    wipeText(m_password);
    delete m_cacheId;
}

void TRepositoryInfo::reset() {
    m_repositoryId = 0;
    m_repositoryType = 0;
    m_databaseType = 0;
    m_databaseParam = 0;
    m_serverPort = 0;
    for (QvUString* text : {&m_connectInfo1, &m_connectInfo2, &m_repositoryName, &m_connectInfo4, &m_connectInfo6,
                            &m_connectInfo7, &m_serverHost})
        text->clear();
    wipeText(m_password);
    // Dropping a cache id while m_raCached is still set raises an assertion, because the record is
    // still marked as cached at that point.
    if (m_cacheId != nullptr && m_raCached != 0) qvassert("reposit/repcommon/src/repinfo", 88);
    delete m_cacheId;
    m_cacheId = nullptr;
    m_raCached = 0;
}

// Fills the record from a live repository and returns -1 if the repository is null or its password
// cannot be encrypted. The cache id and m_raCached are left alone. Callers set the repository's id
// and type beforehand, since those values are what gets stored.
int TRepositoryInfo::setRepositInfo(const TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr)) return -1;
    m_repositoryId = repository->m_repositoryId;
    m_repositoryType = repository->m_repositoryType;
    m_connectInfo1 = repository->m_connectInfo1;
    m_connectInfo2 = repository->m_connectInfo2;
    m_repositoryName = repository->m_repositoryName;
    m_connectInfo4 = repository->m_connectInfo4;
    m_connectInfo6 = repository->m_connectInfo6;
    m_connectInfo7 = repository->m_connectInfo7;
    m_databaseType = static_cast<uint32_t>(repository->m_databaseType);
    m_databaseParam = static_cast<uint32_t>(repository->m_databaseParam);
    m_serverHost = repository->m_serverHost;
    m_serverPort = repository->m_serverPort;
    // Wiped before the empty test, so a reused record does not keep the previous repository's
    // password when the new one has none.
    wipeText(m_password);
    // A record reaches the registry, so the password never goes into it in the clear.
    if (repository->m_dbPassword.isEmpty()) return 0;
    return encryptPassword(repository->m_dbPassword.c_str(), m_password) == 0 ? 0 : -1;
}

// The first id wins: a later call returns without changing anything until reset or an assignment
// clears the old one. The record stores its own copy, so the caller keeps ownership of id.
void TRepositoryInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr && id != nullptr)) return;
    m_cacheId = new TRepCacheId(*id);
    m_cacheId->setRepCache(cache);
}

// Two records are equal when id and name match, ignoring case in the name: id 7 "Sales" equals id
// 7 "SALES" even if their hosts differ. An object of another class compares as 0.
int TRepositoryInfo::operator==(const TRepositObject& other) const {
    const auto* info = dynamic_cast<const TRepositoryInfo*>(&other);
    return info != nullptr && info->m_repositoryId == m_repositoryId &&
                   info->m_repositoryName.equalsIgnoreCase(m_repositoryName)
               ? 1
               : 0;
}

// Hands out a null table with a count of 0, so a caller must go by the count before touching the
// table.
int TRepositoryInfo::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

void TRepositoryInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, kInfoFields);
}

// Reads in the order serialize writes, base part first and then the block; changing one side alone
// would misalign the stream.
void TRepositoryInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, kInfoFields);
}

// ---- TRepositoryBase: the registry and the domain ----

std::atomic<TRepositoryBase::CnxCallback> TRepositoryBase::s_pfnCnxCallback{&TRepositoryBase::defaultCnxCallback};
std::atomic<unsigned> TRepositoryBase::s_lparam{0};

// Installs a callback and returns the previous one, so the caller can put it back later; the
// previous parameter is not returned. The parameter is stored first, so it is already in place
// when the new callback becomes visible.
TRepositoryBase::CnxCallback TRepositoryBase::setCnxCallback(CnxCallback callback, unsigned lparam) {
    s_lparam.store(lparam);
    return s_pfnCnxCallback.exchange(callback);
}

// The initial callback, so the pointer starts out non-null; it answers 0 without doing anything to
// the connection.
int TRepositoryBase::defaultCnxCallback(cnx_t* cnx) {
    QVASSERT(cnx != nullptr);
    return 0;
}

// Fallback for a host without a registry reader. Its -1 makes the other fetchRepository return
// before it changes any link.
int TRepositoryBase::fetchRepository(RWTPtrOrderedVector<TRepositoryInfo>& /*records*/) {
    qvassert("TRepositoryBase::fetchRepository is not supplied by this host", 0);
    return -1;
}

// Fallback that leaves count unset and answers -1, on which addChildRepository and
// deleteChildRepository stop before writing to a registry.
int TRepositoryBase::verifyRepositInfoCount(const QvUString& /*repositoryName*/, int& /*count*/) {
    qvassert("TRepositoryBase::verifyRepositInfoCount is not supplied by this host", 0);
    return -1;
}

int TRepositoryBase::operator==(const TRepositoryBase& other) const {
    return m_repositoryId == other.m_repositoryId && m_repositoryName.equalsIgnoreCase(other.m_repositoryName) ? 1
                                                                                                              : 0;
}

// Writes this repository's own row into its own registry, so id, type and connection members must
// be final before the call.
int TRepositoryBase::makeFirstEntry() {
    TRepositoryInfo record;
    if (record.setRepositInfo(this) != 0) return -1;
    return insertRepositoryInfo(&record);
}

// Replaces the whole row by deleting it by name and inserting a new one built from the current
// members. Despite the name, a changed id or connection setting is written along with the type.
int TRepositoryBase::updateRepositoryType() {
    if (deleteRepositoryInfo(m_repositoryName) != 0) return -1;
    TRepositoryInfo record;
    if (record.setRepositInfo(this) != 0 || insertRepositoryInfo(&record) != 0) return -1;
    return 0;
}

// Turns the child back into a standalone repository in memory and in its own registry, where this
// repository's row is removed too. deleteChildRepository uses it as its regular path, not just for
// undoing. The answer is 0 even when a registry step fails, so it says nothing about the outcome.
int TRepositoryBase::undoRemoteEntry(TRepositoryBase* child) {
    if (!QVASSERT(child != nullptr)) return 0;
    // Both members are set before updateRepositoryType, which copies them into the new row.
    child->m_repositoryId = 0;
    child->m_repositoryType = kStandaloneRepository;
    // Undoing a registration that already failed: best effort, the failure is reported already.
    (void)child->deleteRepositoryInfo(m_repositoryName);
    (void)child->updateRepositoryType();
    return 0;
}

// Returns 0 when the sequence cannot supply a number, so 0 can never serve as the id of a
// registered child; undoRemoteEntry uses it for an unregistered one.
unsigned TRepositoryBase::getNewRepositoryId() {
    unsigned id = 0;
    if (getNextSequence(kRepositorySequence, &id, 1) != 0) return 0;
    return id;
}

// Reads the registry and applies each row: the row with this repository's name updates this
// object, and the others become linked repositories. Linking goes by the type this object holds
// when a row is reached, and its own row may change that type on the way, so the order of rows
// matters. A nonzero keepOwnConnection keeps the connection members and password already in use.
int TRepositoryBase::fetchRepository(int /*buildOption*/, int keepOwnConnection) {
    auto* records = new RWTPtrOrderedVector<TRepositoryInfo>(2);
    if (fetchRepository(*records) != 0) {
        repinfoDeleteRecords(records);
        return -1;
    }
    for (TRepositoryInfo* record : *records) {
        if (!QVASSERT(record != nullptr)) continue;
        if (!record->m_repositoryName.equalsIgnoreCase(m_repositoryName)) {
            // A domain has one global repository, so a global one that finds another in its
            // registry refuses the whole fetch.
            if (m_repositoryType == kGlobalRepository && record->m_repositoryType == kGlobalRepository) {
                showMessage(kMsgTwoGlobals, nullptr, u"");
                repinfoDeleteRecords(records);
                return -1;
            }
            TRepositoryBase* other = createRepositoryObject();
            if (!QVASSERT(other != nullptr)) {
                repinfoDeleteRecords(records);
                return -1;
            }
            other->setRepName(record->m_repositoryName);
            if (other->initDatabase(static_cast<int>(record->m_databaseType),
                                    static_cast<int>(record->m_databaseParam)) != 0) {
                // A linked repository that cannot reach its database would fail every later call.
                delete other;
                repinfoDeleteRecords(records);
                return -1;
            }
            // The linked object will point back at this one. With the flag at 0, the ownership
            // tests further down would make it drop such links without deleting them.
            other->m_ownsLinkedRepositories = 0;
            other->m_connectInfo2 = record->m_connectInfo2;
            other->m_connectInfo6 = record->m_connectInfo6;
            other->m_connectInfo7 = record->m_connectInfo7;
            other->m_connectInfo4 = record->m_connectInfo4;
            other->m_repositoryType = record->m_repositoryType;
            other->m_repositoryId = record->m_repositoryId;
            other->m_databaseType = static_cast<int>(record->m_databaseType);
            other->m_serverHost = record->m_serverHost;
            other->m_serverPort = record->m_serverPort;
            // A stored password that does not decode is a broken record, never an empty password.
            if (decryptPassword(record->m_password.c_str(), other->m_dbPassword) != 0) {
                delete other;
                repinfoDeleteRecords(records);
                return -1;
            }
            // Seen from a global repository, each other row is a child. Seen from any other type,
            // the one other row is its global repository, and the two objects are linked in both
            // directions.
            if (m_repositoryType == kGlobalRepository) {
                if (m_childRepositories == nullptr) m_childRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
                m_childRepositories->append(other);
                other->m_globalRepository = this;
            } else {
                // A link that is already set counts as the first global repository, so one more
                // foreign row, or a link left from before the call, ends the fetch here.
                if (m_globalRepository != nullptr) {
                    showMessage(kMsgSecondGlobal, nullptr, u"");
                    delete other;
                    repinfoDeleteRecords(records);
                    return -1;
                }
                m_globalRepository = other;
                if (other->m_childRepositories == nullptr)
                    other->m_childRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
                other->m_childRepositories->append(this);
            }
            continue;
        }
        // Id, types and name are taken from the registry in any case, even when the caller keeps
        // its own connection.
        m_repositoryId = record->m_repositoryId;
        m_databaseType = static_cast<int>(record->m_databaseType);
        m_repositoryType = record->m_repositoryType;
        m_connectInfo2 = record->m_connectInfo2;
        m_repositoryName = record->m_repositoryName;
        if (keepOwnConnection == 0) {
            m_connectInfo4 = record->m_connectInfo4;
            m_connectInfo6 = record->m_connectInfo6;
            m_connectInfo7 = record->m_connectInfo7;
            m_serverHost = record->m_serverHost;
            m_serverPort = record->m_serverPort;
            // Decrypting into a local first means a record that fails to decode leaves
            // m_dbPassword as it was.
            QvUString password;
            if (decryptPassword(record->m_password.c_str(), password) != 0) {
                repinfoDeleteRecords(records);
                return -1;
            }
            wipeText(m_dbPassword);
            m_dbPassword = password;
            wipeText(password);
        }
        // The links are made to fit the type just read: a global repository has no global above it
        // and gets a child list, even an empty one, while the other types have no child list.
        // Linked objects are deleted only where this repository owns them; otherwise just the
        // pointers are dropped.
        if (m_repositoryType == kGlobalRepository) {
            if (m_globalRepository != nullptr && m_ownsLinkedRepositories == 1) delete m_globalRepository;
            m_globalRepository = nullptr;
            if (m_childRepositories == nullptr) m_childRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
        } else if (m_childRepositories != nullptr) {
            if (m_ownsLinkedRepositories == 1)
                m_childRepositories->clearAndDestroy();
            else
                m_childRepositories->clear();
            delete m_childRepositories;
            m_childRepositories = nullptr;
        }
    }
    repinfoDeleteRecords(records);
    return 0;
}

// Registers a standalone repository as a child of this global one. All checks come before the
// first change, so a refused child is left exactly as it was. Unlike deleteChildRepository, it
// does not open the child's connection itself.
int TRepositoryBase::addChildRepository(TRepositoryBase* child) {
    if (!QVASSERT(child != nullptr)) return -1;
    const QvLocaleManager* locales = getLocaleManager();
    const QvCodePageInfo* own = locales ? locales->getCodePageInfo(m_codePage) : nullptr;
    const QvCodePageInfo* childs = locales ? locales->getCodePageInfo(child->m_codePage) : nullptr;
    if (own == nullptr || childs == nullptr) {
        showMessage(kMsgNoCodePageInfo, nullptr, u"");
        return -1;
    }
    // The child's code page is tested against this repository's, and the global locale's code page
    // has to pass the same test further down.
    if (locales->isCompatible(childs, own, 1) != 1) {
        const QvUString text =
            QvUString::format(qvGetMsg(kMsgCodePagesIncompatible).c_str(), m_repositoryName.c_str(),
                              own->getDescription().c_str(), child->m_repositoryName.c_str(),
                              childs->getDescription().c_str());
        showMessage(kMsgCodePagesIncompatible, text.c_str(), u"");
        return -1;
    }
    const QvLocale* globalLocale = QvLocale::getGlobalLocale();
    if (globalLocale == nullptr) {
        showMessage(kMsgNoCodePageInfo, nullptr, u"");
        return -1;
    }
    const QvCodePageInfo* global = globalLocale->getCodePageInfo();
    if (global == nullptr) {
        showMessage(kMsgNoGlobalLocaleInfo, nullptr, u"");
        return -1;
    }
    if (locales->isCompatible(global, own, 1) != 1) {
        // The host is asked for the application name. The buffer starts zeroed, so the message
        // shows an empty name if nothing is filled in.
        QvUChar appName[kAppNameChars] = {};
        SendRepMessage(eRepMsgCreateInfo, 0, reinterpret_cast<long>(appName), m_messageContext);
        // Should all 102 slots be filled, the last one becomes the terminator and the name ends
        // after 101 characters.
        appName[kAppNameChars - 1] = u'\0';
        const QvUString text = QvUString::format(qvGetMsg(kMsgGlobalLocaleIncompatible).c_str(),
                                                 m_repositoryName.c_str(), own->getDescription().c_str(),
                                                 appName, global->getDescription().c_str());
        showMessage(kMsgGlobalLocaleIncompatible, text.c_str(), u"");
        return -1;
    }
    if (m_repositoryType != kGlobalRepository) {
        showMessage(kMsgNotGlobal, repinfoFormatMessage(kMsgNotGlobal, m_repositoryName).c_str(), u"");
        return -1;
    }
    // A local child already belongs to a domain, so the message names its owner, or uses a
    // substitute text if the owner is not linked in memory. The next test then turns away the
    // remaining types, such as another global repository.
    if (child->m_repositoryType == kLocalRepository) {
        const QvUString owner = child->m_globalRepository ? child->m_globalRepository->m_repositoryName
                                                          : qvGetMsg(kMsgNoGlobalRepository);
        showMessage(kMsgAlreadyRegistered, repinfoFormatMessage(kMsgAlreadyRegistered, owner).c_str(), u"");
        return -1;
    }
    if (child->m_repositoryType != kStandaloneRepository) {
        showMessage(kMsgNotStandalone,
                    repinfoFormatMessage(kMsgNotStandalone, child->m_repositoryName).c_str(), u"");
        return -1;
    }
    // The name must be new to this registry, because rows are deleted and matched by name
    // elsewhere.
    int count = 0;
    if (verifyRepositInfoCount(child->m_repositoryName, count) != 0) return -1;
    if (count != 0) {
        showMessage(kMsgNameRegistered, nullptr, u"");
        return -1;
    }
    // The id is drawn after the other checks, so a refused child does not use up a sequence
    // number.
    const unsigned id = getNewRepositoryId();
    if (id == 0) {
        showMessage(kMsgNoNewId, nullptr, u"");
        return -1;
    }

    // Remembered for detach, because the flag is set to 0 below to keep the child from treating
    // this repository as its own to delete.
    const int childOwnedLinks = child->m_ownsLinkedRepositories;
    // Id and type have to be set before the registry writes, since setRepositInfo reads them from
    // the child.
    child->m_repositoryId = id;
    child->m_repositoryType = kLocalRepository;
    if (m_childRepositories == nullptr) m_childRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
    m_childRepositories->append(child);
    child->m_globalRepository = this;
    child->m_ownsLinkedRepositories = 0;
    if (m_addedRepositories == nullptr) m_addedRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
    m_addedRepositories->append(child);

    // A failed registration leaves the child standalone and unlinked: left pointing at this
    // repository it would outlive it.
    auto detach = [&]() {
        undoRemoteEntry(child);
        // Relies on the child still being the last entry, so nothing between the append and this
        // point may add to the list.
        m_childRepositories->removeLast();
        removeEntry(m_addedRepositories, child);
        child->m_globalRepository = nullptr;
        child->m_ownsLinkedRepositories = childOwnedLinks;
    };
    // The child's registry comes first: its own row is rewritten as local, then this repository's
    // row is added. With id 12, for example, the child ends up holding a row for itself (12, type
    // 3) and one for the global repository (type 1), and the step after this adds the child's row
    // here.
    TRepositoryInfo ownRecord;
    if (ownRecord.setRepositInfo(this) != 0 || child->updateRepositoryType() != 0 ||
        child->insertRepositoryInfo(&ownRecord) != 0) {
        detach();
        showMessage(kMsgRegistrationFailed,
                    repinfoFormatMessage(kMsgRegisterStep, child->m_repositoryName).c_str(), u"");
        return -1;
    }
    TRepositoryInfo childRecord;
    if (childRecord.setRepositInfo(child) != 0 || insertRepositoryInfo(&childRecord) != 0) {
        detach();
        errorMessage(repinfoFormatMessage(kMsgRecordingChildFailed, child->m_repositoryName).c_str());
        return -1;
    }
    return 0;
}

// Takes a child out of the domain. The match is by name, so child and the listed entry may be
// different objects: the remote work goes through child, while the lists are changed through
// found.
int TRepositoryBase::deleteChildRepository(TRepositoryBase* child) {
    if (!QVASSERT(child != nullptr)) return -1;
    if (m_repositoryType != kGlobalRepository) {
        showMessage(kMsgNotGlobal, repinfoFormatMessage(kMsgNotGlobal, m_repositoryName).c_str(), u"");
        return -1;
    }
    TRepositoryBase* found = nullptr;
    if (m_childRepositories != nullptr) {
        for (TRepositoryBase* entry : *m_childRepositories) {
            if (entry != nullptr && entry->m_repositoryName.equalsIgnoreCase(child->m_repositoryName)) {
                found = entry;
                break;
            }
        }
    }
    if (found == nullptr) {
        showMessage(kMsgNotAChild, nullptr, u"");
        return -1;
    }
    // The entry leaves the child list for the removed list, which keeps it until this repository
    // goes; dropped on its own it would be lost or left pointing here.
    auto retire = [&]() {
        removeEntry(m_childRepositories, found);
        removeEntry(m_addedRepositories, found);
        found->m_globalRepository = nullptr;
        if (m_removedChildRepositories == nullptr)
            m_removedChildRepositories = new RWTPtrOrderedVector<TRepositoryBase>(64);
        m_removedChildRepositories->append(found);
    };
    int count = 0;
    if (verifyRepositInfoCount(child->m_repositoryName, count) != 0) return -1;
    // With no row left to delete, only the links in memory need tidying, so after the message the
    // call still counts as a success.
    if (count == 0) {
        showMessage(kMsgRegistryForgotChild, nullptr, u"");
        retire();
        return 0;
    }
    child->m_repositoryType = kStandaloneRepository;
    if (!child->isConnected() && child->Connect(child->m_repositoryName, nullptr, 0, 0, 0, 1, 1, 0) != 0) {
        showMessage(kMsgRegistrationFailed, nullptr, u"");
        return -1;
    }
    // The child's registry is cleaned first, without its result being checked; whether the removal
    // counts is decided by deleting the row here. If that fails, the entry stays in the child
    // list.
    undoRemoteEntry(child);
    if (deleteRepositoryInfo(found->m_repositoryName) != 0) {
        showMessage(kMsgUnregistrationFailed,
                    repinfoFormatMessage(kMsgUnregisterStep, child->m_repositoryName).c_str(), u"");
        return -1;
    }
    retire();
    return 0;
}

// Sends one record of this repository to the registries that hold a copy, and to its own last. A
// local repository visits its global one, a global one visits its children, and one without links
// goes straight to its own row. Every return has to be preceded by EndRepOp.
int TRepositoryBase::updateConnectionInfo() {
    StartRepOp();
    TRepositoryInfo record;
    if (record.setRepositInfo(this) != 0) {
        EndRepOp();
        return -1;
    }
    auto update = [&](TRepositoryBase* other) {
        const int connected = other->Connect(other->m_repositoryName, nullptr, 4, 0, 0, 0, 1, 0) == 0;
        // A failed connect skips the update through the short circuit and ends up as the same
        // failure.
        const int updated = connected && other->updateRepositoryInfo(&record) == 0;
        // The update's own answer decides; the disconnect only ends the visit.
        (void)other->Disconnect();
        if (updated) return 0;
        showMessage(kMsgRegistrationFailed,
                    repinfoFormatMessage(kMsgRegisterStep, other->m_repositoryName).c_str(), u"");
        return -1;
    };
    if (m_globalRepository != nullptr) {
        if (update(m_globalRepository) != 0) {
            EndRepOp();
            return -1;
        }
    } else if (m_childRepositories != nullptr) {
        for (TRepositoryBase* child : *m_childRepositories) {
            // The first failure ends the round: with children A, B and C and B failing, A is
            // already updated, C is not visited and the own row below is not written.
            if (child != nullptr && update(child) != 0) {
                EndRepOp();
                return -1;
            }
        }
    }
    if (updateRepositoryInfo(&record) != 0) {
        showMessage(kMsgOwnRecordFailed, nullptr, u"");
        EndRepOp();
        return -1;
    }
    EndRepOp();
    return 0;
}
