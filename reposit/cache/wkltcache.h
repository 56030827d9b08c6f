#pragma once
// A node of a tree of non-reusable worklets, which must be written after the workflow or worklet
// that holds them: each node stands for one worklet of a folder cache and knows its parent and
// its children. The save writes each tree parent first.

#include <cstdint>

#include "reposit/workflows/wkhiercy.h"

class TWorkflow;

class TCacheWorkletHierarchy : public TRepWFlowHierarchy {
    QV_DECLARE_SERIAL(TCacheWorkletHierarchy)

  public:
    TCacheWorkletHierarchy() = default;
    TCacheWorkletHierarchy(const TCacheWorkletHierarchy&) = delete;
    TCacheWorkletHierarchy& operator=(const TCacheWorkletHierarchy&) = delete;
    // Deletes the node's children and following siblings, as every hierarchy node does.
    ~TCacheWorkletHierarchy() override;

    // Makes the node stand for the worklet (not owned).
    void initialize(TWorkflow* worklet);
    TWorkflow* getWorklet() const;
    // Appends child (which this node then owns) after the last child; returns it, or null when
    // it cannot be taken (null, or already followed by siblings of its own).
    TCacheWorkletHierarchy* addChildNode(TCacheWorkletHierarchy* child);
    // Direct children only.
    int isChild(const TCacheWorkletHierarchy* node) const;
    int isChild(unsigned workletId) const;

    // Not owned; null for a root.
    TCacheWorkletHierarchy* getParent() const { return m_parent; }
    unsigned getParentId() const { return m_parentId; }

  private:
    TCacheWorkletHierarchy* m_parent = nullptr;
    unsigned m_parentId = 0;
};
