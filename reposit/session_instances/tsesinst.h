#pragma once
// The session instance: a session placed in a workflow, with its own copies of the session's
// components and extensions, where instance-level overrides live. Only what the connection
// references reach so far; the session-instance subsystem fills in the rest.

#include <cstdint>
#include <vector>

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskinst.h"

class TComponentInstance;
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

    // The connections the instance's own attributes name outside its extensions. The session
    // resolves each attribute, which is not built yet: until then this reports and gives -1,
    // appending nothing.
    virtual int getAllNonExtensionConnections(std::vector<TRepConnection*>& out);

    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }

  private:
    RWTPtrSortedVector<TComponentInstance> m_components;
    RWTPtrSortedVector<TRepSessionExtension> m_extensions;
    QvUString m_serverName;
};
