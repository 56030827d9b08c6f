// Database definitions: id assignment for all their sources in one round trip, copies, temporary
// ids, the agent-cache key; the source's XML information; and the repository's fetch of a
// definition and delete of its source shortcuts.

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tsource.h"

QV_IMPLEMENT_SERIAL(TSrcXMLInfo, TRepXMLInfo, CLASSID_TSrcXMLInfo)

namespace {

// Sequence names by counter, in the order the requests go out.
constexpr const char* kCounterSeq[TSrcIdCounters::KINDS] = {"SRCSEQ", "FLDSEQ", "PICSEQ", "SELSEQ", "FILESSEQ"};
constexpr const char* kTdbdDbdSeq = "DBDSEQ";
constexpr uint32_t kIdKindDbd = 11;
constexpr uint32_t kTdbdShift = 0x7fffffff;

// Moves an id from 1 to 0x7fffffff into the upper half of the 32-bit range: 1 becomes 0x80000000
// and 0x7fffffff becomes 0xfffffffe, so the sum cannot overflow. 0 stays 0, meaning no id yet, and
// an id already in the upper half is left as it is.
void tdbdShiftId(uint32_t& id) {
    if (id != 0 && id <= kTdbdShift) id += kTdbdShift;
}

}  // namespace

// ==== TSrcXMLInfo ====

void TSrcXMLInfo::serialize(QvArchive& ar) const {
    TRepXMLInfo::serialize(ar);
    // The class adds no fields of its own but still writes an empty block after the base data.
    // deserialize reads that block back, so the two must change together.
    qvWriteBlock(ar, *this, std::span<const QvField<TSrcXMLInfo>>{});
}

void TSrcXMLInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepXMLInfo::deserialize(ar, parent);
    qvReadBlock(ar, *this, std::span<const QvField<TSrcXMLInfo>>{});
}

// ==== TRepDBD: members ====

void TRepDBD::reset() {
    // The source and shortcut pointers are dropped without freeing their objects. The cache id is
    // different: setRepCacheId allocates it for this definition, so it is deleted here.
    m_name.clear();
    m_flatFileText.clear();
    m_objectId = m_subjectId = 0;
    m_kind = m_dbSubType = m_dbType = m_rootSourceId = 0;
    m_source = nullptr;
    m_shortcut = nullptr;
    m_partOfShortCut = 0;
    m_versionNumber = 0;
    delete m_cacheId;
    m_cacheId = nullptr;
    m_raCached = 0;
}

void TRepDBD::deleteSources(TRepSource* source) {
    if (source == nullptr) return;
    // A source's destructor frees the sources after and below it.
    if (source == m_source) m_source = nullptr;
    delete source;
}

void TRepDBD::setShortcutObject(TRepShortCut* shortcut) {
    // Setting the shortcut already held must be a no-op, because the delete below would free the
    // very object being stored. Otherwise the old shortcut is freed and the definition takes over
    // the new one; null just frees the old.
    if (shortcut == m_shortcut) return;
    delete m_shortcut;
    m_shortcut = shortcut;
}

void TRepDBD::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The cache id can be set once; another call is refused until reset has cleared it. The
    // definition keeps its own copy of the id, tied to the given cache.
    if (!QVASSERT(m_cacheId == nullptr)) return;
    if (!QVASSERT(cache != nullptr && id != nullptr)) return;
    m_cacheId = new TRepCacheId(*id);
    m_cacheId->setRepCache(cache);
}

uint32_t TRepDBD::getSubjectId(int ownOnly) const {
    // With a shortcut in place its subject id is the answer, unless the caller asks for the
    // definition's own. The shortcut is asked with 1, so it too answers for itself.
    return m_shortcut == nullptr || ownOnly ? m_subjectId : m_shortcut->getSubjectId(1);
}

TRepVersionProps* TRepDBD::getVersionProps(int ownOnly) const {
    // Version properties, lock state, status, visibility and parent reference time are kept by the
    // root source. The definition forwards to it and answers null or 0 while it has no source.
    return m_source != nullptr ? m_source->getVersionProps(ownOnly) : nullptr;
}

void TRepDBD::fixVersionProps() {
    if (m_source != nullptr) m_source->fixVersionProps();
}

int TRepDBD::isLocked() const {
    return m_source != nullptr ? m_source->isLocked() : 0;
}

void TRepDBD::changeStatus() {
    if (m_source != nullptr) m_source->changeStatus();
}

uint32_t TRepDBD::getIsVisible(int ownOnly) const {
    return m_source != nullptr ? m_source->getIsVisible(ownOnly) : 0;
}

uint32_t TRepDBD::getParentRefTime() const {
    return m_source != nullptr ? m_source->getParentRefTime() : 0;
}

void TRepDBD::changeReposit(TRepositoryBase* repository) {
    TRepositObject::changeReposit(repository);
    if (m_shortcut != nullptr) m_shortcut->changeReposit(repository);
}

// ==== TRepDBD: ids ====

int TRepDBD::assignIds(TCacheManager* cache) {
    // Ids are given out in two walks over the source tree: countIds counts what is missing, one
    // request fetches the number ranges, and the private assignIds hands them out. Sources that
    // already have ids keep them.
    if (!QVASSERT(m_source != nullptr)) return -1;
    // Ids come from the repository and the version properties name its user: without either the
    // source says which is missing, and so does the repository when there is one.
    if (QvUString missing =
            m_repository == nullptr
                ? QvUString::format(u"The database definition \"%s\" of source \"%s\" has no "
                                    u"repository: call changeReposit(repository) on it",
                                    m_name.c_str(), m_source->getName().c_str())
            : m_repository->getUser() == nullptr
                ? QvUString::format(u"The repository of source \"%s\" has no user: the host gives "
                                    u"the repository its user (TRepositoryBase::m_user) before "
                                    u"objects are created or saved",
                                    m_source->getName().c_str())
                : QvUString();
        !missing.isEmpty()) {
        m_source->setError(missing);
        if (m_repository != nullptr) m_repository->setError(missing);
        return -1;
    }
    // The definition's own id must exist before countIds runs, because that walk copies it into
    // the m_dbdId of the sources it visits.
    if (m_objectId == 0) {
        QVASSERT(m_shortcut == nullptr);
        if (drawSequence(cache, m_repository, kTdbdDbdSeq, 1, m_objectId) != 0) {
            // A failed draw puts the id back to 0, so that a later call sees it as missing and
            // draws again.
            m_objectId = 0;
            return -1;
        }
    }
    // The current project id goes to the shortcut when there is one, and the definition's own
    // subject id is then left alone. Without a shortcut, the definition and the root source's flat
    // file take it.
    if (m_shortcut != nullptr) {
        if (TRepositoryBase* repository = m_shortcut->getRepository(); QVASSERT(repository != nullptr))
            m_shortcut->m_subjectId = repository->getProjId();
    } else {
        m_subjectId = m_repository->getProjId();
        if (TRepFileDesc* file = m_source->getFlatFileObject()) file->setFolderId(m_subjectId);
    }
    // countIds refuses a source that does not point back to this definition. The root gets its
    // back pointer here; the walk sets it for next and child sources before it reaches them.
    m_source->m_dbd = this;
    TSrcIdCounters counters;
    if (countIds(m_source, counters) != 0) return -1;
    int result = 0;
    bool any = false;
    for (uint32_t c : counters.count) any = any || c > 0;
    if (any) {
        RWTPtrOrderedVector<RMultiNextSeq> requests;
        // Kinds with nothing missing are not requested, so a position in the request list is not a
        // counter index. With counts at 0 and 3 alone, the second request is SELSEQ.
        for (int k = 0; k < TSrcIdCounters::KINDS; ++k)
            if (counters.count[k] > 0) requests.append(new RMultiNextSeq(kCounterSeq[k], counters.count[k]));
        const int fetched = cache != nullptr ? cache->getNextSequences(requests) : m_repository->multiNextSeq(requests);
        if (fetched == 0) {
            // The first ids are matched to their counters by sequence name, since skipped kinds
            // shift the positions in the list.
            for (const RMultiNextSeq* r : requests) {
                const char* name = r->getSeqName();
                for (int k = 0; name != nullptr && k < TSrcIdCounters::KINDS; ++k)
                    if (std::strcmp(name, kCounterSeq[k]) == 0) counters.next[k] = r->firstId;
            }
        }
        // The requests are freed before the result is tested, so the failure path releases them
        // too.
        requests.clearAndDestroy();
        if (fetched != 0) return -1;
        // A failure here does not return at once: it is kept in result and returned at the end,
        // after offsets and version properties have been fixed.
        result = assignIds(m_source, counters);
    }
    fixOffsets(nullptr);
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    m_source->fixVersionProps();
    if (TRepShortCut* shortcut = m_source->getShortcutObject()) {
        if (shortcut->assignIds(cache) != 0) return -1;
        if (m_shortcut != nullptr)
            if (TRepositoryBase* repository = m_shortcut->getRepository())
                m_shortcut->m_subjectId = repository->getProjId();
    }
    return result;
}

int TRepDBD::countIds(TRepSource* source, TSrcIdCounters& counters) {
    // The chain of next sources is walked here; only child sources recurse.
    for (TRepSource* s = source; s != nullptr; s = s->m_nextSource) {
        // The counting walk also prepares the tree: it stamps the definition's id, subject and
        // version on the sources and repairs their links. A source belonging to another definition
        // stops it with -1.
        if (!QVASSERT(s->m_dbd == this)) return -1;
        if (s->m_objectId == 0) ++counters.count[TSrcIdCounters::SOURCES];
        if (s->m_selectionId == 0) ++counters.count[TSrcIdCounters::SELECTIONS];
        // A file id is counted only when there is a file object to carry it. This test and the two
        // above must match those in the private assignIds, or more numbers are taken than were
        // fetched.
        if (s->getFlatFileObject() != nullptr && s->m_fileId == 0) ++counters.count[TSrcIdCounters::FILES];
        QVASSERT(s->m_dbdId == 0 || s->m_dbdId == m_objectId);
        s->m_dbdId = m_objectId;
        s->m_subjectId = m_subjectId;
        s->m_versionNumber = m_versionNumber;
        if (s->countIds(counters) != 0) return -1;
        // The next source gets its back pointer and parent before the loop moves on to it, because
        // the check at the top of the loop looks at the back pointer. Siblings share one parent; a
        // child gets the current source as its parent.
        if (s->m_nextSource != nullptr) {
            s->m_nextSource->m_dbd = this;
            s->m_nextSource->m_parentSource = s->m_parentSource;
        }
        if (TRepSource* child = s->m_firstChildSource) {
            child->m_dbd = this;
            child->m_parentSource = s;
            if (countIds(child, counters) != 0) return -1;
        }
    }
    return 0;
}

int TRepDBD::assignIds(TRepSource* source, TSrcIdCounters& counters) {
    // Follows the same path as countIds: along the next sources in the loop, into child sources by
    // recursion. The counters have been filled with the first fetched ids by now.
    for (TRepSource* s = source; s != nullptr; s = s->m_nextSource) {
        if (s->m_objectId == 0) {
            s->m_objectId = counters.take(TSrcIdCounters::SOURCES);
            // The root source is the object a save stores; the others go with it.
            if (s == m_source && !s->isNew()) s->setUnstoredOwnId(1);
        }
        if (s->m_selectionId == 0) s->m_selectionId = counters.take(TSrcIdCounters::SELECTIONS);
        if (TRepFileDesc* file = s->getFlatFileObject()) {
            if (s->m_fileId == 0) {
                // A file object without an id is first moved to the definition's repository, then
                // given the same id as the source's m_fileId and the definition's subject as its
                // folder.
                file->changeReposit(m_repository);
                s->m_fileId = counters.take(TSrcIdCounters::FILES);
                file->setFileId(s->m_fileId);
                file->setFolderId(m_subjectId);
            }
        } else {
            // Without a file object a leftover file id would point at nothing, so it is cleared.
            s->m_fileId = 0;
        }
        // The definition records its root's id only now, since a new root had none before this
        // pass.
        if (s == m_source) {
            QVASSERT(s->m_objectId != 0);
            m_rootSourceId = s->m_objectId;
        }
        if (s->assignIds(counters) != 0) return -1;
        if (s->m_firstChildSource != nullptr && assignIds(s->m_firstChildSource, counters) != 0) return -1;
    }
    return 0;
}

void TRepDBD::setShortSkirtsIds() {
    // A top bit that is set reads as a negative number and means the definition was shifted
    // before, so the whole tree is skipped. Otherwise id 5 becomes 0x80000004, and the shortcut
    // takes the same id.
    if (static_cast<int32_t>(m_objectId) < 0) return;
    tdbdShiftId(m_objectId);
    tdbdShiftId(m_rootSourceId);
    if (m_source != nullptr) m_source->setShortSkirtsIds();
    if (m_shortcut != nullptr) m_shortcut->m_objectId = m_objectId;
}

// ==== TRepDBD: copy ====

void TRepDBD::assignPlain(const TRepDBD& other) {
    // Copies the plain values and leaves out source tree, shortcut and cache id. Those pointers
    // are owned, and sharing them would have two definitions free the same objects.
    TRepositObject::bitwiseCopy(&other);
    m_name = other.m_name;
    m_flatFileText = other.m_flatFileText;
    m_objectId = other.m_objectId;
    m_subjectId = other.m_subjectId;
    m_kind = other.m_kind;
    m_dbSubType = other.m_dbSubType;
    m_dbType = other.m_dbType;
    m_rootSourceId = other.m_rootSourceId;
    m_partOfShortCut = other.m_partOfShortCut;
    m_versionNumber = other.m_versionNumber;
}

void TRepDBD::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepDBD*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    assignPlain(*other);
}

int TRepDBD::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TRepDBD*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The copy must start without a shortcut, because the pointer is overwritten below and an old
    // object would be lost. The source tree is not copied here: the root held before the call is
    // put back afterwards.
    if (!QVASSERT(m_shortcut == nullptr)) return 0;
    TRepSource* root = m_source;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    assignPlain(*other);
    m_source = root;
    if (other->m_shortcut != nullptr) {
        auto* copy = dynamic_cast<TRepShortCut*>(other->m_shortcut->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(copy != nullptr)) return 0;
        m_shortcut = copy;
    }
    return 1;
}

int TRepDBD::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TRepDBD*>(source);
    if (!QVASSERT(other != nullptr)) return 0;
    if (other == this) return 1;
    // assignPlain overwrites ids and version with the other's, so the values that make up this
    // definition's identity are saved first and put back after it.
    const uint32_t id = m_objectId, rootId = m_rootSourceId, subject = m_subjectId, version = m_versionNumber;
    TRepSource* root = m_source;
    TRepShortCut* shortcut = m_shortcut;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    assignPlain(*other);
    m_objectId = id;
    m_rootSourceId = rootId;
    m_subjectId = subject;
    m_source = root;
    m_shortcut = shortcut;
    // With a copy engine and without the shortcut flag, the definition keeps its version;
    // otherwise it takes the other's. Replacing version 2 from version 5 gives 2 in the first case
    // and 5 in the second.
    if (copyEngine != nullptr && (flags & TRepTable::REPLACE_SHORTCUT_OBJECT) == 0) m_versionNumber = version;
    // The shortcut follows the other side: replaced in place when both have one, cloned when this
    // side has none, and freed when the other has none.
    if (other->m_shortcut != nullptr) {
        if (m_shortcut != nullptr) {
            if (m_shortcut->replaceObject(other->m_shortcut, flags, copyEngine) == 0) return 0;
        } else {
            m_shortcut = dynamic_cast<TRepShortCut*>(other->m_shortcut->createDeepCopy(flags, copyEngine));
            QVASSERT(m_shortcut != nullptr);
        }
    } else {
        setShortcutObject(nullptr);
    }
    return 1;
}

int TRepDBD::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* match = dynamic_cast<TRepDBD*>(matched);
    // With a match, the match's id is registered along with this definition's own; without one,
    // its own id goes in with 0 beside it. setIds later asks for the new id under the same kind
    // number.
    copyEngine->addIds(kIdKindDbd, match != nullptr ? match->m_objectId : m_objectId,
                       match != nullptr ? m_objectId : 0, addShift, removeShift);
    return 1;
}

int TRepDBD::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    m_objectId = copyEngine->getNewObjectId(kIdKindDbd, m_objectId);
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        // A definition that is part of a shortcut keeps its subject id; otherwise it moves to the
        // current project. The shortcut's object id follows the definition's new id in both cases.
        if (!m_partOfShortCut && QVASSERT(repository != nullptr)) m_shortcut->m_subjectId = repository->getProjId();
        m_shortcut->m_objectId = m_objectId;
    } else if (!m_partOfShortCut && m_repository != nullptr) {
        m_subjectId = m_repository->getProjId();
    }
    return 1;
}

// ==== the repository's fetch of a definition ====

namespace {
constexpr unsigned kTypeDbd = 22;
constexpr unsigned kLastOwnId = 0x7FFFFFFF;
constexpr unsigned kTdbdAppErrBadDbType = 165;
constexpr unsigned kTdbdAppErrBadDataType = 167;
constexpr int kSideSource = 1;

// 0 when the datatype of field is known to the type, after dropping the attributes the type does
// not define; else -1 (reported).
[[nodiscard]] int checkFetchedField(TRepositoryBase& repository, NRTS& registry, TTableField* field,
                                    unsigned type, unsigned subType) {
    if (registry.isDataTypeValid(type, static_cast<unsigned>(field->m_dataType)) == 0) {
        repository.handleError(kTdbdAppErrBadDataType, 0, 0, u"", u"");
        return -1;
    }
    auto* sourceField = dynamic_cast<TSourceField*>(field);
    RWTPtrSortedVector<TTableFieldAttr>* values = sourceField != nullptr ? sourceField->getFieldAttrs() : nullptr;
    if (values == nullptr) return 0;
    // Runs from the back because removeAt moves later entries down, which would make a forward
    // loop skip one. Removing an entry does not free it, hence the delete.
    for (size_t i = values->entries(); i-- > 0;) {
        TTableFieldAttr* attribute = (*values)[i];
        if (!QVASSERT(attribute != nullptr)) continue;
        // An attribute this installation does not define is dropped, not an error.
        if (registry.isFldAttrValid(type, subType, attribute->m_attrId, kSideSource) == 0) {
            values->removeAt(i);
            delete attribute;
        }
    }
    return 0;
}
}  // namespace

int TRepositoryBase::validateFetchedSource(TRepSource* source) {
    if (!QVASSERT(source != nullptr && source->getDBD() != nullptr)) return -1;
    // Sources with ids up to 0x7FFFFFFF pass unchecked. Id 0x80000000 is the first whose database
    // type is looked up in the registry.
    if (source->getObjectId() <= kLastOwnId) return 0;
    if (!QVASSERT(m_dbTypeRegistry != nullptr)) return -1;
    const unsigned type = source->getDBD()->getDbType(), subType = source->getDBD()->getDbSubType();
    if (m_dbTypeRegistry->isDBTypeValid(type, kSideSource) == 0 ||
        m_dbTypeRegistry->isDBSubTypeValid(type, subType, 1) == 0) {
        handleError(kTdbdAppErrBadDbType, 0, 0, u"", u"");
        return -1;
    }
    // Data types and attributes are checked for plug-in database types alone. The hidden fields
    // are kept in a list of their own, so they need a second loop.
    if (m_dbTypeRegistry->isPluginDbType(type) == 0) return 0;
    for (TTableField* f = source->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (checkFetchedField(*this, *m_dbTypeRegistry, f, type, subType) != 0) return -1;
    if (RWTPtrOrderedVector<TSourceField>* hidden = source->getHiddenFields())
        for (TSourceField* f : *hidden)
            if (checkFetchedField(*this, *m_dbTypeRegistry, f, type, subType) != 0) return -1;
    return 0;
}

int TRepositoryBase::fetchDBD(unsigned id, unsigned version, unsigned refTime, TRepDBD*& dbd, eQVShortCutMode mode,
                              unsigned lockType) {
    if (id == 0) return -1;
    QVASSERT(dbd == nullptr);
    dbd = nullptr;
    TRepositObject* object = nullptr;
    // The fetch delivers a source, not a definition; the definition is reached through the
    // source's back pointer.
    if (fetchOneObject(kTypeDbd, id, version, refTime, mode, lockType, object) != 0) return -1;
    auto* source = dynamic_cast<TRepSource*>(object);
    if (!QVASSERT(source != nullptr && source->getDBD() != nullptr)) {
        delete object;
        return -1;
    }
    // The definition owns its source tree: from here the definition is what is freed or handed
    // out. A source outside its definition's tree is freed on its own.
    std::unique_ptr<TRepDBD> definition(source->getDBD());
    TRepSource* root = definition->getSource();
    if (root == nullptr || root->find(source->getObjectId()) != source) {
        delete source;
        return -1;
    }
    // Returning here frees the definition together with its tree. The caller's pointer is set
    // after this check has passed and stays null on failure.
    if (validateFetchedSource(source) != 0) return -1;
    dbd = definition.release();
    return 0;
}

int TRepositoryBase::deleteSourceShortCut(TRepDBD* dbd, int) {
    // A definition without a shortcut answers -1 but is not reported, unlike a null pointer.
    if (!QVASSERT(dbd != nullptr) || dbd->getShortcutObject() == nullptr) return -1;
    if (const int result = deleteShortCut(dbd->getShortcutObject(), 0); result != 0) return result;
    // Next before child, depth first.
    std::vector<TRepSource*> pending;
    // An explicit stack replaces recursion, so long source chains do not use up the call stack.
    // The first failing delete ends the walk, and shortcuts deleted before it are not brought back
    // here.
    if (dbd->getSource() != nullptr) pending.push_back(dbd->getSource());
    while (!pending.empty()) {
        TRepSource* s = pending.back();
        pending.pop_back();
        if (TRepShortCut* shortcut = s->getShortcutObject()) {
            TRepositoryBase* repository = shortcut->getRepository();
            if (!QVASSERT(repository != nullptr)) return -1;
            if (const int result = repository->deleteShortCut(shortcut, 0); result != 0) return result;
        }
        // The child is pushed first so that the next source is popped first. If A has next B and
        // child C, and B has child D, the order is A, B, D, C.
        if (s->getFirstChildSource() != nullptr) pending.push_back(s->getFirstChildSource());
        if (s->getNextSource() != nullptr) pending.push_back(s->getNextSource());
    }
    return 0;
}
