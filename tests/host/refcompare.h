/*
 * Pairs a plain set of prepared answers with the fetcher that hands them to a folder comparison.
 * Whoever sets up the comparison fills a RefCompareScript, gives it to a TRefCompareFetcher and
 * can read the recorded calls afterwards. Both sides hold the same object through a shared_ptr, so
 * answers added after the fetcher was made still belong to its script. Element fetches come in two
 * shapes, which the script keeps in different maps: one for a whole folder, grouped by owner, and
 * one for a single owner version.
 */
#pragma once
// The reference host's side of a folder comparison: a fetcher that answers from a script the test
// (or benchmark) fills, and logs what it was asked.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/compare/cmpbase.h"

// The elements of one owner version, as a folder-form element fetch answers them.
struct RefOwnerElements {
    // Identifies the owner together with ownerVersion: two versions of one owner are two separate
    // entries, each with its own elements.
    unsigned ownerId = 0;
    unsigned ownerVersion = 0;
    std::vector<secObjElem> elements;
};

// What the fetchers of one repository answer. Lists are keyed by operation ("fetchSources") and
// folder id (the one-mapping forms: the mapping id); a scripted result other than 0 makes that
// operation fail with the scripted error. The per-owner forms of element fetches answer under the
// operation name with "/owner" appended, keyed by owner id and version.
struct RefCompareScript {
    // The operation name is half of the key, so one folder can have a different answer for each
    // fetch: {"fetchSources", 7} and {"fetchTargets", 7} are separate lists. In the one-mapping
    // forms the number is a mapping id, and a 7 there does not mean folder 7.
    std::map<std::pair<std::string, unsigned>, std::vector<objectInfo>> records;
    std::map<std::pair<std::string, unsigned>, std::vector<unsigned>> ids;
    std::map<std::pair<std::string, unsigned>, std::vector<RefOwnerElements>> owners;
    // The key is the operation name with its suffix, then the owner id, then the version, for
    // example {"fetchSourceFields/owner", 12, 3} for version 3 of owner 12. Elements entered for
    // version 3 are not found under version 4.
    std::map<std::tuple<std::string, unsigned, unsigned>, std::vector<secObjElem>> ownerElements;
    std::map<unsigned, std::vector<wrkflwTaskInfo>> workflowTasks;  // by folder
    // What fetchWorkflowTask completes a record from, found by workflow id and version.
    std::vector<wrkflwTaskInfo> workflowTaskRecords;
    // Keyed by the operation name alone, with neither folder nor owner, so a failure scripted here
    // cannot be limited to one folder. The error number and text below are single values too,
    // shared by whichever operations are scripted to fail.
    std::map<std::string, int> results;
    unsigned errorNumber = 0;
    QvUString errorText;
    // "operation folder" per fetch, in call order; "connect" per connect.
    std::vector<std::string> calls;
    int connectResult = 0;

    // Uses operator[], so asking for a list that does not exist yet creates an empty one and
    // returns it ready to be filled, as in script.list("fetchSources", 7).push_back(info). The
    // reference stays valid while other lists are added, because std::map does not move its nodes
    // on insertion.
    std::vector<objectInfo>& list(const std::string& operation, unsigned folderId) {
        return records[{operation, folderId}];
    }
};

// Many fetches are declared twice, once with an ordered and once with a sorted vector, because the
// comparison may ask for either. The ordered vector keeps the order in which records are appended,
// while the sorted one places each record by comparison, so the order of a scripted list shows
// only in the ordered form.
class TRefCompareFetcher : public ICompareFetcher {
  public:
    TRefCompareFetcher(TRepositoryBase* repository, std::shared_ptr<RefCompareScript> script);
    ~TRefCompareFetcher() override;

    int fetchNonReusableWidgetIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) override;
    int fetchNonReusableTaskIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) override;
    int fetchNonReusableSchedulers(unsigned folderId, RWTValOrderedVector<unsigned>& ids) override;
    int fetchSources(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchSources(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchTargets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchTargets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchWidgets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchWidgets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchMappings(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchMappings(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchMapplets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchMapplets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchShortcuts(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchShortcuts(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchSourceShortcuts(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchSourceShortcuts(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    // The folder form and the owner form share one name and differ only in their parameters: this
    // one takes a map that groups elements by owner, the next takes an owner id with a version and
    // a flat list. A new fetch of this kind needs both, each with its own script entry.
    int fetchSourceFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                          const RWTValOrderedVector<unsigned>* ids, int reserved) override;
    int fetchSourceFields(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list) override;
    int fetchTargetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                          const RWTValOrderedVector<unsigned>* ids, int reserved) override;
    int fetchTargetFields(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list) override;
    int fetchWidgetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                          const RWTValOrderedVector<unsigned>* ids, int reserved, int isMapplet) override;
    int fetchWidgetFields(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list,
                          int reserved) override;
    int fetchMappingInstances(unsigned mappingId, unsigned version, int isMapplet, int global,
                              RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchMappingInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                              const RWTValOrderedVector<unsigned>* ids, int isMapplet, int reserved) override;
    int fetchMappingInstances(unsigned ownerId, unsigned version,
                              RWTPtrSortedVector<secObjElem>& list) override;
    int fetchMappingVariables(unsigned mappingId, unsigned version, int isMapplet, int global,
                              RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchMappingVariables(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                              const RWTValOrderedVector<unsigned>* ids, int isMapplet, int reserved) override;
    int fetchMappingVariables(unsigned ownerId, unsigned version,
                              RWTPtrSortedVector<secObjElem>& list) override;
    int fetchInitProps(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                       const RWTValOrderedVector<unsigned>* ids, int reserved) override;
    int fetchInitProps(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list) override;
    int fetchTasks(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchTasks(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchTaskInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchTaskInstances(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list) override;
    int fetchWorkflowTasks(unsigned folderId, RWTPtrSortedVector<wrkflwTaskInfo>& list) override;
    int fetchWorkflowTask(wrkflwTaskInfo& record) override;
    int fetchEvents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchEvents(unsigned ownerId, unsigned version, RWTPtrSortedVector<secObjElem>& list) override;
    int fetchWorkflowVariables(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchWorkflowVariables(unsigned ownerId, unsigned version,
                               RWTPtrSortedVector<secObjElem>& list) override;
    int fetchSessWidgetInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchSessWidgetInstances(unsigned ownerId, unsigned version,
                                 RWTPtrSortedVector<secObjElem>& list) override;
    int fetchSessionComponents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchSessionComponents(unsigned ownerId, unsigned version,
                               RWTPtrSortedVector<secObjElem>& list) override;
    int fetchSessionInstComponents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) override;
    int fetchSessionInstComponents(unsigned instanceId, unsigned ownerVersion,
                                   RWTPtrSortedVector<secObjElem>& list) override;
    int fetchNonSessionComponents(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchSchedulers(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchSchedulers(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    int fetchSessionConfigs(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) override;
    int fetchSessionConfigs(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) override;
    // Opens nothing of its own, so its destruction closes nothing.
    int connect() override;

  private:
    // Takes the operation and the logged text as separate arguments, so the name a scripted result
    // is found under need not be the text that goes into the call log.
    int answerAs(const std::string& operation, const std::string& call);
    int fillOwners(const char* operation, unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                   const RWTValOrderedVector<unsigned>* ids);
    int fillOwner(const char* operation, unsigned ownerId, unsigned version,
                  RWTPtrSortedVector<secObjElem>& list);
    int answer(const char* operation, unsigned folderId);
    // A template because the ordered and the sorted vectors are different types with no common
    // parameter type in these signatures; one body can then serve both overloads of a fetch.
    template <class List>
    int fill(const char* operation, unsigned folderId, List& list);
    int fillIds(const char* operation, unsigned folderId, RWTValOrderedVector<unsigned>& ids);

    // Shared with whoever fills the script, so the answers and the call log outlive the fetcher as
    // long as the other side keeps its pointer.
    std::shared_ptr<RefCompareScript> m_script;
};
