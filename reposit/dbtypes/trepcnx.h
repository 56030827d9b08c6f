#pragma once
// Connections and connection references. A TRepConnection is one database or application
// connection that sessions run with: type and subtype, user, stored password, connect string,
// code page, the subtype's typed attributes and libraries. A TRepCnxRef is the slot through which a
// session extension (or one of its partitions) names the connection it runs with, or a variable
// that names it at run time; it carries its own copy of the connection's attributes and the slot's
// rules from the extension's plug-in definition.

#include <cstdint>

#include "reposit/object/tattrobj.h"
#include "reposit/object/tsecobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"

template <class T>
struct QvField;
class TRepCacheId;
class TRepCnxType;
class TRepExtension2CnxAttr;
class TRepLibrary;
class TRepObjectAttr;
class TRepSessionExtension;
class TExtnPartition;

enum eCnxClassId : unsigned short {
    CLASSID_TRepConnection = 527,
    CLASSID_TRepCnxRef = 528,
};

// The marks an owner keeps in an attribute node's check-state words while it validates.
enum eCnxAttrMark : int { CNX_MARK_STATUS_CHANGED = 1, CNX_MARK_DISABLED = 3, CNX_MARK_HIDDEN = 4 };

class TRepConnection : public TRepSecuredObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TRepConnection)

  public:
    // Connection types (object types); a new connection holds kNoType until one is set.
    enum : uint32_t {
        kRelational = 73,
        kApplication = 74,
        kFTP = 75,
        kExternalLoader = 76,
        kQueue = 77,
        kNoType = 83,
    };
    static constexpr uint32_t kSDKSubtypeFloor = 200000;
    // The sequence kind of connection ids in the copy engine's maps.
    static constexpr uint32_t kIdKind = 44;

    TRepConnection();
    // Copies own their libraries and attribute tree; a copy is never in the agent cache.
    TRepConnection(const TRepConnection& other);
    TRepConnection& operator=(const TRepConnection& other);
    ~TRepConnection() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- agent cache ----
    int isRACachingSupported() const override { return 1; }
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    // Nothing when an identity is set already; otherwise a copy of id, or an identity made from
    // the connection's keys, bound to the cache.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- identity ----
    // Same runtime class, type, subtype and id.
    int operator==(const TRepositObject& other) const override;
    // By type, then subtype, then id.
    int operator<(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return m_objectType; }
    using TRepSecuredObject::getObjectId;
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getObjectSubType() const override { return m_subType; }
    // Queue connections (77) and untyped ones carry no access entries.
    int isSecureObject() const override;
    QvUString getObjectTypeName() const override { return QvUString(u"Connection"); }
    QvUString getDispName() const override { return m_name; }
    int isReusable() const override { return 1; }
    // Same name ignoring case, type and subtype set identical to 1; then 1 only when user, stored
    // password, connect string, the further text, code page and the attribute trees are equal.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    // ---- persistence: each gives the repository's status (0 success) ----
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // The id of the connection of this type with that name; 0 when the repository has none.
    uint32_t getObjectId(const QvUString& name, TCacheManager* cacheManager) override;
    // Draws one "CNXSEQ" id when the connection has none: 0, or -1.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    // After a save: the base status change, then the status words of the attribute tree.
    void changeStatus() override;
    // 1 when the name is not reserved for connections; else 0 with error 32502.
    int checkReservedWord(const QvUString& name) override;

    // ---- copy ----
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;

    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // ---- attribute interface ----
    // The connection's own tree, whatever the partition.
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributeRoot; }
    uint32_t getNumberOfPartitions() override { return 0; }
    using IRepositAttrObject::getAllAttributes;
    // The object-level nodes in tree order; a new list the caller owns (not the nodes).
    RWTPtrOrderedVector<TRepObjectAttr>* getAllAttributes() override;
    // 1 when valid.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   uint32_t scope, const QvUChar* prefix) override;
    // 0, -1 when the attribute is not found, or the value check's finding (value not stored).
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    // Copies the subtype's attribute definitions and libraries.
    void setAttributes() override;
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }

    // ---- added operations ----
    // The display name of the connection's type.
    virtual QvUString getConnectionTypeName();
    // 0 when valid, 1 when not; every check runs. flag is not used by connections.
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                            int flag, uint32_t scope, const QvUChar* prefix);

    // 0, or -1 with the error stored.
    [[nodiscard]] int iGetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                                    QvUString& out);
    int isSDKPlugin() const { return m_subType > kSDKSubtypeFloor ? 1 : 0; }
    int isSQLConnectionType();
    int hasCodePage();
    // Subtype id from name (id 0) or name from id: 0, or -1 with error (32184, 32183).
    [[nodiscard]] static int getConnectionSubType(TRepositoryBase* repository, uint32_t type,
                                                  uint32_t& subTypeId, QvUString& subTypeName,
                                                  QvUString& error);
    // The last server library for the operating system: 0, or -1 with name untouched.
    [[nodiscard]] int getLibraryName(uint32_t osType, QvUString& name) const;
    // The connect string, the connect-string attributes joined by ".", or the name.
    void getConnectStringForDisplay(QvUString& out);
    // Moves a global repository's id into the upper half of the id range.
    void setShortSkirtsIds();

    void setObjectType(uint32_t type) { m_objectType = type; }
    void setSubType(uint32_t subType) { m_subType = subType; }
    void setConnectionId(uint32_t id) { m_objectId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getAuxiliaryValue() const { return m_auxiliaryValue; }
    void setAuxiliaryValue(uint32_t value) { m_auxiliaryValue = value; }
    const QvUString& getUserName() const { return m_userName; }
    void setUserName(const QvUString& name) { m_userName = name; }
    // The stored (encoded) form; the connection never encodes.
    const QvUString& getPassword() const { return m_password; }
    void setPassword(const QvUString& stored) { m_password = stored; }
    const QvUString& getConnectString() const { return m_connectString; }
    void setConnectString(const QvUString& text) { m_connectString = text; }
    uint32_t getCodePage() const { return m_codePage; }
    void setCodePage(uint32_t codePage) { m_codePage = codePage; }
    uint32_t getFolderId() const { return m_folderId; }
    void setFolderId(uint32_t id) { m_folderId = id; }
    uint32_t getCacheVersion() const { return m_versionNumber; }
    void setCacheVersion(uint32_t version) { m_versionNumber = version; }
    const QvUString& getAuxiliaryText() const { return m_auxiliaryText; }
    void setAuxiliaryText(const QvUString& text) { m_auxiliaryText = text; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    // Owned; never null while the connection lives.
    RWTPtrOrderedVector<TRepLibrary>* getLibraries() const { return m_libraries; }
    // Takes the tree and deletes the old one.
    void setAttributeRoot(TRepObjectAttr* root);

  private:
    static const QvField<TRepConnection> s_fields[];
    void copyValues(const TRepConnection& other);
    void copyOwned(const TRepConnection& other);
    void destroyOwned();
    // The load-mode rule of subtype 108 for a value of attribute 4.
    static void applyLoadModeRule(TRepObjectAttr* root, const QvUString& mode);
    // Prefix + message (formatted with the name) to the stream or the error text.
    void report(int message, const QvUString& prefix, zostream* log, QvUString* error) const;
    void reportWrite(int result, int successMessage, int failureMessage, zostream* log);

    uint32_t m_objectType = kNoType;
    uint32_t m_subType = 0;
    uint32_t m_objectId = 0;
    QvUString m_name;
    uint32_t m_auxiliaryValue = 0;
    QvUString m_userName;
    QvUString m_password;
    QvUString m_connectString;
    uint32_t m_codePage = 0;
    uint32_t m_folderId = 0;
    uint32_t m_versionNumber = 0;
    QvUString m_auxiliaryText;
    RWTPtrOrderedVector<TRepLibrary>* m_libraries = nullptr;  // owned, with its libraries
    TRepObjectAttr* m_attributeRoot = nullptr;                // owned
    TRepCacheId* m_cacheId = nullptr;                         // owned
    int32_t m_raCached = 0;
};

class TRepCnxRef : public TRepositObject, public IRepositInstanceObject {
    QV_DECLARE_SERIAL(TRepCnxRef)

  public:
    // Flag bits.
    enum : uint32_t { kFromPlugin = 0x01, kSessionOverridable = 0x04, kPartitionOverridable = 0x10 };
    // Reference levels.
    enum : uint32_t { kSourceLevel = 3, kTargetLevel = 5, kDSQLevel = 9, kTransformationLevel = 17 };
    // Variable flag bits.
    enum : uint32_t { kSessionVars = 0x002, kServerVars = 0x004, kVarPrefix = 0x100, kVarFullName = 0x200 };
    // The host notification that carries an error text to show.
    static constexpr int kErrorNotification = 205;

    TRepCnxRef();
    // Copies own their attribute tree, allowed types and hidden rows; the connection, extension
    // and partition links are shared.
    TRepCnxRef(const TRepCnxRef& other);
    TRepCnxRef& operator=(const TRepCnxRef& other);
    ~TRepCnxRef() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- identity ----
    // Same runtime class, connection id and connection number.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return m_connectionType; }
    uint32_t getObjectSubType() const override { return m_connectionSubType; }
    QvUString getObjectTypeName() const override { return QvUString(u"Connection Reference"); }
    QvUString getDispName() const override { return m_name; }
    // A non-partitionable base reference passes the flag on to its partitions' references.
    void setModified(int modified) override;

    // ---- copy: 1 done, 0 failed. The connection is never the reference's own: a copy keeps it,
    // takes what the copy engine makes of it, or (flag 0x100 without an engine) a deep copy that
    // the caller then owns through getConnection ----
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the values and links of source; the tree and the two lists stay this reference's.
    void bitwiseCopy(const TRepositObject* source) override;
    // A copy that knows its extension and partition while it copies; null when the copy fails.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // A copy that learns its extension and partition only after copying; null when it fails.
    virtual TRepositObject* makeDeepCopy(uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] virtual int copyConnection(TRepCnxRef* other, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] virtual int replaceConnection(TRepCnxRef* other, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    // Moves the connection's id into the global half of the range and follows it.
    void setShortSkirtsIds();

    // ---- comparison and dependents ----
    // Same number, level, variable (ignoring case), required flag and attribute values; then the
    // connections: the same one or none gives 1, one missing 0, else the connections' identity
    // flag (same name ignoring case, type and subtype).
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    // Same slot kind and number, connections with the same kind, connect data, user and stored
    // password, and the same attribute values apart from those marked to be left out.
    virtual int isSameLogicalConnection(TRepCnxRef* other);
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int flag) override;
    // The assigned connection (kind 8192) unless the collector's scope is 4 and the reference is
    // not overridden. 1.
    int getDependents(TDepedencycollector* collector) override;

    // ---- XML ----
    // The export-document element: 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // One element per partition for a partition-overridable reference, else exportXMLNode.
    [[nodiscard]] virtual int exportCnxRef(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode);
    // An ATTRIBUTE child of the imported element: this reference when taken, else null.
    TRepositObject* handleElement(TImportContext* context) override;
    // The plug-in definition element: 0, or -1.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // 1 when the plug-in element is accepted; 0 with the context failed and the message written.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // An ALLOWEDCONNECTION child, appended to the allowed types; null for anything else.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // ---- instance interface ----
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override;
    uint32_t getPartitionId(uint32_t index) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   uint32_t scope, const QvUChar* prefix) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    void setAttributes() override;
    QvUString getPartitionName(uint32_t partitionId) override;
    // The assigned connection's name; empty without one.
    QvUString getObjectName() override;
    TRepositObject* getRepositObject() override { return this; }
    // A connection's attribute object assigns that connection; null clears. setConnection's result.
    int setRefObject(IRepositAttrObject* object) override;

    // ---- added operations ----
    // 0 when valid; bit 0x01 set when not.
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                            int flag, uint32_t scope, const QvUChar* prefix);
    virtual void setOverrideScope(uint32_t scope);
    virtual void updateOverrideScope(uint32_t scope);
    virtual QvUString getCnxRefLevelName();
    // Assigns the connection (null: none) and mirrors it to partitions and sibling extensions. 1.
    virtual int setConnection(TRepConnection* connection);
    // Clears the list, then inserts the default allowed types (still owned by this reference).
    virtual void getDefaultCnxTypes(RWTPtrSortedVector<TRepCnxType>& out);

    // "Source Reference", "Target Reference", "DSQ Reference", "Transformation Reference"; any
    // other level is reported and gives an empty text.
    static QvUString getCnxRefLevelName(uint32_t level);
    // The first reference of the list with the number (which must not be 0), or null.
    static TRepCnxRef* getCnxRefByCnxNumber(uint32_t number, const RWTPtrOrderedVector<TRepCnxRef>* list);
    // The first reference of the list with reference's number, or null.
    static TRepCnxRef* findCnxRefByCnxNumber(const TRepCnxRef* reference,
                                             const RWTPtrOrderedVector<TRepCnxRef>* list);

    int isNonPartitionableBaseCnxRef() const;
    int canAssignConnection(const TRepConnection* connection) const;
    void clearConnection();
    void setVariable(const QvUString& variable);
    int canHaveVariable() const { return 1; }
    int isSessionVarAllowed() const { return (m_variableFlags & kSessionVars) ? 1 : 0; }
    int isServerVarAllowed() const { return (m_variableFlags & kServerVars) ? 1 : 0; }
    const QvUString& getVarPrefix() const { return m_variablePrefix; }
    // Fetching through the reference is not supported: -1.
    [[nodiscard]] int fetchConnection() { return -1; }
    int isConnectionAttrHiddenForExtension(uint32_t attrId, uint32_t extnType, uint32_t extnSubType) const;
    int isCnxRefModified();
    // 0, or -1 with the error stored.
    [[nodiscard]] int iGetAttribute(uint32_t attrId, const QvUString& name, int byName, uint32_t partitionId,
                                    int valueKind, QvUString& out);

    // ---- errors: kept on the reference and, while display is on, sent to the host ----
    void setError(const QvUString& text);
    void setError(int messageNumber);
    void displayError(const QvUString& text) const;
    void clearError() { m_errorText.clear(); }
    const QvUString& getError() const { return m_errorText; }
    void enableErrorDisplay(int flag) { m_displayErrors = flag; }

    uint32_t getConnectionNumber() const { return m_connectionNumber; }
    void setConnectionNumber(uint32_t number) { m_connectionNumber = number; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t getReferenceLevel() const { return m_referenceLevel; }
    void setReferenceLevel(uint32_t level) { m_referenceLevel = level; }
    int32_t getIsRequired() const { return m_isRequired; }
    void setIsRequired(int32_t required) { m_isRequired = required; }
    uint32_t getOverrideScope() const { return m_overrideScope; }
    uint32_t getVariableFlags() const { return m_variableFlags; }
    void setVariableFlags(uint32_t flags) { m_variableFlags = flags; }
    void setVarPrefix(const QvUString& prefix) { m_variablePrefix = prefix; }
    uint32_t getConnectionId() const { return m_connectionId; }
    void setConnectionId(uint32_t id) { m_connectionId = id; }
    const QvUString& getVariable() const { return m_variable; }
    uint32_t getConnectionType() const { return m_connectionType; }
    void setConnectionType(uint32_t type) { m_connectionType = type; }
    uint32_t getConnectionSubType() const { return m_connectionSubType; }
    void setConnectionSubType(uint32_t subType) { m_connectionSubType = subType; }
    int32_t getIsDataConnection() const { return m_isDataConnection; }
    void setIsDataConnection(int32_t data) { m_isDataConnection = data; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    // Takes the tree and deletes the old one.
    void setAttributeRoot(TRepObjectAttr* root);
    // This reference's own tree, whatever its extension and partitions.
    TRepObjectAttr* getOwnAttributeRoot() const { return m_attributeRoot; }
    // Owned lists; never null while the reference lives.
    RWTPtrOrderedVector<TRepCnxType>* getAllowedTypes() const { return m_allowedTypes; }
    RWTPtrOrderedVector<TRepExtension2CnxAttr>* getHiddenAttributes() const { return m_hiddenAttributes; }
    // Borrowed links.
    TRepConnection* getConnection() const { return m_connection; }
    // Resolving a stored id: the connection alone, without spreading it to partitions or siblings.
    void setConnectionObject(TRepConnection* connection) { m_connection = connection; }
    void clearVariable() { m_variable.clear(); }
    // The text alone, for an import that sets each reference itself.
    void setVariableText(const QvUString& variable) { m_variable = variable; }
    TRepSessionExtension* getExtension() const { return m_extension; }
    void setExtension(TRepSessionExtension* extension) { m_extension = extension; }
    TExtnPartition* getPartition() const { return m_partition; }
    void setPartition(TExtnPartition* partition) { m_partition = partition; }

  private:
    static const QvField<TRepCnxRef> s_fields[];
    static void writeExtension(QvArchive& ar, const TRepCnxRef& r, short tag);
    static void writePartition(QvArchive& ar, const TRepCnxRef& r, short tag);
    void copyValues(const TRepCnxRef& other);
    void copyOwned(const TRepCnxRef& other);
    void destroyOwned();
    // The same-numbered reference of every partition of the extension (required).
    template <class F>
    void forEachPartitionRef(F&& f) const;
    // The level-3 / level-9 counterparts in sibling extensions under the same source qualifier.
    template <class F>
    void forEachSibling(F&& f) const;
    int isAttributeModified();
    // The session's reference for this one when it belongs to an unmodified session-instance
    // extension and an engine copies it; null in every other case.
    TRepCnxRef* sessionCounterpart(const TRepCnxRef* other, TDeepCopy* copyEngine) const;
    // Copies the other's attribute values onto this tree when both name the same kind: 1, or 0.
    int takeAttributeValues(const TRepCnxRef* other);
    // Sets the partition-scoped attribute's imported value in every partition's reference.
    void spreadPartitionValue(const TRepObjectAttr* attribute);
    // Prefix + message to the stream (no line end) or into the error text.
    static void report(const QvUString& prefix, const QvUString& streamText, const QvUString& errorText,
                       zostream* log, QvUString* error);

    uint32_t m_connectionNumber = 0;
    QvUString m_name;
    uint32_t m_flags = 0;
    uint32_t m_referenceLevel = 0;
    int32_t m_isRequired = 0;
    uint32_t m_overrideScope = 0;
    uint32_t m_variableFlags = 0;
    QvUString m_variablePrefix;
    uint32_t m_connectionId = 0;
    QvUString m_variable;
    uint32_t m_connectionType = 0;
    uint32_t m_connectionSubType = 0;
    TRepObjectAttr* m_attributeRoot = nullptr;                                 // owned
    RWTPtrOrderedVector<TRepCnxType>* m_allowedTypes = nullptr;                // owned, with its entries
    TRepConnection* m_connection = nullptr;                                    // not owned
    TRepSessionExtension* m_extension = nullptr;                               // not owned
    TExtnPartition* m_partition = nullptr;                                     // not owned
    RWTPtrOrderedVector<TRepExtension2CnxAttr>* m_hiddenAttributes = nullptr;  // owned, with its rows
    int32_t m_isDataConnection = 0;
    QvUString m_errorText;
    int32_t m_displayErrors = 1;
};
