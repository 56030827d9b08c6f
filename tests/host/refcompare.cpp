/*
 * Answers the compare library's fetches from a script instead of a repository. Each fetch logs its
 * call, then returns the scripted error for its operation if there is one, and otherwise copies
 * the scripted records into the caller's list. The fetch methods only choose an operation name and
 * a helper: fill and fillIds for flat lists of a folder, fillOwners for the owners in a folder
 * with their elements, fillOwner for the elements of one owner version. The script is shared with
 * whoever built the fetcher, who can read the calls and change the answers between fetches.
 */
#include "tests/host/refcompare.h"

#include <algorithm>
#include <type_traits>
#include <vector>

// The script is used without a null check, so a fetcher must be given one.
TRefCompareFetcher::TRefCompareFetcher(TRepositoryBase* repository, std::shared_ptr<RefCompareScript> script)
    : ICompareFetcher(repository), m_script(std::move(script)) {}

TRefCompareFetcher::~TRefCompareFetcher() = default;

// Logs the operation and folder, such as "fetchSources 7", while the operation alone selects the
// scripted result.
int TRefCompareFetcher::answer(const char* operation, unsigned folderId) {
    return answerAs(operation, std::string(operation) + " " + std::to_string(folderId));
}

// Takes the result key and the logged text separately, so calls with longer logs still find their
// result by a short key. One results entry therefore fails the operation whatever ids it is called
// with. Nonzero means the caller must return it and leave its list alone.
int TRefCompareFetcher::answerAs(const std::string& operation, const std::string& call) {
    // Logged before the result is looked up, so a call that fails is in the log too.
    m_script->calls.push_back(call);
    auto it = m_script->results.find(operation);
    // A scripted 0 counts the same as no entry: no error is set and the fetch goes on to its
    // records.
    if (it == m_script->results.end() || it->second == 0) return 0;
    setAppError(m_script->errorNumber, m_script->errorText);
    return it->second;
}

namespace {

// These two overloads let fill treat both list types alike: an ordered list keeps the order of the
// calls, a sorted one finds the place itself.
void put(RWTPtrOrderedVector<objectInfo>& list, objectInfo* record) {
    list.append(record);
}

void put(RWTPtrSortedVector<objectInfo>& list, objectInfo* record) {
    list.insert(record);
}

}  // namespace

// Fills either list type from the records scripted under the operation and folder. A key with no
// records is an empty folder, not an error: the list is left as it came and 0 is returned. Each
// record is copied with new, so the script stays intact and the same fetch can be repeated.
template <class List>
int TRefCompareFetcher::fill(const char* operation, unsigned folderId, List& list) {
    if (const int rc = answer(operation, folderId)) return rc;
    auto it = m_script->records.find({operation, folderId});
    if (it == m_script->records.end()) return 0;
    if constexpr (std::is_same_v<List, RWTPtrSortedVector<objectInfo>>) {
        // Inserted in the list's own order, each record lands at the end: in script order a folder
        // of group names such as "DB_10" after "DB_9" moves the tail of the list on every insert.
        // The sort is stable, so records that compare equal keep their script order, as the
        // list would have kept them.
        std::vector<const objectInfo*> order;
        // Pointers are sorted rather than records, which leaves the script in its own order and
        // copies each record just once, on insertion.
        order.reserve(it->second.size());
        for (const objectInfo& record : it->second) order.push_back(&record);
        std::stable_sort(order.begin(), order.end(),
                         [](const objectInfo* a, const objectInfo* b) { return *a < *b; });
        for (const objectInfo* record : order) put(list, new objectInfo(*record));
    } else {
        for (const objectInfo& record : it->second) put(list, new objectInfo(record));
    }
    return 0;
}

// Like fill, but for plain ids, which come from a map of their own and keep the script's order,
// duplicates included.
int TRefCompareFetcher::fillIds(const char* operation, unsigned folderId,
                                RWTValOrderedVector<unsigned>& ids) {
    if (const int rc = answer(operation, folderId)) return rc;
    auto it = m_script->ids.find({operation, folderId});
    if (it == m_script->ids.end()) return 0;
    for (unsigned id : it->second) ids.append(id);
    return 0;
}

// The name passed on is at once the key of the scripted result, the key of the ids and the start
// of the logged call, so a script must spell it exactly like this.
int TRefCompareFetcher::fetchNonReusableWidgetIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableWidgetIds", folderId, ids);
}
int TRefCompareFetcher::fetchNonReusableTaskIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableTaskIds", folderId, ids);
}
int TRefCompareFetcher::fetchNonReusableSchedulers(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableSchedulers", folderId, ids);
}
// Both overloads pass the same name, so one script entry serves the ordered and the sorted list,
// and the log does not tell which was asked for.
int TRefCompareFetcher::fetchSources(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchSources", folderId, list);
}
int TRefCompareFetcher::fetchSources(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchSources", folderId, list);
}
int TRefCompareFetcher::fetchTargets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchTargets", folderId, list);
}
int TRefCompareFetcher::fetchTargets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchTargets", folderId, list);
}
int TRefCompareFetcher::fetchWidgets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchWidgets", folderId, list);
}
int TRefCompareFetcher::fetchWidgets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchWidgets", folderId, list);
}
int TRefCompareFetcher::fetchMappings(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchMappings", folderId, list);
}
int TRefCompareFetcher::fetchMappings(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchMappings", folderId, list);
}
int TRefCompareFetcher::fetchMapplets(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchMapplets", folderId, list);
}
int TRefCompareFetcher::fetchMapplets(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchMapplets", folderId, list);
}
int TRefCompareFetcher::fetchShortcuts(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchShortcuts", folderId, list);
}
int TRefCompareFetcher::fetchShortcuts(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchShortcuts", folderId, list);
}
int TRefCompareFetcher::fetchSourceShortcuts(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchSourceShortcuts", folderId, list);
}
int TRefCompareFetcher::fetchSourceShortcuts(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchSourceShortcuts", folderId, list);
}

// Takes its result from a field of its own, not from the results map, so an entry named "connect"
// there has no effect. The error number and text are the ones failing fetches use as well.
int TRefCompareFetcher::connect() {
    m_script->calls.push_back("connect");
    if (m_script->connectResult != 0) setAppError(m_script->errorNumber, m_script->errorText);
    return m_script->connectResult;
}

// ---- owned elements ----

// Logged as "operation folder mode ids", ids joined by commas.
int TRefCompareFetcher::fillOwners(const char* operation, unsigned folderId,
                                   RWTPtrSortedVector<secObjsInfo>& map, int mode,
                                   const RWTValOrderedVector<unsigned>* ids) {
    std::string call =
        std::string(operation) + " " + std::to_string(folderId) + " " + std::to_string(mode) + " ";
    // A null ids pointer is treated like an empty list from here on.
    std::vector<unsigned> chosen;
    if (ids)
        for (unsigned id : *ids) chosen.push_back(id);
    // Folder 4, mode 1 and ids 5 and 8 give "fetchSourceFields 4 1 5,8". Without ids the text ends
    // in the space after the mode, which an expected call must include.
    for (size_t i = 0; i < chosen.size(); ++i) call += (i ? "," : "") + std::to_string(chosen[i]);
    if (const int rc = answerAs(operation, call)) return rc;
    auto it = m_script->owners.find({operation, folderId});
    if (it == m_script->owners.end()) return 0;
    for (const RefOwnerElements& owner : it->second) {
        const bool listed = std::find(chosen.begin(), chosen.end(), owner.ownerId) != chosen.end();
        // Mode 1 leaves out the listed owners, mode 2 keeps only them, and any other mode keeps
        // all. With owners 3, 5 and 8 and the id 5, mode 1 yields 3 and 8, mode 2 yields 5, and
        // mode 0 yields all three. With no ids, mode 1 drops nothing and mode 2 keeps nothing.
        if ((mode == 1 && listed) || (mode == 2 && !listed)) continue;
        // An owner without elements still gets an entry, and the size passed for it is 1, not 0.
        auto* entry = new secObjsInfo(owner.ownerId, owner.ownerVersion, owner.elements.size() + 1);
        for (const secObjElem& e : owner.elements) entry->elements.insert(new secObjElem(e));
        // Inserted only once its elements are in place, so the map does not receive a half-filled
        // entry.
        map.insert(entry);
    }
    return 0;
}

int TRefCompareFetcher::fillOwner(const char* operation, unsigned ownerId, unsigned version,
                                  RWTPtrSortedVector<secObjElem>& list) {
    // The suffix separates this form from the folder form in results and log: owner 12 at version
    // 3 is logged as "fetchSourceFields/owner 12 3", and failing "fetchSourceFields" does not fail
    // it.
    const std::string name = std::string(operation) + "/owner";
    if (const int rc = answerAs(name, name + " " + std::to_string(ownerId) + " " + std::to_string(version)))
        return rc;
    // The elements are found under the plain operation name, without the suffix, and the version
    // must match too: elements scripted for version 3 are not returned for version 2.
    auto it = m_script->ownerElements.find({operation, ownerId, version});
    if (it == m_script->ownerElements.end()) return 0;
    for (const secObjElem& e : it->second) list.insert(new secObjElem(e));
    return 0;
}

// The unnamed last argument is neither logged nor used, so a test cannot see its value here; the
// same holds for the unnamed arguments of the fetches below.
int TRefCompareFetcher::fetchSourceFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                                          const RWTValOrderedVector<unsigned>* ids, int) {
    return fillOwners("fetchSourceFields", folderId, map, mode, ids);
}
// Reads the script's ownerElements, while the folder form reads owners. The two are independent,
// so a script that uses both forms must fill both for them to agree.
int TRefCompareFetcher::fetchSourceFields(unsigned ownerId, unsigned version,
                                          RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchSourceFields", ownerId, version, list);
}
int TRefCompareFetcher::fetchTargetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                                          const RWTValOrderedVector<unsigned>* ids, int) {
    return fillOwners("fetchTargetFields", folderId, map, mode, ids);
}
int TRefCompareFetcher::fetchTargetFields(unsigned ownerId, unsigned version,
                                          RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchTargetFields", ownerId, version, list);
}
int TRefCompareFetcher::fetchWidgetFields(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                                          const RWTValOrderedVector<unsigned>* ids, int, int) {
    return fillOwners("fetchWidgetFields", folderId, map, mode, ids);
}
int TRefCompareFetcher::fetchWidgetFields(unsigned ownerId, unsigned version,
                                          RWTPtrSortedVector<secObjElem>& list, int) {
    return fillOwner("fetchWidgetFields", ownerId, version, list);
}

namespace {

// Mapping 9 at version 2, not a mapplet, with global 1, is logged as "fetchMappingInstances 9 2 0
// 1".
std::string mappingCall(const char* operation, unsigned id, unsigned version, int isMapplet, int global) {
    return std::string(operation) + " " + std::to_string(id) + " " + std::to_string(version) + " " +
           std::to_string(isMapplet) + " " + std::to_string(global);
}

}  // namespace

// Of the arguments only the mapping id selects the records; version, isMapplet and global show up
// in the log alone, so every version of a mapping gets the same list. This form and the folder
// form below share the result key, so a scripted failure hits both.
int TRefCompareFetcher::fetchMappingInstances(unsigned mappingId, unsigned version, int isMapplet, int global,
                                              RWTPtrOrderedVector<objectInfo>& list) {
    const char* op = "fetchMappingInstances";
    // fill cannot be used here, as it would log only the operation and one id.
    if (const int rc = answerAs(op, mappingCall(op, mappingId, version, isMapplet, global))) return rc;
    // The records map is the one fill uses, but its number is a mapping id here, not a folder id.
    auto it = m_script->records.find({op, mappingId});
    if (it != m_script->records.end())
        for (const objectInfo& record : it->second) list.append(new objectInfo(record));
    return 0;
}
int TRefCompareFetcher::fetchMappingInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                              int mode, const RWTValOrderedVector<unsigned>* ids, int, int) {
    return fillOwners("fetchMappingInstances", folderId, map, mode, ids);
}
int TRefCompareFetcher::fetchMappingInstances(unsigned ownerId, unsigned version,
                                              RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchMappingInstances", ownerId, version, list);
}
// Follows the same pattern as the instances of one mapping: full arguments in the log, records by
// mapping id, copies appended in script order.
int TRefCompareFetcher::fetchMappingVariables(unsigned mappingId, unsigned version, int isMapplet, int global,
                                              RWTPtrOrderedVector<objectInfo>& list) {
    const char* op = "fetchMappingVariables";
    if (const int rc = answerAs(op, mappingCall(op, mappingId, version, isMapplet, global))) return rc;
    auto it = m_script->records.find({op, mappingId});
    if (it != m_script->records.end())
        for (const objectInfo& record : it->second) list.append(new objectInfo(record));
    return 0;
}
int TRefCompareFetcher::fetchMappingVariables(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map,
                                              int mode, const RWTValOrderedVector<unsigned>* ids, int, int) {
    return fillOwners("fetchMappingVariables", folderId, map, mode, ids);
}
int TRefCompareFetcher::fetchMappingVariables(unsigned ownerId, unsigned version,
                                              RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchMappingVariables", ownerId, version, list);
}
// Uses the common owner filter, so mode and ids work as they do for fields.
int TRefCompareFetcher::fetchInitProps(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map, int mode,
                                       const RWTValOrderedVector<unsigned>* ids, int) {
    return fillOwners("fetchInitProps", folderId, map, mode, ids);
}
int TRefCompareFetcher::fetchInitProps(unsigned ownerId, unsigned version,
                                       RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchInitProps", ownerId, version, list);
}

// ---- tasks ----

int TRefCompareFetcher::fetchTasks(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchTasks", folderId, list);
}
int TRefCompareFetcher::fetchTasks(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchTasks", folderId, list);
}
// This interface has no mode or ids, so mode 0 and null are passed: every scripted owner is
// returned, and the log for folder 7 reads "fetchTaskInstances 7 0 " with the trailing space.
int TRefCompareFetcher::fetchTaskInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchTaskInstances", folderId, map, 0, nullptr);
}
int TRefCompareFetcher::fetchTaskInstances(unsigned ownerId, unsigned version,
                                           RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchTaskInstances", ownerId, version, list);
}
// These records are of another type than objectInfo, so they have a map of their own, keyed by the
// folder alone.
int TRefCompareFetcher::fetchWorkflowTasks(unsigned folderId, RWTPtrSortedVector<wrkflwTaskInfo>& list) {
    if (const int rc = answer("fetchWorkflowTasks", folderId)) return rc;
    auto it = m_script->workflowTasks.find(folderId);
    if (it != m_script->workflowTasks.end())
        for (const wrkflwTaskInfo& record : it->second) list.insert(new wrkflwTaskInfo(record));
    return 0;
}
// The record is both question and answer: the caller fills in what identifies it, and a match
// overwrites it whole. Without a match it stays as it was and the result is still 0, so the return
// value does not tell whether anything was found.
int TRefCompareFetcher::fetchWorkflowTask(wrkflwTaskInfo& record) {
    const char* op = "fetchWorkflowTask";
    if (const int rc = answerAs(op, std::string(op) + " " + std::to_string(record.workflowId) + " " +
                                        std::to_string(record.workflowVersion)))
        return rc;
    // Searches workflowTaskRecords, not the per-folder map, so a record scripted only for a folder
    // is not found here. The type's own equality decides, and the first match in script order
    // wins.
    for (const wrkflwTaskInfo& known : m_script->workflowTaskRecords)
        if (known == record) {
            record = known;
            break;
        }
    return 0;
}
int TRefCompareFetcher::fetchEvents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchEvents", folderId, map, 0, nullptr);
}
int TRefCompareFetcher::fetchEvents(unsigned ownerId, unsigned version,
                                    RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchEvents", ownerId, version, list);
}
int TRefCompareFetcher::fetchWorkflowVariables(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchWorkflowVariables", folderId, map, 0, nullptr);
}
int TRefCompareFetcher::fetchWorkflowVariables(unsigned ownerId, unsigned version,
                                               RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchWorkflowVariables", ownerId, version, list);
}
int TRefCompareFetcher::fetchSessWidgetInstances(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchSessWidgetInstances", folderId, map, 0, nullptr);
}
int TRefCompareFetcher::fetchSessWidgetInstances(unsigned ownerId, unsigned version,
                                                 RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchSessWidgetInstances", ownerId, version, list);
}
int TRefCompareFetcher::fetchSessionComponents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchSessionComponents", folderId, map, 0, nullptr);
}
int TRefCompareFetcher::fetchSessionComponents(unsigned ownerId, unsigned version,
                                               RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchSessionComponents", ownerId, version, list);
}
int TRefCompareFetcher::fetchSessionInstComponents(unsigned folderId, RWTPtrSortedVector<secObjsInfo>& map) {
    return fillOwners("fetchSessionInstComponents", folderId, map, 0, nullptr);
}
// The instance id takes the place of the owner id, both in the logged call and as the key into
// ownerElements.
int TRefCompareFetcher::fetchSessionInstComponents(unsigned instanceId, unsigned ownerVersion,
                                                   RWTPtrSortedVector<secObjElem>& list) {
    return fillOwner("fetchSessionInstComponents", instanceId, ownerVersion, list);
}
int TRefCompareFetcher::fetchNonSessionComponents(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchNonSessionComponents", folderId, list);
}
int TRefCompareFetcher::fetchSchedulers(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchSchedulers", folderId, list);
}
int TRefCompareFetcher::fetchSchedulers(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchSchedulers", folderId, list);
}
// Goes through the sorting branch of fill, whereas the overload below hands the records over in
// script order.
int TRefCompareFetcher::fetchSessionConfigs(unsigned folderId, RWTPtrSortedVector<objectInfo>& list) {
    return fill("fetchSessionConfigs", folderId, list);
}
int TRefCompareFetcher::fetchSessionConfigs(unsigned folderId, RWTPtrOrderedVector<objectInfo>& list) {
    return fill("fetchSessionConfigs", folderId, list);
}
