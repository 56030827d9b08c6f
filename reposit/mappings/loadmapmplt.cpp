// What a mapplet transformation asks of its mapping: the ports the transformation shows are
// rebuilt from the mapplet's Input and Output instances, keeping the ids of ports that still
// exist so that the links of the mappings using the mapplet stay valid. Also the generated
// source qualifiers, whose ports follow their associated source, and the parent data a
// mapping hands to its non-reusable transformations.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/validation/vldnamefix.h"

namespace {

constexpr uint32_t kLoadmapmpltInputType = 46;
constexpr uint32_t kLoadmapmpltOutputType = 47;
constexpr uint32_t kLoadmapmpltMappletType = 44;
// Generated qualifiers in the order they are brought up to date: normalizer, XML, SDK, MQ.
constexpr uint32_t kLoadmapmpltGeneratedQualifierTypes[] = {14, 55, 84, 56};

// One Input or Output instance of the mapplet: inputs first, each kind by name ignoring case.
struct MappletIOInstanceKey {
    TWidgetInstance* instance;
    bool operator<(const MappletIOInstanceKey& o) const {
        if (instance->getWidgetType() != o.instance->getWidgetType())
            return instance->getWidgetType() < o.instance->getWidgetType();
        return qvUStricmp(instance->getInstanceName().c_str(), o.instance->getInstanceName().c_str()) < 0;
    }
};

// A port built for group `group`; owns it.
struct MappletPortKey {
    uint32_t group;
    std::unique_ptr<TWidgetField> port;
    bool operator<(const MappletPortKey& o) const {
        if (group != o.group) return group < o.group;
        return port->m_portOrder < o.port->m_portOrder;
    }
};

// The port the mapplet shows for the inner port P of instance, typed after the outer port Q.
std::unique_ptr<TWidgetField> makeMappletPort(const TWidgetField* inner, const TTableField* outer,
                                              const TWidgetInstance* instance, const TMappletWidget* widget,
                                              uint32_t portId) {
    auto port = std::make_unique<TWidgetField>();
    port->m_name = inner->m_name;
    port->m_description = inner->m_description;
    port->m_dataType = outer->m_dataType;
    port->m_cDataType = outer->m_cDataType;
    port->m_precision = outer->m_precision;
    port->m_scale = outer->m_scale;
    port->m_defaultValue = outer->m_defaultValue;
    port->m_tableId = widget->getObjectId();
    port->m_fieldId = portId;
    port->m_portOrder = inner->m_portOrder;
    // Seen from outside, what feeds the inside is an input and what leaves it an output.
    port->m_portType = inner->isInputField() ? TTableField::PORT_OUTPUT : TTableField::PORT_INPUT;
    port->m_groupId = instance->getObjectId();
    port->m_outputGroupId = instance->getObjectId();
    port->m_kindFlags = inner->m_fieldId;  // the inner port it stands for
    return port;
}

// The ports the transformation showed before the rebuild, found by the Input or Output instance
// and inner port they stand for.
class OldPorts {
  public:
    explicit OldPorts(std::vector<TWidgetField*> ports) : m_ports(std::move(ports)), m_taken(m_ports.size()) {
        for (size_t i = 0; i < m_ports.size(); ++i) m_index.emplace(keyOf(*m_ports[i]), i);
    }
    bool empty() const { return m_ports.empty(); }
    // The old port for the new one: the first live match, else the last deleted match. Null when
    // none matches; a port is taken once.
    TWidgetField* take(const TWidgetField& built) {
        auto range = m_index.equal_range(keyOf(built));
        size_t deletedAt = m_ports.size();
        for (auto it = range.first; it != range.second; ++it) {
            const size_t i = it->second;
            if (m_taken[i]) continue;
            if (!m_ports[i]->isDeleted()) return takeAt(i);
            deletedAt = i;
        }
        return deletedAt == m_ports.size() ? nullptr : takeAt(deletedAt);
    }
    // What nobody took, in the order the transformation had it.
    std::vector<TWidgetField*> left() const {
        std::vector<TWidgetField*> out;
        for (size_t i = 0; i < m_ports.size(); ++i)
            if (!m_taken[i]) out.push_back(m_ports[i]);
        return out;
    }

  private:
    using Key = std::pair<uint32_t, uint32_t>;
    static Key keyOf(const TWidgetField& port) { return {port.m_groupId, port.m_kindFlags}; }
    TWidgetField* takeAt(size_t i) {
        m_taken[i] = true;
        return m_ports[i];
    }
    std::vector<TWidgetField*> m_ports;
    std::vector<bool> m_taken;
    std::multimap<Key, size_t> m_index;  // equal keys stay in list order
};

// Appends to the transformation's ports, freeing a port the list refuses.
void appendPort(TRepWidget* widget, TWidgetField* port) {
    if (widget->addField(port) == 0) {
        QVASSERT(false);
        delete port;
    }
}

}  // namespace

void TLoaderMapping::cleanUpAnalyzeDependencies() {
    for (TWidgetDependency* dependency : m_analyzeDependencies) delete dependency;
    m_analyzeDependencies.clear();
}

void TLoaderMapping::markNonReusableWidgetsNew() {
    for (TRepTable* definition : m_usedObjects) {
        if (definition == nullptr || definition->isNew() || definition->isReusable()) continue;
        definition->setNew(1);
        definition->setModified(1);
    }
}

// ---- parent data of the non-reusable transformations ----

namespace {
// The definitions a mapping hands its parent data to: the non-reusable ones, its own mapplet
// transformation excepted.
template <class F>
void forEachOwnNonReusable(const TLoaderMapping& mapping, F f) {
    for (TRepTable* definition : mapping.m_usedObjects) {
        if (definition == nullptr) continue;
        if (definition == mapping.getMappletWidget()) {
            QVASSERT(definition->getObjectType() == kLoadmapmpltMappletType);
            continue;
        }
        if (!definition->isReusable()) f(definition);
    }
}
}  // namespace

void TLoaderMapping::propagateParentID(uint32_t id, uint32_t version, int force) {
    forEachOwnNonReusable(*this, [&](TRepTable* definition) {
        // A transformation records its parent in full version properties; plain ones have no place
        // for it.
        if (auto* props = dynamic_cast<TRepFatVersionProps*>(definition->getVersionProps(1))) {
            props->setParentId(id);
            if (force || definition->isModified() || definition->isNew()) props->setParentVersion(version);
        }
        definition->propagateParentID(id, version, force);
    });
}

void TLoaderMapping::propagateRefTime(uint32_t time) {
    forEachOwnNonReusable(*this, [&](TRepTable* definition) {
        definition->setUTCRefTime(time, 0);
        definition->propagateRefTime(time);
    });
}

// ---- mapplet ports ----

void TLoaderMapping::setMappletWidget(TMappletWidget* widget) {
    if (widget == nullptr && m_readMappletWidget == m_mappletWidget) m_readMappletWidget = nullptr;
    m_mappletWidget = widget;
    if (widget != nullptr) {
        m_agreedMappletName = widget->getName();
        m_agreedMappletDescription = widget->getDescription();
    }
}

int TLoaderMapping::takeMappletWidgetEdits(QvUString* reason) {
    TMappletWidget* widget = getMappletWidget();
    if (widget == nullptr) return 0;
    // The transformation shows the mapping's name with the characters a mapplet's name refuses
    // replaced.
    QvUString shown = getName();
    replaceInvalidChars(shown, kLoadmapmpltMappletType, -1, nullptr);
    const QvUString& name = widget->getName();
    const bool renamedHere = shown != m_agreedMappletName;
    const bool renamedThere = name != m_agreedMappletName && name != shown && name != getName();
    const QvUString& description = widget->getDescription();
    const bool describedHere = getDescription() != m_agreedMappletDescription;
    const bool describedThere = description != m_agreedMappletDescription && description != getDescription();
    if ((renamedHere && renamedThere) || (describedHere && describedThere)) {
        if (reason != nullptr) {
            *reason = renamedHere && renamedThere
                          ? QvUString::format(
                                u"its name was changed to \"%s\" on the mapplet transformation and "
                                u"to \"%s\" on its mapping",
                                name.c_str(), getName().c_str())
                          : QvUString(
                                u"its description was changed both on the mapplet transformation and "
                                u"on its mapping");
        }
        return -1;
    }
    if (renamedThere) setName(name);
    if (describedThere) setDescription(description);
    return 0;
}

int TLoaderMapping::updateMappletWidget(int /*unused*/) {
    if (!isMapplet() || !isModified()) return 0;
    TMappletWidget* widget = getMappletWidget();

    // Where both sides were edited the mapping's edit stands; a save refuses that case before.
    (void)takeMappletWidgetEdits(nullptr);
    QvUString name = getName();
    replaceInvalidChars(name, kLoadmapmpltMappletType, -1, nullptr);
    widget->setName(name);
    widget->setDescription(getDescription());
    m_agreedMappletName = name;
    m_agreedMappletDescription = getDescription();

    std::vector<MappletIOInstanceKey> ioInstances;
    ioInstances.reserve(64);
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        const uint32_t type = instance->getWidgetType();
        if (type == kLoadmapmpltInputType || type == kLoadmapmpltOutputType)
            ioInstances.push_back({instance});
    }
    std::stable_sort(ioInstances.begin(), ioInstances.end());

    std::vector<MappletPortKey> built;
    built.reserve(64);
    uint32_t group = 0;
    uint32_t portCounter = 1;
    for (const MappletIOInstanceKey& key : ioInstances) {
        TWidgetInstance* instance = key.instance;
        auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (!QVASSERT(definition != nullptr && definition->getPorts() != nullptr)) continue;
        ++group;
        RWTPtrOrderedVector<TWidgetDependency>* links = instance->getDependencies();
        if (links == nullptr) continue;
        const uint32_t id = instance->getObjectId();
        for (TWidgetDependency* link : *links) {
            TTableField* innerField = nullptr;
            TTableField* outer = nullptr;
            if (link->m_fromInstanceId == id) {
                if (!QVASSERT(instance->getWidgetType() == kLoadmapmpltInputType)) continue;
                innerField = link->getFromField();
                outer = link->getToField();
            } else if (link->m_toInstanceId == id) {
                if (!QVASSERT(instance->getWidgetType() == kLoadmapmpltOutputType)) continue;
                innerField = link->getToField();
                outer = link->getFromField();
            } else {
                continue;
            }
            if (innerField == nullptr || outer == nullptr) continue;
            auto* inner = dynamic_cast<TWidgetField*>(innerField);
            if (!QVASSERT(inner != nullptr && inner->getParentTable() == definition)) continue;
            if (!QVASSERT(!inner->isDeleted() && !outer->isDeleted())) continue;
            if (!QVASSERT(inner->isInputField() || inner->isOutputField())) continue;
            built.push_back({group, makeMappletPort(inner, outer, instance, widget, portCounter++)});
        }
    }
    std::stable_sort(built.begin(), built.end());
    ioInstances.clear();

    TWidgetFieldList* ports = widget->getPorts();
    if (!QVASSERT(ports != nullptr)) return 0;
    OldPorts oldPorts(std::vector<TWidgetField*>(ports->begin(), ports->end()));
    std::set<uint32_t> usedIds;
    for (const TWidgetField* f : *ports) usedIds.insert(f->m_fieldId);
    ports->clear();
    portCounter = 1;

    bool changed = false;
    for (MappletPortKey& key : built) {
        const TWidgetField& n = *key.port;
        TWidgetField* f = oldPorts.take(n);
        if (f != nullptr) {
            if (f->m_dataType != n.m_dataType || f->m_scale != n.m_scale || f->m_precision != n.m_precision)
                changed = true;
        } else {
            f = new TWidgetField;
        }
        const uint32_t ownId = f->m_fieldId;
        f->bitwiseCopy(&n);
        f->m_fieldId = ownId;
        f->setParentTable(widget);
        f->m_portOrder = static_cast<uint32_t>(ports->entries()) + 1;
        if (f->m_fieldId == 0) {
            // Ids below the counter are all taken, so the search never goes back over them.
            while (usedIds.count(portCounter) != 0) ++portCounter;
            f->m_fieldId = portCounter;
            usedIds.insert(portCounter);
        }
        f->makeFieldNameUnique(nullptr, 0);
        appendPort(widget, f);
    }
    built.clear();

    // Ports whose inner port is gone stay, deleted, so that what still points at them can tell.
    const std::vector<TWidgetField*> gone = oldPorts.left();
    if (!gone.empty()) changed = true;
    for (TWidgetField* f : gone) {
        f->setDeleted(1);
        f->m_portOrder = static_cast<uint32_t>(ports->entries()) + 1;
        appendPort(widget, f);
    }
    if (widget->isActive() != widget->getActive()) changed = true;
    if (changed) widget->m_attrsChanged = 1;
    if (getInvalidateSessions()) {
        widget->m_attrsChanged = 1;
        widget->m_structureChanged = 1;
    }
    return 1;
}

int TLoaderMapping::setMappletDependencyPointers(RWTValOrderedVector<TRepTable*>* list) {
    if (!QVASSERT(list != nullptr)) return 1;
    for (TRepTable* definition : *list) {
        if (definition == nullptr || definition->getObjectType() != kLoadmapmpltMappletType) continue;
        auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
        if (!QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) continue;
        mapplet->getMapping()->setWidgetDependencyPointers();
        mapplet->getMapping()->updateMappletWidget(0);
    }
    return 1;
}

int TLoaderMapping::hasMappletInstances() const {
    if (isMapplet()) return 0;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->isDeleted()) continue;
        if (instance->getWidgetType() == kLoadmapmpltMappletType || (instance->getObjectId() >> 16) != 0)
            return 1;
    }
    return 0;
}

// ---- generated source qualifiers ----

int TLoaderMapping::updateAllGeneratedDSQs(int flag) {
    int result = 0;
    for (uint32_t type : kLoadmapmpltGeneratedQualifierTypes)
        result |= updateAssociatedQualifiers(nullptr, type, flag);
    return result;
}

int TLoaderMapping::updateAssociatedQualifiers(RWTValOrderedVector<TRepTable*>* changed, uint32_t widgetType,
                                               int flag) {
    if (!QVASSERT(widgetType != 0)) return 0;
    RWTValOrderedVector<TWidgetInstance*> qualifiers;
    getInstancesOfType(qualifiers, widgetType);
    int result = 0;
    for (TWidgetInstance* instance : qualifiers) {
        auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (!QVASSERT(definition != nullptr)) continue;
        if (definition->m_assocSourceId == 0) continue;
        TRepTable* associated = definition->getAssociatedSource();
        if (associated == nullptr) continue;
        auto* source = dynamic_cast<TRepSource*>(associated);
        if (!QVASSERT(source != nullptr)) continue;
        if (definition->updatePortsIfNeeded(instance, flag) == 0) continue;
        if (changed != nullptr) changed->append(definition);

        TWidgetInstance* sourceInstance = getSourceFromAssociatedDSQInstance(instance, widgetType);
        if (sourceInstance != nullptr && definition->getPorts() != nullptr) {
            for (TWidgetField* port : *definition->getPorts()) {
                if (!QVASSERT(port != nullptr)) continue;
                if ((port->m_portType & TTableField::PORT_INPUT) == 0 || port->m_refSourceFieldId == 0)
                    continue;
                TTableField* sourceField = source->getField(port->m_refSourceFieldId);
                if (sourceField != nullptr) addNewDependency(sourceInstance, instance, sourceField, port);
            }
        }
        if (!isModified()) setModified(1);
        result = 1;
    }
    return result;
}

int TLoaderMapping::addNewDependency(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort,
                                     TTableField* toPort) {
    if (!QVASSERT(from != nullptr && to != nullptr && fromPort != nullptr && toPort != nullptr)) return 1;
    auto* out = new TWidgetDependency(from->getObjectId(), fromPort->m_fieldId, to->getObjectId(),
                                      toPort->m_fieldId, from);
    auto* in = new TWidgetDependency(from->getObjectId(), fromPort->m_fieldId, to->getObjectId(),
                                     toPort->m_fieldId, to);
    for (TWidgetDependency* d : {out, in}) {
        d->setFromField(fromPort);
        d->setToField(toPort);
    }
    out->setPeer(in);
    in->setPeer(out);
    // A link the instances already hold is not made twice.
    const int outAdded = from->addDependency(out);
    const int inAdded = outAdded ? to->addDependency(in) : 0;
    if (!outAdded || !inAdded) {
        if (outAdded) from->getDependencies()->remove(out);
        out->setPeer(nullptr);
        in->setPeer(nullptr);
        delete out;
        delete in;
    }
    return 1;
}
