#pragma once
// Dependency records and the export dependency graph, as far as the export context reads them:
// an object's identity, the non-reusable path an export records for it, and the graph's nodes
// with their children in order. The graph's own building, ownership and archive form grow here
// with the rest of this subsystem.

#include <cstdint>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

// The identity of one object version in a dependency structure.
class TDependency {
  public:
    TDependency() = default;
    TDependency(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber)
        : m_folderId(folderId),
          m_objectType(objectType),
          m_objectId(objectId),
          m_versionNumber(versionNumber) {}
    TDependency(const TDependency&) = default;
    TDependency& operator=(const TDependency&) = default;
    virtual ~TDependency() = default;

    uint32_t getFolderId() const { return m_folderId; }
    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getVersionNumber() const { return m_versionNumber; }

    // Same folder, type, id and version.
    int isSameIdentity(const TDependency& other) const {
        return m_folderId == other.m_folderId && m_objectType == other.m_objectType &&
                       m_objectId == other.m_objectId && m_versionNumber == other.m_versionNumber
                   ? 1
                   : 0;
    }

  private:
    uint32_t m_folderId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_objectId = 0;
    uint32_t m_versionNumber = 0;
};

// The dependency record of an object.
class TDepObject : public TDependency {
  public:
    using TDependency::TDependency;
};

// An object's record in an export graph, with where a non-reusable object sits.
class TExportDep : public TDepObject {
  public:
    using TDepObject::TDepObject;

    // The non-reusable path text, or null when none was recorded; the record keeps it.
    const QvUChar* getNRPath() const { return m_hasNRPath ? m_nrPath.c_str() : nullptr; }
    void setNRPath(const QvUString& path) {
        m_nrPath = path;
        m_hasNRPath = 1;
    }
    // Object type of the object that holds this non-reusable object; 0 when none.
    uint32_t getNRParentType() const { return m_nrParentType; }
    void setNRParentType(uint32_t type) { m_nrParentType = type; }

  private:
    QvUString m_nrPath;
    int m_hasNRPath = 0;
    uint32_t m_nrParentType = 0;
};

// A node of a dependency graph: one dependency and the nodes it depends on, in order. Neither the
// dependency nor the children are owned by the node.
class TGraphNode {
  public:
    explicit TGraphNode(TDependency* object = nullptr) : m_object(object) {}
    TGraphNode(const TGraphNode&) = default;
    TGraphNode& operator=(const TGraphNode&) = default;
    virtual ~TGraphNode() = default;

    TDependency* getObject() const { return m_object; }
    // Appends the children in the node's order.
    void getChildren(RWTValOrderedVector<TGraphNode*>& out) const {
        for (TGraphNode* child : m_children) out.append(child);
    }
    void addChild(TGraphNode* child) { m_children.append(child); }

  private:
    TDependency* m_object;
    RWTValOrderedVector<TGraphNode*> m_children{10};
};

// A node of an export graph.
class TExportNode : public TGraphNode {
  public:
    using TGraphNode::TGraphNode;

    // 1 when this node's session was exported with its mapping decoupled.
    int isMappingDecoupled() const { return m_mappingDecoupled; }
    void setMappingDecoupled(int decoupled) { m_mappingDecoupled = decoupled ? 1 : 0; }

  private:
    int m_mappingDecoupled = 0;
};

// A dependency graph, looked up by identity.
class TDepGraph {
  public:
    TDepGraph() = default;
    TDepGraph(const TDepGraph&) = default;
    TDepGraph& operator=(const TDepGraph&) = default;
    virtual ~TDepGraph() = default;

    // The graph's record of that identity, or null; the graph keeps it. The export subsystem's
    // graph supplies both look-ups; this base reports each call and finds nothing.
    virtual TDependency* findObject(const TDependency& /*identity*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    // The graph's node of that identity, or null; the graph keeps it.
    virtual TGraphNode* findNode(const TDependency& /*identity*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
};
