// Target information carried over from the expanded copy, analysis dependencies from the port
// graph, and the key relations between the source instances of a mapping.

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/validation/mappingvalidator.h"
#include "reposit/validation/tfieldnode.h"

namespace {

// Carries target records and load order from the expanded copy into this mapping, rebuilds the
// dependency records of its targets or outputs, and works out which sources are joined by keys.
// The key part has one engine: keyLinks indexes the live ports by id, walks the foreign keys and
// hands each match to a callback, which either adds graph edges or appends a link. Records move
// between lists as raw pointers, so each must end up in exactly one list or be deleted.
constexpr uint32_t kSourceType = 1;
constexpr uint32_t kTargetType = 2;
constexpr uint32_t kLoadmaptdepMappletType = 44;
constexpr uint32_t kLoadmaptdepOutputType = 47;
// Sources and source qualifiers of every kind.
constexpr uint32_t kUpstreamKinds[] = {1, 3, 45, 84, 56, 55};

// A null definition gives an empty list, and deleted ports are dropped here, so callers need no
// test for either.
std::vector<TTableField*> loadmaptdepLivePorts(const TRepTable* definition) {
    std::vector<TTableField*> ports;
    if (definition == nullptr) return ports;
    unsigned cookie = 0;
    for (TTableField* f = definition->getFirstField(); f != nullptr; f = f->getSibling(&cookie))
        if (!f->isDeleted()) ports.push_back(f);
    return ports;
}

// Every live port of the given definitions by field id, so that a foreign key finds the ports
// it references by one look-up instead of a scan of every source.
template <class Owner>
std::multimap<uint32_t, std::pair<Owner, TTableField*>> portsById(
    const std::vector<std::pair<Owner, const TRepTable*>>& owners) {
    // A multimap is needed because one field id can occur under several owners: two instances of
    // the same definition both enter their field 7, and a foreign key to 7 must find both.
    std::multimap<uint32_t, std::pair<Owner, TTableField*>> index;
    for (const auto& [owner, definition] : owners)
        for (TTableField* port : loadmaptdepLivePorts(definition))
            index.emplace(port->m_fieldId, std::make_pair(owner, port));
    return index;
}

// Appends a link unless an equal one is held; the set keeps the check logarithmic.
template <class Link, class Key>
void loadmaptdepAppendOnce(RWTValOrderedVector<Link>& links, std::set<Key>& seen, const Key& key,
                           const Link& link) {
    // Equality is judged by the key alone, so the key must hold everything that tells two links
    // apart. Links keep the order in which their keys first came.
    if (seen.insert(key).second) links.append(link);
}

// The key links among owners (definitions or instances), each once: (pk owner, pk port, fk
// owner, fk port) in the order the foreign keys are met.
template <class Owner, class Emit>
void keyLinks(const std::vector<std::pair<Owner, const TRepTable*>>& owners, Emit emit) {
    // The index covers all owners before the walk starts, so a foreign key may refer to a table
    // that stands later in the list, or to its own table.
    const auto index = portsById(owners);
    for (const auto& [owner, definition] : owners) {
        if (!QVASSERT(definition != nullptr)) continue;
        for (TTableField* fk : loadmaptdepLivePorts(definition)) {
            if (!fk->isForeignKey()) continue;
            // With m_refFieldId 12 and two owners holding a port 12, emit runs twice; with none
            // the range is empty and the foreign key is passed over. Repeats are not filtered
            // here, which is left to the callback.
            auto range = index.equal_range(fk->m_refFieldId);
            for (auto it = range.first; it != range.second; ++it)
                emit(it->second.first, it->second.second, owner, fk);
        }
    }
}

}  // namespace

void TLoaderMapping::addTargetInfo() {
    buildMapTargetInfo();
    buildLoadGroups(1);
    orderGroups();
    reorderTargetLoadOrder();
}

// Keeps this mapping's own records for targets fed by a mapplet, deletes its other ones, and takes
// over from the expanded copy the records whose upstream is one of the source kinds. Records are
// moved, not copied, so the expanded mapping loses them.
void TLoaderMapping::mergeMapTargInfo(TLoaderMapping* expanded) {
    if (!QVASSERT(expanded != nullptr)) return;
    std::vector<TMapTargetInfo*> aside(m_targetInfo.begin(), m_targetInfo.end());
    m_targetInfo.clear();
    // The loop variable is a reference so that setting it to null clears the slot in aside. The
    // final loop then deletes only the records that were not kept, as deleting null does nothing.
    for (TMapTargetInfo*& info : aside) {
        if (info != nullptr && info->m_targetWidgetType == kTargetType &&
            info->m_upstreamWidgetType == kLoadmaptdepMappletType) {
            m_targetInfo.append(info);
            info = nullptr;
        }
    }
    RWTValOrderedVector<TMapTargetInfo*> kept;
    for (TMapTargetInfo* info : expanded->m_targetInfo) {
        bool upstream = false;
        if (info != nullptr)
            for (uint32_t kind : kUpstreamKinds) upstream = upstream || info->m_upstreamWidgetType == kind;
        // All three tests must hold: a target record with upstream type 3 and instance id 0xFFFF
        // moves over, while the same record with id 0x10000 stays with the expanded mapping. Null
        // entries stay there too.
        if (info != nullptr && info->m_targetWidgetType == kTargetType &&
            info->m_upstreamInstanceId <= 0xFFFF && upstream)
            m_targetInfo.append(info);
        else
            kept.append(info);
    }
    // Without this the expanded mapping would still list the records just handed over, and two
    // mappings would hold the same pointers.
    expanded->m_targetInfo = kept;
    for (TMapTargetInfo* info : aside) delete info;
}

void TLoaderMapping::copyTargetLoadOrder(TLoaderMapping* expanded) {
    if (!QVASSERT(expanded != nullptr)) return;
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> theirs(expanded->getAllInstances(kTargetType));
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> ours(getAllInstances(kTargetType));
    const size_t theirCount = theirs ? theirs->entries() : 0;
    const size_t ourCount = ours ? ours->entries() : 0;
    // Differing counts raise the assertion but do not stop the copy; the targets that can be
    // paired still are.
    QVASSERT(theirCount == ourCount);
    if (theirCount == 0 || ourCount == 0) return;
    // Our targets by exact name, each name's targets in order; a taken target leaves its queue.
    std::map<std::u16string, std::vector<TTargetInstance*>> byName;
    std::map<std::u16string, size_t> next;
    for (TWidgetInstance* instance : *ours)
        if (auto* target = dynamic_cast<TTargetInstance*>(instance))
            byName[std::u16string(target->getInstanceName().c_str())].push_back(target);
    for (TWidgetInstance* instance : *theirs) {
        auto* source = dynamic_cast<TTargetInstance*>(instance);
        if (!QVASSERT(source != nullptr)) continue;
        const std::u16string name(source->getInstanceName().c_str());
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        // Pairs equal names by occurrence. If the expanded copy has two targets T with load orders
        // 1 and 3, our first T gets 1 and our second gets 3; a third T there finds position 2 past
        // the end and is skipped. Our targets without a partner keep their order.
        size_t& position = next[name];
        if (position >= found->second.size()) continue;
        found->second[position++]->setTargetLoadOrder(source->getTargetLoadOrder());
    }
}

void TLoaderMapping::buildTargetDependencies() {
    // The list holds plain pointers, so the old records are deleted before it is cleared; clearing
    // alone would leak them.
    for (TWidgetDependency* record : m_analyzeDependencies) delete record;
    m_analyzeDependencies.clear();
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> targets(getAllInstances(kTargetType));
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> outputs(getAllInstances(kLoadmaptdepOutputType));
    const bool hasTargets = targets && !targets->isEmpty();
    const bool hasOutputs = outputs && !outputs->isEmpty();
    // A mapplet is expected to have no targets and any other mapping no outputs. The assertion
    // only reports this: both loops below run on whatever was found.
    QVASSERT(isMapplet() ? !hasTargets : !hasOutputs);
    auto records = [&](TWidgetInstance* instance) {
        for (TTableField* port : loadmaptdepLivePorts(instance->getWidget())) {
            // A port without a node in the graph adds no record, so the port graph has to be built
            // before this method is called.
            TFieldNode* node = contains(instance, port);
            if (node == nullptr) continue;
            for (TFieldNode* root : node->getDependencyList()) {
                if (root->getField() == nullptr) continue;
                // One record is made per pair of root and port, running from the root to the port:
                // a port with three roots that have fields gets three records.
                auto* record =
                    new TWidgetDependency(root->getInstance()->getObjectId(), root->getField()->m_fieldId,
                                          instance->getObjectId(), port->m_fieldId, nullptr);
                record->setFromField(root->getField());
                record->setToField(port);
                m_analyzeDependencies.append(record);
            }
        }
    };
    if (hasTargets)
        for (TWidgetInstance* instance : *targets)
            if (QVASSERT(dynamic_cast<TTargetInstance*>(instance) != nullptr)) records(instance);
    if (hasOutputs)
        for (TWidgetInstance* instance : *outputs)
            if (QVASSERT(dynamic_cast<TOutputInstance*>(instance) != nullptr)) records(instance);
}

// Makes one node per source instance, with a null port, so the graph joins whole instances rather
// than ports. It begins by clearing the nodes and always returns 0.
int TLoaderMapping::buildPkFkGraph() {
    clearNodes();
    std::vector<std::pair<TFieldNode*, const TRepTable*>> owners;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kSourceType) continue;
        TFieldNode* node = createNode(instance, nullptr, &m_fieldNodes, &m_targetFieldNodes);
        if (node != nullptr && QVASSERT(instance->getWidget() != nullptr))
            owners.emplace_back(node, instance->getWidget());
    }
    keyLinks(owners, [](TFieldNode* pkNode, TTableField*, TFieldNode* fkNode, TTableField*) {
        // The edge is entered on both nodes, so a walk can start from the primary or the foreign
        // key side.
        pkNode->insertBedge(fkNode);
        fkNode->insertBedge(pkNode);
    });
    return 0;
}

void TLoaderMapping::getPKFKlinks(RWTValOrderedVector<TSourceInstance*>& sources,
                                  RWTValOrderedVector<TLink>& links) {
    links.clear();
    std::vector<std::pair<TRepTable*, const TRepTable*>> owners;
    for (TSourceInstance* source : sources) {
        // A null source goes in as a null table, which keyLinks asserts on and skips.
        TRepTable* table = source != nullptr ? source->getWidget() : nullptr;
        owners.emplace_back(table, table);
    }
    // Owners are tables here, so two instances of one table are the same owner listed twice. Its
    // foreign key is then met twice with an equal tuple, and only the first is appended.
    std::set<std::tuple<TRepTable*, TTableField*, TRepTable*, TTableField*>> seen;
    keyLinks(owners, [&](TRepTable* pkTable, TTableField* pk, TRepTable* fkTable, TTableField* fk) {
        TLink link;
        link.m_pkTable = pkTable;
        link.m_pkField = pk;
        link.m_fkTable = fkTable;
        link.m_fkField = fk;
        loadmaptdepAppendOnce(links, seen, std::make_tuple(pkTable, pk, fkTable, fk), link);
    });
}

void TLoaderMapping::getPKFKlinks(RWTValOrderedVector<TSourceInstance*>& sources,
                                  RWTValOrderedVector<TLinkInst>& links) {
    links.clear();
    std::vector<std::pair<TSourceInstance*, const TRepTable*>> owners;
    for (TSourceInstance* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        owners.emplace_back(source, source->getWidget());
    }
    // Owners are instances here, so two instances of a primary key table each get their own link
    // to the same foreign key, where the table overload returns one. The set drops a repeat only
    // when the same instance is listed twice.
    std::set<std::tuple<TSourceInstance*, TTableField*, TSourceInstance*, TTableField*>> seen;
    keyLinks(owners,
             [&](TSourceInstance* pkSource, TTableField* pk, TSourceInstance* fkSource, TTableField* fk) {
                 TLinkInst link;
                 link.m_pkInstance = pkSource;
                 link.m_pkField = pk;
                 link.m_fkInstance = fkSource;
                 link.m_fkField = fk;
                 loadmaptdepAppendOnce(links, seen, std::make_tuple(pkSource, pk, fkSource, fk), link);
             });
}
