// The members of TLoaderMapping that record which instances feed its targets and source
// qualifiers, build the target load-order groups, order them and answer the load-order queries.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"

namespace {
// The same widget type numbers as in loadmapstruct.cpp. They also order the records of one target,
// since infoLess compares the upstream type as a number.
enum : uint32_t {
    kLoadmaptlogSource = 1,
    kLoadmaptlogTarget = 2,
    kLoadmaptlogQualifier = 3,
    kLoadmaptlogJoiner = 12,
    kLoadmaptlogNormalizer = 14,
    kLoadmaptlogMapplet = 44,
    kLoadmaptlogERPQualifier = 45,
    kLoadmaptlogMappletOutput = 47,
    kLoadmaptlogXMLQualifier = 55,
    kLoadmaptlogMQQualifier = 56,
    kLoadmaptlogSDKQualifier = 84,
};
// Returned by getTLOGOrderFromDSQ when there is no group to name. It cannot be 0, because 0 is the
// position of the first group.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kLoadmaptlogListCapacity = 64;

// Upstream widget types whose records the target information keeps (the mapplet is checked
// apart, for its packed id).
constexpr uint32_t kKeptUpstreamTypes[] = {1, 3, 45, 84, 56, 55, 11, 6, 7, 9, 12};

// The qualifier kinds a target's load group is made of, in the order they are collected.
constexpr uint32_t kGroupQualifierTypes[] = {
    kLoadmaptlogQualifier,  kLoadmaptlogERPQualifier, kLoadmaptlogXMLQualifier, kLoadmaptlogSDKQualifier,
    kLoadmaptlogNormalizer, kLoadmaptlogMapplet,      kLoadmaptlogMQQualifier};

// Records are ordered by target-side id, then upstream widget type, then upstream id.
bool infoLess(const TMapTargetInfo* a, const TMapTargetInfo* b) {
    // The target-side widget type is left out of the order, so two records may tie here and still
    // differ. sameInfo settles that.
    if (a->m_targetInstanceId != b->m_targetInstanceId) return a->m_targetInstanceId < b->m_targetInstanceId;
    if (a->m_upstreamWidgetType != b->m_upstreamWidgetType) return a->m_upstreamWidgetType < b->m_upstreamWidgetType;
    return a->m_upstreamInstanceId < b->m_upstreamInstanceId;
}

// Neither sorts before the other, so all three keys agree; the target-side type is then compared
// apart. Two records with equal ids and upstream type but target types 2 and 47 tie in infoLess,
// yet are not the same record.
bool sameInfo(const TMapTargetInfo* a, const TMapTargetInfo* b) {
    return !infoLess(a, b) && !infoLess(b, a) && a->m_targetWidgetType == b->m_targetWidgetType;
}

// Judges a mapplet by its ports: it is a source only if it has at least one field and all of them
// are outputs. One field that is not an output ends the walk with 0, and a mapplet without fields
// gives 0 as well.
int loadmaptlogIsSourceMapplet(const TWidgetInstance* instance) {
    if (instance == nullptr || instance->getWidgetType() != kLoadmaptlogMapplet ||
        instance->getWidget() == nullptr)
        return 0;
    unsigned cookie = 0;
    int ports = 0;
    for (TTableField* f = instance->getWidget()->getFirstField(); f != nullptr; f = f->getSibling(&cookie)) {
        if (!f->isOutputField()) return 0;
        ++ports;
    }
    return ports > 0 ? 1 : 0;
}

// Gives null for a null instance and for other widget types, so callers can test the result alone
// while they walk over mixed instances.
TTargetInstance* asTarget(TWidgetInstance* instance) {
    return instance != nullptr && instance->getWidgetType() == kLoadmaptlogTarget
               ? dynamic_cast<TTargetInstance*>(instance)
               : nullptr;
}
}  // namespace

// ---- target information ----

void TLoaderMapping::clearMapTargetInfo() {
    // The mapping owns the records behind these pointers, so they are deleted before the list is
    // emptied. Pointers to records taken from the list earlier are dangling after this.
    for (TMapTargetInfo* info : m_targetInfo) delete info;
    m_targetInfo.clear();
}

namespace {
// The record of one upstream node of a target; null when the node cannot be recorded.
TMapTargetInfo* makeInfo(const TWidgetInstance* target, const TNode* node) {
    const TWidgetInstance* up = node->getInstance();
    if (!QVASSERT(up != nullptr)) return nullptr;
    // Without packing, the upstream id is the plain instance id. That also holds for a mapplet
    // node that is not an output group.
    uint32_t upstreamId = up->getObjectId();
    if (up->getWidgetType() == kLoadmaptlogMapplet && node->getGroupType() == TNode::OutputGroup) {
        // A mapplet's output group: the group id above, the mapplet instance id below.
        if (!QVASSERT(node->getGroup() <= 0xffff && up->getObjectId() <= 0xffff)) return nullptr;
        upstreamId = (node->getGroup() << 16) | (up->getObjectId() & 0xffff);
    }
    // The caller takes ownership; mergeInfo then either keeps the record in the list or deletes
    // it.
    return new TMapTargetInfo(up->getWidgetType(), upstreamId, target->getObjectId(), target->getWidgetType());
}
}  // namespace

// Adds fresh records in one merge: a record equal to one held (or to an earlier fresh one) is
// dropped, so many targets cost n log n rather than one shifting insertion each.
static void mergeInfo(RWTValOrderedVector<TMapTargetInfo*>& list, std::vector<TMapTargetInfo*>& fresh) {
    // The merge needs both sides sorted. The held list must already be in infoLess order, which
    // the functions here that add records keep up.
    std::stable_sort(fresh.begin(), fresh.end(), infoLess);
    std::vector<TMapTargetInfo*> merged;
    merged.reserve(list.entries() + fresh.size());
    std::vector<TMapTargetInfo*> held(list.begin(), list.end());
    size_t i = 0, j = 0;
    while (i < held.size() || j < fresh.size()) {
        // A fresh record goes in only when it sorts strictly before the next held one. With held
        // keys 1 and 3 and fresh keys 1 and 2, held 1 is placed, fresh 1 meets it and is dropped
        // if the target types agree, then 2 and 3 follow.
        if (j == fresh.size() || (i < held.size() && !infoLess(fresh[j], held[i]))) {
            merged.push_back(held[i++]);
            continue;
        }
        TMapTargetInfo* f = fresh[j++];
        bool duplicate = false;
        // Held records go first among equal keys: an equal record is behind this one.
        for (size_t k = merged.size(); k-- > 0 && !infoLess(merged[k], f);)
            if (sameInfo(merged[k], f)) duplicate = true;
        if (duplicate)
            delete f;
        else
            merged.push_back(f);
    }
    // Only pointers move here: each held record and each fresh one that was kept is back in the
    // list, so nothing is deleted. The pointers in fresh must not be deleted by the caller.
    list.clear();
    for (TMapTargetInfo* r : merged) list.append(r);
}

void TLoaderMapping::updateMapTargetInfo(TWidgetInstance* target, const RWTValOrderedVector<TNode*>& nodes) {
    // Adds to the records already held and does not run filterMapTargInfo, so upstream types which
    // that filter would drop stay in the list. Nodes that cannot be recorded are left out.
    if (!QVASSERT(target != nullptr)) return;
    std::vector<TMapTargetInfo*> fresh;
    for (TNode* node : nodes)
        if (QVASSERT(node != nullptr))
            if (TMapTargetInfo* info = makeInfo(target, node)) fresh.push_back(info);
    mergeInfo(m_targetInfo, fresh);
}

void TLoaderMapping::buildMapTargetInfo() {
    clearMapTargetInfo();
    RWTValOrderedVector<TWidgetInstance*> targets;
    // Real targets and mapplet outputs are gathered in one list, because both stand on the target
    // side of a record and are handled alike below.
    getInstancesOfType(targets, kLoadmaptlogTarget);
    getInstancesOfType(targets, kLoadmaptlogMappletOutput);
    // The old records are gone by now, so a mapping without targets ends with an empty list, and
    // the graph is not built.
    if (targets.isEmpty()) return;
    // A mapplet uses the graph as it stands; it must have been built beforehand.
    if (!isMapplet()) buildGraph(1, 0, 1);
    // The filter only ever drops records, and records of different targets never meet, so one
    // merge and one filter after all targets give what a filter after each target gives.
    std::vector<TMapTargetInfo*> fresh;
    RWTValOrderedVector<TNode*> nodes;
    for (TWidgetInstance* target : targets) {
        if (!QVASSERT(target != nullptr)) continue;
        nodes.clear();
        // A target whose upstream walk fails adds no records, and the other targets are still
        // recorded.
        if (!QVASSERT(m_graph.getNodesUpstream(target, nodes, 0, 0, 0, 1) == 1)) continue;
        for (TNode* node : nodes)
            if (QVASSERT(node != nullptr))
                if (TMapTargetInfo* info = makeInfo(target, node)) fresh.push_back(info);
    }
    mergeInfo(m_targetInfo, fresh);
    filterMapTargInfo();
}

void TLoaderMapping::filterMapTargInfo() {
    // Works from a copy and appends the survivors in their old order, so the list stays sorted.
    // Records that do not survive are deleted. Qualifier records made by addMapDSQInfo have
    // neither of the two accepted target types, so a filter run after that method would remove
    // them.
    std::vector<TMapTargetInfo*> copy(m_targetInfo.begin(), m_targetInfo.end());
    m_targetInfo.clear();
    for (TMapTargetInfo* info : copy) {
        bool keep = false;
        if (info != nullptr && (info->m_targetWidgetType == kLoadmaptlogTarget ||
                                info->m_targetWidgetType == kLoadmaptlogMappletOutput)) {
            if (info->m_upstreamWidgetType == kLoadmaptlogMapplet)
                keep = QVASSERT(!isMapplet()) && QVASSERT(info->m_upstreamInstanceId >= 0x10000);
            else
                keep = std::find(std::begin(kKeptUpstreamTypes), std::end(kKeptUpstreamTypes),
                                 info->m_upstreamWidgetType) != std::end(kKeptUpstreamTypes);
        }
        if (keep)
            m_targetInfo.append(info);
        else
            delete info;
    }
}

namespace {
// Inserts after the records it does not sort before; equal records are allowed.
void insertSorted(RWTValOrderedVector<TMapTargetInfo*>& list, TMapTargetInfo* info) {
    auto it = std::upper_bound(list.begin(), list.end(), info, infoLess);
    list.insertAt(static_cast<size_t>(it - list.begin()), info);
}
}  // namespace

void TLoaderMapping::addMapDSQInfo() {
    // Stores the link from source to qualifier in the same list as the target records: the
    // qualifier takes the target side and the source the upstream side. Nothing checks for a
    // record already held, so a second call without clearing stores each link twice.
    RWTValOrderedVector<TWidgetInstance*> kinds[5];
    // The position in this array decides which loop below handles a kind, so the two must be
    // changed together. The first two kinds can have several sources, while the last three give at
    // most one.
    const uint32_t types[5] = {kLoadmaptlogQualifier, kLoadmaptlogERPQualifier, kLoadmaptlogXMLQualifier,
                               kLoadmaptlogSDKQualifier, kLoadmaptlogMQQualifier};
    for (int k = 0; k < 5; ++k) getInstancesOfType(kinds[k], types[k]);
    auto record = [this](TWidgetInstance* qualifier, TWidgetInstance* source) {
        insertSorted(m_targetInfo, new TMapTargetInfo(source->getWidgetType(), source->getObjectId(),
                                                      qualifier->getObjectId(), qualifier->getWidgetType()));
    };
    for (TWidgetInstance* q : kinds[0]) {
        auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(q);
        if (!QVASSERT(qualifier != nullptr)) continue;
        for (TSourceInstance* s : qualifier->getSourceInstances())
            if (s != nullptr) record(q, s);
    }
    for (TWidgetInstance* q : kinds[1]) {
        auto* erp = dynamic_cast<TERPDSQInstance*>(q);
        if (!QVASSERT(erp != nullptr)) continue;
        for (TSourceInstance* s : erp->getSourceInstances())
            if (s != nullptr) record(q, s);
    }
    for (TWidgetInstance* q : kinds[2])
        if (QVASSERT(q != nullptr))
            if (TWidgetInstance* s = getSourceFromXMLDSQ(q)) record(q, s);
    for (TWidgetInstance* q : kinds[3])
        if (QVASSERT(q != nullptr))
            if (TWidgetInstance* s = getSourceFromSDKDSQ(q)) record(q, s);
    for (TWidgetInstance* q : kinds[4])
        if (QVASSERT(q != nullptr))
            if (TWidgetInstance* s = getSourceFromMQDSQ(q)) record(q, s);
}

void TLoaderMapping::restoreMapDSQInfo() {
    // The way back from addMapDSQInfo: puts the sources named by the records into the qualifier
    // instances. This is done for the types 3 and 45; records with another target-side type are
    // left alone.
    for (TMapTargetInfo* info : m_targetInfo) {
        if (!QVASSERT(info != nullptr)) continue;
        if (info->m_targetWidgetType == kLoadmaptlogQualifier) {
            QVASSERT(info->m_upstreamWidgetType == kLoadmaptlogSource);
            auto* qualifier =
                dynamic_cast<TDataSrcQualInstance*>(getWidgetInstance(info->m_targetInstanceId));
            auto* source = dynamic_cast<TSourceInstance*>(getWidgetInstance(info->m_upstreamInstanceId));
            // An id that finds no instance, or one of another class, turns into null through the
            // cast, and that link is skipped.
            if (qualifier != nullptr && source != nullptr) qualifier->insertSource(source);
        } else if (info->m_targetWidgetType == kLoadmaptlogERPQualifier) {
            auto* erp = dynamic_cast<TERPDSQInstance*>(getWidgetInstance(info->m_targetInstanceId));
            auto* source = dynamic_cast<TSourceInstance*>(getWidgetInstance(info->m_upstreamInstanceId));
            if (erp != nullptr && source != nullptr) erp->insertSource(source);
        }
    }
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getSourcesForDSQ(uint32_t qualifierId) const {
    // Returns null, not an empty list, when no source is recorded. Otherwise the caller owns the
    // list. Only records with target-side type 3 count, so the id of another qualifier kind finds
    // nothing.
    if (m_targetInfo.isEmpty()) return nullptr;
    std::unique_ptr<RWTValOrderedVector<uint32_t>> out;
    for (TMapTargetInfo* info : m_targetInfo) {
        if (info == nullptr || info->m_targetInstanceId != qualifierId ||
            info->m_targetWidgetType != kLoadmaptlogQualifier)
            continue;
        TWidgetInstance* source = getWidgetInstance(info->m_upstreamInstanceId);
        if (!QVASSERT(source != nullptr && source->getWidgetType() == kLoadmaptlogSource)) continue;
        if (!out) out = std::make_unique<RWTValOrderedVector<uint32_t>>(kLoadmaptlogListCapacity);
        // addMapDSQInfo may have stored a link more than once; the id is still given only once.
        if (!out->contains(info->m_upstreamInstanceId)) out->append(info->m_upstreamInstanceId);
    }
    return out.release();
}

void TLoaderMapping::getTargetsFromDSQ(TWidgetInstance* instance, RWTValOrderedVector<TWidgetInstance*>& out) {
    // Emptied before the check, so a null instance leaves no results of an earlier call behind.
    // The answer comes from the graph as it was last built.
    out.clear();
    if (!QVASSERT(instance != nullptr)) return;
    m_graph.getNodesDownstream(instance, kLoadmaptlogTarget, out);
}

void TLoaderMapping::getJoinersFromDSQ(TWidgetInstance* instance, RWTValOrderedVector<TWidgetInstance*>& out) {
    // Works as getTargetsFromDSQ does, with joiners as the type looked for.
    out.clear();
    if (!QVASSERT(instance != nullptr)) return;
    m_graph.getNodesDownstream(instance, kLoadmaptlogJoiner, out);
}

// ---- load groups ----

TLoadGroup* TLoaderMapping::createGroup(RWTValOrderedVector<TWidgetInstance*> qualifiers) {
    // The group belongs to m_loadGroups once it is appended, and the pointer returned is for use
    // only. A qualifier listed twice is inserted once, at its first place. The ordered list is not
    // touched, so orderGroups has to run before the group shows up there.
    auto* group = new TLoadGroup(this);
    std::unordered_set<const TWidgetInstance*> held;
    for (TWidgetInstance* q : qualifiers)
        if (held.insert(q).second) group->insert(q);
    m_loadGroups.append(group);
    return group;
}

void TLoaderMapping::removeGroup(TLoadGroup* group) {
    // A group that is not in the list is left alone and not deleted.
    if (!QVASSERT(m_loadGroups.removeAll(group) > 0)) return;
    // The ordered list holds the same pointers, so it must let go of the group before the delete.
    // Going backwards keeps the positions still to be visited valid after a removal.
    for (size_t i = m_loadGroupsByOrder.entries(); i-- > 0;)
        if (m_loadGroupsByOrder[i] == group) m_loadGroupsByOrder.removeAt(i);
    delete group;
}

int TLoaderMapping::buildLoadGroups(int rebuildGraph) {
    // Cleared first because it shares its pointers with m_loadGroups, whose groups are destroyed
    // next. It stays empty until orderGroups fills it again.
    m_loadGroupsByOrder.clear();
    m_loadGroups.clearAndDestroy();
    // With rebuildGraph 0, the groups come from the graph as it stands, so it must match the
    // current mapping.
    if (rebuildGraph) buildGraph(0, 0, 1);
    RWTValOrderedVector<TWidgetInstance*> targets;
    getInstancesOfType(targets, kLoadmaptlogTarget);
    if (targets.isEmpty()) return 0;
    // Which group holds each qualifier: groups are disjoint, so one owner each.
    std::unordered_map<const TWidgetInstance*, TLoadGroup*> owner;
    // Groups merged into another one are only noted here and stay in m_loadGroups until the
    // targets are done. That saves searching the list at each merge.
    std::unordered_set<const TLoadGroup*> absorbed;
    RWTValOrderedVector<TNode*> nodes;
    std::vector<TWidgetInstance*> qualifiers;
    // Targets that share a qualifier, directly or through other targets, end in one group. Say T1
    // is fed by Q1, T2 by Q2, and T3 by Q1, Q2 and Q3. The first two make groups {Q1} and {Q2}; T3
    // notes both, moves Q2 into the first and adds Q3, which leaves {Q1, Q2, Q3}.
    for (TWidgetInstance* target : targets) {
        if (!QVASSERT(target != nullptr)) continue;
        qualifiers.clear();
        for (uint32_t type : kGroupQualifierTypes) {
            nodes.clear();
            m_graph.getNodesUpstream(target, nodes, static_cast<int>(type), 0, 0, 1);
            for (TNode* n : nodes) {
                TWidgetInstance* q = n->getInstance();
                if (!QVASSERT(q != nullptr)) continue;
                // A normalizer counts as a qualifier only when it was generated as one, and a
                // mapplet only when it acts as a source.
                if (type == kLoadmaptlogNormalizer &&
                    (q->getWidget() == nullptr || !q->getWidget()->isGeneratedDSQ()))
                    continue;
                if (type == kLoadmaptlogMapplet && !loadmaptlogIsSourceMapplet(q)) continue;
                qualifiers.push_back(q);
            }
        }
        // A target without a qualifier upstream joins no group.
        if (qualifiers.empty()) continue;
        std::vector<TLoadGroup*> noted;
        RWTValOrderedVector<TWidgetInstance*> unassigned;
        // Splits the qualifiers of this target into groups that already hold some of them, noted
        // once each in the order met, and qualifiers that no group holds yet.
        for (TWidgetInstance* q : qualifiers) {
            auto it = owner.find(q);
            if (it == owner.end()) {
                if (!unassigned.contains(q)) unassigned.append(q);
            } else if (std::find(noted.begin(), noted.end(), it->second) == noted.end()) {
                noted.push_back(it->second);
            }
        }
        if (!noted.empty()) {
            // The group met first survives the merge, so the order of kGroupQualifierTypes has a
            // say in which one it is.
            TLoadGroup* first = noted.front();
            for (size_t k = 1; k < noted.size(); ++k) {
                // Disjoint groups: taking the other's qualifiers needs no membership test.
                for (TWidgetInstance* q : noted[k]->getQualifiers()) {
                    first->insert(q);
                    // Must follow each move: a later target would otherwise find the absorbed
                    // group through this map and add its qualifiers to a group that is about to be
                    // deleted.
                    owner[q] = first;
                }
                // Emptied after its qualifiers have moved, so that no qualifier stands in two
                // groups.
                noted[k]->clear();
                absorbed.insert(noted[k]);
            }
            for (TWidgetInstance* q : unassigned) {
                first->insert(q);
                owner[q] = first;
            }
        } else if (!unassigned.isEmpty()) {
            TLoadGroup* group = createGroup(unassigned);
            for (TWidgetInstance* q : unassigned) owner[q] = group;
        }
    }
    // Absorbed groups leave the list in one pass.
    if (!absorbed.empty()) {
        RWTValOrderedVector<TLoadGroup*> kept(m_loadGroups.entries());
        for (TLoadGroup* g : m_loadGroups) {
            if (absorbed.count(g))
                delete g;
            else
                kept.append(g);
        }
        // Copies pointers only. The surviving groups keep their relative order, which orderGroups
        // later uses to break ties.
        m_loadGroups = kept;
    }
    return 0;
}

// ---- target load order ----

void TLoaderMapping::orderGroups() {
    // Needs the groups of buildLoadGroups. With smallest orders 2, 1 and 2, groups A, B and C come
    // out as B, A, C. Keys are compared as signed numbers, so 0xFFFFFFFF would become -1 and sort
    // ahead of 0.
    m_loadGroupsByOrder.clear();
    // Each group's order once, then a stable sort: equal groups keep their build order.
    std::vector<std::pair<int32_t, TLoadGroup*>> keyed;
    for (TLoadGroup* g : m_loadGroups)
        if (QVASSERT(g != nullptr)) keyed.emplace_back(static_cast<int32_t>(g->getMinTargetOrder()), g);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, g] : keyed) m_loadGroupsByOrder.append(g);
}

void TLoaderMapping::reorderTargetLoadOrder() {
    // Setting all targets to 0 first makes sure that one which no longer belongs to a group does
    // not keep an old number. orderGroups has to run before this: with an empty ordered list, all
    // targets end at 0.
    for (TWidgetInstance* i : m_widgetInstances)
        if (TTargetInstance* t = asTarget(i)) t->setTargetLoadOrder(0);
    // Numbers start at 1, because 0 stands for a target without an order, as getCountTLOG shows.
    for (size_t i = 0; i < m_loadGroupsByOrder.entries(); ++i)
        if (QVASSERT(m_loadGroupsByOrder[i] != nullptr)) m_loadGroupsByOrder[i]->setTargetOrder(static_cast<uint32_t>(i + 1));
}

uint32_t TLoaderMapping::getCountTLOG() const {
    // Counts the different orders, not the targets: orders 1, 1, 2 and 0 give 2.
    std::unordered_set<uint32_t> orders;
    for (TWidgetInstance* i : m_widgetInstances)
        if (TTargetInstance* t = asTarget(i); t != nullptr && t->getTargetLoadOrder() != 0)
            orders.insert(t->getTargetLoadOrder());
    return static_cast<uint32_t>(orders.size());
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::targetsOfOrder(uint32_t order, uint32_t qualifierId,
                                                              uint32_t qualifierType) const {
    // Returns a list the caller owns, empty rather than null when nothing matches. Order 0 selects
    // the targets that have no order.
    auto* out = new RWTValOrderedVector<uint32_t>(kLoadmaptlogListCapacity);
    for (TWidgetInstance* i : m_widgetInstances) {
        if (!QVASSERT(i != nullptr)) continue;
        TTargetInstance* t = asTarget(i);
        if (t == nullptr || t->getTargetLoadOrder() != order || out->contains(t->getObjectId())) continue;
        // A qualifierType of 0 turns the qualifier test off. Otherwise the target stays only if
        // qualifierId is among the instances of that type recorded for it; the unique_ptr frees
        // that temporary list.
        if (qualifierType != 0) {
            std::unique_ptr<RWTValOrderedVector<uint32_t>> feeding(getInstanceIdsByTargetId(t->getObjectId(), qualifierType));
            if (!feeding || !feeding->contains(qualifierId)) continue;
        }
        out->append(t->getObjectId());
    }
    return out;
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getTargetTLOG(uint32_t order) const {
    // With type 0 the qualifier id is ignored, so all targets of the order are returned.
    return targetsOfOrder(order, 0, 0);
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getTargetDSQTLOG(uint32_t qualifierId, uint32_t order) const {
    return targetsOfOrder(order, qualifierId, kLoadmaptlogQualifier);
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getTargetERPDSQTLOG(uint32_t qualifierId, uint32_t order) const {
    return targetsOfOrder(order, qualifierId, kLoadmaptlogERPQualifier);
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getTargetVDSQTLOG(uint32_t normalizerId, uint32_t order) const {
    // Cannot go through targetsOfOrder, because here the qualifier is found from the source: from
    // the target to its sources, and from a source to the normalizer it feeds. The caller owns the
    // list, which may be empty.
    auto* out = new RWTValOrderedVector<uint32_t>(kLoadmaptlogListCapacity);
    for (TWidgetInstance* i : m_widgetInstances) {
        TTargetInstance* t = asTarget(i);
        if (t == nullptr || t->getTargetLoadOrder() != order || out->contains(t->getObjectId())) continue;
        std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> sources(
            getInstancesByTargetId(t->getObjectId(), kLoadmaptlogSource));
        if (!sources) continue;
        for (TWidgetInstance* s : *sources) {
            auto* source = dynamic_cast<TSourceInstance*>(s);
            auto* definition = source != nullptr ? dynamic_cast<TRepSource*>(source->getWidget()) : nullptr;
            TRepDBD* dbd = definition != nullptr ? definition->getDBD() : nullptr;
            if (!QVASSERT(dbd != nullptr)) continue;
            // A VSAM source: its generated normalizer acts as its source qualifier.
            if (dbd->getKind() != TRepDBD::KIND_OTHER || dbd->getDbType() != 0) continue;
            const RWTValOrderedVector<TWidgetInstance*>* outputs = source->getOutputWidgetList();
            // The source must feed exactly one widget, since with several it would not be clear
            // which one acts as its qualifier. Such a source is skipped and the next one is tried.
            if (!QVASSERT(outputs != nullptr && outputs->entries() == 1)) continue;
            auto* normalizer = dynamic_cast<TNormalInstance*>((*outputs)[0]);
            if (!QVASSERT(normalizer != nullptr)) continue;
            // Tested again because two sources of one target can lead to the same normalizer, and
            // the target should be listed once.
            if (normalizer->getObjectId() == normalizerId && !out->contains(t->getObjectId())) out->append(t->getObjectId());
        }
    }
    return out;
}

uint32_t TLoaderMapping::getTLOGOrderFromDSQ(TWidgetInstance* instance) const {
    // The result is the position of the group in m_loadGroups, counted from 0. It is kNone for a
    // null instance, for one that is no source qualifier, and for a qualifier that no group holds.
    if (instance == nullptr || !instance->isDSQWidget()) return kNone;
    for (size_t i = 0; i < m_loadGroups.entries(); ++i)
        if (m_loadGroups[i] != nullptr && m_loadGroups[i]->contains(instance)) return static_cast<uint32_t>(i);
    return kNone;
}

void setQualifierPartitionFlag(TWidgetInstance* instance, int value) {
    if (!QVASSERT(instance != nullptr)) return;
    // Each qualifier kind keeps the flag in its own instance class, so the type number picks the
    // class to cast to. If the instance is not of that class, nothing is set.
    switch (instance->getWidgetType()) {
        case kLoadmaptlogQualifier:
            if (auto* k = dynamic_cast<TDataSrcQualInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        case kLoadmaptlogERPQualifier:
            if (auto* k = dynamic_cast<TERPDSQInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        case kLoadmaptlogNormalizer:
            if (auto* k = dynamic_cast<TNormalInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        case kLoadmaptlogMapplet:
            if (auto* k = dynamic_cast<TMappletInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        case kLoadmaptlogXMLQualifier:
            if (auto* k = dynamic_cast<TXMLDSQInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        case kLoadmaptlogMQQualifier:
            if (auto* k = dynamic_cast<TMQDSQInstance*>(instance)) k->setIsPartitionValue(value);
            break;
        // Accepted without setting anything. Without this case, a qualifier of this kind would
        // fall into the default branch and raise the assertion.
        case kLoadmaptlogSDKQualifier:
            break;
        default:
            qvassert(__FILE__, __LINE__);
            break;
    }
}
