// The instance rules: one kind of transformation instance at a time, whether the instances are
// wired so that the mapping can run. Each rule reports every violation it finds and answers 0 or
// -1; the walks along the pipelines enter every instance once.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/validation/vldmsg.h"
#include "reposit/validation/vldwalk.h"

namespace {

// Message ids, grouped by the rule that writes them. The qualifier ids come in pairs, one for a
// missing input and one for an input of the wrong kind, and are handed to checkQualifiers through
// a QualifierRule. The rules only write messages and return a status; they do not alter the wiring
// they inspect.
enum : int {
    MSG_DSQ_NO_INPUT = 12742,
    MSG_DSQ_BAD_INPUT = 12743,
    MSG_ERP_NO_INPUT = 12744,
    MSG_ERP_BAD_INPUT = 12745,
    MSG_XML_NO_INPUT = 22120,
    MSG_XML_BAD_INPUT = 22121,
    MSG_SDK_NO_INPUT = 22201,
    MSG_SDK_BAD_INPUT = 22202,
    MSG_MQ_NO_INPUT = 22166,
    MSG_MQ_BAD_INPUT = 22168,
    MSG_MQ_SOURCE_OUTPUTS = 22169,
    MSG_MQ_ASSOCIATION = 32125,
    MSG_VSAM_OUTPUTS = 12751,
    MSG_VSAM_NO_OUTPUT = 12752,
    MSG_VSAM_NOT_NORMALIZER = 12753,
    MSG_FF_NORMALIZER = 51838,
    MSG_FF_NOT_QUALIFIER = 51839,
    MSG_NO_CONNECTED_TARGET = 12746,
    MSG_JOINER_INPUTS = 12747,
    MSG_JOINER_SAME_SOURCE = 12748,
    MSG_JOINER_NO_SOURCE = 12749,
    MSG_JOINER_UPDATE = 12750,
    MSG_CUSTOM_GROUP_SOURCE = 51450,
    MSG_DEAD_END = 12755,
    MSG_TARGET_UNFED = 12756,
    MSG_OCCURS_FIELD = 12757,
    MSG_OCCURS_MIXED = 12758,
};

// Widget type numbers, compared with getWidgetType() of the instances.
// customMappingValidateBySDKWidgets compares three of them with getObjectType() of the used
// definitions too.
enum : uint32_t {
    kLoadmaprulesSource = 1,
    kTarget = 2,
    kLoadmaprulesQualifier = 3,
    kLoadmaprulesJoiner = 12,
    kNormalizer = 14,
    kMapplet = 44,
    kLoadmaprulesERPQualifier = 45,
    kLoadmaprulesInput = 46,
    kXMLQualifier = 55,
    kMQQualifier = 56,
    kLoadmaprulesSDKQualifier = 84,
    kLoadmaprulesCustom = 97,
};
// Zero is a real database type here, so a source without a definition must be recognised by a null
// pointer and not by a type of 0.
constexpr uint32_t kVSAMDbType = 0;
constexpr uint32_t kFlatFileDbType = 7;
constexpr uint32_t kLoadmaprulesMQDbType = 13;
// Plug-in database types lie above this one.
constexpr uint32_t kPluginDbTypeBase = 200000;
// Port-type bits the occurrence rule skips.
constexpr int kMessageIdBit = 0x200;
// Unlike the message id bit, which is tested with a mask, this value and the next are compared
// with the whole port type. A port type of 0x82 is skipped, but 0x83 is not.
constexpr int kGeneratedKeyOutput = 0x82;
constexpr int kGeneratedColumnIdOutput = 0x102;
// Start value for the search for the smallest occurrence count: a first repeating field with a
// count of 12, for instance, lies below it and takes its place.
constexpr int32_t kNoMinimum = 1048576;

// Accepts null and answers false for it, so entries of an input or output list can be tested
// without a check first.
bool loadmaprulesIsKind(const TWidgetInstance* instance, const TRuntimeClass* kind) {
    return instance != nullptr && instance->IsKindOf(kind) != 0;
}

// Treats a missing list like an empty one. A result above zero therefore also proves that the
// pointer may be dereferenced, which the rules below rely on.
size_t count(const RWTValOrderedVector<TWidgetInstance*>* list) {
    return list != nullptr ? list->entries() : 0;
}

// Gives null for an instance that is not a source, for a source without a definition and for a
// definition without a DBD. Callers use this as a combined test: a null answer means there is no
// database type to compare.
TRepDBD* dbdOf(TWidgetInstance* instance) {
    auto* source = dynamic_cast<TSourceInstance*>(instance);
    TRepSource* definition = source != nullptr ? source->getSource() : nullptr;
    return definition != nullptr ? definition->getDBD() : nullptr;
}

// A COBOL file read through a normalizer: non-relational, of the VSAM database type.
bool isVSAMSource(TWidgetInstance* instance) {
    TRepDBD* dbd = dbdOf(instance);
    return dbd != nullptr && !dbd->isRelational() && dbd->getDbType() == kVSAMDbType;
}

// The instances of a widget type, in instance order.
RWTValOrderedVector<TWidgetInstance*> loadmaprulesInstancesOf(const TLoaderMapping& mapping,
                                                              uint32_t widgetType) {
    // The 16 is a starting capacity, not a limit. Null entries are dropped, so the rules can use
    // each element directly.
    RWTValOrderedVector<TWidgetInstance*> out(16);
    for (TWidgetInstance* i : mapping.m_widgetInstances)
        if (i != nullptr && i->getWidgetType() == widgetType) out.append(i);
    return out;
}

// Direction for the downstream walks; inputsOf below is the same for the upstream one. Passing the
// direction as a function lets one walk routine serve both.
const RWTValOrderedVector<TWidgetInstance*>* outputsOf(TWidgetInstance* i) {
    return i->getOutputWidgetList();
}
const RWTValOrderedVector<TWidgetInstance*>* inputsOf(TWidgetInstance* i) {
    return i->getInputWidgetList();
}

// The source-qualifier rule: what may feed the qualifier, and the messages.
struct QualifierRule {
    // Selects the instances that the rule looks at.
    uint32_t widgetType;
    // Class that an instance of this widget type must have; one that does not is asserted and
    // skipped without a message to the user.
    const TRuntimeClass* kind;
    // An input passes if it is of either class. A rule with a single accepted class leaves the
    // second slot null, and checkQualifiers ignores null slots.
    const TRuntimeClass* accepted[2];
    int noInputs;
    int wrongInput;
};

}  // namespace

// ---- the walks ----

int TLoaderMapping::validateWidgetInstance(TWidgetInstance* start, zostream* log) {
    // Walks downstream from start and requires each pipeline to end at a target. The callback
    // answers true for an end that is a violation, after writing its name. This is the form for
    // ordinary mappings; inside a mapplet validateInputWidgetInstance is used, because pipelines
    // end at outputs there.
    return vldwalk::walkOnce(start, outputsOf, [&](TWidgetInstance* i) {
        if (loadmaprulesIsKind(i, QV_RUNTIME_CLASS(TTargetInstance))) return false;
        vldmsg::write(log, MSG_DEAD_END, i->getInstanceName());
        return true;
    });
}

// The downstream walk for mapplets: a pipeline has to end at an output instance. An input instance
// that leads nowhere is accepted if the mapplet has another way to receive data.
int TLoaderMapping::validateInputWidgetInstance(TWidgetInstance* start, zostream* log) {
    // Whether an unused mapplet input is tolerated depends on the mapplet only: found once.
    int tolerance = -1;
    // Tri-state cache: -1 means not yet worked out, 0 no, 1 yes. It is filled when the first
    // unused input is met, so walks without one never pay for the scan, and it lasts for one call
    // of the method.
    auto tolerated = [&]() {
        if (tolerance >= 0) return tolerance != 0;
        tolerance = 0;
        const RWTValOrderedVector<TWidgetInstance*> inputs =
            loadmaprulesInstancesOf(*this, kLoadmaprulesInput);
        // With a single input there is no other input that could carry the data, so only the
        // qualifiers below can make it tolerated. With two inputs, one wired and one not, the
        // wired one sets tolerance to 1 and the unused one passes.
        if (inputs.entries() > 1)
            for (TWidgetInstance* i : inputs)
                if (count(i->getOutputWidgetList()) > 0) tolerance = 1;
        for (uint32_t kind :
             {kLoadmaprulesQualifier, kLoadmaprulesERPQualifier, kMQQualifier, kLoadmaprulesSDKQualifier})
            for (TWidgetInstance* i : loadmaprulesInstancesOf(*this, kind))
                if (count(i->getOutputWidgetList()) > 0) tolerance = 1;
        return tolerance != 0;
    };
    // The start itself can be the end of the walk, which is how an unconnected input instance
    // reaches the second test.
    return vldwalk::walkOnce(start, outputsOf, [&](TWidgetInstance* i) {
        if (loadmaprulesIsKind(i, QV_RUNTIME_CLASS(TOutputInstance))) return false;
        if (loadmaprulesIsKind(i, QV_RUNTIME_CLASS(TInputInstance)) && tolerated()) return false;
        vldmsg::write(log, MSG_DEAD_END, i->getInstanceName());
        return true;
    });
}

// Walks upstream from a target; each pipeline has to begin at a source or a sequence. The message
// names both the target and the instance where the flow breaks off, since these may lie far apart.
// A null target is asserted and counts as good.
int TLoaderMapping::validateTargetWidgetInstance(TTargetInstance* target, zostream* log) {
    if (!QVASSERT(target != nullptr)) return 0;
    return vldwalk::walkOnce(target, inputsOf, [&](TWidgetInstance* i) {
        if (loadmaprulesIsKind(i, QV_RUNTIME_CLASS(TSourceInstance)) ||
            loadmaprulesIsKind(i, QV_RUNTIME_CLASS(TSeqInstance)))
            return false;
        vldmsg::write(log, MSG_TARGET_UNFED, target->getInstanceName(), i->getInstanceName());
        return true;
    });
}

// ---- qualifiers and sources ----

namespace {

// Shared body of the four plain qualifier rules. For each qualifier it checks that inputs exist,
// that each input is of an accepted class, and that the data going out arrives somewhere.
[[nodiscard]] int checkQualifiers(TLoaderMapping& mapping, const QualifierRule& rule, zostream* log) {
    int result = 0;
    for (TWidgetInstance* qualifier : loadmaprulesInstancesOf(mapping, rule.widgetType)) {
        if (!QVASSERT(loadmaprulesIsKind(qualifier, rule.kind))) continue;
        const RWTValOrderedVector<TWidgetInstance*>* inputs = qualifier->getInputWidgetList();
        if (count(inputs) == 0) {
            vldmsg::write(log, rule.noInputs, qualifier->getInstanceName());
            result = -1;
            // A qualifier without inputs gets this one message; its downstream side is not
            // examined.
            continue;
        }
        for (TWidgetInstance* input : *inputs) {
            bool accepted = false;
            for (const TRuntimeClass* kind : rule.accepted)
                if (kind != nullptr && loadmaprulesIsKind(input, kind)) accepted = true;
            if (accepted) continue;
            // Written once per unsuitable input and always naming the qualifier, so three inputs
            // of which two are wrong give two equal messages.
            vldmsg::write(log, rule.wrongInput, qualifier->getInstanceName());
            result = -1;
        }
        // Runs even after a wrong input, so faults on both sides of the qualifier are reported
        // together. The walk is chosen by where pipelines end: outputs in a mapplet, targets in a
        // mapping.
        const int walked = mapping.isMapplet() ? mapping.validateInputWidgetInstance(qualifier, log)
                                               : mapping.validateWidgetInstance(qualifier, log);
        if (walked < 0) result = -1;
    }
    return result;
}

}  // namespace

int TLoaderMapping::validateDSQInstances(zostream* log) {
    // Besides a source, an MQ qualifier may feed this one. The XML rule accepts the same two
    // classes.
    const QualifierRule rule{kLoadmaprulesQualifier,
                             QV_RUNTIME_CLASS(TDataSrcQualInstance),
                             {QV_RUNTIME_CLASS(TSourceInstance), QV_RUNTIME_CLASS(TMQDSQInstance)},
                             MSG_DSQ_NO_INPUT,
                             MSG_DSQ_BAD_INPUT};
    return checkQualifiers(*this, rule, log);
}

int TLoaderMapping::validateERPDSQInstances(zostream* log) {
    // Only sources are accepted, so the second slot stays null. The SDK rule is built the same
    // way.
    const QualifierRule rule{kLoadmaprulesERPQualifier,
                             QV_RUNTIME_CLASS(TERPDSQInstance),
                             {QV_RUNTIME_CLASS(TSourceInstance), nullptr},
                             MSG_ERP_NO_INPUT,
                             MSG_ERP_BAD_INPUT};
    return checkQualifiers(*this, rule, log);
}

int TLoaderMapping::validateXMLDSQInstances(zostream* log) {
    const QualifierRule rule{kXMLQualifier,
                             QV_RUNTIME_CLASS(TXMLDSQInstance),
                             {QV_RUNTIME_CLASS(TSourceInstance), QV_RUNTIME_CLASS(TMQDSQInstance)},
                             MSG_XML_NO_INPUT,
                             MSG_XML_BAD_INPUT};
    return checkQualifiers(*this, rule, log);
}

int TLoaderMapping::validateSDKDSQInstances(zostream* log) {
    const QualifierRule rule{kLoadmaprulesSDKQualifier,
                             QV_RUNTIME_CLASS(TSDKDSQInstance),
                             {QV_RUNTIME_CLASS(TSourceInstance), nullptr},
                             MSG_SDK_NO_INPUT,
                             MSG_SDK_BAD_INPUT};
    return checkQualifiers(*this, rule, log);
}

// Kept apart from checkQualifiers for two reasons: the inputs are judged by database type instead
// of by class, and a qualifier with an associated instance may lawfully have no outputs.
int TLoaderMapping::validateMQDSQInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* qualifier : loadmaprulesInstancesOf(*this, kMQQualifier)) {
        const RWTValOrderedVector<TWidgetInstance*>* inputs = qualifier->getInputWidgetList();
        if (count(inputs) == 0) {
            vldmsg::write(log, MSG_MQ_NO_INPUT, qualifier->getInstanceName());
            result = -1;
            continue;
        }
        for (TWidgetInstance* input : *inputs) {
            // An input that is not a source yields null here and is therefore refused along with
            // sources of another database type.
            TRepDBD* dbd = dbdOf(input);
            if (dbd != nullptr && dbd->getDbType() == kLoadmaprulesMQDbType) continue;
            vldmsg::write(log, MSG_MQ_BAD_INPUT, qualifier->getInstanceName());
            result = -1;
        }
        // A qualifier that only hands its message ids to its associated qualifier ends there.
        if (count(qualifier->getOutputWidgetList()) == 0 && qualifier->getAssociatedInstanceId() != 0)
            continue;
        const int walked = isMapplet() ? validateInputWidgetInstance(qualifier, log)
                                       : validateWidgetInstance(qualifier, log);
        if (walked < 0) result = -1;
    }
    return result;
}

// Looks at the qualifier an MQ qualifier is associated with. Only an associated instance of widget
// type 3 is judged, and it must be a flat file one; associations with other widget types pass. An
// id of 0 means there is no association.
int TLoaderMapping::validateMQDSQAsociation(zostream* log) {
    int result = 0;
    for (TWidgetInstance* qualifier : loadmaprulesInstancesOf(*this, kMQQualifier)) {
        if (qualifier->isDeleted() || qualifier->getAssociatedInstanceId() == 0) continue;
        TWidgetInstance* associated = findInstanceById(qualifier->getAssociatedInstanceId());
        if (!QVASSERT(associated != nullptr)) continue;
        if (associated->getWidgetType() != kLoadmaprulesQualifier) continue;
        auto* relational = dynamic_cast<TDataSrcQualInstance*>(associated);
        if (!QVASSERT(relational != nullptr)) continue;
        if (relational->isFlatFile()) continue;
        vldmsg::write(log, MSG_MQ_ASSOCIATION);
        result = -1;
    }
    return result;
}

// Judges sources instead of qualifiers. A source of the MQ type may have at most one output. A
// VSAM source must have exactly one, and that has to be a normalizer.
int TLoaderMapping::validateVirtualDSQInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* source : loadmaprulesInstancesOf(*this, kLoadmaprulesSource)) {
        const RWTValOrderedVector<TWidgetInstance*>* outputs = source->getOutputWidgetList();
        const size_t n = count(outputs);
        TRepDBD* dbd = dbdOf(source);
        if (dbd != nullptr && dbd->getDbType() == kLoadmaprulesMQDbType && n > 1) {
            vldmsg::write(log, MSG_MQ_SOURCE_OUTPUTS, source->getInstanceName());
            result = -1;
        }
        // The rest concerns VSAM sources only. MQ sources have type 13 and VSAM sources type 0, so
        // no source is judged by both parts.
        if (!isVSAMSource(source)) continue;
        if (n >= 2) {
            vldmsg::write(log, MSG_VSAM_OUTPUTS, source->getInstanceName());
            result = -1;
        } else if (n == 0) {
            vldmsg::write(log, MSG_VSAM_NO_OUTPUT, source->getInstanceName());
            result = -1;
        } else {
            // Exactly one output is left at this point, so the list is not null and element 0
            // exists.
            if (!loadmaprulesIsKind((*outputs)[0], QV_RUNTIME_CLASS(TNormalInstance))) {
                vldmsg::write(log, MSG_VSAM_NOT_NORMALIZER, source->getInstanceName());
                result = -1;
            }
            // The walk begins at the source itself, since no qualifier instance stands between it
            // and the normalizer from which a walk could start.
            const int walked =
                isMapplet() ? validateInputWidgetInstance(source, log) : validateWidgetInstance(source, log);
            if (walked < 0) result = -1;
        }
    }
    return result;
}

// Checks each link that leaves a source which is not VSAM. None may lead to a normalizer, whatever
// the database type; a flat file source may in addition lead only to a TDataSrcQualInstance or a
// TERPDSQInstance.
int TLoaderMapping::validateFFSourceInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* source : loadmaprulesInstancesOf(*this, kLoadmaprulesSource)) {
        // VSAM sources are left to validateVirtualDSQInstances, which demands the very normalizer
        // that this rule forbids.
        if (isVSAMSource(source) || source->getOutputWidgetList() == nullptr) continue;
        TRepDBD* dbd = dbdOf(source);
        const bool flatFile = dbd != nullptr && !dbd->isRelational() && dbd->getDbType() == kFlatFileDbType;
        for (TWidgetInstance* output : *source->getOutputWidgetList()) {
            // Tested before the flat file condition, so a flat file wired to a normalizer gets the
            // normalizer message and not both.
            if (loadmaprulesIsKind(output, QV_RUNTIME_CLASS(TNormalInstance))) {
                vldmsg::write(log, MSG_FF_NORMALIZER, output->getInstanceName(), source->getInstanceName());
                result = -1;
            } else if (flatFile && !loadmaprulesIsKind(output, QV_RUNTIME_CLASS(TDataSrcQualInstance)) &&
                       !loadmaprulesIsKind(output, QV_RUNTIME_CLASS(TERPDSQInstance))) {
                vldmsg::write(log, MSG_FF_NOT_QUALIFIER, output->getInstanceName(),
                              source->getInstanceName());
                result = -1;
            }
        }
    }
    return result;
}

// ---- targets, joiners, custom transformations ----

int TLoaderMapping::validateTargetInstances(zostream* log) {
    if (m_widgetInstances.isEmpty()) {
        vldmsg::write(log, MSG_NO_CONNECTED_TARGET);
        return -1;
    }
    int result = 0;
    size_t targets = 0, unconnected = 0;
    for (TWidgetInstance* instance : loadmaprulesInstancesOf(*this, kTarget)) {
        ++targets;
        // A single unconnected target is counted but not reported; it matters only if no target is
        // connected.
        if (count(instance->getInputWidgetList()) == 0) {
            ++unconnected;
            continue;
        }
        auto* target = dynamic_cast<TTargetInstance*>(instance);
        if (!QVASSERT(target != nullptr)) continue;
        if (validateTargetWidgetInstance(target, log) < 0) result = -1;
    }
    // Also true when both are 0, so a mapping without targets fails here. With three targets of
    // which one is unconnected the numbers are 1 and 3, and the mapping passes.
    if (unconnected == targets) {
        vldmsg::write(log, MSG_NO_CONNECTED_TARGET);
        result = -1;
    }
    return result;
}

// Checks the number of inputs, then whether they come from different sources, then whether an
// update strategy lies upstream. A wrong number of inputs ends the check of that joiner, as the
// later steps rely on it.
int TLoaderMapping::validateJoinerInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* instance : loadmaprulesInstancesOf(*this, kLoadmaprulesJoiner)) {
        auto* joiner = dynamic_cast<TJoinerInstance*>(instance);
        if (!QVASSERT(joiner != nullptr)) continue;
        const bool concurrent = joiner->isSortMergeConcurrent() != 0;
        const RWTValOrderedVector<TWidgetInstance*>* inputs = joiner->getInputWidgetList();
        const size_t n = count(inputs);
        // Two inputs are the rule. A concurrent sort-merge joiner may also have one; three or more
        // are refused in both cases.
        if (!(n == 2 || (concurrent && n == 1))) {
            vldmsg::write(log, MSG_JOINER_INPUTS, joiner->getInstanceName());
            result = -1;
            continue;
        }
        if (n > 1) {
            // getJoinerSource answers with a number in which 0 stands for no source. Two inputs
            // that both give 0 are also equal, so a joiner that is not concurrent then gets both
            // messages below.
            const uint32_t s0 = getJoinerSource((*inputs)[0]);
            const uint32_t s1 = getJoinerSource((*inputs)[1]);
            // Concurrent joiners may join a source with itself, which is also why they can have a
            // single input.
            if (s0 == s1 && !concurrent) {
                vldmsg::write(log, MSG_JOINER_SAME_SOURCE, joiner->getInstanceName());
                result = -1;
            }
            if (s0 == 0 || s1 == 0) {
                vldmsg::write(log, MSG_JOINER_NO_SOURCE, joiner->getInstanceName());
                result = -1;
            }
        }
        // The answer is an instance id, or 0 for none. The id is looked up again so that the
        // message can name the offending instance beside the joiner.
        if (const uint32_t u = getJoinerUpdateStrategies(joiner); u != 0) {
            TWidgetInstance* update = findInstanceById(u);
            if (!QVASSERT(update != nullptr)) continue;
            vldmsg::write(log, MSG_JOINER_UPDATE, joiner->getInstanceName(), update->getInstanceName());
            result = -1;
        }
    }
    return result;
}

// Checks custom transformations group by group: a group that has inputs needs at least one that
// getMGEPSource traces to a source. Groups without inputs are accepted.
int TLoaderMapping::validateMGEPInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* custom : loadmaprulesInstancesOf(*this, kLoadmaprulesCustom)) {
        RWTValOrderedVector<TWidgetInstance*>* groups = nullptr;
        const int n = custom->getInputWidgetInstancesForGroups(groups);
        // The call hands back an array through its reference parameter. Taking ownership at once
        // frees it with delete[] on each way out of the loop body.
        std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>[]> owned(groups);
        for (int g = 0; g < n && groups != nullptr; ++g) {
            if (groups[g].isEmpty()) continue;
            // One good input is enough: if two inputs of a group answer 0 and 17, the group
            // passes. The message names the transformation, not the group, and is written once for
            // each failing group.
            bool fromSource = false;
            for (TWidgetInstance* input : groups[g])
                if (input != nullptr && getMGEPSource(input) != 0) fromSource = true;
            if (fromSource) continue;
            vldmsg::write(log, MSG_CUSTOM_GROUP_SOURCE, custom->getInstanceName());
            result = -1;
        }
    }
    return result;
}

// ---- occurrence levels of a VSAM normalizer ----

int TLoaderMapping::validateNiOr1Rule(zostream* log) {
    // For each instance fed by a normalizer, checks that the linked ports can be delivered in the
    // same rows. The first pass over the links compares occurrence counts, which must divide one
    // another; the second checks that the repeating fields lie in the same repeating group. Ports
    // that occur once fit with any others.
    int result = 0;
    for (TWidgetInstance* normalizer : loadmaprulesInstancesOf(*this, kNormalizer)) {
        auto* widget = dynamic_cast<TNormalWidget*>(normalizer->getWidget());
        // A normalizer without an associated source has no occurrence levels to compare, so it is
        // passed over.
        if (widget == nullptr) continue;
        TRepTable* source = widget->getAssociatedSource();
        if (source == nullptr) continue;
        // Holds pointers to heap records, which clearAndDestroy frees at the end of this loop
        // body. Both byFieldId and examined point to the same records, so neither may be used
        // after that, and a new early exit from this body would have to free them too.
        RWTPtrSortedVector<InFldProps> fields(64);
        setInFldProps(fields, dynamic_cast<TSourceField*>(source->getFirstField()), 1);
        std::unordered_map<uint32_t, const InFldProps*> byFieldId;
        byFieldId.reserve(fields.entries());
        // emplace keeps the first record if a field id turns up twice, so the sort order of fields
        // decides which one counts.
        for (const InFldProps* record : fields) byFieldId.emplace(record->m_fieldId, record);
        const RWTValOrderedVector<TWidgetInstance*>* outputs = normalizer->getOutputWidgetList();
        // Each receiving instance is judged alone. Ports with counts of 3 and 4 may leave the same
        // normalizer as long as they go to different instances.
        for (size_t o = 0; outputs != nullptr && o < outputs->entries(); ++o) {
            TWidgetInstance* output = (*outputs)[o];
            if (output == nullptr) continue;
            // The returned vector is owned here and may be null, which the loop below tests.
            // Deleting it frees the vector, not the dependencies its elements point to.
            std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(
                normalizer->getOutputDependencies(0, output->getObjectId()));
            // Each examined link: the normalizer port and its occurrence record (null: none).
            struct Examined {
                TTableField* port;
                const InFldProps* record;
            };
            std::vector<Examined> examined;
            for (size_t l = 0; links && l < links->entries(); ++l) {
                TTableField* port = widget->getField((*links)[l]->m_fromFieldId);
                if (port == nullptr || (port->m_portType & kMessageIdBit) != 0 ||
                    port->m_portType == kGeneratedKeyOutput || port->m_portType == kGeneratedColumnIdOutput)
                    continue;
                auto* widgetPort = dynamic_cast<TWidgetField*>(port);
                // A port that is not a TWidgetField, or whose source field has no record, is still
                // kept, with a null record. It must stay in the list so that the passes below can
                // report it.
                auto found =
                    widgetPort != nullptr ? byFieldId.find(widgetPort->m_refSourceFieldId) : byFieldId.end();
                examined.push_back({port, found == byFieldId.end() ? nullptr : found->second});
            }
            // Gives -1 for a missing record, so the single test k < 1 catches both unknown fields
            // and counts of zero or less.
            auto countOf = [](const Examined& e) { return e.record != nullptr ? e.record->m_count : -1; };
            // current is the largest count accepted so far and minimum the smallest above 1. The
            // first serves the divisibility test, the second picks the field from which the next
            // pass starts.
            int32_t current = 1, minimum = kNoMinimum;
            TSourceField* currentField = nullptr;
            TSourceField* minimumField = nullptr;
            for (const Examined& e : examined) {
                const int32_t k = countOf(e);
                if (k < 1) {
                    vldmsg::write(log, MSG_OCCURS_FIELD, normalizer->getInstanceName(), e.port->m_name);
                    result = -1;
                    continue;
                }
                if (k == 1) continue;
                TSourceField* field = e.record->m_field;
                // Done before the divisibility test, so a field that is about to be refused can
                // still become the minimum. On equal counts the field with the higher m_occurs
                // wins: with two counts of 5 and m_occurs values of 0 and 5, the second field is
                // taken.
                if (k < minimum) {
                    minimum = k;
                    minimumField = field;
                } else if (k == minimum && minimumField != nullptr &&
                           field->m_occurs > minimumField->m_occurs) {
                    minimumField = field;
                }
                if (k == current) continue;
                // Counts of 3, 12 and 6 pass: 3 is taken first, 12 % 3 is 0 so current becomes 12,
                // and 12 % 6 is 0 so 12 stays. Counts of 3 and 4 fail, because 4 % 3 is 1. A
                // refused count leaves current as it was, so later fields are still compared with
                // the accepted one.
                if (current == 1) {
                    current = k;
                    currentField = field;
                } else if (k > current ? k % current == 0 : current % k == 0) {
                    if (k > current) {
                        current = k;
                        currentField = field;
                    }
                } else {
                    vldmsg::write(log, MSG_OCCURS_MIXED, normalizer->getInstanceName(),
                                  currentField != nullptr ? currentField->m_name : QvUString(),
                                  field->m_name);
                    result = -1;
                }
            }
            // All linked ports occur once or have no usable count, so there is no repeating group
            // to compare.
            if (minimumField == nullptr) continue;
            // The repeating group of the least-repeating field: the others must lie inside it.
            const TTableField* group = nullptr;
            // The search starts at the field itself and climbs through its parents, so the nearest
            // repeating group is found. If the field is such a group, it is its own answer.
            for (const TTableField* f = minimumField; f != nullptr; f = f->getParent()) {
                auto* sf = dynamic_cast<const TSourceField*>(f);
                if (sf != nullptr && sf->m_fieldType == TSourceField::ITEM_GROUP && sf->m_occurs != 0) {
                    group = f;
                    break;
                }
            }
            for (const Examined& e : examined) {
                const int32_t k = countOf(e);
                if (k < 1) {
                    vldmsg::write(log, MSG_OCCURS_FIELD, normalizer->getInstanceName(), e.port->m_name);
                    result = -1;
                    continue;
                }
                // A field that occurs once may come from anywhere in the record.
                if (k == 1) continue;
                TSourceField* field = e.record->m_field;
                // If no repeating group encloses the minimum field, there is nothing to lie inside
                // and only the sibling test below can refuse a field.
                bool inside = group == nullptr;
                for (const TTableField* f = field; f != nullptr && !inside; f = f->getParent())
                    if (f == group) inside = true;
                // The minimum field is in the list as well and passes both tests against itself.
                const bool sibling = field->m_level == minimumField->m_level &&
                                     field->getParent() == minimumField->getParent();
                // If the minimum field itself repeats, being in the same group is not enough: the
                // others must share its level and its parent. If its m_occurs is 0, the repetition
                // comes from an enclosing group and lying anywhere inside that group will do.
                if (!inside || (minimumField->m_occurs != 0 && !sibling)) {
                    vldmsg::write(log, MSG_OCCURS_MIXED, normalizer->getInstanceName(), minimumField->m_name,
                                  field->m_name);
                    result = -1;
                }
            }
        }
        // Deletes the records as well as emptying the vector; the vector's own destructor would
        // drop only the pointers.
        fields.clearAndDestroy();
    }
    return result;
}

// ---- validation plug-ins ----

int TLoaderMapping::customMappingValidateBySDKWidgets(zostream* log) {
    // Gathers the plug-in database types and extension types in use, each value once, and then
    // calls the validation function for each. Answers 0 if all agree, 1 if some call failed and 2
    // if a call asked to stop.
    std::vector<uint32_t> dbTypes, extensions;
    // A linear search keeps the values in the order they were first met, so the calls and their
    // messages come in a stable order.
    auto once = [](std::vector<uint32_t>& list, uint32_t value) {
        for (uint32_t v : list)
            if (v == value) return;
        list.push_back(value);
    };
    for (TRepTable* definition : m_usedObjects) {
        // For an SDK qualifier the database type is read from its associated source. Targets, in
        // the next loop, carry it themselves.
        if (definition == nullptr || definition->getObjectType() != kLoadmaprulesSDKQualifier) continue;
        TRepTable* source = definition->getAssociatedSource();
        // The comparison is strict: 200000 itself does not count as a plug-in type, 200001 does.
        if (source != nullptr && source->getDbType() > kPluginDbTypeBase) once(dbTypes, source->getDbType());
    }
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && definition->getObjectType() == kTarget &&
            definition->getDbType() > kPluginDbTypeBase)
            once(dbTypes, definition->getDbType());
    for (TRepTable* definition : m_usedObjects) {
        if (definition == nullptr || definition->getObjectType() != kLoadmaprulesCustom) continue;
        auto* custom = dynamic_cast<TMGExternalProcWidget*>(definition);
        if (custom != nullptr && custom->getExtensionType() > 0) once(extensions, custom->getExtensionType());
    }
    int failed = 0;
    // Database types are called before extension types, each list with its own kind value. The
    // lists are held by pointer, so the pairs do not copy them.
    for (auto [list, kind] : {std::pair{&dbTypes, 2u}, std::pair{&extensions, 512u}}) {
        for (uint32_t value : *list) {
            QvUString text;
            const int r = TRepTable::callCustomValidateFunc(getIObject(), getObjectType(), value, kind, text,
                                                            getRepository());
            // Written before the result is looked at, so that the text of a call that ends the run
            // is not lost.
            if (log != nullptr && !text.isEmpty()) *log << text;
            // A 2 ends the run at once and the remaining plug-ins are not called. Any other
            // nonzero answer is remembered and the rest still run.
            if (r == 2) return 2;
            if (r != 0) failed = 1;
        }
    }
    return failed;
}

// ---- the rule set on its own ----

int TLoaderMapping::validateMapping(zostream* log) {
    // Has to come before the rules, since they take the wiring from the input and output lists of
    // each instance. A null instance is asserted and passed over.
    for (TWidgetInstance* instance : m_widgetInstances)
        if (QVASSERT(instance != nullptr)) instance->prepareIOWidgetList(3);
    // Member function pointers with one signature, so a new rule is added by one more line here. A
    // rule must report failure as a negative number; a positive result would go unnoticed by the
    // loop below.
    int (TLoaderMapping::*const rules[])(zostream*) = {
        &TLoaderMapping::validateDSQInstances,        &TLoaderMapping::validateERPDSQInstances,
        &TLoaderMapping::validateXMLDSQInstances,     &TLoaderMapping::validateSDKDSQInstances,
        &TLoaderMapping::validateVirtualDSQInstances, &TLoaderMapping::validateMQDSQInstances,
        &TLoaderMapping::validateFFSourceInstances,   &TLoaderMapping::validateMQDSQAsociation,
        &TLoaderMapping::validateTargetInstances,     &TLoaderMapping::validateJoinerInstances,
        &TLoaderMapping::validateMGEPInstances,       &TLoaderMapping::validateNiOr1Rule,
        &TLoaderMapping::validateXMLSources,          &TLoaderMapping::validateXMLTargets,
        &TLoaderMapping::validateMQTargets,           &TLoaderMapping::validateDynamicLookUp,
        &TLoaderMapping::validateHangDetection,
    };
    // Answers 0 or -1. The two-argument form that validateMappletsInMapping calls is read the
    // other way round, with nonzero meaning valid, so the two results must not be exchanged.
    int result = 0;
    for (auto rule : rules)
        if ((this->*rule)(log) < 0) result = -1;
    // Called even if a rule has failed. Its answers of 1 and 2 are both positive, so it is tested
    // against 0 here instead of standing in the table.
    if (customMappingValidateBySDKWidgets(log) != 0) result = -1;
    return result;
}
