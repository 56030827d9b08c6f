#pragma once
// The table model shared by sources, targets and transformations: a named table with repository
// identity, version data, an attribute tree, field groups and (held by the families) a chain of
// fields. Checks leave their reason in the table's last error, which is also shown to the host.

#include <cstdint>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;
class TImportContext;
class TRepObjectAttr;
class TRepShortCut;
class TRepVersionProps;
class TInvalidateRef;
class TRepFileDesc;
class TRepXMLInfo;
class TRepCacheId;
class TRepAgentCache;
class TTableGroup;
class TTableField;
class TCacheManager;
class TDeepCopy;
class TRevertManager;
class TWidgetInstance;
class zostream;

// Live groups ordered by their order number.
using TTableGroupSortedVector = RWTPtrSortedVector<TTableGroup>;

class TRepTable : public TExtensibleObject {
    QV_DECLARE_SERIAL(TRepTable)

  public:
    // Replace flags.
    enum : uint32_t { REPLACE_KEEP_DESCRIPTION = 1, REPLACE_BY_ID = 2, REPLACE_SHORTCUT_OBJECT = 4 };

    TRepTable();
    // A table owns its groups, attribute tree, version properties and flat-file description:
    // copies go through copyObject, which duplicates them.
    TRepTable(const TRepTable&) = delete;
    TRepTable& operator=(const TRepTable&) = delete;
    ~TRepTable() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- operations of the repository object ----
    // Same class, object id and object type.
    int operator==(const TRepositObject& other) const override;
    // Same class; then by object type and object id.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) override;
    uint32_t getObjectType() const override { return static_cast<uint32_t>(m_objectType); }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getObjectSubType() const override { return 0; }
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int ownOnly) const override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    // 1 when the names and descriptions are equal ignoring case; comparable is 0 for tables of
    // different object types.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& comparable) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    void changeStatus() override;
    [[nodiscard]] int fixShortcut(TDeepCopy* copyEngine, int partOf) override;
    void setVersionNumber(uint32_t version, int ownOnly) override;
    uint32_t getVersionNumber(int ownOnly) const override;
    uint32_t getIsVisible(int ownOnly) const override;
    void setIsVisible(uint32_t visibility, int ownOnly) override;
    uint32_t getVersionStatus(int ownOnly) const override;
    void setVersionStatus(uint32_t status, int ownOnly) override;
    void setUTCLastSavedTime(uint32_t time, int ownOnly) override;
    uint32_t getUTCLastSavedTime(int ownOnly) const override;
    TRepVersionProps* getVersionProps(int ownOnly) const override;
    void setUTCRefTime(uint32_t time, int ownOnly) override;
    uint32_t getUTCRefTime(int ownOnly) const override;
    int isObjectVersioned() const override { return 1; }
    uint32_t getParentRefTime() const override { return m_parentRefTime; }
    void setParentRefTime(uint32_t time) override { m_parentRefTime = time; }
    void setLastSaved(const QvUString& lastSaved) override;
    int validateObject(zostream* log, QvUString& message, int check) override;
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_invalidateRefs; }
    // Back to the defaults; frees the groups, the shortcut and the flat-file description.
    void reset() override;

    // ---- operations of the table, in slot order ----
    virtual void resetDocument() {}
    virtual void setInitProps() {}
    // 1 when every group's name passes and, in field order, the groups of the input ports and
    // of the output ports each come in non-decreasing order and exist (61013, 32819).
    virtual int areGroupsValid(int flag);
    [[nodiscard]] virtual int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                           const QvUString& instanceName, int mode, const QvUChar* prefix);
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                            const QvUString& instanceName, int check);
    // Stores value in the attribute (found by id in the tree when null): 0, or -1.
    [[nodiscard]] virtual int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                              uint32_t attributeId, TRepObjectAttr* root);
    virtual int validatePluginOnImport(QvUString&) { return 1; }
    // What each family supplies; the table alone reports the call and answers failure.
    virtual int isInputAllowed() const;
    virtual int isOutputAllowed() const;
    virtual void setShortSkirtsIds();
    virtual int checkStatus(int bits) const { return static_cast<int>(getStatus()) & bits; }
    virtual TTableField* getFirstField() const;
    virtual void setFirstField(TTableField* field);
    virtual uint32_t getExtensionType() const;
    virtual uint32_t getDbType() const;
    virtual uint32_t getDbSubType() const;
    virtual TTableField* getField(const QvUString& name) const;
    virtual TTableField* getField(uint32_t fieldId) const;
    // Appends the fields in chain order (deleted ones too when includeDeleted): 0, or -1.
    [[nodiscard]] virtual int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const;
    virtual int hasGroups() const { return 0; }
    virtual QvUString getQualifiedName() const;
    virtual int hasFieldAttributes() const { return 0; }
    // 1 when a field from start (the first field when null) on, or one below them, has values.
    virtual int fieldAttributesExist(TTableField* start) const;
    virtual int hasTableAttributes() const { return 0; }
    virtual int isAsciiFieldNameOnly() const { return 0; }
    virtual int updatePortsAndLinks(TWidgetInstance*) { return 0; }
    virtual int onAddPort(TTableField*) { return 0; }
    virtual int usesFlatFile() const { return 0; }
    // Owned by the table.
    virtual TRepFileDesc* getFlatFileObject() const { return m_flatFile; }
    virtual void setPartOfShortCut(int part) { m_partOfShortcut = part; }
    virtual void removeShortcut();
    virtual void getTableDisplayName(QvUString& out, int withName, int unused) const;
    virtual void fixOffsets() {}
    // Append the live top-level key fields; the number of entries afterwards.
    virtual int getPrimaryKeyFields(RWTValOrderedVector<TTableField*>& out) const;
    virtual int getForeignKeyFields(RWTValOrderedVector<TTableField*>& out) const;
    virtual int isGeneratedDSQ() const { return 0; }
    virtual TRepTable* getAssociatedSource() const { return nullptr; }
    virtual void setAssociatedSource(TRepTable*) {}
    virtual void propagateParentID(uint32_t, uint32_t, int) {}
    virtual void propagateRefTime(uint32_t) {}
    [[nodiscard]] virtual int iSetName(const QvUString& name, TCacheManager* cache, int checkDuplicates);
    [[nodiscard]] virtual int iValidateOrderForGroup(const TTableGroupSortedVector& liveGroups,
                                                     uint32_t order) const;
    [[nodiscard]] virtual int iGetShortCutInfo(QvUString& repository, QvUString& folder, QvUString& object,
                                               QvUString& description, QvUString& extra);
    virtual void iSetGroupType(TTableGroup*) {}
    // A new field of the family's class with a new id and this table as parent: 0, or -1.
    [[nodiscard]] virtual int iNewField(TTableField*& out);
    [[nodiscard]] virtual int iInsertNonGroupedTableField(TTableField* field, int position);
    [[nodiscard]] virtual int iInsertGroupedTableField(TTableField* field, int position);
    // Places field before `before` (null: at the end): 0, or -1.
    [[nodiscard]] virtual int iMoveField(TTableField* field, TTableField* before);
    // Checked setting of one attribute: 0, or -1 with the reason on the table. Kinds that refuse
    // some attributes override it, so callers holding only the table still meet the refusal.
    [[nodiscard]] virtual int iSetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                                            const QvUString& value);
    virtual uint32_t getFieldId(const QvUString& name) const;
    virtual int canChangeBName(const QvUString&, TCacheManager*) { return 1; }
    [[nodiscard]] virtual int validateField(TTableField* field, int flag);
    virtual int iValidateOrderForField(TTableField*, int) { return 1; }
    virtual QvUString getAdditionalName() const { return QvUString(); }

    // ---- attribute tree ----
    // A fresh copy of the object type's attribute definitions, then setInitProps.
    void setAttributes();
    TRepObjectAttr* getAttributes() const { return m_attributes; }
    [[nodiscard]] int iGetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                                    QvUString& value);

    // ---- groups ----
    // The highest id handed out plus one; never reissues an id, deleted groups included.
    uint32_t nextGroupId() { return ++m_highestGroupId; }
    void setHighestGroupId();
    uint32_t getHighestGroupId() const { return m_highestGroupId; }
    // Takes ownership of group (marked new); 1.
    int addGroup(TTableGroup* group);
    // Marks the group deleted; 1, or 0 when it is not the table's.
    [[nodiscard]] int deleteGroup(TTableGroup* group);
    // Live groups by id (0 gives null), by name ignoring case and by order number.
    TTableGroup* getGroup(uint32_t groupId) const;
    TTableGroup* getGroup(const QvUString& name) const;
    // The first group, deleted ones included, whose live fields include one with the field's id.
    TTableGroup* getGroup(const TTableField* field) const;
    TTableGroup* getGroupFromOrder(uint32_t order) const;
    int getGroupCount() const;
    int getGroupNo(const TTableGroup* group) const;
    // By name, a group of this table's; the owning repository group stays reachable beside it.
    uint32_t getGroupId(const QvUString& name) const;
    using TRepositObject::getGroupId;
    // Null until the first group is added.
    RWTPtrOrderedVector<TTableGroup>* getGroups() const { return m_groups; }
    int sortGroups(TTableGroupSortedVector& out) const;
    // One vector of live fields per group (deleted groups too, in vector order); out stays null
    // when there are no groups. The caller owns the array and its vectors.
    void getTblFieldsByGroup(RWTValOrderedVector<TTableField*>*& out) const;
    [[nodiscard]] int copyTableGroups(TRepTable* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int replaceTableGroups(TRepTable* source, uint32_t flags, TDeepCopy* copyEngine);

    // ---- editing: 0 / -1 (checks 1 / 0), the reason on the table ----
    // Indexes are 0-based among live items (-1: the end); positions and orders are 1-based.
    [[nodiscard]] int iCreateFieldAt(const QvUString& name, const QvUString& dataType, unsigned precision,
                                     int scale, int position, TTableField*& out);
    [[nodiscard]] int iCreateFieldAt(const QvUString& name, const QvUString& dataType, unsigned precision,
                                     int scale, TTableGroup* group, int position, TTableField*& out);
    // Marks the field deleted (it stays in the chain) and nulls the caller's pointer.
    [[nodiscard]] int iDeleteField(TTableField*& field);
    int iMoveField(TTableField* field, int index);
    // Order 0 places the group after every other; a refused create changes no group.
    [[nodiscard]] virtual int iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out);
    // Marks the group and all its fields deleted; other orders stay.
    [[nodiscard]] int iDeleteGroup(TTableGroup*& group);
    // Index 0 first, -1 last.
    [[nodiscard]] int iMoveGroup(TTableGroup* group, int index);
    // Puts the group's block of fields behind after's and its order right after after's: 1 / 0.
    [[nodiscard]] virtual int moveGroup(TTableGroup* group, TTableGroup* after);
    [[nodiscard]] int iGetGroup(int index, TTableGroup*& out);
    [[nodiscard]] int iGetFieldList(TTableGroup* group, RWTValOrderedVector<TTableField*>& out);
    [[nodiscard]] int iGetFieldList(RWTValOrderedVector<TTableField*>& out);
    // The field behind which a new field of the (empty) group belongs; null: at the head.
    [[nodiscard]] int iFindToField(TTableGroup* group, TTableField*& out, int liveOnly);
    int isFieldIndexValid(int index);
    int isGroupIndexValid(int index);
    // Whether placing field at the 1-based position keeps the groups' blocks in order.
    int iIsIndexValidForInputGroupOrder(TTableField* field, int position);
    int iIsIndexValidForOutputGroupOrder(TTableField* field, int position);
    // The field of the chain from start whose sibling is field; null when field is start or absent.
    TTableField* findPreviousField(TTableField* start, unsigned* cookie, TTableField* field) const;
    [[nodiscard]] int findToField(TTableGroup* group, TTableGroup* after,
                                  const TTableGroupSortedVector& sorted, TTableField*& out, int liveOnly);
    int updateGroupOrder(TTableGroup* group, TTableGroup* after, const TTableGroupSortedVector& sorted);

    // ---- names ----
    int canChangeTableName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    int checkTableName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    int checkDuplicateTableName(const QvUString& name, TCacheManager* cache);
    int canChangeDBDName(const QvUString& name);
    int checkDBDName(const QvUString& name);
    [[nodiscard]] int iSetBusinessName(const QvUString& name, TCacheManager* cache);
    int iSetComments(const QvUString& text);
    // The first live field in chain order with that name ignoring case, or null.
    TTableField* iGetNonDeletedField(const QvUString& name) const;
    [[nodiscard]] int iConvertNativeType(int fromDbType, const QvUString& typeName, int toDbType,
                                         QvUString& out);

    // ---- checks ----
    int isGroupValid(const TTableGroup* group);
    int isFieldValid(const TTableField* field);
    int canHaveGroups();
    int canNotHaveGroups();
    int isShortCut();
    // The flat-file description's quote, escape, option and delimiter settings (valid without
    // one): 1, or 0 with the reason (32771, 32772, 32774, 32775) on the table.
    int isFileInfoValid();

    // ---- validation libraries of plug-ins ----
    // Loads the validation library the plug-in (pluginId of idKind: 2 database type, 512
    // transformation extension) registered, from the repository's plug-in directory only, checks
    // its interface version and lets the entry point for objectType judge object. 0 valid or
    // nothing to run, 1 the library could not be fetched or loaded, 2 a missing entry point or an
    // unfit version, otherwise the entry point's own code; error holds the message.
    static int callCustomValidateFunc(IObject* object, uint32_t objectType, uint32_t pluginId,
                                      uint32_t idKind, QvUString& error, TRepositoryBase* repository);

    // ---- errors ----
    void setError(int messageNumber);
    void setError(const QvUString& text);
    // Sends a non-empty text to the host as message 205.
    void displayError(const QvUString& text) const;
    void enableErrorDisplay(int on) { m_displayErrors = on; }
    void clearError() { m_lastError.clear(); }
    const QvUString& getError() const { return m_lastError; }
    void resetInstanceName() { m_instanceName.clear(); }

    // ---- plain members the caches and families read ----
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    const QvUString& getBusinessName() const { return m_businessName; }
    void setBusinessName(const QvUString& name) {
        m_businessName = name;
        tellRenamed();
    }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }
    // Takes shortcut; the families' destructors, reset and removeShortcut free it.
    void setShortcutObject(TRepShortCut* shortcut) { m_shortcut = shortcut; }
    // Set when a change of the table invalidates the mappings that use it.
    int invalidatesDependents() const { return m_invalidatesDependents; }
    void setInvalidatesDependents(int flag) { m_invalidatesDependents = flag ? 1 : 0; }
    int isPartOfShortCut() const { return m_partOfShortcut; }
    const QvUString& getInstanceName() const { return m_instanceName; }
    void setInstanceName(const QvUString& name) { m_instanceName = name; }
    zostream* getTraceLog() const { return m_traceLog; }
    void setTraceLog(zostream* log) { m_traceLog = log; }
    // Takes desc, freeing the one held.
    void setFlatFileObject(TRepFileDesc* desc);
    void setAttributeTree(TRepObjectAttr* root);

    int m_tableKind = -1;
    int m_objectType = 0;
    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_firstFieldId = 0;
    uint32_t m_extraId1 = 0;
    uint32_t m_extraId2 = 0;
    uint32_t m_fileId = 0;
    int m_attrsChanged = 0;
    int m_structureChanged = 0;

  protected:
    // While the element is read: 1 the first time a child element that the object holds once
    // comes (bit marks it), 0 after refusing it when it comes again with 32246 naming the element
    // and the object.
    int readOnce(TImportContext* context, uint32_t bit);

    QvUString m_name;
    QvUString m_businessName;
    QvUString m_description;
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_utcRefTime = 0;
    uint32_t m_parentRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;                      // owned, never null after construction
    RWTPtrSortedVector<TInvalidateRef>* m_invalidateRefs = nullptr;  // owned, with its references
    uint32_t m_createInfo = 0;
    uint32_t m_highestGroupId = 0;
    TRepShortCut* m_shortcut = nullptr;  // see setShortcutObject
    zostream* m_traceLog = nullptr;      // not owned
    QvUString m_instanceName;
    TRepObjectAttr* m_attributes = nullptr;  // owned
    int m_partOfShortcut = 0;
    TRepFileDesc* m_flatFile = nullptr;  // owned
    // While the element is read: the children it holds once that were met, one bit each.
    uint32_t m_readOnce = 0;
    RWTPtrOrderedVector<TTableGroup>* m_groups = nullptr;  // owned, with its groups
    QvUString m_lastError;
    int m_displayErrors = 1;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int m_raCached = 0;
    int m_invalidatesDependents = 0;

  private:
    static const QvField<TRepTable> s_fields[];
    // Plain members only: owned parts stay with their owner.
    void assignMembers(const TRepTable& other);
    void deleteGroups();
    // Deep copies of the source's owned parts into this table.
    [[nodiscard]] int copyOwnedParts(TRepTable* source, uint32_t flags, TDeepCopy* copyEngine, int replacing);
    // Takes a field that was linked but cannot stay out of the chain again.
    void unlinkField(TTableField* field);
    int isIndexValidForGroupOrder(TTableField* field, int position, int output);
};

// The base of source and target definitions. It keeps what the database-type registry says of
// the definition's type, subtype and side, so that the capability questions need the registry
// only once.
class TRepSourceTarget : public TRepTable {
    QV_DECLARE_SERIAL(TRepSourceTarget)

  public:
    // Status marks of an attribute node that the registry's widget attributes set (the fourth
    // is the node's used mark).
    enum : int { kMarkReadOnly = 2, kMarkDisabled = 3, kMarkHidden = 4 };
    // Longest business name, exclusive.
    static constexpr size_t kMaxBusinessName = 80;

    TRepSourceTarget() = default;
    // The table part owns its groups and parts: copies go through copyObject.
    TRepSourceTarget(const TRepSourceTarget&) = delete;
    TRepSourceTarget& operator=(const TRepSourceTarget&) = delete;
    ~TRepSourceTarget() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Forgets the capability cache with the table's state.
    void reset() override;
    // The table's copy and replace, then the cache again for the type the table now has.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // Drops every metadata-extension value marked reusable, last to first.
    void removeReusableMDX() override;
    int hasGroups() const override;
    // 1 unless the database type is relational or a plug-in type.
    int usesFlatFile() const override;
    // Pre-order over the field tree; a deleted field hides its subtree unless includeDeleted.
    [[nodiscard]] int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const override;
    // Clears the last error; 0 for 80 characters or more (51310) or a name another table of the
    // family carries.
    int canChangeBName(const QvUString& name, TCacheManager* cache) override;
    // 1-based position among the live fields (-1: the end of the chain); 51421 out of range.
    [[nodiscard]] int iInsertNonGroupedTableField(TTableField* field, int position) override;
    // Below 1: after the group's last live field (or the nearest earlier group's). Else position
    // p links after the (p-1)-th live field of the table, 1 first.
    [[nodiscard]] int iInsertGroupedTableField(TTableField* field, int position) override;
    // Links field, alone (its own link is cleared), behind the last field of the top-level list,
    // deleted ones included, or first when the list is empty.
    void appendTopLevelField(TTableField* field);

    // 1 for a source, 2 for a target.
    virtual unsigned getNRTSSrcType() const = 0;
    // The id of the family's table that carries the business name, 0 when none. Every family
    // supplies it.
    virtual uint32_t getTableIdFromBName(const QvUString& name, TCacheManager* cache);
    uint32_t getDbType() const override = 0;
    uint32_t getDbSubType() const override = 0;

    // Fills the cache from the repository's registry unless it is filled and force is 0.
    void initNRTSFlags(int force);
    // Forgets the cache; a definition whose type, subtype or side changes calls it.
    void resetNRTSFlags();

    // Two chains walked in step over their live fields, children included: 1 when identical.
    int areFieldsIdentical(TTableField* first, TTableField* otherFirst, int flag) const;
    // 1 when every live field from first on (children included) has a live namesake in other.
    int areFieldsCompatible(TTableField* first, TRepTable* other) const;

    uint32_t getNRTSHasFlags() const { return m_nrtsHas; }
    uint32_t getNRTSInfoFlags() const { return m_nrtsInfo; }
    uint32_t getNRTSEditFlags() const { return m_nrtsEdit; }
    const TRepWidgetAttrList& getNRTSWidgetAttrs() const { return m_nrtsWidgetAttrs; }
    int isNRTSFlagsInitialized() const { return m_nrtsInitialized; }

    // The defaults of the metadata extensions for the type, subtype and whether the definition
    // is a shortcut into another repository.
    [[nodiscard]] int setDefaultMetaExtVal(int filter) override;

    // Transient, not owned: the instance through which expression parsing last reached a port
    // of this definition.
    TWidgetInstance* m_instanceLink = nullptr;

  protected:
    // ---- XML form, shared by sources and targets ----
    // The table attributes in use, then the live metadata extensions (after their defaults). 0, or
    // -1 when one fails.
    [[nodiscard]] int exportTableAttributes(TXMLNode& node, TXMLExportContext& context);
    [[nodiscard]] int exportMetaExtensions(TXMLNode& node, TXMLExportContext& context);
    // Takes an imported group (deleted on failure): added with the next id when the type has
    // groups (noGroupsMessage otherwise) and no live group has its order (32029). The group, or
    // null with the context's error set.
    TRepositObject* importGroup(TImportContext* context, TRepositObject* object, int noGroupsMessage);
    // Takes an imported metadata extension; the one kept, or null.
    TRepositObject* importMetaExtension(TImportContext* context, TRepositObject* object);
    // Pass 0 of every metadata extension, with this definition as the context's current object.
    void postCreateMetaExtensions(TImportContext* context);
    // Old XML definitions: the oldest datatypes remapped before the first upgrade, or the schema
    // marked with its version (looked for after its tag with versionAfterTag) before the second.
    // 0, or -1.
    [[nodiscard]] int repairXMLInfo(TRepXMLInfo* info, int versionAfterTag, TImportContext* context);

  private:
    void collectFields(TTableField* first, RWTValOrderedVector<TTableField*>& out, int includeDeleted) const;
    // Links field behind anchor, or first in the chain when anchor is null.
    void linkAfter(TTableField* field, TTableField* anchor);

    uint32_t m_nrtsHas = 0;
    uint32_t m_nrtsInfo = 0;
    uint32_t m_nrtsEdit = 0;
    TRepWidgetAttrList m_nrtsWidgetAttrs;  // the records are the registry's
    int m_nrtsInitialized = 0;
    // The field appendTopLevelField linked last, so that building a long list does not walk it
    // per field. Other code relinks fields without telling the table, so this is only a hint:
    // trusted while no field link changed anywhere since it was taken (the count of link edits
    // is unchanged) and it still ends the top-level list of this table.
    TTableField* m_appendTail = nullptr;  // not owned
    uint64_t m_appendTailEdits = 0;
};
