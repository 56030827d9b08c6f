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
    int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return kVendorObjectType; }
    uint32_t getObjectId() const override { return m_vendorId; }
    QvUString getDispName() const override { return m_name; }
    int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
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
    void bitwiseCopy(const TRepositObject* source) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    virtual void reset();
    // def must be null on entry; it receives a definition the domain keeps. 0 or -1.
    virtual int getMetaExtDef(const QvUString& name, uint32_t objectType, TRepMMDMetaExt*& def, int32_t dbType);
    // Takes ownership of def unless an equal definition is already present. 0.
    virtual int insertMetaExtDef(TRepMMDMetaExt* def);
    virtual int deleteMetaExtDef(const QvUString& name, uint32_t objectType, int32_t dbType);
    // Appends borrowed pointers to out. 0.
    virtual int getMetaExtDefList(RWTValOrderedVector<TRepMMDMetaExt*>& out, uint32_t objectType, int32_t dbType,
                                  uint32_t templateId) const;

    int isUDMDomain() const;
    int isSDKPlugin() const { return m_domainId > kSDKDomainFloor ? 1 : 0; }
    int isClientEditable() const { return m_flags == FL_CLIENT_EDITABLE ? 1 : 0; }
    int hasFullAccess();
    int fullAccessOn(const QvUString& key);
    int fullAccessOff(const QvUString& key);
    // 0, or -1 when the old key does not match or the new key is too long.
    int resetDomainKey(const QvUString& newKey, const QvUString& oldKey);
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
    int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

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

    virtual void reset();

    int hasMetaExtVal() const { return 1; }
    // Takes ownership of value. 0.
    int addMetaExtVal(TRepMMDMetaExt* value);
    // Deletes the entry that is this very value. 0 or -1.
    int deleteMetaExtVal(TRepMMDMetaExt* value);
    TRepMMDMetaExt* getMetaExtVal(const QvUString& name, uint32_t domainId) const;
    int getMetaExtValsByDomainId(uint32_t domainId, RWTValOrderedVector<TRepMMDMetaExt*>& out) const;
    int getAllMetaExtVals(RWTValOrderedVector<TRepMMDMetaExt*>& out) const;
    TRepMMDMetaExt* findMetaExt(const TRepMMDMetaExt* value) const;
    int validateMetaExtVal(TRepMMDMetaExt* value, QvUString& reason);
    QvUString makeExtensionNameUnique(const QvUString& name) const;

  private:
    void destroyValues();

    RWTValOrderedVector<TRepMMDMetaExt*>* m_metaExtVals = nullptr;  // owned, with every value in it
};
