// The instance's part in copying, replacing and re-numbering a mapping: what a copy takes over and
// what it keeps, how its definition is bound, how its links follow, and how its ids are recorded
// with the deep-copy engine and translated afterwards.

#include <atomic>
#include <unordered_map>

#include "reposit/export/tdepcollector.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widgdepids.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

// Engine indices and sub kinds under which instance and port ids are recorded.
constexpr uint32_t kIndexSource = 1;
constexpr uint32_t kIndexSourceField = 2;
constexpr uint32_t kIndexTarget = 4;
constexpr uint32_t kIndexTargetField = 5;
constexpr uint32_t kIndexMapping = 12;
constexpr uint32_t kIndexTransformation = 28;
constexpr uint32_t kSubKindInstance = 4444;
constexpr uint32_t kSubKindPort = 1000;

// Copy flags read here.
constexpr uint32_t kFlagNoMarkModified = 0x4;
constexpr uint32_t kFlagKeepDefinition = 0x8;
constexpr uint32_t kFlagReplaceLinks = 0x200;

// Dependency kind under which an instance names its definition.
constexpr uint32_t kDependsOnDefinition = 1;

// Instances saved without a mapping share one sequence; several threads may save such instances
// at once, and two of them must never get the same id.
std::atomic<uint32_t> s_nextUnmappedInstanceId{1};

// Positions of a definition's ports, so that a copy's links find the port at the same place of
// the copied definition without searching the list for every link.
std::unordered_map<const TTableField*, size_t> portPositions(const TWidgetFieldList& ports) {
    std::unordered_map<const TTableField*, size_t> positions;
    positions.reserve(ports.entries());
    for (size_t i = 0; i < ports.entries(); ++i) positions.emplace(ports[i], i);
    return positions;
}

}  // namespace

// ---- copy and replace ----

int TWidgetInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    auto* s = dynamic_cast<TWidgetInstance*>(source);
    if (!QVASSERT(s != nullptr)) return 0;

    // The member-wise copy takes the source's definition pointer with its plain members; the
    // definition is bound below, or left to the caller with flag 8.
    TRepTable* ownDefinition = m_widget;
    if (TRepositObject::copyObject(s, flags, copyEngine) != 1) return 0;
    m_widget = ownDefinition;
    m_parseContext = nullptr;
    m_traceStream = nullptr;

    QVASSERT(m_initProps == nullptr);
    m_initProps.reset();
    if (s->m_initProps) {
        auto* props = dynamic_cast<TRepInitProps*>(s->m_initProps->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(props != nullptr)) return 0;
        m_initProps.reset(props);
    }
    m_parser.setInstance(this);

    if (!m_options) createContainers();
    if (s->m_options) {
        for (TMapOptions* option : *s->m_options) {
            auto* copy =
                option ? dynamic_cast<TMapOptions*>(option->createDeepCopy(flags, copyEngine)) : nullptr;
            if (!QVASSERT(copy != nullptr)) return 0;
            m_options->append(copy);
        }
    }

    QVASSERT(m_attributes.isNull());
    // A copy shares its source's tree until one of them writes it.
    m_attributes.shareFrom(s->m_attributes);

    copyLinks(s, flags);

    if ((flags & kFlagKeepDefinition) != 0 || s->m_widget == nullptr) return 1;
    if (copyEngine != nullptr) {
        TRepositObject* bound = copyEngine->processObject(s->m_widget, 0, nullptr);
        auto* definition = dynamic_cast<TRepTable*>(bound);
        if (bound != nullptr) QVASSERT(definition != nullptr);
        if (definition == nullptr) {
            m_widget = nullptr;
            return 0;
        }
        setWidget(definition);
        return 1;
    }

    auto* definition = dynamic_cast<TRepTable*>(s->m_widget->createDeepCopy(0, nullptr));
    if (!QVASSERT(definition != nullptr)) return 0;
    setWidget(definition);
    if (s->m_widgetType == WIDGET_SOURCE || s->m_widgetType == WIDGET_TARGET) return 1;

    // A transformation's copy has ports of its own: the copied link records must point at them.
    auto* oldWidget = dynamic_cast<TRepWidget*>(s->m_widget);
    auto* newWidget = dynamic_cast<TRepWidget*>(definition);
    if (!QVASSERT(oldWidget != nullptr && newWidget != nullptr)) return 1;
    TWidgetFieldList* oldPorts = oldWidget->getPorts();
    TWidgetFieldList* newPorts = newWidget->getPorts();
    if (!QVASSERT(oldPorts != nullptr && newPorts != nullptr && oldPorts->entries() == newPorts->entries()))
        return 1;
    if (!s->m_dependencies || !m_dependencies) return 1;
    if (!QVASSERT(s->m_dependencies->entries() == m_dependencies->entries())) return 1;
    const auto positions = portPositions(*oldPorts);
    for (size_t i = 0; i < s->m_dependencies->entries(); ++i) {
        TWidgetDependency* from = (*s->m_dependencies)[i];
        TWidgetDependency* to = (*m_dependencies)[i];
        if (!QVASSERT(from != nullptr && to != nullptr)) continue;
        if (!QVASSERT(from->getFromField() != nullptr && from->getToField() != nullptr)) continue;
        const bool enters = from->m_toInstanceId == s->m_instanceId;
        const TTableField* ownPort = enters ? from->getToField() : from->getFromField();
        auto found = positions.find(ownPort);
        if (!QVASSERT(found != positions.end())) continue;
        TWidgetField* port = (*newPorts)[found->second];
        if (enters) {
            to->setToField(port);
            to->setFromField(from->getFromField());
        } else {
            to->setFromField(port);
            to->setToField(from->getToField());
        }
    }
    return 1;
}

int TWidgetInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    auto* s = dynamic_cast<TWidgetInstance*>(source);
    if (!QVASSERT(s != nullptr)) return 0;

    // The instance keeps its place: its definition, its mapping and its id in that mapping.
    TRepTable* ownDefinition = m_widget;
    TLoaderMapping* ownMapping = m_mapping;
    const uint32_t ownId = m_instanceId;
    if (TRepositObject::replaceObject(s, flags, copyEngine) != 1) return 0;
    m_widget = ownDefinition;
    m_mapping = ownMapping;
    if (m_instanceId != ownId) keyChanging();
    m_instanceId = ownId;
    m_initProps.reset();
    m_parseContext = nullptr;
    m_traceStream = nullptr;

    QVASSERT(m_widget != nullptr && s->m_widget != nullptr);
    if (m_mapping != nullptr && (isModified() || (m_widget != nullptr && m_widget->isModified())))
        m_mapping->setModified(1);

    if (s->m_initProps) {
        auto* props = dynamic_cast<TRepInitProps*>(s->m_initProps->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(props != nullptr)) return 0;
        m_initProps.reset(props);
    }
    if (TDeepCopyHelper::replaceAttributes(s->readAttributes(), ownAttributes()) == 0) return 0;
    m_parser.setInstance(this);

    // A non-reusable definition belongs to this one instance: what the instance carries is the
    // definition's own state as well.
    if (s->m_widget != nullptr && !s->m_widget->isReusable() && m_widget != nullptr) {
        if (copyEngine == nullptr &&
            TDeepCopyHelper::replaceAttributes(s->readAttributes(), m_widget->getAttributes()) == 0)
            return 0;
        auto* widget = dynamic_cast<TRepWidget*>(m_widget);
        if (QVASSERT(widget != nullptr) && s->m_initProps) {
            auto* props = dynamic_cast<TRepInitProps*>(s->m_initProps->createDeepCopy(flags, copyEngine));
            if (!QVASSERT(props != nullptr)) return 0;
            widget->setInitProps(props);
        }
    }

    if ((flags & kFlagReplaceLinks) != 0) {
        if (!m_dependencies) createContainers();
        if (QVASSERT(m_dependencies != nullptr)) m_dependencies->clearAndDestroy();
        widgdepids::linkIdsChanged();  // the list is made anew, possibly as long as before
        copyLinks(s, flags);
    }
    if ((flags & kFlagNoMarkModified) == 0) setModified(1);
    return 1;
}

// ---- ids ----

int TWidgetInstance::countIds(TRepositObject* source, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_mapping != nullptr)) return 1;
    TWidgetInstance* s = nullptr;
    if (source != nullptr) {
        s = dynamic_cast<TWidgetInstance*>(source);
        if (!QVASSERT(s != nullptr)) return 1;
    }
    uint32_t oldMappingId = 0;
    uint32_t newMappingId = 0;
    if (m_mapping->isReusedOrReplacedObject(copyEngine, nullptr, nullptr)) {
        newMappingId = m_mapping->getObjectId();
    } else {
        TLoaderMapping* from = s != nullptr ? s->m_mapping : m_mapping;
        if (!QVASSERT(from != nullptr)) return 1;
        oldMappingId = from->getObjectId();
    }
    const uint32_t oldInstanceId = s != nullptr ? s->m_instanceId : m_instanceId;
    copyEngine->addSubSequenceId(kIndexMapping, oldMappingId, newMappingId, kSubKindInstance, oldInstanceId,
                                 m_instanceId);
    return 1;
}

int TWidgetInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (TRepositObject::setIds(copyEngine, flags) != 1) return 0;
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_widget != nullptr) ||
        !QVASSERT(m_mapping != nullptr) || !QVASSERT(m_instanceId != 0))
        return 0;
    if (!m_dependencies) return 1;

    const uint32_t mappingId = m_mapping->getObjectId();
    widgdepids::linkIdsChanged();
    for (TWidgetDependency* d : *m_dependencies) {
        if (!QVASSERT(d != nullptr)) continue;
        for (uint32_t* id : {&d->m_fromInstanceId, &d->m_toInstanceId}) {
            // An instance the copy did not record has no place in the new mapping.
            uint32_t translated = 0;
            copyEngine->getNewSubSequenceId(kIndexMapping, 0, mappingId, kSubKindInstance, *id, &translated);
            *id = translated;
        }
    }

    // The definition has its new id by now; the instance names it by that id from here on.
    m_widgetId = m_widget->getObjectId();
    const uint32_t definitionId = m_widgetId;
    const uint32_t kind = m_widgetType == WIDGET_SOURCE   ? kIndexSource
                          : m_widgetType == WIDGET_TARGET ? kIndexTarget
                                                          : kIndexTransformation;
    const uint32_t oldDefinitionId = copyEngine->getOldObjectId(kind, definitionId);

    // The new id of one of this instance's port ids: 1 with newId (0 when it stays), or 0 when
    // the engine cannot tell.
    auto translatePort = [&](uint32_t oldPortId, uint32_t& newId) -> int {
        newId = 0;
        if (m_widgetType == WIDGET_SOURCE || m_widgetType == WIDGET_TARGET) {
            newId = copyEngine->getNewObjectId(
                m_widgetType == WIDGET_SOURCE ? kIndexSourceField : kIndexTargetField, oldPortId);
            return QVASSERT(newId != 0) ? 1 : 0;
        }
        return copyEngine->getNewSubSequenceId(kIndexTransformation, oldDefinitionId, kSubKindPort, oldPortId,
                                               &newId);
    };

    widgdepids::linkIdsChanged();
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr) continue;
        TWidgetDependency* peer = d->getPeer();
        const bool leaves = m_mapping->getWidgetInstance(d->m_fromInstanceId) == this;
        const bool enters = m_mapping->getWidgetInstance(d->m_toInstanceId) == this;
        uint32_t newId = 0;
        if (leaves) {
            if (translatePort(d->m_fromFieldId, newId) == 0) return 0;
            if (newId != 0) {
                d->m_fromFieldId = newId;
                if (peer != nullptr) peer->m_fromFieldId = newId;
            }
        }
        if (enters) {
            if (translatePort(d->m_toFieldId, newId) == 0) return 0;
            if (newId != 0) {
                d->m_toFieldId = newId;
                if (peer != nullptr) peer->m_toFieldId = newId;
            }
        }
    }
    return 1;
}

int TWidgetInstance::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(getRepository() != nullptr)) return 0;
    if (m_instanceId == 0)
        m_instanceId =
            m_mapping != nullptr ? m_mapping->nextInstanceId() : s_nextUnmappedInstanceId.fetch_add(1);
    if (m_widget == nullptr) return 0;
    const int result = m_widget->assignIds(cacheManager);
    if (result != 0) m_widgetId = m_widget->getObjectId();
    return result;
}

// ---- status and dependencies ----

void TWidgetInstance::changeStatus() {
    setNew(0);
    setModified(1);
    setModified(0);
    if (m_attributes.rewrite([](TRepObjectAttr* tree) { TRepObjectAttr::changeAttrStatus(tree); }) != 0)
        QVASSERT(!"no copy of the attribute tree to clear the status of");
    if (m_initProps) m_initProps->clearStatusFlags();
}

void TWidgetInstance::updateOverrideScope(uint32_t) {
    if (m_attributes.rewrite([](TRepObjectAttr* tree) { tree->updateTreeWithOverrideScope(2); }) != 0)
        QVASSERT(!"no copy of the attribute tree to mark the override scope of");
    if (!m_initProps || m_initProps->getProps() == nullptr) return;
    for (TRepInitProp* prop : *m_initProps->getProps())
        if (prop != nullptr && !prop->isDeleted() && prop->isModified())
            prop->m_propKind = TRepInitProp::KIND_FETCHED;
}

int TWidgetInstance::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 0;
    if (m_widget != nullptr) collector->addChild(m_widget, kDependsOnDefinition);
    return 1;
}
