#pragma once
// Turns a list of dependency records into a dependency graph: each listed object becomes a node,
// and what it uses (or what uses it) further nodes below (or above) it. The repository answers for
// what is saved; objects the client holds in its caches may be newer, deleted or never saved, and
// for those the builder asks the objects themselves before, or instead of, the repository.

#include <cstdint>
#include <unordered_set>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepositCacheManager;
class TCacheManager;
class TDepGraph;
class TGraphNode;
class TDepConfig;
class TDependency;
class TDependencyMessage;
class TRepositObject;
struct TRuntimeClass;
class TDepedencycollector;
struct ExportTraceParameters_t;

class TDependencyBuilder {
  public:
    using RecordList = RWTPtrOrderedVector<TDependency>;
    using NodeList = RWTValOrderedVector<TGraphNode*>;
    using MessageList = RWTPtrOrderedVector<TDependencyMessage>;

    // Every argument is borrowed. repository, graph, configuration and the record class (derived
    // from TDependency) are required; cacheManager is null when only the repository is asked;
    // messages is null when the caller wants no messages (then none is built).
    TDependencyBuilder(TRepositoryBase* repository, TDepGraph* graph, TDepConfig* config,
                       const TRuntimeClass* dependencyClass, TRepositCacheManager* cacheManager,
                       MessageList* messages);
    TDependencyBuilder(const TDependencyBuilder&) = default;
    TDependencyBuilder& operator=(const TDependencyBuilder&) = default;
    virtual ~TDependencyBuilder();

    // Builds the graph for the listed records: 0, or -1. Records refused or listed twice are
    // reported, taken out of the list and deleted. On success every record left in the list
    // belongs to the graph (a record the graph held an equal of already is deleted and taken
    // out); on failure the list's records stay the caller's.
    [[nodiscard]] virtual int buildDependency(RecordList& list);
    // Fills the graph from the objects held in memory. newNodes receives the graph nodes this
    // build created or changed (the nodes stay the graph's), repositoryList the records still to
    // be built from the stored tables (no record twice); both lists are made afresh (what they
    // held before is deleted, not its contents) and are the caller's. With flag set nothing goes
    // to repositoryList. An empty list leaves both pointers alone. 0, or -1.
    [[nodiscard]] virtual int buildMemDependency(RecordList& list, NodeList*& newNodes,
                                                 RecordList*& repositoryList, int flag);

    // The name of a folder for messages: from its folder cache, else its folder node, else the
    // repository, else its id (unnamedFolder).
    QvUString getFolderName(uint32_t folderId) const;
    static QvUString unnamedFolder(uint32_t folderId);
    // Gives each non-reusable record hanging directly under a folder node the path of its parents
    // and its direct parent's type. 0, or -1 when the repository could not build the parents.
    [[nodiscard]] int setNRPath();
    // The text of one trace step from its values.
    QvUString getTraceStatus(uint32_t step, ExportTraceParameters_t& params) const;

    // ---- the graph of cached objects, before an upward build ----
    [[nodiscard]] int buildDepGraphForAllObjectsInCache();
    [[nodiscard]] int buildDepGraphForObjectsInCache(uint32_t objectType);
    // record: the session instance's record in the graph (type 68); instance not null.
    [[nodiscard]] int buildDepGraphForSessionInstanceInCache(TDependency* record, TRepositObject* instance);
    // The collector settings with which the builder asks an object of that type for its children.
    static uint32_t getDependencyOptions(uint32_t objectType);
    static uint32_t getDependencyFilter(uint32_t objectType, int sessionInstance);
    static int canBuildDependencyFromInMemObject(uint32_t objectType);
    // Sessions, worklets and workflows count only once fetched whole; everything else is.
    static int isDeepFetched(const TRepositObject* object);

    // The object the client's caches hold for the record (borrowed), or null. check: the version
    // and the visibility must fit the record; previous: an object checked out as a new version
    // is compared by the version before it.
    TRepositObject* getObjectFromClientCache(TDependency* record, int check, int previous);
    // The foreign-key tables of a source or target record, linked below it. 0, or -1.
    [[nodiscard]] int findFKDependencies(RecordList& list, TDependency* record, RecordList* repositoryList,
                                         int flag);

  private:
    // The working state of one in-memory build.
    struct MemBuild {
        RecordList* list;
        NodeList* newNodes;
        RecordList* repositoryList;
        RecordList* removed;
        int flag;
        std::unordered_set<const TGraphNode*> newNodeSet;
        std::unordered_set<const TDependency*> repositorySet;
        std::unordered_set<const TDependency*> removedSet;
        std::unordered_set<const TDependency*> listed;
        std::unordered_set<const TDependency*> dropped;
    };

    [[nodiscard]] int buildUpwardDependency(RecordList& list);
    [[nodiscard]] int buildDownwardDependency(RecordList& list);
    [[nodiscard]] int buildMemDependency(MemBuild& b, TDependency* record, TRepositObject* object);
    [[nodiscard]] int buildShortcutDependencyForInMemObject(MemBuild& b, TDependency* record,
                                                            TRepositObject* object);
    int setNRPathFromInMemObjects(RecordList& list);
    [[nodiscard]] int buildNRPathInMem(TRepositObject* parent, TDependency* record, TDepGraph* temporary);
    int updateNRPathWithInMemObjects(RecordList& list, TDepGraph* temporary);

    TCacheManager* folderCache(uint32_t folderId) const;
    TDependency* makeRecord(TRepositObject* object, int asShortcut) const;
    // Adds record below parent (a root for null). The record the graph holds for it afterwards
    // (record itself, or an equal one held before: record is then disposed of); null on failure.
    TDependency* addToGraph(TDependency* record, const TDependency* parent, MemBuild* b);
    // A graph node holding the same object at a version no higher than record's takes record's
    // version and stands for it (record is disposed of); a node at a higher version is left.
    TDependency* mergeWithGraph(TDependency* record, int withMessage, int dropFolderParent, MemBuild* b);
    // Deletes a record the builder no longer needs; one of the caller's list leaves the list.
    void dispose(TDependency* record, MemBuild* b);
    void noteNewNode(MemBuild& b, TGraphNode* node);
    // Lists the record for the repository tables (once); 1 when it was listed.
    int addToRepositoryList(MemBuild& b, TDependency* record);
    void refreshFromObject(TDependency* record, TRepositObject* object) const;
    uint32_t objectVersionFor(const TDependency* record, const TRepositObject* object) const;
    void collectChildren(TRepositObject* object, uint32_t objectType, int sessionInstance,
                         TDepedencycollector& collector) const;
    static void compactList(RecordList& list, const std::unordered_set<const TDependency*>& dropped);

    // Builds one message (nothing without a message list).
    template <class... Args>
    void addMessage(uint32_t severity, uint32_t code, Args... args);
    QvUString typeName(uint32_t objectType) const;
    // Reports a step when the export trace is on for the record class.
    [[nodiscard]] bool tracing() const;
    void trace(uint32_t step, const char16_t* function, ExportTraceParameters_t& params) const;
    void traceRecord(uint32_t step, const char16_t* function, const TDependency* record) const;

    TRepositoryBase* m_repository;           // borrowed
    TRepositCacheManager* m_cacheManager;    // borrowed, may be null
    TDepGraph* m_graph;                      // borrowed
    TDepConfig* m_config;                    // borrowed
    const TRuntimeClass* m_dependencyClass;  // borrowed
    MessageList* m_messages;                 // borrowed, may be null
};
