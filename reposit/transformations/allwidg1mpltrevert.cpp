// Revert of a mapplet transformation: it and its mapping take back what the repository holds,
// keeping their identity; what the stored copy brought along moves into the own mapping.

#include <memory>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/revertscope.h"
#include "reposit/export/trevmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/transformations/allwidg1.h"

namespace {

// Reverting runs in two stages that share the manager's cache, its dependency graph and its record
// of what is already reverted. revert() decides whether there is something to take back, lets the
// graph and the user object, and reverts the children of a mapplet that is not a shortcut.
// revertFromStored() then fetches a temporary copy and replaces this object's content from it, so
// pointers to this object stay valid. Used objects end up either in the own mapping or with the
// temporary copy, and that split must be settled before the copy is freed. Both methods return 0
// on success and -1 otherwise.
enum : unsigned {
    kAllwidg1mpltrevertRevertReplaceFailed = 103,
    kAllwidg1mpltrevertRevertGone = 111,
    kAllwidg1mpltrevertRevertFetchFailed = 112,
    kAllwidg1mpltrevertRevertDependencyFailed = 124,
    kAllwidg1mpltrevertRevertNowNew = 131,
    kAllwidg1mpltrevertRevertNowNewTemporary = 141,
};

constexpr uint32_t kAllwidg1mpltrevertNoConfirm = 0x1;
constexpr uint32_t kAllwidg1mpltrevertFollowGraph = 0x2;
constexpr uint32_t kAllwidg1mpltrevertSilentWhenGone = 0x8;
constexpr uint32_t kAllwidg1mpltrevertMappletType = 44;
constexpr uint32_t kSourceType = 1;
constexpr uint32_t kAllwidg1mpltrevertCopyMappletMapping = 0x20000;
constexpr uint32_t kReplaceFlags = TRepTable::REPLACE_BY_ID | TRepTable::REPLACE_SHORTCUT_OBJECT;
constexpr int kAllwidg1mpltrevertFetchAsShortcut = 1;

}  // namespace

// The flags change how much is checked: 0x1 drops the question to the user, 0x2 uses the graph as
// it stands and drops both the stored check and the question, and 0x8 silences the messages for a
// deleted mapplet.
int TMappletWidget::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr)) return -1;
    // A shortcut is looked up in the repository its shortcut object names, which need not be the
    // widget's own m_repository.
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    if (!QVASSERT(repository != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    // A mapplet reached a second time through the same manager counts as done, so shared objects
    // are not fetched and replaced twice.
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return -1;
    }
    if (!QVASSERT(m_mapping != nullptr)) return -1;

    if ((flags & kAllwidg1mpltrevertFollowGraph) == 0 &&
        repository->isMappletStored(getObjectId(), 0, 0) == 0) {
        // Someone else deleted it: it stays, as a mapplet never saved.
        const bool silent = (flags & kAllwidg1mpltrevertSilentWhenGone) != 0;
        if (!silent) manager->reportError(kAllwidg1mpltrevertRevertGone, m_name);
        // Reverting does not depend on the host giving the locks back.
        (void)cache->writeUnlock(this);
        (void)cache->readUnlock(this);
        // These marks make the next save treat the mapplet as new: no last-saved text, modified
        // set, and the non-reusable widgets of its mapping new as well. They are set in silent
        // mode too; flag 0x8 holds back messages and nothing else.
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        m_mapping->markNonReusableWidgetsNew();
        if (!silent)
            manager->reportError(
                isTemporary() ? kAllwidg1mpltrevertRevertNowNewTemporary : kAllwidg1mpltrevertRevertNowNew,
                m_name);
        // The result is -1 although the object has changed state, so a caller cannot read -1 as
        // "left as it was".
        return -1;
    }

    const int isShortcut = m_shortcut != nullptr ? 1 : 0;
    std::unique_ptr<TDependency> dependency(
        TDependency::createDependencyFromObject(this, QV_RUNTIME_CLASS(TRevertDep), isShortcut, 0));
    if (!QVASSERT(dependency != nullptr)) return -1;
    TDepGraph* graph = manager->getDepGraph();
    if (!QVASSERT(graph != nullptr)) return -1;
    // With flag 0x2 the graph is used as the manager holds it; building it here would repeat the
    // walk for each object on the way.
    if ((flags & kAllwidg1mpltrevertFollowGraph) == 0) {
        TDepConfig config(static_cast<uint32_t>(repository->getRepositoryType()), 0);
        OneDependency one(dependency.get());
        if (repository->buildDownwardDependency(one.list(), &config, graph, 0) != 0) {
            manager->reportError(kAllwidg1mpltrevertRevertDependencyFailed, m_name);
            return -1;
        }
    }
    TGraphNode* node = graph->findNode(dependency.get());
    auto* recorded = node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
    // A node that is missing, or that does not hold a TDepObject, gives time 0; the check below
    // then runs without a recorded save time.
    const uint32_t utcLastSaved = recorded != nullptr ? recorded->getUTCLastSaved() : 0;
    // Both answers must be 0 to stop here. doRevertChildren() is not asked once doRevert() returns
    // non-zero, and a stop gives no message from this method.
    if (doRevert(manager, 0, utcLastSaved) == 0 && m_mapping->doRevertChildren(manager, graph, 0) == 0)
        return -1;
    // The mask is 0x3, so flags 0x8 still asks, while 0x1, 0x2 or 0xA skip the question. The
    // question comes before the first step that changes the children.
    if ((flags & (kAllwidg1mpltrevertNoConfirm | kAllwidg1mpltrevertFollowGraph)) == 0 &&
        manager->confirmRevert(kAllwidg1mpltrevertMappletType, m_name) == 0)
        return -1;
    // A shortcut leaves its children alone here, because revertFromStored() clears its mapping and
    // copies the stored widgets into it instead.
    if (!isShortcut && m_mapping->revertChildren(manager, graph, dependency.get(), flags) != 0) {
        manager->reportError(kAllwidg1mpltrevertRevertFetchFailed, m_name);
        return -1;
    }
    return revertFromStored(manager, flags, repository);
}

// Works on an object that revert() has already cleared for reverting; the flags are accepted but
// not read. A failure before the replacement ends with a message, and the reverted mark is not
// set.
int TMappletWidget::revertFromStored(TRevertManager* manager, uint32_t, TRepositoryBase* repository) {
    TMappletWidget* fetched = nullptr;
    int result = 0;
    {
        StoredFetchScope scope(repository, manager->getCacheManager());
        result = repository->fetchMappletFromWidgetId(getObjectId(), 0, 0, fetched,
                                                      kAllwidg1mpltrevertFetchAsShortcut, nullptr, 0);
    }
    // The stored copy is freed once, with the mapping it holds, on every way out.
    std::unique_ptr<TMappletWidget> stored(fetched);
    // This pointer is borrowed from the stored copy and must not be used after stored.reset().
    TLoaderMapping* storedMapping = stored != nullptr ? stored->m_mapping : nullptr;
    if (result != 0 || stored == nullptr || !QVASSERT(storedMapping != nullptr)) {
        manager->reportError(kAllwidg1mpltrevertRevertFetchFailed, m_name);
        return -1;
    }
    manager->fixUIAfterRevert(this, stored.get());

    const int isShortcut = m_shortcut != nullptr ? 1 : 0;
    // Source and target are the same repository, since the content moves between two in-memory
    // forms of one stored object. The graph is declared before the engine whose state manager gets
    // its address, so it is destroyed after the engine.
    TCopyGraph copyGraph(repository, repository, nullptr);
    if (copyGraph.addObject(stored.get(), 0) == 0) {
        manager->reportError(kAllwidg1mpltrevertRevertReplaceFailed, m_name);
        return -1;
    }
    TDeepCopy engine;
    engine.setCopyStateManager(new TRevertStateManager(&copyGraph, isShortcut));
    engine.setSourceRepository(repository);
    engine.setTargetRepository(repository);
    engine.initCopy();
    // The mapping must list its own mapplet, and the test keeps a repeated revert from listing it
    // twice.
    if (!m_mapping->m_usedObjects.contains(this)) m_mapping->m_usedObjects.append(this);
    // An id of 0 means the mapping has none yet and takes the stored one; an id already set is
    // kept.
    if (m_mapping->getMappingId() == 0) m_mapping->setMappingId(storedMapping->getMappingId(), 1);

    if (isShortcut) {
        // The clearing has to come first, otherwise the copied widgets would join the old ones
        // instead of taking their place.
        m_mapping->clearMappingShortcutForRevert();
        if (m_mapping->copyMappingWidgets(storedMapping, kAllwidg1mpltrevertCopyMappletMapping, &engine) ==
            0) {
            manager->reportError(kAllwidg1mpltrevertRevertFetchFailed, m_name);
            return -1;
        }
    }
    for (TRepTable* definition : storedMapping->m_usedObjects) {
        // Definitions are counted before replaceObject() runs with the same engine. Null entries
        // are passed over, and a return of 0 is the failure value.
        if (definition != nullptr && engine.countIds(definition, definition, 1, 0, 0, 0) == 0) {
            manager->reportError(kAllwidg1mpltrevertRevertReplaceFailed, m_name);
            return -1;
        }
    }

    if (TDeepCopy::replaceObject(stored.get(), this, kReplaceFlags, &engine, 0) == 0) {
        manager->reportError(kAllwidg1mpltrevertRevertReplaceFailed, m_name);
        return -1;
    }

    // Read while the stored copy still exists; it is freed a few lines below.
    setLastSaved(stored->getLastSaved());
    m_mapping->setMappletWidget(this);
    // What the stored mapping listed and the own mapping took now lives there: it leaves the
    // stored list. What the own mapping did not take (it kept its own transformations, matched by
    // id) stays listed and goes with the stored copy.
    const std::unordered_set<const TRepTable*> taken(m_mapping->m_usedObjects.begin(),
                                                     m_mapping->m_usedObjects.end());
    // Walking from the end keeps the indexes still to visit valid after removeAt(). With the list
    // [stored, A, B, S], where A was taken and S is of type 1, S, A and the copy itself leave the
    // list. B remains and goes with the stored copy. Entries of type 1 leave it whether they were
    // taken or not.
    RWTValOrderedVector<TRepTable*>& storedList = storedMapping->m_usedObjects;
    for (size_t i = storedList.entries(); i-- > 0;)
        if (storedList[i] == stored.get() || taken.count(storedList[i]) != 0 ||
            (storedList[i] != nullptr && storedList[i]->getObjectType() == kSourceType))
            storedList.removeAt(i);
    // The back link and the list are cut while the stored copy is still alive, so its mapping no
    // longer refers to them when it is freed.
    storedMapping->setMappletWidget(nullptr);
    storedMapping->m_dbdList.clear();
    stored.reset();
    // The mark comes after the last step that can fail, so a revert that failed earlier can be
    // tried again with the same manager.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    return 0;
}
