/*
 * Collects import conflict rules and turns them into configurations for the copy. Label, query and
 * type rules become TResolution objects in TApplyConflicts, while rules for named objects go into
 * a TConflictsByFolder found by folder id. addObjsToRetrieveConflicts adds a record per object of
 * a folder and stamps it with the default of that moment, so the rules and the default have to be
 * set before it runs. applyConflicts then passes the first kind of rule to the repository and, if
 * that succeeds, gives the folder records to the copy objects of their folders. The lists hold raw
 * pointers, whose objects the owning classes destroy.
 */
#include "reposit/copy/rescflts.h"

#include <algorithm>
#include <string>

#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TResolution, TObject, CLASSID_TResolution)
QV_IMPLEMENT_SERIAL(TQryResolution, TResolution, CLASSID_TQryResolution)
QV_IMPLEMENT_SERIAL(TLabelResolution, TResolution, CLASSID_TLabelResolution)
QV_IMPLEMENT_SERIAL(TTypeResolution, TResolution, CLASSID_TTypeResolution)
QV_IMPLEMENT_SERIAL(TConflictsByFolder, TObject, CLASSID_TConflictsByFolder)
QV_IMPLEMENT_SERIAL(TApplyConflicts, TObject, CLASSID_TApplyConflicts)
QV_IMPLEMENT_SERIAL(TConfigInfo, TObject, CLASSID_TConfigInfo)

#define RESCFLTS_ARCHIVE(Class, Base)                  \
    void Class::serialize(QvArchive& ar) const {       \
        Base::serialize(ar);                           \
        qvWriteBlock(ar, *this, s_fields);             \
    }                                                  \
    void Class::deserialize(QvArchive& ar, TObject*) { \
        Base::deserialize(ar, nullptr);                \
        qvReadBlock(ar, *this, s_fields);              \
    }

// ---- resolutions ----

const QvField<TResolution> TResolution::s_fields[] = {
    {1, &TResolution::m_resolution},
    {2, &TResolution::m_secondValue},
};
// Both directions handle the base first and then this class's own block, and they share one field
// table, so a change to the table alters writing and reading together. Tags count per class: the
// derived classes below start again at 1.
RESCFLTS_ARCHIVE(TResolution, TObject)

uint32_t TResolution::getResolutionType() const {
    // The 0 returned below is also the label kind, so a new subclass without its own override
    // could not be told from a label rule by countOfType.
    REPOSIT_BASE_DEFAULT();
    return 0;
}

TQryResolution::TQryResolution(uint32_t resolution, TRepQuery* query, uint32_t flags)
    : TResolution(resolution, flags), m_pQuery(query) {}

// The query belongs to this object from construction on, so a caller that passed one in must not
// delete it or use it after this point.
TQryResolution::~TQryResolution() {
    delete m_pQuery;
}

// The query is claimed as a TRepQuery: an object of any other class fails the read.
const QvField<TQryResolution> TQryResolution::s_fields[] = {
    qvField<&TQryResolution::m_pQuery>(1, qvIfNotEmpty),
};
RESCFLTS_ARCHIVE(TQryResolution, TResolution)

const QvField<TLabelResolution> TLabelResolution::s_fields[] = {
    {1, &TLabelResolution::m_labelName},
};
RESCFLTS_ARCHIVE(TLabelResolution, TResolution)

const QvField<TTypeResolution> TTypeResolution::s_fields[] = {
    {1, &TTypeResolution::m_objectType},
};
RESCFLTS_ARCHIVE(TTypeResolution, TResolution)

// ---- named objects ----

TConfigInfo::TConfigInfo(const QvUString& objectName, const QvUChar* dbdName, uint32_t objectType,
                         uint32_t objectSubtype, uint32_t resolution)
    : m_objectName(objectName),
      m_pDbdName(dbdName ? std::make_unique<QvUString>(dbdName) : nullptr),
      m_objectType(objectType),
      m_objectSubtype(objectSubtype),
      m_resolution(resolution) {}

// Written by hand because the unique_ptr member cannot be copied: the copy gets its own
// database-definition name, or null when the source has none. A new member has to be added here
// and in operator= as well as in the field table.
TConfigInfo::TConfigInfo(const TConfigInfo& other)
    : TObject(other),
      m_objectName(other.m_objectName),
      m_pDbdName(other.m_pDbdName ? std::make_unique<QvUString>(*other.m_pDbdName) : nullptr),
      m_objectType(other.m_objectType),
      m_objectSubtype(other.m_objectSubtype),
      m_resolution(other.m_resolution) {}

TConfigInfo& TConfigInfo::operator=(const TConfigInfo& other) {
    if (this != &other) {
        m_objectName = other.m_objectName;
        m_pDbdName = other.m_pDbdName ? std::make_unique<QvUString>(*other.m_pDbdName) : nullptr;
        m_objectType = other.m_objectType;
        m_objectSubtype = other.m_objectSubtype;
        m_resolution = other.m_resolution;
    }
    return *this;
}

TConfigInfo::~TConfigInfo() = default;

bool TConfigInfo::operator<(const TConfigInfo& other) const {
    // foldedLess repeats these first two keys and then falls back on this operator, so a change to
    // the order has to be made in both places.
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectSubtype != other.m_objectSubtype) return m_objectSubtype < other.m_objectSubtype;
    if (!m_objectName.equalsIgnoreCase(other.m_objectName)) {
        const int folded = m_objectName.compareIgnoreCase(other.m_objectName);
        if (folded != 0) return folded < 0;
        return m_objectName.compare(other.m_objectName) < 0;
    }
    if (m_pDbdName && other.m_pDbdName) return m_pDbdName->compare(*other.m_pDbdName) < 0;
    return false;
}

// The database-definition name and the resolution are left out, so records that differ only in
// those are equal here, although operator< may still order them by database name. Do not replace
// one test with the other.
int TConfigInfo::operator==(const TConfigInfo& other) const {
    return m_objectName == other.m_objectName && m_objectType == other.m_objectType &&
                   m_objectSubtype == other.m_objectSubtype
               ? 1
               : 0;
}

// Source and target get the same name, type and subtype, so the record by itself renames nothing;
// only the resolution says what happens. The database-definition name is not passed on.
TCopyConfig* TConfigInfo::getCopyConfig() const {
    auto* config = new TCopyConfig;
    config->m_sourceName = config->m_targetName = m_objectName;
    config->m_sourceType = config->m_targetType = m_objectType;
    config->m_sourceSubType = config->m_targetSubType = m_objectSubtype;
    config->m_resolution = m_resolution;
    return config;
}

// The database-definition name is a text that may be absent, which a plain text field cannot
// tell from an empty one.
struct TConfigInfoFields {
    // Dereferences the name, so it must only run when isEmpty is false; the qvIfNotEmpty mark in
    // the field table goes with that condition.
    static void write(QvArchive& ar, const TConfigInfo& o, short tag) { ar.writeString(tag, *o.m_pDbdName); }
    static void read(QvArchive& ar, TConfigInfo& o) {
        auto text = std::make_unique<QvUString>();
        // The name is stored only when the read returns 0; after a failed read the record keeps
        // the name it had, or null.
        if (ar.readString(*text) == 0) o.m_pDbdName = std::move(text);
    }
    static bool isEmpty(const TConfigInfo& o) { return !o.m_pDbdName; }
    static constexpr QvFieldOps<TConfigInfo> s_dbdName{&write, &read, &isEmpty};
};

const QvField<TConfigInfo> TConfigInfo::s_fields[] = {
    {1, &TConfigInfo::m_objectName}, {2, &TConfigInfoFields::s_dbdName, qvIfNotEmpty},
    {3, &TConfigInfo::m_objectType}, {4, &TConfigInfo::m_objectSubtype},
    {5, &TConfigInfo::m_resolution},
};
RESCFLTS_ARCHIVE(TConfigInfo, TObject)

// ---- folders and the whole record ----

TConflictsByFolder::~TConflictsByFolder() {
    // The unique_ptr frees only the list itself, so the records in it have to be destroyed first.
    // The second list is a direct member and needs no null test.
    if (m_pConfigs) m_pConfigs->clearAndDestroy();
    m_readConfigs.clearAndDestroy();
}

void TConflictsByFolder::appendConfig(TConfigInfo* config) {
    if (!m_pConfigs) m_pConfigs = std::make_unique<RWTPtrOrderedVector<TConfigInfo>>();
    m_pConfigs->append(config);
}

void TConflictsByFolder::appendReadConfig(TConfigInfo* config) {
    if (!m_pConfigs) m_pConfigs = std::make_unique<RWTPtrOrderedVector<TConfigInfo>>();
    m_readConfigs.append(config);
}

void TConflictsByFolder::addConfig(uint32_t resolution, const QvUString& name, uint32_t type,
                                   uint32_t subType, const QvUChar* extraName) {
    auto* config = new TConfigInfo(name, extraName, type, subType, resolution);
    if (!m_pConfigs) m_pConfigs = std::make_unique<RWTPtrOrderedVector<TConfigInfo>>();
    // After the records it does not sort before, so that equal records keep the order given.
    auto begin = m_readConfigs.begin();
    // upper_bound needs the list to be sorted by operator< already. With records A, B, B in the
    // list, another B goes to position 3, behind its equals, and so reaches the copy after them:
    // the rule given last wins.
    auto at = std::upper_bound(begin, m_readConfigs.end(), config,
                               [](const TConfigInfo* a, const TConfigInfo* b) { return *a < *b; });
    m_readConfigs.insertAt(static_cast<size_t>(at - begin), config);
}

namespace {

// A record with its name folded once, so that a sort folds each name once rather than at every
// comparison. Compares exactly as TConfigInfo::operator< does.
struct FoldedConfig {
    std::u16string folded;
    std::unique_ptr<TConfigInfo> record;
};

bool foldedLess(const FoldedConfig& a, const FoldedConfig& b) {
    const TConfigInfo& x = *a.record;
    const TConfigInfo& y = *b.record;
    if (x.getObjectType() != y.getObjectType()) return x.getObjectType() < y.getObjectType();
    if (x.getObjectSubtype() != y.getObjectSubtype()) return x.getObjectSubtype() < y.getObjectSubtype();
    // Folding keeps the length, so the folded texts order as the names compared ignoring case.
    if (const int folded = a.folded.compare(b.folded)) return folded < 0;
    // Names equal ignoring case: the rest of the order decides.
    return x < y;
}

}  // namespace

void TConflictsByFolder::appendObjectRecords(std::vector<std::unique_ptr<TConfigInfo>>& records) {
    std::vector<FoldedConfig> keyed;
    keyed.reserve(records.size());
    for (auto& record : records) {
        // The name has to be folded before the next line moves the record away, since the pointer
        // in the vector is null after that.
        std::u16string folded = qvUFoldText(record->getObjectName());
        keyed.push_back({std::move(folded), std::move(record)});
    }
    records.clear();
    // Sorts by type, subtype and folded name, with equal records staying in the order they came
    // in. For example (type 5, "b"), (type 3, "Z"), (type 5, "A") becomes "Z", "A", "b".
    std::stable_sort(keyed.begin(), keyed.end(), foldedLess);
    // Release hands each record over to the written list, which destroys it later. Only this batch
    // is sorted; it goes behind whatever the list already holds.
    for (auto& entry : keyed) appendConfig(entry.record.release());
}

int TConflictsByFolder::applyConflicts(TCopyObjects* copy, uint32_t defaultResolution) {
    if (!QVASSERT(copy)) return 0;
    if (m_pConfigs) {
        for (TConfigInfo* record : *m_pConfigs) {
            // The default is written into the record itself and stays there. With a default of 32,
            // a record at 0 becomes 32 and one at 8 keeps 8; a later call with another default no
            // longer changes the first. With a default of 0 the record stays at 0.
            if (record->getResolution() == 0 && defaultResolution != 0)
                record->setResolution(defaultResolution);
            copy->addConfigForImport(record->getCopyConfig());
        }
    }
    // Specific records come last: the copy keeps the last of equal configurations.
    for (TConfigInfo* record : m_readConfigs) copy->addConfigForImport(record->getCopyConfig());
    return 0;
}

const QvField<TConflictsByFolder> TConflictsByFolder::s_fields[] = {
    {1, &TConflictsByFolder::m_folderId},
    qvField<&TConflictsByFolder::m_pConfigs>(2, qvIfNotEmpty),
};
RESCFLTS_ARCHIVE(TConflictsByFolder, TObject)

TApplyConflicts::~TApplyConflicts() {
    if (m_pResolutions) m_pResolutions->clearAndDestroy();
    if (m_pFolderConflicts) m_pFolderConflicts->clearAndDestroy();
}

void TApplyConflicts::appendResolution(TResolution* resolution) {
    if (!m_pResolutions) m_pResolutions = std::make_unique<RWTPtrOrderedVector<TResolution>>();
    m_pResolutions->append(resolution);
}

// Appends without looking for a place, so folders have to arrive in ascending id order, which the
// binary search in folderPosition relies on. makeFolderConflicts finds the right position itself.
void TApplyConflicts::appendFolderConflicts(TConflictsByFolder* conflicts) {
    if (!m_pFolderConflicts) m_pFolderConflicts = std::make_unique<RWTPtrOrderedVector<TConflictsByFolder>>();
    m_pFolderConflicts->append(conflicts);
}

// ---- the rules ----

void TApplyConflicts::applyLabelConflict(const QvUString& labelName, uint32_t resolution, uint32_t flags) {
    if (!QVASSERT(!labelName.isEmpty())) return;
    appendResolution(new TLabelResolution(resolution, labelName, flags));
}

void TApplyConflicts::applyQueryConflict(TRepQuery* query, uint32_t resolution, uint32_t flags) {
    // A null query adds no rule. Otherwise the new resolution owns the query and deletes it along
    // with itself.
    if (!QVASSERT(query)) return;
    appendResolution(new TQryResolution(resolution, query, flags));
}

void TApplyConflicts::applyObjectTypeFilterConflict(uint32_t type, uint32_t resolution, uint32_t flags) {
    constexpr uint32_t kAllTasks = 82;
    constexpr uint32_t kAllTransformations = 23;
    constexpr uint32_t kTypeCount = 105;
    // A group type is expanded into one rule for each matching type from 0 to 104, so the list
    // never holds 82 or 23 as a stand-for-all value. If four types match, four rules are added and
    // getTypeFilterCount rises by four.
    if (type == kAllTasks || type == kAllTransformations) {
        for (uint32_t t = 0; t < kTypeCount; ++t)
            if (type == kAllTasks ? TRepObjectType::isTask(t) : TRepObjectType::isWidget(t))
                appendResolution(new TTypeResolution(resolution, t, flags));
        return;
    }
    appendResolution(new TTypeResolution(resolution, type, flags));
}

// Gives the insertion point as well as the match. With folder ids 3, 7, 9 it returns 1 for 7, 2
// for 8 and 3, the end of the list, for 10.
size_t TApplyConflicts::folderPosition(uint32_t folderId) const {
    if (!m_pFolderConflicts) return 0;
    auto begin = m_pFolderConflicts->begin();
    auto at =
        std::lower_bound(begin, m_pFolderConflicts->end(), folderId,
                         [](const TConflictsByFolder* f, uint32_t id) { return f->getFolderId() < id; });
    return static_cast<size_t>(at - begin);
}

TConflictsByFolder* TApplyConflicts::getFolderConflicts(uint32_t folderId) const {
    if (!m_pFolderConflicts) return nullptr;
    const size_t at = folderPosition(folderId);
    // The position alone proves nothing: it may be the end of the list or a folder with a higher
    // id, so both the bound and the id are tested, the bound first.
    if (at < m_pFolderConflicts->entries() && (*m_pFolderConflicts)[at]->getFolderId() == folderId)
        return (*m_pFolderConflicts)[at];
    return nullptr;
}

TConflictsByFolder* TApplyConflicts::makeFolderConflicts(uint32_t folderId) {
    if (!m_pFolderConflicts) m_pFolderConflicts = std::make_unique<RWTPtrOrderedVector<TConflictsByFolder>>();
    auto* folder = new TConflictsByFolder(folderId);
    // Inserting at the searched position keeps the ids ascending. There is no test for an existing
    // id, so callers first make sure that getFolderConflicts finds none.
    m_pFolderConflicts->insertAt(folderPosition(folderId), folder);
    return folder;
}

void TApplyConflicts::applySpecificObjectConflict(uint32_t resolution, uint32_t folderId,
                                                  const QvUString& name, uint32_t type, uint32_t subType,
                                                  const QvUChar* extraName, int create) {
    if (!QVASSERT(!name.isEmpty()) || !QVASSERT(type != 0) || !QVASSERT(folderId != 0)) return;
    TConflictsByFolder* folder = getFolderConflicts(folderId);
    if (!folder) {
        // With create at 0 the rule is dropped without an error when the folder has no record yet;
        // it is added only to folders already known.
        if (!create) return;
        folder = makeFolderConflicts(folderId);
    }
    folder->addConfig(resolution, name, type, subType, extraName);
}

void TApplyConflicts::addObjsToRetrieveConflicts(TLookupFolder* folder) {
    // isEmpty does not look at the default, so the default is tested separately; with neither a
    // rule nor a default there is nothing to record.
    if (isEmpty() && m_defaultResolution == 0) return;
    if (!QVASSERT(folder)) return;
    TConflictsByFolder* records = getFolderConflicts(folder->getSubjectId());
    const bool made = records == nullptr;
    if (made) records = makeFolderConflicts(folder->getSubjectId());
    // A filled written list means the folder was handled before, and a second walk would duplicate
    // its records. An empty list does not count, because addConfig creates one while it stores its
    // record elsewhere.
    if (!made && records->getConfigs() && !records->getConfigs()->isEmpty()) return;
    std::vector<std::unique_ptr<TConfigInfo>> found;
    TLkupIterator walk(*folder);
    while (TLookupObject* entry = walk.next()) {
        // An empty extra name is turned into null below, so the record treats it as absent and not
        // as an empty name.
        const QvUString extra = entry->getExtraName();
        found.push_back(std::make_unique<TConfigInfo>(
            entry->getDispName(), extra.isEmpty() ? nullptr : extra.c_str(), entry->getObjectType(),
            entry->getObjectSubType(), m_defaultResolution));
    }
    records->appendObjectRecords(found);
}

int TApplyConflicts::applyConflicts(TImportManager& manager) {
    return applyConflicts(manager.getTargetReposit(),
                          [&manager](uint32_t folderId) { return manager.getLkupFolder(folderId); });
}

int TApplyConflicts::applyConflicts(TRepositoryBase* repository,
                                    const std::function<TLookupFolder*(uint32_t)>& folderOf) {
    // The repository is needed only when there are label, query or type rules. With just a default
    // or named objects it may be null, and the folder records are applied directly.
    if (!isEmpty()) {
        if (!QVASSERT(repository)) return -1;
        const int rc = repository->findObjectConflicts(*this);
        if (rc != 0) return rc;
    }
    if (!m_pFolderConflicts) return 0;
    for (TConflictsByFolder* records : *m_pFolderConflicts) {
        TLookupFolder* folder = folderOf(records->getFolderId());
        // Stops at the first folder that cannot be found; folders earlier in the list have already
        // received their configurations by then.
        if (!QVASSERT(folder)) return -1;
        // A folder without copy objects is skipped and does not count as an error.
        if (TCopyObjects* copy = folder->getCopyObjects()) records->applyConflicts(copy, m_defaultResolution);
    }
    return 0;
}

unsigned TApplyConflicts::countOfType(uint32_t type) const {
    unsigned count = 0;
    if (m_pResolutions)
        for (const TResolution* resolution : *m_pResolutions)
            if (resolution->getResolutionType() == type) ++count;
    return count;
}

// Looks only at the label, query and type rules: the result is 1 even when a default or folder
// records exist.
int TApplyConflicts::isEmpty() const {
    return !m_pResolutions || m_pResolutions->isEmpty() ? 1 : 0;
}

// Folder records stay, including any resolution already stamped on them from the former default;
// reset removes those too.
void TApplyConflicts::clearAllConflictResolutions() {
    if (m_pResolutions) m_pResolutions->clearAndDestroy();
    m_defaultResolution = 0;
}

void TApplyConflicts::reset() {
    clearAllConflictResolutions();
    // Pointers obtained from getFolderConflicts are invalid after this. The list object itself
    // remains, only empty, so later additions can use it again.
    if (m_pFolderConflicts) m_pFolderConflicts->clearAndDestroy();
}

const QvField<TApplyConflicts> TApplyConflicts::s_fields[] = {
    qvField<&TApplyConflicts::m_pResolutions>(1, qvIfNotEmpty),
    qvField<&TApplyConflicts::m_pFolderConflicts>(2, qvIfNotEmpty),
    {3, &TApplyConflicts::m_defaultResolution},
};
RESCFLTS_ARCHIVE(TApplyConflicts, TObject)
#undef RESCFLTS_ARCHIVE
