#pragma once
// Metadata-extension vendors, their domains of definitions, and the extensible objects that
// carry extension values.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tmetaext.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"

class TRepMMDVendor : public TRepositObject {
    QV_DECLARE_SERIAL(TRepMMDVendor)

  public:
    static constexpr uint32_t kVendorObjectType = 81;

    TRepMMDVendor() { reset(); }
    TRepMMDVendor(const TRepMMDVendor&) = default;
    TRepMMDVendor& operator=(const TRepMMDVendor&) = default;
    ~TRepMMDVendor() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return kVendorObjectType; }
    uint32_t getObjectId() const override { return m_vendorId; }
    QvUString getDispName() const override { return m_name; }
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    void bitwiseCopy(const TRepositObject* source) override;
    virtual void reset();

    uint32_t getVendorId() const { return m_vendorId; }
    void setVendorId(uint32_t id) { m_vendorId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }

  private:
    uint32_t m_vendorId = 0;
    QvUString m_name;

    static const QvField<TRepMMDVendor> s_fields[];
};

class TRepMMDMxtnDomain : public TRepositObject {
    QV_DECLARE_SERIAL(TRepMMDMxtnDomain)

  public:
    enum Flag : uint32_t { FL_CLIENT_VISIBLE = 1, FL_CLIENT_EDITABLE = 2, FL_ACCESS_WITHOUT_KEY = 4 };
    static constexpr uint32_t kSDKDomainFloor = 200000;
    // Keys at or above this length are refused: the stored column holds no more.
    static constexpr size_t kMaxKeyLength = 79;

    TRepMMDMxtnDomain();
    // Each copy owns a list of its own: the definitions are deep-copied.
    TRepMMDMxtnDomain(const TRepMMDMxtnDomain& other);
    TRepMMDMxtnDomain& operator=(const TRepMMDMxtnDomain& other);
    ~TRepMMDMxtnDomain() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    QvUString getExtraName() const override { return m_description; }
    // Both take the source's definitions as deep copies in place of this domain's own; 1, or 0
    // when the source is unfit or the base copy fails.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // ---- plug-in definition documents ----
    // Reads the attributes of one "MEDOMAIN" element (in document order) and checks them: the
    // domain number, the name, the key and the component version. vendorId is the plug-in's;
    // recordDomains, when given, are the domains its record holds already (borrowed).
    // componentVersion holds the reader's current component version and receives the element's
    // "COMPONENTVERSION". 1, or 0 after writing the failure's message to log (when given).
    [[nodiscard]] int pluginReadElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                        uint32_t vendorId,
                                        const RWTPtrOrderedVector<TRepMMDMxtnDomain>* recordDomains,
                                        zostream* log, QvUString& componentVersion);
    // Writes the "MEDOMAIN" element under parent with its definitions, componentVersion being the
    // version of the plug-in's component for this domain. 0, or -1 (nothing added) when a
    // definition cannot be written.
    [[nodiscard]] int exportPluginElement(TXMLNode* parent, TXMLExportContext* context,
                                          const QvUString& componentVersion);
    // pluginReadElement for the context's element and plug-in record; a failure marks the import
    // failed. 1 or 0.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Reads one child element; a definition is inserted and returned (kept by the domain), other
    // children are dropped. Null for those and on failure.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The plug-in validator's duplicate check against the document's and the registered domains;
    // a clash marks the import failed.
    void pluginOnPostCreate(TPluginImportContext* context) override;
    // exportPluginElement with the version of the export context's plug-in's component for this
    // domain. 0 or -1.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;

    virtual void reset();
    // def must be null on entry; it receives a definition the domain keeps. 0 or -1.
    [[nodiscard]] virtual int getMetaExtDef(const QvUString& name, uint32_t objectType, TRepMMDMetaExt*& def,
                                            int32_t dbType);
    // Takes ownership of def unless an equal definition is already present. 0.
    virtual int insertMetaExtDef(TRepMMDMetaExt* def);
    [[nodiscard]] virtual int deleteMetaExtDef(const QvUString& name, uint32_t objectType, int32_t dbType);
    // Appends borrowed pointers to out. 0.
    virtual int getMetaExtDefList(RWTValOrderedVector<TRepMMDMetaExt*>& out, uint32_t objectType,
                                  int32_t dbType, uint32_t templateId) const;

    int isUDMDomain() const;
    int isSDKPlugin() const { return m_domainId > kSDKDomainFloor ? 1 : 0; }
    int isClientEditable() const { return m_flags == FL_CLIENT_EDITABLE ? 1 : 0; }
    int hasFullAccess();
    int fullAccessOn(const QvUString& key);
    int fullAccessOff(const QvUString& key);
    // 0, or -1 when the old key does not match or the new key is too long.
    [[nodiscard]] int resetDomainKey(const QvUString& newKey, const QvUString& oldKey);
    // The stored (salted and hashed) form, as it is.
    void setDomainKey(const QvUString& stored) { m_key = stored; }
    const QvUString& getDomainKey() const { return m_key; }
    // The stored form of key under a fresh salt; empty when the key is empty or too long.
    static QvUString encodeKey(const QvUString& key);

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getVendorId() const { return m_vendorId; }
    void setVendorId(uint32_t id) { m_vendorId = id; }
    uint32_t getDomainId() const { return m_domainId; }
    void setDomainId(uint32_t id) { m_domainId = id; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getComponentVersion() const { return m_componentVersion; }
    void setComponentVersion(const QvUString& version) { m_componentVersion = version; }
    // The definitions (not owned by the caller); null until the first is inserted.
    const RWTValOrderedVector<TRepMMDMetaExt*>* getDefs() const { return m_defs; }

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    void assignFrom(const TRepMMDMxtnDomain& other);
    void destroyDefs();
    int keyMatches(const QvUString& key) const;

    static const TObjConvert* s_pObjConvArray;
    static const QvField<TRepMMDMxtnDomain> s_fields[];

    QvUString m_name;
    uint32_t m_vendorId = 0;
    uint32_t m_domainId = 0;
    uint32_t m_flags = 0;
    QvUString m_description;
    QvUString m_componentVersion;
    uint32_t m_reserved = 0;
    QvUString m_key;
    RWTValOrderedVector<TRepMMDMetaExt*>* m_defs = nullptr;  // owned, with every definition in it
    int32_t m_fullAccess = 0;
};

class TExtensibleObject : public TRepositObject {
    QV_DECLARE_SERIAL(TExtensibleObject)

  public:
    TExtensibleObject() = default;
    // Each copy owns a list of its own: the values are deep-copied.
    TExtensibleObject(const TExtensibleObject& other);
    TExtensibleObject& operator=(const TExtensibleObject& other);
    ~TExtensibleObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The base copy runs with this object's own list kept aside; the values then follow the
    // source's (deepCopyMDX, mergeMDX). 1, or 0 when the source is unfit or the base copy fails.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    virtual void reset();
    // Adds the default values of the repository's domains that the object lacks; filter is the
    // host's domain filter. 0, or -1 when the repository cannot list its domains.
    [[nodiscard]] virtual int setDefaultMetaExtVal(int filter);
    // Kinds that hold reusable values apart from the list take them out here; the base has none.
    virtual void removeReusableMDX();

    int hasMetaExtVal() const { return 1; }
    // Takes ownership of value. 0.
    int addMetaExtVal(TRepMMDMetaExt* value);
    // Deletes the entry that is this very value. 0 or -1.
    [[nodiscard]] int deleteMetaExtVal(TRepMMDMetaExt* value);
    TRepMMDMetaExt* getMetaExtVal(const QvUString& name, uint32_t domainId) const;
    [[nodiscard]] int getMetaExtValsByDomainId(uint32_t domainId,
                                               RWTValOrderedVector<TRepMMDMetaExt*>& out) const;
    int getAllMetaExtVals(RWTValOrderedVector<TRepMMDMetaExt*>& out) const;
    TRepMMDMetaExt* findMetaExt(const TRepMMDMetaExt* value) const;
    int validateMetaExtVal(TRepMMDMetaExt* value, QvUString& reason);
    QvUString makeExtensionNameUnique(const QvUString& name) const;

    // Replaces the values with copies of the source's, after both sides have their defaults.
    // Across repositories (target given and not the object's) the values of vendors' domains
    // update the target's defaults. The source is left as it was. 1, or 0 when a default fill
    // fails.
    int deepCopyMDX(TExtensibleObject* source, TRepositoryBase* target);
    // The values after a replace by source: refilled from the defaults (refill non-zero), merged
    // entry by entry for the same object, else deep-copied. 1 or 0.
    int mergeMDX(TExtensibleObject* source, int refill);
    // Makes def's value on this object reusable (or adds one), and puts def into its domain when
    // the domain lacks it. 0.
    int propagateMetaExtPromote(TRepMMDMetaExt* def);

  protected:
    [[nodiscard]] virtual int setDefaultMetaExt(int32_t dbType, uint32_t templateId, int filter,
                                                int fromParent);
    // Whether a definition for that database type applies to this object; the base takes all.
    virtual int isDbTypeMatching(int32_t dbType) const;
    // Takes one value that XML import read for this object and owns it from then on: the value is
    // added, or merged into the entry it matches and freed, or dropped (freed) with a warning.
    // Returns the value when it was added, else null.
    TRepMMDMetaExt* handleMetaExt(TImportContext* context, TRepMMDMetaExt* value);

  private:
    void destroyValues();
    // Deletes every value; the empty list stays.
    void deleteAllValues();
    // A deep copy of value, owned by the caller; null (reported) when it cannot be made.
    static TRepMMDMetaExt* copyValue(TRepMMDMetaExt* value);

    RWTValOrderedVector<TRepMMDMetaExt*>* m_metaExtVals = nullptr;  // owned, with every value in it
    static const QvField<TExtensibleObject> s_fields[];
};
