// A copied or replaced session lined up with its predecessor: which new instance and extension
// ids stand for which old ones, recorded in the copy engine; and a connection for every required
// reference the copy left without one.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

// Pairs the parts of a new session with those of its predecessor by writing old and new ids into
// the copy engine, then fills the new session's empty required connection references. The pairing
// works in layers: matchSWidgetIds records instances, matchExtensionIds looks up those pairs to
// find old extensions, and matchSrcExtensionIds looks up the extension pairs in turn, so with one
// engine they must run in that order. Entries are filed under the old task's id, and an old id of
// 0 stands for a part without a predecessor. The three matching methods return 1 on every path, so
// their result tells a caller nothing about skipped parts.
constexpr uint32_t kSessmatchTargetType = 2;
constexpr uint32_t kSessmatchWriter = 79;

// A target definition that nothing feeds.
bool sessmatchLinklessTarget(const TSessWidgetInstance* instance) {
    if (instance->getWidgetType() != kSessmatchTargetType) return false;
    const TWidgetInstance* mapped = instance->getWidgetInstance();
    // No mapping instance, no dependency list and an empty list all count as unfed. The order of
    // the tests matters, since each pointer is checked before the next call goes through it.
    return mapped == nullptr || mapped->getDependencies() == nullptr || mapped->getDependencies()->isEmpty();
}

// Keeps the order of first sight and drops nulls and repeats. The order counts later:
// findConnectionAfterCopy returns the first connection that fits, so the earliest one seen is
// preferred.
void sessmatchAddOnce(std::vector<TRepConnection*>& list, TRepConnection* connection) {
    if (connection != nullptr && std::find(list.begin(), list.end(), connection) == list.end())
        list.push_back(connection);
}

// Type and subtype must match within one entry. With (1, 101) and (2, 0) listed, (1, 101) is
// accepted, while (1, 0) is refused although both numbers occur in the list.
bool sessmatchTypeListed(const RWTPtrSortedVector<TRepCnxType>& types, uint32_t type, uint32_t subtype) {
    for (const TRepCnxType* listed : types)
        if (listed != nullptr && listed->getCnxType() == type && listed->getCnxSubtype() == subtype)
            return true;
    return false;
}

}  // namespace

// Records the task pair first, then one pair per new instance, with the old instance found through
// an index over the source session. A session without a mapping records nothing at all, not even
// the task pair.
int TSessionTask::matchSWidgetIds(TSessionTask* source, uint32_t, TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(source != nullptr)) return 1;
    if (getMapping() == nullptr) return 1;
    const uint32_t oldTaskId = source->getObjectId();
    copyEngine->addIds(kTaskIdSequence, oldTaskId, getObjectId(), 0, 0);
    const TSessWidgInstIndex counterparts(source->m_sessWidgetInstances, 0);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (!QVASSERT(instance != nullptr && instance->getWidgetInstance() != nullptr)) continue;
        // Unfed targets are left out on both sides: neither a new one nor a new instance whose
        // counterpart is one gets an entry. matchExtensionIds then finds no old instance for them
        // in the engine and treats their extensions as new.
        if (sessmatchLinklessTarget(instance)) continue;
        const TSessWidgetInstance* counterpart = counterparts.find(instance);
        if (counterpart != nullptr && sessmatchLinklessTarget(counterpart)) continue;
        // Old instance 4 continued by new instance 7 is stored as 4 to 7; a new instance 9 without
        // a counterpart is stored as 0 to 9, so the engine still knows of it.
        copyEngine->addSubSequenceId(kTaskIdSequence, oldTaskId, kSessWidgInstSubSequence,
                                     counterpart != nullptr ? counterpart->getInstanceId() : 0,
                                     instance->getInstanceId());
    }
    return 1;
}

// Goes from a new extension to its instance, from there to the old instance recorded by
// matchSWidgetIds, and from that to the old instance's extension in the source session. Without
// the instance pairs in the engine, every old id here stays 0.
int TSessionTask::matchExtensionIds(TSessionTask* source, uint32_t, TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr && source != nullptr)) return 1;
    if (getMapping() == nullptr) return 1;
    const uint32_t oldTaskId = source->getObjectId();
    for (TRepSessionExtension* extension : m_extensions) {
        // Extensions of this kind belong to no pair here; matchSrcExtensionIds records pairs for
        // sources in a subsequence of their own.
        if (!QVASSERT(extension != nullptr) || extension->isSourceSessionExtension()) continue;
        uint32_t oldInstanceId = 0;
        uint32_t oldId = 0;
        // Two answers mean no predecessor: the engine has no entry for the instance, or it has one
        // whose old id is 0. Both leave oldId at 0.
        if (copyEngine->getOldSubSequenceId(kTaskIdSequence, oldTaskId, kSessWidgInstSubSequence,
                                            extension->getSessWidgInstId(), &oldInstanceId) != 0 &&
            oldInstanceId != 0) {
            const TRepSessionExtension* old = source->getSessionExtension(oldInstanceId, 0);
            // Paired instances alone are not enough. If the kind of extension changed between the
            // sessions, the old id is withheld and the extension is recorded as new, so old
            // settings are not tied to an extension of another type or subtype.
            if (QVASSERT(old != nullptr) && old->getExtnType() == extension->getExtnType() &&
                old->getExtnSubType() == extension->getExtnSubType())
                oldId = old->getExtnId();
        }
        copyEngine->addSubSequenceId(kTaskIdSequence, oldTaskId, kExtensionSubSequence, oldId,
                                     extension->getExtnId());
    }
    return 1;
}

// Walks the mapping's source qualifiers and, for each source behind one, looks for the old source
// of the same name under the old qualifier. Unlike the two methods before it, this one accepts a
// null engine: it then compares extension types directly and records nothing.
int TSessionTask::matchSrcExtensionIds(TSessionTask* source, uint32_t, TDeepCopy* copyEngine) {
    if (getMapping() == nullptr) return 1;
    if (!QVASSERT(source != nullptr)) return 1;
    const uint32_t oldTaskId = source->getObjectId();
    const TSessWidgInstIndex counterparts(source->m_sessWidgetInstances, 0);
    // The source session's instances by the mapping instance they stand for: the mapping's
    // back-links may point at either session when both share it.
    std::unordered_map<uint32_t, TSessWidgetInstance*> sourceByMapped, ownByMapped;
    // emplace keeps the first instance for a mapping id, so a repeated id does not displace the
    // one found earlier in the list. The same holds for ownByMapped below.
    for (TSessWidgetInstance* instance : source->m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            sourceByMapped.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            ownByMapped.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    auto own = [&ownByMapped](uint32_t mappedId) -> TSessWidgetInstance* {
        auto found = ownByMapped.find(mappedId);
        return found != ownByMapped.end() ? found->second : nullptr;
    };
    RWTValOrderedVector<TWidgetInstance*> qualifiers(8);
    getMapping()->getAllDSQInstances(qualifiers);
    for (TWidgetInstance* qualifier : qualifiers) {
        // The qualifier comes from the mapping, so it has to be translated into this session's own
        // instance before its instance and extension ids can be used.
        TSessWidgetInstance* bound = qualifier != nullptr ? own(qualifier->getObjectId()) : nullptr;
        if (!QVASSERT(bound != nullptr)) continue;
        const TRepSessionExtension* fresh =
            getSessionExtension(bound->getInstanceId(), bound->getExtensionId());
        if (!QVASSERT(fresh != nullptr)) continue;
        const TSessWidgetInstance* oldQualifier = counterparts.find(bound);
        const TRepSessionExtension* oldExtension = nullptr;
        if (oldQualifier != nullptr) {
            oldExtension =
                source->getSessionExtension(oldQualifier->getInstanceId(), oldQualifier->getExtensionId());
            QVASSERT(oldExtension != nullptr);
        }
        // True only when the new qualifier's extension continues the old one. It also implies that
        // oldQualifier and oldExtension are both set, which the code below relies on when it goes
        // through them.
        bool carries = false;
        if (oldExtension != nullptr) {
            if (copyEngine != nullptr) {
                uint32_t mapped = 0;
                // The engine must name exactly the old qualifier's extension. If fresh has id 9
                // and the engine gives 5 for it, an old extension with id 5 carries over; an
                // engine answer of 0, or one for some other extension, does not.
                carries = copyEngine->getOldSubSequenceId(kTaskIdSequence, oldTaskId, kExtensionSubSequence,
                                                          fresh->getExtnId(), &mapped) != 0 &&
                          mapped == oldExtension->getExtnId();
            } else {
                carries = oldExtension->getExtnType() == fresh->getExtnType() &&
                          oldExtension->getExtnSubType() == fresh->getExtnSubType();
            }
        }
        // The old qualifier's sources by name, looked up once per qualifier.
        RWTValOrderedVector<uint32_t> oldSources(4);
        if (carries && oldQualifier->getWidgetInstance() != nullptr)
            getSourcesForDSQ(oldSources, oldQualifier->getWidgetInstance());
        RWTValOrderedVector<uint32_t> sources(4);
        getSourcesForDSQ(sources, qualifier);
        for (uint32_t sourceId : sources) {
            TSessWidgetInstance* sourceInstance = own(sourceId);
            if (!QVASSERT(sourceInstance != nullptr)) continue;
            uint32_t matchedId = 0;
            if (carries) {
                TLoaderMapping* oldMapping = oldQualifier->getWidgetInstance()->getMapping();
                // Sources are compared by instance name because their ids need not agree when the
                // two sessions use different mappings. The loop stops at the first old source with
                // that name, whether or not an extension is found for it.
                for (uint32_t oldSourceId : oldSources) {
                    TWidgetInstance* oldSource =
                        oldMapping != nullptr ? oldMapping->getWidgetInstance(oldSourceId) : nullptr;
                    if (oldSource == nullptr ||
                        oldSource->getInstanceName() != sourceInstance->getInstanceName())
                        continue;
                    auto found = sourceByMapped.find(oldSourceId);
                    const TSessWidgetInstance* oldBound =
                        found != sourceByMapped.end() ? found->second : nullptr;
                    // The old source shares its qualifier's extension, so the lookup combines the
                    // source's instance id with the qualifier's extension id.
                    const TRepSessionExtension* matched =
                        oldBound != nullptr ? source->getSessionExtension(oldBound->getInstanceId(),
                                                                          oldExtension->getExtnId())
                                            : nullptr;
                    if (matched != nullptr) matchedId = matched->getExtnId();
                    break;
                }
            }
            // One entry per source, even when nothing matched. A new qualifier with extension 9
            // and three sources adds three entries for 9, each with its own old id or 0.
            if (copyEngine != nullptr)
                copyEngine->addSubSequenceId(kTaskIdSequence, oldTaskId, kSourceExtensionSubSequence,
                                             matchedId, fresh->getExtnId());
        }
    }
    return 1;
}

// Works in two passes: classify gathers the connections in use in both sessions along with the new
// session's gaps, then each gap is filled. Gathering first lets a gap on an early extension be
// filled from a connection used by a later one.
void TSessionTask::setDefaultConnectionsAfterCopy(TSessionTask* source, TDeepCopy* copyEngine) {
    std::vector<TRepConnection*> newWriters, newReaders, sourceWriters, sourceReaders;
    struct Need {
        TRepCnxRef* reference;
        bool writer;
    };
    std::vector<Need> needs;
    // Sorts connections into writers and readers by extension type. The source session passes null
    // for needs, since only the new session's gaps are to be filled.
    auto classify = [](const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                       std::vector<TRepConnection*>& writers, std::vector<TRepConnection*>& readers,
                       std::vector<Need>* needs) {
        for (TRepSessionExtension* extension : extensions) {
            if (!QVASSERT(extension != nullptr)) continue;
            const bool writer = extension->getExtnType() == kSessmatchWriter;
            auto take = [&](const RWTPtrOrderedVector<TRepCnxRef>* references, bool partitionLevel) {
                if (!QVASSERT(references != nullptr)) return;
                for (TRepCnxRef* reference : *references) {
                    if (!QVASSERT(reference != nullptr)) continue;
                    if (reference->getConnection() != nullptr) {
                        sessmatchAddOnce(writer ? writers : readers, reference->getConnection());
                        continue;
                    }
                    // A reference counts where it takes effect: on the extension, or on each
                    // partition when it is partitionable.
                    const bool partitionable =
                        (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0;
                    // A reference that names a variable is no gap, as the variable stands in for
                    // the connection. For a partitionable reference on an extension with two
                    // partitions, the extension's own copy is passed over and up to two needs
                    // arise, one per partition.
                    if (needs != nullptr && reference->getIsRequired() != 0 &&
                        reference->getVariable().isEmpty() && partitionable == partitionLevel)
                        needs->push_back({reference, writer});
                }
            };
            take(extension->getCnxRefs(), false);
            if (!QVASSERT(extension->getPartitions() != nullptr)) continue;
            for (TExtnPartition* partition : *extension->getPartitions())
                if (QVASSERT(partition != nullptr)) take(partition->getCnxRefs(), true);
        }
    };
    classify(m_extensions, newWriters, newReaders, &needs);
    if (!QVASSERT(source != nullptr)) return;
    classify(source->m_extensions, sourceWriters, sourceReaders, nullptr);
    for (const Need& need : needs) {
        RWTPtrSortedVector<TRepCnxType> types(5);
        need.reference->getDefaultCnxTypes(types);
        // The lists are passed in order of preference: same role in the new session, same role in
        // the source, then the other role in the new session and in the source. A writer thus
        // takes a reader's connection only when no writer's fits.
        TRepConnection* connection =
            need.writer ? getDefaultConnectionAfterCopy(newWriters, sourceWriters, newReaders, sourceReaders,
                                                        types, copyEngine)
                        : getDefaultConnectionAfterCopy(newReaders, sourceReaders, newWriters, sourceWriters,
                                                        types, copyEngine);
        // The types stay the reference's; the list only borrows them.
        types.clear();
        // The connection may be null here; the reference then stays without one.
        need.reference->setConnection(connection);
    }
}

// Prefers a connection already in use in one of the sessions and turns to the repository only when
// all four lists fail. Null means nothing usable was found, which the caller passes on to the
// reference.
TRepConnection* TSessionTask::getDefaultConnectionAfterCopy(std::vector<TRepConnection*>& first,
                                                            const std::vector<TRepConnection*>& second,
                                                            const std::vector<TRepConnection*>& third,
                                                            const std::vector<TRepConnection*>& fourth,
                                                            const RWTPtrSortedVector<TRepCnxType>& types,
                                                            TDeepCopy* copyEngine) {
    // The new session's connections are already the target's; the source's are mapped over.
    if (TRepConnection* found = findConnectionAfterCopy(first, types, nullptr)) return found;
    if (TRepConnection* found = findConnectionAfterCopy(second, types, copyEngine)) return found;
    if (TRepConnection* found = findConnectionAfterCopy(third, types, nullptr)) return found;
    if (TRepConnection* found = findConnectionAfterCopy(fourth, types, copyEngine)) return found;
    if (!QVASSERT(copyEngine != nullptr && copyEngine->getTargetReposit() != nullptr)) return nullptr;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    uint32_t previousType = 0;
    for (const TRepCnxType* type : types) {
        // Skips a repeated listing for neighbouring entries of one type. With (1, 101), (1, 102)
        // and (2, 0), type 1 is listed once and type 2 once; the subtypes are sorted out
        // afterwards against the whole list.
        if (type == nullptr || type->getCnxType() == previousType) continue;
        previousType = type->getCnxType();
        RWTPtrOrderedVector<TGenericObject> listed(5);
        // Frees the summaries on every way out of the loop body, including the return with a
        // connection and the continue after a failed listing.
        struct Release {
            RWTPtrOrderedVector<TGenericObject>& list;
            ~Release() { list.clearAndDestroy(); }
        } release{listed};
        if (repository->listConnections(listed, type->getCnxType(), 0) != 0) continue;
        for (const TGenericObject* summary : listed) {
            if (summary == nullptr ||
                !sessmatchTypeListed(types, summary->getObjectType(), summary->getObjectSubType()))
                continue;
            // Only through the repository's fetch, so the host decides whether the user may use
            // it; a refused fetch counts as none.
            TRepConnection* connection = nullptr;
            if (fetchConnection(summary->id, connection) != 0 || connection == nullptr) continue;
            // The list is the caller's, so the next need of the same role finds this connection in
            // the first search, without listing and fetching again.
            first.push_back(connection);
            return connection;
        }
    }
    return nullptr;
}

// Returns the first connection whose type and subtype are allowed. With an engine, each one is
// first turned into its counterpart by processObject, and the check is made on that counterpart,
// not on the original.
TRepConnection* TSessionTask::findConnectionAfterCopy(const std::vector<TRepConnection*>& connections,
                                                      const RWTPtrSortedVector<TRepCnxType>& types,
                                                      TDeepCopy* copyEngine) {
    for (TRepConnection* connection : connections) {
        TRepositObject* mapped = connection;
        if (copyEngine != nullptr && connection != nullptr)
            mapped = copyEngine->processObject(connection, 0, nullptr);
        // The cast also takes care of nulls: a null list entry or an engine result that is null or
        // not a connection gives a null candidate and is passed over.
        auto* candidate = dynamic_cast<TRepConnection*>(mapped);
        if (candidate != nullptr &&
            sessmatchTypeListed(types, candidate->getObjectType(), candidate->getObjectSubType()))
            return candidate;
    }
    return nullptr;
}
