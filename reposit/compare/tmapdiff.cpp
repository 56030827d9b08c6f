// The mapping comparer and its difference records.
//
// Every pairing below takes, for each item of the first list, the first still unmatched item of
// the second list with the same key, in list order. The second list is indexed by key once, so
// a comparison of mappings with many instances, links or variables stays near linear instead of
// rescanning the second list for every item of the first, with the very same pairs.

#include "reposit/compare/tmapdiff.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/compare/tobjdiff.h"
#include "reposit/compare/tobjdiffpair.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tloadgrp.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/allwidg1.h"

using tobjdiff::MatchBy;

namespace {

// These numbers are only passed to list constructors as capacities; no code below checks a list's
// length against them, so they set no limit on how many differences can be recorded.
constexpr size_t kMapdiffVarCapacity = 64;
constexpr size_t kMapdiffGroupCapacity = 64;
constexpr size_t kMapdiffInstanceCapacity = 20;
constexpr size_t kMapdiffDomainCapacity = 10;
constexpr size_t kMapdiffWorkCapacity = 10;

// Catalogue messages of the five summary texts.
enum : int {
    // Each of these numbers except the version word is used as a format, and its arguments are
    // passed untyped by position. A change in the number or order of arguments at a call must go
    // together with the catalogue text.
    kMapdiffMsgNameDiffers = 32641,
    kMapdiffMsgDescDiffers = 32642,
    kMapdiffMsgValidDiffers = 32643,
    kMapdiffMsgInstanceAlone = 32644,
    kMapdiffMsgVariableAlone = 32645,
    kMapdiffMsgGroupAlone = 32646,
    kMapdiffMsgShortcutDiffers = 32647,
    kMapdiffMsgDomainAlone = 32648,
    kMapdiffMsgVariableBoth = 32649,
    kMapdiffMsgInstanceDiffers = 32650,
    kMapdiffMsgOrderDiffers = 32651,
    kMapdiffMsgDomainDiffers = 32652,
    kMapdiffMsgInputLinksDiffer = 22840,
    kMapdiffMsgOutputLinksDiffer = 22841,
    kMapdiffMsgVersionWord = 12426,
};

// Values of getObjectType() that getInstancesOfType sorts by; any other type value counts as
// CAT_OTHERS there.
constexpr uint32_t kMapdiffSourceType = 1;
constexpr uint32_t kMapdiffTargetType = 2;

// Case is ignored, so "Orders" against "ORDERS" gives 0. Names and descriptions that differ in
// case alone are therefore not reported, while load group members are compared by name with case
// (see mapdiffMemberKey).
int mapdiffDiffers(const QvUString& a, const QvUString& b) {
    return a.compareIgnoreCase(b) != 0 ? 1 : 0;
}

// Deletes the elements and then the list, and sets the caller's pointer to null. It takes the
// pointer by reference for that reason: a second call on the same field, such as the destructor
// running after a failed domain fetch, then does nothing.
template <class T>
void mapdiffDestroy(RWTPtrOrderedVector<T>*& list) {
    if (list == nullptr) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

// Appends catalogue message number, formatted with the arguments, to text.
void mapdiffAppendMsg(QvUString& text, int number, ...) {
    // The arguments go through C varargs, so callers must pass c_str() pointers and never
    // QvUString objects. A pointer into a temporary such as getDispName().c_str() is fine, since
    // the temporary lives until the calling expression ends.
    const QvUString format = qvGetMsg(number);
    QvUString line;
    va_list args;
    va_start(args, number);
    line.vsprint(format.c_str(), args);
    va_end(args);
    text += line;
}

// A link that the instance-level steps count.
bool mapdiffCountsLink(const TWidgetDependency* d) {
    // Only the two instance ids are tested here; the ports need not be resolved.
    // mapdiffCountsPorts asks the opposite question, so a link can count in one step and not in
    // the other.
    return d != nullptr && !d->isDeleted() && d->m_fromInstanceId != 0 && d->m_toInstanceId != 0;
}

// A link that the port-level steps count.
bool mapdiffCountsPorts(const TWidgetDependency* d) {
    return d != nullptr && !d->isDeleted() && d->getFromField() != nullptr && d->getToField() != nullptr;
}

// The distinct instances at the other end of an instance's input (or output) links, in order of
// first appearance, with the number of links to each.
struct MapdiffNeighbours {
    // instances[i] and counts[i] belong together, and links is the sum of the counts. Three links
    // from A and one from B give instances {A, B}, counts {3, 1} and links 4.
    std::vector<TWidgetInstance*> instances;
    std::vector<size_t> counts;
    size_t links = 0;
};

MapdiffNeighbours mapdiffNeighbours(TWidgetInstance* instance, bool input) {
    MapdiffNeighbours out;
    RWTValOrderedVector<TWidgetDependency*> links;
    if (input)
        instance->getInputDependencies(&links);
    else
        instance->getOutputDependencies(&links);
    // Two instances are one neighbour when they are of one class with one instance id.
    std::map<std::pair<const TRuntimeClass*, uint32_t>, size_t> seen;
    for (TWidgetDependency* d : links) {
        // Deleted links and links with a zero id at either end add neither a neighbour nor a
        // count, so they cannot make two instances look different at this step.
        if (!mapdiffCountsLink(d)) continue;
        // The record must be held by the end it names as this instance.
        if (!QVASSERT(d->getParent() == instance)) continue;
        // For input links the neighbour is the from-end, for output links the to-end. If the id
        // leads to no instance, the link is left out of the total as well.
        TWidgetInstance* other = d->getDependentInstance(input ? d->m_fromInstanceId : d->m_toInstanceId);
        if (other == nullptr) continue;
        // The current size is the index the neighbour will get if it is new. If the key is already
        // present, emplace changes nothing and it->second is the index given at its first
        // appearance, so the count below goes to the right slot in both cases.
        auto [it, added] = seen.emplace(std::make_pair(other->GetRuntimeClass(), other->getObjectId()),
                                        out.instances.size());
        if (added) {
            out.instances.push_back(other);
            out.counts.push_back(0);
        }
        ++out.counts[it->second];
        ++out.links;
    }
    return out;
}

// Every link held by the instance (and tied to it), grouped by the instance id at its other end (its
// from-instance for input, its to-instance for output), each group in stored order: what getInputDependencies
// (getOutputDependencies) with port 0 and that id would list.
std::unordered_map<uint32_t, std::vector<TWidgetDependency*>> mapdiffLinksByPeer(
    const TWidgetInstance* instance, bool input) {
    // Nothing is filtered here beyond null entries and wrong parents: deleted links and links
    // without ports stay in the groups. They are skipped later by mapdiffCountsPorts, but they
    // still count in the size check at the start of mapdiffMatchByNames.
    std::unordered_map<uint32_t, std::vector<TWidgetDependency*>> out;
    const RWTPtrOrderedVector<TWidgetDependency>* all = instance->getDependencies();
    if (all == nullptr) return out;
    for (TWidgetDependency* d : *all)
        if (d != nullptr && QVASSERT(d->getParent() == instance))
            out[input ? d->m_fromInstanceId : d->m_toInstanceId].push_back(d);
    return out;
}

// A queue of positions per key: take() hands out the first position not yet taken.
struct MapdiffBucket {
    // Positions are added in ascending order, which is what makes the first free one the earliest
    // in the list. The next index only moves forward, so each bucket is walked once in total; this
    // relies on flags in taken never being cleared again.
    std::vector<size_t> positions;
    size_t next = 0;
    size_t take(const std::vector<char>& taken) {
        while (next < positions.size() && taken[positions[next]]) ++next;
        // With positions {0, 2, 5} and taken[0] set, the loop steps over 0, the call returns 2 and
        // next becomes 2. The method does not set the flag itself: the caller must mark the
        // position, because other scans and the collection of leftovers read taken.
        return next < positions.size() ? positions[next++] : static_cast<size_t>(-1);
    }
};
// The same value that MapdiffBucket::take returns when its positions are used up, so both cases,
// no bucket and an empty bucket, end in one test.
constexpr size_t kMapdiffNone = static_cast<size_t>(-1);

struct MapdiffPortNames {
    // The identity of a link when matched by name: both port names must agree, ignoring case. Two
    // links into the same port from different ports are different keys.
    QvUString to;
    QvUString from;
    bool operator==(const MapdiffPortNames& o) const {
        return to.equalsIgnoreCase(o.to) && from.equalsIgnoreCase(o.from);
    }
};
struct MapdiffPortNamesHash {
    // The hash has to ignore case just as operator== does. With a case-sensitive hash, equal keys
    // could land in different buckets and pairs would be missed.
    size_t operator()(const MapdiffPortNames& k) const {
        return QvUStringNoCaseHash()(k.to) * 31u + QvUStringNoCaseHash()(k.from);
    }
};

// The static link match over plain vectors; links2 loses the links paired.
int mapdiffMatchByNames(const std::vector<TWidgetDependency*>& links1,
                        std::vector<TWidgetDependency*>& links2) {
    // The raw sizes are compared first, including links that the loops below skip. Lists of 3 and
    // 2 links return 1 at once, and links2 is then left as it was.
    if (links1.size() != links2.size()) return 1;
    std::unordered_map<MapdiffPortNames, MapdiffBucket, MapdiffPortNamesHash> index;
    for (size_t j = 0; j < links2.size(); ++j)
        if (mapdiffCountsPorts(links2[j]))
            index[{links2[j]->getToField()->m_name, links2[j]->getFromField()->m_name}].positions.push_back(
                j);
    std::vector<char> taken(links2.size(), 0);
    int result = 0;
    for (TWidgetDependency* l : links1) {
        // A link that is deleted or lacks a port needs no partner, so it is passed over instead of
        // ending the match.
        if (!mapdiffCountsPorts(l)) continue;
        auto it = index.find({l->getToField()->m_name, l->getFromField()->m_name});
        const size_t j = it != index.end() ? it->second.take(taken) : kMapdiffNone;
        // One link without a partner settles the result. Pairs made before it stay taken, so
        // links2 still loses those when the function returns 1.
        if (j == kMapdiffNone) {
            result = 1;
            break;
        }
        taken[j] = 1;
    }
    // What remains keeps its order and includes the links that were never indexed, not just those
    // that found no partner.
    std::vector<TWidgetDependency*> rest;
    rest.reserve(links2.size());
    for (size_t j = 0; j < links2.size(); ++j)
        if (!taken[j]) rest.push_back(links2[j]);
    links2.swap(rest);
    return result;
}

// Compares the links of two instances peer by peer, taking list1[i] and list2[i] as partners. The
// lists must therefore be lined up beforehand, as shuffleInstances does; in any other order links
// to unrelated peers would be compared. It returns 1 at the first peer whose links do not match,
// and 0 when either instance is null.
int mapdiffCompareNamed(RWTValOrderedVector<TWidgetInstance*>& list1, TWidgetInstance* instance1,
                        RWTValOrderedVector<TWidgetInstance*>& list2, TWidgetInstance* instance2,
                        bool input) {
    if (!QVASSERT(instance1 != nullptr && instance2 != nullptr)) return 0;
    if (list1.entries() != list2.entries()) return 1;
    const auto groups1 = mapdiffLinksByPeer(instance1, input);
    const auto groups2 = mapdiffLinksByPeer(instance2, input);
    // Static, because the lambda below returns a reference: a peer without links needs an empty
    // list that outlives the call.
    static const std::vector<TWidgetDependency*> kNoLinks;
    auto linksOf = [](const std::unordered_map<uint32_t, std::vector<TWidgetDependency*>>& groups,
                      TWidgetInstance* peer) -> const std::vector<TWidgetDependency*>& {
        if (!QVASSERT(peer != nullptr)) return kNoLinks;
        auto it = groups.find(peer->getObjectId());
        return it != groups.end() ? it->second : kNoLinks;
    };
    int result = 0;
    for (size_t i = 0; i < list1.entries() && result == 0; ++i) {
        // This must be a copy. mapdiffMatchByNames removes the paired links from its second
        // argument, and the groups are shared by all peers in the loop.
        std::vector<TWidgetDependency*> second = linksOf(groups2, list2[i]);
        result = mapdiffMatchByNames(linksOf(groups1, list1[i]), second);
    }
    return result;
}

// Goes from cheap tests to costly ones and stops at the first difference: number of neighbours and
// links, links per neighbour, type and name of the neighbours, and last the port names of each
// link. For neighbour counts {3, 1} and {2, 2} the totals agree (2 neighbours, 4 links), but the
// pattern test returns 1.
int mapdiffCompareLinks(TWidgetInstance* instance1, TWidgetInstance* instance2, bool input) {
    if (!QVASSERT(instance1 != nullptr && instance2 != nullptr)) return 0;
    const MapdiffNeighbours n1 = mapdiffNeighbours(instance1, input);
    const MapdiffNeighbours n2 = mapdiffNeighbours(instance2, input);
    if (n1.instances.size() != n2.instances.size() || n1.links != n2.links) return 1;
    // The totals are equal at this point, so zero links here means that neither side has a link to
    // compare.
    if (n1.links == 0) return 0;
    RWTValOrderedVector<uint16_t> counts1(n1.counts.size()), counts2(n2.counts.size());
    for (size_t c : n1.counts) counts1.append(static_cast<uint16_t>(c));
    for (size_t c : n2.counts) counts2.append(static_cast<uint16_t>(c));
    if (TCompareMappings::arePatternsDifferent(counts1, counts2)) return 1;
    RWTValOrderedVector<TWidgetInstance*> peers1(n1.instances.size()), peers2(n2.instances.size());
    for (TWidgetInstance* i : n1.instances) peers1.append(i);
    for (TWidgetInstance* i : n2.instances) peers2.append(i);
    // Besides testing that the neighbours agree, this call reorders peers2 to stand in the order
    // of peers1. The port comparison below pairs by position and depends on it.
    if (TCompareMappings::shuffleInstances(peers1, peers2) != 0) return 1;
    return input ? TCompareMappings::compareNamedInputLinks(peers1, instance1, peers2, instance2)
                 : TCompareMappings::compareNamedOutputLinks(peers1, instance1, peers2, instance2);
}

// The key by which load-order groups are told to be comparable: each member by instance id, or
// by name with case.
std::u16string mapdiffMemberKey(const TWidgetInstance* instance, int byId) {
    if (byId) {
        const uint32_t id = instance->getObjectId();
        // Two 16-bit units keep all 32 bits of the id: 0x00012345 becomes {0x0001, 0x2345}.
        // Narrowing to a single unit would make different ids share a key.
        return std::u16string{static_cast<char16_t>(id >> 16), static_cast<char16_t>(id & 0xFFFF)};
    }
    // Unlike the other name comparisons here, case counts: groups whose members are "Tgt" and
    // "TGT" are not comparable by name.
    const QvUString name = instance->getDispName();
    return std::u16string(name.c_str(), name.length());
}

// The members' keys, sorted; distinct is cleared when two members share a key.
std::vector<std::u16string> mapdiffMemberKeys(const RWTValOrderedVector<TWidgetInstance*>& members, int byId,
                                              bool& distinct) {
    std::vector<std::u16string> keys;
    keys.reserve(members.entries());
    for (const TWidgetInstance* m : members)
        if (QVASSERT(m != nullptr)) keys.push_back(mapdiffMemberKey(m, byId));
    // Sorting makes the key independent of the order in which a group stores its members, and it
    // brings equal keys together, which adjacent_find needs to see a duplicate.
    std::sort(keys.begin(), keys.end());
    // The flag is only ever cleared here, never set. The caller sets it to true once and can then
    // run several member lists through the same flag.
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) distinct = false;
    return keys;
}

void mapdiffPutCount(std::u16string& out, size_t n) {
    // Always two units, high half first, so a count has a fixed width and can be told apart from
    // the text that follows it.
    out += static_cast<char16_t>((n >> 16) & 0xFFFF);
    out += static_cast<char16_t>(n & 0xFFFF);
}

// One text that two groups share exactly when they hold the same qualifiers and the same targets
// (as sets, the targets as last computed). Where a group's members are distinct, another group is
// comparable with it exactly when the two texts are equal: equal counts and every member matched
// leave no room for anything else.
std::u16string mapdiffGroupKey(const TLoadGroup* group, int byId, bool& distinct) {
    // Counts are written before the lists and before each member so that different groups cannot
    // run together into one text. Members "AB", "C" and members "A", "BC" would both read "ABC";
    // with lengths they become 2, 2 "AB", 1 "C" and 2, 1 "A", 2 "BC". The caller must have called
    // getTargets() on the group first, as only the stored target list is read.
    distinct = true;
    std::u16string key;
    for (const RWTValOrderedVector<TWidgetInstance*>* members :
         {&group->getQualifiers(), &group->getTargetList()}) {
        const std::vector<std::u16string> keys = mapdiffMemberKeys(*members, byId, distinct);
        mapdiffPutCount(key, keys.size());
        for (const std::u16string& k : keys) {
            mapdiffPutCount(key, k.size());
            key += k;
        }
    }
    return key;
}

// 1 when every member of first matches some member of second and the two hold as many.
int mapdiffMembersMatch(const RWTValOrderedVector<TWidgetInstance*>& first,
                        const RWTValOrderedVector<TWidgetInstance*>& second, int byId) {
    // The test runs from first to second only, and present is a set, so duplicates matter. {A, A}
    // against {A, B} gives 1, since both have two members and A is found twice; {A, B} against {A,
    // A} gives 0. The order of the arguments therefore has to be kept.
    if (first.entries() != second.entries()) return 0;
    std::unordered_set<std::u16string> present;
    for (const TWidgetInstance* m : second)
        if (QVASSERT(m != nullptr)) present.insert(mapdiffMemberKey(m, byId));
    for (const TWidgetInstance* m : first)
        if (!QVASSERT(m != nullptr) || present.count(mapdiffMemberKey(m, byId)) == 0) return 0;
    return 1;
}

// Returns the mapping's variables in stored order, dropping entries that are not TMapVariable. The
// pointers still belong to the mapping.
std::vector<TMapVariable*> mapdiffVariables(const TLoaderMapping* mapping) {
    std::vector<TMapVariable*> out;
    for (TRepositObject* o : mapping->m_variables) {
        auto* v = dynamic_cast<TMapVariable*>(o);
        if (QVASSERT(v != nullptr)) out.push_back(v);
    }
    return out;
}

// Folds every value other than count, max and min into AGG_NONE, so two variables with different
// values outside those three do not count as different in aggregation.
uint32_t mapdiffAggregation(uint32_t value) {
    return value == TMapVariable::AGG_COUNT || value == TMapVariable::AGG_MAX ||
                   value == TMapVariable::AGG_MIN
               ? value
               : TMapVariable::AGG_NONE;
}

}  // namespace

// ==== TInstanceDiff ====

TInstanceDiff::TInstanceDiff(uint32_t category, TWidgetInstance* instance1, TWidgetInstance* instance2)
    : m_instance1(instance1), m_instance2(instance2), m_category(category) {
    // The record carries its missing or definition flag as soon as it is built. Links are left out
    // here, as they are costlier; compareInstanceLists asks for them with compare(1) when the
    // definitions agree.
    compare(0);
}

// Adds flags and never clears any, so a later compare(1) keeps what the constructor found and adds
// the link flags to it. The return value is 1 if any flag is set, including flags from an earlier
// call.
int TInstanceDiff::compare(int compareLinks) {
    if (m_instance1 == nullptr || m_instance2 == nullptr) {
        m_instanceDiffFlag |= DIFF_MISSING;
        return 1;
    }
    const uint32_t type1 = m_instance1->getObjectType();
    // The detailed comparison below is set up from type1 alone, so it is reached only when both
    // instances are of one type. A different type or name already settles the definition flag.
    if (type1 != m_instance2->getObjectType() ||
        mapdiffDiffers(m_instance1->getDispName(), m_instance2->getDispName())) {
        m_instanceDiffFlag |= DIFF_DEFINITION;
    } else {
        TCompareTableObjects definitions(TCompareTableObjects::getComparableType(type1), m_instance1,
                                         m_instance2, 1);
        if (definitions.areObjectsDifferent() != 0) m_instanceDiffFlag |= DIFF_DEFINITION;
    }
    if (compareLinks) {
        if (TCompareMappings::compareInputLinks(m_instance1, m_instance2) != 0)
            m_instanceDiffFlag |= DIFF_INPUT_LINKS;
        if (TCompareMappings::compareOutputLinks(m_instance1, m_instance2) != 0)
            m_instanceDiffFlag |= DIFF_OUTPUT_LINKS;
    }
    return m_instanceDiffFlag != 0 ? 1 : 0;
}

// Looks at the first side if both records have it, else at the second side if both have that. {A,
// B} equals {a, C}, as the first side decides and case is ignored, while {A, none} and {none, A}
// are not equal because they share no side.
bool TInstanceDiff::operator==(const TInstanceDiff& o) const {
    if (m_instance1 != nullptr && o.m_instance1 != nullptr)
        return m_instance1->getDispName().equalsIgnoreCase(o.m_instance1->getDispName());
    if (m_instance2 != nullptr && o.m_instance2 != nullptr)
        return m_instance2->getDispName().equalsIgnoreCase(o.m_instance2->getDispName());
    return false;
}

// ==== TMapVarDiff ====

TMapVarDiff::TMapVarDiff(TMapVariable* variable1, TMapVariable* variable2)
    : m_variable1(variable1), m_variable2(variable2) {
    // The comparison runs once at construction, so the flags are ready when
    // compareMappingVariables appends the record.
    compare();
}

// Tests every property without stopping at the first difference, so the flags describe all that
// differs. Only a missing side ends it early, with DIFF_MISSING as the one flag added.
int TMapVarDiff::compare() {
    if (m_variable1 == nullptr || m_variable2 == nullptr) {
        m_varDiffFlag |= DIFF_MISSING;
        return 1;
    }
    const TMapVariable& a = *m_variable1;
    const TMapVariable& b = *m_variable2;
    uint32_t& f = m_varDiffFlag;
    if (mapdiffDiffers(a.m_name, b.m_name)) f |= DIFF_NAME;
    // The fields are reduced to zero or non-zero first, so two parameters holding different
    // non-zero values are still the same kind.
    if ((a.m_isParameter != 0) != (b.m_isParameter != 0)) f |= DIFF_KIND;
    if (a.m_dataType != b.m_dataType) f |= DIFF_DATATYPE;
    if (a.m_precision != b.m_precision) f |= DIFF_PRECISION;
    if (a.m_scale != b.m_scale) f |= DIFF_SCALE;
    if (mapdiffDiffers(a.m_description, b.m_description)) f |= DIFF_DESC;
    // A parameter has no aggregation of its own: against a variable it always counts as different.
    if ((f & DIFF_KIND) != 0 || mapdiffAggregation(a.m_aggregation) != mapdiffAggregation(b.m_aggregation))
        f |= DIFF_AGGREGATION;
    if (!(a.m_defaultValue == b.m_defaultValue)) f |= DIFF_DEFAULT;
    return f != 0 ? 1 : 0;
}

// As with the instance records, the first side decides when both records have it, the second side
// only otherwise, and records with no side in common are unequal.
bool TMapVarDiff::operator==(const TMapVarDiff& o) const {
    if (m_variable1 != nullptr && o.m_variable1 != nullptr)
        return m_variable1->m_name.equalsIgnoreCase(o.m_variable1->m_name);
    if (m_variable2 != nullptr && o.m_variable2 != nullptr)
        return m_variable2->m_name.equalsIgnoreCase(o.m_variable2->m_name);
    return false;
}

// ==== TLoadGroupDiff ====

TLoadGroupDiff::TLoadGroupDiff(TLoadGroup* group1, TLoadGroup* group2)
    : m_loadGroup1(group1), m_loadGroup2(group2) {}

// Tells whether two groups hold the same members, which is the condition for comparing their order
// at all. The result can depend on which group comes first if group1 has duplicate members (see
// mapdiffMembersMatch).
int TLoadGroupDiff::canCompareLoadOrder(TLoadGroup* group1, TLoadGroup* group2, int byId) {
    if (!QVASSERT(group1 != nullptr && group2 != nullptr)) return 0;
    if (!mapdiffMembersMatch(group1->getQualifiers(), group2->getQualifiers(), byId)) return 0;
    // Called for their effect on getTargetList(), which is read just below; the calls must come
    // before it. They are left until the qualifiers agree, so a mismatch there saves the work.
    group1->getTargets();
    group2->getTargets();
    return mapdiffMembersMatch(group1->getTargetList(), group2->getTargetList(), byId);
}

// The sense is the reverse of the other compare methods: 1 means the same order, 0 a different
// one. It is not run by the constructor, because compareTargetLoadOrder builds the record with one
// group and sets the second when a partner is found. With a side missing, it returns the stored
// value unchanged.
int TLoadGroupDiff::compare() {
    if (m_loadGroup1 == nullptr || m_loadGroup2 == nullptr) return m_sameOrder;
    QVASSERT(m_sameOrder == 0);
    QVASSERT(m_loadGroup1->getQualifiers().entries() == m_loadGroup2->getQualifiers().entries() &&
             m_loadGroup1->getTargetList().entries() == m_loadGroup2->getTargetList().entries());
    // Only the lowest target order of each group is compared. Lowest orders 2 and 3 leave the
    // result at 0, and equal ones give 1 whatever the orders of the other targets.
    if (m_loadGroup1->getMinTargetOrder() == m_loadGroup2->getMinTargetOrder()) m_sameOrder = 1;
    return m_sameOrder;
}

// Equality here means an equal lowest target order on a side both records have; group names and
// members play no part.
bool TLoadGroupDiff::operator==(const TLoadGroupDiff& o) const {
    if (m_loadGroup1 != nullptr && o.m_loadGroup1 != nullptr)
        return m_loadGroup1->getMinTargetOrder() == o.m_loadGroup1->getMinTargetOrder();
    if (m_loadGroup2 != nullptr && o.m_loadGroup2 != nullptr)
        return m_loadGroup2->getMinTargetOrder() == o.m_loadGroup2->getMinTargetOrder();
    return false;
}

// ==== TMapDiffResults ====

TMapDiffResults::TMapDiffResults(TLoaderMapping* mapping1, TLoaderMapping* mapping2)
    : m_mapping1(mapping1),
      m_mapping2(mapping2),
      m_mapVarDiffs(new RWTPtrOrderedVector<TMapVarDiff>(kMapdiffVarCapacity)),
      m_loadGroupDiffs(new RWTPtrOrderedVector<TLoadGroupDiff>(kMapdiffGroupCapacity)),
      m_instanceDiffs(new RWTPtrOrderedVector<TInstanceDiff>(kMapdiffInstanceCapacity)),
      m_domainDiffs(new RWTPtrOrderedVector<TRepMMDMxtnDomainDiff>(kMapdiffDomainCapacity)) {
    // The mappings are only pointed at and are not deleted by the destructor, so they must outlive
    // any use of the records, which point at objects inside them.
    QVASSERT(mapping1 != nullptr && mapping2 != nullptr);
}

// Deletes the records and the two domain lists fetched by compareMMDMxtnDomains. Those lists are
// the only compared objects that the results own.
TMapDiffResults::~TMapDiffResults() {
    delete m_shortcutDiff;
    mapdiffDestroy(m_mapVarDiffs);
    mapdiffDestroy(m_loadGroupDiffs);
    mapdiffDestroy(m_instanceDiffs);
    // The domain records point at the domains: they go first.
    mapdiffDestroy(m_domainDiffs);
    mapdiffDestroy(m_domains1);
    mapdiffDestroy(m_domains2);
}

// ==== TCompareMappings: frame ====

TCompareMappings::TCompareMappings(TLoaderMapping* mapping1, TLoaderMapping* mapping2)
    : m_mapping1(mapping1), m_mapping2(mapping2) {
    // With a null mapping the two settings below keep their initial values. m_sameId is the more
    // far-reaching one: it decides whether instances, variables, ports and load group members are
    // paired by id or by name.
    if (!QVASSERT(mapping1 != nullptr && mapping2 != nullptr)) return;
    m_isMapplet = mapping1->isMapplet();
    if (m_isMapplet) QVASSERT(mapping2->isMapplet());
    m_sameId = TCompareTableObjects::isSameID(mapping1, mapping2);
}

TCompareMappings::~TCompareMappings() {
    // The results returned by compareMappings belong to this object, so a caller must not delete
    // them.
    delete m_results;
}

// Builds the text that tells the two mappings apart even if they share a name: name m_a, version
// word w and version number 2 give "m_a (w 2)".
QvUString TCompareMappings::mappingTag(TLoaderMapping* mapping) {
    const QvUString version = qvGetMsg(kMapdiffMsgVersionWord);
    return QvUString::format(u"%s (%s %d)", mapping->getDispName().c_str(), version.c_str(),
                             static_cast<int>(mapping->getVersionNumber(0)));
}

// Runs the whole comparison once per object. A second call asserts and returns the results of the
// first. With a null mapping the caller still gets a results object, just without any comparison
// in it.
TMapDiffResults* TCompareMappings::compareMappings() {
    if (!QVASSERT(m_results == nullptr)) return m_results;
    m_results = new TMapDiffResults(m_mapping1, m_mapping2);
    if (!QVASSERT(m_mapping1 != nullptr && m_mapping2 != nullptr)) return m_results;
    const QvUString typeName = m_mapping1->getObjectTypeName();
    if (mapdiffDiffers(m_mapping1->getName(), m_mapping2->getName())) {
        m_results->m_mappingDiffFlag |= TMapDiffResults::DIFF_NAME;
        mapdiffAppendMsg(m_results->m_mappingText, kMapdiffMsgNameDiffers, typeName.c_str());
    }
    if (mapdiffDiffers(m_mapping1->getDescription(), m_mapping2->getDescription())) {
        m_results->m_mappingDiffFlag |= TMapDiffResults::DIFF_DESC;
        mapdiffAppendMsg(m_results->m_mappingText, kMapdiffMsgDescDiffers, typeName.c_str());
    }
    // Both values are reduced to zero or non-zero, so only valid against invalid counts. The
    // message names the valid mapping first, whichever of the two it is.
    if ((m_mapping1->isValid() != 0) != (m_mapping2->isValid() != 0)) {
        m_results->m_mappingDiffFlag |= TMapDiffResults::DIFF_VALID;
        TLoaderMapping* valid = m_mapping1->isValid() ? m_mapping1 : m_mapping2;
        TLoaderMapping* invalid = valid == m_mapping1 ? m_mapping2 : m_mapping1;
        mapdiffAppendMsg(m_results->m_mappingText, kMapdiffMsgValidDiffers, valid->getDispName().c_str(),
                         invalid->getDispName().c_str());
    }
    // Each step clears its own record list and fills it, so none needs the records of another. The
    // shortcut step writes to m_mappingText, so its message follows those of name, description and
    // validity.
    compareInstances();
    compareShortCuts();
    compareMappingVariables();
    if (!m_isMapplet) compareTargetLoadOrder();
    compareMMDMxtnDomains();
    return m_results;
}

// ==== instances ====

void TCompareMappings::getInstancesOfType(TLoaderMapping* mapping, uint32_t category,
                                          RWTValOrderedVector<TWidgetInstance*>& out) {
    // Each non-null instance falls into exactly one of the three categories: type 1 is a source,
    // type 2 a target, and any other type goes to the others. One pass per category therefore
    // covers an instance once.
    out.clear();
    for (TWidgetInstance* i : mapping->m_widgetInstances) {
        if (!QVASSERT(i != nullptr)) continue;
        const uint32_t type = i->getObjectType();
        const uint32_t of = type == kMapdiffSourceType   ? TInstanceDiff::CAT_SOURCES
                            : type == kMapdiffTargetType ? TInstanceDiff::CAT_TARGETS
                                                         : TInstanceDiff::CAT_OTHERS;
        if (of == category) out.append(i);
    }
}

// Pairs within one category at a time, so a source never becomes the partner of a target with the
// same name; each of the two is then recorded as standing alone. The lists are refilled on every
// pass, which is needed because compareInstanceLists empties the second.
void TCompareMappings::compareInstances() {
    m_results->m_instanceDiffs->clearAndDestroy();
    RWTValOrderedVector<TWidgetInstance*> list1(kMapdiffWorkCapacity), list2(kMapdiffWorkCapacity);
    for (uint32_t category :
         {TInstanceDiff::CAT_SOURCES, TInstanceDiff::CAT_TARGETS, TInstanceDiff::CAT_OTHERS}) {
        getInstancesOfType(m_mapping1, category, list1);
        getInstancesOfType(m_mapping2, category, list2);
        compareInstanceLists(category, list1, list2, *m_results->m_instanceDiffs);
    }
}

// Pairs two instance lists, by id if the mappings share one and else by name, and appends a record
// to out for every pair and every instance left alone. It empties list2. Messages go to
// m_instanceText whichever list receives the records, so a call through getInstanceList adds to
// that text too.
void TCompareMappings::compareInstanceLists(uint32_t category, RWTValOrderedVector<TWidgetInstance*>& list1,
                                            RWTValOrderedVector<TWidgetInstance*>& list2,
                                            RWTPtrOrderedVector<TInstanceDiff>& out) {
    std::vector<TWidgetInstance*> first, second;
    first.reserve(list1.entries());
    second.reserve(list2.entries());
    for (TWidgetInstance* i : list1)
        if (QVASSERT(i != nullptr)) first.push_back(i);
    for (TWidgetInstance* i : list2)
        if (QVASSERT(i != nullptr)) second.push_back(i);
    list2.clear();
    QvUString& text = m_results->m_instanceText;
    const QvUString typeName = m_mapping1->getObjectTypeName();
    QvUString tag1, tag2;  // made on first use
    tobjdiff::pairLists(
        first, second, m_sameId ? MatchBy::Id : MatchBy::Name, 0,
        [](const TWidgetInstance* i) { return i->getObjectId(); },
        [](const TWidgetInstance* i) { return i->getDispName(); },
        [&](TWidgetInstance* a, TWidgetInstance* b) {
            auto* record = new TInstanceDiff(category, a, b);
            out.append(record);
            if (a != nullptr && b != nullptr) {
                // The constructor has already compared the definitions. If they differ, only that
                // is reported and the links are not looked at, so missing link flags on such a
                // record do not mean that the links agree.
                if ((record->getInstanceDiffFlag() & TInstanceDiff::DIFF_DEFINITION) != 0) {
                    mapdiffAppendMsg(text, kMapdiffMsgInstanceDiffers, a->getDispName().c_str(),
                                     b->getDispName().c_str());
                } else if (record->compare(1) != 0) {
                    // The definitions agree here, so a non-zero result comes from the links. Both
                    // directions may differ, and then two messages are written.
                    const uint32_t flag = record->getInstanceDiffFlag();
                    if ((flag & TInstanceDiff::DIFF_INPUT_LINKS) != 0)
                        mapdiffAppendMsg(text, kMapdiffMsgInputLinksDiffer, a->getDispName().c_str(),
                                         b->getDispName().c_str());
                    if ((flag & TInstanceDiff::DIFF_OUTPUT_LINKS) != 0)
                        mapdiffAppendMsg(text, kMapdiffMsgOutputLinksDiffer, a->getDispName().c_str(),
                                         b->getDispName().c_str());
                }
                return 0;
            }
            TWidgetInstance* alone = a != nullptr ? a : b;
            QvUString& tag = a != nullptr ? tag1 : tag2;
            // An empty tag means not made yet. The version lookup in mappingTag is thus done only
            // if an instance stands alone, and then normally once per mapping.
            if (tag.isEmpty()) tag = mappingTag(a != nullptr ? m_mapping1 : m_mapping2);
            mapdiffAppendMsg(text, kMapdiffMsgInstanceAlone, alone->getDispName().c_str(), typeName.c_str(),
                             tag.c_str());
            return 0;
        });
}

void TCompareMappings::getInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                                       RWTPtrOrderedVector<TInstanceDiff>* out, bool input) {
    if (!QVASSERT(instance1 != nullptr && instance2 != nullptr && out != nullptr)) return;
    // compareMappings must have run first, because compareInstanceLists writes its messages into
    // the results.
    if (!QVASSERT(m_results != nullptr)) return;
    const MapdiffNeighbours n1 = mapdiffNeighbours(instance1, input);
    const MapdiffNeighbours n2 = mapdiffNeighbours(instance2, input);
    RWTValOrderedVector<TWidgetInstance*> list1(n1.instances.size()), list2(n2.instances.size());
    for (TWidgetInstance* i : n1.instances) list1.append(i);
    for (TWidgetInstance* i : n2.instances) list2.append(i);
    // Neighbours of all types are paired in one list here, so with pairing by name a source and a
    // target of the same name can become partners and then differ in definition.
    compareInstanceLists(TInstanceDiff::CAT_AROUND, list1, list2, *out);
}

void TCompareMappings::getInputInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                                            RWTPtrOrderedVector<TInstanceDiff>* out) {
    getInstanceList(instance1, instance2, out, true);
}

void TCompareMappings::getOutputInstanceList(TWidgetInstance* instance1, TWidgetInstance* instance2,
                                             RWTPtrOrderedVector<TInstanceDiff>* out) {
    getInstanceList(instance1, instance2, out, false);
}

// ==== links ====

int TCompareMappings::compareInputLinks(TWidgetInstance* instance1, TWidgetInstance* instance2) {
    return mapdiffCompareLinks(instance1, instance2, true);
}

int TCompareMappings::compareOutputLinks(TWidgetInstance* instance1, TWidgetInstance* instance2) {
    return mapdiffCompareLinks(instance1, instance2, false);
}

// Compares the counts as collections without order: {3, 1} and {1, 3} give 0. Paired values are
// removed from counts2, so it ends empty on success. For {1, 2} against {1, 3} the 1 is paired,
// the 2 finds nothing, the result is 1 and counts2 is left as {3}.
int TCompareMappings::arePatternsDifferent(RWTValOrderedVector<uint16_t>& counts1,
                                           RWTValOrderedVector<uint16_t>& counts2) {
    if (counts1.entries() != counts2.entries()) return 1;
    std::unordered_map<uint16_t, MapdiffBucket> index;
    for (size_t j = 0; j < counts2.entries(); ++j) index[counts2[j]].positions.push_back(j);
    std::vector<char> taken(counts2.entries(), 0);
    int result = 0;
    for (uint16_t c : counts1) {
        auto it = index.find(c);
        const size_t j = it != index.end() ? it->second.take(taken) : kMapdiffNone;
        if (j == kMapdiffNone) {
            result = 1;
            break;
        }
        taken[j] = 1;
    }
    RWTValOrderedVector<uint16_t> rest(counts2.entries());
    for (size_t j = 0; j < counts2.entries(); ++j)
        if (!taken[j]) rest.append(counts2[j]);
    counts2 = rest;
    return result;
}

// Lines list2 up with list1, so that position i holds the partner of list1[i]; {A, B} and {B, A}
// end as {A, B} twice. Failure is -1 here, not 1 as in the other comparisons. After a failed
// search list2 holds the partners found so far, followed by the rest in their old order.
int TCompareMappings::shuffleInstances(RWTValOrderedVector<TWidgetInstance*>& list1,
                                       RWTValOrderedVector<TWidgetInstance*>& list2) {
    if (list1.entries() != list2.entries()) return -1;
    struct Key {
        // The type is part of the key so that instances of different types never pair up by
        // sharing a name. The hash ignores case in the name to agree with the equality.
        uint32_t type;
        QvUString name;
        bool operator==(const Key& o) const { return type == o.type && name.equalsIgnoreCase(o.name); }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return QvUStringNoCaseHash()(k.name) * 31u + k.type; }
    };
    std::unordered_map<Key, MapdiffBucket, KeyHash> index;
    for (size_t j = 0; j < list2.entries(); ++j)
        if (QVASSERT(list2[j] != nullptr))
            index[{list2[j]->getObjectType(), list2[j]->getDispName()}].positions.push_back(j);
    // Moving each partner forward to position i keeps the others in their order, so the partner
    // searched from i onwards is always the first one not yet moved.
    std::vector<char> taken(list2.entries(), 0);
    std::vector<TWidgetInstance*> lined;
    lined.reserve(list2.entries());
    int result = 0;
    for (TWidgetInstance* a : list1) {
        size_t j = kMapdiffNone;
        if (QVASSERT(a != nullptr)) {
            auto it = index.find({a->getObjectType(), a->getDispName()});
            if (it != index.end()) j = it->second.take(taken);
        }
        if (j == kMapdiffNone) {
            result = -1;
            break;
        }
        taken[j] = 1;
        lined.push_back(list2[j]);
    }
    // Null entries and unpaired instances go to the end. Every entry of list2 is thus in lined
    // exactly once, the sizes agree, and the copy below overwrites each slot.
    for (size_t j = 0; j < list2.entries(); ++j)
        if (!taken[j]) lined.push_back(list2[j]);
    for (size_t j = 0; j < lined.size(); ++j) list2[j] = lined[j];
    return result;
}

int TCompareMappings::compareNamedInputLinks(RWTValOrderedVector<TWidgetInstance*>& list1,
                                             TWidgetInstance* instance1,
                                             RWTValOrderedVector<TWidgetInstance*>& list2,
                                             TWidgetInstance* instance2) {
    return mapdiffCompareNamed(list1, instance1, list2, instance2, true);
}

int TCompareMappings::compareNamedOutputLinks(RWTValOrderedVector<TWidgetInstance*>& list1,
                                              TWidgetInstance* instance1,
                                              RWTValOrderedVector<TWidgetInstance*>& list2,
                                              TWidgetInstance* instance2) {
    return mapdiffCompareNamed(list1, instance1, list2, instance2, false);
}

int TCompareMappings::matchDependencies(RWTValOrderedVector<TWidgetDependency*>* links1,
                                        RWTValOrderedVector<TWidgetDependency*>* links2) {
    // Null lists count as different here, whereas the comparisons that take instances return 0 for
    // null.
    if (!QVASSERT(links1 != nullptr && links2 != nullptr)) return 1;
    const std::vector<TWidgetDependency*> first(links1->begin(), links1->end());
    std::vector<TWidgetDependency*> second(links2->begin(), links2->end());
    const int result = mapdiffMatchByNames(first, second);
    // Only links2 is written back: it keeps the links without a partner, while links1 stays as it
    // was.
    links2->clear();
    for (TWidgetDependency* d : second) links2->append(d);
    return result;
}

// Lists the pairs instead of only judging them. Links pair by their to-port alone, by id or name,
// so two links into one port from different from-ports become one record that shows the change.
// The other overload needs both port names to agree. Links without a partner get a record with one
// side filled.
void TCompareMappings::matchDependencies(RWTValOrderedVector<TWidgetDependency*>* links1,
                                         RWTValOrderedVector<TWidgetDependency*>* links2,
                                         RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out) {
    if (!QVASSERT(links1 != nullptr && links2 != nullptr && out != nullptr)) return;
    std::vector<TWidgetDependency*> first, second;
    // The filter is required, not just tidy: the key functions and the record below use both ports
    // without testing them for null.
    for (TWidgetDependency* d : *links1)
        if (mapdiffCountsPorts(d)) first.push_back(d);
    for (TWidgetDependency* d : *links2)
        if (mapdiffCountsPorts(d)) second.push_back(d);
    std::unordered_set<const TWidgetDependency*> paired;
    tobjdiff::pairLists(
        first, second, m_sameId ? MatchBy::Id : MatchBy::Name, 0,
        [](const TWidgetDependency* d) { return d->getToField()->m_fieldId; },
        [](const TWidgetDependency* d) { return d->getToField()->m_name; },
        [&](TWidgetDependency* a, TWidgetDependency* b) {
            auto* record = new dependencyPairInfo_t_temp;
            if (a != nullptr) {
                record->fromField1 = a->getFromField()->m_name;
                record->toField1 = a->getToField()->m_name;
            }
            if (b != nullptr) {
                record->fromField2 = b->getFromField()->m_name;
                record->toField2 = b->getToField()->m_name;
                // Only links with a real partner are noted. A link of the second list that stands
                // alone has its record but still stays in links2.
                if (a != nullptr) paired.insert(b);
            }
            out->append(record);
            return 0;
        });
    RWTValOrderedVector<TWidgetDependency*> rest(links2->entries());
    // links2 is walked in full, so links filtered out at the start remain in it too, in their old
    // order.
    for (TWidgetDependency* d : *links2)
        if (paired.count(d) == 0) rest.append(d);
    *links2 = rest;
}

// Lists the link pairs between two instances as stored at the receiving instance;
// getOutputDependencyList reads them from the sending one. If a side lacks an instance, its list
// is empty and every link of the other side is recorded alone.
void TCompareMappings::getInputDependencyList(TWidgetInstance* from1, TWidgetInstance* to1,
                                              TWidgetInstance* from2, TWidgetInstance* to2,
                                              RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out) {
    if (!QVASSERT(out != nullptr)) return;
    // A side without both instances has no links to list.
    auto links = [](TWidgetInstance* from, TWidgetInstance* to) {
        // Both branches give a newly owned list, which the unique_ptr deletes after the match.
        return std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>>(
            from != nullptr && to != nullptr ? to->getInputDependencies(0, from->getObjectId())
                                             : new RWTValOrderedVector<TWidgetDependency*>);
    };
    auto links1 = links(from1, to1);
    auto links2 = links(from2, to2);
    matchDependencies(links1.get(), links2.get(), out);
}

void TCompareMappings::getOutputDependencyList(TWidgetInstance* from1, TWidgetInstance* to1,
                                               TWidgetInstance* from2, TWidgetInstance* to2,
                                               RWTPtrOrderedVector<dependencyPairInfo_t_temp>* out) {
    if (!QVASSERT(out != nullptr)) return;
    auto links = [](TWidgetInstance* from, TWidgetInstance* to) {
        // The link records are taken from the from-instance and selected by the id of the
        // to-instance, the mirror image of the input case.
        return std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>>(
            from != nullptr && to != nullptr ? from->getOutputDependencies(0, to->getObjectId())
                                             : new RWTValOrderedVector<TWidgetDependency*>);
    };
    auto links1 = links(from1, to1);
    auto links2 = links(from2, to2);
    matchDependencies(links1.get(), links2.get(), out);
}

// ==== shortcuts, variables, load order, domains ====

void TCompareMappings::compareShortCuts() {
    delete m_results->m_shortcutDiff;
    m_results->m_shortcutDiff = nullptr;
    auto shortcutOf = [this](TLoaderMapping* mapping) -> TRepShortCut* {
        // A mapplet's shortcut hangs on its widget, not on the mapping, and a mapplet without a
        // widget counts as having no shortcut.
        if (!m_isMapplet) return mapping->getShortcutObject();
        TMappletWidget* widget = mapping->getMappletWidget();
        return widget != nullptr ? widget->getShortcutObject() : nullptr;
    };
    TRepShortCut* shortcut1 = shortcutOf(m_mapping1);
    TRepShortCut* shortcut2 = shortcutOf(m_mapping2);
    // If neither side is a shortcut, m_shortcutDiff stays null, so readers of the results must
    // test it before use.
    if (shortcut1 == nullptr && shortcut2 == nullptr) return;
    m_results->m_shortcutDiff = new TShortcutDiff(shortcut1, shortcut2);
    if (m_results->m_shortcutDiff->getShortcutDiffFlag() != 0)
        mapdiffAppendMsg(m_results->m_mappingText, kMapdiffMsgShortcutDiffers);
}

// Records every variable of both mappings, paired by id or name, in one pass over the pairing. The
// records compare themselves on construction.
void TCompareMappings::compareMappingVariables() {
    m_results->m_mapVarDiffs->clearAndDestroy();
    const std::vector<TMapVariable*> first = mapdiffVariables(m_mapping1);
    const std::vector<TMapVariable*> second = mapdiffVariables(m_mapping2);
    QvUString& text = m_results->m_variableText;
    const QvUString typeName = m_mapping1->getObjectTypeName();
    tobjdiff::pairLists(
        first, second, m_sameId ? MatchBy::Id : MatchBy::Name, 0,
        [](const TMapVariable* v) { return v->m_variableId; },
        [](const TMapVariable* v) { return v->m_name; },
        [&](TMapVariable* a, TMapVariable* b) {
            m_results->m_mapVarDiffs->append(new TMapVarDiff(a, b));
            // This message is written for each pair, whether or not the two variables differ; the
            // differences are in the flags of the record.
            if (a != nullptr && b != nullptr)
                mapdiffAppendMsg(text, kMapdiffMsgVariableBoth, a->m_name.c_str());
            else if (a != nullptr)
                mapdiffAppendMsg(text, kMapdiffMsgVariableAlone, a->m_name.c_str(), typeName.c_str(),
                                 m_mapping1->getDispName().c_str());
            else
                mapdiffAppendMsg(text, kMapdiffMsgVariableAlone, b->m_name.c_str(), typeName.c_str(),
                                 m_mapping2->getDispName().c_str());
            return 0;
        });
}

// Orders a mapping's groups by their lowest target order, reading that order once per group
// instead of on each comparison. The sort is stable, so groups of equal order stay as stored; this
// matters because matching takes the first free group in sorted order.
void TCompareMappings::sortLoadGroups(TLoaderMapping* mapping, RWTValOrderedVector<TLoadGroup*>& out) {
    std::vector<std::pair<uint32_t, TLoadGroup*>> keyed;
    keyed.reserve(mapping->m_loadGroups.entries());
    for (TLoadGroup* g : mapping->m_loadGroups)
        if (QVASSERT(g != nullptr)) keyed.emplace_back(g->getMinTargetOrder(), g);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (const auto& k : keyed) out.append(k.second);
}

void TCompareMappings::compareTargetLoadOrder() {
    m_results->m_loadGroupDiffs->clearAndDestroy();
    if (m_isMapplet) return;
    // The groups must be built before sortLoadGroups reads m_loadGroups.
    m_mapping1->buildLoadGroups(1);
    m_mapping2->buildLoadGroups(1);
    RWTValOrderedVector<TLoadGroup*> sorted1(kMapdiffWorkCapacity), sorted2(kMapdiffWorkCapacity);
    sortLoadGroups(m_mapping1, sorted1);
    sortLoadGroups(m_mapping2, sorted2);

    // The second list by group key, in sorted order.
    std::unordered_map<std::u16string, MapdiffBucket> index;
    for (size_t j = 0; j < sorted2.entries(); ++j) {
        // Refreshes the stored target list that mapdiffGroupKey reads; a key made from an older
        // list could miss its partner.
        sorted2[j]->getTargets();
        // The flag is not used on this side. Only duplicates in the group being looked up can make
        // it comparable with a group of another key.
        bool distinct = true;
        index[mapdiffGroupKey(sorted2[j], m_sameId, distinct)].positions.push_back(j);
    }
    std::vector<char> taken(sorted2.entries(), 0);
    QvUString& text = m_results->m_loadOrderText;
    const QvUString typeName = m_mapping1->getObjectTypeName();
    for (TLoadGroup* g : sorted1) {
        // Appended before a partner is known, so every group of the first mapping has a record, in
        // sorted order. The second group is set further down if one is found.
        auto* record = new TLoadGroupDiff(g, nullptr);
        m_results->m_loadGroupDiffs->append(record);
        g->getTargets();
        bool distinct = true;
        const std::u16string key = mapdiffGroupKey(g, m_sameId, distinct);
        size_t j = kMapdiffNone;
        if (distinct) {
            auto it = index.find(key);
            if (it != index.end()) j = it->second.take(taken);
        } else {
            // A group holding two members of one name may be comparable with groups of other
            // texts; only such a group scans the rest of the list.
            for (size_t k = 0; k < sorted2.entries() && j == kMapdiffNone; ++k)
                if (!taken[k] && record->canCompareLoadOrder(g, sorted2[k], m_sameId)) j = k;
        }
        QvUString name;
        g->getName(name);
        if (j == kMapdiffNone) {
            mapdiffAppendMsg(text, kMapdiffMsgGroupAlone, name.c_str(), typeName.c_str(),
                             m_mapping1->getDispName().c_str());
            continue;
        }
        // take() does not mark the position. Without this line the group would be matched again by
        // the scan and reported as standing alone by the last loop.
        taken[j] = 1;
        record->setLoadGroup2(sorted2[j]);
        // 0 means that the two groups hold the same members but load at a different point, which
        // is when the message is due.
        if (record->compare() == 0) mapdiffAppendMsg(text, kMapdiffMsgOrderDiffers, name.c_str());
    }
    // Groups of the second mapping that nobody took follow all records of the first, again in
    // sorted order.
    for (size_t j = 0; j < sorted2.entries(); ++j) {
        if (taken[j]) continue;
        m_results->m_loadGroupDiffs->append(new TLoadGroupDiff(nullptr, sorted2[j]));
        QvUString name;
        sorted2[j]->getName(name);
        mapdiffAppendMsg(text, kMapdiffMsgGroupAlone, name.c_str(), typeName.c_str(),
                         m_mapping2->getDispName().c_str());
    }
}

void TCompareMappings::compareMMDMxtnDomains() {
    // The domains belong to the repositories rather than to the mappings, so this step compares
    // what the two repositories hold.
    TRepositoryBase* repository1 = m_mapping1->getRepository();
    TRepositoryBase* repository2 = m_mapping2->getRepository();
    if (!QVASSERT(repository1 != nullptr && repository2 != nullptr)) return;
    // The host may fill the list given or hand back one of its own; either is taken over.
    auto fetch = [](TRepositoryBase* repository, RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) {
        auto* given = new RWTPtrOrderedVector<TRepMMDMxtnDomain>;
        RWTPtrOrderedVector<TRepMMDMxtnDomain>* list = given;
        const int fetched = repository->fetchMMDDomains(list);
        // If the call replaced the pointer, the domains move into the given list. The other list
        // is emptied with clear(), which leaves its elements alive, and only then deleted;
        // clearAndDestroy() would delete domains that the given list now holds.
        if (list != given && list != nullptr) {
            for (TRepMMDMxtnDomain* domain : *list) given->append(domain);
            list->clear();
            delete list;
        }
        out = given;
        return fetched;
    };
    // The old records go before the old domain lists, because they point into them.
    m_results->m_domainDiffs->clearAndDestroy();
    mapdiffDestroy(m_results->m_domains1);
    mapdiffDestroy(m_results->m_domains2);
    const int fetched1 = fetch(repository1, m_results->m_domains1);
    const int fetched2 = fetch(repository2, m_results->m_domains2);
    // A failure on either side drops both lists, since domains of one repository alone would all
    // appear to be missing from the other. No domain records are made, and m_diffExceptionCode
    // tells this apart from a comparison without differences.
    if (fetched1 == -1 || fetched2 == -1) {
        m_diffExceptionCode = 1;
        mapdiffDestroy(m_results->m_domains1);
        mapdiffDestroy(m_results->m_domains2);
        return;
    }
    auto live = [](const RWTPtrOrderedVector<TRepMMDMxtnDomain>* list) {
        std::vector<TRepMMDMxtnDomain*> out;
        // Deleted domains are left out of the comparison but stay in the fetched list, which still
        // owns them.
        for (TRepMMDMxtnDomain* d : *list)
            if (QVASSERT(d != nullptr) && !d->isDeleted()) out.push_back(d);
        return out;
    };
    const std::vector<TRepMMDMxtnDomain*> first = live(m_results->m_domains1);
    const std::vector<TRepMMDMxtnDomain*> second = live(m_results->m_domains2);
    QvUString& text = m_results->m_domainText;
    const QvUString typeName = m_mapping1->getObjectTypeName();
    // Domains pair by name even when the mappings share an id, so the id function is only a
    // placeholder that returns 0.
    tobjdiff::pairLists(
        first, second, MatchBy::Name, 0, [](const TRepMMDMxtnDomain*) { return 0u; },
        [](const TRepMMDMxtnDomain* d) { return d->getName(); },
        [&](TRepMMDMxtnDomain* a, TRepMMDMxtnDomain* b) {
            auto* record = new TRepMMDMxtnDomainDiff(m_mapping1, m_mapping2, a, b);
            m_results->m_domainDiffs->append(record);
            // The comparison also runs for a domain that stands alone, but its result decides on a
            // message only for pairs. A lone domain is always reported.
            const int differs = record->compare(0, 1);
            if (a != nullptr && b != nullptr) {
                if (differs != 0) mapdiffAppendMsg(text, kMapdiffMsgDomainDiffers, a->getName().c_str());
            } else {
                TRepMMDMxtnDomain* alone = a != nullptr ? a : b;
                mapdiffAppendMsg(text, kMapdiffMsgDomainAlone, alone->getName().c_str(), typeName.c_str(),
                                 (a != nullptr ? m_mapping1 : m_mapping2)->getDispName().c_str());
            }
            return 0;
        });
}
