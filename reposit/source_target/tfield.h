#pragma once
// Table fields (the columns of sources, targets and transformations) and their typed attribute
// values. A field always belongs to a table, on which every check leaves its error text.

#include <cstdint>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;
class TRepTable;
class TCacheManager;
class TDeepCopy;

// Counts every change of a link between source or target fields (and every field destroyed), so
// that a table's remembered last field can tell whether its list may have changed without
// walking it. Code that relinks such fields calls noteTableFieldLinks.
void noteTableFieldLinks();
uint64_t tableFieldLinkEdits();

// How much of a date/time display format is written when it holds the default: 0 leaves it empty.
enum eDTFmtLevel : int { eDTFmtLevelDefault = 0, eDTFmtLevelFull = 1 };

class TTableFieldAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TTableFieldAttr)

  public:
    // Value types.
    enum : uint32_t { VALUE_INT = 1, VALUE_TEXT = 2 };

    TTableFieldAttr() = default;
    TTableFieldAttr(const TTableFieldAttr&) = default;
    TTableFieldAttr& operator=(const TTableFieldAttr&) = default;
    ~TTableFieldAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, owner kind, owner table, owner field and attribute id.
    int operator==(const TRepositObject& other) const override;
    // Same class and owner; then by attribute id. Values of other owners are unordered.
    int operator<(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;

    // Zeroes the context ids, owner ids, attribute id, value type and number and empties the
    // text; the owner kind and version number stay.
    virtual void reset();
    // The display texts of the value; the base knows none and answers 0.
    virtual int getAttrIntDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                                      TRepositoryBase* repository);
    virtual int getAttrCharDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                                       TRepositoryBase* repository);

    // The value read or written as valueType (1 number, 2 text) under the attribute's name (or id
    // when byName is 0): 0, or -1 with error set when the types do not match.
    [[nodiscard]] int iGetValue(const QvUString& name, uint32_t valueType, int byName, QvUString& text,
                                int& number, QvUString& error) const;
    [[nodiscard]] int iSetValue(const QvUString& name, uint32_t valueType, int byName, const QvUString& text,
                                int number, QvUString& error);
    // 1 when a valueType read fits the stored value; else 0 with error (51302/51333 for text from a
    // number, 51303/51334 for a number from a value that is not one).
    int doesDataTypeMatch(const QvUString& name, uint32_t valueType, int byName, QvUString& error) const;

    uint32_t m_sessionId = 0;
    uint32_t m_mappingId = 0;
    uint32_t m_instanceId = 0;
    uint32_t m_ownerKind = 0;  // 1 source column, 2 target column
    uint32_t m_ownerTableId = 0;
    uint32_t m_ownerFieldId = 0;
    uint32_t m_attrId = 0;  // defined by the database-type registry
    uint32_t m_valueType = 0;
    int m_intValue = 0;
    QvUString m_textValue;
    uint32_t m_versionNumber = 1;

  private:
    static const QvField<TTableFieldAttr> s_fields[];
};

// A typed attribute value of a target column; its choice depends on the target's database type.
class TTargetFieldAttr : public TTableFieldAttr {
    QV_DECLARE_SERIAL(TTargetFieldAttr)

  public:
    TTargetFieldAttr() { m_ownerKind = 2; }
    TTargetFieldAttr(const TTargetFieldAttr&) = default;
    TTargetFieldAttr& operator=(const TTargetFieldAttr&) = default;
    ~TTargetFieldAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // A target's value keeps everything through a reset.
    void reset() override {}
    // The registry's display texts of the value on the target side.
    int getAttrIntDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                              TRepositoryBase* repository) override;
    int getAttrCharDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                               TRepositoryBase* repository) override;
};

class TTableField : public TRepositObject {
    QV_DECLARE_SERIAL(TTableField)

  public:
    // Field kinds.
    enum : int { KIND_TABLE = -1, KIND_SOURCE = 0, KIND_TARGET = 2, KIND_PORT = 3 };
    // Port-type bits.
    enum : int { PORT_INPUT = 1, PORT_OUTPUT = 2 };
    // Limits of precision and scale.
    static constexpr int kMaxPrecision = 104857600;
    static constexpr int kMaxScale = 65535;

    TTableField();
    // A field's identity is its table's affair: copies go through copyObject.
    TTableField(const TTableField&) = delete;
    TTableField& operator=(const TTableField&) = delete;
    // A field gone may have been the end of a list someone remembers.
    ~TTableField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class: the base leaves the real comparison to the families and answers 0.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    // ---- virtual operations, in slot order ----
    virtual void reset();
    virtual int checkStatus(int mask) const { return static_cast<int>(getStatus()) & mask; }
    // The next field of the table, or null.
    virtual TTableField* getSibling(unsigned* index) const = 0;
    virtual int getFieldIndex() const = 0;
    virtual void setSibling(TTableField* sibling) = 0;
    virtual TTableField* getChild() const { return nullptr; }
    virtual TTableField* getParent() const { return nullptr; }
    // The table that holds the field; the field does not own it.
    virtual TRepTable* getParentTable() const = 0;
    // Marks the table that holds the field modified, after an edit through one of the i-setters.
    void markTableChanged() const;
    virtual void setParentTable(TRepTable* table) = 0;
    virtual int isPrimaryKey() const = 0;
    virtual int isForeignKey() const = 0;
    virtual int isGeneratedPrimaryKey() const = 0;
    virtual void setPrimaryKey(int on) = 0;
    virtual void setForeignKey(int on) = 0;
    virtual void setGeneratedPrimaryKey(int on) = 0;
    virtual int fixInvalidKeytype() { return 1; }
    // The attribute-value vector lives in the families; the base has none.
    virtual void setFieldAttrs(RWTPtrSortedVector<TTableFieldAttr>* attrs);
    virtual RWTPtrSortedVector<TTableFieldAttr>* getFieldAttrs() const { return nullptr; }
    virtual void createFieldAttrs() {}
    virtual void deleteFieldAttrs() {}
    virtual void assignFieldIdToAttrs() {}
    // Name and description ignoring case, datatype, native type, precision, scale and null type.
    virtual int isIdenticalTo(const TTableField* other, int flag) const;
    // 0, or -1 with the reason on the table; a refusal leaves the four type values as they were.
    [[nodiscard]] virtual int iSetDataType(const QvUString& typeName, unsigned precision, int scale);
    // The family's attribute catalogue (appended, the caller owns the records).
    [[nodiscard]] virtual int iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out);
    virtual TTableFieldAttr* iGetFieldAttr(uint32_t attrId);
    // The table that holds the referenced primary key: 0 and the table, non-zero on failure.
    [[nodiscard]] virtual int iGetPKTable(const QvUString& table, const QvUString& dbd, TCacheManager* cache,
                                          TRepTable*& out) = 0;
    virtual int iGetFieldInfo(QvUString& field, QvUString& table, QvUString& third) const;
    [[nodiscard]] virtual int initIDs() { return 0; }
    [[nodiscard]] virtual int iGetAttributeString(uint32_t attrId, QvUString& text);
    [[nodiscard]] virtual int iGetAttributeInt(uint32_t attrId, int& value);
    [[nodiscard]] virtual int iGetAttributeBool(uint32_t, int&) { return -1; }
    [[nodiscard]] virtual int iSetAttributeString(uint32_t attrId, const QvUString& text);
    [[nodiscard]] virtual int iSetAttributeInt(uint32_t attrId, int value);
    [[nodiscard]] virtual int iSetAttributeBool(uint32_t, int) { return -1; }
    [[nodiscard]] virtual int iGetFieldAttrIdFromName(const QvUString& name, uint32_t& attrId);
    // 0 and single bits of 256 or more pass; 51281 several bits, 51282 a bit below 256.
    [[nodiscard]] virtual int canChangeKeyType(uint32_t bits);

    // ---- editing and checks: 0 / -1, predicates 1 / 0, reason on the table ----
    [[nodiscard]] int iSetName(const QvUString& name);
    [[nodiscard]] int iSetBusinessName(const QvUString& name);
    int iSetComments(const QvUString& text);
    int iSetDefaultValue(const QvUString& text);
    int iSetPortType(int bits, int set);
    [[nodiscard]] int iSetNullable(int nullable);
    int isInputField() const { return m_portType == PORT_INPUT ? 1 : 0; }
    int isOutputField() const { return m_portType == PORT_OUTPUT ? 1 : 0; }
    int isBothField() const { return m_portType == (PORT_INPUT | PORT_OUTPUT) ? 1 : 0; }
    int isIgnoreNull() const { return (m_compareFlags & 1u) ? 1 : 0; }
    void setIgnoreNull(int on) { m_compareFlags = on ? (m_compareFlags | 1u) : (m_compareFlags & ~1u); }
    int isIgnoreInComp() const { return (m_compareFlags & 2u) ? 1 : 0; }
    void setIgnoreInComp(int on) { m_compareFlags = on ? (m_compareFlags | 2u) : (m_compareFlags & ~2u); }
    // newName null checks the current name, without the duplicate check.
    int canChangeFieldName(const QvUString* newName);
    int checkFieldName(const QvUString* newName);
    int canChangeFieldBName(const QvUString*) { return 1; }
    int canChangeNulltype(uint32_t newNullType);
    int canChangePrecision(int precision);
    int canChangeScale(int scale);
    int canChangeDataType(uint32_t) { return 1; }
    TTableFieldAttr* getFieldAttr(uint32_t attrId) const;
    [[nodiscard]] int iGetAttrNameId(int byName, uint32_t& attrId, QvUString& name);
    [[nodiscard]] int canFindAttribute(int byName, uint32_t& attrId, QvUString& name, TTableFieldAttr*& attr);
    // Each value of from cloned into the empty vector to; 1, or 0 when a clone fails.
    [[nodiscard]] int copyFieldAttrs(const RWTPtrSortedVector<TTableFieldAttr>* from,
                                     RWTPtrSortedVector<TTableFieldAttr>* to, uint32_t flags,
                                     TDeepCopy* copyEngine);
    // to follows from: matching values (by attribute id) are kept and replaced, others cloned or
    // freed. 1, or 0 when a replace fails.
    int replaceFieldAttrs(const RWTPtrSortedVector<TTableFieldAttr>* from,
                          RWTPtrSortedVector<TTableFieldAttr>* to, uint32_t flags, TDeepCopy* copyEngine);
    // Makes the name (and a non-empty business name) differ, ignoring case, from the other
    // fields of the list (the table's live fields when null) by appending a counter. 1 when
    // either was changed.
    int makeFieldNameUnique(const RWTValOrderedVector<TTableField*>* fields, unsigned unused);
    // 1-based position among the table's live fields; 0, or -1 without a field list.
    [[nodiscard]] int iGetOrder(unsigned& order);

    // The C datatype again from datatype, precision and scale.
    void recomputeCDataType(int scale, int highPrecision);

    // ---- flat-file display formats: 0, or -1 for a malformed text ----
    // "NNN(K w.p)", "NNNN(K w.p)dNN" or "NtNNN(K w.p)dNN"; K is A (adjustable) or F (fixed).
    [[nodiscard]] static int ConvertNumericDisplayFormatToAttrs(const QvUString& format, int& hasSeparators,
                                                                unsigned short& thousandsSep,
                                                                unsigned short& decimalSep, int& adjustable,
                                                                unsigned& width, unsigned& precision,
                                                                unsigned& padBytes);
    [[nodiscard]] static int ConvertNumericAttrsToDisplayFormat(int hasSeparators,
                                                                unsigned short thousandsSep,
                                                                unsigned short decimalSep, int adjustable,
                                                                unsigned width, unsigned precision,
                                                                unsigned padBytes, QvUString& format);
    // "K www dateformat"; locale null: the global one.
    [[nodiscard]] static int ConvertDateTimeDisplayFormatToAttrs(const QvUString& format, int& adjustable,
                                                                 unsigned& width, unsigned& padBytes,
                                                                 const QvLocale* locale,
                                                                 QvUString& dateFormat);
    static int ConvertDateTimeAttrsToDisplayFormat(int adjustable, unsigned width, unsigned padBytes,
                                                   const QvUString& dateFormat, const QvLocale* locale,
                                                   eDTFmtLevel level, QvUString& format);
    // The column's own format (its picture text), read as the C datatype says.
    [[nodiscard]] int getThousandsSeparator(unsigned short& separator) const;
    [[nodiscard]] int getDecimalSeparator(unsigned short& separator) const;
    [[nodiscard]] int isAdjustableWidth(int& adjustable) const;
    int isFieldFormatEmpty() const { return m_pictureText.isEmpty() ? 1 : 0; }
    // Without a format (or for a C datatype that has none) the width is the precision.
    [[nodiscard]] int getFieldWidth(unsigned& width) const;
    [[nodiscard]] int getFieldPrecision(unsigned& precision) const;
    [[nodiscard]] int getPadBytes(unsigned& padBytes) const;
    [[nodiscard]] int getDateTimeFormat(QvUString& dateFormat) const;

    int m_fieldKind = KIND_TABLE;
    int m_portType = 0;
    QvUString m_name;
    // The port's expression written in terms of the mapping's sources, for metadata exchange.
    // Copied and cleared with the others; not archived.
    QvUString m_ygExpression;
    QvUString m_businessName;
    QvUString m_description;
    uint32_t m_fieldId = 0;
    uint32_t m_tableId = 0;
    uint32_t m_nextFieldId = 0;
    uint32_t m_groupId = 0;  // input group
    uint32_t m_outputGroupId = 0;
    uint32_t m_kindFlags = 0;
    uint32_t m_compareFlags = 0;
    QvUString m_pictureText;
    int m_dataType = 0;
    uint32_t m_nativeType = 0;
    uint32_t m_cDataType = 0;  // derived from datatype and precision, never set directly
    int m_precision = 0;
    int m_scale = 0;
    uint32_t m_nullType = 0;  // 0 nullable, 1 not null
    uint32_t m_refFieldId = 0;
    uint32_t m_auxValue = 0;
    QvUString m_defaultValue;
    QvUString m_auxText;
    int m_auxNumber = 0;
    // Transient, never serialised or copied. When set, the text a rewritten expression writes
    // for the field in place of its name.
    QvUString m_lookupName;
    // Transient mark of expression parsing: the parse context of a port a parse made.
    void* m_marker = nullptr;

  protected:
    // The table's error text, when the field has a table.
    void tableError(const QvUString& text) const;
    void clearTableError() const;
    int isCTypeNumeric() const;
    int isCTypeDateTime() const;

  private:
    static const QvField<TTableField> s_fields[];
    // Plain members only: the families' owned parts stay where they are.
    void assignMembers(const TTableField& other);
    [[nodiscard]] int getAttribute(uint32_t attrId, uint32_t valueType, QvUString& text);
    [[nodiscard]] int setAttribute(uint32_t attrId, uint32_t valueType, const QvUString& text);
};

// A column of a target definition: key flags, its position among the live columns, the
// sibling link of the target's list and the attribute values of its database type.
class TTargetField : public TTableField {
    QV_DECLARE_SERIAL(TTargetField)

  public:
    // Key flags; a generated primary key always carries the primary-key bit too.
    enum : uint32_t { KEY_PRIMARY = 0x1, KEY_FOREIGN = 0x2, KEY_GENERATED = 0x100 };
    // Link words: the field the target's generated-key and foreign-link look-ups answer.
    enum : uint32_t { LINK_GENERATED_KEY = 1, LINK_FOREIGN = 2 };
    static constexpr size_t kAttrCapacity = 64;

    TTargetField();
    // A field owns its attribute values: copies go through copyObject.
    TTargetField(const TTargetField&) = delete;
    TTargetField& operator=(const TTargetField&) = delete;
    ~TTargetField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, both with parent tables of one id: equal field ids / this id smaller.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // The table part, then no parent and no sibling.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Parent and sibling stay this field's.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the attribute values, parent and sibling stay this field's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // The table part's defaults, no keys, links or position, and no attribute values.
    void reset() override;

    TTableField* getSibling(unsigned* /*index*/) const override { return m_sibling; }
    void setSibling(TTableField* sibling) override;
    TRepTable* getParentTable() const override { return m_parentTable; }
    void setParentTable(TRepTable* table) override { m_parentTable = table; }
    int getFieldIndex() const override { return 0; }
    int isPrimaryKey() const override { return (m_keyFlags & KEY_PRIMARY) ? 1 : 0; }
    int isForeignKey() const override { return (m_keyFlags & KEY_FOREIGN) ? 1 : 0; }
    int isGeneratedPrimaryKey() const override {
        return (m_keyFlags & (KEY_GENERATED | KEY_PRIMARY)) == (KEY_GENERATED | KEY_PRIMARY) ? 1 : 0;
    }
    // On also makes the column not null; off leaves the null type.
    void setPrimaryKey(int on) override;
    void setForeignKey(int on) override;
    void setGeneratedPrimaryKey(int on) override;
    // Takes attrs (and its values) as it is; the vector held before is the caller's affair.
    void setFieldAttrs(RWTPtrSortedVector<TTableFieldAttr>* attrs) override { m_fieldAttrs = attrs; }
    RWTPtrSortedVector<TTableFieldAttr>* getFieldAttrs() const override { return m_fieldAttrs; }
    void createFieldAttrs() override;
    void deleteFieldAttrs() override;
    void assignFieldIdToAttrs() override;
    // The table part, the key flags and, strictly, a display format's picture text.
    int isIdenticalTo(const TTableField* other, int strict) const override;
    [[nodiscard]] int iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out) override;
    TTableFieldAttr* iGetFieldAttr(uint32_t attrId) override { return getFieldAttr(attrId); }
    [[nodiscard]] int iGetPKTable(const QvUString& table, const QvUString& dbd, TCacheManager* cache,
                                  TRepTable*& out) override;
    [[nodiscard]] int initIDs() override;
    [[nodiscard]] int canChangeKeyType(uint32_t keyType) override;

    // Adds (set) or removes key bits; bits 0 with set clears every key. With check, a key type
    // the database type refuses gives -1 and changes nothing. 0 otherwise.
    [[nodiscard]] int iSetKey(uint32_t bits, int set, int check);
    // Stores the value in the field's value of that attribute id, or in a new one.
    void setFieldAttr(uint32_t attrId, uint32_t valueType, int intValue, const QvUString& text);
    // Takes attr in place of the field's value of the same attribute id, which is deleted.
    void setFieldAttr(TTableFieldAttr* attr);
    // The values the table's database type defines for target columns: others are dropped,
    // missing ones added empty, and each takes the registry's value type.
    void initializeAttrs();
    // Converts the column to the native type of another database type: 1, or 0 (reported) when
    // the registry cannot convert it.
    [[nodiscard]] int changeDbType(uint32_t dbType);
    // Precision and scale corrections of native types whose import carried other values.
    void applyTargetFieldTypeFixes();
    // The TARGETFIELD element of a live column (a deleted one writes nothing): 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The column from its element; the parent table must be set first. 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // FIELDATTRIBUTE children set attribute values; the column, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Pass 8 resolves the foreign key's column id; every pass fills the output group.
    void onPostCreate(int phase, TImportContext* context) override;

    // Appends first and its siblings, in list order.
    static void putIntoList(TTargetField* first, RWTValOrderedVector<TTargetField*>& out);
    // Chains the vector's fields in vector order and hands out the first (null for none).
    static void takeOutFromList(const RWTValOrderedVector<TTargetField*>* list, TTargetField*& first);

    uint32_t m_keyRefId = 0;
    uint32_t m_keyLink = 0;
    uint32_t m_keyFlags = 0;
    uint32_t m_fieldNumber = 0;         // 1-based among the table's live fields
    TTargetField* m_sibling = nullptr;  // the target owns its fields

  private:
    static const QvField<TTargetField> s_fields[];
    void assignTargetMembers(const TTargetField& other);
    NRTS* registry() const;

    TRepTable* m_parentTable = nullptr;                           // not owned
    RWTPtrSortedVector<TTableFieldAttr>* m_fieldAttrs = nullptr;  // owned, with its values
};
