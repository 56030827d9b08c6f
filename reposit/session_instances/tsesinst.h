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

    // Appends the SQL connections that the instance's own values of the session's source and
    // target connection attributes (7, 8) name, each once: 0, or -1 without a session.
    virtual int getAllNonExtensionConnections(std::vector<TRepConnection*>& out);

    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }

  private:
    RWTPtrSortedVector<TComponentInstance> m_components;
    RWTPtrSortedVector<TRepSessionExtension> m_extensions;
    QvUString m_serverName;
};
