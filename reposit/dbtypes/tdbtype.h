#pragma once
// The catalogue objects of a database type: the type itself with its subtypes, native data types,
// key types, field attributes and widget attributes. The registry builds the built-in types from
// its tables; plug-in types (ids above 200000) come whole from the "DBTYPE" elements of plug-in
// definition documents, which these classes read, check and write back. Every class travels in
// the object archive.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"

template <class T>
struct QvField;
template <class T>
struct QvFieldOps;
class TRepLibrary;
class TRepMultivaluedAttr;

// The number of ODBC SQL types that a plug-in database type must map (the name table's rows less
// the three internal picture types).
int getODBCSQLTypeCount();

// One field attribute of a database type or subtype.
class TRepFldAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFldAttr)

  public:
    enum : uint32_t { FLAG_HIDDEN = 0x1 };

    TRepFldAttr() = default;
    explicit TRepFldAttr(uint32_t id) : m_id(id) {}
    TRepFldAttr(const TRepFldAttr&) = default;
    TRepFldAttr& operator=(const TRepFldAttr&) = default;
    ~TRepFldAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By id, against a field attribute only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // Writes "FIELDATTR". 0, or -1 without a parent.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "FIELDATTR": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // No children: null.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    // 0x1 source fields, 0x2 target fields.
    uint32_t getUsage() const { return m_usage; }
    void setUsage(uint32_t usage) { m_usage = usage; }
    int32_t getIsInt() const { return m_isInt; }
    void setIsInt(int32_t isInt) { m_isInt = isInt; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

  private:
    static const QvField<TRepFldAttr> s_fields[];

    uint32_t m_id = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_usage = 0;
    int32_t m_isInt = 0;
    uint32_t m_flags = 0;
};

// How a database type adjusts one attribute of the source or target definition object type, and
// which of the attribute's allowed values its tables may take.
class TRepDbtyp2WidgetAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDbtyp2WidgetAttr)

  public:
    enum : uint32_t {
        FLAG_READONLY = 0x1,
        FLAG_DISABLED = 0x2,
        FLAG_HIDDEN = 0x4,
        FLAG_EXPORTED = 0x8,
        FLAG_ALL_VALUES = 0x10000000,
    };

    TRepDbtyp2WidgetAttr();
    // The allowed values belong to one attribute, so attributes are not copied.
    TRepDbtyp2WidgetAttr(const TRepDbtyp2WidgetAttr&) = delete;
    TRepDbtyp2WidgetAttr& operator=(const TRepDbtyp2WidgetAttr&) = delete;
    ~TRepDbtyp2WidgetAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same object type and attribute id (a widget attribute only).
    int operator==(const TRepositObject& other) const override;
    // By object type, then attribute id.
    int operator<(const TRepositObject& other) const override;
    // Writes "DBTYPETOWIDGETATTR" with its allowed values: 0, or -1 when the object type or the
    // attribute is unknown.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "DBTYPETOWIDGETATTR": 1, or 0 when the attribute is unknown (the owner sets the
    // error).
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Takes "MULTIVALUEATTRIBUTE" children that name an allowed value of the attribute.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // 1 source definition, 2 target definition.
    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    uint32_t getAttrId() const { return m_attrId; }
    void setAttrId(uint32_t id) { m_attrId = id; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    // The allowed values, kept by the attribute, in document order.
    RWTPtrOrderedVector<TRepMultivaluedAttr>& getValues() { return m_values; }
    const RWTPtrOrderedVector<TRepMultivaluedAttr>& getValues() const { return m_values; }

  private:
    static const QvField<TRepDbtyp2WidgetAttr> s_fields[];

    uint32_t m_objectType = 0;
    uint32_t m_attrId = 0;
    uint32_t m_flags = 0;
    RWTPtrOrderedVector<TRepMultivaluedAttr> m_values;  // owned, with its entries
};

// Widget attributes kept in the order of their operator<.
using TRepWidgetAttrList = RWTPtrSortedVector<TRepDbtyp2WidgetAttr>;

// One native data type of a database type.
class TRepDataType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDataType)

  public:
    enum : uint32_t {
        FLAG_FIXED_SCALE = 0x2,
        FLAG_FIXED_PRECISION = 0x4,
        FLAG_NO_SCALE = 0x8,
        FLAG_INTERNAL = 0x80,
    };
    enum : uint32_t { PRINT_CHAR = 0x1, PRINT_NUMBER = 0x2, PRINT_OTHER = 0x4 };
    // The internal picture types a plug-in database type gains.
    enum : int32_t { PICTYPALPHA = 9001, PICTYPNUM = 9002, PICTYPNALPHA = 9004 };

    TRepDataType() = default;
    TRepDataType(const TRepDataType&) = default;
    TRepDataType& operator=(const TRepDataType&) = default;
    ~TRepDataType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By database type, then position within it.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // Writes "DATATYPE"; an internal picture type writes nothing. 0, or -1 without a parent.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads and checks "DATATYPE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    // The name of the first row of the ODBC table with that code; "UNKNOWN" when none.
    static QvUString getODBCTypeName(int code);
    // The code of the row whose name equals name ignoring case; 0 when none.
    static int getODBCType(const QvUString& name);

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    int32_t getODBCTypeCode() const { return m_odbcType; }
    void setODBCTypeCode(int32_t code) { m_odbcType = code; }
    uint32_t getReadOnlyPrecision() const { return m_readOnlyPrecision; }
    void setReadOnlyPrecision(uint32_t precision) { m_readOnlyPrecision = precision; }
    int32_t getReadOnlyScale() const { return m_readOnlyScale; }
    void setReadOnlyScale(int32_t scale) { m_readOnlyScale = scale; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t getPrintKind() const { return m_printKind; }
    void setPrintKind(uint32_t kind) { m_printKind = kind; }
    uint32_t getSeqNo() const { return m_seqNo; }
    void setSeqNo(uint32_t seqNo) { m_seqNo = seqNo; }
    uint32_t getDBTypeId() const { return m_dbTypeId; }
    void setDBTypeId(uint32_t id) { m_dbTypeId = id; }
    int isInternal() const { return (m_flags & FLAG_INTERNAL) ? 1 : 0; }

  private:
    static const QvField<TRepDataType> s_fields[];

    QvUString m_name;
    uint32_t m_id = 0;
    int32_t m_odbcType = 0;
    uint32_t m_readOnlyPrecision = 0;
    int32_t m_readOnlyScale = 0;
    uint32_t m_flags = 0;
    uint32_t m_printKind = 0;
    uint32_t m_seqNo = 0;
    uint32_t m_dbTypeId = 0;
};

// One key type of a database type.
class TRepKeyType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepKeyType)

  public:
    enum : uint32_t { KEY_PRIMARY = 1, KEY_FOREIGN_TARGET = 2, KEY_FOREIGN_SOURCE = 8 };

    TRepKeyType() = default;
    TRepKeyType(const TRepKeyType&) = default;
    TRepKeyType& operator=(const TRepKeyType&) = default;
    ~TRepKeyType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By position within the database type.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // Writes "KEYTYPE". 0, or -1 without a parent.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads and checks "KEYTYPE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext* context) override;

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getUsage() const { return m_usage; }
    void setUsage(uint32_t usage) { m_usage = usage; }
    uint32_t getKeyBits() const { return m_keyBits; }
    void setKeyBits(uint32_t bits) { m_keyBits = bits; }
    uint32_t getSeqNo() const { return m_seqNo; }
    void setSeqNo(uint32_t seqNo) { m_seqNo = seqNo; }

  private:
    static const QvField<TRepKeyType> s_fields[];

    QvUString m_name;
    uint32_t m_usage = 0;
    uint32_t m_keyBits = 0;
    uint32_t m_seqNo = 0;
};

// One subtype of a database type: its own capability words and attributes, which add to its
// type's.
class TRepDBSubType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDBSubType)

  public:
    TRepDBSubType();
    explicit TRepDBSubType(uint32_t id);
    // A subtype owns its attributes, so subtypes are not copied.
    TRepDBSubType(const TRepDBSubType&) = delete;
    TRepDBSubType& operator=(const TRepDBSubType&) = delete;
    ~TRepDBSubType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By id, against a subtype only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // Writes "DBSUBTYPE" with its attributes: 0, or -1 when a child fails.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads "DBSUBTYPE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Takes "FIELDATTR" and "DBTYPETOWIDGETATTR" children.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The subtype's own checks; a failure sets the context's error.
    void pluginOnPostCreate(TPluginImportContext* context) override;

    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getUsage() const { return m_usage; }
    void setUsage(uint32_t usage) { m_usage = usage; }
    uint32_t getHasFlags() const { return m_hasFlags; }
    void setHasFlags(uint32_t flags) { m_hasFlags = flags; }
    uint32_t getEditFlags() const { return m_editFlags; }
    void setEditFlags(uint32_t flags) { m_editFlags = flags; }
    uint32_t getInfoFlags() const { return m_infoFlags; }
    void setInfoFlags(uint32_t flags) { m_infoFlags = flags; }
    // The lists, kept by the subtype with their elements.
    RWTPtrOrderedVector<TRepFldAttr>& getFldAttrs() { return m_fldAttrs; }
    const RWTPtrOrderedVector<TRepFldAttr>& getFldAttrs() const { return m_fldAttrs; }
    TRepWidgetAttrList& getWidgetAttrs() { return m_widgetAttrs; }
    const TRepWidgetAttrList& getWidgetAttrs() const { return m_widgetAttrs; }

  private:
    static const QvField<TRepDBSubType> s_fields[];

    uint32_t m_id = 0;
    QvUString m_name;
    uint32_t m_usage = 0;
    uint32_t m_hasFlags = 0;
    uint32_t m_editFlags = 0;
    uint32_t m_infoFlags = 0;
    RWTPtrOrderedVector<TRepFldAttr> m_fldAttrs;
    TRepWidgetAttrList m_widgetAttrs;
};

// One database type of the catalogue.
class TRepDBType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDBType)

  public:
    // Plug-in database types have ids above this.
    static constexpr uint32_t kSDKIdFloor = 200000;
    // Source qualifier kinds of plug-in types: plain, and one that reads groups.
    static constexpr uint32_t kAppSourceQualifier = 45;
    static constexpr uint32_t kAppMultiGroupSourceQualifier = 84;

    TRepDBType();
    explicit TRepDBType(uint32_t id);
    // A type owns its children, so types are not copied.
    TRepDBType(const TRepDBType&) = delete;
    TRepDBType& operator=(const TRepDBType&) = delete;
    ~TRepDBType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By id, against a database type only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    // Writes "DBTYPE" with its children (not its libraries nor its internal data types): 0, or
    // -1 when the plug-in component of the type is missing or a child fails.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads and checks "DBTYPE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Creates, reads and files one child; the child, or null.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // Checks the whole type, then adds its internal picture data types and checks its
    // subtypes; a failure sets the context's error.
    void pluginOnPostCreate(TPluginImportContext* context) override;

    int isSDKPlugin() const { return m_id > kSDKIdFloor ? 1 : 0; }

    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    int32_t getPluginMark() const { return m_pluginMark; }
    void setPluginMark(int32_t mark) { m_pluginMark = mark; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getBaseId() const { return m_baseId; }
    void setBaseId(uint32_t id) { m_baseId = id; }
    // 0x1 sources, 0x2 targets.
    uint32_t getUsage() const { return m_usage; }
    void setUsage(uint32_t usage) { m_usage = usage; }
    uint32_t getHasFlags() const { return m_hasFlags; }
    void setHasFlags(uint32_t flags) { m_hasFlags = flags; }
    uint32_t getEditFlags() const { return m_editFlags; }
    void setEditFlags(uint32_t flags) { m_editFlags = flags; }
    uint32_t getInfoFlags() const { return m_infoFlags; }
    void setInfoFlags(uint32_t flags) { m_infoFlags = flags; }
    uint32_t getDefaultSubTypeId() const { return m_defaultSubTypeId; }
    void setDefaultSubTypeId(uint32_t id) { m_defaultSubTypeId = id; }
    const QvUString& getFieldSeparator() const { return m_fieldSeparator; }
    void setFieldSeparator(const QvUString& text) { m_fieldSeparator = text; }
    const QvUString& getNullTextSet() const { return m_nullTextSet; }
    void setNullTextSet(const QvUString& text) { m_nullTextSet = text; }
    const QvUString& getNullTextClear() const { return m_nullTextClear; }
    void setNullTextClear(const QvUString& text) { m_nullTextClear = text; }
    const QvUString& getDateTimeFormat() const { return m_dateTimeFormat; }
    void setDateTimeFormat(const QvUString& text) { m_dateTimeFormat = text; }
    uint32_t getDSQWidgetType() const { return m_dsqWidgetType; }
    void setDSQWidgetType(uint32_t type) { m_dsqWidgetType = type; }
    const QvUString& getInvalidChars() const { return m_invalidChars; }
    void setInvalidChars(const QvUString& text) { m_invalidChars = text; }
    const QvUString& getInvalidFirstChars() const { return m_invalidFirstChars; }
    void setInvalidFirstChars(const QvUString& text) { m_invalidFirstChars = text; }

    // The lists, kept by the type with their elements.
    RWTPtrOrderedVector<TRepDBSubType>& getSubTypes() { return m_subTypes; }
    const RWTPtrOrderedVector<TRepDBSubType>& getSubTypes() const { return m_subTypes; }
    RWTPtrOrderedVector<TRepKeyType>& getKeyTypes() { return m_keyTypes; }
    const RWTPtrOrderedVector<TRepKeyType>& getKeyTypes() const { return m_keyTypes; }
    RWTPtrOrderedVector<TRepDataType>& getDataTypes() { return m_dataTypes; }
    const RWTPtrOrderedVector<TRepDataType>& getDataTypes() const { return m_dataTypes; }
    RWTPtrOrderedVector<TRepFldAttr>& getFldAttrs() { return m_fldAttrs; }
    const RWTPtrOrderedVector<TRepFldAttr>& getFldAttrs() const { return m_fldAttrs; }
    TRepWidgetAttrList& getWidgetAttrs() { return m_widgetAttrs; }
    const TRepWidgetAttrList& getWidgetAttrs() const { return m_widgetAttrs; }
    // The ids of the type's data types, which the registry writes.
    RWTValOrderedVector<uint32_t>& getDataTypeIds() { return m_dataTypeIds; }
    const RWTValOrderedVector<uint32_t>& getDataTypeIds() const { return m_dataTypeIds; }
    RWTPtrOrderedVector<TRepLibrary>& getLibraries() { return m_libraries; }
    const RWTPtrOrderedVector<TRepLibrary>& getLibraries() const { return m_libraries; }

  private:
    static const QvField<TRepDBType> s_fields[];

    void setHasFlag(uint32_t bits, int on);
    void setEditFlag(uint32_t bits, int on);
    void setInfoFlag(uint32_t bits, int on);
    // Adds copies of the SQL_VARCHAR, SQL_WVARCHAR and SQL_NUMERIC types as the internal picture
    // types: 1, or 0 (58102 to log) when one of the three is missing.
    int addInternalDataType(zostream* log);
    void addDatatype(const TRepDataType& source, int odbcCode);

    uint32_t m_id = 0;
    int32_t m_pluginMark = 0;
    QvUString m_name;
    uint32_t m_baseId = 0;
    uint32_t m_usage = 0;
    uint32_t m_hasFlags = 0;
    uint32_t m_editFlags = 0;
    uint32_t m_infoFlags = 0;
    uint32_t m_defaultSubTypeId = 0;
    QvUString m_fieldSeparator;
    QvUString m_nullTextSet;
    QvUString m_nullTextClear;
    QvUString m_dateTimeFormat;
    uint32_t m_dsqWidgetType = 0;
    QvUString m_invalidChars;
    QvUString m_invalidFirstChars;
    RWTPtrOrderedVector<TRepDBSubType> m_subTypes;
    RWTPtrOrderedVector<TRepKeyType> m_keyTypes;
    RWTPtrOrderedVector<TRepDataType> m_dataTypes;
    RWTPtrOrderedVector<TRepFldAttr> m_fldAttrs;
    TRepWidgetAttrList m_widgetAttrs;
    RWTValOrderedVector<uint32_t> m_dataTypeIds;
    RWTPtrOrderedVector<TRepLibrary> m_libraries;
};
