#pragma once
// Templates that plug-ins register: custom transformation templates and authentication
// modules. A template carries its attributes, each one of a fixed table per template kind, and
// its libraries. TTemplateInfo is a record the library only creates, copies and archives.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"

template <class T>
struct QvField;
class TRepLibrary;

class TTemplateAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TTemplateAttr)

  public:
    // Flag bits.
    enum : uint32_t { FL_CLIENT_EDITABLE = 1, FL_NOT_CLIENT_EDITABLE = 2, FL_OPTIONAL = 4 };

    TTemplateAttr() = default;
    TTemplateAttr(const TTemplateAttr&) = default;
    TTemplateAttr& operator=(const TTemplateAttr&) = default;
    ~TTemplateAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Reads "TEMPLATEATTRIBUTE" under a template: 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // The element has no children: null.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // Same attribute id.
    int operator==(const TTemplateAttr& other) const { return m_attrId == other.m_attrId ? 1 : 0; }

    uint32_t getAttrId() const { return m_attrId; }
    void setAttrId(uint32_t id) { m_attrId = id; }
    const QvUString& getAttrName() const { return m_attrName; }
    void setAttrName(const QvUString& name) { m_attrName = name; }
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

  private:
    static const QvField<TTemplateAttr> s_fields[];
    uint32_t m_attrId = 0;
    QvUString m_attrName;
    QvUString m_value;
    uint32_t m_flags = 0;
};

class TRepTemplate : public TRepositObject {
    QV_DECLARE_SERIAL(TRepTemplate)

  public:
    // Template kinds.
    enum : uint32_t { KIND_CUSTOM_TRANSFORMATION = 1, KIND_AUTHENTICATION_MODULE = 2 };
    // Ids of plug-in templates lie above this.
    static constexpr uint32_t kSDKTemplateFloor = 200000;

    TRepTemplate();
    // Deep copies of both lists, and the options.
    TRepTemplate(const TRepTemplate& other);
    // Copies id, kind, name, description and deep copies of both lists; keeps this template's
    // options.
    TRepTemplate& operator=(const TRepTemplate& other);
    ~TRepTemplate() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getObjectSubType() const override { return m_templateKind; }
    QvUString getDispName() const override { return m_templateName; }
    QvUString getExtraName() const override { return m_description; }
    // Reads "TEMPLATE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Takes "LIBRARY" and "TEMPLATEATTRIBUTE" children; others are dropped.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // Same template id.
    int operator==(const TRepTemplate& other) const { return m_templateId == other.m_templateId ? 1 : 0; }

    int isSDKPlugin() const { return m_templateId > kSDKTemplateFloor ? 1 : 0; }
    uint32_t optionSupported(uint32_t bits) const { return m_options & bits; }

    uint32_t getTemplateId() const { return m_templateId; }
    void setTemplateId(uint32_t id) { m_templateId = id; }
    uint32_t getTemplateKind() const { return m_templateKind; }
    void setTemplateKind(uint32_t kind) { m_templateKind = kind; }
    const QvUString& getTemplateName() const { return m_templateName; }
    void setTemplateName(const QvUString& name) { m_templateName = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getOptions() const { return m_options; }
    void setOptions(uint32_t options) { m_options = options; }
    // The lists (kept by the template, with their entries; never null after construction).
    RWTPtrOrderedVector<TTemplateAttr>* getAttributes() const { return m_attributes; }
    RWTPtrOrderedVector<TRepLibrary>* getLibraries() const { return m_libraries; }

  private:
    static const QvField<TRepTemplate> s_fields[];
    void copyLists(const TRepTemplate& other);
    void destroyLists();

    uint32_t m_templateId = 0;
    uint32_t m_templateKind = 0;
    QvUString m_templateName;
    QvUString m_description;
    uint32_t m_options = 0;
    RWTPtrOrderedVector<TTemplateAttr>* m_attributes = nullptr;  // owned, with its entries
    RWTPtrOrderedVector<TRepLibrary>* m_libraries = nullptr;     // owned, with its entries
};

// A record of nine fields that this library carries without interpreting them.
class TTemplateInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TTemplateInfo)

  public:
    TTemplateInfo() = default;
    TTemplateInfo(const TTemplateInfo&) = default;
    TTemplateInfo& operator=(const TTemplateInfo&) = default;
    ~TTemplateInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t m_number0 = 0;
    QvUString m_text1;
    uint32_t m_number2 = 0;
    QvUString m_text3;
    QvUString m_text4;
    uint32_t m_number5 = 0;
    QvUString m_text6;
    uint32_t m_number7 = 0;
    QvUString m_text8;

  private:
    static const QvField<TTemplateInfo> s_fields[];
};

// One row of the template-attribute table: a kind's attribute, its flags and its allowed values
// (name and number; none means any text).
struct TTemplateAttrValue {
    const QvUChar* name;
    uint32_t value;
};
struct TTemplateAttrRow {
    uint32_t templateKind;  // 0 ends the table
    uint32_t attrId;
    uint32_t flags;
    const QvUChar* name;
    TTemplateAttrValue values[10];  // ends at the first null name
};
extern const TTemplateAttrRow g_templateAttrTable[];
