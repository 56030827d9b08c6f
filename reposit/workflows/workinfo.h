#pragma once
// The fetched contents of one workflow: its task instances, variables, events and links, as the
// repository server sends them. The workflow's build moves what it takes into the workflow; what
// is left is reported on and goes with the record. The agent cache of the server may hold the
// record, so it carries an agent-cache key.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;
class TRepCacheId;
class TRepAgentCache;
class TTaskInstance;
class TWorkflowVariable;
class TWorkflowEvent;
class TTaskDependency;

class TWorkflowInfo : public TObject {
    QV_DECLARE_SERIAL(TWorkflowInfo)

  public:
    using InstanceList = RWTValOrderedVector<TTaskInstance*>;
    using VariableList = RWTValOrderedVector<TWorkflowVariable*>;
    using EventList = RWTValOrderedVector<TWorkflowEvent*>;
    using LinkList = RWTValOrderedVector<TTaskDependency*>;

    TWorkflowInfo();
    // The lists own their elements; two records sharing them would free them twice.
    TWorkflowInfo(const TWorkflowInfo&) = delete;
    TWorkflowInfo& operator=(const TWorkflowInfo&) = delete;
    // Deletes every element of the four lists, the lists and the key.
    ~TWorkflowInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The lists, with their elements, stay the record's; a caller that takes an element out of
    // a list owns it from then on.
    InstanceList* getInstances() const { return m_instances; }
    VariableList* getVariables() const { return m_variables; }
    EventList* getEvents() const { return m_events; }
    LinkList* getLinks() const { return m_links; }

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    // Keeps a copy of id bound to cache; nothing when a key is held already.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

  private:
    static const QvField<TWorkflowInfo> s_fields[];

    InstanceList* m_instances = nullptr;  // owned, with its elements
    VariableList* m_variables = nullptr;  // owned, with its elements
    EventList* m_events = nullptr;        // owned, with its elements
    LinkList* m_links = nullptr;          // owned, with its elements
    TRepCacheId* m_cacheId = nullptr;     // owned
    int m_raCached = 0;
};

// What a workflow named before its contents were fetched, so that the fetch can report what no
// longer fits.
struct TShallowWorkflowInfo {
    uint32_t m_schedulerId = 0;
    uint32_t m_serverId = 0;
    uint32_t m_suspensionEmailId = 0;

    void clear() { *this = TShallowWorkflowInfo(); }
};
