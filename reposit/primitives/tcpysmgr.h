#pragma once
// Copy state managers: the deep-copy engine decides nothing about an object itself. It asks its
// manager which objects a copy starts from, what to do with each one, where its copy is and which
// engine flags it carries. Managers never own the objects they name.

#include <cstdint>
#include <unordered_map>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tcopygph.h"

class TRepositObject;

// The fate of one object: the values of TCopyGraphNode::eCopyOption, with 64 as a value that is
// never processed.
using TCopyOption = uint32_t;

class TDeepCopyStateManager {
  public:
    TDeepCopyStateManager() = default;
    TDeepCopyStateManager(const TDeepCopyStateManager&) = default;
    TDeepCopyStateManager& operator=(const TDeepCopyStateManager&) = default;
    virtual ~TDeepCopyStateManager() = default;

    virtual int initialize();
    virtual void reset();
    // A manager that starts copies must say from which objects.
    virtual void getObjectsToCopy(RWTValOrderedVector<TRepositObject*>& objects);
    // The copies a copy made; the caller owns what it is handed.
    virtual void getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies);
    // The copies it handed out are about to be freed: nothing it keeps may name them afterwards.
    virtual void forgetCopiedObjects();
    virtual void getReplacedObjectList(RWTValOrderedVector<TRepositObject*>& objects);
    virtual void getReusedObjectList(RWTValOrderedVector<TRepositObject*>& objects);
    virtual TCopyOption getSrcObjectCopyOption(const TRepositObject* object);
    virtual TCopyOption getTargetObjectCopyOption(const TRepositObject* object);
    virtual TCopyOption getCopyOption(const TRepositObject* object);
    virtual uint32_t getObjectSpecificFlags(TRepositObject* object);
    virtual int isGlobalReference(TRepositObject* object);
    virtual void setCopiedObject(TRepositObject* source, TRepositObject* copy);
    virtual TRepositObject* getMergedSourceObject(const TRepositObject* object) const;
    virtual TRepositObject* getCopiedObject(TRepositObject* object);
    virtual TRepositObject* getReusedObject(TRepositObject* object);
    virtual TRepositObject* getReplacedObject(TRepositObject* object);
    virtual TRepositObject* getNewObject(TRepositObject* object);
    virtual TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced);
    virtual TRepositObject* getSourceObjectFromTarget(TRepositObject* object);
    virtual void setObjectFlag(TRepositObject* object, uint32_t flags);
    virtual int isObjectFlagSet(TRepositObject* object, uint32_t flags);
    virtual void resetObjectFlag(TRepositObject* object, uint32_t flags);
    virtual int shouldRemoveShortcut(const TRepositObject* object, int* convertToGlobal, int* convertToLocal);
};

// Every answer comes from a copy graph in which the copy's preparation decided each object's fate;
// all state (copies, engine flags) lives in the graph's nodes.
class TGraphCopyStateManager : public TDeepCopyStateManager {
  public:
    // The graph is borrowed.
    explicit TGraphCopyStateManager(TCopyGraph* graph);
    TGraphCopyStateManager(const TGraphCopyStateManager&) = default;
    TGraphCopyStateManager& operator=(const TGraphCopyStateManager&) = default;
    ~TGraphCopyStateManager() override = default;

    int initialize() override;
    void reset() override;
    void getObjectsToCopy(RWTValOrderedVector<TRepositObject*>& objects) override;
    void getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies) override;
    void forgetCopiedObjects() override;
    void getReplacedObjectList(RWTValOrderedVector<TRepositObject*>& objects) override;
    void getReusedObjectList(RWTValOrderedVector<TRepositObject*>& objects) override;
    TCopyOption getSrcObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getCopyOption(const TRepositObject* object) override;
    uint32_t getObjectSpecificFlags(TRepositObject* object) override;
    int isGlobalReference(TRepositObject* object) override;
    void setCopiedObject(TRepositObject* source, TRepositObject* copy) override;
    TRepositObject* getMergedSourceObject(const TRepositObject* object) const override;
    TRepositObject* getCopiedObject(TRepositObject* object) override;
    TRepositObject* getReusedObject(TRepositObject* object) override;
    TRepositObject* getReplacedObject(TRepositObject* object) override;
    TRepositObject* getNewObject(TRepositObject* object) override;
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override;
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object) override;
    void setObjectFlag(TRepositObject* object, uint32_t flags) override;
    int isObjectFlagSet(TRepositObject* object, uint32_t flags) override;
    void resetObjectFlag(TRepositObject* object, uint32_t flags) override;
    int shouldRemoveShortcut(const TRepositObject* object, int* convertToGlobal,
                             int* convertToLocal) override;

    TCopyGraph* getCopyGraph() const { return m_copyGraph; }

  protected:
    // The copies of the nodes with the option, in the graph's ordered traversal.
    void getObjectList(RWTPtrOrderedVector<TRepositObject>& copies, TCopyOption option);
    void getObjectList(RWTValOrderedVector<TRepositObject*>& objects, TCopyOption option);
    TCopyGraphNode* findNode(const TRepositObject* object, TCopyGraph::eFindOption mode) const;
    // The answer for an object the graph does not know.
    static TCopyOption fallbackOption(const TRepositObject* object);

    TCopyGraph* m_copyGraph;  // borrowed
};

// Reverting an object to its stored version: every object is replaced in place, or copied as new.
class TRevertStateManager : public TGraphCopyStateManager {
  public:
    TRevertStateManager(TCopyGraph* graph, int copyAsNew);
    TRevertStateManager(const TRevertStateManager&) = default;
    TRevertStateManager& operator=(const TRevertStateManager&) = default;
    ~TRevertStateManager() override = default;

    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getCopyOption(const TRepositObject* object) override;
    TRepositObject* getNewObject(TRepositObject* object) override;

  protected:
    int m_copyAsNew;
};

// No graph: every object is copied; source-to-copy pairs and engine flags are kept in plain lists
// (indexed by pointer, so that cloning many objects is not quadratic).
class TDefaultCopyStateManager : public TDeepCopyStateManager {
  public:
    TDefaultCopyStateManager();
    explicit TDefaultCopyStateManager(const RWTValOrderedVector<TRepositObject*>& objectsToCopy);
    TDefaultCopyStateManager(const TDefaultCopyStateManager&) = default;
    TDefaultCopyStateManager& operator=(const TDefaultCopyStateManager&) = default;
    ~TDefaultCopyStateManager() override = default;

    void reset() override;
    void getObjectsToCopy(RWTValOrderedVector<TRepositObject*>& objects) override;
    // Hands out the registered copies only, never a source the caller still owns.
    void getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies) override;
    void forgetCopiedObjects() override;
    TCopyOption getSrcObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getCopyOption(const TRepositObject* object) override;
    void setCopiedObject(TRepositObject* source, TRepositObject* copy) override;
    TRepositObject* getCopiedObject(TRepositObject* object) override;
    TRepositObject* getNewObject(TRepositObject* object) override;
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override;
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object) override;
    void setObjectFlag(TRepositObject* object, uint32_t flags) override;
    int isObjectFlagSet(TRepositObject* object, uint32_t flags) override;

  protected:
    // Enters the object with flag word 0 unless it is already flagged.
    void addObject(TRepositObject* object);

    RWTValOrderedVector<TRepositObject*> m_sourceObjects{10};
    RWTValOrderedVector<TRepositObject*> m_copiedObjects{10};
    RWTValOrderedVector<TRepositObject*> m_flaggedObjects{10};
    RWTValOrderedVector<uint32_t> m_objectFlags{10};
    RWTValOrderedVector<TRepositObject*> m_objectsToCopy{5};

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // First position of an object in each list.
    static size_t positionIn(const std::unordered_map<const TRepositObject*, size_t>& index,
                             const TRepositObject* object);
    std::unordered_map<const TRepositObject*, size_t> m_sourceIndex;
    std::unordered_map<const TRepositObject*, size_t> m_copyIndex;
    std::unordered_map<const TRepositObject*, size_t> m_flagIndex;
};

// While the mapplets of a mapping are expanded: transformation instances and mapplets are copied,
// every other table-like object is reused as it is. A mapplet's instances are handled afresh at
// each use of the mapplet.
class TExpandMappingStateManager : public TDefaultCopyStateManager {
  public:
    TExpandMappingStateManager() = default;
    TExpandMappingStateManager(const TExpandMappingStateManager&) = default;
    TExpandMappingStateManager& operator=(const TExpandMappingStateManager&) = default;
    ~TExpandMappingStateManager() override = default;

    TCopyOption getCopyOption(const TRepositObject* object) override;
    TRepositObject* getCopiedObject(TRepositObject* object) override;
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override;
    int isObjectFlagSet(TRepositObject* object, uint32_t flags) override;
};
