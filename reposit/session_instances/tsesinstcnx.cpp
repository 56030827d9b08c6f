// The connections a session instance uses: those of its extensions, of its session's lookups and
// stored procedures, of its own source and target connection values and of its configuration's
// error log; resolving connection texts, the permission check before a run, and the extensions
// and connection values an import prepares.

#include <memory>
#include <unordered_set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/impmgr.h"

namespace {

// These values come from separate number spaces: attribute ids, object types, file types and a
// runtime class id. That is why source attribute 7 and source file type 1 can stand side by side.
// 73 appears twice because the relational type also opens the range that validateCnxType accepts.
enum : uint32_t {
    kSicnxSourceCnxAttr = 7,
    kSicnxTargetCnxAttr = 8,
    kSicnxREHEnabledAttr = 209,
    kSicnxREHCnxAttr = 210,
    kSicnxRelational = 73,
    kSicnxApplication = 74,
    kSicnxFirstCnxType = 73,
    kSicnxLastCnxType = 77,
    kSicnxSourceFile = 1,
    kSicnxTargetFile = 2,
    kSicnxPartitionClassId = 509,
};
// The arguments must match each message: the widget message takes a connection name and an
// instance name, the import message takes the value, attribute name and session name, and the
// others take the connection text alone.
enum : int {
    kSicnxWidgetMsg = 51317,
    kSicnxSourceMsg = 51325,
    kSicnxTargetMsg = 51324,
    kSicnxSourceNoRightMsg = 51364,
    kSicnxTargetNoRightMsg = 51365,
    kSicnxREHMsg = 51377,
    kSicnxREHNoRightMsg = 51378,
    kSicnxImportResetMsg = 32260,
};
// The repository's error when a connection exists but the user may not see it.
constexpr unsigned kSicnxNoRightError = 169;
// What setupExtensionListForSessionInstance reports for a plug-in this repository cannot serve.
constexpr unsigned kSicnxPluginError = 164;

// The widget types of source qualifiers.
bool sicnxIsDSQ(uint32_t widgetType) {
    return widgetType == TSessionTask::kDSQType || widgetType == TSessionTask::kERPDSQType ||
           widgetType == TSessionTask::kXMLDSQType || widgetType == TSessionTask::kMQDSQType ||
           widgetType == TSessionTask::kSDKDSQType;
}

// The whole value is compared without regard to case, so "$source" matches while "$Source1" does
// not.
bool sicnxIsSourceOrTargetVariable(const QvUString& value) {
    return value.equalsIgnoreCase(u"$Source") != 0 || value.equalsIgnoreCase(u"$Target") != 0;
}

// The one relational or application connection among the extension's references, or null when
// there is none or more than one.
TRepConnection* sicnxSingleDataConnection(const TRepSessionExtension* extension) {
    // A null extension is accepted, so callers can pass the result of getSessionExtension without
    // checking it.
    if (extension == nullptr || extension->getCnxRefs() == nullptr) return nullptr;
    TRepConnection* found = nullptr;
    int count = 0;
    for (const TRepCnxRef* reference : *extension->getCnxRefs()) {
        // A reference with connection id 0 is passed over before getConnection is called on it.
        if (reference == nullptr || reference->getConnectionId() == 0) continue;
        TRepConnection* connection = reference->getConnection();
        // Other connection types are ignored rather than counted: one relational reference beside
        // one of type 75 still yields the relational connection.
        if (connection == nullptr || (connection->getObjectType() != kSicnxRelational &&
                                      connection->getObjectType() != kSicnxApplication))
            continue;
        found = connection;
        // References are counted, not distinct connections, so two references to the same
        // connection give 2 and the result is null.
        ++count;
    }
    return count == 1 ? found : nullptr;
}

// "Type:name" of a connection appended to out: 0, or -1 when the repository does not know its type.
[[nodiscard]] int sicnxAppendText(TRepositoryBase* repository, const TRepConnection* connection,
                                  QvUString& out) {
    // The type is looked up before anything is written, so out is unchanged on failure. On success
    // the text is added to what out already holds.
    const TRepObjectType* type =
        repository != nullptr ? repository->getObjectType(connection->getObjectType()) : nullptr;
    if (!QVASSERT(type != nullptr)) return -1;
    out += type->getObjectName();
    out += u":";
    out += connection->getName();
    return 0;
}

// The session transformation instance a mapping instance stands for, or null.
TSessWidgetInstance* sicnxSessionSide(const TWidgetInstance* instance) {
    IRepositAttrObject* bound = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return bound != nullptr ? dynamic_cast<TSessWidgetInstance*>(bound->getRepositObject()) : nullptr;
}

// Returns the first component of the session configuration type; the pointer still belongs to the
// list it came from.
TComponentInstance* sicnxConfigComponent(const RWTPtrSortedVector<TComponentInstance>& components) {
    for (TComponentInstance* component : components)
        if (component != nullptr && component->m_componentType == TComponentInstance::kSessionConfig)
            return component;
    return nullptr;
}

// Collects the connections of the extensions of one type, reader or writer, by filtering them into
// a temporary list and handing that to the session's shared collector.
[[nodiscard]] int sicnxExtensionConnections(TSessionInstance& instance, uint32_t extensionType,
                                            RWTValOrderedVector<TRepConnection*>& out) {
    if (!QVASSERT(instance.getSession() != nullptr)) return -1;
    // A view of the instance's own extensions: the list does not own them.
    RWTPtrSortedVector<TRepSessionExtension> chosen(10);
    for (TRepSessionExtension* extension : instance.getExtensions())
        if (extension != nullptr && extension->getExtnType() == extensionType) chosen.insert(extension);
    const int result = TSessionTask::getAllExtnConnections(&chosen, out);
    // The view is emptied once the collector has run, before it goes out of scope, because its
    // elements remain the instance's.
    chosen.clear();
    return result;
}

}  // namespace

// ---- resolving connection texts ----

int TSessionInstance::validateCnxType(uint32_t objectType) {
    // Both ends count: 73 and 77 give 1, 72 and 78 give 0. Type 0 also gives 0, so a caller that
    // treats 0 as "no type named" must test for it first.
    return objectType >= kSicnxFirstCnxType && objectType <= kSicnxLastCnxType ? 1 : 0;
}

// Gives 0 with out set, 1 when the text names a type that is not a connection type, and -1 when no
// single connection is found. out is null unless the result is 0. name receives the parsed name,
// which fetchConnectionForWidget uses in its message even after a failure.
int TSessionInstance::resolveConnectionText(const QvUString& text, QvUString& name, TRepConnection*& out) {
    out = nullptr;
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    uint32_t type = 0;
    TSessionTask::parseNameType(text, name, type, getRepository());
    // A text without a type leaves type at 0 and goes on to a search by name. With a type of 80
    // the method returns 1 here, before any search.
    if (type != 0 && validateCnxType(type) == 0) return 1;
    TRepConnection* found = nullptr;
    // The connections the session already holds are searched first, and the repository is asked
    // only when they give no match.
    if (session->findConnectionByName(name, type, found) == 0) {
        out = found;
        return 0;
    }
    // A name that two cached connections of different types share stays ambiguous.
    if (found != nullptr || getRepository() == nullptr) return -1;
    TRepConnection* fetched = nullptr;
    // A failed fetch may still have set the pointer, so it is deleted before returning; deleting
    // null does nothing.
    if (getRepository()->fetchConnectionByName(name, type, fetched) != 0 || fetched == nullptr) {
        delete fetched;
        return -1;
    }
    // The session takes over the fetched connection, so it is not deleted here and out merely
    // points at it.
    session->adoptFetchedConnection(fetched);
    out = fetched;
    return 0;
}

// Narrows the three results of resolveConnectionText to 0 or -1. A text with an unsuitable type
// returns -1 without touching m_errorMsg; an unresolved name also writes the message. instance
// serves only to name the widget in that message and may be null.
int TSessionInstance::fetchConnectionForWidget(const QvUString& text, TSessWidgetInstance* instance,
                                               TRepConnection*& out) {
    out = nullptr;
    if (!QVASSERT(getSession() != nullptr)) return -1;
    QvUString name;
    const int result = resolveConnectionText(text, name, out);
    if (result == 1) return -1;
    if (result != 0) {
        out = nullptr;
        const QvUString widgetName = instance != nullptr ? instance->getInstanceName() : QvUString();
        m_errorMsg = QvUString::format(qvGetMsg(kSicnxWidgetMsg).c_str(), name.c_str(), widgetName.c_str());
        return -1;
    }
    return QVASSERT(out != nullptr) ? 0 : -1;
}

// ---- the collectors ----

int TSessionInstance::getReaderConnections(RWTValOrderedVector<TRepConnection*>& out) {
    return sicnxExtensionConnections(*this, TRepSessionExtension::kReader, out);
}

int TSessionInstance::getWriterConnections(RWTValOrderedVector<TRepConnection*>& out) {
    return sicnxExtensionConnections(*this, TRepSessionExtension::kWriter, out);
}

// The instance's whole extension list goes to the collector, so no temporary view is needed as it
// is for readers or writers.
int TSessionInstance::getAllConnections(RWTValOrderedVector<TRepConnection*>& out) {
    if (getSession() == nullptr) return -1;
    return TSessionTask::getAllExtnConnections(&m_extensions, out);
}

namespace {

// Appends the session's file references whose description has the wanted type. References without
// a description are skipped, and a null session appends nothing yet still counts as success.
int sicnxFilesOfType(TSessionTask* session, uint32_t fileType, RWTValOrderedVector<TSessFileRef*>& out) {
    if (session == nullptr) return 0;
    for (TSessFileRef* reference : session->getFileRefs())
        if (reference != nullptr && reference->getFileDesc() != nullptr &&
            reference->getFileDesc()->getFileType() == fileType)
            out.append(reference);
    return 0;
}

}  // namespace

int TSessionInstance::getSrcFiles(RWTValOrderedVector<TSessFileRef*>& out) {
    return sicnxFilesOfType(getSession(), kSicnxSourceFile, out);
}

int TSessionInstance::getTargFiles(RWTValOrderedVector<TSessFileRef*>& out) {
    return sicnxFilesOfType(getSession(), kSicnxTargetFile, out);
}

// Collects connections from two kinds of transformation: lookups take theirs from an extension,
// stored procedures from an attribute text that must be resolved. Other widget types are skipped.
// On -1, out may already hold connections from earlier instances, so callers must not treat it as
// complete.
int TSessionInstance::getWidgetConnections(RWTValOrderedVector<TRepConnection*>& out) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances()) {
        if (instance == nullptr) continue;
        // Both kinds are driven by their attribute tree, so an instance without one contributes
        // nothing.
        TRepObjectAttr* tree = instance->getAttributeRoot(0);
        if (tree == nullptr) continue;
        if (instance->getWidgetType() == TSessionTask::kLookupType) {
            const TRepObjectAttr* sourceType = tree->find(TSessionTask::kLookupSourceTypeAttr);
            // Only a lookup whose source type attribute reads 1 goes on to its extension; a
            // missing attribute or another value skips it without error.
            if (sourceType == nullptr || qvUToI(sourceType->getAttrValue().c_str()) != 1) continue;
            TRepSessionExtension* extension =
                getSessionExtension(instance->getInstanceId(), instance->getExtensionId());
            if (!QVASSERT(extension != nullptr)) continue;
            // Such a lookup must have at least one reference: none ends the collection with -1,
            // whereas a first reference without a connection is merely left out.
            if (extension->getCnxRefs() == nullptr || extension->getCnxRefs()->isEmpty()) return -1;
            // Only the first reference is used; further ones on a lookup are not collected.
            const TRepCnxRef* first = (*extension->getCnxRefs())[0];
            if (first != nullptr && first->getConnection() != nullptr) out.append(first->getConnection());
        } else if (instance->getWidgetType() == TSessionTask::kStoredProcedureType) {
            const TRepObjectAttr* attr = tree->find(TSessionTask::kStoredProcedureConnectionAttr);
            TRepConnection* connection = nullptr;
            // The text is resolved through fetchConnectionForWidget, so a failure leaves a message
            // naming this instance in m_errorMsg.
            if (fetchConnectionForWidget(attr != nullptr ? attr->getAttrValue() : QvUString(), instance,
                                         connection) == -1)
                return -1;
            if (connection != nullptr) out.append(connection);
        }
    }
    return 0;
}

// Resolves the instance's source value, then its target value, and appends what they name. The
// first failure returns -1, so an unresolved source means the target is not tried.
int TSessionInstance::getDollarSourceTargetConnections(RWTValOrderedVector<TRepConnection*>& out) {
    TRepObjectAttr* root = getAttributeRoot();
    // Each row ties an attribute to its own pair of messages, so a single loop can report source
    // and target failures differently.
    const struct {
        uint32_t attr;
        int message;
        int noRightMessage;
    } rows[] = {{kSicnxSourceCnxAttr, kSicnxSourceMsg, kSicnxSourceNoRightMsg},
                {kSicnxTargetCnxAttr, kSicnxTargetMsg, kSicnxTargetNoRightMsg}};
    for (const auto& row : rows) {
        const TRepObjectAttr* attr = root != nullptr ? root->find(row.attr) : nullptr;
        if (!QVASSERT(attr != nullptr)) continue;
        const QvUString value = attr->getAttrValue();
        // An empty value names no connection and is not an error: with source empty and target
        // filled, one connection is appended and the result is 0.
        if (value.isEmpty()) continue;
        QvUString name;
        TRepConnection* connection = nullptr;
        const int result = resolveConnectionText(value, name, connection);
        if (result == 1) return -1;
        if (result != 0) {
            // The repository's last error separates a connection the user may not see from one
            // that was not found. It must be read right after the failed resolve, before another
            // repository call could change it.
            const bool noRight =
                getRepository() != nullptr && getRepository()->getAppErrNo() == kSicnxNoRightError;
            m_errorMsg = QvUString::format(qvGetMsg(noRight ? row.noRightMessage : row.message).c_str(),
                                           value.c_str());
            return -1;
        }
        out.append(connection);
    }
    return 0;
}

// Adds the error log's connection, held by the session configuration component rather than by the
// instance's own attributes. The component is required, but a disabled log or an empty connection
// text gives 0 and appends nothing.
int TSessionInstance::getREHConnections(RWTValOrderedVector<TRepConnection*>& out) {
    TComponentInstance* config = sicnxConfigComponent(m_components);
    if (!QVASSERT(config != nullptr)) return -1;
    uint32_t enabled = 0;
    if (config->getNumericProperty(kSicnxREHEnabledAttr, 0, enabled, 0) != 0) return -1;
    // Only the value 1 counts as enabled; with 0 the connection text is not even read, so an
    // outdated one cannot fail the check before a run.
    if (enabled != 1) return 0;
    QvUString value;
    if (config->getStringProperty(kSicnxREHCnxAttr, 0, value, 0) != 0) return -1;
    if (value.isEmpty()) return 0;
    QvUString name;
    TRepConnection* connection = nullptr;
    const int result = resolveConnectionText(value, name, connection);
    if (result == 1) return -1;
    if (result != 0) {
        const bool noRight =
            getRepository() != nullptr && getRepository()->getAppErrNo() == kSicnxNoRightError;
        m_errorMsg =
            QvUString::format(qvGetMsg(noRight ? kSicnxREHNoRightMsg : kSicnxREHMsg).c_str(), value.c_str());
        // The message has been built from the full text, type included, and not from the parsed
        // name as in fetchConnectionForWidget.
        return -1;
    }
    out.append(connection);
    return 0;
}

// ---- copying ----

void TSessionInstance::processAllNonExtensionConnections(TSessionInstance* source, TDeepCopy* copyEngine,
                                                         uint32_t flags) {
    if (!QVASSERT(source != nullptr && copyEngine != nullptr)) return;
    TSessionTask* sourceSession = source->getSession();
    if (!QVASSERT(sourceSession != nullptr)) return;
    TRepObjectAttr* from = source->getAttributeRoot();
    TRepObjectAttr* to = getAttributeRoot();
    // A source without a tree of its own holds no connection of its own to carry.
    if (from == nullptr) return;
    for (uint32_t id : {kSicnxSourceCnxAttr, kSicnxTargetCnxAttr}) {
        TRepObjectAttr* sourceAttr = from->find(id);
        TRepObjectAttr* targetAttr = to != nullptr ? to->find(id) : nullptr;
        if (!QVASSERT(sourceAttr != nullptr && targetAttr != nullptr)) continue;
        // Only a value the source instance holds as its own travels.
        if ((sourceAttr->getOverrideScope() & 2) == 0 && sourceAttr->isModified() == 0) continue;
        TRepConnection* connection = sourceSession->getConnectionFromAttr(sourceAttr);
        // mapped stays null when the value resolves to no connection or to one that is not an SQL
        // connection. The target attribute is still written in that case, with null passed on.
        TRepConnection* mapped = nullptr;
        if (connection != nullptr && connection->isSQLConnectionType() != 0)
            mapped = dynamic_cast<TRepConnection*>(copyEngine->processObject(connection, flags, nullptr));
        TSessionTask::setAttrFromConnection(targetAttr, mapped);
    }
}

// ---- permissions ----

int TSessionInstance::hasPermissionsOnGlobalObjects(int ownerPasses, uint16_t permission,
                                                    const QvUString& userName,
                                                    RWTValOrderedVector<TRepConnection*>& rejected) {
    // Gives 0 only when the named user is refused none of the connections. -1 covers both a
    // refusal and a check that could not be made; entries in rejected tell the two apart. An empty
    // user name fails at once.
    if (userName.isEmpty()) return -1;
    RWTValOrderedVector<TRepConnection*> extensions(5), widgets(5), sourceTarget(5), errorLog(5);
    // The collectors run in this order and stop at the first -1, so a message left in m_errorMsg
    // comes from the one that failed. A partial collection is never checked.
    if (getAllConnections(extensions) == -1 || getWidgetConnections(widgets) == -1 ||
        getDollarSourceTargetConnections(sourceTarget) == -1 || getREHConnections(errorLog) == -1)
        return -1;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The summed sizes are an upper bound before duplicates are dropped; the added 1 keeps the
    // capacity above zero when nothing was collected.
    RWTPtrOrderedVector<TRepositObject> objects(extensions.entries() + widgets.entries() +
                                                sourceTarget.entries() + errorLog.entries() + 1);
    // Each connection once, whichever places use it.
    std::unordered_set<const TRepConnection*> held;
    for (const RWTValOrderedVector<TRepConnection*>* list : {&extensions, &widgets, &sourceTarget, &errorLog})
        for (TRepConnection* connection : *list)
            if (connection != nullptr && held.insert(connection).second) objects.append(connection);
    TRepUser* fetchedUser = nullptr;
    const int found = repository->fetchUserByName(userName, fetchedUser);
    // The user is held before the fetch result is tested, so it is freed on the failure path too.
    std::unique_ptr<TRepUser> user(fetchedUser);
    // Without the named user the check would fall back on the repository's own user.
    if (found != 0 || user == nullptr) {
        objects.clear();
        return -1;
    }
    RWTPtrOrderedVector<TRepositObject> refused(10);
    repository->filterRejectedObjects(objects, refused, ownerPasses, permission, user.get());
    // The filter works on general repository objects, so each refused one is cast back before it
    // joins rejected.
    for (TRepositObject* object : refused)
        if (auto* connection = dynamic_cast<TRepConnection*>(object)) rejected.append(connection);
    // Both lists are emptied before they go out of scope; the connections remain with their
    // holders and rejected keeps pointers to them.
    objects.clear();
    refused.clear();
    // The whole list is tested, so entries the caller left in rejected would also give -1; it
    // should be empty on entry.
    return rejected.isEmpty() ? 0 : -1;
}

// ---- connection texts of a pipeline ----

int TSessionInstance::getCnxNameFromDSQ(uint32_t pipeline, QvUString& out) {
    // The assertion's result is not used here, so a pipeline of 0 is reported but the search still
    // runs.
    QVASSERT(pipeline != 0);
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    const TSessWidgetInstance* qualifier = nullptr;
    // The first source qualifier of the pipeline decides. Later ones are not looked at, even if
    // the first has no usable connection and the method returns -1.
    for (const TSessWidgetInstance* instance : session->getSessWidgetInstances())
        if (instance != nullptr && instance->getPipelineId() == pipeline &&
            sicnxIsDSQ(instance->getWidgetType())) {
            qualifier = instance;
            break;
        }
    if (qualifier == nullptr) return -1;
    TRepConnection* connection = sicnxSingleDataConnection(
        getSessionExtension(qualifier->getInstanceId(), qualifier->getExtensionId()));
    if (connection == nullptr) return -1;
    return sicnxAppendText(getRepository(), connection, out);
}

// Finds the pipeline's targets through the instances that feed them, then requires one connection
// text to fit them all. A target without a single data connection, or two targets that differ in
// type or name, give -1 and leave out unchanged.
int TSessionInstance::getCnxNameFromTarget(uint32_t pipeline, QvUString& out) {
    QVASSERT(pipeline != 0);
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    std::vector<const TSessWidgetInstance*> targets;
    for (const TSessWidgetInstance* instance : session->getSessWidgetInstances()) {
        if (instance == nullptr || instance->getWidgetType() != TSessionTask::kTargetType) continue;
        // Inputs are known to the mapping's instance, not the session's, so the search goes from
        // the session side to the mapping, along its inputs, and back through sicnxSessionSide.
        const TWidgetInstance* mapped = instance->getWidgetInstance();
        const RWTValOrderedVector<TWidgetInstance*>* feeders =
            mapped != nullptr ? mapped->getInputWidgetList() : nullptr;
        if (feeders == nullptr) continue;
        for (const TWidgetInstance* feeder : *feeders) {
            const TSessWidgetInstance* feeding = sicnxSessionSide(feeder);
            // The feeder's pipeline is compared, not the target's own. A target fed from pipelines
            // 1 and 2 is thus found for either number.
            if (feeding != nullptr && feeding->getPipelineId() == pipeline) {
                targets.push_back(instance);
                // One matching feeder is enough; stopping here keeps a target with several feeders
                // of the same pipeline from being listed twice.
                break;
            }
        }
    }
    if (targets.empty()) return -1;
    const TRepConnection* previous = nullptr;
    for (const TSessWidgetInstance* target : targets) {
        // Being compared with its predecessor is enough: if the first equals the second and the
        // second equals the third, all three agree.
        const TRepConnection* connection =
            sicnxSingleDataConnection(getSessionExtension(target->getInstanceId(), target->getExtensionId()));
        if (connection == nullptr) return -1;
        // One text must name them all: the same type and exactly the same name.
        if (previous != nullptr && (previous->getObjectType() != connection->getObjectType() ||
                                    previous->getName() != connection->getName()))
            return -1;
        previous = connection;
    }
    // previous cannot be null here: targets is not empty, and a target without a connection has
    // already returned.
    return sicnxAppendText(getRepository(), previous, out);
}

// ---- import ----

int TSessionInstance::setupExtensionListForSessionInstance(TRepositoryBase* repository,
                                                           const RWTPtrOrderedVector<TExtensionInfo>* infos,
                                                           RWTPtrOrderedVector<TRepSessionExtension>* out,
                                                           unsigned& errorNumber) {
    // Builds one extension per import entry by copying the repository's definition for its type
    // and subtype, then giving the copy the entry's ids and partitions. On -1, out keeps the
    // extensions appended before the failing entry. errorNumber is set just for a plug-in that
    // cannot be served, so callers should initialise it.
    if (!QVASSERT(repository != nullptr)) return -1;
    if (infos == nullptr || out == nullptr) return -1;
    for (const TExtensionInfo* info : *infos) {
        if (info == nullptr) continue;
        TRepSessionExtension* definition =
            repository->getExtensionObject(info->m_extnType, info->m_extnSubType);
        // An entry whose type and subtype the repository does not define is skipped without error,
        // so out can end up shorter than infos.
        if (definition == nullptr) continue;
        if (definition->isSDKPlugin() != 0) {
            // The registry wants the direction as a number: a reader asks with 1, a writer with 2.
            // Another extension type gives 0, which fails the assertion below and leaves the
            // plug-in unserved.
            const int access = info->m_extnType == TRepSessionExtension::kReader   ? 1
                               : info->m_extnType == TRepSessionExtension::kWriter ? 2
                                                                                   : 0;
            NRTS* registry = repository->getDbTypeRegistry();
            bool served = QVASSERT(access != 0) && registry != nullptr;
            // A plug-in must pass in full: a single database type the registry rejects for this
            // direction, or a single rejected connection type below, clears served. Absent lists
            // place no demand.
            if (served && definition->getAllowedDbTypes() != nullptr)
                for (const TRepDbtyp2Extension* link : *definition->getAllowedDbTypes())
                    if (link != nullptr && registry->isDBTypeValid(link->getDbType(), access) == 0)
                        served = false;
            if (served && definition->getCnxRefs() != nullptr)
                for (const TRepCnxRef* reference : *definition->getCnxRefs())
                    if (reference != nullptr && reference->getAllowedTypes() != nullptr)
                        for (const TRepCnxType* type : *reference->getAllowedTypes())
                            if (type != nullptr &&
                                registry->isConnectionValid(type->getCnxType(), type->getCnxSubtype()) == 0)
                                served = false;
            if (!served) {
                errorNumber = kSicnxPluginError;
                return -1;
            }
        }
        // The definition is shared by the repository, so the ids and partitions go on a deep copy;
        // set on the definition itself, they would carry over to the next entry of the same type.
        auto* extension = dynamic_cast<TRepSessionExtension*>(definition->createDeepCopy(0, nullptr));
        if (!QVASSERT(extension != nullptr)) continue;
        extension->setSessWidgInstId(info->m_sessWidgInstId);
        extension->setExtnId(info->m_extnId);
        extension->setExtnType(info->m_extnType, info->m_extnSubType);
        extension->setWidgetType(info->m_widgetType);
        // The ids, types and repository are in place before setAttributes is called on the copy.
        extension->setRepository(repository);
        extension->setAttributes();
        out->append(extension);
        // Partitions are created by class id through the runtime class manager. If the class is
        // not registered, each creation gives null and that partition is skipped, while the
        // extension itself stays in out.
        const TRuntimeClass* partitionClass = QvRuntimeClassManager::getRuntimeClass(kSicnxPartitionClassId);
        for (size_t i = 0; i < info->m_partitionIds.entries(); ++i) {
            const uint32_t partitionId = info->m_partitionIds[i];
            QVASSERT(partitionId != 0);
            std::unique_ptr<TObject> made(partitionClass != nullptr ? partitionClass->CreateObject()
                                                                    : nullptr);
            auto* partition = dynamic_cast<TExtnPartition*>(made.get());
            if (!QVASSERT(partition != nullptr)) continue;
            // Ownership is let go only after the cast has succeeded. An object of another class is
            // still held at the continue above and is freed there.
            made.release();
            partition->setPartitionId(partitionId);
            // The partition is tied to its extension before its attributes and connection
            // references are set up, and is added to the extension last.
            partition->setExtension(extension);
            partition->setAttributes();
            partition->setConnectionRefs();
            extension->addPartition(partition);
        }
    }
    return 0;
}

// After an import, replaces source and target connection values that name no connection of the
// session with the session's own values. Values that are empty, variables or found are left alone.
void TSessionInstance::validateNonExtensionConnections(TImportContext* context) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return;
    TRepObjectAttr* root = getAttributeRoot();
    TRepObjectAttr* sessionRoot = session->getAttributeRoot();
    for (uint32_t id : {kSicnxSourceCnxAttr, kSicnxTargetCnxAttr}) {
        TRepObjectAttr* attr = root != nullptr ? root->find(id) : nullptr;
        if (!QVASSERT(attr != nullptr)) continue;
        // The value is copied, so the warning still shows the imported text whatever later happens
        // to the attribute.
        const QvUString value = attr->getAttrValue();
        // Variables are resolved when the session runs.
        if (value.isEmpty() || sicnxIsSourceOrTargetVariable(value) ||
            TSessionTask::attributeIsConnectionVariable(value, u"$") != 0)
            continue;
        if (session->getConnectionFromAttr(attr) != nullptr) continue;
        // A context is optional: without one the value is reset just the same, but no warning is
        // given.
        if (context != nullptr)
            context->reportWarning(QvUString::format(qvGetMsg(kSicnxImportResetMsg).c_str(), value.c_str(),
                                                     attr->getAttrName().c_str(), session->getName().c_str()),
                                   0);
        const TRepObjectAttr* own = sessionRoot != nullptr ? sessionRoot->find(id) : nullptr;
        if (!QVASSERT(own != nullptr)) continue;
        // The old status flags go first, then value and scope are both taken from the session. If
        // the instance held an unknown "Relational:A" and the session holds "Relational:B", the
        // instance ends with "Relational:B" and the session's scope, so it no longer carries the
        // scope of the value it lost.
        attr->clearStatusFlags();
        attr->setValue(own->getAttrValue());
        attr->setOverrideScope(own->getOverrideScope());
    }
}
