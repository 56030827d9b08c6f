// Reports of the instance overrides that a changed session, or a copy into another folder or
// repository, could not keep: one line per case to the session's log stream. The texts are the
// catalogue's; this file decides when each is written and with which values, in which order.

#include <algorithm>
#include <unordered_map>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"

namespace {

// sesrptOverridden tests this bit with &, so a scope of 6 counts as overridden and a scope of 2
// does not. As a mask for hasOverrides it serves merges, and copies of what was not overridden.
constexpr uint32_t kSesrptInstanceScope = 4;
// Passed to hasOverrides where an overridden reference or component is reported during a copy; the
// merge branches ask with the instance mask instead.
constexpr uint32_t kSesrptFromSessionScope = 2;
const QvUChar* const kSesrptIndent = u"     ";

// Some numbers are whole lines and some are tails appended to a line already built: 32578, 32583,
// 32584, 32593, 32605 and 32611 are tails, fetched without values.
enum : int {
    kSesrptHeader = 32561,
    kSesrptOverridesLost = 32578,
    kSesrptComponentTreeLost = 32583,
    kSesrptComponentPairsLost = 32584,
    kSesrptExtnRefChanged = 32586,
    kSesrptExtnRefSessionChanged = 32587,
    kSesrptPartRefChanged = 32588,
    kSesrptComponentChanged = 32589,
    kSesrptExtnRefUnmapped = 32591,
    kSesrptRefConnectionLost = 32593,
    kSesrptPartRefUnmapped = 32594,
    kSesrptPartRefKindChanged = 32597,
    kSesrptExtnRefKindChanged = 32599,
    kSesrptPartRefNoConnection = 32600,
    kSesrptExtnRefTargetOnly = 32601,
    kSesrptPartRefTargetOnly = 32602,
    kSesrptExtnRefSourceOnly = 32603,
    kSesrptPartRefSourceOnly = 32604,
    kSesrptSourceOverrides = 32605,
    kSesrptExtnRefKinds = 32606,
    kSesrptPartRefKinds = 32607,
    kSesrptCommandPairs = 32608,
    kSesrptComponentTaskAdded = 32609,
    kSesrptComponentTaskLost = 32610,
    kSesrptComponentTaskOverrides = 32611,
    kSesrptReplaced = 32612,
    kSesrptCopied = 32613,
    kSesrptExtnRefNoConnection = 32622,
};

// Each value must offer c_str(), so names go in as QvUString. The text is fetched at run time, so
// the compiler cannot check that the number and order of the values suit it; a changed call has to
// be compared with its catalogue entry.
template <class... Args>
QvUString sesrptText(int number, const Args&... values) {
    return QvUString::format(qvGetMsg(number).c_str(), values.c_str()...);
}

// The lines of one extension: the header goes in front of the first one, once.
struct SesrptLines {
    // add() dereferences this without a test, so sesrptExtensionDiff returns on a null stream
    // before its first line.
    zostream* out;
    // Doubles as the "not yet written" flag: add() empties it after output, and an extension
    // without differences leaves no header in the log.
    QvUString header;
    // An int of 0 or 1 rather than a count, because reportMergeDiff ORs the results of the
    // extensions together.
    int written = 0;
    // Two calls give the header, the first indented line and the second indented line. No endl
    // follows the header, so a line break after it has to come from the header text itself.
    void add(const QvUString& text) {
        written = 1;
        if (!header.isEmpty()) {
            *out << header;
            header.clear();
        }
        *out << kSesrptIndent << text << endl;
    }
};

// Asked of the stored side. The answer picks between the two families of messages: what became of
// an override, or how the two sides differ where nothing was overridden.
int sesrptOverridden(const TRepCnxRef* reference) {
    return reference->isModified() != 0 || (reference->getOverrideScope() & kSesrptInstanceScope) != 0 ? 1
                                                                                                       : 0;
}

// The same rule for components: either a modification or the instance bit is enough.
int sesrptOverridden(const TComponentInstance* component) {
    return component->isModified() != 0 || (component->m_overrideScope & kSesrptInstanceScope) != 0 ? 1 : 0;
}

// Looks at the attributes kept under the reference itself, not at which connection it names; that
// is why it decides on the extra sentence about lost attribute overrides separately from the
// connection tests.
int sesrptTreeOverrides(const TRepCnxRef* reference, uint32_t mask) {
    return TRepTask::hasOverrides(reference->getOwnAttributeRoot(), mask) != 0 ? 1 : 0;
}

// The reference sits on the side of a source/source-qualifier pair that the other extension reports.
bool sesrptSkippedByLevel(const TRepSessionExtension* extension, const TRepCnxRef* reference) {
    // A source extension leaves out references at the source-qualifier level, and a
    // source-qualifier extension leaves out those at the source level. Other extensions keep every
    // reference.
    if (extension->isSourceSessionExtension() != 0)
        return reference->getReferenceLevel() == TRepCnxRef::kDSQLevel;
    if (extension->isDSQSessionExtension() != 0)
        return reference->getReferenceLevel() == TRepCnxRef::kSourceLevel;
    return false;
}

// A difference in either value is enough: type 3 with subtype 1 differs from type 3 with subtype
// 2. Both pointers are dereferenced, so callers establish that neither is null first.
bool sesrptKindsDiffer(const TRepConnection* a, const TRepConnection* b) {
    return a->getObjectType() != b->getObjectType() || a->getObjectSubType() != b->getObjectSubType();
}

// Null comes back both when processObject yields nothing and when it yields an object that is not
// a connection; callers treat the two alike, as a connection without a counterpart.
TRepConnection* sesrptMapped(TDeepCopy* copy, TRepConnection* connection) {
    return dynamic_cast<TRepConnection*>(copy->processObject(connection, 0, nullptr));
}

// Gives an empty name when the component refers to no object or to one that is not a task, so the
// message can still be formatted.
QvUString sesrptTaskName(const TComponentInstance* component) {
    const auto* task = dynamic_cast<const TRepTask*>(component->getRefObject());
    return task != nullptr ? task->getName() : QvUString();
}

// Null stands for a component that is not a task component; callers pass the result straight on to
// TCommandTask::hasOverrides.
const TDescriptionValuePairList* sesrptPairs(const TComponentInstance* component) {
    const auto* taskComponent = dynamic_cast<const TComponentTaskInstance*>(component);
    return taskComponent != nullptr ? taskComponent->getValueDescs() : nullptr;
}

// Extensions keyed as their equality compares them, so that matching one list against another is
// one pass over each instead of a scan per extension.
struct SesrptExtnKey {
    uint32_t extnId;
    uint32_t widgetInstId;
    uint32_t type;
    uint32_t subType;
    // Compares all four fields. They must stay the ones the extension's own operator== compares,
    // or reportExtensionDiff, which scans with that operator, could pick another extension than
    // the index does.
    bool operator==(const SesrptExtnKey&) const = default;
};

struct SesrptExtnKeyHash {
    // The second pair is multiplied by an odd constant before the XOR. Without that, every key
    // whose two pairs are equal, such as 1, 2, 1, 2, would hash to the same value, since both
    // halves would cancel to 0.
    size_t operator()(const SesrptExtnKey& k) const noexcept {
        uint64_t h = (static_cast<uint64_t>(k.extnId) << 32) | k.widgetInstId;
        h ^= ((static_cast<uint64_t>(k.type) << 32) | k.subType) * 0x9E3779B97F4A7C15ull;
        return std::hash<uint64_t>{}(h);
    }
};

// The braces fill the fields in the order they are declared. All four have the same type, so a
// swapped pair would still compile and merely match the wrong extensions.
SesrptExtnKey sesrptKeyOf(const TRepSessionExtension* extension) {
    return {extension->getExtnId(), extension->getSessWidgInstId(), extension->getExtnType(),
            extension->getExtnSubType()};
}

using SesrptExtnIndex = std::unordered_map<SesrptExtnKey, TRepSessionExtension*, SesrptExtnKeyHash>;

// The first extension of the list under each key, as a scan of the list in order would find it.
template <class List>
SesrptExtnIndex sesrptIndexOf(const List& list) {
    SesrptExtnIndex index;
    // emplace leaves an existing entry alone, which is what makes the first duplicate win;
    // assigning through operator[] would let the last one win. The index holds plain pointers into
    // the list and must not outlive its objects.
    for (TRepSessionExtension* extension : list)
        if (extension != nullptr) index.emplace(sesrptKeyOf(extension), extension);
    return index;
}

// The extension passed in serves merely as a key: a stored one looks up its counterpart here, and
// that counterpart then looks up the session's own.
TRepSessionExtension* sesrptFind(const SesrptExtnIndex& index, const TRepSessionExtension* extension) {
    const auto it = index.find(sesrptKeyOf(extension));
    return it != index.end() ? it->second : nullptr;
}

// The lines of one extension whose stored copy differs; sessions is the session's own extension
// equal to mine (null when none), looked up by the caller.
int sesrptExtensionDiff(TSessionTask* session, TRepSessionExtension* mine, TRepSessionExtension* stored,
                        TRepSessionExtension* sessions, TDeepCopy* copy) {
    // From here on s is the stored side and t the side now in the instance. A null copy means a
    // merge, where connection ids are compared; otherwise a copy is running and connections are
    // followed through it.
    if (!QVASSERT(mine != nullptr && stored != nullptr && session != nullptr)) return 0;
    TSessWidgetInstance* widget = session->getSessWidgetInstance(mine->getSessWidgInstId());
    if (!QVASSERT(widget != nullptr)) return 0;
    // A widget inside a mapplet is named with its mapplet instance in front, so EXP in mplt1
    // becomes mplt1.EXP; a mapplet id of 0 means the widget stands alone.
    const QvUString widgetName = widget->getMappletId() != 0
                                     ? widget->getMappletInstName() + u"." + widget->getInstanceName()
                                     : widget->getInstanceName();
    SesrptLines lines{session->getOutputStream(), sesrptText(kSesrptHeader, mine->getName(), widgetName)};
    if (lines.out == nullptr) return 0;

    const RWTPtrOrderedVector<TRepCnxRef>* storedRefs = stored->getCnxRefs();
    const RWTPtrOrderedVector<TRepCnxRef>* myRefs = mine->getCnxRefs();
    // References are paired by position, so lists of unequal length cannot be compared and the
    // whole extension, partitions included, is left without lines.
    if (!QVASSERT(storedRefs != nullptr && myRefs != nullptr && storedRefs->entries() == myRefs->entries()))
        return 0;
    for (size_t i = 0; i < storedRefs->entries(); ++i) {
        const TRepCnxRef* s = (*storedRefs)[i];
        const TRepCnxRef* t = (*myRefs)[i];
        if (s == nullptr || t == nullptr) continue;
        // References flagged as overridable per partition are left to the partition loop below,
        // which makes the opposite test; together the two loops report a reference at one level
        // and not at both.
        if ((s->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 || sesrptSkippedByLevel(stored, s))
            continue;
        TRepConnection* sc = s->getConnection();
        TRepConnection* tc = t->getConnection();
        if (sesrptOverridden(s) != 0) {
            if (copy == nullptr) {
                // In a merge an override counts as lost when the id has changed; a reference that
                // kept its connection gives no line, even if its attributes carry overrides.
                if (t->getConnectionId() != s->getConnectionId()) {
                    QvUString text = sesrptText(kSesrptExtnRefChanged, t->getName());
                    if (sesrptTreeOverrides(s, kSesrptInstanceScope)) text += qvGetMsg(kSesrptOverridesLost);
                    lines.add(text);
                }
                continue;
            }
            TRepConnection* mapped = sc != nullptr ? sesrptMapped(copy, sc) : nullptr;
            // The branches depend on their order. If the source connection maps to the very object
            // now in use, a line is due just when the kinds differ and attributes were overridden.
            // The later branches take a connection without a counterpart, then one that ended up
            // with no connection at all.
            if (sc != nullptr && mapped != nullptr && mapped == tc && sesrptKindsDiffer(sc, tc) &&
                sesrptTreeOverrides(s, kSesrptFromSessionScope)) {
                lines.add(
                    sesrptText(kSesrptExtnRefKindChanged, s->getName(), mine->getName(), mapped->getName()));
            } else if (sc != nullptr && mapped == nullptr && tc != nullptr) {
                lines.add(sesrptText(kSesrptExtnRefUnmapped, tc->getName(), t->getName(), mine->getName()));
            } else if (sc != nullptr && tc == nullptr) {
                QvUString text =
                    sesrptText(kSesrptExtnRefNoConnection, t->getName(), stored->getName(), sc->getName());
                if (sesrptTreeOverrides(s, kSesrptFromSessionScope))
                    text += qvGetMsg(kSesrptRefConnectionLost);
                lines.add(text);
            } else if (sc == nullptr && tc != nullptr) {
                // The source had no connection but the target has one; this uses the same text as
                // a source connection that could not be mapped.
                lines.add(sesrptText(kSesrptExtnRefUnmapped, tc->getName(), t->getName(), mine->getName()));
            }
            continue;
        }
        if (copy == nullptr) {
            // A reference without an override is measured against the session's own extension,
            // which may be absent; then this reference is passed over and the loop goes on.
            if (!QVASSERT(sessions != nullptr)) continue;
            const RWTPtrOrderedVector<TRepCnxRef>* sessionRefs = sessions->getCnxRefs();
            // The length of the session's list was not compared with the stored one above, so the
            // index is checked here before use.
            const TRepCnxRef* r =
                sessionRefs != nullptr && i < sessionRefs->entries() ? (*sessionRefs)[i] : nullptr;
            if (r != nullptr && r->getConnectionId() != s->getConnectionId() &&
                sesrptTreeOverrides(s, kSesrptInstanceScope))
                lines.add(qvGetMsg(kSesrptExtnRefSessionChanged));
            continue;
        }
        // Goes on the lines where the source has a connection. The target-only line is written
        // without it.
        const QvUString suffix =
            sesrptTreeOverrides(s, kSesrptInstanceScope) ? qvGetMsg(kSesrptSourceOverrides) : QvUString();
        if (tc != nullptr && sc == nullptr) {
            lines.add(sesrptText(kSesrptExtnRefTargetOnly, session->getName(), t->getName(), mine->getName(),
                                 tc->getName()));
        } else if (tc == nullptr && sc != nullptr) {
            lines.add(sesrptText(kSesrptExtnRefSourceOnly, session->getName(), t->getName(), mine->getName(),
                                 sc->getName()) +
                      suffix);
        } else if (tc != nullptr && sc != nullptr && sesrptKindsDiffer(sc, tc)) {
            lines.add(sesrptText(kSesrptExtnRefKinds, session->getName(), t->getName(), mine->getName(),
                                 tc->getName()) +
                      suffix);
        }
    }

    // Second pass, over the partitions, with the same cases as above but with the partition's name
    // in the texts.
    if (stored->getPartitions() != nullptr)
        for (TExtnPartition* storedPartition : *stored->getPartitions()) {
            if (storedPartition == nullptr) continue;
            const uint32_t partitionId = storedPartition->getPartitionId();
            // Partitions are paired by id, not by position; a stored partition that the instance
            // does not have is passed over without a line.
            TExtnPartition* myPartition = mine->getExtnPartition(partitionId);
            if (myPartition == nullptr) continue;
            const RWTPtrOrderedVector<TRepCnxRef>* sp = storedPartition->getCnxRefs();
            const RWTPtrOrderedVector<TRepCnxRef>* tp = myPartition->getCnxRefs();
            // Unequal lists drop this one partition and the loop continues, whereas the same check
            // on the extension's own list ends the function.
            if (!QVASSERT(sp != nullptr && tp != nullptr && sp->entries() == tp->entries())) continue;
            const QvUString partitionName = mine->getPartitionName(partitionId);
            for (size_t i = 0; i < sp->entries(); ++i) {
                const TRepCnxRef* s = (*sp)[i];
                const TRepCnxRef* t = (*tp)[i];
                if (s == nullptr || t == nullptr) continue;
                if ((s->getFlags() & TRepCnxRef::kPartitionOverridable) == 0 ||
                    sesrptSkippedByLevel(stored, s))
                    continue;
                TRepConnection* sc = s->getConnection();
                TRepConnection* tc = t->getConnection();
                if (sesrptOverridden(s) != 0) {
                    // As for the extension's own references, a merge stops at comparing ids, and
                    // the mapping below is reached during a copy alone.
                    if (copy == nullptr) {
                        if (t->getConnectionId() != s->getConnectionId()) {
                            QvUString text = sesrptText(kSesrptPartRefChanged, t->getName(), partitionName);
                            if (sesrptTreeOverrides(s, kSesrptInstanceScope))
                                text += qvGetMsg(kSesrptOverridesLost);
                            lines.add(text);
                        }
                        continue;
                    }
                    // processObject is called just for a connection that exists. The result is
                    // compared with tc by address, so it has to be the same object, not an equal
                    // one.
                    TRepConnection* mapped = sc != nullptr ? sesrptMapped(copy, sc) : nullptr;
                    if (sc != nullptr && mapped != nullptr && mapped == tc && sesrptKindsDiffer(sc, tc) &&
                        sesrptTreeOverrides(s, kSesrptFromSessionScope)) {
                        lines.add(sesrptText(kSesrptPartRefKindChanged, s->getName(), mine->getName(),
                                             partitionName, mapped->getName()));
                    } else if ((sc != nullptr && mapped == nullptr && tc != nullptr) ||
                               (sc == nullptr && tc != nullptr)) {
                        lines.add(sesrptText(kSesrptPartRefUnmapped, tc->getName(), t->getName(),
                                             mine->getName(), partitionName));
                    } else if (sc != nullptr && tc == nullptr) {
                        QvUString text = sesrptText(kSesrptPartRefNoConnection, t->getName(),
                                                    stored->getName(), partitionName, sc->getName());
                        if (sesrptTreeOverrides(s, kSesrptFromSessionScope))
                            text += qvGetMsg(kSesrptRefConnectionLost);
                        lines.add(text);
                    }
                    continue;
                }
                // What was not overridden is not examined after a merge.
                if (copy == nullptr) continue;
                const QvUString suffix = sesrptTreeOverrides(s, kSesrptInstanceScope)
                                             ? qvGetMsg(kSesrptSourceOverrides)
                                             : QvUString();
                if (tc != nullptr && sc == nullptr) {
                    lines.add(sesrptText(kSesrptPartRefTargetOnly, session->getName(), t->getName(),
                                         mine->getName(), partitionName, tc->getName()));
                } else if (tc == nullptr && sc != nullptr) {
                    lines.add(sesrptText(kSesrptPartRefSourceOnly, session->getName(), t->getName(),
                                         mine->getName(), partitionName, sc->getName()) +
                              suffix);
                } else if (tc != nullptr && sc != nullptr && sesrptKindsDiffer(sc, tc)) {
                    lines.add(sesrptText(kSesrptPartRefKinds, session->getName(), t->getName(),
                                         mine->getName(), partitionName, tc->getName()) +
                              suffix);
                }
            }
        }
    // 1 if at least one line, and with it the header, was written; otherwise 0.
    return lines.written;
}

}  // namespace

// Pairs each stored extension with the instance's own, reports their differences, then goes on to
// the components. A null copy selects the merge rules throughout. The result is 1 if any line was
// written.
int TSessionInstance::reportMergeDiff(TSessionInstanceInfo* info, TDeepCopy* copy) {
    TSessionTask* session = getSession();
    if (!QVASSERT(info != nullptr && session != nullptr)) return 0;
    if (session->getOutputStream() == nullptr) return 0;
    int result = 0;
    // Both indexes are built once before the loop, so each stored extension costs two lookups
    // instead of two scans.
    const SesrptExtnIndex mineIndex = sesrptIndexOf(m_extensions);
    const SesrptExtnIndex sessionIndex = sesrptIndexOf(session->getSessionExtensions());
    for (TRepSessionExtension* stored : info->getExtensions()) {
        if (stored == nullptr) continue;
        TRepSessionExtension* mine = sesrptFind(mineIndex, stored);
        // A stored extension without a counterpart is skipped. The session's own extension may be
        // missing too and is then passed as null, which matters to the merge branch alone.
        if (mine != nullptr)
            result |= sesrptExtensionDiff(session, mine, stored, sesrptFind(sessionIndex, mine), copy);
    }
    // The single | is deliberate in effect: with || a difference already found among the
    // extensions would keep the component report from running.
    return result | reportComponentDiff(info, copy);
}

// Lets a copy be reported through the merge path: the source instance plays the part of the stored
// record, and the non-null copy selects the copy rules.
int TSessionInstance::reportMergeDiffForCopy(TSessionInstance* source, TDeepCopy* copy) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr && source != nullptr && copy != nullptr)) return 0;
    zostream* out = copy->getMessageStream();
    if (out == nullptr) return 0;
    // The reporting functions take their stream from the session, not from a parameter, so this
    // must come before reportMergeDiff. The session keeps the stream after the return.
    session->setOutputStream(out);
    *out << sesrptText(copy->isReplacedObject(this) != 0 ? kSesrptReplaced : kSesrptCopied, m_name) << endl;
    // The source's copies are lent to the record and taken back before it goes.
    TSessionInstanceInfo borrowed;
    // The pointers themselves go in, so for the length of the call the record and the source refer
    // to the same objects.
    for (TComponentInstance* component : source->getComponents()) borrowed.getComponents().insert(component);
    for (TRepSessionExtension* extension : source->getExtensions())
        borrowed.getExtensions().insert(extension);
    // The title line above is written whatever happens here and is not counted in the result. A
    // return added between the inserts and the two clears would destroy the record with the
    // source's objects still in it.
    const int result = reportMergeDiff(&borrowed, copy);
    borrowed.getComponents().clear();
    borrowed.getExtensions().clear();
    return result;
}

// Entry for a single pair of extensions. With one search to make it scans the session's list for
// the first equal extension, the same one the index in reportMergeDiff would give, and passes null
// if there is none.
int TSessionInstance::reportExtensionDiff(TRepSessionExtension* mine, TRepSessionExtension* stored,
                                          TDeepCopy* copy) {
    TSessionTask* session = getSession();
    if (!QVASSERT(mine != nullptr && stored != nullptr && session != nullptr)) return 0;
    TRepSessionExtension* sessions = nullptr;
    for (TRepSessionExtension* candidate : session->getSessionExtensions())
        if (candidate != nullptr && *candidate == *mine) {
            sessions = candidate;
            break;
        }
    return sesrptExtensionDiff(session, mine, stored, sessions, copy);
}

int TSessionInstance::reportComponentDiff(TSessionInstanceInfo* info, TDeepCopy* copy) {
    TSessionTask* session = getSession();
    if (!QVASSERT(info != nullptr && session != nullptr)) return 0;
    zostream* out = session->getOutputStream();
    if (out == nullptr) return 0;
    int result = 0;
    // Sets result by reference along with the output, so a line cannot be written without being
    // counted. Component lines carry neither header nor indent.
    auto write = [&](const QvUString& text) {
        *out << text << endl;
        result = 1;
    };
    const size_t n = std::min(info->getComponents().entries(), m_components.entries());
    for (size_t i = 0; i < n; ++i) {
        const TComponentInstance* s = info->getComponents()[i];
        if (s == nullptr) continue;
        const TComponentInstance* t = nullptr;
        // The counterpart is the first component with the same component type and object type;
        // position plays no part, as i runs through the stored list.
        for (const TComponentInstance* candidate : m_components)
            if (candidate != nullptr && candidate->m_componentType == s->m_componentType &&
                candidate->m_objectType == s->m_objectType) {
                t = candidate;
                break;
            }
        if (!QVASSERT(t != nullptr)) continue;
        const QvUString typeName = t->getComponentTypeName();
        if (sesrptOverridden(s) != 0) {
            if (copy != nullptr) {
                auto* task = dynamic_cast<TRepTask*>(s->getRefObject());
                // While copying, an overridden component is of interest just when it runs a
                // reusable command task; a missing task makes the cast null and also ends here.
                if (s->isCommand() == 0 || task == nullptr || task->isReusable() == 0) continue;
                auto* command = dynamic_cast<TCommandTask*>(task);
                if (!QVASSERT(command != nullptr)) continue;
                auto* mapped = dynamic_cast<TCommandTask*>(copy->processObject(command, 0, nullptr));
                if (!QVASSERT(mapped != nullptr)) continue;
                // The numbers of commands are compared, not their contents: 3 against 2 gives a
                // line if the pairs carry overrides, 3 against 3 gives none.
                if (command->getCommands().entries() != mapped->getCommands().entries() &&
                    TCommandTask::hasOverrides(sesrptPairs(s), kSesrptFromSessionScope) != 0)
                    write(sesrptText(kSesrptCommandPairs, typeName, mapped->getName()));
                continue;
            }
            if (s->m_refObjectId != t->m_refObjectId) {
                QvUString text = sesrptText(kSesrptComponentChanged, typeName);
                // One tail at most is added: lost attributes take precedence, and the value pairs
                // are asked about only when there are none and the component is not the session
                // configuration.
                if (TRepTask::hasOverrides(s->m_attributeRoot, kSesrptInstanceScope) != 0)
                    text += qvGetMsg(kSesrptComponentTreeLost);
                else if (s->isSessionConfig() == 0 &&
                         TCommandTask::hasOverrides(sesrptPairs(s), kSesrptInstanceScope) != 0)
                    text += qvGetMsg(kSesrptComponentPairsLost);
                write(text);
            }
            continue;
        }
        // Without an override a merge has nothing to report, and the session configuration is left
        // out of the task comparison below.
        if (copy == nullptr || t->isSessionConfig() != 0) continue;
        const bool mineHasTask = t->getRefObject() != nullptr;
        const bool storedHasTask = s->getRefObject() != nullptr;
        // A line is due when exactly one side has a task. If both have one, they are not compared
        // further.
        if (mineHasTask && !storedHasTask) {
            write(sesrptText(kSesrptComponentTaskAdded, session->getName(), typeName, sesrptTaskName(t)));
        } else if (!mineHasTask && storedHasTask) {
            // The name comes from the stored side, since the instance's own component has no task
            // left to name.
            QvUString text =
                sesrptText(kSesrptComponentTaskLost, session->getName(), typeName, sesrptTaskName(s));
            // Attributes or value pairs, either is enough for the single tail that covers both.
            if (TRepTask::hasOverrides(s->m_attributeRoot, kSesrptInstanceScope) != 0 ||
                TCommandTask::hasOverrides(sesrptPairs(s), kSesrptInstanceScope) != 0)
                text += qvGetMsg(kSesrptComponentTaskOverrides);
            write(text);
        }
    }
    return result;
}
