// The handler's answers to objects that name other objects while they read their XML, the
// shortcuts of SHORTCUT elements, and the copy-graph bookkeeping those answers need.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/imphandler.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/imphlp.h"

namespace {

// Element ids as bindChildLookup receives them in elementId. They are a separate number space from
// the object types below: 82 is a scheduler element here, while kRefTypeRefetchSession is also 82.
constexpr int kRefElemSession = 88;
constexpr int kRefElemScheduler = 82;
constexpr int kRefElemTask = 108;
constexpr int kRefElemTaskInstance = 109;
constexpr int kRefElemTransformation = 113;
constexpr int kRefElemWorklet = 118;

// Dependency kinds, one bit each, that tell childByName and firstChild which of an entry's
// dependents to search. The same name can stand under several kinds, so the kind has to match the
// role the object plays for its parent.
constexpr uint32_t kKindInstance = 1;
constexpr uint32_t kKindTask = 4;
constexpr uint32_t kKindWorkflow = 1024;
constexpr uint32_t kKindTaskInstance = 2048;
constexpr uint32_t kKindSessionInFlow = 4096;
constexpr uint32_t kKindSessionMapping = 0x8000;
constexpr uint32_t kKindShortcutTarget = 0x20000;

// Object types, compared with getObjectType() and handed to the cache and entry searches together
// with the name.
constexpr uint32_t kRefTypeSource = 1;
constexpr uint32_t kRefTypeMapping = 21;
constexpr uint32_t kRefTypeMapplet = 44;
constexpr uint32_t kRefTypeSession = 68;
constexpr uint32_t kRefTypeWorklet = 70;
constexpr uint32_t kRefTypeWorkflow = 71;
constexpr uint32_t kRefTypeSessionConfig = 72;
// Asks the repository for a non-reusable session again.
constexpr uint32_t kRefTypeRefetchSession = 82;

constexpr uint32_t kTraversePrepared = 4096;
constexpr unsigned kMsgShortcutToImported = 32049;
constexpr unsigned kMsgNoReferencedObject = 32289;

// Null and objects that are not lookup entries both come out as null, so callers need a single
// test after a search.
TLookupObject* asEntry(TRepositObject* object) {
    return dynamic_cast<TLookupObject*>(object);
}

TLookupObject* childByName(TLookupObject* entry, uint32_t kind, const QvUString& name, uint32_t type,
                           const QvUString& extraName) {
    // A name the document left empty names no entry; the caller refuses what it cannot find.
    if (entry == nullptr || name.isEmpty()) return nullptr;
    return asEntry(TDepedencycollector::getChildByName(entry, kind, name, type, extraName));
}

// A null entry gives null, so a search can be nested in another: firstChild(childByName(...),
// kind) needs no check in between.
TLookupObject* firstChild(TLookupObject* entry, uint32_t kind) {
    if (entry == nullptr) return nullptr;
    return asEntry(TDepedencycollector::getChild(entry, kind));
}

// A null entry counts as not failed; callers that need an entry must test for null themselves.
int isFailed(const TLookupObject* entry) {
    return entry != nullptr && entry->isOptionset(TLookupObject::eLkupFailed) ? 1 : 0;
}

// Null when the entry, its folder or the folder's copy operation is absent. Callers test this
// before registerInCopyGraph.
TCopyObjects* copyOf(TLookupObject* entry) {
    return entry != nullptr && entry->getFolder() != nullptr ? entry->getFolder()->getCopyObjects() : nullptr;
}

}  // namespace

// ---- binding ----

void TImportHandler::bindFound(TLookupObject* dependency, TRepositObject* object, int registerInGraph) {
    // With no object found the entry stays exactly as it was, still marked reference-only if it
    // was so before.
    if (dependency == nullptr || object == nullptr) return;
    dependency->setObject(object, 0, 1);
    // The copy graph is kept up for a full import only; otherwise binding the object to its entry
    // is all there is to do.
    if (!isFullImport()) return;
    if (registerInGraph && m_folder != nullptr && m_folder->getCopyObjects() != nullptr)
        registerInCopyGraph(dependency, m_folder->getCopyObjects());
    // Comes after the registration above, because a node that registration has just made must get
    // the option too. The object found already exists, so its node is marked Reused. Without
    // registerInGraph the option is set only if the entry already had a node.
    if (getCopyNode(dependency) != nullptr) setNodeCopyOption(dependency, TCopyGraphNode::Reused);
    // The entry now has a real object behind it, so it no longer stands for a mere reference.
    dependency->resetOptions(TLookupObject::eLkupReferenceOnly);
}

// Searches the dependents of m_topEntry for the entry but the folder's import cache for the
// object. The two searches are independent: an object found in the cache is returned even when no
// entry could be bound to it.
TRepositObject* TImportHandler::lookupSessionConfig(const QvUString& name) {
    TLookupObject* dependency = childByName(m_topEntry, kKindTask, name, kRefTypeSessionConfig, QvUString());
    TImportFolderCache* cache = folderCache(m_folder, 0);
    TRepositObject* object =
        cache != nullptr ? cache->getObject(name, kRefTypeSessionConfig, QvUString(), 0) : nullptr;
    bindFound(dependency, object, 0);
    return object;
}

// The general form of lookupSessionConfig: the caller picks the object type and the dependency
// kind, and a missing entry again does not keep the object from being returned.
TRepositObject* TImportHandler::lookupObjectOfType(const QvUString& name, unsigned objectType,
                                                   unsigned kind) {
    TLookupObject* dependency = childByName(m_topEntry, kind, name, objectType, QvUString());
    TImportFolderCache* cache = folderCache(m_folder, 0);
    TRepositObject* object = cache != nullptr ? cache->getObject(name, objectType, QvUString(), 0) : nullptr;
    bindFound(dependency, object, 0);
    return object;
}

// Gives the existing object that the import of entry replaces, or null. A full import reads the
// decision from the copy node; otherwise no node is asked and the target cache is searched by
// display name, type and extra name.
TRepositObject* TImportHandler::replacedObject(TLookupObject* entry) {
    if (entry == nullptr) return nullptr;
    if (isFullImport()) {
        TCopyGraphNode* node = getCopyNode(entry);
        // The option is compared as a whole, not as a bit: a node whose option holds anything
        // besides Replaced gives null.
        if (node == nullptr || node->getCopyOption() != TCopyGraphNode::Replaced) return nullptr;
        QVASSERT(node->getObjectCopy() != nullptr);
        return node->getObjectCopy();
    }
    TImportFolderCache* cache = folderCache(m_folder, 0);
    if (cache == nullptr) return nullptr;
    const unsigned id = cache->getObjectIdFromTargetCache(entry->getDispName(), entry->getObjectType(),
                                                          entry->getExtraName());
    // Id 0 means the target cache knows no such object.
    return id != 0 ? cache->getObjectFromTargetCache(id, entry->getObjectType()) : nullptr;
}

TRepositObject* TImportHandler::lookupInstanceObject(const QvUString& name, const QvUString& extraName,
                                                     unsigned objectType, int fromCache) {
    // From here there are two sources. With fromCache and a matching entry the object comes from
    // the import cache; in the remaining cases, including fromCache without an entry, it is sought
    // in the mapping that m_topEntry replaces.
    TLookupObject* dependency = childByName(m_topEntry, kKindInstance, name, objectType, extraName);
    TRepositObject* object = nullptr;
    if (fromCache && dependency != nullptr) {
        // Returns before bindFound, so an entry whose object failed stays unbound.
        if (isFailed(dependency)) return nullptr;
        TImportFolderCache* cache = folderCache(m_folder, 0);
        object = cache != nullptr ? cache->getObject(name, objectType, extraName, 0) : nullptr;
    } else if (TRepositObject* replaced = replacedObject(m_topEntry)) {
        // The instance of the mapping being replaced keeps its own, non-reusable transformation.
        TLoaderMapping* mapping = nullptr;
        // A mapplet holds its instances in an inner mapping, while a mapping holds them itself;
        // both cases end with mapping pointing at the holder of the instances.
        if (replaced->getObjectType() == kRefTypeMapplet) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(replaced);
            if (QVASSERT(mapplet != nullptr)) mapping = mapplet->getMapping();
        } else {
            mapping = dynamic_cast<TLoaderMapping*>(replaced);
            QVASSERT(mapping != nullptr);
        }
        TWidgetInstance* instance =
            mapping != nullptr ? mapping->findInstanceByName(name, objectType) : nullptr;
        TRepTable* widget = instance != nullptr ? instance->getWidget() : nullptr;
        // A deep copy, so that changes the import makes do not reach the mapping being replaced. A
        // reusable widget is left out and object stays null, since it does not belong to this one
        // mapping.
        if (widget != nullptr && !widget->isReusable()) object = widget->createDeepCopy(0, nullptr);
    }
    bindFound(dependency, object, 0);
    return object;
}

TRepositObject* TImportHandler::lookupObjectInFolder(const QvUString& name, const QvUString& parentName,
                                                     unsigned objectType, int fromCache, unsigned kind) {
    TLookupObject* dependency = nullptr;
    // Searches below m_entry, not m_topEntry as the instance lookup does. For a task instance the
    // name plays no part in finding the entry: the session entry called parentName is found first,
    // then its first task instance is taken. Any other kind leaves dependency null, and the object
    // is then returned without being bound.
    if (kind == kKindTask)
        dependency = childByName(m_entry, kKindTask, name, objectType, QvUString());
    else if (kind == kKindWorkflow)
        dependency = firstChild(m_entry, kKindWorkflow);
    else if (kind == kKindTaskInstance)
        dependency = firstChild(childByName(m_entry, kKindSessionInFlow, parentName, objectType, QvUString()),
                                kKindTaskInstance);
    TRepositObject* object = nullptr;
    TImportFolderCache* cache = folderCache(m_folder, 0);
    // Unlike lookupInstanceObject, a missing entry does not lead to the replaced object here:
    // fromCache alone decides that the import cache is asked.
    if (fromCache) {
        if (isFailed(dependency)) return nullptr;
        object = cache != nullptr ? cache->getObject(name, objectType, QvUString(), 0) : nullptr;
    } else if (TRepositObject* replaced = replacedObject(m_entry)) {
        auto* workflow = dynamic_cast<TWorkflow*>(replaced);
        TTaskInstance* instance =
            QVASSERT(workflow != nullptr) ? workflow->findInstanceByName(name, objectType, 1) : nullptr;
        TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
        // A reusable task is not taken from the workflow being replaced; object stays null and the
        // caller gets no object.
        if (task != nullptr && !task->isReusable()) {
            // The default answer is the workflow's own task itself, not a copy; the two cases
            // below put another object in its place.
            object = task;
            if (objectType == kRefTypeWorklet) {
                // The workflow's own worklet becomes a new object the import may change.
                auto made = std::make_unique<TWorkflow>();
                // If shallowCopy gives 0, made frees the new worklet and object becomes null, so
                // the workflow's own worklet is not handed out in its stead.
                object = made->shallowCopy(task, 0) != 0 ? made.release() : nullptr;
            } else if (objectType == kRefTypeSession && task->isFetched() && cache != nullptr) {
                // A session that was already fetched is asked for again by its id, under type 82
                // instead of 68. The result replaces the workflow's task even when it is null.
                object = cache->fetchFromRepository(task->getObjectId(), kRefTypeRefetchSession);
            }
        }
    }
    // Unlike the other lookups this one registers the entry in the copy graph of m_folder, so
    // bindFound can mark its node Reused even if it had none before.
    bindFound(dependency, object, 1);
    return object;
}

int TImportHandler::lookupSessionMapping(const QvUString& mappingName, const QvUString& sessionName,
                                         QvUString& outName) {
    // The result tells only whether an entry for the mapping exists: -1 when none is found,
    // otherwise 0. A 0 does not mean that outName was set, so callers should give it a sensible
    // value first.
    if (!isFullImport() || m_entry == nullptr) return 0;
    TLookupObject* mappingEntry = nullptr;
    const uint32_t type = m_entry->getObjectType();
    // In a workflow or worklet the mapping is three steps down: session entry, its first task
    // instance, then the mapping by name. A session on its own has the mapping directly below it.
    // Any other type finds nothing and ends in -1.
    if (type == kRefTypeWorkflow || type == kRefTypeWorklet) {
        TLookupObject* session =
            childByName(m_entry, kKindSessionInFlow, sessionName, kRefTypeSession, QvUString());
        mappingEntry = childByName(firstChild(session, kKindTaskInstance), kKindSessionMapping, mappingName,
                                   kRefTypeMapping, QvUString());
    } else if (type == kRefTypeSession) {
        mappingEntry = childByName(m_entry, kKindSessionMapping, mappingName, kRefTypeMapping, QvUString());
    }
    if (mappingEntry == nullptr) return -1;
    // The entry exists but its object failed, so the answer is 0 with outName untouched.
    if (isFailed(mappingEntry)) return 0;
    QVASSERT(mappingEntry->getFolder() != nullptr);
    TCopyGraphNode* node = getCopyNode(mappingEntry);
    if (!QVASSERT(node != nullptr)) return 0;
    // One of these bits shows that the fate of the mapping is settled. Until then the node's
    // object copy, if it has one, is not used for a name.
    const uint32_t decided =
        TCopyGraphNode::Copied | TCopyGraphNode::Reused | TCopyGraphNode::Skipped | TCopyGraphNode::Chosen;
    if ((node->getCopyOption() & decided) != 0 && node->getObjectCopy() != nullptr) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(node->getObjectCopy());
        // The name is read from the node's object copy and not from the document, so outName can
        // differ from mappingName.
        if (QVASSERT(mapping != nullptr) && mapping->isValid() == 1) outName = mapping->getMappingName();
    }
    return 0;
}

namespace {

// Finds the folder's entry for the task by display name, extra name and type name and gives its
// node's option bits. A missing folder, task, entry or node gives 0, which the two callers below
// pass on as "bit not set".
uint32_t taskNodeOption(TLookupFolder* folder, TRepTask* task) {
    if (folder == nullptr || task == nullptr) return 0;
    TLookupObject* entry =
        folder->findObject(task->getDispName(), task->getExtraName(), task->getObjectTypeName());
    TCopyGraphNode* node = entry != nullptr ? getCopyNode(entry) : nullptr;
    return node != nullptr ? static_cast<unsigned>(node->getCopyOption()) : 0u;
}

}  // namespace

int TImportHandler::checkTaskReference(TRepTask* task) {
    // The masked bit itself is returned, not 1, so callers should test for nonzero.
    return static_cast<int>(taskNodeOption(m_folder, task) & TCopyGraphNode::Skipped);
}

int TImportHandler::checkTaskInstanceReference(TRepTask* task) {
    return static_cast<int>(taskNodeOption(m_folder, task) & TCopyGraphNode::Reused);
}

int TImportHandler::bindImportedObject(TRepositObject* object) {
    // The search below goes through the folder's entries, so the object must be reusable and the
    // handler must have a folder; otherwise -1 and nothing is bound.
    if (!QVASSERT(object != nullptr) || !QVASSERT(object->isReusable()) || !QVASSERT(m_folder != nullptr))
        return -1;
    TLookupObject* entry =
        m_folder->findObject(object->getDispName(), object->getExtraName(), object->getObjectTypeName());
    if (entry == nullptr) return -1;
    entry->setObject(object, 1, 1);
    if (!isFullImport()) return 0;
    // Registration has to come before getCopyNode, which finds the node through the graph.
    if (copyOf(entry) != nullptr) registerInCopyGraph(entry, copyOf(entry));
    TCopyGraphNode* node = getCopyNode(entry);
    if (!QVASSERT(node != nullptr)) return 0;
    // The option is read before the branches below change it; restoreReplacedObject needs this
    // earlier value to undo them. For a Replaced node, Replaced is recorded while the node itself
    // goes on as Reused.
    const uint32_t before = node->getCopyOption();
    if (before == TCopyGraphNode::Replaced) {
        // It stands in for the object it replaces: it takes that object's ids, and the copy
        // reuses it.
        node->setCopyOption(TCopyGraphNode::Reused);
        if (QVASSERT(node->getObjectCopy() != nullptr))
            TXMLImpHelper::setObjectID(object, node->getObjectCopy());
    } else if (before == TCopyGraphNode::Reused) {
        // A reused node without a copy takes the imported object as its copy. A copy that is
        // already there stays.
        if (node->getObjectCopy() == nullptr) node->setObjectCopy(object, 0);
    } else if (before == TCopyGraphNode::Copied) {
        node->setTraverseOption(kTraversePrepared);
    }
    // The two vectors run in parallel: the option at index i belongs to the entry at index i, so
    // they must be extended together.
    QVASSERT(m_recordedOptions.size() == m_recordedEntries.size());
    m_recordedOptions.push_back(static_cast<int>(before));
    m_recordedEntries.push_back(entry);
    return 0;
}

void TImportHandler::restoreReplacedObject(TRepositObject* object) {
    if (!isFullImport()) return;
    // Undoes the node changes of bindImportedObject for this object. The first matching record
    // wins, so an entry recorded twice for it gets back the option from before the first binding.
    for (size_t i = 0; i < m_recordedEntries.size(); ++i) {
        TLookupObject* entry = m_recordedEntries[i];
        // The match is on the object the entry holds now, so this must run while the entry is
        // still bound to it.
        if (entry == nullptr || entry->getObject() != object) continue;
        TCopyGraphNode* node = getCopyNode(entry);
        if (!QVASSERT(node != nullptr)) return;
        const auto recorded = static_cast<TCopyGraphNode::eCopyOption>(m_recordedOptions[i]);
        node->setCopyOption(recorded);
        forgetCopiedIds(entry);
        // Takes the copy away only if it is the imported object itself, as set by
        // bindImportedObject. A copy the node had before is a different object and is kept.
        if (recorded == TCopyGraphNode::Reused && entry->getObject() == node->getObjectCopy())
            node->setObjectCopy(nullptr, 0);
        return;
    }
}

TLookupObject* TImportHandler::bindChildLookup(TLookupObject* entry, TRepositObject* object, int elementId) {
    if (entry == nullptr || object == nullptr) return nullptr;
    // Brought to 0 or 1 so that it can be compared with the child's flag, which is brought to 0 or
    // 1 in the same way below.
    const int reusable = object->isReusable() != 0 ? 1 : 0;
    const bool childKind = elementId == kRefElemSession || elementId == kRefElemTask ||
                           elementId == kRefElemWorklet || elementId == kRefElemScheduler ||
                           elementId == kRefElemTaskInstance || elementId == kRefElemTransformation;
    // Decides whether the object can have an entry of its own below entry. A task instance (109)
    // is always searched for; a non-reusable object is searched for when its element is one of the
    // six above; a reusable one only when its type supports forward references. So a non-reusable
    // session (88) is searched for, while a reusable one depends on supportsFwdReference.
    const bool search = (!reusable && childKind) || elementId == kRefElemTaskInstance ||
                        (reusable && TXMLImpHelper::supportsFwdReference(object->getObjectType()));
    if (!search) return nullptr;
    const QvUString name = object->getDispName();
    // An entry that is not an instance is bound only to a task, a widget or a scheduler.
    const bool kindOfObject = dynamic_cast<TRepTask*>(object) != nullptr ||
                              dynamic_cast<TRepWidget*>(object) != nullptr ||
                              dynamic_cast<TRepScheduler*>(object) != nullptr;
    // Only the children of that name, in the order all of them would be collected: a workflow
    // of many task instances is not walked once per instance.
    for (TRepositObject* named : entry->getDependentsNamed(name)) {
        TLookupObject* child = asEntry(named);
        if (child == nullptr || !child->getDispName().equalsIgnoreCase(name)) continue;
        bool take = false;
        // Entries for objects must agree in type and in the reusable flag, which keeps a reusable
        // and a non-reusable object of one name apart. Entries for instances are taken by name
        // alone, and only for a task instance element.
        if (!child->isOptionset(TLookupObject::eLkupInstance)) {
            take = child->getObjectType() == object->getObjectType() &&
                   (child->isReusable() != 0 ? 1 : 0) == reusable && kindOfObject;
        } else if (elementId == kRefElemTaskInstance) {
            take = QVASSERT(dynamic_cast<TTaskInstance*>(object) != nullptr);
        }
        if (!take) continue;
        child->setObject(object, 0, 1);
        // The child is registered with the copy operation of the parent's folder, since it is
        // copied along with its parent.
        if (isFullImport() && QVASSERT(entry->getFolder() != nullptr) && copyOf(entry) != nullptr)
            registerInCopyGraph(child, copyOf(entry));
        return child;
    }
    return nullptr;
}

// ---- shortcuts ----

namespace {

// Names a new shortcut as its SHORTCUT element says.
void nameShortcut(TRepositObject* shortcut, TLookupObject* entry, bool withDbdName) {
    const QvUString& name = entry->getName();
    const QvUString& comments = entry->getComments();
    // Mapping, mapplet and table are named through different classes, so the type decides which
    // cast is made. Anything that is neither mapping nor mapplet must be a TRepTable.
    if (shortcut->getObjectType() == kRefTypeMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(shortcut);
        if (!QVASSERT(mapping != nullptr)) return;
        mapping->setName(name);
        mapping->setDescription(comments);
        return;
    }
    if (shortcut->getObjectType() == kRefTypeMapplet) {
        auto* mapplet = dynamic_cast<TMappletWidget*>(shortcut);
        if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mapplet->getMapping() != nullptr)) return;
        mapplet->getMapping()->setName(name);
        mapplet->getMapping()->setDescription(comments);
        // The name is read back from the inner mapping, so that the mapplet and its mapping carry
        // the same name whatever setName made of it.
        mapplet->setName(mapplet->getMapping()->getName());
        return;
    }
    auto* table = dynamic_cast<TRepTable*>(shortcut);
    if (!QVASSERT(table != nullptr)) return;
    table->setName(name);
    table->setDescription(comments);
    // The database name is set only for a source whose SHORTCUT element gives one; an empty name
    // leaves the source's own in place.
    if (withDbdName && shortcut->getObjectType() == kRefTypeSource && !entry->getDbdName().isEmpty()) {
        auto* source = dynamic_cast<TRepSource*>(shortcut);
        if (QVASSERT(source != nullptr) && source->getDBD() != nullptr)
            source->getDBD()->setName(entry->getDbdName());
    }
}

}  // namespace

TRepositObject* TImportHandler::createShortcut(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) return nullptr;
    // The entry's dependency of this kind is the object the shortcut points to. From here on a
    // failure sets the error state as well as returning null.
    TLookupObject* referenced = entry->firstDependency(kKindShortcutTarget);
    if (!QVASSERT(referenced != nullptr) || !QVASSERT(referenced->getFolder() != nullptr)) {
        setErrorState(0);
        return nullptr;
    }
    // The 1 has the caches made if the folders have none yet. The shortcut may point into another
    // folder, so both sides need their own cache, target cache and repository.
    TImportFolderCache* ownCache = folderCache(entry->getFolder(), 1);
    TImportFolderCache* refCache = folderCache(referenced->getFolder(), 1);
    TCacheManager* ownTarget = ownCache != nullptr ? ownCache->getTargetCacheMgr() : nullptr;
    TCacheManager* refTarget = refCache != nullptr ? refCache->getTargetCacheMgr() : nullptr;
    if (!QVASSERT(ownTarget != nullptr) || !QVASSERT(refTarget != nullptr)) {
        setErrorState(0);
        return nullptr;
    }
    TRepositoryBase* ownRepository = ownTarget->getRepository();
    TRepositoryBase* refRepository = refTarget->getRepository();
    // Decides where the original is sought: in the repository when the entry keeps its shortcut,
    // otherwise among the objects this import has built.
    const bool inRepository = entry->isOptionset(TLookupObject::eLkupKeepShortcut) != 0;
    TRepositObject* object = nullptr;
    if (inRepository) {
        // The guard lives to the end of this block, so both the search for the id and the fetch of
        // the object run under the referenced folder's id.
        TAutoSetResetSubjectId folderGuard(refRepository, referenced->getFolder()->getSubjectId());
        // Held in a local variable because getObjectId takes its address.
        const QvUString extra = referenced->getExtraName();
        const unsigned id = refTarget->getObjectId(referenced->getDispName(), referenced->getObjectType(),
                                                   referenced->getObjectSubType(), &extra);
        if (id != 0) object = refTarget->getRepositObject(referenced->getObjectType(), id, 0, 0, 0, 1, 1, 0);
    } else {
        // Null when the referenced object has not been built or was released; this then ends in
        // the error below.
        object = referenced->getObject();
        if (object != nullptr) {
            TXMLImpHelper::outputMsgPrefixed(m_log,
                                             m_manager != nullptr ? m_manager->getProgressHandler() : nullptr,
                                             TImportManager::eWarning, kMsgShortcutToImported, 0,
                                             entry->getDispName().c_str(), object->getDispName().c_str());
            QVASSERT(entry->getFolder()->getCopyObjects() != nullptr);
        }
    }
    if (object == nullptr) {
        // Said with what the shortcut lacks and where it was sought.
        const QvUString why = entry->missingOriginalText(*referenced);
        TXMLImpHelper::outputMsgPrefixed(m_log,
                                         m_manager != nullptr ? m_manager->getProgressHandler() : nullptr,
                                         TImportManager::eError, kMsgNoReferencedObject, 0, why.c_str());
        // The same text as in the log is noted for the entry, so that a later refusal of the
        // shortcut can name this cause.
        if (m_manager != nullptr)
            m_manager->noteObjectError(
                entry,
                QvUString::format(qvGetMsg(static_cast<int>(kMsgNoReferencedObject)).c_str(), why.c_str()));
        setErrorState(0);
        return nullptr;
    }
    TRepositObject* shortcut = nullptr;
    // Its answer is whether shortcut was set, which is tested next.
    (void)TCopyObjects::createShortcutForObject(object, shortcut, refRepository, ownRepository, refTarget,
                                                ownTarget, m_log);
    if (shortcut == nullptr) {
        setErrorState(0);
        return nullptr;
    }
    // inRepository doubles as withDbdName: a shortcut to an object of this import keeps the
    // database name it was created with.
    nameShortcut(shortcut, entry, inRepository);
    // Only a mapping or mapplet that points to an imported object has instances whose entries must
    // follow the shortcut's widgets, and only with a copy node is there a graph to keep in step.
    if (!inRepository && (entry->isMapping() || entry->isMapplet()) && getCopyNode(entry) != nullptr &&
        bindShortcutInstances(entry, shortcut) != 0) {
        // Until it is returned the shortcut belongs to this method, so a failed binding has to
        // dispose of it here. clearChildren needs the object and so comes before the delete.
        TFolderCacheManager::clearChildren(shortcut);
        delete shortcut;
        setErrorState(0);
        return nullptr;
    }
    return shortcut;
}

int TImportHandler::bindShortcutInstances(TLookupObject* entry, TRepositObject* shortcut) {
    TLoaderMapping* mapping = nullptr;
    TMappletWidget* own = nullptr;
    if (shortcut->getObjectType() == kRefTypeMapping) {
        mapping = dynamic_cast<TLoaderMapping*>(shortcut);
    } else {
        // own is remembered for a mapplet so that the loop below can recognise the mapplet among
        // its own instances.
        own = dynamic_cast<TMappletWidget*>(shortcut);
        mapping = own != nullptr ? own->getMapping() : nullptr;
    }
    if (!QVASSERT(mapping != nullptr)) {
        setErrorState(0);
        return -1;
    }
    for (TWidgetInstance* instance : mapping->getWidgetInstances()) {
        if (!QVASSERT(instance != nullptr)) continue;
        TRepTable* widget = instance->getWidget();
        if (widget == nullptr) continue;
        // An instance of the mapplet's mapping can stand for the mapplet itself. Without this test
        // the method would look for the mapplet among its own dependents and fail, or descend into
        // it again.
        if (own != nullptr && widget == own) {
            QVASSERT(widget->getObjectType() == kRefTypeMapplet);
            continue;
        }
        // Non-reusable widgets belong to the mapping and need no entry here; a reusable one must
        // have its entry, and a missing one fails the whole shortcut.
        if (!widget->isReusable()) continue;
        TLookupObject* child = childByName(entry, kKindInstance, widget->getDispName(),
                                           widget->getObjectType(), widget->getExtraName());
        if (child == nullptr) {
            setErrorState(0);
            return -1;
        }
        child->setObject(widget, 0, 1);
        // A nested mapplet is worked through with child as the parent entry, so its widgets are
        // sought among the dependents of that mapplet and not of the outer shortcut. They are
        // registered in the graph before the mapplet itself.
        if (widget->getObjectType() == kRefTypeMapplet && bindShortcutInstances(child, widget) != 0)
            return -1;
        if (QVASSERT(child->getFolder() != nullptr) && QVASSERT(copyOf(child) != nullptr))
            registerInCopyGraph(child, copyOf(child));
    }
    return 0;
}
