/*
 * Keeps the list of source instances that a qualifier reads: comparing two lists, adding and
 * removing entries, finding sources related by keys, writing and reading the list as XML, and
 * deriving query text and partition types. The functions hold no state of their own; the caller
 * passes the owning instance and its list, and the owner's mapping resolves ids and names. Import
 * takes two steps: readSourceElement adds the sources already known and parks the other names,
 * which resolveSourceName looks up later. Lists hold plain pointers, and nothing here deletes an
 * instance.
 */
#include "reposit/instances/dsqsources.h"

#include <deque>
#include <unordered_set>
#include <utility>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/validation/tfieldnode.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlelemhlp.h"
#include "reposit/xml/xmliewrp.h"

namespace dsqsources {

namespace {

using List = RWTValOrderedVector<TSourceInstance*>;

// Every element of 'from' has a counterpart in 'in'; hashed so that large lists stay linear.
bool coveredByIdentity(const List& from, const List& in) {
    // This checks one direction only: {A} is covered by {A, B}, but not the reverse. Callers
    // therefore run it both ways.
    std::unordered_set<const TSourceInstance*> present(in.begin(), in.end());
    for (const TSourceInstance* instance : from)
        if (!present.count(instance)) return false;
    return true;
}

struct NameAndType {
    QvUString name;
    int widgetType;
};
// The hash must agree with NameAndTypeEqual: it ignores case in the name because equality does, so
// "Orders" and "ORDERS" of one type land in the same bucket. The multiplication spreads small type
// numbers over the whole word.
struct NameAndTypeHash {
    size_t operator()(const NameAndType& k) const {
        return QvUStringNoCaseHash()(k.name) ^ (static_cast<size_t>(k.widgetType) * 0x9E3779B97F4A7C15ull);
    }
};
struct NameAndTypeEqual {
    bool operator()(const NameAndType& x, const NameAndType& y) const {
        return x.widgetType == y.widgetType && x.name.equalsIgnoreCase(y.name);
    }
};

// A null entry gets an empty name and type -1, so it can be compared without being dereferenced
// and is matched by a null in the other list.
NameAndType keyOf(const TSourceInstance* instance) {
    return instance == nullptr
               ? NameAndType{QvUString(), -1}
               : NameAndType{instance->getInstanceName(), static_cast<int>(instance->getWidgetType())};
}

bool coveredByName(const List& from, const List& in) {
    std::unordered_set<NameAndType, NameAndTypeHash, NameAndTypeEqual> present;
    for (const TSourceInstance* instance : in) present.insert(keyOf(instance));
    for (const TSourceInstance* instance : from)
        if (!present.count(keyOf(instance))) return false;
    return true;
}

}  // namespace

// Neither order nor repetition counts: {A, A, B} and {B, A} are the same, because coverage is
// tested both ways and sizes are not compared. Only the one bit of copyFlags is looked at.
int sameSourceInstances(const List& a, const List& b, int copyFlags) {
    if (copyFlags & kCompareByIdentity) return coveredByIdentity(a, b) && coveredByIdentity(b, a) ? 1 : 0;
    return coveredByName(a, b) && coveredByName(b, a) ? 1 : 0;
}

QvUString joinQueryParts(const QvUString& first, const QvUString& separator, const QvUString& second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    QvUString joined(u"(");
    joined += first;
    joined += u")";
    joined += separator;
    joined += u"(";
    joined += second;
    joined += u")";
    return joined;
}

namespace {

constexpr uint32_t kSourceWidgetType = 1;
// Export writes the name under this id and import looks for the same id, so the two must stay in
// step.
constexpr int kNameAttribute = 165;

void invalidateSessionsOf(const TWidgetInstance& owner) {
    if (TLoaderMapping* mapping = owner.getMapping()) mapping->invalidateSessions();
}

bool holds(const SourceList& sources, const TSourceInstance* source) {
    for (const TSourceInstance* held : sources)
        if (held == source) return true;
    return false;
}

// Unlike insertSource, this leaves the sessions alone; it serves import and temporary lists.
void appendUnlessHeld(SourceList& sources, TSourceInstance* source) {
    if (!holds(sources, source)) sources.append(source);
}

// The source instance of that name in owner's mapping, or null.
TSourceInstance* sourceNamed(const TWidgetInstance& owner, const QvUString& name) {
    TLoaderMapping* mapping = owner.getMapping();
    // The mapping is tested first, so its absence is reported even for an empty name, while an
    // empty name by itself quietly yields null.
    if (!QVASSERT(mapping != nullptr) || name.isEmpty()) return nullptr;
    TWidgetInstance* found = mapping->findInstanceByName(name, kSourceWidgetType);
    if (found == nullptr) return nullptr;
    auto* source = dynamic_cast<TSourceInstance*>(found);
    QVASSERT(source != nullptr);
    return source;
}

}  // namespace

void insertSource(TWidgetInstance& owner, SourceList& sources, TSourceInstance* source) {
    // A source already held returns before the invalidation, so adding it again does not disturb
    // the sessions.
    if (!QVASSERT(source != nullptr) || holds(sources, source)) return;
    sources.append(source);
    invalidateSessionsOf(owner);
}

int deleteSource(TWidgetInstance& owner, SourceList& sources, TSourceInstance* source) {
    for (size_t i = 0; i < sources.entries(); ++i)
        if (sources[i] == source) {
            // Removal shifts the later entries, so the loop must not go on with the same index; it
            // returns at once, having removed the first match only.
            sources.removeAt(i);
            invalidateSessionsOf(owner);
            return 1;
        }
    return 0;
}

int containsSource(const SourceList& sources, const TSourceInstance* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    return holds(sources, source) ? 1 : 0;
}

TSourceInstance* containsSource(const SourceList& sources, uint32_t instanceId) {
    if (!QVASSERT(instanceId != 0)) return nullptr;
    for (TSourceInstance* held : sources)
        if (QVASSERT(held != nullptr) && held->getObjectId() == instanceId) return held;
    return nullptr;
}

void noteLinkedSource(TWidgetInstance& owner, SourceList& sources, TWidgetDependency* link,
                      bool reportStranger) {
    TLoaderMapping* mapping = owner.getMapping();
    if (mapping == nullptr || link == nullptr) return;
    uint32_t otherId = 0;
    if (link->m_fromInstanceId == owner.getObjectId())
        otherId = link->m_toInstanceId;
    else if (link->m_toInstanceId == owner.getObjectId())
        otherId = link->m_fromInstanceId;
    else {
        if (reportStranger) qvassert(__FILE__, __LINE__);
        return;
    }
    TWidgetInstance* other = mapping->getWidgetInstance(otherId);
    if (!QVASSERT(other != nullptr)) return;
    // Going through insertSource means that a newly linked source also invalidates the sessions,
    // while a second link to the same source changes nothing.
    if (auto* source = dynamic_cast<TSourceInstance*>(other)) insertSource(owner, sources, source);
}

void inputInstances(const SourceList& sources, RWTValOrderedVector<TWidgetInstance*>& out) {
    out.clear();
    // Null entries are reported and skipped, so out can be shorter than sources and positions need
    // not correspond.
    for (TSourceInstance* source : sources)
        if (QVASSERT(source != nullptr)) out.append(source);
}

// The out list is not emptied, so a caller can gather types from several lists; types already in
// it are not repeated.
void appendDbTypes(const SourceList& sources, RWTValOrderedVector<uint32_t>& out) {
    for (const TSourceInstance* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        const TRepTable* definition = source->getWidget();
        if (!QVASSERT(definition != nullptr)) continue;
        const uint32_t type = definition->getDbType();
        if (!out.contains(type)) out.append(type);
    }
}

void buildSourceList(TWidgetInstance& owner, SourceList& related) {
    related.clear();
    TLoaderMapping* mapping = owner.getMapping();
    if (!QVASSERT(mapping != nullptr)) return;
    SourceList direct(5);
    if (const auto* links = owner.getDependencies())
        for (const TWidgetDependency* link : *links) {
            if (!QVASSERT(link != nullptr)) continue;
            TWidgetInstance* to = mapping->getWidgetInstance(link->m_toInstanceId);
            TWidgetInstance* from = mapping->getWidgetInstance(link->m_fromInstanceId);
            // The owner's links run both ways; only those that end at the owner bring in a source,
            // so outgoing links are passed over.
            if (!QVASSERT(to != nullptr) || !QVASSERT(from != nullptr) || to != &owner) continue;
            auto* source = dynamic_cast<TSourceInstance*>(from);
            if (source == nullptr) continue;
            // A missing definition is only reported here; the source is still taken.
            QVASSERT(source->getWidget() != nullptr);
            appendUnlessHeld(direct, source);
        }
    relatedSources(owner, direct, related);
}

void relatedSources(TWidgetInstance& owner, const SourceList& seeds, SourceList& out) {
    TLoaderMapping* mapping = owner.getMapping();
    if (!QVASSERT(mapping != nullptr)) return;
    // The seeds must be a different list from out, since emptying out here would otherwise remove
    // them before they are read.
    out.clear();
    // The graph has to be built before the seeds are looked up in it below.
    mapping->buildPkFkGraph();
    // The out list is checked through a set so that large key graphs stay linear.
    std::unordered_set<const TWidgetInstance*> listed;
    // Marks belong to graph nodes and are reset for each seed, while this set belongs to instances
    // and lasts for the whole call. If seed S1 reaches S2 and S2 is also a seed, the second walk
    // starts at S2 but out stays {S1, S2}.
    auto add = [&](TWidgetInstance* instance) {
        auto* source = dynamic_cast<TSourceInstance*>(instance);
        if (QVASSERT(source != nullptr) && listed.insert(source).second) out.append(source);
    };
    for (TSourceInstance* seed : seeds) {
        TFieldNode* start = mapping->contains(seed, nullptr);
        if (!QVASSERT(start != nullptr)) continue;
        mapping->resetFieldNodes();
        start->mark();
        std::deque<TFieldNode*> queue{start};
        add(start->getInstance());
        while (!queue.empty()) {
            TFieldNode* node = queue.front();
            queue.pop_front();
            for (TFieldNode* next : node->getBedges()) {
                if (next->isMarked()) continue;
                // Marking when a node is queued, not when it is taken out, keeps a node with two
                // incoming paths from being queued twice and lets the walk end on cyclic keys.
                next->mark();
                queue.push_back(next);
                add(next->getInstance());
            }
        }
    }
}

[[nodiscard]] int exportSources(const SourceList& sources, TXMLNode& instanceNode) {
    for (const TSourceInstance* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        QVASSERT(source->getWidgetType() == kSourceWidgetType);
        TXMLNode child = xmlhlp::addElement(instanceNode, kAssociatedSourceElement, nullptr);
        // Only the instance name is written, so reading the list back depends on finding an
        // instance of that name in the mapping.
        child.setAttribute(static_cast<unsigned>(kNameAttribute), source->getInstanceName());
    }
    return 0;
}

TWidgetInstance* readSourceElement(TWidgetInstance& owner, SourceList& sources, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return &owner;
    QvUString name;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        if (attribute.getAttributeID() == kNameAttribute) name = attribute.getValue();
    }
    // Stripping comes before the empty test, so a name of blanks only is ignored like a missing
    // one, and the parked name is the stripped one.
    name.strip();
    if (name.isEmpty()) return &owner;
    if (TSourceInstance* source = sourceNamed(owner, name))
        appendUnlessHeld(sources, source);
    else
        context->saveData(&owner, new TXmlImpStoreData(kAssociatedSourceElement, name, 0));
    return &owner;
}

// A return of 0 covers both an unknown name and a source already held, so it does not by itself
// mean that the lookup failed.
int resolveSourceName(TWidgetInstance& owner, SourceList& sources, const QvUString& name) {
    TSourceInstance* source = sourceNamed(owner, name);
    if (source == nullptr || holds(sources, source)) return 0;
    sources.append(source);
    return 1;
}

// The partition is reached through the owner's session attributes. If a step on the way is
// missing, it is reported and both ranges and count keep the values the caller gave them.
void sourceKeyRange(TWidgetInstance& owner, uint32_t partitionId,
                    RWTValOrderedVector<TPartitionKeyRange*>* ranges, uint32_t& count) {
    if (!QVASSERT(ranges != nullptr)) return;
    IRepositAttrObject* attributes = owner.getSessionAttrObject();
    if (!QVASSERT(attributes != nullptr)) return;
    auto* session = dynamic_cast<TSessWidgetInstance*>(attributes->getRepositObject());
    if (!QVASSERT(session != nullptr)) return;
    TWidgetPartition* partition = session->getPartition(partitionId);
    if (!QVASSERT(partition != nullptr)) return;
    partition->getSourceKeyRange(*ranges, count);
}

void attributeQuery(TRepObjectAttr* root, uint32_t first, uint32_t second, uint32_t third, uint32_t& kind,
                    QvUString& text) {
    kind = 0;
    text = QvUString();
    const QvUString override = instattr::textOf(root, first);
    if (!override.isEmpty()) {
        kind = first;
        text = override;
        return;
    }
    const QvUString join = instattr::textOf(root, second);
    const QvUString filter = instattr::textOf(root, third);
    if (!join.isEmpty())
        kind = second;
    else if (!filter.isEmpty())
        kind = third;
    // With join "A.ID = B.ID" and filter "A.X > 5" the text is "(A.ID = B.ID) AND (A.X > 5)" and
    // kind is second. With the filter alone the text is "A.X > 5", without parentheses, and kind
    // is third.
    text = joinQueryParts(join, QvUString(u" AND "), filter);
}

void appendKeyRangeIfRelational(const TWidgetInstance& owner, RWTValOrderedVector<TPartitionType>& list) {
    RWTValOrderedVector<uint32_t> types;
    owner.getAllDbTypes(types);
    // An owner with no database types leaves before the registry is needed, so a missing registry
    // is not reported for it.
    if (types.isEmpty()) return;
    NRTS* registry = instattr::registry(owner);
    if (!QVASSERT(registry != nullptr)) return;
    for (uint32_t type : types)
        if (registry->isDBTypeRelational(type)) {
            // One relational type is enough, and returning here keeps a second one from adding key
            // range again. Entries already in list are not checked.
            list.append(TPartitionType(TPartitionType::kKeyRange, 0));
            return;
        }
}

}  // namespace dsqsources
