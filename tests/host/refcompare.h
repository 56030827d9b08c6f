#pragma once
// The reference host's side of a folder comparison: a fetcher that answers from a script the test
// (or benchmark) fills, and logs what it was asked.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/compare/cmpbase.h"

// What the fetchers of one repository answer. Lists are keyed by operation ("fetchSources") and
// folder id; a scripted result other than 0 makes that operation fail with the scripted error.
struct RefCompareScript {
    std::map<std::pair<std::string, unsigned>, std::vector<objectInfo>> records;
    std::map<std::pair<std::string, unsigned>, std::vector<unsigned>> ids;
    std::map<std::string, int> results;
    unsigned errorNumber = 0;
    QvUString errorText;
    // "operation folder" per fetch, in call order; "connect" per connect.
    std::vector<std::string> calls;
    int connectResult = 0;

    std::vector<objectInfo>& list(const std::string& operation, unsigned folderId) {
        return records[{operation, folderId}];
    }
};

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
    // Opens nothing of its own, so its destruction closes nothing.
    int connect() override;

  private:
    int answer(const char* operation, unsigned folderId);
    template <class List>
    int fill(const char* operation, unsigned folderId, List& list);
    int fillIds(const char* operation, unsigned folderId, RWTValOrderedVector<unsigned>& ids);

    std::shared_ptr<RefCompareScript> m_script;
};
