#pragma once
// Fills and refreshes a debugger configuration from a mapping and the repository's plug-in
// metadata: one table per transformation instance that reads or writes data, the extension chosen
// for it with its attribute values and connection references, and the subtypes it may choose
// from. Reconfiguring keeps the client's choices where the tables still exist.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvdbgcfg.h"

class TExtensionType;
class TGenericObject;
class TLoaderMapping;
class TRepCnxRef;
class TRepConnection;
class TRepObjectAttr;
class TRepositoryBase;
class TRepSessionExtension;
class TWidgetInstance;

class QvDebuggerHelper {
  public:
    // Widget types the tables are made for.
    enum : uint32_t {
        kSourceType = 1,
        kTargetType = 2,
        kDSQType = 3,
        kLookupType = 11,
        kNormalizerType = 14,
        kMappletType = 44,
        kERPDSQType = 45,
        kXMLDSQType = 55,
        kMQDSQType = 56,
        kSDKDSQType = 84,
        kCustomType = 97,
    };
    using TableList = std::vector<std::unique_ptr<QvTableInfo>>;
    using InstanceList = std::vector<TWidgetInstance*>;

    QvDebuggerHelper() = default;
    // repository (borrowed) must not be null (reported).
    explicit QvDebuggerHelper(TRepositoryBase* repository);
    QvDebuggerHelper(const QvDebuggerHelper&) = default;
    QvDebuggerHelper& operator=(const QvDebuggerHelper&) = default;
    virtual ~QvDebuggerHelper() = default;

    // Rebuilds the configuration's tables for the mapping (both borrowed); the two values must
    // not be 0. 0, or -1 for a missing or invalid mapping or when a source-qualifier table got no
    // extension (the tables built so far stay).
    [[nodiscard]] int createDebugConfigInfo(QvDebuggerConfig* config, uint32_t first, uint32_t second,
                                            TLoaderMapping* mapping);
    // The table takes another subtype and a fresh extension of it: 0, -1 for a source table.
    [[nodiscard]] int changeExtensionType(QvTableInfo* table, uint32_t subtype);
    // Configuration parameter 1 from the stored session configuration: 1, or 0 when it cannot be
    // fetched (the parameter keeps its value).
    [[nodiscard]] int updateSessCfgAttr(uint32_t configId);
    // Connection subtypes of the connection type as (subtype, type, name) records, appended to
    // list (emptied first; the caller deletes them); the SQL form keeps relational ones only.
    void listConnectionSubTypes(uint32_t connectionType, RWTPtrOrderedVector<TGenericObject>& list);
    void listSqlConnectionSubTypes(uint32_t connectionType, RWTPtrOrderedVector<TGenericObject>& list);
    // The record takes the id, subtype, type and name of the connection so named; unchanged when
    // there is none.
    void getConnectionInfo(const QvUString& name, uint32_t connectionType, QvTableCnxRef* record);

    TRepositoryBase* getRepository() const { return m_repository; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    QvDebuggerConfig* getConfig() const { return m_config; }
    void setConfig(QvDebuggerConfig* config) { m_config = config; }

  protected:
    void generateDebugTables(TableList& holding, const InstanceList& instances, uint32_t mappletId);
    void setupValidExtensionTypes(QvTableInfo* table, TWidgetInstance* instance);
    // matched: a subtype equal to the table's choice was listed; isDefault: a linked one was taken.
    void createQvDebugExtensions(QvTableInfo* table, const RWTPtrOrderedVector<TExtensionType>& subtypes,
                                 int& matched, int& isDefault);
    // 1 when every table got its extensions, else 0.
    [[nodiscard]] int createDefaultExtensions();
    int setupTableExtensions(TableList& holding);
    int setupSourceExtensions(TableList& holding);
    void createExtensionObject(QvTableInfo* table);
    void updateSourceExtension(QvTableInfo* qualifier);
    void setupDefaultFilenames();
    void setupDefaultFilenamesForExtn(QvTableInfo* table, QvTableExtn* extension);
    void mergeExtn(QvTableExtn* record, TRepSessionExtension* extension);
    void mergeAttr(QvRepObjectAttr* record, const TRepObjectAttr* node);
    void mergeCnxRef(QvTableCnxRef* record, TRepCnxRef* reference);
    static void mergeSrcAttrs(const QvTableExtn& earlier, QvTableExtn& fresh);
    void mergeSrcCnxRefs(const QvTableExtn& earlier, QvTableExtn& fresh);
    void deepExtnConv(QvTableExtn* record, TRepSessionExtension* extension);
    static void convert(QvRepObjectAttr* record, const TRepObjectAttr* node);
    void convert(QvTableCnxRef* record, TRepCnxRef* reference);
    uint32_t nextExtensionId() { return ++m_extensionId; }
    // The connection so named and typed, or null; the caller deletes it.
    TRepConnection* checkConnection(const QvUString& name, uint32_t connectionType);
    // 1 when the reference was given a default connection, else 0.
    int setDefaultConnection(TRepCnxRef* reference);
    static int isSourceExtension(const QvTableInfo* table) { return table->getWidgetType() == kSourceType; }
    static int isTargetExtension(const QvTableInfo* table) { return table->getWidgetType() == kTargetType; }
    static int isDSQExtension(const QvTableInfo* table) {
        return table->getWidgetType() != kSourceType && table->getWidgetType() != kTargetType;
    }
    // The mapping in the folder, fetched from the repository (the caller's), or null.
    TLoaderMapping* fetchMapping(uint32_t mappingId, uint32_t folderId);
    // The instance of the key (descend: inside a mapplet, the instance within it); mappletId is the
    // key's upper half.
    TWidgetInstance* getInstance(uint32_t key, int descend, uint32_t& mappletId) const;
    // "mapplet.instance" inside a mapplet, else the instance name; empty when none.
    QvUString getInstanceName(uint32_t key) const;
    void getSourcesForDSQ(std::vector<uint32_t>& keys, const QvTableInfo* table) const;

  private:
    void collectInstances(const TLoaderMapping* mapping, InstanceList& targets, InstanceList& qualifiers,
                          InstanceList& sources, InstanceList& lookups, InstanceList& customs) const;

    TRepositoryBase* m_repository = nullptr;  // not owned
    TLoaderMapping* m_mapping = nullptr;      // not owned
    QvDebuggerConfig* m_config = nullptr;     // not owned
    uint32_t m_extensionId = 0;
    // The default connections fetched for references: a reference only borrows its connection,
    // so they stay here while the helper (or a copy of it) lives.
    std::vector<std::shared_ptr<TRepConnection>> m_fetchedConnections;
};
