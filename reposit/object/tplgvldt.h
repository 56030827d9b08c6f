#pragma once
// The rules that decide whether a plug-in definition may be registered over what the repository
// holds: the element rules the readers apply while they read (names, number and version texts),
// the duplicate and consistency rules each object applies at its plug-in's end, the passes the
// import runs over the whole document, and the lists a host needs after an import or to
// unregister a plug-in. Each rule answers 1 when there is no finding and 0 otherwise, and writes
// its numbered message to the stream when one is given.
//
// The registered plug-ins, connection kinds, domains, templates, database types and extensions
// are fetched from each repository once and kept, per repository, until cleanValidator: a
// document is checked only against its own repository's lists, and threads that each use their
// own repository validate and import at the same time. A registration session calls
// cleanValidator when it is done; a validator keeps the lists it was handed alive until it is
// destroyed, so an empty-out on another thread never frees them under it.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class zostream;
class TRepositoryBase;
class TRepositObject;
class TRepPlugin;
class TRepPluginComponent;
class TRepCnxSubtype;
class TRepMMDMxtnDomain;
class TRepTemplate;
class TRepDBType;
class TRepLibrary;
class TTemplateAttr;
class TImportedPlugin;
class TPluginCollector;
class TRepSessionExtension;
class TPluginRegisteredLists;

// What the database-type rules read of a data type, subtype, key type, field attribute and
// widget attribute. The database-type catalogue's classes fill them when they check themselves.
struct TPluginDataTypeInfo {
    uint32_t id = 0;
    int32_t odbcType = 0;
    int internallyConvertible = 0;
    QvUString name;
};
struct TPluginSubTypeInfo {
    uint32_t id = 0;
    QvUString name;
};
struct TPluginKeyTypeInfo {
    QvUString name;
    uint32_t keyKind = 0;
};
struct TPluginFldAttrInfo {
    uint32_t id = 0;
    QvUString name;
    uint32_t type = 0;
};
// Kept sorted by (object type, attribute id); values in their sorted order.
struct TPluginWidgetAttrInfo {
    uint32_t objectType = 0;
    uint32_t attrId = 0;
    std::vector<QvUString> values;
};

class TPluginValidator {
  public:
    explicit TPluginValidator(TRepositoryBase* repository = nullptr) : m_repository(repository) {}

    // The name rule with character set charSet (0, 1, 2, 3 or 4). The first call fixes the set
    // for every later call on this validator.
    int checkName(const QvUString& name, zostream* stream, int charSet);

    // The characters that may not stand in a name of the set, and those that may not begin one.
    static void getInvalidChars(QvUString& out, int charSet);
    static void getFirstInvalidChars(QvUString& out);
    static int isCharIllegal(QvUChar c, int charSet);
    static int isFirstCharIllegal(QvUChar c);
    // Whole name, ignoring case.
    static int isReservedWord(const QvUString& name);

    // Digits with an optional leading "+"; the empty text passes, a null text fails.
    static int isValidUInt(const QvUChar* text);
    // Digits with an optional leading "-"; the empty text passes, a null text fails.
    static int isValidInteger(const QvUChar* text);
    // Three groups of digits separated by two full stops.
    static int checkVersionFormat(const QvUChar* text);
    // Splits at the first two full stops; missing parts read as 0.
    static void parseVersion(const QvUString& text, uint32_t& major, uint32_t& minor, uint32_t& patch);
    // 1, 0 or -1 by (major, minor, patch); both texts must be non-empty.
    [[nodiscard]] static int compareVersion(const QvUString& a, const QvUString& b);

    TRepositoryBase* getRepository() const { return m_repository; }
    void setReposit(TRepositoryBase* repository) { m_repository = repository; }

    // ---- duplicate and consistency rules ----
    // documentPlugins: the plug-ins already read from the document. replaces is set to 0 first,
    // and to 1 when a registered plug-in is marked deleted to make way for this one.
    int checkDuplicatePluginNameAndId(uint32_t vendorId, uint32_t pluginId, const QvUString& vendorName,
                                      const QvUString& pluginName,
                                      const RWTPtrOrderedVector<TRepPlugin>& documentPlugins, int& replaces,
                                      int replace, int allowProtected, zostream* stream);
    // An extension of the document's earlier plug-ins, or a registered one, with the name or the
    // (type, subtype): 58032 or 58033 and 0. A replacing import may take over registered keys.
    int checkDuplicateExtnNameAndId(uint32_t type, uint32_t subtype, const QvUString& name,
                                    const RWTPtrOrderedVector<TRepositObject>& documentExtensions,
                                    zostream* stream, int replace);
    // records: the plug-ins finished so far (may be null).
    int checkDuplicateCnxNameAndId(uint32_t vendorId, uint32_t type, uint32_t subtype, const QvUString& name,
                                   const RWTPtrOrderedVector<TImportedPlugin>* records, zostream* stream);
    int checkDuplicateDomainNameAndId(uint32_t vendorId, uint32_t domainId, const QvUString& name,
                                      const RWTPtrOrderedVector<TRepMMDMxtnDomain>& documentDomains,
                                      zostream* stream);
    // templates: the document's templates, then the ones this plug-in read before this one.
    int checkDuplicateTemplateNameIdType(uint32_t vendorId, uint32_t templateId, const QvUString& name,
                                         uint32_t kind, const RWTPtrOrderedVector<TRepositObject>& templates,
                                         zostream* stream);
    // records: the plug-ins finished so far (may be null); names are compared with theirs only.
    int checkDuplicateDBTypeNameAndId(uint32_t vendorId, uint32_t id, const QvUString& name,
                                      const RWTPtrOrderedVector<TImportedPlugin>* records, zostream* stream);
    int checkDBSubTypeNameAndId(const std::vector<TPluginSubTypeInfo>& subtypes, uint32_t defaultSubTypeId,
                                const QvUString& dbTypeName, zostream* stream);
    int checkDuplicateFldAttrNameAndId(const std::vector<TPluginFldAttrInfo>& attributes, zostream* stream);
    int checkDuplicateKeyTypeName(const std::vector<TPluginKeyTypeInfo>& keyTypes, zostream* stream);
    // Reports every finding.
    int checkDbtyp2WidgetAttrIdAndValues(const std::vector<TPluginWidgetAttrInfo>& attributes,
                                         zostream* stream);
    int checkDuplicateLibs(const RWTPtrOrderedVector<TRepLibrary>* libraries, const QvUString& ownerName,
                           zostream* stream);
    int checkLibAndClass(const RWTPtrOrderedVector<TRepLibrary>* libraries, int implementedInJava,
                         const QvUString& ownerName, zostream* stream);
    // Reports every finding.
    int checkTemplateAttrs(const RWTPtrOrderedVector<TTemplateAttr>* attributes,
                           const QvUString& templateName, uint32_t kind, zostream* stream);
    // The structure (has), edit and capability (info) words of a database type or subtype.
    int validateFlags(const QvUString& dbTypeName, uint32_t hasFlags, uint32_t editFlags, uint32_t infoFlags,
                      zostream* stream);
    int validateDatatype(const std::vector<TPluginDataTypeInfo>& dataTypes, uint32_t baseId,
                         const QvUString& dbTypeName, zostream* stream);

    // ---- references across the document's plug-ins ----
    // Each link's extension must be the document's or a registered one that stays: else 58045
    // (58088 when replacing) and 0.
    int checkDbtyp2Extn(const RWTPtrOrderedVector<TRepositObject>& links,
                        const RWTPtrOrderedVector<TRepositObject>& documentExtensions, zostream* stream,
                        int replace);
    int checkCnx2Extn(const RWTPtrOrderedVector<TRepositObject>& links,
                      const RWTPtrOrderedVector<TRepositObject>& documentExtensions, zostream* stream,
                      int replace);
    int checkExtnDbtypeAndCnx(const RWTPtrOrderedVector<TRepositObject>& extensions,
                              const RWTPtrOrderedVector<TRepositObject>& documentDBTypes,
                              const RWTPtrOrderedVector<TRepositObject>& documentConnections,
                              zostream* stream, int replace);
    int checkDomainDbtype(const RWTPtrOrderedVector<TRepMMDMxtnDomain>& domains,
                          const RWTPtrOrderedVector<TRepositObject>& documentDBTypes, zostream* stream,
                          int replace);

    // ---- registration ----
    // The document's component versions against the registered plug-ins of the same vendors.
    void fixComponentVersion(RWTPtrOrderedVector<TImportedPlugin>& records, int replace, zostream* stream);
    // 1 when a plug-in of the document or a registered one declares the component; found then
    // points at the declaring record (null when it is this plug-in's own). 0 when none does.
    int findPluginOwnedComponent(uint32_t vendorId, uint32_t pluginId, uint32_t componentType,
                                 uint32_t componentId, const RWTPtrOrderedVector<TImportedPlugin>& records,
                                 TRepPluginComponent*& found, int replace);
    // Appends the registered plug-ins (borrowed from the cache) whose component versions changed.
    void getRepUpdateNeededPlugins(RWTPtrOrderedVector<TRepPlugin>& out);
    // 0, or -1 (58080) for a zero id, an unknown plug-in or a protected one.
    int getComponentsToUnregister(uint32_t vendorId, uint32_t pluginId, TPluginCollector& collector,
                                  zostream* stream);
    // The registered plug-ins a replacing import marked deleted, with what goes with them.
    void getRepPluginComponentsToDelete(TPluginCollector& collector);
    // Empties the caches of every repository; the next rule fetches fresh lists.
    static void cleanValidator();

  private:
    // The caches, filled on first use; null when the fetch failed this time.
    RWTPtrOrderedVector<TRepPlugin>* repPlugins();
    RWTPtrOrderedVector<TRepCnxSubtype>* repConnections();
    RWTPtrOrderedVector<TRepMMDMxtnDomain>* repDomains();
    RWTPtrOrderedVector<TRepTemplate>* repTemplates();
    RWTPtrOrderedVector<TRepDBType>* repDBTypes();
    RWTPtrOrderedVector<TRepSessionExtension>* repExtensions();

    // The vendor id of the first registered plug-in that declares the component; 0 when none.
    static uint32_t findVendorId(uint32_t componentType, uint32_t id,
                                 const RWTPtrOrderedVector<TRepPlugin>& plugins);
    static uint32_t findVendorIdByDomain(uint32_t id, const RWTPtrOrderedVector<TRepPlugin>& plugins);
    static uint32_t findVendorIdByTemplateType(uint32_t id, const RWTPtrOrderedVector<TRepPlugin>& plugins);
    int toBeDeleted(uint32_t componentType, uint32_t id);
    int hasMultiOwners(uint32_t vendorId, uint32_t componentType, uint32_t componentId);
    // Adds the probe objects of every component the collector's plug-ins alone declare. 0.
    int getComponentsToUnregisterHlpr(TPluginCollector& collector);

    // The repository's current lists, taken under the cache lock; null without a repository.
    TPluginRegisteredLists* currentLists();

    // Every set of lists this validator has handed out from (a new one after each
    // cleanValidator), kept so that what it lent stays valid for its lifetime.
    std::vector<std::shared_ptr<TPluginRegisteredLists>> m_heldLists;

    TRepositoryBase* m_repository;  // not owned
    int m_charSet = -1;             // set by the first name check
};

// What to remove when plug-ins are unregistered. The plug-ins are borrowed from the validator's
// cache; the other lists hold probe objects (only their keys set), deleted with the collector when
// ownsContents is set and otherwise the caller's to delete.
// Each collector owns its lists, so collectors are not copied.
class TPluginCollector {
  public:
    explicit TPluginCollector(int ownsContents);
    ~TPluginCollector();
    TPluginCollector(const TPluginCollector&) = delete;
    TPluginCollector& operator=(const TPluginCollector&) = delete;

    RWTPtrOrderedVector<TRepPlugin>& getPlugins() { return m_plugins; }
    RWTPtrOrderedVector<TRepositObject>& getDBTypes() { return m_dbTypes; }
    RWTPtrOrderedVector<TRepositObject>& getExtensions() { return m_extensions; }
    RWTPtrOrderedVector<TRepCnxSubtype>& getConnections() { return m_connections; }
    RWTPtrOrderedVector<TRepMMDMxtnDomain>& getDomains() { return m_domains; }
    RWTPtrOrderedVector<TRepTemplate>& getTemplates() { return m_templates; }
    RWTPtrOrderedVector<TRepositObject>& getDbtyp2Extns() { return m_dbtyp2Extns; }
    RWTPtrOrderedVector<TRepositObject>& getTmpl2Extns() { return m_tmpl2Extns; }
    RWTPtrOrderedVector<TRepositObject>& getCnx2Extns() { return m_cnx2Extns; }
    int ownsContents() const { return m_ownsContents; }

  private:
    RWTPtrOrderedVector<TRepPlugin> m_plugins;  // borrowed
    RWTPtrOrderedVector<TRepositObject> m_dbTypes;
    RWTPtrOrderedVector<TRepositObject> m_extensions;
    RWTPtrOrderedVector<TRepCnxSubtype> m_connections;
    RWTPtrOrderedVector<TRepMMDMxtnDomain> m_domains;
    RWTPtrOrderedVector<TRepTemplate> m_templates;
    RWTPtrOrderedVector<TRepositObject> m_dbtyp2Extns;
    RWTPtrOrderedVector<TRepositObject> m_tmpl2Extns;
    RWTPtrOrderedVector<TRepositObject> m_cnx2Extns;
    int m_ownsContents;
};
