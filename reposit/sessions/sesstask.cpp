// The session's attribute defaults that follow its mapping (commit type, row treatment,
// incremental aggregation, log file name) and the bookkeeping that keeps its extensions and file
// references consistent with its transformation instances.

#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

enum : uint32_t {
    kLogFileAttr = 2,
    kTestLoadAttr = 5,
    kRowTreatmentAttr = 9,
    kCommitTypeAttr = 13,
    kCommitIntervalAttr = 14,
    kCommitOnEndAttr = 15,
    kRollbackAttr = 16,
    kIncAggregationAttr = 103,
    kReinitAggregationAttr = 104,
};
enum : uint32_t { kUpdateStrategyType = 4, kAggregatorType = 9 };
// The commit type attribute holds one of these as decimal text, "0", "1" or "2"; it is written
// with format and read back with qvUToI.
enum : int { kSourceBased = 0, kTargetBased = 1, kUserDefined = 2 };
constexpr unsigned short kSessFileRefClassId = 511;

// Status words 2 to 5 of a node, by their number.
void setStatusWord(TRepObjectAttr* node, int word, int32_t value) {
    // The number handed on is one lower: word 3 reaches setCheckState as 2, word 5 as 4.
    node->setCheckState(word - 1, value);
}

}  // namespace

// ==== attribute defaults ====

void TSessionTask::setupDefaultSessionAttributes() {
    // The commit and aggregation defaults come from m_bHasTransactionControl and
    // m_bHasTransAggregator, which are read here and not worked out. setupTCTFlag and
    // setupTransAggAndRecoveryFlags therefore have to run first if the attributes are to match the
    // mapping.
    if (m_mapping == nullptr) return;
    for (const TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr || !QVASSERT(instance->getWidgetInstance() != nullptr)) continue;
        if (instance->getWidgetInstance()->getWidgetType() != kUpdateStrategyType) continue;
        TRepObjectAttr* rowTreatment =
            getAttributeRoot() != nullptr ? getAttributeRoot()->find(kRowTreatmentAttr) : nullptr;
        if (QVASSERT(rowTreatment != nullptr)) {
            rowTreatment->setValue(QvUString::format(u"%d", 3));
            rowTreatment->setModified(1);
        }
        break;
    }
    setupUserCommitAttributes(nullptr, nullptr);
    setupIncAggregationAttributes(nullptr, nullptr);
}

// The name is m_name followed by the default text of the session's object type: s_load with a type
// default of .log gives s_load.log. The suffix is not taken from the session's own attribute, so a
// call after a rename rebuilds the name instead of lengthening it.
void TSessionTask::setupDefaultLogfileName() {
    TRepObjectAttr* root = getAttributeRoot();
    if (root == nullptr) return;
    TRepObjectType* type = m_repository != nullptr ? m_repository->getObjectType(getObjectType()) : nullptr;
    const TRepObjectAttr* typeDefault = type != nullptr && type->getFirstAttr() != nullptr
                                            ? type->getFirstAttr()->find(kLogFileAttr)
                                            : nullptr;
    TRepObjectAttr* logFile = root->find(kLogFileAttr);
    if (!QVASSERT(typeDefault != nullptr && logFile != nullptr)) return;
    logFile->setValue(m_name + typeDefault->getAttrValue());
}

void TSessionTask::setupDefaultFilenames() {
    // Each extension looks its own instance up.
    TLookupScope index(*this);
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr) extension->setupDefaultFilenames();
}

void TSessionTask::setupTCTFlag() {
    if (m_mapping == nullptr) return;
    TGraph& graph = m_mapping->getGraph();
    // Remembers whether the graph is this call's own. One that was there already is reset and
    // kept; one built here is cleared again once the flag is known, so the mapping does not end up
    // with a graph it did not have.
    const bool built = graph.isEmpty() != 0;
    if (built)
        m_mapping->buildGraph(1, 0, 0);
    else
        graph.reset();
    RWTValOrderedVector<TWidgetInstance*> controls(5);
    m_bHasTransactionControl = m_mapping->getAllEffectiveTCWidgets(controls) != 0 ? 1 : 0;
    if (built) m_mapping->clearGraph();
    setupUserCommitAttributes(nullptr, nullptr);
}

void TSessionTask::setupTransAggAndRecoveryFlags() {
    if (m_mapping == nullptr) return;
    // Cleared before the search, so that a mapping without a matching aggregator does not keep an
    // old 1. The attributes that depend on the flag are not touched here;
    // setupIncAggregationAttributes brings them into line.
    m_bHasTransAggregator = 0;
    RWTValOrderedVector<TWidgetInstance*> aggregators(10);
    m_mapping->getInstancesOfType(aggregators, kAggregatorType);
    for (TWidgetInstance* aggregator : aggregators) {
        if (aggregator == nullptr || !QVASSERT(aggregator->getWidgetType() == kAggregatorType)) continue;
        if (aggregator->getTransformationScope(0) == 1) {
            m_bHasTransAggregator = 1;
            break;
        }
    }
}

// Brings a tree's commit attributes into line with m_bHasTransactionControl. A null tree stands
// for the session's own, and only that one gets modified marks. commitType, when given, is a kind
// in decimal text that decides the status words of the dependent attributes; it is not stored.
void TSessionTask::setupUserCommitAttributes(TRepObjectAttr* tree, const QvUChar* commitType) {
    const bool own = tree == nullptr || tree == getAttributeRoot();
    if (tree == nullptr) tree = getAttributeRoot();
    TRepObjectAttr* commit = tree != nullptr ? tree->find(kCommitTypeAttr) : nullptr;
    if (!QVASSERT(commit != nullptr)) return;
    // With transaction control a stored "0" or "1" becomes "2". Without it a stored "2" becomes
    // "1", while "0" and "1" are kept.
    if (m_bHasTransactionControl) {
        commit->setValue(QvUString::format(u"%d", kUserDefined));
        if (own) commit->setModified(1);
    } else if (qvUToI(commit->getAttrValue().c_str()) == kUserDefined) {
        // User-defined commits need transaction control: the nearest kind left is target-based.
        commit->setValue(QvUString::format(u"%d", kTargetBased));
        if (own) commit->setModified(1);
    }
    setStatusWord(commit, 3, m_bHasTransactionControl);
    setStatusWord(commit, 4, m_bHasTransactionControl);
    const int kind = qvUToI(commitType != nullptr ? commitType : commit->getAttrValue().c_str());
    for (uint32_t id : {kCommitOnEndAttr, kRollbackAttr}) {
        TRepObjectAttr* node = tree->find(id);
        if (!QVASSERT(node != nullptr)) continue;
        // Words 3 and 4 follow the kind: 1 for target-based, 0 for source-based and user-defined.
        // Word 2 is 1 whatever the kind.
        setStatusWord(node, 3, kind == kTargetBased ? 1 : 0);
        setStatusWord(node, 4, kind == kTargetBased ? 1 : 0);
        setStatusWord(node, 2, 1);
    }
    if (m_bHasTransactionControl) {
        TRepObjectAttr* interval = tree->find(kCommitIntervalAttr);
        if (QVASSERT(interval != nullptr))
            for (int word : {3, 4, 5}) setStatusWord(interval, word, 1);
    }
}

// Returns 0 only when the aggregator flag is set and incremental aggregation is on; flag 1 with
// value "0", or flag 0 with value "1", gives 1. The incremental attribute itself is left alone, so
// a caller that cares has to act on the 0.
int TSessionTask::setupIncAggregationAttributes(TRepObjectAttr* tree, const QvUChar* incAggregation) {
    if (tree == nullptr) tree = getAttributeRoot();
    TRepObjectAttr* incremental = tree != nullptr ? tree->find(kIncAggregationAttr) : nullptr;
    if (!QVASSERT(incremental != nullptr)) return 1;
    const int on = qvUToI(incAggregation != nullptr ? incAggregation : incremental->getAttrValue().c_str());
    const int result = m_bHasTransAggregator && on != 0 ? 0 : 1;
    TRepObjectAttr* reinit = tree->find(kReinitAggregationAttr);
    if (!QVASSERT(reinit != nullptr)) return result;
    // In this branch the reinitialize value is forced to "0" and the node set unused, so an
    // earlier "1" does not linger. The other branch keeps the stored value and only opens the node
    // for use.
    if (m_bHasTransAggregator || on == 0) {
        reinit->setValue(u"0");
        setStatusWord(reinit, 3, 1);
        setStatusWord(reinit, 4, 1);
        reinit->setUsed(0);
    } else {
        setStatusWord(reinit, 3, 0);
        setStatusWord(reinit, 4, 0);
        reinit->setUsed(1);
    }
    setStatusWord(reinit, 2, 1);
    return result;
}

namespace {
// -1 stands for a missing attribute. It equals none of the three kinds, so both callers below run
// into their assertion and answer 0, as they do for a stored number such as 7.
int commitKind(TRepObjectAttr* root) {
    TRepObjectAttr* commit = root != nullptr ? root->find(kCommitTypeAttr) : nullptr;
    if (!QVASSERT(commit != nullptr)) return -1;
    return qvUToI(commit->getAttrValue().c_str());
}
}  // namespace

int TSessionTask::isSourceBasedCommit() {
    const int kind = commitKind(getAttributeRoot());
    if (kind == kSourceBased) return 1;
    if (kind == kTargetBased || kind == kUserDefined) return 0;
    QVASSERT(false);
    return 0;
}

int TSessionTask::isUserDefinedCommit() {
    const int kind = commitKind(getAttributeRoot());
    if (kind == kUserDefined) return 1;
    if (kind == kSourceBased || kind == kTargetBased) return 0;
    QVASSERT(false);
    return 0;
}

// Hands back the number in the attribute as it is, not reduced to 0 or 1, so callers should test
// for nonzero.
int TSessionTask::isTestLoad() {
    TRepObjectAttr* testLoad =
        getAttributeRoot() != nullptr ? getAttributeRoot()->find(kTestLoadAttr) : nullptr;
    if (!QVASSERT(testLoad != nullptr)) return 0;
    return qvUToI(testLoad->getAttrValue().c_str());
}

// Answers 3 for a definition id that is negative when read as signed (0x80000000 and above), 2 for
// a shortcut or part of one, and 1 for the rest, a missing definition included. The id is tested
// first, so a shortcut with such an id gives 3.
int TSessionTask::getWidgetShortcutType(TWidgetInstance* instance) const {
    QVASSERT(m_mapping != nullptr);
    const TRepTable* definition = instance != nullptr ? instance->getWidget() : nullptr;
    if (!QVASSERT(definition != nullptr)) return 1;
    if (static_cast<int32_t>(definition->getObjectId()) < 0) return 3;
    if (definition->isPartOfShortCut() || definition->getShortcutObject() != nullptr) return 2;
    return 1;
}

// ==== extension bookkeeping ====

TRepFileDesc* TSessionTask::getFileObject(uint32_t sessionInstanceId) const {
    // The description returned is still the reference's own; do not hold on to it across
    // removeFileRef.
    QVASSERT(sessionInstanceId != 0);
    for (const TSessFileRef* reference : m_fileRefs)
        if (reference != nullptr && reference->getSessWidgInstId() == sessionInstanceId)
            return reference->getFileDesc();
    return nullptr;
}

void TSessionTask::removeFileRef(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return;
    // Walks from the end because removeAt moves the later entries down; going forward, the entry
    // after a removed one would be passed over. The match is by instance id, so every reference of
    // that instance is deleted.
    for (size_t i = m_fileRefs.entries(); i-- > 0;) {
        TSessFileRef* reference = m_fileRefs[i];
        if (reference != nullptr && reference->getSessWidgInstId() == extension->getSessWidgInstId())
            delete m_fileRefs.removeAt(i);
    }
}

// Both new objects sit in unique_ptrs until they are complete, so an early return frees them and
// leaves m_fileRefs unchanged. The extension argument is not used: the reference is tied to the
// instance's id.
void TSessionTask::addFileRef(TRepSessionExtension*, TSessWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr && instance->getWidgetInstance() != nullptr)) return;
    TWidgetInstance* widgetInstance = instance->getWidgetInstance();
    auto* definition = dynamic_cast<TRepSourceTarget*>(widgetInstance->getWidget());
    if (!QVASSERT(widgetInstance->getWidget() != nullptr)) return;
    const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(kSessFileRefClassId);
    std::unique_ptr<TSessFileRef> reference(rc != nullptr ? dynamic_cast<TSessFileRef*>(rc->CreateObject())
                                                          : nullptr);
    if (!QVASSERT(reference != nullptr)) return;
    reference->setSessWidgInstId(instance->getInstanceId());
    std::unique_ptr<TRepFileDesc> description;
    // The flat file object belongs to the definition, so the session works on a deep copy, and the
    // ids, folder and code page set below do not reach the definition. Without one, a fresh
    // description takes the widget type as its file type.
    if (definition != nullptr && definition->getFlatFileObject() != nullptr) {
        description.reset(
            dynamic_cast<TRepFileDesc*>(definition->getFlatFileObject()->createDeepCopy(0, nullptr)));
        if (!QVASSERT(description != nullptr)) return;
    } else {
        description = std::make_unique<TRepFileDesc>();
        description->setFileType(widgetInstance->getWidgetType());
    }
    description->setFileId(0);
    description->setFolderId(getSubjectId(0));
    description->setRepository(m_repository);
    // A reference without an id of its own could not be stored: none is added.
    if (!QVASSERT(description->assignIds(nullptr) == 0)) return;
    const QvLocale* global = QvLocale::getGlobalLocale();
    const QvLocale* locale = global != nullptr && getLocaleManager() != nullptr
                                 ? getLocaleManager()->getLocale(global->getCodePageId())
                                 : nullptr;
    if (locale != nullptr && locale->getCodePageInfo() != nullptr)
        description->setCodePageId(locale->getCodePageInfo()->getID());
    reference->setFileDesc(description.release());
    m_fileRefs.insert(reference.release());
}

// Gives an extension another subtype while keeping the object itself, so pointers to it stay
// valid. Source extensions are refused, since they take their content from their qualifier's
// through updateSourceSessionExtension. Up to the copy a -1 means nothing was changed; after the
// swap it means a source could not follow, and the new subtype stays.
int TSessionTask::changeExtensionType(TRepSessionExtension* extension, uint32_t subtype) {
    if (!QVASSERT(extension != nullptr)) return -1;
    if (extension->getWidgetType() == TRepSessionExtension::kSourceKind) return -1;
    TSessWidgetInstance* instance = getSessWidgetInstance(extension->getSessWidgInstId());
    if (!QVASSERT(instance != nullptr)) return -1;
    if (!instance->isValidExtensionType(extension->getExtnType(), subtype)) return -1;
    TRepSessionExtension* definition =
        m_repository != nullptr ? m_repository->getExtensionObject(extension->getExtnType(), subtype)
                                : nullptr;
    if (!QVASSERT(definition != nullptr)) return -1;

    // The new content is built beside the old one, which stays until the copy has succeeded.
    TRepSessionExtension rebuilt;
    rebuilt.setRepository(m_repository);
    rebuilt.setSession(this);
    rebuilt.setSessionInstance(extension->getSessionInstance());
    rebuilt.setExtnType(extension->getExtnType(), subtype);
    rebuilt.setExtnId(extension->getExtnId());
    rebuilt.setSessWidgInstId(extension->getSessWidgInstId());
    rebuilt.setWidgetType(extension->getWidgetType());
    if (rebuilt.copyObject(definition, 0, nullptr) != 1) return -1;

    // Has to be asked before the swap, while hasFileInfo still speaks for the old subtype; the
    // same question further down concerns the new one.
    if (extension->hasFileInfo()) removeFileRef(extension);
    // Taken out and put back: the session's list is ordered by the keys the subtype is one of.
    for (size_t i = m_extensions.entries(); i-- > 0;)
        if (m_extensions[i] == extension) m_extensions.removeAt(i);
    extension->swapContent(rebuilt);
    extension->setupDefaultFilenames();
    addExtension(extension);

    const bool qualifier = extension->getWidgetType() != TRepSessionExtension::kSourceKind &&
                           extension->getWidgetType() != TRepSessionExtension::kTargetKind;
    if (qualifier && updateSourceSessionExtension(extension) != 0) return -1;
    if (!extension->hasFileInfo()) return 0;
    // A target gets one reference under its own instance id. For a qualifier the references go to
    // the sources behind it, and only to those whose instance has a nonzero extension id.
    if (!qualifier) {
        addFileRef(extension, instance);
        return 0;
    }
    RWTValOrderedVector<uint32_t> sourceIds(5);
    getSourcesForDSQ(sourceIds, instance->getWidgetInstance());
    for (uint32_t sourceId : sourceIds) {
        TWidgetInstance* source = m_mapping != nullptr ? m_mapping->findInstanceById(sourceId) : nullptr;
        TSessWidgetInstance* sourceInstance =
            source != nullptr ? dynamic_cast<TSessWidgetInstance*>(source->getSessionAttrObject()) : nullptr;
        if (!QVASSERT(sourceInstance != nullptr)) continue;
        TRepSessionExtension* sourceExtension =
            getSessionExtension(sourceInstance->getInstanceId(), extension->getExtnId());
        if (!QVASSERT(sourceExtension != nullptr)) continue;
        if (sourceInstance->getExtensionId() != 0) addFileRef(sourceExtension, sourceInstance);
    }
    return 0;
}

int TSessionTask::isSourceSessionExtension(const TRepSessionExtension* extension) const {
    if (!QVASSERT(extension != nullptr && extension->getSessWidgInstId() != 0)) return 0;
    // The instance's widget type decides, not the type kept in the extension. A missing instance
    // gives 0 here and in isDSQSessionExtension too, so two zeros do not prove a target.
    const TSessWidgetInstance* instance = getSessWidgetInstance(extension->getSessWidgInstId());
    if (!QVASSERT(instance != nullptr)) return 0;
    return instance->getWidgetType() == TRepSessionExtension::kSourceKind ? 1 : 0;
}

int TSessionTask::isDSQSessionExtension(const TRepSessionExtension* extension) const {
    if (!QVASSERT(extension != nullptr && extension->getSessWidgInstId() != 0)) return 0;
    const TSessWidgetInstance* instance = getSessWidgetInstance(extension->getSessWidgInstId());
    if (!QVASSERT(instance != nullptr)) return 0;
    const uint32_t kind = instance->getWidgetType();
    return kind != TRepSessionExtension::kSourceKind && kind != TRepSessionExtension::kTargetKind ? 1 : 0;
}

// Overwrites the extensions of the sources behind a qualifier with the qualifier's content,
// pairing them by the source's instance id and the same extension id. Having no sources counts as
// success. The first failed copy ends the loop with -1, and sources handled before it keep their
// new content.
int TSessionTask::updateSourceSessionExtension(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return -1;
    TSessWidgetInstance* instance = getSessWidgetInstance(extension->getSessWidgInstId());
    if (!QVASSERT(instance != nullptr && instance->getWidgetInstance() != nullptr)) return -1;
    RWTValOrderedVector<uint32_t> sourceIds(5);
    getSourcesForDSQ(sourceIds, instance->getWidgetInstance());
    for (uint32_t sourceId : sourceIds) {
        TWidgetInstance* source = m_mapping != nullptr ? m_mapping->findInstanceById(sourceId) : nullptr;
        TSessWidgetInstance* sourceInstance =
            source != nullptr ? dynamic_cast<TSessWidgetInstance*>(source->getSessionAttrObject()) : nullptr;
        if (!QVASSERT(sourceInstance != nullptr)) continue;
        TRepSessionExtension* sourceExtension =
            getSessionExtension(sourceInstance->getInstanceId(), extension->getExtnId());
        if (!QVASSERT(sourceExtension != nullptr)) continue;
        // Clearing comes first, because the instance id, extension id and kind set next are the
        // source's own and have to outlast it.
        sourceExtension->clearObject();
        sourceExtension->setSessWidgInstId(sourceInstance->getInstanceId());
        sourceExtension->setExtnId(extension->getExtnId());
        sourceExtension->setWidgetType(TRepSessionExtension::kSourceKind);
        // A failed copy leaves the source's extension cleared but listed: the list still owns it.
        if (sourceExtension->copyObject(extension, 0, nullptr) != 1) return -1;
    }
    return 0;
}

void TSessionTask::getAllNonReusableComponentTasks(const std::vector<TComponentInstance*>* components,
                                                   RWTValOrderedVector<TRepTask*>& tasks, int state) {
    if (!QVASSERT(components != nullptr)) return;
    for (const TComponentInstance* component : *components) {
        if (component == nullptr) continue;
        auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
        if (task == nullptr || task->getObjectType() == TComponentInstance::kSessionConfigType) continue;
        // The two truth values must differ: state 0 picks the modified tasks, any nonzero state
        // the unmodified ones. Matches are appended, and tasks is not emptied first.
        if (!task->isReusable() && (task->isModified() != 0) != (state != 0)) tasks.append(task);
    }
}
