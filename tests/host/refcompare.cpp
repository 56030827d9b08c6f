#include "tests/host/refcompare.h"

TRefCompareFetcher::TRefCompareFetcher(TRepositoryBase* repository, std::shared_ptr<RefCompareScript> script)
    : ICompareFetcher(repository), m_script(std::move(script)) {}

TRefCompareFetcher::~TRefCompareFetcher() = default;

int TRefCompareFetcher::answer(const char* operation, unsigned folderId) {
    m_script->calls.push_back(std::string(operation) + " " + std::to_string(folderId));
    auto it = m_script->results.find(operation);
    if (it == m_script->results.end() || it->second == 0) return 0;
    setAppError(m_script->errorNumber, m_script->errorText);
    return it->second;
}

namespace {

void put(RWTPtrOrderedVector<objectInfo>& list, objectInfo* record) {
    list.append(record);
}

void put(RWTPtrSortedVector<objectInfo>& list, objectInfo* record) {
    list.insert(record);
}

}  // namespace

template <class List>
int TRefCompareFetcher::fill(const char* operation, unsigned folderId, List& list) {
    if (const int rc = answer(operation, folderId)) return rc;
    auto it = m_script->records.find({operation, folderId});
    if (it == m_script->records.end()) return 0;
    for (const objectInfo& record : it->second) put(list, new objectInfo(record));
    return 0;
}

int TRefCompareFetcher::fillIds(const char* operation, unsigned folderId,
                                RWTValOrderedVector<unsigned>& ids) {
    if (const int rc = answer(operation, folderId)) return rc;
    auto it = m_script->ids.find({operation, folderId});
    if (it == m_script->ids.end()) return 0;
    for (unsigned id : it->second) ids.append(id);
    return 0;
}

int TRefCompareFetcher::fetchNonReusableWidgetIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableWidgetIds", folderId, ids);
}
int TRefCompareFetcher::fetchNonReusableTaskIds(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableTaskIds", folderId, ids);
}
int TRefCompareFetcher::fetchNonReusableSchedulers(unsigned folderId, RWTValOrderedVector<unsigned>& ids) {
    return fillIds("fetchNonReusableSchedulers", folderId, ids);
}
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

int TRefCompareFetcher::connect() {
    m_script->calls.push_back("connect");
    if (m_script->connectResult != 0) setAppError(m_script->errorNumber, m_script->errorText);
    return m_script->connectResult;
}
