#pragma once
// Server registrations and server networks. A registration is the repository's record of one
// server process: its name, how to reach it, what its host information resolved to, its code page
// and the values of its server variables. Servers and web-services hubs share everything and
// differ only in their object type. A network ("server grid") is a named, ordered group of
// registrations. The host stores both; these objects fix their rules, ids, SQL texts and archive
// form.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;

class TRepServerLocaleVar;
class TRepCacheId;
class TRepAgentCache;
class TRepositCacheManager;

enum eSrvClassId : unsigned short {
    CLASSID_TRepServerNetwork = 143,
    CLASSID_TRepServerEntry = 144,
    CLASSID_TRepServerInfo = 254,
    CLASSID_TRepServerObject = 328,
    CLASSID_TRepWSHubInfo = 329,
};

// Object types of the registrations and networks.
enum : uint32_t {
    REP_OBJTYPE_SERVER = 41,
    REP_OBJTYPE_REPOSITORY = 43,
    REP_OBJTYPE_SERVER_GRID = 98,
    REP_OBJTYPE_WS_HUB = 102,
};

// Protocols a registration may name.
enum : int32_t { REP_PROTOCOL_TCPIP = 0, REP_PROTOCOL_IPXSPX = 1256 };

class TRepServerObject : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TRepServerObject)

  public:
    TRepServerObject();
    // A copy holds copies of the variables and no cache key (a key has one owner); an assigned
    // registration takes the other's fields and copies of its variables and keeps its own key.
    TRepServerObject(const TRepServerObject& other);
    TRepServerObject& operator=(const TRepServerObject& other);
    ~TRepServerObject() override;

    static uint32_t sGetClassVersion() { return 1; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- repository object ----
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectId() const override { return m_serverId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_serverName; }
    uint32_t getSubjectId(int) const override { return 0; }
    uint32_t getVersionId(int) const override { return 0; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    int isReusable() const override { return 1; }
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the registration fields of source; the variable list, the cache key and the SDK
    // wrapper stay this object's (copyObject and replaceObject rebuild the variables).
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // The id of the registration of that name and of this object type; 0 when there is none.
    virtual uint32_t getServerId(const QvUString& name, TCacheManager* cacheManager);

    // ---- attribute side: registrations carry no attribute tree ----
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* text1, uint32_t level, const QvUChar* text2) override;
    [[nodiscard]] int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                                      TRepObjectAttr* other) override;
    void setAttributes() override;
    QvUString getPartitionName(uint32_t partitionId) override;
    QvUString getObjectName() override { return m_serverName; }
    TRepositObject* getRepositObject() override { return this; }

    // ---- set-up ----
    // Sets these fields and empties host name and IP address; returns 1.
    int Init(const QvUString& name, int32_t protocol, const QvUString& hostInfo, uint32_t timeout,
             uint16_t portNo, uint32_t serverId, uint32_t codePageId);
    // TCP/IP registrations only: 1, or 0 (reported) with nothing changed for another protocol.
    int setTCPIPVariables(const QvUString& hostName, const QvUString& ipAddress);
    void clearForFetch();
    // Appends one variable per definition the repository holds for this object type; 0.
    [[nodiscard]] int setupLocaleVariables();
    // The value of the first variable with that id into value (untouched when none); 0.
    int getVariableValue(uint32_t varId, QvUString& value) const;
    // The first variable named so, ignoring case: its id, and its value into value. None: 0, and
    // value receives the name. A null name gives 0 and changes nothing.
    uint32_t getLocaleVariableValue(const QvUChar* name, QvUString& value) const;

    // ---- errors ----
    void clearError() { m_errorText.clear(); }
    void enableErrorDisplay(int display) { m_errorDisplay = display; }
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void displayError() const;
    const QvUString& getError() const { return m_errorText; }

    // ---- names ----
    int checkServerName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    int canChangeServerName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    int checkReservedWord(const QvUString& name);
    int checkDuplicateServerName(const QvUString& name, TCacheManager* cacheManager);

    // ---- storage with message numbers (success, failure) ----
    [[nodiscard]] int insertRep(zostream* log, int okMessage, int failMessage);
    [[nodiscard]] int updateRep(zostream* log, int okMessage, int failMessage);
    [[nodiscard]] int deleteRep(zostream* log, int okMessage, int failMessage);
    using TRepositObject::deleteRep;
    using TRepositObject::insertRep;
    using TRepositObject::updateRep;

    // ---- fields ----
    uint32_t getServerId() const { return m_serverId; }
    void setServerId(uint32_t id) { m_serverId = id; }
    const QvUString& getServerName() const { return m_serverName; }
    // Used where a name is made unique; checking it is the caller's business.
    void setServerName(const QvUString& name) { m_serverName = name; }
    int32_t getProtocol() const { return m_protocol; }
    const QvUString& getHostInfo() const { return m_hostInfo; }
    uint32_t getTimeout() const { return m_timeout; }
    uint16_t getPortNo() const { return m_portNo; }
    const QvUString& getHostname() const { return m_hostName; }
    const QvUString& getIPAddress() const { return m_ipAddress; }
    uint32_t getCodePageId() const { return m_codePageId; }
    uint32_t getServerType() const { return m_objectType; }
    // The registration's own variables; never null while it lives.
    RWTPtrOrderedVector<TRepServerLocaleVar>* getServerVariables() const { return m_variables; }

    // Equal server ids.
    bool operator==(const TRepServerObject& other) const { return m_serverId == other.m_serverId; }
    using TRepositObject::operator==;

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;
    // The kinds' bitwiseCopy: source must be of kind.
    void bitwiseCopyOfKind(const TRepositObject* source, const TRuntimeClass* kind);

    QvUString m_errorText;
    int32_t m_errorDisplay = 1;
    uint32_t m_objectType = 0;
    uint32_t m_serverId = 0;
    QvUString m_serverName;
    int32_t m_protocol = 0;
    QvUString m_hostInfo;
    uint32_t m_timeout = 0;
    uint16_t m_portNo = 0;
    QvUString m_hostName;
    QvUString m_ipAddress;
    uint32_t m_codePageId = 0;
    RWTPtrOrderedVector<TRepServerLocaleVar>* m_variables = nullptr;  // owned, with its entries
    TRepCacheId* m_cacheId = nullptr;                                 // owned
    int32_t m_raCached = 0;

  private:
    void copyFields(const TRepServerObject& other);
    void copyVariablesFrom(const TRepServerObject& other);
    [[nodiscard]] int storeResult(zostream* log, int status, int okMessage, int failMessage) const;
    static const QvField<TRepServerObject> s_fields[];
};

class TRepServerInfo : public TRepServerObject {
    QV_DECLARE_SERIAL(TRepServerInfo)

  public:
    TRepServerInfo();
    TRepServerInfo(const TRepServerInfo&) = default;
    TRepServerInfo& operator=(const TRepServerInfo&) = default;
    ~TRepServerInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    QvUString getObjectTypeName() const override;
    void bitwiseCopy(const TRepositObject* source) override;
};

class TRepWSHubInfo : public TRepServerObject {
    QV_DECLARE_SERIAL(TRepWSHubInfo)

  public:
    TRepWSHubInfo();
    TRepWSHubInfo(const TRepWSHubInfo&) = default;
    TRepWSHubInfo& operator=(const TRepWSHubInfo&) = default;
    ~TRepWSHubInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    QvUString getObjectTypeName() const override;
    void bitwiseCopy(const TRepositObject* source) override;
};

class TRepServerNetwork;

// One member of a network: a registration named by its id, with two option bits.
class TRepServerEntry : public TObject {
    QV_DECLARE_SERIAL(TRepServerEntry)

  public:
    explicit TRepServerEntry(uint32_t bitOptions = 3);
    // server: owned by the entry from here on (may be null). parent: not owned.
    TRepServerEntry(uint32_t serverId, TRepServerInfo* server, TRepServerNetwork* parent,
                    uint32_t bitOptions);
    // An entry owns its registration and belongs to one network.
    TRepServerEntry(const TRepServerEntry&) = delete;
    TRepServerEntry& operator=(const TRepServerEntry&) = delete;
    ~TRepServerEntry() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getServerId() const { return m_serverId; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    // Values above 3 are reported and still stored.
    void setBitOptions(uint32_t options);
    bool operator==(const TRepServerEntry& other) const { return m_serverId == other.m_serverId; }

    // With a cache manager: its registration for the id (the entry must carry none). Without:
    // the carried registration. Not owned by the caller.
    TRepServerInfo* getServerInfo(TRepositCacheManager* cacheManager);
    TRepServerNetwork* getParentServerNetwork() const;
    void setParentServerNetwork(TRepServerNetwork* parent) { m_parent = parent; }
    // A new entry (owned by the caller) with the same id and options, a copy of the carried
    // registration and no parent; null when it cannot be made.
    TRepServerEntry* createDeepCopy() const;

  private:
    uint32_t m_serverId = 0;
    uint32_t m_bitOptions = 3;
    TRepServerInfo* m_server = nullptr;     // owned
    TRepServerNetwork* m_parent = nullptr;  // not owned
    static const QvField<TRepServerEntry> s_fields[];
};

class TRepServerNetwork : public TRepositObject {
    QV_DECLARE_SERIAL(TRepServerNetwork)

  public:
    explicit TRepServerNetwork(uint32_t networkId = 0);
    // A copy takes the fields and holds copies of the entries, each pointing back to the copy;
    // an assigned network does the same with its own entries.
    TRepServerNetwork(const TRepServerNetwork& other);
    TRepServerNetwork& operator=(const TRepServerNetwork& other);
    ~TRepServerNetwork() override;

    static uint32_t sGetClassVersion() { return 1; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_SERVER_GRID; }
    uint32_t getObjectId() const override { return m_networkId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    int isReusable() const override { return 1; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes id, name and description; the entries and the SDK wrapper stay this network's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    uint32_t getServerNetworkId() const { return m_networkId; }
    void setServerNetworkId(uint32_t id) { m_networkId = id; }
    const QvUString& getServerNetworkName() const { return m_name; }
    void setServerNetworkName(const QvUString& name) { m_name = name; }
    const QvUString& getServerNetworkDescription() const { return m_description; }
    void setServerNetworkDescription(const QvUString& description) { m_description = description; }
    const RWTPtrOrderedVector<TRepServerEntry>* getServerEntries() const { return m_entries; }

    // Takes ownership of entry and makes this network its parent; 0.
    [[nodiscard]] int insertServerEntry(TRepServerEntry* entry);
    // 0 destroys all entries; else the first entry with the id is destroyed. 0, or -1 when no
    // entry has the id.
    [[nodiscard]] int deleteServerEntry(uint32_t serverId);
    // 1 when the name may be used, else 0 with the reason in error.
    int checkServerNetworkName(const QvUString& name, int checkDuplicates, QvUString& error);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    void copyFields(const TRepServerNetwork& other);
    void destroyEntries();
    // Appends copies of other's entries, each pointing back to this network.
    void copyEntriesFrom(const TRepServerNetwork& other);
    [[nodiscard]] int storeResult(zostream* log, int status, int okMessage, int failMessage) const;

    uint32_t m_networkId = 0;
    QvUString m_name;
    QvUString m_description;
    RWTPtrOrderedVector<TRepServerEntry>* m_entries = nullptr;  // owned, with its entries
    static const QvField<TRepServerNetwork> s_fields[];
};
