#pragma once
// Holds one object and, on request, the list of repository objects that use it, as the repository
// reports it.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepositObject;
class TDependencyInfo;

class TDependencyMgr {
  public:
    // repository is borrowed and must not be null.
    explicit TDependencyMgr(TRepositoryBase* repository);
    // Owns its list: a copy would free it twice.
    TDependencyMgr(const TDependencyMgr&) = delete;
    TDependencyMgr& operator=(const TDependencyMgr&) = delete;
    virtual ~TDependencyMgr();
    // Refreshes the list; this class has nothing to refresh and answers 0.
    [[nodiscard]] virtual int updateDepList();

    // Each form drops the list held; the first also forgets an object set before.
    void setObject(uint32_t objectId, uint32_t objectType, uint32_t folderId, const QvUString& name,
                   int isShortcut);
    // object is borrowed and must not be null.
    void setObject(TRepositObject* object);

    // Asks the repository for the list of the object set. 1 when it answered one; 0 when no object
    // is set (the repository is not asked) or the repository failed.
    [[nodiscard]] int createDepList();
    // 1 when there is no list or it is empty.
    int noDependencies() const;

    // Kept by the manager; null until createDepList succeeds.
    TDependencyInfo* getInfo() const { return m_info; }
    uint32_t getObjectType() const { return m_objectType; }
    const QvUString& getObjectName() const { return m_objectName; }
    int isShortcut() const { return m_isShortcut; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getFolderId() const { return m_folderId; }
    TRepositObject* getObject() const { return m_object; }

  private:
    void dropList();

    TRepositoryBase* m_repository;  // borrowed
    uint32_t m_objectType = 0;
    QvUString m_objectName;
    uint32_t m_objectId = 0;  // 0: no object set
    uint32_t m_folderId = 0;
    int m_isShortcut = 0;
    TRepositObject* m_object = nullptr;  // borrowed
    TDependencyInfo* m_info = nullptr;   // owned
};
