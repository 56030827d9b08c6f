#pragma once
// Transformation definitions: a table of the table model whose fields are ports, with its
// evaluation objects (expressions), port attribute definitions, port dependencies and
// initialisation properties. The transformation owns all of them. The kinds are in allwidg1.

#include <cstdint>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/widgfld.h"

class TLoaderMapping;
class TTableField;
class TRepInitProps;
class zostream;

using TWidgetFieldList = RWTPtrSortedVector<TWidgetField>;
using TEvalObjectList = RWTPtrOrderedVector<TEvalObject>;
using TWidgetFieldAttrDefList = RWTPtrOrderedVector<TWidgetFieldAttrDef>;
using TWidgetFieldDepList = RWTPtrSortedVector<TWidgetFieldDep>;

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

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    // ---- repository-object operations ----
    // Same class (or one derived from it), object id and widget type.
    int operator==(const TRepositObject& other) const override;
    // By widget type, then object id; 0 against another class.
    int operator<(const TRepositObject& other) const override;
    uint32_t getObjectSubType() const override { return m_templateId; }
    // "transformation", or "mapplet" for widget type 44.
    QvUString getObjectTypeName() const override;
    int isReusable() const override { return m_reusable != 0 ? 1 : 0; }
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;
    void reset() override;
    // Every member but the owned lists and the initialisation properties, which stay this
    // object's.
    void bitwiseCopy(const TRepositObject* source) override;
    int setDefaultMetaExtVal(int filter) override;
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
    int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const override;
    // The instance name the definition is used as; kinds with a qualifier prefix it.
    QvUString getQualifiedName() const override;
    int hasTableAttributes() const override { return 1; }
    int usesFlatFile() const override { return 0; }
    uint32_t getFieldId(const QvUString& name) const override;
    void iSetGroupType(TTableGroup*) override {}

    // ---- operations of transformations, in slot order ----
    // Creates the evaluation-object and port lists when missing: 0, or -1.
    virtual int init();
    // The first live port of type exactly output-and-return (6), or null; 0.
    virtual short getReturnParam(TWidgetField*& port) const;
    virtual const QvUString* getQualifier() const { return nullptr; }
    virtual int getTracingLevel() const;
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
    int getOutputList(RWTValOrderedVector<TWidgetField*>* list) const;
    int getInputList(RWTValOrderedVector<TWidgetField*>* list) const;
    int getPortList(RWTValOrderedVector<TWidgetField*>* list, int portType) const;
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

    // ---- initialisation properties ----
    TRepInitProps* getInitProps() const { return m_initProps; }
    // Takes props, freeing the list held before.
    void setInitProps(TRepInitProps* props);
    using TRepTable::setInitProps;

    int isShiftSensitiveWithoutShiftData() const;
    // Whether errors set on the transformation are shown to the host at once.
    int isErrorDisplayEnabled() const { return m_displayErrors; }

    uint32_t m_reusable = 1;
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

  private:
    void assignOwnMembers(const TRepWidget& other);
    int firstLiveExprType(uint32_t portId) const;
};

// The kinds, for the readers that reach them through this header.
#include "reposit/transformations/allwidg1.h"  // IWYU pragma: export
