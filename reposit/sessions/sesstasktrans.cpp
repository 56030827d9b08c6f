// The transient session of a debugging run: a default session for the mapping whose extensions,
// attribute values, connections and session configuration take the debugger configuration's
// values. It lives in memory only.

#include <memory>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdbgcfg.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/validation/vldnamefix.h"

namespace {

// Session attributes and the session parameter each takes.
struct SesstasktransParamRow {
    // The two numbers belong to unrelated numberings: attrId is looked up in the session's
    // attribute tree, param among the debugger configuration's session parameters.
    uint32_t attrId;
    int param;
};
// Row {9, 3} gives session attribute 9 the text of session parameter 3. Row {105, 7} repeats the
// two run constants below, so both places have to change together.
constexpr SesstasktransParamRow kSesstasktransParams[] = {
    {9, 3}, {4, 5}, {101, 6}, {105, 7}, {7, 8}, {8, 9},
};
constexpr uint32_t kSesstasktransRunAttr = 105;
constexpr int kSesstasktransRunParam = 7;
constexpr int kSesstasktransNameParam = 2;
constexpr int kSesstasktransConfigParam = 1;
// Looked up in the configuration component's tree, not in the session's, which has an attribute 3
// of its own.
constexpr uint32_t kSesstasktransConfigAttr = 3;
// Name kind of sessions, for the characters a name may hold.
constexpr uint32_t kSesstasktransSessionNameKind = 82;
// Scope bit of a value overridden per partition; flag bit of a reference kept per partition.
constexpr int32_t kSesstasktransPartitionScope = 0x10;
// Same value as the scope bit above, but tested on the flags of a connection reference, not on the
// scope of an attribute.
constexpr uint32_t kSesstasktransPartitionRef = 0x10;

// A null root or an id the tree lacks ends in the assertion and writes nothing; the caller is not
// told.
void sesstasktransSetValue(TRepObjectAttr* root, uint32_t attrId, const QvUString& value) {
    TRepObjectAttr* attribute = root != nullptr ? root->find(attrId) : nullptr;
    if (QVASSERT(attribute != nullptr)) attribute->setValue(value);
}

}  // namespace

// Returns 0 on success and -1 on failure. The default session is built first, then the debugger's
// values are laid over it, and the name comes last. A -1 after createDefaultSession leaves the
// session partly filled, since nothing here undoes the earlier steps.
int TSessionTask::createTransientSession(const QvDebuggerConfig* config, const QvUString& prefix) {
    if (!QVASSERT(config != nullptr)) return -1;
    // Another kind of run needs no transient session, so 0 reports success with this object
    // untouched.
    if (config->getConfigKind() != QvDebuggerConfig::kRunMappingSession) return 0;
    // Written before createDefaultSession so that the value is in the tree while the default
    // session is built; the parameter table writes the same attribute again afterwards.
    if (QVASSERT(getAttributeRoot() != nullptr))
        sesstasktransSetValue(getAttributeRoot(), kSesstasktransRunAttr,
                              config->getSessParamValue(kSesstasktransRunParam));
    if (createDefaultSession(config->getMappingId(), config->getFolderId(), nullptr) != 0) return -1;

    // Finds the debugger's table through the object id of the widget instance behind a session
    // instance. Null means one of them is missing, and both loops below then skip the extension
    // instead of failing.
    auto tableOf = [config](const TSessWidgetInstance* instance) -> QvTableInfo* {
        if (!QVASSERT(instance != nullptr && instance->getWidgetInstance() != nullptr)) return nullptr;
        QvTableInfo* table = config->getTableInfo(instance->getWidgetInstance()->getObjectId());
        QVASSERT(table != nullptr);
        return table;
    };
    // A merge may rebuild an extension in place, so the walk keeps its own list.
    const std::vector<TRepSessionExtension*> extensions(m_extensions.begin(), m_extensions.end());
    // Sources wait for a second pass because their record is chosen through a qualifier with the
    // same extension id; by then the pass over the other extensions is complete.
    std::vector<TRepSessionExtension*> sources;
    for (TRepSessionExtension* extension : extensions) {
        if (!QVASSERT(extension != nullptr)) continue;
        QvTableInfo* table = tableOf(getSessWidgetInstance(extension->getSessWidgInstId()));
        if (table == nullptr) continue;
        if (isSourceSessionExtension(extension)) {
            sources.push_back(extension);
            continue;
        }
        // A non-source extension takes the first record of its table. Emptiness is tested first
        // because front() on an empty container is undefined.
        if (!QVASSERT(!table->getExtensions().empty() && table->getExtensions().front() != nullptr)) continue;
        // The merge helpers answer 1 for success and 0 for failure, unlike this method's own 0 and
        // -1.
        if (mergeTransientExtensions(table->getExtensions().front().get(), extension) == 0) return -1;
    }
    for (TRepSessionExtension* source : sources) {
        QvTableInfo* sourceTable = tableOf(getSessWidgetInstance(source->getSessWidgInstId()));
        if (sourceTable == nullptr) continue;
        RWTValOrderedVector<TRepSessionExtension*>* sharing = nullptr;
        getSessionExtensions(source->getExtnId(), sharing);
        // Deletes the vector that getSessionExtensions handed out at the end of each round, also
        // on the early exits; sharing stays a plain alias.
        std::unique_ptr<RWTValOrderedVector<TRepSessionExtension*>> owned(sharing);
        TRepSessionExtension* qualifier = nullptr;
        if (sharing != nullptr)
            for (TRepSessionExtension* candidate : *sharing)
                if (candidate != nullptr && isDSQSessionExtension(candidate)) {
                    qualifier = candidate;
                    break;
                }
        if (qualifier == nullptr) continue;
        QvTableInfo* qualifierTable = tableOf(getSessWidgetInstance(qualifier->getSessWidgInstId()));
        if (qualifierTable == nullptr || !QVASSERT(!qualifierTable->getExtensions().empty() &&
                                                   qualifierTable->getExtensions().front() != nullptr))
            continue;
        // The source table's copy that belongs to this qualifier; without one the source keeps
        // the copy of the qualifier's extension the default session made.
        QvTableExtn* record = sourceTable->getTableExtn(qualifierTable->getExtensions().front()->getExtnId());
        if (record != nullptr && mergeTransientExtensions(record, source) == 0) return -1;
    }

    if (TRepObjectAttr* root = getAttributeRoot(); root != nullptr) {
        for (const SesstasktransParamRow& row : kSesstasktransParams)
            sesstasktransSetValue(root, row.attrId, config->getSessParamValue(row.param));
        // The totals are read only after both merge passes and stored as decimal text, so 3
        // becomes "3".
        sesstasktransSetValue(root, kTotalSourcePartitionsAttr,
                              QvUString::format(u"%u", getTotalSourcePartitions()));
        sesstasktransSetValue(root, kTotalTargetPartitionsAttr,
                              QvUString::format(u"%u", getTotalTargetPartitions()));
    }

    TConfigInstance* configComponent = nullptr;
    for (TComponentInstance* component : m_components)
        if (QVASSERT(component != nullptr) && component->isSessionConfig()) {
            // The search ends at the first session configuration component, even if the cast
            // fails; the test after the loop then skips the configuration step and the session
            // still gets its name.
            configComponent = dynamic_cast<TConfigInstance*>(component);
            QVASSERT(configComponent != nullptr);
            break;
        }
    if (QVASSERT(configComponent != nullptr)) {
        const uint32_t configId = config->getSessConfigId();
        const TSessionConfig* held = configComponent->getConfig();
        // A held configuration stays if configId is 0 or is its own id. Holding 12 with configId
        // 15 fetches 15; holding 12 with configId 0 keeps 12.
        if (held == nullptr || (configId != 0 && held->getObjectId() != configId)) {
            // The component lets go first: the session frees the configuration it fetched before.
            configComponent->setConfig(nullptr);
            TRepositObject* fetched = nullptr;
            // The cast also catches a null result and an object of another class, which is what
            // makes the static_cast below valid.
            if (fetchComponent(configId, 0, getUTCRefTime(1), kSessionConfigComponent, fetched) != 0 ||
                dynamic_cast<TSessionConfig*>(fetched) == nullptr)
                return -1;
            configComponent->setConfig(static_cast<TSessionConfig*>(fetched));
        }
        sesstasktransSetValue(configComponent->getAttributeRoot(0), kSesstasktransConfigAttr,
                              config->getCfgParamValue(kSesstasktransConfigParam));
    }

    // Prefix "dbg_" and name parameter "m_orders" give "dbg_Session_m_orders". Invalid characters
    // are replaced before setName sees the text.
    QvUString name = QvUString::format(u"%sSession_%s", prefix.c_str(),
                                       config->getSessParamValue(kSesstasktransNameParam).c_str());
    replaceInvalidChars(name, kSesstasktransSessionNameKind, -1, nullptr);
    setName(name);
    setupDefaultLogfileName();
    return 0;
}

int TSessionTask::mergeTransientExtensions(const QvTableExtn* record, TRepSessionExtension* extension) {
    if (!QVASSERT(record != nullptr && extension != nullptr)) return 0;
    if (record->getType() != extension->getExtnType()) return 0;
    // A different type is a failure, a different subtype is adapted. That must happen before the
    // merges, since the attribute merge compares the extension's tree with the record node by
    // node.
    if (record->getSubtype() != extension->getExtnSubType() &&
        changeExtensionType(extension, record->getSubtype()) != 0)
        return 0;
    // Both merges run even if the first one fails; only two successes give 1.
    const int attributes = mergeTransientAttributes(record, extension);
    const int references = mergeTransientConnectionReferences(record, extension);
    return attributes == 1 && references == 1 ? 1 : 0;
}

int TSessionTask::mergeTransientAttributes(const QvTableExtn* record, TRepSessionExtension* extension) {
    if (!QVASSERT(record != nullptr && extension != nullptr)) return 0;
    TRepObjectAttr* root = extension->getAttributeRoot(0);
    // Nothing to fill counts as success. The partition test also guards the getPartitionId(0) call
    // below.
    if (root == nullptr || extension->getNumberOfPartitions() == 0) return 1;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(root->flattenTree());
    // Nodes and record values are paired by position, so unequal counts cannot be matched and
    // nothing is written.
    if (flat == nullptr || flat->entries() != record->getAttrs().size()) return 0;
    TRepObjectAttr* partitionRoot = extension->getAttributeRoot(extension->getPartitionId(0));
    for (size_t i = 0; i < flat->entries(); ++i) {
        TRepObjectAttr* node = (*flat)[i];
        const QvRepObjectAttr* value = record->getAttrs()[i].get();
        if (!QVASSERT(node != nullptr && value != nullptr)) return 0;
        // A value kept per partition goes to the node with the same id in the first partition's
        // tree; the other partitions are not touched.
        if ((node->getAttrScope() & kSesstasktransPartitionScope) != 0) {
            node = partitionRoot != nullptr ? partitionRoot->find(node->getAttrId()) : nullptr;
            if (!QVASSERT(node != nullptr)) return 0;
        }
        // Confirms that position i means the same attribute on both sides. A failure here leaves
        // the values before i already written.
        if (!QVASSERT(node->getAttrId() == value->getAttrId())) return 0;
        // A password arrives only encoded under the host's key; anything else is refused rather
        // than stored in the clear.
        if (node->getAttrType() == REP_ATTR_PASSWORD && !value->getValue().isEmpty()) {
            QvUString clear;
            if (decryptString(value->getValue().c_str(), clear) != 0) return 0;
        }
        // A password is stored as it arrived, still encoded; the decoded text above serves only as
        // a test.
        node->setValue(value->getValue());
    }
    return 1;
}

int TSessionTask::mergeTransientConnectionReferences(const QvTableExtn* record,
                                                     TRepSessionExtension* extension) {
    if (!QVASSERT(record != nullptr && extension != nullptr && extension->getCnxRefs() != nullptr)) return 0;
    TExtnPartition* firstPartition = extension->getNumberOfPartitions() > 0
                                         ? extension->getExtnPartition(extension->getPartitionId(0))
                                         : nullptr;
    for (TRepCnxRef* reference : *extension->getCnxRefs()) {
        if (!QVASSERT(reference != nullptr)) continue;
        // The extension's entry only stands for the partitions' own references, so the first
        // partition's reference with the same connection number is set in its place.
        if ((reference->getFlags() & kSesstasktransPartitionRef) != 0) {
            if (!QVASSERT(firstPartition != nullptr)) return 0;
            reference = TRepCnxRef::findCnxRefByCnxNumber(reference, firstPartition->getCnxRefs());
            if (!QVASSERT(reference != nullptr)) return 0;
        }
        // Number and name must both agree. There is no break, so the last fitting record decides,
        // and a reference that none fits keeps its object.
        for (const std::unique_ptr<QvTableCnxRef>& chosen : record->getCnxRefs()) {
            if (chosen == nullptr || chosen->getCnxNumber() != reference->getConnectionNumber() ||
                chosen->getRefName() != reference->getName())
                continue;
            // Id 0 means no connection was chosen: that fails the merge for a required reference
            // and clears an optional one.
            if (chosen->getCnxId() == 0) {
                if (chosen->isRequired()) return 0;
                reference->setRefObject(nullptr);
                continue;
            }
            // The session's own connections are tried first and a fetch follows only if the id is
            // absent there.
            TRepConnection* connection = getConnection(chosen->getCnxId());
            if (connection == nullptr &&
                (fetchConnection(chosen->getCnxId(), connection) != 0 || connection == nullptr))
                return 0;
            reference->setRefObject(connection);
        }
    }
    return 1;
}
