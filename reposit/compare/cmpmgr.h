#pragma once
// The folder comparison: one folder of a source repository against one of a target repository,
// object kind by object kind, reported to the host as tagged text lines and leaving behind the
// old-to-new id maps that a folder deployment seeds its own from.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/compare/cmpbase.h"
#include "reposit/compare/cmpbatch.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/deprec.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepVersionProps;
class zostream;

class TCompareManager {
  public:
    // Id-map kinds: sequence ids 1 to 56, and 10000 to 10004 at 57 to 61 (only these carry parents).
    static constexpr int kIdMaps = 62;
    static constexpr int kFirstChildKind = 57;

    // Neither repository is owned; both must be given.
    TCompareManager(TRepositoryBase* source, TRepositoryBase* target);
    TCompareManager(const TCompareManager&) = delete;
    TCompareManager& operator=(const TCompareManager&) = delete;
    // Deletes the fetchers (disconnecting no repository), then finishes the batcher.
    virtual ~TCompareManager();

    // 0 when every comparison ran, -1 otherwise. Comparing a folder with itself sends nothing.
    [[nodiscard]] int compareFolders(unsigned sourceFolderId, const QvUString& sourceFolderName,
                                     unsigned targetFolderId, const QvUString& targetFolderName);
    [[nodiscard]] int compareFoldersWorker();
    [[nodiscard]] int compareShortcuts();
    [[nodiscard]] int compareSourceShortcuts();
    // The instance and variable comparisons of paired mapplet shortcuts; log is not written to.
    [[nodiscard]] int compareMappletShortcuts(const RWTPtrOrderedVector<objectInfo>& mapplets, zostream* log);

    // The folder-level comparisons of one kind each.
    [[nodiscard]] int compareSources();
    [[nodiscard]] int compareTargets();
    [[nodiscard]] int compareWidgets();
    [[nodiscard]] int compareMappings();
    [[nodiscard]] int compareMapplets();

    // Element comparisons of the paired objects.
    [[nodiscard]] int compareSourceFields(RWTPtrSortedVector<objectInfo>& targets,
                                          RWTValOrderedVector<unsigned>& perObjectIds,
                                          RWTValOrderedVector<unsigned>& bulkIds);
    [[nodiscard]] int compareTargetFields(RWTPtrSortedVector<objectInfo>& targets,
                                          RWTValOrderedVector<unsigned>& perObjectIds,
                                          RWTValOrderedVector<unsigned>& bulkIds);
    [[nodiscard]] int compareWidgetInitProps(RWTPtrSortedVector<objectInfo>& targets,
                                             RWTValOrderedVector<unsigned>& perObjectIds,
                                             RWTValOrderedVector<unsigned>& bulkIds);
    [[nodiscard]] int compareWidgetFields(RWTPtrSortedVector<objectInfo>& targets,
                                          RWTValOrderedVector<unsigned>& perObjectIds,
                                          RWTValOrderedVector<unsigned>& bulkIds, int isMapplet);
    [[nodiscard]] int compareMappingVariables(RWTPtrSortedVector<objectInfo>& targets,
                                              RWTValOrderedVector<unsigned>& perObjectIds,
                                              RWTValOrderedVector<unsigned>& bulkIds, int isMapplet);
    [[nodiscard]] int compareInstances(RWTPtrSortedVector<objectInfo>& targets,
                                       RWTValOrderedVector<unsigned>& perObjectIds,
                                       RWTValOrderedVector<unsigned>& bulkIds, int isMapplet);
    // Which owners a folder-form element fetch covers, from the two id lists of the paired owners:
    // mode 0 every owner, 1 every owner except *list, 2 only those of *list, 3 no fetch. The list
    // handed over (null for modes 0 and 3) holds at most 32 ids.
    static int chooseElementFetchMode(const RWTValOrderedVector<unsigned>& perObjectIds,
                                      const RWTValOrderedVector<unsigned>& bulkIds,
                                      const RWTValOrderedVector<unsigned>*& list);
    // The elements of one owner pair, each list sorted by object type and name; always 0.
    [[nodiscard]] int compareSource(RWTPtrSortedVector<secObjElem>& sources,
                                    RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareTarget(RWTPtrSortedVector<secObjElem>& sources,
                                    RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareWidget(unsigned sourceOwnerId, unsigned targetOwnerId,
                                    RWTPtrSortedVector<secObjElem>& sources,
                                    RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareInitProps(unsigned sourceOwnerId, unsigned targetOwnerId,
                                       RWTPtrSortedVector<secObjElem>& sources,
                                       RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareMappingVariables(unsigned sourceOwnerId, unsigned targetOwnerId,
                                              RWTPtrSortedVector<secObjElem>& sources,
                                              RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareMappingInstances(unsigned sourceOwnerId, unsigned targetOwnerId,
                                              RWTPtrSortedVector<secObjElem>& sources,
                                              RWTPtrSortedVector<secObjElem>& targets);
    // One mapping or mapplet. Ids above 0x7FFFFFFF name objects of the global repositories; log is
    // not written to and may be null.
    [[nodiscard]] int compareMapping(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                     unsigned targetVersion, const QvUString& name, int isMapplet,
                                     zostream* log);
    [[nodiscard]] int compareInstances(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                       unsigned targetVersion, const QvUString& name, int isMapplet,
                                       zostream* log);
    [[nodiscard]] int compareMappingVariables(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                              unsigned targetVersion, const QvUString& name, int isMapplet,
                                              zostream* log);
    // Schedulers, session configurations, tasks and workflows.
    [[nodiscard]] int compareSchedulers();
    [[nodiscard]] int compareSessionConfigs();
    [[nodiscard]] int compareTasks();
    // Neither fetches nor deletes the two lists.
    [[nodiscard]] int compareOtherTasks(RWTPtrSortedVector<objectInfo>& targets,
                                        RWTPtrOrderedVector<objectInfo>& sources);
    [[nodiscard]] int compareSessions(RWTPtrSortedVector<objectInfo>& targets,
                                      RWTPtrOrderedVector<objectInfo>& sources);
    [[nodiscard]] int compareWorkflows(RWTPtrSortedVector<objectInfo>& targets,
                                       RWTPtrOrderedVector<objectInfo>& sources, int isWorkflow);
    [[nodiscard]] int compareNonSessionComponents();
    // What lies below a paired session, workflow or worklet. skipFetch set: a source owner missing
    // from the prefetched lists is compared as empty rather than fetched.
    [[nodiscard]] int compareSession(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                     unsigned targetVersion, const QvUString& name, int skipFetch);
    [[nodiscard]] int compareSessionComponent(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                              unsigned targetVersion, const QvUString& name, int skipFetch);
    int compareSessionComponent(RWTPtrSortedVector<secObjElem>& sources,
                                RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareSessionInstComponent(unsigned sourceInstanceId, unsigned sourceOwnerVersion,
                                                  unsigned targetInstanceId, unsigned targetOwnerVersion,
                                                  const QvUString& name, int skipFetch);
    [[nodiscard]] int compareSwidgetinsts(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                          unsigned targetVersion, const QvUString& name, int skipFetch);
    [[nodiscard]] int compareSwidgetinsts(unsigned sourceSessionId, unsigned targetSessionId,
                                          RWTPtrSortedVector<secObjElem>& sources,
                                          RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareWorkflow(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                      unsigned targetVersion, const QvUString& name, int isWorkflow,
                                      int skipFetch);
    [[nodiscard]] int compareWorkflowTask(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                          unsigned targetVersion);
    [[nodiscard]] int compareEvents(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                    unsigned targetVersion, const QvUString& name, int skipFetch);
    [[nodiscard]] int compareEvents(RWTPtrSortedVector<secObjElem>& sources,
                                    RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareWrkflwVars(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                        unsigned targetVersion, const QvUString& name, int skipFetch);
    [[nodiscard]] int compareWrkflwVars(RWTPtrSortedVector<secObjElem>& sources,
                                        RWTPtrSortedVector<secObjElem>& targets);
    [[nodiscard]] int compareTaskInsts(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                       unsigned targetVersion, const QvUString& name, int isWorkflow,
                                       int skipFetch);
    [[nodiscard]] int compareTaskInsts(unsigned sourceOwnerVersion, unsigned targetOwnerVersion,
                                       RWTPtrSortedVector<secObjElem>& sources,
                                       RWTPtrSortedVector<secObjElem>& targets, int isWorkflow,
                                       int skipFetch);

    // The display word of a task type ("command" for 58, ..., "unknown" for a type not listed).
    static const QvUChar* getTaskTypeName(unsigned taskType);
    // The display words of session component kinds 0 to 6; kind 0 and kinds above 6 have none.
    static const QvUChar* const s_componentKindNames[7];

    // ---- options, forwarded to the options object ----
    int setCompareDirection(int direction) { return options.setCompareDirection(direction); }
    int setDisplayOptions(unsigned bits, int set) { return options.setDisplayOptions(bits, set); }
    int setCompareObjects(unsigned bits, int set) { return options.setCompareObjects(bits, set); }
    int getCompareDirection() const { return options.getCompareDirection(); }
    unsigned getDisplayOptions() const { return options.getDisplayOptions(); }
    unsigned getCompareObjects() const { return options.getCompareObjects(); }
    void setIsDeployFolders(int deployFolders, int nonReusable) {
        options.setIsDeployFolders(deployFolders, nonReusable);
    }
    int isDeployFolders() const { return options.isDeployFolders; }
    // The whole options object: the host copies a client's request into it, and reads the counters.
    RClientCompareObject& getOptions() { return options; }
    const RClientCompareObject& getOptions() const { return options; }

    void setDeployMsgRep(TRepositoryBase* repository) { deployMsgRepository = repository; }
    void setAppErrNo(unsigned number) { m_appErrNo = number; }
    void setAppErrMsg(const QvUString& text) { m_appErrMsg = text; }
    unsigned getAppErrNo() const { return m_appErrNo; }
    const QvUString& getAppErrMsg() const { return m_appErrMsg; }

    // Empties every id map and zeroes the three counters.
    void resetAllSeqIds();
    // The id map of a kind (0 to 61), in the order its records were made.
    const RWTPtrOrderedVector<sequenceIdInfo_t_temp>& getIdMap(int kind) const;

    const RWTPtrOrderedVector<reusableObjInfo_t>& getUnmatchedWidgets() const { return unmatchedWidgets; }
    TCompareMsgBatcher& getBatcher() { return batcher; }

    // The object versions a deployment selected; not owned, read only, and not changed during a
    // comparison. Null: no override.
    RWTPtrSortedVector<TRepVersionProps>* deployedVersions = nullptr;

  protected:
    void setFolders(unsigned sourceId, const QvUString& sourceName, unsigned targetId,
                    const QvUString& targetName);
    // Always 0. The first new id recorded for an old id wins.
    int setNewId(int kind, unsigned oldId, unsigned newId, const QvUChar* name = nullptr,
                 unsigned oldParentId = 0, unsigned newParentId = 0, unsigned objectType = 0,
                 unsigned extra1 = 0, unsigned extra2 = 0);
    // The new id of the first record of oldId (parents not considered), or 0.
    unsigned getNewId(int kind, unsigned oldId) const;
    // The old id of the first record with newId and, when newParentId is not 0, that new parent; or 0.
    unsigned getOldId(int kind, unsigned newId, unsigned newParentId) const;
    [[nodiscard]] int fetchAllNonReusableWidgetIds();
    [[nodiscard]] int fetchAllNonReusableTaskIds();
    [[nodiscard]] int fetchAllNonReusableSchedulers();
    // 1 when an unclaimed unmatched record has the id and, unless name is empty, that name
    // (ignoring case); it is then claimed. Otherwise 0.
    int matchSrcRTask(unsigned id, const QvUString& name);
    int matchSrcRTask(unsigned id);
    int matchSrcRWidget(unsigned id, const QvUString& name);
    void addDeferredWorklet(unsigned sourceId, unsigned targetId, unsigned sourceVersion,
                            unsigned targetVersion, const QvUString& name);
    [[nodiscard]] int compareDeferredWorklets();

    const RWTValOrderedVector<unsigned>& nonReusableIds(int list) const { return *m_nonReusable[list]; }

    // The secondary-object lists that compareTasks fills, source and target side of each.
    enum SecondaryList {
        kSessionComponents,
        kSessionInstComponents,
        kSessWidgetInstances,
        kEvents,
        kWorkflowVariables,
        kTaskInstances,
        kSecondaryLists
    };
    enum Side { kSourceSide, kTargetSide };
    RWTPtrSortedVector<secObjsInfo>& secondaryList(int list, int side) { return m_secondary[list][side]; }
    RWTPtrSortedVector<wrkflwTaskInfo>& workflowTaskList(int side) { return m_workflowTasks[side]; }
    // Scheduler ids the workflow-task comparison may pair with a non-reusable target scheduler; an
    // entry it uses becomes 1.
    RWTValOrderedVector<unsigned> schedulerMarks{64};

  private:
    struct KindPass;
    struct PassIds;
    struct ElementPass;
    struct OwnedStep;
    using ElemList = RWTPtrSortedVector<secObjElem>;
    using ElemMap = RWTPtrSortedVector<secObjsInfo>;
    [[nodiscard]] int runKindPass(const KindPass& pass);
    // The pairing of a kind over lists fetched already: pairs, per-pair steps, two-way pass.
    [[nodiscard]] int pairKind(const KindPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                               RWTPtrOrderedVector<objectInfo>& sources, PassIds& ids);
    [[nodiscard]] int runTaskPass(const KindPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                                  RWTPtrOrderedVector<objectInfo>& sources);
    // ownType: each record's own object type names its entry; anyEntryTest: only when the list
    // holds an entry of objectType for the source folder at all.
    void applyDeployedVersions(RWTPtrOrderedVector<objectInfo>& sources, bool ownType, bool anyEntryTest,
                               unsigned objectType, bool groupName);
    QvUString kindLine(const KindPass& pass, int number, const objectInfo& record, bool outdated,
                       const objectInfo* target) const;
    [[nodiscard]] int runElementPass(const ElementPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                                     RWTValOrderedVector<unsigned>& perObjectIds,
                                     RWTValOrderedVector<unsigned>& bulkIds, int isMapplet);
    void elementMatched(int number, const QvUString& name, bool line);
    void elementNotFound(int number, const QvUString& name);
    void elementNotFoundText(const QvUString& text);
    [[nodiscard]] int mergeByName(ElemList& sources, ElemList& targets, bool byType,
                                  const std::function<int(secObjElem& source, secObjElem& target)>& pair,
                                  const std::function<void(secObjElem& source)>& alone);
    struct FieldKind;
    [[nodiscard]] int mergeFields(const FieldKind& kind, unsigned sourceOwner, unsigned targetOwner,
                                  ElemList& sources, ElemList& targets,
                                  const std::function<int(secObjElem&, secObjElem&)>& extra);
    [[nodiscard]] int compareOneMapping(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                        unsigned targetVersion, const QvUString& name, int isMapplet,
                                        bool instances);
    [[nodiscard]] int runOwnedStep(const OwnedStep& step, unsigned sourceId, unsigned sourceVersion,
                                   unsigned targetId, unsigned targetVersion, const QvUString& name,
                                   int skipFetch,
                                   const std::function<int(ElemList& sources, ElemList& targets)>& compare);
    static secObjsInfo* findOwner(const ElemMap& map, unsigned ownerId, unsigned ownerVersion);
    bool isNonReusable(int list, unsigned id) const { return m_nonReusableSet[list].count(id) != 0; }
    void recordSchedulerPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordSessionConfigPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordTaskPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void noteUnmatchedTask(const objectInfo& source);
    void noteUnmatchedWorkflow(const objectInfo& source);
    [[nodiscard]] int sessionPairStep(const objectInfo& source, const objectInfo& target, int flag);
    [[nodiscard]] int workflowPairStep(const objectInfo& source, const objectInfo& target, int flag);
    void clearSecondaryLists();
    [[nodiscard]] int fetchSecondaryLists();
    void copyFetcherError(const ICompareFetcher& fetcher);
    using NonReusableFetch = int (ICompareFetcher::*)(unsigned, RWTValOrderedVector<unsigned>&);
    [[nodiscard]] int fetchNonReusablePair(NonReusableFetch fetch, int sourceList, int targetList);
    void clearRunLists();
    void append(const QvUString& text) { batcher.appendText(302, 0, text); }
    void appendMessage(int number);
    // Whether the deployed versions can override records of the kind at all.
    bool overrideApplies(unsigned objectType, bool anyEntryTest);
    // The deployed version of (folder, type, id), or with anyOfType the first of (folder, type).
    const TRepVersionProps* findDeployedVersion(unsigned folderId, unsigned objectType, unsigned objectId,
                                                bool anyOfType);
    // Per-kind steps of the passes.
    void recordSourcePair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordTargetPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordWidgetPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordMappingPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordMappletPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordShortcutPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void recordSourceShortcutPair(objectInfo& source, objectInfo& target, PassIds& ids, bool bothDeleted);
    void noteUnmatchedWidget(const objectInfo& source);
    static int claim(const std::unordered_map<uint32_t, reusableObjInfo_t*>& firsts, unsigned id,
                     const QvUString& name);
    [[nodiscard]] int sourceElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);
    [[nodiscard]] int targetElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);
    [[nodiscard]] int widgetElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);
    [[nodiscard]] int mappingElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);
    [[nodiscard]] int mappletElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);
    [[nodiscard]] int shortcutElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids);

    // One id map with its look-ups. A record's position in the map is its age: the first record
    // wins every look-up.
    struct IdIndex {
        std::unordered_map<uint64_t, std::pair<size_t, sequenceIdInfo_t_temp*>> byOldAndParent;
        std::unordered_map<uint32_t, sequenceIdInfo_t_temp*> firstByOld;
        std::unordered_map<uint32_t, std::pair<size_t, sequenceIdInfo_t_temp*>> firstByNew;
        std::unordered_map<uint64_t, std::pair<size_t, sequenceIdInfo_t_temp*>> firstByNewAndParent;
        void clear();
        void indexNew(size_t age, sequenceIdInfo_t_temp* record);
    };

    RClientCompareObject options;
    TRepositoryBase* deployMsgRepository = nullptr;                  // not owned; stored only
    std::vector<RWTPtrOrderedVector<sequenceIdInfo_t_temp>> idMaps;  // records owned
    std::vector<IdIndex> m_idIndex;
    unsigned m_appErrNo = 0;
    QvUString m_appErrMsg;
    TRepositoryBase* sourceRepository;               // not owned
    TRepositoryBase* targetRepository;               // not owned
    ICompareFetcher* sourceFetcher = nullptr;        // owned; the target's when both are one repository
    ICompareFetcher* targetFetcher = nullptr;        // owned
    ICompareFetcher* sourceGlobalFetcher = nullptr;  // owned, may be null
    ICompareFetcher* targetGlobalFetcher = nullptr;  // owned, may be null; may be the source's
    // Source and target lists of transformations, tasks and schedulers that are not reusable.
    enum { kSourceWidgets, kTargetWidgets, kSourceTasks, kTargetTasks, kSourceSchedulers, kTargetSchedulers };
    std::unique_ptr<RWTValOrderedVector<unsigned>> m_nonReusable[6];
    std::unordered_set<unsigned> m_nonReusableSet[6];                 // the same ids, for membership tests
    RWTPtrSortedVector<secObjsInfo> m_secondary[kSecondaryLists][2];  // owned
    RWTPtrSortedVector<wrkflwTaskInfo> m_workflowTasks[2];            // owned
    // The worklet pairs being compared on the way down from a workflow, so that a worklet that
    // holds itself is not entered again.
    std::set<std::pair<unsigned, unsigned>> m_workletPath;
    unsigned sourceFolderId = 0;
    unsigned targetFolderId = 0;
    QvUString sourceFolderName;
    QvUString targetFolderName;
    RWTPtrOrderedVector<reusableObjInfo_t> unmatchedWorkflows;  // owned
    RWTPtrOrderedVector<reusableObjInfo_t> unmatchedTasks;      // owned
    RWTPtrOrderedVector<reusableObjInfo_t> unmatchedWidgets;    // owned
    // The first record of each id in the three lists above, so that a claim is not a scan.
    std::unordered_map<uint32_t, reusableObjInfo_t*> m_firstUnmatchedWorkflow;
    std::unordered_map<uint32_t, reusableObjInfo_t*> m_firstUnmatchedTask;
    std::unordered_map<uint32_t, reusableObjInfo_t*> m_firstUnmatchedWidget;
    RWTPtrOrderedVector<reusableObjInfo_t> deferredSource;  // owned; parallel to deferredTarget
    RWTPtrOrderedVector<reusableObjInfo_t> deferredTarget;  // owned
    TCompareMsgBatcher batcher;
    std::map<std::tuple<unsigned, unsigned, unsigned>, const TRepVersionProps*> m_deployedIndex;
    bool m_deployedIndexBuilt = false;
};
