#pragma once
// Links between a session extension kind (object type and extension subtype) and what it may
// serve or must hide: database types, transformation types, templates, connection kinds, and
// attributes hidden on either side of an extension's connection. Plug-ins declare them inside
// their extension elements or at plug-in level with both ends named.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"

template <class T>
struct QvField;

// Option bits shared by the links that carry a connection kind.
enum : uint32_t {
    LINK_OPT_DEFAULT = 1,
    LINK_OPT_ALL_PARTITIONS = 2,
    LINK_OPT_NO_PARTITIONS = 4,
};

class TRepDbtyp2Extension : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDbtyp2Extension)

  public:
    // The database type of a link that named none.
    static constexpr uint32_t kNoDbType = 4294967295u;

    TRepDbtyp2Extension() = default;
    TRepDbtyp2Extension(const TRepDbtyp2Extension&) = default;
    TRepDbtyp2Extension& operator=(const TRepDbtyp2Extension&) = default;
    ~TRepDbtyp2Extension() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, database type, extension type and subtype; the options do not count.
    int operator==(const TRepositObject& other) const override;
    // Writes "ALLOWEDDBTYPE". 0.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "ALLOWEDDBTYPE" or "DBTYPETOEXTENSION": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // A plug-in-level link must name a database type that its plug-in defines.
    void pluginOnPostCreate(TPluginImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t getDbType() const { return m_dbType; }
    void setDbType(uint32_t type) { m_dbType = type; }
    uint32_t getExtType() const { return m_extType; }
    void setExtType(uint32_t type) { m_extType = type; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    void setExtSubtype(uint32_t subtype) { m_extSubtype = subtype; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }

  private:
    static const QvField<TRepDbtyp2Extension> s_fields[];
    uint32_t m_dbType = kNoDbType;
    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_bitOptions = 0;
};

class TRepWidgetType2Extension : public TRepositObject {
    QV_DECLARE_SERIAL(TRepWidgetType2Extension)

  public:
    TRepWidgetType2Extension() = default;
    TRepWidgetType2Extension(const TRepWidgetType2Extension&) = default;
    TRepWidgetType2Extension& operator=(const TRepWidgetType2Extension&) = default;
    ~TRepWidgetType2Extension() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Transformation type, extension type and subtype; the other object's class is not looked at.
    int operator==(const TRepositObject& other) const override;

    uint32_t getWidgetType() const { return m_widgetType; }
    void setWidgetType(uint32_t type) { m_widgetType = type; }
    uint32_t getExtType() const { return m_extType; }
    void setExtType(uint32_t type) { m_extType = type; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    void setExtSubtype(uint32_t subtype) { m_extSubtype = subtype; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }

  private:
    static const QvField<TRepWidgetType2Extension> s_fields[];
    uint32_t m_widgetType = 0;
    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_bitOptions = 0;
};

class TRepTmpl2Extension : public TRepositObject {
    QV_DECLARE_SERIAL(TRepTmpl2Extension)

  public:
    TRepTmpl2Extension() = default;
    TRepTmpl2Extension(const TRepTmpl2Extension&) = default;
    TRepTmpl2Extension& operator=(const TRepTmpl2Extension&) = default;
    ~TRepTmpl2Extension() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, template id, extension type and subtype.
    int operator==(const TRepositObject& other) const override;
    // Writes "ALLOWEDTEMPLATE". 0.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "ALLOWEDTEMPLATE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void reset();

    uint32_t getTemplateId() const { return m_templateId; }
    void setTemplateId(uint32_t id) { m_templateId = id; }
    uint32_t getExtType() const { return m_extType; }
    void setExtType(uint32_t type) { m_extType = type; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    void setExtSubtype(uint32_t subtype) { m_extSubtype = subtype; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }

  private:
    static const QvField<TRepTmpl2Extension> s_fields[];
    uint32_t m_templateId = 0;
    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_bitOptions = 0;
};

class TRepExtension2CnxAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepExtension2CnxAttr)

  public:
    TRepExtension2CnxAttr() = default;
    TRepExtension2CnxAttr(const TRepExtension2CnxAttr&) = default;
    TRepExtension2CnxAttr& operator=(const TRepExtension2CnxAttr&) = default;
    ~TRepExtension2CnxAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and all five members.
    int operator==(const TRepositObject& other) const override;
    // Reads "HIDDENCONNECTIONATTRIBUTETOEXTENSION"; the parent fills in the other members.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void setEnds(uint32_t extType, uint32_t extSubtype, uint32_t cnxType, uint32_t cnxSubtype);
    uint32_t getExtType() const { return m_extType; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    uint32_t getCnxType() const { return m_cnxType; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    uint32_t getAttrId() const { return m_attrId; }
    void setAttrId(uint32_t id) { m_attrId = id; }

  private:
    static const QvField<TRepExtension2CnxAttr> s_fields[];
    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    uint32_t m_attrId = 0;
};

class TRepConection2ExtnAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepConection2ExtnAttr)

  public:
    TRepConection2ExtnAttr() = default;
    TRepConection2ExtnAttr(const TRepConection2ExtnAttr&) = default;
    TRepConection2ExtnAttr& operator=(const TRepConection2ExtnAttr&) = default;
    ~TRepConection2ExtnAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and all five members.
    int operator==(const TRepositObject& other) const override;
    // Reads "HIDDENEXTENSIONATTRIBUTE" or "HIDDENEXTENSIONATTRIBUTETOCONNECTION"; the parent
    // fills in the extension's type and subtype.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Writes "HIDDENEXTENSIONATTRIBUTE" inside an extension: 0, or -1 when the export context's
    // repository does not know the connection type.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    void setExtension(uint32_t extType, uint32_t extSubtype) {
        m_extType = extType;
        m_extSubtype = extSubtype;
    }
    void setConnection(uint32_t cnxType, uint32_t cnxSubtype) {
        m_cnxType = cnxType;
        m_cnxSubtype = cnxSubtype;
    }
    uint32_t getExtType() const { return m_extType; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    uint32_t getCnxType() const { return m_cnxType; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    uint32_t getAttrId() const { return m_attrId; }
    void setAttrId(uint32_t id) { m_attrId = id; }

  private:
    static const QvField<TRepConection2ExtnAttr> s_fields[];
    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    uint32_t m_attrId = 0;
};

class TRepPluginCnx2Extn : public TRepositObject {
    QV_DECLARE_SERIAL(TRepPluginCnx2Extn)

  public:
    TRepPluginCnx2Extn() = default;
    // The copy gets its own copies of the hidden-attribute entries: each list belongs to one link.
    TRepPluginCnx2Extn(const TRepPluginCnx2Extn& other);
    TRepPluginCnx2Extn& operator=(const TRepPluginCnx2Extn& other);
    ~TRepPluginCnx2Extn() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and the first five members; the options do not count.
    int operator==(const TRepositObject& other) const override;
    // Reads "CONNECTIONTOEXTENSION": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Files a hidden-attribute child; other children are dropped.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The connection kind must be one the plug-in defines, with every hidden attribute.
    void pluginOnPostCreate(TPluginImportContext* context) override;

    uint32_t getExtType() const { return m_extType; }
    void setExtType(uint32_t type) { m_extType = type; }
    uint32_t getExtSubtype() const { return m_extSubtype; }
    void setExtSubtype(uint32_t subtype) { m_extSubtype = subtype; }
    uint32_t getCnxNumber() const { return m_cnxNumber; }
    void setCnxNumber(uint32_t number) { m_cnxNumber = number; }
    uint32_t getCnxType() const { return m_cnxType; }
    void setCnxType(uint32_t type) { m_cnxType = type; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    void setCnxSubtype(uint32_t subtype) { m_cnxSubtype = subtype; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }
    // The lists (kept by the link, with their entries).
    RWTPtrOrderedVector<TRepExtension2CnxAttr>& getHiddenCnxAttrs() { return m_hiddenCnxAttrs; }
    RWTPtrOrderedVector<TRepConection2ExtnAttr>& getHiddenExtnAttrs() { return m_hiddenExtnAttrs; }

  private:
    static const QvField<TRepPluginCnx2Extn> s_fields[];
    void copyLists(const TRepPluginCnx2Extn& other);

    uint32_t m_extType = 0;
    uint32_t m_extSubtype = 0;
    uint32_t m_cnxNumber = 0;
    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    uint32_t m_bitOptions = 0;
    RWTPtrOrderedVector<TRepExtension2CnxAttr> m_hiddenCnxAttrs{10};    // owned entries
    RWTPtrOrderedVector<TRepConection2ExtnAttr> m_hiddenExtnAttrs{10};  // owned entries
};
