// The transient set-up of a session instance for debugging and data-profiling runs, and the
// replacement of connection variables by the connections a run names.

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdbgcfg.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

enum : int { kSitransUnknownVariableMsg = 22142, kSitransBadConnectionMsg = 22209 };
enum : uint32_t { kSitransSourceCnxAttr = 7, kSitransTargetCnxAttr = 8, kSitransREHCnxAttr = 210 };

// Built once: the two variables a run resolves itself, never replaced from the parameters.
const QvUString& sitransSourceVariable() {
    static const QvUString text(u"$Source");
    return text;
}
const QvUString& sitransTargetVariable() {
    static const QvUString text(u"$Target");
    return text;
}

void sitransSetError(QvUString* error, const QvUString& text) {
    if (error != nullptr) *error = text;
}

// The value of the first parameter named like text, ignoring case; null when none is.
const QvUString* sitransParameter(const RWTValOrderedVector<QvUString>& names,
                                  const RWTValOrderedVector<QvUString>& values, const QvUString& text) {
    for (size_t i = 0; i < names.entries(); ++i)
        if (names[i].equalsIgnoreCase(text) != 0) return &values[i];
    return nullptr;
}

// Each parameter in turn replaces the node's value when the value is its name; a replaced value
// meets the later parameters too.
void sitransExpandAttr(TRepObjectAttr* node, const RWTValOrderedVector<QvUString>& names,
                       const RWTValOrderedVector<QvUString>& values) {
    if (node == nullptr) return;
    for (size_t i = 0; i < names.entries(); ++i)
        if (node->getAttrValue().equalsIgnoreCase(names[i]) != 0) node->setValue(values[i]);
}

}  // namespace

// ---- transient instances ----

int TSessionInstance::createTransientSessionInst(QvDebuggerConfig* config, const QvUString& prefix) {
    if (!QVASSERT(config != nullptr)) return -1;
    // A worklet run has no session instance to prepare.
    if (config->getConfigKind() == QvDebuggerConfig::kRunWorklet) return -1;
    TSessionTask* session = getSession();
    if (!QVASSERT(m_task != nullptr) || !QVASSERT(session != nullptr)) return -1;
    if (session->createTransientSession(config, prefix) != 0) return -1;
    // A session read from the repository carries its name in its task part only.
    const QvUString& name = session->getName().isEmpty() ? session->TRepTask::getName() : session->getName();
    setObjectName(QvUString::format(u"%sInst_%s", prefix.c_str(), name.c_str()));
    if (mergeAttributesFromTask() != 0) return -1;
    copyComponentsExtensionsFromSession();
    return 0;
}

int TSessionInstance::createDebugSessionInst(QvDebuggerConfig* config) {
    return createTransientSessionInst(config, QvUString(u"Debug"));
}

int TSessionInstance::createDataProfileSessionInst(QvDebuggerConfig* config) {
    return createTransientSessionInst(config, QvUString(u"DataProfile"));
}

int TSessionInstance::createShallowTransientSessionInst(QvDebuggerConfig* config, const QvUString& prefix) {
    const int result = createTransientSessionInst(config, prefix);
    // The instance keeps its copies; the session lets go of what it built from its mapping,
    // whatever the outcome.
    if (TSessionTask* session = getSession()) session->dropMappingParts();
    m_bFetched = 0;
    return result;
}

void TSessionTask::dropMappingParts() {
    // A mapping kept elsewhere must not point at instances about to go.
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr &&
            instance->getWidgetInstance()->getSessionAttrObject() == instance)
            instance->getWidgetInstance()->setSessionAttrObject(nullptr);
    clearStages();
    m_sessWidgetInstances.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_mapping = nullptr;
    m_ownedMapping.reset();
    m_bFetched = 0;
}

void TSessionTask::adoptFetchedConnection(TRepConnection* connection) {
    if (!QVASSERT(connection != nullptr)) return;
    m_ownedConnections.emplace_back(connection);
    m_loadedConnections.push_back(connection);
}

// ---- extensions by their keys ----

TRepSessionExtension* TSessionInstance::getSessionExtension(uint32_t sessWidgInstId,
                                                            uint32_t extensionId) const {
    QVASSERT(sessWidgInstId != 0);
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr && extension->getSessWidgInstId() == sessWidgInstId &&
            extension->getExtnId() == extensionId)
            return extension;
    return nullptr;
}

// ---- connection parameters ----

namespace {

struct SitransParams {
    const RWTValOrderedVector<QvUString>& names;
    const RWTValOrderedVector<QvUString>& values;
    QvUString* error;
};

// Binds each reference of the list whose variable a parameter names to that parameter's
// connection: 0, or -1 at the first variable or connection that cannot be had.
[[nodiscard]] int sitransExpandRefs(TSessionTask* session, TRepositoryBase* repository,
                                    const TRepSessionExtension* extension,
                                    RWTPtrOrderedVector<TRepCnxRef>* references,
                                    const SitransParams& params) {
    if (!QVASSERT(references != nullptr)) return 0;
    if (references->isEmpty()) return 0;
    if (!QVASSERT(session != nullptr) || !QVASSERT(repository != nullptr)) return -1;
    // A source's copy of its qualifier's reference, and the qualifier's copy of a source's, are
    // bound through their counterparts.
    const uint32_t skippedLevel =
        extension->isSourceSessionExtension() != 0 ? static_cast<uint32_t>(TRepCnxRef::kDSQLevel)
        : extension->isDSQSessionExtension() != 0  ? static_cast<uint32_t>(TRepCnxRef::kSourceLevel)
                                                   : 0u;
    for (TRepCnxRef* reference : *references) {
        if (reference == nullptr) continue;
        if (skippedLevel != 0 && reference->getReferenceLevel() == skippedLevel) continue;
        const QvUString variable = reference->getVariable();
        if (variable.isEmpty() || variable.equalsIgnoreCase(sitransSourceVariable()) != 0 ||
            variable.equalsIgnoreCase(sitransTargetVariable()) != 0)
            continue;
        const QvUString* value = sitransParameter(params.names, params.values, variable);
        if (value == nullptr) {
            sitransSetError(params.error, QvUString::format(qvGetMsg(kSitransUnknownVariableMsg).c_str(),
                                                            variable.c_str()));
            return -1;
        }
        const QvUString badValue =
            QvUString::format(qvGetMsg(kSitransBadConnectionMsg).c_str(), value->c_str(), variable.c_str());
        QvUString name;
        uint32_t type = 0;
        TSessionTask::parseNameType(*value, name, type, repository);
        if (name.isEmpty()) {
            sitransSetError(params.error, badValue);
            return -1;
        }
        TRepConnection* connection = nullptr;
        if (session->findConnectionByName(name, type, connection) != 0) {
            connection = nullptr;
            TRepConnection* fetched = nullptr;
            if (repository->fetchConnectionByName(name, type, fetched) != 0 || fetched == nullptr) {
                delete fetched;
                sitransSetError(params.error, badValue);
                return -1;
            }
            session->adoptFetchedConnection(fetched);
            connection = fetched;
        }
        // The reference keeps its variable: the run still reports what it was bound from.
        reference->setConnectionObject(connection);
        reference->setConnectionId(connection->getObjectId());
        reference->setConnectionType(connection->getObjectType());
        reference->setConnectionSubType(connection->getObjectSubType());
        reference->setAttributes();
    }
    return 0;
}

}  // namespace

int TSessionInstance::expandDBConnectParam(const RWTValOrderedVector<QvUString>& names,
                                           const RWTValOrderedVector<QvUString>& values, QvUString* error) {
    if (names.entries() != values.entries()) return -1;
    if (names.isEmpty()) return 0;
    TSessionTask* session = getSession();
    TRepositoryBase* repository = getRepository();
    const SitransParams params{names, values, error};
    for (TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr) continue;
        if (sitransExpandRefs(session, repository, extension, extension->getCnxRefs(), params) != 0)
            return -1;
        if (!QVASSERT(extension->getPartitions() != nullptr)) continue;
        for (TExtnPartition* partition : *extension->getPartitions())
            if (partition != nullptr &&
                sitransExpandRefs(session, repository, extension, partition->getCnxRefs(), params) != 0)
                return -1;
    }
    TRepObjectAttr* root = getAttributeRoot();
    for (uint32_t id : {kSitransSourceCnxAttr, kSitransTargetCnxAttr}) {
        TRepObjectAttr* node = root != nullptr ? root->find(id) : nullptr;
        if (QVASSERT(node != nullptr)) sitransExpandAttr(node, names, values);
    }
    TComponentInstance* config = nullptr;
    for (TComponentInstance* component : m_components)
        if (component != nullptr && component->m_componentType == TComponentInstance::kSessionConfig) {
            config = component;
            break;
        }
    if (QVASSERT(config != nullptr)) {
        TRepObjectAttr* node =
            config->m_attributeRoot != nullptr ? config->m_attributeRoot->find(kSitransREHCnxAttr) : nullptr;
        if (QVASSERT(node != nullptr)) sitransExpandAttr(node, names, values);
    }
    return 0;
}
