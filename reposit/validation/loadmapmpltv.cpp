// The rules of a mapplet as a whole, those a mapping meets where it uses mapplets, and the check of
// the application source qualifiers' program flow.

#include <memory>
#include <unordered_set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/validation/vldmsg.h"
#include "reposit/validation/vldwalk.h"

namespace {

// Ids of the messages written through vldmsg. Two result conventions meet here: the flow,
// output-connection, mapplets-in-mapping and program-flow checks answer 1 for good and 0 for bad,
// while validateMapplet, validateOutputWidgetInstance and validateSourceMappletInstances answer 0
// for good and a negative value for bad. Callers test accordingly, so a result must be converted
// when it passes from one group to the other, as validateMappletFlow does with validateMapplet.
enum : int {
    MSG_MAPPLET_SQL_OVERRIDE = 32720,
    MSG_UNFED_UPSTREAM = 32732,
    MSG_COBOL_SOURCE = 32740,
    MSG_XML_SOURCE = 32741,
    MSG_TARGET_IN_MAPPLET = 32742,
    MSG_NO_CONNECTED_OUTPUT = 32743,
    MSG_NORMALIZER_IN_MAPPLET = 32744,
    MSG_XML_QUALIFIER_IN_MAPPLET = 32745,
    MSG_MAPPLETS_START = 32746,
    MSG_MAPPLET_VALID = 32747,
    MSG_MAPPLET_INVALID = 32748,
    MSG_MAPPLET_FLOW_START = 32749,
    MSG_NO_OUTPUT = 32750,
    MSG_NO_INPUT_OR_SOURCE = 32763,
    LOADMAPMPLTV_MSG_FLOW_PASSED = 32738,
    LOADMAPMPLTV_MSG_FLOW_FAILED = 32739,
    MSG_PROGRAM_FLOW = 32751,
    MSG_PROGRAM_FLOW_INVALID = 32752,
    MSG_PROGRAM_FLOWS_VALID = 32753,
};

// Widget type numbers, compared with getWidgetType(). validateMapplet also compares two of them
// with the qualifier type that the database type registry gives for a source.
enum : uint32_t {
    kLoadmapmpltvSource = 1,
    kLoadmapmpltvTarget = 2,
    kLoadmapmpltvQualifier = 3,
    kLoadmapmpltvNormalizer = 14,
    kLoadmapmpltvMapplet = 44,
    kLoadmapmpltvERPQualifier = 45,
    kLoadmapmpltvInput = 46,
    kLoadmapmpltvOutput = 47,
    kLoadmapmpltvXMLQualifier = 55,
    kLoadmapmpltvMQQualifier = 56,
    kLoadmapmpltvSDKQualifier = 84,
};

// Collects pointers in instance order and leaves out null entries, so loops over the result need
// no null test. The vector is a fresh copy, but the instances still belong to the mapping.
RWTValOrderedVector<TWidgetInstance*> loadmapmpltvInstancesOf(const TLoaderMapping& mapping,
                                                              uint32_t widgetType) {
    RWTValOrderedVector<TWidgetInstance*> out(16);
    for (TWidgetInstance* i : mapping.m_widgetInstances)
        if (i != nullptr && i->getWidgetType() == widgetType) out.append(i);
    return out;
}

// A null instance is of no kind, so the result of a failed lookup can be passed in directly.
bool loadmapmpltvIsKind(const TWidgetInstance* instance, const TRuntimeClass* kind) {
    return instance != nullptr && instance->IsKindOf(kind) != 0;
}

}  // namespace

// Answers 1 when the mapplet can run and 0 otherwise. The presence checks and validateMapplet run
// in every case, so their messages come together; the three checks after them run only while
// nothing has failed.
int TLoaderMapping::validateMappletFlow(zostream* log) {
    int result = 1;
    vldmsg::writeLine(log, MSG_MAPPLET_FLOW_START, m_name);
    const auto sources = loadmapmpltvInstancesOf(*this, kLoadmapmpltvSource);
    size_t qualifiers = 0;
    for (uint32_t kind : {kLoadmapmpltvQualifier, kLoadmapmpltvERPQualifier, kLoadmapmpltvSDKQualifier,
                          kLoadmapmpltvMQQualifier})
        qualifiers += loadmapmpltvInstancesOf(*this, kind).entries();
    // Data must be able to enter: either an input instance exists, or there are both a source and
    // one of the four counted qualifier kinds. One source with no qualifier and no input fails,
    // and so does a qualifier without a source.
    if (loadmapmpltvInstancesOf(*this, kLoadmapmpltvInput).isEmpty() &&
        (sources.isEmpty() || qualifiers == 0)) {
        vldmsg::write(log, MSG_NO_INPUT_OR_SOURCE);
        result = 0;
    }
    if (loadmapmpltvInstancesOf(*this, kLoadmapmpltvOutput).isEmpty()) {
        vldmsg::write(log, MSG_NO_OUTPUT);
        result = 0;
    }
    // Called even when result is already 0, so that the user sees the structural errors as well.
    // It reports failure as a negative number, hence the conversion.
    if (validateMapplet(log) < 0) result = 0;
    // From here on a nonzero answer means passed, the opposite of validateMapplet. The relation
    // check is skipped for a mapplet fed only by input instances, since it has no sources to
    // relate.
    if (result) result = checkLinkDataTypes(log) != 0 ? 1 : 0;
    if (result && !sources.isEmpty()) result = checkThatSourcesAreRelated(log) != 0 ? 1 : 0;
    if (result) result = checkJoinerInputs(log) != 0 ? 1 : 0;
    vldmsg::writeLine(log, result ? LOADMAPMPLTV_MSG_FLOW_PASSED : LOADMAPMPLTV_MSG_FLOW_FAILED, getType(0),
                      m_name);
    return result;
}

// Answers 0 or -1 and does not stop at the first violation: each block sets result and goes on to
// the next.
int TLoaderMapping::validateMapplet(zostream* log) {
    int result = 0;
    // This loop comes before the rules because they read the input and output lists of the
    // instances, for example getInputWidgetList() in the output check below.
    for (TWidgetInstance* instance : m_widgetInstances)
        if (QVASSERT(instance != nullptr)) instance->prepareIOWidgetList(3);

    NRTS* registry = getRepository() != nullptr ? getRepository()->getDbTypeRegistry() : nullptr;
    for (TWidgetInstance* instance : loadmapmpltvInstancesOf(*this, kLoadmapmpltvSource)) {
        auto* source = dynamic_cast<TSourceInstance*>(instance);
        TRepSource* definition = source != nullptr ? source->getSource() : nullptr;
        if (!QVASSERT(definition != nullptr && definition->getDBD() != nullptr && registry != nullptr))
            continue;
        // The source is judged by the qualifier type its database type calls for, not by what it
        // is wired to. A type that maps to 14 gives the COBOL message and one that maps to 55 the
        // XML message, even if the source is unconnected.
        const unsigned qualifier = registry->dbTypeGetDsqWidgetType(definition->getDbType(), 0, 0);
        if (qualifier == kLoadmapmpltvNormalizer) {
            vldmsg::write(log, MSG_COBOL_SOURCE, instance->getInstanceName());
            result = -1;
        } else if (qualifier == kLoadmapmpltvXMLQualifier) {
            vldmsg::write(log, MSG_XML_SOURCE, instance->getInstanceName());
            result = -1;
        }
    }
    for (TWidgetInstance* input : loadmapmpltvInstancesOf(*this, kLoadmapmpltvInput))
        if (validateInputWidgetInstance(input, log) < 0) result = -1;
    if (!loadmapmpltvInstancesOf(*this, kLoadmapmpltvTarget).isEmpty()) {
        vldmsg::write(log, MSG_TARGET_IN_MAPPLET);
        result = -1;
    }
    const auto outputs = loadmapmpltvInstancesOf(*this, kLoadmapmpltvOutput);
    if (outputs.isEmpty()) {
        vldmsg::write(log, MSG_NO_CONNECTED_OUTPUT);
        result = -1;
    } else {
        // An output without inputs is passed over silently as long as another one is fed. With two
        // outputs of which one is connected, only the connected one is walked and no message
        // appears; with both unconnected the mapplet fails.
        bool anyFed = false;
        for (TWidgetInstance* output : outputs) {
            const RWTValOrderedVector<TWidgetInstance*>* inputs = output->getInputWidgetList();
            if (inputs == nullptr || inputs->isEmpty()) continue;
            anyFed = true;
            if (validateOutputWidgetInstance(output, log) < 0) result = -1;
        }
        if (!anyFed) {
            vldmsg::write(log, MSG_NO_CONNECTED_OUTPUT);
            result = -1;
        }
    }
    if (!loadmapmpltvInstancesOf(*this, kLoadmapmpltvNormalizer).isEmpty()) {
        vldmsg::write(log, MSG_NORMALIZER_IN_MAPPLET);
        result = -1;
    }
    if (!loadmapmpltvInstancesOf(*this, kLoadmapmpltvXMLQualifier).isEmpty()) {
        vldmsg::write(log, MSG_XML_QUALIFIER_IN_MAPPLET);
        result = -1;
    }
    // Rules that share one signature, run in this order. The order decides only the sequence of
    // the messages, because a failing rule does not keep the next one from running. The target
    // rule is not among them, as target instances have already been refused above.
    int (TLoaderMapping::*const rules[])(zostream*) = {
        &TLoaderMapping::validateDSQInstances,        &TLoaderMapping::validateERPDSQInstances,
        &TLoaderMapping::validateXMLDSQInstances,     &TLoaderMapping::validateSDKDSQInstances,
        &TLoaderMapping::validateVirtualDSQInstances, &TLoaderMapping::pluginValidateMQDSQInstances,
        &TLoaderMapping::validateMQDSQInstances,      &TLoaderMapping::validateFFSourceInstances,
        &TLoaderMapping::validateMQDSQAsociation,     &TLoaderMapping::validateJoinerInstances,
        &TLoaderMapping::validateMGEPInstances,       &TLoaderMapping::validateDynamicLookUp,
        &TLoaderMapping::validateTCWidgets,
    };
    for (auto rule : rules)
        if ((this->*rule)(log) < 0) result = -1;
    return result;
}

// Checks that everything upstream of one output begins at an instance that can supply data. A null
// instance is asserted and counts as good.
int TLoaderMapping::validateOutputWidgetInstance(TWidgetInstance* instance, zostream* log) {
    if (!QVASSERT(instance != nullptr)) return 0;
    // Upstream, depth first, inputs in list order. An instance is entered once: a diamond is
    // walked once, a cycle ends where it closes, and the first instance without inputs that
    // cannot start a pipeline is the one reported.
    return vldwalk::walkOnce(
        instance, [](TWidgetInstance* i) { return i->getInputWidgetList(); },
        [&](TWidgetInstance* i) {
            // These three kinds may stand at the head of a pipeline inside a mapplet: a source, a
            // sequence, or the input that the using mapping feeds. Returning true marks the
            // instance as a violation, so the message is written just before it.
            if (loadmapmpltvIsKind(i, QV_RUNTIME_CLASS(TSourceInstance)) ||
                loadmapmpltvIsKind(i, QV_RUNTIME_CLASS(TSeqInstance)) ||
                loadmapmpltvIsKind(i, QV_RUNTIME_CLASS(TInputInstance)))
                return false;
            vldmsg::write(log, MSG_UNFED_UPSTREAM, i->getInstanceName());
            return true;
        });
}

// Applies to a mapping that uses mapplets, not to a mapplet itself; there it asserts and answers
// 1. A mapplet instance fails only when it has an SQL override and at least one disconnected
// output port, and each such instance gets its own message.
int TLoaderMapping::checkMappletOutputConnections(zostream* log) {
    if (!QVASSERT(!isMapplet())) return 1;
    int result = 1;
    for (TWidgetInstance* instance : loadmapmpltvInstancesOf(*this, kLoadmapmpltvMapplet)) {
        auto* mapplet = dynamic_cast<TMappletInstance*>(instance);
        if (!QVASSERT(mapplet != nullptr)) continue;
        if (mapplet->isDeleted() || !mapplet->hasSQLOverride()) continue;
        if (mapplet->numberOfDisconnectedOutputPorts() <= 0) continue;
        vldmsg::write(log, MSG_MAPPLET_SQL_OVERRIDE, mapplet->getInstanceName());
        result = 0;
    }
    return result;
}

// Follows the pipelines that begin at source mapplets. Such an instance starts a flow just as a
// qualifier does, so it goes through the same downstream walk, which has to end at targets. Other
// mapplets are skipped here.
int TLoaderMapping::validateSourceMappletInstances(zostream* log) {
    int result = 0;
    for (TWidgetInstance* instance : loadmapmpltvInstancesOf(*this, kLoadmapmpltvMapplet)) {
        auto* widget = dynamic_cast<TMappletWidget*>(instance->getWidget());
        if (!QVASSERT(widget != nullptr)) continue;
        if (!widget->isSource()) continue;
        if (validateWidgetInstance(instance, log) < 0) result = -1;
    }
    return result;
}

// Answers 1 when each mapplet examined is valid and 0 otherwise; a mapplet has nothing to check
// here and also answers 1. The start line is written only if mapplet instances exist.
int TLoaderMapping::validateMappletsInMapping(zostream* log) {
    if (isMapplet()) return 1;
    int result = 1;
    const auto mapplets = loadmapmpltvInstancesOf(*this, kLoadmapmpltvMapplet);
    if (!mapplets.isEmpty()) vldmsg::writeLine(log, MSG_MAPPLETS_START, getType(0), m_name);
    std::unordered_set<const TLoaderMapping*> seen;
    for (TWidgetInstance* instance : mapplets) {
        if (instance->isDeleted()) continue;
        auto* widget = dynamic_cast<TMappletWidget*>(instance->getWidget());
        TLoaderMapping* mapping = widget != nullptr ? widget->getMapping() : nullptr;
        if (!QVASSERT(mapping != nullptr)) continue;
        // Insertion reports false for a mapping already in the set. With two instances of one
        // modified mapplet, the first calls validateMapping and the second reads isValid(), yet
        // both get a verdict line under their own instance name.
        const bool already = !seen.insert(mapping).second;
        // A mapplet used twice is judged once; an unchanged one by its stored verdict.
        const int valid = (!widget->isModified() || already) ? (mapping->isValid() != 0 ? 1 : 0)
                                                             : mapping->validateMapping(nullptr, 0);
        if (valid) {
            vldmsg::write(log, MSG_MAPPLET_VALID, instance->getInstanceName());
        } else {
            // The inner validation is not given this log, so the reader gets only the verdict for
            // the instance here, not the reasons behind it.
            vldmsg::write(log, MSG_MAPPLET_INVALID, instance->getInstanceName());
            result = 0;
        }
    }
    return result;
}

// Answers 1 unless a qualifier's program flow is invalid. Qualifiers without flow information are
// skipped and do not count against the mapping.
int TLoaderMapping::validateProgramFlowInfo(zostream* log) {
    int result = 1;
    bool hasFlow = false;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr && instance->getWidget() != nullptr)) continue;
        if (instance->getWidgetType() != kLoadmapmpltvERPQualifier) continue;
        auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance);
        TERPDSQProgramFlowInfo* flow = qualifier != nullptr ? qualifier->getProgramFlowInfo() : nullptr;
        if (flow == nullptr) continue;
        hasFlow = true;
        vldmsg::write(log, MSG_PROGRAM_FLOW, instance->getInstanceName());
        if (!flow->isValid()) {
            result = 0;
            vldmsg::write(log, MSG_PROGRAM_FLOW_INVALID, instance->getInstanceName());
        }
    }
    // The closing message needs at least one flow: a mapping without any answers 1 but writes
    // nothing.
    if (hasFlow && result) vldmsg::write(log, MSG_PROGRAM_FLOWS_VALID);
    return result;
}
