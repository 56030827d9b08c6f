#pragma once
// Connection kinds. TRepCnxSubtype defines one kind (connection object type and subtype): its
// name, standard properties, run-time check, attribute definitions and libraries; plug-ins
// register kinds with subtypes above 200000. TRepCnxType names one kind that an extension's
// connection reference accepts, with its option bits.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"

template <class T>
struct QvField;
class TRepLibrary;
class TRepObjectAttr;

class TRepCnxType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepCnxType)

  public:
    TRepCnxType() = default;
    TRepCnxType(const TRepCnxType&) = default;
    TRepCnxType& operator=(const TRepCnxType&) = default;
    ~TRepCnxType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, object type and subtype.
    int operator==(const TRepositObject& other) const override;
    // By object type, then subtype; never against another class.
    int operator<(const TRepositObject& other) const override;
    // Writes "ALLOWEDCONNECTION": 0, or -1 when the object type is unknown.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "ALLOWEDCONNECTION": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t getCnxType() const { return m_cnxType; }
    void setCnxType(uint32_t type) { m_cnxType = type; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    void setCnxSubtype(uint32_t subtype) { m_cnxSubtype = subtype; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }

  private:
    static const QvField<TRepCnxType> s_fields[];
    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    uint32_t m_bitOptions = 0;
};

class TRepCnxSubtype : public TRepositObject {
    QV_DECLARE_SERIAL(TRepCnxSubtype)

  public:
    // Property bits.
    enum : uint32_t {
        HAS_USER_NAME = 1,
        HAS_USER_PASSWORD = 2,
        HAS_CONNECT_STRING = 4,
        HAS_CODE_PAGE = 8,
        HAS_PERMISSIONS = 16,
        IS_RELATIONAL = 32,
    };
    // Subtypes of plug-in connection kinds lie above this.
    static constexpr uint32_t kSDKSubtypeFloor = 200000;

    TRepCnxSubtype();
    TRepCnxSubtype(uint32_t cnxType, uint32_t cnxSubtype);
    // Copies deeply: the attribute tree and the libraries belong to exactly one kind.
    TRepCnxSubtype(const TRepCnxSubtype& other);
    TRepCnxSubtype& operator=(const TRepCnxSubtype& other);
    ~TRepCnxSubtype() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, object type and subtype.
    int operator==(const TRepositObject& other) const override;
    // By object type, then subtype.
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    // Writes "CONNECTION" with its attributes and libraries: 0, or -1.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "CONNECTION": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Takes "ATTRIBUTE" and "LIBRARY" children; others are dropped.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;
    // Deep copy of source's members, attribute tree and libraries. 1.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    int isSDKPlugin() const { return m_cnxSubtype > kSDKSubtypeFloor ? 1 : 0; }
    int isSQLType() const { return (m_bitOptions & IS_RELATIONAL) ? 1 : 0; }

    uint32_t getCnxType() const { return m_cnxType; }
    void setCnxType(uint32_t type) { m_cnxType = type; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    void setCnxSubtype(uint32_t subtype) { m_cnxSubtype = subtype; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }
    const QvUString& getRunTimeCheck() const { return m_runTimeCheck; }
    void setRunTimeCheck(const QvUString& check) { m_runTimeCheck = check; }
    uint32_t getUserNameAttrId() const { return m_userNameAttrId; }
    void setUserNameAttrId(uint32_t id) { m_userNameAttrId = id; }
    // The libraries (kept by the kind, never null).
    RWTPtrOrderedVector<TRepLibrary>* getLibraries() const { return m_libraries; }
    // The first attribute of the chain (kept by the kind), or null.
    TRepObjectAttr* getAttributes() const { return m_attributes; }
    // Replaces the tree; the kind takes it and deletes the old one.
    void setAttributes(TRepObjectAttr* attributes);
    // Chains the attribute after the last one (the kind takes it); the last one's sibling id
    // becomes its id.
    void appendAttribute(TRepObjectAttr* attribute);
    // 1 when an attribute of the chain has the id / the name ignoring case.
    int hasAttributeId(uint32_t id) const { return m_attrIds.count(id) ? 1 : 0; }
    int hasAttributeName(const QvUString& name) const { return m_attrNames.count(foldName(name)) ? 1 : 0; }

  private:
    static const QvField<TRepCnxSubtype> s_fields[];
    void copyScalars(const TRepCnxSubtype& other);
    void copyOwned(const TRepCnxSubtype& other);
    static std::u16string foldName(const QvUString& name);
    // Rebuilds the look-up sets and the tail from the chain.
    void indexAttributes();

    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    QvUString m_name;
    uint32_t m_bitOptions = 0;
    uint32_t m_reserved5 = 0;
    QvUString m_runTimeCheck;
    RWTPtrOrderedVector<TRepLibrary>* m_libraries = nullptr;  // owned, with its libraries
    uint32_t m_userNameAttrId = 0;
    TRepObjectAttr* m_attributes = nullptr;  // owned, with its whole chain
    // The chain's last node and its ids and folded names, so that reading many attributes stays
    // linear.
    TRepObjectAttr* m_lastAttribute = nullptr;
    std::unordered_set<uint32_t> m_attrIds;
    std::unordered_set<std::u16string> m_attrNames;
};
