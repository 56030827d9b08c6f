#pragma once
// Source columns: a table field with the record layout of file and mainframe sources (levels,
// group and elementary items, OCCURS and REDEFINES, picture and usage, offsets and lengths),
// key flags, a shift state and the typed attribute values the database type defines. The
// fields of a source form a tree through parent, next-sibling and first-child links.

#include <cstddef>
#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/source_target/tfield.h"

class TRepSource;
class TRepDBD;

// Record layouts nest a few dozen levels at most; a deeper tree can only come from bad stored
// ids, and would exhaust the stack of the recursive layout passes, so it is never built.
constexpr size_t kMaxSourceFieldDepth = 256;

// name with the characters the database type refuses in a source name made underscores.
QvUString srcReplaceInvalidChars(const QvUString& name, uint32_t dbType, TRepositoryBase* repository);

class TSourceFieldAttr : public TTableFieldAttr {
    QV_DECLARE_SERIAL(TSourceFieldAttr)

  public:
    TSourceFieldAttr() { m_ownerKind = 1; }
    TSourceFieldAttr(const TSourceFieldAttr&) = default;
    TSourceFieldAttr& operator=(const TSourceFieldAttr&) = default;
    ~TSourceFieldAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The value keeps what it holds; its owner decides when it is reset.
    void reset() override {}
    // 0 for attribute 4 with a negative number, else the registry's display texts.
    int getAttrIntDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                              TRepositoryBase* repository) override;
    int getAttrCharDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                               TRepositoryBase* repository) override;
};

using TSourceFieldAttrVector = RWTPtrSortedVector<TTableFieldAttr>;

class TSourceField : public TTableField {
    QV_DECLARE_SERIAL(TSourceField)

  public:
    // Item kinds (m_fieldType).
    enum : uint32_t { ITEM_ELEMENT = 1, ITEM_GROUP = 2 };
    // Key flags (m_keyType).
    enum : uint32_t {
        KEY_PRIMARY = 0x1,
        KEY_ALTERNATE = 0x2,
        KEY_DUPLICATE = 0x4,
        KEY_FOREIGN = 0x8,
        KEY_PEOPLESOFT = 0x80,
        KEY_GENERATED = 0x100,
    };

    TSourceField();
    // The field owns its attribute values; copies go through copyObject, which clones them.
    TSourceField(const TSourceField&) = delete;
    TSourceField& operator=(const TSourceField&) = delete;
    ~TSourceField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Fields of one source (or, without sources, of one table id) compare by field id.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    void reset() override;

    // ---- tree and table ----
    TTableField* getSibling(unsigned* /*index*/) const override { return m_sibling; }
    void setSibling(TTableField* sibling) override;
    TTableField* getChild() const override { return m_firstChild; }
    TTableField* getParent() const override { return m_parentField; }
    TRepTable* getParentTable() const override;
    void setParentTable(TRepTable* table) override;
    int getFieldIndex() const override { return 0; }
    // 1 and the parent's name, or 0 and an empty text.
    int getParentFldName(QvUString& name) const;

    // ---- keys ----
    int isPrimaryKey() const override { return (m_keyType & KEY_PRIMARY) ? 1 : 0; }
    int isForeignKey() const override { return (m_keyType & KEY_FOREIGN) ? 1 : 0; }
    int isGeneratedPrimaryKey() const override {
        return (m_keyType & (KEY_GENERATED | KEY_PRIMARY)) == (KEY_GENERATED | KEY_PRIMARY) ? 1 : 0;
    }
    void setPrimaryKey(int on) override;
    void setForeignKey(int on) override;
    void setGeneratedPrimaryKey(int on) override;
    virtual int isPeopleSoftKey() const { return (m_keyType & KEY_PEOPLESOFT) ? 1 : 0; }
    virtual void setPeopleSoftKey(int on);
    // 0 is shift-in, anything else shift-out.
    virtual void setShiftState(unsigned state) { m_kindFlags = state; }
    virtual unsigned getShiftState() const { return m_kindFlags; }
    [[nodiscard]] int canChangeKeyType(uint32_t bits) override;
    // With check, canChangeKeyType must allow bits; bits are set or cleared (0 with set clears
    // every key flag). 0, or -1.
    [[nodiscard]] int iSetKey(uint32_t bits, int set, int check);

    // ---- attribute values ----
    void setFieldAttrs(RWTPtrSortedVector<TTableFieldAttr>* attrs) override { m_fieldAttrs = attrs; }
    RWTPtrSortedVector<TTableFieldAttr>* getFieldAttrs() const override { return m_fieldAttrs; }
    void createFieldAttrs() override;
    void deleteFieldAttrs() override;
    void assignFieldIdToAttrs() override;
    [[nodiscard]] int iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out) override;
    TTableFieldAttr* iGetFieldAttr(uint32_t attrId) override { return getFieldAttr(attrId); }
    // The value of that attribute id, or null.
    TSourceFieldAttr* getFieldAttr(uint32_t attrId) const;
    // Updates the value of attrId (matched by attribute id within the field) or adds one.
    void setFieldAttr(uint32_t attrId, uint32_t valueType, int intValue, const QvUString& text);
    // Takes attr (owned afterwards) in place of the value equal to it, which is destroyed.
    void setFieldAttr(TSourceFieldAttr* attr);
    // Brings the values in line with the attributes the database type defines for sources.
    void initializeAttrs();
    // Converts the field to another database type: 1, or 0 when the registry cannot convert.
    [[nodiscard]] int changeDbType(unsigned newDbType);

    // ---- XML form ----
    // This field, then each following sibling: 0, or -1 at the first that fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // One SOURCEFIELD element with its attribute values and child fields; nothing for a deleted
    // field. 0, or -1.
    [[nodiscard]] int exportSourceField(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode);
    // The owning source must be set first. 1; 0 on failure, -1 for a usage the type needs.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // Pass 8 resolves the foreign key read with the field; then the output group and children.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- identity and ids ----
    int isIdenticalTo(const TTableField* other, int pictureFlag) const override;
    [[nodiscard]] int iGetPKTable(const QvUString& table, const QvUString& dbd, TCacheManager* cache,
                                  TRepTable*& out) override;
    int iGetFieldInfo(QvUString& field, QvUString& table, QvUString& dbd) const override;
    [[nodiscard]] int initIDs() override;
    // Registers the field's id (kind 2) and picture id (kind 24) with the copy engine.
    int countFldIds(TRepositObject* from, TDeepCopy* copyEngine, int unused, int a, int b);

    // ---- the stored order of a tree ----
    // Appends the live fields of the tree from root: a whole level before its children, the
    // children of the last group of a level first.
    static void putIntoList(TSourceField* root, RWTValOrderedVector<TSourceField*>& list);
    // Links list (in putIntoList order) back into a tree whose first field is root. 1, or 0 when
    // the stored ids and the list disagree: that is reported, and the fields the chains do not
    // reach are kept at the top level after the last one that is.
    static int takeOutFromList(const RWTValOrderedVector<TSourceField*>* list, TSourceField*& root);

    QvUString m_sqlName;
    QvUString m_redefines;
    uint32_t m_level = 0;
    uint32_t m_fieldType = ITEM_ELEMENT;
    uint32_t m_occurs = 0;
    uint32_t m_childFieldId = 0;
    uint32_t m_parentFieldId = 0;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
    uint32_t m_physicalOffset = 0;
    uint32_t m_physicalLength = 0;
    uint32_t m_keyType = 0;
    uint32_t m_pictureId = 0;
    uint32_t m_usage = 0;
    uint32_t m_extraWord = 0;
    uint32_t m_fieldNumber = 0;
    TRepSource* m_parentSource = nullptr;      // not owned
    TRepositObject* m_linkedObject = nullptr;  // not owned
    TSourceField* m_sibling = nullptr;         // the source owns the tree
    TSourceField* m_parentField = nullptr;
    TSourceField* m_firstChild = nullptr;
    RWTPtrSortedVector<TTableFieldAttr>* m_fieldAttrs = nullptr;  // owned, with its values
    int m_hidden = 0;
    TSourceField* m_importLastChild = nullptr;  // the last child imported, not owned

  private:
    static const QvField<TSourceField> s_fields[];
    NRTS* registry() const;
    void clearLinks();
};
