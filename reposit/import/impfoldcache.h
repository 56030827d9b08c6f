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
    // The destination folder's id.
    unsigned getSubjectId() const override { return m_subjectId; }
    void setSubjectId(unsigned folderId) { m_subjectId = folderId; }
    // The id of the destination object of that name and kind, from the target folder's cache; 0
    // when there is none or no target cache.
    unsigned getObjectIdFromTargetCache(const QvUString& name, unsigned objectType,
                                        const QvUString& dbdName) {
        return m_target != nullptr ? m_target->getObjectId(name, objectType, 0, &dbdName) : 0;
    }
    // The same search for an object of the destination folder; the flag is kept for callers that
    // ask the cache only, which this cache always does through its target.
    unsigned getObjectID(const QvUString& name, unsigned objectType, const QvUString& dbdName,
                         int /*cacheOnly*/) {
        return getObjectIdFromTargetCache(name, objectType, dbdName);
    }
    // The cache manager of the target repository's folder, or null.
    TCacheManager* getTargetCacheMgr() const { return m_target; }
    void setTargetCacheMgr(TCacheManager* target) { m_target = target; }

  private:
    TRepositoryBase* m_repository;  // borrowed
    TCacheManager* m_target;        // borrowed
    unsigned m_subjectId = 0;
};
