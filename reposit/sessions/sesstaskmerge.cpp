// Merging a stored session with its mapping as it is now: the parts are built afresh for the
// mapping, and the stored settings carry over wherever a new part still matches a stored one.
// What could not carry over marks the session modified and, where it can no longer run as
// stored, invalid.

#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"

namespace {

// Rebuilds a session from its stored record, with mergeSessionInfo as the entry point; it demands
// a session that has no parts yet. Default components are made and merged first. Then the session
// either builds instances and extensions from the mapping and copies stored values onto them, or,
// without a mapping, takes the stored objects over as they are. Whether a stored value carries is
// decided by its override scope against a mask, or by its modified flag. The modified and
// invalidate arguments run through the merge methods, which raise them and do not reset them;
// mergeSessionInfo applies its own pair at the end. A failure after parts exist destroys them.
constexpr uint32_t kSessmergeLookupExtension = 103;
constexpr uint32_t kSessmergeLookupSubtype = 1000;
constexpr uint32_t kSessmergePartitionBit = 0x10;
// The kinds of failure a fetch may not swallow.
constexpr int kSessmergeFatalErrors = 0x1031e;

// Every bit of the mask must be present in the scope, unless the value was modified. With mask
// 0x12, scope 2 does not carry but scope 0x12 does. With mask 0 the test holds for any scope, so
// everything carries.
bool sessmergeCarries(uint32_t overrideScope, int modified, uint32_t mask) {
    return (overrideScope & mask) == mask || modified != 0;
}

// Reads the repository's last error, so it has to be called right after the failed fetch, before
// another repository call can change that error.
bool sessmergeFatal() {
    return (TRepositoryBase::getLastError() & kSessmergeFatalErrors) != 0;
}

// The stored extensions by extension id, instance id, type and subtype: the first stored one of
// each key, as a search of the stored list in order would find it.
class SessmergeStoredIndex {
  public:
    // Holds plain pointers into the stored list, so the list and its extensions must outlive the
    // index. A null list gives an empty index in which nothing is found. emplace does not
    // overwrite, which is what keeps the first of several equal keys.
    explicit SessmergeStoredIndex(const RWTPtrSortedVector<TRepSessionExtension>* stored) {
        if (stored == nullptr) return;
        m_byKey.reserve(stored->entries());
        for (const TRepSessionExtension* s : *stored)
            if (s != nullptr) m_byKey.emplace(key(*s), s);
    }
    const TRepSessionExtension* find(const TRepSessionExtension& extension) const {
        const auto found = m_byKey.find(key(extension));
        return found != m_byKey.end() ? found->second : nullptr;
    }

  private:
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
    // The standard library has no hash for tuples. The four parts are mixed in order, so swapping
    // the extension id and the instance id generally gives another hash. A collision costs only
    // time, because the tuples themselves are compared as well.
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = 1469598103934665603ull;
            for (uint32_t part : {std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)})
                h = (h ^ part) * 1099511628211ull;
            return static_cast<size_t>(h);
        }
    };
    static Key key(const TRepSessionExtension& e) {
        return Key(e.getExtnId(), e.getSessWidgInstId(), e.getExtnType(), e.getExtnSubType());
    }
    std::unordered_map<Key, const TRepSessionExtension*, KeyHash> m_byKey;
};

// Takes every element out of a sorted list in order, leaving it empty: one pass, where taking
// the first element again and again would move the rest each time.
template <class T>
std::vector<T*> sessmergeTakeAll(RWTPtrSortedVector<T>& list) {
    std::vector<T*> taken(list.begin(), list.end());
    list.clear();
    return taken;
}

}  // namespace

// ---- attribute trees ----

int TSessionTask::mergeFetchedAttrs(TRepObjectAttr* fresh, TRepObjectAttr* stored, uint32_t mask) {
    // Both trees are flattened and paired by position, which works only if they have the same
    // shape: equal counts and equal attribute ids at each place. A missing tree on either side
    // counts as nothing to merge and succeeds with 1; 0 means the shapes differ.
    if (fresh == nullptr || stored == nullptr) return 1;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> freshNodes(fresh->flattenTree());
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> storedNodes(stored->flattenTree());
    if (freshNodes == nullptr || storedNodes == nullptr || freshNodes->entries() != storedNodes->entries())
        return 0;
    for (size_t i = 0; i < freshNodes->entries(); ++i) {
        TRepObjectAttr* to = (*freshNodes)[i];
        const TRepObjectAttr* from = (*storedNodes)[i];
        // The ids are checked as the loop goes, so a mismatch at the third node leaves the first
        // two already merged. Callers that get 0 back must either discard the fresh tree or accept
        // it half merged.
        if (!QVASSERT(to->getAttrId() == from->getAttrId())) return 0;
        if (sessmergeCarries(static_cast<uint32_t>(from->getOverrideScope()), from->isModified(), mask)) {
            to->setValue(from->getAttrValue());
            to->setPrevValue(from->getPrevValue());
            // Scopes are united, not replaced: a fresh scope of 1 and a stored scope of 4 give 5.
            // The fresh node keeps its own bits and also stays recognisable as overridden in a
            // later merge.
            to->setOverrideScope(to->getOverrideScope() | from->getOverrideScope());
        }
        if (from->isModified() != 0) to->setModified(1);
    }
    return 1;
}

// ---- session transformation instances ----

int TSessionTask::mergeSessWidgetInstanceAttrs(const RWTPtrSortedVector<TSessWidgetInstance>* stored,
                                               int byId) {
    // Copies stored attribute values onto the fresh instances, matched by id or by name. No stored
    // list and no counterpart are both normal and leave the defaults in place; -1 is returned only
    // when a pair's attribute trees do not line up.
    if (stored == nullptr) return 0;
    // By name, the counterparts come from an index: a search per instance would make large
    // sessions quadratic.
    std::optional<TSessWidgInstIndex> byName;
    if (byId == 0) byName.emplace(*stored, 0);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr) continue;
        const TSessWidgetInstance* match =
            byName ? byName->find(instance) : instance->findPrevious(stored, byId);
        if (match == nullptr) continue;
        auto* from = const_cast<TSessWidgetInstance*>(match);
        if (instance->getAttributeRoot(0) == nullptr || from->getAttributeRoot(0) == nullptr) continue;
        // The instance's own attributes go by mask 4 and its partitions' by mask 16, so an
        // override made on a single partition is judged separately from one made on the whole
        // instance.
        if (mergeFetchedAttrs(instance->getAttributeRoot(0), from->getAttributeRoot(0), 4) != 1 ||
            mergeWidgetPartitionAttrs(instance, from, 16) != 0)
            return -1;
    }
    return 0;
}

// Partitions are paired by partition id. A fresh partition with no stored one, as when the count
// grew from two to three, keeps its defaults and is no error.
int TSessionTask::mergeWidgetPartitionAttrs(TSessWidgetInstance* fresh, TSessWidgetInstance* stored,
                                            uint32_t mask) {
    if (!QVASSERT(fresh != nullptr && stored != nullptr)) return -1;
    for (TWidgetPartition* partition : fresh->getPartitions()) {
        if (partition == nullptr) continue;
        TWidgetPartition* from = stored->getPartition(partition->getPartitionId());
        if (from == nullptr || partition->getAttributeRoot() == nullptr ||
            from->getAttributeRoot() == nullptr)
            continue;
        if (mergeFetchedAttrs(partition->getAttributeRoot(), from->getAttributeRoot(), mask) != 1) return -1;
    }
    return 0;
}

// Returns 1 if the instances still run as stored and 0 if not; a null record also gives 0. Matched
// instances are taken out of the map, so what remains at the end is new in the mapping.
int TSessionTask::checkMappingChanges(TSessionInfo* info) {
    if (!QVASSERT(info != nullptr)) return 0;
    std::unordered_map<uint32_t, TSessWidgetInstance*> left;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr) left[instance->getInstanceId()] = instance;
    int result = 1;
    for (TSessWidgetInstance* stored : info->getSessWidgetInstances()) {
        if (stored == nullptr) continue;
        auto found = left.find(stored->getInstanceId());
        if (found == left.end()) {
            // An instance that disappeared matters only if it was a repartition point. The loop at
            // the end applies the same rule to instances that were added.
            if (stored->isRepartitionPoint() != 0) result = 0;
            continue;
        }
        TSessWidgetInstance* fresh = found->second;
        left.erase(found);
        if (fresh->getStageId() != stored->getStageId() ||
            fresh->getPipelineId() != stored->getPipelineId() ||
            fresh->getNumPartitions() != stored->getNumPartitions() ||
            fresh->getPartitionType(0) != stored->getPartitionType(0) ||
            fresh->areSessWidgGroupsIdentical(stored, nullptr) == 0 ||
            fresh->isRepartitionPoint() != stored->isRepartitionPoint())
            result = 0;
    }
    for (const auto& entry : left)
        if (entry.second->isRepartitionPoint() != 0) result = 0;
    return result;
}

// ---- extensions and their connection references ----

int TSessionTask::mergeExtensions(const RWTPtrSortedVector<TRepSessionExtension>* stored,
                                  RWTPtrSortedVector<TRepSessionExtension>* fresh, uint32_t attrMask,
                                  uint32_t refMask, int& modified, int& invalidate) {
    // Fills the fresh extensions from the stored ones with the same extension id, instance id,
    // type and subtype. With no stored list every extension counts as new, so modified is set as
    // soon as there is one, and invalidate unless all of them are lookups'.
    if (!QVASSERT(fresh != nullptr)) return -1;
    const SessmergeStoredIndex storedIndex(stored);
    for (TRepSessionExtension* extension : *fresh) {
        if (extension == nullptr) continue;
        const bool lookup = extension->getExtnType() == kSessmergeLookupExtension;
        auto* match = const_cast<TRepSessionExtension*>(storedIndex.find(*extension));
        if (match != nullptr) {
            if (mergeFetchedAttrs(extension->getAttributeRoot(0), match->getAttributeRoot(0), attrMask) !=
                    1 ||
                mergeConnectionReferences(extension->getCnxRefs(), match->getCnxRefs(), refMask, modified,
                                          invalidate) != 0)
                return -1;
            // The order matters. References that partitions may not override are settled on the
            // extension and copied down, then the partitions merge their own values, and only then
            // are the partitions' connection types brought into line, since that step reads the
            // connections the merge has just set.
            propagateNPCnxRefsToPartitions(extension);
            if (mergeExtnPartitions(extension, match, attrMask, refMask, modified, invalidate) != 0)
                return -1;
            propagatePartitionableCnxRefsToPartitions(extension);
        } else {
            modified = 1;
            // A lookup's extension follows its lookup: a new one does not stop the session.
            if (!lookup) invalidate = 1;
            // The null stored list tells mergeConnectionReferences to choose defaults, since a new
            // extension has no earlier choice to go by.
            if (mergeConnectionReferences(extension->getCnxRefs(), nullptr, refMask, modified, invalidate) !=
                0)
                return -1;
            propagateNPCnxRefsToPartitions(extension);
            if (mergeExtnPartitions(extension, nullptr, attrMask, refMask, modified, invalidate) != 0)
                return -1;
        }
        // mergeSessionInfoWithMapping passes an attribute mask of 0, so this step runs on that
        // path; a caller whose mask contains 4 skips it.
        if (lookup && extension->getExtnSubType() == kSessmergeLookupSubtype && (attrMask & 4) == 0)
            setupLookupConnectionRef(this, extension);
    }
    return 0;
}

// Handles both cases of mergeExtensions: stored is null for a new extension, and then every
// partition counts as new. The partition bit is added to both masks, so attribute mask 0 becomes
// 0x10 and reference mask 2 becomes 0x12, and a stored value then needs all those bits or the
// modified flag.
int TSessionTask::mergeExtnPartitions(TRepSessionExtension* fresh, TRepSessionExtension* stored,
                                      uint32_t attrMask, uint32_t refMask, int& modified, int& invalidate) {
    if (!QVASSERT(fresh != nullptr && fresh->getPartitions() != nullptr)) return -1;
    const bool lookup = fresh->getExtnType() == kSessmergeLookupExtension;
    for (TExtnPartition* partition : *fresh->getPartitions()) {
        if (partition == nullptr) continue;
        TExtnPartition* match =
            stored != nullptr ? stored->getExtnPartition(partition->getPartitionId()) : nullptr;
        if (match != nullptr) {
            if (mergeFetchedAttrs(partition->getAttributeRoot(0), match->getAttributeRoot(0),
                                  attrMask | kSessmergePartitionBit) != 1 ||
                mergeConnectionReferences(partition->getCnxRefs(), match->getCnxRefs(),
                                          refMask | kSessmergePartitionBit, modified, invalidate) != 0)
                return -1;
        } else {
            modified = 1;
            // A new partition raises the same flags as a new extension: modified in each case,
            // invalidate unless it belongs to a lookup.
            if (!lookup) invalidate = 1;
            if (mergeConnectionReferences(partition->getCnxRefs(), nullptr, refMask | kSessmergePartitionBit,
                                          modified, invalidate) != 0)
                return -1;
        }
    }
    return 0;
}

// Takes the first listed connection of an allowed kind and tries no other if its fetch is refused.
// Returning 0 therefore does not promise a connection; -1 means that a listing failed or that a
// fetch ended in a fatal error. Without allowed kinds or a repository the reference is left
// untouched.
int TSessionTask::chooseDefaultConnection(TRepCnxRef* reference) {
    RWTPtrSortedVector<TRepCnxType> types(5);
    reference->getDefaultCnxTypes(types);
    if (types.isEmpty()) return 0;
    auto listed = [&](uint32_t type, uint32_t subtype) {
        for (const TRepCnxType* t : types)
            if (t != nullptr && t->getCnxType() == type && t->getCnxSubtype() == subtype) return true;
        return false;
    };
    if (getRepository() == nullptr) return 0;
    uint32_t previousType = 0;
    for (const TRepCnxType* type : types) {
        // An allowed kind is a connection type and subtype, not an object of the repository.
        if (type == nullptr || type->getCnxType() == previousType) continue;
        previousType = type->getCnxType();
        RWTPtrOrderedVector<TGenericObject> summaries(5);
        struct Release {
            RWTPtrOrderedVector<TGenericObject>& list;
            ~Release() { list.clearAndDestroy(); }
        } release{summaries};
        if (getRepository()->listConnections(summaries, type->getCnxType(), 0) != 0) return -1;
        for (const TGenericObject* summary : summaries) {
            if (summary == nullptr || !listed(summary->getObjectType(), summary->getObjectSubType()))
                continue;
            // Through the repository's fetch only, so that the host decides whether the user may
            // use it; a refused fetch leaves the reference without one.
            TRepConnection* connection = nullptr;
            if (fetchConnection(summary->id, connection) != 0) {
                if (sessmergeFatal()) return -1;
                connection = nullptr;
            }
            reference->setRefObject(connection);
            // Set even when the fetch was refused, so the reference is marked as changed whether
            // or not it received a connection.
            reference->setModified(1);
            return 0;
        }
    }
    return 0;
}

// For each fresh reference there are three outcomes: a default is chosen because there is no
// stored list, the stored reference replaces the fresh one because its override carries, or only
// single attribute values are merged. A reference with no stored counterpart of its number stays
// as built.
int TSessionTask::mergeConnectionReferences(RWTPtrOrderedVector<TRepCnxRef>* fresh,
                                            const RWTPtrOrderedVector<TRepCnxRef>* stored, uint32_t mask,
                                            int& modified, int& invalidate) {
    if (!QVASSERT(fresh != nullptr)) return -1;
    for (TRepCnxRef* reference : *fresh) {
        if (reference == nullptr) continue;
        // On the extension itself such a reference is not merged; its partitions' copies are, when
        // mergeExtnPartitions calls again with the partition bit in the mask.
        if ((reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 &&
            (mask & kSessmergePartitionBit) == 0)
            continue;
        if (stored == nullptr) {
            if (chooseDefaultConnection(reference) != 0) return -1;
            continue;
        }
        TRepCnxRef* match = TRepCnxRef::findCnxRefByCnxNumber(reference, stored);
        if (match == nullptr) continue;
        if (sessmergeCarries(match->getOverrideScope(), match->isModified(), mask)) {
            if (match->getConnectionId() != 0) {
                TRepConnection* connection = getConnection(match->getConnectionId());
                // The session's own connections are tried first and the repository only after
                // that. A fetch that fails without a fatal error is treated like a connection that
                // no longer exists.
                if (connection == nullptr && fetchConnection(match->getConnectionId(), connection) != 0) {
                    if (sessmergeFatal()) return -1;
                    connection = nullptr;
                }
                // With a variable the merge goes on although the connection is missing, because
                // the reference can still be resolved through it. Without one the fresh reference
                // keeps what it was built with.
                if (connection == nullptr && match->getVariable().isEmpty()) {
                    // The stored choice is gone and nothing stands in for it.
                    modified = 1;
                    invalidate = 1;
                    continue;
                }
                if (connection != nullptr) {
                    match->setConnection(connection);
                    // Values are merged as stored, so an encoded password stays encoded.
                    if (TRepTask::mergeAttributes(connection->getAttributeRoot(0), match->getAttributeRoot(0),
                                                  mask) == 0)
                        return -1;
                }
            }
            // The stored reference is given the new owners before replaceObject receives it, so
            // that whatever is taken over from it already points to the new extension and
            // partition instead of the stored ones.
            match->setExtension(reference->getExtension());
            match->setPartition(reference->getPartition());
            if (reference->replaceObject(match, 0, nullptr) == 0) return -1;
            continue;
        }
        if (!QVASSERT(match->getConnectionNumber() == reference->getConnectionNumber())) continue;
        // Under a mask with bit 4, values set for one connection are not applied to another:
        // stored connection 12 against fresh connection 15 leaves the fresh values alone.
        if ((mask & 4) != 0 && match->getConnectionId() != reference->getConnectionId()) continue;
        if (reference->getAttributeRoot(0) != nullptr && match->getAttributeRoot(0) != nullptr) {
            if (mergeFetchedAttrs(reference->getAttributeRoot(0), match->getAttributeRoot(0), mask) != 1)
                return -1;
            match->setVariable(reference->getVariable());
        }
    }
    return 0;
}

// Gives each partition the extension's choice for every reference that partitions may not
// override. It must run after the extension's references are merged; otherwise the partitions
// would receive the built defaults.
void TSessionTask::propagateNPCnxRefsToPartitions(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr && extension->getCnxRefs() != nullptr &&
                  extension->getPartitions() != nullptr))
        return;
    for (TRepCnxRef* reference : *extension->getCnxRefs()) {
        if (reference == nullptr || (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0)
            continue;
        for (TExtnPartition* partition : *extension->getPartitions()) {
            TRepCnxRef* own = partition != nullptr
                                  ? TRepCnxRef::getCnxRefByCnxNumber(reference->getConnectionNumber(),
                                                                     partition->getCnxRefs())
                                  : nullptr;
            if (!QVASSERT(own != nullptr)) continue;
            own->setConnection(reference->getConnection());
            // The variable is passed down only when there is no connection, so a connection takes
            // precedence over a variable.
            if (own->getConnection() == nullptr) own->setVariable(reference->getVariable());
            own->setOverrideScope(reference->getOverrideScope());
        }
    }
}

// Works only on references that partitions may set for themselves. With partitions of connection
// types 1, 1 and 2, the third loses its connection, gets type 1 and is marked modified, while the
// first two are left alone.
void TSessionTask::propagatePartitionableCnxRefsToPartitions(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr && extension->getCnxRefs() != nullptr &&
                  extension->getPartitions() != nullptr))
        return;
    for (TRepCnxRef* reference : *extension->getCnxRefs()) {
        if (reference == nullptr || (reference->getFlags() & TRepCnxRef::kPartitionOverridable) == 0)
            continue;
        uint32_t type = 0;
        bool first = true;
        for (TExtnPartition* partition : *extension->getPartitions()) {
            TRepCnxRef* own = partition != nullptr
                                  ? TRepCnxRef::getCnxRefByCnxNumber(reference->getConnectionNumber(),
                                                                     partition->getCnxRefs())
                                  : nullptr;
            if (!QVASSERT(own != nullptr)) continue;
            // The first partition that has this reference sets the type. One that is null or lacks
            // the reference is passed over without using up the role.
            if (first) {
                type = own->getConnectionType();
                first = false;
                continue;
            }
            // Every partition reads through one kind of connection: the first partition's.
            if (own->getConnectionType() != type) {
                own->clearConnection();
                own->setConnectionType(type);
                own->setModified(1);
            }
        }
    }
}

// ---- the whole session ----

void TSessionTask::destroySessionParts(TSessionTask* session) {
    // Null means this session. The parts are destroyed along with their lists, so pointers to
    // instances, extensions or file references taken earlier are invalid afterwards.
    if (session == nullptr) session = this;
    session->clearComponents();
    session->m_sessWidgetInstances.clearAndDestroy();
    session->m_extensions.clearAndDestroy();
    session->m_fileRefs.clearAndDestroy();
}

// Moves the stored objects themselves into the session, where the merge with a mapping copies
// values instead. After success the record's three lists are empty and the session owns what they
// held. Extensions go first, because the instances look theirs up while being added.
int TSessionTask::buildSessionWithoutMapping(TSessionInfo* info) {
    if (!QVASSERT(info != nullptr)) return -1;
    // An extension takes the widget type of its instance; with several of one id, the last.
    std::unordered_map<uint32_t, const TSessWidgetInstance*> owners;
    owners.reserve(info->getSessWidgetInstances().entries());
    for (const TSessWidgetInstance* instance : info->getSessWidgetInstances())
        if (instance != nullptr) owners[instance->getInstanceId()] = instance;
    RWTPtrSortedVector<TRepSessionExtension>& extensionList = info->getSessionExtensions();
    // The list is emptied before the loop, so an extension is not owned by both the record and the
    // session. If the loop stops early, what has not been added must go back into the list.
    const std::vector<TRepSessionExtension*> extensions = sessmergeTakeAll(extensionList);
    for (size_t i = 0; i < extensions.size(); ++i) {
        TRepSessionExtension* extension = extensions[i];
        if (extension == nullptr) continue;
        extension->setSession(this);
        const auto owner = owners.find(extension->getSessWidgInstId());
        // The owner map was filled while the record still held its instances, and it stays valid
        // here because they are not moved until the next loop.
        if (QVASSERT(owner != owners.end())) extension->setWidgetType(owner->second->getWidgetType());
        extension->setRepository(getRepository());
        addExtension(extension);
        // The extension that failed is already in the session and is not put back: if the third of
        // five fails, only the fourth and fifth return to the record. The caller destroys the
        // first three with the session's parts.
        if (extension->getConnections() != 0) {
            // What was not taken yet stays the record's to free.
            for (size_t j = i + 1; j < extensions.size(); ++j)
                if (extensions[j] != nullptr) extensionList.insert(extensions[j]);
            return -1;
        }
    }
    // Each instance with an extension, and each of its partitions, looks that extension up.
    TLookupScope index(*this);
    for (TSessWidgetInstance* instance : sessmergeTakeAll(info->getSessWidgetInstances())) {
        if (instance == nullptr) continue;
        // Session and repository are set before the attributes are validated, so that the
        // validation works with the new session instead of the one the instance was stored with.
        instance->setSessionTask(this);
        instance->changeReposit(getRepository());
        // Only the applicable flags are set: an instance whose extension is absent keeps those it had.
        if (instance->getExtensionId() != 0)
            (void)instance->validateAttrsNoMapping(instance->getAttributeRoot(0));
        addSessWidgetInstance(instance);
    }
    for (TSessFileRef* reference : sessmergeTakeAll(info->getFileRefs()))
        if (reference != nullptr) m_fileRefs.insert(reference);
    return 0;
}

// Runs a fixed chain in which each step needs the parts made before it, and stops at the first
// failure. Any failure destroys all parts built so far, so the caller gets either a complete set
// or none.
int TSessionTask::mergeSessionInfoWithMapping(TSessionInfo* info, int& modified, int& invalidate, int byId) {
    if (!QVASSERT(info != nullptr && m_mapping != nullptr)) return -1;
    RWTPtrSortedVector<TSessWidgetInstance>* stored = &info->getSessWidgetInstances();
    // Stored attributes are merged twice, before the graph is processed and again afterwards.
    // Repeating it does no damage: the same stored values are assigned again and the same scope
    // bits are joined in.
    bool ok = createDefaultSWidgets(stored, byId) == 0 && mergeSessWidgetInstanceAttrs(stored, byId) == 0 &&
              createDefaultExtensions(&info->getSessionExtensions()) == 0 && findAllDeadZones() == 0 &&
              processGraph(stored, byId) == 0 && mergeSessWidgetInstanceAttrs(stored, byId) == 0;
    // The comparison with the stored instances is made only on a server, and it clears the valid
    // flag directly instead of going through invalidate.
    if (ok && getRepository() != nullptr && getRepository()->isServer() != 0 &&
        checkMappingChanges(info) == 0)
        setValid(0);
    ok = ok &&
         mergeExtensions(&info->getSessionExtensions(), &m_extensions, 0, 2, modified, invalidate) == 0 &&
         createDefaultFiles(&info->getFileRefs()) == 0;
    if (!ok) {
        destroySessionParts(this);
        return -1;
    }
    return 0;
}

// Returns 0 on success and -1 on failure. The four part lists must be empty on entry, since the
// merge adds to them and does not look for parts that are already there. The mapping's presence
// and withMapping are separate: the graph is built whenever there is a mapping, even if the parts
// are then taken from the record.
int TSessionTask::mergeSessionInfo(TSessionInfo* info, int invalidateIn, int withMapping) {
    if (!QVASSERT(info != nullptr && m_components.empty() && m_sessWidgetInstances.isEmpty() &&
                  m_extensions.isEmpty() && m_fileRefs.isEmpty()))
        return -1;
    int modified = 0;
    int invalidate = 0;
    if (m_mapping != nullptr) {
        m_mapping->buildGraph(1, 0, 0);
        setupTCTFlag();
        setupTransAggAndRecoveryFlags();
    }
    if (setupDefaultConfig() != 0) return -1;
    if (TComponentInstance::createDefaultComponentInstances(this) != 0) {
        destroySessionParts(this);
        return -1;
    }
    // Only the pointers are copied, not the components. The merge may change the stored components
    // they point to, as mergeComponents binds them and resets their owners.
    std::vector<TComponentInstance*> storedComponents(info->getComponents().begin(),
                                                      info->getComponents().end());
    if (mergeComponents(storedComponents, m_components, 2, modified, invalidate) != 0) {
        destroySessionParts(this);
        if (m_mapping != nullptr) m_mapping->clearGraph();
        return -1;
    }
    // The graph is needed up to this point only; the failure branch above clears it too, so it
    // does not outlive the merging of components.
    if (m_mapping != nullptr) m_mapping->clearGraph();
    int scratch = invalidateIn;
    const int built = withMapping != 0 ? mergeSessionInfoWithMapping(info, modified, scratch, 1)
                                       : buildSessionWithoutMapping(info);
    if (built != 0) {
        destroySessionParts(this);
        return -1;
    }
    // File names are filled in once the parts are complete, and before the differences are
    // reported.
    setupDefaultFilenames();
    // What changed is told to the session's message stream, and a change the user has not seen
    // yet makes the session modified and invalid.
    // Parts taken over unchanged, without a mapping, are no difference; their components still
    // may be.
    const int differs =
        withMapping != 0 ? reportMergeDiff(info, nullptr, 0) : reportComponentDiff(info, nullptr);
    // Only a result of 1 counts as a difference, and only outside a server. A session without a
    // repository is treated like one on a client.
    if (differs == 1 && (getRepository() == nullptr || getRepository()->isServer() == 0)) {
        modified = 1;
        invalidate = 1;
    }
    if (modified != 0) setModified(1);
    if (invalidate != 0) setValid(0);
    return 0;
}

// ---- components ----

TRepositObject* TSessionTask::getComponent(uint32_t id, uint32_t componentType) const {
    // Looks only among the parts this session already holds and fetches nothing; null tells
    // mergeComponents to try a fetch. For tasks the id alone decides, whatever component type was
    // asked for.
    if (id == 0) return nullptr;
    if (componentType == kSessionConfigComponent)
        return m_sessionConfig != nullptr && m_sessionConfig->getObjectId() == id ? m_sessionConfig : nullptr;
    for (TRepTask* task : m_componentTasks)
        if (task != nullptr && task->getObjectId() == id) return task;
    return nullptr;
}

namespace {

// Binds a stored component to what it refers to, which builds its tree afresh from that object,
// and gives the fresh tree back the stored values that carry over (an override of the session's
// own). A stored tree of another shape is what the referred object no longer has: its values go.
template <class Bind>
void sessmergeBindKeepingValues(TComponentInstance& component, uint32_t mask, Bind bind) {
    // The old tree is moved aside before the bind, so that building the new one cannot free or
    // overwrite the values still to be copied. From here the pointer owns it, and it is freed once
    // its values have been merged.
    std::unique_ptr<TRepObjectAttr> stored(component.m_attributeRoot);
    component.m_attributeRoot = nullptr;
    bind();
    // If the bind built no tree, the stored one is put back and the component is left with what it
    // had.
    if (component.m_attributeRoot == nullptr) {
        component.m_attributeRoot = stored.release();
        return;
    }
    (void)TSessionTask::mergeFetchedAttrs(component.m_attributeRoot, stored.get(), mask);
}

}  // namespace

// Pairs each fresh component with the first stored one of the same component and object type. An
// overridden or modified one replaces the fresh component whole; otherwise only its attribute and
// command values are merged. A fresh component without a partner keeps its defaults.
int TSessionTask::mergeComponents(const std::vector<TComponentInstance*>& stored,
                                  std::vector<TComponentInstance*>& components, uint32_t mask, int& modified,
                                  int& invalidate) {
    for (TComponentInstance* fresh : components) {
        if (fresh == nullptr) continue;
        TComponentInstance* match = nullptr;
        for (TComponentInstance* candidate : stored)
            if (candidate != nullptr && candidate->m_componentType == fresh->m_componentType &&
                candidate->m_objectType == fresh->m_objectType) {
                match = candidate;
                break;
            }
        if (match == nullptr) continue;
        // One shared bit is enough here, whereas sessmergeCarries wants the whole mask. With mask
        // 2, as mergeSessionInfo passes it, the two tests agree; with mask 6 and scope 2 this one
        // holds and the other does not.
        if ((match->m_overrideScope & mask) != 0 || match->isModified() != 0) {
            TRepositObject* object = nullptr;
            // A reference id of 0 leaves object null without being an error. The casts below then
            // give null, binding is skipped, and the stored component replaces the default as it
            // stands.
            if (match->m_refObjectId != 0) {
                object = getComponent(match->m_refObjectId, match->m_componentType);
                // The session's own components come first, then a fetch. A fatal error ends the
                // merge; any other failed fetch leads to the branch for a stored choice that is
                // gone.
                if (object == nullptr &&
                    fetchComponent(match->m_refObjectId, match->m_refObjectVersion,
                                   getChildMaxLastSaved(getParentRefTime()), match->m_componentType,
                                   object) != 0 &&
                    sessmergeFatal())
                    return -1;
                if (object == nullptr) {
                    // The stored choice is gone: the default component stays.
                    modified = 1;
                    invalidate = 1;
                    continue;
                }
            }
            if (match->m_componentType == TComponentInstance::kSessionConfig) {
                auto* config = dynamic_cast<TConfigInstance*>(match);
                auto* configuration = dynamic_cast<TSessionConfig*>(object);
                if (!QVASSERT(config != nullptr)) return -1;
                if (configuration != nullptr) {
                    // Binding comes before the merge with the configuration's attributes, because
                    // it may replace the tree that mergeAttributes works on. The reference to
                    // m_attributeRoot is therefore read again afterwards and not kept from before.
                    sessmergeBindKeepingValues(*config, mask, [&] { config->setConfig(configuration); });
                    if (TRepTask::mergeAttributes(configuration->getAttributeRoot(), config->m_attributeRoot,
                                                  mask) == 0)
                        return -1;
                }
            } else {
                auto* taskComponent = dynamic_cast<TComponentTaskInstance*>(match);
                auto* task = dynamic_cast<TRepTask*>(object);
                if (!QVASSERT(taskComponent != nullptr)) return -1;
                if (task != nullptr) {
                    sessmergeBindKeepingValues(*taskComponent, mask, [&] { taskComponent->setTask(task); });
                    // The version is taken from the task actually found, which may differ from the
                    // stored one when the session already held the task.
                    match->m_refObjectVersion = task->getVersionNumber(0);
                    if (TRepTask::mergeAttributes(task->getAttributeRoot(), match->m_attributeRoot, mask) ==
                        0)
                        return -1;
                    // Only command tasks have value descriptions to merge; for other tasks the
                    // attributes are all there is.
                    if (auto* command = dynamic_cast<TCommandTask*>(task))
                        if (TCommandTask::mergeValueDesc(&command->getCommands(),
                                                         taskComponent->getValueDescs(), mask,
                                                         modified) == -1)
                            return -1;
                }
            }
            // The stored component gets the fresh one's owners before replaceObject receives it,
            // so that nothing taken over from it points back to the stored session.
            match->m_session = fresh->m_session;
            match->m_sessionInstance = fresh->m_sessionInstance;
            if (fresh->replaceObject(match, 1024, nullptr) == 0) return -1;
            continue;
        }
        // With bit 4 in the mask, values carry only between components that refer to the same
        // object. Mask 2 does not ask for this, so there values may carry even if the referred
        // object differs.
        if ((mask & 4) != 0 && match->m_refObjectId != fresh->m_refObjectId) continue;
        if (fresh->m_attributeRoot != nullptr && match->m_attributeRoot != nullptr &&
            mergeFetchedAttrs(fresh->m_attributeRoot, match->m_attributeRoot, mask) != 1)
            return -1;
        auto* freshTask = dynamic_cast<TComponentTaskInstance*>(fresh);
        auto* storedTask = dynamic_cast<TComponentTaskInstance*>(match);
        // Command values are updated only if the fresh component has a command task and the stored
        // one is not bound to any task, which is how it looks when it did not go through the
        // replacing branch above.
        if (freshTask != nullptr && storedTask != nullptr &&
            dynamic_cast<TCommandTask*>(freshTask->getTask()) != nullptr &&
            storedTask->getTask() == nullptr &&
            TCommandTask::updateOverridenCmdValues(storedTask->getValueDescs(), freshTask->getValueDescs(),
                                                   mask, modified) == -1)
            return -1;
    }
    return 0;
}
