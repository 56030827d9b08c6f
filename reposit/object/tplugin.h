#pragma once
// Registered plug-ins and their components. A plug-in is the catalogue record of one vendor's
// package of metadata; each component names one object it registers by (component type, id).
// Both classes travel in their archive form and read and write the "PLUGIN" element of plug-in
// definition documents.

#include <cstdint>

#include "reposit/object/reposobj.h"

// One registered object of a plug-in: a single component-type bit and the object's number
// within its kind.
class TRepPluginComponent : public TRepositObject {
    QV_DECLARE_SERIAL(TRepPluginComponent)

  public:
    // Component types: one bit per kind of registered object.
    enum : uint32_t {
        COMP_MEDOMAIN = 1,
        COMP_DBTYPE = 2,
        COMP_READER = 4,
        COMP_WRITER = 8,
        COMP_RELATIONAL_CNX = 16,
        COMP_APPLICATION_CNX = 32,
        COMP_FTP_CNX = 64,
        COMP_LOADER_CNX = 128,
        COMP_QUEUE_CNX = 256,
        COMP_TEMPLATE = 512,
        COMP_TEMPLATE_EXTENSION = 1024,
        COMP_LOOKUP_EXTENSION = 2048,
    };

    TRepPluginComponent() = default;
    TRepPluginComponent(uint32_t componentType, uint32_t componentId, const QvUString& version,
                        int32_t isOwner)
        : m_componentId(componentId),
          m_componentType(componentType),
          m_componentVersion(version),
          m_isOwner(isOwner) {}
    TRepPluginComponent(const TRepPluginComponent&) = default;
    TRepPluginComponent& operator=(const TRepPluginComponent&) = default;
    ~TRepPluginComponent() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same component type and id; the version does not count.
    int operator==(const TRepositObject& other) const override;
    // By component type, then id.
    int operator<(const TRepositObject& other) const override;
    // A component has no element of its own.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;

    uint32_t getComponentId() const { return m_componentId; }
    void setComponentId(uint32_t id) { m_componentId = id; }
    uint32_t getComponentType() const { return m_componentType; }
    void setComponentType(uint32_t type) { m_componentType = type; }
    const QvUString& getComponentVersion() const { return m_componentVersion; }
    void setComponentVersion(const QvUString& version) { m_componentVersion = version; }
    int32_t getIsOwner() const { return m_isOwner; }
    void setIsOwner(int32_t isOwner) { m_isOwner = isOwner; }
    int32_t getVendorId() const { return m_vendorId; }
    void setVendorId(int32_t vendorId) { m_vendorId = vendorId; }

  private:
    static const QvField<TRepPluginComponent> s_fields[];

    uint32_t m_componentId = 0;
    uint32_t m_componentType = 0;
    QvUString m_componentVersion;
    int32_t m_isOwner = 0;
    int32_t m_vendorId = 0;
};

class TRepPlugin : public TRepositObject {
    QV_DECLARE_SERIAL(TRepPlugin)

  public:
    // Option bits.
    enum : uint32_t { OPT_PROTECTED = 0x1 };
    // The vendor id kept for the maker's own plug-ins, and the vendor name that goes with it.
    static constexpr uint32_t kOwnVendorId = 1;
    static const QvUChar* const kOwnVendorName;

    TRepPlugin();
    // Copies every scalar and text; the copy gets its own copies of the components, since a
    // component list belongs to exactly one plug-in.
    TRepPlugin(const TRepPlugin& other);
    TRepPlugin& operator=(const TRepPlugin& other);
    ~TRepPlugin() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same vendor id and plug-in id.
    int operator==(const TRepositObject& other) const override;
    // By vendor id, then plug-in id.
    int operator<(const TRepositObject& other) const override;
    // The name the plug-in was given.
    QvUString getDispName() const override { return m_name; }
    // Writes the "PLUGIN" element (without its components) under parent. 0.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads and checks the element's attributes: 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Creates, reads and files one child; the child, or null.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The checks at the end of the element, then the same step for every child.
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // The component-type bit of an object type (73-79, 100, 103); 0 for any other.
    static uint32_t getComponentType(uint32_t objectType);
    // The object type of a component-type bit; 0 for the kinds without object type and any
    // other value.
    static uint32_t getObjectType(uint32_t componentType);

    uint32_t getVendorId() const { return m_vendorId; }
    void setVendorId(uint32_t id) { m_vendorId = id; }
    const QvUString& getVendorName() const { return m_vendorName; }
    void setVendorName(const QvUString& name) { m_vendorName = name; }
    uint32_t getPluginId() const { return m_pluginId; }
    void setPluginId(uint32_t id) { m_pluginId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getVersion() const { return m_version; }
    void setVersion(const QvUString& version) { m_version = version; }
    uint32_t getBitOptions() const { return m_bitOptions; }
    void setBitOptions(uint32_t options) { m_bitOptions = options; }
    int isProtected() const { return (m_bitOptions & OPT_PROTECTED) ? 1 : 0; }

    // The components (kept by the plug-in); null only after a failed read left none.
    RWTPtrOrderedVector<TRepPluginComponent>* getComponents() const { return m_components; }
    // Appends the component (the plug-in takes it). 0, or -1 for a null component.
    [[nodiscard]] int addComponent(TRepPluginComponent* component);

  private:
    void copyComponents(const TRepPlugin& other);

    static const QvField<TRepPlugin> s_fields[];

    uint32_t m_vendorId = 0;
    QvUString m_vendorName;
    uint32_t m_pluginId = 0;
    QvUString m_name;
    QvUString m_description;
    QvUString m_version;
    uint32_t m_bitOptions = 0;
    RWTPtrOrderedVector<TRepPluginComponent>* m_components = nullptr;  // owned, with its components
};
