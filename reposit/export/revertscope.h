#pragma once
// What the reverts of mappings and mapplets share around the fetch of the stored version.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"

// For the life of a fetch the repository has no cache manager (so the stored version comes back,
// not the changed one in the cache) and the revert's cache knows a mapping is being fetched; both
// are put back on every way out.
class StoredFetchScope {
  public:
    StoredFetchScope(TRepositoryBase* repository, TCacheManager* cache)
        : m_repository(repository), m_cache(cache), m_saved(repository->getCacheManager()) {
        m_repository->setCacheManager(nullptr);
        m_cache->setFetchingMapping(1);
    }
    ~StoredFetchScope() {
        m_cache->setFetchingMapping(0);
        m_repository->setCacheManager(m_saved);
    }
    StoredFetchScope(const StoredFetchScope&) = delete;
    StoredFetchScope& operator=(const StoredFetchScope&) = delete;

  private:
    TRepositoryBase* m_repository;
    TCacheManager* m_cache;
    void* m_saved;
};

// Lists one record for the repository's call and takes it back out, so that the list never frees it.
class OneDependency {
  public:
    explicit OneDependency(TDependency* dependency) { m_list.append(dependency); }
    ~OneDependency() { m_list.clear(); }
    OneDependency(const OneDependency&) = delete;
    OneDependency& operator=(const OneDependency&) = delete;
    RWTPtrOrderedVector<TDependency>& list() { return m_list; }

  private:
    RWTPtrOrderedVector<TDependency> m_list{1};
};

// Builds a revert's dependency graph from the one record of the object being reverted. The graph
// keeps the record when it makes a node for it; record is then released. The repository's answer:
// 0 built, anything else failed.
[[nodiscard]] inline int buildRevertGraph(TRepositoryBase* repository, TDepGraph* graph,
                                          std::unique_ptr<TDependency>& record) {
    TDepConfig config(static_cast<uint32_t>(repository->getRepositoryType()), 0);
    int built = 0;
    {
        OneDependency one(record.get());
        built = repository->buildDependencyGraph(one.list(), &config, graph, nullptr);
    }
    TGraphNode* made = graph->findNode(record.get());
    if (made != nullptr && made->getObject() == record.get()) record.release();
    return built;
}
