// Resolution of the connections a session instance's special values and copies need: the
// connection a transformation instance's text names, the one relational or application
// connection of a pipeline's qualifier or targets, and the instance's own connection values
// carried over by a copy.

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

// The two rules on types differ: sescnxrOnlyDataConnection accepts just 73 and 74, while
// fetchConnectionForWidget accepts the whole range 73 to 77. A connection of type 75 can therefore
// be named in an instance's text but does not count as a pipeline's data connection.
enum : uint32_t { kSescnxrRelational = 73, kSescnxrApplication = 74, kSescnxrLastConnectionType = 77 };
enum : int { kSescnxrUnresolvedWidgetConnection = 51317 };
constexpr uint32_t kSescnxrQualifierTypes[] = {3, 45, 55, 56, 84};
constexpr uint32_t kSescnxrTargetType = 2;

bool sescnxrIsQualifier(uint32_t widgetType) {
    for (uint32_t type : kSescnxrQualifierTypes)
        if (type == widgetType) return true;
    return false;
}

// The one relational or application connection among the extension's references, or null when
// there is none or more than one.
TRepConnection* sescnxrOnlyDataConnection(const TRepSessionExtension* extension) {
    // A null extension or a missing reference list gives the same answer as no connection, so
    // callers pass on the result of getSessionExtension unchecked.
    if (extension == nullptr || extension->getCnxRefs() == nullptr) return nullptr;
    TRepConnection* found = nullptr;
    int count = 0;
    for (const TRepCnxRef* reference : *extension->getCnxRefs()) {
        // References that hold id 0 are passed over before their connection is asked for, so
        // unfilled ones do not disturb the count.
        if (reference == nullptr || reference->getConnectionId() == 0) continue;
        TRepConnection* connection = reference->getConnection();
        if (connection == nullptr) continue;
        const uint32_t type = connection->getObjectType();
        if (type != kSescnxrRelational && type != kSescnxrApplication) continue;
        found = connection;
        // The count is of references, not of distinct connections: two references to one
        // relational connection make 2, and the result is null.
        ++count;
    }
    return count == 1 ? found : nullptr;
}

// "Type:name", the type as the repository names it.
QvUString sescnxrText(TRepositoryBase* repository, const TRepConnection* connection) {
    // Without a repository, or with a type it does not know, the part before the colon is empty
    // and the text becomes ":name".
    const TRepObjectType* type =
        repository != nullptr ? repository->getObjectType(connection->getObjectType()) : nullptr;
    return (type != nullptr ? type->getObjectName() : QvUString()) + QvUString(u":") + connection->getName();
}

}  // namespace

// Both ids must match, and the first extension that fits is returned. The pointer is borrowed from
// m_extensions and is good only until that list is rebuilt.
TRepSessionExtension* TSessionInstance::getSessionExtension(uint32_t sessWidgInstId,
                                                            uint32_t extensionId) const {
    QVASSERT(sessWidgInstId != 0);
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr && extension->getSessWidgInstId() == sessWidgInstId &&
            extension->getExtnId() == extensionId)
            return extension;
    return nullptr;
}

// Returns 0 with out set, or -1 with out null. The session's own connections are searched first
// and the repository second; m_errorMsg is written only when both have failed, not when an
// argument or the type is refused.
int TSessionInstance::fetchConnectionForWidget(const QvUString& text, TSessWidgetInstance* instance,
                                               TRepConnection*& out) {
    out = nullptr;
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr && instance != nullptr)) return -1;
    QvUString name;
    uint32_t type = 0;
    TSessionTask::parseNameType(text, name, type, getRepository());
    // Type 0 means the text settled no type, and the search goes on with 0. Otherwise 73 to 77
    // pass, while 72 or 78 returns -1 without a message.
    if (type != 0 && (type < kSescnxrRelational || type > kSescnxrLastConnectionType)) return -1;
    TRepConnection* connection = nullptr;
    if (session->findConnectionByName(name, type, connection) == 0) {
        out = connection;
        return 0;
    }
    if (connection == nullptr && getRepository() != nullptr) {
        // The session keeps what it loads through its own fetch, so it is fetched by id.
        unsigned id = 0;
        // The tests run in order: a name the repository cannot find, or one that yields id 0,
        // never reaches the session's fetch.
        if (getRepository()->findConnectionId(name, type, id) == 0 && id != 0 &&
            session->fetchConnection(id, connection) == 0 && connection != nullptr) {
            out = connection;
            return 0;
        }
    }
    m_errorMsg = QvUString::format(qvGetMsg(kSescnxrUnresolvedWidgetConnection).c_str(), name.c_str(),
                                   instance->getInstanceName().c_str());
    return -1;
}

// The text is appended to out, not assigned, and out is untouched when the result is -1. The path
// runs from the pipeline's qualifier to its extension in this instance and on to that extension's
// single data connection.
int TSessionInstance::getCnxNameFromDSQ(uint32_t pipeline, QvUString& out) {
    TSessionTask* session = getSession();
    if (!QVASSERT(pipeline != 0 && session != nullptr)) return -1;
    const TSessWidgetInstance* qualifier = nullptr;
    for (const TSessWidgetInstance* instance : session->getSessWidgetInstances())
        if (instance != nullptr && instance->getPipelineId() == pipeline &&
            sescnxrIsQualifier(instance->getWidgetType())) {
            // The first qualifier found decides alone. If it has no single data connection the
            // method fails, and later qualifiers of the same pipeline are not tried.
            qualifier = instance;
            break;
        }
    if (qualifier == nullptr) return -1;
    const TRepConnection* connection = sescnxrOnlyDataConnection(
        getSessionExtension(qualifier->getInstanceId(), qualifier->getExtensionId()));
    if (connection == nullptr) return -1;
    out += sescnxrText(getRepository(), connection);
    return 0;
}

// Looks at the targets the pipeline feeds and succeeds only if there is at least one and they all
// use the same connection. As in getCnxNameFromDSQ, the text is appended and out stays untouched
// on failure.
int TSessionInstance::getCnxNameFromTarget(uint32_t pipeline, QvUString& out) {
    TSessionTask* session = getSession();
    if (!QVASSERT(pipeline != 0 && session != nullptr)) return -1;
    const TRepConnection* previous = nullptr;
    for (const TSessWidgetInstance* target : session->getSessWidgetInstances()) {
        if (target == nullptr || target->getWidgetType() != kSescnxrTargetType) continue;
        const TWidgetInstance* mapped = target->getWidgetInstance();
        const RWTValOrderedVector<TWidgetInstance*>* feeding =
            mapped != nullptr ? mapped->getInputWidgetList() : nullptr;
        bool fed = false;
        if (feeding != nullptr)
            for (const TWidgetInstance* input : *feeding) {
                // Pipeline ids are kept on the session's instances, so each direct input in the
                // mapping is first translated to its session instance. One input from the pipeline
                // is enough; inputs further upstream are not followed.
                const TSessWidgetInstance* upstream =
                    input != nullptr ? session->getSessWidgInstFromWidgetInstance(input->getObjectId())
                                     : nullptr;
                if (upstream != nullptr && upstream->getPipelineId() == pipeline) {
                    fed = true;
                    break;
                }
            }
        if (!fed) continue;
        const TRepConnection* connection =
            sescnxrOnlyDataConnection(getSessionExtension(target->getInstanceId(), target->getExtensionId()));
        // A fed target without exactly one data connection fails the whole search, even if the
        // other targets agree.
        if (connection == nullptr) return -1;
        // Connections are compared by type and name, not by pointer. Two targets on "A" of type 73
        // agree; "A" of type 73 and "A" of type 74 do not.
        if (previous != nullptr && (previous->getObjectType() != connection->getObjectType() ||
                                    previous->getName() != connection->getName()))
            return -1;
        previous = connection;
    }
    if (previous == nullptr) return -1;
    out += sescnxrText(getRepository(), previous);
    return 0;
}

void TSessionInstance::processAllNonExtensionConnections(TSessionInstance* source, TDeepCopy* copyEngine,
                                                         uint32_t flags) {
    TSessionTask* session = getSession();
    TSessionTask* sourceSession = source != nullptr ? source->getSession() : nullptr;
    if (!QVASSERT(session != nullptr && sourceSession != nullptr && copyEngine != nullptr)) return;
    TRepObjectAttr* from = source->getAttributeRoot();
    TRepObjectAttr* to = getAttributeRoot();
    for (uint32_t id : {TSessionTask::kSourceConnectionAttr, TSessionTask::kTargetConnectionAttr}) {
        TRepObjectAttr* sourceAttr = from != nullptr ? from->find(id) : nullptr;
        TRepObjectAttr* targetAttr = to != nullptr ? to->find(id) : nullptr;
        if (!QVASSERT(sourceAttr != nullptr && targetAttr != nullptr)) continue;
        // A value is carried over only if its scope has bit 2 or it is modified. An unmodified
        // value with scope 4 is skipped, since 4 & 2 is 0, and this instance's attribute keeps
        // what it has.
        if ((sourceAttr->getOverrideScope() & 2) == 0 && sourceAttr->isModified() == 0) continue;
        TRepConnection* connection = sourceSession->getConnectionFromAttr(sourceAttr);
        TRepConnection* mapped = nullptr;
        // Only an SQL connection is passed through the copy engine, which supplies its counterpart
        // on the target side. In other cases mapped stays null, and the attribute is still set,
        // from null.
        if (connection != nullptr && connection->isSQLConnectionType() != 0)
            mapped = dynamic_cast<TRepConnection*>(copyEngine->processObject(connection, flags, nullptr));
        TSessionTask::setAttrFromConnection(targetAttr, mapped);
    }
}
