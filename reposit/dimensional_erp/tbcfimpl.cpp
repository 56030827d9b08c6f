/*
 * Keeps an in-memory tree of folder nodes and leaves, where a leaf stands for a repository object
 * by type, id and subtype, and carries its edits back to the repository. Fetched rows are arranged
 * into a tree by organizeBCFSubTree; adding, moving, copying and deleting then only change memory
 * and set status flags. store() on a node turns those flags into inserts, updates and deletes from
 * the top down and drops the deleted nodes. A parent owns its children, and m_parentId and
 * m_rootId must agree with the links. For a copy elsewhere, getBCFBCMap gathers the references,
 * and copy() reads the translated map and frees it.
 */
#include "reposit/dimensional_erp/tbcfimpl.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepBCF, TRepositObject, CLASSID_TRepBCF)
QV_IMPLEMENT_SERIAL(TRepBusComponent, TRepositObject, CLASSID_TRepBusComponent)

namespace {

constexpr size_t kListCapacity = 64;
// Folders and leaves draw from separate sequences, so a folder and a leaf may carry the same
// number; an id identifies a node only together with its kind.
constexpr const char* kNodeSequence = "BCFSEQ";
constexpr const char* kLeafSequence = "BCFBCSEQ";

// Lock objects the folder-node lock query also lists.
constexpr uint32_t kFolderVersionObjectType = 28;
constexpr uint32_t kTbcfimplFolderObjectType = 29;
constexpr uint32_t kTbcfimplRepositoryObjectType = 43;

// Messages of store(), each formatted with the node's name.
enum : int {
    MSG_BCF_DELETED = 12545,
    MSG_BCF_DELETE_FAILED = 12546,
    MSG_BCF_INSERTED = 12547,
    MSG_BCF_INSERT_FAILED = 12548,
    MSG_BCF_UPDATED = 12549,
    MSG_BCF_UPDATE_FAILED = 12550,
};

// The lock query's literals; each is followed by the value of the same line of kTbcfimplLockValues.
constexpr const QvUChar* kTbcfimplLockQuery[] = {
    u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.BCFNODE_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_BCF_TREE B  WHERE  "
    u"A.OBJECT_ID = B.BCFNODE_ID  AND  B.BCFNODE_ID = ",
    u" AND  A.OBJECT_TYPE_ID = ",
    u" AND  B.SUBJECT_ID = ",
    u" AND B.VERSION_ID = ",
    u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', "
    u"B.BCFNODE_ID, B.LAST_SAVED, ",
    u" ,'', 0 FROM OPB_BCF_TREE B  WHERE  B.BCFNODE_ID = ",
    u" AND  B.SUBJECT_ID = ",
    u" AND B.VERSION_ID = ",
    u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  "
    u"A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = ",
    u" AND  B.SUBJ_ID =  ",
    u" AND B.VERSIONID =  ",
    u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
    u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
    u"A.PROC_ID  FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  "
    u"B.SUBJ_ID = ",
    u" AND  A.OBJECT_TYPE_ID =  ",
    u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
    u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
    u"A.OBJECT_ID = ",
    u" AND  A.OBJECT_TYPE_ID =  ",
};
// Each enumerator is an index into the values array that getLockValidateQuery builds, so the order
// here and the order there must change together.
enum LockValue {
    kTbcfimplObjectId,
    kObjectType,
    kTbcfimplSubjectId,
    kVersionId,
    kTbcfimplRepositoryId,
    kTbcfimplFolderVersion,
    kTbcfimplFolder,
    kTbcfimplRepository
};
// Pairs each literal with what follows it. Literal 0 ends in "B.BCFNODE_ID = " and takes the
// object id; literal 4 ends inside a select list and takes the object type as a constant column.
// That second SELECT yields a row with lock type 0 even when nobody holds a lock, so the
// last-saved time is found either way.
constexpr LockValue kTbcfimplLockValues[] = {kTbcfimplObjectId,
                                             kObjectType,
                                             kTbcfimplSubjectId,
                                             kVersionId,
                                             kObjectType,
                                             kTbcfimplObjectId,
                                             kTbcfimplSubjectId,
                                             kVersionId,
                                             kTbcfimplFolderVersion,
                                             kTbcfimplSubjectId,
                                             kVersionId,
                                             kTbcfimplSubjectId,
                                             kTbcfimplFolder,
                                             kTbcfimplRepositoryId,
                                             kTbcfimplRepository};
// A literal added without its value would make the query loop read past the shorter table; this
// stops the build instead.
static_assert(std::size(kTbcfimplLockQuery) == std::size(kTbcfimplLockValues));

// The last-saved query around the object type; the ids come in as four typed arguments.
constexpr const QvUChar* kLastSavedHead =
    u"SELECT B.LAST_SAVED FROM OPB_BCF_TREE B WHERE B.BCFNODE_ID = %d AND B.SUBJECT_ID = %d UNION SELECT "
    u"B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = ";
constexpr const QvUChar* kTbcfimplLastSavedTail = u" AND B.SUBJECT_ID = %d ";

// The message text itself is the format string, so a number passed here must belong to a text that
// takes the name as its one argument. A null log is allowed and drops the message.
void logMessage(zostream* log, int number, const QvUString& name) {
    if (!log) return;
    *log << QvUString::format(qvGetMsg(number).c_str(), name.c_str()) << endl;
}

// Position of exactly this element (lists hold each child once; equality of pointees would
// confuse children that share an id, and leaves have no identity of their own).
template <class T>
size_t indexOfAddress(const RWTPtrOrderedVector<T>& list, const T* element) {
    for (size_t i = 0; i < list.entries(); ++i)
        if (list[i] == element) return i;
    return RW_NPOS;
}

// Draws the next id of a named sequence, through the cache manager when one is given.
[[nodiscard]] int tbcfimplDrawId(TRepositoryBase* repository, TCacheManager* cacheManager,
                                 const char* sequence, uint32_t& id) {
    // drawSequence answers 0 for success. On failure id goes back to 0, the mark for "no id yet",
    // so a later assignIds draws again instead of keeping a half-set number.
    if (drawSequence(cacheManager, repository, sequence, 1, id) == 0) return 0;
    id = 0;
    return -1;
}

// Lets a caller choose a derived class for the nodes a copy creates. The object is made as a
// TObject and then cast.
template <class T>
T* createOfClass(const TRuntimeClass* runtimeClass) {
    TObject* object = runtimeClass ? runtimeClass->CreateObject() : nullptr;
    T* typed = dynamic_cast<T*>(object);
    // A null class, a failed creation and an object of another kind all end here with null. In the
    // last case the object exists but has no other owner, so it is freed first.
    if (!QVASSERT(typed != nullptr)) {
        delete object;
        return nullptr;
    }
    return typed;
}

// Fills map with the found references (in traversal order; the first of a type and id wins)
// and names each entry through the repository.
void fillMap(TRepBCFBCMap& map, std::vector<TRepBCFBCInfo>& found, TRepositoryBase* repository,
             uint32_t subjectId) {
    // Added in key order, every entry goes at the end of the map.
    std::stable_sort(found.begin(), found.end());
    // A folder tree often refers to one object several times. The references (1,10), (1,10), (2,5)
    // leave two entries, because addElement refuses the second.
    for (const TRepBCFBCInfo& f : found)
        map.addElement(f.getObjectType(), f.getObjectId(), f.getObjectSubtype());
    for (size_t i = 0; i < map.entries(); ++i) {
        if (!QVASSERT(repository != nullptr)) continue;
        TRepBCFBCInfo* entry = map.at(i);
        QvUString name;
        unsigned number = 0;
        // A nonzero answer means no name was found; the entry stays in the map without name and
        // number, so the map still covers each reference.
        if (repository->getObjectName(name, entry->getObjectType(), entry->getObjectId(), subjectId, 0,
                                      number) != 0)
            continue;
        entry->setName(name);
        entry->setNumber(number);
    }
}

}  // namespace

// ---- the object map ----

TRepBCFBCMap::~TRepBCFBCMap() {
    // The map owns its entries; pointers obtained from at() or getElement() end with it.
    m_entries.clearAndDestroy();
}

// Binary search for the first entry not below (type, id), comparing type first and then id. With
// entries (1,5), (1,9), (3,2), a search for (1,7) looks at index 1, then index 0, and returns 1.
// When every entry is below the key, the result is the entry count, so callers check it before
// indexing.
size_t TRepBCFBCMap::lowerBound(uint32_t objectType, uint32_t objectId) const {
    size_t low = 0, high = m_entries.entries();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const TRepBCFBCInfo* e = m_entries[mid];
        if (e->getObjectType() < objectType ||
            (e->getObjectType() == objectType && e->getObjectId() < objectId))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Adds a reference unless the entry at its place already equals it; the one that came first stays,
// and the new one is freed.
void TRepBCFBCMap::addElement(uint32_t objectType, uint32_t objectId, uint32_t objectSubtype) {
    auto* entry = new (std::nothrow) TRepBCFBCInfo(objectType, objectSubtype, objectId);
    if (!QVASSERT(entry != nullptr)) return;
    const size_t at = lowerBound(objectType, objectId);
    if (at < m_entries.entries() && *m_entries[at] == *entry) {
        delete entry;
        return;
    }
    m_entries.insert(entry);
}

// The subtype argument is ignored: type and id alone decide. lowerBound gives only the place where
// the key would be, so both parts are compared again before the entry is returned.
TRepBCFBCInfo* TRepBCFBCMap::getElement(uint32_t objectType, uint32_t objectId, uint32_t) const {
    const size_t at = lowerBound(objectType, objectId);
    if (at == m_entries.entries()) return nullptr;
    TRepBCFBCInfo* e = m_entries[at];
    return e->getObjectType() == objectType && e->getObjectId() == objectId ? e : nullptr;
}

// ---- folder nodes ----

const QvField<TRepBCF> TRepBCF::s_fields[] = {
    {0, &TRepBCF::m_subjectId}, {2, &TRepBCF::m_nodeId}, {3, &TRepBCF::m_parentId},
    {4, &TRepBCF::m_rootId},    {5, &TRepBCF::m_name},   {6, &TRepBCF::m_description},
};

// reset() sets the plain members, which is why it runs here as well as later; the lists only get
// their starting capacity.
TRepBCF::TRepBCF() : m_bcfChildren(kListCapacity), m_busComponents(kListCapacity) {
    reset();
    m_curObjVersion = 1;
}

// Frees the whole subtree, since each child folder does the same for its own lists. A node must
// therefore be taken out of its parent's list before anyone else deletes it.
TRepBCF::~TRepBCF() {
    m_bcfChildren.clearAndDestroy();
    m_busComponents.clearAndDestroy();
}

// Clears identity, texts and the parent link only. The child lists, the repository and the object
// version stay as they are.
void TRepBCF::reset() {
    m_subjectId = 0;
    m_nodeId = 0;
    m_rootId = 0;
    m_parentId = 0;
    m_name.clear();
    m_description.clear();
    m_parent = nullptr;
}

// The child lists and m_parent are not among the fields, so a node travels alone; its parent and
// root ids are what remains to place it in a tree again.
void TRepBCF::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepBCF::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is a live connection and not archive data, so it comes from the reading
    // context. Without a context the node keeps what it had.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Nodes are equal when the other is of this node's class, or derived from it, and has the same
// node id. Two nodes that have no id yet both carry 0 and so compare equal, which is why list
// searches go by address.
int TRepBCF::operator==(const TRepositObject& other) const {
    const auto* node = dynamic_cast<const TRepBCF*>(&other);
    return node != nullptr && other.IsInstanceOf(GetRuntimeClass()) && node->m_nodeId == m_nodeId ? 1 : 0;
}

QvUString TRepBCF::getObjectTypeName() const {
    return u"BCF Node";
}

int TRepBCF::getLockValidateQuery(QvUString& query, int flag) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // Indexed by LockValue: the position of each value here is the number of its enumerator.
    const uint32_t values[] = {
        getObjectId(),
        getObjectType(),
        getSubjectId(flag),
        getVersionId(flag),
        m_repository->getRepositID(),
        kFolderVersionObjectType,
        kTbcfimplFolderObjectType,
        kTbcfimplRepositoryObjectType,
    };
    zostrstream text(1, 256);
    for (size_t i = 0; i < std::size(kTbcfimplLockQuery); ++i)
        text << kTbcfimplLockQuery[i] << values[kTbcfimplLockValues[i]];
    query = text.str();
    return 0;
}

// The object type is streamed into the text first, as digits, and only then are the four %d
// filled: object id and subject id for the tree row, and the same pair again for the shortcut row.
// Changing the number of placeholders means changing the arguments below as well.
int TRepBCF::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    zostrstream format(1, 256);
    format << kLastSavedHead << getObjectType() << kTbcfimplLastSavedTail;
    // The stored columns keep the ids in their signed form.
    query.sprint(format.str().c_str(), static_cast<int>(id.objectId), static_cast<int>(id.subjectId),
                 static_cast<int>(id.objectId), static_cast<int>(id.subjectId));
    return 0;
}

// Draws a node id only when there is none, so calling it twice does not use up a second number.
// The subject is always taken from the repository, replacing what the node held before. Without a
// repository nothing changes and the result is -1.
int TRepBCF::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_nodeId == 0 && tbcfimplDrawId(m_repository, cacheManager, kNodeSequence, m_nodeId) != 0) return -1;
    m_subjectId = m_repository->getProjId();
    return 0;
}

// Offers no id conversions: a null table with count 0 is a successful answer.
int TRepBCF::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

// Negative and too large positions give null. Children marked deleted are still counted and
// returned, so callers test isDeleted() themselves.
TRepBCF* TRepBCF::getBCFChild(int i) const {
    return i >= 0 && i < getBCFChildCount() ? m_bcfChildren[static_cast<size_t>(i)] : nullptr;
}

TRepBusComponent* TRepBCF::getBusCompChild(int i) const {
    return i >= 0 && i < getBusCompChildCount() ? m_busComponents[static_cast<size_t>(i)] : nullptr;
}

// Looks at this node, then at all direct children, and only then goes deeper, so a near match is
// found before the deep search starts. Deleted nodes are found too; null means the id is nowhere
// in the subtree.
TRepBCF* TRepBCF::findBCFNode(uint32_t nodeId) {
    if (m_nodeId == nodeId) return this;
    for (TRepBCF* child : m_bcfChildren)
        if (child->m_nodeId == nodeId) return child;
    for (TRepBCF* child : m_bcfChildren)
        if (TRepBCF* found = child->findBCFNode(nodeId)) return found;
    return nullptr;
}

// Compares without regard to case and only among direct children. A child marked deleted does not
// block its name, so a folder can be deleted and its name used again before store() runs.
int TRepBCF::childBCFExists(const QvUString& name) const {
    for (const TRepBCF* child : m_bcfChildren)
        if (!child->isDeleted() && child->m_name.equalsIgnoreCase(name)) return 1;
    return 0;
}

// Type, id and subtype must all match. With recursive set the search goes on below, but not into
// deleted folders, whose leaves are on their way out as well.
int TRepBCF::childBusComponentExists(uint32_t objectType, uint32_t objectId, int recursive,
                                     uint32_t objectSubtype) const {
    for (const TRepBusComponent* leaf : m_busComponents)
        if (!leaf->isDeleted() && leaf->getRefObjectType() == objectType &&
            leaf->getRefObjectId() == objectId && leaf->getRefObjectSubtype() == objectSubtype)
            return 1;
    if (!recursive) return 0;
    for (const TRepBCF* child : m_bcfChildren)
        if (!child->isDeleted() && child->childBusComponentExists(objectType, objectId, 1, objectSubtype))
            return 1;
    return 0;
}

// Frees the matching leaves at once instead of marking them, so a later store() no longer meets
// them and pointers to them become invalid. Going from the end backwards keeps the positions still
// to be visited unchanged by removeAt.
void TRepBCF::delAllBusCompNodes(uint32_t objectType, uint32_t objectId, uint32_t objectSubtype) {
    for (size_t i = m_busComponents.entries(); i-- > 0;) {
        TRepBusComponent* leaf = m_busComponents[i];
        if (leaf->getRefObjectType() == objectType && leaf->getRefObjectId() == objectId &&
            leaf->getRefObjectSubtype() == objectSubtype) {
            m_busComponents.removeAt(i);
            delete leaf;
        }
    }
    for (TRepBCF* child : m_bcfChildren)
        if (!child->isDeleted()) child->delAllBusCompNodes(objectType, objectId, objectSubtype);
}

// Links a folder that came from stored rows: no status flag is set and no id drawn, so the tree
// counts as unchanged. m_parentId is expected to be right already, as it came with the row; the
// root id is taken from this node, which must have its own by then.
int TRepBCF::attachChild(TRepBCF* folder) {
    if (!QVASSERT(folder != nullptr)) return 0;
    m_bcfChildren.append(folder);
    folder->m_parent = this;
    folder->m_rootId = m_rootId;
    return 1;
}

int TRepBCF::attachChild(TRepBusComponent* leaf) {
    if (!QVASSERT(leaf != nullptr)) return 0;
    m_busComponents.append(leaf);
    leaf->setParent(this);
    leaf->setRootId(m_rootId);
    return 1;
}

// Links a folder as an edit and takes ownership of it. The repository is handed over before
// assignIds, which cannot draw an id without one. If the draw fails the result is 0, but the
// folder is already listed here and must not be freed by the caller without removing it first.
int TRepBCF::addChild(TRepBCF* folder, int isNew) {
    if (!QVASSERT(folder != nullptr)) return 0;
    m_bcfChildren.append(folder);
    folder->m_parent = this;
    folder->m_parentId = m_nodeId;
    folder->m_rootId = m_rootId;
    folder->changeReposit(m_repository);
    if (isNew) {
        folder->setNew(1);
        if (folder->assignIds(nullptr) != 0) return 0;
    } else {
        // A moved folder keeps its id; it only needs an update of its row for the new parent and
        // root ids.
        folder->setModified(1);
    }
    setModified(1);
    SetRootModified(1);
    return 1;
}

// The leaf form of the same step: m_nodeId of the leaf becomes this folder's id, so the folder
// must have its id before leaves are added. After a failed draw the leaf is likewise owned by this
// folder already.
int TRepBCF::addChild(TRepBusComponent* leaf, int isNew) {
    if (!QVASSERT(leaf != nullptr)) return 0;
    m_busComponents.append(leaf);
    leaf->setParent(this);
    leaf->setNodeId(m_nodeId);
    leaf->setRootId(m_rootId);
    leaf->changeReposit(m_repository);
    if (isNew) {
        leaf->setNew(1);
        if (leaf->assignIds(nullptr) != 0) return 0;
    } else {
        leaf->setModified(1);
    }
    setModified(1);
    SetRootModified(1);
    return 1;
}

// Climbs the parent links to the node with parent id 0 and flags that one only, not the folders in
// between. If the chain breaks earlier, as in a subtree held without its upper part, nothing is
// flagged.
void TRepBCF::SetRootModified(int flag) {
    TRepBCF* node = this;
    while (node->m_parentId != 0) {
        if (!node->m_parent) return;
        node = node->m_parent;
    }
    node->setModified(flag);
}

// Only marks; the objects stay in the lists until store() has removed their rows. With markSelf 0
// the node itself survives while everything below it goes.
int TRepBCF::deleteSubtree(int markSelf) {
    for (TRepBusComponent* leaf : m_busComponents) leaf->setDeleted(1);
    for (TRepBCF* child : m_bcfChildren) {
        child->setDeleted(1);
        child->deleteSubtree(1);
    }
    if (markSelf) setDeleted(1);
    return 1;
}

// Refuses a node that has a parent, since deleteChild also has to flag that parent and the root.
int TRepBCF::deleteRoot() {
    if (isDeleted() || m_parentId != 0) return 0;
    return deleteSubtree(1);
}

// Accepts a direct child only, found by address. A grandchild, or a folder already marked, gives 0
// and leaves the flags alone.
int TRepBCF::deleteChild(TRepBCF* folder) {
    if (isDeleted() || !folder || folder->isDeleted() || indexOfAddress(m_bcfChildren, folder) == RW_NPOS)
        return 0;
    folder->deleteSubtree(1);
    setModified(1);
    SetRootModified(1);
    return 1;
}

int TRepBCF::deleteChild(TRepBusComponent* leaf) {
    if (!leaf || indexOfAddress(m_busComponents, leaf) == RW_NPOS) return 0;
    leaf->setDeleted(1);
    setModified(1);
    SetRootModified(1);
    return 1;
}

// Gives every living descendant the new root id and marks it modified, so that store() writes the
// change. Deleted ones are skipped because their rows are about to go. The node itself is left to
// the caller.
void TRepBCF::setChildrenRoot(uint32_t rootId) {
    for (TRepBusComponent* leaf : m_busComponents) {
        if (leaf->isDeleted()) continue;
        leaf->setRootId(rootId);
        leaf->setModified(1);
    }
    for (TRepBCF* child : m_bcfChildren) {
        if (child->isDeleted()) continue;
        child->m_rootId = rootId;
        child->setModified(1);
        child->setChildrenRoot(rootId);
    }
}

// Moves the folder with its subtree, or makes it a root when newParent is null. Moving folder 7
// from root 1 to the top gives it root id 7 and parent id 0, and every living node below it root
// id 7. A folder already at the top returns 1 with nothing changed.
int TRepBCF::reLocate(TRepBCF* newParent) {
    if (isDeleted() || !isValidCopyMove(newParent)) return 0;
    if (!newParent && !m_parent) return 1;
    if (TRepBCF* oldParent = m_parent) {
        const size_t at = indexOfAddress(oldParent->m_bcfChildren, this);
        if (at == RW_NPOS) return 0;
        // The old parent must let go before the new one takes the folder, or two lists would own
        // it and free it twice. The old root is flagged here, while the old links are still in
        // place.
        oldParent->m_bcfChildren.removeAt(at);
        oldParent->setModified(1);
        oldParent->SetRootModified(1);
    }
    uint32_t newRoot = 0;
    if (newParent) {
        (void)newParent->addChild(this, 0);  // a moved folder is not new: the add only links it
        newRoot = newParent->m_rootId;
    } else {
        m_rootId = m_nodeId;
        m_parentId = 0;
        m_parent = nullptr;
        newRoot = m_nodeId;
    }
    setChildrenRoot(newRoot);
    setModified(1);
    return 1;
}

// Answers whether this folder may go under target without ending up inside itself. A null target
// means the top level and is fine. A target with another root or subject cannot lie in this
// subtree, so the walk is skipped; this depends on root ids being kept current, as setChildrenRoot
// does after a move.
int TRepBCF::isValidCopyMove(const TRepBCF* target) const {
    if (!target) return 1;
    if (isDeleted() || target->isDeleted()) return 0;
    if (target->m_rootId != m_rootId || target->m_subjectId != m_subjectId) return 1;
    if (target == this) return 0;
    // Each child asks the same question, so the target is compared with every living folder of the
    // subtree.
    for (const TRepBCF* child : m_bcfChildren)
        if (!child->isDeleted() && !child->isValidCopyMove(target)) return 0;
    return 1;
}

// A node counts as its own ancestor, and a null node gives 0. It follows parent links instead of
// comparing root ids.
int TRepBCF::isAncestorOf(const TRepBCF* node) const {
    for (const TRepBCF* n = node; n; n = n->m_parent)
        if (n == this) return 1;
    return 0;
}

// Makes a new node with new ids and copies the subtree below it. The result belongs to
// targetParent, or to the caller when that is null. Null means nothing was copied, and then no
// part of the copy remains in the target.
TRepBCF* TRepBCF::copy(TRepBCF* targetParent, const TRuntimeClass* folderClass,
                       const TRuntimeClass* leafClass, TRepBCFBCMap* map) {
    // The map belongs to this call from here on and is freed on every return, also the refused
    // ones. Callers must not use it afterwards, and the calls below only borrow it.
    const std::unique_ptr<TRepBCFBCMap> consumed(map);
    const uint32_t subjectId = map ? map->getTargetSubjectId() : m_subjectId;
    TRepositoryBase* repository = map ? map->getTargetRepository() : m_repository;
    QVASSERT(repository != nullptr);
    if (!folderClass) folderClass = QV_RUNTIME_CLASS(TRepBCF);
    if (!leafClass) leafClass = QV_RUNTIME_CLASS(TRepBusComponent);

    if (isDeleted()) return nullptr;
    if (!map) {
        // Within one repository a copy beside the original is refused too, as it would repeat the
        // folder under the same parent.
        if (!isValidCopyMove(targetParent) || targetParent == m_parent) return nullptr;
    } else if (isAncestorOf(targetParent)) {
        // A map names another target folder, but a copy into its own subtree would keep walking
        // the nodes it adds.
        return nullptr;
    }

    TRepBCF* node = createOfClass<TRepBCF>(folderClass);
    if (!node) return nullptr;
    node->m_subjectId = subjectId;
    node->m_name = m_name;
    node->m_description = m_description;
    node->changeReposit(repository);
    // A node without an id would be stored with its children hanging from node 0: the copy fails.
    bool placed = true;
    if (targetParent) {
        // addChild supplies id, parent and root. Without a parent the branch below does this by
        // hand, and the root id can only be set after the id has been drawn, as a root's two ids
        // are equal.
        placed = targetParent->addChild(node, 1) != 0;
    } else {
        placed = node->assignIds(nullptr) == 0;
        node->m_rootId = node->m_nodeId;
        node->m_parentId = 0;
        node->setNew(1);
    }
    if (placed && copySubtree(node, folderClass, leafClass, map)) return node;
    if (targetParent) {
        // The unfinished node has to leave the target's list before it is deleted; otherwise the
        // target would free it again. Its destructor takes along whatever copySubtree had already
        // added.
        const size_t at = indexOfAddress(targetParent->m_bcfChildren, node);
        if (at != RW_NPOS) targetParent->m_bcfChildren.removeAt(at);
    }
    delete node;
    return nullptr;
}

// Copies the living leaves and then the living folders under targetNode, which must already have
// its id. On 0 a partial copy stays under targetNode, and copy() throws it away.
int TRepBCF::copySubtree(TRepBCF* targetNode, const TRuntimeClass* folderClass,
                         const TRuntimeClass* leafClass, TRepBCFBCMap* map) const {
    if (map) {
        QVASSERT(map->getTargetSubjectId() != 0);
        QVASSERT(map->getTargetRepository() != nullptr);
    }
    const uint32_t subjectId = map ? map->getTargetSubjectId() : m_subjectId;
    if (!QVASSERT(targetNode != nullptr && folderClass != nullptr && leafClass != nullptr)) return 0;

    for (const TRepBusComponent* leaf : m_busComponents) {
        if (leaf->isDeleted()) continue;
        TRepBusComponent* copied = createOfClass<TRepBusComponent>(leafClass);
        if (!copied) return 0;
        copied->setSubjectId(subjectId);
        if (!map) {
            copied->setRefObjectType(leaf->getRefObjectType());
            copied->setRefObjectSubtype(leaf->getRefObjectSubtype());
            copied->setRefObjectId(leaf->getRefObjectId());
        } else {
            const TRepBCFBCInfo* entry = map->getElement(leaf->getRefObjectType(), leaf->getRefObjectId(),
                                                         leaf->getRefObjectSubtype());
            // A reference missing from the map means the map was not made from this subtree, and
            // the copy fails. That differs from an entry with new object id 0, which leaves out
            // just this leaf.
            if (!QVASSERT(entry != nullptr)) {
                delete copied;
                return 0;
            }
            if (entry->getNewObjectId() == 0) {  // the target has no such object
                delete copied;
                continue;
            }
            copied->setRefObjectType(entry->getNewObjectType());
            copied->setRefObjectSubtype(entry->getObjectSubtype());
            copied->setRefObjectId(entry->getNewObjectId());
        }
        // A failed add has already put the leaf into targetNode's list, so it is not deleted here.
        if (!targetNode->addChild(copied, 1)) return 0;
    }
    for (const TRepBCF* child : m_bcfChildren) {
        if (child->isDeleted()) continue;
        TRepBCF* folder = createOfClass<TRepBCF>(folderClass);
        if (!folder) return 0;
        folder->m_subjectId = subjectId;
        folder->m_name = child->m_name;
        folder->m_description = child->m_description;
        // The folder is added before its own contents are copied, because its children take over
        // the id and the root id that this call gives it.
        if (!targetNode->addChild(folder, 1)) return 0;
        if (!child->copySubtree(folder, folderClass, leafClass, map)) return 0;
    }
    return 1;
}

// Appends the references of all living leaves, those of a folder before those of its subfolders.
// Repeats are kept here; the map drops them.
void TRepBCF::getBCInfo(std::vector<TRepBCFBCInfo>& out) const {
    for (const TRepBusComponent* leaf : m_busComponents)
        if (!leaf->isDeleted())
            out.emplace_back(leaf->getRefObjectType(), leaf->getRefObjectSubtype(), leaf->getRefObjectId());
    for (const TRepBCF* child : m_bcfChildren)
        if (!child->isDeleted()) child->getBCInfo(out);
}

// The caller owns the map. Its entries cover every living leaf below this node, which is what
// copySubtree later demands of a map.
TRepBCFBCMap* TRepBCF::getBCFBCMap() {
    auto* map = new (std::nothrow) TRepBCFBCMap;
    if (!QVASSERT(map != nullptr)) return nullptr;
    std::vector<TRepBCFBCInfo> found;
    getBCInfo(found);
    fillMap(*map, found, m_repository, m_subjectId);
    return map;
}

// Writes this node first and its children afterwards, so a new folder's row exists before the rows
// that name it as parent. The first failure ends the walk with -1; this node then keeps its status
// flags, while children finished before have already had theirs cleared.
int TRepBCF::store(zostream* log) {
    if (!m_repository) return -1;
    bool countsDeleted = false;
    if (isDeleted()) {
        // The deleted state is tested first, so it wins over new and modified when several flags
        // are set.
        if (m_repository->deleteBCF(this, 1, 0) != 0) {
            logMessage(log, MSG_BCF_DELETE_FAILED, m_name);
            return -1;
        }
        logMessage(log, MSG_BCF_DELETED, m_name);
        countsDeleted = true;
    } else if (isNew()) {
        if (m_repository->insertBCF(this, 0) != 0) {
            logMessage(log, MSG_BCF_INSERT_FAILED, m_name);
            return -1;
        }
        logMessage(log, MSG_BCF_INSERTED, m_name);
    } else if (isModified()) {
        if (m_repository->updateBCF(this) != 0) {
            logMessage(log, MSG_BCF_UPDATE_FAILED, m_name);
            return -1;
        }
        logMessage(log, MSG_BCF_UPDATED, m_name);
    }
    // A root must name itself as root; copy() and reLocate() both set it so.
    if (m_parentId == 0) QVASSERT(m_rootId == m_nodeId);

    for (size_t i = m_bcfChildren.entries(); i-- > 0;) {
        TRepBCF* child = m_bcfChildren[i];
        // Read before the call, since the child's own store() clears its status at the end and the
        // mark would be lost.
        const bool wasDeleted = child->isDeleted() != 0;
        if (child->store(log) != 0) return -1;
        if (wasDeleted) {
            m_bcfChildren.removeAt(i);
            delete child;
        }
    }
    // A deleted node's own leaves go with its row on the host's side.
    if (!countsDeleted) {
        for (size_t i = m_busComponents.entries(); i-- > 0;) {
            TRepBusComponent* leaf = m_busComponents[i];
            if (leaf->store(log) != 0) return -1;
            // A leaf's store() leaves its flags alone, so the mark can still be read afterwards,
            // and the folder clears the status of the leaves that stay.
            if (leaf->isDeleted()) {
                m_busComponents.removeAt(i);
                delete leaf;
            } else {
                leaf->clearStatus();
            }
        }
    }
    clearStatus();
    // The caller of a deleted root still holds it and must see that it is gone.
    if (countsDeleted && m_parentId == 0) setDeleted(1);
    return 0;
}

// ---- leaves ----

const QvField<TRepBusComponent> TRepBusComponent::s_fields[] = {
    {0, &TRepBusComponent::m_busCompId},  {1, &TRepBusComponent::m_subjectId},
    {3, &TRepBusComponent::m_objectType}, {4, &TRepBusComponent::m_objectSubtype},
    {5, &TRepBusComponent::m_objectId},   {6, &TRepBusComponent::m_nodeId},
    {7, &TRepBusComponent::m_rootId},
};

TRepBusComponent::TRepBusComponent() {
    reset();
    m_curObjVersion = 1;
}

TRepBusComponent::~TRepBusComponent() = default;

// The repository and the object version are not touched.
void TRepBusComponent::reset() {
    m_busCompId = 0;
    m_subjectId = 0;
    m_objectType = 0;
    m_objectSubtype = 0;
    m_objectId = 0;
    m_nodeId = 0;
    m_rootId = 0;
    m_parent = nullptr;
}

void TRepBusComponent::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads the leaf's own ids only; the link to its folder is not archived and has to be made by
// attaching it.
void TRepBusComponent::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Works as for folders, with the leaf's own sequence: an existing id is kept, and the subject
// comes from the repository.
int TRepBusComponent::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_busCompId == 0 && tbcfimplDrawId(m_repository, cacheManager, kLeafSequence, m_busCompId) != 0)
        return -1;
    m_subjectId = m_repository->getProjId();
    return 0;
}

int TRepBusComponent::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

// Writes one leaf according to its flags, deleted first, then new, then modified; a leaf with none
// of them succeeds without a call. Any nonzero status becomes -1. Its folder and component ids
// should be set by now, which addChild does for new leaves.
int TRepBusComponent::store(zostream*) {
    if (!m_repository) return -1;
    QVASSERT(m_nodeId != 0);
    QVASSERT(m_busCompId != 0);
    int status = 0;
    if (isDeleted()) {
        // Never stored: nothing to remove.
        if (!isNew()) status = m_repository->deleteBusComponent(this);
    } else if (isNew()) {
        status = m_repository->insertBusComponent(this);
    } else if (isModified()) {
        status = m_repository->updateBusComponent(this);
    }
    return status == 0 ? 0 : -1;
}

// Unlike a folder, a leaf cannot stand at the top, so a null folder is refused, as is a leaf
// without a parent.
int TRepBusComponent::reLocate(TRepBCF* newFolder) {
    if (isDeleted() || !newFolder || !m_parent) return 0;
    TRepBCF* oldFolder = m_parent;
    const size_t at = indexOfAddress(oldFolder->m_busComponents, this);
    if (at == RW_NPOS) return 0;
    // Taken out before it is added, so that only one folder ever owns the leaf. addChild then sets
    // its parent, folder id and root id.
    oldFolder->m_busComponents.removeAt(at);
    oldFolder->setModified(1);
    (void)newFolder->addChild(this, 0);  // a moved component is not new: the add only links it
    setModified(1);

    return 1;
}

// Copies one reference into targetFolder as a new leaf and returns 1 or 0. As with folders, the
// map is used up by the call whatever the result.
int TRepBusComponent::copy(TRepBCF* targetFolder, const TRuntimeClass* leafClass, TRepBCFBCMap* map) {
    const std::unique_ptr<TRepBCFBCMap> consumed(map);
    if (isDeleted() || !QVASSERT(targetFolder != nullptr)) return 0;
    TRepBusComponent* leaf =
        createOfClass<TRepBusComponent>(leafClass ? leafClass : QV_RUNTIME_CLASS(TRepBusComponent));
    if (!leaf) return 0;
    if (!map) {
        leaf->m_subjectId = m_subjectId;
        leaf->m_objectType = m_objectType;
        leaf->m_objectSubtype = m_objectSubtype;
        leaf->m_objectId = m_objectId;
        leaf->changeReposit(m_repository);
    } else {
        const TRepBCFBCInfo* entry = map->getElement(m_objectType, m_objectId, m_objectSubtype);
        QVASSERT(entry != nullptr);
        QVASSERT(map->getTargetSubjectId() != 0);
        QVASSERT(map->getTargetRepository() != nullptr);
        // For a single leaf, an object without a counterpart in the target makes the copy fail; in
        // a subtree copy such a leaf is merely left out.
        if (!entry || entry->getNewObjectId() == 0) {
            delete leaf;
            return 0;
        }
        leaf->m_subjectId = map->getTargetSubjectId();
        leaf->changeReposit(map->getTargetRepository());
        leaf->m_objectType = entry->getNewObjectType();
        leaf->m_objectId = entry->getNewObjectId();
        leaf->m_objectSubtype = m_objectSubtype;
    }
    return targetFolder->addChild(leaf, 1) ? 1 : 0;
}

// A map with the single entry for this leaf, owned by the caller and made for a later copy().
TRepBCFBCMap* TRepBusComponent::getBCFBCMap() {
    auto* map = new (std::nothrow) TRepBCFBCMap;
    if (!QVASSERT(map != nullptr)) return nullptr;
    std::vector<TRepBCFBCInfo> found{TRepBCFBCInfo(m_objectType, m_objectSubtype, m_objectId)};
    fillMap(*map, found, m_repository, m_subjectId);
    QVASSERT(map->entries() == 1);
    return map;
}

// ---- arranging fetched rows into a tree ----

namespace {

// Where the walk over a fetched tree's flat lists finds each node's children, built once per
// walk so that arranging a tree stays linear in its size.
struct BCFOrganizeIndex {
    // Groups the positions of the rows by the id they hang from, in list order, so each node finds
    // its children with one lookup. Rows (id 2, parent 1), (id 3, parent 1), (id 4, parent 2) give
    // 1 the positions 0 and 1, and 2 the position 2.
    BCFOrganizeIndex(const TRepositoryBase* rep, const RWTPtrOrderedVector<TRepBCF>& folderList,
                     const RWTPtrOrderedVector<TRepBusComponent>& leafList)
        : repository(rep),
          folders(&folderList),
          leaves(&leafList),
          folderCount(folderList.entries()),
          leafCount(leafList.entries()) {
        // Past the first null element nothing is attached: the walk fails there.
        for (size_t i = 0; i < leafCount; ++i) {
            if (!leafList[i]) {
                firstNullLeaf = i;
                break;
            }
            leavesByNode[leafList[i]->getNodeId()].push_back(i);
        }
        for (size_t i = 0; i < folderCount; ++i) {
            if (!folderList[i]) {
                firstNullFolder = i;
                break;
            }
            foldersByParent[folderList[i]->getParentId()].push_back(i);
        }
    }
    // True only for the same repository object, the same two lists and unchanged counts. The
    // contents are not compared, so the lists must not be edited while a walk is running.
    bool serves(const TRepositoryBase* rep, const RWTPtrOrderedVector<TRepBCF>& folderList,
                const RWTPtrOrderedVector<TRepBusComponent>& leafList) const {
        return rep == repository && &folderList == folders && &leafList == leaves &&
               folderList.entries() == folderCount && leafList.entries() == leafCount;
    }

    const TRepositoryBase* repository;
    const RWTPtrOrderedVector<TRepBCF>* folders;
    const RWTPtrOrderedVector<TRepBusComponent>* leaves;
    size_t folderCount, leafCount;
    size_t firstNullFolder = RW_NPOS, firstNullLeaf = RW_NPOS;
    std::unordered_map<uint32_t, std::vector<size_t>> foldersByParent, leavesByNode;
    // Nodes and leaves already in the tree: rows that would hang one twice, or a folder under
    // itself, fail the walk instead of handing one object to two owners.
    std::unordered_set<const void*> placed;
};

// The index of the walk now running on this thread, null outside one. Being per thread, it keeps
// walks on different threads apart.
thread_local BCFOrganizeIndex* t_organizeIndex = nullptr;

// Publishes an index for the length of a call and puts the previous one back on every way out,
// including an exception. With a null index, as in nested calls, it changes nothing.
class OrganizeIndexScope {
  public:
    explicit OrganizeIndexScope(BCFOrganizeIndex* index)
        : m_previous(t_organizeIndex), m_set(index != nullptr) {
        if (m_set) t_organizeIndex = index;
    }
    ~OrganizeIndexScope() {
        if (m_set) t_organizeIndex = m_previous;
    }
    OrganizeIndexScope(const OrganizeIndexScope&) = delete;
    OrganizeIndexScope& operator=(const OrganizeIndexScope&) = delete;

  private:
    BCFOrganizeIndex* m_previous;
    bool m_set;
};

}  // namespace

// Hangs the listed leaves and folders below folder, depth first; 0 on success, -1 when rows
// contradict each other or a list holds a null. The lists keep their pointers although the tree
// now owns the attached objects, so the lists must not destroy those as well. Rows whose parent is
// never reached stay unattached and are not an error.
int TRepositoryBase::organizeBCFSubTree(TRepBCF* folder, RWTPtrOrderedVector<TRepBCF>& folders,
                                        RWTPtrOrderedVector<TRepBusComponent>& components) {
    if (!folder) return 0;
    // Nested calls for the attached folders (made through the virtual slot) reuse the outer index.
    std::unique_ptr<BCFOrganizeIndex> own;
    BCFOrganizeIndex* index = t_organizeIndex;
    // A walk over other lists, started while one is running, gets an index of its own and does not
    // disturb the outer one.
    if (!index || !index->serves(this, folders, components)) {
        own = std::make_unique<BCFOrganizeIndex>(this, folders, components);
        index = own.get();
    }
    const OrganizeIndexScope scope(own.get());
    // The starting folder counts as placed, so rows that lead back to it are caught. If A (id 2)
    // names parent 3 and B (id 3) names parent 2, a walk from A places B and then meets A again:
    // the result is -1 instead of an endless descent.
    index->placed.insert(folder);
    const uint32_t nodeId = folder->getNodeId();

    if (auto it = index->leavesByNode.find(nodeId); it != index->leavesByNode.end()) {
        for (size_t at : it->second) {
            TRepBusComponent* leaf = components[at];
            if (!index->placed.insert(leaf).second) return -1;
            folder->attachChild(leaf);
        }
    }
    // Tested after the leaves ahead of the null were attached, so a failed walk can leave a partly
    // filled tree.
    if (index->firstNullLeaf != RW_NPOS) return -1;

    if (auto it = index->foldersByParent.find(nodeId); it != index->foldersByParent.end()) {
        for (size_t at : it->second) {
            TRepBCF* child = folders[at];
            if (!index->placed.insert(child).second) return -1;
            // Attached before the descent, because attachChild passes the root id on and the
            // levels below take it from this child.
            folder->attachChild(child);
            if (organizeBCFSubTree(child, folders, components) != 0) return -1;
        }
    }
    if (index->firstNullFolder != RW_NPOS) return -1;
    return 0;
}
