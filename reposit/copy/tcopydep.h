#pragma once
// The tree of dependency paths of one copy-graph node: which objects the caller named lead to it,
// and through which objects, for a client that shows why an object is part of a copy.

#include "reposit/primitives/tcopygph.h"

class TCopyDependencyNode {
  public:
    // graph node is borrowed and must be given.
    explicit TCopyDependencyNode(TCopyGraphNode* graphNode);
    // A node owns its first child and its next sibling: the whole subtree and every later sibling go.
    virtual ~TCopyDependencyNode();
    // A copy stands for the same graph node, alone: owning the other's chain would free it twice.
    TCopyDependencyNode(const TCopyDependencyNode& other);
    TCopyDependencyNode& operator=(const TCopyDependencyNode& other);

    // Equal when both stand for the same graph node.
    virtual int operator==(const TCopyDependencyNode& other) const;

    // Appends node (which this node then owns) at the end of the child chain; returns it.
    TCopyDependencyNode* addChild(TCopyDependencyNode* node);
    int isChild(const TCopyDependencyNode* node) const;
    int isChild(const TCopyGraphNode* graphNode) const;
    TCopyDependencyNode* findChild(const TCopyGraphNode* graphNode) const;

    TCopyDependencyNode* getParent() { return m_parent; }
    const TCopyDependencyNode* getParent() const { return m_parent; }
    TCopyDependencyNode* getFirstChild() { return m_firstChild; }
    const TCopyDependencyNode* getFirstChild() const { return m_firstChild; }
    TCopyDependencyNode* getSibling() { return m_sibling; }
    const TCopyDependencyNode* getSibling() const { return m_sibling; }
    TCopyGraphNode* getGraphNode() { return m_graphNode; }
    const TCopyGraphNode* getGraphNode() const { return m_graphNode; }

  private:
    TCopyDependencyNode* m_parent = nullptr;      // borrowed
    TCopyDependencyNode* m_firstChild = nullptr;  // owned
    TCopyDependencyNode* m_sibling = nullptr;     // owned
    TCopyGraphNode* m_graphNode;                  // borrowed
    int m_reserved = 0;
};
