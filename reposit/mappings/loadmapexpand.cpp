// Mapplet expansion: a mapping whose mapplet instances are replaced by what their mapplets hold.
// Instances that come from a mapplet instance p take the id (p << 16) | (own id), so an id that
// does not fit in 16 bits cannot be expanded: it fails the expansion rather than being cut and
// colliding with another instance's id.
//
// Links live twice (a record in each end's list), so an instance may hold many records that
// expansion takes out. Records are therefore taken out in batches: a record taken out is noted,
// walks skip noted records, and each touched list is compacted once at the end, which keeps the
// work linear in the number of links.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widgdepids.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/xml/xmlelemhlp.h"

namespace {
constexpr uint32_t kWidgetInput = 46;
constexpr uint32_t kWidgetOutput = 47;
constexpr uint32_t kWidgetMQQualifier = 56;
// Both halves of a packed id are held to this limit, and the same value serves as the mask that
// strips the mapplet half off again.
constexpr uint32_t kLargestPackedPart = 0xFFFF;

// The id of inner seen through the mapplet instance outer; false when either does not fit.
bool packId(uint32_t outer, uint32_t inner, uint32_t& packed) {
    // Mapplet instance 3 and inner id 7 give 0x30007, which is 196615. An id that is already
    // packed is above the limit unless its high half is 0, so packing it again fails. On failure
    // packed is left untouched.
    if (outer > kLargestPackedPart || inner > kLargestPackedPart) return false;
    packed = (outer << 16) | inner;
    return true;
}

// A mapplet port names the Input or Output port it stands for by the instance id in both its
// group ids and the inner port's id in its kind-specific value.
uint32_t refInstanceId(const TTableField* port) {
    return port->m_groupId;
}
uint32_t refPortId(const TTableField* port) {
    return port->m_kindFlags;
}

// Gives null both for an instance without a definition and for a definition of another class, so
// callers test the result before asking for the mapping.
TMappletWidget* mappletWidgetOf(const TWidgetInstance* instance) {
    return dynamic_cast<TMappletWidget*>(instance->getWidget());
}

// Judges by the object type of the definition the instance points to, not by the instance's own
// widget type. An instance without a definition asserts and counts as no mapplet.
bool isMappletInstance(const TWidgetInstance* instance) {
    TRepTable* definition = instance->getWidget();
    return QVASSERT(definition != nullptr) && definition->getObjectType() == TLoaderMapping::WIDGET_MAPPLET;
}

// Records taken out of link lists during one rewiring: each is deleted, and each list it left is
// compacted, once, when the rewiring ends.
class LinkRemovals {
  public:
    LinkRemovals() = default;
    // The destructor deletes the records, so a copy of this object would delete them a second
    // time.
    LinkRemovals(const LinkRemovals&) = delete;
    LinkRemovals& operator=(const LinkRemovals&) = delete;
    // Works in two passes: first the touched lists are rebuilt without the noted records, then the
    // records are deleted. Deleting first would leave lists holding freed pointers while they are
    // being walked. Records appended to a touched list in the meantime are kept, and the kept ones
    // stay in their order.
    ~LinkRemovals() {
        for (TWidgetInstance* instance : m_touched) {
            RWTPtrOrderedVector<TWidgetDependency>* list = instance->getDependencies();
            if (list == nullptr) continue;
            std::vector<TWidgetDependency*> kept;
            kept.reserve(list->entries());
            for (TWidgetDependency* d : *list)
                if (m_gone.count(d) == 0) kept.push_back(d);
            list->clear();
            for (TWidgetDependency* d : kept) list->append(d);
        }
        for (TWidgetDependency* d : m_order) delete d;
    }

    // Takes record out of owner's list (owner must hold it).
    void takeOut(TWidgetInstance* owner, TWidgetDependency* record) {
        // Taking out the same record twice is harmless: the second call returns here. This happens
        // when one outside link feeds a mapplet port that leads to several inner ports, and it is
        // what keeps the record from being deleted twice.
        if (!m_gone.insert(record).second) return;
        m_order.push_back(record);
        // The owner is noted once however many of its records go, so its list is rebuilt once.
        if (m_touchedSet.insert(owner).second) m_touched.push_back(owner);
    }
    bool isGone(const TWidgetDependency* record) const { return m_gone.count(record) != 0; }

  private:
    std::unordered_set<const TWidgetDependency*> m_gone;
    // Holds each noted record once and drives the deletion, while m_gone answers the lookups.
    std::vector<TWidgetDependency*> m_order;
    std::unordered_set<TWidgetInstance*> m_touchedSet;
    std::vector<TWidgetInstance*> m_touched;
};

// The link records of an instance, newest first, as a copy: the walk may append to the list.
std::vector<TWidgetDependency*> recordsFromBack(const TWidgetInstance* instance) {
    // Null entries are copied too, so callers have to test them. An instance without a list gives
    // an empty vector.
    std::vector<TWidgetDependency*> out;
    if (RWTPtrOrderedVector<TWidgetDependency>* list = instance->getDependencies())
        for (size_t i = list->entries(); i-- > 0;) out.push_back((*list)[i]);
    return out;
}

// The two halves of a direct link from (up, fromPort) to (down, toPort), appended to both ends.
void addDirectLink(TWidgetInstance* up, uint32_t fromPortId, TTableField* fromPort, TWidgetInstance* down,
                   uint32_t toPortId, TTableField* toPort) {
    // The two halves carry the same four ids and differ in the instance passed last: each is made
    // for the end whose list it joins.
    auto* upHalf = new TWidgetDependency(up->getObjectId(), fromPortId, down->getObjectId(), toPortId, up);
    auto* downHalf =
        new TWidgetDependency(up->getObjectId(), fromPortId, down->getObjectId(), toPortId, down);
    for (TWidgetDependency* half : {upHalf, downHalf}) {
        half->setFromField(fromPort);
        half->setToField(toPort);
    }
    // The peers must point at each other, because the rewiring gets from one end of a link to the
    // other through getPeer and getParent.
    upHalf->setPeer(downHalf);
    downHalf->setPeer(upHalf);
    // Both ends must already have a link list, as it is used without a test.
    up->getDependencies()->append(upHalf);
    down->getDependencies()->append(downHalf);
}

// The first live port of the mapplet transformation standing for each inner port.
using MappletPortIndex = std::unordered_map<uint64_t, TTableField*>;
// Instance 5 and port 9 give 5 * 2^32 + 9 = 21474836489. The cast comes before the shift because
// shifting a 32-bit value by 32 is undefined.
uint64_t mappletPortKey(uint32_t instanceId, uint32_t portId) {
    return (static_cast<uint64_t>(instanceId) << 32) | portId;
}
MappletPortIndex indexMappletPorts(const TMappletWidget* widget) {
    MappletPortIndex index;
    // An empty index is not an error here, but each port looked up in it later is reported as a
    // broken link.
    if (widget == nullptr || widget->getPorts() == nullptr) return index;
    for (TWidgetField* port : *widget->getPorts())
        if (QVASSERT(port != nullptr))
            index.try_emplace(mappletPortKey(refInstanceId(port), refPortId(port)), port);
    return index;
}
}  // namespace

// ---- reporting ----

namespace {
// Writes the message to log (with a line end unless told otherwise), else, with report, hands it
// to the host's message operation.
void reportExpansion(const TLoaderMapping& mapping, zostream* log, int report, int number, bool lineEnd,
                     bool toHost, const QvUString* instanceName) {
    const QvUString mappingName = mapping.getName();
    // A log takes precedence: once the message is written there, the host does not get it as well,
    // whatever report and toHost say.
    if (log != nullptr) {
        *log << (instanceName != nullptr ? xmlhlp::msgText(number, mappingName.c_str(), instanceName->c_str())
                                         : xmlhlp::msgText(number, mappingName.c_str()));
        if (lineEnd) *log << endl;
        return;
    }
    // Without a repository there is no host to tell, and the message is dropped.
    if (!report || !toHost || mapping.getRepository() == nullptr) return;
    if (instanceName != nullptr)
        mapping.getRepository()->postFormattedMessage(0, 0, static_cast<unsigned>(number),
                                                      mappingName.c_str(), instanceName->c_str());
    else
        mapping.getRepository()->postFormattedMessage(0, 0, static_cast<unsigned>(number),
                                                      mappingName.c_str());
}
}  // namespace

// ---- expansion ----

int TLoaderMapping::expandMapping(int report, zostream* log, RWTValOrderedVector<uint32_t>* ids,
                                  int checkPortLists) {
    // Returns 0 on success and -1 on failure. Links and ports of the selected mapplet instances
    // are checked first, then each mapplet is merged in, and last the definitions are matched up
    // and the used mapplet transformations parked. A broken link does not stop the work: it shows
    // in m_valid, so callers need both the result and that field.
    if (log != nullptr) QVASSERT(m_valid != 0);
    if (isMapplet() || m_expanded) return 0;
    // Set before any step can fail, so a second call returns 0 at once, also after a failed
    // expansion.
    m_expanded = 1;

    // A null ids selects all mapplet instances, while an empty list selects none.
    std::unordered_set<uint32_t> wanted;
    if (ids != nullptr) wanted.insert(ids->begin(), ids->end());
    auto selected = [&](const TWidgetInstance* instance) {
        return ids == nullptr || wanted.count(instance->getObjectId()) != 0;
    };

    // This pass runs over all selected instances before the first one is expanded, so an unlinked
    // port fails the expansion while the lists are still whole. It also has to come before
    // renumbering, because the port check looks up inner instances by their unpacked ids.
    for (size_t i = m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* instance = m_widgetInstances[i];
        if (instance == nullptr || !isMappletInstance(instance) || !selected(instance)) continue;
        TMappletWidget* widget = mappletWidgetOf(instance);
        if (widget == nullptr || widget->getMapping() == nullptr) {
            if (log != nullptr) qvassert(__FILE__, __LINE__);
            continue;
        }
        // The result is not needed: a broken link clears m_valid and the expansion goes on. An
        // unlinked port, in contrast, ends it on the next line.
        expandVerifyDependencies(instance, log, report);
        if (checkThatAllPortsAreLinked(instance, log, report) != 0) return -1;
    }

    // Mapplet instances leave the instance list once the walk is over, whatever its outcome.
    std::unordered_set<const TWidgetInstance*> parkedNow;
    // Removing an instance during the walk would shift the indexes, so expanded instances are
    // collected and dropped in one go. Each exit after the walk has begun has to call this, or an
    // expanded instance would stay listed both here and among the parked ones.
    auto dropParked = [&] {
        if (parkedNow.empty()) return;
        std::vector<TWidgetInstance*> kept;
        kept.reserve(m_widgetInstances.entries());
        for (TWidgetInstance* instance : m_widgetInstances)
            if (parkedNow.count(instance) == 0) kept.push_back(instance);
        m_widgetInstances.clear();
        for (TWidgetInstance* instance : kept) m_widgetInstances.append(instance);
    };
    std::unordered_set<const TRepTable*> keptMapplets;
    // Instances the expansion appends lie behind the walk and are not visited.
    for (size_t i = m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* instance = m_widgetInstances[i];
        if (instance == nullptr || !isMappletInstance(instance)) continue;
        TMappletWidget* widget = mappletWidgetOf(instance);
        if (!selected(instance)) {
            // Another instance may use the same transformation and be expanded. Noting it here
            // keeps it in m_usedObjects at the end, since this instance still needs it.
            keptMapplets.insert(instance->getWidget());
            continue;
        }
        TLoaderMapping* mapplet = widget != nullptr ? widget->getMapping() : nullptr;
        if (mapplet == nullptr) {
            if (log != nullptr) qvassert(__FILE__, __LINE__);
            continue;
        }
        // Keeps the names and ids of the mapplet and its instance, which the instance list no
        // longer shows once the instance is parked.
        m_expandedMapplets.append(new TMappletInstanceRef(mapplet->getName(), mapplet->getMappingId(),
                                                          instance->getInstanceName(),
                                                          instance->getObjectId()));
        // The order matters. expandMQDSQAssociations finds partners by their unpacked ids, so it
        // must run before expandInstances renumbers them. The first failure skips the remaining
        // steps.
        if (expandCopyMappingVariables(instance->getObjectId(), mapplet, log, report) != 0 ||
            expandCopyDBDList(mapplet, log, report) != 0 || expandCopyWidgetList(mapplet, log, report) != 0 ||
            expandCopyDSQMapTargInfo(mapplet, instance, log, report) != 0 ||
            expandMQDSQAssociations(mapplet, instance) != 0) {
            dropParked();
            return -1;
        }
        // Nothing here carries these two lists over to this mapping, so their content would be
        // lost; they are expected to be empty.
        QVASSERT(mapplet->m_analyzeDependencies.isEmpty());
        QVASSERT(mapplet->m_erpPrograms.isEmpty());
        // Rewiring has to come before the renaming step, which empties the mapplet's instance list
        // that expandInstances walks.
        if (expandInstances(mapplet, instance, widget, log, report) != 0 ||
            expandFixInstanceNames(mapplet, instance) != 0) {
            dropParked();
            return -1;
        }
        // Reached only after all steps succeeded, so when a step fails the instance being worked
        // on stays in the instance list.
        parkedNow.insert(instance);
        m_parkedInstances.append(instance);
    }
    dropParked();

    // Runs after dropParked, so the instances it walks are the ones that remain in the mapping,
    // including those brought in from mapplets.
    if (expandResetWidgetPointers(report, log, checkPortLists) != 0) return -1;

    // Mapplet transformations of expanded instances are parked: the mapping still owns them.
    std::vector<TRepTable*> kept;
    kept.reserve(m_usedObjects.entries());
    std::vector<TRepTable*> parked;
    for (TRepTable* definition : m_usedObjects) {
        if (definition != nullptr && definition->getObjectType() == WIDGET_MAPPLET &&
            keptMapplets.count(definition) == 0)
            parked.push_back(definition);
        else
            kept.push_back(definition);
    }
    // With nothing to park the list is left alone instead of being rebuilt with the same content.
    if (!parked.empty()) {
        m_usedObjects.clear();
        for (TRepTable* definition : kept) m_usedObjects.append(definition);
        // The walk goes from the back: the last taken out is parked first.
        for (size_t i = parked.size(); i-- > 0;) m_parkedWidgets.append(parked[i]);
    }
    return 0;
}

// The return value is 0 in all cases; the outcome is in m_valid. All records are visited, so
// several broken links give several messages.
int TLoaderMapping::expandVerifyDependencies(TWidgetInstance* mappletInstance, zostream* log, int report) {
    if (!QVASSERT(mappletInstance != nullptr) || mappletInstance->getDependencies() == nullptr) return 0;
    for (TWidgetDependency* d : *mappletInstance->getDependencies()) {
        if (d == nullptr) continue;
        TWidgetInstance* parent = d->getParent();
        TWidgetDependency* peer = d->getPeer();
        TWidgetInstance* peerParent = peer != nullptr ? peer->getParent() : nullptr;
        // A link can be rewired only if both halves exist, both have an owner with a definition,
        // and both port pointers are set.
        const bool sound = parent != nullptr && parent->getWidget() != nullptr &&
                           d->getFromField() != nullptr && peer != nullptr && peerParent != nullptr &&
                           peerParent->getWidget() != nullptr && d->getToField() != nullptr;
        if (sound) continue;
        m_valid = 0;
        reportExpansion(*this, log, report, MSG_EXPAND_BROKEN_LINK, parent != nullptr, true, nullptr);
    }
    return 0;
}

// Requires each port of the mapplet transformation that is not deleted to be linked inside the
// mapplet at its Input or Output instance. Links outside the mapplet instance play no part. It
// stops at the first unlinked port.
int TLoaderMapping::checkThatAllPortsAreLinked(TWidgetInstance* mappletInstance, zostream* log, int report) {
    if (!QVASSERT(mappletInstance != nullptr)) return 0;
    TMappletWidget* widget = mappletWidgetOf(mappletInstance);
    if (!QVASSERT(widget != nullptr) || widget->getPorts() == nullptr) return 0;
    TLoaderMapping* mapplet = widget->getMapping();
    std::unordered_set<uint32_t> linked;
    bool first = true;
    uint32_t previous = 0;
    for (TWidgetField* port : *widget->getPorts()) {
        if (port == nullptr || port->isDeleted()) continue;
        const uint32_t groupInstanceId = refInstanceId(port);
        // The set of linked ports is built again when the instance id changes from one port to the
        // next. Ports of one group standing together therefore cost one build; a mixed order costs
        // more but gives the same answer.
        if (first || groupInstanceId != previous) {
            first = false;
            previous = groupInstanceId;
            linked.clear();
            TWidgetInstance* group =
                mapplet != nullptr ? mapplet->getWidgetInstance(groupInstanceId) : nullptr;
            // A group that is missing, of another type or without links leaves the set empty, so
            // its first port is reported as unlinked.
            if (group != nullptr &&
                (group->getWidgetType() == kWidgetInput || group->getWidgetType() == kWidgetOutput) &&
                group->getDependencies() != nullptr)
                for (TWidgetDependency* d : *group->getDependencies())
                    if (d != nullptr)
                        linked.insert(d->m_toInstanceId == group->getObjectId() ? d->m_toFieldId
                                                                                : d->m_fromFieldId);
        }
        if (linked.count(refPortId(port)) != 0) continue;
        m_valid = 0;
        const QvUString instanceName = mappletInstance->getInstanceName();
        reportExpansion(*this, log, report, MSG_EXPAND_UNLINKED_PORT, true, true, &instanceName);
        return -1;
    }
    return 0;
}

// Moves the mapplet's variables into this mapping instead of copying them: each record is either
// appended here or deleted, and the mapplet's list is then emptied so that it no longer refers to
// them.
int TLoaderMapping::expandCopyMappingVariables(uint32_t mappletInstanceId, TLoaderMapping* mapplet, zostream*,
                                               int) {
    if (!QVASSERT(mapplet != nullptr)) return 0;
    std::vector<TMapVariable*> held;
    held.reserve(m_variables.entries());
    for (TRepositObject* record : m_variables)
        if (auto* variable = dynamic_cast<TMapVariable*>(record)) held.push_back(variable);
    for (TRepositObject* record : mapplet->m_variables) {
        auto* variable = dynamic_cast<TMapVariable*>(record);
        if (!QVASSERT(variable != nullptr)) {
            delete record;
            continue;
        }
        // The ids are set before the comparison below, so a variable is compared in the form in
        // which it would be stored here.
        variable->m_mappingId = m_objectId;
        variable->m_mappletMappingId = mapplet->getMappingId();
        variable->m_mappletInstanceId = mappletInstanceId;
        bool present = false;
        for (TMapVariable* mine : held)
            if (*mine == *variable) {
                present = true;
                break;
            }
        if (present) {
            delete variable;
        } else {
            m_variables.append(variable);
            // Adding the newcomer to the compared set also catches equal variables within the same
            // mapplet.
            held.push_back(variable);
        }
    }
    mapplet->m_variables.clear();
    return 0;
}

// DBDs are compared by address, so one shared by the mapping and several mapplets is listed once.
// Two separate objects with the same content both stay.
int TLoaderMapping::expandCopyDBDList(TLoaderMapping* mapplet, zostream* log, int report) {
    if (!QVASSERT(mapplet != nullptr)) return 0;
    std::unordered_set<const TRepDBD*> held(m_dbdList.begin(), m_dbdList.end());
    for (TRepDBD* dbd : mapplet->m_dbdList) {
        if (dbd == nullptr) {
            if (log != nullptr || report) qvassert(__FILE__, __LINE__);
            continue;
        }
        if (held.insert(dbd).second) m_dbdList.append(dbd);
    }
    mapplet->m_dbdList.clear();
    return 0;
}

// Sorts the mapplet's definitions into those this mapping uses from now on and those it merely
// keeps. Input and Output definitions and most duplicates are parked, the mapplet's own
// transformation is left out, and the rest join m_usedObjects.
int TLoaderMapping::expandCopyWidgetList(TLoaderMapping* mapplet, zostream* log, int report) {
    if (!QVASSERT(mapplet != nullptr)) return 0;
    // Definitions are equal when their runtime class, object id and widget type are.
    struct Key {
        const TRuntimeClass* kind;
        uint32_t id;
        uint32_t type;
        bool operator==(const Key& o) const { return kind == o.kind && id == o.id && type == o.type; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            // The hash need not be unique, since operator== settles a clash; the multiplication
            // spreads small neighbouring ids over the whole word.
            return std::hash<const void*>()(k.kind) ^ (static_cast<size_t>(k.id) * 0x9E3779B97F4A7C15ull) ^
                   k.type;
        }
    };
    auto keyOf = [](const TRepTable* d) {
        return Key{d->GetRuntimeClass(), d->getObjectId(), d->getObjectType()};
    };
    // Two sets are needed: the keys tell whether an equal definition is in use, the pointers
    // whether it is this very object.
    std::unordered_set<Key, KeyHash> usedKeys;
    std::unordered_set<const TRepTable*> used;
    for (TRepTable* d : m_usedObjects)
        if (d != nullptr) {
            usedKeys.insert(keyOf(d));
            used.insert(d);
        }
    // Starts with what earlier mapplets parked, so a definition that several of them share is
    // parked once.
    std::unordered_set<const TRepTable*> parked(m_parkedWidgets.begin(), m_parkedWidgets.end());
    // Parked definitions have to stay alive: the mapplet's instances still point to them, and
    // expandInstances reads their ports before expandResetWidgetPointers moves the instances to
    // the definitions in use.
    auto park = [&](TRepTable* d) {
        if (parked.insert(d).second) m_parkedWidgets.append(d);
    };

    // The walk runs from the back, so of two equal definitions within the mapplet the one nearer
    // the end is taken.
    for (size_t i = mapplet->m_usedObjects.entries(); i-- > 0;) {
        TRepTable* definition = mapplet->m_usedObjects[i];
        if (definition == nullptr) {
            if (log != nullptr || report) qvassert(__FILE__, __LINE__);
            continue;
        }
        const uint32_t type = definition->getObjectType();
        if (type == kWidgetInput || type == kWidgetOutput) {
            park(definition);
        } else if (type == WIDGET_MAPPLET && definition == mapplet->getMappletWidget()) {
            // The mapplet's own transformation holds the mapplet; it is not carried over.
        } else if (usedKeys.insert(keyOf(definition)).second) {
            m_usedObjects.append(definition);
            used.insert(definition);
        } else if (type != WIDGET_SOURCE && used.count(definition) == 0) {
            // A duplicate stays owned by this mapping; the very object already in use is not
            // parked as well, or the mapping would free it twice.
            park(definition);
        }
    }
    mapplet->m_usedObjects.clear();
    return 0;
}

// Adds new rows with packed ids for the target types listed below and leaves the mapplet's own
// rows as they are. In mapplet instance 4, a row with target 2 and upstream 9 becomes target
// 0x40002 and upstream 0x40009.
int TLoaderMapping::expandCopyDSQMapTargInfo(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance,
                                             zostream* log, int report) {
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mappletInstance != nullptr)) return 0;
    const uint32_t outer = mappletInstance->getObjectId();
    for (TMapTargetInfo* t : mapplet->m_targetInfo) {
        if (t == nullptr) {
            if (log != nullptr || report) qvassert(__FILE__, __LINE__);
            continue;
        }
        const uint32_t type = t->m_targetWidgetType;
        if (type != 3 && type != 45 && type != 14 && type != kWidgetMQQualifier) continue;
        uint32_t targetId = 0;
        uint32_t upstreamId = 0;
        // Rows appended before the one that does not fit stay in the list; the caller ends the
        // expansion on -1.
        if (!packId(outer, t->m_targetInstanceId, targetId) ||
            !packId(outer, t->m_upstreamInstanceId, upstreamId)) {
            m_valid = 0;
            return -1;
        }
        m_targetInfo.append(new TMapTargetInfo(t->m_upstreamWidgetType, upstreamId, targetId, type));
    }
    return 0;
}

// Gives both sides of each qualifier association their packed ids: the partner's definition gets
// the qualifier's, the qualifier gets the partner's. The instances themselves are renumbered later
// by expandInstances with the same packing, so the ids agree from then on.
int TLoaderMapping::expandMQDSQAssociations(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance) {
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mappletInstance != nullptr)) return 0;
    const uint32_t outer = mappletInstance->getObjectId();
    for (TWidgetInstance* q : mapplet->m_widgetInstances) {
        if (!QVASSERT(q != nullptr) || q->getWidgetType() != kWidgetMQQualifier ||
            q->getAssociatedInstanceId() == 0)
            continue;
        // The lookup uses the unpacked id, so it has to happen before the association is
        // overwritten below.
        TWidgetInstance* partner = mapplet->getWidgetInstance(q->getAssociatedInstanceId());
        if (partner == nullptr) return -1;
        uint32_t qualifierId = 0;
        uint32_t partnerId = 0;
        if (!packId(outer, q->getObjectId(), qualifierId) ||
            !packId(outer, q->getAssociatedInstanceId(), partnerId)) {
            m_valid = 0;
            return -1;
        }
        if (auto* definition = dynamic_cast<TRepWidget*>(partner->getWidget());
            QVASSERT(definition != nullptr))
            definition->m_mqSourceQualifierId = qualifierId;
        q->setAssociatedInstanceId(partnerId);
    }
    return 0;
}

// Renumbers the mapplet's instances and links, then replaces links through the Input and Output
// instances by direct ones between inner and outside instances. Broken links clear m_valid but
// still give 0; -1 means that an id did not fit.
int TLoaderMapping::expandInstances(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance,
                                    TMappletWidget* mappletWidget, zostream* log, int report) {
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mappletInstance != nullptr)) return 0;
    const uint32_t outer = mappletInstance->getObjectId();
    const TMapInstanceList& inner = mapplet->m_widgetInstances;

    // Every id is checked before any is changed, so a failure leaves the mapplet as it was.
    uint32_t scratch = 0;
    for (TWidgetInstance* c : inner) {
        if (c == nullptr) continue;
        if (!packId(outer, c->getObjectId(), scratch)) {
            m_valid = 0;
            return -1;
        }
        if (c->getDependencies() != nullptr)
            for (TWidgetDependency* d : *c->getDependencies())
                if (d != nullptr && (!packId(outer, d->m_fromInstanceId, scratch) ||
                                     !packId(outer, d->m_toInstanceId, scratch))) {
                    m_valid = 0;
                    return -1;
                }
    }

    // Renumber.
    widgdepids::linkIdsChanged();
    for (size_t i = inner.entries(); i-- > 0;) {
        TWidgetInstance* c = inner[i];
        if (c == nullptr) continue;
        // The old id is kept because the records still carry it, and it tells which end of a
        // record belongs to this instance.
        const uint32_t old = c->getObjectId();
        uint32_t id = 0;
        // Cannot fail, as the loop above has checked the same ids.
        packId(outer, old, id);
        c->setInstanceId(id);
        if (c->getDependencies() == nullptr) continue;
        for (TWidgetDependency* d : *c->getDependencies()) {
            if (d == nullptr) continue;
            // Both ids of a record are packed in one step. With mapplet instance 2, a record 5 to
            // 8 in the list of instance 5 becomes 0x20005 to 0x20008. The other half sits in the
            // list of instance 8 and is handled there by the second test.
            if (d->m_fromInstanceId == old) {
                d->m_fromInstanceId = id;
                packId(outer, d->m_toInstanceId & kLargestPackedPart, d->m_toInstanceId);
            }
            if (d->m_toInstanceId == old) {
                d->m_toInstanceId = id;
                packId(outer, d->m_fromInstanceId & kLargestPackedPart, d->m_fromInstanceId);
            }
        }
    }

    // Rewire.
    const MappletPortIndex mappletPorts = indexMappletPorts(mappletWidget);
    auto mappletPort = [&](uint32_t groupInstanceId, uint32_t portId) -> TTableField* {
        // The index uses unpacked ids while the instances are already renumbered, so the mapplet
        // half is masked off: 0x20005 is looked up as 5.
        auto found = mappletPorts.find(mappletPortKey(groupInstanceId & kLargestPackedPart, portId));
        return found != mappletPorts.end() ? found->second : nullptr;
    };
    // The mapplet instance's outside records by (direction, mapplet port), newest first.
    std::unordered_map<uint64_t, std::vector<TWidgetDependency*>> entering;
    std::unordered_map<uint64_t, std::vector<TWidgetDependency*>> leaving;
    // The neighbour at the outside end may be another mapplet instance. The direct link made to it
    // below joins that instance's list, and is picked up here when that one is expanded in turn.
    for (TWidgetDependency* e : recordsFromBack(mappletInstance)) {
        if (e == nullptr) {
            if (log != nullptr) qvassert(__FILE__, __LINE__);
            continue;
        }
        // The mapplet instance keeps its own id, so outer still identifies its end of a record. A
        // link from the mapplet back into itself lands in both maps.
        if (e->m_toInstanceId == outer) entering[e->m_toFieldId].push_back(e);
        if (e->m_fromInstanceId == outer) leaving[e->m_fromFieldId].push_back(e);
    }
    auto broken = [&](bool toHost) {
        m_valid = 0;
        reportExpansion(*this, log, report, MSG_EXPAND_BROKEN_LINK, toHost, toHost, nullptr);
    };

    // The records are deleted when this object goes out of scope at the end of the method. That
    // matters below, where field ids and pointers are read from records already taken out.
    LinkRemovals removals;
    for (size_t i = inner.entries(); i-- > 0;) {
        TWidgetInstance* group = inner[i];
        if (group == nullptr) continue;
        const uint32_t type = group->getWidgetType();
        if (type == kWidgetInput) {
            std::vector<TWidgetDependency*> usedUpstream;
            std::unordered_set<const TWidgetDependency*> usedSet;
            // The records are read when the group is visited, not before the loop. If the mapplet
            // links an Input straight to an Output, the group visited first leaves a new direct
            // link at the other one, which then resolves it the rest of the way.
            for (TWidgetDependency* d : recordsFromBack(group)) {
                if (d == nullptr || removals.isGone(d)) continue;
                TWidgetDependency* q = d->getPeer();
                TWidgetInstance* down = q != nullptr ? q->getParent() : nullptr;
                if (q == nullptr || down == nullptr || removals.isGone(q)) continue;
                // The inner end of the link goes whether or not a replacement is found, because
                // the Input instance it leads to is about to be parked.
                removals.takeOut(down, q);
                TTableField* downPort =
                    down->getWidget() != nullptr ? down->getWidget()->getField(q->m_toFieldId) : nullptr;
                if (downPort == nullptr) {
                    broken(false);
                    continue;
                }
                TTableField* inputPort =
                    group->getWidget() != nullptr ? group->getWidget()->getField(d->m_fromFieldId) : nullptr;
                if (inputPort == nullptr) {
                    broken(true);
                    continue;
                }
                // Goes from the inner Input port to the mapplet port standing for it, whose field
                // id is what the outside records refer to.
                TTableField* port = mappletPort(group->getObjectId(), inputPort->m_fieldId);
                if (port == nullptr) {
                    broken(true);
                    continue;
                }
                auto feeding = entering.find(port->m_fieldId);
                // Nothing outside feeds this mapplet port, so the inner port simply ends up
                // without a link; this is not reported as broken.
                if (feeding == entering.end()) continue;
                for (TWidgetDependency* e : feeding->second) {
                    TWidgetDependency* upHalf = e->getPeer();
                    TWidgetInstance* up = upHalf != nullptr ? upHalf->getParent() : nullptr;
                    if (up == nullptr) continue;
                    // The same outside half can come up for several inner ports and still has to
                    // give a link to each, so there is no test for gone records here. One outside
                    // port leading to two inner ports gives two direct links and one removal.
                    removals.takeOut(up, upHalf);
                    if (usedSet.insert(upHalf).second) usedUpstream.push_back(upHalf);
                    addDirectLink(up, upHalf->m_fromFieldId, upHalf->getFromField(), down, q->m_toFieldId,
                                  downPort);
                }
            }
        } else if (type == kWidgetOutput) {
            // Mirrors the Input case with the directions swapped: the inner instance is now the
            // sending end, and the outside records come from leaving.
            for (TWidgetDependency* d : recordsFromBack(group)) {
                if (d == nullptr || removals.isGone(d)) continue;
                TWidgetDependency* q = d->getPeer();
                TWidgetInstance* up = q != nullptr ? q->getParent() : nullptr;
                if (q == nullptr || up == nullptr || removals.isGone(q)) continue;
                removals.takeOut(up, q);
                TTableField* upPort =
                    up->getWidget() != nullptr ? up->getWidget()->getField(q->m_fromFieldId) : nullptr;
                if (upPort == nullptr) {
                    broken(true);
                    continue;
                }
                // Both halves of a link carry the same ids, so the Output port can be read from
                // the peer.
                TTableField* outputPort =
                    group->getWidget() != nullptr ? group->getWidget()->getField(q->m_toFieldId) : nullptr;
                if (outputPort == nullptr) {
                    broken(true);
                    continue;
                }
                TTableField* port = mappletPort(group->getObjectId(), outputPort->m_fieldId);
                if (port == nullptr) {
                    broken(true);
                    continue;
                }
                auto fed = leaving.find(port->m_fieldId);
                if (fed == leaving.end()) continue;
                for (TWidgetDependency* e : fed->second) {
                    TWidgetDependency* downHalf = e->getPeer();
                    TWidgetInstance* down = downHalf != nullptr ? downHalf->getParent() : nullptr;
                    // A downstream half that has been replaced is not used again, so each outside
                    // link leaving the mapplet becomes at most one direct link.
                    if (down == nullptr || removals.isGone(downHalf)) continue;
                    removals.takeOut(down, downHalf);
                    addDirectLink(up, q->m_fromFieldId, upPort, down, downHalf->m_toFieldId,
                                  downHalf->getToField());
                }
            }
        }
    }
    return 0;
}

// Moves the mapplet's instances into this mapping and puts the mapplet instance's name in front:
// "calc" inside "mplt1" becomes "mplt1.calc". Input and Output instances have no links left to
// serve, so they are parked under their old names.
int TLoaderMapping::expandFixInstanceNames(TLoaderMapping* mapplet, TWidgetInstance* mappletInstance) {
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mappletInstance != nullptr)) return 0;
    const QvUString prefix = mappletInstance->getInstanceName() + QvUString(u".");
    TMapInstanceList& inner = mapplet->m_widgetInstances;
    for (size_t i = inner.entries(); i-- > 0;) {
        TWidgetInstance* c = inner[i];
        if (c == nullptr) continue;
        const uint32_t type = c->getWidgetType();
        if (type == kWidgetInput || type == kWidgetOutput) {
            m_parkedInstances.append(c);
            continue;
        }
        c->setInstanceName(prefix + c->getInstanceName());
        c->setMapping(this);
        m_widgetInstances.append(c);
    }
    // The instances are listed by this mapping now, so the mapplet must stop listing them.
    inner.clear();
    return 0;
}

// Points each instance, mapplet instances aside, at the definition in m_usedObjects with its
// widget type and id. This is needed because expandCopyWidgetList may have parked the definition
// an inner instance came with in favour of an equal one. The result is 0 in all cases.
int TLoaderMapping::expandResetWidgetPointers(int report, zostream* log, int checkPortLists) {
    std::unordered_map<uint64_t, TRepTable*> definitions;
    // If two definitions share type and id, the first in the list is used.
    for (TRepTable* d : m_usedObjects)
        if (d != nullptr)
            definitions.try_emplace((static_cast<uint64_t>(d->getObjectType()) << 32) | d->getObjectId(), d);
    bool changed = false;
    for (size_t i = m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* instance = m_widgetInstances[i];
        if (instance == nullptr || instance->getWidgetType() == WIDGET_MAPPLET) continue;
        auto found = definitions.find((static_cast<uint64_t>(instance->getWidgetType()) << 32) |
                                      instance->getWidgetId());
        // An instance without a match keeps the pointer it has.
        if (found == definitions.end()) {
            if (log != nullptr || report) qvassert(__FILE__, __LINE__);
            continue;
        }
        if (found->second != instance->getWidget()) {
            instance->setWidget(found->second);
            changed = true;
        }
    }
    for (size_t i = m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* instance = m_widgetInstances[i];
        // Once the mapping is invalid, the remaining instances are skipped unless checkPortLists
        // is 1. The first failure therefore ends the checks in the usual case.
        if (instance == nullptr || (m_valid != 1 && checkPortLists != 1)) continue;
        // Only the low 16 bits of the result count as a failure.
        if ((static_cast<uint16_t>(instance->prepareIOWidgetList(3))) != 0) m_valid = 0;
    }
    // Waits until all instances have their final definition, and is skipped when none changed.
    if (changed) setWidgetDependencyPointers();
    return 0;
}

// Replaces target rows fed by a mapplet instance with rows naming the inner instances that feed
// the matching Output. The rows are worked on as a copy and the list is changed at the end, so a
// failure leaves it as it was.
int TLoaderMapping::expandMapTargInfo(int report, zostream* log, RWTValOrderedVector<uint32_t>* ids) {
    std::unordered_set<uint32_t> wanted;
    if (ids != nullptr) wanted.insert(ids->begin(), ids->end());
    std::vector<TMapTargetInfo*> rows(m_targetInfo.begin(), m_targetInfo.end());
    std::unordered_set<TMapTargetInfo*> replaced;
    std::vector<TMapTargetInfo*> added;
    for (size_t i = rows.size(); i-- > 0;) {
        TMapTargetInfo* t = rows[i];
        if (t == nullptr || t->m_upstreamWidgetType != WIDGET_MAPPLET) continue;
        // This id is laid out the other way round from packId: the low half is the mapplet
        // instance and the high half the Output instance inside it. 0x60003 means Output 6 of
        // mapplet instance 3.
        const uint32_t fed = t->m_upstreamInstanceId;
        TWidgetInstance* instance = findInstanceById(fed & kLargestPackedPart);
        if (instance == nullptr) {
            if (log != nullptr) qvassert(__FILE__, __LINE__);
            continue;
        }
        if (instance->getWidgetType() != WIDGET_MAPPLET ||
            (ids != nullptr && wanted.count(instance->getObjectId()) == 0))
            continue;
        TMappletWidget* widget = mappletWidgetOf(instance);
        TLoaderMapping* mapplet = widget != nullptr ? widget->getMapping() : nullptr;
        // Without the mapplet's rows there is nothing to put in the row's place: it stays.
        if (mapplet == nullptr) continue;
        {
            for (size_t j = mapplet->m_targetInfo.entries(); j-- > 0;) {
                TMapTargetInfo* s = mapplet->m_targetInfo[j];
                if (s == nullptr) {
                    if (log != nullptr || report) qvassert(__FILE__, __LINE__);
                    continue;
                }
                // Takes the mapplet's rows that end at this Output instance, but not those fed by
                // an Input, whose source lies outside the mapplet.
                if (s->m_targetWidgetType != kWidgetOutput || s->m_targetInstanceId != (fed >> 16) ||
                    s->m_upstreamWidgetType == kWidgetInput)
                    continue;
                uint32_t upstream = 0;
                // Here the usual layout applies. If inner instance 4 feeds the Output in mapplet
                // instance 3, the new row names 0x30004 as upstream and keeps the outer row's
                // target.
                if (!packId(instance->getObjectId(), s->m_upstreamInstanceId, upstream)) {
                    m_valid = 0;
                    // The new rows are not in any list yet, so they have to be freed here.
                    for (TMapTargetInfo* row : added) delete row;
                    return -1;
                }
                added.push_back(
                    new TMapTargetInfo(s->m_upstreamWidgetType, upstream, t->m_targetInstanceId, 2));
            }
        }
        // The row goes even if the mapplet had no matching rows, in which case nothing takes its
        // place.
        replaced.insert(t);
    }
    if (replaced.empty() && added.empty()) return 0;
    m_targetInfo.clear();
    for (TMapTargetInfo* row : rows)
        if (replaced.count(row) == 0) m_targetInfo.append(row);
    for (TMapTargetInfo* row : added) m_targetInfo.append(row);
    // Deleted last, after the list has been rebuilt without them.
    for (TMapTargetInfo* row : replaced) delete row;
    return 0;
}

// Writes this mapping's own qualifier ids back into the partners' definitions, where
// expandMQDSQAssociations put packed ids. Nothing else is undone. A partner that cannot be found
// ends the walk with -1, and the definitions before it stay updated.
int TLoaderMapping::unexpandMapping() {
    for (TWidgetInstance* q : m_widgetInstances) {
        if (!QVASSERT(q != nullptr) || q->getWidgetType() != kWidgetMQQualifier ||
            q->getAssociatedInstanceId() == 0)
            continue;
        TWidgetInstance* partner = getWidgetInstance(q->getAssociatedInstanceId());
        if (partner == nullptr) return -1;
        if (auto* definition = dynamic_cast<TRepWidget*>(partner->getWidget());
            QVASSERT(definition != nullptr))
            definition->m_mqSourceQualifierId = q->getObjectId();
    }
    return 0;
}

// ---- the expanded copy ----

int TLoaderMapping::getExpandedMapping(TLoaderMapping*& copy, int report, zostream* log,
                                       RWTValOrderedVector<uint32_t>* ids, int buildTargetInfo,
                                       int keepVerdict) {
    // Builds the expansion on a deep copy, so this mapping keeps its mapplet instances. On success
    // the copy is both returned and held through setExpandedMapping; on failure both are null.
    copy = nullptr;
    // Has to happen before the deep copy is made from this mapping.
    if (buildTargetInfo) buildMapTargetInfo();
    TDeepCopy engine;
    engine.setCopyStateManager(new TExpandMappingStateManager);
    engine.setSourceRepository(getRepository());
    engine.setTargetRepository(getRepository());
    engine.setTargetCopyCacheMgr(m_cacheManager);
    TRepositObject* made = createDeepCopy(16, &engine);
    auto* expanded = dynamic_cast<TLoaderMapping*>(made);
    if (expanded == nullptr) {
        delete made;
        setExpandedMapping(nullptr);
        return -1;
    }
    expanded->fixVersionProps();
    // A copy whose references still lead into the original is no expansion of it.
    const int fixed = expanded->fixDependencies(&engine);
    // Zero means failure for this call, unlike the expansion methods above, where zero is success.
    if (fixed == 0 && log != nullptr)
        *log << QvUString::format(u"Mapping %s: the expanded copy's references cannot be fixed",
                                  getName().c_str())
             << endl;
    // Starts the copy as valid, so that a 0 afterwards is the finding of the expansion itself.
    expanded->m_valid = 1;
    const int result = fixed == 0 ? -1 : expanded->expandMapping(report, log, ids, 0);
    // If the expansion finds nothing wrong, the copy takes over this mapping's earlier verdict
    // unless keepVerdict is set. With m_valid 0 before, both end up 0 without keepVerdict and 1
    // with it. A 0 found by the expansion stands either way.
    if (!keepVerdict && expanded->m_valid == 1) expanded->m_valid = m_valid;
    if (result == 0) {
        expanded->createVarParamManager(nullptr);
        // The verdict is handed back on success alone; a failed expansion leaves this mapping's
        // m_valid as it was.
        m_valid = expanded->m_valid;
    } else {
        // The copy's own mapplet transformations go first: emptying the lists before would lose
        // them. The other definitions are shared with the cache that serves this mapping.
        expanded->deleteExpandedMapping();
        expanded->m_usedObjects.clear();
        expanded->m_dbdList.clear();
        expanded->m_parkedWidgets.clear();
        expanded->m_parkedDBDs.clear();
        delete expanded;
        expanded = nullptr;
    }
    // After a failure this passes null, so the mapping does not hold on to the copy deleted above.
    setExpandedMapping(expanded);
    copy = expanded;
    return result;
}
