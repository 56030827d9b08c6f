#pragma once
// Source definitions and the database definitions that hold them. A source is a table whose
// fields form a tree (group and elementary items of a record layout); its database definition
// gives it its database type and owns the tree of sources that share it.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/txmlinfo.h"

class TRepDBD;
class TRepSEBLInfo;
class TRepShortCut;
class TRepCacheId;
class TRepAgentCache;
struct QvPictureValues;

// The XML information of a source: the base part only.
class TSrcXMLInfo : public TRepXMLInfo {
    QV_DECLARE_SERIAL(TSrcXMLInfo)

  public:
    TSrcXMLInfo() = default;
    ~TSrcXMLInfo() override = default;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

// The five id counters of one assignment: sources, fields, picture ids, selection ids and flat-file
// descriptions. Counting fills the wanted counts; handing out draws from the next values.
struct TSrcIdCounters {
    enum : int { SOURCES = 0, FIELDS = 1, PICTURES = 2, SELECTIONS = 3, FILES = 4, KINDS = 5 };
    uint32_t count[KINDS] = {};
    uint32_t next[KINDS] = {};
    uint32_t take(int kind) { return next[kind]++; }
};

using TSourceFieldSortedVector = RWTPtrSortedVector<TSourceField>;
using TSourceFieldVector = RWTValOrderedVector<TSourceField*>;

class TRepSource : public TRepSourceTarget {
    QV_DECLARE_SERIAL(TRepSource)

  public:
    TRepSource();
    // A source owns its field tree, hidden fields and the sources after and below it.
    TRepSource(const TRepSource&) = delete;
    TRepSource& operator=(const TRepSource&) = delete;
    ~TRepSource() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    void reset() override;

    // ---- kind ----
    QvUString getObjectTypeName() const override { return u"source"; }
    unsigned getNRTSSrcType() const override { return 1; }
    int isReusable() const override { return 1; }
    int isInputAllowed() const override { return 0; }
    int isOutputAllowed() const override { return 1; }
    uint32_t getDbType() const override;
    uint32_t getDbSubType() const override;
    uint32_t getExtensionType() const override { return getDbType(); }
    // Metadata-extension definitions of another database type pass this source by.
    int isDbTypeMatching(int32_t dbType) const override {
        return static_cast<uint32_t>(dbType) == getDbType() ? 1 : 0;
    }
    int hasFieldAttributes() const override;
    int hasTableAttributes() const override;
    virtual int setDefaultFields() { return 0; }
    virtual int canGetDefaultFields() { return 0; }

    // ---- fields ----
    TTableField* getFirstField() const override { return m_firstField; }
    void setFirstField(TTableField* field) override;
    // By id when it is non-zero, else by name ignoring case; the unordered set while it exists.
    TTableField* getField(const QvUString& name) const override;
    TTableField* getField(uint32_t fieldId) const override;
    // Depth first from start (the first field when null): by name (live ones only with
    // skipDeleted), or by a non-zero id when name is null.
    TSourceField* findField(const QvUChar* name, uint32_t id, int skipDeleted, TSourceField* start) const;
    uint32_t getFieldId(const QvUString& name) const override;
    // Appends every live field of the tree from start (the first field when null) that out does
    // not hold yet: a field, then its child list, then its next sibling.
    void getAllSourceFields(TSourceField* start, RWTValOrderedVector<TTableField*>& out) const;
    // The field linking to target (its sibling or first child), or without a target the last
    // field of the first list whose fields have parent.
    static TSourceField* findPrevField(TSourceField* list, TSourceField* target, TSourceField* parent);
    // Appends the live top-level PeopleSoft keys; the vector's count afterwards.
    virtual int getPeopleSoftKeyFields(TSourceFieldVector& out) const;
    [[nodiscard]] int iNewField(TTableField*& out) override;
    [[nodiscard]] int iMoveField(TTableField* field, TTableField* before) override;
    // Deletes a sibling list and everything below it.
    virtual void deleteFields(TSourceField* list);
    // The source of that object id in the source subtree rooted here, or null.
    TRepSource* find(uint32_t objectId);

    // ---- expression references ----
    // qualifiers: null-terminated; ":SD" entries are passed over, then a source and a DBD name.
    int fieldLookup(const QvUChar* const* qualifiers, const QvUString& name, TTableField*& out, void** second,
                    void** third) const;
    int functionLookup(const QvUChar* const* qualifiers, const QvUString& name, void** metadata,
                       TRepositObject** transformation) const;

    // ---- names ----
    QvUString getExtraName() const override;
    QvUString getAdditionalName() const override { return getExtraName(); }
    QvUString getQualifiedName() const override;
    void getTableDisplayName(QvUString& out, int withName, int withDbd) const override;
    [[nodiscard]] int iSetName(const QvUString& name, TCacheManager* cache, int checkDuplicates) override;
    // Stores the owner name when canChangeOwnerName takes it: 0, or -1 (the reason on the table).
    [[nodiscard]] int iSetOwnerName(const QvUString& name);
    // Renames the database definition once the table model accepts the name: 0, or -1.
    [[nodiscard]] int iChangeDBDName(const QvUString& name);
    // The id of another source with the business name (the reason on the table), or 0.
    uint32_t getTableIdFromBName(const QvUString& businessName, TCacheManager* cache) override;
    // A plain source is built from no other sources: both answer 0 and change nothing.
    int getUnderlyingSources(RWTValOrderedVector<TRepSource*>& out, const TRuntimeClass* first,
                             const TRuntimeClass* second, const TRuntimeClass* third);
    [[nodiscard]] int buildSourceFromSources(const RWTValOrderedVector<TRepSource*>& sources);

    // ---- groups: made through editing as output groups ----
    [[nodiscard]] int iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) override;
    void iSetGroupType(TTableGroup* group) override;
    // The output groups' order at the position before.
    int iValidateOrderForField(TTableField* field, int position) override;

    // ---- database type ----
    // 1 when the source may take (type, subtype); else 0 with 51245, 51279 or 51280.
    int canChangeDBType(uint32_t type, uint32_t subType, int validityOnly);
    [[nodiscard]] int iChangeDBType(uint32_t type, uint32_t subType, int storeOnly);
    // Converts the fields (and, for another type, the DBD) to type: 1, or 0.
    [[nodiscard]] int changeDbType(uint32_t type);

    // ---- shortcut, versions, persistence ----
    void setVersionNumber(uint32_t version, int ownOnly) override;
    void setUTCLastSavedTime(uint32_t time, int ownOnly) override;
    void fixVersionProps() override;
    void setPartOfShortCut(int part) override;
    void removeShortcut() override;
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    void changeStatus() override;
    // ---- repository text (built from the object's own integers only) ----
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int ownFlag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;

    // ---- validation: 1 valid, 0 not (the reason in error or on the table) ----
    [[nodiscard]] virtual int validate(TCacheManager* cache, QvUString& error, int checkBusinessName);
    [[nodiscard]] int validateField(TTableField* field, int hiddenPass) override;
    int isDBDValid();
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& instanceName, int mode, const QvUChar* extra) override;
    // 0, or the message number of the failed range check (-1 without the attribute).
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    int isXMLInfoValid();
    int isXMLInfoCompatible() const;
    int isShiftSensitiveWithoutShiftData() const;
    int canChangeOwnerName(const QvUString& name);

    // ---- ids, copy, comparison, revert ----
    // The definition hands out the ids of all its sources.
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    // Field and picture ids of this source's tree and hidden fields: counting, then handing out.
    [[nodiscard]] int countIds(TSrcIdCounters& counters);
    int assignIds(TSrcIdCounters& counters);
    void setShortSkirtsIds() override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    int countFieldIds(TRepSource* matched, TDeepCopy* copyEngine, int flag, int addShift, int removeShift);
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Copies of the live fields of the list, linked under parent; null for an empty list.
    TSourceField* copyFlds(TSourceField* list, TSourceField* parent, uint32_t flags, TDeepCopy* copyEngine,
                           int& ok);
    [[nodiscard]] int copyHiddenFields(const RWTPtrOrderedVector<TSourceField>* from, uint32_t flags,
                                       TDeepCopy* copyEngine);
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceSource(TRepSource* from, uint32_t flags, TDeepCopy* copyEngine);
    int replaceFields(TRepSource* from, uint32_t flags, TDeepCopy* copyEngine);
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int fixDependencies(TDeepCopy* copyEngine) override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& compatible) override;
    [[nodiscard]] int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    // Owned; takes info, deleting the one held.
    TSrcXMLInfo* getXMLInfo() const { return m_xmlInfo; }
    void setXMLInfo(TSrcXMLInfo* info);
    // Owned; takes info, deleting the one held.
    TRepSEBLInfo* getSEBLInfo() const { return m_seblInfo; }
    void setSEBLInfo(TRepSEBLInfo* info);

    // ---- XML form ----
    // A SOURCE element with its flat file, XML and SEBL information, groups, table attributes,
    // field tree, hidden fields and metadata extensions. 0, or -1 when a part fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads the SOURCE attributes into this source and a new database definition, which holds
    // this source as its root: whoever holds the source frees the definition with it. 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // Passes 0 and 8: versions, ids, fields, SEBL binding, repair of old XML sources, validation.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- layout ----
    // Builds the tree from fields sorted by id (from the stored chains). 0; a missing root or
    // chain id sets the error, and the fields left unlinked go to the top level.
    virtual int reorder(TSourceFieldSortedVector& fields);
    // The same from an unsorted vector; the root is the field numbered 1.
    virtual int reorderNormal(TSourceFieldVector& fields);
    void fixOffsets() override;
    virtual void fixLevels(TSourceField* list);
    void fixUpNextIds(uint32_t& number, TSourceField* list);
    // Moves field before `before` (at the end of newParent's list when null) under newParent.
    int moveField(TSourceField* field, TSourceField* newParent, TSourceField* before);

    // ---- picture clauses ----
    static void recreatePicture(uint32_t usage, int dataType, int precision, int scale, QvUString& out);
    // The storage length, or -1 for a malformed picture (the field is then left as it was).
    static int extractPicture(const QvUString& picture, uint32_t usage, int ibmComp, uint32_t extra,
                              TSourceField* field);

    // ---- database definition and source tree ----
    // The database definition that holds the source; it owns the source.
    TRepDBD* getDBD() const { return m_dbd; }
    void setDBD(TRepDBD* dbd) { m_dbd = dbd; }
    TRepSource* getParentSource() const { return m_parentSource; }
    TRepSource* getNextSource() const { return m_nextSource; }
    TRepSource* getFirstChildSource() const { return m_firstChildSource; }
    // Takes source (owned afterwards) as the next, or first child, source.
    void setNextSource(TRepSource* source);
    void setFirstChildSource(TRepSource* source);
    TSourceFieldSortedVector* getUnorderedFields() const { return m_unorderedFields; }
    // Takes fields (owned afterwards) as the set that reorder turns into the tree.
    void setUnorderedFields(TSourceFieldSortedVector* fields);
    RWTPtrOrderedVector<TSourceField>* getHiddenFields() const { return m_hiddenFields; }

    // The file a file-based source reads: its third spare text, "NONAME" until one is given.
    const QvUString& getPathText() const { return m_spareText3; }

    QvUString m_spareText1;
    uint32_t m_dbdId = 0;
    QvUString m_physicalName;
    QvUString m_spareText2;
    QvUString m_spareText3;
    QvUString m_ownerName;
    uint32_t m_selectionId = 0;
    uint32_t m_spareId1 = 0;
    uint32_t m_recordLength = 0;
    uint32_t m_physicalRecordLength = 0;
    uint32_t m_spareNumber1 = 0;
    uint32_t m_spareIds[6] = {};  // spare ids 2 to 7
    QvUString m_spareText4;
    QvUString m_statusText;
    uint32_t m_spareNumber2 = 0;
    uint32_t m_spareNumber3 = 0;
    uint32_t m_spareId8 = 0;
    uint32_t m_ibmComp = 1;
    uint32_t m_spareNumber4 = 0;
    uint32_t m_revision = 0;

  private:
    friend class TRepDBD;
    static const QvField<TRepSource> s_fields[];
    void fixOffsets(TSourceField* list, uint32_t& offset, uint32_t& physicalOffset);
    int isRelationalDBD() const;
    void convertFields(TSourceField* list, int& result);
    // Links the sibling list from f through the stored chains, counting what it links.
    struct Linker;
    // Builds the tree from set, rooted at the element root (none: every field is kept at the top
    // level) and, for a relational definition, lays the record out in C alignment.
    void linkFields(TSourceFieldSortedVector& set, TSourceField* root, int relational);
    friend struct TRepSourceArchive;
    struct Replacer;
    [[nodiscard]] int countFieldIds(TSourceField* list, TSrcIdCounters& counters, TSourceField* parent);
    [[nodiscard]] int assignFieldIds(TSourceField* list, TSrcIdCounters& counters, TSourceField* parent);
    void shiftFieldIds(TSourceField* list);
    int replaceHiddenFields(const RWTPtrOrderedVector<TSourceField>* from, Replacer& remaining,
                            uint32_t flags);

    TSourceField* m_firstField = nullptr;                         // owned, with the whole tree
    TRepDBD* m_dbd = nullptr;                                     // the owner
    TRepSource* m_parentSource = nullptr;                         // not owned
    TRepSource* m_nextSource = nullptr;                           // owned, with its chain
    TRepSource* m_firstChildSource = nullptr;                     // owned, with its subtree
    TSourceFieldSortedVector* m_unorderedFields = nullptr;        // owned, until reorder runs
    RWTPtrOrderedVector<TSourceField>* m_hiddenFields = nullptr;  // owned, with the fields
    TSrcXMLInfo* m_xmlInfo = nullptr;                             // owned
    TRepSEBLInfo* m_seblInfo = nullptr;                           // owned
    TSourceField* m_importLastField = nullptr;  // the last top-level field imported, not owned
};

class TRepDBD : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDBD)

  public:
    // Kinds.
    enum : uint32_t { KIND_OTHER = 1, KIND_RELATIONAL = 2 };
    static constexpr size_t kMaxFlatFileText = 80;

    TRepDBD();
    // A definition owns its sources; copies would free them twice.
    TRepDBD(const TRepDBD&) = delete;
    TRepDBD& operator=(const TRepDBD&) = delete;
    ~TRepDBD() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    uint32_t getObjectType() const override { return 22; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int ownOnly) const override;
    int isReusable() const override { return 1; }
    // A definition equals only itself.
    int operator==(const TRepositObject& other) const override { return this == &other ? 1 : 0; }
    int operator<(const TRepositObject&) const override { return 0; }
    int reorder() const { return 0; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    const QvUString& getFlatFileText() const { return m_flatFileText; }
    void setFlatFileText(const QvUString& text) { m_flatFileText = text; }
    uint32_t getDbType() const { return m_dbType; }
    uint32_t getDbSubType() const { return m_dbSubType; }
    uint32_t getKind() const { return m_kind; }
    void setKind(uint32_t kind) { m_kind = kind; }
    int isRelational() const { return m_kind == KIND_RELATIONAL ? 1 : 0; }
    // Takes the type with its kind from the registry and, for subtype 0, the default subtype.
    void setDbType(uint32_t type, uint32_t subType);
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    // Takes shortcut, deleting the one held.
    void setShortcutObject(TRepShortCut* shortcut);
    int isPartOfShortCut() const { return m_partOfShortCut; }
    void setPartOfShortCut(int part) { m_partOfShortCut = part ? 1 : 0; }
    // Deletes the shortcut.
    void removeShortcut() { setShortcutObject(nullptr); }
    uint32_t getRootSourceId() const { return m_rootSourceId; }

    // The root source, which it owns with every source after and below it; null before one is
    // set.
    TRepSource* getSource() const { return m_source; }
    // Takes source (which then points back here) in place of the current one, which is deleted.
    void setSource(TRepSource* source);
    // Forgets the members (the sources and shortcut are dropped, not deleted); deletes the cache id.
    void reset();
    // Deletes the next-source and child-source subtrees of source, then source.
    void deleteSources(TRepSource* source);

    // ---- what the root source answers ----
    TRepVersionProps* getVersionProps(int ownOnly) const override;
    void fixVersionProps() override;
    int isLocked() const override;
    void changeStatus() override;
    uint32_t getIsVisible(int ownOnly) const override;
    uint32_t getParentRefTime() const override;

    void setVersionNumber(uint32_t version, int ownOnly) override;
    uint32_t getVersionNumber(int ownOnly) const override;
    // 1 when the type is already the definition's; else the root source's conversion.
    [[nodiscard]] int changeDbType(uint32_t type);
    // Lays out source (the root when null), then its next and child sources.
    void fixOffsets(TRepSource* source);
    // Gives every object of the definition without an id a new one, one request per sequence.
    // 0, or -1 when a request fails.
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    [[nodiscard]] int countIds(TRepSource* source, TSrcIdCounters& counters);
    [[nodiscard]] int assignIds(TRepSource* source, TSrcIdCounters& counters);
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;

    // ---- ids, copy ----
    void setShortSkirtsIds();
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the sources, the shortcut and the cache id stay this definition's.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;

  private:
    friend class TRepSource;
    static const QvField<TRepDBD> s_fields[];
    // The outcome of a save on the log: number by operation, shortcut and result.
    void logSave(zostream* log, int operation, int result) const;
    // The plain members, assigned from other.
    void assignPlain(const TRepDBD& other);
    void orStatus(uint32_t bits) { m_status |= bits; }

    QvUString m_name;
    QvUString m_flatFileText;
    uint32_t m_kind = 0;
    uint32_t m_dbSubType = 0;
    uint32_t m_dbType = 0;
    uint32_t m_rootSourceId = 0;
    TRepSource* m_source = nullptr;      // owned
    TRepShortCut* m_shortcut = nullptr;  // owned
    int m_partOfShortCut = 0;
    uint32_t m_versionNumber = 0;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int m_raCached = 0;
};
