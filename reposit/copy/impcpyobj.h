#pragma once
// The copy as an import runs it. The nodes of an import's copy graph hold lookup entries, each
// standing for an object of the import file and, once built, bound to the repository object made
// from it; the graph, the engine's state manager and the engine here answer through either, so
// that the copy engine, which works on repository objects, meets repository objects and the
// import steps meet their entries. TImportCopyObjects is the copy that answers its questions
// without a user, from the resolutions recorded on each conflict.

#include <cstdint>

#include "reposit/copy/tcopyobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tcpysmgr.h"

class TLookupObject;
class TRepositObject;
class TRepositoryBase;

// A graph whose nodes are found by a lookup entry or by the object built for it.
class TImportCopyGraph : public TCopyGraph {
  public:
    // The repositories are borrowed, as the base graph's.
    TImportCopyGraph(TRepositoryBase* source, TRepositoryBase* target, TRepositoryBase* globalTarget)
        : TCopyGraph(source, target, globalTarget) {}
    ~TImportCopyGraph() override = default;

    // Option 1 also accepts a node whose object to copy is an entry built as object, or, for an
    // entry, a node whose object to copy is the entry's built object.
    TCopyGraphNode* findNodeByHash(const TRepositObject* object, eFindOption option) override;
    // The nodes findNodeByHash accepts under option 1 or 2 are no longer found under object.
    void removeFromHash(const TRepositObject* object, eFindOption option);

    // Whether node is found for object under option 1 or 2 by the rules above.
    static int matchesForImport(TCopyGraphNode* node, const TRepositObject* object, eFindOption option);
};

// Answers the engine through the import graph's nodes; servers and connections are always used
// as they are.
class TImportCopyStateManager : public TGraphCopyStateManager {
  public:
    // The graph is borrowed.
    explicit TImportCopyStateManager(TCopyGraph* graph) : TGraphCopyStateManager(graph) {}
    TImportCopyStateManager(const TImportCopyStateManager&) = default;
    TImportCopyStateManager& operator=(const TImportCopyStateManager&) = default;
    ~TImportCopyStateManager() override = default;

    int initialize() override;
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override;
    TCopyOption getCopyOption(const TRepositObject* object) override;
    TRepositObject* getMergedSourceObject(const TRepositObject* object) const override;
    TRepositObject* getReusedObject(TRepositObject* object) override;
    TRepositObject* getNewObject(TRepositObject* object) override;
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override;
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object) override;
    void setObjectFlag(TRepositObject* object, uint32_t flags) override;
    void resetObjectFlag(TRepositObject* object, uint32_t flags) override;

    // The copies of the given entries' nodes (and of the subtrees of entries converted from
    // shortcuts) whose option is option, in copy order.
    void getObjectList(const RWTValOrderedVector<TRepositObject*>& objects,
                       RWTValOrderedVector<TRepositObject*>& out, TCopyOption option);
    void getObjectList(const RWTValOrderedVector<TRepositObject*>& objects,
                       RWTPtrOrderedVector<TRepositObject>& out, TCopyOption option);

    // A server (41) or a connection (73 to 77).
    static int isServerOrConnection(const TRepositObject* object);

  private:
    void collectNodes(const RWTValOrderedVector<TRepositObject*>& objects, TCopyNodeList& sorted);
};

// The engine of an import copy: replaces through the built object, copies a given list of entries
// (mappings go first) and rekeys its id maps after each successful list.
class TImportDeepCopy : public TDeepCopy {
  public:
    TImportDeepCopy() = default;
    ~TImportDeepCopy() override = default;

    // Deletes the state manager; a graph gives an import state manager, the graph's repositories
    // and an initialised copy at once. A null graph leaves the engine without a manager.
    void setCopyGraph(TCopyGraph* graph) override;
    // The state manager is this engine's own (setCopyGraph made it): a reset deletes it.
    void reset() override;
    [[nodiscard]] int countIds(TRepositObject* object, const TRepositObject* source, int findSource,
                               int shallow, int convertToGlobal, int convertToLocal) override;
    // The copies of the given entries only: 1 done, 0 failed (the copies made are deleted).
    [[nodiscard]] virtual int copy(const RWTValOrderedVector<TRepositObject*>& objects);
    using TDeepCopy::copy;

  protected:
    [[nodiscard]] int replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                                    int setModified) override;
    TCopyIDMapHash* getCurrentObjectIDList() override;
};

// The import manager's own copy of a lookup folder: no user to ask.
class TImportCopyObjects : public TCopyObjects {
  public:
    TImportCopyObjects() = default;
    ~TImportCopyObjects() override = default;

    void initializeToCopy() override;
    // Run mode 4 only: every conflict resolved at once from what is recorded on it.
    [[nodiscard]] int compareConflicts() override;
    // 1 when every node is resolved, 0 after 32306 for the first that is not.
    [[nodiscard]] int resolveAllConflicts() override;
    int getClientType() const override { return 6; }

    // Carries out the node's pending resolution (flag 0x2000 on its conflict). 1.
    int applyPendingResolution(TCopyGraphNode* node);
    int renameFromList(TCopyGraphNode* node);
    int renameObject(TCopyGraphNode* node);
    void addRenamed(TCopyGraphNode* node, const QvUString& newName, const QvUString* newExtraName);
    // The object of the target with the node object's names and type; null (asserted) when none.
    TRepositObject* findTargetObject(TRepositObject* object);
    // 1 done; 0 after 32345 or 32346 for a shortcut on either side, or when the lock fails.
    int replaceWithTarget(TCopyGraphNode* node);
    int reuseTarget(TCopyGraphNode* node);

  protected:
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override;
    using TCopyObjects::doConfirmObjectCopy;
    int doShortcutExists(const TGenericObject* item, QvUString& name, QvUString& extraName,
                         uint32_t remaining) override;
    void setObjectCopyOptions(TCopyGraphNode* node, uint32_t option, TRepositObject* object) override;
    using TCopyObjects::setObjectCopyOptions;

  private:
    // The conflict a pending resolution sits on: type 2, else 16.
    TCopyConflict* pendingConflict(TCopyGraphNode* node);
    // Records the resolution on the node's pending conflict and sets the node's copy option
    // accordingly: 1, or 0 when the node has no pending conflict.
    int settlePending(TCopyGraphNode* node, uint32_t resolution, uint32_t option, TRepositObject* target);
    void writeMessage(int number, const QvUString& argument);
};
