#pragma once
// Target definitions: the tables into which sessions write, with their columns (TTargetField,
// in tfield.h), indexes and index fields, keywords and XML information.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/txmlinfo.h"

template <class T>
struct QvField;
class TRepTarget;
class TTargetIndex;
class TCacheManager;
class TDeepCopy;
class TRevertManager;
class RObjectID;
class zostream;

// The XML information of a target: the base part only.
class TTargXMLInfo : public TRepXMLInfo {
    QV_DECLARE_SERIAL(TTargXMLInfo)

  public:
    TTargXMLInfo() = default;
    ~TTargXMLInfo() override = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

// One field of an index: the name of the target column it stands for.
class TTargetIndexFld : public TRepositObject {
    QV_DECLARE_SERIAL(TTargetIndexFld)

  public:
    TTargetIndexFld() = default;
    // A field owns the rest of its chain: copies go through copyObject.
    TTargetIndexFld(const TTargetIndexFld&) = delete;
    TTargetIndexFld& operator=(const TTargetIndexFld&) = delete;
    // Deletes the rest of the chain.
    ~TTargetIndexFld() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Index fields are never equal nor ordered: look-ups go by id or name.
    int operator==(const TRepositObject&) const override { return 0; }
    int operator<(const TRepositObject&) const override { return 0; }
    QvUString getDispName() const override { return m_name; }
    // The base part; no owning index and no successor.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Ids and links stay this field's.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    virtual void reset();
    // A TARGETINDEXFIELD element naming the column: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // NAME must be given (62041): 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    uint32_t m_indexFieldId = 0;  // sequence "INDEXFLDSEQ"
    uint32_t m_indexId = 0;
    QvUString m_name;
    uint32_t m_nextIndexFieldId = 0;
    TTargetIndex* m_index = nullptr;  // not owned
    // Owned: each field of a chain owns the fields after it (the first is its index's).
    TTargetIndexFld* m_nextIndexField = nullptr;

  private:
    static const QvField<TTargetIndexFld> s_fields[];
};

// An index of a target: a named chain of index fields. The target owns the first index of its
// list, each index the ones after it and its chain of fields; unlinking one means clearing the
// link that owns it.
class TTargetIndex : public TRepositObject {
    QV_DECLARE_SERIAL(TTargetIndex)

  public:
    static constexpr size_t kFieldCapacity = 64;

    TTargetIndex();
    // The index owns its chain: copies go through copyObject.
    TTargetIndex(const TTargetIndex&) = delete;
    TTargetIndex& operator=(const TTargetIndex&) = delete;
    // Deletes the chain of index fields and the rest of the list.
    ~TTargetIndex() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Indexes are never equal nor ordered, not even to themselves.
    int operator==(const TRepositObject&) const override { return 0; }
    int operator<(const TRepositObject&) const override { return 0; }
    QvUString getDispName() const override { return m_name; }
    // The base part and deep copies of the source's index fields; the vector stays empty.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Keeps ids and chain; the index fields follow the source's (replaceIndexFields).
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the links, the chain and the vector stay this index's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // Zeroes the plain members and forgets the links; deletes nothing.
    virtual void reset();
    // A TARGETINDEX element with one TARGETINDEXFIELD per field of the chain: 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // NAME must be given (62041): 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // A TARGETINDEXFIELD child is appended to the chain; null when it fails.
    TRepositObject* handleElement(TImportContext* context) override;

    // The chain made to follow the source's live fields (by id with flag 2, else by name); fields
    // the source no longer has stay at the end of the chain marked deleted. 1, or 0.
    int replaceIndexFields(TTargetIndexFld* sourceFirst, uint32_t flags, TDeepCopy* copyEngine);
    // Adds 2147483647 to every non-zero id of the index fields.
    void setShortSkirtsIds(TTargetIndexFld* first);
    // Appends field (which the index then owns) to the chain and the vector.
    void appendIndexField(TTargetIndexFld* field);
    TTargetIndexFld* getFirstIndexField() const { return m_firstIndexField; }
    RWTPtrOrderedVector<TTargetIndexFld>& getIndexFields() { return m_indexFields; }

    // Rebuilds the chain from the vector by the stored ids (first index-field id, then each
    // field's next id); a broken chain is reported and what it missed is appended in vector
    // order. 0.
    int reorder();

    uint32_t m_indexId = 0;  // sequence "INDEXSEQ"
    uint32_t m_targetId = 0;
    QvUString m_name;
    uint32_t m_unique = 0;
    uint32_t m_firstIndexFieldId = 0;
    uint32_t m_nextIndexId = 0;
    QvUString m_description;
    TRepTarget* m_target = nullptr;       // not owned
    TTargetIndex* m_nextIndex = nullptr;  // owned, with the rest of the list

  private:
    friend class TRepTarget;
    static const QvField<TTargetIndex> s_fields[];
    void deleteChain();
    [[nodiscard]] int copyIndexFields(TTargetIndexFld* sourceFirst, uint32_t flags, TDeepCopy* copyEngine);

    TTargetIndexFld* m_firstIndexField = nullptr;  // owned, with the chain
    // A second view of the chain, in chain order; owns nothing.
    RWTPtrOrderedVector<TTargetIndexFld> m_indexFields{kFieldCapacity};
};

class TRepTarget : public TRepSourceTarget {
    QV_DECLARE_SERIAL(TRepTarget)

  public:
    // Table types.
    enum : uint32_t { TABLE_NONE = 0, TABLE_DIMENSION = 1, TABLE_FACT = 2 };
    static constexpr size_t kKeywordCapacity = 64;
    // Ids at or above this belong to the global repository, shifted by it.
    static constexpr uint32_t kGlobalShift = 0x7FFFFFFF;

    TRepTarget();
    // A target owns its fields, indexes, keywords and XML information: copies go through
    // copyObject.
    TRepTarget(const TRepTarget&) = delete;
    TRepTarget& operator=(const TRepTarget&) = delete;
    ~TRepTarget() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The table part's reset, then a target with nothing: the fields, indexes, shortcut and XML
    // information are forgotten, not deleted; the keywords are deleted.
    void reset() override;

    // ---- repository object ----
    QvUString getObjectTypeName() const override { return u"target"; }
    int isReusable() const override { return 1; }
    // Same class: equal ids / this id smaller.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    void changeStatus() override;
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int selector) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    static uint32_t sGetClassVersion() { return 1; }
    int isDbTypeMatching(int32_t dbType) const override {
        return static_cast<uint32_t>(dbType) == m_dbType ? 1 : 0;
    }

    // ---- ids, copy, comparison, revert ----
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    [[nodiscard]] int assignFieldIds(TCacheManager* cacheManager);
    [[nodiscard]] int assignIndexIds(TCacheManager* cacheManager);
    [[nodiscard]] int assignKeywordIds(TCacheManager* cacheManager);
    void setShortSkirtsIds() override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the fields, indexes, keywords and XML information stay this target's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int fixDependencies(TDeepCopy* copyEngine) override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& compatible) override;
    int areIndexesIdentical(TRepTarget* other);
    int areKeywordsIdentical(TRepTarget* other);
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    int replaceFields(TTargetField* sourceFirst, uint32_t flags, TDeepCopy* copyEngine);
    int replaceIndexes(TTargetIndex* sourceFirst, uint32_t flags, TDeepCopy* copyEngine);
    int replaceKeywords(const RWTPtrOrderedVector<TKeyWord>* source, uint32_t flags, TDeepCopy* copyEngine);

    // ---- table ----
    uint32_t getDbType() const override { return m_dbType; }
    uint32_t getDbSubType() const override { return 0; }
    unsigned getNRTSSrcType() const override { return 2; }
    uint32_t getExtensionType() const override { return getDbType(); }
    int isInputAllowed() const override { return 1; }
    int isOutputAllowed() const override { return 0; }
    // Targets have no qualified name: reported, empty.
    QvUString getQualifiedName() const override;
    int hasTableAttributes() const override;
    int hasFieldAttributes() const override;
    TTableField* getFirstField() const override { return m_firstField; }
    // field must be a target field (or null).
    void setFirstField(TTableField* field) override;
    TTableField* getField(const QvUString& name) const override;
    TTableField* getField(uint32_t fieldId) const override;
    uint32_t getFieldId(const QvUString& name) const override;
    // The list in order, deleted fields only when includeDeleted: 0.
    [[nodiscard]] int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const override;
    void iSetGroupType(TTableGroup* group) override;
    [[nodiscard]] int iNewField(TTableField*& out) override;
    [[nodiscard]] int iMoveField(TTableField* field, TTableField* before) override;
    int iValidateOrderForField(TTableField* field, int order) override;
    // Targets offer no default fields: reported, 0.
    virtual int setDefaultFields();
    virtual int canGetDefaultFields() { return 0; }
    virtual void* getMDSchemaObject() { return nullptr; }

    // ---- fields and keys ----
    TTargetField* getFirstTargetField() const { return m_firstField; }
    static TTargetField* getNextField(TTargetField* field) { return field ? field->m_sibling : nullptr; }
    // With a name: the first field of that name ignoring case (live only when liveOnly); else
    // the first field with that id.
    TTargetField* findField(const QvUString* name, uint32_t fieldId, int liveOnly) const;
    void fieldLookup(const QvUString* table, const QvUString* field, TTableField** outField, void** outGroup,
                     int* outIndex) const;
    void functionLookup(void** outTransformation) const { *outTransformation = nullptr; }
    static void getAllTargetFields(TTargetField* first, RWTValOrderedVector<TTargetField*>& out);
    static void getAllTargetIndexes(TTargetIndex* first, RWTValOrderedVector<TTargetIndex*>& out);
    TTargetIndex* getIndex(uint32_t indexId) const;
    TTargetIndex* getIndex(const QvUString& name) const;
    TTargetField* getFirstPrimaryKey() const;
    TTargetField* getNextPrimaryKey(TTargetField* field) const;
    TTargetField* getFirstForeignKey() const;
    TTargetField* getNextForeignKey(TTargetField* field) const;
    TTargetField* getForeignLinkKey() const;
    TTargetField* getGenPrimaryKey() const;
    // Appends field (which the target then owns, with this target as parent) to the list.
    void appendField(TTargetField* field);
    // Appends index, alone (its link is cleared), to the list, which then owns it.
    void appendIndex(TTargetIndex* index);
    TTargetIndex* getFirstIndex() const { return m_firstIndex; }

    // ---- ordering and editing ----
    // Rebuild the lists from unordered vectors by the stored id chains; a broken chain is
    // reported and what it missed is appended in vector order. 0.
    int reorder(const RWTValOrderedVector<TTargetField*>& fields);
    int reorderIndexes(const RWTValOrderedVector<TTargetIndex*>& indexes);
    // Moves field right before anchor (after 0; a null anchor: the end) or right after it.
    int moveField(TTargetField* field, TTargetField* anchor, int after);
    // The element whose sibling is field; for a null field the last element.
    static TTargetField* findPrevField(TTargetField* first, TTargetField* field);
    [[nodiscard]] int changeDbType(uint32_t dbType);
    int canChangeDBType(uint32_t dbType, int checkOnly);
    [[nodiscard]] int iChangeDBType(uint32_t dbType, int checkOnly);
    uint32_t getTableIdFromBName(const QvUString& businessName, TCacheManager* cache) override;
    // The table's group, made an input group (type 1): 0, or -1.
    [[nodiscard]] int iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) override;

    // ---- naming rules: 1, or 0 with the reason on the table ----
    int canChangeIndexName(TTargetIndex* index, const QvUString& name);
    int canChangeIndexFieldName(TTargetIndex* index, TTargetIndexFld* field, const QvUString& name);
    int canChangeKeywordName(TKeyWord* keyword, const QvUString& text);

    // ---- validation: 1 when valid, else 0 with the reason ----
    // The whole target; the reason goes into error. Only live columns and indexes are checked.
    virtual int validate(TCacheManager* cacheManager, QvUString& error, int checkNames);
    // The reason of these goes on the table.
    [[nodiscard]] int validateField(TTableField* field, int flag) override;
    int isIndexValid(TTargetIndex* index);
    int isIndexFieldValid(TTargetIndex* index, TTargetIndexFld* field);
    // Clears the XML information's link value; always 1.
    int isXMLInfoValid();
    // 1 when the XML information holds adapter, table and schema texts and the adapter text is
    // of the current version.
    int isXMLInfoCompatible();
    // The table attributes that depend on the database type: their marks, and the checks of the
    // cache size (XML) and of the separators (flat files). Reasons go to log, else into error,
    // after the object-name prefix when objectName is given.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& unused, int mode, const QvUChar* objectName) override;
    // A plug-in type's own validation first; its non-zero answer is returned.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& instanceName,
                    int flag) override;
    // 0 when the value was stored; else a message number (12224, 61051, 61052), or -1 when the
    // attribute cannot be found. Nothing is reported.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;

    // ---- XML form ----
    // A TARGET element with its keywords, XML information, groups, live columns, live indexes,
    // table attributes in use and metadata extensions: 0, or -1 at the first child that fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // 1, or 0 when the element failed (the context carries the error).
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The object that handles the child's children, or null when the child failed or is ignored.
    TRepositObject* handleElement(TImportContext* context) override;
    // Passes 0 and 8: versions, ids, columns, repair of old XML targets and validation.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- keywords ----
    // Loads the keywords once: 0, -1 without a repository, else the repository's result.
    [[nodiscard]] int fetchKeywords();
    // Never null; owns its keywords.
    RWTPtrOrderedVector<TKeyWord>* getKeywords() const { return m_keywords; }
    int areKeywordsFetched() const { return m_keywordsFetched; }
    void setKeywordsFetched(int fetched) { m_keywordsFetched = fetched; }

    // ---- plain members ----
    const QvUString& getTableOptions() const { return m_tableOptions; }
    void setTableOptions(const QvUString& text) { m_tableOptions = text; }
    const QvUString& getConstraint() const { return m_constraint; }
    void setConstraint(const QvUString& text) { m_constraint = text; }
    uint32_t getDBType() const { return m_dbType; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }
    // Owned by the target; takes info, deleting the one held.
    TTargXMLInfo* getXMLInfo() const { return m_xmlInfo; }
    void setXMLInfo(TTargXMLInfo* info);

    uint32_t m_referenceId = 0;
    uint32_t m_dbType = 0;
    uint32_t m_firstIndexId = 0;
    // Read directly by the dependency records: a dimension or fact table belongs to a cube or a
    // dimension.
    uint32_t m_tableType = TABLE_NONE;

  protected:
    QvUString m_tableOptions;
    QvUString m_constraint;

  protected:
    // No conversions: the table is handed out with a count of 0.
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepTarget> s_fields[];
    struct FieldListOps;
    struct IndexListOps;
    void assignTargetMembers(const TRepTarget& other);
    void deleteFields();
    void deleteIndexes();
    void deleteKeywords();
    void logSave(zostream* log, int result, int withShortcut, int successMsg) const;
    [[nodiscard]] int saveShortcut(int update);
    void shiftFieldIds();
    void shiftIndexIds();
    // The column takes the place after the last one imported.
    void appendImportedField(TTargetField* field);
    void appendImportedIndex(TTargetIndex* index);

    TTargetField* m_firstField = nullptr;  // owned, with the sibling chain
    int m_fieldListGuard = 0;
    TTargetIndex* m_firstIndex = nullptr;  // owned, with the chain
    TTargXMLInfo* m_xmlInfo = nullptr;     // owned
    int m_keywordsFetched = 0;
    RWTPtrOrderedVector<TKeyWord>* m_keywords = nullptr;  // owned, with its keywords; never null
    // The last column and index an import appended, so that an import appends without walking
    // the lists; valid only while the TARGET element is read (cleared by pass 0 and reset).
    TTargetField* m_importLastField = nullptr;  // not owned
    TTargetIndex* m_importLastIndex = nullptr;  // not owned
};
