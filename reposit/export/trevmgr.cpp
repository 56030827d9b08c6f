/*
 * Carries the state of one revert behind virtual hooks that do nothing or agree unless a subclass
 * overrides them. The working step is propagateMappingChangeToSessions, which asks the cache for
 * the sessions of a mapping and rebuilds them against it one after another.
 */
#include "reposit/export/trevmgr.h"

#include "reposit/cache/cachemgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/session_instances/tsession.h"

TRevertManager::TRevertManager(TCacheManager* cache)
    : m_cache(cache), m_graph(std::make_unique<TDepGraph>(0)) {}

TRevertManager::~TRevertManager() = default;

void TRevertManager::reportError(unsigned, const QvUString&) {}

void TRevertManager::reportWarning(unsigned, const QvUString&) {}

void TRevertManager::setRevertedObject(TRepositObject*) {}

int TRevertManager::isRevertedObject(TRepositObject*) {
    return 0;
}

int TRevertManager::confirmRevert(uint32_t, const QvUString&) {
    return 1;
}

int TRevertManager::isFatalError() {
    return 0;
}

TCacheManager* TRevertManager::getCacheManager() {
    return m_cache;
}

TDepGraph* TRevertManager::getDepGraph() {
    return m_graph.get();
}

void TRevertManager::resetDepGraph() {
    QVASSERT(m_graph != nullptr);
    // The old graph is freed here, so a pointer got earlier from getDepGraph must not be used
    // afterwards.
    m_graph = std::make_unique<TDepGraph>(0);
}

void TRevertManager::fixUIAfterRevert(TRepositObject* oldObject, TRepositObject* revertedObject) {
    QVASSERT(oldObject != nullptr && revertedObject != nullptr);
}

void TRevertManager::fixUIBeforeRevert(TRepositObject* object) {
    QVASSERT(object != nullptr);
}

int TRevertManager::propagateMappingChangeToSessions(TSessionTask* except, TLoaderMapping* mapping,
                                                     int invalidate) {
    if (mapping == nullptr) return 0;
    // Goes through the virtual getter, so a cache supplied by a subclass is used as well.
    TCacheManager* cache = getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    // The cache keeps the sessions; the list only borrows them.
    RWTPtrOrderedVector<TSessionTask> sessions(16);
    if (cache->getSessionsForMapping(sessions, mapping->getObjectId()) == 0) return 0;
    int result = 0;
    for (TSessionTask* session : sessions) {
        if (session == except) continue;
        if (!QVASSERT(session != nullptr)) continue;
        // Read before setMapping and the rebuild, so the session's original flag can be put back
        // whatever they do to it.
        const int wasValid = session->isValid();
        session->setMapping(mapping);
        // A failure is remembered but does not stop the loop, so the remaining sessions still get
        // the mapping.
        if (!session->revertSessionMapping(session, mapping, 0)) result = -1;
        // Written directly: pointing a session at the reverted mapping is not a change of its own.
        session->setValid(invalidate != 0 ? 0 : wasValid);
    }
    return result;
}
