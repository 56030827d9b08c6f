// After a mapping is read from a document its generated qualifiers, MQ associations and lookups
// are rebuilt from the definitions they depend on: the document carries their links, but the
// ports behind them are generated here, not read.

#include <cstdint>
#include <unordered_set>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widgdepids.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"

namespace {

constexpr uint32_t kImphlpregenGeneratedQualifierTypes[] = {14, 55, 84, 56};
constexpr uint32_t kImphlpregenNormalizer = 14;
constexpr uint32_t kImphlpregenXMLQualifier = 55;
constexpr uint32_t kImphlpregenMQQualifier = 56;
constexpr uint32_t kImphlpregenLookup = 11;
constexpr int kImphlpregenMsgNoSource = 32121;

// Takes the link out of its holder's list (by address) and frees it.
void imphlpregenDropLink(TWidgetDependency* link) {
    if (link == nullptr) return;
    TWidgetInstance* holder = link->getParent();
    if (holder != nullptr && holder->getDependencies() != nullptr) {
        RWTPtrOrderedVector<TWidgetDependency>& list = *holder->getDependencies();
        for (size_t i = 0; i < list.entries(); ++i)
            if (list[i] == link) {
                list.removeAt(i);
                break;
            }
    }
    delete link;
}

// The first live port of the definition of that name, ignoring case.
TWidgetField* imphlpregenLivePortNamed(const TRepWidget& definition, const QvUString& name) {
    for (TWidgetField* port : *definition.getPorts())
        if (port != nullptr && !port->isDeleted() && port->m_name.compareIgnoreCase(name) == 0) return port;
    return nullptr;
}

// The qualifier's own links again: what came in from its source goes (it is linked anew from the
// ports), a link from a deleted port moves to the live port of the same name or goes, and one
// without a port is dropped.
void imphlpregenRebuildFieldDependencies(TWidgetInstance* instance, const TRepWidget& definition) {
    RWTPtrOrderedVector<TWidgetDependency>* links = instance->getDependencies();
    if (links == nullptr) return;
    const RWTPtrOrderedVector<TWidgetDependency> held = *links;
    links->clear();
    // A link from the instance to itself has both records in this list: the second one met is
    // already freed with its twin and must not be touched again.
    std::unordered_set<const TWidgetDependency*> freed;
    auto dropWithTwin = [&freed](TWidgetDependency* link) {
        TWidgetDependency* twin = link->getPeer();
        if (twin != nullptr && freed.insert(twin).second) imphlpregenDropLink(twin);
        freed.insert(link);
        delete link;
    };
    RWTPtrOrderedVector<TWidgetDependency> kept(held.entries() + 1);
    for (TWidgetDependency* link : held) {
        if (link == nullptr || freed.count(link) != 0) continue;
        if (link->m_toInstanceId == instance->getObjectId()) {
            dropWithTwin(link);
            continue;
        }
        TTableField* port = link->getFromField();
        if (port == nullptr) {
            // Its twin stays where it is, no longer paired; the record itself is freed.
            freed.insert(link);
            delete link;
            continue;
        }
        if (port->isDeleted()) {
            TWidgetField* live = imphlpregenLivePortNamed(definition, port->m_name);
            if (live == nullptr) {
                dropWithTwin(link);
                continue;
            }
            widgdepids::linkIdsChanged();
            for (TWidgetDependency* side : {link, link->getPeer()}) {
                if (side == nullptr) continue;
                side->setFromField(live);
                side->m_fromFieldId = live->m_fieldId;
            }
        }
        kept.append(link);
    }
    for (TWidgetDependency* link : kept) links->append(link);
}

void imphlpregenGeneratedQualifiers(TLoaderMapping* mapping, TImportContext* context) {
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    for (uint32_t type : kImphlpregenGeneratedQualifierTypes) {
        RWTValOrderedVector<TWidgetInstance*> ofType(8);
        mapping->getInstancesOfType(ofType, type);
        for (TWidgetInstance* instance : ofType) qualifiers.append(instance);
    }
    for (TWidgetInstance* instance : qualifiers) {
        auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (!QVASSERT(definition != nullptr && definition->getPorts() != nullptr)) continue;
        if (!definition->isGeneratedDSQ()) continue;
        TRepTable* associated = definition->getAssociatedSource();
        if (!QVASSERT(associated != nullptr)) continue;
        TWidgetInstance* source =
            mapping->getSourceFromAssociatedDSQInstance(instance, instance->getWidgetType());
        if (source != nullptr) {
            imphlpregenRebuildFieldDependencies(instance, *definition);
            for (TWidgetField* port : *definition->getPorts()) {
                if (port == nullptr || port->isDeleted() ||
                    (port->m_portType & TTableField::PORT_INPUT) == 0 || port->m_refSourceFieldId == 0)
                    continue;
                if (TTableField* field = associated->getField(port->m_refSourceFieldId))
                    mapping->addNewDependency(source, instance, field, port);
            }
            continue;
        }
        context->reportError(xmlhlp::msgText(kImphlpregenMsgNoSource, instance->getInstanceName().c_str()),
                             1);
        if (definition->m_mqSourceQualifierId != 0) {
            if (TWidgetInstance* mq = mapping->getWidgetInstance(definition->m_mqSourceQualifierId);
                mq != nullptr && QVASSERT(mq->getWidgetType() == kImphlpregenMQQualifier)) {
                mq->setAssociatedInstanceId(0);
                definition->m_mqSourceQualifierId = 0;
            }
        }
        // A definition the mapping let go of with its last instance is nobody's any more.
        const bool held = mapping->m_usedObjects.contains(definition);
        mapping->removeInstance(instance);
        if (held && !mapping->m_usedObjects.contains(definition)) delete definition;
    }
}

// An MQ qualifier's message-id port feeds every message-id port of the qualifier it is tied to.
void imphlpregenMQAssociations(TLoaderMapping* mapping) {
    RWTValOrderedVector<TWidgetInstance*> mqs(8);
    mapping->getInstancesOfType(mqs, kImphlpregenMQQualifier);
    for (TWidgetInstance* mq : mqs) {
        if (mq->getAssociatedInstanceId() == 0) continue;
        auto* mqDefinition = dynamic_cast<TRepWidget*>(mq->getWidget());
        if (!QVASSERT(mqDefinition != nullptr)) continue;
        TWidgetFieldRefList mqPorts(2);
        mqDefinition->findMsgIdPorts(&mqPorts);
        if (!QVASSERT(mqPorts.entries() == 1)) continue;
        TWidgetInstance* partner = mapping->getWidgetInstance(mq->getAssociatedInstanceId());
        if (!QVASSERT(partner != nullptr)) continue;
        auto* partnerDefinition = dynamic_cast<TRepWidget*>(partner->getWidget());
        if (!QVASSERT(partnerDefinition != nullptr)) continue;
        partnerDefinition->updatePortsIfNeeded(partner, 1);
        TWidgetFieldRefList partnerPorts(2);
        partnerDefinition->findMsgIdPorts(&partnerPorts);
        const uint32_t type = partner->getWidgetType();
        for (TWidgetField* port : partnerPorts) {
            if (!QVASSERT(port != nullptr)) continue;
            QVASSERT((port->m_portType & TWidgetField::PORT_MQ_MESSAGE_ID) != 0);
            if (type == kImphlpregenNormalizer || type == kImphlpregenXMLQualifier)
                port->m_name = QvUString(u"MQ Series Message Identifier");
            TWidgetDependency probe(mq->getObjectId(), mqPorts[0]->m_fieldId, partner->getObjectId(),
                                    port->m_fieldId, mq);
            if (!mq->containsDependency(&probe)) mapping->addNewDependency(mq, partner, mqPorts[0], port);
        }
    }
}

}  // namespace

int TXMLImpHelper::regenerateWidgetsAndLinks(TLoaderMapping* mapping, TImportContext* context) {
    if (mapping == nullptr) return 0;
    if (!QVASSERT(context != nullptr)) return 0;
    mapping->updateAllGeneratedDSQs(1);
    imphlpregenGeneratedQualifiers(mapping, context);
    imphlpregenMQAssociations(mapping);
    RWTValOrderedVector<TWidgetInstance*> lookups(8);
    mapping->getInstancesOfType(lookups, kImphlpregenLookup);
    for (TWidgetInstance* instance : lookups) {
        auto* definition = dynamic_cast<TLookupWidget*>(instance->getWidget());
        if (!QVASSERT(dynamic_cast<TLookupInstance*>(instance) != nullptr && definition != nullptr)) continue;
        definition->updatePortsAndLinks(instance);
    }
    if (mapping->isMapplet()) {
        mapping->setModified(1);
        if (TMappletWidget* mapplet = mapping->getMappletWidget()) mapplet->setModified(1);
        mapping->updateMappletWidget(0);
    }
    return 1;
}
