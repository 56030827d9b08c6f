// The copy in import mode: the two halves over one lookup folder's entries, the rebinding of the
// entries to the objects the import saves, the per-kind decisions the ordinary steps hand over to,
// and the configurations that carry resolutions decided in advance into the copy.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/impcpyobj.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Object type codes. They are compared with what getObjectType() and nruGetParentType() answer, so
// a wrong value makes a branch below silently never match.
constexpr uint32_t kPrcpyMapping = 21;
constexpr uint32_t kPrcpyMapplet = 44;
constexpr uint32_t kPrcpySession = 68;
constexpr uint32_t kPrcpyWorklet = 70;
constexpr uint32_t kPrcpyWorkflow = 71;
constexpr uint32_t kPrcpyShortcutOf = 0x20000;
// This and kPrcpyWorkflowTasks select what a TDepedencycollector gathers; this one also names the
// kind of dependency that firstDependency() looks for on a session.
constexpr uint32_t kPrcpySessionMapping = 0x8000;
constexpr uint32_t kPrcpyWorkflowTasks = 2048;
// Traverse options on graph nodes, not entry options. The first is set by the walk in this
// document and has to be cleared before a new walk; the second is only read here, when the caches
// are notified.
constexpr uint32_t kPrcpyVisited = 1;
constexpr uint32_t kPrcpyProcessed = 4096;
// Copy flag that outlives the change of a finished node to Reused: finishObjectsForImport() sets
// it, and notifyCacheManagersForImport() compares the node's flags with exactly this value to find
// the nodes whose target object changed.
constexpr uint32_t kPrcpyRebound = 0x800000;
constexpr uint32_t kPrcpyDefaultConnections = 0x4000;
constexpr uint32_t kPrcpyUpdateFlags = 512;

// Reasons a non-reusable object of the file is left out.
constexpr uint32_t kPrcpyNoParent = 0x10000;
// Same value as kPrcpyShortcutOf, without a clash: this one is or-ed into the flags of a conflict,
// while the other selects a kind of dependency.
constexpr uint32_t kPrcpyNoObject = 0x20000;
constexpr uint32_t kPrcpyParentIsShortcut = 0x40000;
constexpr uint32_t kPrcpyParentLocked = 0x80000;

// The decision given to a non-root node by getNextRegularNRUConflictForImport(): it counts as a
// new object and is copied, with no look-up in the target.
const TCopyConflict kPrcpyCopyMember(TCopyConflict::NewObject, TCopyConflict::Copy, 0x1004);
const TCopyConflict kPrcpyNRUReplaced(TCopyConflict::GlobalReferenceFound, TCopyConflict::Replace, 0x1008);

// Answers null for a null object and for one that is not a lookup entry, so callers test the
// result. Constness is dropped because callers change the options and the object of the entry they
// get.
TLookupObject* prcpyLookup(const TRepositObject* object) {
    return dynamic_cast<TLookupObject*>(const_cast<TRepositObject*>(object));
}

// A null stream is accepted and the line is then lost, so callers need no test of their own.
void prcpyWriteLine(zostream* stream, const QvUString& text) {
    if (stream != nullptr) *stream << text << endl;
}

// Takes the expanded form off a mapping of the target before it is replaced: the form was made
// from what the replace changes. What comes back is the caller's to free; a form that a folder
// cache holds in a list of its own goes with that list.
TLoaderMapping* prcpyTakeExpansion(TCacheManager* cache, TLoaderMapping* mapping) {
    if (auto* folderCache = dynamic_cast<TFolderCacheManager*>(cache))
        return folderCache->takeExpandedMapping(mapping);
    TLoaderMapping* expanded = mapping->getExpandedMapping(0);
    if (expanded != nullptr) expanded->deleteExpandedMapping();
    return expanded;
}

// Old expansions, freed when the step ends: the sessions that opened them still point into them
// until they are re-merged onto the new ones.
struct TPrcpyStaleExpansions {
    std::vector<TLoaderMapping*> forms;
    TPrcpyStaleExpansions() = default;
    // Copying is ruled out because the destructor frees the forms: two holders of the same list
    // would free each of them twice.
    TPrcpyStaleExpansions(const TPrcpyStaleExpansions&) = delete;
    TPrcpyStaleExpansions& operator=(const TPrcpyStaleExpansions&) = delete;
    ~TPrcpyStaleExpansions() {
        // Runs on every way out of the owning function, early returns included. The list holds no
        // null, since a form is pushed only after it was tested.
        for (TLoaderMapping* form : forms) {
            TFolderCacheManager::clearChildren(form);
            delete form;
        }
    }
};

// Whether an entry that refers to entry is imported for itself or as a dependency.
bool prcpyReferrerImported(const TLookupObject& entry) {
    // The flags are read as they stand at the call, and handleUserInputForPkFkDependencies() can
    // take eLkupDependent off an entry, so the answer may differ before and after that step.
    for (const TLookupObject* referrer : entry.getReferrers())
        if (referrer != nullptr && (referrer->isOptionset(TLookupObject::eLkupSelected) ||
                                    referrer->isOptionset(TLookupObject::eLkupDependent)))
            return true;
    return false;
}

// The name a message gives an entry: its display name, or "extra:name".
QvUString prcpyEntryName(const TLookupObject& entry) {
    const QvUString extra = entry.getExtraName();
    if (extra.isEmpty()) return entry.getDispName();
    QvUString name = extra;
    name += u":";
    name += entry.getDispName();
    return name;
}

}  // namespace

// ---- configurations and new names ----

void TCopyObjects::addConfigForImport(TCopyConfig* config) {
    // Takes over the config, which must come from new: a later config with the same key deletes
    // it. The key is made of source name, type and subtype, so the last config added for an object
    // is the one that counts, whatever its resolution or target name.
    if (!QVASSERT(config != nullptr)) return;
    const std::u16string key =
        copyConfigKey(config->m_sourceName, config->m_sourceType, config->m_sourceSubType);
    auto it = m_configIndex.find(key);
    if (it != m_configIndex.end()) {
        TCopyConfig* held = it->second;
        // Adding the held config again has to stop here. Going on would delete it and then list
        // the freed pointer.
        if (held == config) return;
        (void)m_copyConfigs.remove(held);  // indexed, so listed
        delete held;
        m_configIndex.erase(it);
    }
    addCopyConfig(config);
}

// Prepares a Choose resolution for the mapping of each session, so that the choice is on record
// before the copy looks for it. Sessions count when they are in the list themselves or are
// non-reusable tasks of a listed workflow or worklet. A null element is passed over.
void TCopyObjects::setMappingDepencyToChooseForImport(const RWTValOrderedVector<TRepositObject*>& objects) {
    auto chooseMappingOf = [this](TRepositObject* session) {
        TDepedencycollector collector;
        collector.setFilter(kPrcpySessionMapping);
        session->getDependents(&collector);
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            TRepositObject* mapping = collector.getChildAt(i);
            if (mapping == nullptr) continue;
            // Source and target get the same name and type, as only the resolution is decided
            // here. Two sessions that use one mapping each make a config, and addConfigForImport()
            // keeps just the second, so the mapping ends with one.
            auto* config = new TCopyConfig;
            config->m_sourceName = config->m_targetName = mapping->getDispName();
            config->m_sourceType = config->m_targetType = mapping->getObjectType();
            config->m_resolution = TCopyConflict::Choose;
            addConfigForImport(config);
        }
    };
    for (TRepositObject* object : objects) {
        if (object == nullptr) continue;
        const uint32_t type = object->getObjectType();
        if (type == kPrcpySession) {
            chooseMappingOf(object);
        } else if (type == kPrcpyWorkflow || type == kPrcpyWorklet) {
            TDepedencycollector collector;
            collector.setFilter(kPrcpyWorkflowTasks);
            object->getDependents(&collector);
            for (size_t i = 0; i < collector.getNoChildren(); ++i) {
                TRepositObject* task = collector.getChildAt(i);
                // A reusable session inside a workflow is passed over; its mapping gets a config
                // only if the session is in the list itself.
                if (task != nullptr && task->getObjectType() == kPrcpySession && !task->isReusable())
                    chooseMappingOf(task);
            }
        }
    }
}

// Finds the new name recorded for an object by its type and its old name, ignoring case. An empty
// string means that no rename is recorded, and newExtraName is then left as the caller had it.
QvUString TCopyObjects::getNewObjectNameForImport(TRepositObject* object, QvUString* newExtraName) {
    if (!QVASSERT(object != nullptr)) return QvUString();
    const QvUString name = object->getDispName();
    const uint32_t type = object->getObjectType();
    const TCopyObject* found = nullptr;
    // The loop runs to the end on purpose of the result: with the records A to B and later A to C,
    // the name given for A is C. Stopping at the first match would bring back the superseded name.
    for (size_t i = 0; i < m_newNameRecords.entries(); ++i) {
        const TCopyObject* record = m_newNameRecords[i];
        if (record != nullptr && record->m_objectType == type && record->m_oldName.equalsIgnoreCase(name))
            found = record;
    }
    if (found == nullptr) return QvUString();
    if (newExtraName != nullptr) *newExtraName = found->m_newExtraName;
    return found->m_newName;
}

// ---- per-kind decisions ----

int TCopyObjects::checkMappingDependentsForImport(TCopyGraphNode*) {
    return 1;
}

// Sources and targets share one check and differ in the list that takes the missing dependencies.
// Both lists are read again by handleUserInputForPkFkDependencies(). The last parameter has no
// effect.
int TCopyObjects::checkSourceDependenciesForImport(TRepositObject* source, const TCopyNodeList& nodes, int) {
    return checkObjectDependenciesForImport(source, nodes, m_pendingSources);
}

int TCopyObjects::checkTargetDependenciesForImport(TRepositObject* target, const TCopyNodeList& nodes, int) {
    return checkObjectDependenciesForImport(target, nodes, m_pendingTargets);
}

// Adds to the list the foreign key dependencies of the object that are neither in the list nor in
// the graph. It answers 1 on each path, so a missing dependency never stops the copy at this
// point. Without a source cache nothing is looked up.
int TCopyObjects::checkObjectDependenciesForImport(TRepositObject* object, const TCopyNodeList& nodes,
                                                   RWTValOrderedVector<TRepositObject*>& list) {
    if (!QVASSERT(object != nullptr)) return 1;
    TLookupObject* entry = prcpyLookup(object);
    if (m_sourceCopyCacheMgr == nullptr || !QVASSERT(entry != nullptr)) return 1;
    RWTPtrOrderedVector<TRepositObject> dependencies(8);
    TLookupObject::findFKDependencies(entry, dependencies, 1);
    if (dependencies.isEmpty()) return 1;
    // Folded display names of what the list holds and of the graph's objects of the checked
    // object's type, so that many dependencies cost one pass over each.
    auto folded = [](const QvUString& text) {
        std::u16string out(text.c_str(), text.length());
        for (QvUChar& c : out) c = qvUFoldCase(c);
        return out;
    };
    std::unordered_set<std::u16string> listed;
    for (TRepositObject* held : list)
        if (held != nullptr) listed.insert(folded(held->getDispName()));
    std::unordered_set<std::u16string> inGraph;
    const uint32_t type = object->getObjectType();
    // Only nodes of the checked object's own type count, so an object of another kind with the
    // same name does not hide a missing dependency.
    for (TCopyGraphNode* node : nodes)
        if (node != nullptr && node->getObject() != nullptr && node->getObject()->getObjectType() == type)
            inGraph.insert(folded(node->getObject()->getDispName()));
    for (TRepositObject* dependency : dependencies) {
        if (dependency == nullptr) continue;
        // Names are compared in folded form: with "Customers" in the graph, a dependency called
        // "CUSTOMERS" is not added.
        const std::u16string name = folded(dependency->getDispName());
        if (listed.count(name) != 0 || inGraph.count(name) != 0) continue;
        // The name is recorded at once, so a second dependency that folds to the same name is not
        // added again.
        listed.insert(name);
        list.append(dependency);
    }
    // Empties the vector without deleting what it pointed to; the same objects may have just been
    // added to the caller's list.
    dependencies.clear();
    return 1;
}

// Settles which pending foreign key dependencies are really imported. One that did not make it
// into the copy graph loses eLkupDependent, so that tests such as prcpyReferrerImported() no
// longer count it as imported. It has an effect in import mode only.
void TCopyObjects::handleUserInputForPkFkDependencies() {
    if (!m_importMode) return;
    for (const RWTValOrderedVector<TRepositObject*>* pending : {&m_pendingSources, &m_pendingTargets}) {
        for (TRepositObject* object : *pending) {
            TLookupObject* entry = prcpyLookup(object);
            if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) continue;
            // The graph is taken from the entry's own folder and not from this object, because a
            // pending entry can belong to another folder, which has a copy of its own.
            TCopyObjects* copy = entry->getFolder()->getCopyObjects();
            if (!QVASSERT(copy != nullptr) || !QVASSERT(copy->getCopyGraph() != nullptr)) continue;
            if (copy->getCopyGraph()->findNodeByHash(entry, TCopyGraph::FindSourceObject) == nullptr)
                entry->resetOptions(TLookupObject::eLkupDependent);
        }
    }
}

// Derives the decision for a session's mapping from the decision for the session, and only while
// the mapping is still Undecided, so an earlier decision stands. A session without a mapping needs
// nothing. The answer is 0 only when no target mapping was selected; every other path answers 1.
int TCopyObjects::checkSessionDependentMappingForImport(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 1;
    TLookupObject* session = prcpyLookup(node->getObject());
    if (!QVASSERT(session != nullptr)) return 1;
    TLookupObject* mapping = session->firstDependency(kPrcpySessionMapping);
    if (mapping == nullptr) return 1;
    TCopyGraphNode* mappingNode = m_copyGraph->findNode(mapping, nullptr);
    if (!QVASSERT(mappingNode != nullptr)) return 1;
    if (mappingNode->getCopyOption() != TCopyGraphNode::Undecided) return 1;
    const uint32_t option = node->getCopyOption();
    // A session that is skipped takes its mapping along: nothing else is decided for it here, and
    // it is left without a copy object.
    if (option == TCopyGraphNode::Skipped) {
        mappingNode->setCopyOption(TCopyGraphNode::Skipped);
        mappingNode->setObjectCopy(nullptr, 0);
        return 1;
    }
    // A session that is neither skipped nor copied leaves its mapping as it is. The mapping stands
    // as its own copy only if the session has a copy object; otherwise the node is Reused with
    // none.
    if (option != TCopyGraphNode::Copied) {
        mappingNode->setCopyOption(TCopyGraphNode::Reused);
        mappingNode->setObjectCopy(nullptr, 0);
        if (node->getObjectCopy() != nullptr) mappingNode->setObjectCopy(mapping, 0);
        return 1;
    }
    // Source and target are the same place, so the copied session can go on using the very mapping
    // it has.
    if (isSameCopyLocation()) {
        mappingNode->setCopyOption(TCopyGraphNode::Reused);
        mappingNode->setObjectCopy(mapping, 0);
        return 1;
    }
    // The session goes to another place, where its mapping has to be matched with one that exists
    // there. Both numbers start at 0, and a successful selection must fill them in.
    uint32_t mappingId = 0, secondNumber = 0;
    if (!doSelectMapping(mappingNode, mappingId, secondNumber, nullptr)) return 0;
    QVASSERT(mappingId != 0 && secondNumber != 0);
    TLoaderMapping* chosen = newChosenMapping(mappingId);
    // The object made for the chosen mapping is also put into m_extraObjects, apart from the node,
    // which gets it as its copy.
    m_extraObjects.append(chosen);
    mappingNode->setCopyOption(TCopyGraphNode::Reused);
    mappingNode->setObjectCopy(chosen, 0);
    return 1;
}

// Decides alone on a non-reusable object and answers null on every path, so no conflict is handed
// to the caller to resolve. A root is replaced when its parent and a non-reusable object of the
// same name and type are found in the target; otherwise it is skipped with a reason in the
// conflict's flags.
TCopyConflict* TCopyObjects::getNextRegularNRUConflictForImport(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return nullptr;
    TLookupObject* entry = prcpyLookup(node->getObject());
    if (!QVASSERT(entry != nullptr)) return nullptr;
    if (!node->isRoot()) {
        // A node below the root is copied without a target look-up; only the root of a
        // non-reusable branch has to find its place in an existing parent.
        setGraphNodeCopyOptions(node, kPrcpyCopyMember, nullptr, 0);
        return nullptr;
    }
    QVASSERT(!entry->isReusable());
    TCopyConflict* conflict = getCopyConflict(node, TCopyConflict::ExistingObject);
    TCacheManager* cache = m_targetCopyCacheMgr;
    TRepositObject* parent = nullptr;
    TRepositObject* existing = nullptr;
    const QvUString parentName = entry->nruGetParentName();
    const QvUString name = entry->getDispName();
    auto transformationIn = [&](TLoaderMapping* mapping) -> TRepositObject* {
        if (mapping == nullptr) return nullptr;
        TWidgetInstance* instance = mapping->findInstanceByName(name, entry->getObjectType());
        // A reusable instance is turned down even though its name and type match: what it shows is
        // an object shared with other parents, and replacing that would change them too.
        if (instance == nullptr || instance->isReusable()) return nullptr;
        return instance->getWidget();
    };
    // The counterpart of transformationIn for workflows and worklets, with the same refusal of
    // reusable instances.
    auto taskIn = [&](TWorkflow* workflow) -> TRepositObject* {
        if (workflow == nullptr) return nullptr;
        TTaskInstance* instance = workflow->findInstanceByName(name, entry->getObjectType(), 1);
        if (instance == nullptr || instance->isReusable()) return nullptr;
        return instance->getTask();
    };
    if (QVASSERT(cache != nullptr)) {
        // Each case turns the parent's name into an id and loads the parent only for an id other
        // than 0. A parent that is not found leaves both pointers null, as does a parent type
        // without a case, and the node is then skipped for want of a parent.
        switch (entry->nruGetParentType()) {
            case kPrcpyMapping: {
                const unsigned id = cache->getMappingId(parentName, 0, 0);
                TLoaderMapping* mapping = id != 0 ? cache->getMapping(id, 0, 0, 0, 1, 1) : nullptr;
                parent = mapping;
                existing = transformationIn(mapping);
                break;
            }
            case kPrcpyMapplet: {
                const unsigned id = cache->getMappletId(parentName, 0, 0);
                TMappletWidget* mapplet = id != 0 ? cache->getMapplet(id, 0, 0, 0, 1, 1) : nullptr;
                parent = mapplet;
                // A mapplet keeps its transformations in a mapping of its own, so the search goes
                // there, while the mapplet remains the parent that is locked and later marked as
                // modified.
                existing = transformationIn(mapplet != nullptr ? mapplet->getMapping() : nullptr);
                break;
            }
            case kPrcpyWorklet: {
                const unsigned id = cache->getWorkletId(parentName, 0);
                TWorkflow* worklet = id != 0 ? cache->getWorklet(id, 0, 0, 0, 1, 1, 1) : nullptr;
                parent = worklet;
                existing = taskIn(worklet);
                break;
            }
            case kPrcpyWorkflow: {
                const unsigned id = cache->getWorkflowId(parentName, 0);
                TWorkflow* workflow = id != 0 ? cache->getWorkflow(id, 0, 0, 0, 1, 1, 1) : nullptr;
                parent = workflow;
                existing = taskIn(workflow);
                break;
            }
            default:
                break;
        }
    }
    // The first reason that applies is the one recorded. The lock comes last because trying it has
    // an effect: it is asked for only when the object would otherwise be replaced. With no parent,
    // for example, the conflict gets 0x1010 | 0x10000 = 0x11010.
    uint32_t reason = 0;
    if (parent == nullptr)
        reason = kPrcpyNoParent;
    else if (existing == nullptr)
        reason = kPrcpyNoObject;
    else if (parent->getShortcutObject() != nullptr)
        reason = kPrcpyParentIsShortcut;
    else if (!writeLockObjectInTargetCache(parent, node))
        reason = kPrcpyParentLocked;
    if (reason != 0) {
        node->setCopyOption(TCopyGraphNode::Skipped);
        node->setObjectCopy(nullptr, 0);
        if (conflict != nullptr)
            conflict->setOptions(TCopyConflict::GlobalReferenceFound, TCopyConflict::Skip, 0x1010 | reason);
        setObjectCopyOptions(node, TCopyGraphNode::Skipped, nullptr);
        return nullptr;
    }
    // Remembered for the end of the copy, where finishObjectsForImport() marks this parent as
    // modified once the object inside it was replaced.
    if (TLookupParentInfo* info = entry->getParentInfo()) {
        info->m_parentInTarget = parent;
        info->m_existingInTarget = existing;
    }
    node->setCopyOption(TCopyGraphNode::Replaced);
    node->setObjectCopy(existing, 0);
    if (conflict != nullptr)
        conflict->setOptions(kPrcpyNRUReplaced.getType(), kPrcpyNRUReplaced.getResolution(),
                             kPrcpyNRUReplaced.getFlags());
    setObjectCopyOptions(node, TCopyGraphNode::Replaced, existing);
    return nullptr;
}

// ---- the two halves ----

int TCopyObjects::startCopyObjects(const RWTPtrOrderedVector<TLookupObject>& entries) {
    if (m_copyGraph == nullptr) {
        // The global options set beforehand are put back after initializeToCopy(), so whatever it
        // does to them has no effect on this copy.
        const uint32_t held = m_globalCopyOptions;
        initializeToCopy();
        m_globalCopyOptions = held;
    }
    m_conflictFailed = false;
    const RWTPtrOrderedVector<TGenericObject> none;
    if (!doConfirmObjectCopy(none, 1)) {
        abortCopy();
        return CopyCancelled;
    }
    m_canCopyShortcut = 1;
    for (size_t i = 0; i < entries.entries(); ++i) {
        TLookupObject* entry = entries[i];
        if (!QVASSERT(entry != nullptr)) continue;
        if (entry->isOptionset(TLookupObject::eLkupKeepShortcut)) {
            // An entry that is to stay a shortcut is looked up by the object it names, which may
            // be in another folder with its own cache and repository. The source repository is
            // therefore set from that folder before the look-up.
            TLookupObject* named = entry->firstDependency(kPrcpyShortcutOf);
            TImportFolderCache* cache = named != nullptr && named->getFolder() != nullptr
                                            ? named->getFolder()->getFolderCache()
                                            : nullptr;
            if (QVASSERT(cache != nullptr)) {
                m_sourceRepository = cache->getRepository();
                TGenericObject item;
                item.id = cache->getObjectID(named->getDispName(), named->getObjectType(),
                                             named->getExtraName(), 0);
                item.objectType = entry->getObjectType();
                // The kind the shortcut look-up asks by is the item's repository type.
                item.objectSubType = entry->getObjectType();
                item.name = named->getDispName();
                // An id of 0 means that the cache gave no id for the named object. Nothing can
                // then be asked about an existing shortcut, and the entry is added to the copy
                // like any other.
                if (item.id != 0) {
                    const int exists =
                        doesShortcutExist(&item, static_cast<uint32_t>(entries.entries() - i - 1));
                    if (exists == -1) {
                        abortCopy();
                        deleteObjects();
                        return CopyFailed;
                    }
                    if (exists != 0) {
                        // The message is left out when an entry referring to this one is imported.
                        // The entry itself is passed over in both cases.
                        if (!prcpyReferrerImported(*entry))
                            prcpyWriteLine(m_outputStream, QvUString::format(qvGetMsg(32334).c_str(),
                                                                             prcpyEntryName(*entry).c_str()));
                        // The target's shortcut stands for it: the entry is not copied.
                        if (TLookupFolder* folder = entry->getFolder()) {
                            // The entry goes on the delete list only if the folder really held it
                            // and let it go, so it is not left both in the folder and on the list.
                            if (folder->removeObject(entry)) folder->addToDeleteList(entry);
                        }
                        continue;
                    }
                }
            }
        }
        addObjectToCopy(entry, 0);
    }
    // The graph has no roots when the list was empty or when each entry was already represented by
    // a shortcut in the target. That is told apart from a failure by its own result.
    if (!QVASSERT(m_copyGraph != nullptr) || m_copyGraph->getRootGraphNodes().isEmpty()) {
        abortCopy();
        deleteObjects();
        return NothingToCopy;
    }
    // Shortcuts are processed before dependencies are checked and objects merged, and conflicts
    // are compared last, on the graph that these steps leave. A refusal at one of them ends the
    // copy before the engine is given anything.
    if (!m_copyGraph->processShortcuts()) {
        abortCopy();
        deleteObjects();
        return ShortcutsFailed;
    }
    if (!checkDependencies() || !mergeObjects()) {
        abortCopy();
        deleteObjects();
        return CopyCancelled;
    }
    const int compared = compareConflicts();
    // What compareConflicts() answered matters only when the copy cannot go on: other than 0 gives
    // NothingToCopy, while 0 leaves the result to conflictEnding().
    if (!canCopyAfterCompareConflicts()) {
        abortCopy();
        return compared != 0 ? NothingToCopy : conflictEnding();
    }
    // The engine works on the graph, options, cache and stream of this object. They are set only
    // now because the graph must first have its final decisions.
    if (QVASSERT(m_deepCopy != nullptr)) {
        m_deepCopy->setCopyGraph(m_copyGraph);
        m_deepCopy->setGlobalCopyOptions(m_globalCopyOptions);
        m_deepCopy->setTargetCopyCacheMgr(m_targetCopyCacheMgr);
        m_deepCopy->setMessageStream(m_outputStream);
    }
    prepareClientForCopy();
    return CopyDone;
}

// Second half: copies the built entries through the import engine, mappings before everything
// else, and then binds the entries to the saved objects. It relies on the graph and decisions of
// startCopyObjects(). Without an import engine or a graph it answers CopyStepFailed before
// touching anything.
int TCopyObjects::endCopyObjects(const RWTPtrOrderedVector<TLookupObject>& entries) {
    auto* engine = dynamic_cast<TImportDeepCopy*>(m_deepCopy);
    if (!QVASSERT(engine != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return CopyStepFailed;
    RWTValOrderedVector<TRepositObject*> mappings(8);
    RWTValOrderedVector<TRepositObject*> others(entries.entries() + 1);
    std::vector<TLoaderMapping*> remerge;
    TPrcpyStaleExpansions stale;
    // The walk is backwards, so both lists come out in reverse: for A, B, C with B the only
    // mapping to be copied, mappings holds B and others holds C, A. An entry that is not built or
    // has no node goes into neither.
    for (size_t i = entries.entries(); i-- > 0;) {
        TLookupObject* entry = entries[i];
        if (!QVASSERT(entry != nullptr)) continue;
        TRepositObject* built = entry->getObject();
        TCopyGraphNode* node =
            built ? m_copyGraph->findNodeByHash(built, TCopyGraph::FindSourceObject) : nullptr;
        if (!QVASSERT(node != nullptr)) continue;
        const uint32_t option = node->getCopyOption();
        // A mapping that is Reused or Skipped goes to the others: only those whose content is
        // written need to be ready before the sessions.
        if (built->getObjectType() == kPrcpyMapping &&
            (option == TCopyGraphNode::Copied || option == TCopyGraphNode::Replaced)) {
            mappings.append(entry);
            auto* target = dynamic_cast<TLoaderMapping*>(node->getObjectCopy());
            // The old expansion has to be taken off before the engine replaces the mapping. A
            // newly copied mapping has no sessions in the target that opened an earlier form, so
            // only a replaced one is noted for the re-merge.
            if (option == TCopyGraphNode::Replaced && target != nullptr &&
                target->getExpandedMapping(0) != nullptr) {
                if (TLoaderMapping* old = prcpyTakeExpansion(m_targetCopyCacheMgr, target))
                    stale.forms.push_back(old);
                remerge.push_back(target);
            }
        } else {
            others.append(entry);
        }
    }
    engine->setMessageStream(m_outputStream);
    if (!mappings.isEmpty()) {
        if (!engine->copy(mappings)) {
            writeUnlockObjects();
            deleteObjects();
            return CopyStepFailed;
        }
        // The re-merge comes between the two engine runs: the sessions of the target are moved
        // onto the new expansion first, and the other entries, sessions among them, are copied
        // after that. The old forms still exist here.
        for (TLoaderMapping* mapping : remerge) {
            TLoaderMapping* expanded = mapping->getExpandedMapping(1);
            if (!QVASSERT(expanded != nullptr)) continue;
            // The locks stay: the caller decides what becomes of the half-merged objects.
            if (reMergeSessionsAndInstancesOfMapping(expanded) != 0) return CopyStepFailed;
        }
    }
    if (!others.isEmpty() && !engine->copy(others)) {
        writeUnlockObjects();
        deleteObjects();
        return CopyStepFailed;
    }
    finishObjectsForImport(entries);
    return CopyDone;
}

// ---- finishing ----

int TCopyObjects::isShallowForImport(const TCopyGraphNode* node) const {
    if (!QVASSERT(node != nullptr)) return 1;
    TLookupObject* entry = prcpyLookup(node->getObject());
    return entry == nullptr || entry->isOptionset(TLookupObject::eLkupExisting) ? 1 : 0;
}

void TCopyObjects::traverseOrderedNodeForImport(TCopyGraphNode* node, TCopyNodeList& sorted) {
    // For a single start node. The set is built from the whole list on each call, so a caller with
    // many start nodes should use the other overload and keep one set.
    std::unordered_set<const TCopyGraphNode*> listed(sorted.begin(), sorted.end());
    traverseOrderedNodeForImport(node, sorted, listed);
}

void TCopyObjects::traverseOrderedNodeForImport(TCopyGraphNode* node, TCopyNodeList& sorted,
                                                std::unordered_set<const TCopyGraphNode*>& inSet) {
    // An explicit stack: an import graph may be deep.
    std::vector<TCopyGraphNode*> pending{node};
    while (!pending.empty()) {
        TCopyGraphNode* current = pending.back();
        pending.pop_back();
        // The visited mark also ends cycles: a node reached again through another parent, or
        // through itself, is dropped here.
        if (current == nullptr || current->hasTraverseOption(kPrcpyVisited) || isShallowForImport(current))
            continue;
        current->setTraverseOption(kPrcpyVisited);
        TCopyGraphNode* toCopy = current->getNodeToCopy();
        if (!QVASSERT(toCopy != nullptr)) continue;
        // Several nodes can share one node to copy. It is listed once, and the children of a node
        // that comes to it later are not pushed.
        if (!inSet.insert(toCopy).second) continue;
        TCopyGraph::insertOrdered(sorted, toCopy);
        const TCopyNodeList& children = current->getChildren();
        // Pushed from last to first, so that the first child is on top of the stack and is handled
        // first, as in a recursive walk.
        for (size_t i = children.entries(); i-- > 0;) pending.push_back(children[i]);
    }
}

void TCopyObjects::finishObjectsForImport() {
    notifyCacheManagersForImport();
}

// Finishes the copied objects and makes each entry point to the object that was saved. The first
// pass completes every object, names are then settled over the whole set, and the last pass
// rebinds the entries. Finished nodes end as Reused, with kPrcpyRebound keeping the fact that they
// were copied or replaced.
void TCopyObjects::finishObjectsForImport(const RWTPtrOrderedVector<TLookupObject>& entries) {
    if (!QVASSERT(m_copyGraph != nullptr)) return;
    auto* graph = dynamic_cast<TImportCopyGraph*>(m_copyGraph);
    // Marks left by an earlier walk would make this one pass over their nodes and leave those
    // objects unfinished.
    m_copyGraph->clearGraphNodes(kPrcpyVisited);
    TCopyNodeList set(entries.entries() + 1);
    std::unordered_set<const TCopyGraphNode*> listed;
    for (TLookupObject* entry : entries) {
        if (entry == nullptr) continue;
        TCopyGraphNode* node = m_copyGraph->findNodeByHash(entry, TCopyGraph::FindSourceObject);
        if (node != nullptr) traverseOrderedNodeForImport(node, set, listed);
    }
    for (TCopyGraphNode* node : set) {
        // Instances and parts of shortcuts are not finished as objects of their own. If replaced,
        // their entry is bound to the target's object here, since the last pass leaves them out.
        if (!node->isInstance() && !node->isPartOfShortcut()) {
            finishObject(node);
            continue;
        }
        if (!(node->getCopyOption() & TCopyGraphNode::Replaced)) continue;
        TLookupObject* entry = prcpyLookup(node->getObject());
        TRepositObject* copy = node->getObjectCopy();
        if (entry == nullptr || copy == nullptr) continue;
        // The old object is taken out of the hash while the entry still gives it. After
        // setObject() the entry no longer leads to it, and a search could still find the node by
        // the discarded object.
        if (entry->getObject() != nullptr && entry->getObject() != copy && graph != nullptr)
            graph->removeFromHash(entry->getObject(), TCopyGraph::FindSourceObject);
        entry->setObject(copy, 0, 1);
    }
    const int client = getClientType();
    if (client == 6 || client == 4) {
        // Each step writes its refusal to the output stream; the copies then keep their names.
        (void)multiFindObjectId(set);
        (void)makeNamesUnique(set);
    }
    auto* folderCache = dynamic_cast<TImportFolderCache*>(m_sourceCopyCacheMgr);
    for (TCopyGraphNode* node : set) {
        if (node->isInstance() || node->isPartOfShortcut() || node->isDependency()) continue;
        TLookupObject* entry = prcpyLookup(node->getObject());
        if (entry == nullptr) continue;
        entry->setOptions(TLookupObject::eLkupProcessed);
        // A node whose shortcut is converted is handled as Replaced even if it was Copied. As
        // Copied it would leave the loop early; as Replaced it goes on to the end, where its entry
        // is bound to the copy.
        if (entry->isOptionset(TLookupObject::eLkupConvertShortcut) &&
            node->getCopyOption() != TCopyGraphNode::Skipped)
            node->setCopyOption(TCopyGraphNode::Replaced);
        const uint32_t option = node->getCopyOption();
        TRepositObject* copy = node->getObjectCopy();
        if ((option == TCopyGraphNode::Copied || option == TCopyGraphNode::Replaced) && copy != nullptr &&
            copy->getObjectType() == kPrcpySession) {
            auto* session = dynamic_cast<TSessionTask*>(copy);
            if (session != nullptr && QVASSERT(m_deepCopy != nullptr)) {
                session->fixWidgetInstances();
                // Matched against itself: the engine's maps then know the session's instance and
                // extension ids as they stand, for the import steps that look them up later.
                session->matchSWidgetIds(session, 0, m_deepCopy);
                session->matchExtensionIds(session, 0, m_deepCopy);
                session->matchSrcExtensionIds(session, 0, m_deepCopy);
                // For client type 6 the choice comes from the options of the whole copy, for the
                // others from the node. The node's flags have to be read here, before
                // kPrcpyRebound is set on them below.
                const bool defaults = client == 6 ? (m_globalCopyOptions & kPrcpyDefaultConnections) != 0
                                                  : (node->getCopyFlags() & kPrcpyDefaultConnections) != 0;
                if (defaults) session->setDefaultConnectionsAfterCopy(session, m_deepCopy);
            }
        }
        // A copied node needs no rebinding, so its entry keeps the object it has. Only the marks
        // change.
        if (option == TCopyGraphNode::Copied) {
            node->setCopyOption(TCopyGraphNode::Reused);
            node->setCopyFlags(kPrcpyRebound);
            continue;
        }
        if (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Reused) continue;
        if (option == TCopyGraphNode::Replaced) {
            // The replaced object lies inside a parent in the target, and the change has to show
            // on that parent as well. The parent was noted by
            // getNextRegularNRUConflictForImport(); entries without parent information have
            // nothing to mark.
            if (TLookupParentInfo* info = entry->getParentInfo())
                if (info->m_parentInTarget != nullptr) info->m_parentInTarget->setModified(1);
            node->setCopyFlags(kPrcpyRebound);
        }
        node->setCopyOption(TCopyGraphNode::Reused);
        TRepositObject* built = entry->getObject();
        // The order matters: the cache first swaps the built object for the copy, then the built
        // object and its own definitions are queued for deletion, and only then are its children
        // cleared. Clearing earlier would leave no way to find those definitions. If both pointers
        // are the same object, nothing may be deleted.
        if (built != nullptr && copy != nullptr && built != copy) {
            if (folderCache != nullptr) {
                // What was built came from this cache, which answers -1 only for an object it
                // does not hold.
                QVASSERT(folderCache->replaceObject(built, copy) == 0);
                folderCache->addObjectToDelete(built);
                // Its own transformations go with it: clearing its children below lets go of them.
                for (TRepTable* definition : loadmapOwnDefinitions(built))
                    folderCache->addObjectToDelete(definition);
            }
            if (graph != nullptr) graph->removeFromHash(built, TCopyGraph::FindSourceObject);
            TFolderCacheManager::clearChildren(built);
        }
        if (copy != nullptr) entry->setObject(copy, 0, 1);
    }
}

// Runs over the whole graph and not over one folder's entries. Nodes that were processed are
// refreshed and their reusable objects handed to the target cache; the others become Skipped and
// give back their lock.
void TCopyObjects::notifyCacheManagersForImport() {
    if (!QVASSERT(m_copyGraph != nullptr)) return;
    TUpdateObjectContext context;
    context.setUpdateFlags(kPrcpyUpdateFlags);
    m_copyGraph->setSortOrder(TCopyGraph::SortComposite);
    TCopyNodeList nodes(16);
    m_copyGraph->traverseOrderedGraph(nodes);
    std::unordered_set<const TRepositObject*> listed;
    for (TCopyGraphNode* node : nodes) {
        if (node == nullptr) continue;
        TRepositObject* copy = node->getObjectCopy();
        if (copy != nullptr && node->hasTraverseOption(kPrcpyProcessed)) {
            refreshObject(node);
            // Undoes the change to Reused for nodes that finishObjectsForImport() finished: a node
            // Copied there arrives as Reused with kPrcpyRebound and becomes Replaced, so the test
            // below takes its object. A node that was Reused from the start lacks the flag and is
            // left out.
            if (!node->isInstance() && node->getCopyFlags() == kPrcpyRebound)
                node->setCopyOption(TCopyGraphNode::Replaced);
            const uint32_t option = node->getCopyOption();
            // The insert stands last in the condition, so an object is recorded only when it is
            // really appended. Several nodes with the same copy thus hand it over once.
            if ((option == TCopyGraphNode::Copied || option == TCopyGraphNode::Replaced) &&
                copy->isReusable() && listed.insert(copy).second)
                context.getObjects().append(copy);
            continue;
        }
        node->setCopyOption(TCopyGraphNode::Skipped);
        if (node->hasTraverseOption(kReleaseLockOption)) writeUnlockNode(node);
    }
    // A failure here is only reported: the function returns nothing, and the copied objects stay
    // as they are.
    if (QVASSERT(m_targetCopyCacheMgr != nullptr) && m_targetCopyCacheMgr->synchronize(&context) != 0 &&
        m_outputStream)
        *m_outputStream
            << u"The open mappings that use the imported objects could not be brought in line with them"
            << endl;
}

void TCopyObjects::releaseFinishedImport() {
    // The engine's manager answers from the graph: it goes first.
    if (m_deepCopy != nullptr) {
        m_deepCopy->setCopyGraph(nullptr);
        m_deepCopy->releaseRecords();
    }
    // By now the engine no longer points to the graph, so nothing in it can reach a freed node.
    releaseGraph();
    m_importReleased = true;
}

// ---- leaves and difference views ----

void TCopyObjects::preProcessLeafNodes(TCopyNodeList& leaves) {
    if (m_importMode) preProcessLeafNodesForImport(leaves);
}

// Builds the leaves that are not built yet through a nested import. They are lent to temporary
// folders that hold nothing else, so the import manager builds just them. An entry has one folder
// at a time, which is why each home is noted before the move.
void TCopyObjects::preProcessLeafNodesForImport(TCopyNodeList& leaves) {
    // The entries moved into temporary folders, with their home folders; whatever happens, each
    // goes home and the temporary folders go.
    std::unordered_map<TLookupObject*, TLookupFolder*> homes;
    std::vector<TLookupObject*> moved;
    std::unordered_map<std::u16string, std::unique_ptr<TLookupFolder>> temporaryByKey;
    RWTPtrOrderedVector<TLookupFolder> temporary(4);
    for (TCopyGraphNode* node : leaves) {
        TLookupObject* entry = node ? prcpyLookup(node->getObject()) : nullptr;
        if (entry == nullptr) continue;
        QVASSERT(entry->isReusable());
        TLookupFolder* home = entry->getFolder();
        // Left where they are: entries already built, without a folder, shortcuts, instances, and
        // those moved for an earlier node of the list.
        if (entry->isBuilt() || home == nullptr || entry->isShortcut() ||
            entry->isOptionset(TLookupObject::eLkupInstance) || homes.count(entry) != 0)
            continue;
        // Leaves with the same home folder and repository share one temporary folder. It takes
        // over the home's destination, so that what is built is meant for the same place.
        const QvUString key = TLookupFolder::makeKey(home->getName(), home->getRepositoryName(), QvUString());
        std::unique_ptr<TLookupFolder>& folder = temporaryByKey[std::u16string(key.c_str(), key.length())];
        if (!folder) {
            folder = std::make_unique<TLookupFolder>(home->getRepositoryName(), home->getName());
            folder->takeDestination(*home);
            temporary.append(folder.get());
        }
        // A refused entry is not noted in homes and stays in its own folder, so the way back has
        // nothing to undo for it.
        if (folder->addObject(entry) != 0) continue;
        homes.emplace(entry, home);
        moved.push_back(entry);
        entry->setFolder(folder.get());
    }
    if (!temporary.isEmpty()) {
        auto* folderCache = dynamic_cast<TImportFolderCache*>(m_sourceCopyCacheMgr);
        TImportManager* manager = folderCache != nullptr ? folderCache->getImportManager() : nullptr;
        if (QVASSERT(manager != nullptr)) {
            // The intermediate cache is made once and then shared with buildNodeForObjectDiff(),
            // which can find there what was built earlier.
            TImportRepositCache* cache = manager->getIntermediateCache();
            if (cache == nullptr) cache = manager->createIntermediateCache();
            // A failed nested pass leaves its error on the import manager, which fails the import.
            if (cache != nullptr) (void)manager->importObjects(temporary, cache, 0);
        }
    }
    for (TLookupObject* entry : moved) {
        // The entry leaves the temporary folder before its pointer is set back, because
        // getFolder() is the only way here to that folder. The folders are freed when the function
        // ends, and no entry may point to them by then.
        entry->getFolder()->removeObject(entry);
        entry->setFolder(homes[entry]);
    }
    temporary.clear();
}

// Gives a built object for the entry so that it can be shown in a comparison. It is taken from the
// intermediate cache if it is there, and is otherwise built with its dependents by a nested
// import. Null means that it could not be built.
TRepositObject* TCopyObjects::buildNodeForObjectDiff(TCopyGraphNode* node) {
    TLookupObject* entry = node ? prcpyLookup(node->getObject()) : nullptr;
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) return nullptr;
    auto* folderCache = dynamic_cast<TImportFolderCache*>(m_sourceCopyCacheMgr);
    TImportManager* manager = folderCache != nullptr ? folderCache->getImportManager() : nullptr;
    if (!QVASSERT(manager != nullptr)) return nullptr;
    TImportRepositCache* cache = manager->getIntermediateCache();
    if (cache != nullptr) {
        TImportFolderCache* destination = cache->getFolderCache(entry->getFolder()->getDestFolderName());
        if (QVASSERT(destination != nullptr)) {
            TRepositObject* found = destination->getObject(entry->getDispName(), entry->getObjectType(),
                                                           entry->getExtraName(), 1);
            if (found != nullptr) return found;
        }
    } else if ((cache = manager->createIntermediateCache()) == nullptr) {
        return nullptr;
    }
    // The entry itself is among the wanted, followed by what its import depends on; building it
    // alone would leave its references without objects.
    RWTPtrSortedVector<TLookupObject> wanted;
    wanted.insert(entry);
    entry->getImportDependents(wanted);

    // Built entries join the intermediate cache; the others are built by a nested import from
    // temporary folders, with their non-reusable children, and then go home.
    std::unordered_map<TLookupObject*, TLookupFolder*> homes;
    std::vector<TLookupObject*> moved;
    std::unordered_map<std::u16string, std::unique_ptr<TLookupFolder>> temporaryByKey;
    RWTPtrOrderedVector<TLookupFolder> temporary(4);
    TRepositoryBase* cacheRepository = cache->getRepository();
    TRepositoryBase* global = cacheRepository != nullptr ? cacheRepository->getGlobalRepository() : nullptr;
    // An entry can be reached twice, as a dependent and as another one's child. Only the first
    // move counts, so the home noted for it is never replaced by a temporary folder.
    auto moveTo = [&](TLookupObject* moving, TLookupFolder* folder, TLookupFolder* home) {
        if (homes.count(moving) != 0 || folder->addObject(moving) != 0) return;
        homes.emplace(moving, home);
        moved.push_back(moving);
        moving->setFolder(folder);
    };
    for (TLookupObject* dependent : wanted) {
        TLookupFolder* home = dependent != nullptr ? dependent->getFolder() : nullptr;
        if (!QVASSERT(home != nullptr)) continue;
        if (dependent->isBuilt()) {
            TImportRepositCache* holder = cache;
            // A dependent destined for the global repository goes into the cache kept for that
            // repository, provided it is connected; all others go into the intermediate cache
            // itself.
            if (global != nullptr && global->isConnected() &&
                home->getDestRepositoryName().equalsIgnoreCase(global->getRepName()))
                holder = cache->getGDRCache();
            TImportFolderCache* target =
                holder != nullptr ? holder->getFolderCache(home->getDestFolderName()) : nullptr;
            // Refused only when the key holds another object: the nested import finds that one by it.
            if (QVASSERT(target != nullptr)) (void)target->addObject(dependent);
            continue;
        }
        const QvUString key = TLookupFolder::makeKey(home->getName(), home->getRepositoryName(), QvUString());
        std::unique_ptr<TLookupFolder>& folder = temporaryByKey[std::u16string(key.c_str(), key.length())];
        if (!folder) {
            folder = std::make_unique<TLookupFolder>(home->getRepositoryName(), home->getName());
            folder->takeDestination(*home);
            temporary.append(folder.get());
        }
        // Non-reusable children have to move with their parent, as the nested import sees only
        // what is in the temporary folders. They are given the parent's home folder to return to.
        RWTPtrOrderedVector<TRepositObject> children(4);
        dependent->getNonReusableChildren(children);
        moveTo(dependent, folder.get(), home);
        for (TRepositObject* child : children)
            if (auto* childEntry = dynamic_cast<TLookupObject*>(child);
                childEntry != nullptr && childEntry != dependent)
                moveTo(childEntry, folder.get(), home);
    }
    int failed = 0;
    if (!temporary.isEmpty()) failed = manager->importObjects(temporary, cache, 1) != 0;
    // Read before the entries go home: the loop below may take the object off this very entry when
    // it is not a leaf, and the caller still has to get it. If the entry was built beforehand and
    // nothing was moved, this is simply its present object.
    TRepositObject* result = failed ? nullptr : entry->getObject();
    for (TLookupObject* back : moved) {
        TRepositObject* built = back->getObject();
        // What the copy cannot take over from the nested import is built again later.
        if (built != nullptr && (TCopyObjectHelper::isLeafObject(built) != 1 || back->isShortcut()))
            back->setObject(nullptr, 0, 1);
        back->getFolder()->removeObject(back);
        back->setFolder(homes[back]);
    }
    // The list goes before the folders it points to, which temporaryByKey owns and frees when the
    // function ends.
    temporary.clear();
    return result;
}
