#pragma once
// Ports of transformations and their attributes. A port is a table field of the table model;
// the transformation owns its ports, and each port owns its table-field attributes and its own
// values of the transformation's port attributes (overrides of the definitions' defaults).
//
// The table-field members a port relies on carry the table model's names: the input group is
// m_groupId, the kind-specific value m_kindFlags, the compare flags (ignore null inputs, ignore in
// compare) m_compareFlags, the data type m_dataType, the C data type m_cDataType, and the length
// m_nativeType.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tfield.h"

template <class T>
struct QvField;
class TRepWidget;
class TTableGroup;
class TXmlImpStoreData;

// A port attribute that a transformation defines for all its ports.
class TWidgetFieldAttrDef : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgetFieldAttrDef)

  public:
    // Value types (m_attrType) and the one data type (m_attrDatatype).
    enum : uint32_t { TYPE_BOOLEAN = 5, TYPE_STRING = 14, TYPE_NUMERIC = 15, DATATYPE_STRING = 2 };

    TWidgetFieldAttrDef() = default;
    TWidgetFieldAttrDef(const TWidgetFieldAttrDef&) = default;
    TWidgetFieldAttrDef& operator=(const TWidgetFieldAttrDef&) = default;
    ~TWidgetFieldAttrDef() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By attribute id only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    // ---- XML ----
    // The TRANSFORMFIELDATTRDEF element: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // 1, or 0 with the error (or, for ORDER, a warning) reported through the context.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    uint32_t m_attrId = 0;
    uint32_t m_attrDatatype = 0;
    uint32_t m_attrType = 0;
    QvUString m_name;
    QvUString m_description;
    QvUString m_defaultValue;
    uint32_t m_order = 0;

  private:
    static const QvField<TWidgetFieldAttrDef> s_fields[];
};

// One port's own value of a port attribute.
class TWidgetFieldAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgetFieldAttr)

  public:
    // Where the value comes from: set on the port, or only repeating the definition's default.
    enum : uint32_t { ORIGIN_DEFAULT = 1, ORIGIN_PORT = 32 };

    TWidgetFieldAttr() = default;
    TWidgetFieldAttr(const TWidgetFieldAttr&) = default;
    TWidgetFieldAttr& operator=(const TWidgetFieldAttr&) = default;
    ~TWidgetFieldAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By attribute id only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    // ---- XML ----
    // The TRANSFORMFIELDATTR element under the port the context names as parent object: 0, or -1
    // when the port's transformation has no definition of the attribute.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Parks the override under the port reading its children; the port resolves it. 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    uint32_t m_widgetType = 0;
    uint32_t m_widgetId = 0;
    uint32_t m_attrId = 0;
    uint32_t m_fieldId = 0;
    uint32_t m_extraId = 0;
    QvUString m_value;
    uint32_t m_valueOrigin = ORIGIN_PORT;

  private:
    static const QvField<TWidgetFieldAttr> s_fields[];
};

using TWidgetFieldAttrList = RWTPtrSortedVector<TWidgetFieldAttr>;
using TTableFieldAttrList = RWTPtrSortedVector<TTableFieldAttr>;

class TWidgetField : public TTableField {
    QV_DECLARE_SERIAL(TWidgetField)

  public:
    // Port-type bits.
    enum : int {
        PORT_RETURN = 0x4,
        PORT_LOOKUP = 0x8,
        PORT_LOCAL_VARIABLE = 0x20,
        PORT_MASTER = 0x40,
        PORT_GENERATED_KEY = 0x80,
        PORT_GENERATED_COLUMN_ID = 0x100,
        PORT_MQ_MESSAGE_ID = 0x200,
        PORT_MQ_MESSAGE_DATA = 0x400,
        PORT_DYNAMIC_LOOKUP = 0x800,
    };

    TWidgetField();
    // A port owns its two attribute lists: copies go through copyObject, which duplicates them.
    TWidgetField(const TWidgetField&) = delete;
    TWidgetField& operator=(const TWidgetField&) = delete;
    ~TWidgetField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same port id, transformation id and port order.
    int operator==(const TRepositObject& other) const override;
    // Ports only: by transformation id, then port order.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Every member but the two owned lists (and the SDK wrapper), which stay this port's.
    void bitwiseCopy(const TRepositObject* source) override;

    // ---- table-field operations ----
    TTableField* getSibling(unsigned* index) const override;
    int getFieldIndex() const override;
    void setSibling(TTableField* sibling) override;
    TRepTable* getParentTable() const override;
    void setParentTable(TRepTable* table) override;
    int isPrimaryKey() const override { return 0; }
    int isForeignKey() const override { return 0; }
    int isGeneratedPrimaryKey() const override { return 0; }
    void setPrimaryKey(int) override {}
    void setForeignKey(int) override {}
    void setGeneratedPrimaryKey(int) override {}
    RWTPtrSortedVector<TTableFieldAttr>* getFieldAttrs() const override { return m_fieldAttrs; }
    void createFieldAttrs() override;
    void deleteFieldAttrs() override;
    void assignFieldIdToAttrs() override;
    int isIdenticalTo(const TTableField* other, int compareFormat) const override;
    [[nodiscard]] int iSetDataType(const QvUString& typeName, unsigned precision, int scale) override;
    [[nodiscard]] int iGetPKTable(const QvUString& table, const QvUString& dbd, TCacheManager* cache,
                                  TRepTable*& out) override;
    [[nodiscard]] int iGetAttributeString(uint32_t attrId, QvUString& value) override;
    [[nodiscard]] int iGetAttributeInt(uint32_t attrId, int& value) override;
    [[nodiscard]] int iGetAttributeBool(uint32_t attrId, int& value) override;
    [[nodiscard]] int iSetAttributeString(uint32_t attrId, const QvUString& value) override;
    [[nodiscard]] int iSetAttributeInt(uint32_t attrId, int value) override;
    [[nodiscard]] int iSetAttributeBool(uint32_t attrId, int value) override;
    [[nodiscard]] int iGetFieldAttrIdFromName(const QvUString& name, uint32_t& attrId) override;

    // ---- port operations ----
    virtual void createWidgetFieldAttrs();
    // 0, or -1 when the group is not an input (output) group of the port's transformation.
    [[nodiscard]] virtual int iSetInputGroup(TTableGroup* group);
    [[nodiscard]] virtual int iSetOutputGroup(TTableGroup* group);
    // The transformation's group of the port's input (output) group id: 0, or -1.
    [[nodiscard]] virtual int iGetInputGroup(TTableGroup*& group) const;
    [[nodiscard]] virtual int iGetOutputGroup(TTableGroup*& group) const;

    TRepWidget* getParentWidget() const { return m_parentWidget; }
    void setParentWidget(TRepWidget* widget) { m_parentWidget = widget; }
    TWidgetFieldAttrList* getWidgetFieldAttrs() const { return m_widgetFieldAttrs; }
    // The port's override of that attribute, or null.
    TWidgetFieldAttr* getFieldAttr(uint32_t attrId) const;
    // Takes ownership of attr.
    void addFieldAttribute(TWidgetFieldAttr* attr);
    // Sets the override's value, adding an override when there is none.
    void upsertWidgetFieldAttr(uint32_t attrId, const QvUString& value);
    // 0 when an override was removed and freed, -1 when there was none.
    [[nodiscard]] int removeWidgetFieldAttr(uint32_t attrId);
    // The override's value, else the definition's default; "" (reported) without a definition.
    QvUString getWidgetFieldAttrValue(uint32_t attrId) const;
    QvUString getWidgetFieldAttrValueByName(const QvUString& name) const;
    // Appends one new record per definition of the transformation, in definition order: a copy
    // of the override, or the default (origin 1). Creates the list when null; the caller owns
    // the list it passed and every record appended.
    void getWidgetFieldAttrs(RWTPtrOrderedVector<TWidgetFieldAttr>*& out) const;
    // Target follows source: overrides of the same attribute id are kept and replaced, others
    // cloned or freed. 1, or 0 when a clone or replace fails.
    [[nodiscard]] int replaceWidgetFieldAttrs(const TWidgetFieldAttrList* source,
                                              TWidgetFieldAttrList* target, uint32_t flags,
                                              TDeepCopy* copyEngine);
    // Every source override cloned into the empty target. 1, or 0.
    [[nodiscard]] int copyWidgetFieldAttrs(const TWidgetFieldAttrList* source, TWidgetFieldAttrList* target,
                                           uint32_t flags, TDeepCopy* copyEngine);

    uint32_t m_portOrder = 0;
    uint32_t m_refSourceFieldId = 0;

    // ==== XML export and import ====
    // The TRANSFORMFIELD element with one TRANSFORMFIELDATTR child per override: 0, or -1 when a
    // group, referenced field or definition it names is missing.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The owning transformation must be set first. 1, or 0 with the error reported.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // TRANSFORMFIELDATTR children; the object read, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Resolves the overrides, expressions and referenced fields parked while reading.
    void onPostCreate(int phase, TImportContext* context) override;

  private:
    static const QvField<TWidgetField> s_fields[];

    // The transformation's definition of the attribute when it has the expected type; otherwise
    // null with 51397 or 51401 on the transformation.
    const TWidgetFieldAttrDef* iGetValidatedFieldAttrDef(uint32_t attrId, uint32_t expectedType) const;
    [[nodiscard]] int iGetAttribute(uint32_t attrId, uint32_t expectedType, QvUString& value) const;
    [[nodiscard]] int iSetAttribute(uint32_t attrId, uint32_t expectedType, const QvUString& value);
    void ownerError(const QvUString& text) const;
    void assignOwnMembers(const TWidgetField& other);

    // ---- XML ----
    // Overrides read from the port's element and waiting for their definitions; a failed import
    // frees them with the port.
    std::vector<std::unique_ptr<TWidgetFieldAttr>> m_xmlPendingAttrs;
    // 0, or -1 after the failure is reported.
    [[nodiscard]] int resolveXMLOverride(const TXmlImpStoreData& datum, TImportContext* context);
    [[nodiscard]] int resolveXMLRefField(const TXmlImpStoreData& datum, int phase, TImportContext* context);

    TRepWidget* m_parentWidget = nullptr;                // the owning transformation, not owned
    TTableFieldAttrList* m_fieldAttrs = nullptr;         // owned, with its attributes
    TWidgetFieldAttrList* m_widgetFieldAttrs = nullptr;  // owned, with its overrides
};

// How a table field (usually a port) is described to the expression library.
class TTblfldMetaData : public XMetadataBase {
  public:
    // field is not owned; lengthOverride below 0 means the field's precision.
    TTblfldMetaData(TTableField* field, int lengthOverride)
        : m_field(field), m_lengthOverride(lengthOverride) {}
    ~TTblfldMetaData() override = default;

    int getClassId() const override { return XCLASS_TABLE_FIELD_METADATA; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_TABLE_FIELD_METADATA ? 1 : XMetadataBase::stc_isClass(classId);
    }
    int getCDataTypeV() const override;
    int getLengthV() const override;
    int getScaleV() const override;
    int getArgTypeV() const override;

    TTableField* m_field;  // not owned
    int m_lengthOverride;
};
