#pragma once
// Transformation definitions: a table of the table model whose fields are ports, with its
// evaluation objects (expressions), port attribute definitions, port dependencies and
// initialisation properties. The transformation owns all of them. The kinds are in allwidg1.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/widgfld.h"

class TLoaderMapping;
class TTableField;
class TRepInitProps;
class TWidgetInstance;
class TCacheManager;
class zostream;

using TWidgetFieldList = RWTPtrSortedVector<TWidgetField>;
using TEvalObjectList = RWTPtrOrderedVector<TEvalObject>;
using TWidgetFieldAttrDefList = RWTPtrOrderedVector<TWidgetFieldAttrDef>;
using TWidgetFieldDepList = RWTPtrSortedVector<TWidgetFieldDep>;
using TExprObjectList = RWTPtrOrderedVector<TExprObject>;
// Ports handed to or collected by port generation; the ports are the transformation's.
using TWidgetFieldRefList = RWTPtrOrderedVector<TWidgetField>;

class TRepWidget : public TRepTable {
    QV_DECLARE_SERIAL(TRepWidget)

  public:
    // Widget types this class tells apart itself.
    enum : uint32_t { WIDGET_LOOKUP = 11, WIDGET_MAPPLET = 44 };
    // Objects reached through a global shortcut carry ids above this.
    static constexpr uint32_t kShortcutIdBase = 0x7FFFFFFF;

    TRepWidget();
    // name may be null.
    TRepWidget(const QvUChar* name, uint32_t objectId, uint32_t widgetType, uint32_t reusable);
    // A transformation owns its lists: copies go through the deep copy, never member-wise.
    TRepWidget(const TRepWidget&) = delete;
    TRepWidget& operator=(const TRepWidget&) = delete;
    ~TRepWidget() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;
    // Transient: the name a call of the transformation is known by while an expression is
    // resolved (set by the lookups before they ask the transformation).
    QvUString m_callName;

    // ---- repository-object operations ----
    // Same class (or one derived from it), object id and widget type.
    int operator==(const TRepositObject& other) const override;
    // By widget type, then object id; 0 against another class.
    int operator<(const TRepositObject& other) const override;
    uint32_t getObjectSubType() const override { return m_templateId; }
    // "transformation", or "mapplet" for widget type 44.
    QvUString getObjectTypeName() const override;
    int isReusable() const override { return m_reusable != 0 ? 1 : 0; }
    // A non-reusable transformation lives in one mapping or mapplet: whoever fetches or creates it
    // there records that parent's id and version, 0 while unknown.
    uint32_t getParentMappingId() const { return m_parentMappingId; }
    uint32_t getParentMappingVersion() const { return m_parentMappingVersion; }
    void setParentMapping(uint32_t id, uint32_t version) {
        m_parentMappingId = id;
        m_parentMappingVersion = version;
    }
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;
    void reset() override;
    // Every member but the owned lists and the initialisation properties, which stay this
    // object's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int setDefaultMetaExtVal(int filter) override;
    static uint32_t sGetClassVersion() { return 1; }

    // ---- table-model answers ----
    int isInputAllowed() const override { return 1; }
    int isOutputAllowed() const override { return 1; }
    void setShortSkirtsIds() override;
    // The first port of the list, deleted or not; null when there is none.
    TTableField* getFirstField() const override;
    // Adds field (a port, which the transformation then owns) unless an equal port is listed.
    void setFirstField(TTableField* field) override;
    uint32_t getExtensionType() const override { return m_templateId; }
    uint32_t getDbType() const override { return 0; }
    uint32_t getDbSubType() const override { return 0; }
    // The first live port with that name ignoring case (that port id); null when none.
    TTableField* getField(const QvUString& name) const override;
    TTableField* getField(uint32_t fieldId) const override;
    [[nodiscard]] int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const override;
    // The instance name the definition is used as; kinds with a qualifier prefix it.
    QvUString getQualifiedName() const override;
    int hasTableAttributes() const override { return 1; }
    int usesFlatFile() const override { return 0; }
    uint32_t getFieldId(const QvUString& name) const override;
    void iSetGroupType(TTableGroup*) override {}

    // ---- port editing (0 / -1, the reason on the table) ----
    // A new port of this transformation with the next port id, not yet listed; out is the
    // caller's until inserted.
    [[nodiscard]] int iNewField(TTableField*& out) override;
    // position: 1-based among the live ports, -1 for the end.
    [[nodiscard]] int iInsertNonGroupedTableField(TTableField* field, int position) override;
    [[nodiscard]] int iInsertGroupedTableField(TTableField* field, int position) override;
    // Marks a listed port deleted (it keeps its place and number) and nulls the caller's pointer.
    [[nodiscard]] int iDeleteField(TTableField*& field);
    // index: into the whole port list, deleted ports included.
    [[nodiscard]] int iMoveField(TTableField* field, int index);
    // Moves the port to just behind reference, counted before the move; reference must not be
    // the last port.
    [[nodiscard]] int iMoveField(TTableField* field, TTableField* reference) override;
    // The table's group creation; a transformation's new group is an input group.
    [[nodiscard]] int iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) override;
    // A new port attribute definition (value type 5, 14 or 15).
    [[nodiscard]] virtual int iCreateAttrDef(uint32_t attrId, const QvUString& name, uint32_t valueType,
                                             const QvUString& defaultValue);
    // Renames def to name_1, name_2, ... until no live definition's name contains the candidate:
    // 0 when renamed, -1 when the name stays.
    [[nodiscard]] int makeFldAttrNameUnique(TWidgetFieldAttrDef* def);
    // Brings the generated ports up to date, appending to the lists given (each may be null).
    // The base keeps the message-id port of a transformation fed by an MQ source qualifier. 1.
    virtual int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                              TWidgetFieldRefList* generated);
    // Appends every live message-id port to list; 1.
    int findMsgIdPorts(TWidgetFieldRefList* list) const;
    // Regenerates the ports of a generated source qualifier whose source changed (or when
    // forced): 1 when generation ran, else 0.
    virtual int updatePortsIfNeeded(TWidgetInstance* instance, int force);

    // ---- validation ----
    // Name, business name (when checkBName), description, shortcut, ports, flat file, groups
    // and port attribute definitions; over-long descriptions are cut. 1 valid, 0 not.
    virtual int validate(TCacheManager* cache, QvUString* error, zostream* log, int checkBName);
    // 0 valid; 2 bad attribute data; 1 an attribute rule refused. flag 0 checks data only.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    // 1 when every value of the tree (root, else the transformation's) fits its attribute.
    virtual int checkAttrData(TRepObjectAttr* root, zostream* log, QvUString* error);
    [[nodiscard]] int validateField(TTableField* field, int flag) override;

    // ==== ids, deep copy, replacement and identity ====
    // Ids a new or imported transformation needs before its save: 0, or -1 when the object id or
    // the evaluation ids could not be drawn (cacheManager may be null: the repository draws).
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    int assignWidgetFieldIds(TCacheManager* cacheManager);
    [[nodiscard]] int assignEvalIds(TCacheManager* cacheManager);
    int assignWidgetGroupIds(TCacheManager* cacheManager);
    int assignFieldAttrDefIds(TCacheManager* cacheManager);
    // The engine's two id passes. source (may be null) is the object whose contents this one
    // takes over; fileArg goes to the flat-file object only. 1 done, 0 failed.
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int fileArg, int toGlobal,
                               int toLocal) override;
    int countFieldIds(TRepositObject* source, TDeepCopy* copyEngine);
    int countEvalIds(TRepositObject* source, TDeepCopy* copyEngine, int unused, int toGlobal, int toLocal);
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    int setFieldIds(TDeepCopy* copyEngine, uint32_t flags);
    int setEvalIds(TDeepCopy* copyEngine, uint32_t flags);
    // Fills an object the engine made from source: an independent copy of everything it owns.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int copyFields(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int copyEvals(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int copyWidgetFieldAttrDef(TRepWidget* source, uint32_t flags, TDeepCopy* copyEngine);
    void copyWidgetFieldDependencies(const TWidgetFieldDepList* source);
    // After a save: the table's reset, then the ports' and the properties' status.
    void changeStatus() override;
    void addWidgetFieldDependency(uint32_t outputFieldId, uint32_t inputFieldId);
    void removeWidgetFieldDependency(uint32_t outputFieldId, uint32_t inputFieldId);
    // Takes over source's contents keeping this object's identity. Flags: REPLACE_BY_ID matches
    // ports and evaluation objects by id (else by name), REPLACE_SHORTCUT_OBJECT replaces a
    // shortcut's target too. 1 done, 0 failed; a failed step leaves every entry held.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] virtual int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);
    int replaceEvals(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);
    // Copies default values (and generated-key values) pairwise onto the live ports; 1.
    int replaceFieldDefaultValues(const TWidgetFieldList* ports);
    // 1 identical; compatible is cleared when not even the port names fit.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& compatible) override;
    int areFieldsIdentical(const TRepWidget* other, int compareFormat) const;
    int areFieldsCompatible(const TRepWidget* other) const;
    int areEvalsIdentical(const TRepWidget* other) const;

    // ==== persistence and revert ====
    // The host's result: 0 saved, non-zero not; a line on log either way.
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    // Always 0.
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int ownFolder) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // 1 when there is something to revert; report sends 137 / 138 to manager.
    [[nodiscard]] int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) override;
    // 0 reverted (or already), -1 not. Flags: 0x2 follow the manager's graph, 0x8 silent when gone.
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;

    // ---- operations of transformations, in slot order ----
    // Creates the evaluation-object and port lists when missing: 0, or -1.
    [[nodiscard]] virtual int init();
    // The first live port of type exactly output-and-return (6), or null; 0.
    virtual short getReturnParam(TWidgetField*& port) const;
    virtual const QvUString* getQualifier() const { return nullptr; }
    [[nodiscard]] virtual int getTracingLevel() const;
    virtual int forwardRejectedRows() const;
    virtual void makeName();
    virtual int initNewWidget() { return 1; }
    virtual int hasFormat() const { return getObjectType() == WIDGET_LOOKUP ? 1 : 0; }
    virtual QvUString getDefaultPrefix() const { return QvUString(); }
    // 0 when the transformation kind cannot be reusable (clearing the flag) or is a
    // non-reusable mapplet; else 1.
    virtual int canBeReusable();

    // ---- expression-parser callbacks ----
    // Resolves a port name (qualified by this transformation's name, ignoring case, or not
    // qualified at all). The found port, else null, goes to port; the other two are cleared.
    virtual void fieldLookup(const QvUChar* qualifier, const QvUChar* name, TTableField** port, void** extra1,
                             void** extra2);
    virtual void functionLookup(const QvUChar*, const QvUChar*, void**, TRepWidget**) {}

    // ---- ports ----
    // From position index of the port list, the next live port (index just behind it); null
    // at the end with index equal to the list size.
    TWidgetField* getNext(unsigned& index) const;
    int howManyPorts(int portType) const;
    int portCount() const;
    // Clears list and appends the live ports with the bit (or of that exact type): 0, or -1.
    [[nodiscard]] int getOutputList(RWTValOrderedVector<TWidgetField*>* list) const;
    [[nodiscard]] int getInputList(RWTValOrderedVector<TWidgetField*>* list) const;
    [[nodiscard]] int getPortList(RWTValOrderedVector<TWidgetField*>* list, int portType) const;
    // Takes port unless an equal one is listed: 1 when added, 0 otherwise (the caller keeps it).
    int addField(TWidgetField* port);
    // Removes and frees the first equal port: 1, or 0 when none.
    int removeField(TWidgetField* port);
    uint32_t nextFieldId() { return ++m_highestFieldId; }
    void setHighestFieldId();
    uint32_t getHighestFieldId() const { return m_highestFieldId; }
    // One new list of live ports per group, in the order of the groups; out stays null without
    // groups. The caller owns the array (delete[]) and its lists.
    void getWidgFieldsByGroup(RWTValOrderedVector<TWidgetField*>*& out) const;
    TWidgetFieldList* getPorts() const { return m_ports; }

    // ---- evaluation objects ----
    // Takes object unless one with its expression id is listed: 1 when added, else 0.
    int addEval(TEvalObject* object);
    // Removes and frees the first object with that expression id: 1, or 0.
    int removeEval(TEvalObject* object);
    TEvalObject* getEvalObject(uint32_t expressionId) const;
    int howManyExpressions() const;
    // A new list (the caller's) of every expression id in list order; null when there are none.
    RWTValOrderedVector<uint32_t>* getAllExprIds() const;
    QvUString getExpression(uint32_t portId) const;
    int isInGroupBy(uint32_t portId) const;
    int isRankIndex(uint32_t portId) const;
    TEvalObjectList* getEvalObjects() const { return m_evalObjects; }

    // ---- port attribute definitions ----
    TWidgetFieldAttrDef* getFieldAttrDefn(uint32_t attrId) const;
    TWidgetFieldAttrDef* getFieldAttrDefnByName(const QvUString& name) const;
    TWidgetFieldAttrDefList* getFieldAttrDefs() const { return m_fieldAttrDefs; }
    // Takes def; creates the list when missing.
    void addFieldAttrDef(TWidgetFieldAttrDef* def);
    TWidgetFieldDepList* getFieldDeps() const { return m_fieldDeps; }
    // Joins the pieces (which stay the caller's) into the evaluation objects' texts; 0.
    int setupExpressions(const TExprObjectList* pieces);
    // Fills the evaluation objects' output-port lists; an object naming no live port is freed.
    void setExpressionOutputs();

    // ---- initialisation properties ----
    TRepInitProps* getInitProps() const { return m_initProps; }
    // Takes props, freeing the list held before.
    void setInitProps(TRepInitProps* props);
    using TRepTable::setInitProps;


    // ==== XML export and import ====
    // The TRANSFORMATION element with its groups, ports, table attributes, initialisation
    // properties, extensions, port attribute definitions, port dependencies and flat-file
    // information: 0, or -1 at the first child that fails (a broken reference included).
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The element's attributes: 1, or 0 with the error reported through the context.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The object that reads the child element, or null when it is skipped or refused.
    TRepositObject* handleElement(TImportContext* context) override;
    // Ids, port dependencies, the ports' own references and validation, once the element ends.
    void onPostCreate(int phase, TImportContext* context) override;
    // Kind answers the port element needs. A lookup with a dynamic cache writes its lookup ports'
    // referenced fields; the sorter's "Distinct" marks every port; the source a generated
    // qualifier or normalizer binds its ports to.
    virtual int hasDynamicLookupCache() const { return 0; }
    virtual int isSortDistinct() const;
    virtual TRepTable* getPortBindingSource() const { return getAssociatedSource(); }
    // During an export, the live port of that id through the export's index (else by search).
    TWidgetField* xmlPortById(uint32_t portId) const;
    // During an export, the first live evaluation object computing the port, or null.
    TEvalObject* xmlExpressionFor(uint32_t portId) const;
    // During an import's resolution, whether the object is one of this transformation's live
    // evaluation objects.
    int xmlOwnsEvalObject(const TEvalObject* object) const;
    // Whether the element read named the custom transformation by its older type name.
    int isImportedFromOldTypeName() const { return m_xmlOldTypeName; }

    int isShiftSensitiveWithoutShiftData() const;
    // Whether errors set on the transformation are shown to the host at once.
    int isErrorDisplayEnabled() const { return m_displayErrors; }

    uint32_t m_reusable = 1;
    uint32_t m_parentMappingId = 0;
    uint32_t m_parentMappingVersion = 0;
    uint32_t m_assocSourceId = 0;
    uint32_t m_mqSourceQualifierId = 0;
    uint32_t m_templateId = 0;

  protected:
    TEvalObjectList* m_evalObjects = nullptr;                   // owned, with its objects
    TWidgetFieldList* m_ports = nullptr;                        // owned, with its ports
    TRepInitProps* m_initProps = nullptr;                       // owned
    RWTPtrOrderedVector<TWidgetField>* m_addedPorts = nullptr;  // owned list; the ports are m_ports'
    TWidgetFieldAttrDefList* m_fieldAttrDefs = nullptr;         // owned, with its definitions
    TWidgetFieldDepList* m_fieldDeps = nullptr;                 // owned, with its dependencies
    uint32_t m_highestFieldId = 0;

    // Protected editing steps. before: the number of live ports to precede the port.
    [[nodiscard]] virtual int iInsertFieldInWidget(TWidgetField* port, int before);
    // index: into the whole port list.
    [[nodiscard]] virtual int iMoveFieldInWidget(TWidgetField* port, int index);

  private:
    // ---- XML ----
    // Look-ups of one running export, so that a port or dependency is found without a search.
    struct XmlExportIndex;
    class XmlExportScope;
    XmlExportIndex* m_xmlIndex = nullptr;  // owned by the running export, null otherwise
    // The live evaluation objects of one running resolution, null otherwise.
    const std::unordered_set<const TEvalObject*>* m_xmlLiveEvals = nullptr;
    // Dependencies read but not yet resolved to ports; a failed import frees them here.
    std::vector<std::unique_ptr<TWidgetFieldDep>> m_xmlPendingDeps;
    int m_xmlOldTypeName = 0;
    // Frees a port that was read but refused, with what it left in the expressions and the
    // import's parked data.
    void discardXMLPort(TImportContext* context, TWidgetField* port);
    [[nodiscard]] int exportXMLTableAttributes(TXMLNode& node, TXMLExportContext& context);
    [[nodiscard]] int exportXMLDependencies(TXMLNode& node, TXMLExportContext& context);
    TRepositObject* importXMLPort(TImportContext* context, TRepositObject* object);
    TRepositObject* importXMLGroup(TImportContext* context, TRepositObject* object);
    TRepositObject* importXMLInitProp(TImportContext* context, TRepositObject* object);
    // 0, or -1 after the failure is reported.
    [[nodiscard]] int resolveXMLDependencies(TImportContext* context);
    void validateImported(TImportContext* context);

    static const QvField<TRepWidget> s_fields[];
    struct Archive;
    void assignOwnMembers(const TRepWidget& other);
    // The index of port in the port list (by identity), or -1.
    int portIndex(const TWidgetField* port) const;
    void setErrorFormatted(int message, const QvUString& argument);
    int appendPositionFor(TWidgetField* port, int& before);
    int firstLiveExprType(uint32_t portId) const;

    // ---- ids, copy, persistence: private steps ----
    // The shortcut record's save through its repository, with this transformation's name,
    // description and type (and template id when withTemplate) for the call only.
    [[nodiscard]] int saveShortcut(int update);
    void logSave(zostream* log, int result, int okPlain, int failPlain, int okShortcut, int failShortcut) const;
};

// The kinds, for the readers that reach them through this header.
#include "reposit/transformations/allwidg1.h"  // IWYU pragma: export
