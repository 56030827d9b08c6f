/*
 * Turns the start and end events of an XML parser into repository objects, for the object kinds
 * one pass mask admits. Container elements choose the current folder; below it, a top-level
 * element is matched with an entry of the folder's lookup list, and child elements go to the
 * object of their parent. An object stack and an entry stack follow the open elements, while a
 * depth counter also runs through skipped or failed ones. The end of a top-level element completes
 * the object, caches it and, in a full import, may copy it. Two repairs later revisit finished
 * entries through the same post-create and failure steps.
 */
#include "reposit/import/imphandler.h"

#include <memory>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfeedback.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element and attribute ids of the vocabulary that the pass tells apart.
constexpr int kElemFolder = 24;
constexpr int kElemFolderVersion = 25;
constexpr int kElemRoot = 49;
constexpr int kElemRepository = 57;
constexpr int kElemSession = 88;
constexpr int kElemShortcut = 94;
constexpr int kElemSource = 95;
constexpr int kElemTarget = 102;
constexpr int kElemTransformation = 113;
constexpr unsigned kAttrName = 165;
constexpr unsigned kAttrParentRepository = 196;

// Bits tested against getImportOptions. The first makes endTopLevelObject save the folder after
// each object it copies; the second is passed on to contexts and messages as their prefix flag.
constexpr unsigned kOptSaveEachObject = 0x1000;
constexpr unsigned kOptPrefixLogLines = 0x20000;
constexpr unsigned kErrCancelled = 0x2000;

// Message numbers. The first is filled with a display name alone, the other two with a type name
// followed by a display name.
constexpr unsigned kMsgReadFailed = 32110;
constexpr unsigned kMsgCannotCreate = 32006;
constexpr unsigned kMsgFixingKeys = 32059;

constexpr uint32_t kSessionMappingKind = 0x8000;

// Containers leave the depth and both stacks alone. startElement and endElement both ask here, so
// an element left out at its start is also left out at its end and the depth stays balanced.
int isContainer(int elementId) {
    return elementId == kElemFolder || elementId == kElemFolderVersion || elementId == kElemRoot ||
                   elementId == kElemRepository
               ? 1
               : 0;
}

// The message text serves as the format and gets two string arguments in this order. A message
// with one name, such as kMsgReadFailed, is given an empty second argument.
QvUString formatMessage(unsigned number, const QvUString& a, const QvUString& b) {
    return QvUString::format(qvGetMsg(static_cast<int>(number)).c_str(), a.c_str(), b.c_str());
}

// Deletes an object of the import no cache holds, with the children it owns. A source belongs to
// the database definition made for it, which goes with it.
void destroyImported(TRepositObject* object) {
    if (object == nullptr) return;
    auto* source = dynamic_cast<TRepSource*>(object);
    TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
    // The definition has to name this very source as its own. One that holds another source is
    // left alone, and the source then takes the ordinary path below.
    if (dbd != nullptr && dbd->getSource() == source) {
        delete dbd;
        return;
    }
    // Emptying the children lets go of them as a cache would, but no cache took the ones the
    // object read from its own element.
    const std::vector<TRepTable*> own = loadmapOwnDefinitions(object);
    // The own definitions are collected before this call, because it lets go of the children they
    // are found among. They are deleted last, after the object that referred to them.
    TFolderCacheManager::clearChildren(object);
    delete object;
    for (TRepTable* definition : own) delete definition;
}

// Hands a failed object that its folder cache does not hold to that cache for deletion, with the
// transformations only it holds.
void handOverImported(TImportFolderCache& cache, TRepositObject* object) {
    const std::vector<TRepTable*> own = loadmapOwnDefinitions(object);
    cache.addObjectToDelete(object);
    for (TRepTable* definition : own) cache.addObjectToDelete(definition);
}

}  // namespace

// ---- life ----

TImportHandler::TImportHandler(RWTPtrOrderedVector<TLookupFolder>* folders, uint32_t passMask,
                               unsigned passCount, zostream* log, TImportManager* manager)
    : m_passMask(passMask), m_passCount(passCount), m_log(log), m_manager(manager), m_folders(folders) {
    m_recordedOptions.reserve(64);
    m_recordedEntries.reserve(64);
}

TImportHandler::~TImportHandler() {
    // The warnings left out of the log are summed up, one line per message number.
    for (const auto& [number, given] : m_warnings) {
        // The count includes the warnings that were shown: a number given three times more than
        // kWarningsShown is summed up as 3, and one at or below the limit lost nothing.
        if (given <= kWarningsShown) continue;
        TImportContext context(
            QvUString(), 0, nullptr, nullptr, nullptr, m_log, nullptr,
            m_manager != nullptr ? m_manager->getProgressHandler() : nullptr,
            m_manager != nullptr && (m_manager->getImportOptions() & kOptPrefixLogLines) != 0 ? 1 : 0);
        context.reportWarning(
            QvUString::format(u"%llu more warnings %u of this pass were left out of the log after "
                              u"the first %u",
                              given - kWarningsShown, number, kWarningsShown),
            1);
    }
}

// Counts the warning and tells whether it may still be logged. A new number starts from zero and
// is raised to 1 before the comparison, so the warning that reaches kWarningsShown is the last one
// admitted. Counting goes on after that for the destructor's summary.
bool TImportHandler::admitWarning(unsigned messageNumber) {
    return ++m_warnings[messageNumber] <= kWarningsShown;
}

// Charges the text to the top-level object being read, even if a child element gave rise to it.
// After setErrorState the entry is null until another object is begun.
void TImportHandler::noteError(const QvUString& text) {
    if (m_manager != nullptr) m_manager->noteObjectError(m_topEntry, text);
}

// ---- helpers ----

TImportFolderCache* TImportHandler::folderCache(TLookupFolder* folder, int create) const {
    if (folder == nullptr) return nullptr;
    // Without create this is just a look at what the folder has. The result may be null, which
    // callers have to check.
    if (!create) return folder->getFolderCache();
    if (!QVASSERT(m_manager != nullptr)) return nullptr;
    return m_manager->getFolderCache(folder, nullptr, 1);
}

// Each element gets a context of its own, so whatever must outlive one element is lent to it here.
// The store maps are passed by address and shared by the elements of an object; the current
// mapping is copied in, and callers read it back after their calls.
void TImportHandler::fillContext(TImportContext& context, TLookupFolder* folder) {
    context.setRepositoryName(m_repositoryName);
    if (folder != nullptr) context.setFolderName(folder->getName());
    context.setHandler(this);
    context.setStoreDataMaps(&m_manager->generalStoreData(), &m_manager->fieldStoreData());
    context.setCurrentMapping(m_currentMapping);
}

// If the mask has the shortcut bit, a shortcut is judged by the kind it refers to. A pass with the
// bits for shortcuts and sources thus takes a shortcut to a source but not one to a target.
int TImportHandler::isInPass(const TLookupObject& entry) const {
    uint32_t kind = entry.getElementId();
    if ((m_passMask & TLookupObject::getImportBitMask(kElemShortcut)) != 0 && entry.isShortcut())
        kind = entry.getRefElementId();
    const uint32_t bit = TLookupObject::getImportBitMask(kind);
    QVASSERT(kind != 0 && bit != 0);
    return (bit & m_passMask) != 0 ? 1 : 0;
}

// ---- the parser's side ----

void TImportHandler::startElement(const TXMLElement& element, const TXMLElementPath& /*path*/) {
    const int elementId = getElementIdByName(element.getName());
    QVASSERT(m_manager != nullptr);
    if (isContainer(elementId)) {
        // A nonzero result leaves no current folder. Object elements are then passed over at both
        // start and end, without touching the depth, until a folder element finds a match.
        if (handleContainerElement(elementId, element.getXMLAttributes()) != 0) m_folder = nullptr;
        return;
    }
    if (m_folder == nullptr || m_manager == nullptr) return;
    startObjectElement(element, elementId);
}

// Returns -1 if a folder element gives nothing to import, otherwise 0. Folders are compared by
// repository name as well as by their own, so the enclosing repository element must have been read
// first to set m_repositoryName.
int TImportHandler::handleContainerElement(int elementId, const TXMLAttributeList& attributes) {
    TImportRepositCache* importCache = m_manager != nullptr ? m_manager->getImportCacheMgr() : nullptr;
    TRepositoryBase* target = m_manager != nullptr ? m_manager->getTargetReposit() : nullptr;
    QVASSERT(importCache != nullptr);
    QVASSERT(target != nullptr);
    // The global repository's cache is made, for the target's global repository, on its first
    // request; a document that names a parent repository asks for it here.
    if (importCache != nullptr && target != nullptr && target->getGlobalRepository() != nullptr &&
        !TXMLImpHelper::getXmlAttrValue(kAttrParentRepository, attributes).isEmpty())
        importCache->getGDRCache();
    if (elementId == kElemRepository) {
        m_repositoryName = TXMLImpHelper::getXmlAttrValue(kAttrName, attributes);
    } else if (elementId == kElemFolder) {
        const QvUString name = TXMLImpHelper::getXmlAttrValue(kAttrName, attributes);
        m_folder = nullptr;
        if (m_folders != nullptr) {
            for (TLookupFolder* folder : *m_folders) {
                if (folder != nullptr && folder->isSame(m_repositoryName, name)) {
                    m_folder = folder;
                    break;
                }
            }
        }
        // A folder with no lookup entries is treated like an unknown one, since no element in it
        // could be matched.
        if (m_folder == nullptr || m_folder->size() == 0) return -1;
    }
    return 0;
}

// Sets up the context for one element and sends it on by depth: at zero it begins a top-level
// object, otherwise it belongs to the object on top of the stack.
void TImportHandler::startObjectElement(const TXMLElement& element, int elementId) {
    if (m_depth != 0 && !m_building) {
        // Inside an object that is skipped or failed: only the depth counts.
        ++m_depth;
        return;
    }
    TImportFolderCache* cache = folderCache(m_folder, 1);
    TCacheManager* target = cache != nullptr ? cache->getTargetCacheMgr() : nullptr;
    TRepositoryBase* repository = target != nullptr ? target->getRepository() : nullptr;
    if (!QVASSERT(cache != nullptr) || !QVASSERT(target != nullptr) || !QVASSERT(repository != nullptr)) {
        setErrorState(1);
        return;
    }
    RWTPtrOrderedVector<TRepositObject> objects(1);
    const unsigned options = m_manager->getImportOptions();
    TImportContext context(element.getName(), static_cast<unsigned>(elementId), &element.getXMLAttributes(),
                           &objects, repository, m_log, cache, m_manager->getProgressHandler(),
                           (options & kOptPrefixLogLines) != 0 ? 1 : 0);
    fillContext(context, m_folder);

    TRepositObject* object = nullptr;
    if (m_depth != 0) {
        startChildObject(context, elementId, object);
    } else if (startTopLevelObject(context, elementId, object) != 0) {
        // The mapping is taken back here too, as a skipped or failed object may have changed it on
        // the context.
        m_currentMapping = context.getCurrentMapping();
        return;
    }
    m_currentMapping = context.getCurrentMapping();
    // A child that built nothing is pushed as null. That keeps one stack slot for each open
    // element while building, so the pop in endElement removes the right one, and elements nested
    // in this child find no parent and build nothing.
    if (m_depth != 0 && m_building) m_objectStack.push_back(object);
}

// The child starts with its parent's entry, and the parent object decides what the element means.
// If the child then gets a lookup entry of its own, that entry replaces the parent's for the
// elements nested in it.
void TImportHandler::startChildObject(TImportContext& context, int elementId, TRepositObject*& object) {
    ++m_depth;
    std::vector<TRepositObject*>& stack = m_objectStack;
    TRepositObject* parent = stack.empty() ? nullptr : stack.back();
    if (!QVASSERT(!m_entryStack.empty())) return;
    m_entry = m_entryStack.back();
    QVASSERT(m_entry != nullptr);
    // Every child element pushes one entry, whatever it builds, as its end pops one: a child that
    // builds nothing (an attribute, a reference resolved in place) must not take its parent's.
    struct PushOnReturn {
        // References, so the value pushed is the one m_entry has on return: the parent's entry,
        // the child's own if bindChildLookup found one, or null if failObject has reset it.
        std::vector<TLookupObject*>& entries;
        TLookupObject*& entry;
        ~PushOnReturn() { entries.push_back(entry); }
    } push{m_entryStack, m_entry};
    if (m_failed || parent == nullptr) return;
    context.setCurrentObject(parent);
    {
        // The braces end the guard as soon as the parent has handled the element, before failure
        // handling or binding starts.
        TAutoSetResetSubjectId folderGuard(context.getReposit(), m_folder->getSubjectId());
        object = parent->handleElement(&context);
    }
    // A null entry makes failObject fall back on m_topEntry, so an error in a child fails the
    // whole top-level object. It also nulls object, which ends this method at the next test.
    if (context.getError() != 0) failObject(object, nullptr);
    if (object == nullptr) return;
    object->setNew(1);
    if (!QVASSERT(m_topEntry != nullptr)) return;
    // The handler may return the object the entry already holds; that one needs no second binding.
    if (m_entry != nullptr && object != m_entry->getObject()) {
        TLookupObject* bound = bindChildLookup(m_entry, object, elementId);
        if (bound != nullptr) m_entry = bound;
    }
}

// Returns 0 if the object is bound to its entry and its children are to be read, 1 if the element
// is to be passed over. Either way the depth becomes 1, so the matching end element brings it back
// to 0.
int TImportHandler::startTopLevelObject(TImportContext& context, int elementId, TRepositObject*& object) {
    TRepositoryBase* repository = context.getReposit();
    const unsigned folderId = m_folder->getSubjectId();
    // A throwaway entry made from the element's attributes. It serves as the search key for the
    // folder's real entry and supplies the object type for createObject.
    TLookupObject probe;
    int constructed = 0;
    if (elementId == kElemShortcut) {
        QvUString refName, folderName, refDbd, repositoryName;
        constructed = probe.constructShortcut(&context, refName, folderName, refDbd, repositoryName);
    } else {
        TAutoSetResetSubjectId folderGuard(repository, folderId);
        constructed = probe.constructUsing(&context);
    }
    // A probe its element cannot make (reported on the context) has no entry to find.
    if (constructed == 0 || probe.getElementId() == 0 || !isInPass(probe)) {
        m_depth = 1;
        m_building = 0;
        return 1;
    }
    m_building = 1;
    m_failed = 0;
    m_depth = 1;
    TLookupObject* entry = m_folder->findObject(probe);
    // Without a prepared entry the object is not part of this import, and its children are counted
    // but not read.
    if (entry == nullptr) {
        m_building = 0;
        return 1;
    }
    if (entry->isOptionset(TLookupObject::eLkupFailed)) {
        // Failed in an earlier pass: the copy must not take it either.
        m_building = 0;
        if (getCopyNode(entry) != nullptr) setNodeCopyOption(entry, TCopyGraphNode::Skipped);
        releaseWriteIntent(entry);
        return 1;
    }
    // An entry that is already built keeps its object, so a repeated element for it changes
    // nothing.
    if (entry->isBuilt()) {
        m_building = 0;
        return 1;
    }
    TCopyGraphNode* node = getCopyNode(entry);
    // Here the copy graph decides. A skipped node is not read at all. A reused one binds the
    // existing copy to the entry, so that it has an object without the element being read. If
    // there is no copy, or the entry holds a different object, the element is read as usual.
    if (isFullImport() && !m_folder->isDependentFolder() && node != nullptr) {
        if (node->getCopyOption() == TCopyGraphNode::Skipped) {
            m_building = 0;
            return 1;
        }
        if (node->getCopyOption() == TCopyGraphNode::Reused) {
            TRepositObject* copy = node->getObjectCopy();
            QVASSERT(copy != nullptr);
            if (copy != nullptr && (entry->getObject() == nullptr || entry->getObject() == copy)) {
                entry->setObject(copy, 0, 1);
                m_building = 0;
                zostream* log = m_manager->getMessageStream();
                if (entry->isOptionset(TLookupObject::eLkupSelected) && log != nullptr)
                    *log << QvUString::format(u"    Reusing %s: %s", entry->getObjectTypeName().c_str(),
                                              entry->getDispName().c_str())
                         << endl;
                return 1;
            }
        }
    }
    if (TImportFeedBack* feedback = m_manager->getProgressHandler())
        feedback->updateStatus(TImportFeedBack::eImporting, entry);
    m_manager->announceImport(entry);

    if (entry->isShortcut()) {
        QVASSERT(elementId == kElemShortcut);
        object = createShortcut(entry);
        if (object == nullptr) {
            // failObject is given no entry and takes it from m_topEntry, which must therefore be
            // set first. The dummy pointer is there because it writes null through its reference.
            m_topEntry = entry;
            TRepositObject* none = nullptr;
            failObject(none, nullptr);
            m_building = 0;
            return 1;
        }
    } else if (TXMLImpHelper::supportsFwdReference(entry->getObjectType())) {
        // A worklet a workflow named earlier already has its placeholder: it is completed.
        object = entry->getObject();
    } else {
        QVASSERT(entry->getObject() == nullptr);
    }
    bool created = false;
    if (object == nullptr) {
        object = context.createObject(elementId, static_cast<int>(probe.getObjectType()));
        if (object == nullptr) {
            TXMLImpHelper::outputMsgPrefixed(
                m_log, m_manager->getProgressHandler(), TImportManager::eError, kMsgCannotCreate,
                context.isPrefixLogLines(), entry->getObjectTypeName().c_str(), entry->getDispName().c_str());
            m_building = 0;
            return 1;
        }
        created = true;
    }
    {
        TAutoSetResetSubjectId folderGuard(repository, folderId);
        // Both entries are set before the attributes are read, because failObject reports and
        // unbinds whatever m_topEntry names. A shortcut skips the reading: createShortcut has
        // already supplied its object.
        m_entry = entry;
        m_topEntry = entry;
        if (!entry->isShortcut()) {
            const int read = object->constructUsing(&context);
            m_currentMapping = context.getCurrentMapping();
            if (read == 0 || context.getError() != 0) {
                // failObject nulls the pointer it is given, so it gets a copy; the cleanup below
                // still needs the address.
                TRepositObject* failed = object;
                failObject(failed, nullptr);
                // The entry was not bound to a new object yet: the object is the handler's alone.
                if (created && entry->getObject() != object) {
                    TImportFolderCache* cache = folderCache(m_folder, 0);
                    if (cache == nullptr || cache->findObject(object) != object) destroyImported(object);
                }
                m_topEntry = nullptr;
                object = nullptr;
            }
        }
    }
    if (object == nullptr) return 1;
    object->setNew(1);
    // A child that failed in an earlier object may have left a null here, pushed by its guard
    // after setErrorState had emptied the stack. The new object must start with its own entry at
    // the bottom.
    m_entryStack.clear();
    m_entryStack.push_back(entry);
    if (entry->isOptionset(TLookupObject::eLkupExisting)) restoreReplacedObject(object);
    // From here on failObject can reach the object through the entry, and endTopLevelObject checks
    // that the two still match.
    entry->setObject(object, 0, 1);
    return 0;
}

// Undoes one start. For a source with one field the depth goes 1, 2 at the starts and 1, 0 at the
// ends: the field ends above zero and is treated as a child, and the source ends at zero and is
// completed.
void TImportHandler::endElement(const TXMLElement& element, const TXMLElementPath& /*path*/) {
    const int elementId = getElementIdByName(element.getName());
    if (isContainer(elementId) || m_folder == nullptr) return;
    if (!QVASSERT(m_depth > 0)) return;
    --m_depth;
    // In a skipped or failed object the count alone matters; its stacks hold nothing for this
    // element.
    if (!m_building) return;
    std::vector<TRepositObject*>& stack = m_objectStack;
    TRepositObject* object = stack.empty() ? nullptr : stack.back();
    TLookupObject* taken = nullptr;
    if (!m_entryStack.empty()) {
        taken = m_entryStack.back();
        m_entryStack.pop_back();
        QVASSERT(taken != nullptr);
    }
    if (m_depth > 0) {
        // Among nested elements, these two kinds get a post-create step at their own end. If it
        // fails, the top-level object has failed with it and the stacks are already empty, hence
        // the test before the pop.
        if (object != nullptr && (elementId == kElemTransformation || elementId == kElemSession)) {
            if (postCreate(m_folder, object, ePostChild, element.getXMLAttributes(), nullptr) != 0) {
                if (!stack.empty()) stack.pop_back();
                return;
            }
            // This needs the session's own entry, which was pushed when the child was bound, not
            // the entry of the object around it.
            if (elementId == kElemSession && QVASSERT(taken != nullptr && taken->isSession()))
                completeLookup(taken);
        }
    } else {
        endTopLevelObject(object, element);
    }
    // The object leaves the stack after its post-create step, so getObjectPath still includes it
    // while that step runs.
    if (!stack.empty()) stack.pop_back();
}

// The order matters: post-create may still fail the object, completeLookup may exchange what the
// entry holds, and the cache and the copy then work with that final object.
void TImportHandler::endTopLevelObject(TRepositObject* object, const TXMLElement& element) {
    TLookupObject* entry = m_topEntry;
    // This check has to come before completeLookup, which for a mapplet puts the widget in the
    // entry in place of the mapping on the stack.
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getObject() == object)) return;
    if (postCreate(m_folder, object, ePostTopLevel, element.getXMLAttributes(), nullptr) != 0) return;
    completeLookup(entry);
    if (TImportFolderCache* cache = m_folder->getFolderCache()) {
        if (cache->addObject(entry) != 0) {
            // The object is read from the entry again because completeLookup may have replaced it.
            TRepositObject* failed = entry->getObject();
            failObject(failed, entry);
            return;
        }
    }
    if (isFullImport() && !m_folder->isDependentFolder() && getCopyNode(entry) != nullptr) {
        // A failed copy or save sets code 1, which terminate returns to stop the import. A failed
        // object sets 0 instead, and reading goes on with the next one.
        if (m_objectManager->copyObject(entry, 1) != 0) {
            setErrorState(1);
            return;
        }
        if ((m_manager->getImportOptions() & kOptSaveEachObject) != 0) {
            if (TImportFeedBack* feedback = m_manager->getProgressHandler())
                feedback->updateStatus(TImportFeedBack::eSaving, entry);
            TImportFolderCache* entryCache =
                entry->getFolder() != nullptr ? entry->getFolder()->getFolderCache() : nullptr;
            if (m_objectManager->saveFolder(entryCache) != 0) {
                setErrorState(1);
                return;
            }
        }
    }
    // Data stored while reading this object must not be seen by the next.
    m_manager->generalStoreData().clearAndDestroy();
}

// Settles what an entry refers to once its object is complete. A mapplet's entry moves from the
// mapping to its widget. A session may supply the object its mapping entry still lacks.
int TImportHandler::completeLookup(TLookupObject* entry) {
    if (entry == nullptr) return 0;
    if (entry->isMapplet() && !entry->isShortcut()) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(entry->getObject());
        if (QVASSERT(mapping != nullptr) && mapping->isMapplet() == 1) {
            TMappletWidget* widget = mapping->getMappletWidget();
            if (QVASSERT(widget != nullptr)) entry->setObject(widget, 0, 1);
        }
    } else if (entry->isSession()) {
        auto* session = dynamic_cast<TSessionTask*>(entry->getObject());
        if (!QVASSERT(session != nullptr)) return 0;
        TLookupObject* mappingEntry = entry->firstDependency(kSessionMappingKind);
        // In a full import the session may hold a mapping whose entry is still empty. The entry
        // takes that mapping and, if its folder has a list of copy objects, is registered in the
        // copy graph. An entry that already has an object is left as it is.
        if (mappingEntry != nullptr && mappingEntry->getObject() == nullptr && isFullImport() &&
            session->getMapping() != nullptr) {
            mappingEntry->setObject(session->getMapping(), 0, 1);
            if (mappingEntry->getFolder() != nullptr &&
                mappingEntry->getFolder()->getCopyObjects() != nullptr)
                registerInCopyGraph(mappingEntry, mappingEntry->getFolder()->getCopyObjects());
        }
    }
    return 0;
}

// Nonzero asks for a stop. Cancelling by the user comes first and is also recorded on the manager,
// then the error handler is asked, and last comes the code from setErrorState.
int TImportHandler::terminate() {
    TImportFeedBack* feedback = m_manager != nullptr ? m_manager->getProgressHandler() : nullptr;
    if (feedback != nullptr && feedback->hasUserCancelled() != 0) {
        m_manager->setError(kErrCancelled);
        return 1;
    }
    if (m_errorHandler != nullptr && m_errorHandler->terminate() != 0) return 1;
    return m_errorCode;
}

// ---- failure ----

void TImportHandler::failObject(TRepositObject*& result, TLookupObject* entry) {
    // Reports the failure, marks the entry, disposes of its object and resets the reading state.
    // With no entry given and none current, nothing is reported or disposed of, but the state is
    // still reset.
    if (entry == nullptr) entry = m_topEntry;
    TImportFeedBack* feedback = m_manager != nullptr ? m_manager->getProgressHandler() : nullptr;
    if (entry != nullptr) {
        const int prefix = m_manager != nullptr && (m_manager->getImportOptions() & kOptPrefixLogLines) != 0;
        TXMLImpHelper::outputMsgPrefixed(m_log, feedback, TImportManager::eError, kMsgReadFailed, prefix,
                                         entry->getDispName().c_str());
        if (m_manager != nullptr)
            m_manager->refuseObject(entry, formatMessage(kMsgReadFailed, entry->getDispName(), QvUString()));
        if (feedback != nullptr) feedback->updateStatus(TImportFeedBack::eFailed, entry);
        // During a pass the current folder is the entry's; after it (a repair) it need not be.
        TLookupFolder* folder = entry->getFolder() != nullptr ? entry->getFolder() : m_folder;
        TImportFolderCache* cache = folder != nullptr ? folder->getFolderCache() : nullptr;
        // Fetched now because the entry is unbound further down, and the object must be disposed
        // of before its address is lost.
        TRepositObject* object = entry->getObject();
        // In a full import the copy graph node is set to skipped, so the copy passes over the
        // object. An object the cache holds stays there; one it does not hold is handed to it for
        // deletion, or destroyed at once if there is no cache.
        if (isFullImport()) {
            if (getCopyNode(entry) != nullptr) setNodeCopyOption(entry, TCopyGraphNode::Skipped);
            entry->setOptions(TLookupObject::eLkupFailed);
            releaseWriteIntent(entry);
            if (object != nullptr) {
                if (cache == nullptr)
                    destroyImported(object);
                else if (cache->findObject(object) != object)
                    handOverImported(*cache, object);
            }
        } else {
            // Without a copy graph the entry loses its built mark instead. A cached object still
            // belongs to the cache and is merely marked as deleted; one held by no cache is
            // destroyed here.
            entry->setOptions(TLookupObject::eLkupFailed);
            entry->resetOptions(TLookupObject::eLkupBuilt);
            if (object != nullptr) {
                if (cache != nullptr && cache->findObject(object) == object)
                    object->setDeleted(1);
                else
                    destroyImported(object);
            }
        }
        // The object may be gone by now, so the entry must not keep pointing to it. The failed
        // mark stays and makes later passes skip the element.
        entry->setObject(nullptr, 0, 1);
    }
    result = nullptr;
    // Code 0 keeps terminate from stopping the import on account of a single object.
    setErrorState(0);
    m_manager->generalStoreData().clearAndDestroy();
}

// Drops the current object but leaves m_depth alone, since its end elements are still to come.
// After a failure at depth 3, three ends count down to 0 without further work, and the next
// element begins a new object.
void TImportHandler::setErrorState(int code) {
    m_failed = 1;
    m_building = 0;
    m_errorCode = code;
    m_topEntry = nullptr;
    m_entry = nullptr;
    m_objectStack.clear();
    m_entryStack.clear();
}

// ---- messages ----

int TImportHandler::getObjectPath(QvUString& out) const {
    // Describes where in the top-level object the reading stands, from the outside in. The object
    // at index 0 is left out: a stack of mapping, transformation and port gives two parts, joined
    // by an arrow. Returns 0 with an empty text if there is nothing to name.
    out = QvUString();
    const std::vector<TRepositObject*>& stack = m_objectStack;
    int added = 0;
    for (size_t i = 1; i < stack.size(); ++i) {
        TRepositObject* object = stack[i];
        // Null marks an element that built nothing, and a repeat one that was handled by its
        // parent's object; neither adds a step.
        if (object == nullptr || object == stack[i - 1]) continue;
        const QvUString name = object->getDispName();
        // An object whose name is just the word name, in upper or lower case, ends the path, and
        // whatever lies inside it is left out too.
        if (name.equalsIgnoreCase(QvUString(u"name"))) break;
        if (added) out += QvUString(u" --> ");
        out += object->getObjectTypeName();
        out += QvUString(u"< ");
        out += name;
        out += QvUString(u" > ");
        added = 1;
    }
    return added;
}

// ---- post-create steps and repairs ----

int TImportHandler::postCreate(TLookupFolder* folder, TRepositObject* object, int mode,
                               const TXMLAttributeList& attributes, TLookupObject* entry) {
    // Runs one post-create step on an object, during reading with a null entry or as a repair with
    // the entry given. These checks return -1 without failing the object, which noteRepairFailure
    // tells apart from a failure of the object itself.
    if (!QVASSERT(m_manager != nullptr) || !QVASSERT(object != nullptr) || !QVASSERT(folder != nullptr))
        return -1;
    TImportFolderCache* cache = folderCache(folder, 1);
    TCacheManager* target = cache != nullptr ? cache->getTargetCacheMgr() : nullptr;
    TRepositoryBase* repository = target != nullptr ? target->getRepository() : nullptr;
    if (!QVASSERT(cache != nullptr) || !QVASSERT(target != nullptr) || !QVASSERT(repository != nullptr))
        return -1;
    RWTPtrOrderedVector<TRepositObject> objects(64);
    TImportContext context(QvUString(), 0, &attributes, &objects, repository, m_log, cache,
                           m_manager->getProgressHandler(),
                           (m_manager->getImportOptions() & kOptPrefixLogLines) != 0 ? 1 : 0);
    fillContext(context, folder);
    context.setCurrentObject(object);
    // A repair runs after the pass: the object's references resolve against its own entry and
    // folder, not against whatever the document read last.
    TLookupObject* savedTop = m_topEntry;
    TLookupObject* savedEntry = m_entry;
    TLookupFolder* savedFolder = m_folder;
    if (entry != nullptr) {
        m_topEntry = entry;
        m_entry = entry;
        m_folder = folder;
    }
    {
        TAutoSetResetSubjectId folderGuard(repository, folder->getSubjectId());
        object->onPostCreate(mode, &context);
    }
    // Read back even after an error, as the step may have moved to another mapping.
    m_currentMapping = context.getCurrentMapping();
    int result = 0;
    if (context.getError() != 0) {
        // With a null entry the failure falls on m_topEntry, so a nested transformation or session
        // takes its top-level object down with it.
        TRepositObject* failed = object;
        failObject(failed, entry);
        result = -1;
    }
    if (entry != nullptr) {
        // failObject has cleared the reading state, and putting the old entries back would leave
        // them without their stacks; after a failure they stay null. The folder is restored in
        // both cases.
        m_topEntry = result == 0 ? savedTop : nullptr;
        m_entry = result == 0 ? savedEntry : nullptr;
        m_folder = savedFolder;
    }
    return result;
}

void TImportHandler::noteRepairFailure(const TLookupObject* entry) {
    // A repair that failed its object has failed it and unbound it from the entry; anything else
    // leaves the import in no state to go on.
    if (!entry->isOptionset(TLookupObject::eLkupFailed) || entry->getObject() != nullptr)
        m_repairFailedWhole = true;
}

// Runs the key step on built sources and targets. With allFolders zero just the dependent folders
// are visited. One failure does not end the loop: the remaining tables are still repaired, and the
// result is -1.
int TImportHandler::fixPKFKRelations(int allFolders) {
    if (m_folders == nullptr) return 0;
    int result = 0;
    const TXMLAttributeList noAttributes;
    TImportFeedBack* feedback = m_manager != nullptr ? m_manager->getProgressHandler() : nullptr;
    for (TLookupFolder* folder : *m_folders) {
        if (!QVASSERT(folder != nullptr)) continue;
        if (allFolders == 0 && !folder->isDependentFolder()) continue;
        TLkupIterator it(*folder);
        while (TLookupObject* entry = it.next()) {
            if (!entry->isBuilt()) continue;
            if (entry->getElementId() != static_cast<uint32_t>(kElemSource) &&
                entry->getElementId() != static_cast<uint32_t>(kElemTarget))
                continue;
            if (!QVASSERT(entry->getObject() != nullptr) || !QVASSERT(entry->getFolder() != nullptr))
                continue;
            QvUString text(u"    ");
            text += formatMessage(kMsgFixingKeys, entry->getObjectTypeName(), entry->getDispName());
            if (feedback != nullptr)
                feedback->showMessage(text);
            else if (m_log != nullptr)
                *m_log << text << endl;
            // The entry's own folder is passed rather than the one being walked, so references
            // resolve where the entry belongs.
            if (postCreate(entry->getFolder(), entry->getObject(), ePostKeys, noAttributes, entry) != 0) {
                noteRepairFailure(entry);
                result = -1;
            }
        }
    }
    return result;
}

// Gives built workflows and worklets a further step once the objects they named ahead of time can
// have been read. Unlike the key repair it leaves out no folder, and it too carries on after a
// failure and returns -1 at the end.
int TImportHandler::fixForwardReferences() {
    if (m_folders == nullptr) return 0;
    int result = 0;
    const TXMLAttributeList noAttributes;
    for (TLookupFolder* folder : *m_folders) {
        if (!QVASSERT(folder != nullptr)) continue;
        TLkupIterator it(*folder);
        while (TLookupObject* entry = it.next()) {
            if (!entry->isBuilt() || (!entry->isWorkflow() && !entry->isWorklet())) continue;
            if (!QVASSERT(entry->getObject() != nullptr) || !QVASSERT(entry->getFolder() != nullptr))
                continue;
            if (postCreate(entry->getFolder(), entry->getObject(), ePostForwardRefs, noAttributes, entry) !=
                0) {
                noteRepairFailure(entry);
                result = -1;
            }
        }
    }
    return result;
}
