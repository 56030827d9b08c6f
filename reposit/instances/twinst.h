#pragma once
// Transformation instances: the base class, the link records and every kind. The source and ERP
// source qualifier kinds are declared here; the others are in allinst1.h.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"

class TRepSource;
class TSourceInstance;
class TERPDSQProgramFlowInfo;

// Widget type of an ERP source qualifier.
constexpr uint32_t kERPDSQWidgetType = 45;

// An ERP source qualifier placed in a mapping, with the SAP program flow it owns.
class TERPDSQInstance : public TWidgetInstance {
  public:
    TERPDSQInstance() { m_widgetType = kERPDSQWidgetType; }
    TERPDSQInstance(const TERPDSQInstance&) = delete;
    TERPDSQInstance& operator=(const TERPDSQInstance&) = delete;
    ~TERPDSQInstance() override;

    QV_DECLARE_SERIAL(TERPDSQInstance)
    QV_INSTANCE_KIND_ARCHIVE
    static const QvField<TERPDSQInstance> s_kindFields[3];
    QvUString getObjectTypeName() const override;
    void bitwiseCopy(const TRepositObject* source) override;
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE

    // ---- program flow ----
    // The flow, owned; null until created.
    TERPDSQProgramFlowInfo* getProgramFlowInfo() const { return m_flow; }
    // Takes flow; the one held before is deleted.
    void setProgramFlowInfo(TERPDSQProgramFlowInfo* flow);
    // The source instances connected to the qualifier, in order, without duplicates; borrowed.
    const RWTValOrderedVector<TSourceInstance*>& getSourceInstances() const { return m_sourceInstances; }
    // Appends unless present.
    void addSourceInstance(TSourceInstance* instance);
    void removeSourceInstance(TSourceInstance* instance) { m_sourceInstances.remove(instance); }
    // The connected source instance with that instance id, or null.
    TSourceInstance* getSourceInstance(uint32_t instanceId) const;
    // Pass 8 assembles the flow from the program-flow elements saved under the qualifier.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- its source list: the sources it reads, and those related to them by keys ----
    // Appends unless held; sessions of the mapping are invalidated when it joins.
    void insertSource(TSourceInstance* source);
    // 1 when it was held and is removed (sessions invalidated), else 0.
    int deleteSource(TSourceInstance* source);
    int containsSource(TSourceInstance* source);
    // The held source with that instance id, or null.
    TSourceInstance* containsSource(uint32_t instanceId);
    // A link whose other end is a source instance adds that source. The base result.
    int addDependency(TWidgetDependency* link) override;
    int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) override;
    // The list is emptied, then takes each source's database type once.
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& list) const override;
    // Rebuilds the source list from the linked sources.
    const RWTValOrderedVector<TSourceInstance*>& getSourceList();
    void getSources(const RWTValOrderedVector<TSourceInstance*>& seeds,
                    RWTValOrderedVector<TSourceInstance*>& out);
    int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    TRepositObject* handleElement(TImportContext* context) override;
    void getSourceKeyRange(uint32_t partitionId, RWTValOrderedVector<TPartitionKeyRange*>* ranges,
                           uint32_t& count);

  private:
    TERPDSQProgramFlowInfo* m_flow = nullptr;  // owned
    RWTValOrderedVector<TSourceInstance*> m_sourceInstances{64};
    // Carried with the instance and its archive form; nothing reads it.
    int32_t m_archivedWord = -1;
    // The related sources getSourceList computes; borrowed.
    RWTValOrderedVector<TSourceInstance*> m_sourceList{4};
};

// A source definition placed in a mapping.
class TSourceInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSourceInstance)
    // The source definition the instance reads (its bound definition), or null; borrowed.
    TRepSource* getSource() const;
    void setSource(TRepSource* source);

    // ---- attributes, from the tree of the partition (getAttributeRoot) ----
    // 0 "Select All", 1 "Select Distinct", 2 "Select Single".
    int getSelectOption(uint32_t partitionId);
    int getShiftSensitiveData(uint32_t partitionId);
    QvUString getDateTimeDisplayFormat(uint32_t partitionId);
    int isDateTimeFormatDefined(uint32_t partitionId);
    // The display format taken apart: the conversion's result, with the one part named.
    int getDateTimeAdjustableWidth(int& adjustable, uint32_t partitionId);
    int getDateTimeFieldWidth(unsigned& width, uint32_t partitionId);
    int getDateTimePadBytes(unsigned& padBytes, uint32_t partitionId);
    int getDateTimeFormat(QvUString& format, uint32_t partitionId);
    // The separator's text; empty for "None" or a value with no allowed entry.
    QvUString getThousandsSeparator(uint32_t partitionId);
    QvUString getDecimalSeparator(uint32_t partitionId);
    QvUString getOwnerName(uint32_t partitionId);

    // ---- the source's database type ----
    int isVSAM();
    int isXML();
    int isMQ();
    // A plug-in type whose sources have groups.
    int isSDK();
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    // A plug-in type's validation when a log is given, then the definition's.
    int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name, int mode,
                     const QvUChar* name2) override;

  private:
    // The database type of the source: 1, or 0 when the definition or its database
    // definition is missing (reported).
    int sourceDbType(uint32_t& type) const;
};
