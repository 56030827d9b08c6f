// What became different when a session was merged with its mapping, imported or copied: the
// differences are found whether or not anyone reads them, so that a session's modified and
// invalid marks never depend on logging; they are written only to a message stream.

#include <memory>
#include <unordered_set>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"

namespace {

// Indents the lines under an instance's header. The text for a new instance and the component
// lines are written without it.
constexpr const QvUChar* kSessrptIndent = u"     ";
constexpr uint32_t kSessrptTargetType = 2;
constexpr uint32_t kSessrptSourceType = 1;
constexpr uint32_t kSessrptOverriddenAtSession = 2;
// Kinds of the reference that links a source's or a qualifier's extension to the other.
constexpr uint32_t kSessrptSourceLinkOnSource = 9;
constexpr uint32_t kSessrptSourceLinkOnQualifier = 3;

// The c_str() pointers passed in often belong to temporaries. Those live until the calling
// expression ends, so the text has to be built completely here and returned by value; keeping the
// pointers for later would leave them dangling.
template <class... Args>
QvUString sessrptText(int number, Args... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args...);
}

// One instance's lines: the header goes in front of the first, once.
struct SessrptLines {
    // May be null. Differences are then still counted in written, which is what callers return,
    // but nothing is printed.
    zostream* out;
    // A reference to the caller's string, so several SessrptLines can share one header. Whichever
    // prints first empties it, and the others then see that it is already out. Without a stream it
    // stays filled. An empty header means lines are printed on their own.
    QvUString& header;
    int written = 0;
    void add(const QvUString& text) {
        written = 1;
        if (out == nullptr) return;
        if (!header.isEmpty()) {
            *out << header;
            header.clear();
        }
        *out << kSessrptIndent << text << endl;
    }
};

// An instance inside a mapplet is qualified by the mapplet instance's name, since the bare name
// might not tell it apart: "exp" inside "m1" becomes "m1.exp", while with mapplet id 0 it stays
// "exp".
QvUString sessrptDisplayName(const TSessWidgetInstance* instance) {
    if (instance->getMappletId() != 0)
        return instance->getMappletInstName() + u"." + instance->getInstanceName();
    return instance->getInstanceName();
}

// Gives an empty string when there is no repository or the type is not known to it, so a report
// line can still be built.
QvUString sessrptTypeName(TRepositoryBase* repository, uint32_t widgetType) {
    const TRepObjectType* type = repository != nullptr ? repository->getObjectType(widgetType) : nullptr;
    return type != nullptr ? type->getObjectName() : QvUString();
}

// Tells whether a reference merely ties a source's extension and a qualifier's extension together.
// Which kind counts depends on the side: 9 on a source, 3 on any other widget type. A reference of
// kind 3 on a source is therefore compared like an ordinary one. reportExtensionDiff skips the
// links at both of its levels.
bool sessrptSourceLink(const TRepSessionExtension* extension, const TRepCnxRef* reference) {
    const bool source = extension->getWidgetType() == kSessrptSourceType;
    const uint32_t kind = reference->getReferenceLevel();
    return source ? kind == kSessrptSourceLinkOnSource : kind == kSessrptSourceLinkOnQualifier;
}

}  // namespace

// Compares the stored state with this session, which already holds the new state. A null copy
// means a merge with the mapping: instances are matched by mapping id, and changed connections or
// component references also set an invalidate reason. With a copy, objects are compared through
// what the copy maps them to, and no invalidate reason is set here. Both reports run before their
// results are joined, so a difference among the instances does not suppress the component report.
// Nonzero means something differed.
int TSessionTask::reportMergeDiff(TSessionInfo* stored, TDeepCopy* copy, int kind) {
    if (!QVASSERT(stored != nullptr)) return 0;
    const int instances = reportSWidgInstancesDiff(stored, copy == nullptr ? 1 : 0, copy, kind);
    const int components = reportComponentDiff(stored, copy);
    return instances | components;
}

// Runs the same comparison after a copy, with the source session in the role of the stored state
// and this session as the result. The copy's message stream becomes this task's output stream and
// stays set after the return.
int TSessionTask::reportMergeChangesForCopy(TSessionTask* source, TDeepCopy* copy) {
    if (!QVASSERT(source != nullptr && copy != nullptr)) return 0;
    m_pOutputStream = copy->getMessageStream();
    // The source's parts are only lent to the record: it must forget them, whatever happens,
    // before it is destroyed.
    TSessionInfo borrowed;
    // Declared after borrowed, so it is destroyed first, on a normal return as well as on an
    // exception. Moving it above borrowed would reverse that order and let the record be destroyed
    // while it still holds the source's parts.
    struct Lender {
        TSessionInfo& info;
        ~Lender() {
            info.getComponents().clear();
            info.getSessWidgetInstances().clear();
            info.getSessionExtensions().clear();
        }
    } lender{borrowed};
    for (TComponentInstance* component : source->getComponents())
        if (component != nullptr) borrowed.getComponents().insert(component);
    borrowed.getSessWidgetInstances() = source->getSessWidgetInstances();
    borrowed.getSessionExtensions() = source->getSessionExtensions();
    return reportMergeDiff(&borrowed, copy, kMergeAfterFetch);
}

// Pairs the stored instances with the current ones. Every current instance starts in left and is
// taken out when a stored one finds it. With A and B stored and B and C current, A has no partner
// and is reported as gone, B is compared, and C remains in left and is reported as new.
int TSessionTask::reportSWidgInstancesDiff(TSessionInfo* stored, int byMappingId, TDeepCopy* copy, int kind) {
    std::unordered_set<TSessWidgetInstance*> left(m_sessWidgetInstances.begin(), m_sessWidgetInstances.end());
    // The index is built once over the current instances, and byMappingId decides how find()
    // matches a stored instance against them.
    const TSessWidgInstIndex current(m_sessWidgetInstances, byMappingId);
    int result = 0;
    for (TSessWidgetInstance* old : stored->getSessWidgetInstances()) {
        if (old == nullptr) continue;
        TSessWidgetInstance* fresh = current.find(old);
        if (fresh != nullptr) left.erase(fresh);
        result |= reportSWidgInstanceDiff(stored, fresh, old, copy, kind);
    }
    // New instances in the session's order, so the report reads like the mapping.
    for (TSessWidgetInstance* fresh : m_sessWidgetInstances)
        if (fresh != nullptr && left.count(fresh) != 0)
            result |= reportSWidgInstanceDiff(stored, fresh, nullptr, copy, kind);
    return result;
}

// Handles one pair, in which one side may be null: no old means a new instance, no fresh means a
// removed one, and both null is refused by the assertion. The return value says whether there was
// a difference, with or without a stream. When kind is not 0, pipeline, stage, partition count and
// the contents of groups are not compared.
int TSessionTask::reportSWidgInstanceDiff(TSessionInfo* stored, TSessWidgetInstance* fresh,
                                          TSessWidgetInstance* old, TDeepCopy* copy, int kind) {
    zostream* out = m_pOutputStream;
    // Finds the extension that belongs to an instance through the instance id. Widget types other
    // than targets and those accepted by isDSQWidget give null at once; a source's own extensions
    // are reached later, through the qualifier.
    auto extensionOf = [](const RWTPtrSortedVector<TRepSessionExtension>& list,
                          const TSessWidgetInstance* instance) -> TRepSessionExtension* {
        if (instance == nullptr) return nullptr;
        const uint32_t type = instance->getWidgetType();
        if (TRepObjectType::isDSQWidget(type) == 0 && type != kSessrptTargetType) return nullptr;
        for (TRepSessionExtension* e : list)
            if (e != nullptr && e->getSessWidgInstId() == instance->getInstanceId()) return e;
        return nullptr;
    };
    TRepSessionExtension* oldExtension = extensionOf(stored->getSessionExtensions(), old);
    TRepSessionExtension* freshExtension = extensionOf(m_extensions, fresh);
    if (old == nullptr) {
        if (!QVASSERT(fresh != nullptr)) return 0;
        if (out != nullptr)
            *out << sessrptText(32573, sessrptTypeName(getRepository(), fresh->getWidgetType()).c_str(),
                                sessrptDisplayName(fresh).c_str())
                 << endl;
        // The line naming the new instance has just been written, so the detail lines get an empty
        // header and follow it directly.
        QvUString none;
        SessrptLines lines{out, none};
        lines.written = 1;
        if (fresh->isRepartitionPoint() != 0) lines.add(qvGetMsg(32574));
        if (freshExtension != nullptr) lines.add(sessrptText(32575, freshExtension->getName().c_str()));
        if (fresh->getPartitionType(0) != 0)
            lines.add(sessrptText(32576, TPartitionType::getDisplayName(fresh->getPartitionType(0)).c_str()));
        return 1;
    }
    // Built in advance but held back: an instance without differences leaves no trace in the
    // output.
    QvUString header = sessrptText(32561, sessrptTypeName(getRepository(), old->getWidgetType()).c_str(),
                                   sessrptDisplayName(old).c_str());
    SessrptLines lines{out, header};
    if (fresh == nullptr) {
        lines.add(qvGetMsg(32562));
        if (oldExtension != nullptr) lines.add(sessrptText(32563, oldExtension->getName().c_str()));
        if (old->getNumPartitions() > 1 || old->isRepartitionPoint() != 0) lines.add(qvGetMsg(32564));
        return lines.written;
    }
    // The two values differ here, so the new one alone tells the direction: set now means the
    // partition point was added, otherwise it was removed.
    if (old->isRepartitionPoint() != fresh->isRepartitionPoint())
        lines.add(qvGetMsg(fresh->isRepartitionPoint() != 0 ? 32566 : 32565));
    if (kind == 0 && old->getPipelineId() != fresh->getPipelineId()) lines.add(qvGetMsg(32567));
    if (kind == 0 && old->getStageId() != fresh->getStageId()) lines.add(qvGetMsg(32568));
    if (old->getPartitionType(0) != fresh->getPartitionType(0))
        lines.add(sessrptText(32569, TPartitionType::getDisplayName(old->getPartitionType(0)).c_str(),
                              TPartitionType::getDisplayName(fresh->getPartitionType(0)).c_str()));
    // Groups are compared in content only when their number agrees. Going from 2 to 3 groups gives
    // the line with both counts, for any kind; 2 against 2 goes on to areSessWidgGroupsIdentical,
    // which supplies the reason for the text.
    if (old->getNumberOfGroups() == fresh->getNumberOfGroups()) {
        QvUString reason;
        if (kind == 0 && old->areSessWidgGroupsIdentical(fresh, &reason) == 0)
            lines.add(sessrptText(61057, reason.c_str()));
    } else {
        lines.add(sessrptText(32872, old->getNumberOfGroups(), fresh->getNumberOfGroups()));
    }
    if (kind == 0 && old->getNumPartitions() != fresh->getNumPartitions())
        lines.add(sessrptText(32570, old->getNumPartitions(), fresh->getNumPartitions()));
    // Keys are compared only if the partition type and the number of partitions are unchanged;
    // otherwise the old keys have no matching layout to be held against.
    if (old->getPartitionType(0) == fresh->getPartitionType(0) &&
        old->getNumPartitions() == fresh->getNumPartitions()) {
        // Looks for stored keys that were lost, regardless of order. With A and B stored and B and
        // C current, A is reported and C is not.
        for (const THashKey* key : old->getHashKeyList()) {
            bool kept = false;
            for (const THashKey* other : fresh->getHashKeyList())
                kept = kept || (other != nullptr && *other == *key);
            if (key != nullptr && !kept) lines.add(sessrptText(32571, key->m_keyName.c_str()));
        }
        if (!old->getPartitions().isEmpty()) {
            const TWidgetPartition* first = old->getPartitions()[0];
            // Key ranges are compared through the first partition of each side. If the current
            // instance has no partitions, every stored range counts as lost.
            const TWidgetPartition* freshFirst =
                fresh->getPartitions().isEmpty() ? nullptr : fresh->getPartitions()[0];
            for (const TPartitionKeyRange* range : first->getKeyRangeList()) {
                bool kept = false;
                if (freshFirst != nullptr)
                    for (const TPartitionKeyRange* other : freshFirst->getKeyRangeList())
                        kept = kept || (other != nullptr && *other == *range);
                if (range != nullptr && !kept) lines.add(sessrptText(32572, range->m_keyName.c_str()));
            }
        }
    }
    if (oldExtension != nullptr && freshExtension != nullptr) {
        // Extensions of different type or subtype have no comparable references, so the change is
        // reported as one removed and one added.
        if (oldExtension->getExtnType() == freshExtension->getExtnType() &&
            oldExtension->getExtnSubType() == freshExtension->getExtnSubType()) {
            // A qualifier's extension stands with its sources' copies under the same id.
            const bool qualifier = TRepObjectType::isDSQWidget(old->getWidgetType()) != 0;
            // For a qualifier this visits every stored extension with the same extension id, its
            // own and those of its sources, so their connections are covered too. For a target
            // only oldExtension passes.
            for (TRepSessionExtension* s : stored->getSessionExtensions()) {
                if (s == nullptr ||
                    (qualifier ? s->getExtnId() != oldExtension->getExtnId() : s != oldExtension))
                    continue;
                TRepSessionExtension* current = nullptr;
                for (TRepSessionExtension* candidate : m_extensions)
                    if (candidate != nullptr && candidate->getExtnId() == s->getExtnId() &&
                        candidate->getSessWidgInstId() == s->getSessWidgInstId() &&
                        candidate->getExtnType() == s->getExtnType() &&
                        candidate->getExtnSubType() == s->getExtnSubType())
                        current = candidate;
                // A target has one extension on each side, already known to agree in type, so it
                // is compared even if the ids differ. A qualifier's entry without a match stays
                // null, which reportExtensionDiff treats as removed.
                if (!qualifier && current == nullptr) current = freshExtension;
                // The header is handed on by reference, so it appears once per instance whether
                // the first line comes from here or from the extension.
                lines.written |= reportExtensionDiff(current, s, header, copy);
            }
        } else {
            lines.add(sessrptText(32563, oldExtension->getName().c_str()));
            lines.add(sessrptText(32575, freshExtension->getName().c_str()));
        }
    } else if (oldExtension != nullptr) {
        lines.add(sessrptText(32563, oldExtension->getName().c_str()));
    }
    return lines.written;
}

// Compares the connections of two matching extensions, first those held by the extension itself,
// then those of its partitions. A missing fresh extension gives a line for a source only; for
// other widget types it passes silently.
int TSessionTask::reportExtensionDiff(TRepSessionExtension* fresh, TRepSessionExtension* old,
                                      QvUString& header, TDeepCopy* copy) {
    if (old == nullptr) return 0;
    SessrptLines lines{m_pOutputStream, header};
    if (fresh == nullptr) {
        if (old->getWidgetType() == kSessrptSourceType) lines.add(sessrptText(32563, old->getName().c_str()));
        return lines.written;
    }
    // One reference pair, at the extension level (partition null) or a partition's.
    auto compare = [&](TRepCnxRef* storedRef, TRepCnxRef* freshRef, const QvUString* partition) {
        TRepConnection* was = storedRef->getConnection();
        TRepConnection* now = freshRef->getConnection();
        // Set if the stored reference carries attributes overridden at session level. It adds a
        // remark to some messages and, in a copy, decides whether a change of connection type is
        // reported at all.
        const bool overrides =
            storedRef->getAttributeRoot(0) != nullptr &&
            TRepTask::hasOverrides(storedRef->getAttributeRoot(0), kSessrptOverriddenAtSession) != 0;
        // In a copy, differing connection objects are normal, so the stored connection is first
        // translated by the copy. Three cases give a line: the counterpart is in use but has
        // another type or subtype and there were overrides; a connection is in use where the
        // stored one was absent or has no counterpart; or the stored connection was lost. Anything
        // else, including a counterpart other than the one in use, is passed over.
        if (copy != nullptr) {
            TRepositObject* mapped = was != nullptr ? copy->processObject(was, 0, nullptr) : nullptr;
            if (was != nullptr && mapped != nullptr && mapped == now && now != nullptr &&
                (was->getObjectType() != now->getObjectType() ||
                 was->getObjectSubType() != now->getObjectSubType()) &&
                overrides) {
                lines.add(partition == nullptr
                              ? sessrptText(32590, storedRef->getName().c_str(), fresh->getName().c_str(),
                                            now->getName().c_str())
                              : sessrptText(32597, storedRef->getName().c_str(), fresh->getName().c_str(),
                                            partition->c_str(), now->getName().c_str()));
            } else if (now != nullptr && (was == nullptr || mapped == nullptr)) {
                lines.add(partition == nullptr
                              ? sessrptText(32591, now->getName().c_str(), freshRef->getName().c_str(),
                                            fresh->getName().c_str())
                              : sessrptText(32594, now->getName().c_str(), freshRef->getName().c_str(),
                                            fresh->getName().c_str(), partition->c_str()));
            } else if (was != nullptr && now == nullptr) {
                QvUString text = partition == nullptr
                                     ? sessrptText(32592, freshRef->getName().c_str(), old->getName().c_str(),
                                                   was->getName().c_str())
                                     : sessrptText(32598, freshRef->getName().c_str(), old->getName().c_str(),
                                                   partition->c_str(), was->getName().c_str());
                if (overrides) text += qvGetMsg(32593);
                lines.add(text);
            }
            return;
        }
        if (freshRef->getConnectionId() == storedRef->getConnectionId()) return;
        QvUString text = partition == nullptr
                             ? sessrptText(32577, freshRef->getName().c_str(), old->getName().c_str())
                             : sessrptText(32581, freshRef->getName().c_str(), fresh->getName().c_str(),
                                           partition->c_str());
        // The session cannot run as stored until someone looks at the new connection.
        setInvalidateReason(text, freshRef, 0);
        // The invalidate reason was set from the text before these remarks are appended, so they
        // go into the report line only. That call does not depend on the stream.
        if (overrides) text += qvGetMsg(32578);
        text += qvGetMsg(32579);
        lines.add(text);
    };
    const RWTPtrOrderedVector<TRepCnxRef>* oldRefs = old->getCnxRefs();
    const RWTPtrOrderedVector<TRepCnxRef>* freshRefs = fresh->getCnxRefs();
    // References are paired by position, so both lists must have the same length. If not, the
    // comparison ends here and the partitions are not looked at either.
    if (!QVASSERT(oldRefs != nullptr && freshRefs != nullptr && oldRefs->entries() == freshRefs->entries()))
        return lines.written;
    for (size_t i = 0; i < oldRefs->entries(); ++i) {
        TRepCnxRef* storedRef = (*oldRefs)[i];
        TRepCnxRef* freshRef = (*freshRefs)[i];
        if (storedRef == nullptr || freshRef == nullptr) continue;
        // References that partitions can override are left to the partition loop below, which
        // applies the opposite test. This way a reference is compared at one level, not both: a
        // flagged one once per matching partition, an unflagged one once here.
        if ((storedRef->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 ||
            sessrptSourceLink(fresh, freshRef))
            continue;
        compare(storedRef, freshRef, nullptr);
    }
    // A missing partition list counts as zero partitions, so going from no list to 2 partitions is
    // reported as 0 and 2.
    const size_t oldCount = old->getPartitions() != nullptr ? old->getPartitions()->entries() : 0;
    const size_t freshCount = fresh->getPartitions() != nullptr ? fresh->getPartitions()->entries() : 0;
    if (oldCount != freshCount) {
        if (fresh->getWidgetType() == kSessrptSourceType) {
            // The source's line also names its instance; if the session has none under that id,
            // the name is left empty.
            const TSessWidgetInstance* instance = getSessWidgetInstance(fresh->getSessWidgInstId());
            lines.add(sessrptText(32596, old->getName().c_str(),
                                  instance != nullptr ? instance->getInstanceName().c_str() : u"",
                                  static_cast<unsigned>(oldCount), static_cast<unsigned>(freshCount)));
        } else {
            lines.add(sessrptText(32580, old->getName().c_str(), static_cast<unsigned>(oldCount),
                                  static_cast<unsigned>(freshCount)));
        }
    }
    if (old->getPartitions() == nullptr) return lines.written;
    for (TExtnPartition* partition : *old->getPartitions()) {
        // Partitions are paired by id, not by position, so inserting or removing one does not
        // shift the others. A stored partition whose id no longer exists gets no line of its own.
        TExtnPartition* freshPartition =
            partition != nullptr ? fresh->getExtnPartition(partition->getPartitionId()) : nullptr;
        if (freshPartition == nullptr) continue;
        const RWTPtrOrderedVector<TRepCnxRef>* a = partition->getCnxRefs();
        const RWTPtrOrderedVector<TRepCnxRef>* b = freshPartition->getCnxRefs();
        // Unequal reference lists rule out this partition alone; the loop goes on with the next.
        if (!QVASSERT(a != nullptr && b != nullptr && a->entries() == b->entries())) continue;
        const QvUString name = fresh->getPartitionName(partition->getPartitionId());
        for (size_t i = 0; i < a->entries(); ++i) {
            TRepCnxRef* storedRef = (*a)[i];
            TRepCnxRef* freshRef = (*b)[i];
            if (storedRef == nullptr || freshRef == nullptr) continue;
            if ((storedRef->getFlags() & TRepCnxRef::kPartitionOverridable) == 0 ||
                sessrptSourceLink(fresh, freshRef))
                continue;
            compare(storedRef, freshRef, &name);
        }
    }
    return lines.written;
}

// Matches components by component type and object type together. Their lines have no header or
// indent, and add() records a difference before it checks for a stream.
int TSessionTask::reportComponentDiff(TSessionInfo* stored, TDeepCopy* copy) {
    int written = 0;
    auto add = [&](const QvUString& text) {
        written = 1;
        if (m_pOutputStream != nullptr) *m_pOutputStream << text << endl;
    };
    for (TComponentInstance* old : stored->getComponents()) {
        if (old == nullptr) continue;
        TComponentInstance* fresh = nullptr;
        for (TComponentInstance* candidate : m_components)
            if (candidate != nullptr && candidate->m_componentType == old->m_componentType &&
                candidate->m_objectType == old->m_objectType)
                fresh = candidate;
        if (!QVASSERT(fresh != nullptr)) continue;
        auto* oldTask = dynamic_cast<TComponentTaskInstance*>(old);
        if (copy != nullptr) {
            TRepTask* task = oldTask != nullptr ? oldTask->getTask() : nullptr;
            auto* command = dynamic_cast<TCommandTask*>(task);
            // In a copy, only reusable command tasks are examined. A null task fails both casts
            // and is dropped here before it could be used.
            if (command == nullptr || task->isReusable() == 0) continue;
            auto* mapped = dynamic_cast<TCommandTask*>(copy->processObject(task, 0, nullptr));
            if (!QVASSERT(mapped != nullptr)) continue;
            // Session overrides were made for the source's list of commands. If the mapped task
            // has, say, 3 commands instead of 2, they may no longer fit, so this is reported only
            // when such overrides exist.
            if (command->getCommands().entries() != mapped->getCommands().entries() &&
                TCommandTask::hasOverrides(oldTask->getValueDescs(), kSessrptOverriddenAtSession) != 0)
                add(sessrptText(32595, fresh->getComponentTypeName().c_str(), mapped->getName().c_str()));
            // The id comparison below is for merges without a copy; a copied component does not
            // reach it.
            continue;
        }
        if (old->m_refObjectId == fresh->m_refObjectId) continue;
        TRepositObject* object = fresh->getRefObject();
        // Without a referenced object there is no name to show, so a separate message is used.
        QvUString text = object == nullptr ? sessrptText(32582, fresh->getComponentTypeName().c_str())
                                           : sessrptText(32585, fresh->getComponentTypeName().c_str(),
                                                         object->getDispName().c_str());
        setInvalidateReason(text, fresh, 0);
        // At most one remark about overrides is added. Overridden attributes come first; the
        // command values are considered only if those are absent and the component is not a
        // session configuration.
        if (old->m_attributeRoot != nullptr &&
            TRepTask::hasOverrides(old->m_attributeRoot, kSessrptOverriddenAtSession) != 0)
            text += qvGetMsg(32583);
        else if (!old->isSessionConfig() && oldTask != nullptr &&
                 TCommandTask::hasOverrides(oldTask->getValueDescs(), kSessrptOverriddenAtSession) != 0)
            text += qvGetMsg(32584);
        add(text);
    }
    return written;
}
