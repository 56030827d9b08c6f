// The update strategy instance and the qualifiers generated from a source that is not a relational
// table: the normalizer (a VSAM source's qualifier when its definition says so), the XML source
// qualifier and the qualifier of a plug-in source. The steps the generated qualifiers share are
// written once, here, and used by the MQ qualifier too.

#include "reposit/instances/instsrcside.h"

#include <unordered_set>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"

namespace {

// Attribute ids of each kind.
enum : uint32_t { UPD_EXPRESSION = 1, UPD_TRACING = 3 };
// The ids are per kind and must not be swapped: tracing is 3 for the normalizer and the update
// strategy, but 1 for the XML and plug-in qualifiers, where 3 is the XML qualifier's restart.
enum : uint32_t { INSTSRCSIDE_NORM_RESET = 1, INSTSRCSIDE_NORM_RESTART = 2, INSTSRCSIDE_NORM_TRACING = 3 };
enum : uint32_t {
    INSTSRCSIDE_XSQ_TRACING = 1,
    INSTSRCSIDE_XSQ_RESET = 2,
    INSTSRCSIDE_XSQ_RESTART = 3,
    INSTSRCSIDE_XSQ_VALIDATE = 4,
    INSTSRCSIDE_XSQ_PARTITIONABLE = 5
};
enum : uint32_t { INSTSRCSIDE_SDK_TRACING = 1 };

// Widget types handed to sourceAsInput, which passes them on when it asks the mapping for the
// source behind a qualifier; each kind has to pass its own.
constexpr uint32_t kXMLQualifierType = 55;
constexpr uint32_t kSDKQualifierType = 84;

// Sub-sequence of the copy engine under which a copied mapping renumbers its instance ids.
constexpr uint32_t kInstsrcsideMappingSequence = 12;
// Goes together with kInstsrcsideMappingSequence in setIds: the pair and the mapping id pick the
// numbering in which an old instance id is looked up.
constexpr uint32_t kInstsrcsideInstanceIdSubKind = 4444;

// A copy from an instance of the same kind: the base copy, then the regenerate mark, which the
// copy takes over so that it does not compare dates again.
template <class Kind>
[[nodiscard]] int copyWithMark(Kind& self, TSourceRegenerateMark& mark, TRepositObject* source,
                               uint32_t flags, TDeepCopy* copyEngine) {
    // A null source, an instance of another kind and a copy onto itself are all reported here and
    // answered with 0, before anything in self has changed.
    auto* other = dynamic_cast<Kind*>(source);
    if (!QVASSERT(other != nullptr && other != &self)) return 0;
    // The call names TWidgetInstance on purpose. A plain self.copyObject would dispatch to the
    // override that called this template and recurse without end.
    if (self.TWidgetInstance::copyObject(source, flags, copyEngine) == 0) return 0;
    mark = other->getRegenerateMark();
    return 1;
}

// Null both when the instance has no session attribute object and when that object belongs to
// something other than a session widget instance. The caller has to test for it.
TSessWidgetInstance* boundSession(const TWidgetInstance& instance) {
    IRepositAttrObject* object = instance.getSessionAttrObject();
    return object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
}

}  // namespace

// ==== the shared steps ====

namespace srcside {

// Example: the mark has seen count 3 and the source is at 4, so the answer is 1 and the mark moves
// to 4. The next call finds 4 > 4 false and the dates already compared, and answers 0. The answer
// is therefore used up by asking: a caller that drops a 1 will not get it again until the count
// rises.
int isRegenerateNeeded(TSourceRegenerateMark& mark, const TRepSource* source, const TRepTable* definition,
                       const TRuntimeClass* kind) {
    if (!QVASSERT(definition != nullptr) || !QVASSERT(source != nullptr)) return 0;
    // A definition of the wrong kind is only reported; the check still runs and gives an answer.
    QVASSERT(definition->IsKindOf(kind));
    int needed = 0;
    if (source->getChangeCount() > mark.m_seenSourceChangeCount) {
        needed = 1;
    } else if (mark.m_datesCompared == 0) {
        // Set before the comparison, so one that fails is not tried again. A failed CompareDates
        // leaves needed at 0, the same as a source that is not newer.
        mark.m_datesCompared = 1;
        int outcome = 0;
        // The source's date goes first: the outcome is above 0 when the source is the later of the
        // two, and equal dates ask for no rebuild.
        if (CompareDates(source->getLastSaved(), definition->getLastSaved(), outcome) == 0 && outcome > 0)
            needed = 1;
    }
    // Both fields move together. If a yes from the change count left the date check open, the next
    // call would find equal counts, go on to the dates and could report the same source a second
    // time.
    if (needed) {
        mark.m_seenSourceChangeCount = source->getChangeCount();
        mark.m_datesCompared = 1;
    }
    return needed;
}

// Works in two stages: first the answer for a qualifier without a session extension, then, if
// there is one, the extension's own answer narrowed by the MQ association. The result has three
// values, and -1 is non-zero, so a caller testing it as a plain yes or no would read "cannot tell"
// as yes.
int canPartitionUpstream(TWidgetInstance& qualifier, int mqBoundDecidesAlone) {
    // An MQ qualifier associated with this qualifier reads the same rows: they cannot be split.
    const auto* widget = dynamic_cast<const TRepWidget*>(qualifier.getWidget());
    const bool mqBound = widget != nullptr && widget->m_mqSourceQualifierId != 0;
    // The condition groups as (mqBoundDecidesAlone && mqBound) ? 0 : 1. For an MQ-bound qualifier
    // this gives 0 when the flag is 1 and 1 when it is 0; without an MQ association it is 1 either
    // way.
    const int withoutExtension = mqBoundDecidesAlone && mqBound ? 0 : 1;
    TSessWidgetInstance* session = boundSession(qualifier);
    if (!QVASSERT(session != nullptr)) return withoutExtension;
    TSessionTask* task = session->getSessionTask();
    if (!QVASSERT(task != nullptr)) return withoutExtension;
    const uint32_t sessionInstanceId = session->getSessionInstanceId();
    if (mqBoundDecidesAlone) QVASSERT(sessionInstanceId != 0);
    // An extension id of 0 means the session has none for this instance, which is an ordinary case
    // and is not reported.
    if (session->getExtensionId() == 0) return withoutExtension;
    // The lookup reports a session instance id of 0 itself.
    TRepSessionExtension* extension = task->getSessionExtension(sessionInstanceId, session->getExtensionId());
    // An extension that the session names but cannot deliver refuses with 0. It does not fall back
    // to withoutExtension, which may be 1.
    if (!QVASSERT(extension != nullptr)) return 0;
    const int partitionable = extension->isPartitionable();
    // An extension that cannot tell gives no answer to pass on as one.
    if (partitionable < 0) return -1;
    // Here the MQ association refuses whatever mqBoundDecidesAlone says; the flag matters only on
    // the paths without an extension. An extension answering 1 gives 1 for an unbound qualifier
    // and 0 for a bound one.
    return partitionable != 0 && !mqBound ? 1 : 0;
}

void passThroughOnly(RWTValOrderedVector<TPartitionType>* list) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // Appends without clearing, so entries the caller already had in the list stay in front.
    list->append(TPartitionType(TPartitionType::kPassThrough, 1));
}

void associatedSourceDbTypes(RWTValOrderedVector<uint32_t>& out, const TRepTable* definition,
                             const TRuntimeClass* kind) {
    // Cleared before the checks, so that a failed one leaves an empty list and not the types of an
    // earlier call.
    out.clear();
    if (!QVASSERT(definition != nullptr && definition->IsKindOf(kind))) return;
    const TRepTable* source = definition->getAssociatedSource();
    if (!QVASSERT(source != nullptr)) return;
    out.append(source->getDbType());
}

// The return value is 0 on every path, with or without a source. A caller learns whether one was
// found from the list, which ends with one entry or none.
int sourceAsInput(TWidgetInstance& qualifier, uint32_t widgetType,
                  RWTValOrderedVector<TWidgetInstance*>& list) {
    list.clear();
    TLoaderMapping* mapping = qualifier.getMapping();
    if (!QVASSERT(mapping != nullptr)) return 0;
    TWidgetInstance* source = mapping->getSourceFromAssociatedDSQInstance(&qualifier, widgetType);
    if (QVASSERT(source != nullptr)) list.append(source);
    return 0;
}

}  // namespace srcside

// ==== update strategy ====

QvUString TDataDrivenInstance::getDataDrivenExpression(uint32_t partitionId) {
    return instattr::text(*this, partitionId, UPD_EXPRESSION);
}

int TDataDrivenInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, UPD_TRACING);
}

// ==== normalizer ====

void TNormalInstance::bitwiseCopy(const TRepositObject* source) {
    // The result is the source typed as this kind, or null when there is nothing of this kind to
    // copy from; the regenerate mark then stays as it was.
    const TNormalInstance* copied = copyInstanceFields<TNormalInstance>(source);
    if (copied == nullptr) return;
    const TNormalInstance& other = *copied;
    m_regenerate = other.m_regenerate;
}

[[nodiscard]] int TNormalInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return copyWithMark(*this, m_regenerate, source, flags, copyEngine);
}

void TNormalInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    out.clear();
    const auto* normalizer = dynamic_cast<const TNormalWidget*>(m_widget);
    // A normalizer that is not a VSAM one leaves with the empty list and no report. Going on would
    // have associatedSourceDbTypes report a missing source where none need exist.
    if (!QVASSERT(normalizer != nullptr) || !normalizer->isVSAM()) return;
    srcside::associatedSourceDbTypes(out, m_widget, QV_RUNTIME_CLASS(TNormalWidget));
}

int TNormalInstance::canPartitionUpstream(TWidgetInstance* instance) {
    // Only a call with null reaches the session; with an instance given the answer is 1 at once.
    // The XML and plug-in qualifiers ignore this argument and ask the session each time.
    if (instance != nullptr) return 1;
    return srcside::canPartitionUpstream(*this, 1);
}

void TNormalInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int,
                                             int, int c) {
    // An ordinary normalizer offers what the base class offers; only one standing in as a source's
    // qualifier is held to pass through. The base gets the group id and the last number, with 0
    // for the two between.
    if (!isGeneratedDSQ()) {
        TWidgetInstance::getValidPartitionTypes(list, groupId, 0, 0, c);
        return;
    }
    srcside::passThroughOnly(list);
}

int TNormalInstance::isRegenerateNeeded(TRepSource* source) {
    // The mark belongs to this instance, so two normalizers over the same source each report a
    // change once.
    return srcside::isRegenerateNeeded(m_regenerate, source, m_widget, QV_RUNTIME_CLASS(TNormalWidget));
}

int TNormalInstance::getReset(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_NORM_RESET);
}

int TNormalInstance::getRestart(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_NORM_RESTART);
}

int TNormalInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_NORM_TRACING);
}

// ==== XML source qualifier ====

void TXMLDSQInstance::bitwiseCopy(const TRepositObject* source) {
    const TXMLDSQInstance* copied = copyInstanceFields<TXMLDSQInstance>(source);
    if (copied == nullptr) return;
    const TXMLDSQInstance& other = *copied;
    m_regenerate = other.m_regenerate;
}

[[nodiscard]] int TXMLDSQInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return copyWithMark(*this, m_regenerate, source, flags, copyEngine);
}

// When a mapping is copied its instances get new ids, so the stored id of the associated instance
// has to be translated as well, or it would still hold the number used before the copy. The base
// class renumbers first, and its failure ends the step with the association untouched.
int TXMLDSQInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_mapping != nullptr)) return 0;
    if (TWidgetInstance::setIds(copyEngine, flags) == 0) return 0;
    // Starts out as the old id, so a lookup that finds nothing and leaves the variable alone does
    // not change the association. The method still returns 0 then.
    uint32_t renumbered = m_associatedInstanceId;
    const int found =
        copyEngine->getNewSubSequenceId(kInstsrcsideMappingSequence, 0, m_mapping->getMappingId(),
                                        kInstsrcsideInstanceIdSubKind, m_associatedInstanceId, &renumbered);
    m_associatedInstanceId = renumbered;
    return found ? 1 : 0;
}

int TXMLDSQInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                  int mode, const QvUChar* name2) {
    const int result = TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
    // Inside a session the two attributes below keep their marks as they are; they are hidden and
    // disabled only on an instance that is not bound into one.
    if (m_sessionAttrObject != nullptr) return result;
    TRepObjectAttr* tree = root != nullptr ? root : ownAttributes();
    // The marks are set even when the base validation failed, and they do not alter its result. An
    // id the tree lacks is skipped without a report.
    for (uint32_t id : {INSTSRCSIDE_XSQ_PARTITIONABLE, INSTSRCSIDE_XSQ_VALIDATE}) {
        TRepObjectAttr* attribute = instattr::node(tree, id);
        if (attribute == nullptr) continue;
        attribute->setCheckState(widgetrules::kMarkDisabled, 1);
        attribute->setCheckState(widgetrules::kMarkHidden, 1);
    }
    return result;
}

void TXMLDSQInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    srcside::associatedSourceDbTypes(out, m_widget, QV_RUNTIME_CLASS(TXMLDSQWidget));
}

int TXMLDSQInstance::canPartitionUpstream(TWidgetInstance*) {
    // The 0 lets an MQ-bound qualifier without a session extension still answer 1, where a
    // normalizer in the same position answers 0.
    return srcside::canPartitionUpstream(*this, 0);
}

void TXMLDSQInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int, int,
                                             int) {
    srcside::passThroughOnly(list);
}

int TXMLDSQInstance::isRegenerateNeeded(TRepSource* source) {
    return srcside::isRegenerateNeeded(m_regenerate, source, m_widget, QV_RUNTIME_CLASS(TXMLDSQWidget));
}

int TXMLDSQInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    return srcside::sourceAsInput(*this, kXMLQualifierType, list);
}

int TXMLDSQInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_XSQ_TRACING);
}

int TXMLDSQInstance::getReset(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_XSQ_RESET);
}

int TXMLDSQInstance::getRestart(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_XSQ_RESTART);
}

int TXMLDSQInstance::getValidateSrc(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_XSQ_VALIDATE);
}

// ==== SDK source qualifier ====

void TSDKDSQInstance::bitwiseCopy(const TRepositObject* source) {
    const TSDKDSQInstance* copied = copyInstanceFields<TSDKDSQInstance>(source);
    if (copied == nullptr) return;
    const TSDKDSQInstance& other = *copied;
    m_regenerate = other.m_regenerate;
    // The list holds plain pointers, so after this both instances refer to the same source
    // instances. copyObject puts the former list back for that reason.
    m_sourceList = other.m_sourceList;
}

int TSDKDSQInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // The base copy goes through bitwiseCopy, which takes the other's list; a copy rebuilds its
    // own from its links, so the list it had stays.
    const RWTValOrderedVector<TSourceInstance*> own = m_sourceList;
    const int result = copyWithMark(*this, m_regenerate, source, flags, copyEngine);
    // Restored whether or not the copy succeeded, so a failed copy does not leave the other
    // instance's sources behind either.
    m_sourceList = own;
    return result;
}

namespace {

// The database type of the source behind a plug-in qualifier's definition: 1, or 0 (reported)
// when the definition or its source is missing.
int pluginSourceType(const TRepTable* definition, uint32_t& type) {
    // The cast gives null for a null definition as well as for one of another kind, so this one
    // test covers both.
    if (!QVASSERT(dynamic_cast<const TSDKDSQWidget*>(definition) != nullptr)) return 0;
    const TRepTable* source = definition->getAssociatedSource();
    if (!QVASSERT(source != nullptr)) return 0;
    type = source->getDbType();
    return 1;
}

// The plug-in of the source's type judges the qualifier, under the qualifier definition's object
// type (the plug-in's entry point for qualifiers): non-zero refuses, with its text in message.
int askPlugin(TSDKDSQInstance& qualifier, const TRepTable& definition, uint32_t dbType, QvUString& message) {
    // 2: the plug-in is named by a database type.
    constexpr uint32_t kByDatabaseType = 2;
    return TRepTable::callCustomValidateFunc(qualifier.getIObject(), definition.getObjectType(), dbType,
                                             kByDatabaseType, message, definition.getRepository());
}

}  // namespace

int TSDKDSQInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                  int mode, const QvUChar* name2) {
    uint32_t type = 0;
    // The type must lie above the floor; one equal to it is not a plug-in's. Without a log the
    // plug-in is not asked here at all, whereas validateObj asks it in any case.
    if (pluginSourceType(m_widget, type) && type > instattr::kPluginTypeFloor && log != nullptr) {
        QvUString message;
        const int refused = askPlugin(*this, *m_widget, type, message);
        *log << message;
        // The sense turns round here: the plug-in refuses with non-zero, while this method reports
        // failure as 0. validateObj hands the plug-in's non-zero code back unchanged. The message
        // is logged in either case, so a plug-in can also comment on a qualifier it accepts.
        if (refused != 0) return 0;
    }
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
}

int TSDKDSQInstance::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                 int flag) {
    uint32_t type = 0;
    // A missing definition or source is reported by pluginSourceType and then skips only the
    // plug-in's part; the base validation still runs.
    if (pluginSourceType(m_widget, type) && type > instattr::kPluginTypeFloor) {
        QvUString message;
        const int refused = askPlugin(*this, *m_widget, type, message);
        // The text goes to one place only: the log if there is one, otherwise the error string.
        if (log != nullptr)
            *log << message;
        else if (error != nullptr)
            *error = message;
        if (refused != 0) return refused;
    }
    return TWidgetInstance::validateObj(root, log, error, name, flag);
}

void TSDKDSQInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    srcside::associatedSourceDbTypes(out, m_widget, QV_RUNTIME_CLASS(TSDKDSQWidget));
}

int TSDKDSQInstance::canPartitionUpstream(TWidgetInstance*) {
    return srcside::canPartitionUpstream(*this, 0);
}

void TSDKDSQInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int, int,
                                             int) {
    srcside::passThroughOnly(list);
}

int TSDKDSQInstance::isRegenerateNeeded(TRepSource* source) {
    return srcside::isRegenerateNeeded(m_regenerate, source, m_widget, QV_RUNTIME_CLASS(TSDKDSQWidget));
}

int TSDKDSQInstance::iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) {
    return srcside::sourceAsInput(*this, kSDKQualifierType, list);
}

int TSDKDSQInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, INSTSRCSIDE_SDK_TRACING);
}

// Rebuilds the list from the mapping's links. It does not follow later changes, so it has to be
// called again after links are added or removed.
void TSDKDSQInstance::getSourceList() {
    m_sourceList.clear();
    // No dependencies simply means no sources. The mapping is needed, and its absence reported,
    // only when there are links to resolve.
    if (!m_dependencies || !QVASSERT(m_mapping != nullptr)) return;
    // Each port of a source makes a link of its own: many links, few sources.
    std::unordered_set<const TSourceInstance*> listed;
    for (const TWidgetDependency* link : *m_dependencies) {
        if (link == nullptr) continue;
        TWidgetInstance* to = m_mapping->getWidgetInstance(link->m_toInstanceId);
        TWidgetInstance* from = m_mapping->getWidgetInstance(link->m_fromInstanceId);
        if (!QVASSERT(to != nullptr) || !QVASSERT(from != nullptr)) continue;
        // The dependencies may also hold links that leave this qualifier; only those that end at
        // it name a source.
        if (to->getObjectId() != m_instanceId) continue;
        auto* source = dynamic_cast<TSourceInstance*>(from);
        if (!QVASSERT(source != nullptr && source->getWidget() != nullptr)) continue;
        // insert says true just the first time a source is met. Three links from one source
        // followed by two from another give two entries, in the order of their first links.
        if (listed.insert(source).second) m_sourceList.append(source);
    }
}
