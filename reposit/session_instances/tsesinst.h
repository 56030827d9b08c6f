#pragma once
// The session instance: a session placed in a workflow, with its own copies of the session's
// components and extensions, where instance-level overrides live. Only what the connection
// references reach so far; the session-instance subsystem fills in the rest.

#include <cstdint>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskinst.h"

class TComponentInstance;
class QvDebuggerConfig;
class TRepConnection;
class TRepSessionExtension;

class TSessionInstance : public TTaskInstance {
  public:
    TSessionInstance();
    // The copies belong to exactly one instance.
    TSessionInstance(const TSessionInstance&) = delete;
    TSessionInstance& operator=(const TSessionInstance&) = delete;
    ~TSessionInstance() override;

    // Owned, sorted by their own order.
    RWTPtrSortedVector<TComponentInstance>& getComponents() { return m_components; }
    RWTPtrSortedVector<TRepSessionExtension>& getExtensions() { return m_extensions; }
    // Takes the extension over and makes this instance its owner.
    void addExtension(TRepSessionExtension* extension);

    // Appends the SQL connections that the instance's own values of the session's source and
    // target connection attributes (7, 8) name, each once: 0, or -1 without a session.
    virtual int getAllNonExtensionConnections(std::vector<TRepConnection*>& out);

    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }

    // Makes the instance run the transient session of a debugging or data-profiling run built
    // from config (borrowed), the instance named prefix, "Inst_" and the session's name: 0, or -1
    // (configuration kind 1 is refused).
    virtual int createTransientSessionInst(QvDebuggerConfig* config, const QvUString& prefix);
    // The same, then the session drops its mapping and the lists built from it.
    virtual int createShallowTransientSessionInst(QvDebuggerConfig* config, const QvUString& prefix);

  private:
    RWTPtrSortedVector<TComponentInstance> m_components;
    RWTPtrSortedVector<TRepSessionExtension> m_extensions;
    QvUString m_serverName;
};

// What a session instance needs to know of one of its session's extensions: which extension of
// which transformation instance, and the ids of its partitions in order.
class TExtensionInfo : public TRepositObject {
  public:
    TExtensionInfo() = default;
    TExtensionInfo(const TExtensionInfo&) = default;
    TExtensionInfo& operator=(const TExtensionInfo&) = default;
    ~TExtensionInfo() override = default;

    // Same extension id.
    int operator==(const TRepositObject& other) const override {
        const auto* o = dynamic_cast<const TExtensionInfo*>(&other);
        return o != nullptr && o->m_extnId == m_extnId ? 1 : 0;
    }

    uint32_t m_extnType = 0;
    uint32_t m_extnSubType = 0;
    uint32_t m_extnId = 0;
    uint32_t m_sessWidgInstId = 0;
    uint32_t m_widgetType = 0;
    RWTValOrderedVector<uint32_t> m_partitionIds{5};
};
