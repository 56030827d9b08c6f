// Revert of a transformation: its unsaved changes are dropped and it takes over the contents
// last saved in the repository, keeping its own identity.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"

namespace {

// The revert manager's result codes a transformation reports.
enum : unsigned {
    kTwrevertRevertReplaceFailed = 103,
    kTwrevertRevertGone = 107,  // also: the saved version's name is taken in the folder
    kTwrevertRevertFetchFailed = 108,
    kRevertNoLongerReusable = 110,
    kTwrevertRevertNowNew = 131,
    kRevertSourceMissing = 140,
    // Reported when the saved version names an associated source that the cache cannot deliver;
    // revert then also marks the transformation as deleted.
    kTwrevertRevertNowNewTemporary = 141,
};

// With this bit revert reads the last saved time from the manager's dependency graph and skips the
// existence query; without it that time stays 0.
constexpr uint32_t kTwrevertFollowGraph = 0x2;
// Looked at only where widgetExists returns 0: both messages are dropped, but the object still
// becomes a new one and revert still returns -1.
constexpr uint32_t kTwrevertSilentWhenGone = 0x8;
// Ports and evaluation objects matched by id, a shortcut's target replaced too.
constexpr uint32_t kRevertCopyFlags = TRepTable::REPLACE_BY_ID | TRepTable::REPLACE_SHORTCUT_OBJECT;
constexpr int kTwrevertFetchAsShortcut = 1;

// Detaches the repository's cache manager for the life of the scope, so that a fetch does not
// come back with the cached (changed) object; it is attached again on every way out.
class CacheDetached {
  public:
    explicit CacheDetached(TRepositoryBase* repository)
        : m_repository(repository), m_cache(repository->getCacheManager()) {
        // The initialiser list has already stored the manager in m_cache, so nothing is lost by
        // clearing it here.
        m_repository->setCacheManager(nullptr);
    }
    ~CacheDetached() { m_repository->setCacheManager(m_cache); }
    CacheDetached(const CacheDetached&) = delete;
    CacheDetached& operator=(const CacheDetached&) = delete;

  private:
    TRepositoryBase* m_repository;
    void* m_cache;
};

}  // namespace

// Answers whether there is anything to revert: 1 if so, 0 for a new or unchanged object. The
// manager is needed for the warnings only when report is set.
int TRepWidget::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    if (isNew()) {
        if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return 0;
    }
    // Asked with report 0 because a shortcut may still hold changes; the warning waits until both
    // checks have found none.
    if (TRepositObject::doRevert(manager, 0, utcLastSaved)) return 1;
    if (m_shortcut != nullptr && hasChanged(1, 0)) return 1;
    if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_UNCHANGED_OBJECT, m_name);
    return 0;
}

// Returns 0 when the saved contents were taken over or the object was already reverted in this
// run, and -1 otherwise. The contents are replaced only after every check on the fetched copy has
// passed.
int TRepWidget::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    if (!QVASSERT(repository != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) return -1;

    uint32_t utcLastSaved = 0;
    if ((flags & kTwrevertFollowGraph) == 0) {
        if (repository->widgetExists(getObjectId(), 0, 0) == 0) {
            // Someone else deleted it: it stays, as a transformation never saved.
            const bool silent = (flags & kTwrevertSilentWhenGone) != 0;
            if (!silent) manager->reportError(kTwrevertRevertGone, m_name);
            // Both flags and the emptied time make the object look never saved, so a later
            // doRevert stops at its isNew test.
            setNew(1);
            setModified(1);
            setLastSaved(QvUString());
            if (!silent)
                manager->reportError(isTemporary() ? kTwrevertRevertNowNewTemporary : kTwrevertRevertNowNew,
                                     m_name);
            return -1;
        }
    } else {
        TDepGraph* graph = manager->getDepGraph();
        if (!QVASSERT(graph != nullptr)) return -1;
        // The probe serves only as a search key; the time is read from the object recorded in the
        // graph's own node.
        std::unique_ptr<TDependency> probe(TDependency::createDependencyFromObject(
            this, QV_RUNTIME_CLASS(TRevertDep), m_shortcut != nullptr ? 1 : 0, 1));
        TGraphNode* node = probe != nullptr ? graph->findNode(probe.get()) : nullptr;
        if (!QVASSERT(node != nullptr)) return -1;
        probe.reset();
        auto* recorded = dynamic_cast<TDepObject*>(node->getObject());
        if (!QVASSERT(recorded != nullptr)) return -1;
        utcLastSaved = recorded->getUTCLastSaved();
    }
    // Report is 0, so an unchanged transformation ends here with -1 and no message from doRevert's
    // own warnings.
    if (doRevert(manager, 0, utcLastSaved) == 0) return -1;
    if (!QVASSERT(getObjectId() != 0)) return -1;

    TRepTable* fetched = nullptr;
    int result = 0;
    {
        CacheDetached detached(repository);
        result = repository->fetchWidget(getObjectId(), 0, 0, fetched, kTwrevertFetchAsShortcut, 0, 0);
    }
    // Taking ownership before the checks frees the fetched object on every return, even when it
    // turns out not to be a TRepWidget; saved is only a view of it.
    std::unique_ptr<TRepTable> owned(fetched);
    auto* saved = dynamic_cast<TRepWidget*>(fetched);
    if (result != 0 || saved == nullptr) {
        manager->reportError(kTwrevertRevertFetchFailed, m_name);
        return -1;
    }
    if (saved->isGeneratedDSQ() && saved->m_assocSourceId != 0) {
        TRepSource* sourceDef = cache->getSource(saved->m_assocSourceId, 0, 0, 0, 1, 1);
        if (sourceDef == nullptr) {
            manager->reportError(kRevertSourceMissing, m_name);
            setDeleted(1);
            return -1;
        }
        QVASSERT(!sourceDef->isModified());
        saved->setAssociatedSource(sourceDef);
    }
    // The name tested is the saved one, which can differ from m_name after a rename.
    if (saved->isReusable() && cache->isNameUsed(saved)) {
        manager->reportError(kTwrevertRevertGone, m_name);
        return -1;
    }
    // Refused in one direction only: a transformation that is reusable now cannot become
    // non-reusable, while the opposite change passes.
    if (isReusable() && !saved->isReusable()) {
        manager->reportError(kRevertNoLongerReusable, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(saved, this, kRevertCopyFlags, nullptr, 0) == 0) {
        manager->reportError(kTwrevertRevertReplaceFailed, m_name);
        return -1;
    }
    // Must come before owned.reset(), which destroys the object saved points to.
    setLastSaved(saved->getLastSaved());
    owned.reset();
    // Recorded only after success, so that a second call in the same run returns 0 at the
    // isRevertedObject test.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    return 0;
}
