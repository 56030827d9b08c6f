// After a copy, replace or append: the mapping's new ids and those of what it holds, the MQ
// associations re-keyed to the new instance ids, its shortcut, the dependency pointers of its
// mapplets and the move to the target repository.

#include <unordered_set>

#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {

// countIds registers the mapping's id under this kind and setIds asks for the new one under it, so
// both must use the same value.
constexpr uint32_t kMappingIdKind = 12;
constexpr uint32_t kInstanceSubKind = 4444;
constexpr uint32_t kLoadmapidsOptOwnIdsOnly = 0x800;
// These two bits are added to the flags of single instances or widgets named in the caller's
// replacement lists.
constexpr uint32_t kOptReplacedInstance = 0x80000;
constexpr uint32_t kOptReplacedWidget = 0x100000;
constexpr uint32_t kLoadmapidsWidgetQualifier = 3;
constexpr uint32_t kLoadmapidsWidgetNormalizer = 14;
constexpr uint32_t kWidgetXMLQualifier = 55;
constexpr uint32_t kLoadmapidsWidgetMapplet = 44;

}  // namespace

int TLoaderMapping::countIds(TRepositObject* source, TDeepCopy* copyEngine, int flag, int toGlobal,
                             int toLocal) {
    // Registers with the copy engine the ids that setIds will later renew: first the mapping's,
    // then those of its widgets, its instances and its SAP information. A 0 from one of them ends
    // the count at once.
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* s = dynamic_cast<TLoaderMapping*>(source);
    if (source != nullptr && !QVASSERT(s != nullptr)) return 0;
    int reused = 0;
    isReusedOrReplacedObject(copyEngine, nullptr, &reused);
    // A shortcut without a source object stands as its own source. The engine gets the addresses
    // of toGlobal and toLocal, so this has to come before addIds, which passes them on.
    if (m_shortcut != nullptr && s == nullptr && !reused) {
        s = this;
        copyEngine->shouldRemoveShortcut(this, &toGlobal, &toLocal);
    }
    if (s != nullptr)
        copyEngine->addIds(kMappingIdKind, s->m_objectId, m_objectId, toGlobal, toLocal);
    else
        copyEngine->addIds(kMappingIdKind, m_objectId, 0, toGlobal, toLocal);
    // With the flag set, or for a reused mapping, only the mapping's own id is registered and its
    // contents are left out.
    if (flag || reused) return 1;

    for (TRepTable* widget : m_usedObjects) {
        if (widget == nullptr) continue;
        if (widget == m_mappletWidget) {
            QVASSERT(widget->getObjectType() == kLoadmapidsWidgetMapplet &&
                     m_mappletWidget->getMapping() == this);
            continue;
        }
        // A widget is its own source exactly when the mapping is, which keeps both registered in
        // the same way.
        if (copyEngine->countIds(widget, s == this ? widget : nullptr, 1, 0, toGlobal, toLocal) == 0)
            return 0;
    }
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && copyEngine->countIds(instance, nullptr, 1, 0, 0, 0) == 0) return 0;
    if (m_sapInfo && m_shortcut == nullptr) return m_sapInfo->countIds(s, copyEngine, 0, 0, 0) != 0 ? 1 : 0;
    return 1;
}

int TLoaderMapping::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    return setIds(copyEngine, flags, nullptr, nullptr);
}

// The order matters throughout: the mapping's own id comes first, then widgets, then instances,
// and only then the records that refer to them by id.
int TLoaderMapping::setIds(TDeepCopy* copyEngine, uint32_t flags,
                           const RWTValOrderedVector<TRepTable*>* replacedWidgets,
                           const RWTValOrderedVector<TWidgetInstance*>* replacedInstances) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_repository != nullptr)) return 0;
    int reused = 0;
    const int kept = isReusedOrReplacedObject(copyEngine, nullptr, &reused);
    // A reused mapping is another holder's: it keeps every id it has.
    if (reused) return 0;
    // A kept mapping goes on with its present id, but the steps below still run, since the folder
    // and the contents may have changed.
    uint32_t newId = m_objectId;
    if (!kept) {
        newId = copyEngine->getNewObjectId(kMappingIdKind, m_objectId);
        if (!QVASSERT(newId != 0)) return 0;
    }
    // Comes before the rest because the shortcut's reference type, the MQ associations and the ERP
    // and version records all read m_objectId.
    setMappingId(newId, 1);
    // For a shortcut the new folder goes into the shortcut record and m_subjectId is left alone;
    // otherwise m_subjectId itself is set.
    if (m_shortcut != nullptr) {
        QVASSERT(m_shortcut->getRepository() != nullptr);
        m_shortcut->m_subjectId = m_repository->getProjId();
        m_shortcut->m_objectId = newId;
        m_shortcut->m_referenceType =
            m_objectId > TDeepCopy::kGlobalIdOffset ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
    } else {
        m_subjectId = m_repository->getProjId();
    }
    if (flags & kLoadmapidsOptOwnIdsOnly) return 1;
    if (m_mappletWidget != nullptr && m_mappletWidget->getShortcutObject() != nullptr) return 1;

    // Sets make each membership test below cheap, and a missing list simply leaves its set empty.
    std::unordered_set<const TRepTable*> replacedWidgetSet;
    if (replacedWidgets != nullptr)
        replacedWidgetSet.insert(replacedWidgets->begin(), replacedWidgets->end());
    std::unordered_set<const TWidgetInstance*> replacedInstanceSet;
    if (replacedInstances != nullptr)
        replacedInstanceSet.insert(replacedInstances->begin(), replacedInstances->end());
    for (TRepTable* widget : m_usedObjects) {
        if (widget == nullptr) continue;
        if (widget == m_mappletWidget) {
            QVASSERT(widget->getObjectType() == kLoadmapidsWidgetMapplet &&
                     m_mappletWidget->getMapping() == this);
            continue;
        }
        // The bit is decided for each widget, so one that came in with flags does not reach a
        // widget outside the list.
        const uint32_t widgetFlags = replacedWidgetSet.count(widget) != 0 ? (flags | kOptReplacedWidget)
                                                                          : (flags & ~kOptReplacedWidget);
        if (copyEngine->setIds(widget, widgetFlags) == 0) return 0;
    }
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        const uint32_t instanceFlags =
            replacedInstanceSet.count(instance) != 0 ? (flags | kOptReplacedInstance) : flags;
        if (copyEngine->setIds(instance, instanceFlags) == 0) return 0;
    }
    // The mapping's own transformations took new ids above; each instance keeps its definition's
    // id beside the pointer, and the save, the fetch and the next copy find the definition by it.
    for (TWidgetInstance* instance : m_widgetInstances) {
        TRepTable* definition = instance != nullptr ? instance->getWidget() : nullptr;
        if (definition != nullptr && !definition->isReusable() &&
            instance->getWidgetId() != definition->getObjectId())
            instance->setWidget(definition);
    }
    // Needs the new instance ids from the loop above, because it finds each partner by its new id
    // and stores the new id of the MQ instance.
    rekeyMQAssociations(copyEngine);
    for (TMapTargetInfo* info : m_targetInfo)
        if (info != nullptr && info->fixIds(copyEngine) == 0) return 0;
    for (TRepositObject* record : m_erpPrograms) {
        auto* program = dynamic_cast<TERPProgramInfo*>(record);
        if (!QVASSERT(program != nullptr)) continue;
        program->m_mappingId = m_objectId;
        program->m_folderId = m_subjectId;
    }
    if (m_versionProps) {
        m_versionProps->setObjectId(m_objectId);
        m_versionProps->setObjectType(kObjectType);
        m_versionProps->setSubjectId(m_subjectId);
        // Only the full record keeps the repository it came from.
        if (auto* fat = dynamic_cast<TRepFatVersionProps*>(m_versionProps.get()))
            fat->setRepositoryId(m_repository->getRepositID());
    }
    if (m_sapInfo && m_sapInfo->setIds(copyEngine, flags) == 0) return 0;
    if (m_mappletWidget != nullptr) {
        // Mapplet widget and mapping refer to each other by id, so both sides are written once the
        // mapping has its final one.
        m_mappletWidgetId = m_mappletWidget->getObjectId();
        m_mappletWidget->m_assocSourceId = m_objectId;
    }
    propagateParentID(getObjectId(), getVersionNumber(0), 0);
    return 1;
}

int TLoaderMapping::rekeyMQAssociations(TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    // A definition shared by several qualifiers is settled by the first one met.
    std::unordered_set<uint32_t> handled;
    // Each MQ instance gets its partner's new id, and the partner's definition gets the id of the
    // MQ instance. Other qualifier definitions have their reference cleared. Either order works:
    // if the MQ instance comes first, handled protects the definition from being cleared; if the
    // qualifier comes first, its definition is cleared and the MQ branch, which does not consult
    // handled, writes it again.
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        if (auto* mq = dynamic_cast<TMQDSQInstance*>(instance)) {
            // Preset to 0, so an engine that finds no new id for the partner leaves 0 and the
            // association is cleared instead of pointing to an old id.
            uint32_t newId = 0;
            copyEngine->getNewSubSequenceId(kMappingIdKind, 0, m_objectId, kInstanceSubKind,
                                            mq->getAssociatedInstanceId(), &newId);
            if (newId == 0) {
                mq->setAssociatedInstanceId(0);
                continue;
            }
            mq->setAssociatedInstanceId(newId);
            TWidgetInstance* partner = getWidgetInstance(newId);
            auto* definition = partner != nullptr ? dynamic_cast<TRepWidget*>(partner->getWidget()) : nullptr;
            if (!QVASSERT(definition != nullptr)) continue;
            definition->m_mqSourceQualifierId = mq->getObjectId();
            handled.insert(definition->getObjectId());
            continue;
        }
        const uint32_t type = instance->getWidgetType();
        if (type != kLoadmapidsWidgetQualifier && type != kLoadmapidsWidgetNormalizer &&
            type != kWidgetXMLQualifier)
            continue;
        auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (!QVASSERT(definition != nullptr)) continue;
        // An ordinary normalizer takes no part in MQ associations, so only generated ones are
        // cleared.
        if (type == kLoadmapidsWidgetNormalizer && !definition->isGeneratedDSQ()) continue;
        if (handled.count(definition->getObjectId()) != 0 || definition->m_mqSourceQualifierId == 0) continue;
        definition->m_mqSourceQualifierId = 0;
        handled.insert(definition->getObjectId());
    }
    return 1;
}

int TLoaderMapping::fixShortcut(TDeepCopy* copyEngine, int) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    // A mapplet's shortcut is settled through its widget, so the rest applies only to mappings
    // that are not mapplets.
    if (isMapplet()) return copyEngine->fixShortcut(m_mappletWidget, 0);
    int toGlobal = 0;
    int toLocal = 0;
    // Both conditions are needed: the engine wants the shortcut gone, and the mapping is not a
    // reused one, which must stay as its other holders know it.
    if (m_shortcut != nullptr && copyEngine->shouldRemoveShortcut(this, &toGlobal, &toLocal) &&
        !copyEngine->isReusedObject(this))
        removeShortcut();
    // Read after the possible removal, so the widgets are told whether the mapping is a shortcut
    // now and not whether it was one before.
    const int mode = m_shortcut != nullptr ? 1 : 0;
    for (TRepTable* widget : m_usedObjects)
        if (widget != nullptr && copyEngine->fixShortcut(widget, mode) == 0) return 0;
    return 1;
}

void TLoaderMapping::removeShortcut() {
    setShortcutObject(nullptr);
}

int TLoaderMapping::fixDependencies(TDeepCopy*) {
    if (!isMapplet()) setMappletDependencyPointers(&m_usedObjects);
    // Links whose ports can no longer be found are dropped in this call. Its result is not passed
    // on, so the return is 1 either way.
    setWidgetDependencyPointers();
    return 1;
}

void TLoaderMapping::changeReposit(TRepositoryBase* repository) {
    TExtensibleObject::changeReposit(repository);
    if (m_shortcut != nullptr) m_shortcut->changeReposit(repository);
    // The mapplet's own widget is left out, as in countIds and setIds.
    for (TRepTable* widget : m_usedObjects)
        if (widget != nullptr && widget != m_mappletWidget) widget->changeReposit(repository);
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr) instance->changeReposit(repository);
    if (m_sapInfo) m_sapInfo->changeReposit(repository);
}
