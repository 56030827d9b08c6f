#pragma once
// The cache manager an import reads and creates its objects through: the objects of the import
// folder, in front of the cache manager of the target repository's folder, which the checks
// after creation read.

#include "reposit/cache/cachemgr.h"

class TImportFolderCache : public TCacheManager {
  public:
    // Both are borrowed; target may be null until the import knows its target folder.
    TImportFolderCache(TRepositoryBase* repository, TCacheManager* target)
        : m_repository(repository), m_target(target) {}
    ~TImportFolderCache() override = default;

    TRepositoryBase* getRepository() const override { return m_repository; }
    // The cache manager of the target repository's folder, or null.
    TCacheManager* getTargetCacheMgr() const { return m_target; }
    void setTargetCacheMgr(TCacheManager* target) { m_target = target; }

  private:
    TRepositoryBase* m_repository;  // borrowed
    TCacheManager* m_target;        // borrowed
};
