/*
 * Keeps the identity of one chosen object and fetches, on request, the list of objects that use
 * it. Choosing an object throws away the list of the previous one, createDepList asks the
 * repository for a new one, and noDependencies and getInfo then read it.
 */
#include "reposit/export/dpndmgr.h"

#include "reposit/export/depndcy.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

TDependencyMgr::TDependencyMgr(TRepositoryBase* repository) : m_repository(repository) {
    QVASSERT(repository != nullptr);
}

TDependencyMgr::~TDependencyMgr() {
    dropList();
}

int TDependencyMgr::updateDepList() {
    return 0;
}

void TDependencyMgr::dropList() {
    delete m_info;
    m_info = nullptr;
}

void TDependencyMgr::setObject(uint32_t objectId, uint32_t objectType, uint32_t folderId,
                               const QvUString& name, int isShortcut) {
    m_objectId = objectId;
    m_objectType = objectType;
    m_folderId = folderId;
    m_objectName = name;
    m_isShortcut = isShortcut;
    dropList();
    m_object = nullptr;
}

void TDependencyMgr::setObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    setObject(object->getObjectId(), object->getObjectType(), object->getSubjectId(0), object->getDispName(),
              object->getShortcutObject() != nullptr ? 1 : 0);
    // Set after the call above, which clears the borrowed pointer together with the list.
    m_object = object;
}

int TDependencyMgr::createDepList() {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    // The old list goes first, so that a missing id does not leave the previous answer in place.
    dropList();
    if (m_objectId == 0) return 0;
    TDependencyInfo* answered = nullptr;
    const int result =
        m_repository->fetchDependencyInfo(m_objectId, m_objectType, m_folderId, m_isShortcut, answered);
    // Whatever the repository handed over is the manager's, also after a failure.
    m_info = answered;
    // The repository reports success as 0, while callers of this method get 1 for it.
    return result == 0 ? 1 : 0;
}

int TDependencyMgr::noDependencies() const {
    return m_info == nullptr || m_info->getDependencyList().isEmpty() ? 1 : 0;
}
