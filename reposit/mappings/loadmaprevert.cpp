// Reverting a mapping to what the repository last saved, the version properties a mapping
// answers through its shortcut, and the links between MQ source qualifiers and their partners.

#include <memory>
#include <set>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/revertscope.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

namespace {

// Collector options a mapping answers, and the child kinds it records.
constexpr uint32_t kCollectInstances = 1;
constexpr uint32_t kCollectDefinitions = 2;
// Widens kCollectDefinitions rather than replacing it: getDependents records nothing for 4 alone,
// reusable definitions for 2, and definitions of either kind for 6.
constexpr uint32_t kCollectAllDefinitions = 4;
constexpr uint32_t kDefinitionChild = 1;
constexpr uint32_t kInstanceChild = 2;

// Codes the revert manager turns into texts.
enum : unsigned {
    kRevertNewObject = 137,
    kRevertUnchanged = 138,
    kRevertNoChildChanged = 139,
    kLoadmaprevertRevertGone = 113,
    kLoadmaprevertRevertNowNew = 131,
    kRevertNowNewSaved = 141,
    kLoadmaprevertRevertDependencyFailed = 124,
    kLoadmaprevertRevertFetchFailed = 114,
    kLoadmaprevertRevertReplaceFailed = 103,
};

// The first two flags both suppress the confirmation prompt in revert(). The third keeps revert()
// from reporting when the mapping is gone, without changing what happens to it.
constexpr uint32_t kLoadmaprevertNoConfirm = 0x1;
// Means the manager's graph already holds the nodes. revert() then skips the existence check and
// the graph build as well as the prompt. It sets this bit itself when it passes its flags on to
// revertChildren().
constexpr uint32_t kLoadmaprevertFollowGraph = 0x2;
constexpr uint32_t kLoadmaprevertSilentWhenGone = 0x8;
constexpr uint32_t kMappingObjectType = 21;
constexpr uint32_t kSourceType = 1;
constexpr uint32_t kTargetType = 2;
constexpr uint32_t kLoadmaprevertMappletType = 44;
constexpr uint32_t kLoadmaprevertSourceShortcutType = 25;
constexpr uint32_t kLoadmaprevertTargetShortcutType = 24;
constexpr uint32_t kLoadmaprevertMQQualifierType = 56;
constexpr eQVShortCutMode kLoadmaprevertFetchAsShortcut = 1;
// Replace by id, the shortcut's target too.
constexpr uint32_t kRevertReplaceFlags = 6;

// A record of the global repository seen from a local one carries the id shifted up.
uint32_t localId(uint32_t id) {
    // An id of the offset plus 7 becomes 7, while 7 stays 7. An id equal to the offset is left
    // alone, so the result is 0 only for an id that was already 0.
    return id > TDeepCopy::kGlobalIdOffset ? id - TDeepCopy::kGlobalIdOffset : id;
}

// The revert record of object (of any version with anyVersion); its id brought back into the
// repository's range when asked.
std::unique_ptr<TDependency> revertRecordOf(TRepositObject* object, int asShortcut, int anyVersion,
                                            int reduceId) {
    // The caller owns the record. It can come back null, and the callers test for that before they
    // look it up in the graph.
    std::unique_ptr<TDependency> record(TDependency::createDependencyFromObject(
        object, QV_RUNTIME_CLASS(TRevertDep), asShortcut, anyVersion));
    if (record != nullptr && reduceId) record->setObjectId(localId(record->getObjectId()));
    return record;
}

// The node must not be null. A node whose object is not a TDepObject gives 0 instead of failing,
// and that 0 goes on to doRevert() as the saved time.
uint32_t lastSavedOf(const TGraphNode* node) {
    auto* recorded = dynamic_cast<TDepObject*>(node->getObject());
    return recorded != nullptr ? recorded->getUTCLastSaved() : 0;
}

bool isSourceType(uint32_t type) {
    return type == kSourceType || type == kLoadmaprevertSourceShortcutType;
}

}  // namespace

// ---- version properties: a mapping reached through a shortcut answers the shortcut's ----

uint32_t TLoaderMapping::getVersionNumber(int flag) const {
    // A nonzero flag asks for the mapping's own value even when there is a shortcut. The other
    // getters and setters in this group read flag the same way.
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getVersionNumber(0) : m_versionNumber;
}

void TLoaderMapping::setVersionNumber(uint32_t version, int flag) {
    // The shortcut keeps the number in two places, itself and its version properties, so both are
    // written. The early return leaves the mapping's own number, properties and program records
    // untouched.
    if (m_shortcut != nullptr && flag == 0) {
        m_shortcut->setVersionNumber(version, 0);
        if (TRepVersionProps* props = m_shortcut->getVersionProps(1)) props->setVersionNumber(version);
        return;
    }
    // The own number is copied into the properties and into each program record, so it must be
    // changed through this setter or the copies drift apart.
    m_versionNumber = version;
    if (m_versionProps) m_versionProps->setVersionNumber(version);
    for (TRepositObject* record : m_erpPrograms)
        if (auto* program = dynamic_cast<TERPProgramInfo*>(record)) program->m_versionNumber = version;
}

uint32_t TLoaderMapping::getIsVisible(int flag) const {
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getIsVisible(0) : m_visibility;
}

void TLoaderMapping::setIsVisible(uint32_t visibility, int flag) {
    if (m_shortcut != nullptr && flag == 0)
        m_shortcut->setIsVisible(visibility, 0);
    else
        m_visibility = visibility;
}

uint32_t TLoaderMapping::getVersionStatus(int flag) const {
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getVersionStatus(0) : m_versionStatus;
}

void TLoaderMapping::setVersionStatus(uint32_t status, int flag) {
    if (m_shortcut != nullptr && flag == 0)
        m_shortcut->setVersionStatus(status, 0);
    else
        m_versionStatus = status;
}

uint32_t TLoaderMapping::getUTCLastSavedTime(int flag) const {
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getUTCLastSavedTime(0) : m_lastSavedTime;
}

void TLoaderMapping::setUTCLastSavedTime(uint32_t time, int flag) {
    if (m_shortcut != nullptr && flag == 0)
        m_shortcut->setUTCLastSavedTime(time, 0);
    else
        m_lastSavedTime = time;
}

uint32_t TLoaderMapping::getUTCRefTime(int flag) const {
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getUTCRefTime(0) : m_refTime;
}

void TLoaderMapping::setUTCRefTime(uint32_t time, int flag) {
    if (m_shortcut != nullptr && flag == 0)
        m_shortcut->setUTCRefTime(time, 0);
    else
        m_refTime = time;
}

TRepVersionProps* TLoaderMapping::getVersionProps(int flag) const {
    // Zero sends the question to the shortcut, which is then asked with 1 for the properties it
    // holds itself. The pointer is borrowed, and on the mapping's side it is null when no
    // properties were set.
    return m_shortcut != nullptr && flag == 0 ? m_shortcut->getVersionProps(1) : m_versionProps.get();
}

void TLoaderMapping::setLastSaved(const QvUString& text) {
    // There is no flag and no detour through the shortcut here: the text goes to the mapping and
    // to its own properties, which have to agree.
    TExtensibleObject::setLastSaved(text);
    if (m_versionProps) m_versionProps->setLastSaved(text);
}

// ---- revert ----

int TLoaderMapping::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    // A mapping that was never saved has no stored state to go back to. The answer is 0, like that
    // for an unchanged one, and the warning tells the two apart.
    if (isNew()) {
        if (report && QVASSERT(manager != nullptr)) manager->reportWarning(kRevertNewObject, m_name);
        return 0;
    }
    // Answers 1 when there is something to revert. The base class is asked with report 0, so that
    // the warning for an unchanged mapping is given once, below, after the shortcut has had its
    // say.
    if (TRepositObject::doRevert(manager, 0, utcLastSaved)) return 1;
    if (m_shortcut != nullptr && hasChanged(1, 0)) return 1;
    if (report && QVASSERT(manager != nullptr)) manager->reportWarning(kRevertUnchanged, m_name);
    return 0;
}

int TLoaderMapping::doRevertChildren(TRevertManager* manager, TDepGraph* graph, int /*unused*/) {
    if (graph == nullptr) return 0;
    // For a mapplet the graph node is looked up through the transformation that holds the mapping,
    // so the record has to be made from that object and not from this one.
    TRepositObject* self = isMapplet() ? static_cast<TRepositObject*>(m_mappletWidget) : this;
    std::unique_ptr<TDependency> record = revertRecordOf(self, 0, 1, 1);
    if (!QVASSERT(record != nullptr)) return 0;
    TGraphNode* node = graph->findNode(record.get());
    if (!QVASSERT(node != nullptr)) return 0;
    // A differing count already proves a change, so 1 is returned without comparing children. A
    // mapplet with 4 nodes below it and 5 listed objects matches, since 4 + 1 is 5. A plain
    // mapping needs equal counts.
    RWTValOrderedVector<TGraphNode*> children;
    node->getChildren(children);
    // A mapplet's own transformation is in its list but not below its node.
    if (children.entries() + (isMapplet() ? 1 : 0) != m_usedObjects.entries()) return 1;

    for (TRepTable* definition : m_usedObjects) {
        if (definition == nullptr || definition == m_mappletWidget) continue;
        // The record must be made the way the graph's node was: as a shortcut when the definition
        // has one, and with the id brought back into range when it is part of a shortcut.
        // Otherwise findNode() misses it and the definition counts as changed.
        std::unique_ptr<TDependency> childRecord =
            revertRecordOf(definition, definition->getShortcutObject() != nullptr ? 1 : 0, 1,
                           definition->isPartOfShortCut());
        TGraphNode* childNode = childRecord != nullptr ? graph->findNode(childRecord.get()) : nullptr;
        // A listed definition without a node counts as a change. This is tested before
        // non-reusable transformations are skipped, so a missing one of those is noticed too.
        if (childNode == nullptr) return 1;
        const uint32_t lastSaved = lastSavedOf(childNode);
        // A non-reusable transformation is the mapping's own: the mapping's revert covers it.
        if (dynamic_cast<TRepWidget*>(definition) != nullptr && !definition->isReusable()) continue;
        if (definition->doRevert(manager, 0, lastSaved) == 1) return 1;
        // A mapplet can be unchanged itself while something inside it changed, so its mapping is
        // searched with the same graph. Each level that finds nothing reports its own name.
        if (definition->getObjectType() == kLoadmaprevertMappletType) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
            if (mapplet != nullptr && mapplet->getMapping() != nullptr &&
                mapplet->getMapping()->doRevertChildren(manager, graph, 0) == 1)
                return 1;
        }
    }
    if (QVASSERT(manager != nullptr)) manager->reportWarning(kRevertNoChildChanged, m_name);
    return 0;
}

int TLoaderMapping::revertChildren(TRevertManager* manager, TDepGraph* graph, TDependency* dependency,
                                   uint32_t flags) {
    if (!QVASSERT(manager != nullptr && graph != nullptr)) return 0;
    // A mapping reached through a shortcut is stored in the shortcut's repository, which need not
    // be the one in m_repository.
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(repository != nullptr && cache != nullptr)) return 0;

    // Callers may pass their own record or null. One made here lives only for the lookup: after
    // the reset below, dependency may no longer be used, but the node belongs to the graph and
    // stays usable.
    std::unique_ptr<TDependency> own;
    if (dependency == nullptr) {
        own = revertRecordOf(this, m_shortcut != nullptr ? 1 : 0, 1, 0);
        dependency = own.get();
    }
    TGraphNode* node = dependency != nullptr ? graph->findNode(dependency) : nullptr;
    own.reset();
    if (!QVASSERT(node != nullptr)) return 0;

    // What the lists held before: what comes back is listed again, the rest is let go below.
    RWTValOrderedVector<TRepTable*> before = m_usedObjects;
    // Both lists are copied before they are cleared, because these copies are then the only way to
    // reach the objects that do not come back.
    RWTValOrderedVector<TRepDBD*> dbdsBefore = m_dbdList;
    m_usedObjects.clear();
    m_dbdList.clear();

    // The sets mirror the two lists. They keep an object named by several nodes from being listed
    // twice, and later tell which of the former entries came back.
    std::set<const TRepTable*> listed;
    std::set<const TRepDBD*> listedDBDs;
    RWTValOrderedVector<TGraphNode*> children;
    node->getChildren(children);
    // Sources are handled in the first pass and everything else in the second, whatever the order
    // of the nodes. Type 1 is taken in pass 0 and skipped in pass 1; type 2 is the other way
    // round.
    for (int pass = 0; pass < 2; ++pass) {
        for (TGraphNode* child : children) {
            auto* record = dynamic_cast<TRevertDep*>(child->getObject());
            // Nodes that carry no revert record are passed over, and so are objects whose top
            // object is deleted: these are not fetched and do not return to the list.
            if (record == nullptr || record->isTopObjectDeleted()) continue;
            const uint32_t type = record->getObjectType();
            if (isSourceType(type) != (pass == 0)) continue;
            const uint32_t id = record->getObjectId();
            TRepTable* object = nullptr;
            if (isSourceType(type))
                object = cache->getSource(id, 0, 0, 0, 1, 0);
            else if (type == kTargetType || type == kLoadmaprevertTargetShortcutType)
                object = cache->getTarget(id, 0, 0, 0, 1, 0);
            else if (type == kLoadmaprevertMappletType)
                object = cache->getMapplet(id, 0, 0, 0, 1, 0);
            else
                object = cache->getWidget(id, 0, 0, 0, 1, 0);
            if (!QVASSERT(object != nullptr)) continue;

            // A nonzero result alone is no failure: the mapping's revert(), for one, answers -1
            // when nothing had changed. Only a fatal error keeps the object off the list. The code
            // is then cleared so that one child does not stop the others.
            if (object->revert(manager, flags) != 0 && manager->isFatalError()) {
                manager->setErrorCode(0);
                continue;
            }
            if (listed.insert(object).second) m_usedObjects.append(object);
            if (isSourceType(object->getObjectType())) {
                auto* source = dynamic_cast<TRepSource*>(object);
                TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
                // A source is listed together with its DBD, and the deleted mark is taken off
                // both, since being in the saved state means the mapping uses them again.
                if (dbd != nullptr) {
                    if (listedDBDs.insert(dbd).second) m_dbdList.append(dbd);
                    if (dbd->isDeleted()) dbd->setDeleted(0);
                }
                if (object->isDeleted()) object->setDeleted(0);
            } else if (object->isDeleted() && !object->isReusable()) {
                object->setDeleted(0);
            }
        }
    }

    // The mapping owned what it listed. What did not come back is freed (a source with its DBD),
    // unless an instance still points at it: that stays listed until the saved state replaces it.
    std::set<const TRepTable*> inUse;
    // Instances are not rebuilt in this method, so they can still point at definitions the saved
    // state no longer has. Freeing those would leave the instances with dangling pointers.
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getWidget() != nullptr) inUse.insert(instance->getWidget());
    for (TRepDBD* dbd : dbdsBefore) {
        if (dbd == nullptr || listedDBDs.count(dbd) != 0) continue;
        TRepSource* source = dbd->getSource();
        // When an instance still uses the source, DBD and source go back on their lists together,
        // and both sets are updated so that the loop over the former definitions does not append
        // the source a second time.
        if (source != nullptr && inUse.count(source) != 0) {
            m_dbdList.append(dbd);
            listedDBDs.insert(dbd);
            if (listed.insert(source).second) m_usedObjects.append(source);
        } else {
            delete dbd;
        }
    }
    for (TRepTable* definition : before) {
        if (definition == nullptr || listed.count(definition) != 0) continue;
        if (definition == m_mappletWidget || inUse.count(definition) != 0)
            m_usedObjects.append(definition);
        else if (definition->getObjectType() != kSourceType)
            delete definition;
    }
    return 0;
}

void TLoaderMapping::clearMappingShortcutForRevert() {
    // The shortcut may sit on the mapping itself or, for a mapplet, on the transformation that
    // holds it. Either one is enough.
    const bool hasShortcut = m_shortcut != nullptr ||
                             (m_mappletWidget != nullptr && m_mappletWidget->getShortcutObject() != nullptr);
    if (!QVASSERT(hasShortcut)) return;
    // These two lists are only emptied. Unlike the instances and the parked objects below, what
    // they point to is not deleted here.
    m_dbdList.clear();
    m_usedObjects.clear();
    for (TWidgetInstance* instance : m_widgetInstances) delete instance;
    m_widgetInstances.clear();
    // Parked sources go with their parked DBDs.
    for (TRepTable* definition : m_parkedWidgets)
        if (definition != nullptr && definition->getObjectType() != kSourceType) delete definition;
    m_parkedWidgets.clear();
    // The loop over the parked definitions reads the type of each one, sources included, so it
    // must run before this loop frees the sources along with their DBDs.
    for (TRepDBD* dbd : m_parkedDBDs) delete dbd;
    m_parkedDBDs.clear();
    for (TWidgetInstance* instance : m_parkedInstances) delete instance;
    m_parkedInstances.clear();
    clearMapTargetInfo();
    cleanUpAnalyzeDependencies();
    m_erpPrograms.clearAndDestroy();
    m_metaExchangeA.clearAndDestroy();
    m_metaExchangeB.clearAndDestroy();
    for (TLoadGroup* group : m_loadGroups) delete group;
    m_loadGroups.clear();
    // Nothing is deleted through this list. It is emptied right after m_loadGroups so that no
    // pointer to a freed group remains in it.
    m_loadGroupsByOrder.clear();
    m_variables.clearAndDestroy();
    m_carriedObjects.clearAndDestroy();
    m_expandedMapplets.clearAndDestroy();
    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
    m_sapInfo.reset();
    m_varParamManager.reset();
    clearGraph();
    detachExpansionLinks();
}

int TLoaderMapping::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    const uint32_t options = collector->getOptions();
    // The answer is 1 whether or not anything was recorded, so the caller has to look at the
    // collector for the outcome.
    if ((options & (kCollectInstances | kCollectDefinitions)) == 0) return 1;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->isDeleted()) continue;
        // Instances take precedence: with options 3 the instance is recorded and its definition is
        // not looked at.
        if (options & kCollectInstances) {
            collector->addChild(instance, kInstanceChild);
            continue;
        }
        TRepTable* definition = instance->getWidget();
        // A non-reusable definition exists only for this mapping, so it is recorded only when all
        // definitions are wanted. Two instances of one definition lead to two calls of addChild().
        if (definition != nullptr && (definition->isReusable() || (options & kCollectAllDefinitions)))
            collector->addChild(definition, kDefinitionChild);
    }
    return 1;
}

int TLoaderMapping::setDefaultMetaExtVal(int filter) {
    // Only a mapping reached through a global shortcut passes 1; one without a shortcut passes 0.
    const int global = m_shortcut != nullptr && m_shortcut->isGlobal() ? 1 : 0;
    return setDefaultMetaExt(-1, 0, filter, global);
}

void TLoaderMapping::updateOverrideScope(uint32_t) {
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr) instance->updateOverrideScope(0);
}

int TLoaderMapping::revert(TRevertManager* manager, uint32_t flags) {
    // Returns 0 only when the saved state has replaced this one. Errors, a refusal at the prompt
    // and having nothing to revert all give -1, and what was reported to the manager tells them
    // apart.
    if (!QVASSERT(manager != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(repository != nullptr && cache != nullptr && m_objectId != 0)) return -1;
    if (isNew()) {
        manager->reportWarning(kRevertNewObject, m_name);
        return -1;
    }

    // Under kLoadmaprevertFollowGraph the question is not asked again, as the caller's graph
    // already stands for what is stored.
    if ((flags & kLoadmaprevertFollowGraph) == 0 && repository->mappingExists(m_objectId, 0, 0) == 0) {
        // Someone else deleted it: it stays, as a mapping never saved.
        const bool silent = (flags & kLoadmaprevertSilentWhenGone) != 0;
        if (!silent) manager->reportError(kLoadmaprevertRevertGone, m_name);
        // Reverting does not depend on the host giving the locks back.
        (void)cache->writeUnlock(this);
        (void)cache->readUnlock(this);
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        // The transformations that belong to this mapping alone are gone from the repository with
        // it, so they have to count as new too. Reusable ones are stored on their own.
        markNonReusableWidgetsNew();
        if (!silent)
            manager->reportError(isSaved() ? kRevertNowNewSaved : kLoadmaprevertRevertNowNew, m_name);
        return -1;
    }

    TDepGraph* graph = manager->getDepGraph();
    if (!QVASSERT(graph != nullptr)) return -1;
    // This record asks for the exact version, unlike those made for the children. It serves both
    // as the root the graph is built from and as the key to find its node, so it has to outlive
    // both steps.
    std::unique_ptr<TDependency> dependency = revertRecordOf(this, m_shortcut != nullptr ? 1 : 0, 0, 0);
    if (!QVASSERT(dependency != nullptr)) return -1;
    dependency->setIsNewVersion(0);
    if ((flags & kLoadmaprevertFollowGraph) == 0) {
        TDepConfig config(static_cast<uint32_t>(repository->getRepositoryType()), 0);
        OneDependency one(dependency.get());
        if (repository->buildDepGraph(one.list(), &config, graph, 0) != 0) {
            manager->reportError(kLoadmaprevertRevertDependencyFailed, m_name);
            return -1;
        }
    }
    TGraphNode* node = graph->findNode(dependency.get());
    if (!QVASSERT(node != nullptr)) return -1;
    const uint32_t utcLastSaved = lastSavedOf(node);
    // The children are searched only when the mapping itself is unchanged. A mapping with 0 of its
    // own but one changed child (0, then 1) goes on; 0 and 0 ends here, with the warning from
    // doRevertChildren().
    if (doRevert(manager, 0, utcLastSaved) == 0 && doRevertChildren(manager, graph, 0) == 0) return -1;
    if ((flags & (kLoadmaprevertNoConfirm | kLoadmaprevertFollowGraph)) == 0 &&
        manager->confirmRevert(kMappingObjectType, m_name) == 0)
        return -1;
    // The children must be brought back before the mapping, so that its saved state finds reverted
    // definitions. Through a shortcut they are not reverted one by one: the contents are thrown
    // away and copied anew further down.
    if (m_shortcut == nullptr &&
        revertChildren(manager, graph, nullptr, flags | kLoadmaprevertFollowGraph) != 0)
        return -1;

    TLoaderMapping* fetched = nullptr;
    int result = 0;
    {
        // The inner block ends the scope as soon as the fetch is done, so that the copying below
        // no longer runs under it.
        StoredFetchScope scope(repository, cache);
        result =
            repository->fetchMapping(m_objectId, 0, 0, fetched, kLoadmaprevertFetchAsShortcut, nullptr, 0, 0);
    }
    // Ownership is taken before the result is tested, so an object handed out by a fetch that then
    // failed is freed on the way out.
    std::unique_ptr<TLoaderMapping> stored(fetched);
    if (result != 0 || stored == nullptr) {
        manager->reportError(kLoadmaprevertRevertFetchFailed, m_name);
        return -1;
    }
    // This has to come before the replacement, while this mapping still has its old contents and
    // the stored copy is complete, because both are passed.
    manager->fixUIAfterRevert(this, stored.get());

    TCopyGraph copyGraph(repository, repository, nullptr);
    TDeepCopy engine;
    engine.setCopyStateManager(new TRevertStateManager(&copyGraph, m_shortcut != nullptr ? 1 : 0));
    // Source and target are the same repository: the stored state is copied over the one in memory
    // and nothing moves elsewhere.
    engine.setSourceRepository(repository);
    engine.setTargetRepository(repository);
    if (copyGraph.addObject(stored.get(), 0) == 0) {
        manager->reportError(kLoadmaprevertRevertReplaceFailed, m_name);
        return -1;
    }
    // The hash is built after the stored mapping has been added, so it covers that object's part
    // of the graph.
    copyGraph.buildGraphHash();

    if (m_shortcut != nullptr) {
        // The old contents have to go before the stored widgets are copied in, or both sets would
        // be listed. The mapping is then put in the cache under its new contents.
        clearMappingShortcutForRevert();
        if (copyMappingWidgets(stored.get(), 0, &engine) == 0) return -1;
        if (cache->addMapping(this) != 0) {
            manager->reportError(kLoadmaprevertRevertReplaceFailed, m_name);
            return -1;
        }
    }
    // Each stored definition goes to the engine as both source and target before replaceObject()
    // and setIds() use that same engine. One failure stops the revert ahead of the replacement.
    for (TRepTable* definition : stored->m_usedObjects) {
        if (definition != nullptr && engine.countIds(definition, definition, 1, 0, 0, 0) == 0) {
            manager->reportError(kLoadmaprevertRevertReplaceFailed, m_name);
            return -1;
        }
    }

    if (TDeepCopy::replaceObject(stored.get(), this, kRevertReplaceFlags, &engine, 0) == 0 ||
        setIds(&engine, 0) == 0) {
        manager->reportError(kLoadmaprevertRevertReplaceFailed, m_name);
        return -1;
    }

    // The stored save time and modified state are taken over after the replacement, when the
    // object matches the stored one. The lock state is not: it is worked out from this object,
    // which may be locked by its user.
    setLastSaved(stored->getLastSaved());
    clearStatus();
    setModified(stored->isModified());
    setParentLocked(isLocked() || isParentLocked() ? 1 : 0);

    // What the stored copy listed is its own except the sources (their DBDs have them) and the
    // mapplet transformation that holds this mapping.
    RWTValOrderedVector<TRepTable*>& storedList = stored->m_usedObjects;
    // Running backwards keeps the indexes valid while entries are removed. With 3 entries i takes
    // 2, 1 and 0, and removing entry 1 shifts only the one already seen. The decrement inside the
    // test also lets an unsigned index stop at 0.
    for (size_t i = storedList.entries(); i-- > 0;) {
        TRepTable* definition = storedList[i];
        if (definition == nullptr) continue;
        if (definition->getObjectType() == kSourceType) {
            storedList.removeAt(i);
        } else if (definition->getObjectType() == kLoadmaprevertMappletType) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
            if (mapplet != nullptr && (mapplet == m_mappletWidget || mapplet->getMapping() == this)) {
                storedList.removeAt(i);
                // The stored copy may also hold the mapplet transformation through this pointer,
                // so it is detached there as well before the copy is destroyed. The transformation
                // stays with this mapping.
                if (stored->getMappletWidget() == mapplet) stored->setMappletWidget(nullptr);
            }
        }
    }
    stored.reset();
    manager->setRevertedObject(this);
    return 0;
}

// ---- MQ source qualifiers and their associated qualifiers ----

void TLoaderMapping::fixAllMQAssociatedDSQIds() {
    // Must run before linkAllMQAssociatedDSQs(), which skips a pair whose back reference is not
    // the qualifier's current id. If two qualifiers name the same associated definition, the later
    // one's id remains and only that one gets linked.
    for (TWidgetInstance* mq : m_widgetInstances) {
        if (mq == nullptr || mq->getWidgetType() != kLoadmaprevertMQQualifierType ||
            mq->getAssociatedInstanceId() == 0)
            continue;
        TWidgetInstance* associated = getWidgetInstance(mq->getAssociatedInstanceId());
        auto* definition =
            associated != nullptr ? dynamic_cast<TRepWidget*>(associated->getWidget()) : nullptr;
        if (!QVASSERT(definition != nullptr)) continue;
        definition->m_mqSourceQualifierId = mq->getObjectId();
    }
}

namespace {
// Appends to out without clearing it, so callers pass an empty list. A definition without ports
// adds nothing.
void messageIdPorts(const TRepWidget* definition, RWTValOrderedVector<TWidgetField*>& out) {
    if (definition->getPorts() == nullptr) return;
    for (TWidgetField* port : *definition->getPorts())
        if (port != nullptr && !port->isDeleted() &&
            (port->m_portType & TWidgetField::PORT_MQ_MESSAGE_ID) != 0)
            out.append(port);
}
}  // namespace

void TLoaderMapping::linkAllMQAssociatedDSQs() {
    for (TWidgetInstance* mq : m_widgetInstances) {
        if (mq == nullptr || mq->getWidgetType() != kLoadmaprevertMQQualifierType ||
            mq->getAssociatedInstanceId() == 0)
            continue;
        TWidgetInstance* associated = getWidgetInstance(mq->getAssociatedInstanceId());
        auto* assocDefinition =
            associated != nullptr ? dynamic_cast<TRepWidget*>(associated->getWidget()) : nullptr;
        if (!QVASSERT(assocDefinition != nullptr)) continue;
        if (!QVASSERT(assocDefinition->m_mqSourceQualifierId == mq->getObjectId())) continue;
        auto* mqDefinition = dynamic_cast<TRepWidget*>(mq->getWidget());
        if (!QVASSERT(mqDefinition != nullptr)) continue;
        RWTValOrderedVector<TWidgetField*> mqPorts;
        messageIdPorts(mqDefinition, mqPorts);
        // The link needs one unambiguous starting port. With none or several the qualifier is
        // skipped and the loop goes on to the next.
        if (!QVASSERT(mqPorts.entries() == 1)) continue;
        TWidgetField* from = mqPorts[0];
        RWTValOrderedVector<TWidgetField*> targets;
        messageIdPorts(assocDefinition, targets);
        // Each target port gets two dependencies, one held by each instance, with the same four
        // ids. From field 2 of instance 5 to fields 3 and 4 of instance 9 that makes four objects
        // in two pairs.
        for (TWidgetField* to : targets) {
            auto* out = new TWidgetDependency(mq->getObjectId(), from->m_fieldId, associated->getObjectId(),
                                              to->m_fieldId, mq);
            out->setFromField(from);
            out->setToField(to);
            if (mq->addDependency(out) == 0) {
                delete out;
                continue;
            }
            auto* in = new TWidgetDependency(mq->getObjectId(), from->m_fieldId, associated->getObjectId(),
                                             to->m_fieldId, associated);
            in->setFromField(from);
            in->setToField(to);
            if (associated->addDependency(in) == 0) {
                // A link must exist on both sides or on neither. The qualifier has already
                // accepted its half, so that half leaves its list before it is deleted, or the
                // list would keep a dangling pointer.
                mq->getDependencies()->remove(out);
                delete out;
                delete in;
                continue;
            }
            // The halves are tied together only once both instances have accepted them, so no
            // dependency points at a peer that was thrown away.
            out->setPeer(in);
            in->setPeer(out);
        }
    }
}
