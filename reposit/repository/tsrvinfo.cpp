/*
 * Implements the stored registrations of servers, web services hubs and server grids, together
 * with the repository calls that fetch and save them. Both registration kinds share one base
 * holding the fields, an owned list of locale variables and the name checks, and the object type
 * picks which kind's records and variables a call works on. A grid owns entries, and an entry
 * either owns a server or finds it by id through the cache manager. Storage methods go through the
 * repository pointer, which must be set first, and report the outcome to an optional log. Fetches
 * return base objects, which are checked against the wanted kind before the caller receives them.
 */
#include "reposit/repository/tsrvinfo.h"

#include <new>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/object/locvars.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"

QV_IMPLEMENT_SERIAL(TRepServerObject, TRepositObject, CLASSID_TRepServerObject)
QV_IMPLEMENT_SERIAL(TRepServerInfo, TRepServerObject, CLASSID_TRepServerInfo)
QV_IMPLEMENT_SERIAL(TRepWSHubInfo, TRepServerObject, CLASSID_TRepWSHubInfo)
QV_IMPLEMENT_SERIAL(TRepServerNetwork, TRepositObject, CLASSID_TRepServerNetwork)
QV_IMPLEMENT_SERIAL(TRepServerEntry, TObject, CLASSID_TRepServerEntry)

namespace {

// Numbers for qvGetMsg. The reserved-name text is formatted with one string, and MSG_NAME_IN_USE
// with two: the type name first, then the object name. The two network texts are used as they
// stand, without arguments.
enum : int {
    TSRVINFO_MSG_RESERVED_NAME = 32502,
    MSG_NAME_IN_USE = 32503,
    MSG_NETWORK_NAME_IN_USE = 51373,
    MSG_NETWORK_LOOKUP_FAILED = 51374,
};

// Storage messages (success, failure) per kind and operation.
struct TsrvinfoStoreMessages {
    // Members pair up as success then failure, in the order insert, update, delete. The tables
    // below fill them by position, so reordering the members would silently swap messages.
    int insertOk, insertFail, updateOk, updateFail, deleteOk, deleteFail;
};
// The numbers do not run in member order: updates take 51093 and 51094 while deletes take 51091
// and 51092. The hub and network tables have the same twist, so a new table should not simply
// count upwards.
constexpr TsrvinfoStoreMessages kServerMessages{51089, 51090, 51093, 51094, 51091, 51092};
constexpr TsrvinfoStoreMessages kHubMessages{51432, 51433, 51436, 51437, 51434, 51435};
constexpr TsrvinfoStoreMessages kNetworkMessages{51367, 51368, 51371, 51372, 51369, 51370};

// Id sequences and their kinds in the copy engine.
constexpr const char* kServerSequence = "SERVSEQ";
// Servers and hubs share this kind, because countIds and setIds live in their common base. Both
// methods must use the same kind, or the ids registered by one are not the ones looked up by the
// other.
constexpr uint32_t kServerIdKind = 30;
constexpr const char* kNetworkSequence = "SRVNETSEQ";
// Plays the same part for networks, which keeps their id mappings apart from those of servers and
// hubs.
constexpr uint32_t kNetworkIdKind = 54;

// Name kinds of the name checks.
constexpr uint32_t kServerNameKind = 41;
// Used for networks alone. Their name check has no reserved-word step, unlike the one for servers
// and hubs.
constexpr uint32_t kNetworkNameKind = 98;
constexpr uint32_t kTsrvinfoReservedWordKind = 82;

// A starting size for the vectors and not a limit, since they grow when more is appended.
constexpr size_t kVariableCapacity = 64;
constexpr size_t kTsrvinfoEntryCapacity = 4;

// The pieces of the lock-validation query, joined with the numbers between them.
constexpr const QvUChar* kTsrvinfoLockQuery[] = {
    u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SERVER_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID FROM  OPB_SERVER_INFO B, OPB_OBJECT_LOCKS A  WHERE  "
    u"A.OBJECT_ID   = B.SERVER_ID   AND  B.SERVER_ID =  ",
    u" AND  A.OBJECT_TYPE_ID =  ",
    u" UNION  SELECT 0, 0, '', B.SERVER_ID, B.LAST_SAVED, ",
    u" ,'', 0 FROM  OPB_SERVER_INFO B  WHERE  B.SERVER_ID =  ",
    u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ",
    u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = ",
    u" AND  B.OBJECT_TYPE =  ",
    (u" UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = "),
    u" AND  A.OBJECT_TYPE_ID =  ",
};

// The host's stored columns keep these numbers in the signed form.
constexpr const QvUChar* kServerLastSavedQuery =
    u"SELECT A.LAST_SAVED  FROM  OPB_SERVER_INFO A WHERE A.SERVER_ID = %d UNION SELECT B.CREATION_TIME  FROM "
    u" "
    u"OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND B.OBJECT_TYPE = %d ";
// Takes the object id twice and then the object type. The second half of the union gives a
// shortcut's creation time where the id belongs to a shortcut instead of a stored network.
constexpr const QvUChar* kNetworkLastSavedQuery =
    u"SELECT A.LAST_SAVED FROM OPB_SERVER_NET A WHERE A.SERVER_NET_ID = %d UNION SELECT B.CREATION_TIME FROM "
    u"OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = %d ";

// The catalogue text itself serves as the format string, so the message behind number must have
// exactly one string placeholder.
QvUString tsrvinfoFormatMessage(int number, const QvUString& argument) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), argument.c_str());
    return text;
}

// The storage status, after writing the operation's message to log when one is given.
int reportStore(zostream* log, int status, int okMessage, int failMessage, const QvUString& name) {
    // Zero is success and any other status selects the failure text. The status goes back
    // unchanged, so a caller can return this result directly.
    if (log) *log << tsrvinfoFormatMessage(status != 0 ? failMessage : okMessage, name);
    return status;
}

// What the host handed out for a registration of Kind: the object, or null (reported and
// destroyed) when it is of another kind.
template <class Kind>
Kind* ofKind(TRepServerObject* object) {
    // Null passes through without an assertion, so a record that was not found is not reported as
    // one of the wrong kind.
    if (object == nullptr) return nullptr;
    if (auto* kind = dynamic_cast<Kind*>(object)) return kind;
    qvassert(__FILE__, __LINE__);
    // The object was handed over with the call, so nobody else would free it once null is
    // returned.
    delete object;
    return nullptr;
}

}  // namespace

// ---- TRepServerObject ----

const QvField<TRepServerObject> TRepServerObject::s_fields[] = {
    {0, &TRepServerObject::m_serverId},
    {1, &TRepServerObject::m_serverName},
    {2, &TRepServerObject::m_protocol},
    {3, &TRepServerObject::m_hostInfo},
    {4, &TRepServerObject::m_timeout},
    {5, &TRepServerObject::m_portNo},
    {6, &TRepServerObject::m_hostName},
    {7, &TRepServerObject::m_ipAddress},
    {8, &TRepServerObject::m_codePageId},
    // The object type is written before the variables.
    {10, &TRepServerObject::m_objectType},
    qvField<&TRepServerObject::m_variables>(9, qvIfNotEmpty),
};

// The object type is left to the derived constructors, which set the value that later lookups and
// variable listings depend on.
TRepServerObject::TRepServerObject()
    : m_variables(new RWTPtrOrderedVector<TRepServerLocaleVar>(kVariableCapacity)) {
    m_curObjVersion = 1;
}

// The new object gets a list of its own before anything is copied, because copyVariablesFrom
// appends to an existing list. The cache key is not carried over.
TRepServerObject::TRepServerObject(const TRepServerObject& other)
    : TRepositObject(other),
      IRepositAttrObject(other),
      m_variables(new RWTPtrOrderedVector<TRepServerLocaleVar>(kVariableCapacity)) {
    copyFields(other);
    copyVariablesFrom(other);
}

// The self-assignment test is essential: without it, clearing the list would destroy the very
// variables about to be copied.
TRepServerObject& TRepServerObject::operator=(const TRepServerObject& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyFields(other);
        m_variables->clearAndDestroy();
        copyVariablesFrom(other);
    }
    return *this;
}

// The vector holds plain pointers and does not free what they point to, so the variables are
// destroyed before the list itself. The cache key is owned here as well.
TRepServerObject::~TRepServerObject() {
    if (m_variables) m_variables->clearAndDestroy();
    delete m_variables;
    delete m_cacheId;
}

// Copies the plain members, including the id and the error state, but not the variable list.
// Callers that need the variables must copy them separately, as the copy constructor and
// assignment do.
void TRepServerObject::copyFields(const TRepServerObject& other) {
    m_errorText = other.m_errorText;
    m_errorDisplay = other.m_errorDisplay;
    m_objectType = other.m_objectType;
    m_serverId = other.m_serverId;
    m_serverName = other.m_serverName;
    m_protocol = other.m_protocol;
    m_hostInfo = other.m_hostInfo;
    m_timeout = other.m_timeout;
    m_portNo = other.m_portNo;
    m_hostName = other.m_hostName;
    m_ipAddress = other.m_ipAddress;
    m_codePageId = other.m_codePageId;
    // The agent-cache mark goes with the cache key, which stays each object's own.
}

// Makes a deep copy of each variable, so the two objects can be destroyed independently. Null
// slots are skipped, which can leave the copy shorter than the source. Nothing is cleared first,
// so callers start from an empty list.
void TRepServerObject::copyVariablesFrom(const TRepServerObject& other) {
    if (!other.m_variables) return;
    for (const TRepServerLocaleVar* var : *other.m_variables)
        if (var) m_variables->append(new TRepServerLocaleVar(*var));
}

// The base part goes before the field block, and deserialize reads them back in the same order.
// Changing one side means changing the other.
void TRepServerObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepServerObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is not part of the stored fields, so it comes from the archive's context.
    // Without a context the pointer keeps the value it had.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // The list is written only when it is not empty, so the object may have none after reading.
    // Methods such as copyObject expect a list to exist.
    if (!m_variables) m_variables = new RWTPtrOrderedVector<TRepServerLocaleVar>(kVariableCapacity);
}

void TRepServerObject::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first key wins: later calls leave it alone, even with a different id or cache.
    if (m_cacheId) return;
    if (!QVASSERT(cache != nullptr)) return;
    // With no id supplied, the key is built from this object's own id, subject, type and version.
    // The server id should therefore be assigned before this call, or the key would carry the
    // unassigned value 0.
    m_cacheId = id ? new TRepCacheId(*id)
                   : new TRepCacheId(m_serverId, getSubjectId(0), m_objectType, 0,
                                     TRepositObject::getVersionNumber(0), 0, 0, nullptr);
    m_cacheId->setRepCache(cache);
}

int TRepServerObject::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

QvUString TRepServerObject::getObjectTypeName() const {
    // Only the kinds have a name of their own.
    REPOSIT_BASE_DEFAULT();
    return u"server";
}

// Builds four selects joined by UNION: the object's locks with its last-saved time, the same
// object with zeros in the lock columns, a shortcut with that id, and the locks on the repository
// itself. The second select yields a row even when nobody holds a lock. Columns must stay in the
// same order and number in all four.
int TRepServerObject::getLockValidateQuery(QvUString& query, int) {
    const uint32_t id = getObjectId();
    const uint32_t type = getObjectType();
    // Without a repository the query is still built, with 0 as the repository id in its last
    // select.
    const uint32_t repositoryId = m_repository ? m_repository->getRepositID() : 0;
    QVASSERT(m_repository != nullptr);
    zostrstream text(1, 256);
    // Text pieces and numbers alternate strictly. For id 5 and type T the numbers go in as 5, T,
    // T, 5, T, 5, T, then the repository id and the repository object type. T is needed twice in a
    // row because the second select returns it as a column.
    text << kTsrvinfoLockQuery[0] << id << kTsrvinfoLockQuery[1] << type << kTsrvinfoLockQuery[2] << type
         << kTsrvinfoLockQuery[3] << id << kTsrvinfoLockQuery[4] << type << kTsrvinfoLockQuery[5] << id
         << kTsrvinfoLockQuery[6] << type << kTsrvinfoLockQuery[7] << repositoryId << kTsrvinfoLockQuery[8]
         << static_cast<uint32_t>(REP_OBJTYPE_REPOSITORY);
    query = text.str();
    return 0;
}

int TRepServerObject::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The id fills the first two placeholders, one for each half of the union. The casts give the
    // signed form used by the stored columns, so an id of 4294967295 is printed as -1.
    query.sprint(kServerLastSavedQuery, static_cast<int>(id.objectId), static_cast<int>(id.objectId),
                 static_cast<int>(id.objectType));
    return 0;
}

// Compares content and not identity: server ids and repositories play no part. A null argument or
// an object from outside this class family counts as different.
int TRepServerObject::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TRepServerObject*>(other);
    if (!QVASSERT(o != nullptr)) {
        identical = 0;
        return 0;
    }
    identical = 1;
    // The server name is compared without regard to case, while host information, host name and
    // address must match exactly.
    if (!m_serverName.equalsIgnoreCase(o->m_serverName) || m_protocol != o->m_protocol ||
        !(m_hostInfo == o->m_hostInfo) || m_timeout != o->m_timeout || m_portNo != o->m_portNo ||
        !(m_hostName == o->m_hostName) || !(m_ipAddress == o->m_ipAddress) ||
        m_codePageId != o->m_codePageId || m_objectType != o->m_objectType) {
        identical = 0;
        return 0;
    }
    if (!QVASSERT(m_variables != nullptr && o->m_variables != nullptr)) return 0;
    if (m_variables->entries() != o->m_variables->entries()) return 0;
    // Variables are compared by position, so two lists with the same names and values in a
    // different order do not match. Only name and value count, not the variable ids.
    for (size_t i = 0; i < m_variables->entries(); ++i) {
        const TRepServerLocaleVar* a = (*m_variables)[i];
        const TRepServerLocaleVar* b = (*o->m_variables)[i];
        if (!a || !b) return 0;
        if (!(a->getName() == b->getName()) || !(a->getValue() == b->getValue())) return 0;
    }
    return 1;
}

// Accepts a source of either kind. The derived classes override this to insist on their own.
void TRepServerObject::bitwiseCopy(const TRepositObject* source) {
    bitwiseCopyOfKind(source, QV_RUNTIME_CLASS(TRepServerObject));
}

// The shared body of the bitwiseCopy overrides. The kind check comes before the static cast and
// makes that cast valid. Variables are not copied here, so the target keeps its own list.
void TRepServerObject::bitwiseCopyOfKind(const TRepositObject* source, const TRuntimeClass* kind) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(kind))) return;
    const auto* other = static_cast<const TRepServerObject*>(source);
    TRepositObject::bitwiseCopy(source);
    copyFields(*other);
}

int TRepServerObject::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // A hub copied from a server (or the other way) would take the variables but not the fields.
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return 0;
    auto* other = static_cast<TRepServerObject*>(source);
    // The variable list stays this object's through the base copy.
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    if (!QVASSERT(m_variables != nullptr && other->m_variables != nullptr)) return 1;
    // Copies are added to what the list already holds, as this method does not clear it, in
    // contrast to replaceObject.
    for (TRepServerLocaleVar* var : *other->m_variables) {
        if (!QVASSERT(var != nullptr)) continue;
        auto* copy = dynamic_cast<TRepServerLocaleVar*>(var->createDeepCopy(0, nullptr));
        if (QVASSERT(copy != nullptr)) m_variables->append(copy);
    }
    return 1;
}

// Takes over the source's content while this object stays the same registration. For example,
// object 7 replaced from object 12 keeps id 7 and its own repository, and its new variables are
// marked with server id 7.
int TRepServerObject::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return 0;
    auto* other = static_cast<TRepServerObject*>(source);
    // Saved before the base replacement and put back after it, so whatever that step does to these
    // two members has no lasting effect.
    TRepositoryBase* repository = m_repository;
    const uint32_t serverId = m_serverId;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_repository = repository;
    m_serverId = serverId;
    if (!QVASSERT(m_variables != nullptr && other->m_variables != nullptr)) return 1;
    // The source was checked not to be this object, so clearing here cannot destroy the variables
    // read just below.
    m_variables->clearAndDestroy();
    for (TRepServerLocaleVar* var : *other->m_variables) {
        if (!QVASSERT(var != nullptr)) continue;
        auto* copy = dynamic_cast<TRepServerLocaleVar*>(var->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        // The copied variable still names the source's server, so it has to be pointed at this
        // one.
        copy->setServerId(m_serverId);
        m_variables->append(copy);
    }
    return 1;
}

// Registers this object's id with the copy engine before ids are translated. With a source, the
// source's id is paired with the current one; without it, the current id is entered with 0 as its
// partner.
int TRepServerObject::countIds(TRepositObject* source, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (source) {
        auto* other = dynamic_cast<TRepServerObject*>(source);
        if (!QVASSERT(other != nullptr)) return 0;
        copyEngine->addIds(kServerIdKind, other->m_serverId, m_serverId, 0, 0);
    } else {
        copyEngine->addIds(kServerIdKind, m_serverId, 0, 0, 0);
    }
    return 1;
}

int TRepServerObject::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    QVASSERT(m_repository != nullptr);
    // The current id is the lookup key and is overwritten by the result, so the step must not be
    // repeated on the same object: a second call would look up the new id.
    m_serverId = copyEngine->getNewObjectId(kServerIdKind, m_serverId);
    return 1;
}

// Gives a new registration its id from the server sequence. The cache manager is asked first when
// there is one, and the repository otherwise.
int TRepServerObject::assignIds(TCacheManager* cacheManager) {
    QVASSERT(m_repository != nullptr);
    // An id that is already set is kept and counts as success, so calling this again does not use
    // up another number.
    if (m_serverId != 0) return 0;
    unsigned id = 0;
    // Starts as a failure, so having neither a cache manager nor a repository ends in -1 with the
    // id still 0.
    int status = -1;
    if (cacheManager)
        status = cacheManager->getNextSequence(kServerSequence, &id, 1);
    else if (m_repository)
        status = m_repository->getNextSequence(kServerSequence, &id, 1);
    if (status != 0) return -1;
    m_serverId = id;
    return 0;
}

// Looks only among registrations of this object's own type, so a server and a hub with the same
// name do not find each other. The result is 0 when the lookup does not succeed, and the cache
// manager is not used.
uint32_t TRepServerObject::getServerId(const QvUString& name, TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0;
    if (m_repository->findServerObjectId(name, m_objectType, id) != 0) return 0;
    return id;
}

int TRepServerObject::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    // There are no conversions to offer, and both outputs are set so that the caller sees an empty
    // table.
    table = nullptr;
    count = 0;
    return 0;
}

// ---- attribute side ----

TRepObjectAttr* TRepServerObject::getAttributeRoot(uint32_t) {
    // Registrations have no attribute tree, so reaching any method of this group is a caller's
    // mistake. They raise an assertion and then hand back a neutral value.
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
uint32_t TRepServerObject::getNumberOfPartitions() {
    qvassert(__FILE__, __LINE__);
    return 0;
}
int TRepServerObject::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) {
    qvassert(__FILE__, __LINE__);
    return 1;
}
int TRepServerObject::changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) {
    qvassert(__FILE__, __LINE__);
    return 1;
}
void TRepServerObject::setAttributes() {
    qvassert(__FILE__, __LINE__);
}
QvUString TRepServerObject::getPartitionName(uint32_t) {
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

// ---- set-up ----

int TRepServerObject::Init(const QvUString& name, int32_t protocol, const QvUString& hostInfo,
                           uint32_t timeout, uint16_t portNo, uint32_t serverId, uint32_t codePageId) {
    m_serverName = name;
    m_protocol = protocol;
    m_hostInfo = hostInfo;
    m_timeout = timeout;
    m_portNo = portNo;
    m_serverId = serverId;
    m_codePageId = codePageId;
    // The host name and address are reset here, so setTCPIPVariables has to come after Init.
    // Called before it, its values would be lost.
    m_hostName.clear();
    m_ipAddress.clear();
    return 1;
}

// Valid only once the protocol is TCP/IP, which Init sets. With another protocol both members stay
// unchanged and the result is 0.
int TRepServerObject::setTCPIPVariables(const QvUString& hostName, const QvUString& ipAddress) {
    if (!QVASSERT(m_protocol == REP_PROTOCOL_TCPIP)) return 0;
    m_hostName = hostName;
    m_ipAddress = ipAddress;
    return 1;
}

// Resets the stored columns before a record is read into the object. The object type, the
// repository and the variable list are left as they are.
void TRepServerObject::clearForFetch() {
    m_serverId = 0;
    m_protocol = 0;
    m_timeout = 0;
    m_portNo = 0;
    m_codePageId = 0;
    m_serverName.clear();
    m_hostInfo.clear();
    m_hostName.clear();
    m_ipAddress.clear();
}

int TRepServerObject::setupLocaleVariables() {
    if (!QVASSERT(m_repository != nullptr && m_variables != nullptr)) return 0;
    // The definitions stay the repository's: the list only borrows them.
    RWTPtrOrderedVector<TRepServerLocaleVar> definitions(kVariableCapacity);
    // Fills the temporary list with pointers to the definitions meant for this object's type. A
    // failed listing adds no variables.
    if (m_repository->listServerObjectVariables(m_objectType, definitions) != 0) return 0;
    for (const TRepServerLocaleVar* def : definitions) {
        if (!QVASSERT(def != nullptr)) continue;
        // Each definition becomes a separate variable owned by this object, so changing a value
        // here does not alter the repository's definition.
        auto* var = new TRepServerLocaleVar;
        var->setVarId(def->getVarId());
        var->setName(def->getName());
        var->setValue(def->getValue());
        var->setUserDefined(def->isUserDefined());
        var->setReservedShort(def->getReservedShort());
        // The definition is not tied to this registration, so id and type are stamped on the copy.
        // The id should already be assigned by then.
        var->setServerId(m_serverId);
        var->setServerType(m_objectType);
        m_variables->append(var);
    }
    // Drops the borrowed pointers without destroying them. Using clearAndDestroy here would free
    // definitions the repository still holds.
    definitions.clear();
    return 0;
}

// The first variable with the id supplies the value. The result is 0 with or without a match, and
// value is untouched when nothing matches, so callers should give it a default beforehand.
int TRepServerObject::getVariableValue(uint32_t varId, QvUString& value) const {
    if (!m_variables) return 0;
    for (const TRepServerLocaleVar* var : *m_variables) {
        if (var && var->getVarId() == varId) {
            value = var->getValue();
            break;
        }
    }
    return 0;
}

uint32_t TRepServerObject::getLocaleVariableValue(const QvUChar* name, QvUString& value) const {
    if (name == nullptr) return 0;
    const QvUString wanted(name);
    if (m_variables) {
        for (const TRepServerLocaleVar* var : *m_variables) {
            if (var && var->getName().equalsIgnoreCase(wanted)) {
                value = var->getValue();
                return var->getVarId();
            }
        }
    }
    // An unknown name comes back as its own value together with id 0. Looking up "ABC" without
    // such a variable gives "ABC" and 0, so the id is what tells a match from the fallback. A null
    // name returns earlier and leaves value alone.
    value = wanted;
    return 0;
}

// ---- errors ----

void TRepServerObject::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

// Stores the text first, since displayError reads it from the member. It is shown at once only
// when error display is switched on.
void TRepServerObject::setError(const QvUString& text) {
    m_errorText = text;
    if (m_errorDisplay) displayError();
}

void TRepServerObject::displayError() const {
    // An empty text means no error is pending, so no message box is raised.
    if (m_errorText.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(m_errorText.c_str()),
                   m_repository ? m_repository->getMessageContext() : nullptr);
}

// ---- names ----

int TRepServerObject::checkServerName(const QvUString& name, int checkDuplicates,
                                      TCacheManager* cacheManager) {
    QvUString reason;
    // The general check returns its explanation in reason, which becomes this object's error text.
    if (!checkGeneralName(name, kServerNameKind, reason, -1, nullptr, 0)) {
        setError(reason);
        return 0;
    }
    if (!checkReservedWord(name)) return 0;
    // The repository lookup is reached only by a name that has passed both earlier checks, and
    // only on request.
    if (checkDuplicates && !checkDuplicateServerName(name, cacheManager)) return 0;
    return 1;
}

int TRepServerObject::canChangeServerName(const QvUString& name, int checkDuplicates,
                                          TCacheManager* cacheManager) {
    // Drops any text left from an earlier check, so that what remains afterwards belongs to this
    // name.
    clearError();
    return checkServerName(name, checkDuplicates, cacheManager);
}

int TRepServerObject::checkReservedWord(const QvUString& name) {
    clearError();
    if (!isReservedWord(name, kTsrvinfoReservedWordKind)) return 1;
    // The message quotes the name in upper case, whatever case the user typed.
    setError(tsrvinfoFormatMessage(TSRVINFO_MSG_RESERVED_NAME, name.toUpper()));
    return 0;
}

int TRepServerObject::checkDuplicateServerName(const QvUString& name, TCacheManager* cacheManager) {
    const uint32_t id = getServerId(name, cacheManager);
    // Finding the object's own id is no conflict, so a registration may keep its name. For object
    // 7 a lookup giving 0 or 7 passes, while 9 is refused.
    if (id == 0 || id == m_serverId) return 1;
    QvUString text;
    text.sprint(qvGetMsg(MSG_NAME_IN_USE).c_str(), getObjectTypeName().c_str(), name.c_str());
    setError(text);
    return 0;
}

// ---- storage ----

int TRepServerObject::insertRep(zostream* log, int okMessage, int failMessage) {
    // A missing repository is treated as status -1 and still goes through reportStore, so the log
    // gets the failure message in this case too.
    if (!QVASSERT(m_repository != nullptr)) return reportStore(log, -1, okMessage, failMessage, m_serverName);
    return reportStore(log, m_repository->insertServerObject(this), okMessage, failMessage, m_serverName);
}

int TRepServerObject::updateRep(zostream* log, int okMessage, int failMessage) {
    if (!QVASSERT(m_repository != nullptr)) return reportStore(log, -1, okMessage, failMessage, m_serverName);
    return reportStore(log, m_repository->updateServerObject(this, 1), okMessage, failMessage, m_serverName);
}

int TRepServerObject::deleteRep(zostream* log, int okMessage, int failMessage) {
    if (!QVASSERT(m_repository != nullptr)) return reportStore(log, -1, okMessage, failMessage, m_serverName);
    return reportStore(log, m_repository->deleteServerObject(this, 0), okMessage, failMessage, m_serverName);
}

// ---- the two kinds ----

TRepServerInfo::TRepServerInfo() {
    // This value makes the shared base code look up server records and server variables.
    m_objectType = REP_OBJTYPE_SERVER;
}
TRepServerInfo::~TRepServerInfo() = default;

void TRepServerInfo::serialize(QvArchive& ar) const {
    TRepServerObject::serialize(ar);
}
void TRepServerInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepServerObject::deserialize(ar, parent);
}
int TRepServerInfo::insertRep(zostream* log) {
    // Only the message numbers separate this from the hub's version; the storing itself is shared.
    return TRepServerObject::insertRep(log, kServerMessages.insertOk, kServerMessages.insertFail);
}
int TRepServerInfo::updateRep(zostream* log) {
    return TRepServerObject::updateRep(log, kServerMessages.updateOk, kServerMessages.updateFail);
}
int TRepServerInfo::deleteRep(zostream* log) {
    return TRepServerObject::deleteRep(log, kServerMessages.deleteOk, kServerMessages.deleteFail);
}
QvUString TRepServerInfo::getObjectTypeName() const {
    return u"server";
}
void TRepServerInfo::bitwiseCopy(const TRepositObject* source) {
    // Narrows the source to servers, so a hub is refused even though it has the same fields.
    bitwiseCopyOfKind(source, QV_RUNTIME_CLASS(TRepServerInfo));
}

TRepWSHubInfo::TRepWSHubInfo() {
    // As with servers, this value steers the shared lookups, here towards hub records and hub
    // variables.
    m_objectType = REP_OBJTYPE_WS_HUB;
}
TRepWSHubInfo::~TRepWSHubInfo() = default;

void TRepWSHubInfo::serialize(QvArchive& ar) const {
    TRepServerObject::serialize(ar);
}
void TRepWSHubInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepServerObject::deserialize(ar, parent);
}
int TRepWSHubInfo::insertRep(zostream* log) {
    return TRepServerObject::insertRep(log, kHubMessages.insertOk, kHubMessages.insertFail);
}
int TRepWSHubInfo::updateRep(zostream* log) {
    return TRepServerObject::updateRep(log, kHubMessages.updateOk, kHubMessages.updateFail);
}
int TRepWSHubInfo::deleteRep(zostream* log) {
    return TRepServerObject::deleteRep(log, kHubMessages.deleteOk, kHubMessages.deleteFail);
}
QvUString TRepWSHubInfo::getObjectTypeName() const {
    return u"Web Services Hub";
}
void TRepWSHubInfo::bitwiseCopy(const TRepositObject* source) {
    // The counterpart of the server's rule: a plain server is refused as a source.
    bitwiseCopyOfKind(source, QV_RUNTIME_CLASS(TRepWSHubInfo));
}

// ---- TRepServerEntry ----

const QvField<TRepServerEntry> TRepServerEntry::s_fields[] = {
    {0, &TRepServerEntry::m_serverId},
    {1, &TRepServerEntry::m_bitOptions},
    qvField<&TRepServerEntry::m_server>(2, qvIfNotEmpty),
    // The parent is the network the entry is read within; it is written as a reference back.
    qvRef<&TRepServerEntry::m_parent>(3, qvIfNotEmpty),
};

TRepServerEntry::TRepServerEntry(uint32_t bitOptions) : m_bitOptions(bitOptions) {}

// Takes ownership of server, which the destructor deletes, but only refers to parent. The caller
// must not free the server afterwards.
TRepServerEntry::TRepServerEntry(uint32_t serverId, TRepServerInfo* server, TRepServerNetwork* parent,
                                 uint32_t bitOptions)
    : m_serverId(serverId), m_bitOptions(bitOptions), m_server(server), m_parent(parent) {}

TRepServerEntry::~TRepServerEntry() {
    // The parent is left alone because the network owns its entries and not the other way round.
    delete m_server;
}

void TRepServerEntry::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepServerEntry::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

void TRepServerEntry::setBitOptions(uint32_t options) {
    // Options use the two lowest bits, so values run from 0 to 3: 2 passes and 4 trips the
    // assertion.
    QVASSERT(options <= 3);
    m_bitOptions = options;
}

// Two ways to reach the server. With a cache manager the entry is expected to hold only the id and
// the cache supplies the object. Without one the entry must carry its own server, which it
// continues to own.
TRepServerInfo* TRepServerEntry::getServerInfo(TRepositCacheManager* cacheManager) {
    if (cacheManager) {
        QVASSERT(m_server == nullptr);
        return cacheManager->getServer(m_serverId, 0, 1, 1);
    }
    QVASSERT(m_server != nullptr);
    return m_server;
}

TRepServerNetwork* TRepServerEntry::getParentServerNetwork() const {
    QVASSERT(m_parent != nullptr);
    return m_parent;
}

// Also copies the owned server, so the original and the copy do not share one. The copy has no
// parent until the receiving network sets it, as copyEntriesFrom does.
TRepServerEntry* TRepServerEntry::createDeepCopy() const {
    TRepServerInfo* server = nullptr;
    if (m_server) {
        server = dynamic_cast<TRepServerInfo*>(m_server->createDeepCopy(0, nullptr));
        QVASSERT(server != nullptr);
    }
    auto* copy = new (std::nothrow) TRepServerEntry(m_serverId, server, nullptr, m_bitOptions);
    // The new entry would have owned the copied server. When its allocation fails, the server must
    // be freed here, and the caller gets null.
    if (!copy) delete server;
    return copy;
}

// ---- TRepServerNetwork ----

const QvField<TRepServerNetwork> TRepServerNetwork::s_fields[] = {
    {0, &TRepServerNetwork::m_networkId},
    {1, &TRepServerNetwork::m_name},
    {2, &TRepServerNetwork::m_description},
    qvField<&TRepServerNetwork::m_entries>(3, qvIfNotEmpty),
};

TRepServerNetwork::TRepServerNetwork(uint32_t networkId)
    : m_networkId(networkId), m_entries(new RWTPtrOrderedVector<TRepServerEntry>(kTsrvinfoEntryCapacity)) {
    m_curObjVersion = 1;
}

// Starts with a fresh entry list, and the copied entries are then linked to this network, not to
// the one they came from.
TRepServerNetwork::TRepServerNetwork(const TRepServerNetwork& other)
    : TRepositObject(other), m_entries(new RWTPtrOrderedVector<TRepServerEntry>(kTsrvinfoEntryCapacity)) {
    copyFields(other);
    copyEntriesFrom(other);
}

TRepServerNetwork& TRepServerNetwork::operator=(const TRepServerNetwork& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyFields(other);
        // Old entries go before new ones are appended, and the self-assignment test above keeps
        // this from emptying the source.
        destroyEntries();
        copyEntriesFrom(other);
    }
    return *this;
}

TRepServerNetwork::~TRepServerNetwork() {
    destroyEntries();
    delete m_entries;
}

// Leaves out the entries, which copyEntriesFrom handles because they need deep copies and a new
// parent.
void TRepServerNetwork::copyFields(const TRepServerNetwork& other) {
    m_networkId = other.m_networkId;
    m_name = other.m_name;
    m_description = other.m_description;
}

// Destroys the entries, and with them any servers they own, but keeps the list itself ready for
// use.
void TRepServerNetwork::destroyEntries() {
    if (m_entries) m_entries->clearAndDestroy();
}

// Appends deep copies and does not clear first, so callers empty the list beforehand. A null
// entry, or one that could not be copied, is skipped while the others are still taken.
void TRepServerNetwork::copyEntriesFrom(const TRepServerNetwork& other) {
    if (!QVASSERT(m_entries != nullptr) || !other.m_entries) return;
    for (const TRepServerEntry* entry : *other.m_entries) {
        if (!QVASSERT(entry != nullptr)) continue;
        TRepServerEntry* copy = entry->createDeepCopy();
        if (!QVASSERT(copy != nullptr)) continue;
        // The copy arrives without a parent, and getParentServerNetwork asserts that there is one.
        copy->setParentServerNetwork(this);
        m_entries->append(copy);
    }
}

void TRepServerNetwork::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepServerNetwork::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // As for servers, the repository comes from the archive's context and is not among the stored
    // fields.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // An empty entry list is not written, so one is created here when the read leaves none. The
    // loop below and insertServerEntry depend on it.
    if (!m_entries) m_entries = new RWTPtrOrderedVector<TRepServerEntry>(kTsrvinfoEntryCapacity);
    // Entries belong to the network that read them, whatever parent their own form named.
    for (TRepServerEntry* entry : *m_entries)
        if (entry) entry->setParentServerNetwork(this);
}

// Networks are equal when their ids are; name, description and entries are ignored. An object of
// another class is not equal.
int TRepServerNetwork::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepServerNetwork*>(&other);
    return o && o->m_networkId == m_networkId ? 1 : 0;
}

// Orders by id, in keeping with the equality above. An object of another class gives 0.
int TRepServerNetwork::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TRepServerNetwork*>(&other);
    return o && m_networkId < o->m_networkId ? 1 : 0;
}

int TRepServerNetwork::storeResult(zostream* log, int status, int okMessage, int failMessage) const {
    return reportStore(log, status, okMessage, failMessage, m_name);
}

int TRepServerNetwork::insertRep(zostream* log) {
    // Without a repository the status becomes -1, so the failure is still logged and returned like
    // any other.
    const int status = QVASSERT(m_repository != nullptr) ? m_repository->insertServerNetwork(this) : -1;
    return storeResult(log, status, kNetworkMessages.insertOk, kNetworkMessages.insertFail);
}

int TRepServerNetwork::updateRep(zostream* log) {
    const int status = QVASSERT(m_repository != nullptr) ? m_repository->updateServerNetwork(this) : -1;
    return storeResult(log, status, kNetworkMessages.updateOk, kNetworkMessages.updateFail);
}

int TRepServerNetwork::deleteRep(zostream* log) {
    // The network is identified by this object, and the second argument is fixed at 0 for
    // deletions made this way.
    const int status = QVASSERT(m_repository != nullptr) ? m_repository->deleteServerNetwork(this, 0) : -1;
    return storeResult(log, status, kNetworkMessages.deleteOk, kNetworkMessages.deleteFail);
}

int TRepServerNetwork::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

QvUString TRepServerNetwork::getObjectTypeName() const {
    return u"Server Grid";
}

int TRepServerNetwork::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The arguments follow the server's query: id, id, type, all in signed form.
    query.sprint(kNetworkLastSavedQuery, static_cast<int>(id.objectId), static_cast<int>(id.objectId),
                 static_cast<int>(id.objectType));
    return 0;
}

// Copies the base part and the plain fields only. The entries already here stay, with this network
// as their parent.
void TRepServerNetwork::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source != this &&
                  source->IsKindOf(QV_RUNTIME_CLASS(TRepServerNetwork))))
        return;
    TRepositObject::bitwiseCopy(source);
    copyFields(*static_cast<const TRepServerNetwork*>(source));
}

int TRepServerNetwork::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this &&
                  source->IsKindOf(QV_RUNTIME_CLASS(TRepServerNetwork))))
        return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    // Clears what the network held, so the result has the source's entries alone. The check that
    // source is another object keeps this from destroying what is about to be copied.
    destroyEntries();
    copyEntriesFrom(*static_cast<TRepServerNetwork*>(source));
    return 1;
}

// Keeps this network's id and repository while taking the source's entries. If network 3 is
// replaced from network 8, it remains 3 and holds copies of the entries of 8. The copies keep the
// server ids they had.
int TRepServerNetwork::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this &&
                  source->IsKindOf(QV_RUNTIME_CLASS(TRepServerNetwork))))
        return 0;
    TRepositoryBase* repository = m_repository;
    const uint32_t networkId = m_networkId;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_repository = repository;
    m_networkId = networkId;
    destroyEntries();
    copyEntriesFrom(*static_cast<TRepServerNetwork*>(source));
    return 1;
}

// Pairs the source's id with this one under the network kind, or enters this id alone with 0 when
// there is no source. Servers inside the entries are not counted here.
int TRepServerNetwork::countIds(TRepositObject* source, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (source) {
        auto* other = dynamic_cast<TRepServerNetwork*>(source);
        if (!QVASSERT(other != nullptr)) return 0;
        copyEngine->addIds(kNetworkIdKind, other->m_networkId, m_networkId, 0, 0);
    } else {
        copyEngine->addIds(kNetworkIdKind, m_networkId, 0, 0, 0);
    }
    return 1;
}

int TRepServerNetwork::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    QVASSERT(m_repository != nullptr);
    // Replaces the id by its translation, so as with servers this is to be done once per copy.
    m_networkId = copyEngine->getNewObjectId(kNetworkIdKind, m_networkId);
    return 1;
}

// Follows the server's rule with the network sequence: an id already present is kept, the cache
// manager is preferred over the repository, and the id changes only when the sequence call
// succeeds.
int TRepServerNetwork::assignIds(TCacheManager* cacheManager) {
    if (m_networkId != 0) return 0;
    unsigned id = 0;
    int status = -1;
    if (cacheManager)
        status = cacheManager->getNextSequence(kNetworkSequence, &id, 1);
    else if (QVASSERT(m_repository != nullptr))
        status = m_repository->getNextSequence(kNetworkSequence, &id, 1);
    if (status != 0) return -1;
    m_networkId = id;
    return 0;
}

int TRepServerNetwork::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

// On success the network takes ownership of the entry and will destroy it. On -1 nothing was taken
// and the caller still owns it. Duplicate server ids are not looked for.
int TRepServerNetwork::insertServerEntry(TRepServerEntry* entry) {
    if (!QVASSERT(entry != nullptr && m_entries != nullptr)) return -1;
    QVASSERT(entry->getServerId() != 0);
    m_entries->append(entry);
    entry->setParentServerNetwork(this);
    return 0;
}

// Removes the first entry for the given server and returns -1 when there is none. Server id 0 is
// special and means all entries, so an unassigned id must not be passed in by accident.
int TRepServerNetwork::deleteServerEntry(uint32_t serverId) {
    if (!QVASSERT(m_entries != nullptr)) return -1;
    if (serverId == 0) {
        m_entries->clearAndDestroy();
        return 0;
    }
    for (size_t i = 0; i < m_entries->entries(); ++i) {
        TRepServerEntry* entry = (*m_entries)[i];
        if (entry && entry->getServerId() == serverId) {
            // removeAt only takes the pointer out of the list, so the entry has to be deleted as
            // well. Returning at once avoids going on with shifted positions.
            delete m_entries->removeAt(i);
            return 0;
        }
    }
    return -1;
}

int TRepServerNetwork::checkServerNetworkName(const QvUString& name, int checkDuplicates, QvUString& error) {
    // Problems are returned through error and not stored in the object, so the caller decides
    // whether to show them.
    if (!checkGeneralName(name, kNetworkNameKind, error, -1, nullptr, 0)) return 0;
    if (!checkDuplicates) return 1;
    unsigned id = 0;
    // The name is refused when its uniqueness cannot be established, with a message that differs
    // from the one for a name already taken.
    if (!QVASSERT(m_repository != nullptr) || m_repository->findServerNetworkId(name, id) != 0) {
        error = qvGetMsg(MSG_NETWORK_LOOKUP_FAILED);
        return 0;
    }
    // An id of 0 means nobody has the name, and the network's own id means it is keeping its name.
    // Another id is a conflict.
    if (id == 0 || id == m_networkId) return 1;
    error = qvGetMsg(MSG_NETWORK_NAME_IN_USE);
    return 0;
}

// ---- the repository's registration operations ----

namespace {

template <class Kind>
[[nodiscard]] int fetchAllOfKind(TRepositoryBase& repository, unsigned objectType,
                                 RWTPtrOrderedVector<Kind>& out) {
    // A temporary list holds the base objects until all are checked, so the caller's list receives
    // either the whole result or nothing.
    RWTPtrOrderedVector<TRepServerObject> fetched(kVariableCapacity);
    const int status = repository.fetchAllServerObjects(objectType, fetched);
    if (status != 0) {
        // The objects were handed over by the fetch, so any that arrived before the failure must
        // be freed here.
        fetched.clearAndDestroy();
        return status;
    }
    // A record of another kind is the host's fault; the caller's list then stays as it was.
    for (TRepServerObject* object : fetched) {
        // One null or foreign record rejects the whole fetch. With ten servers and one hub among
        // them, all eleven are destroyed and the result is -1.
        if (object == nullptr || dynamic_cast<Kind*>(object) == nullptr) {
            qvassert(__FILE__, __LINE__);
            fetched.clearAndDestroy();
            return -1;
        }
    }
    // Ownership moves to the caller's list, whose existing contents stay in front. The static cast
    // is valid because the loop above tested each object.
    for (TRepServerObject* object : fetched) out.append(static_cast<Kind*>(object));
    // Forgets the pointers without destroying the objects, which now belong to the caller's list.
    fetched.clear();
    return 0;
}

// The host's answer handed on; a record of another kind is destroyed and fails the fetch.
template <class Kind>
int handOut(int status, TRepServerObject* found, Kind*& out) {
    // After this call found may already be destroyed, so below it is only compared with null.
    out = ofKind<Kind>(found);
    // Keeps the host's own error if it gave one and turns a success into -1. Status 0 with a hub
    // where a server was wanted thus ends as -1 and a null result.
    if (found != nullptr && out == nullptr) return status != 0 ? status : -1;
    return status;
}

}  // namespace

// Appends to servers and leaves the list as it was on failure. The caller owns the objects that
// were added.
int TRepositoryBase::FetchAllServers(RWTPtrOrderedVector<TRepServerInfo>& servers) {
    return fetchAllOfKind(*this, REP_OBJTYPE_SERVER, servers);
}

int TRepositoryBase::FetchServerByName(const QvUString& name, TRepServerInfo*& server) {
    TRepServerObject* found = nullptr;
    const int status = fetchServerObjectByName(name, REP_OBJTYPE_SERVER, found);
    // On a match the caller owns the server. When nothing was found, server is set to null and the
    // host's status is returned as it is.
    return handOut(status, found, server);
}

int TRepositoryBase::InsertRepServerInfo(TRepServerInfo* server) {
    // The server and hub calls share the same storage operations. The typed signatures only fix
    // which kind of object a caller may pass.
    return insertServerObject(server);
}

int TRepositoryBase::DeleteRepServerInfo(TRepServerInfo* server, int hostOption) {
    return deleteServerObject(server, hostOption);
}

int TRepositoryBase::FetchRepServerInfo(unsigned id, TRepServerInfo*& server) {
    TRepServerObject* found = nullptr;
    const int status = fetchServerObject(id, REP_OBJTYPE_SERVER, found);
    return handOut(status, found, server);
}

int TRepositoryBase::UpdateRepServerInfo(TRepServerInfo* server, int hostOption) {
    return updateServerObject(server, hostOption);
}

int TRepositoryBase::FetchAllWebServicesHubs(RWTPtrOrderedVector<TRepWSHubInfo>& hubs) {
    // Differs from the server version in the object type requested and the class each record is
    // checked against.
    return fetchAllOfKind(*this, REP_OBJTYPE_WS_HUB, hubs);
}

int TRepositoryBase::FetchWebServicesHubByName(const QvUString& name, TRepWSHubInfo*& hub) {
    TRepServerObject* found = nullptr;
    const int status = fetchServerObjectByName(name, REP_OBJTYPE_WS_HUB, found);
    return handOut(status, found, hub);
}

int TRepositoryBase::InsertWebServicesHub(TRepWSHubInfo* hub) {
    return insertServerObject(hub);
}

int TRepositoryBase::DeleteWebServicesHub(TRepWSHubInfo* hub, int hostOption) {
    return deleteServerObject(hub, hostOption);
}

int TRepositoryBase::FetchWebServicesHub(unsigned id, TRepWSHubInfo*& hub) {
    TRepServerObject* found = nullptr;
    const int status = fetchServerObject(id, REP_OBJTYPE_WS_HUB, found);
    // Passes on the same guarantees as the server fetch: hub is null unless a record of the hub
    // kind arrived.
    return handOut(status, found, hub);
}

int TRepositoryBase::UpdateWebServicesHub(TRepWSHubInfo* hub, int hostOption) {
    return updateServerObject(hub, hostOption);
}

int TRepositoryBase::findServerId(const QvUString& name, unsigned& id) {
    // Searches server names only; a hub with this name has to be looked up through
    // findWebServicesHubId.
    return findServerObjectId(name, REP_OBJTYPE_SERVER, id);
}

int TRepositoryBase::findWebServicesHubId(const QvUString& name, unsigned& id) {
    return findServerObjectId(name, REP_OBJTYPE_WS_HUB, id);
}

// Appends the repository's own variable objects and not copies. The caller must not destroy them
// and should drop the pointers with clear, as setupLocaleVariables does.
int TRepositoryBase::listServerObjectVariables(unsigned objectType,
                                               RWTPtrOrderedVector<TRepServerLocaleVar>& variables) {
    // Having no definitions at all is a failure. Having some, but none for this type, is a success
    // that appends nothing.
    if (!m_serverVariables || m_serverVariables->isEmpty()) return -1;
    for (TRepServerLocaleVar* var : *m_serverVariables)
        if (var && var->getServerType() == objectType) variables.append(var);
    return 0;
}

int TRepositoryBase::listServerInfoVariables(RWTPtrOrderedVector<TRepServerLocaleVar>& variables) {
    return listServerObjectVariables(REP_OBJTYPE_SERVER, variables);
}
