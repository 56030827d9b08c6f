// What an instance answers about its surroundings from its link records: the instances that
// feed it and that it feeds, per port group; the ports its links reach; and the virtual source
// each input group reads from.

#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"

namespace {
constexpr size_t kWidgnbrListCapacity = 64;

using InstanceList = RWTValOrderedVector<TWidgetInstance*>;
using FieldList = RWTValOrderedVector<TTableField*>;

// Appends unless held; seen mirrors the list so that a wide neighbourhood stays linear.
void widgnbrAppendOnce(InstanceList& list, std::unordered_set<const TWidgetInstance*>& seen,
                       TWidgetInstance* instance) {
    if (seen.insert(instance).second) list.append(instance);
}

// The definition's ports, first to last.
std::vector<TTableField*> portsOf(const TRepTable* definition) {
    // A null definition gives an empty list, so callers can pass an instance's definition without
    // testing it first.
    std::vector<TTableField*> ports;
    if (definition == nullptr) return ports;
    // The cookie carries the iteration position from one getSibling call to the next, so it has to
    // outlive the loop body.
    unsigned cookie = 0;
    for (TTableField* f = definition->getFirstField(); f != nullptr; f = f->getSibling(&cookie))
        ports.push_back(f);
    return ports;
}
}  // namespace

// ---- neighbour lists ----

short TWidgetInstance::prepareIOWidgetList(int which) {
    // Bit 1 asks for the feeding instances and bit 2 for the fed ones, so 3 rebuilds both. A
    // failure on the input side skips the output side and is returned as it is.
    short result = 0;
    if (which & 1) result = prepareInputWidgetList();
    if ((which & 2) && result == 0) result = prepareOutputWidgetList();
    return result;
}

// Rebuilds the cached list of feeding instances from the link records. The list is emptied before
// the links are looked at, so an instance that has lost its last link ends with an empty list
// rather than a stale one.
short TWidgetInstance::prepareInputWidgetList() {
    if (m_inputInstances) m_inputInstances->clear();
    if (!m_dependencies || m_dependencies->isEmpty()) return 0;
    if (!m_inputInstances) m_inputInstances = std::make_unique<InstanceList>(kWidgnbrListCapacity);
    std::unordered_set<const TWidgetInstance*> seen;
    // A run of links from the same instance costs one mapping lookup. With own id 3 and links from
    // 5, 5, 7, 5, the second 5 is skipped here, the last one is looked up again and refused by the
    // seen set, and the list becomes 5, 7.
    uint32_t previous = 0;
    bool first = true;
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr) continue;
        const uint32_t from = d->m_fromInstanceId;
        // The first flag keeps a leading id of 0 from passing for a repeat of the initial value of
        // previous.
        const bool repeat = !first && from == previous;
        first = false;
        previous = from;
        // A link whose from side is this instance is an outgoing one and names no feeder.
        if (from == m_instanceId || repeat) continue;
        TWidgetInstance* instance = m_mapping != nullptr ? m_mapping->getWidgetInstance(from) : nullptr;
        // A link to an instance that the mapping cannot find ends the rebuild with -1; the entries
        // appended before it stay in the list.
        if (instance == nullptr) return -1;
        widgnbrAppendOnce(*m_inputInstances, seen, instance);
    }
    return 0;
}

// The mirror of the input list: the far end is the to side, and links that arrive at this instance
// are the ones passed over.
short TWidgetInstance::prepareOutputWidgetList() {
    if (m_outputInstances) m_outputInstances->clear();
    if (!m_dependencies || m_dependencies->isEmpty()) return 0;
    if (!m_outputInstances) m_outputInstances = std::make_unique<InstanceList>(kWidgnbrListCapacity);
    std::unordered_set<const TWidgetInstance*> seen;
    uint32_t previous = 0;
    bool first = true;
    for (TWidgetDependency* d : *m_dependencies) {
        if (d == nullptr) continue;
        const uint32_t to = d->m_toInstanceId;
        const bool repeat = !first && to == previous;
        first = false;
        previous = to;
        if (to == m_instanceId || repeat) continue;
        TWidgetInstance* instance = m_mapping != nullptr ? m_mapping->getWidgetInstance(to) : nullptr;
        if (instance == nullptr) return -1;
        widgnbrAppendOnce(*m_outputInstances, seen, instance);
    }
    return 0;
}

// Takes one neighbour out of a cached list without a rebuild; a which of 1 means the input list
// and any other value the output list. Stopping at the first match is enough because the prepare
// methods append an instance only once.
void TWidgetInstance::dropNeighbour(const TWidgetInstance* neighbour, int which) {
    InstanceList* list = which == 1 ? m_inputInstances.get() : m_outputInstances.get();
    if (list == nullptr) return;
    for (size_t i = 0; i < list->entries(); ++i)
        if ((*list)[i] == neighbour) {
            list->removeAt(i);
            return;
        }
}

// Counts what the prepare methods last cached, so a list not yet built counts as 0. With flags 3,
// an instance that both feeds this one and is fed by it counts twice.
int TWidgetInstance::howManyRelatedWidgets(int flags) const {
    int n = 0;
    if ((flags & 1) && m_inputInstances) n += static_cast<int>(m_inputInstances->entries());
    if ((flags & 2) && m_outputInstances) n += static_cast<int>(m_outputInstances->entries());
    return n;
}

// Searches the cached lists only, inputs before outputs; an instance that is linked but not yet
// cached is not found.
TWidgetInstance* TWidgetInstance::getRelatedWidgetInstance(uint32_t instanceId) const {
    for (const InstanceList* list : {m_inputInstances.get(), m_outputInstances.get()})
        if (list != nullptr)
            for (TWidgetInstance* i : *list)
                if (i != nullptr && i->getObjectId() == instanceId) return i;
    return nullptr;
}

// Gives one list of feeding instances per input group and returns how many lists there are. The
// caller passes a null pointer and releases the array with delete[]; on a return of 0 the pointer
// is still null.
int TWidgetInstance::getInputWidgetInstancesForGroups(InstanceList*& out) {
    if (!QVASSERT(out == nullptr)) return 0;
    if (!QVASSERT(m_widget != nullptr)) return 0;
    if (!m_widget->hasGroups()) {
        // Without groups the single list is a copy of the cached input list, so
        // prepareInputWidgetList has to have run. The grouped path below reads the link records
        // instead.
        out = new InstanceList[1];
        if (m_inputInstances)
            for (TWidgetInstance* i : *m_inputInstances) out[0].append(i);
        return 1;
    }
    std::vector<uint32_t> groups;
    // For a target every group receives data, so its groups are taken without asking whether they
    // are input groups.
    const bool everyGroup = m_widgetType == WIDGET_TARGET;
    if (RWTPtrOrderedVector<TTableGroup>* list = m_widget->getGroups()) {
        // The smaller of the two counts bounds the walk. The inner max turns a negative group
        // count into 0 before the cast, which would otherwise make it a huge size.
        const size_t n =
            std::min(list->entries(), static_cast<size_t>(std::max(0, m_widget->getGroupCount())));
        for (size_t k = 0; k < n; ++k) {
            const TTableGroup* g = (*list)[k];
            if (g != nullptr && (everyGroup || g->isInputGroup())) groups.push_back(g->getId());
        }
    }
    if (groups.empty()) return 0;
    out = new InstanceList[groups.size()];
    // One set per group: an instance that feeds two groups belongs in both lists, but only once in
    // each.
    std::vector<std::unordered_set<const TWidgetInstance*>> seen(groups.size());
    RWTValOrderedVector<TWidgetDependency*> inputs;
    getInputDependencies(&inputs);
    for (TWidgetDependency* d : inputs) {
        TTableField* port = m_widget->getField(d->m_toFieldId);
        if (!QVASSERT(port != nullptr)) continue;
        const auto at = std::find(groups.begin(), groups.end(), port->m_groupId);
        // A link into a group that is not collected has no list to go to.
        if (!QVASSERT(at != groups.end())) continue;
        TWidgetInstance* from =
            m_mapping != nullptr ? m_mapping->getWidgetInstance(d->m_fromInstanceId) : nullptr;
        if (!QVASSERT(from != nullptr)) continue;
        // The list index is the position among the collected groups, not among the definition's.
        // With an output group 10 followed by input groups 11 and 12, a link into a port of group
        // 12 goes to out[1].
        const size_t k = static_cast<size_t>(at - groups.begin());
        widgnbrAppendOnce(out[k], seen[k], from);
    }
    return static_cast<int>(groups.size());
}

// Appends to the caller's list without clearing it; an outputGroupId of 0 takes the links of every
// group.
void TWidgetInstance::getOutputWidgetInstancesForGroup(InstanceList& list, uint32_t outputGroupId) {
    RWTValOrderedVector<TWidgetDependency*> outputs;
    getOutputDependencies(&outputs);
    if (!QVASSERT(!outputs.isEmpty())) return;
    // Seeding the set with the entries already held lets a caller collect several groups into one
    // list without duplicates.
    std::unordered_set<const TWidgetInstance*> seen(list.begin(), list.end());
    for (TWidgetDependency* d : outputs) {
        if (outputGroupId != 0) {
            TTableField* port = m_widget != nullptr ? m_widget->getField(d->m_fromFieldId) : nullptr;
            // The comparison is with the port's output group id, which is a separate field from
            // the m_groupId used for input groups.
            if (port == nullptr || port->m_outputGroupId != outputGroupId) continue;
        }
        TWidgetInstance* to =
            m_mapping != nullptr ? m_mapping->getWidgetInstance(d->m_toInstanceId) : nullptr;
        if (QVASSERT(to != nullptr)) widgnbrAppendOnce(list, seen, to);
    }
}

// Returns 1 as soon as one input group has a feeder, else 0. When no lists were made the pointer
// is still null, which delete[] accepts.
int TWidgetInstance::isWidgetInputConnected() {
    InstanceList* lists = nullptr;
    const int n = getInputWidgetInstancesForGroups(lists);
    int connected = 0;
    for (int k = 0; k < n; ++k) connected = connected || !lists[k].isEmpty();
    delete[] lists;
    return connected;
}

// ---- port lists ----

RWTValOrderedVector<TTableField*>* TWidgetInstance::getInputFieldList(uint32_t fieldId,
                                                                      uint32_t instanceId) const {
    // The caller owns the returned list, which is never null, while the ports in it belong to the
    // definitions of the feeding instances. There is one entry per link, so a port reached by two
    // links appears twice.
    auto* out = new FieldList(kWidgnbrListCapacity);
    std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(getInputDependencies(fieldId, instanceId));
    if (!QVASSERT(m_mapping != nullptr)) return out;
    for (TWidgetDependency* d : *links) {
        TWidgetInstance* from = m_mapping->getWidgetInstance(d->m_fromInstanceId);
        if (!QVASSERT(from != nullptr) || !QVASSERT(from->getWidget() != nullptr)) continue;
        if (TTableField* port = from->getWidget()->getField(d->m_fromFieldId)) out->append(port);
    }
    return out;
}

RWTValOrderedVector<TTableField*>* TWidgetInstance::getOutputFieldList(uint32_t fieldId,
                                                                       uint32_t instanceId) const {
    auto* out = new FieldList(kWidgnbrListCapacity);
    std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(
        getOutputDependencies(fieldId, instanceId));
    if (!QVASSERT(m_mapping != nullptr)) return out;
    for (TWidgetDependency* d : *links) {
        TWidgetInstance* to = m_mapping->getWidgetInstance(d->m_toInstanceId);
        if (!QVASSERT(to != nullptr) || !QVASSERT(to->getWidget() != nullptr)) continue;
        if (TTableField* port = to->getWidget()->getField(d->m_toFieldId)) out->append(port);
    }
    return out;
}

// Fills one port list per group, indexed by the group's position in the definition; a null group
// keeps an empty list so that later positions do not shift. The caller releases the array with
// delete[], and null means there are no groups.
void TWidgetInstance::getAllTblFieldsByGroup(FieldList*& out) const {
    out = nullptr;
    if (!QVASSERT(m_widget != nullptr)) return;
    RWTPtrOrderedVector<TTableGroup>* groups = m_widget->getGroups();
    if (!QVASSERT(groups != nullptr) || groups->isEmpty()) return;
    out = new FieldList[groups->entries()];
    for (size_t k = 0; k < groups->entries(); ++k)
        // A group's field list fails only for a group without its table, which is a misuse report.
        if ((*groups)[k] != nullptr) (void)(*groups)[k]->getGroupFields(&out[k], 1);
}

// Narrows the lists of getAllTblFieldsByGroup to the ports with at least one outgoing link that
// reaches a port. Positions stay the same, and a group with no such port keeps an empty list.
void TWidgetInstance::getDepTblFieldsByGroup(FieldList*& out) const {
    getAllTblFieldsByGroup(out);
    if (out == nullptr) return;
    // The definition and its groups need no test here: a non-null array was only made after both
    // were found present.
    const size_t n = m_widget->getGroups()->entries();
    for (size_t k = 0; k < n; ++k) {
        FieldList kept(kWidgnbrListCapacity);
        for (TTableField* port : out[k]) {
            std::unique_ptr<FieldList> reached(getOutputFieldList(port->m_fieldId, 0));
            if (!reached->isEmpty()) kept.append(port);
        }
        out[k] = kept;
    }
}

// Pairs the ports by which this instance feeds the other: mine and theirs grow together, so equal
// positions are the two ends of one link. An inputGroupId of 0 takes all of the other's ports. The
// return value is 0 in every case and says nothing about whether pairs were found.
int TWidgetInstance::createFieldsLists(TWidgetInstance* other, uint32_t inputGroupId, FieldList& mine,
                                       FieldList& theirs) {
    if (!QVASSERT(other != nullptr) || !QVASSERT(m_widget != nullptr)) return 0;
    for (TTableField* p : portsOf(other->getWidget())) {
        if (inputGroupId != 0 && p->m_groupId != inputGroupId) continue;
        std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(
            other->getInputDependencies(p->m_fieldId, m_instanceId));
        if (links->isEmpty()) continue;
        // Only the first link from this instance into the port is used, which keeps one pair per
        // receiving port.
        mine.append(m_widget->getField((*links)[0]->m_fromFieldId));
        theirs.append(p);
    }
    return 0;
}

// Collects the ids of the other instance's groups that this instance feeds, each once, in port
// order. The list has to arrive empty. Testing contains first spares the link query for the
// remaining ports of a group already listed.
int TWidgetInstance::createGroupList(uint32_t inputGroupId, TWidgetInstance* other,
                                     RWTValOrderedVector<uint32_t>* groups) {
    if (!QVASSERT(other != nullptr) || !QVASSERT(groups != nullptr) || !QVASSERT(groups->isEmpty())) return 0;
    for (TTableField* p : portsOf(other->getWidget()))
        if (!groups->contains(p->m_groupId) &&
            other->isInputDependent(p->m_fieldId, m_instanceId, inputGroupId) == 1)
            groups->append(p->m_groupId);
    return 0;
}

void TWidgetInstance::getGroupFieldList(FieldList& list, uint32_t groupId) {
    for (TTableField* p : portsOf(m_widget))
        if (groupId == 0 || p->m_groupId == groupId) list.append(p);
}

// ---- virtual sources ----

void TWidgetInstance::findVirtualSources(InstanceList& out) {
    if (!QVASSERT(!isDSQWidget() && !isGeneratedDSQ())) return;
    if (m_virtualSourceVisited) return;
    // The mark is set before the search and not cleared here, so a second call on the same
    // instance appends nothing while it stands.
    m_virtualSourceVisited = 1;
    if (m_widget == nullptr || !m_widget->hasGroups()) {
        if (TWidgetInstance* v = findVirtualSourceForAGroup(m_inputInstances.get())) out.append(v);
        return;
    }
    InstanceList* lists = nullptr;
    const int n = getInputWidgetInstancesForGroups(lists);
    // Each connected group contributes at most one virtual source, and two groups fed from the
    // same one append it twice.
    for (int k = 0; k < n; ++k)
        if (!lists[k].isEmpty())
            if (TWidgetInstance* v = findVirtualSourceForAGroup(&lists[k])) out.append(v);
    delete[] lists;
}

// Takes the first virtual source found, in list order, following each feeder upstream to its end
// before trying the next.
TWidgetInstance* TWidgetInstance::findVirtualSourceForAGroup(const InstanceList* list) {
    if (!QVASSERT(list != nullptr)) return nullptr;
    for (TWidgetInstance* i : *list) {
        TWidgetInstance* found = nullptr;
        if (i != nullptr && i->findVirtualSourceAux(found) == 1) return found;
    }
    return nullptr;
}

// An instance that is itself a virtual source answers for itself; otherwise the question passes to
// its cached inputs. The walk therefore stops at any instance whose input list has not been
// prepared.
int TWidgetInstance::findVirtualSourceAux(TWidgetInstance*& out) {
    out = nullptr;
    if (isVirtualSource()) {
        out = this;
        return 1;
    }
    if (!m_inputInstances || m_inputInstances->isEmpty()) return 0;
    // A loop of instances without a qualifier in it would ask itself again: it finds nothing.
    if (m_virtualSourceSearch) return 0;
    QVASSERT(!allowsMultipleInputGroups());
    // Set only while this instance is being asked. If A feeds B and B feeds A, the search goes A,
    // B, A, and the second visit to A returns 0. Clearing it afterwards lets a later search pass
    // through here again, unlike the visited mark of findVirtualSources.
    m_virtualSourceSearch = true;
    out = findVirtualSourceForAGroup(m_inputInstances.get());
    m_virtualSourceSearch = false;
    return out != nullptr ? 1 : 0;
}
