#pragma once
// The registered servers as a maintenance program works on them: one wrapper per registration
// that turns its host information into a host name and an IPv4 address, resolves it to a socket
// address and collects what went wrong in a status word; and the list of wrappers of one
// repository, kept unique by name and by resolved address.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/netresolve.h"

class TRepServerInfo;
class TRepositoryBase;

// Bits of a wrapper's status and of every status word an operation fills.
enum : uint16_t {
    SRV_ST_ALLOC_FAILED = 0x0001,       // a wrapper, registration or transport could not be made
    SRV_ST_ATTACH_FAILED = 0x0002,      // a new wrapper could not take a fetched registration
    SRV_ST_REPOSITORY_FAILED = 0x0004,  // the repository's fetch, insert, update or delete failed
    SRV_ST_DUPLICATE_NAME = 0x0008,     // another wrapper has the name (ignoring case) and another id
    SRV_ST_DUPLICATE_ADDRESS = 0x0010,  // another resolved wrapper has the socket and another id
    SRV_ST_RESOLVE_FAILED = 0x0020,     // name or address resolution failed
    SRV_ST_INVALID = 0x0080,            // bad protocol, unresolved registration stored, or no such id
};

class TServerInfo {
  public:
    TServerInfo();
    // A copy holds copies of the registration and the transport.
    TServerInfo(const TServerInfo& other);
    TServerInfo& operator=(const TServerInfo& other);
    virtual ~TServerInfo();

    // Each Init starts the status afresh (and *status, when given).
    // A new registration with these fields: 1, or 0 with SRV_ST_ALLOC_FAILED.
    int Init(const QvUString& name, int32_t protocol, const QvUString& hostInfo, uint32_t timeout,
             uint16_t portNo, uint32_t serverId, uint16_t* status, uint32_t codePageId);
    // Takes ownership of registration; the transport is dropped. 1.
    int Init(TRepServerInfo* registration, uint16_t* status);
    // A new registration carrying only the id; the transport stays. 1, or 0 with
    // SRV_ST_ALLOC_FAILED.
    int Init(uint32_t serverId, uint16_t* status);

    // Reads of the registration; without one they are reported and give 0 or an empty text.
    uint32_t getServerId() const;
    QvUString getServerName() const;
    int32_t getProtocol() const;
    QvUString getHostInfo() const;
    uint32_t getTimeout() const;
    uint16_t getPortNo() const;
    QvUString getHostname() const;
    QvUString getIPAddress() const;
    // The registration, still the wrapper's; null when none.
    TRepServerInfo* getRepServerInfo() const { return m_registration; }
    // The transport, still the wrapper's; null until resolved.
    const SocketTransport* getTransport() const { return m_transport; }

    int setServerId(uint32_t id);
    int setTCPIPVariables(const QvUString& hostName, const QvUString& ipAddress);

    uint16_t getStatus() const { return m_status; }
    void addStatus(uint16_t bits) { m_status = static_cast<uint16_t>(m_status | bits); }
    int isValid() const { return m_status == 0 ? 1 : 0; }
    int isResolutionAttempted() const { return !isValid() || m_transport != nullptr ? 1 : 0; }
    int isServerResolved() const { return isValid() && m_transport != nullptr ? 1 : 0; }

    // The registration's lock and unlock; -1 without a registration.
    [[nodiscard]] int lock();
    [[nodiscard]] int unlock();

    // Both hold registrations with the same server id.
    bool operator==(const TServerInfo& other) const;

    static int isValidIPAddress(const QvUString& text);

    // Host name and IP address from the host information (TCP/IP only): 1, or 0 with bits.
    int GenerateNetworkRepositoryValues(uint16_t* status);
    // The socket address from the IP address and port (or the IPX/SPX address): 1, or 0 with
    // bits and no transport.
    int ResolveServer(uint16_t* status);
    // Whether this resolved wrapper and other address the same socket.
    int isResolvedEqual(const TServerInfo& other) const;

  private:
    void fail(uint16_t* status, uint16_t bits);
    void destroyTransport();

    TRepServerInfo* m_registration = nullptr;  // owned
    SocketTransport* m_transport = nullptr;    // owned
    uint16_t m_status = 0;
};

// The manager owns its wrappers. A wrapper that an update, delete or fetch takes out of the list
// is destroyed (unless it is the wrapper being stored), so a pointer found earlier for that id
// must not be used afterwards.
class TServInfoMgr {
  public:
    // repository: not owned.
    explicit TServInfoMgr(TRepositoryBase* repository);
    // A copy holds copies of the wrappers.
    TServInfoMgr(const TServInfoMgr& other);
    TServInfoMgr& operator=(const TServInfoMgr& other);
    virtual ~TServInfoMgr();

    TRepositoryBase* getRepHandle() const { return m_repository; }
    void setRepHandle(TRepositoryBase* repository) { m_repository = repository; }
    bool operator==(const TServInfoMgr& other) const { return m_repository == other.m_repository; }

    // ---- the list; inserted wrappers become the manager's ----
    size_t length() const { return m_list.length(); }
    size_t entries() const { return m_list.entries(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    void insert(TServerInfo* wrapper) { m_list.append(wrapper); }
    void insertAt(size_t index, TServerInfo* wrapper) { m_list.insertAt(index, wrapper); }
    TServerInfo* at(size_t index) const { return m_list.at(index); }
    TServerInfo*& at(size_t index) { return m_list.at(index); }
    TServerInfo* operator[](size_t index) const { return m_list[index]; }
    TServerInfo*& operator[](size_t index) { return m_list[index]; }
    // Forgets the wrappers without destroying them.
    void clear() { m_list.clear(); }
    void clearAndDestroy() { m_list.clearAndDestroy(); }
    void freeAllServerInfo() { m_list.clearAndDestroy(); }

    // ---- repository operations: 1 on success, 0 with bits in *status ----
    [[nodiscard]] int fetchAllServers(uint16_t* status);
    // The OR of every wrapper's status after checking the resolved ones for uniqueness.
    uint16_t validateAllServers();
    [[nodiscard]] int insertServerInfo(TServerInfo* wrapper, uint16_t* status);
    [[nodiscard]] int updateServerInfo(TServerInfo* wrapper, uint16_t* status);
    [[nodiscard]] int deleteServerInfo(uint32_t serverId, uint16_t* status);
    // Id 0 gives 0 and leaves *status alone.
    [[nodiscard]] int fetchServerInfo(uint32_t serverId, uint16_t* status);
    int verifyUniqueness(TServerInfo* wrapper, uint16_t* status);

    // ---- look-ups: 1 and the wrapper (or id), else 0 and null (or 0) ----
    int getServerId(const QvUString& name, uint32_t& id) const;                // ignoring case
    int getOneServerInfo(const QvUString& name, TServerInfo*& wrapper) const;  // exact
    int getOneServerInfo(uint32_t serverId, TServerInfo*& wrapper) const;
    int getOneServerInfo(const TServerInfo* resolved, TServerInfo*& wrapper) const;  // same socket
    int getOneServerInfo(SocketTransport transport, TServerInfo*& wrapper) const;    // same socket

  private:
    // Insert and update share every check; they differ in the host call and the list step.
    [[nodiscard]] int storeServerInfo(TServerInfo* wrapper, uint16_t* status, bool update);
    // Takes the first wrapper with the id out of the list and destroys it unless it is keep.
    void dropFirstWithId(uint32_t serverId, const TServerInfo* keep);
    void copyFrom(const TServInfoMgr& other);

    TRepositoryBase* m_repository = nullptr;  // not owned
    RWTPtrOrderedVector<TServerInfo> m_list;  // owned, with its wrappers
};
