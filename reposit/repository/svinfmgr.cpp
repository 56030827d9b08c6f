/*
 * Holds the registered servers of a repository as a list of wrappers and resolves each to a socket
 * address. A wrapper gets its registration through Init; for TCP/IP,
 * GenerateNetworkRepositoryValues then stores a host name and IP address in it, and ResolveServer
 * builds the transport from that stored address, so the calls go in this order. The manager's
 * store, delete and fetch operations call the repository first and touch the list only when that
 * succeeds. Status bits gather on a wrapper until an Init or an assignment replaces them, and a
 * wrapper with a bit set does not count as resolved, even while it holds a transport.
 */
#include "reposit/repository/svinfmgr.h"

#include <arpa/inet.h>

#include <new>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"

namespace {

constexpr size_t kSvinfmgrListCapacity = 64;
// Longest host name kept from a lookup.
constexpr size_t kMaxHostNameLength = 255;

// The status word of a call made without one.
uint16_t* orScratch(uint16_t* status, uint16_t& scratch) {
    return status ? status : &scratch;
}

// A longer name is cut, not refused: of 300 characters the first 255 are kept. Both the stored
// host name and the one given to the transport pass through here.
QvUString hostNameText(const std::string& name) {
    QvUString text(name.c_str());
    if (text.length() > kMaxHostNameLength) text = text.subString(0, kMaxHostNameLength);
    return text;
}

}  // namespace

// ---- TServerInfo ----

TServerInfo::TServerInfo() = default;

// The destructor deletes both pointers, so sharing them between two wrappers would free them
// twice; each copy gets its own objects, or null where the other has none.
TServerInfo::TServerInfo(const TServerInfo& other) : m_status(other.m_status) {
    if (other.m_registration) m_registration = new TRepServerInfo(*other.m_registration);
    if (other.m_transport) m_transport = new SocketTransport(*other.m_transport);
}

// The copies are made before anything here changes, so an allocation that throws leaves this
// wrapper as it was. After the swaps the old registration and transport belong to the local copy
// and go with it.
TServerInfo& TServerInfo::operator=(const TServerInfo& other) {
    if (this != &other) {
        TServerInfo copy(other);
        std::swap(m_registration, copy.m_registration);
        std::swap(m_transport, copy.m_transport);
        m_status = other.m_status;
    }
    return *this;
}

TServerInfo::~TServerInfo() {
    delete m_registration;
    delete m_transport;
}

void TServerInfo::destroyTransport() {
    delete m_transport;
    m_transport = nullptr;
}

// Records a failure in both places: on the wrapper, where it lasts beyond the call, and in the
// caller's word if there is one. Bits are added, so an earlier reason is not lost.
void TServerInfo::fail(uint16_t* status, uint16_t bits) {
    addStatus(bits);
    if (status) *status = static_cast<uint16_t>(*status | bits);
}

// The old registration is deleted before the arguments are read, so name and hostInfo must not
// refer to text inside it. Once the allocation has succeeded, the result is whatever the
// registration's own Init returns.
int TServerInfo::Init(const QvUString& name, int32_t protocol, const QvUString& hostInfo, uint32_t timeout,
                      uint16_t portNo, uint32_t serverId, uint16_t* status, uint32_t codePageId) {
    delete m_registration;
    m_registration = nullptr;
    destroyTransport();
    m_status = 0;
    if (status) *status = 0;
    m_registration = new (std::nothrow) TRepServerInfo;
    if (!m_registration) {
        fail(status, SRV_ST_ALLOC_FAILED);
        return 0;
    }
    return m_registration->Init(name, protocol, hostInfo, timeout, portNo, serverId, codePageId);
}

int TServerInfo::Init(TRepServerInfo* registration, uint16_t* status) {
    destroyTransport();
    // Handing back the registration already held must not delete it; that case only drops the
    // transport and clears the status.
    if (registration != m_registration) {
        delete m_registration;
        m_registration = registration;
    }
    m_status = 0;
    if (status) *status = 0;
    return 1;
}

// Enough of a wrapper to be compared by id; deleteServerInfo uses one to search the list.
int TServerInfo::Init(uint32_t serverId, uint16_t* status) {
    delete m_registration;
    m_registration = nullptr;
    m_status = 0;
    if (status) *status = 0;
    m_registration = new (std::nothrow) TRepServerInfo;
    if (!m_registration) {
        fail(status, SRV_ST_ALLOC_FAILED);
        return 0;
    }
    m_registration->setServerId(serverId);
    return 1;
}

// This and the other accessors rely on QVASSERT giving back the condition it tested, which is what
// steers them past a null registration.
uint32_t TServerInfo::getServerId() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getServerId() : 0;
}
QvUString TServerInfo::getServerName() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getServerName() : QvUString();
}
int32_t TServerInfo::getProtocol() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getProtocol() : 0;
}
QvUString TServerInfo::getHostInfo() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getHostInfo() : QvUString();
}
uint32_t TServerInfo::getTimeout() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getTimeout() : 0;
}
uint16_t TServerInfo::getPortNo() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getPortNo() : 0;
}
QvUString TServerInfo::getHostname() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getHostname() : QvUString();
}
QvUString TServerInfo::getIPAddress() const {
    return QVASSERT(m_registration != nullptr) ? m_registration->getIPAddress() : QvUString();
}

int TServerInfo::setServerId(uint32_t id) {
    if (!QVASSERT(m_registration != nullptr)) return 0;
    m_registration->setServerId(id);
    return 1;
}

int TServerInfo::setTCPIPVariables(const QvUString& hostName, const QvUString& ipAddress) {
    if (!QVASSERT(m_registration != nullptr)) return 0;
    return m_registration->setTCPIPVariables(hostName, ipAddress);
}

int TServerInfo::lock() {
    if (!QVASSERT(m_registration != nullptr)) return -1;
    return m_registration->lock();
}

int TServerInfo::unlock() {
    if (!QVASSERT(m_registration != nullptr)) return -1;
    return m_registration->unlock();
}

// Only the ids count, not names or transports. A wrapper without a registration equals nothing,
// not even itself.
bool TServerInfo::operator==(const TServerInfo& other) const {
    return m_registration && other.m_registration &&
           m_registration->getServerId() == other.m_registration->getServerId();
}

int TServerInfo::isValidIPAddress(const QvUString& text) {
    return SocketTransport::ValidateTCPIPHostAddress(text);
}

int TServerInfo::GenerateNetworkRepositoryValues(uint16_t* status) {
    if (status) *status = 0;
    if (!QVASSERT(m_registration != nullptr)) {
        fail(status, SRV_ST_RESOLVE_FAILED);
        return 0;
    }
    const int32_t protocol = m_registration->getProtocol();
    // IPX/SPX addresses are data: nothing to look up.
    if (protocol == REP_PROTOCOL_IPXSPX) return 1;
    // An unknown protocol sets both bits, 0x0080 | 0x0020 = 0x00A0, the same pair ResolveServer
    // ends up with for it.
    if (protocol != REP_PROTOCOL_TCPIP) {
        fail(status, SRV_ST_INVALID | SRV_ST_RESOLVE_FAILED);
        return 0;
    }
    QvNameResolver& resolver = qvNameResolver();
    const QvUString& hostInfo = m_registration->getHostInfo();
    uint32_t address = 0;
    // A host information text that is already a dotted IPv4 address is used directly; the resolver
    // is asked only when parsing fails.
    if (!qvParseIPv4(hostInfo, address) && resolver.addressOf(hostInfo.toUtf8(), address) != 0) {
        fail(status, SRV_ST_RESOLVE_FAILED);
        return 0;
    }
    const QvUString ipAddress = qvFormatIPv4(address);
    std::string name;
    // The stored host name comes from looking the address up again, so it can differ from the name
    // in the host information.
    const bool named = resolver.nameOf(address, name) == 0;
    // The address is kept even when it has no name.
    m_registration->setTCPIPVariables(named ? hostNameText(name) : QvUString(), ipAddress);
    if (!named) {
        fail(status, SRV_ST_RESOLVE_FAILED);
        return 0;
    }
    return 1;
}

// Works from the IP address in the registration, not from the host information. Bits left on the
// wrapper by an earlier call are not cleared here, so success returns 1 but isServerResolved still
// says 0 while such bits remain.
int TServerInfo::ResolveServer(uint16_t* status) {
    if (status) *status = 0;
    QVASSERT(m_transport == nullptr);
    destroyTransport();
    if (!QVASSERT(m_registration != nullptr)) {
        fail(status, SRV_ST_RESOLVE_FAILED);
        return 0;
    }
    m_transport = new (std::nothrow) SocketTransport;
    if (!m_transport) {
        fail(status, SRV_ST_ALLOC_FAILED);
        return 0;
    }
    int resolved = 0;
    switch (m_registration->getProtocol()) {
        case REP_PROTOCOL_TCPIP: {
            uint32_t address = 0;
            std::string name;
            // An address without a name does not resolve: both the parse and the reverse lookup
            // must succeed before the transport is given its parameters. The port is passed in
            // network byte order, so 8080 (0x1F90) is stored as the bytes 1F 90.
            if (qvParseIPv4(m_registration->getIPAddress(), address) &&
                qvNameResolver().nameOf(address, name) == 0)
                resolved = m_transport->SetTCPIPParameters(address, htons(m_registration->getPortNo()),
                                                           hostNameText(name));
            break;
        }
        case REP_PROTOCOL_IPXSPX:
            resolved = m_transport->SetIPXSPXParameters(m_registration->getHostInfo());
            break;
        default:
            fail(status, SRV_ST_INVALID);
            break;
    }
    if (resolved) return 1;
    // A transport that was not filled in must not stay, since its mere presence would mark the
    // wrapper as having one. The bit set next still records that resolution was attempted.
    destroyTransport();
    fail(status, SRV_ST_RESOLVE_FAILED);
    return 0;
}

// This wrapper must be free of status bits, while the other needs only a transport; its status is
// not looked at.
int TServerInfo::isResolvedEqual(const TServerInfo& other) const {
    QVASSERT(isResolutionAttempted());
    if (!isServerResolved() || !other.m_transport) return 0;
    return m_transport->isResolvedEqual(*other.m_transport);
}

// ---- TServInfoMgr ----

TServInfoMgr::TServInfoMgr(TRepositoryBase* repository)
    : m_repository(repository), m_list(kSvinfmgrListCapacity) {}

TServInfoMgr::TServInfoMgr(const TServInfoMgr& other)
    : m_repository(other.m_repository), m_list(kSvinfmgrListCapacity) {
    copyFrom(other);
}

// The self-check matters because the old wrappers are destroyed before the other list is copied;
// without it, assigning a manager to itself would empty it.
TServInfoMgr& TServInfoMgr::operator=(const TServInfoMgr& other) {
    if (this != &other) {
        m_list.clearAndDestroy();
        m_repository = other.m_repository;
        copyFrom(other);
    }
    return *this;
}

TServInfoMgr::~TServInfoMgr() {
    m_list.clearAndDestroy();
}

// Null entries are left out, so the copy can be shorter than the original and indexes need not
// match.
void TServInfoMgr::copyFrom(const TServInfoMgr& other) {
    for (const TServerInfo* wrapper : other.m_list)
        if (wrapper) m_list.append(new TServerInfo(*wrapper));
}

// Removal shifts the later entries down, which is harmless because the search ends at once. A
// wrapper equal to keep leaves the list but stays alive, so that storeServerInfo can append it
// again.
void TServInfoMgr::dropFirstWithId(uint32_t serverId, const TServerInfo* keep) {
    for (size_t i = 0; i < m_list.entries(); ++i) {
        TServerInfo* w = m_list[i];
        if (w && w->getRepServerInfo() && w->getServerId() == serverId) {
            m_list.removeAt(i);
            if (w != keep) delete w;
            return;
        }
    }
}

// Replaces the whole list, so wrapper pointers obtained before a successful call are dead
// afterwards. A wrapper that cannot be allocated costs only its own registration: the loop goes on
// and the result becomes 0.
int TServInfoMgr::fetchAllServers(uint16_t* status) {
    uint16_t scratch = 0;
    status = orScratch(status, scratch);
    *status = 0;
    if (!QVASSERT(m_repository != nullptr)) {
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    RWTPtrOrderedVector<TRepServerInfo> fetched(kSvinfmgrListCapacity);
    // Any status but 0 is a failed fetch: the wrappers held stay as they are.
    if (m_repository->FetchAllServers(fetched) != 0) {
        fetched.clearAndDestroy();
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    m_list.clearAndDestroy();
    int result = 1;
    for (TRepServerInfo* registration : fetched) {
        auto* wrapper = new (std::nothrow) TServerInfo;
        if (!wrapper) {
            delete registration;
            *status |= SRV_ST_ALLOC_FAILED;
            result = 0;
            continue;
        }
        uint16_t own = 0;
        if (!wrapper->Init(registration, &own)) {
            wrapper->addStatus(SRV_ST_ATTACH_FAILED);
            *status = static_cast<uint16_t>(*status | own | SRV_ST_ATTACH_FAILED);
            result = 0;
        }
        m_list.append(wrapper);
    }
    // By now each registration belongs to a wrapper or has been deleted, so the pointers are
    // forgotten, not destroyed.
    fetched.clear();
    return result;
}

uint16_t TServInfoMgr::validateAllServers() {
    uint16_t all = 0;
    for (TServerInfo* wrapper : m_list) {
        if (!QVASSERT(wrapper != nullptr)) continue;
        QVASSERT(wrapper->isResolutionAttempted());
        // A wrapper that already carries bits is not checked again, but its bits still count in
        // the result. The local word can be ignored because verifyUniqueness adds what it finds to
        // the wrapper as well.
        if (wrapper->isServerResolved()) {
            uint16_t bits = 0;
            verifyUniqueness(wrapper, &bits);
        }
        all = static_cast<uint16_t>(all | wrapper->getStatus());
    }
    return all;
}

// The name is tested first and the address only if the name raises no conflict, so one call adds
// at most one of the two bits. The first match in list order decides, and a match with the
// wrapper's own id is no conflict, so a wrapper already in the list can find itself. With "Alpha"
// listed under id 3, checking "ALPHA" with id 7 gives SRV_ST_DUPLICATE_NAME. A null wrapper or
// registration returns 0 without bits.
int TServInfoMgr::verifyUniqueness(TServerInfo* wrapper, uint16_t* status) {
    uint16_t scratch = 0;
    status = orScratch(status, scratch);
    *status = 0;
    if (!QVASSERT(wrapper != nullptr && wrapper->getRepServerInfo() != nullptr)) return 0;
    const uint32_t ownId = wrapper->getServerId();
    uint16_t bits = 0;
    uint32_t id = 0;
    if (getServerId(wrapper->getServerName(), id) && id != ownId) {
        bits = SRV_ST_DUPLICATE_NAME;
    } else {
        TServerInfo* same = nullptr;
        if (getOneServerInfo(wrapper, same) && same->getServerId() != ownId) bits = SRV_ST_DUPLICATE_ADDRESS;
    }
    if (bits == 0) return 1;
    *status = static_cast<uint16_t>(*status | bits);
    wrapper->addStatus(bits);
    return 0;
}

// On success the wrapper belongs to the manager; on failure the list is unchanged and a wrapper
// that was not in it remains the caller's.
int TServInfoMgr::storeServerInfo(TServerInfo* wrapper, uint16_t* status, bool update) {
    QVASSERT(status != nullptr);
    uint16_t scratch = 0;
    status = orScratch(status, scratch);
    *status = 0;
    if (!QVASSERT(wrapper != nullptr && wrapper->getRepServerInfo() != nullptr)) {
        *status |= SRV_ST_INVALID;
        return 0;
    }
    // Taken before the uniqueness check, which can add bits to the wrapper and so turn
    // isServerResolved to 0.
    const bool complete = !wrapper->getHostname().isEmpty() && !wrapper->getIPAddress().isEmpty() &&
                          wrapper->isServerResolved();
    QVASSERT(complete);
    QVASSERT(verifyUniqueness(wrapper, status));
    if (!complete) {
        *status |= SRV_ST_INVALID;
        return 0;
    }
    // A missing repository yields -1 and so takes the same path as a failed repository call.
    const int stored = !QVASSERT(m_repository != nullptr) ? -1
                       : update ? m_repository->UpdateRepServerInfo(wrapper->getRepServerInfo(), 1)
                                : m_repository->InsertRepServerInfo(wrapper->getRepServerInfo());
    if (stored != 0) {
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    // The old entry has to go before the append. In the other order, when the list held no entry
    // with this id, the search would find the new one and take it out again.
    if (update) dropFirstWithId(wrapper->getServerId(), wrapper);
    m_list.append(wrapper);
    return 1;
}

int TServInfoMgr::insertServerInfo(TServerInfo* wrapper, uint16_t* status) {
    return storeServerInfo(wrapper, status, false);
}

int TServInfoMgr::updateServerInfo(TServerInfo* wrapper, uint16_t* status) {
    return storeServerInfo(wrapper, status, true);
}

// The repository's record is deleted first. An id that was deleted there but has no wrapper in the
// list still returns 0, with SRV_ST_INVALID.
int TServInfoMgr::deleteServerInfo(uint32_t serverId, uint16_t* status) {
    QVASSERT(status != nullptr);
    uint16_t scratch = 0;
    status = orScratch(status, scratch);
    *status = 0;
    if (!QVASSERT(m_repository != nullptr)) {
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    TRepServerInfo key;
    key.changeReposit(m_repository);
    key.setServerId(serverId);
    if (m_repository->DeleteRepServerInfo(&key, 0) != 0) {
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    // The probe needs only the id, because TServerInfo's operator== compares nothing else.
    TServerInfo probe;
    uint16_t own = 0;
    if (!probe.Init(serverId, &own)) {
        *status |= static_cast<uint16_t>(own & SRV_ST_ALLOC_FAILED);
        return 0;
    }
    const size_t index = m_list.index(&probe);
    if (index == RW_NPOS) {
        *status |= SRV_ST_INVALID;
        return 0;
    }
    delete m_list.removeAt(index);
    return 1;
}

// Reads one registration afresh and puts it at the end of the list in place of the wrapper that
// had its id, so the entry's index can change.
int TServInfoMgr::fetchServerInfo(uint32_t serverId, uint16_t* status) {
    if (serverId == 0) return 0;
    QVASSERT(status != nullptr);
    uint16_t scratch = 0;
    status = orScratch(status, scratch);
    *status = 0;
    if (!QVASSERT(m_repository != nullptr)) {
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    TRepServerInfo* registration = nullptr;
    if (m_repository->FetchRepServerInfo(serverId, registration) != 0) {
        delete registration;
        *status |= SRV_ST_REPOSITORY_FAILED;
        return 0;
    }
    auto* wrapper = new (std::nothrow) TServerInfo;
    if (!wrapper) {
        delete registration;
        *status |= SRV_ST_ALLOC_FAILED;
        return 0;
    }
    uint16_t own = 0;
    if (registration == nullptr || !wrapper->Init(registration, &own)) {
        delete wrapper;
        delete registration;
        *status = static_cast<uint16_t>(*status | own | SRV_ST_ATTACH_FAILED);
        return 0;
    }
    // Dropping comes before appending: with no older wrapper for this id, a later search would
    // find the new one and destroy it. The registration can still be read here because the wrapper
    // now owns it.
    dropFirstWithId(registration->getServerId(), nullptr);
    m_list.append(wrapper);
    return 1;
}

// Entries without a registration are passed over, since reading their name would raise a report.
// If several names match, the first in the list wins.
int TServInfoMgr::getServerId(const QvUString& name, uint32_t& id) const {
    for (const TServerInfo* w : m_list) {
        if (w && w->getRepServerInfo() && w->getServerName().equalsIgnoreCase(name)) {
            id = w->getServerId();
            return 1;
        }
    }
    id = 0;
    return 0;
}

int TServInfoMgr::getOneServerInfo(const QvUString& name, TServerInfo*& wrapper) const {
    for (TServerInfo* w : m_list) {
        if (w && w->getRepServerInfo() && w->getServerName() == name) {
            wrapper = w;
            return 1;
        }
    }
    wrapper = nullptr;
    return 0;
}

int TServInfoMgr::getOneServerInfo(uint32_t serverId, TServerInfo*& wrapper) const {
    for (TServerInfo* w : m_list) {
        if (w && w->getRepServerInfo() && w->getServerId() == serverId) {
            wrapper = w;
            return 1;
        }
    }
    wrapper = nullptr;
    return 0;
}

// The wrapper passed in may itself be in the list and be returned as the match; verifyUniqueness
// therefore compares ids afterwards.
int TServInfoMgr::getOneServerInfo(const TServerInfo* resolved, TServerInfo*& wrapper) const {
    wrapper = nullptr;
    if (!QVASSERT(resolved != nullptr && resolved->isServerResolved())) return 0;
    return getOneServerInfo(*resolved->getTransport(), wrapper);
}

int TServInfoMgr::getOneServerInfo(SocketTransport transport, TServerInfo*& wrapper) const {
    for (TServerInfo* w : m_list) {
        if (!w) continue;
        // Wrappers on which resolution was never tried are reported, because a shared address
        // could go unnoticed there; they are then skipped like those that failed.
        QVASSERT(w->isResolutionAttempted());
        if (w->isServerResolved() && w->getTransport()->isResolvedEqual(transport)) {
            wrapper = w;
            return 1;
        }
    }
    wrapper = nullptr;
    return 0;
}
