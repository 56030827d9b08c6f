// The connections a session uses: connection-valued attribute texts written back, the
// connections its extensions hold, the lookup extension's reference, following saved
// connections, tasks and configurations, connections carried over by a copy, and the extension
// summaries of its session instances.

#include <memory>
#include <unordered_set>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"

namespace {

enum : uint32_t { kSesscnxRelational = 73, kSesscnxApplication = 74 };
enum : uint32_t {
    kSesscnxConnectionsChanged = 0x001,
    kSesscnxTasksChanged = 0x002,
    kSesscnxConfigsChanged = 0x004,
    kSesscnxMetaExtPromoted = 0x100,
    kSesscnxEverything = 0x200,
};
// The kinds of failure a fetch may not swallow.
constexpr uint32_t kSesscnxFatalErrors = 0x1031e;
constexpr uint32_t kSesscnxOverriddenAtSession = 2;

// Any type other than relational gets "Application:", so the caller has to make sure the
// connection is one of the two. The pointer is used without a test and must not be null.
// setupLookupConnectionRef takes the same prefixes apart again.
QvUString sesscnxPrefix(const TRepConnection* connection) {
    return connection->getObjectType() == kSesscnxRelational ? QvUString(u"Relational:")
                                                             : QvUString(u"Application:");
}

bool sesscnxNamesNoConnection(const QvUString& value) {
    return value.isEmpty() || value.equalsIgnoreCase(u"$Source") != 0 ||
           value.equalsIgnoreCase(u"$Target") != 0;
}

// The context's update flags, everything counting as set under the update-all bit.
uint32_t sesscnxFlags(const TUpdateObjectContext* context) {
    // The update-all bit turns on the low byte only: 0x200 becomes 0x2ff, which includes
    // connections, tasks and configurations but not the metadata extension bit 0x100.
    uint32_t flags = context != nullptr ? context->getUpdateFlags() : 0;
    if (flags & kSesscnxEverything) flags |= 0xff;
    return flags;
}

bool sesscnxChanged(const TUpdateObjectContext* context, const TRepositObject* object) {
    if (context == nullptr || object == nullptr) return false;
    if (context->getUpdateFlags() & kSesscnxEverything) return true;
    // Objects are compared by address, so a second loaded copy of the same connection does not
    // count as changed.
    for (const TRepositObject* changed : context->getObjects())
        if (changed == object) return true;
    return false;
}

// The connection attribute of a lookup (6, when its source type 7 is 1) or a stored procedure
// (2); null for anything else.
TRepObjectAttr* sesscnxConnectionAttr(uint32_t widgetType, TRepObjectAttr* tree) {
    if (tree == nullptr) return nullptr;
    if (widgetType == TSessionTask::kLookupType) {
        // Only a lookup whose source type reads 1 has a connection to offer; with "0", for
        // instance, the caller gets null and passes the instance over.
        TRepObjectAttr* sourceType = tree->find(TSessionTask::kLookupSourceTypeAttr);
        if (!QVASSERT(sourceType != nullptr) || qvUToI(sourceType->getAttrValue().c_str()) != 1)
            return nullptr;
        return tree->find(TSessionTask::kLookupConnectionAttr);
    }
    if (widgetType == TSessionTask::kStoredProcedureType)
        return tree->find(TSessionTask::kStoredProcedureConnectionAttr);
    return nullptr;
}

}  // namespace

// A connection called Sales of the relational type is written as "Relational:Sales". A null
// connection leaves the attribute as it was, which processAllNonExtensionConnections relies on
// when a connection has no counterpart. No modified mark is set.
void TSessionTask::setAttrFromConnection(TRepObjectAttr* attr, TRepConnection* connection) {
    if (connection == nullptr || !QVASSERT(attr != nullptr)) return;
    attr->setValue(sesscnxPrefix(connection) + connection->getName());
}

// ---- connections of the extensions ----

int TSessionTask::getAllConnections(RWTValOrderedVector<TRepConnection*>& out) {
    return getAllExtnConnections(&m_extensions, out);
}

int TSessionTask::getAllExtnConnections(const RWTPtrSortedVector<TRepSessionExtension>* extensions,
                                        RWTValOrderedVector<TRepConnection*>& out) {
    // The result is all or nothing: a partition that is null or has no reference list empties out
    // and gives -1, so a caller never sees a partial list. An extension without references or
    // partitions is fine. Connections used by several references appear several times.
    if (extensions == nullptr) return -1;
    out.clear();
    for (const TRepSessionExtension* extension : *extensions) {
        if (!QVASSERT(extension != nullptr)) continue;
        getExtnConnectionsHlpr(extension->getCnxRefs(), out);
        if (extension->getPartitions() == nullptr) continue;
        for (const TExtnPartition* partition : *extension->getPartitions()) {
            if (partition == nullptr || partition->getCnxRefs() == nullptr) {
                out.clear();
                return -1;
            }
            getExtnConnectionsHlpr(partition->getCnxRefs(), out);
        }
    }
    return 0;
}

int TSessionTask::getExtnConnectionsHlpr(const RWTPtrOrderedVector<TRepCnxRef>* references,
                                         RWTValOrderedVector<TRepConnection*>& out) {
    if (references == nullptr) return 0;
    for (const TRepCnxRef* reference : *references) {
        // Id 0 marks a reference with no connection chosen and is passed over quietly. A nonzero
        // id without its object is unexpected, so it raises the assertion and is left out as well.
        if (reference == nullptr || reference->getConnectionId() == 0) continue;
        if (QVASSERT(reference->getConnection() != nullptr)) out.append(reference->getConnection());
    }
    return 0;
}

TRepConnection* TSessionTask::findCachedConnection(const RWTPtrSortedVector<TRepCnxType>& types) const {
    // The order of m_loadedConnections decides, not that of types: the first loaded connection
    // that agrees with one of the types in both type and subtype is returned.
    for (TRepConnection* connection : m_loadedConnections) {
        if (connection == nullptr) continue;
        for (const TRepCnxType* type : types)
            if (type != nullptr && type->getObjectType() == connection->getObjectType() &&
                type->getObjectSubType() == connection->getObjectSubType())
                return connection;
    }
    return nullptr;
}

// ---- the lookup extension's reference ----

void TSessionTask::setupLookupConnectionRef(TSessionTask* session, TRepSessionExtension* extension) {
    // Makes the lookup's single connection reference agree with the text of its connection
    // attribute. That text is either a variable, $Source or $Target, or a name with an optional
    // prefix. With no reference, or more than one, nothing is changed.
    if (!QVASSERT(session != nullptr && extension != nullptr)) return;
    RWTPtrOrderedVector<TRepCnxRef>* references = extension->getCnxRefs();
    if (!QVASSERT(references != nullptr && references->entries() == 1)) return;
    TRepCnxRef* reference = (*references)[0];
    TSessWidgetInstance* instance = session->getSessWidgetInstance(extension->getSessWidgInstId());
    TRepObjectAttr* tree = instance != nullptr ? instance->getAttributeRoot(0) : nullptr;
    TRepObjectAttr* attr = tree != nullptr ? tree->find(kLookupConnectionAttr) : nullptr;
    if (!QVASSERT(reference != nullptr && attr != nullptr)) return;
    QvUString value = attr->getAttrValue();
    if (value.equalsIgnoreCase(u"$Source") != 0 || value.equalsIgnoreCase(u"$Target") != 0) {
        // The connection is dropped before the variable is stored, so the reference does not hold
        // both.
        if (reference->getConnection() != nullptr) reference->setConnection(nullptr);
        reference->setVariable(value);
        return;
    }
    // "Relational:Sales" becomes type 73 and the name Sales. Text without a prefix keeps type 0
    // and is searched for whole, which is why the type of whatever is found gets checked further
    // down.
    uint32_t type = 0;
    if (value.startsWith(u"Relational:") != 0) {
        type = kSesscnxRelational;
        value = value.subString(QvUString(u"Relational:").length());
    } else if (value.startsWith(u"Application:") != 0) {
        type = kSesscnxApplication;
        value = value.subString(QvUString(u"Application:").length());
    }
    TRepConnection* connection = nullptr;
    std::unique_ptr<TRepConnection> fetched;
    // The session's own connections are tried first and the repository only after that. A failed
    // fetch may still have set got, so it is deleted; a successful one is held by fetched until
    // the session takes it over.
    if (session->findConnectionByName(value, type, connection) != 0) {
        connection = nullptr;
        TRepositoryBase* repository = session->getRepository();
        TRepConnection* got = nullptr;
        if (repository != nullptr && repository->fetchConnectionByName(value, type, got) == 0)
            fetched.reset(got);
        else
            delete got;
        connection = fetched.get();
    }
    if (connection != nullptr && connection->getObjectType() != kSesscnxRelational &&
        connection->getObjectType() != kSesscnxApplication)
        connection = nullptr;  // a fetched one goes with fetched
    // Only a fetched connection needs to be entered, as one found by the session is already known
    // to it. Moving the unique_ptr does not move the object, so connection stays valid:
    // m_ownedConnections keeps it alive and m_loadedConnections lists the bare pointer.
    if (connection != nullptr && fetched != nullptr) {
        // The session keeps what it fetched for its other references.
        session->m_ownedConnections.push_back(std::move(fetched));
        session->m_loadedConnections.push_back(connection);
    }
    // A variable the lookup no longer names would keep the reference on the old setting.
    if (reference->getConnection() == nullptr && !reference->getVariable().isEmpty()) {
        // The connection type is read beforehand and set again afterwards, so that clearing the
        // reference cannot lose it.
        const uint32_t slotType = reference->getConnectionType();
        reference->clearConnection();
        reference->setConnectionType(slotType);
    }
    // When nothing usable was found this is null, and the reference ends up without a connection.
    reference->setConnection(connection);
}

// ---- following saved objects ----

void TSessionTask::updateAllNonExtnAttrsReferringCnx(int& changed, const TUpdateObjectContext* context,
                                                     int markModified) {
    std::vector<TRepObjectAttr*> attrs;
    getAllNonExtnAttrsReferringCnx(attrs, 0);
    updateAttrsReferringCnxHelper(changed, context, attrs, markModified);
}

void TSessionTask::updateAttrsReferringCnxHelper(int& changed, const TUpdateObjectContext* context,
                                                 const std::vector<TRepObjectAttr*>& attrs,
                                                 int markModified) {
    // Follows renames: if the text names Old and the connection it resolves to is now called New,
    // the text becomes "Relational:New". Equal names need no work. A null context lets every
    // resolved connection take part, not just the changed ones.
    for (TRepObjectAttr* attr : attrs) {
        if (attr == nullptr) continue;
        QvUString name;
        TRepConnection* connection = getConnectionFromAttr(attr, &name);
        if (connection == nullptr || connection->isDeleted() != 0) continue;
        if (context != nullptr && !sesscnxChanged(context, connection)) continue;
        if (name == connection->getName()) continue;
        const QvUString text = sesscnxPrefix(connection) + connection->getName();
        // Compared before setValue, while the attribute still has its old text. An attribute whose
        // previous and current values agree has both moved, so the rename does not show up as a
        // difference between them; where they already differed, the previous value is kept.
        if (markModified != 0 && attr->getPrevValue() == attr->getAttrValue()) attr->setPrevValue(text);
        attr->setValue(text);
        if (markModified != 0) {
            attr->setModified(1);
            changed = 1;
        }
    }
}

// Takes over changes to connections, tasks and configurations saved elsewhere. Returns 0 or -1,
// and a -1 part-way leaves the changes already made in place. changed collects what should mark
// the session modified.
int TSessionTask::updateObject(const TUpdateObjectContext* context) {
    if (!QVASSERT(context != nullptr)) return -1;
    const uint32_t flags = sesscnxFlags(context);
    int changed = 0;
    // Runs even for a session that is not fetched, unlike the rest of the method. Modified marks
    // are asked for only when the mapping id is negative as a signed number; otherwise the texts
    // are renewed without them.
    if (flags & kSesscnxConnectionsChanged)
        updateAllNonExtnAttrsReferringCnx(changed, context, static_cast<int32_t>(m_mappingId) < 0 ? 1 : 0);
    if (m_bFetched == 0) return 0;
    // Handled alone: the promoted definition is the first object of the context, and the other
    // flags are not looked at in the same call.
    if (flags & kSesscnxMetaExtPromoted) {
        auto* definition = context->getObjects().isEmpty()
                               ? nullptr
                               : dynamic_cast<TRepMMDMetaExt*>(context->getObjects()[0]);
        if (!QVASSERT(definition != nullptr)) return -1;
        return propagateMetaExtPromote(definition);
    }
    if (flags & kSesscnxConnectionsChanged) {
        // A reference's own connection, or its partitions' where the reference is partitionable.
        auto follow = [&](TRepCnxRef* reference) -> int {
            TRepConnection* connection = reference != nullptr ? reference->getConnection() : nullptr;
            if (connection == nullptr) return 0;
            // A deleted connection cannot be replaced here, so the reference is emptied and the
            // session set invalid. A changed one stays, and its attributes are merged into the
            // reference's; for mergeAttributes 0 means failure.
            if (connection->isDeleted() != 0) {
                reference->setConnection(nullptr);
                reference->setModified(1);
                changed = 1;
                setValid(0);
                return 0;
            }
            if (sesscnxChanged(context, connection) &&
                TRepTask::mergeAttributes(connection->getAttributeRoot(0), reference->getAttributeRoot(0),
                                          kSesscnxOverriddenAtSession) == 0)
                return -1;
            return 0;
        };
        for (TRepSessionExtension* extension : m_extensions) {
            if (extension == nullptr) continue;
            // The flag decides where a reference is followed: without kPartitionOverridable on the
            // extension, with it in the partitions. Dropping either test would process the wrong
            // level's connections as well.
            if (extension->getCnxRefs() != nullptr)
                for (TRepCnxRef* reference : *extension->getCnxRefs())
                    if (reference != nullptr &&
                        (reference->getFlags() & TRepCnxRef::kPartitionOverridable) == 0 &&
                        follow(reference) != 0)
                        return -1;
            if (extension->getPartitions() == nullptr) continue;
            for (TExtnPartition* partition : *extension->getPartitions()) {
                if (partition == nullptr || partition->getCnxRefs() == nullptr) continue;
                for (TRepCnxRef* reference : *partition->getCnxRefs())
                    if (reference != nullptr &&
                        (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 &&
                        follow(reference) != 0)
                        return -1;
            }
        }
        // The counterpart of the negative-id case above: for other mappings the attributes of
        // lookups and stored procedures are renewed too, without modified marks.
        if (m_mapping != nullptr && static_cast<int32_t>(m_mappingId) >= 0) {
            // The mapping's own transformations name connections the same way.
            std::vector<TRepObjectAttr*> attrs;
            std::unordered_set<const TRepTable*> definitions;
            for (uint32_t type : {kLookupType, kStoredProcedureType}) {
                std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> instances(
                    m_mapping->getAllInstances(type));
                if (instances == nullptr) continue;
                for (TWidgetInstance* instance : *instances) {
                    if (instance == nullptr) continue;
                    getWidgetAttrsReferringCnx(attrs, 0, type, instance->getAttributes());
                    // Several instances can share one definition; the set lets its attributes in
                    // the first time only.
                    TRepTable* definition = instance->getWidget();
                    if (definition != nullptr && definitions.insert(definition).second)
                        getWidgetAttrsReferringCnx(attrs, 0, type, definition->getAttributes());
                }
            }
            updateAttrsReferringCnxHelper(changed, context, attrs, 0);
        }
    }
    if (flags & (kSesscnxTasksChanged | kSesscnxConfigsChanged)) {
        for (TComponentInstance* component : m_components) {
            if (component == nullptr) continue;
            if (component->m_componentType == TComponentInstance::kSessionConfig) {
                if ((flags & kSesscnxConfigsChanged) == 0) continue;
                auto* configComponent = dynamic_cast<TConfigInstance*>(component);
                TSessionConfig* config = configComponent != nullptr ? configComponent->getConfig() : nullptr;
                if (!QVASSERT(config != nullptr)) continue;
                // A session cannot go without a configuration, so a deleted one is replaced by the
                // default of the session's folder. If no default id can be had, or the fetch
                // fails, the update ends with -1, and the session has already been set invalid.
                if (config->isDeleted() != 0) {
                    setValid(0);
                    unsigned configId = 0, spare1 = 0, spare2 = 0;
                    if (getRepository() == nullptr ||
                        getRepository()->getDefaultSessionConfigId(getSubjectId(0), configId, spare1,
                                                                   spare2) != 0 ||
                        configId == 0)
                        return -1;
                    TRepositObject* fetched = nullptr;
                    if (fetchComponent(configId, component->m_refObjectVersion,
                                       getChildMaxLastSaved(getParentRefTime()), kSessionConfigComponent,
                                       fetched) != 0 ||
                        fetched == nullptr)
                        return -1;
                    configComponent->setConfig(dynamic_cast<TSessionConfig*>(fetched));
                    component->setModified(1);
                    changed = 1;
                } else if (sesscnxChanged(context, config) &&
                           TRepTask::mergeAttributes(config->getAttributeRoot(), component->m_attributeRoot,
                                                     kSesscnxOverriddenAtSession) == 0) {
                    return -1;
                }
                continue;
            }
            if ((flags & kSesscnxTasksChanged) == 0) continue;
            auto* taskComponent = dynamic_cast<TComponentTaskInstance*>(component);
            if (!QVASSERT(taskComponent != nullptr)) continue;
            TRepTask* task = taskComponent->getTask();
            // Tasks that are not reusable are left alone. A deleted reusable task leaves its
            // component in the list with no task.
            if (task == nullptr || task->isReusable() == 0) continue;
            if (task->isDeleted() != 0) {
                taskComponent->setTask(nullptr);
                component->setModified(1);
                changed = 1;
            } else if (sesscnxChanged(context, task)) {
                if (TRepTask::mergeAttributes(task->getAttributeRoot(), component->m_attributeRoot,
                                              kSesscnxOverriddenAtSession) == 0)
                    return -1;
                // Command tasks carry value descriptions besides their attributes. This merge
                // reports failure as -1, where mergeAttributes uses 0, and it may set changed
                // itself.
                if (auto* command = dynamic_cast<TCommandTask*>(task))
                    if (TCommandTask::mergeValueDesc(&command->getCommands(), taskComponent->getValueDescs(),
                                                     kSesscnxOverriddenAtSession, changed) == -1)
                        return -1;
            }
        }
    }
    // Changes gathered above mark the session modified only while its mapping is loaded and valid.
    if (changed != 0 && m_mapping != nullptr && m_mapping->isValid() != 0) setModified(1);
    return 0;
}

// ---- after a copy ----

void TSessionTask::processAllNonExtensionConnections(TSessionTask* source, TDeepCopy* copyEngine,
                                                     uint32_t copyOption, int changedOnly) {
    // Called on the copy, with the session it was made from as source. Attribute texts name
    // connections, so they are rewritten here to name the connections the copy engine hands back.
    if (!QVASSERT(source != nullptr && copyEngine != nullptr)) return;
    // The copy's counterpart of a connection the source resolves, or null.
    auto counterpart = [&](TRepObjectAttr* attr) -> TRepConnection* {
        TRepConnection* connection = source->getConnectionFromAttr(attr);
        if (connection == nullptr || connection->isSQLConnectionType() == 0) return nullptr;
        return dynamic_cast<TRepConnection*>(copyEngine->processObject(connection, copyOption, nullptr));
    };
    for (TSessWidgetInstance* instance : source->m_sessWidgetInstances) {
        if (instance == nullptr) continue;
        TRepObjectAttr* attr =
            sesscnxConnectionAttr(instance->getWidgetType(), instance->getAttributeRoot(0));
        if (attr == nullptr || sesscnxNamesNoConnection(attr->getAttrValue())) continue;
        // With changedOnly an attribute is skipped only if bit 4 of its override scope is clear
        // and it is unmodified: scope 3 unmodified is skipped, since 3 & 4 is 0, while scope 4
        // unmodified or scope 0 modified goes on.
        if (changedOnly != 0 && (attr->getOverrideScope() & 4) == 0 && attr->isModified() == 0) continue;
        TRepConnection* copied = counterpart(attr);
        if (copied == nullptr) continue;
        TSessWidgetInstance* own = findFetchedSessWidgInst(instance, m_sessWidgetInstances, 0);
        if (own == nullptr || !QVASSERT(own->getWidgetType() == instance->getWidgetType())) continue;
        TRepObjectAttr* tree = own->getAttributeRoot(0);
        // Two cases are enough: sesscnxConnectionAttr has given null for other widget types, and
        // both instances were just checked to have the same type.
        TRepObjectAttr* target = tree == nullptr ? nullptr
                                 : own->getWidgetType() == kLookupType
                                     ? tree->find(kLookupConnectionAttr)
                                     : tree->find(kStoredProcedureConnectionAttr);
        if (QVASSERT(target != nullptr)) setAttrFromConnection(target, copied);
    }
    TRepObjectAttr* from = source->getAttributeRoot();
    TRepObjectAttr* to = getAttributeRoot();
    for (uint32_t id : {kSourceConnectionAttr, kTargetConnectionAttr}) {
        TRepObjectAttr* sourceAttr = from != nullptr ? from->find(id) : nullptr;
        TRepObjectAttr* targetAttr = to != nullptr ? to->find(id) : nullptr;
        if (!QVASSERT(sourceAttr != nullptr && targetAttr != nullptr)) continue;
        // changedOnly plays no part for these two session-wide attributes. Where counterpart gives
        // null, for a variable or a connection that is not of an SQL type, the copy keeps the text
        // it has.
        setAttrFromConnection(targetAttr, counterpart(sourceAttr));
    }
}

// ---- summaries for session instances ----

void TSessionTask::buildExtensionInfoList(RWTPtrOrderedVector<TExtensionInfo>& out) {
    // The summaries are allocated here and handed over through out, which is not emptied first;
    // whoever owns the list has to free them.
    for (const TRepSessionExtension* extension : m_extensions) {
        if (extension == nullptr) continue;
        auto* info = new TExtensionInfo;
        info->m_extnType = extension->getExtnType();
        info->m_extnSubType = extension->getExtnSubType();
        info->m_extnId = extension->getExtnId();
        info->m_sessWidgInstId = extension->getSessWidgInstId();
        info->m_widgetType = extension->getWidgetType();
        // An extension without partitions gets an empty id list. Partition id 0 means none was
        // assigned, so it raises the assertion and is left out.
        if (extension->getPartitions() != nullptr)
            for (const TExtnPartition* partition : *extension->getPartitions())
                if (partition != nullptr && QVASSERT(partition->getPartitionId() != 0))
                    info->m_partitionIds.append(partition->getPartitionId());
        out.append(info);
    }
}
