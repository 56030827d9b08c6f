#pragma once
// A transformation placed in a mapping. Only what the copy passes, the folder cache and the SAP
// program-flow elements read so far: the mapping the instance belongs to, the transformation it
// instantiates, its instance id and name, its object type and its own initialisation properties.

#include "reposit/object/reposobj.h"

class TRepWidget;
class TLoaderMapping;
class TRepInitProps;
class TRepSource;
class TSourceInstance;
class TERPDSQProgramFlowInfo;

class TWidgetInstance : public TRepositObject {
  public:
    TWidgetInstance() = default;
    TWidgetInstance(const TWidgetInstance&) = default;
    TWidgetInstance& operator=(const TWidgetInstance&) = default;
    ~TWidgetInstance() override = default;

    // Both are borrowed; null when not set.
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setWidget(TRepWidget* widget) { m_widget = widget; }
    TRepWidget* getWidget() const { return m_widget; }

    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    // The instance id within its mapping.
    uint32_t getObjectId() const override { return m_instanceId; }
    void setInstanceId(uint32_t id) { m_instanceId = id; }
    const QvUString& getInstanceName() const { return m_instanceName; }
    void setInstanceName(const QvUString& name) { m_instanceName = name; }
    // The instance's own initialisation properties, or null. Not owned here yet: whoever
    // attaches them keeps them alive.
    TRepInitProps* getInitProps() const { return m_initProps; }
    void setInitProps(TRepInitProps* props) { m_initProps = props; }
    // Non-zero when the generated ports of the instance's transformation must be rebuilt from
    // source; the generated source-qualifier kinds answer, every other instance needs none.
    virtual int isRegenerateNeeded(TRepSource* /*source*/) { return 0; }

  protected:
    TLoaderMapping* m_mapping = nullptr;
    TRepWidget* m_widget = nullptr;
    uint32_t m_objectType = 0;
    uint32_t m_instanceId = 0;
    QvUString m_instanceName;
    TRepInitProps* m_initProps = nullptr;  // not owned
};

// Widget type of an ERP source qualifier.
constexpr uint32_t kERPDSQWidgetType = 45;

// An ERP source qualifier placed in a mapping. Its program flow comes with the program-flow
// classes; so far it is the instance that SAP program elements attach themselves to on import.
class TERPDSQInstance : public TWidgetInstance {
  public:
    TERPDSQInstance() { m_objectType = kERPDSQWidgetType; }
    TERPDSQInstance(const TERPDSQInstance&) = default;
    TERPDSQInstance& operator=(const TERPDSQInstance&) = default;
    ~TERPDSQInstance() override = default;

    // ---- program flow ----
    // The flow, owned; null until created.
    TERPDSQProgramFlowInfo* getProgramFlowInfo() const { return m_flowHolder.flow; }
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

  private:
    // Deletes the flow with the instance; an instance copy would share it.
    struct FlowHolder {
        FlowHolder() = default;
        FlowHolder(const FlowHolder&) = delete;
        FlowHolder& operator=(const FlowHolder&) = delete;
        ~FlowHolder();
        TERPDSQProgramFlowInfo* flow = nullptr;
    };
    FlowHolder m_flowHolder;
    RWTValOrderedVector<TSourceInstance*> m_sourceInstances{8};
};

// A source placed in a mapping: the source definition it reads.
class TSourceInstance : public TWidgetInstance {
  public:
    TSourceInstance() { m_objectType = 1; }
    TSourceInstance(const TSourceInstance&) = default;
    TSourceInstance& operator=(const TSourceInstance&) = default;
    ~TSourceInstance() override = default;

    // Borrowed: the mapping keeps its sources.
    TRepSource* getSource() const { return m_source; }
    void setSource(TRepSource* source) { m_source = source; }

  private:
    TRepSource* m_source = nullptr;
};
