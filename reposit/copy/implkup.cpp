/*
 * Turns the elements of an import document into lookup entries, grouped by folder, and links each
 * entry to the objects it names. The handler receives element starts and ends in document order: a
 * top-level object becomes an entry of the current folder, and elements inside it add
 * dependencies, with a placeholder marked reference-only for a name not yet defined. A stack
 * follows the elements open inside an object, m_skip mutes a refused object, and eStop drops every
 * folder. A folder finds entries by an upper-case key, and TLkupIterator walks them without the
 * placeholders. Entries taken out on a checksum mismatch wait on a delete list until the folder is
 * reset, since others may still point to them.
 */
#include "reposit/copy/implkup.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <system_error>
#include <unordered_set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/objverlkup.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlcrc.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element ids in the numbering of getElementIdByName; they are compared with the id of the element
// being read and are not repository object types.
constexpr uint32_t kLkRepositoryElement = 57;
constexpr uint32_t kLkFolderElement = 24;
constexpr uint32_t kLkFolderVersionElement = 25;
constexpr uint32_t kLkInstanceElement = 33;
constexpr uint32_t kLkSapProgramElement = 73;
constexpr uint32_t kLkSourceFieldElement = 97;
constexpr uint32_t kLkTargetFieldElement = 104;
constexpr uint32_t kLkConfigReferenceElement = 6;
constexpr uint32_t kLkSessionComponentElement = 89;

// Repository object types, a numbering separate from the element ids above: a mapping is 21 here.
constexpr uint32_t kLkMappingType = 21;
constexpr uint32_t kLkSessionType = 68;

// Bits tested in the import manager's options; without a manager importOptions() is 0, so none of
// them is set.
constexpr uint32_t kLkOptionNoChecksum = 1;
constexpr uint32_t kLkOptionNoPrimaryKeys = 4;
constexpr uint32_t kLkOptionMappingsInKeySet = 0x2000;

// Kinds of dependency, one bit each. findDependency is asked with the same kind that addDependency
// was given, so a link stored under one kind has to be looked up under that kind. The rule table
// adds 0x10000, 512 and 1024 to this set.
constexpr uint32_t kLkDepInstance = 1;
constexpr uint32_t kLkDepTask = 2048;
constexpr uint32_t kLkDepTaskInstance = 4096;
constexpr uint32_t kLkDepSessionMapping = 0x8000;
constexpr uint32_t kLkDepShortcut = 0x20000;
constexpr uint32_t kLkDepComponent = 4;
constexpr uint32_t kLkDepComponentInstance = 8;

constexpr uint32_t kLkMsgBadType = 32006;
constexpr uint32_t kLkMsgCodePage = 32015;
constexpr uint32_t kLkMsgSourceDbType = 32017;
constexpr uint32_t kLkMsgSourceDbTypeUnknown = 32111;
constexpr uint32_t kLkMsgTargetDbType = 32177;
constexpr uint32_t kLkMsgTargetDbTypeUnknown = 32178;
constexpr uint32_t kLkMsgDuplicate = 32265;
constexpr uint32_t kLkMsgNotReusable = 62022;

// The kinds whose OBJECTVERSION is checked.
constexpr uint32_t kLkVersionedElements[] = {
    TLookupObject::kSourceElement,  TLookupObject::kTargetElement,   TLookupObject::kTransformationElement,
    TLookupObject::kMappingElement, TLookupObject::kMappletElement,  TLookupObject::kSessionElement,
    TLookupObject::kTaskElement,    TLookupObject::kConfigElement,   TLookupObject::kSchedulerElement,
    TLookupObject::kWorkletElement, TLookupObject::kWorkflowElement,
};

// The import pass counter of an element (a shortcut by the element it refers to); -1 for none.
[[nodiscard]] int lkPassIndex(uint32_t elementId, uint32_t refElementId) {
    // A result of 0 or more is used unchecked as an index into the folder's counters, so a new
    // case must stay below kCounters. A shortcut is counted one step after its target's kind: a
    // mapplet counts in 2 and a shortcut to it in 3, a mapping in 4 and a shortcut to it in 5,
    // which sessions, worklets and workflows share.
    switch (elementId) {
        case TLookupObject::kSourceElement:
        case TLookupObject::kTargetElement:
        case TLookupObject::kTransformationElement:
        case TLookupObject::kTaskElement:
        case TLookupObject::kSchedulerElement:
        case TLookupObject::kConfigElement:
            return 0;
        case TLookupObject::kMappletElement:
            return 2;
        case TLookupObject::kMappingElement:
        case TLookupObject::kSessionElement:
        case TLookupObject::kWorkletElement:
        case TLookupObject::kWorkflowElement:
            return elementId == TLookupObject::kMappingElement ? 4 : 5;
        case TLookupObject::kShortcutElement:
            if (refElementId == TLookupObject::kMappletElement) return 3;
            if (refElementId == TLookupObject::kMappingElement) return 5;
            return 1;
        default:
            return -1;
    }
}

// A null attribute name reads as an empty value, which lets a reference rule leave a column null
// without a test at each use.
QvUString lkAttr(const TXMLAttributeList& attributes, const QvUChar* name) {
    return name == nullptr ? QvUString() : TXMLImpHelper::getXmlAttrValue(QvUString(name), attributes);
}

// Adding and removing both take the bucket from here, with the key from makeKey. The modulus must
// equal the size of m_buckets, which the constructor and reset() set to kBuckets.
size_t lkBucketOf(const QvUString& key) {
    return TLookupObject::hashString(key) % TLookupFolder::kBuckets;
}

// The kind of object a top-level element stands for, as the repository names it: a definition's
// by its element, a transformation's by its TYPE; the element's name when the repository knows
// neither.
QvUString lkKindOf(TRepositoryBase* repository, const TXMLElement& element) {
    // SOURCE and TARGET are settled by element name before TYPE is looked at, so a TYPE attribute
    // on them has no effect. Without a repository, or with a TYPE it does not know, type stays
    // null and the element name is the answer.
    const TRepObjectType* type = nullptr;
    if (repository != nullptr) {
        if (element.getName().equalsIgnoreCase(u"SOURCE"))
            type = repository->getObjectType(1u);
        else if (element.getName().equalsIgnoreCase(u"TARGET"))
            type = repository->getObjectType(2u);
        else if (const QvUString text = lkAttr(element.getXMLAttributes(), u"TYPE"); !text.isEmpty())
            type = repository->getObjectType(text);
    }
    return type != nullptr ? type->getObjectName() : element.getName();
}

// The lookup's context for one top-level object: keeps the first error that reading the object
// reports, which says why the import cannot take it.
class LookupObjectContext : public TImportContext {
  public:
    using TImportContext::TImportContext;
    // Later errors still go to the base class; they just do not replace the first text. An empty
    // text does not count as the first, so the next non-empty one is kept.
    void reportError(const QvUString& text, int unused) override {
        if (m_firstError.isEmpty()) m_firstError = text;
        TImportContext::reportError(text, unused);
    }
    const QvUString& firstError() const { return m_firstError; }

  private:
    // Stays empty when reading failed without reporting a text, and is then passed on empty as the
    // reason for the refusal.
    QvUString m_firstError;
};

// The name is put in upper case, so the search ignores case; type and subtype follow as numbers.
// The display name m_Load with type 21 and subtype 0 gives M_LOAD|21|0.
QvUString lkReferencedKey(const QvUString& displayName, uint32_t objectType, uint32_t subType) {
    QvUString key = displayName.toUpper();
    key.append(QvUString::format(u"|%u|%u", objectType, subType));
    return key;
}

}  // namespace

// ---- TLookupFolder ----

TLookupFolder::TLookupFolder(const QvUString& repositoryName, const QvUString& folderName)
    : m_folderName(folderName), m_repositoryName(repositoryName), m_buckets(kBuckets) {}

// The folder owns its entries. reset() hands over each of them once, however many others lead to
// it, so the loop deletes no entry twice.
TLookupFolder::~TLookupFolder() {
    RWTPtrOrderedVector<TRepositObject> entries(64);
    reset(entries);
    for (TRepositObject* entry : entries) delete entry;
}

// Two folders are the same when both repository and folder name match without regard to case;
// their contents play no part.
int TLookupFolder::operator==(const TLookupFolder& other) const {
    return isSame(other.m_repositoryName, other.m_folderName);
}

int TLookupFolder::isSame(const QvUString& repositoryName, const QvUString& folderName) const {
    return m_repositoryName.equalsIgnoreCase(repositoryName) && m_folderName.equalsIgnoreCase(folderName) ? 1
                                                                                                          : 0;
}

// Just the folder name is hashed, so folders of the same name in two repositories share a hash and
// are told apart by operator==.
uint32_t TLookupFolder::hashFunc(const TLookupFolder& folder) {
    return TLookupObject::hashString(folder.m_folderName);
}

// An index of kCounters or more asserts and reads as 0.
uint32_t TLookupFolder::getObjectCount(size_t index) const {
    if (!QVASSERT(index < kCounters)) return 0;
    return m_counts[index];
}

// Name, type and database name are joined in that order and put in upper case, so that searches
// ignore case. Name Orders, type Mapping and an empty database name give ORDERSMAPPING. An empty
// name asserts, which is why callers test for it first.
QvUString TLookupFolder::makeKey(const QvUString& name, const QvUString& dbdName, const QvUString& typeName) {
    QVASSERT(!name.isEmpty());
    QvUString key = name;
    key.append(typeName);
    key.append(dbdName);
    return key.makeUpper();
}

QvUString TLookupFolder::getKey(const TLookupObject& entry) {
    return makeKey(entry.getName(), entry.getDbdName(), entry.getTypeName());
}

// 0 means the folder now owns the entry; -1 means it was refused (null, no name or key taken) and
// still belongs to the caller. The key is built from the name, database name and type of this
// moment: changing one of them while the entry is in the folder would keep removeObject from
// finding it.
int TLookupFolder::addObject(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr) || entry->getName().isEmpty()) return -1;
    QvUString key = getKey(*entry);
    // Tested before either container changes, so that the index and the buckets hold the same
    // entries at every return.
    if (m_index.count(key) != 0) return -1;
    m_buckets[lkBucketOf(key)].push_back(entry);
    m_index.emplace(std::move(key), entry);
    // A placeholder does not count as an object to import. addToFolder counts it later, when its
    // definition turns up.
    if (!entry->isOptionset(TLookupObject::eLkupReferenceOnly)) incrementImportCount(*entry);
    return 0;
}

// 1 only when this very entry is stored under its key; another entry with an equal key is left
// alone and gives 0. The entry is not deleted: the caller takes it over, here by putting it on the
// delete list. The import counters are not lowered.
int TLookupFolder::removeObject(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr) || entry->getName().isEmpty()) return 0;
    const QvUString key = getKey(*entry);
    auto it = m_index.find(key);
    if (it == m_index.end() || it->second != entry) return 0;
    m_index.erase(it);
    auto& bucket = m_buckets[lkBucketOf(key)];
    // The erase needs find() to succeed. It does as long as both containers change together and
    // the key still leads to the bucket used when the entry was added.
    bucket.erase(std::find(bucket.begin(), bucket.end(), entry));
    return 1;
}

TLookupObject* TLookupFolder::findObject(const TLookupObject& entry) const {
    return findObject(entry.getName(), entry.getDbdName(), entry.getTypeName());
}

TLookupObject* TLookupFolder::findObject(const QvUString& name, const QvUString& dbdName,
                                         const QvUString& typeName) const {
    // Answered here because makeKey asserts on an empty name.
    if (name.isEmpty()) return nullptr;
    auto it = m_index.find(makeKey(name, dbdName, typeName));
    return it == m_index.end() ? nullptr : it->second;
}

// Elements without a pass, for which the index is -1, are not counted.
void TLookupFolder::incrementImportCount(const TLookupObject& entry) {
    const int index = lkPassIndex(entry.getElementId(), entry.getRefElementId());
    if (index >= 0) ++m_counts[index];
}

// The name is stored even when the repository is null, but the folder id and shared flag then keep
// their earlier values. A name the repository does not find falls back to the repository's project
// id, not shared.
void TLookupFolder::setDestFolderName(const QvUString& name, TRepositoryBase* repository, zostream* log) {
    m_destFolderName = name;
    if (!QVASSERT(repository != nullptr)) return;
    std::unique_ptr<TRepFolder> folder(TXMLImpHelper::getFolder(log, repository, name));
    if (folder) {
        m_subjectId = folder->getFolderId();
        m_destShared = folder->getShared();
    } else {
        m_subjectId = repository->getProjId();
        m_destShared = 0;
    }
}

// The first cache is simply stored. When a different one replaces it, the objects already built
// but not yet processed are moved to the new cache's repository and folder first. A null cache
// changes nothing.
void TLookupFolder::setFolderCache(TImportFolderCache* cache) {
    if (m_folderCache != nullptr && cache != nullptr && cache != m_folderCache) {
        TLkupIterator it(*this);
        while (TLookupObject* entry = it.next()) {
            // Entries without a built object have nothing to move, and processed ones keep the
            // repository they were handled with.
            if (!entry->isBuilt() || entry->isProcessed()) continue;
            TRepositObject* object = entry->getObject();
            if (!QVASSERT(object != nullptr)) continue;
            object->changeReposit(cache->getRepository());
            // The kinds that carry their folder in a field of their own.
            const uint32_t folderId = cache->getSubjectId();
            // The casts tell the types apart: 69 is a scheduler and 72 a session configuration,
            // where a failed cast asserts. For widgets and tasks a failed cast is accepted and the
            // object keeps its folder id.
            const uint32_t type = object->getObjectType();
            if (type == 69) {
                auto* scheduler = dynamic_cast<TRepScheduler*>(object);
                if (QVASSERT(scheduler != nullptr)) scheduler->m_subjectId = folderId;
            } else if (type == 72) {
                auto* config = dynamic_cast<TSessionConfig*>(object);
                if (QVASSERT(config != nullptr)) config->m_subjectId = folderId;
            } else if (TRepObjectType::isWidget(type)) {
                if (auto* table = dynamic_cast<TRepTable*>(object)) table->m_subjectId = folderId;
            } else if (TRepObjectType::isTask(type)) {
                if (auto* task = dynamic_cast<TRepTask*>(object)) task->setSubjectId(folderId);
            }
        }
    }
    if (cache != nullptr) m_folderCache = cache;
}

// Appends to the list without clearing it, so the result also counts what the caller already had
// there. With 2 items in the list and 3 entries waiting, it is 5.
size_t TLookupFolder::getObjectsToProcess(RWTPtrOrderedVector<TLookupObject>& list) const {
    TLkupIterator it(*this);
    while (TLookupObject* entry = it.next())
        if (entry->isBuilt() && !entry->isProcessed()) list.append(entry);
    return list.entries();
}

// Like getObjectsToProcess, the result is the length of the whole list and not the number
// appended.
size_t TLookupFolder::getObjects(RWTPtrOrderedVector<TRepositObject>& list) const {
    TLkupIterator it(*this);
    while (TLookupObject* entry = it.next())
        if (entry->isRequestedForImport()) list.append(entry);
    return list.entries();
}

// Stops at the first entry that is selected or dependent. The iterator leaves out placeholders, so
// a folder that is merely referred to needs no registration.
int TLookupFolder::needToRegister() const {
    TLkupIterator it(*this);
    while (TLookupObject* entry = it.next())
        if (entry->isOptionset(TLookupObject::eLkupDependent) ||
            entry->isOptionset(TLookupObject::eLkupSelected))
            return 1;
    return 0;
}

// Walks the buckets directly, so that placeholders are asked too, unlike with TLkupIterator. A
// folder with no entries counts as dependent.
int TLookupFolder::isDependentFolder() const {
    for (const auto& bucket : m_buckets)
        for (const TLookupObject* entry : bucket)
            if (entry->isRequestedForImport()) return 0;
    return 1;
}

// Visible means returned by the iterator: a folder of 5 entries, 2 of them placeholders, gives 3.
size_t TLookupFolder::getVisibleObjectsCount() const {
    size_t count = 0;
    TLkupIterator it(*this);
    while (it.next() != nullptr) ++count;
    return count;
}

// Searches just the entries given to addReferencedLkup, which are kept apart from the main index;
// findObject does not see them.
TLookupObject* TLookupFolder::getReferencedLkup(const QvUString& displayName, uint32_t objectType,
                                                uint32_t subType) const {
    auto it = m_referencedIndex.find(lkReferencedKey(displayName, objectType, subType));
    return it == m_referencedIndex.end() ? nullptr : it->second;
}

// The same pointer is taken once. A different entry with an equal key is still stored, so reset()
// hands it over, but the search keeps returning the first because emplace does not overwrite.
void TLookupFolder::addReferencedLkup(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr)) return;
    if (std::find(m_referenced.begin(), m_referenced.end(), entry) != m_referenced.end()) return;
    m_referenced.push_back(entry);
    m_referencedIndex.emplace(
        lkReferencedKey(entry->getDispName(), entry->getObjectType(), entry->getObjectSubType()), entry);
}

// Nothing is destroyed here: the entry lives until reset() hands it over. The set keeps repeated
// calls from listing an entry twice, and the vector keeps the order.
void TLookupFolder::addToDeleteList(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr)) return;
    if (m_deleteSet.insert(entry).second) m_deleteList.push_back(entry);
}

// The selection is cleared on the entries, and the folder's copy, if it has one, is made ready to
// start afresh rather than dropped.
void TLookupFolder::clearSelections() {
    forEachEntry([](TLookupObject* entry) { entry->resetOptions(TLookupObject::eLkupSelected); });
    if (m_copyObjects != nullptr) m_copyObjects->initializeToCopy();
}

// The folder takes ownership and destroys its previous copy. Setting the copy it already holds has
// to do nothing, since resetting the pointer to itself would destroy the object still in use.
void TLookupFolder::setCopyObjects(TCopyObjects* copy) {
    if (copy != m_copyObjects.get()) m_copyObjects.reset(copy);
}

void TLookupFolder::clearCopyObjects() {
    m_copyObjects.reset();
}

// Removes the entries that pred accepts and returns them undeleted, so the caller must take them
// over. Those that stay keep their order within the bucket.
template <class P>
std::vector<TLookupObject*> TLookupFolder::takeIf(P&& pred) {
    std::vector<TLookupObject*> taken;
    for (auto& bucket : m_buckets) {
        // Compacts the bucket in place. The write position never passes the read position, so no
        // entry is overwritten before it has been tested.
        auto kept = bucket.begin();
        for (TLookupObject* entry : bucket) {
            if (pred(entry))
                taken.push_back(entry);
            else
                *kept++ = entry;
        }
        bucket.erase(kept, bucket.end());
    }
    // The index is brought up to date after the walk, with keys rebuilt from the entries, so these
    // must still be alive and unrenamed.
    for (TLookupObject* entry : taken) m_index.erase(getKey(*entry));
    return taken;
}

// Takes out the entries neither selected nor dependent and passes them to the caller through list,
// with their non-reusable children. Ownership goes with them. The result is 0 in each case.
int TLookupFolder::shrink(RWTPtrOrderedVector<TRepositObject>& list) {
    const auto taken = takeIf([](const TLookupObject* entry) {
        return !entry->isOptionset(TLookupObject::eLkupSelected) &&
               !entry->isOptionset(TLookupObject::eLkupDependent);
    });
    // Starts with what the list already holds, so that nothing appears in it twice; a caller that
    // deletes the list's contents depends on this.
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    for (TLookupObject* entry : taken) {
        if (listed.insert(entry).second) list.append(entry);
        entry->getNonReusableChildren(list, listed);
    }
    return 0;
}

// Empties the folder and gives the caller ownership of what it held, in the main index, the
// referenced list and the delete list. Entries already in list are neither appended nor followed
// again.
void TLookupFolder::reset(RWTPtrOrderedVector<TRepositObject>& list) {
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    // Every owned entry, with what it alone leads to, once.
    auto handOver = [&](TLookupObject* entry) {
        if (!listed.insert(entry).second) return;
        list.append(entry);
        entry->appendLookupSet(list, listed);
    };
    // The entries are handed over before the containers are cleared, as the walk needs them in
    // place.
    forEachEntry(handOver);
    // Leaves kBuckets empty buckets rather than none, so the folder can be filled again and the
    // bucket numbers from lkBucketOf stay in range.
    m_buckets.assign(kBuckets, {});
    m_index.clear();
    // An entry here may already have been reached through a dependency of another; handOver then
    // skips it.
    for (TLookupObject* entry : m_referenced) handOver(entry);
    for (TLookupObject* entry : m_deleteList) handOver(entry);
    m_referenced.clear();
    m_referencedIndex.clear();
    m_deleteList.clear();
    m_deleteSet.clear();
}

// Completes the shortcuts whose target kind belongs to the passes in passMask, then takes out
// those that are afterwards neither selected nor dependent. When refused is given, it receives
// each shortcut that could not be updated, with the reason.
void TLookupFolder::updateShortcutInfo(uint32_t passMask, zostream* log,
                                       std::vector<std::pair<TLookupObject*, QvUString>>* refused) {
    if (m_index.empty()) return;
    std::vector<TLookupObject*> shortcuts;
    // The shortcuts are collected before any is updated, so the updates run outside the walk over
    // the folder.
    forEachEntry([&](TLookupObject* entry) {
        if (entry->isShortcut() &&
            (TLookupObject::getImportBitMask(entry->getRefElementId()) & passMask) != 0)
            shortcuts.push_back(entry);
    });
    for (TLookupObject* entry : shortcuts) {
        QvUString why;
        if (entry->updateShortcutInfo(log, &why) != 0 && refused != nullptr)
            refused->emplace_back(entry, why);
    }
    // The flags are read after the updates because an update can change whether a shortcut is
    // still wanted.
    std::unordered_set<TLookupObject*> dropped;
    for (TLookupObject* entry : shortcuts)
        if (!entry->isOptionset(TLookupObject::eLkupSelected) &&
            !entry->isOptionset(TLookupObject::eLkupDependent))
            dropped.insert(entry);
    if (dropped.empty()) return;
    // Moved to the delete list instead of being deleted, so pointers held elsewhere, such as those
    // in refused, stay valid until reset().
    for (TLookupObject* entry : takeIf([&](TLookupObject* e) { return dropped.count(e) != 0; }))
        addToDeleteList(entry);
}

// ---- TLkupIterator ----

TLkupIterator::TLkupIterator(const TLookupFolder& folder) : m_folder(&folder) {}

// Bucket and position are kept between calls, and the position is advanced before returning, so
// the next call goes on behind the last entry. Removing entries from the folder during a walk
// shifts a bucket and can make the iterator pass one over. After the end it keeps returning null.
TLookupObject* TLkupIterator::next() {
    while (m_bucket < m_folder->m_buckets.size()) {
        const auto& bucket = m_folder->m_buckets[m_bucket];
        while (m_position < bucket.size()) {
            TLookupObject* entry = bucket[m_position++];
            if (!entry->isOptionset(TLookupObject::eLkupReferenceOnly)) return entry;
        }
        ++m_bucket;
        m_position = 0;
    }
    return nullptr;
}

// ---- TLookupHandler ----

// The references an element inside an object makes: the names and attributes by which it names
// the referenced object, its kind, and whether it also makes an instance entry.
const TLookupHandler::ReferenceRule TLookupHandler::s_referenceRules[6] = {
    {kLkSourceFieldElement, u"REFERENCEDTABLE", u"REFERENCEDDBD", nullptr, 1, nullptr, 1, 0x10000, 0},
    {kLkTargetFieldElement, u"REFERENCEDTABLE", nullptr, nullptr, 2, nullptr, 1, 0x10000, 0},
    {TLookupObject::kWorkflowElement, u"SCHEDULERNAME", nullptr, nullptr, 69, u"REUSABLE_SCHEDULER", 1, 512,
     0},
    {TLookupObject::kWorkflowElement, u"SUSPENSION_EMAIL", nullptr, nullptr, 65, nullptr, 1, 1024, 0},
    {kLkConfigReferenceElement, u"REFOBJECTNAME", nullptr, u"TYPE", 0, nullptr, 1, kLkDepComponent, 0},
    {kLkSessionComponentElement, u"REFOBJECTNAME", nullptr, u"TYPE", 0, u"REUSABLE", 1, kLkDepComponent, 1},
};

// Folders and database types are held by pointer and must outlive the handler. A null dbTypes
// accepts any database type, while an empty list accepts none.
TLookupHandler::TLookupHandler(uint32_t importMask, TLookupFolderList* folders,
                               const RWTValOrderedVector<uint32_t>* dbTypes)
    : m_importMask(importMask), m_folders(folders), m_dbTypes(dbTypes) {
    QVASSERT(folders != nullptr);
}

// Writes what reportMessage held back. With a limit of 10 and 13 messages of one number, the first
// 10 are shown and this line reports 3.
TLookupHandler::~TLookupHandler() {
    if (m_log == nullptr) return;
    for (const auto& [number, given] : m_messagesGiven)
        if (given > kMessagesShown)
            *m_log
                << QvUString::format(
                       u"%llu more messages %u of the lookup were left out of the log after the first %llu",
                       given - kMessagesShown, number, kMessagesShown)
                << endl;
}

// Decides whether checksums are checked. The checker is created once, from the repository and log
// held at this moment, so both have to be set before; later calls keep the same checker.
void TLookupHandler::setImportManager(TImportManager* manager) {
    m_importManager = manager;
    if (manager == nullptr) return;
    if ((manager->getImportOptions() & kLkOptionNoChecksum) != 0) {
        if (!m_loggedNoChecksum && m_log != nullptr)
            *m_log << u"Checksums of the import file are not checked." << endl;
        m_loggedNoChecksum = true;
        return;
    }
    if (!m_crcChecker) m_crcChecker = std::make_unique<TCRCChecker>(m_repository, m_log);
}

uint32_t TLookupHandler::importOptions() const {
    return m_importManager != nullptr ? m_importManager->getImportOptions() : 0;
}

// Counts per message number and shows the first kMessagesShown; the destructor reports the rest.
// Without a log or feedback nothing is counted either. The error flags are set by the callers, so
// a held-back message still marks the import.
void TLookupHandler::reportMessage(uint32_t number, const QvUString& a, const QvUString& b) {
    if ((m_log == nullptr && m_feedback == nullptr) || number == 0) return;
    if (++m_messagesGiven[number] > kMessagesShown) return;
    TXMLImpHelper::outputMsg(m_log, number, a.c_str(), b.c_str());
}

namespace {

// The line break between the names keeps pairs apart that would join to the same text: AB with C
// and A with BC give different keys.
QvUString lkFolderKey(const QvUString& repositoryName, const QvUString& folderName) {
    QvUString key = repositoryName;
    key.append(u'\n');
    key.append(folderName);
    return key.makeUpper();
}

// The object leaves the import, and the import lists it with the checksum's message: the pass
// drops its entry, so nothing later would say it was left out.
void implkupRefuseForChecksum(TCRCChecker& checker, TImportManager* manager, TLookupObject* entry) {
    // Asked of the checker while it still holds this object's state, that is before endElement
    // resets it.
    const QvUString message = checker.reportMismatch(entry->getDispName(), entry->getObjectType());
    if (manager != nullptr) manager->refuseObject(entry, message);
}

}  // namespace

// Null when no folder matches. The index belongs to the handler while the list is shared, so a
// changed number of folders is taken as the sign to rebuild it. Of two folders with equal keys the
// first in the list wins.
TLookupFolder* TLookupHandler::findFolder(const QvUString& repositoryName, const QvUString& folderName) {
    if (m_folders == nullptr) return nullptr;
    if (m_indexedFolders != m_folders->entries()) {
        m_folderIndex.clear();
        for (TLookupFolder* folder : *m_folders)
            m_folderIndex.emplace(lkFolderKey(folder->getRepositoryName(), folder->getName()), folder);
        m_indexedFolders = m_folders->entries();
    }
    auto it = m_folderIndex.find(lkFolderKey(repositoryName, folderName));
    // The index narrows the search; the folder's own comparison decides.
    return it != m_folderIndex.end() && it->second->isSame(repositoryName, folderName) ? it->second : nullptr;
}

// Null only when there is no folder list. A new folder belongs to the list, which destroys it in
// stopAndDrop.
TLookupFolder* TLookupHandler::findOrAddFolder(const QvUString& repositoryName, const QvUString& folderName) {
    if (TLookupFolder* folder = findFolder(repositoryName, folderName)) return folder;
    if (m_folders == nullptr) return nullptr;
    auto* folder = new TLookupFolder(repositoryName, folderName);
    // The flag is set just when the folder is created, so the global repository's name has to be
    // known by then; handleRepositoryElement stores it before it asks for a folder.
    if (repositoryName.equalsIgnoreCase(m_globalRepositoryName)) folder->setGDR(1);
    m_folders->append(folder);
    m_folderIndex.emplace(lkFolderKey(repositoryName, folderName), folder);
    // Keeps the count in step with the entry just added to the index, which spares findFolder a
    // rebuild.
    m_indexedFolders = m_folders->entries();
    return folder;
}

// The limits are tested before the element is looked at, so one that exceeds them builds nothing.
// Depth 0 means no object is open: only there are repository and folder elements read and new
// objects begun.
void TLookupHandler::startElement(const TXMLElement& element, const TXMLElementPath&) {
    if (checkDocumentSize() != 0 || countElement() != 0) return;
    const auto elementId = static_cast<uint32_t>(getElementIdByName(element.getName()));
    if (m_importManager != nullptr) m_importManager->incrementNodeCount(elementId);
    if (m_depth > 0) {
        startChild(element, elementId);
        return;
    }
    if (elementId == kLkRepositoryElement || elementId == kLkFolderElement ||
        elementId == kLkFolderVersionElement) {
        handleRepositoryElement(elementId, element.getXMLAttributes());
        return;
    }
    const uint32_t bit = TLookupObject::getImportBitMask(elementId);
    // An element without an import bit is no importable object; it is passed over and does not
    // count against the object limit.
    if (bit != 0 && countObject() == 0) startObject(element, elementId, bit);
}

// What one import builds grows with its elements, so a host must be able to refuse a document
// before the import spends the time and memory to find out it cannot take it: its size is known
// before anything is read (a file, or a stream that can seek) or counted as a stream is read, its
// elements and objects as the pass meets them.
int TLookupHandler::checkDocumentSize() {
    // Returns 0 to go on and -1 once the import is refused. Without a manager there are no limits.
    if (m_importManager == nullptr) return 0;
    if (m_sizeChecked) {
        if (!m_countBytesRead) return 0;
        const unsigned long long read = m_importManager->getBytesRead();
        const unsigned long long limit = m_importManager->getMaxImportBytes();
        // The limit itself is still allowed: with a limit of 1000, a document of 1000 bytes passes
        // and the 1001st refuses it.
        if (read <= limit) return 0;
        refuseImport(QvUString::format(
            u"the document has more than the %llu bytes one import may take (%llu read)", limit, read));
        return -1;
    }
    // Set before measuring, so the size is determined once, at the first element, and later calls
    // end in the branch above.
    m_sizeChecked = true;
    unsigned long long size = 0;
    bool known = false;
    if (std::istream* in = m_importManager->getInputStream()) {
        // The parser reads the stream (it may have read a short document to its end already):
        // its position and state are put back as they were.
        const std::ios::iostate state = in->rdstate();
        // tellg reports failure while the stream's fail bit is set, as it can be after reading to
        // the end, so the state is cleared before asking.
        in->clear();
        const std::streampos at = in->tellg();
        if (at != std::streampos(-1) && in->seekg(0, std::ios::end)) {
            const std::streampos end = in->tellg();
            if (end != std::streampos(-1)) {
                size = static_cast<unsigned long long>(end);
                known = true;
            }
        }
        // A failed seek sets the fail bit, which would also block the seek back. The earlier state
        // is restored last because seekg itself clears the end-of-file bit.
        in->clear();
        if (at != std::streampos(-1)) in->seekg(at);
        in->clear(state);
    } else if (!m_importManager->getImportFileName().isEmpty()) {
        // This overload reports failure in error instead of throwing, so an unreadable size just
        // leaves known false.
        std::error_code error;
        const auto bytes = std::filesystem::file_size(qvU2M(m_importManager->getImportFileName()), error);
        if (!error) {
            size = static_cast<unsigned long long>(bytes);
            known = true;
        }
    }
    if (!known && m_importManager->getInputStream() != nullptr) {
        m_countBytesRead = true;
        // Both flags are set now, so this call takes the counting branch at the top and cannot
        // recurse again. It tests what has been read so far at once.
        return checkDocumentSize();
    }
    const unsigned long long limit = m_importManager->getMaxImportBytes();
    // A file whose size cannot be found out is let through here; the limits on elements, objects
    // and memory still hold for it.
    if (!known || size <= limit) return 0;
    refuseImport(QvUString::format(u"the document has %llu bytes, more than the %llu one import may take",
                                   size, limit));
    return -1;
}

// The count comes first and the memory estimate, which depends on it, second. 0 lets the element
// through and -1 means the import was refused.
int TLookupHandler::countElement() {
    if (m_importManager == nullptr) return 0;
    return countAgainst(m_elements, m_importManager->getMaxImportElements(), u"elements") != 0
               ? -1
               : checkHeapEstimate();
}

int TLookupHandler::countObject() {
    if (m_importManager == nullptr) return 0;
    return countAgainst(m_objects, m_importManager->getMaxImportObjects(), u"objects") != 0
               ? -1
               : checkHeapEstimate();
}

// Uses the manager without a test, so callers must have checked it. The estimate grows with both
// counts and is therefore made again after either of them rises.
int TLookupHandler::checkHeapEstimate() {
    const unsigned long long limit = m_importManager->getMaxImportHeap();
    const unsigned long long estimate = TImportManager::estimateImportHeap(m_elements, m_objects);
    if (estimate <= limit) return 0;
    refuseImport(
        QvUString::format(u"the document's %llu elements and %llu top-level objects would take about "
                          u"%llu bytes of memory, more than the %llu one import may take",
                          m_elements, m_objects, estimate, limit));
    return -1;
}

// Counts before comparing, so the limit is inclusive: with a limit of 3, the third raises the
// count to 3 and passes, and the fourth refuses the import.
int TLookupHandler::countAgainst(unsigned long long& count, unsigned long long limit, const QvUChar* what) {
    if (++count <= limit) return 0;
    refuseImport(
        QvUString::format(u"the document holds more than the %llu %s one import may take", limit, what));
    return -1;
}

// Needs a manager, which each caller has tested. Afterwards all folders and entries are gone, so a
// caller must return without touching an entry it still holds. terminate() answers 1 from here on.
void TLookupHandler::refuseImport(const QvUString& why) {
    if (m_log != nullptr) {
        const QvUString& name = m_importManager->getImportFileName();
        QvUString line(u"Import refused: ");
        line += why;
        if (!name.isEmpty()) {
            line += u" (";
            line += name;
            line += u")";
        }
        *m_log << line << endl;
    }
    m_errorFlags |= eStop;
    stopAndDrop();
}

// Takes one top-level element through selection, checksum, reading, version and database type, and
// only then puts it in the folder. An entry dropped on the way is therefore still owned here and
// is freed without touching the folder.
void TLookupHandler::startObject(const TXMLElement& element, uint32_t elementId, uint32_t importBit) {
    // The object's own element is depth 1 and its children are deeper; endElement brings the depth
    // back to 0.
    m_depth = 1;
    // Only the object being read may be taken out on a checksum mismatch.
    m_currentEntry = nullptr;
    // Every element inside an object pushes one slot and pops it at its end, so that the stack
    // always matches the open elements.
    if (m_currentFolder == nullptr || !isSelected(element, importBit, elementId) ||
        (m_crcChecker && !m_crcChecker->beginObject(&element))) {
        // An object refused for a checksum it lacks has no entry yet: the import lists it by what
        // its element says.
        if (m_crcChecker && !m_crcChecker->getMissingMessage().isEmpty() && m_importManager != nullptr)
            m_importManager->refuseObject(lkAttr(element.getXMLAttributes(), u"NAME"),
                                          lkKindOf(m_repository, element), m_crcChecker->getMissingMessage());
        // m_skip holds the depth of the element whose end stops the skipping; 1 therefore mutes
        // the whole object.
        m_skip = 1;
        m_stack.push_back(nullptr);
        return;
    }
    const TXMLAttributeList& attributes = element.getXMLAttributes();
    RWTPtrOrderedVector<TRepositObject> store(1);
    // The lookup reads names only: its objects have no folder cache to reach.
    TCacheManager* cache = nullptr;
    LookupObjectContext context(element.getName(), elementId, &attributes, &store, m_repository, m_log, cache,
                                nullptr, 0);
    auto entry = std::make_unique<TLookupObject>();
    TLookupObject* placed = nullptr;
    if (elementId == TLookupObject::kShortcutElement) {
        // handleShortcut may delete the entry and put the folder's own in its place through the
        // reference, so the unique_ptr gives it up first. On 0 the folder has not taken it, and it
        // is deleted here.
        TLookupObject* raw = entry.release();
        if (handleShortcut(&context, raw) == 1)
            placed = raw;
        else
            delete raw;
    } else {
        // An entry can be read and still be refused: an error recorded in the context counts as
        // much as a failed construction.
        if (entry->constructUsing(&context) == 0 || context.getError() != 0) {
            m_errorFlags |= eBadObject;
            entry.reset();
            // No entry stands for the object: the import lists it by what its element says, so
            // that it does not answer as if it had brought the object in.
            if (m_importManager != nullptr)
                m_importManager->refuseObject(lkAttr(attributes, u"NAME"), lkKindOf(m_repository, element),
                                              context.firstError());
        }
        if (entry && !entry->isReusable()) {
            reportMessage(kLkMsgNotReusable, entry->getDispName(), m_currentFolder->getName());
            m_skip = 1;
            m_stack.push_back(nullptr);
            return;
        }
        // Dropped only when the version is no number; one that is too high sets the error flag and
        // lets the entry through.
        if (entry && checkObjectVersion(elementId, entry.get(), attributes) == 0) entry.reset();
        if (entry) {
            if (const uint32_t rejected = checkDBType(entry.get(), attributes)) {
                m_errorFlags |= rejected;
                entry.reset();
            }
        }
        if (entry) {
            // Three outcomes: the entry itself, now owned by the folder; a placeholder that took
            // over its content, so that this copy is freed; or null for a duplicate or nameless
            // entry, which is freed too.
            TLookupObject* kept = addToFolder(entry.get());
            if (kept == entry.get()) entry.release();
            placed = kept;
        }
    }
    if (placed != nullptr) {
        placed->assignLookupId();
        // These elements name other objects in their own attributes, such as a workflow's
        // SCHEDULERNAME or a session's MAPPINGNAME, so they are resolved at once and not just
        // through their children.
        if (placed->isWorkflow() || placed->isSession()) resolveReferences(placed, elementId, attributes);
        // Positions start at 1 and count placed objects only, in document order.
        placed->setPosition(++m_count);
    }
    // May be null when nothing was placed. The children then find a null top and add nothing, but
    // still go to the checksum checker.
    m_stack.push_back(placed);
}

// The depth is raised for skipped elements too and each child pushes one slot, so that endElement
// can undo both without knowing what was skipped.
void TLookupHandler::startChild(const TXMLElement& element, uint32_t elementId) {
    ++m_depth;
    // The checker can find the object wrong before its end. The entry then leaves the folder for
    // the delete list and the rest of the object is skipped.
    if (m_skip == 0 && m_crcChecker && !m_crcChecker->addElement(&element)) {
        // There is no current entry when the object was a duplicate or was dropped; nothing has to
        // be taken out then.
        if (m_currentFolder != nullptr && m_currentEntry != nullptr) {
            implkupRefuseForChecksum(*m_crcChecker, m_importManager, m_currentEntry);
            if (m_currentFolder->removeObject(m_currentEntry))
                m_currentFolder->addToDeleteList(m_currentEntry);
        }
        m_skip = 1;
    }
    TLookupObject* top = m_stack.empty() ? nullptr : m_stack.back();
    if (m_skip != 0 || top == nullptr) {
        m_stack.push_back(m_skip != 0 ? nullptr : top);
        return;
    }
    const TXMLAttributeList& attributes = element.getXMLAttributes();
    // The result is the entry that the elements nested in this one belong to: below a TASKINSTANCE
    // of a workflow that is the instance, not the workflow.
    TLookupObject* result = resolveReferences(top, elementId, attributes);
    // A SESSION inside a workflow is first made the workflow's task. The second call, with the
    // session as the entry, reads MAPPINGNAME from the same element and links the mapping.
    if (result != nullptr && result != top && result->isSession()) {
        TLookupObject* again = resolveReferences(result, elementId, attributes);
        (void)again;
    }
    // Without an entry of its own the element passes its parent on, so deeper elements still add
    // their references to the enclosing object.
    m_stack.push_back(result != nullptr ? result : top);
}

// Undoes what the element's start did. An empty stack is accepted, since a stop clears it while
// elements are still open.
void TLookupHandler::endElement(const TXMLElement& element, const TXMLElementPath&) {
    TLookupObject* popped = nullptr;
    if (!m_stack.empty()) {
        popped = m_stack.back();
        m_stack.pop_back();
    }
    if (m_depth > 0) {
        if (m_depth == 1 && m_skip == 0 && m_crcChecker) {
            // The final checksum is known only at the end of the object, when its entry has long
            // been in the folder and may be referred to, so it is moved to the delete list and not
            // destroyed.
            if (!m_crcChecker->isCRCValid() && popped != nullptr) {
                implkupRefuseForChecksum(*m_crcChecker, m_importManager, popped);
                TLookupFolder* folder = popped->getFolder();
                if (folder != nullptr && folder->removeObject(popped)) folder->addToDeleteList(popped);
                m_errorFlags |= eCRCMismatch;
            }
        }
        // Comes after the test and its message, which use the checker's state, and before the next
        // object begins with it. It also runs for a skipped object.
        if (m_depth == 1 && m_crcChecker) m_crcChecker->reset();
        // Called for the object and for the elements inside it, each with the entry that was on
        // the stack for it. An entry just refused for its checksum is still alive on the delete
        // list.
        if (popped != nullptr && m_skip == 0)
            popped->onPostCreate(static_cast<int>(getElementIdByName(element.getName())), nullptr);
        // Compared before the depth is lowered: with m_skip 1, the end of an element at depth 2
        // leaves it set and the end of the object clears it.
        if (m_depth == m_skip) m_skip = 0;
        --m_depth;
    }
    // Elements can still arrive between a stop and the parser's next question to terminate(); what
    // they built is dropped here.
    if ((m_errorFlags & eStop) != 0) stopAndDrop();
}

// The stack and the folder index point into the folders and are emptied before these are
// destroyed. Depth and skip stay as they are because the open elements still have to end. Calling
// it again does no harm, as everything is then empty.
void TLookupHandler::stopAndDrop() {
    m_stack.clear();
    m_folderIndex.clear();
    m_indexedFolders = 0;
    if (m_folders != nullptr) m_folders->clearAndDestroy();
    m_currentEntry = nullptr;
    m_currentFolder = nullptr;
}

// 1 tells the parser to stop. A cancelled import drops its folders here; when the error handler
// asks for the stop, they are kept.
int TLookupHandler::terminate() {
    if (m_feedback != nullptr && m_feedback->isCancelled() != 0) {
        m_errorFlags |= eCancelled | eStop;
        stopAndDrop();
        return 1;
    }
    if (m_errorHandler != nullptr && m_errorHandler->terminate() != 0) return 1;
    return (m_errorFlags & eStop) != 0 ? 1 : 0;
}

// A shortcut is chosen by the kind it refers to: with just mappings in the import mask, a shortcut
// whose OBJECTTYPE is a mapping is read and one to a source is not. importBit is not used for
// shortcuts.
int TLookupHandler::isSelected(const TXMLElement& element, uint32_t importBit, uint32_t elementId) const {
    if (elementId == TLookupObject::kShortcutElement) {
        const QvUString kind =
            TXMLImpHelper::getXmlAttrValue(QvUString(u"OBJECTTYPE"), element.getXMLAttributes());
        return (TLookupObject::getImportBitMask(TXMLImpHelper::getEleTypeByName(kind)) & m_importMask) != 0
                   ? 1
                   : 0;
    }
    return (importBit & m_importMask) != 0 ? 1 : 0;
}

// Keeps the context for the objects that follow: the repository name first, then the folder that
// is looked up under it. A code page that does not fit ends the method before any name is stored.
void TLookupHandler::handleRepositoryElement(uint32_t elementId, const TXMLAttributeList& attributes) {
    if (elementId == kLkRepositoryElement && !m_codePage.isEmpty() && checkCodePage(attributes) == 0) return;
    const QvUString parentRepository = lkAttr(attributes, u"PARENTREPOSITORY");
    // The first PARENTREPOSITORY found stays; later ones are ignored.
    if (m_globalRepositoryName.isEmpty() && !parentRepository.isEmpty())
        m_globalRepositoryName = parentRepository;
    if (elementId == kLkRepositoryElement) {
        m_repositoryName = lkAttr(attributes, u"NAME");
    } else if (elementId == kLkFolderElement) {
        // Also finds a folder that a shortcut caused to be created earlier, so its placeholders
        // are filled rather than doubled.
        m_currentFolder = findOrAddFolder(m_repositoryName, lkAttr(attributes, u"NAME"));
    }
}

// 1 when the file's code page can be read into the import's, 0 after stopping the import. It is
// not called while m_codePage is empty.
int TLookupHandler::checkCodePage(const TXMLAttributeList& attributes) {
    const QvUString fileCodePage = lkAttr(attributes, u"CODEPAGE");
    if (TXMLImpHelper::isCodePageCompatible(fileCodePage, m_codePage)) return 1;
    reportMessage(kLkMsgCodePage, fileCodePage, m_codePage);
    m_errorFlags |= eCodePage | eStop;
    // The parse ends at once: nothing read so far is kept.
    stopAndDrop();
    return 0;
}

// 0 only when OBJECTVERSION is no number. A version above the supported one sets eBadObject but
// returns 1, so the entry is still placed in its folder. Kinds outside the table are not checked.
int TLookupHandler::checkObjectVersion(uint32_t elementId, TLookupObject* entry,
                                       const TXMLAttributeList& attributes) {
    if (std::find(std::begin(kLkVersionedElements), std::end(kLkVersionedElements), elementId) ==
        std::end(kLkVersionedElements))
        return 1;
    QvUString text = lkAttr(attributes, u"OBJECTVERSION");
    text.strip();
    // An absent or empty OBJECTVERSION counts as version 1, and so does a written 0.
    uint32_t version = 1;
    if (!text.isEmpty()) {
        if (!TXMLImpHelper::isValidUInt(text)) {
            reportMessage(kLkMsgBadType, entry->getName(), entry->getElementName());
            m_errorFlags |= eBadObject;
            return 0;
        }
        // A number beyond 32 bits is simply a version too high.
        uint64_t value = 0;
        // Capping at each step keeps the sum small: the largest value before a cap is 4294967295 *
        // 10 + 9, which fits 64 bits. Characters other than digits are passed over.
        for (QvUChar c : text.view())
            if (c >= u'0' && c <= u'9') value = std::min<uint64_t>(value * 10 + (c - u'0'), 0xFFFFFFFFull);
        version = value == 0 ? 1 : static_cast<uint32_t>(value);
    }
    if (TObjVerLookup::getLookupSingleton()->getObjectVer(entry->getObjectType()) < version) {
        reportMessage(kLkMsgBadType, entry->getName(), entry->getElementName());
        m_errorFlags |= eBadObject;
    }
    return 1;
}

// 0 accepts the entry; otherwise the result is the error flag to set. Only sources and targets
// have a database type to check, and a null list of types turns the check off.
uint32_t TLookupHandler::checkDBType(TLookupObject* entry, const TXMLAttributeList& attributes) {
    if ((!entry->isSource() && !entry->isTarget()) || m_dbTypes == nullptr) return 0;
    const QvUString text = lkAttr(attributes, u"DATABASETYPE");
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    // Without a repository or its registry no type can be recognised, so each one is reported as
    // unknown.
    const uint32_t id = registry != nullptr ? registry->getDBType(text, 0) : NRTS::kUnknownType;
    if (id == NRTS::kUnknownType) {
        reportMessage(entry->isSource() ? kLkMsgSourceDbTypeUnknown : kLkMsgTargetDbTypeUnknown, text,
                      entry->getName());
        return eDBTypeUnknown;
    }
    for (uint32_t allowed : *m_dbTypes)
        if (allowed == id) return 0;
    reportMessage(entry->isSource() ? kLkMsgSourceDbType : kLkMsgTargetDbType, text, entry->getName());
    return eDBTypeNotAllowed;
}

// The result tells who owns entry. If it comes back, the folder does; if another entry or null
// comes back, the caller does.
TLookupObject* TLookupHandler::addToFolder(TLookupObject* entry) {
    if (!QVASSERT(m_currentFolder != nullptr && entry != nullptr)) return nullptr;
    TLookupObject* found = m_currentFolder->findObject(*entry);
    if (found == nullptr) {
        // The search found nothing, so this fails for an entry without a name, which findObject
        // answers with null.
        if (keepInFolder(m_currentFolder, entry) != 0) {
            m_currentEntry = nullptr;
            return nullptr;
        }
        entry->setFolder(m_currentFolder);
        m_currentEntry = entry;
        return entry;
    }
    // The object was named before it was defined. Filling the placeholder instead of replacing it
    // keeps the pointers of those that already depend on it. It was not counted when it was added,
    // so that is done now.
    if (found->isOptionset(TLookupObject::eLkupReferenceOnly)) {
        found->resetOptions(TLookupObject::eLkupReferenceOnly);
        found->shallowCopy(entry);
        m_currentFolder->incrementImportCount(*found);
        m_currentEntry = found;
        return found;
    }
    reportMessage(kLkMsgDuplicate, entry->getName(), entry->getElementName());
    m_errorFlags |= eBadObject;
    // The first definition stays. With no current entry, a checksum mismatch found inside the
    // second cannot take out the first.
    m_currentEntry = nullptr;
    return nullptr;
}

int TLookupHandler::keepInFolder(TLookupFolder* folder, TLookupObject* entry) {
    if (folder->addObject(entry) == 0) return 0;
    // Refused (no name, or its key taken): the folder does not own it, and the document is bad.
    reportMessage(kLkMsgDuplicate, entry->getName(), entry->getElementName());
    m_errorFlags |= eBadObject;
    return -1;
}

// Unlike addToFolder, an entry already there is the wanted answer and no duplicate. The caller has
// to delete its own entry when the result is a different one.
TLookupObject* TLookupHandler::addReferenceToFolder(TLookupObject* entry) {
    if (!QVASSERT(m_currentFolder != nullptr && entry != nullptr)) return nullptr;
    if (TLookupObject* found = m_currentFolder->findObject(*entry)) return found;
    if (keepInFolder(m_currentFolder, entry) != 0) return nullptr;
    entry->setFolder(m_currentFolder);
    return entry;
}

// 1 once the shortcut is in its folder, even when no entry for its target could be made; 0 when it
// was not taken. On 1 the caller's pointer refers to the entry the folder owns.
int TLookupHandler::handleShortcut(TImportContext* context, TLookupObject*& entry) {
    QvUString refObjectName, folderName, refDbdName, repositoryName;
    if (entry->constructShortcut(context, refObjectName, folderName, refDbdName, repositoryName) == 0) {
        m_errorFlags |= eBadObject;
        return 0;
    }
    TLookupObject* kept = addToFolder(entry);
    if (kept == nullptr) return 0;
    // The shortcut was named earlier and its placeholder now has the content, so the new entry is
    // deleted and the caller's pointer moved to the kept one.
    if (kept != entry) {
        delete entry;
        entry = kept;
    }
    // The target may lie in a folder, or a repository, the document has not reached; it is created
    // here so that its placeholder has a place.
    TLookupFolder* refFolder = findOrAddFolder(repositoryName, folderName);
    if (refFolder == nullptr) return 1;
    TLookupObject* referenced = refFolder->findObject(refObjectName, refDbdName, entry->getTypeName());
    if (referenced == nullptr) {
        // The placeholder takes type and element from the shortcut. Its type name is part of the
        // key, so a later definition with the same names and type finds it.
        referenced = new TLookupObject(refObjectName, refDbdName, entry->getTypeName());
        referenced->setElement(entry->getElementName(), entry->getElementId());
        referenced->setObjectType(entry->getObjectType());
        referenced->setRepository(m_repository);
        referenced->setOptions(TLookupObject::eLkupReferenceOnly | TLookupObject::eLkupReusable);
        referenced->assignLookupId();
        if (keepInFolder(refFolder, referenced) != 0) {
            // The shortcut stays in its folder, marked bad: it names nothing it could bring in.
            delete referenced;
            return 1;
        }
    }
    referenced->setFolder(refFolder);
    // The link is recorded on both sides: the shortcut leads to its target, and the target knows
    // who refers to it.
    entry->addDependency(kLkDepShortcut, referenced);
    referenced->addReference(entry);
    refFolder->incrementShortcutCount();
    entry->assignLookupId();
    return 1;
}

// First tries the handlers for particular pairs of entry and element, then the general rule table.
// The result is the entry for nested elements, or null when these stay with the current one.
TLookupObject* TLookupHandler::resolveReferences(TLookupObject* entry, uint32_t elementId,
                                                 const TXMLAttributeList& attributes) {
    if (entry->isWorkflow() || entry->isWorklet()) {
        if (elementId == TLookupObject::kSessionElement || elementId == TLookupObject::kTaskElement ||
            elementId == TLookupObject::kWorkletElement)
            return handleWorkflowTask(elementId, entry, attributes);
        if (elementId == TLookupObject::kTaskInstanceElement)
            return handleTaskInstance(elementId, entry, attributes);
    } else if ((entry->isMapping() || entry->isMapplet()) && elementId == kLkInstanceElement) {
        return handleMappingInstance(elementId, entry, attributes);
    } else if (entry->isSession() && elementId == TLookupObject::kSessionElement) {
        handleSessionMapping(entry, attributes);
        return nullptr;
    } else if (entry->isMapping() && elementId == kLkSapProgramElement) {
        entry->setOptions(TLookupObject::eLkupHasSAPProgram);
    } else if (entry->isOptionset(TLookupObject::eLkupInstance) && entry->getObjectType() == kLkSessionType &&
               elementId == TLookupObject::kTaskElement) {
        handleSessionTask(elementId, entry, attributes);
        return nullptr;
    }

    // With this option, references from source and target fields to other tables are left out, so
    // the tables they name get no placeholder.
    const bool noPrimaryKeys = (importOptions() & kLkOptionNoPrimaryKeys) != 0;
    // The loop goes on after a match because an element may have several rules: a workflow names
    // both a scheduler and a suspension email.
    for (const ReferenceRule& rule : s_referenceRules) {
        if (rule.elementId != elementId) continue;
        if (noPrimaryKeys && rule.kind == 0x10000) continue;
        const QvUString name = lkAttr(attributes, rule.nameAttr);
        const QvUString dbdName = lkAttr(attributes, rule.dbAttr);
        QvUString typeText = lkAttr(attributes, rule.typeAttr);
        int reusable = 1;
        if (rule.reusableAttr != nullptr) {
            const QvUString value = lkAttr(attributes, rule.reusableAttr);
            bool present = false;
            // An absent attribute must be told from an empty one, which lkAttr reads alike. Absent
            // leaves the object reusable; present with anything but Yes, even empty, makes it
            // non-reusable.
            for (size_t i = 0; i < attributes.entries() && !present; ++i)
                present =
                    attributes[i] != nullptr && attributes[i]->getName() == QvUString(rule.reusableAttr);
            if (present) reusable = value.equalsIgnoreCase(QvUString(u"Yes")) ? 1 : 0;
        }
        // An empty name means the element makes no such reference, as for a workflow without a
        // suspension email.
        if (name.isEmpty() || (rule.typeAttr != nullptr && typeText.isEmpty())) continue;

        TRepObjectType* type = nullptr;
        uint32_t componentType = 0;
        if (m_repository != nullptr) {
            if (rule.typeAttr != nullptr) {
                // In these elements TYPE names a component type, which is translated to an object
                // type and also kept as the subtype of the entries made below.
                if (elementId == kLkSessionComponentElement || elementId == kLkConfigReferenceElement) {
                    componentType = TComponentInstance::getComponentTypeFromName(typeText);
                    const uint32_t objectType =
                        TComponentInstance::getObjectTypeFromComponentType(componentType);
                    if (objectType != 0) type = m_repository->getObjectType(objectType);
                } else {
                    type = m_repository->getObjectType(typeText);
                }
            } else {
                type = m_repository->getObjectType(rule.objectType);
            }
        }
        // An unknown type, or having no repository, marks the import as bad and ends the method,
        // so later rules for the element are not tried.
        if (type == nullptr) {
            reportMessage(kLkMsgBadType, entry->getName(), entry->getElementName());
            m_errorFlags |= eBadObject;
            return nullptr;
        }
        const QvUString typeName = type->getObjectName();
        // A reusable object is shared by the whole folder and is sought there. A non-reusable one
        // belongs to this entry, so a like-named one under another entry must not be found.
        const bool inFolder = reusable && rule.inFolder && m_currentFolder != nullptr;
        TLookupObject* referenced = inFolder ? m_currentFolder->findObject(name, dbdName, typeName)
                                             : entry->findDependency(rule.kind, name, dbdName, typeName);
        if (referenced == nullptr) {
            auto made = std::make_unique<TLookupObject>(name, dbdName, typeName);
            made->setOptions(TLookupObject::eLkupReferenceOnly);
            made->setRepository(m_repository);
            made->setObjectType(type->getObjectType());
            if (componentType != 0) made->setObjectSubType(componentType);
            made->setReusable(reusable);
            made->setFolder(m_currentFolder);
            // If the folder refuses the placeholder, the unique_ptr frees it and no dependency is
            // recorded.
            if (inFolder && keepInFolder(m_currentFolder, made.get()) != 0) return nullptr;
            if (reusable) made->assignLookupId();
            referenced = made.release();
            // A non-reusable one belongs to the folder through the dependency added below.
        }
        // A session component also gets an instance entry, named by the element's NAME, that leads
        // to the referenced object. The session then depends on both, under two different kinds.
        if (rule.instance) {
            auto* instance = new TLookupObject(lkAttr(attributes, u"NAME"));
            instance->setOptions(TLookupObject::eLkupReferenceOnly | TLookupObject::eLkupInstance);
            instance->setRepository(m_repository);
            instance->setObjectType(referenced->getObjectType());
            if (componentType != 0) instance->setObjectSubType(componentType);
            instance->setReusable(referenced->isReusable());
            instance->setFolder(m_currentFolder);
            instance->addDependency(rule.kind, referenced);
            entry->addDependency(kLkDepComponentInstance, instance);
            entry->addDependency(rule.kind, referenced);
        } else {
            entry->addDependency(rule.kind, referenced);
        }
        referenced->addReference(entry);
    }
    return nullptr;
}

// Enters a task written inside a workflow or worklet as its dependency and returns it, so that the
// elements nested in it are resolved against the task.
TLookupObject* TLookupHandler::handleWorkflowTask(uint32_t elementId, TLookupObject* workflow,
                                                  const TXMLAttributeList& attributes) {
    const QvUString name = lkAttr(attributes, u"NAME");
    QvUString typeText = lkAttr(attributes, u"TYPE");
    const int reusable = lkAttr(attributes, u"REUSABLE").equalsIgnoreCase(QvUString(u"Yes")) ? 1 : 0;
    if (name.isEmpty() || m_repository == nullptr) return nullptr;
    TRepObjectType* type = nullptr;
    // Without TYPE the element itself tells the type, and its repository name is filled in because
    // the search below needs a type name.
    if (typeText.isEmpty()) {
        type = m_repository->getObjectType(TXMLImpHelper::getQvObjTypeFromEleType(elementId));
        if (type != nullptr) typeText = type->getObjectName();
    } else {
        type = TXMLImpHelper::findWidgetTypeByName(m_repository, typeText);
    }
    if (type == nullptr) return nullptr;
    // Reusable tasks are sought in the folder and others among the workflow's own dependencies,
    // since two workflows may each have a private task of the same name.
    TLookupObject* task =
        reusable ? (m_currentFolder != nullptr ? m_currentFolder->findObject(name, QvUString(), typeText)
                                               : nullptr)
                 : workflow->findDependency(kLkDepTask, name, QvUString(), typeText);
    // A new task is not put in the folder's index; it is reached through the workflow's dependency
    // added below.
    if (task == nullptr) task = new TLookupObject(name, QvUString(), typeText);
    task->setRepository(m_repository);
    task->setObjectType(type->getObjectType());
    task->setElement(*getElementName(static_cast<int>(elementId)), elementId);
    task->setFolder(m_currentFolder);
    task->setReusable(reusable);
    workflow->addDependency(kLkDepTask, task);
    task->addReference(workflow);
    if (reusable) task->assignLookupId();
    return task;
}

// Builds the chain workflow, instance, task from a TASKINSTANCE. The instance has its own name,
// and TASKNAME names the task it runs.
TLookupObject* TLookupHandler::handleTaskInstance(uint32_t, TLookupObject* workflow,
                                                  const TXMLAttributeList& attributes) {
    const QvUString taskName = lkAttr(attributes, u"TASKNAME");
    QvUString taskType = lkAttr(attributes, u"TASKTYPE");
    const int reusable = lkAttr(attributes, u"REUSABLE").equalsIgnoreCase(QvUString(u"Yes")) ? 1 : 0;
    const QvUString name = lkAttr(attributes, u"NAME");
    if (name.isEmpty() || taskName.isEmpty() || taskType.isEmpty() || m_repository == nullptr) return nullptr;
    const QvUString typeText = taskType;
    TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(m_repository, taskType);
    if (type == nullptr) {
        reportMessage(kLkMsgBadType, taskName, typeText);
        m_errorFlags |= eBadObject;
        return nullptr;
    }
    auto* instance = new TLookupObject(name, QvUString(), taskType);
    instance->setRepository(m_repository);
    instance->setObjectType(type->getObjectType());
    instance->setFolder(m_currentFolder);
    instance->setReusable(reusable);
    instance->setOptions(TLookupObject::eLkupInstance);
    // Linked before the task is sought, so the workflow holds the instance even if the method
    // returns early without a task.
    workflow->addDependency(kLkDepTaskInstance, instance);

    TLookupObject* task = nullptr;
    if (reusable) {
        task = m_currentFolder != nullptr
                   ? m_currentFolder->findObject(taskName, QvUString(), type->getObjectName())
                   : nullptr;
        if (task != nullptr) task->addReference(workflow);
    } else {
        task = workflow->findDependency(kLkDepTask, taskName, QvUString(), taskType);
    }
    // The instance may come before its task in the document, or the task may not be there at all;
    // a placeholder then stands for it.
    if (task == nullptr) {
        task = new TLookupObject(taskName, QvUString(), taskType);
        task->setOptions(TLookupObject::eLkupReferenceOnly);
        task->setRepository(m_repository);
        task->setObjectType(type->getObjectType());
        task->setFolder(m_currentFolder);
        task->setReusable(reusable);
        if (reusable && m_currentFolder != nullptr) {
            // If the folder already has such an entry, that one is used and the new one deleted.
            // When the folder refuses it, the instance is returned without a task.
            TLookupObject* kept = addReferenceToFolder(task);
            if (kept != task) delete task;
            if (kept == nullptr) return instance;
            task = kept;
            task->assignLookupId();
        } else {
            workflow->addDependency(kLkDepTask, task);
        }
    }
    // The task moves from the workflow to the instance, so it is reached through the instance from
    // now on. This includes a placeholder linked to the workflow just above.
    workflow->removeDependency(kLkDepTask, task);
    instance->addDependency(kLkDepTask, task);
    return instance;
}

// Links a mapping or mapplet to the folder object one of its instances stands for. Null means no
// link was made, and nested elements then stay with the mapping.
TLookupObject* TLookupHandler::handleMappingInstance(uint32_t, TLookupObject* mapping,
                                                     const TXMLAttributeList& attributes) {
    const QvUString objectName = lkAttr(attributes, u"TRANSFORMATION_NAME");
    const QvUString dbdName = lkAttr(attributes, u"DBDNAME");
    QvUString typeText = lkAttr(attributes, u"TRANSFORMATION_TYPE");
    const QvUString reusableText = lkAttr(attributes, u"REUSABLE");
    // Read as the instance's reader reads it: any value but YES is NO.
    if (!reusableText.isEmpty() && !reusableText.equalsIgnoreCase(QvUString(u"Yes"))) return nullptr;
    const bool ofReusable = !reusableText.isEmpty();
    if (lkAttr(attributes, u"NAME").isEmpty() || objectName.isEmpty() || typeText.isEmpty() ||
        m_repository == nullptr)
        return nullptr;
    // The text is saved before the type search gets typeText, so the message quotes what the file
    // says.
    const QvUString written = typeText;
    TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(m_repository, typeText);
    if (type == nullptr) {
        reportMessage(kLkMsgBadType, objectName, written);
        m_errorFlags |= eBadObject;
        return nullptr;
    }
    if (m_currentFolder == nullptr) return nullptr;
    TLookupObject* object = m_currentFolder->findObject(objectName, dbdName, typeText);
    const uint32_t objectType = type->getObjectType();
    // An object the folder lacks gets a placeholder when the instance says YES, or when it is a
    // source (1) or a target (2). Any other kind without the attribute is left unlinked.
    if (object == nullptr && (ofReusable || objectType == 1 || objectType == 2)) {
        auto* made = new TLookupObject(objectName, dbdName, typeText);
        made->setOptions(TLookupObject::eLkupReferenceOnly);
        made->setRepository(m_repository);
        made->setObjectType(objectType);
        made->setFolder(m_currentFolder);
        made->setReusable(1);
        made->assignLookupId();
        object = addReferenceToFolder(made);
        // On a refusal object is null here, so the new entry is deleted and the link below is left
        // out.
        if (object != made) delete made;
    }
    if (object != nullptr) {
        mapping->addDependency(kLkDepInstance, object);
        object->addReference(mapping);
    }
    return object;
}

// Links a session to its mapping. Depending on the option, the mapping is kept in the folder's
// main index, where its definition will fill it, or in the separate list of referenced entries.
void TLookupHandler::handleSessionMapping(TLookupObject* session, const TXMLAttributeList& attributes) {
    const QvUString mappingName = lkAttr(attributes, u"MAPPINGNAME");
    if (mappingName.isEmpty() || m_currentFolder == nullptr) return;
    const bool inKeySet = (importOptions() & kLkOptionMappingsInKeySet) != 0;
    const QvUString typeName(u"Mapping");
    TLookupObject* mapping = inKeySet ? m_currentFolder->findObject(mappingName, QvUString(), typeName)
                                      : m_currentFolder->getReferencedLkup(mappingName, kLkMappingType, 0);
    if (mapping == nullptr) {
        mapping = new TLookupObject(mappingName, QvUString(), typeName);
        mapping->setOptions(TLookupObject::eLkupReferenceOnly);
        mapping->setRepository(m_repository);
        mapping->setObjectType(kLkMappingType);
        mapping->setReusable(1);
        mapping->setFolder(m_currentFolder);
        mapping->assignLookupId();
        if (inKeySet) {
            // Refused by the folder, the placeholder still belongs to this method and is deleted;
            // the session stays without a mapping link.
            if (keepInFolder(m_currentFolder, mapping) != 0) {
                delete mapping;
                return;
            }
        } else
            m_currentFolder->addReferencedLkup(mapping);
    }
    session->addDependency(kLkDepSessionMapping, mapping);
    mapping->addReference(session);
}

// A task written inside a session instance with REUSABLE set to No is itself the definition of a
// component so far known by name, so that component stops being a placeholder. An absent REUSABLE
// changes nothing.
void TLookupHandler::handleSessionTask(uint32_t, TLookupObject* instance,
                                       const TXMLAttributeList& attributes) {
    if (!lkAttr(attributes, u"REUSABLE").equalsIgnoreCase(QvUString(u"No"))) return;
    if (TLookupObject* component = instance->findDependency(kLkDepComponent, lkAttr(attributes, u"NAME"),
                                                            QvUString(), lkAttr(attributes, u"TYPE")))
        component->resetOptions(TLookupObject::eLkupReferenceOnly);
}
