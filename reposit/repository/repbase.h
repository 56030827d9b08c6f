#pragma once
// The abstract repository. Every subsystem reaches a repository only through this interface; the
// host supplies the concrete class and registers its creation function. Operations declared
// "= 0" are the host's. The few with bodies in the library either do real work or report a
// failed assertion and fail, so a host that lacks an operation sees an ordinary failure.
//
// Some bodies belong with the subsystem that owns the objects they serve (the fetch helpers,
// locks, child repositories, server registrations, object-type look-ups, the mapping fetches).
// repbase.cpp holds weak stand-ins for those that report and fail; the owning subsystem defines
// the member in its own source file and the linker takes that definition instead.

#include <atomic>
#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/reppasswd.h"

class QvLocale;
class zostream;
class NRTS;
class RepMessageContext;
class RErrorMsg;
class RMultiFetchReq;
class RMultiFetchReply;
class RMultiFindIdReq;
class RMultiNextSeq;
class RMultiVersioningReply;
class RPreSaveChkElem;
class RPreSaveChkReplyElem;
class RLockOptions;
class TRepositoryInfo;
struct cnx_t;
class RClientCompareObject;
class TRepositObject;
class IRepository;
class TRepUser;
class TRepMMDMetaExt;
class TDeployTableAccess;
class TRepGroup;
class TRepFolder;
class TRepObjectType;
class TRepObjectAttr;
class TAttrValue;
class TRepAttrCategory;
class TRepCnxSubtype;
class TRepSessionExtension;
class TRepDbtyp2Extension;
class TRepTmpl2Extension;
class TRepWidgetType2Extension;
class TExtensionType;
class TObjVerLookup;
class TRepPlugin;
class TRepLibrary;
class TRepDBType;
class TRepMMDMxtnDomain;
class TRepTemplate;
class TRepServerObject;
class TRepServerInfo;
class TRepWSHubInfo;
class TRepServerNetwork;
class TRepServerLocaleVar;
class TRepVersionProps;
class TRepMiniVersionProps;
class TRepShortCut;
class TRepDBD;
class TRepSource;
class TRepInitProp;
class TRepInitProps;
class TRepTarget;
class TRepTable;
class TRepWidget;
class TMappletWidget;
class TLoaderMapping;
class TMapFetchInfo;
class TRepTask;
class TRepScheduler;
class TRepConnection;
class TSessionConfig;
class TSessionTask;
class TSessionInfo;
class TSessionInstance;
class TSessionInstanceInfo;
class TWorkflow;
class TCacheWorkletHierarchy;
class TRepDimension;
class TRepCube;
class TRepLabel;
class TRepLabelRef;
class TRepApplyStatus;
class TRepQuery;
class TQryParam;
class TDependency;
class TDependencyInfo;
class TDependencyMessage;
class TDependencyBuilder;
class TDepConfig;
class TDepGraph;
class TRepBCF;
class TRepBusComponent;
class TRepSAPStructure;
class TRepSAPFunction;
class TRepSAPFunctionInstance;
class TRepSAPFuncName;
class TRepSAPInfo;
class TPermField;
class TGenericObject;
class TPriKeys;
class TApplyConflicts;
class TCompareManager;
class ICompareFetcher;
class TXMLNode;
class TXMLExportContext;
class TRepTaskLog;
class TRepSessTaskLog;
class TRepSessWidgInstLog;
class TRepWorkletLog;
class TRepWorkflowLog;
class sequenceIdInfo_t;

// A value of the shortcut mode of a fetch: 1 find out whether the id names a shortcut, 2 fetch
// through a shortcut, 3 fetch the object directly. Passed through unchanged.
using eQVShortCutMode = int;

class TRepositoryBase;

// The host's creation function; the library forwards the six arguments without reading them.
using TRepositoryCreationFunc = TRepositoryBase* (*)(const QvUString&, const QvUString&, uint32_t,
                                                     const QvUString&, const QvUString&, uint32_t);

// Never serialised and has no class record: it inherits TObject's operations unchanged.
class TRepositoryBase : public TObject {
    // Registry records copy the connection values straight from the repository.
    friend class TRepositoryInfo;

  public:
    ~TRepositoryBase() override;

    // A repository owns its user, lists and (usually) its linked repositories; sharing them between
    // copies is how double deletes happen, so repository objects are not copied.
    TRepositoryBase(const TRepositoryBase&) = delete;
    TRepositoryBase& operator=(const TRepositoryBase&) = delete;

    // ---- host hooks: the host registers its creation function before any client asks ----
    static void registerRepCreateFunc(TRepositoryCreationFunc creationFunc);
    // A new repository from the registered function (null when none), owned by the caller; the six
    // arguments reach the host's function unchanged and mean what the host says.
    static TRepositoryBase* createRepository(const QvUString& arg1, const QvUString& arg2, uint32_t arg3,
                                             const QvUString& arg4, const QvUString& arg5, uint32_t arg6);
    static int getRepVersion() { return 162; }
    static int getRepDataVersion() { return 73; }

    // ---- error state (process-wide class word and per-repository details) ----
    [[nodiscard]] static int getLastError();
    static int resetLastError();
    // Adds errorClass to the process-wide class word and sets this repository's application error number
    // from it; returns the previous word.
    int setLastError(int errorClass);
    static unsigned DBErrorToAppError(int errorClass);
    void setAppErrNo(unsigned appErrNo) { m_appErrNo = appErrNo; }
    unsigned getAppErrNo() const { return m_appErrNo; }
    void setMsgCode(unsigned msgCode) { m_msgCode = msgCode; }
    unsigned getMsgCode() const { return m_msgCode; }
    void setAppErrorStr(const QvUChar* text);
    void setCaptionStr(const QvUChar* text);
    QvUString getAppErrorStr() const { return m_appErrorStr; }
    QvUString getCaptionStr() const { return m_captionStr; }
    void setAppErrorCodeStr(unsigned appErrNo, unsigned msgCode, const QvUChar* text, const QvUChar* caption);
    void resetErrorState();
    QvUString getError() const { return m_errorText; }
    // The text of the last failure the library found on its own (no server reply behind it).
    void setError(const QvUString& text) { m_errorText = text; }
    // The server's error message stays the caller's.
    void handleError(const RErrorMsg* errorMsg);
    void handleError(unsigned appErrNo, unsigned secondCode, unsigned msgCode, const QvUChar* text,
                     const QvUChar* caption);

    // ---- plain accessors; a pointer handed out stays the repository's unless noted ----
    void setRepName(const QvUString& name) { m_repositoryName = name; }
    const QvUString& getRepName() const { return m_repositoryName; }
    // The second connection string and the concrete class's further word: with the name and the
    // id they tell whether two handles stand at the same location.
    const QvUString& getConnectInfo2() const { return m_connectInfo2; }
    // The identity texts the host fills when it connects; equal texts mean the same repository
    // (the name, these four and the number; the host text ignoring case).
    void setIdentityTexts(const QvUString& connectInfo2, const QvUString& serverHost, uint16_t serverPort,
                          const QvUString& connectInfo4, const QvUString& connectInfo6) {
        m_connectInfo2 = connectInfo2;
        m_serverHost = serverHost;
        m_serverPort = serverPort;
        m_connectInfo4 = connectInfo4;
        m_connectInfo6 = connectInfo6;
    }
    const QvUString& getServerHost() const { return m_serverHost; }
    uint16_t getServerPort() const { return m_serverPort; }
    const QvUString& getConnectInfo4() const { return m_connectInfo4; }
    const QvUString& getConnectInfo6() const { return m_connectInfo6; }
    int getReservedWord29() const { return m_reservedWord29; }
    void setIsServer(int runsInServer) { m_isServer = runsInServer; }
    int isServer() const { return m_isServer; }
    unsigned GetSessionOverrideFlag() const { return m_sessionOverrideFlag; }
    void setVersioningEnabled(int enabled) { m_versioningEnabled = enabled; }
    int isVersioningEnabled() const { return m_versioningEnabled; }
    void setCheckinCommentsRequired(int required) { m_checkinCommentsRequired = required; }
    int isCheckinCommentsRequired() const { return m_checkinCommentsRequired; }
    void setEnhancedSecurity(int enhanced) { m_enhancedSecurity = enhanced; }
    int getEnhancedSecurity() const { return m_enhancedSecurity; }
    // The client's own data and the cache manager serving this repository: never owned, never freed.
    void setClientPrivateStorage(void* storage) { m_clientPrivateStorage = storage; }
    void* getClientPrivateStorage() const { return m_clientPrivateStorage; }
    void setCacheManager(void* cacheManager) { m_cacheManager = cacheManager; }
    void* getCacheManager() const { return m_cacheManager; }
    // Takes ownership of table and hands back the previous one, which the caller then owns.
    TObjVerLookup* setLookupTable(TObjVerLookup* table);
    unsigned getPeerClassVersion(unsigned index) const;
    int invalidateSessions(unsigned /*id*/) { return 0; }
    RepMessageContext* getMessageContext() const { return m_messageContext; }
    TRepUser* getUser() const { return m_user; }
    // The current folder's access values, as a folder cache set them.
    unsigned getProjGroupId() const { return m_projGroupId; }
    unsigned getProjOwnerId() const { return m_projOwnerId; }
    unsigned getProjPermissions() const { return m_projPermissions; }
    unsigned getProjExtraPermissions() const { return m_projExtraPermissions; }
    TRepositoryBase* getGlobalRepository() const { return m_globalRepository; }
    RWTPtrOrderedVector<TRepositoryBase>* getChildRepositories() const { return m_childRepositories; }
    int getRepositoryType() const { return m_repositoryType; }
    int getDatabaseType() const { return m_databaseType; }
    int getCodePage() const { return m_codePage; }
    void setCodePage(int codePage) { m_codePage = codePage; }
    NRTS* getDbTypeRegistry() const { return m_dbTypeRegistry; }
    void setDbTypeRegistry(NRTS* registry) { m_dbTypeRegistry = registry; }
    // The interface wrapper made on first request; owned by the repository, and cleared by the
    // wrapper itself when it goes.
    TObject* getIObjectWrapper() const { return m_iObject; }
    void setIObjectWrapper(TObject* wrapper) { m_iObject = wrapper; }
    // The repository's programming interface, through the wrapper (made on first use from the
    // class registered under the wrapper's class id). Null when that class offers no interface.
    IRepository* getIObject();

    // ---- extension subtype lists, read from the plug-in metadata on first use ----
    // Appends new entries that the caller deletes.
    [[nodiscard]] int listExtensionSubTypes(unsigned objectType,
                                            RWTPtrOrderedVector<TExtensionType>& subtypes);
    // Hands out the repository's own list (not a copy), filling it first when empty.
    [[nodiscard]] int getWidgetType2Extns(const RWTPtrOrderedVector<TRepWidgetType2Extension>*& extensions);
    // The session extension definition with that key, or null; owned by the repository.
    TRepSessionExtension* getExtensionObject(unsigned objectType, unsigned objectSubtype);
    // The connection subtype with that key, or null; owned by the repository. An empty list is
    // filled from the host on each call until the fill brings entries.
    TRepCnxSubtype* getConnectionObject(unsigned connectionType, unsigned subtype);

    // ---- virtual operations, in slot order ----
    // Unless an operation's own comment says otherwise:
    //  - int results are 0 on success and non-zero (mostly -1) on failure, with the reason left in
    //    the error state above; the exists, is and has operations answer 1 or 0.
    //  - An object passed in by pointer (to store, update, delete, lock or fill) stays the
    //    caller's; the operation neither keeps nor frees it.
    //  - An out pointer (T*&, T**) receives a new object that the caller owns and deletes.
    //  - A list passed by reference receives new entries that the caller owns and deletes.
    //  - hostOption words mean nothing to the library: it passes the constants listed in the host
    //    guide, and a host may give them a meaning of its own. The spare outputs (spareNumber,
    //    spareText) may be filled or left alone; the library's callers ignore them.
    //  - Operations declared "= 0" are the host's. Of the others, some do real work on top of the
    //    host's operations (docs/host-guide.md names them); the rest report a failed assertion and
    //    fail until a host overrides them.

    // Connection, messages to the user and operation bracketing.
    // Has a body, which stores both values and then reports a failed assertion and fails: a host
    // keeps the values (calling the base body first if it likes) and answers 0 itself.
    [[nodiscard]] virtual int initDatabase(int dbType, int databaseParam) = 0;
    [[nodiscard]] virtual int Disconnect();
    [[nodiscard]] virtual int Connect(const QvUString& repositoryName, zostream* log, int connectOption2,
                                      int connectOption3, int connectOption4, int connectOption5,
                                      int connectOption6, int connectOption7) = 0;
    // Shows catalogue message messageNumber with the texts that follow; the answer is not used.
    virtual int postFormattedMessage(int kind, int messageFlags, unsigned messageNumber, ...) = 0;
    virtual int reportMessage(int kind, int messageFlags, unsigned messageNumber, ...) = 0;
    virtual int showMessage(unsigned messageNumber, const QvUChar* text, const QvUChar* caption) = 0;
    virtual void errorMessage(const QvUChar* text);
    virtual void statusMessage(const QvUChar* text);
    virtual void StartRepOp(const QvUChar* text);
    virtual void StartRepOp();
    virtual void EndRepOp();
    // The current folder, in which by-name searches run.
    virtual void setProjId(unsigned id) { m_projId = id; }
    // A folder cache that connects makes its fetched folder, with the folder's rights, the current
    // one.
    void makeFolderCurrent(unsigned folderId, const TRepFolder& folder);
    virtual unsigned getProjId() const { return m_projId; }
    // Whether the current folder is shared, as its connect found it.
    int isProjShared() const { return m_projShared; }
    virtual int isConnected() { return 0; }
    // Connects this repository object to the named repository (the log may be null; the six
    // further words are passed on as given): 0 when connected. The host's.
    [[nodiscard]] virtual int connectRepository(const QvUString& repositoryName, zostream* log, int option2,
                                                int option3, int option4, int option5, int option6,
                                                int option7);
    // Fills the caller's folder record with the folder of that id: 0 when filled. The host's.
    [[nodiscard]] virtual int getProjInfo(unsigned folderId, TRepFolder* folder);
    // Appends a new record for every folder of the repository (the caller deletes them) and
    // answers how many it listed; 0 when there are none or the listing failed. The host's.
    [[nodiscard]] virtual int listFolders(RWTPtrOrderedVector<TRepFolder>& folders, int hostOption);
    // The id of the folder of that name: 0 with the id (0 when none has it). The host's.
    [[nodiscard]] virtual int findFolderIdByName(const QvUChar* name, unsigned& id);
    // Fills the caller's folder record with the folder of that id: 0 when filled. The host's.
    [[nodiscard]] virtual int fetchFolderById(unsigned folderId, TRepFolder* folder);
    [[nodiscard]] virtual int reconnect();
    [[nodiscard]] virtual int stopServer();
    [[nodiscard]] virtual int checkUniqueRepServer();
    [[nodiscard]] virtual int unCheckUniqueRepServer();
    // Folders: fetchFolder fills the caller's record.
    [[nodiscard]] virtual int fetchFolder(unsigned folderId, TRepFolder* folder) = 0;
    [[nodiscard]] virtual int insertFolder(TRepFolder* folder) = 0;
    virtual unsigned getSourceDBDId(unsigned sourceId) = 0;
    virtual QvUString& GetProjName(QvUString& folderName) const;

    // Server registrations: the host stores them; the named forms for servers (type 41) and
    // web-services hubs (type 102) forward to these. Fetched records belong to the caller.
    [[nodiscard]] virtual int fetchAllServerObjects(unsigned objectType,
                                                    RWTPtrOrderedVector<TRepServerObject>& serverObjects) = 0;
    [[nodiscard]] virtual int fetchServerObjectByName(const QvUString& name, unsigned objectType,
                                                      TRepServerObject*& serverObject) = 0;
    [[nodiscard]] virtual int insertServerObject(TRepServerObject* object) = 0;
    [[nodiscard]] virtual int deleteServerObject(TRepServerObject* object, int hostOption) = 0;
    [[nodiscard]] virtual int fetchServerObject(unsigned id, unsigned objectType,
                                                TRepServerObject*& serverObject) = 0;
    [[nodiscard]] virtual int updateServerObject(TRepServerObject* object, int hostOption) = 0;
    [[nodiscard]] virtual int findServerObjectId(const QvUString& name, unsigned objectType,
                                                 unsigned& id) = 0;
    [[nodiscard]] virtual int FetchAllServers(RWTPtrOrderedVector<TRepServerInfo>& servers);
    [[nodiscard]] virtual int FetchServerByName(const QvUString& name, TRepServerInfo*& server);
    [[nodiscard]] virtual int InsertRepServerInfo(TRepServerInfo* server);
    [[nodiscard]] virtual int DeleteRepServerInfo(TRepServerInfo* server, int hostOption);
    [[nodiscard]] virtual int FetchRepServerInfo(unsigned id, TRepServerInfo*& server);
    [[nodiscard]] virtual int UpdateRepServerInfo(TRepServerInfo* server, int hostOption);
    [[nodiscard]] virtual int FetchAllWebServicesHubs(RWTPtrOrderedVector<TRepWSHubInfo>& hubs);
    [[nodiscard]] virtual int FetchWebServicesHubByName(const QvUString& name, TRepWSHubInfo*& hub);
    [[nodiscard]] virtual int InsertWebServicesHub(TRepWSHubInfo* hub);
    [[nodiscard]] virtual int DeleteWebServicesHub(TRepWSHubInfo* hub, int hostOption);
    [[nodiscard]] virtual int FetchWebServicesHub(unsigned id, TRepWSHubInfo*& hub);
    [[nodiscard]] virtual int UpdateWebServicesHub(TRepWSHubInfo* hub, int hostOption);
    [[nodiscard]] virtual int findServerNetworkId(const QvUString& name, unsigned& id) = 0;
    [[nodiscard]] virtual int insertServerNetwork(TRepServerNetwork* network) = 0;
    [[nodiscard]] virtual int deleteServerNetwork(TRepServerNetwork* network, int hostOption) = 0;
    [[nodiscard]] virtual int updateServerNetwork(TRepServerNetwork* network) = 0;
    // The server-variable definitions of one server type, appended to out (the repository's own
    // objects, not copies): 0, or -1 when the repository holds none.
    [[nodiscard]] int listServerObjectVariables(unsigned objectType,
                                                RWTPtrOrderedVector<TRepServerLocaleVar>& variables);
    [[nodiscard]] int listServerInfoVariables(RWTPtrOrderedVector<TRepServerLocaleVar>& variables);

    // Existence checks (non-zero when the object is stored) and the first listings; listed
    // entries belong to the caller.
    [[nodiscard]] virtual int mappingExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int sourceExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int targetExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int widgetExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int cubeExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int dimensionExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int mappletExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int taskExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int schedulerExists(unsigned id, unsigned version, unsigned refTime) = 0;
    [[nodiscard]] virtual int isSessionConfigInRepository(unsigned id, unsigned version,
                                                          unsigned refTime) = 0;
    [[nodiscard]] virtual int isFolderNew(unsigned folderId) = 0;
    [[nodiscard]] virtual int fetchDefaultMapping(unsigned folderId, TLoaderMapping*& mapping) = 0;
    [[nodiscard]] virtual int listServers(RWTPtrOrderedVector<TGenericObject>& servers) = 0;
    [[nodiscard]] virtual int listConnections(RWTPtrOrderedVector<TGenericObject>& connections,
                                              unsigned objectType, int hostOption) = 0;
    // The mapping entries of a folder, appended to mappings (the caller deletes them): id, object
    // type (20 for a shortcut), name, the flag word in number9 and the second number in number1;
    // 0 on success.
    [[nodiscard]] virtual int listFolderMappings(unsigned folderId,
                                                 RWTPtrOrderedVector<TGenericObject>& mappings,
                                                 int hostOption) = 0;
    [[nodiscard]] virtual int listExtensionSubTypesForDbType(int dbType, unsigned extensionType,
                                                             RWTPtrOrderedVector<TExtensionType>& subtypes);
    [[nodiscard]] virtual int listExtensionSubTypesForTemplate(unsigned templateId,
                                                               RWTPtrOrderedVector<TExtensionType>& subtypes);
    [[nodiscard]] virtual int listExtensionSubTypesForWidget(unsigned widgetType,
                                                             RWTPtrOrderedVector<TExtensionType>& subtypes);
    [[nodiscard]] virtual int listConnectionSubTypes(unsigned connectionType,
                                                     RWTPtrOrderedVector<TRepCnxSubtype>& subtypes);

    // Sources, targets and database definitions; a fetched definition belongs to the caller.
    [[nodiscard]] virtual int fetchTarget(unsigned id, unsigned version, unsigned refTime,
                                          TRepTarget*& target, eQVShortCutMode mode, unsigned lockType);
    [[nodiscard]] virtual int fetchDBD(unsigned id, unsigned version, unsigned refTime, TRepDBD*& dbd,
                                       eQVShortCutMode mode, unsigned lockType);
    [[nodiscard]] virtual int fetchSource(unsigned id, unsigned version, unsigned refTime,
                                          TRepSource*& source, eQVShortCutMode mode, unsigned lockType);
    [[nodiscard]] virtual int insertDBD(TRepDBD* dbd, int hostOption) = 0;
    [[nodiscard]] virtual int deleteDBD(TRepDBD* dbd, int hostOption);
    [[nodiscard]] virtual int purgeDBD(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int updateDBD(TRepDBD* dbd) = 0;
    [[nodiscard]] virtual int insertTarget(TRepTarget* target, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int deleteTarget(TRepTarget* target, int hostOption);
    [[nodiscard]] virtual int updateTarget(TRepTarget* target) = 0;
    [[nodiscard]] virtual int purgeTarget(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeTarget(TRepTarget* target, int hostOption);
    [[nodiscard]] virtual int fetchDependencyInfo(unsigned objectId, unsigned objectType, unsigned folderId,
                                                  int isShortcut, TDependencyInfo*& dependencyInfo) = 0;

    // Tasks, connections, sessions; fetched objects belong to the caller. The session forms that
    // take a TSessionTask* or TSessionInstance* fill the caller's object; a log stream stays the
    // caller's.
    [[nodiscard]] virtual int fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                                        TRepositObject*& task, eQVShortCutMode mode) = 0;
    [[nodiscard]] virtual int fetchScheduler(unsigned folderId, unsigned id, unsigned version,
                                             unsigned refTime, TRepositObject*& scheduler,
                                             eQVShortCutMode mode) = 0;
    [[nodiscard]] virtual int fetchConnection(unsigned id, TRepConnection*& connection) = 0;
    [[nodiscard]] virtual int fetchConnectionByName(const QvUString& name, unsigned objectType,
                                                    TRepConnection*& connection) = 0;
    [[nodiscard]] virtual int fetchSessionConfig(unsigned folderId, unsigned id, unsigned objectType,
                                                 unsigned version, unsigned refTime, TRepositObject*& config,
                                                 eQVShortCutMode mode) = 0;
    // A fresh copy of a stored object of the given type (version 0: the current one).
    [[nodiscard]] virtual int fetchObjectOfType(unsigned folderId, unsigned id, unsigned objectType,
                                                unsigned version, unsigned refTime, TRepositObject*& object,
                                                eQVShortCutMode mode) = 0;
    [[nodiscard]] virtual int fetchSessionTaskOnly(unsigned folderId, unsigned id, unsigned version,
                                                   unsigned refTime, TSessionTask*& session,
                                                   eQVShortCutMode mode) = 0;
    [[nodiscard]] virtual int fetchSession(unsigned id, unsigned version, unsigned refTime, unsigned folderId,
                                           TSessionTask*& session, eQVShortCutMode mode, zostream* log);
    [[nodiscard]] virtual int fetchSessionComplete(unsigned id, unsigned version, unsigned folderId,
                                                   TSessionTask* session, eQVShortCutMode mode,
                                                   zostream* log);
    [[nodiscard]] virtual int fetchSessionWithoutMapping(unsigned id, unsigned version, unsigned folderId,
                                                         TSessionTask* session, eQVShortCutMode mode,
                                                         zostream* log);
    // The stored parts of a session (components, transformation instances, extensions and file
    // references), apart from its mapping; the record is the caller's. The library's body fails.
    [[nodiscard]] virtual int fetchSessionInfo(unsigned folderId, unsigned id, unsigned version,
                                               eQVShortCutMode mode, TSessionInfo*& info);
    [[nodiscard]] virtual int fetchSessionInstance(unsigned folderId, unsigned workflowId,
                                                   unsigned workflowVersion, unsigned refTime,
                                                   unsigned instanceId, TSessionInstance*& instance,
                                                   zostream* log);
    [[nodiscard]] virtual int shallowFetchSessionInstance(unsigned folderId, unsigned workflowId,
                                                          unsigned workflowVersion, unsigned refTime,
                                                          unsigned instanceId, TSessionInstance*& instance,
                                                          zostream* log);
    [[nodiscard]] virtual int fetchSessionInstanceInfo(unsigned folderId, unsigned workflowId,
                                                       unsigned workflowVersion, unsigned refTime,
                                                       unsigned instanceId, TSessionInstance* instance,
                                                       TSessionInstanceInfo*& instanceInfo) = 0;
    [[nodiscard]] virtual int fetchSessionInstanceShallow(unsigned folderId, unsigned workflowId,
                                                          unsigned workflowVersion, unsigned refTime,
                                                          unsigned instanceId,
                                                          TSessionInstance* instance) = 0;
    [[nodiscard]] virtual int fetchSessionInstanceDeep(unsigned folderId, unsigned workflowId,
                                                       unsigned workflowVersion, unsigned refTime,
                                                       unsigned instanceId, TSessionInstance* instance) = 0;

    // Name to id within the current folder; no pointer crosses. searchOption words are passed
    // through like hostOption words.
    [[nodiscard]] virtual int findSourceId(const QvUString& name, const QvUString& dbdName, unsigned& id,
                                           unsigned& spareNumber, unsigned& spareNumber2,
                                           QvUString& spareText, int searchOption, int searchOption2,
                                           int searchOption3) = 0;
    [[nodiscard]] virtual int findTargetId(const QvUString& name, unsigned& id, unsigned& spareNumber,
                                           unsigned& spareNumber2, QvUString& spareText, int searchOption,
                                           int searchOption2, int searchOption3) = 0;
    [[nodiscard]] virtual int findMappingId(const QvUString& name, unsigned& id, unsigned& spareNumber,
                                            unsigned& spareNumber2, QvUString& spareText, int searchOption,
                                            int searchOption2, int searchOption3) = 0;
    [[nodiscard]] virtual int findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id,
                                           unsigned& spareNumber, unsigned& spareNumber2,
                                           QvUString& spareText, int searchOption, int searchOption2,
                                           int searchOption3) = 0;
    [[nodiscard]] virtual int findMappletId(const QvUString& name, unsigned& id, unsigned& spareNumber,
                                            unsigned& spareNumber2, QvUString& spareText, int searchOption,
                                            int searchOption2, int searchOption3) = 0;
    [[nodiscard]] virtual int findSourceIdFromBusinessName(const QvUString& businessName, unsigned& id) = 0;
    [[nodiscard]] virtual int findTargetIdFromBusinessName(const QvUString& businessName, unsigned& id) = 0;
    [[nodiscard]] virtual int findTaskId(const QvUString& name, unsigned taskType, unsigned& id,
                                         unsigned& spareNumber, unsigned& spareNumber2, QvUString& spareText,
                                         int searchOption, int searchOption2) = 0;
    [[nodiscard]] virtual int findSessionConfigId(const QvUString& name, unsigned& id, unsigned& spareNumber,
                                                  unsigned& spareNumber2, QvUString& spareText,
                                                  int searchOption, int searchOption2) = 0;
    [[nodiscard]] virtual int findSchedulerId(const QvUString& name, unsigned& id, unsigned& spareNumber,
                                              unsigned& spareNumber2, QvUString& spareText, int searchOption,
                                              int searchOption2) = 0;
    [[nodiscard]] virtual int findConnectionId(const QvUString& name, unsigned objectType, unsigned& id) = 0;
    [[nodiscard]] virtual int findServerId(const QvUString& name, unsigned& id);
    [[nodiscard]] virtual int findWebServicesHubId(const QvUString& name, unsigned& id);
    [[nodiscard]] virtual int getDefaultSessionConfigId(unsigned folderId, unsigned& configId,
                                                        unsigned& spareNumber, unsigned& spareNumber2) = 0;
    // Each dependent is described by its object id (id) and version number (number1).
    [[nodiscard]] virtual int findFKSourceDependencies(TRepSource* source,
                                                       RWTPtrOrderedVector<TGenericObject>& dependents) = 0;
    [[nodiscard]] virtual int findFKTargetDependencies(TRepTarget* target,
                                                       RWTPtrOrderedVector<TGenericObject>& dependents) = 0;
    // The by-name search for object types that have no search of their own; id is 0 when none.
    [[nodiscard]] virtual int getObjectIdByName(const QvUString& name, unsigned objectType, unsigned& id);
    // The business-name searches that also give the names of what they find (for a source, its
    // database definition's name too); name outputs are set only when an id is found. Their
    // defaults report and fail: a host whose clients look objects up by business name overrides
    // them.
    [[nodiscard]] virtual int findSourceIdFromBusinessName(const QvUString& businessName, QvUString& name,
                                                           QvUString& dbdName, unsigned& id,
                                                           unsigned& spareNumber, unsigned& spareNumber2,
                                                           int searchOption, int searchOption2);
    [[nodiscard]] virtual int findTargetIdFromBusinessName(const QvUString& businessName, QvUString& name,
                                                           unsigned& id, unsigned& spareNumber,
                                                           unsigned& spareNumber2, int searchOption,
                                                           int searchOption2);

    // Mappings, transformations, tasks and other stores; objects passed in stay the caller's and
    // fetched ones belong to the caller. The mapping or shortcut given to a fetch is the caller's
    // context, not handed over.
    [[nodiscard]] virtual int insertMapping(TLoaderMapping* mapping, int hostOption) = 0;
    [[nodiscard]] virtual int updateMapping(TLoaderMapping* mapping, int hostOption) = 0;
    // The mapping's two metadata-exchange expression lists (archive tags 26 and 25): 0 when saved.
    [[nodiscard]] virtual int saveYgExprList(TLoaderMapping* mapping) = 0;
    [[nodiscard]] virtual int saveYgExprList2(TLoaderMapping* mapping) = 0;
    [[nodiscard]] virtual int insertWidget(TRepWidget* widget, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int insertMapplet(TMappletWidget* mapplet, int hostOption) = 0;
    [[nodiscard]] virtual int saveMappingPart1(TLoaderMapping* mapping) = 0;
    [[nodiscard]] virtual int saveMappingPart2(TLoaderMapping* mapping) = 0;
    [[nodiscard]] virtual int insertScheduler(TRepScheduler* scheduler, int hostOption) = 0;
    [[nodiscard]] virtual int insertSessionConfig(TSessionConfig* config, int hostOption,
                                                  int hostOption2) = 0;
    [[nodiscard]] virtual int insertConnection(TRepConnection* connection, int hostOption) = 0;
    [[nodiscard]] virtual int insertTask(TRepTask* task, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int deleteMapping(TLoaderMapping* mapping, int hostOption);
    [[nodiscard]] virtual int deleteWidget(TRepWidget* widget, int hostOption) = 0;
    [[nodiscard]] virtual int deleteMapplet(TMappletWidget* mapplet, int hostOption) = 0;
    [[nodiscard]] virtual int updateMapplet(TMappletWidget* mapplet) = 0;
    [[nodiscard]] virtual int updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) = 0;
    [[nodiscard]] virtual int deleteTask(TRepTask* task, int hostOption);
    [[nodiscard]] virtual int deleteConnection(TRepConnection* connection, int hostOption) = 0;
    [[nodiscard]] virtual int deleteScheduler(TRepScheduler* scheduler, int hostOption);
    [[nodiscard]] virtual int deleteSessionConfig(TSessionConfig* config, int hostOption);
    [[nodiscard]] virtual int purgeScheduler(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeScheduler(TRepScheduler* scheduler, int hostOption);
    [[nodiscard]] virtual int purgeSessionConfig(TRepVersionProps* versionProps);
    [[nodiscard]] virtual int purgeSessionConfig(TSessionConfig* config, int hostOption);
    [[nodiscard]] virtual int fetchMappletFromMappingId(unsigned id, unsigned version, unsigned refTime,
                                                        TMappletWidget*& mapplet, int hostOption,
                                                        TRepShortCut* shortcut, unsigned lockType);
    [[nodiscard]] virtual int fetchMappletFromWidgetId(unsigned id, unsigned version, unsigned refTime,
                                                       TMappletWidget*& mapplet, int hostOption,
                                                       TRepShortCut* shortcut, unsigned lockType);
    // Non-zero when a mapplet transformation with that id is stored; 0 when it is not.
    [[nodiscard]] virtual int isMappletStored(unsigned widgetId, unsigned version, unsigned refTime);
    // The mapping's rows in one record the caller owns; -1 on failure.
    [[nodiscard]] virtual int fetchMappingInfo(unsigned mappingId, unsigned version, unsigned refTime,
                                               eQVShortCutMode mode, int mappletFlag, unsigned lockType,
                                               TMapFetchInfo*& fetchInfo) = 0;
    [[nodiscard]] virtual int fetchMapping(unsigned id, unsigned version, unsigned refTime,
                                           TLoaderMapping*& mapping, eQVShortCutMode mode, TRepWidget* widget,
                                           int withMappletContents, unsigned lockType);
    [[nodiscard]] virtual int fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& widget,
                                          eQVShortCutMode mode, int hostOption, unsigned lockType);
    [[nodiscard]] virtual int fetchWidget(unsigned id, unsigned version, unsigned refTime,
                                          unsigned widgetType, TLoaderMapping* mapping, TRepTable*& widget,
                                          eQVShortCutMode mode, int hostOption, unsigned lockType);
    // With a mapping every fetched object goes to it and replies comes back null; without one,
    // replies is a new list (one reply per request) that the caller owns.
    [[nodiscard]] virtual int multiObjFetch(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                            RWTPtrOrderedVector<RMultiFetchReply>*& replies,
                                            TLoaderMapping* mapping, int fetchMapplets);
    [[nodiscard]] virtual int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                                RWTPtrOrderedVector<RMultiFetchReply>& replies,
                                                TLoaderMapping* mapping);
    [[nodiscard]] virtual int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests);
    [[nodiscard]] virtual int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests);
    // The primary-key tables a source's (a target's) foreign keys reference, one new record each
    // appended to records (the caller deletes them): 0 on success. The host's.
    [[nodiscard]] virtual int fetchFKSourceDependencies(TDependency* record,
                                                        RWTPtrOrderedVector<TDependency>& records,
                                                        int hostOption);
    [[nodiscard]] virtual int fetchFKTargetDependencies(TDependency* record,
                                                        RWTPtrOrderedVector<TDependency>& records,
                                                        int hostOption);
    // The name of an object by id in a folder: 0 on success, found set when it exists. The host's.
    [[nodiscard]] virtual int fetchObjectNameById(QvUString& name, unsigned objectType, unsigned objectId,
                                                  unsigned version, unsigned folderId, int& found);
    // The shortcut of the current folder to an object: 0 on success, shortcut a new record (the
    // caller deletes it) or null when there is none. The host's.
    [[nodiscard]] virtual int fetchShortcutToObject(unsigned objectId, unsigned kind, unsigned version,
                                                    int hostOption, TRepShortCut*& shortcut, int hostOption2);
    [[nodiscard]] virtual int insertNormalField(TRepWidget* widget);
    // The id of the mapplet transformation behind the mapping, 0 when none.
    virtual unsigned getMappletWidgetId(unsigned mappingId) = 0;

    // Catalogues (filled by the host; non-zero means failure); the fetch forms fill the caller's
    // list with entries the caller then owns.
    [[nodiscard]] virtual int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& objectTypes) = 0;
    [[nodiscard]] virtual int initObjectTree();
    [[nodiscard]] virtual int getObjectName(QvUString& name, unsigned objectType, unsigned objectId,
                                            unsigned version, unsigned folderId, unsigned& spareNumber) = 0;
    // Fills folders with one (folder id, name) pair per id it knows.
    [[nodiscard]] virtual int getFolderNames(const RWTValOrderedVector<unsigned>& folderIds,
                                             RWTPtrOrderedVector<TGenericObject>& folders) = 0;
    [[nodiscard]] virtual int multiGDRFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                                RWTPtrOrderedVector<RMultiFetchReply>& replies) = 0;
    [[nodiscard]] virtual int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& attributes) = 0;
    [[nodiscard]] virtual int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>& categories) = 0;
    [[nodiscard]] virtual int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>& attributes) = 0;
    [[nodiscard]] virtual int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>& attributes) = 0;
    [[nodiscard]] virtual int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& plugins) = 0;
    [[nodiscard]] virtual int fetchMMDPluginsByVendor(unsigned vendorId,
                                                      RWTPtrOrderedVector<TRepPlugin>& plugins);
    [[nodiscard]] virtual int getValidationPluginInfo(RWTPtrOrderedVector<TRepPlugin>& plugins) = 0;
    // Points plugins at the repository's own list, which may be absent (null with result 0); the
    // caller must not free it.
    [[nodiscard]] virtual int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& plugins);
    [[nodiscard]] virtual int fetchMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& dbTypes) = 0;
    // Points dbTypes at the repository's own list, as getAllMMDPlugins does.
    [[nodiscard]] virtual int getAllMMDDBTypes(RWTPtrOrderedVector<TRepDBType>*& dbTypes);
    // The verdict at position i answers the check at position i; verdicts is a new list the caller
    // owns (null when none came back).
    [[nodiscard]] virtual int multiPreSaveCheck(unsigned folderId,
                                                RWTPtrOrderedVector<RPreSaveChkElem>& elements,
                                                RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) = 0;
    [[nodiscard]] virtual int multiObjUnlock(RWTPtrOrderedVector<TRepositObject>& objects, unsigned lockType);
    [[nodiscard]] virtual int deleteOrphanedWFLogs();
    // The repository's own entry (null when none); valid until the object tree is rebuilt.
    virtual TRepObjectType* getObjectType(const QvUString& typeName) const;
    virtual TRepObjectType* getObjectType(unsigned typeId) const;
    // Frees the object-type entries (with their attribute trees) and the attribute categories
    // that initObjectTree built.
    void clearObjectTree();
    // 1 from initObjectTree until clearObjectTree, else 0: without the tree no object can be
    // made or saved with the attributes of its kind.
    int hasObjectTree() const;
    // changed (may be null) receives 1 when the stored values were reloaded.
    // Applies fetched attribute values to the flattened attributes of instance instanceId during a
    // mapping fetch; a non-zero low 16 bits of the answer is a failure.
    [[nodiscard]] virtual int setupMappingAttrValues(unsigned instanceId,
                                                     RWTPtrOrderedVector<TAttrValue>& values,
                                                     RWTPtrOrderedVector<TRepObjectAttr>& attributes,
                                                     int hostOption, int hostOption2);
    [[nodiscard]] virtual int refreshSequenceValues(TRepTable* widget, int* changed);
    [[nodiscard]] virtual int fetchSequenceValues(TRepWidget* widget);
    [[nodiscard]] virtual int fetchSeqSequenceValues(TRepWidget* widget);
    // The mapping's ERP program information records: 0 when saved.
    [[nodiscard]] virtual int saveProgramInfo(TLoaderMapping* mapping) = 0;
    [[nodiscard]] virtual int updateProgramInfo(TLoaderMapping* mapping) = 0;

    // Repository registry and child repositories. A registry record passed in stays the
    // caller's. A child added joins this repository's child list and is deleted with it when this
    // repository owns its linked repositories; a removed child is kept until this one is destroyed.
    virtual int operator==(const TRepositoryBase& other) const;
    // Fills records with every record of this repository's registry (the caller owns them).
    [[nodiscard]] virtual int fetchRepository(RWTPtrOrderedVector<TRepositoryInfo>& records);
    // count: how many registry records carry that repository name.
    [[nodiscard]] virtual int verifyRepositInfoCount(const QvUString& repositoryName, int& count);
    // info is a TRepositoryInfo whose password is in its stored (encoded) form.
    [[nodiscard]] virtual int insertRepositoryInfo(TObject* info) = 0;
    [[nodiscard]] virtual int updateRepositoryInfo(TObject* info) = 0;
    [[nodiscard]] virtual int addChildRepository(TRepositoryBase* child);
    [[nodiscard]] virtual int deleteChildRepository(TRepositoryBase* child);
    [[nodiscard]] virtual int updateConnectionInfo();
    [[nodiscard]] virtual int updateShortCuts();
    [[nodiscard]] virtual int updateLocalShortcutRepId();
    [[nodiscard]] virtual int deleteRepositoryInfo(const QvUString& repositoryName) = 0;

    // Users, groups, folders, shortcuts; fetched records and listed entries belong to the caller.
    [[nodiscard]] virtual int fetchGroup(unsigned groupId, int hostOption, TRepGroup*& group, int hostOption2,
                                         int hostOption3) = 0;
    [[nodiscard]] virtual int fetchUser(unsigned userId, TRepUser*& user) = 0;
    // The user of that name, for a check made on a user's behalf: 0 with user set.
    [[nodiscard]] virtual int fetchUserByName(const QvUString& name, TRepUser*& user) = 0;
    [[nodiscard]] virtual int fetchFolderUsers(unsigned folderId, RWTPtrOrderedVector<TRepUser>& users) = 0;
    // Appends the repository's users; the two words are the host's. 0, or non-zero on failure.
    [[nodiscard]] virtual int listAllUsers(RWTPtrOrderedVector<TRepUser>& users, int hostOption,
                                           int hostOption2);
    // Appends the repository's connection objects (TRepConnection: type, subtype, id, name) to the
    // two lists; the three words are the host's. 0, or non-zero on failure.
    [[nodiscard]] virtual int listGlobalObjects(RWTPtrOrderedVector<TObject>& list1,
                                                RWTPtrOrderedVector<TObject>& list2, int hostOption,
                                                int hostOption2, int hostOption3);
    // Appends the repository's metadata-extension definitions; the two words are the host's.
    [[nodiscard]] virtual int fetchMetaExtDefinitions(int hostOption, int hostOption2,
                                                      RWTPtrOrderedVector<TRepMMDMetaExt>& definitions);
    [[nodiscard]] virtual int fetchShortCuts(unsigned folderId,
                                             RWTPtrOrderedVector<TRepShortCut>& shortcuts) = 0;
    // shortcut receives the shortcut record when the id names one (else stays null).
    [[nodiscard]] virtual int fetchShortCut(unsigned id, unsigned objectType, unsigned version,
                                            unsigned refTime, TRepShortCut*& shortcut, int hostOption) = 0;
    [[nodiscard]] virtual int insertShortCut(TRepShortCut* shortcut, int hostOption, int hostOption2) = 0;
    // Fetches the shortcuts below a definition reached through a global shortcut; non-zero on failure.
    [[nodiscard]] virtual int fetchChildShortCuts(TRepositoryBase* repository, TRepDBD* dbd,
                                                  TRepSource* source);
    [[nodiscard]] virtual int deleteShortCut(TRepShortCut* shortcut, int hostOption);
    [[nodiscard]] virtual int purgeShortCut(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeShortCut(TRepShortCut* shortcut, int hostOption);
    [[nodiscard]] virtual int updateShortCut(TRepShortCut* shortcut, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int insertSourceShortCut(TRepDBD* dbd, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int updateSourceShortCut(TRepDBD* dbd, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int deleteSourceShortCut(TRepDBD* dbd, int unused);
    [[nodiscard]] virtual int purgeSourceShortCut(TRepDBD* dbd, int hostOption);
    [[nodiscard]] virtual int shortcutExists(unsigned id, unsigned version, unsigned refTime);

    // Locks; the object stays the caller's, and options (null from the library) is only read.
    [[nodiscard]] virtual int lock(TRepositObject* object, int lockType, RLockOptions* options);
    [[nodiscard]] virtual int lockObject(TRepositObject* object, int lockType, int requestKind,
                                         RLockOptions* options) = 0;
    [[nodiscard]] virtual int unlock(TRepositObject* object, int lockType) = 0;
    // Non-zero when the object changed in the repository since this copy was saved or fetched;
    // the two words are passed through from TRepositObject::hasChanged.
    [[nodiscard]] virtual int hasChanged(TRepositObject* object, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int lockSubtree(unsigned folderId, int lockType);
    [[nodiscard]] virtual int unlockSubtree(unsigned folderId, int lockType);
    [[nodiscard]] virtual int lockRepository(int lockType);
    [[nodiscard]] virtual int tryLockRepository(int lockType, int attempt) = 0;
    [[nodiscard]] virtual int unlockRepository(int lockType) = 0;
    [[nodiscard]] virtual int hasObjectChanged(TRepositObject* object, int hostOption, int hostOption2) = 0;

    // Dimensional objects, task and connection updates, permissions; a fetched dimension belongs
    // to the caller, the runtime classes that select its parts are static and never freed.
    [[nodiscard]] virtual int fetchDimension(unsigned id, unsigned version, unsigned refTime,
                                             TRepDimension*& dimension, const void* dimensionClass,
                                             const void* levelClass, const void* hierarchyClass,
                                             const void* levelHierarchyClass, int hostOption,
                                             int hostOption2) = 0;
    [[nodiscard]] virtual int deleteDimension(TRepDimension* dimension, int hostOption);
    [[nodiscard]] virtual int deleteCube(TRepCube* cube, int hostOption);
    [[nodiscard]] virtual int purgeDimension(TRepVersionProps* versionProps, int hostOption, int hostOption2);
    [[nodiscard]] virtual int purgeDimension(TRepDimension* dimension, int hostOption, int hostOption2);
    [[nodiscard]] virtual int purgeCube(TRepVersionProps* versionProps, int hostOption, int hostOption2);
    [[nodiscard]] virtual int purgeCube(TRepCube* cube, int hostOption, int hostOption2);
    [[nodiscard]] virtual int updateTask(TRepTask* task) = 0;
    [[nodiscard]] virtual int updateConnection(TRepConnection* connection, const QvUString& text) = 0;
    [[nodiscard]] virtual int updateScheduler(TRepScheduler* scheduler) = 0;
    [[nodiscard]] virtual int updateSessionConfig(TSessionConfig* config) = 0;
    [[nodiscard]] virtual int fetchServerVariables(int hostOption,
                                                   RWTPtrOrderedVector<TRepServerLocaleVar>& variables,
                                                   int hostOption2) = 0;
    [[nodiscard]] virtual int updatePermissions(TRepositObject* object,
                                                RWTPtrOrderedVector<TPermField>& permissions) = 0;
    [[nodiscard]] virtual int fetchPermissions(TRepositObject* object, unsigned short userType,
                                               unsigned userId,
                                               RWTPtrOrderedVector<TPermField>& permissions) = 0;
    [[nodiscard]] virtual int checkUserPermissions(TRepositObject* object, TRepUser* user,
                                                   unsigned short permission);
    virtual void SetSessionOverrideFlag(unsigned sessionOverride) { m_sessionOverrideFlag = sessionOverride; }
    virtual int isReadOnlyConnection() const { return m_readOnlyConnection; }
    // Stores the access entries of a secured object (a connection, a global profile resource) on
    // behalf of user, the repository's current user; the entries stay the caller's. 0 on success.
    // The default reports and fails: a host whose clients change permissions overrides it.
    [[nodiscard]] virtual int updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                                      RWTPtrOrderedVector<TPermField>& permissions);
    // The REPOSITORY element is added under parent and belongs to its document; when newNode
    // points at a caller's handle, that handle is set to the new element. -1 for a code page the
    // locale manager does not know.
    [[nodiscard]] virtual int exportXMLNode(TXMLNode* parent, TXMLExportContext* context, TXMLNode** newNode);

    // Target keywords: plain texts, copied in and out.
    [[nodiscard]] virtual int insertTargetKeywords(unsigned targetId, unsigned version,
                                                   RWTValOrderedVector<QvUString>& keywords) = 0;
    [[nodiscard]] virtual int fetchTargetKeywords(unsigned targetId, unsigned version,
                                                  RWTValOrderedVector<QvUString>& keywords) = 0;
    [[nodiscard]] virtual int deleteTargetKeywords(unsigned targetId, unsigned version) = 0;
    [[nodiscard]] virtual int updateTargetKeywords(unsigned targetId, unsigned version,
                                                   RWTValOrderedVector<QvUString>& keywords) = 0;

    // ERP (SAP) metadata; fetched records belong to the caller, saved lists stay the caller's.
    [[nodiscard]] virtual int insertSAPStructure(TRepSAPStructure* structure) = 0;
    [[nodiscard]] virtual int fetchSAPStructure(unsigned folderId, const QvUString& name,
                                                TRepSAPStructure*& structure, int hostOption,
                                                int hostOption2) = 0;
    [[nodiscard]] virtual int fetchSAPStructureById(unsigned folderId, unsigned id,
                                                    TRepSAPStructure*& structure, int hostOption,
                                                    int hostOption2) = 0;
    [[nodiscard]] virtual int countSAPIds(unsigned projectId, const QvUString& name, unsigned& id) = 0;
    [[nodiscard]] virtual int insertSAPFunction(TRepSAPFunction* function) = 0;
    [[nodiscard]] virtual int fetchSAPFunction(unsigned folderId, unsigned id, TRepSAPFunction*& function,
                                               int hostOption, int hostOption2, int hostOption3) = 0;
    [[nodiscard]] virtual int insertSAPFunctionInstance(TRepSAPFunctionInstance* instance, unsigned folderId,
                                                        unsigned mappingId, unsigned version);
    [[nodiscard]] virtual int insertSAPFunctionInstances(
        RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances, unsigned folderId, unsigned mappingId,
        unsigned version);
    [[nodiscard]] virtual int fetchSAPProgramFlow(unsigned folderId, unsigned mappingId, unsigned version,
                                                  RWTPtrOrderedVector<TObject>& records, int hostOption,
                                                  int hostOption2, int hostOption3, int hostOption4) = 0;
    [[nodiscard]] virtual int saveSAPProgramFlow(RWTPtrOrderedVector<TObject>& records, unsigned folderId,
                                                 unsigned mappingId, unsigned version) = 0;
    [[nodiscard]] virtual int fetchSAPInfoPart2(unsigned folderId, unsigned mappingId, unsigned version,
                                                RWTPtrOrderedVector<TObject>& records, int hostOption) = 0;
    [[nodiscard]] virtual int saveSAPInfoPart2(RWTPtrOrderedVector<TObject>& records, unsigned folderId,
                                               unsigned mappingId, unsigned version) = 0;
    [[nodiscard]] virtual int fetchSAPInfoPart3(unsigned folderId, unsigned mappingId, unsigned version,
                                                RWTPtrOrderedVector<TObject>& records, int hostOption) = 0;
    [[nodiscard]] virtual int saveSAPInfoPart3(RWTPtrOrderedVector<TObject>& records, unsigned folderId,
                                               unsigned mappingId, unsigned version) = 0;
    [[nodiscard]] virtual int fetchSAPInfoPart4(unsigned folderId, unsigned mappingId, unsigned version,
                                                RWTPtrOrderedVector<TObject>& records, int hostOption) = 0;
    [[nodiscard]] virtual int saveSAPInfoPart4(RWTPtrOrderedVector<TObject>& records, unsigned folderId,
                                               unsigned mappingId, unsigned version) = 0;
    [[nodiscard]] virtual int fetchSAPInfoPart5(unsigned folderId, unsigned mappingId, unsigned version,
                                                RWTPtrOrderedVector<TObject>& records, int hostOption) = 0;
    [[nodiscard]] virtual int fetchSAPFunctionNames(unsigned projectId,
                                                    RWTPtrOrderedVector<TRepSAPFuncName>& functionNames) = 0;
    [[nodiscard]] virtual int fetchRefFieldInfo(int sourcesFlag, unsigned fieldId, unsigned version,
                                                unsigned refTime, QvUString& fieldName, QvUString& tableName,
                                                QvUString& dbdName) = 0;
    // Moves the secured objects that user (null: the current user) may not use with the requested
    // bits from objects to rejected, the last refused first; with ownerPasses, what the user owns
    // stays.
    virtual void filterRejectedObjects(RWTPtrOrderedVector<TRepositObject>& objects,
                                       RWTPtrOrderedVector<TRepositObject>& rejected, int ownerPasses,
                                       unsigned short requested, TRepUser* user);

    // Business-component folders; the objects passed in stay the caller's.
    [[nodiscard]] virtual int insertBusComponent(TRepBusComponent* component) = 0;
    [[nodiscard]] virtual int insertBCF(TRepBCF* folder, int hostOption) = 0;
    [[nodiscard]] virtual int updateBusComponent(TRepBusComponent* component) = 0;
    [[nodiscard]] virtual int updateBCF(TRepBCF* folder) = 0;
    [[nodiscard]] virtual int deleteBusComponent(TRepBusComponent* component) = 0;
    [[nodiscard]] virtual int deleteBCF(TRepBCF* folder, int hostOption, int hostOption2) = 0;
    [[nodiscard]] virtual int postDeleteObject(TRepositObject* object) = 0;

    // Versioning; fetched version properties and listed versions belong to the caller.
    [[nodiscard]] virtual int turnOnVersioning();
    [[nodiscard]] virtual int fetchVersionProps(unsigned folderId, unsigned objectId, unsigned objectType,
                                                int hostOption, TRepVersionProps*& versionProps);
    [[nodiscard]] virtual int fetchFatVersionProps(unsigned folderId, unsigned objectId, unsigned objectType,
                                                   int hostOption, TRepVersionProps*& versionProps);
    [[nodiscard]] virtual int insertVersionProps(TRepVersionProps* versionProps);
    [[nodiscard]] virtual int updateVersionProps(TRepVersionProps* versionProps);
    [[nodiscard]] virtual int deleteVersionProps(TRepVersionProps* versionProps);
    [[nodiscard]] virtual int listAllVersions(unsigned folderId, unsigned objectId, unsigned objectType,
                                              RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int getLatestVersionNumber(unsigned folderId, unsigned objectId,
                                                     unsigned objectType, int hostOption, unsigned& version,
                                                     int hostOption2, int hostOption3, unsigned* spareNumber);
    [[nodiscard]] virtual int getPrevVersionNumber(unsigned folderId, unsigned objectId, unsigned objectType,
                                                   unsigned version, unsigned& prevVersion);
    [[nodiscard]] virtual int isCheckedOut(TRepositObject* object);
    [[nodiscard]] virtual int markDeleted(TRepositObject* object);
    [[nodiscard]] virtual int findPersistCheckOuts(RWTPtrOrderedVector<TRepVersionProps>& checkOuts);
    [[nodiscard]] virtual int multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& versions,
                                           RWTPtrOrderedVector<RMultiVersioningReply>*& replies);
    [[nodiscard]] virtual int multiCheckIn(RWTPtrOrderedVector<TRepositObject>& objects);
    [[nodiscard]] virtual int multiUnCheckout(RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int multiPurgeObj(RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int multiChangeStatus(RWTPtrOrderedVector<TRepVersionProps>& versions, int status);
    [[nodiscard]] virtual int multiGetVersionsToFetch(unsigned folderId, unsigned objectType,
                                                      RWTValOrderedVector<unsigned>& ids,
                                                      RWTValOrderedVector<unsigned>& versions,
                                                      unsigned refTime);
    [[nodiscard]] virtual int getCheckOutInfo(TRepositObject* object, TRepVersionProps*& checkOut);
    [[nodiscard]] virtual int insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions,
                                                 int deleted, int hostOption, const QvUChar* comment,
                                                 QvUString& replyText);
    [[nodiscard]] virtual int unCheckout(TRepositObject* object);
    [[nodiscard]] virtual int unDelete(TRepositObject* object);
    [[nodiscard]] virtual int isVersionExist(unsigned objectId, unsigned objectType, unsigned version);
    [[nodiscard]] virtual int findDeletedByName(const QvUString& name, unsigned objectType, unsigned& id);
    [[nodiscard]] virtual int purgeSource(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeWidget(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeMapping(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeMapplet(TRepVersionProps* versionProps, int hostOption);
    [[nodiscard]] virtual int purgeTask(TRepVersionProps* versionProps, int hostOption);

    // Queries and labels; fetched records, listed entries and the apply failures belong to the
    // caller.
    [[nodiscard]] virtual int insertQuery(TRepQuery* query);
    [[nodiscard]] virtual int updateQuery(TRepQuery* query);
    [[nodiscard]] virtual int deleteQuery(TRepQuery* query);
    [[nodiscard]] virtual int fetchQuery(unsigned id, TRepQuery*& query);
    [[nodiscard]] virtual int findQueryIdbyName(const QvUChar* name, unsigned& id, int scope);
    [[nodiscard]] virtual int listAllQueries(RWTPtrOrderedVector<TRepQuery>& queries);
    // The descriptions of the query language that selector names: new entries the caller owns,
    // appended to the list. The selector's meaning is the host's.
    [[nodiscard]] virtual int getQueryCriteria(unsigned selector, RWTPtrOrderedVector<TQryParam>& params);
    // Hands the host descriptions to keep for selector; the list and its entries stay the caller's.
    [[nodiscard]] virtual int refreshQueryCriteria(unsigned selector, RWTPtrSortedVector<TQryParam>& params);
    [[nodiscard]] virtual int executeQuery(TRepQuery* query, RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int fetchLabel(unsigned id, TRepLabel*& label);
    [[nodiscard]] virtual int insertLabel(TRepLabel* label);
    [[nodiscard]] virtual int updateLabel(TRepLabel* label);
    [[nodiscard]] virtual int deleteLabel(TRepLabel* label);
    [[nodiscard]] virtual int findLabelIdByName(const QvUChar* name, unsigned& id);
    [[nodiscard]] virtual int listAllLabels(RWTPtrOrderedVector<TRepLabel>& labels);
    [[nodiscard]] virtual int deleteLabelRefs(TRepLabel* label);
    [[nodiscard]] virtual int getLabelsByObject(unsigned folderId, unsigned objectType, unsigned objectId,
                                                unsigned version, RWTPtrOrderedVector<TRepLabel>& labels);
    [[nodiscard]] virtual int applyLabel(TRepLabel* label, const QvUChar* comment,
                                         RWTPtrOrderedVector<TRepVersionProps>& versions,
                                         RWTValOrderedVector<unsigned>& numbers,
                                         RWTPtrOrderedVector<TRepApplyStatus>*& failures,
                                         unsigned applyFlags);
    [[nodiscard]] virtual int previewLabel(TRepLabel* label, RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int viewDependency(RWTPtrOrderedVector<TDependency>& dependencies,
                                             TDepConfig* config, TDepGraph* graph);
    [[nodiscard]] virtual int getLabelReferences(unsigned folderId, unsigned objectType, unsigned objectId,
                                                 unsigned version,
                                                 RWTPtrOrderedVector<TRepLabelRef>& labelRefs);
    // Fills graph with what the listed records (the caller's) depend on, as a revert needs it: 0.
    // reserved is always 0.
    [[nodiscard]] virtual int buildDepGraph(RWTPtrOrderedVector<TDependency>& dependencies,
                                            TDepConfig* config, TDepGraph* graph, int reserved) = 0;

    // Deployment and dependencies; the dependency configuration and graph are the caller's, listed
    // entries belong to the caller.
    [[nodiscard]] virtual int findDeploymentGroupId(const QvUString& name, unsigned& id) = 0;
    // The id of the deployment group of that name (0 when none has it): 0, or non-zero when the
    // lookup could not be answered.
    [[nodiscard]] virtual int findDeploymentGroupIdByName(const QvUChar* name, unsigned& id);
    [[nodiscard]] virtual int postDeployProcessing(unsigned folderId) = 0;
    [[nodiscard]] virtual int buildDownwardDependency(RWTPtrOrderedVector<TDependency>& dependencies,
                                                      TDepConfig* config, TDepGraph* graph,
                                                      int hostOption) = 0;
    [[nodiscard]] virtual int buildDependencyGraph(RWTPtrOrderedVector<TDependency>& dependencies,
                                                   TDepConfig* config, TDepGraph* graph,
                                                   RWTPtrOrderedVector<TDependencyMessage>* messages) = 0;
    // Builds from the stored tables the dependencies of the listed records (still the caller's)
    // into graph, which takes the records it adds; builder is the build asking. 0, or non-zero on
    // failure.
    [[nodiscard]] virtual int buildDependencyFromRepTables(
        RWTPtrOrderedVector<TDependency>& dependencies, TDepConfig* config, TDepGraph* graph,
        TDependencyBuilder* builder, RWTPtrOrderedVector<TDependencyMessage>* messages) = 0;
    // Fills graph so that each listed non-reusable record's node has its direct parent's node as
    // last child, that parent's its own parent, and so on up to a reusable parent. 0, or non-zero.
    [[nodiscard]] virtual int buildNRParentGraph(RWTPtrOrderedVector<TDependency>& dependencies,
                                                 TDepGraph* graph,
                                                 RWTPtrOrderedVector<TDependencyMessage>* messages) = 0;
    [[nodiscard]] virtual int fetchNRPath(TDependency* dependency,
                                          RWTPtrOrderedVector<TDependency>& path) = 0;
    [[nodiscard]] virtual int getNRParentPath(TDependency* dependency,
                                              RWTPtrOrderedVector<TDependency>& path);
    // Appends the version records (then the caller's) of the non-reusable worklets of a workflow
    // or reusable worklet as stored; compareVersion (0 for none) is the version to read instead.
    [[nodiscard]] virtual int fetchNRWletForDiff(unsigned parentId, unsigned version,
                                                 RWTPtrOrderedVector<TRepVersionProps>& list,
                                                 unsigned compareVersion);
    // Inserts into keys (sorted by table id) a new record, the caller's, for every stored source
    // (or target) of the folder with primary-key fields, each holding one entry per key field.
    [[nodiscard]] virtual int fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys,
                                                    unsigned folderId) = 0;
    [[nodiscard]] virtual int fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys,
                                                    unsigned folderId) = 0;
    // A new copy owned by the caller; the original stays the caller's.
    virtual TRepositObject* deepCopy(TRepositObject* object);
    [[nodiscard]] virtual int listAllUserConnections(RWTPtrOrderedVector<TGenericObject>& userConnections);
    [[nodiscard]] virtual int killUserConnection(unsigned connectionId);
    [[nodiscard]] virtual int findFolderId(const QvUString& name, unsigned& id) = 0;
    [[nodiscard]] virtual int getFolderName(unsigned id, QvUString& name) = 0;
    // A second handle on the same repository, with its own current folder, owned by the caller:
    // a folder cache that a repository cache manager creates works through one of its own.
    virtual TRepositoryBase* deepCopyRepository();

    // Plug-in metadata; the host fills the caller's lists with entries the caller then owns.
    [[nodiscard]] virtual int fetchSessionExtensions(
        RWTPtrOrderedVector<TRepSessionExtension>& extensions) = 0;
    [[nodiscard]] virtual int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& extensions) = 0;
    [[nodiscard]] virtual int fetchExtensionTemplates(
        RWTPtrOrderedVector<TRepTmpl2Extension>& extensions) = 0;
    [[nodiscard]] virtual int fetchWidgetTypeExtensions(
        RWTPtrOrderedVector<TRepWidgetType2Extension>& extensions) = 0;
    [[nodiscard]] virtual int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& subtypes) = 0;
    // domains points at a list the caller owns; the host creates it when it is null.
    [[nodiscard]] virtual int fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& domains) = 0;
    [[nodiscard]] virtual int fetchMetaExtDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& domains,
                                                  int filter) = 0;
    [[nodiscard]] virtual int fetchMetaExtContainers(RWTPtrOrderedVector<TGenericObject>& containers) = 0;
    // Points domains at the repository's own list of every metadata-extension domain, each with its
    // definitions; the list stays the repository's and on success is always given, possibly empty.
    // The filter's meaning is the host's (the library passes 0 or 1). Non-zero is failure.
    [[nodiscard]] virtual int getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& domains, int filter);
    [[nodiscard]] virtual int updateSeqCurrentValue(const char* sequenceName, unsigned currentValue);
    [[nodiscard]] virtual int getServerObject(unsigned id, unsigned objectType,
                                              TRepServerObject*& serverObject);
    [[nodiscard]] virtual int getValidVersionProps(RWTPtrOrderedVector<TRepVersionProps>& versions);
    [[nodiscard]] virtual int getVersionPropIds(RWTPtrOrderedVector<TRepVersionProps>& versions);

    // Workflows and run logs; fetched objects belong to the caller, log records passed in stay the
    // caller's.
    [[nodiscard]] virtual int fetchWorkflowPart(unsigned folderId, unsigned workflowId, unsigned version,
                                                TObject*& part, eQVShortCutMode mode) = 0;
    [[nodiscard]] virtual int fetchWorkflow(unsigned folderId, unsigned workflowId, unsigned version,
                                            unsigned refTime, TWorkflow*& workflow, eQVShortCutMode mode,
                                            int unused);
    [[nodiscard]] virtual int setWorkflowDeleted(TWorkflow* workflow) = 0;
    [[nodiscard]] virtual int fetchWorkletHierarchy(unsigned folderId, unsigned workflowId,
                                                    TCacheWorkletHierarchy*& hierarchy) = 0;
    [[nodiscard]] virtual int preSaveObjectType(unsigned objectType) = 0;
    // Checks the worklets made reusable before a save of worklets or workflows: results receives
    // one verdict per worklet, non-zero where it may not be saved.
    [[nodiscard]] virtual int preSaveObjectType(RWTPtrOrderedVector<TRepTask>& worklets,
                                                RWTValOrderedVector<unsigned>& results);
    [[nodiscard]] virtual int logWorkletStart(TRepWorkletLog* log) = 0;
    [[nodiscard]] virtual int logTaskStart(TRepTaskLog* log) = 0;
    [[nodiscard]] virtual int logWorkflowStart(TRepWorkflowLog* log) = 0;
    [[nodiscard]] virtual int logSessWidgetEnd(TRepSessWidgInstLog* log) = 0;
    [[nodiscard]] virtual int logSessionEnd(TRepSessTaskLog* log) = 0;
    [[nodiscard]] virtual int logWorkletEnd(TRepWorkletLog* log) = 0;
    [[nodiscard]] virtual int logTaskEnd(TRepTaskLog* log) = 0;
    [[nodiscard]] virtual int logWorkflowEnd(TRepWorkflowLog* log) = 0;
    [[nodiscard]] virtual int fetchLastSessTaskInstanceLog(unsigned folderId, unsigned workflowId,
                                                           unsigned instanceId, TRepSessTaskLog*& log);
    [[nodiscard]] virtual int fetchMMDTemplates(RWTPtrOrderedVector<TRepTemplate>& templates) = 0;
    // 0 when the call worked; pluginTemplate stays null when no template has that id.
    [[nodiscard]] virtual int fetchTemplate(unsigned templateId, TRepTemplate*& pluginTemplate) = 0;

    // Notifications and connection-level services; objects passed in stay the caller's.
    [[nodiscard]] virtual int sendNotification(int code, int notificationKind, const QvUChar* text, ...);
    [[nodiscard]] virtual int sendNotification(RWTPtrOrderedVector<TRepositObject>& objects,
                                               int notificationKind, int hostOption);
    [[nodiscard]] virtual int sendNotification(TRepositObject* object, int notificationKind, int hostOption);
    [[nodiscard]] virtual int enableNotifications();
    [[nodiscard]] virtual int disableAllNotifications();
    virtual unsigned getRepositID() const { return m_repositoryId; }
    // The connection's authentication module: kind non-zero when users are authenticated
    // outside the repository. Always 0.
    int getAuthenModuleInfo(int& kind, QvUString& text) const {
        kind = m_authenModuleKind;
        text = m_authenModuleText;
        return 0;
    }
    [[nodiscard]] virtual int exchangeLookupTable();
    [[nodiscard]] virtual int getRepAgentDetails(QvUString& agentDetails);
    [[nodiscard]] virtual int GetSystemDate(QvUString& systemDate);
    [[nodiscard]] virtual int getRepositDbType();
    [[nodiscard]] virtual int setDateFormat(const QvUString& format);
    // The host's own connection objects: the library neither frees nor reads them.
    virtual void* getConnectorObject();
    virtual void setDBPoolElem(void* element);
    virtual void* removeDBPoolElem();
    [[nodiscard]] virtual int hasPermissionsOnGlobalObjects() = 0;
    [[nodiscard]] virtual int login(const QvUString& user, const QvUString& password, QvUString& message);
    [[nodiscard]] virtual int logOut();
    [[nodiscard]] virtual int findObjectConflicts(TApplyConflicts& conflicts);
    [[nodiscard]] virtual int getCnxMessage(QvUString& message);
    virtual void perThreadCleanUp();
    [[nodiscard]] virtual int getNextSequence(const char* sequenceName, unsigned* firstId,
                                              unsigned count) = 0;
    // Reserves count consecutive values of the named sequence, the first in *firstId: 0, or
    // non-zero when the repository refuses.
    [[nodiscard]] virtual int reserveSequenceIds(const char* sequenceName, unsigned* firstId,
                                                 unsigned count) = 0;
    // A new table-access object of this repository for a deployment; the deployment manager that
    // asked owns it and deletes it. Null when the repository cannot serve one.
    virtual TDeployTableAccess* getDeployTableAccess() = 0;
    // Deletes the objects of a target folder that a deployment replaces, as part of the
    // deployment's work (TDeployTableAccess::endDeploy with 0 must undo it); deleteFolderRecord 0
    // keeps the folder's own record, 1 deletes it with the content. Non-zero on failure.
    [[nodiscard]] virtual int deleteFolderContent(unsigned folderId, const QvUString& folderName,
                                                  int deleteFolderRecord, int reserved) = 0;
    // Finishes a deployed group in the source (clears it when the user asked). Non-zero on failure.
    [[nodiscard]] virtual int postDeployGroup(unsigned groupId, int reserved1, int reserved2, int reserved3,
                                              int reserved4) = 0;
    [[nodiscard]] virtual int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests);
    // source and the sequence vectors stay the caller's.
    [[nodiscard]] virtual int copyObjectDeploy(
        unsigned destType, unsigned destId, unsigned objectType, unsigned objectId, int handedThrough,
        TRepositoryBase* source,
        RWTPtrSortedVector<sequenceIdInfo_t>* sequenceInfo);  // 62 vectors
    virtual void setDeployFlag(int deploying);
    [[nodiscard]] virtual int setCnxAttr(int attribute, const QvUString& value);
    // The other repository, compare object, manager and log stay the caller's.
    [[nodiscard]] virtual int compareFolders(unsigned folderId1, const QvUString& folderName1,
                                             unsigned folderId2, const QvUString& folderName2, zostream* log,
                                             TRepositoryBase* other, RClientCompareObject* compareObject,
                                             TCompareManager* manager);
    // A new data-access object of a folder comparison for this repository, owned by the caller;
    // the default reports and answers null.
    virtual ICompareFetcher* createCompareFetcher();
    [[nodiscard]] virtual int copyObjectStep(int step) = 0;
    // A new object owned by the caller.
    virtual TObject* createClientCompareObject() = 0;
    // A new, empty repository of the same concrete kind, owned by the caller.
    virtual TRepositoryBase* createRepositoryObject() = 0;
    [[nodiscard]] virtual int backupRepository(const QvUString& fileName);
    [[nodiscard]] virtual int copyRepository(const QvUString& target);
    [[nodiscard]] virtual int setProxyUser(const QvUString& user);
    // The libraries of kind libraryType (256: validation) that the plug-in registered for the
    // operating system, appended to libraries (owned by the caller): 0, or non-zero when they
    // cannot be fetched. The default reports and fails.
    [[nodiscard]] virtual int fetchPluginLibraries(unsigned pluginId, unsigned idKind, unsigned libraryType,
                                                   unsigned osType,
                                                   RWTPtrOrderedVector<TRepLibrary>& libraries);
    // The absolute directory from which plug-in libraries are loaded, and from nowhere else.
    // Empty by default: then no plug-in library is ever loaded.
    virtual QvUString getPluginDirectory() const;

    // ---- process-wide state, shared by every thread ----
    static std::atomic<int> m_lastErrorCode;
    static std::atomic<int> m_bRepCacheON;

    // ---- the single-object pre-save check and the connection hook ----
    // 0 when the object may be saved; otherwise -1 with the server's verdict kept as the
    // application error number and text.
    [[nodiscard]] int repObjPreSaveCheck(TRepositObject* object, unsigned saveAction);
    // The library only stores the hook and its word; the host reads and calls them.
    using CnxCallback = int (*)(cnx_t*);
    static CnxCallback setCnxCallback(CnxCallback callback, unsigned lparam);
    static int defaultCnxCallback(cnx_t* cnx);
    static std::atomic<CnxCallback> s_pfnCnxCallback;
    static std::atomic<unsigned> s_lparam;

  protected:
    TRepositoryBase();
    explicit TRepositoryBase(const QvUChar* name);

    [[nodiscard]] virtual int Disconnect(int hostOption);
    // Replaces the server-variable definitions with what the host fetches: 0, or 1 when the fetch
    // failed (the list is then left as the host filled it).
    int initLocaleVariables();
    // Hangs under folder, recursively, the fetched leaves and folders that belong below it: 0, or
    // -1 on a null element or rows that would place one twice. What is attached then belongs to the
    // tree; the lists still point at it, so the caller clears them without deleting.
    [[nodiscard]] virtual int organizeBCFSubTree(TRepBCF* folder, RWTPtrOrderedVector<TRepBCF>& folders,
                                                 RWTPtrOrderedVector<TRepBusComponent>& components);

    static const char* GetRepBldScript(int dbType);
    static const char* GetRepDrpScript(int dbType);
    static const char* GetRepIdxScript(int dbType);

    // Members named by the folder caches, the registry of repositories and the plug-in look-ups.
    QvUString m_projName;
    unsigned m_projId = 0;
    int m_projShared = 0;
    unsigned m_projGroupId = 0;
    unsigned m_projOwnerId = 0;
    unsigned m_projPermissions = 0;
    unsigned m_projExtraPermissions = 0;
    TRepUser* m_user = nullptr;                     // owned
    TRepositoryBase* m_globalRepository = nullptr;  // owned when m_ownsLinkedRepositories is 1
    RWTPtrOrderedVector<TRepositoryBase>* m_childRepositories = nullptr;  // same
    unsigned m_repositoryId = 0;
    int m_repositoryType = 2;
    QvUString m_connectInfo1;
    QvUString m_connectInfo2;
    QvUString m_repositoryName;
    QvUString m_connectInfo4;
    QvUString m_dbPassword;
    QvUString m_connectInfo6;
    QvUString m_connectInfo7;
    int m_databaseType = 0;
    int m_databaseParam = -1;
    QvUString m_serverHost;
    uint16_t m_serverPort = 0;
    QvUString m_serverHost2;
    uint16_t m_serverPort2 = 0;
    int* m_holderCount = nullptr;  // owned; further holders of the linked repositories
    int m_ownsLinkedRepositories = 1;
    int m_timeout = 60;
    int m_reservedWord29 = 0;
    int m_enhancedSecurity = 0;
    TObject* m_childInfo = nullptr;                           // owned
    TObject* m_childInfo2 = nullptr;                          // owned
    RWTPtrOrderedVector<TObject>* m_childInfoList = nullptr;  // owned
    int m_lockRetryCount = 0;
    int m_lockRetryInterval = 0;
    QvUString m_reservedText36;
    QvUString m_reservedText37;
    // 0 until the host sets its server's code page; an export then writes UTF-8.
    int m_codePage = 0;
    QvLocale* m_locale = nullptr;  // owned
    int m_readOnlyConnection = 0;
    TObjVerLookup* m_lookupTable = nullptr;  // owned
    unsigned m_sessionOverrideFlag = 1;
    int m_versioningEnabled = 0;
    int m_checkinCommentsRequired = 1;
    RWTPtrOrderedVector<TRepObjectType>* m_objectTypes = nullptr;
    RWTPtrOrderedVector<TRepAttrCategory>* m_attrCategories = nullptr;
    RWTPtrOrderedVector<TRepCnxSubtype>* m_connectionSubtypes = nullptr;  // owned
    RWTPtrOrderedVector<TRepSessionExtension>* m_sessionExtensions = nullptr;          // owned
    RWTPtrOrderedVector<TRepDbtyp2Extension>* m_extensionSubtypesByDbType = nullptr;   // owned
    RWTPtrOrderedVector<TRepTmpl2Extension>* m_extensionSubtypesByTemplate = nullptr;  // owned
    RWTPtrOrderedVector<TRepWidgetType2Extension>* m_widgetTypeExtensions = nullptr;   // owned
    RWTPtrOrderedVector<TObject>* m_reservedList52 = nullptr;                          // owned
    RWTPtrOrderedVector<TRepServerLocaleVar>* m_serverVariables = nullptr;
    void* m_clientPrivateStorage = nullptr;  // not owned
    void* m_cacheManager = nullptr;          // not owned
    QvUString m_reservedText56;
    QvUString m_reservedText57;
    QvUString m_reservedText58;
    QvUString m_appErrorStr;
    QvUString m_captionStr;
    unsigned m_appErrNo = 0;
    unsigned m_msgCode = 0;
    RepMessageContext* m_messageContext = nullptr;  // owned
    int m_isServer = 0;
    TObject* m_reservedObject65 = nullptr;                     // owned
    RWTPtrOrderedVector<TObject>* m_reservedList66 = nullptr;  // owned
    RWTPtrOrderedVector<TObject>* m_reservedList67 = nullptr;  // owned
    RWTPtrOrderedVector<TObject>* m_reservedList68 = nullptr;  // owned
    TObject* m_iObject = nullptr;                              // owned
    QvUString m_errorText;
    NRTS* m_dbTypeRegistry = nullptr;  // not owned
    QvUString m_reservedText72;
    QvUString m_authenModuleText;
    int m_authenModuleKind = 0;
    int m_reservedWord75 = 0;
    int m_reservedWord76 = 0;

    // ---- the repository domain: registry records, children, ids ----
    // Builds the in-memory domain from the registry; with keepOwnConnection non-zero this
    // repository's own connection values stay as they are.
    [[nodiscard]] int fetchRepository(int buildOption, int keepOwnConnection);
    [[nodiscard]] int makeFirstEntry();
    [[nodiscard]] int updateRepositoryType();
    int undoRemoteEntry(TRepositoryBase* child);
    // 0 when the sequence cannot be read.
    unsigned getNewRepositoryId();
    // ---- locks ----
    int hasObjectChangedSince(TRepositObject* object, int ignoreShortcut, const QvUString& lastSaved);
    // The host round trip of repObjPreSaveCheck for a filled element (which stays the caller's).
    [[nodiscard]] int preSaveCheckElement(TRepositObject* object, RPreSaveChkElem& element);
    // ---- fetch checks ----
    // 0 when the fetched target's database type and fields suit this installation (field
    // attributes the type does not define are dropped); -1 with application error 165 or 167.
    [[nodiscard]] int validateFetchedTarget(TRepTarget* target);
    // Fetches one object of objectType through multiObjFetch and takes it out of its reply: 0 with
    // the object (the caller's, possibly null), or -1 after handling the reply's error.
    [[nodiscard]] int fetchOneObject(unsigned objectType, unsigned id, unsigned version, unsigned refTime,
                                     eQVShortCutMode mode, unsigned lockType, TRepositObject*& object,
                                     unsigned objectSubType = 0);
    [[nodiscard]] int validateFetchedSource(TRepSource* source);
    // ---- the mapping fetch's steps ----
    // Re-asks the global repository for what the replies reached through a global shortcut.
    int multiGDRFetch(RWTPtrOrderedVector<RMultiFetchReq>& requests, RWTPtrOrderedVector<RMultiFetchReply>* replies,
                      TLoaderMapping* mapping, int fetchMapplets);
    // Fetches the mapping of every fetched local mapplet; a mapplet whose mapping fails fails its reply.
    void fetchWidgetMapplet(RWTPtrOrderedVector<RMultiFetchReq>& requests, RWTPtrOrderedVector<RMultiFetchReply>* replies);
    int validateFetchedSourcesAndTargets(RWTPtrOrderedVector<RMultiFetchReply>* replies);
    [[nodiscard]] int fetchMapDBD(unsigned mappingId, unsigned refTime, TLoaderMapping* mapping,
                                  RWTValOrderedVector<uint32_t>* dbdIds, unsigned lockType);
    [[nodiscard]] int fetchMapTDS(unsigned mappingId, unsigned refTime, TLoaderMapping* mapping,
                                  unsigned lockType);
    // Merges the fetched properties into the instance's (fetched is emptied; what it held is
    // taken or deleted): 0.
    static int setupInitProps(unsigned mappingId, unsigned instanceId, TRepInitProps* instanceProps,
                              RWTPtrOrderedVector<TRepInitProp>& fetched);

    RWTPtrOrderedVector<TRepositoryBase>* m_addedRepositories = nullptr;         // not owned
    RWTPtrOrderedVector<TRepositoryBase>* m_removedChildRepositories = nullptr;  // owned, with elements

  private:
    void createOwnedParts();
    void destroyExtensionLists();
    void destroyUser();
    // Overwrites the password held in memory before it is freed.
    void wipePassword();
    void destroyOwnedObjects();
    static std::atomic<TRepositoryCreationFunc> s_repositoryCreationFunc;
};
