/*
 * Holds the choices for one import: which entries of the lookup folders are taken, where each
 * folder goes and how conflicts are settled. One info per source folder carries its destination
 * and selection, and is found through two indexes that ignore case. An import control file is read
 * depth first, each element writing its settings into the infos, the option bits, the type filter
 * or the conflict rules. initialize then ties the infos to the folders read from the import file,
 * which has to happen before anything can be validated or selected. The unattended import runs
 * lookup, validation, selection and import in that order.
 */
#include "reposit/copy/impobjs.h"

#include <algorithm>
#include <iterator>

#include "reposit/copy/cntlvalid.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Element ids of the import control file's vocabulary.
enum : int {
    // These ids have to agree with the XML vocabulary: handleElement switches on the id its
    // context reports, and readFromFile compares the result of getElementIdByName with
    // kImpImportParams.
    kImpFolderMap = 157,
    kImpImportParams = 158,
    kImpLabelObject = 159,
    kImpQueryObject = 160,
    kImpResolveConflict = 161,
    kImpSpecificObject = 162,
    kImpTypeFilter = 163,
    kImpTypeObject = 164,
};

// Attribute ids.
enum : int {
    kImpAttrName = 165,
    kImpAttrDbdName = 38,
    kImpAttrFolderName = 82,
    kImpAttrSourceFolderName = 494,
    kImpAttrTargetFolderName = 498,
    kImpAttrApplyDefaultConnection = 502,
    kImpAttrApplyLabelName = 503,
    kImpAttrCheckinAfterImport = 504,
    kImpAttrCheckinComments = 505,
    kImpAttrCopySAPProgram = 506,
    kImpAttrLabelName = 507,
    kImpAttrObjectTypeName = 508,
    kImpAttrQueryName = 509,
    kImpAttrRepositoryName = 510,
    kImpAttrResolution = 511,
    kImpAttrRetainGeneratedValue = 512,
    kImpAttrSourceRepositoryName = 513,
    kImpAttrSubtypeName = 514,
    kImpAttrTargetRepositoryName = 515,
    kImpAttrTypeName = 516,
};

constexpr uint32_t kImpFolderType = 29;
constexpr uint32_t kImpSourceType = 1;
constexpr uint16_t kImpPermissionRead = 1;
constexpr uint16_t kImpPermissionWrite = 2;
constexpr const QvUChar* kImpDTDName = u"importcntl.dtd";

struct ImpResolutionWord {
    const QvUChar* word;
    uint32_t resolution;
};
// A new word needs only a new row here, but its resolution must not be 0, because impResolution
// returns 0 for a word it does not know.
const ImpResolutionWord kImpResolutions[] = {
    {u"REPLACE", TCopyConflict::Replace},
    {u"REUSE", TCopyConflict::Reuse},
    {u"RENAME", TCopyConflict::Rename},
};

// Case does not matter, so "rename" gives TCopyConflict::Rename. An absent attribute arrives as an
// empty string, matches no row and gives 0, which the control element readers refuse with message
// 32885.
uint32_t impResolution(const QvUString& text) {
    for (const ImpResolutionWord& row : kImpResolutions)
        if (text.equalsIgnoreCase(QvUString(row.word))) return row.resolution;
    return 0;
}

// Every argument is passed on through c_str(), so a number has to be turned into a QvUString
// first. The arguments must suit the placeholders of the message, in number and order.
template <class... A>
QvUString impMessage(int number, const A&... args) {
    return QvUString::format(qvGetMsg(number).c_str(), args.c_str()...);
}

// The attributes of one control element by id; absent ones read as empty.
class ImpAttributes {
  public:
    // The values are copied into m_values, so they do not depend on the attribute wrapper, which
    // lasts for one turn of the loop.
    explicit ImpAttributes(const TControlImportContext& context) {
        for (unsigned i = 0; i < context.getAttributeCount(); ++i) {
            TXmlImpAttributeLite attribute(context.getAttribute(i));
            m_values.emplace_back(attribute.getAttributeID(), attribute.getValue());
        }
    }
    // The reference points into this object, or to the shared empty string when the id is absent,
    // so callers keep the ImpAttributes alive while they use it. An absent attribute and an empty
    // one look the same here.
    const QvUString& get(int id) const {
        for (const auto& [attribute, value] : m_values)
            if (attribute == id) return value;
        return empty();
    }
    bool has(int id) const {
        for (const auto& [attribute, value] : m_values)
            if (attribute == id) return true;
        return false;
    }
    bool isYes(int id) const { return get(id).equalsIgnoreCase(QvUString(u"YES")) != 0; }
    // In document order.
    const std::vector<std::pair<int, QvUString>>& all() const { return m_values; }

  private:
    static const QvUString& empty() {
        static const QvUString s_empty;
        return s_empty;
    }
    std::vector<std::pair<int, QvUString>> m_values;
};

// A shortcut is judged by the element it refers to, not by its own element id, so a type mask
// picks it together with the originals of that kind.
bool impIsImportBitIn(const TLookupObject& entry, uint32_t mask) {
    const uint32_t element = entry.isShortcut() ? entry.getRefElementId() : entry.getElementId();
    return (TLookupObject::getImportBitMask(element) & mask) != 0;
}

}  // namespace

// ---- TImportFldrInfo ----

TImportFldrInfo::TImportFldrInfo(TLookupFolder* folder) : m_lookupFolder(folder) {}

// Only the source names count; two infos with different destinations still compare equal. Ignoring
// case agrees with folderKey, which folds both names.
int TImportFldrInfo::operator==(const TImportFldrInfo& other) const {
    return getRepositoryName().equalsIgnoreCase(other.getRepositoryName()) &&
                   getFolderName().equalsIgnoreCase(other.getFolderName())
               ? 1
               : 0;
}

// The destination index is keyed by the current names, so the info must leave it under the old
// name before the change and enter it under the new one after. Changing the field alone would
// leave a stale key that unindexDestination could no longer find. An info without an owner is in
// no index yet.
void TImportFldrInfo::setDestFolderName(const QvUString& name) {
    if (m_owner != nullptr) m_owner->unindexDestination(this);
    m_destFolderName = name;
    if (m_owner != nullptr) m_owner->indexDestination(this);
}

// The repository name is the other half of the same key, so the order of steps is that of
// setDestFolderName.
void TImportFldrInfo::setDestRepositoryName(const QvUString& name) {
    if (m_owner != nullptr) m_owner->unindexDestination(this);
    m_destRepositoryName = name;
    if (m_owner != nullptr) m_owner->indexDestination(this);
}

// An attached lookup folder's name wins over the stored one. When initialize attaches the folder,
// it has found the info by the folded names, so the two differ in case at most and the info's
// index key stays right.
QvUString TImportFldrInfo::getFolderName() const {
    return m_lookupFolder ? m_lookupFolder->getName() : m_folderName;
}

QvUString TImportFldrInfo::getRepositoryName() const {
    return m_lookupFolder ? m_lookupFolder->getRepositoryName() : m_repositoryName;
}

// Walks the key set of the lookup folder and selects each entry whose kind is in the mask, as a
// direct choice. Reference-only entries are passed over by the iterator. Without a lookup folder
// only the m_selectAll flag is set.
void TImportFldrInfo::markSelectAll(uint32_t mask) {
    m_selectAll = 1;
    if (!m_lookupFolder) return;
    TLkupIterator walk(*m_lookupFolder);
    while (TLookupObject* entry = walk.next())
        if (impIsImportBitIn(*entry, mask)) addToSelList(entry, 0);
}

// Records the entry in the list and marks it as selected or dependent. A direct choice outranks a
// dependency whichever comes first: selecting a dependent entry clears its dependent mark, and
// adding a selected entry as a dependent leaves its mark as it is.
void TImportFldrInfo::addToSelList(TLookupObject* entry, int dependent) {
    if (!QVASSERT(entry)) return;
    // The set keeps out duplicates while the vector keeps the order in which entries were first
    // added, so both have to change together.
    if (m_selected.insert(entry).second) m_selection.push_back(entry);
    if (dependent) {
        if (!entry->isOptionset(TLookupObject::eLkupSelected))
            entry->setOptions(TLookupObject::eLkupDependent);
        return;
    }
    entry->setOptions(TLookupObject::eLkupSelected);
    entry->resetOptions(TLookupObject::eLkupDependent);
    // One direct choice is enough for the folder to stop counting as present only for the sake of
    // other objects; dependents return above and leave the flag alone.
    m_dependentFolder = 0;
}

// Clears both the list here and the marks on the folder's entries, since a mark left behind would
// make addToSelList treat an entry as still selected. The folder counts as a dependent one again
// until something in it is chosen directly.
void TImportFldrInfo::clearAllSelections() {
    m_selection.clear();
    m_selected.clear();
    m_selectAll = 0;
    if (m_lookupFolder) m_lookupFolder->clearSelections();
    m_dependentFolder = 1;
}

void TImportFldrInfo::clearConflictResolutions() {
    if (m_lookupFolder && m_lookupFolder->getCopyObjects())
        m_lookupFolder->getCopyObjects()->initializeToCopy();
}

void TImportFldrInfo::addDependentObjects(TImportObjects& objects) {
    // A dependent may live in this same folder, and addToSelList would then grow m_selection
    // during the loop and invalidate its iterators. The copy keeps the walk on the entries present
    // at the start.
    const std::vector<TLookupObject*> snapshot = m_selection;
    for (TLookupObject* entry : snapshot) {
        RWTPtrSortedVector<TLookupObject> dependents;
        entry->getImportDependents(dependents);
        for (TLookupObject* dependent : dependents) {
            TLookupFolder* folder = dependent->getFolder();
            // The dependent goes into the selection of its own folder's info, which may be another
            // one than this. A dependent with no folder, or whose folder has no info, is not
            // added.
            TImportFldrInfo* info =
                folder ? objects.getFolderInfo(folder->getRepositoryName(), folder->getName()) : nullptr;
            if (QVASSERT(info)) info->addToSelList(dependent, 1);
        }
    }
}

// Appends one name for each dependent of each selected entry, so a folder with three dependents is
// listed three times. An empty globalName puts every folder in the local list.
void TImportFldrInfo::getDependentFolders(RWTValOrderedVector<QvUString>& local,
                                          RWTValOrderedVector<QvUString>& global,
                                          const QvUString& globalName) const {
    for (TLookupObject* entry : m_selection) {
        RWTPtrSortedVector<TLookupObject> dependents;
        entry->getImportDependents(dependents);
        for (TLookupObject* dependent : dependents) {
            TLookupFolder* folder = dependent->getFolder();
            if (!QVASSERT(folder)) continue;
            const bool isGlobal =
                !globalName.isEmpty() && globalName.equalsIgnoreCase(folder->getRepositoryName());
            (isGlobal ? global : local).append(folder->getName());
        }
    }
}

// ---- TImportObjects: set-up ----

TImportObjects::TImportObjects() : m_conflicts(std::make_unique<TApplyConflicts>()) {}

TImportObjects::~TImportObjects() = default;

// The zero character between the names keeps different pairs apart: "AB" with "C" and "A" with
// "BC" would otherwise both give "ABC". Folding each character makes lookups ignore case, and both
// indexes must build their keys here to agree.
std::u16string TImportObjects::folderKey(const QvUString& repository, const QvUString& folder) {
    std::u16string key(repository.c_str(), repository.length());
    key.push_back(u'\0');
    key.append(folder.c_str(), folder.length());
    for (QvUChar& c : key) c = qvUFoldCase(c);
    return key;
}

// The caller must have checked that no info has these names: emplace leaves an existing index
// entry alone, so a second info would be in the list but not found by name.
TImportFldrInfo* TImportObjects::addFolderInfo(const QvUString& repository, const QvUString& folder,
                                               TLookupFolder* lookup) {
    auto info = std::make_unique<TImportFldrInfo>(lookup);
    info->setRepositoryName(repository);
    info->setFolderName(folder);
    TImportFldrInfo* made = info.get();
    made->m_owner = this;
    // The number is set before indexDestination, which files the info under it. Numbers grow with
    // each info made, so the lowest one under a destination belongs to the earliest info.
    made->m_order = m_infosMade++;
    m_folderInfos.push_back(std::move(info));
    // The index keeps the position in the list, so that removeFolderInfo can erase without a
    // search. This relies on a container whose iterators survive when other infos are added or
    // erased.
    m_folderInfoIndex.emplace(folderKey(repository, folder), std::prev(m_folderInfos.end()));
    indexDestination(made);
    return made;
}

// Several infos may share a destination, so each key holds a map ordered by creation number. Infos
// without a destination yet are filed together under the key of two empty names.
void TImportObjects::indexDestination(TImportFldrInfo* info) {
    m_destinationIndex[folderKey(info->m_destRepositoryName, info->m_destFolderName)].emplace(info->m_order,
                                                                                              info);
}

// Must run while the info still has the names it was indexed under. The key is dropped with its
// last info, so the index does not gather empty maps.
void TImportObjects::unindexDestination(TImportFldrInfo* info) {
    auto it = m_destinationIndex.find(folderKey(info->m_destRepositoryName, info->m_destFolderName));
    if (!QVASSERT(it != m_destinationIndex.end())) return;
    it->second.erase(info->m_order);
    if (it->second.empty()) m_destinationIndex.erase(it);
}

TImportFldrInfo* TImportObjects::getFolderInfo(const QvUString& repository, const QvUString& folder) const {
    auto it = m_folderInfoIndex.find(folderKey(repository, folder));
    return it == m_folderInfoIndex.end() ? nullptr : it->second->get();
}

// When several infos share the destination, the one made first is returned. readFolderMap uses
// this to refuse a second mapping onto a target already taken.
TImportFldrInfo* TImportObjects::getFolderInfoByDest(const QvUString& repository,
                                                     const QvUString& folder) const {
    auto it = m_destinationIndex.find(folderKey(repository, folder));
    return it == m_destinationIndex.end() || it->second.empty() ? nullptr : it->second.begin()->second;
}

// A mapping may come before the import file has been read; the info is then made without a lookup
// folder, and initialize attaches one later. A second mapping of the same source folder replaces
// the first.
void TImportObjects::setFolderAssoc(const QvUString& sourceRepository, const QvUString& targetRepository,
                                    const QvUString& sourceFolder, const QvUString& targetFolder) {
    TImportFldrInfo* info = getFolderInfo(sourceRepository, sourceFolder);
    if (!info) info = addFolderInfo(sourceRepository, sourceFolder, nullptr);
    info->setDestRepositoryName(targetRepository);
    info->setDestFolderName(targetFolder);
}

void TImportObjects::removeFolderInfo(const QvUString& repository, const QvUString& folder) {
    auto it = m_folderInfoIndex.find(folderKey(repository, folder));
    if (it == m_folderInfoIndex.end()) return;
    // The order matters: leaving the destination index needs the info alive, and erasing it from
    // the list needs the position stored in the index entry, which therefore goes last.
    unindexDestination(it->second->get());
    m_folderInfos.erase(it->second);
    m_folderInfoIndex.erase(it);
}

void TImportObjects::clearAllFolderInfo() {
    // The indexes hold pointers and positions into the list, so they are emptied before the infos
    // are destroyed.
    m_destinationIndex.clear();
    m_folderInfoIndex.clear();
    m_folderInfos.clear();
}

// Joins the folders read from the import file to the infos by source names. An info made earlier
// by a folder mapping keeps its destination and only gains the lookup folder; a folder not
// mentioned before gets a new info without a destination.
void TImportObjects::initialize(const TLookupFolderList& folders) {
    for (TLookupFolder* folder : folders) {
        if (!folder) continue;
        TImportFldrInfo* info = getFolderInfo(folder->getRepositoryName(), folder->getName());
        if (info)
            info->setLookupFolder(folder);
        else
            addFolderInfo(folder->getRepositoryName(), folder->getName(), folder);
    }
}

// ---- selection ----

void TImportObjects::addToImport(TLookupObject* entry) {
    TLookupFolder* folder = entry ? entry->getFolder() : nullptr;
    // A null entry, or one in no folder, leads to a null info, and nothing is selected.
    TImportFldrInfo* info = folder ? getFolderInfo(folder->getRepositoryName(), folder->getName()) : nullptr;
    if (QVASSERT(info)) info->addToSelList(entry, 0);
}

void TImportObjects::markSelectAll() {
    for (const auto& info : m_folderInfos) info->markSelectAll();
}

// Takes the folders that go to the named repository and those with no destination repository set.
// A folder mapped to another repository, such as the global one, is left out.
void TImportObjects::markSelectAllInRepo(const QvUString& repositoryName, uint32_t mask) {
    for (const auto& info : m_folderInfos)
        if (info->getDestRepositoryName().isEmpty() ||
            info->getDestRepositoryName().equalsIgnoreCase(repositoryName))
            info->markSelectAll(mask);
}

void TImportObjects::clearAllSelections() {
    for (const auto& info : m_folderInfos) info->clearAllSelections();
}

int TImportObjects::isEmpty() const {
    for (const auto& info : m_folderInfos) {
        QVASSERT(info->getLookupFolder());
        if (info->size() != 0) return 0;
    }
    return 1;
}

// Run this after the direct choices are made, since the dependents of an entry selected later are
// not yet in. Running it again adds no duplicates, because addToSelList keeps each entry once.
void TImportObjects::synchronize() {
    // The walk reaches the infos it makes on the way, each once.
    for (auto it = m_folderInfos.begin(); it != m_folderInfos.end(); ++it) (*it)->addDependentObjects(*this);
}

// Gives the repository that holds a destination: the one passed in when the name is empty or its
// own, or else its global repository when the name is that one's. Any other name ends in message
// 32309 and null. The result is borrowed.
TRepositoryBase* TImportObjects::destinationRepository(TRepositoryBase* repository, const QvUString& name,
                                                       zostream* stream) {
    if (name.isEmpty() || name.equalsIgnoreCase(repository->getRepName())) return repository;
    TRepositoryBase* global = repository->getGlobalRepository();
    // The global repository is connected only when a destination names it and it is not connected
    // yet. A failed connection falls through to the same message as an unknown name.
    if (global && name.equalsIgnoreCase(global->getRepName()) &&
        (global->isConnected() || global->Connect(name, stream, 0, 0, 0, 0, 0, 0) == 0))
        return global;
    controlWriteLine(stream, impMessage(32309, name));
    return nullptr;
}

// Checks that the folder exists, is not frozen and gives the user both read and write permission.
// The folder object is fetched only for these tests and deleted on return.
int TImportObjects::checkDestination(TRepositoryBase* holder, const QvUString& repositoryName,
                                     const QvUString& folderName, int global, zostream* stream) {
    std::unique_ptr<TRepFolder> folder(TXMLImpHelper::getFolder(nullptr, holder, folderName));
    if (!folder) {
        controlWriteLine(stream, impMessage(32304, repositoryName, folderName));
        return -1;
    }
    // Here a message is all that happens: a folder in the global repository that is not shared
    // does not fail the check.
    if (global && !folder->getShared())
        controlWriteLine(stream, impMessage(32336, folderName, repositoryName));
    if (folder->isFrozen() || !folder->isAllowed(kImpPermissionWrite, holder->getUser()) ||
        !folder->isAllowed(kImpPermissionRead, holder->getUser())) {
        controlWriteLine(stream, impMessage(32310, folderName));
        return -1;
    }
    return 0;
}

// Every info is checked, whether or not anything in it is selected, and the first failure ends the
// walk. An info without a lookup folder stands for a mapped folder that the import file does not
// contain, and is refused with message 32305.
int TImportObjects::validateFoldermap(TRepositoryBase* repository, zostream* stream) {
    if (!QVASSERT(repository)) return -1;
    for (const auto& info : m_folderInfos) {
        if (!info->getLookupFolder()) {
            controlWriteLine(stream, impMessage(32305, info->getRepositoryName(), info->getFolderName()));
            return -1;
        }
        // The destination folder name decides whether the info is mapped; without it the source
        // names serve as the destination. So an unmapped folder from repository DEV, imported into
        // PROD, passes only if DEV is the global repository of PROD, and otherwise fails with
        // message 32309.
        const bool mapped = !info->getDestFolderName().isEmpty();
        const QvUString folder = mapped ? info->getDestFolderName() : info->getFolderName();
        const QvUString name = mapped ? info->getDestRepositoryName() : info->getRepositoryName();
        TRepositoryBase* holder = destinationRepository(repository, name, stream);
        if (!holder) return -1;
        if (checkDestination(holder, name, folder, holder != repository, stream) != 0) return -1;
    }
    return 0;
}

int TImportObjects::applySelectedObjects(const TLookupFolderList& folders, TRepositoryBase* repository,
                                         zostream* stream) {
    if (!QVASSERT(repository)) return -1;
    // Dependents must be in before the loop, because a folder that holds nothing but dependents
    // would otherwise have size 0 and be skipped without a destination.
    synchronize();
    for (TLookupFolder* folder : folders) {
        if (!folder) continue;
        TImportFldrInfo* info = getFolderInfo(folder->getRepositoryName(), folder->getName());
        if (!QVASSERT(info) || info->size() == 0) continue;
        const bool mapped = !info->getDestFolderName().isEmpty();
        const QvUString destFolder = mapped ? info->getDestFolderName() : folder->getName();
        const QvUString destRepository = mapped ? info->getDestRepositoryName() : folder->getRepositoryName();
        TRepositoryBase* holder = destinationRepository(repository, destRepository, stream);
        // A destination is checked on this path too: selecting never writes into a frozen folder
        // or one the user may not change.
        if (!holder ||
            checkDestination(holder, destRepository, destFolder, holder != repository, stream) != 0)
            return -1;
        // The folder needs its destination before it is handed to m_conflicts, which looks for
        // conflicts there.
        folder->setDestFolderName(destFolder, holder, stream);
        folder->setDestRepositoryName(destRepository);
        m_conflicts->addObjsToRetrieveConflicts(folder);
    }
    return 0;
}

// Lists folder names, local or global by the repository they come from, not the one they go to. A
// folder that is both selected and depended on appears more than once, and the count returned
// includes the repeats.
unsigned TImportObjects::getSelectedFolders(RWTValOrderedVector<QvUString>& local,
                                            RWTValOrderedVector<QvUString>& global) {
    for (const auto& info : m_folderInfos) {
        if (!QVASSERT(info->getLookupFolder()) || info->size() == 0) continue;
        const bool isGlobal = !m_globalRepositoryName.isEmpty() &&
                              m_globalRepositoryName.equalsIgnoreCase(info->getRepositoryName());
        (isGlobal ? global : local).append(info->getFolderName());
        info->getDependentFolders(local, global, m_globalRepositoryName);
    }
    return static_cast<unsigned>(local.entries() + global.entries());
}

// Unlike the overload that lists names, this one returns each info once, through the listed set,
// so the count is one of distinct folders. Dependents are looked up here directly and need no
// synchronize beforehand.
unsigned TImportObjects::getSelectedFolders(RWTValOrderedVector<TImportFldrInfo*>& local,
                                            RWTValOrderedVector<TImportFldrInfo*>& global) {
    std::unordered_set<const TImportFldrInfo*> listed;
    auto add = [&](TImportFldrInfo* info) {
        if (!listed.insert(info).second) return;
        const bool isGlobal = !m_globalRepositoryName.isEmpty() &&
                              m_globalRepositoryName.equalsIgnoreCase(info->getRepositoryName());
        (isGlobal ? global : local).append(info);
    };
    for (const auto& info : m_folderInfos) {
        if (!QVASSERT(info->getLookupFolder()) || info->size() == 0) continue;
        add(info.get());
        for (TLookupObject* entry : info->getSelection()) {
            RWTPtrSortedVector<TLookupObject> dependents;
            entry->getImportDependents(dependents);
            for (TLookupObject* dependent : dependents) {
                TLookupFolder* folder = dependent->getFolder();
                TImportFldrInfo* other =
                    folder ? getFolderInfo(folder->getRepositoryName(), folder->getName()) : nullptr;
                if (QVASSERT(other)) add(other);
            }
        }
    }
    return static_cast<unsigned>(local.entries() + global.entries());
}

// ---- rules ----

void TImportObjects::applyLabelConflict(const QvUString& label, uint32_t resolution, uint32_t flags) {
    if (QVASSERT(!label.isEmpty())) m_conflicts->applyLabelConflict(label, resolution, flags);
}

void TImportObjects::applyQueryConflict(TRepQuery* query, uint32_t resolution, uint32_t flags) {
    if (QVASSERT(query)) m_conflicts->applyQueryConflict(query, resolution, flags);
}

void TImportObjects::applyObjectTypeConflict(uint32_t type, uint32_t resolution, uint32_t flags) {
    // A resolution of 0 is what impResolution gives for an unknown word, so it must never become a
    // rule.
    if (QVASSERT(type != 0) && QVASSERT(resolution != 0))
        m_conflicts->applyObjectTypeFilterConflict(type, resolution, flags);
}

void TImportObjects::applySpecificObjectConflict(uint32_t resolution, const QvUString& repository,
                                                 const QvUString& folder, uint32_t folderId,
                                                 const QvUString& name, uint32_t type, uint32_t subType,
                                                 const QvUString& dbdName) {
    // The source names serve only to check that the folder takes part in the import; the rule
    // itself is kept under folderId, the id of the destination folder. With no info for the folder
    // the call does nothing and reports nothing.
    if (!getFolderInfo(repository, folder)) return;
    m_conflicts->applySpecificObjectConflict(resolution, folderId, name, type, subType,
                                             dbdName.isEmpty() ? nullptr : dbdName.c_str(), 1);
}

void TImportObjects::applyDefaultConflict(uint32_t resolution) {
    if (QVASSERT(resolution != 0)) m_conflicts->applyDefaultConflict(resolution);
}

// Drops the rules and also resets the copy operation of each folder that has one, since
// resolutions already applied there would outlive the rules.
void TImportObjects::clearConflictResolutionRules() {
    m_conflicts->reset();
    for (const auto& info : m_folderInfos) info->clearConflictResolutions();
}

// ---- the unattended import ----

uint32_t TImportObjects::getLookupFilterForSilentMode(uint32_t filter) {
    // Widens the mask for the lookup pass. Tests run from the widest set to the narrowest, and
    // each set contains the ones after it, so the first hit is enough. For example, 0x400 becomes
    // 0x6FF, 0x20 becomes 0x2FF, 0x4 becomes 0x5F and 0x10 becomes 0x51. A mask of 0, or one with
    // 0x800, means all kinds, and one with none of these bits is returned as it is.
    if (filter == 0 || (filter & 0x800)) return kAllKinds;
    if (filter & 0x400) return filter | 0x2FF;
    if (filter & 0x20) return filter | 0x2DF;
    if (filter & 0x44) return filter | 0x5F;
    if (filter & 0x18) return filter | 0x51;
    return filter;
}

int TImportObjects::selectForUnattendedImport(TRepositoryBase* repository, uint32_t typeFilter,
                                              zostream* stream) {
    if (!QVASSERT(repository)) return -1;
    // The folder map is checked before the old selection is cleared, so a refused map leaves the
    // selection untouched.
    if (validateFoldermap(repository, stream) != 0) return -1;
    clearAllSelections();
    markSelectAllInRepo(repository->getRepName(), typeFilter != 0 ? typeFilter : kAllKinds);
    // A filter that matches nothing is an error, not an import of nothing: message 32311 is
    // written and -1 returned.
    if (isEmpty()) {
        controlWriteLine(stream, impMessage(32311, repository->getRepName()));
        return -1;
    }
    return 0;
}

int TImportObjects::doImport(const QvUString& xmlFile, const QvUString& dtdDirectory,
                             TRepositoryBase* repository, uint32_t typeFilter, zostream* stream) {
    if (!QVASSERT(repository)) return -1;
    TImportManager manager(xmlFile, dtdDirectory);
    manager.setTargetReposit(repository);
    manager.setMessageStream(stream);
    manager.setImportOptions(m_importOptions);
    manager.setImportOptions(0x3002);
    // Two masks are in use from here: the widened one steers what the lookup reads, while
    // m_typeFilter, not widened, steers what is selected. With 0x10, for example, the lookup gets
    // 0x51 but only kinds in 0x10 are selected directly.
    m_typeFilter = typeFilter != 0 ? typeFilter : kAllKinds;
    const uint32_t filter = getLookupFilterForSilentMode(typeFilter);
    QvUString codePage;
    // With no information on the repository's code page the name stays empty and is passed on so.
    if (const QvCodePageInfo* info = getLocaleManager()->getCodePageInfo(repository->getCodePage()))
        codePage = info->getName();
    // The lookup has to come first, since selectForUnattendedImport refuses infos that have no
    // lookup folder. A result other than 0 ends the run and is returned unchanged.
    int rc = manager.doLookup(filter, codePage, this, nullptr);
    if (rc != 0) return rc;
    rc = selectForUnattendedImport(repository, m_typeFilter, stream);
    if (rc != 0) return rc;
    rc = manager.doImport(this);
    // A partial import ends with a line per object it left out: kind, name and why.
    for (const TImportManager::TRefusedObject& refused : manager.getRefusedObjects())
        controlWriteLine(stream,
                         refused.kind + QvUString(u" ") + refused.name + QvUString(u": ") + refused.message);
    return rc;
}

// ---- the control file ----

int TImportObjects::readFromFile(const QvUString& fileName, const QvUString& dtdPath,
                                 TRepositoryBase* repository, zostream* stream) {
    if (!QVASSERT(repository)) return -1;
    // Without a DTD the control file is not opened at all. The message names the path that was
    // given, or the default file name when there was none.
    const QvUString dtd = findControlFileDTD(dtdPath, {kImpDTDName});
    if (dtd.isEmpty()) {
        controlWriteLine(stream, impMessage(12454, dtdPath.isEmpty() ? QvUString(kImpDTDName) : dtdPath));
        return -1;
    }
    TXMLDOMModel model(TXMLBaseEnums::eDOMDocument);
    if (buildControlFileTree(model, fileName, dtd, {kImpDTDName}, stream) != 0) return -1;
    std::vector<TXMLDOMNode*> children;
    if (TXMLDOMNode* root = model.getXMLRootNode())
        root->getChildren(children, TXMLDOMNode::eXMLElementNode, nullptr);
    for (TXMLDOMNode* child : children) {
        // Other children of the root are passed over, and only the first IMPORTPARAMS element is
        // handled, together with all that is nested in it. A file without one is an error.
        if (getElementIdByName(QvUString(child->getName())) != kImpImportParams) continue;
        return handleElement(model, child, repository, stream, 1) == 0 ? 0 : -1;
    }
    controlWriteLine(stream,
                     QvUString(u"The import control file ") + fileName +
                         QvUString(u" has no IMPORTPARAMS element under its root element: nothing was "
                                   u"read from it."));
    return -1;
}

// Handles the element itself and then its children in document order, so the settings of a parent
// are in place before those of its children. The first failure stops the whole walk; settings
// stored up to then remain.
int TImportObjects::handleElement(TXMLDOMModel& model, TXMLDOMNode* node, TRepositoryBase* repository,
                                  zostream* stream, int depth) {
    std::unique_ptr<TXMLElementLite> element(model.getXMLElement(node));
    if (!element) return -1;
    // The file decides how deep elements nest, and each level is one more recursive call, so the
    // bound protects the stack. readFromFile starts the count at 1.
    if (depth > kMaxControlDepth) {
        controlWriteLine(stream, impMessage(32891, element->getName()));
        return -1;
    }
    TControlImportContext context(repository, repository, element->getName(), &element->getXMLAttributes(),
                                  stream);
    int rc = 0;
    switch (context.getElementId()) {
        case kImpImportParams:
            rc = readImportParams(context, repository);
            break;
        case kImpFolderMap:
            rc = readFolderMap(context, repository);
            break;
        case kImpTypeFilter:
            rc = readTypeFilter(context);
            break;
        // This element only groups the rules beneath it; the descent below reads them.
        case kImpResolveConflict:
            break;
        case kImpLabelObject:
            rc = readLabelObject(context, repository);
            break;
        case kImpQueryObject:
            rc = readQueryObject(context, repository);
            break;
        case kImpTypeObject:
            rc = readTypeObject(context, repository);
            break;
        case kImpSpecificObject:
            rc = readSpecificObject(context, repository);
            break;
        default:
            // An unknown element is reported but is no failure: rc stays 0 and its children are
            // still handled.
            controlWriteLine(stream, impMessage(32891, element->getName()));
            break;
    }
    if (rc != 0) return -1;
    std::vector<TXMLDOMNode*> children;
    node->getChildren(children, TXMLDOMNode::eXMLElementNode, nullptr);
    for (TXMLDOMNode* child : children)
        if (handleElement(model, child, repository, stream, depth + 1) != 0) return -1;
    return 0;
}

// Collects all attributes first and checks the combinations afterwards, so the order of attributes
// in the file does not matter. Options are only ever added to m_importOptions, never taken out, so
// bits set before this call count in the checks too.
int TImportObjects::readImportParams(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    QvUString labelName;
    for (const auto& [id, value] : attributes.all()) {
        const bool yes = value.equalsIgnoreCase(QvUString(u"YES")) != 0;
        switch (id) {
            case kImpAttrApplyDefaultConnection:
                if (yes) m_importOptions |= kApplyDefaultConnection;
                break;
            case kImpAttrApplyLabelName:
                labelName = value;
                if (!value.isEmpty()) m_importOptions |= kApplyLabel;
                break;
            case kImpAttrCheckinAfterImport:
                if (yes) m_importOptions |= kCheckIn;
                break;
            case kImpAttrCheckinComments:
                m_checkInComments = value;
                break;
            case kImpAttrCopySAPProgram:
                // This option works the other way round: the bit means that programs are not
                // copied. Any value other than YES sets it, while leaving the attribute out does
                // not.
                if (!yes) m_importOptions |= kNoSAPProgram;
                break;
            case kImpAttrRetainGeneratedValue:
                if (yes) m_importOptions |= kRetainGeneratedValue;
                break;
            default:
                break;
        }
    }
    // A label can be applied only together with a check-in. A label name without CHECKIN set to
    // YES therefore fails with message 22644, before the label is looked up.
    if ((m_importOptions & kApplyLabel) && !(m_importOptions & kCheckIn)) {
        controlWriteLine(stream, qvGetMsg(22644));
        return -1;
    }
    if ((m_importOptions & kCheckIn) && repository->isCheckinCommentsRequired() &&
        m_checkInComments.isEmpty()) {
        controlWriteLine(stream, impMessage(22646, repository->getRepName()));
        return -1;
    }
    if (!labelName.isEmpty()) {
        TRepLabel* label = nullptr;
        TControlValidator validator;
        if (validator.getLabelObject(labelName, repository, label, stream) != 0) return -1;
        // m_ownedLabel deletes the label in the end, and m_label is a plain pointer to the same
        // object, so the two are set together.
        m_ownedLabel.reset(label);
        m_label = label;
    }
    return 0;
}

// Both repository names are required and both folder names must pass the validator before the
// mapping is stored, so a refused element leaves the infos unchanged.
int TImportObjects::readFolderMap(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    const QvUString& sourceRepository = attributes.get(kImpAttrSourceRepositoryName);
    const QvUString& targetRepository = attributes.get(kImpAttrTargetRepositoryName);
    if (sourceRepository.isEmpty()) {
        controlWriteLine(stream, impMessage(32892, QvUString(u"SOURCEREPOSITORYNAME")));
        return -1;
    }
    if (targetRepository.isEmpty()) {
        controlWriteLine(stream, impMessage(32892, QvUString(u"TARGETREPOSITORYNAME")));
        return -1;
    }
    const QvUString& sourceFolder = attributes.get(kImpAttrSourceFolderName);
    const QvUString& targetFolder = attributes.get(kImpAttrTargetFolderName);
    TControlValidator validator;
    // checkName returns 0 for a name it refuses, the reverse of getLabelObject and getObjectType,
    // where 0 is success.
    if (validator.checkName(sourceFolder, kImpFolderType, stream, -1, repository) == 0 ||
        validator.checkName(targetFolder, kImpFolderType, stream, -1, repository) == 0)
        return -1;
    // Two source folders may not share a target. Repeating the same mapping word for word is
    // refused as well, because the first one already holds the target.
    if (getFolderInfoByDest(targetRepository, targetFolder)) {
        controlWriteLine(stream, impMessage(32302, targetRepository, targetFolder));
        return -1;
    }
    setFolderAssoc(sourceRepository, targetRepository, sourceFolder, targetFolder);
    return 0;
}

int TImportObjects::readTypeFilter(TControlImportContext& context) {
    const ImpAttributes attributes(context);
    uint32_t mask = 0;
    TControlValidator validator;
    if (validator.getFilterType(attributes.get(kImpAttrTypeName), mask, context.getOstream()) != 0) return -1;
    // Masks add up, so several filter elements together allow each kind that any of them names.
    m_typeFilter |= mask;
    return 0;
}

int TImportObjects::readLabelObject(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    const QvUString& name = attributes.get(kImpAttrLabelName);
    const uint32_t resolution = impResolution(attributes.get(kImpAttrResolution));
    TControlValidator validator;
    // isLabelExist returns 0 when the label is missing. The label is tested before the resolution,
    // so when both are wrong only the label is reported.
    if (validator.isLabelExist(name, repository, stream) == 0) return -1;
    if (resolution == 0) {
        controlWriteLine(stream, impMessage(32885, attributes.get(kImpAttrResolution), name));
        return -1;
    }
    applyLabelConflict(name, resolution, 0);
    return 0;
}

int TImportObjects::readQueryObject(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    const QvUString& name = attributes.get(kImpAttrQueryName);
    TRepQuery* found = nullptr;
    TControlValidator validator;
    if (validator.getQueryObject(name, repository, found, stream) != 0) return -1;
    // Holds the query from here on, so that it is deleted when the resolution is refused below.
    std::unique_ptr<TRepQuery> query(found);
    const uint32_t resolution = impResolution(attributes.get(kImpAttrResolution));
    if (resolution == 0) {
        controlWriteLine(stream, impMessage(32885, attributes.get(kImpAttrResolution), name));
        return -1;
    }
    // release gives the query up without deleting it, as the rule goes on using it.
    applyQueryConflict(query.release(), resolution, 0);
    return 0;
}

int TImportObjects::readTypeObject(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    const QvUString& typeName = attributes.get(kImpAttrObjectTypeName);
    const uint32_t resolution = impResolution(attributes.get(kImpAttrResolution));
    // ALL is not an object type the validator is asked about; it sets the default rule, and so has
    // its own resolution check ahead of the type lookup.
    if (typeName.equalsIgnoreCase(QvUString(u"ALL"))) {
        if (resolution == 0) {
            controlWriteLine(stream, impMessage(32885, attributes.get(kImpAttrResolution), typeName));
            return -1;
        }
        applyDefaultConflict(resolution);
        return 0;
    }
    uint32_t type = 0;
    TControlValidator validator;
    if (validator.getObjectType(typeName, repository, type, stream) != 0) return -1;
    if (resolution == 0) {
        controlWriteLine(stream, impMessage(32885, attributes.get(kImpAttrResolution), typeName));
        return -1;
    }
    applyObjectTypeConflict(type, resolution, 0);
    return 0;
}

// Stores a rule for a single object. The folder named here is the source folder, and its mapping
// must already have been read, so in the control file the folder map has to come before this
// element.
int TImportObjects::readSpecificObject(TControlImportContext& context, TRepositoryBase* repository) {
    zostream* stream = context.getOstream();
    const ImpAttributes attributes(context);
    const QvUString& folderName = attributes.get(kImpAttrFolderName);
    const QvUString& typeName = attributes.get(kImpAttrObjectTypeName);
    const QvUString& name = attributes.get(kImpAttrName);
    const QvUString& dbdName = attributes.get(kImpAttrDbdName);
    const QvUString& repositoryName = attributes.get(kImpAttrRepositoryName);
    TControlValidator validator;
    if (validator.checkName(folderName, kImpFolderType, stream, -1, repository) == 0) return -1;
    uint32_t type = 0;
    if (validator.getObjectType(typeName, repository, type, stream) != 0) return -1;
    // A source is identified by its database name as well as its own, so that name is required
    // here and its database type goes into the name check. For other types -1 is passed as the
    // database type.
    if (type == kImpSourceType) {
        if (dbdName.isEmpty()) {
            controlWriteLine(stream, impMessage(32889, typeName));
            return -1;
        }
        NRTS* registry = repository->getDbTypeRegistry();
        // A repository without a registry is treated like an unknown database type, so both end in
        // message 32890.
        const unsigned dbType = registry ? registry->getDBType(dbdName, 0) : NRTS::kUnknownType;
        if (dbType == NRTS::kUnknownType) {
            controlWriteLine(stream, impMessage(32890, dbdName, typeName));
            return -1;
        }
        if (validator.checkName(name, kImpSourceType, stream, static_cast<int>(dbType), repository) == 0)
            return -1;
    } else if (validator.checkName(name, type, stream, -1, nullptr) == 0) {
        return -1;
    }
    const uint32_t resolution = impResolution(attributes.get(kImpAttrResolution));
    if (resolution == 0) {
        controlWriteLine(stream, impMessage(32885, attributes.get(kImpAttrResolution), name));
        return -1;
    }
    TImportFldrInfo* info = getFolderInfo(repositoryName, folderName);
    // An info alone is not enough, since initialize also makes infos without a destination; both
    // destination names must be set, or the rule would have no folder to apply to.
    if (!info || info->getDestRepositoryName().isEmpty() || info->getDestFolderName().isEmpty()) {
        controlWriteLine(stream, impMessage(32880, folderName, repositoryName));
        return -1;
    }
    std::unique_ptr<TRepFolder> destination(
        TXMLImpHelper::getFolder(nullptr, repository, info->getDestFolderName()));
    if (!destination) {
        // Reading a control file never creates anything: the folder must be there already.
        controlWriteLine(stream, impMessage(32347, info->getDestFolderName(), info->getDestRepositoryName()));
        return -1;
    }
    // The destination folder's id goes into the rule, while the source names are passed along for
    // the info lookup. The id is read before the folder object is deleted on return.
    applySpecificObjectConflict(resolution, repositoryName, folderName, destination->getFolderId(), name,
                                type, 0, dbdName);
    return 0;
}
