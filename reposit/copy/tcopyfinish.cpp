// TCopyObjects: finishing the copied objects, the client hooks with their defaults, and the
// shells that appending builds.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/impcpyobj.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tcopyobjint.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tflatindex.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

// ---- finishing ----

int TCopyObjects::mergeObjects() {
    // Without a graph there is nothing to merge, and the 0 tells the caller so without raising an
    // assertion. The graph's own merge reports nothing back here, so a 1 only means that it was
    // run.
    if (m_copyGraph == nullptr) return 0;
    m_copyGraph->mergeObjects();
    return 1;
}

// Hands the whole copy to m_deepCopy and passes its result on unchanged. A missing deep copy
// object trips the assertion and yields 0, so the caller cannot tell that case from a copy that
// itself returned 0.
int TCopyObjects::performCopy() {
    if (!QVASSERT(m_deepCopy != nullptr)) return 0;
    return m_deepCopy->copy();
}

// Runs after the copies exist and works in two passes over the graph. The first gives each copy
// its flags, name and place in the target cache. The second updates tasks and collects the
// reusable copies, so that one synchronize call at the end can adapt what uses them. Import mode
// leaves at once and is handled wholly by finishObjectsForImport.
void TCopyObjects::finishObjects() {
    if (m_importMode) {
        finishObjectsForImport();
        return;
    }
    if (!QVASSERT(m_copyGraph != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    // All nodes are finished before the second pass starts, because refreshing a task or
    // synchronizing the cache may need copies that come later in the order.
    for (size_t i = 0; i < nodes.entries(); ++i) finishObject(nodes[i]);
    // For such client types finishObject skips the name check against the cache, so the names are
    // settled here for all nodes together. The lookup of object ids comes before the renaming.
    if (copyNamesUniqueThroughServer(getClientType())) {
        // Each step writes its refusal to the output stream; the copies then keep their names.
        (void)multiFindObjectId(nodes);
        (void)makeNamesUnique(nodes);
    }
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnFinish);
    // The second pass needs another order than the first, so the sort order is switched and the
    // list emptied before the graph is walked again. Without the clear, the nodes of the first
    // pass would still be in the list.
    m_copyGraph->setSortOrder(TCopyGraph::SortComposite);
    nodes.clear();
    m_copyGraph->traverseOrderedGraph(nodes);
    // The context's list is searched once per node: an index keeps that linear. One flat table
    // sized for every node: a node-based map costs an allocation per copy listed.
    rpflat::FlatIndex<const TRepositObject*, char> listed;
    listed.reserve(nodes.entries());
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        // The refresh comes before the filters below because refreshObject applies its own, and a
        // task that is not reusable must be refreshed although it never enters the context's list.
        refreshObject(node);
        if (node->isInstance() || !copyIsCopiedOrReplaced(node)) continue;
        TRepositObject* copy = node->getObjectCopy();
        if (!QVASSERT(copy != nullptr)) continue;
        // Two nodes can share one copy. tryEmplace reports an insertion only for the first of
        // them, so a copy reached through three nodes is appended once. The reusable test comes
        // first, which keeps other copies out of the index as well.
        if (copy->isReusable() && listed.tryEmplace(copy, 1).second) context.getObjects().append(copy);
    }
    // A nonzero result counts as failure but is only reported, and only when there is an output
    // stream. The copies stay finished either way, and this method returns nothing that would tell
    // its caller.
    if (m_targetCopyCacheMgr->synchronize(&context) != 0 && m_outputStream != nullptr)
        *m_outputStream
            << u"The open mappings that use the copied objects could not be brought in line with them"
            << endl;
}

// Handles one node: sets the creation flags, then either names and adds a fresh copy to the target
// cache or, for a replaced object, invalidates what the cache holds. Instances, parts of shortcuts
// and nodes that were neither copied nor replaced are left alone.
void TCopyObjects::finishObject(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (node->isInstance() || node->isPartOfShortcut() || !copyIsCopiedOrReplaced(node)) return;
    TRepositObject* object = node->getObject();
    TRepositObject* copy = node->getObjectCopy();
    if (!QVASSERT(object != nullptr) || !QVASSERT(copy != nullptr)) return;
    setCreateFlags(copy);
    // Only reusable copies need a name that is unique in the cache, and only when the client does
    // not have names settled through the server. In that other case finishObjects calls
    // makeNamesUnique after this pass.
    const bool uniqueInCache = copy->isReusable() && !copyNamesUniqueThroughServer(getClientType());
    if (node->getCopyOption() == TCopyGraphNode::Copied) {
        QvUString newExtraName;
        // The new name is looked up by the source object, not by the copy. An empty result means
        // that no rename was decided, and the copy then keeps its name. newExtraName may stay
        // empty even when a name is found, and setObjectName then gets a null pointer in its
        // place.
        const QvUString newName = m_importMode
                                      ? getNewObjectNameForImport(object, &newExtraName)
                                      : getNewObjectName(object->getObjectId(), object->getObjectType(),
                                                         object->getObjectSubType(), &newExtraName);
        if (!newName.isEmpty()) {
            // The message must be written before setObjectName, since it shows the copy's present
            // name next to the new one. Renames of copies that are not reusable happen without a
            // message.
            if (copy->isReusable() && m_outputStream != nullptr)
                *m_outputStream << QvUString::format(qvGetMsg(kMsgObjectRenamed).c_str(),
                                                     copy->getObjectTypeName().toLower().c_str(),
                                                     copy->getDispName().c_str(), newName.c_str())
                                << endl;
            setObjectName(copy, newName, newExtraName.isEmpty() ? nullptr : &newExtraName);
        }
        // A copy that takes the place of a deleted, never-saved shortcut is that row updated;
        // anything else is a new row.
        int replacedWasStored = 0;
        if (removeDeletedShortcut(copy, &replacedWasStored) == 1 && !replacedWasStored) {
            copy->setNew(0);
            copy->setModified(1);
        } else {
            copy->setNew(1);
        }
        copy->setInvalidated(0);
        const TRepShortCut* shortcut = copy->getShortcutObject();
        if (shortcut != nullptr && shortcut->isGlobal() && copy->getObjectId() < kCopyGlobalIdOffset)
            setShortSkirtsIds(copy);
        // The name has to be unique before the copy enters the cache on the next line. It also
        // comes after the rename above, so that a name chosen for the copy is checked too.
        if (uniqueInCache) makeObjectNameUniqueInTargetCache(copy);
        addObjectToTargetCache(copy);
    } else {
        // A replaced object follows its own path: it is not renamed from the conflict decisions
        // and not marked new. Entries that the cache holds for it are invalidated, and for
        // mappings and mapplets the widgets used inside are then added.
        if (uniqueInCache) makeObjectNameUniqueInTargetCache(copy);
        invalidateObjectsInTargetCache(copy);
        const uint32_t type = copy->getObjectType();
        if (type == kCopyMapping || type == kCopyMapplet) addCopiedNRUWidgetsToCache(copy);
    }
    copy->setVersionStatus(0, 0);
}

// Lets a copied or replaced task update itself through a context of its own, whose object list
// stays empty. Every other kind of object is passed over, as are global references, instances and
// parts of shortcuts.
void TCopyObjects::refreshObject(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (node->isGlobalReference() || node->isInstance() || node->isPartOfShortcut() ||
        !copyIsCopiedOrReplaced(node))
        return;
    TRepositObject* copy = node->getObjectCopy();
    if (!QVASSERT(copy != nullptr) || !TCopyObjectHelper::isTaskType(copy->getObjectType())) return;
    TRepTask* task = TCopyObjectHelper::getTask(copy);
    if (task == nullptr) return;
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnFinish);
    // A task that cannot follow a changed tree keeps its state as copied; the copy is complete.
    (void)task->updateObject(&context);
}

// Marks an object with m_copyCreateInfo through the setter of its own type. The tests go from
// exact type numbers to groups of types, and whatever remains must be a TRepTable. An object that
// fits none of them trips the assertion and stays unmarked.
void TCopyObjects::setCreateFlags(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    const uint32_t type = object->getObjectType();
    const uint32_t info = m_copyCreateInfo;
    if (type == kCopyMapping) {
        // The bits are added to those that the mapping already carries, so earlier creation
        // information survives. With 1 present and 4 to add, the result is 5.
        if (auto* mapping = TCopyObjectHelper::getMapping(object))
            mapping->setCreateInfo(mapping->getCreateInfo() | info);
    } else if (type == kCopyServer) {
        // A server carries no creation information.
    } else if (type == kCopyScheduler) {
        if (auto* scheduler = TCopyObjectHelper::getScheduler(object))
            scheduler->setCreateInfo(scheduler->getCreateInfo() | info);
    } else if (type == kCopySessionConfig) {
        if (auto* config = TCopyObjectHelper::getSessionConfig(object))
            config->setCreateInfo(config->getCreateInfo() | info);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* connection = TCopyObjectHelper::getConnection(object)) connection->setCreateInfo(info);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* task = TCopyObjectHelper::getTask(object)) task->setCreateInfo(info);
    } else if (auto* table = dynamic_cast<TRepTable*>(object)) {
        table->setCreateInfo(table->getCreateInfo() | info);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

// Adds to the target cache the widgets that exist only inside one mapping or mapplet. finishObject
// calls it for replaced objects.
void TCopyObjects::addCopiedNRUWidgetsToCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TLoaderMapping* mapping = nullptr;
    if (object->getObjectType() == kCopyMapping) {
        mapping = TCopyObjectHelper::getMapping(object);
    } else if (object->getObjectType() == kCopyMapplet) {
        TMappletWidget* mapplet = TCopyObjectHelper::getMapplet(object);
        // A mapplet keeps its contents in an inner mapping, so both types end up walking the same
        // m_usedObjects list. Any other type leaves mapping null and the method does nothing.
        if (mapplet != nullptr && QVASSERT(mapplet->getMapping() != nullptr)) mapping = mapplet->getMapping();
    }
    if (mapping == nullptr) return;
    for (size_t i = 0; i < mapping->m_usedObjects.entries(); ++i) {
        TRepTable* table = mapping->m_usedObjects[i];
        if (!QVASSERT(table != nullptr)) continue;
        // m_usedObjects holds tables of several kinds. The cast yields null for those that are not
        // widgets, and they are skipped, as are reusable widgets.
        auto* widget = dynamic_cast<TRepWidget*>(table);
        // A refusal is a second object under a held one's key, which the cache reports.
        if (widget != nullptr && !widget->isReusable()) (void)m_targetCopyCacheMgr->addWidget(widget);
    }
}

// Binds the sessions that the cache lists for a mapping to the given mapping object and brings
// their instances in line. Returns 0 when all went well or there were no sessions, and -1 at the
// first failure. Sessions handled before a failure keep their new binding, as nothing is rolled
// back.
int TCopyObjects::reMergeSessionsAndInstancesOfMapping(const TLoaderMapping* mapping) {
    if (!QVASSERT(mapping != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return -1;
    RWTPtrOrderedVector<TSessionTask> sessions(20);
    if (!m_targetCopyCacheMgr->getSessionsForMapping(sessions, mapping->getMappingId())) return 0;
    auto* bound = const_cast<TLoaderMapping*>(mapping);
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnRebind);
    for (size_t i = 0; i < sessions.entries(); ++i) {
        TSessionTask* session = sessions[i];
        // Deleted sessions and those not yet fetched are passed over and keep their present state.
        // That is no failure, and the loop goes on.
        if (!QVASSERT(session != nullptr) || session->isDeleted() || !session->isFetched()) continue;
        // This check only reports a mismatch. Unlike the assertions used as conditions, it does
        // not stop the session from being bound.
        QVASSERT(session->getMappingId() == mapping->getMappingId());
        // The session must point at the new mapping before revertSessionMapping and synchronize
        // run. It is then marked invalid, since its earlier validation was made against the former
        // binding.
        session->setMapping(bound);
        if (session->revertSessionMapping(session, bound, 0) != 1) return -1;
        session->setValid(0);
        // One context serves all sessions. Clearing its list first means that each synchronize
        // call carries exactly one session, and those already handled are not processed again.
        context.getObjects().clear();
        context.getObjects().append(session);
        if (m_targetCopyCacheMgr->synchronize(&context) != 0) return -1;
    }
    return 0;
}

// ---- client hooks and their defaults ----

int TCopyObjects::doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>&, int) {
    return yesWhenUnattended();
}

int TCopyObjects::doConfirmObjectCopy(const TGenericObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doReportUnRegisteredDBTypes(const TRepositObject*, const TRepositoryBase*,
                                              const RWTValOrderedVector<TRepositObject*>&, int) {
    return 1;
}

int TCopyObjects::doConfirmCreateShortcut(const TGenericObject*, uint32_t, int&) {
    return 4;
}

int TCopyObjects::doWarnShortcutReuse(TRepositObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doWarnShortcutToShortcut(const TGenericObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doWarnCopySAPInfo(TRepositObject*, int) {
    return yesWhenUnattended();
}

int TCopyObjects::doShortcutExists(const TGenericObject*, QvUString&, QvUString&, uint32_t) {
    return yesWhenUnattended();
}

// Picks the answer to a name conflict from the object's own configuration or, without one, from
// the action set for its type. The bits are tested in the order skip, reuse, replace, and each
// counts only when the caller permits it. With skip and replace both set but canSkip 0 and
// canReplace 1, the answer is Replace.
uint32_t TCopyObjects::doObjectExists(TCopyGraphNode* node, int canSkip, int canReuse, int canReplace,
                                      TRepositObject* /*existing*/) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr))
        return TCopyConflict::Undecided;
    const TCopyConfig* config = getCopyConfig(node->getObject());
    const uint32_t word =
        config != nullptr ? config->m_resolution : getAppliedObjectAction(node->getObject()->getObjectType());
    if ((word & TCopyConflict::Skip) && canSkip) return TCopyConflict::Skip;
    if ((word & TCopyConflict::Reuse) && canReuse) return TCopyConflict::Reuse;
    if ((word & TCopyConflict::Replace) && canReplace) return TCopyConflict::Replace;
    // Reached when none of the three answers was both set and permitted. The whole word goes back,
    // so the caller can receive other bits such as Rename, or several at once.
    return word;
}

// Returns 1 when a new name was supplied. A configured object is renamed only when its resolution
// has the Rename bit, and then takes the configured name as it stands, with newExtraName left
// untouched. Without a configuration, a unique name is built from the target cache.
int TCopyObjects::doObjectRename(TCopyGraphNode* node, const QvUString& name, const QvUString& extraName,
                                 QvUString& newName, QvUString& newExtraName) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    if (const TCopyConfig* config = getCopyConfig(node->getObject())) {
        if (!(config->m_resolution & TCopyConflict::Rename)) return 0;
        newName = config->m_targetName;
        return 1;
    }
    getUniqueObjectNameFromTargetCache(name, extraName, node->getObject()->getObjectType(), newName,
                                       newExtraName);
    return 1;
}

// A return of 1 means that the reference is decided, and 0 that it is still open. Skipping is a
// decision too: it gives 1 with targetId 0. When choosing finds nothing, targetId is also 0 but
// the return is 0, so callers must look at the return value first.
int TCopyObjects::doSelectGlobalReference(TCopyGraphNode* node, uint32_t& targetId) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const TCopyConfig* config = getCopyConfig(node->getObject());
    const uint32_t word =
        config != nullptr ? config->m_resolution : getAppliedObjectAction(node->getObject()->getObjectType());
    if (word & TCopyConflict::Skip) {
        targetId = 0;
        return 1;
    }
    if (!(word & TCopyConflict::Choose)) return 0;
    // A configuration names its target, which is looked up in the target cache by name, type and
    // subtype. Without one, the default server or connection is taken.
    if (config != nullptr) {
        targetId = getObjectIdFromTargetCache(config->m_targetName, nullptr, config->m_targetType,
                                              config->m_targetSubType, 0);
    } else if (!getDefaultGlobalReference(node, targetId)) {
        return 0;
    }
    return targetId != 0 ? 1 : 0;
}

int TCopyObjects::doSelectMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                  QvUString* name) {
    // Without a client's choice the folder's usual mapping is taken, and none is never an answer.
    return getDefaultMapping(node, mappingId, secondNumber, name);
}

// This default admits everything. prepareObjectToAppend asks canIncludeObject about each instance,
// so with this answer it removes no instance from a shell.
int TCopyObjects::canIncludeObject(TRepositObject*) {
    return 1;
}

int TCopyObjects::canIncludeObject(TCopyGraphNode*) {
    return 1;
}

int TCopyObjects::validateObjectToAppend(TRepositObject*, TRepositObject*) {
    return 1;
}

int TCopyObjects::getDefaultGlobalReference(TCopyGraphNode* node, uint32_t& id) {
    // The id must start at zero: getDefaultConnection searches only while it is zero, and both
    // helpers judge their success by it. A value left by the caller would pass for a found
    // default.
    id = 0;
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopyServer) return getDefaultServer(node, id);
    if (TCopyObjectHelper::isConnectionType(type)) return getDefaultConnection(node, id);
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCopyObjects::getDefaultServer(TCopyGraphNode* /*node*/, uint32_t& id) {
    if (!QVASSERT(m_targetRepository != nullptr)) return 0;
    RWTPtrOrderedVector<TGenericObject> servers(5);
    // A listing that fails gives no default: the reference is left unresolved, as with none.
    if (m_targetRepository->listServers(servers) != 0) {
        servers.clearAndDestroy();
        return 0;
    }
    // Takes the first server listed, whatever its name. The id has to be read before
    // clearAndDestroy, which deletes the listed entries.
    if (!servers.isEmpty() && servers[0] != nullptr) id = servers[0]->id;
    servers.clearAndDestroy();
    return id != 0 ? 1 : 0;
}

// Finds the first connection in the target repository whose type and subtype are acceptable to all
// users of the reference, as worked out by getCommonSubTypes. The keys in common belong to this
// method, so every exit after they are filled must free them.
int TCopyObjects::getDefaultConnection(TCopyGraphNode* node, uint32_t& id) {
    if (!QVASSERT(node != nullptr)) return 0;
    RWTValOrderedVector<TRepCnxType*> common(8);
    getCommonSubTypes(node, common);
    TRepositObject* object = node->getObject();
    QVASSERT(dynamic_cast<TRepConnection*>(object) != nullptr ||
             dynamic_cast<TLookupObject*>(object) != nullptr);
    if (object == nullptr || !QVASSERT(m_targetRepository != nullptr)) {
        copyDeleteAll(common);
        return 0;
    }
    RWTPtrOrderedVector<TGenericObject> connections(20);
    // A listing that fails gives no default: the reference is left unresolved, as with none.
    if (m_targetRepository->listConnections(connections, object->getObjectType(), 0) != 0) {
        connections.clearAndDestroy();
        copyDeleteAll(common);
        return 0;
    }
    // The test on id ends the outer loop once the inner one has found a match, as break leaves
    // only the inner loop. The order of the listing therefore decides between several suitable
    // connections, not the order of the keys.
    for (size_t i = 0; i < connections.entries() && id == 0; ++i) {
        const TGenericObject* entry = connections[i];
        if (entry == nullptr) continue;
        for (size_t k = 0; k < common.entries(); ++k) {
            if (common[k]->getCnxType() == entry->getObjectType() &&
                common[k]->getCnxSubtype() == entry->getObjectSubType()) {
                id = entry->id;
                break;
            }
        }
    }
    connections.clearAndDestroy();
    copyDeleteAll(common);
    return id != 0 ? 1 : 0;
}

// Fills keys with the connection types that the node's parents have in common. It gathers
// candidates from a session's SQL subtypes or from the first parent's allowed types, then strikes
// out those that another parent refuses. The keys are newly allocated and pass to the caller, who
// must delete them. The list may come back empty.
void TCopyObjects::getCommonSubTypes(TCopyGraphNode* node, RWTValOrderedVector<TRepCnxType*>& keys) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    // Parents are sought exactly one level above the node, as both bounds are the same. A level of
    // 3 gives 2, while 0 stays 0, because subtracting from an unsigned zero would wrap to a huge
    // number.
    const uint32_t level = node->getMinCopyLevel() > 0 ? node->getMinCopyLevel() - 1 : 0;
    TCopyNodeList parents(8);
    m_copyGraph->getAllParents(node, parents, level, level, 1);
    if (!QVASSERT(!parents.isEmpty())) return;
    bool underSession = false;
    for (size_t i = 0; i < parents.entries(); ++i)
        if (parents[i]->getObject() != nullptr && parents[i]->getObject()->getObjectType() == kCopySession)
            underSession = true;
    if (underSession) {
        // Under a session any relational or application subtype that speaks SQL is a candidate.
        // The keys are built from the source repository's listing, and the listing itself is
        // destroyed after each round, so no key may point into it.
        for (uint32_t type : {kCopyRelational, kCopyApplication}) {
            RWTPtrOrderedVector<TRepCnxSubtype> subtypes(8);
            // A kind that cannot be listed adds no key: no default connection is then found, and
            // the caller reports that.
            if (m_sourceRepository != nullptr)
                (void)m_sourceRepository->listConnectionSubTypes(type, subtypes);
            for (size_t i = 0; i < subtypes.entries(); ++i) {
                if (subtypes[i] == nullptr || !subtypes[i]->isSQLType()) continue;
                auto* key = new TRepCnxType();
                key->setCnxType(type);
                key->setCnxSubtype(subtypes[i]->getCnxSubtype());
                keys.append(key);
            }
            subtypes.clearAndDestroy();
        }
    } else {
        auto* reference = dynamic_cast<TRepCnxRef*>(parents[0]->getObject());
        if (!QVASSERT(reference != nullptr)) return;
        const RWTPtrOrderedVector<TRepCnxType>* allowed = reference->getAllowedTypes();
        const TRepSessionExtension* extension = reference->getExtension();
        for (size_t i = 0; allowed != nullptr && i < allowed->entries(); ++i) {
            const TRepCnxType* entry = (*allowed)[i];
            if (entry == nullptr) continue;
            // The loader type is not offered when the reference belongs to a target extension that
            // is not redirected. Without an extension the entry is kept.
            if (entry->getCnxType() == kCopyLoader && extension != nullptr &&
                extension->isTargetSessionExtension() && extension->isRedirectedFF() == 0)
                continue;
            // The entry is copied because the reference still owns its list, while the caller
            // deletes the keys.
            keys.append(new TRepCnxType(*entry));
        }
    }
    if (!QVASSERT(!keys.isEmpty())) return;
    // Each key stays only when every other connection reference among the parents accepts it.
    for (size_t k = keys.entries(); k-- > 0;) {
        bool accepted = true;
        for (size_t p = 1; p < parents.entries() && accepted; ++p) {
            TRepositObject* parent = parents[p]->getObject();
            // Sessions have no list of allowed types and so take no part in the vote. Any other
            // parent that is not a connection reference, or has no list, refuses every key.
            if (parent == nullptr || parent->getObjectType() == kCopySession) continue;
            auto* reference = dynamic_cast<TRepCnxRef*>(parent);
            const RWTPtrOrderedVector<TRepCnxType>* allowed =
                reference != nullptr ? reference->getAllowedTypes() : nullptr;
            accepted = allowed != nullptr && allowed->find(keys[k]) != nullptr;
        }
        // removeAt takes the pointer out of the list and returns it, so the key must be deleted
        // here; the caller can no longer reach it.
        if (!accepted) delete keys.removeAt(k);
    }
}

// Proposes a name that is free in the target cache, starting from the object's display name and
// using the cache's method for its type. Returns 0 with an empty name for instances, global
// references and types without such a method. The extra name is set for sources only, and the
// business name for sources and targets only when asked for.
int TCopyObjects::getDefaultUniqueName(TCopyGraphNode* node, QvUString& name, QvUString& extraName,
                                       QvUString* businessName) {
    name = QvUString();
    if (!QVASSERT(node != nullptr) || node->isInstance() || node->isGlobalReference()) return 0;
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    TCacheManager* cache = m_targetCopyCacheMgr;
    const QvUString display = object->getDispName();
    const uint32_t type = object->getObjectType();
    if (type == kCopySource || type == kCopyTarget) {
        if (type == kCopySource) {
            extraName = object->getExtraName();
            name = cache->getUniqueSourceName(display, &extraName, 0);
        } else {
            name = cache->getUniqueTargetName(display, 0);
        }
        if (businessName != nullptr) {
            TRepTable* table = TCopyObjectHelper::getTable(object);
            if (table != nullptr)
                *businessName =
                    cache->getUniqueBusinessName(table->getBusinessName(), type == kCopySource ? 1 : 0);
        }
        return 1;
    }
    switch (type) {
        case kCopyMapping:
            name = cache->getUniqueMappingName(display, 0);
            return 1;
        case kCopyScheduler:
            name = cache->getUniqueSchedulerName(display, 0);
            return 1;
        case kCopyWorklet:
            name = cache->getUniqueWorkletName(display, 0);
            return 1;
        case kCopyWorkflow:
            name = cache->getUniqueWorkflowName(display, 0);
            return 1;
        case kCopySessionConfig:
            name = cache->getUniqueSessCfgName(display, 0);
            return 1;
        default:
            break;
    }
    if (TCopyObjectHelper::isTaskType(type)) {
        name = cache->getUniqueTaskName(display, type, 0);
        return 1;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        name = cache->getUniqueWidgetName(display, type, 0);
        return 1;
    }
    return 0;
}

// Chooses a mapping in the target folder for a mapping that has no copy yet. One with the same
// name is preferred; without one, the first usable entry is taken. Success needs both numbers to
// be nonzero.
int TCopyObjects::getDefaultMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                    QvUString* name) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObjectCopy() == nullptr)) return 0;
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object != nullptr) || !QVASSERT(object->getObjectType() == kCopyMapping) ||
        !QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr))
        return 0;
    const uint32_t sameNamed = getObjectIdFromTargetCache(object->getDispName(), nullptr, kCopyMapping, 0, 0);
    RWTPtrOrderedVector<TGenericObject> entries(64);
    if (m_targetRepository->listFolderMappings(getTargetFolderId(), entries, 0) != 0) {
        entries.clearAndDestroy();
        return 0;
    }
    for (size_t i = 0; i < entries.entries(); ++i) {
        const TGenericObject* entry = entries[i];
        if (entry == nullptr) continue;
        if (entry->getObjectType() != kCopyMappingEntryShortcut && entry->number9 == 0) continue;
        // With sameNamed 12 and entries 7 and 12, entry 7 is passed over and 12 taken. With
        // sameNamed 0 the filter is off and 7 is taken. If 12 is not among the usable entries, no
        // other mapping is substituted.
        if (sameNamed != 0 && entry->id != sameNamed) continue;
        mappingId = entry->id;
        secondNumber = entry->number1;
        if (name != nullptr) *name = entry->name;
        break;
    }
    entries.clearAndDestroy();
    return mappingId != 0 && secondNumber != 0 ? 1 : 0;
}

// ---- append shells ----

TRepositObject* TCopyObjects::shallowCopyObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return nullptr;
    // The shell is made through the object's runtime class, so it has the same concrete type
    // without this method knowing every class. Only mappings, worklets and workflows are then
    // filled from the source; other types come back as newly created. The caller owns the result.
    TRuntimeClass* runtimeClass = object->GetRuntimeClass();
    TObject* made = runtimeClass != nullptr ? runtimeClass->CreateObject() : nullptr;
    auto* shell = dynamic_cast<TRepositObject*>(made);
    if (!QVASSERT(shell != nullptr)) {
        // The object may have been created and yet not be a TRepositObject. It must then be
        // deleted through made, since shell is null.
        delete made;
        return nullptr;
    }
    const uint32_t type = object->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(shell);
        auto* source = dynamic_cast<TLoaderMapping*>(object);
        if (!QVASSERT(mapping != nullptr && source != nullptr) ||
            mapping->shallowCopyToAppend(source, 0) == 0) {
            delete shell;
            return nullptr;
        }
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        auto* workflow = dynamic_cast<TWorkflow*>(shell);
        auto* source = dynamic_cast<TWorkflow*>(object);
        if (!QVASSERT(workflow != nullptr && source != nullptr) ||
            workflow->shallowCopyToAppend(source, 0) == 0) {
            delete shell;
            return nullptr;
        }
    }
    return shell;
}

// Trims a shell from shallowCopyObject to what canIncludeObject admits. A mapping's lists are
// emptied and rebuilt from the admitted instances, while a workflow or worklet has the refused
// ones removed. Other types need no trimming and give 1.
int TCopyObjects::prepareObjectToAppend(TRepositObject* shell) {
    if (!QVASSERT(shell != nullptr)) return 1;
    const uint32_t type = shell->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = TCopyObjectHelper::getMapping(shell);
        if (mapping == nullptr) return 1;
        // The list is copied by value, because the next line empties the original and the loop
        // still needs its entries.
        const RWTValOrderedVector<TWidgetInstance*> former = mapping->m_widgetInstances.list();
        // The lists borrow what the source mapping owns: they are emptied, never freed.
        mapping->m_widgetInstances.clear();
        mapping->m_usedObjects.clear();
        mapping->m_dbdList.clear();
        // What each list took, so that a mapping of many instances is not walked per instance.
        std::unordered_set<const void*> taken;
        for (size_t i = former.entries(); i-- > 0;) {
            TWidgetInstance* instance = former[i];
            if (instance == nullptr || !canIncludeObject(instance)) continue;
            // One set serves all three lists. Two instances of the same widget are both kept, but
            // the widget enters m_usedObjects once. As the walk runs from the end, instances A, B,
            // C are stored as C, B, A.
            if (taken.insert(instance).second) mapping->m_widgetInstances.append(instance);
            TRepTable* table = instance->getWidget();
            if (table != nullptr && taken.insert(table).second) mapping->m_usedObjects.append(table);
            // Only sources contribute a database definition. Several sources can share one, and
            // the set keeps it from being listed twice.
            if (instance->getWidgetType() == kCopySource) {
                auto* source = dynamic_cast<TRepSource*>(table);
                TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
                if (dbd != nullptr && taken.insert(dbd).second) mapping->m_dbdList.append(dbd);
            }
        }
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        auto* workflow = TCopyObjectHelper::getWorkflow(shell);
        if (workflow == nullptr) return 1;
        const auto& instances = workflow->getTaskInstances();
        // The walk runs backwards because removeInstance shortens the very list that instances
        // refers to. Going forwards, the entry after a removed one would be missed.
        for (size_t i = instances.entries(); i-- > 0;) {
            TTaskInstance* instance = instances[i];
            if (instance == nullptr || canIncludeObject(instance)) continue;
            // The shell borrows its instances and tasks: what leaves it stays with the source.
            if (!QVASSERT(workflow->removeInstance(instance, 0) != 0)) return 0;
        }
    }
    return 1;
}

// Frees a mapping, worklet or workflow shell and sets the caller's pointer to null, so that it
// cannot be used or freed again.
void TCopyObjects::deleteObjectToAppend(TRepositObject*& shell) {
    if (!QVASSERT(shell != nullptr)) return;
    const uint32_t type = shell->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(shell);
        if (mapping == nullptr) return;
        // The three lists must be emptied before the delete. Their entries belong to the source
        // mapping, and the shell's destructor must not find them.
        mapping->m_widgetInstances.clear();
        mapping->m_usedObjects.clear();
        mapping->m_dbdList.clear();
        delete shell;
        shell = nullptr;
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        // The shell frees only what is its own: the instances and tasks it borrows stay the
        // source's.
        delete shell;
        shell = nullptr;
    }
}

// ---- steps of the neighbouring stages ----

int TCopyObjects::canCreateShortcutFromSrcToTarg() {
    return TCopyObjectHelper::canCreateShortcut(m_sourceRepository, m_targetRepository);
}
