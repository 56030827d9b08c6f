// The validation run of a mapping or mapplet: expand the mapplets into a copy, run every check on
// the copy, store the verdict and write the summary. No check stops the others, so one run reports
// everything the checks see.

#include "reposit/cache/foldcache.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/validation/vldmsg.h"

namespace {

enum : int {
    MSG_CHANGED_IN_REPOSITORY = 32709,
    MSG_CHANGED_IN_REPOSITORY_2 = 32710,
    MSG_VALID = 32711,
    MSG_INVALID = 32712,
    MSG_INSTANCES_START = 32716,
    MSG_INSTANCES_PASSED = 32717,
    MSG_INSTANCES_FAILED = 32718,
    MSG_FLOW_START = 32735,
    LOADMAPDRV_MSG_NO_SOURCE = 32736,
    MSG_NO_TARGET = 32737,
    LOADMAPDRV_MSG_FLOW_PASSED = 32738,
    LOADMAPDRV_MSG_FLOW_FAILED = 32739,
};

enum : uint32_t {
    kLoadmapdrvSource = 1,
    kLoadmapdrvTarget = 2,
    kLoadmapdrvNormalizer = 14,
    kLoadmapdrvMapplet = 44,
};
// The instances that read a source's rows, in the order the flow check collects them.
constexpr uint32_t kQualifierKinds[] = {3, 45, 55, 84, 56};

// A dynamic_cast of a null widget yields null, so an instance without a widget, or with another
// kind of widget, counts as not being a source mapplet. The instance pointer itself is
// dereferenced unchecked and must not be null.
bool loadmapdrvIsSourceMapplet(TWidgetInstance* instance) {
    auto* widget = dynamic_cast<TMappletWidget*>(instance->getWidget());
    return widget != nullptr && widget->isSource() != 0;
}

}  // namespace

// Tells whether a run needs an expanded copy. A mapplet always answers 0, so
// validateExpandedMapping checks it directly instead of expanding it.
int TLoaderMapping::hasMapplet() const {
    if (isMapplet()) return 0;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        // Deleted instances don't count, but the deleted flag is consulted only when a widget is
        // attached. An instance without one still goes on to the type and id tests.
        if (instance->getWidget() != nullptr && instance->isDeleted()) continue;
        if (instance->getWidgetType() == kLoadmapdrvMapplet) return 1;
        // An earlier expansion gave what it took out of a mapplet the mapplet instance's id above.
        if ((instance->getObjectId() >> 16) != 0) return 1;
    }
    return 0;
}

// Appends to out without clearing it, so the caller passes an empty vector or accepts a mixed
// result.
void TLoaderMapping::getNormalizerInstances(RWTValOrderedVector<TWidgetInstance*>& out, int vsam) const {
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kLoadmapdrvNormalizer) continue;
        auto* normalizer = dynamic_cast<TNormalWidget*>(instance->getWidget());
        if (normalizer == nullptr) continue;
        // Both sides are reduced to bool before comparing, so any non-zero vsam selects the VSAM
        // normalizers and 0 selects the others.
        if ((normalizer->isVSAM() != 0) == (vsam != 0)) out.append(instance);
    }
}

// Returns 1 for valid and 0 for invalid, and leaves the same verdict in m_valid. The old value is
// kept first, because the end of the method compares against it.
int TLoaderMapping::validateMapping(zostream* log, int forSave) {
    const uint32_t before = m_valid;
    if (hasMapplet()) initMappletIOFieldPairs();
    m_valid = static_cast<uint32_t>(validateExpandedMapping(log, forSave));
    if (forSave) {
        // What a save stores beside the mapping; the verdict does not depend on it.
        addMapDSQInfo();
        (void)parse(nullptr, TOptions::m_bSaveYGData, 0);
        buildTargetDependencies();
    }
    // hasChanged is asked only outside a save and only while the flag is still clear. Once set
    // below, the flag alone forces the verdict to 0 on later runs for as long as it stays set.
    if (m_bChangedInRepository || (!forSave && hasChanged(0, 1) != 0)) {
        // The explanation is written only when the checks themselves passed. Otherwise the mapping
        // is invalid anyway and the log already says why.
        if (m_valid == 1) {
            vldmsg::writeLine(log, MSG_CHANGED_IN_REPOSITORY, getType(0), m_name);
            vldmsg::writeLine(log, MSG_CHANGED_IN_REPOSITORY_2);
        }
        m_valid = 0;
        m_bChangedInRepository = 1;
    }
    vldmsg::writeLine(log, m_valid == 1 ? MSG_VALID : MSG_INVALID, getType(1), m_name);
    // The comparison comes after the repository override. A mapping that was 1, passed its checks
    // and was then forced to 0 therefore counts as changed.
    if (m_valid != before) {
        // The change counts as a modification (change count, delayed versioning) without leaving
        // an unmodified mapping marked modified.
        if (isModified()) {
            setModified(1);
        } else {
            setModified(1);
            setModified(0);
        }
    }
    return m_valid != 0 ? 1 : 0;
}

// Collects one verdict that starts at 1 and can only drop to 0. The checks called here don't share
// a return convention: most return non-zero for success, but pipelineCheck and
// customMappingValidateBySDKWidgets return 0 for success.
int TLoaderMapping::validateExpandedMapping(zostream* log, int forSave) {
    int verdict = 1;
    TLoaderMapping* target = this;
    TLoaderMapping* copy = nullptr;
    int expansion = -1;
    const int expands = hasMapplet();
    // A copy another client cached stays the cached one: the run works on a copy of its own.
    TLoaderMapping* cachedBefore = m_expandedMapping;
    if (expands) {
        buildMapTargetInfo();
        expansion = getExpandedMapping(copy, 0, nullptr, nullptr, 0, 1);
        // A failed expansion fails the verdict, but target remains this mapping, so the remaining
        // checks still run and report on the unexpanded form.
        if (expansion != 0 || copy == nullptr) {
            verdict = 0;
            copy = nullptr;
        } else {
            target = copy;
            // An invalid state already recorded in the copy by the expansion carries over, even if
            // every check below passes.
            if (copy->m_valid == 0) verdict = 0;
        }
    }
    target->buildGraph(1, 0, 1);
    if (!target->validateWidgets(log)) verdict = 0;
    // The two flow checks are not interchangeable: validateFlow asserts that it is not called on a
    // mapplet and then returns 0.
    if (target->isMapplet() ? !target->validateMappletFlow(log) : !target->validateFlow(log, 0)) verdict = 0;
    if (!target->parse(log, forSave ? TOptions::m_bSaveYGData : 0, 0)) verdict = 0;
    if (!target->validateProgramFlowInfo(log)) verdict = 0;
    QvUString text;
    if (target->pipelineCheck(text, log, 0) != 0) verdict = 0;
    if (!target->checkJoinerNumberOfInputGroups(log)) verdict = 0;
    // Reported on the mapping as the user drew it; it never makes the mapping invalid.
    (void)checkJoinerLkupConditionInputPortCnxs(log);
    // These steps read from target, so they have to finish before the copy is deleted below.
    // Without an expansion target is this mapping, and addTargetInfo runs just once.
    if (forSave) {
        target->addTargetInfo();
        if (target != this) addTargetInfo();
        copyTargetLoadOrder(target);
        if (expands) mergeMapTargInfo(target);
    }
    // Called on this mapping rather than on target, so it sees the mapplets unexpanded.
    if (customMappingValidateBySDKWidgets(log) != 0) verdict = 0;
    if (copy != nullptr) {
        copy->deleteExpandedMapping();
        // The copy shares the mapping's definitions: it lets go of them before it goes.
        TFolderCacheManager::clearChildren(copy);
        delete copy;
    }
    // Also runs when the expansion failed, and puts back a null pointer if nothing was cached
    // before. Every path that expanded must reach it, so an early return above would leave the
    // cache pointer altered.
    if (expands) setExpandedMapping(cachedBefore);
    return verdict;
}

int TLoaderMapping::validateWidgets(zostream* log) {
    vldmsg::writeLine(log, MSG_INSTANCES_START, getType(0), m_name);
    int passed = 1;
    for (TWidgetInstance* instance : m_widgetInstances) {
        // An instance that is null or has no widget is skipped after the assertion and does not by
        // itself fail the check.
        if (!QVASSERT(instance != nullptr && instance->getWidget() != nullptr)) continue;
        // The definition's own checks name the instance in their messages.
        instance->getWidget()->setInstanceName(instance->getInstanceName());
        if (instance->validateAtts(nullptr, log, nullptr, nullptr, 0, nullptr) == 0) passed = 0;
    }
    // The execution order is checked only once every instance has passed its own validation.
    if (passed && !validateStoredProcedureExecOrder(log)) passed = 0;
    vldmsg::writeLine(log, passed ? MSG_INSTANCES_PASSED : MSG_INSTANCES_FAILED, getType(0), m_name);
    return passed;
}

// n is only handed on to validateMappingFlow, which ignores it. Returns 1 when the flow passes and
// 0 when it fails.
int TLoaderMapping::validateFlow(zostream* log, int n) {
    if (!QVASSERT(!isMapplet())) return 0;
    vldmsg::writeLine(log, MSG_FLOW_START, getType(0), m_name);
    int passed = 1;
    RWTValOrderedVector<TWidgetInstance*> sources(16), qualifiers(16), mapplets(8), normalizers(8),
        targets(16);
    getInstancesOfType(sources, kLoadmapdrvSource);
    // All five kinds gather in one vector, which relies on getInstancesOfType adding to what is
    // already there.
    for (uint32_t kind : kQualifierKinds) getInstancesOfType(qualifiers, kind);
    getInstancesOfType(mapplets, kLoadmapdrvMapplet);
    // Only VSAM normalizers are fetched, since only they can stand in for a qualifier in the
    // source test below.
    getNormalizerInstances(normalizers, 1);
    bool sourceMapplet = false;
    for (TWidgetInstance* m : mapplets)
        if (loadmapdrvIsSourceMapplet(m)) sourceMapplet = true;
    // A source needs a reader beside it: one source with no qualifier and no VSAM normalizer
    // fails, and so does a qualifier without a source. A single source mapplet satisfies the test
    // alone.
    if ((sources.isEmpty() || (qualifiers.isEmpty() && normalizers.isEmpty())) && !sourceMapplet) {
        vldmsg::writeLine(log, LOADMAPDRV_MSG_NO_SOURCE, getType(0));
        passed = 0;
    }
    getInstancesOfType(targets, kLoadmapdrvTarget);
    if (targets.isEmpty()) {
        vldmsg::writeLine(log, MSG_NO_TARGET, getType(0));
        passed = 0;
    }
    // Runs even after a missing source or target was reported, so its messages appear in the same
    // log.
    if (validateMappingFlow(log, n) != 0) passed = 0;
    // From here each check runs only if everything before it passed, so a mapping without a target
    // gets no messages from these four. Their non-zero results mean success and are reduced to 1.
    if (passed) passed = checkMappletOutputConnections(log) != 0 ? 1 : 0;
    if (passed) passed = checkLinkDataTypes(log) != 0 ? 1 : 0;
    if (passed) passed = checkThatSourcesAreRelated(log) != 0 ? 1 : 0;
    if (passed) passed = checkJoinerInputs(log) != 0 ? 1 : 0;
    vldmsg::writeLine(log, passed ? LOADMAPDRV_MSG_FLOW_PASSED : LOADMAPDRV_MSG_FLOW_FAILED, getType(0),
                      m_name);
    return passed;
}

// Returns 0 when all rules hold and -1 otherwise, the reverse of validateFlow's convention.
int TLoaderMapping::validateMappingFlow(zostream* log, int) {
    if (!QVASSERT(!isMapplet())) return -1;
    // Every instance is prepared before the first rule runs, because a rule may look at more than
    // the instance it is named for. Null entries are asserted and skipped.
    for (TWidgetInstance* instance : m_widgetInstances)
        if (QVASSERT(instance != nullptr)) instance->prepareIOWidgetList(3);
    // The rules run in table order, which also orders their messages in the log. A new entry must
    // take just the log and return a negative number on failure.
    int (TLoaderMapping::*const rules[])(zostream*) = {
        &TLoaderMapping::validateDSQInstances,
        &TLoaderMapping::validateSourceMappletInstances,
        &TLoaderMapping::validateERPDSQInstances,
        &TLoaderMapping::validateXMLDSQInstances,
        &TLoaderMapping::validateSDKDSQInstances,
        &TLoaderMapping::validateVirtualDSQInstances,
        &TLoaderMapping::pluginValidateMQDSQInstances,
        &TLoaderMapping::validateMQDSQInstances,
        &TLoaderMapping::validateFFSourceInstances,
        &TLoaderMapping::validateMQDSQAsociation,
        &TLoaderMapping::validateTargetInstances,
        &TLoaderMapping::validateJoinerInstances,
        &TLoaderMapping::validateMGEPInstances,
        &TLoaderMapping::validateNiOr1Rule,
        &TLoaderMapping::validateXMLSources,
        &TLoaderMapping::validateXMLTargets,
        &TLoaderMapping::validateMQTargets,
        &TLoaderMapping::validateDynamicLookUp,
        &TLoaderMapping::validatePluginTargetInstances,
        &TLoaderMapping::validateTCWidgets,
        &TLoaderMapping::validateHangDetection,
    };
    int result = 0;
    for (auto rule : rules)
        if ((this->*rule)(log) < 0) result = -1;
    return result;
}
