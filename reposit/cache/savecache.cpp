#include "reposit/cache/savecache.h"

#include <ctime>
#include <iterator>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/wkltcache.h"
#include "reposit/dimensional_erp/tbcfimpl.h"
#include "reposit/dimensional_erp/tcube.h"
#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/dimensional_erp/tfact.h"
#include "reposit/dimensional_erp/tlevel.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

QV_IMPLEMENT_SERIAL_PART(TPreSaveChkElem, RPreSaveChkElem)

namespace {

// The save log as an object's store writes to it: tasks, schedulers and session configurations
// write their outcome without ending the line, so the save ends it once the object is stored,
// and the next object's record starts a line of its own.
class SaveObjectLog : public zostream {
  public:
    explicit SaveObjectLog(zostream* log) : m_log(log) {}
    SaveObjectLog(const SaveObjectLog&) = delete;
    SaveObjectLog& operator=(const SaveObjectLog&) = delete;
    ~SaveObjectLog() override {
        if (m_open) *m_log << endl;
    }
    // What the object's store is given: null without a log.
    zostream* stream() { return m_log != nullptr ? this : nullptr; }
    zostream& flush() override {
        m_log->flush();
        return *this;
    }

  protected:
    [[nodiscard]] bool put(std::u16string_view text) override {
        if (text.empty()) return true;
        m_open = text.back() != u'\n';
        m_log->write(text.data(), text.size());
        return m_log->good() != 0;
    }

  private:
    zostream* m_log;  // borrowed
    bool m_open = false;
};

// Object types the save dispatches on.
enum : uint32_t {
    kSource = 1,
    kTarget = 2,
    kMapping = 21,
    kDbd = 22,
    kTargetAlias = 24,
    kCube = 30,
    kDimension = 31,
    kMapplet = 44,
    kBcf = 48,
    kSession = 68,
    kScheduler = 69,
    kWorklet = 70,
    kWorkflow = 71,
    kSessionConfig = 72,
};

// Catalogue messages.
enum : int {
    kMsgFolderFetchFailed = 22251,
    kMsgSequenceRefreshed = 22252,
    kMsgSaveHeader = 22253,
    kMsgNormalizersSynced = 22254,
    kMsgMQQualifiersSynced = 22255,
    kMsgXMLQualifiersSynced = 22256,
    kMsgContinueQuestion = 22257,
    kMsgBadName = 32210,
};

// Message-box styles and answers.
enum : int { kStyleOk = 0, kStyleYesNo = 4, kStyleErrorIcon = 16, kAnswerYes = 6, kAnswerNo = 7 };

// Pre-save verdicts that ask the user, and the warning that lets the save go on.
enum : int { kReplyAskFirst = 160, kReplyAskSecond = 161, kReplyWarnOnly = 162, kReplyAskThird = 163 };

constexpr int kPreSaveAttempts = 10;
constexpr unsigned kNotListed = 0xFFFFFFFF;

// Save ranks by object type, in save order; the kinds that depend on the reusable flag and the
// kind families (transformations, tasks) are decided in rankOf.
struct RankRow {
    uint32_t objectType;
    int rank;
};
constexpr RankRow kRanks[] = {
    {kSource, 0},  {kDbd, 0}, {kTarget, 1},        {kCube, 2},       {kDimension, 3}, {kMapplet, 5},
    {kMapping, 6}, {kBcf, 7}, {kSessionConfig, 9}, {kScheduler, 10}, {kWorkflow, 12},
};
constexpr int kRankWidget = 4;
constexpr int kRankTask = 8;
constexpr int kRankReusableWorklet = 11;
constexpr int kRankNonReusableWorklet = 13;

// The qualifier kinds brought in line with their sources before a mapping is saved, in that order,
// with the message that tells of each.
struct QualifierRow {
    uint32_t widgetType;
    int message;
};
constexpr QualifierRow kQualifiersBeforeSave[] = {
    {14, kMsgNormalizersSynced},
    {55, kMsgXMLQualifiersSynced},
    {56, kMsgMQQualifiersSynced},
};

// The mapping of a mapplet transformation, or null (reported).
TLoaderMapping* mappingOfMapplet(TRepositObject* object) {
    auto* mapplet = dynamic_cast<TMappletWidget*>(object);
    if (!QVASSERT(mapplet != nullptr)) return nullptr;
    TLoaderMapping* mapping = mapplet->getMapping();
    QVASSERT(mapping != nullptr);
    return mapping;
}

// What a mapping matches a definition it holds by.
uint64_t identityKey(const TRepTable* definition) {
    return (uint64_t{definition->getObjectId()} << 32) | definition->getObjectType();
}

// Clears the valid flag of a valid mapping that holds the table, marking it invalidated.
void invalidateIfHolding(TLoaderMapping* mapping, const TRepTable* table) {
    if (!mapping->isValid()) return;
    if (mapping->getWidget(table->getObjectId(), table->getObjectType()) == nullptr) return;
    mapping->setValid(0);
    mapping->setInvalidated(1);
}

// The status bits that alone do not make an object worth saving.
constexpr uint32_t kInsignificantBits =
    TRepositObject::ST_NEW_VERSION | TRepositObject::ST_DELAYED_MODIFY | TRepositObject::ST_PARENT_LOCKED;

int hasSignificantStatus(const TRepositObject* object) {
    return (object->getStatus() & ~kInsignificantBits) != 0 ? 1 : 0;
}

TWorkflow* findParentFlow(TCacheManager* cacheManager, unsigned parentId) {
    TWorkflow* parent = cacheManager->getWorkflow(parentId, 0, 0, 1, 1, 0, 0);
    if (parent == nullptr) parent = cacheManager->getWorklet(parentId, 0, 0, 1, 1, 0, 0);
    return parent;
}

// The current date and time as the save header shows it.
QvUString nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &local);
    return QvUString(std::string(buffer, length).c_str());
}

const QvUString& dashLine() {
    static const QvUString s_line = QvUString((std::string(78, '-') + "\n").c_str());
    return s_line;
}

}  // namespace

const char* const TSaveCacheData::kSaveErrorText =
    "An error occured while saving.  Please check the repserver log for more information.";
const char* const TSaveCacheData::kCheckingInText = "Checking-in saved objects...";
const char* const TSaveCacheData::kFailedText = "Failed\n";
const char* const TSaveCacheData::kDoneText = "done\n";
const char16_t* const TSaveCacheData::kNeverStoredText =
    u"it was never stored and is not marked new; a new object is marked with setNew(1), a new "
    u"source itself and not only its database definition";

// ---- TSaveCacheEntry ----

TSaveCacheEntry::TSaveCacheEntry(TRepositObject* object)
    : m_object(object),
      m_rank(object != nullptr ? rankOf(object->getObjectType(), object->isReusable()) : -1) {
    QVASSERT(object != nullptr);
}

int TSaveCacheEntry::rankOf(uint32_t objectType, int reusable) {
    if (objectType == kWorklet) return reusable ? kRankReusableWorklet : kRankNonReusableWorklet;
    for (const RankRow& row : kRanks)
        if (row.objectType == objectType) return row.rank;
    if (TRepObjectType::isWidget(objectType)) return kRankWidget;
    if (TRepObjectType::isTask(objectType)) return kRankTask;
    qvassert(__FILE__, __LINE__);
    return -1;
}

// ---- TPreSaveChkElem ----

TPreSaveChkElem::~TPreSaveChkElem() = default;

int TPreSaveChkElem::init(TRepositObject* object, unsigned saveAction) {
    if (RPreSaveChkElem::init(object, saveAction) == 0) return 0;
    m_object = object;
    return 1;
}

// ---- TSaveCacheList ----

int TSaveCacheList::insert(TSaveCacheEntry* entry) {
    if (!QVASSERT(entry != nullptr)) return 0;
    if (contains(entry->getObject())) {
        delete entry;
        return 0;
    }
    // A multimap inserts after the elements of an equal key, which keeps insertion order per rank.
    auto it = m_order.emplace(entry->getRank(), entry);
    m_byObject.emplace(entry->getObject(), it);
    return 1;
}

unsigned TSaveCacheList::indexOf(const TRepositObject* object) const {
    auto found = m_byObject.find(object);
    if (found == m_byObject.end()) return kNotListed;
    return static_cast<unsigned>(std::distance(m_order.begin(), Order::const_iterator(found->second)));
}

int TSaveCacheList::remove(const TRepositObject* object) {
    auto found = m_byObject.find(object);
    if (found == m_byObject.end()) return 0;
    delete found->second->second;
    m_order.erase(found->second);
    m_byObject.erase(found);
    return 1;
}

std::vector<TSaveCacheEntry*> TSaveCacheList::snapshot() const {
    std::vector<TSaveCacheEntry*> entries;
    entries.reserve(m_order.size());
    for (const auto& [rank, entry] : m_order) entries.push_back(entry);
    return entries;
}

void TSaveCacheList::clearAndDestroy() {
    for (auto& [rank, entry] : m_order) delete entry;
    m_order.clear();
    m_byObject.clear();
}

// ---- TSaveCacheData ----

TSaveCacheData::TSaveCacheData(TCacheManager* cacheManager, unsigned saveOptions, zostream* log)
    : m_cacheManager(cacheManager), m_repository(nullptr), m_log(log), m_saveOptions(saveOptions) {
    if (QVASSERT(m_cacheManager != nullptr)) m_repository = m_cacheManager->getRepository();
    QVASSERT(m_repository != nullptr);
    m_modifiedList = std::make_unique<TSaveCacheList>();
}

TSaveCacheData::~TSaveCacheData() = default;

int TSaveCacheData::hasModifiedData() {
    // A collect that fails stops at a changed object it cannot take: there is something to save.
    const bool stopped = collectModifiedObjectsFromCache() != 0;
    return stopped || !m_modifiedList->isEmpty() ? 1 : 0;
}

int TSaveCacheData::getAllModifiedObjects(RWTValOrderedVector<TRepositObject*>& objects) {
    // A collect that fails lists what it took so far; the save, collecting the same way, reports
    // the object it stops at.
    (void)collectModifiedObjectsFromCache();
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) objects.append(entry->getObject());
    return static_cast<int>(m_modifiedList->entries());
}

int TSaveCacheData::checkAndSaveData() {
    if (collectModifiedObjectsFromCache() != 0) return -1;
    if (m_modifiedList->isEmpty()) return 0;
    // Nothing is written in a folder the user may not write; the host may not refuse it itself.
    if (m_cacheManager != nullptr && m_repository != nullptr) {
        const std::vector<TSaveCacheEntry*> entries = m_modifiedList->snapshot();
        const TRepositObject* first = entries.front()->getObject();
        QvUString what =
            first != nullptr ? first->getObjectTypeName() + u" " + first->getDispName() : QvUString();
        if (entries.size() > 1)
            what += QvUString::format(u" and %u more", static_cast<unsigned>(entries.size() - 1));
        if (m_cacheManager->refusesWriteIn(u"The save", what)) {
            writeLine(m_repository->getError());
            return -1;
        }
    }
    // Objects are stored with the attributes and names of their kinds, which the repository
    // knows only once its host has built the tree of object kinds.
    if (m_repository != nullptr && m_repository->hasObjectTree() == 0) {
        const QvUString text(
            u"Not saved: the repository has no tree of object kinds; its host calls "
            u"initObjectTree once connected");
        writeLine(text);
        m_repository->setError(text);
        return -1;
    }
    // A new workflow or worklet draws its ids when it is made, its instances' and own tasks' with
    // them: one without an id is refused naming it, before the repository is asked about it.
    // Any other new object draws its id now, as its write would: the pre-save check names it by
    // that id.
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) {
        TRepositObject* object = entry->getObject();
        if (object == nullptr || object->getObjectId() != 0 || object->isDeleted() || !object->isReusable())
            continue;
        if (object->getObjectType() == kWorkflow || object->getObjectType() == kWorklet)
            return reportUnsaved(object,
                                 u"it has no id of its own; a new workflow or worklet draws its ids "
                                 u"(assignIds) before it is added to a cache and saved");
        if (!object->isNew() || object->getShortcutObject() != nullptr) continue;
        const int drawn = object->assignIds(nullptr);
        if (m_cacheManager != nullptr) m_cacheManager->objectKeysChanged(object);
        if (drawn != 0) return reportWriteFailed(object, u"drawing its ids");
    }
    // A save the check stopped is not a success: the caller must not take the objects as saved.
    if (!preSaveCheck()) return SAVE_STOPPED_BY_CHECK;
    if (m_modifiedList->isEmpty()) return 0;
    return saveToRepository();
}

// ---- collecting ----

namespace {

// The element an object of this kind is read from, as the import names it in its messages.
const char16_t* importElementOf(uint32_t type) {
    switch (type) {
        case kSession:
            return u"SESSION";
        case kWorkflow:
            return u"WORKFLOW";
        case kWorklet:
            return u"WORKLET";
        case kScheduler:
            return u"SCHEDULER";
        case kSessionConfig:
            return u"CONFIG";
        default:
            return u"TASK";
    }
}

}  // namespace

QvUString TSaveCacheData::refusedName(TRepositObject* object) {
    // A shortcut's name, the one it shows in its folder, is held to the rules of its kind too.
    if (object == nullptr) return {};
    const uint32_t type = object->getObjectType();
    if (type == kMapplet) {
        // A mapplet's import checks its name by the mapplet rules.
        QvUString reason;
        const auto* mapplet = dynamic_cast<const TRepTable*>(object);
        if (mapplet == nullptr || checkGeneralName(mapplet->getName(), kMapplet, reason, -1, nullptr, 0))
            return {};
        return reason;
    }
    if (auto* table = dynamic_cast<TRepTable*>(object))
        return table->canChangeTableName(table->getName(), 0, nullptr) ? QvUString() : table->getError();
    // Tasks, sessions, workflows, worklets, schedulers and session configurations: the import
    // answers "Bad name" naming the element, and the check's reason says why.
    QvUString reason;
    QvUString name;
    if (auto* task = dynamic_cast<TRepTask*>(object)) {
        name = task->getName();
        if (task->canChangeTaskName(name, 0, nullptr)) return {};
        reason = task->getError();
    } else if (auto* config = dynamic_cast<TSessionConfig*>(object)) {
        name = config->getName();
        if (config->canChangeSessConfigName(name, 0, nullptr)) return {};
        reason = config->getError();
    } else if (auto* scheduler = dynamic_cast<TRepScheduler*>(object)) {
        name = scheduler->getName();
        if (scheduler->canChangeSchedulerName(name, 0, nullptr)) return {};
        reason = scheduler->getError();
    } else {
        return {};
    }
    QvUString text = QvUString::format(qvGetMsg(kMsgBadName).c_str(), name.c_str(), importElementOf(type));
    if (!reason.isEmpty()) text += u" (" + reason + u")";
    return text;
}

int TSaveCacheData::isUnlockedChange(const TRepositObject* object) {
    if (object == nullptr || object->isNew() || object->isDeleted() || object->isForceSave()) return 0;
    // A mapplet's mapping is saved, and locked, as its mapplet.
    if (object->getObjectType() == kMapping) {
        const auto* mapping = dynamic_cast<const TLoaderMapping*>(object);
        if (mapping != nullptr && mapping->isMapplet()) return 0;
    }
    // A versioned object changed before its lock keeps the change as delayed until the lock
    // arrives; isModified counts both.
    return object->isModified() && !object->isLocked() && !object->isParentLocked() ? 1 : 0;
}

int TSaveCacheData::isNeverStored(const TRepositObject* object) {
    if (object == nullptr || object->isNew() || object->isDeleted() || object->getShortcutObject() != nullptr)
        return 0;
    // A fetched object comes with the id it was stored under; one without an id, or whose id was
    // drawn here, was never stored and would look fetched to the save.
    return object->hasUnstoredOwnId() || object->getObjectId() == 0 ? 1 : 0;
}

namespace {

// An object that is none of these needs no save until one of them changes, and the cache that
// follows it hears of that change.
bool mayNeedSaving(const TRepositObject* object) {
    return object->isNew() || object->isLocked() || object->isForceSave() || object->isModified() ||
           TSaveCacheData::isNeverStored(object);
}

// Whether the save may list the object by itself; any other is written with its parent and never
// listed alone, whatever its status says.
bool savedOnItsOwn(const TRepositObject* object) {
    const uint32_t type = object->getObjectType();
    return object->isReusable() || type == kWorklet || type == kBcf || type == kCube || type == kDimension;
}

bool mayStillNeedSaving(TRepositObject* object) {
    // Kept for the next save, an object written only with its parent would be walked by every
    // later save to no purpose: a mapping's own transformation keeps a delayed change mark that
    // no save clears, so each save of an editor would walk every one the folder ever held.
    if (!savedOnItsOwn(object)) return false;
    if (mayNeedSaving(object)) return true;
    // A source is saved for its definition too.
    const auto* source = object->getObjectType() == kSource ? dynamic_cast<TRepSource*>(object) : nullptr;
    return source != nullptr && source->getDBD() != nullptr && mayNeedSaving(source->getDBD());
}

}  // namespace

int TSaveCacheData::takeChangedObjects(std::map<uint64_t, TRepositObject*>& candidates) {
    std::vector<TCacheManager::TChangedObject> changed;
    if (!m_cacheManager->takeChangedObjects(changed)) return 0;
    for (const TCacheManager::TChangedObject& entry : changed) candidates.emplace(entry.place, entry.object);
    return 1;
}

int TSaveCacheData::collectModifiedObjectsFromCache() {
    if (m_collected) return 0;
    if (!QVASSERT(m_cacheManager != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    // The objects to look at, keyed by their place in the cache's list of every object. A cache
    // that follows the changes of what it holds gives those that changed; any other cache gives
    // every object, keyed by its index.
    std::map<uint64_t, TRepositObject*> candidates;
    const int followed = takeChangedObjects(candidates);
    auto handBack = [&] {
        if (!followed) return;
        for (const auto& [place, object] : candidates)
            if (object != nullptr && mayStillNeedSaving(object)) m_cacheManager->keepChangedObject(object);
    };
    RWTValOrderedVector<TRepositObject*> all(20);
    if (followed) {
        for (const auto& [place, object] : candidates) all.append(object);
    } else {
        m_cacheManager->getAllObjects(all, 0);
        for (size_t i = 0; i < all.entries(); ++i) candidates.emplace(i, all[i]);
    }
    if (updateMappletWidgetsBeforeSave(all) != 0) {
        handBack();
        return -1;
    }
    // A cache that follows its changes keeps following them: the answer is the first call's.
    if (followed) (void)takeChangedObjects(candidates);

    // Non-reusable worklets first, from the last to the first: a changed one marks its parent
    // modified before the parent is looked at. A parent so marked is looked at when it comes
    // before the worklet; a followed cache hands it over as changed, and it lands in its place.
    for (auto it = candidates.end(); it != candidates.begin();) {
        --it;
        TRepositObject* object = it->second;
        if (object == nullptr || object->isReusable() || object->getObjectType() != kWorklet) continue;
        if (needToSaveObject(object, m_cacheManager)) addObjectToModifiedList(object);
        if (followed) (void)takeChangedObjects(candidates);
    }
    s_objectsLookedAt.fetch_add(candidates.size(), std::memory_order_relaxed);
    for (const auto& [place, listed] : candidates) {
        TRepositObject* object = listed;
        if (!QVASSERT(object != nullptr)) continue;
        if (!object->isReusable() && object->getObjectType() == kWorklet) continue;
        if (needToSaveObject(object, m_cacheManager)) addObjectToModifiedList(object);
    }
    handBack();
    m_collected = 1;
    return 0;
}

int TSaveCacheData::needToSaveObject(TRepositObject*& object, TCacheManager* cacheManager) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    if (type == kWorklet) {
        auto* worklet = dynamic_cast<TWorkflow*>(object);
        if (!QVASSERT(worklet != nullptr)) return 0;
        return needToSaveWorklet(worklet, cacheManager);
    }
    if (!object->isReusable() && type != kBcf && type != kCube && type != kDimension) return 0;
    if (type == kDbd || type == kSource) return needToSaveSource(object);
    return objectNeedsSaving(object);
}

int TSaveCacheData::needToSaveSource(TRepositObject*& object) {
    if (!QVASSERT(object != nullptr)) return 0;
    TRepSource* source = nullptr;
    if (object->getObjectType() == kDbd) {
        auto* dbd = dynamic_cast<TRepDBD*>(object);
        if (!QVASSERT(dbd != nullptr)) return 0;
        source = dbd->getSource();
    } else if (object->getObjectType() == kSource) {
        source = dynamic_cast<TRepSource*>(object);
        QVASSERT(source != nullptr);
    } else {
        qvassert(__FILE__, __LINE__);
        return 0;
    }
    if (!QVASSERT(source != nullptr) || !QVASSERT(source->getDBD() != nullptr)) return 0;
    object = source;
    // The definition is no object of its own to refuse: its source is stored with it.
    return objectNeedsSaving(source) || objectNeedsSaving(source->getDBD(), 0) ? 1 : 0;
}

int TSaveCacheData::objectNeedsSaving(TRepositObject* object, int root) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->isNew() && object->isDeleted()) return 0;
    // Never stored and not marked new, or changed while nobody held its write lock: listed, so
    // that the save refuses it instead of passing it by and answering success.
    if (root && (isNeverStored(object) || isUnlockedChange(object))) return 1;
    if (!hasSignificantStatus(object)) return 0;
    if (object->isDeleted() && object->isSaved()) return 0;
    if (canSkipSaving(object)) return 0;
    return object->isNew() || object->isLocked() || object->isForceSave() ? 1 : 0;
}

int TSaveCacheData::canSkipSaving(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    if (type != kTarget && type != kTargetAlias) return 0;
    auto* target = dynamic_cast<TRepTarget*>(object);
    if (!QVASSERT(target != nullptr)) return 0;
    // A target generated for a level hierarchy or a fact is saved with its dimension or cube.
    void* schemaObject = target->getMDSchemaObject();
    const bool shortcut = target->getShortcutObject() != nullptr;
    if (schemaObject != nullptr && !shortcut && target->isDeleted()) return 1;
    if (schemaObject == nullptr || shortcut) return 0;
    // The target's table type says which kind of schema object it was generated from.
    if (target->m_tableType == TRepTarget::TABLE_DIMENSION) {
        const TRepDimension* dimension = static_cast<TRepLevelHierarchy*>(schemaObject)->getDimension();
        return QVASSERT(dimension != nullptr) && dimension->isModified() ? 1 : 0;
    }
    if (target->m_tableType == TRepTarget::TABLE_FACT) {
        const TRepCube* cube = static_cast<TRepFact*>(schemaObject)->getCube();
        return QVASSERT(cube != nullptr) && cube->isModified() ? 1 : 0;
    }
    return 0;
}

int TSaveCacheData::needToSaveWorklet(TWorkflow* worklet, TCacheManager* cacheManager) {
    if (!QVASSERT(worklet != nullptr) || !QVASSERT(worklet->getObjectType() == kWorklet)) return 0;
    // A reusable worklet is a root object: never stored, it is listed for the save to refuse.
    if (worklet->isReusable() && isNeverStored(worklet)) return 1;
    if (worklet->isNew() && worklet->isDeleted()) return 0;
    if (!hasSignificantStatus(worklet)) return 0;
    if (worklet->isDeletedWithParent()) return 0;
    if (worklet->isDeleted() && worklet->isSaved()) return 0;
    TWorkflow* parent = nullptr;
    if (!worklet->isReusable() && worklet->isModified() && QVASSERT(cacheManager != nullptr))
        parent = findParentFlow(cacheManager, worklet->getParentId());
    if (!worklet->isNew() && !worklet->isLocked() && !worklet->isForceSave() && parent == nullptr) return 0;
    if (!worklet->isReusable() && parent != nullptr) parent->setModified(1);
    return 1;
}

// ---- the modified list ----

void TSaveCacheData::addObjectToModifiedList(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    if (!m_modifiedList->insert(new TSaveCacheEntry(object))) return;
    if (object->getObjectType() == kWorkflow) {
        auto* workflow = dynamic_cast<TWorkflow*>(object);
        if (QVASSERT(workflow != nullptr)) m_modifiedWorkflows.append(workflow);
    }
}

unsigned TSaveCacheData::findObjectInModifiedList(TRepositObject* object) const {
    if (!QVASSERT(object != nullptr)) return kNotListed;
    return m_modifiedList->indexOf(object);
}

void TSaveCacheData::removeObjectFromModifiedList(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    // Answers whether it was listed; one not listed has nothing to take out.
    (void)m_modifiedList->remove(object);
}

void TSaveCacheData::addObjectToCheckInList(TRepositObject* object) {
    if (!m_checkInList) m_checkInList = std::make_unique<RWTValOrderedVector<TRepositObject*>>(10);
    m_checkInList->append(object);
}

int TSaveCacheData::checkInOnSave() const {
    return (m_saveOptions & SAVE_CHECK_IN) && m_repository != nullptr && m_repository->isVersioningEnabled()
               ? 1
               : 0;
}

int TSaveCacheData::allowImplicitCheckout() const {
    return (m_saveOptions & SAVE_NO_IMPLICIT_CHECKOUT) ? 0 : 1;
}

// ---- the pre-save check ----

int TSaveCacheData::preSaveCheck() {
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return 0;
    const unsigned folderId = m_cacheManager->getSubjectId();
    TRepFolder folder;
    if (m_repository->fetchFolder(folderId, &folder) != 0) {
        const int lastError = TRepositoryBase::getLastError();
        if (lastError != 4 && lastError != 512) doMessageBox(qvGetMsg(kMsgFolderFetchFailed), kStyleOk);
        return 0;
    }
    if (!folder.isPersistentCheckOutEnabled()) m_saveOptions |= SAVE_CHECK_IN;

    int result = 0;
    int messageShown = 0;
    for (int attempt = 0; attempt < kPreSaveAttempts; ++attempt) {
        messageShown = 0;
        RWTPtrOrderedVector<RPreSaveChkElem> checks;
        initializeSaveList(checks);
        RWTPtrOrderedVector<RPreSaveChkReplyElem>* replies = nullptr;
        result = 0;
        const int checked = m_repository->multiPreSaveCheck(folderId, checks, replies);
        // A verdict list that does not pair with the checks cannot be read safely; without
        // verdicts nothing may be written, and the save says so instead of stopping silently.
        if (checked == 0 && replies != nullptr && replies->entries() == checks.entries()) {
            result = processPreSaveReply(checks, *replies, messageShown);
        } else {
            QvUString text;
            if (checked != 0)
                text = QvUString::format(u"Not saved: the repository's pre-save check failed (%d)", checked);
            else
                text = QvUString::format(
                    u"Not saved: the repository's pre-save check gave %u verdicts for %u "
                    u"objects; multiPreSaveCheck answers one verdict per object",
                    static_cast<unsigned>(replies != nullptr ? replies->entries() : 0),
                    static_cast<unsigned>(checks.entries()));
            writeLine(text);
            m_repository->setError(text);
        }
        checks.clearAndDestroy();
        if (replies != nullptr) {
            replies->clearAndDestroy();
            delete replies;
        }
        if (!(result && messageShown)) return result;
    }
    // Ten attempts in a row each asked something: the user is not converging, stop.
    return 0;
}

void TSaveCacheData::initializeSaveList(RWTPtrOrderedVector<RPreSaveChkElem>& checks) {
    checks.clearAndDestroy();
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) {
        TRepositObject* object = entry->getObject();
        if (!QVASSERT(object != nullptr) || !object->isReusable()) continue;
        if (object->getObjectType() == kDbd) {
            auto* dbd = dynamic_cast<TRepDBD*>(object);
            if (!QVASSERT(dbd != nullptr) || !QVASSERT(dbd->getSource() != nullptr)) continue;
            object = dbd->getSource();
        }
        auto* check = new TPreSaveChkElem;
        const unsigned action = object->isDeleted() ? 3 : object->isNew() ? 1 : 2;
        // Fails only for a null object, passed over above.
        (void)check->init(object, action);
        checks.append(check);
    }
}

int TSaveCacheData::processPreSaveReply(RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                                        RWTPtrOrderedVector<RPreSaveChkReplyElem>& replies,
                                        int& messageShown) {
    const size_t count = replies.entries();
    for (size_t i = 0; i < count; ++i) {
        RPreSaveChkReplyElem* reply = replies[i];
        if (!QVASSERT(reply != nullptr)) continue;
        const int code = static_cast<int>(reply->resultCode);
        if (code == 0) continue;
        auto* check = dynamic_cast<TPreSaveChkElem*>(checks[i]);
        if (!QVASSERT(check != nullptr) || !QVASSERT(check->getObject() != nullptr)) return 0;
        TRepositObject* object = check->getObject();

        bool ask = false, show = true, goOn = false;
        QvUString text = reply->message;
        if (code == kReplyWarnOnly) {
            goOn = true;
            show = false;
            const TLoaderMapping* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (mapping == nullptr) {
                if (auto* mapplet = dynamic_cast<TMappletWidget*>(object)) {
                    mapping = mapplet->getMapping();
                    QVASSERT(mapping != nullptr);
                }
            }
            if (mapping != nullptr && !mapping->isDeleted() && m_warnedMappings.insert(mapping).second)
                show = true;
        } else if (code == kReplyAskFirst || code == kReplyAskSecond || code == kReplyAskThird) {
            ask = true;
        } else if (text.isEmpty()) {
            text = QvUString(kSaveErrorText);
        }
        int style = kStyleOk;
        if (ask) {
            // Every question offers yes and no, the last one too, so it can be accepted.
            text += u"\n";
            text += qvGetMsg(kMsgContinueQuestion);
            style = kStyleYesNo;
        }
        if (show) {
            messageShown = 1;
            const int answer = doMessageBox(text, style | kStyleErrorIcon);
            if (ask) goOn = answer == kAnswerYes;
        }
        if (!goOn) return 0;
        if (ask) removeObjectFromModifiedList(object);
    }
    return 1;
}

// ---- the save ----

int TSaveCacheData::saveToRepository() {
    if (m_modifiedList->isEmpty()) return 0;
    outputSaveMsgHeader();
    forgetHolders();
    m_saving = 1;
    // Every stored object the save changes must hold its write lock before the first write: a
    // lock the host refuses stops the save with nothing written.
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) {
        TRepositObject* object = entry->getObject();
        if (object == nullptr || object->isNew()) continue;
        // Never stored: the host has no row to lock, and the reason is the missing mark.
        if (isNeverStored(object)) {
            const int failed = reportUnsaved(object, kNeverStoredText);
            clearStateAfterSave();
            return failed;
        }
        if (object->getObjectType() == kWorklet && !object->isReusable()) continue;
        // Changed while nobody held its write lock: the stored row may have moved on since the
        // object was read, so taking the lock now could write over another change.
        if (isUnlockedChange(object)) {
            const int failed =
                reportUnsaved(object,
                              u"it was changed without its write lock; a stored object is write-locked "
                              u"(TCacheManager::writeLock) before it is changed, then saved");
            clearStateAfterSave();
            return failed;
        }
        if (object->isLocked() || object->isParentLocked()) continue;
        if (TCacheManager::writeLockStatic(object) == 0) continue;
        const int failed =
            reportUnsaved(object, u"the host's TRepositoryBase::lockObject refused its write lock");
        clearStateAfterSave();
        return failed;
    }
    preSaveUpdateObjects();

    int result = 0;
    uint32_t currentType = 0;
    RWTValOrderedVector<TWorkflow*> nonReusableWorklets(10);
    // Objects added while saving are not visited.
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) {
        TRepositObject* object = entry->getObject();
        if (!QVASSERT(object != nullptr)) continue;
        const uint32_t type = object->getObjectType();
        if (type == kWorklet && !object->isReusable()) {
            auto* worklet = dynamic_cast<TWorkflow*>(object);
            if (QVASSERT(worklet != nullptr)) nonReusableWorklets.append(worklet);
            continue;
        }
        if (type != currentType) {
            if (currentType != 0 && (result = onEndSaveObjectTypes(currentType)) != 0) break;
            if ((result = onPreSaveObjectType(type)) != 0) break;
        }
        if ((result = preSaveObject(object)) != 0 || (result = saveObject(object)) != 0 ||
            (result = invalidateRelatedObjects(object)) != 0 ||
            (result = releaseLocksAfterSave(object)) != 0 || (result = postSaveObject(object)) != 0)
            break;
        currentType = type;
    }
    if (result == 0) {
        if (currentType != 0) onEndSaveObjectTypes(currentType);
        result = saveNonReusableWorklets(nonReusableWorklets);
        if (result == 0) result = checkInObjects();
        if (result == 0) result = clearDeferredObjectStatus();
    }
    clearStateAfterSave();
    return result;
}

int TSaveCacheData::onPreSaveObjectType(uint32_t objectType) {
    if (m_workletCheckDone || (objectType != kWorklet && objectType != kWorkflow)) return 0;
    m_workletCheckDone = 1;
    if (!QVASSERT(m_cacheManager != nullptr)) return 0;
    RWTPtrOrderedVector<TRepTask> worklets(10);
    m_cacheManager->getAllWorkletsMadeReusable(worklets);
    if (worklets.isEmpty()) return 0;
    if (!QVASSERT(m_repository != nullptr)) return -1;
    RWTValOrderedVector<unsigned> results(worklets.entries());
    for (size_t i = 0; i < worklets.entries(); ++i) results.append(0);
    if (m_repository->preSaveObjectType(worklets, results) != 0) return -1;
    for (size_t i = 0; i < results.entries(); ++i)
        if (results[i] != 0) return -1;
    return 0;
}

int TSaveCacheData::onEndSaveObjectTypes(uint32_t objectType) {
    const bool afterTransformations =
        objectType == kMapping || objectType == kMapplet || TRepObjectType::isWidget(objectType);
    if (afterTransformations && !m_tablesToSync.isEmpty()) {
        synchronizeCache(m_tablesToSync);
        m_tablesToSync.clear();
        m_tablesQueued.clear();
    }
    return 0;
}

int TSaveCacheData::saveNonReusableWorklets(RWTValOrderedVector<TWorkflow*>& worklets) {
    RWTValOrderedVector<TCacheWorkletHierarchy*> nodes(20);
    for (size_t i = worklets.entries(); i-- > 0;) {
        TWorkflow* worklet = worklets[i];
        if (!QVASSERT(worklet != nullptr)) continue;
        QVASSERT(!worklet->isReusable());
        if (worklet->isDeleted()) {
            worklet->setDeletedWithParent(1);
            worklets.removeAt(i);
            continue;
        }
        TWorkflow* parent = getParent(worklet, worklets);
        const bool writeNow = worklet->isNew() ? (parent == nullptr || parent->isReusable())
                                               : (worklet->isModified() && parent == nullptr);
        if (writeNow) {
            worklets.removeAt(i);
            const int result = saveWorklet(worklet);
            if (result != 0) {
                nodes.clearAndDestroy();
                return result;
            }
            continue;
        }
        auto* node = new TCacheWorkletHierarchy;
        node->initialize(worklet);
        nodes.append(node);
    }
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCacheWorkletHierarchy* parentNode = getParentNode(nodes[i], nodes);
        if (parentNode != nullptr) parentNode->addChildNode(nodes[i]);
    }
    int result = 0;
    for (size_t i = nodes.entries(); i-- > 0;) {
        if (nodes[i]->getParent() != nullptr) {
            nodes.removeAt(i);
            continue;
        }
        if (result == 0) result = saveHierarchy(nodes[i]);
    }
    for (size_t i = 0; i < nodes.entries(); ++i) QVASSERT(nodes[i]->getParent() == nullptr);
    nodes.clearAndDestroy();
    return result;
}

int TSaveCacheData::saveHierarchy(TCacheWorkletHierarchy* node) {
    // Each worklet before the ones inside it; siblings walked in a loop to keep the stack flat.
    for (; node != nullptr; node = static_cast<TCacheWorkletHierarchy*>(node->getNextSibling())) {
        if (!QVASSERT(node->getWorklet() != nullptr)) continue;
        int result = saveWorklet(node->getWorklet());
        if (result != 0) return result;
        result = saveHierarchy(static_cast<TCacheWorkletHierarchy*>(node->getFirstChild()));
        if (result != 0) return result;
    }
    return 0;
}

TWorkflow* TSaveCacheData::getParent(TWorkflow* worklet,
                                     const RWTValOrderedVector<TWorkflow*>& worklets) const {
    for (size_t i = 0; i < m_modifiedWorkflows.entries(); ++i)
        if (m_modifiedWorkflows[i] != nullptr && m_modifiedWorkflows[i]->holdsWorklet(worklet))
            return m_modifiedWorkflows[i];
    for (size_t i = 0; i < worklets.entries(); ++i)
        if (worklets[i] != nullptr && worklets[i] != worklet && worklets[i]->holdsWorklet(worklet))
            return worklets[i];
    return nullptr;
}

TCacheWorkletHierarchy* TSaveCacheData::getParentNode(
    TCacheWorkletHierarchy* node, const RWTValOrderedVector<TCacheWorkletHierarchy*>& nodes) {
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCacheWorkletHierarchy* other = nodes[i];
        if (other != node && other->getWorklet() != nullptr &&
            other->getWorklet()->holdsWorklet(node->getWorklet()))
            return other;
    }
    return nullptr;
}

int TSaveCacheData::checkInObjects() {
    if (!checkInOnSave() || !m_checkInList || m_checkInList->isEmpty()) return 0;
    writeText(QvUString(kCheckingInText));
    RWTPtrOrderedVector<TRepVersionProps> props(m_checkInList->entries());
    for (size_t i = 0; i < m_checkInList->entries(); ++i) {
        TRepositObject* object = (*m_checkInList)[i];
        if (!QVASSERT(object != nullptr)) continue;
        if (TRepFatVersionProps* fat = object->getFatVersionProps(0, 0)) props.append(fat);
    }
    RWTPtrOrderedVector<RMultiVersioningReply>* replies = nullptr;
    const int status = m_repository->multiCheckIn(props, replies);
    props.clearAndDestroy();
    if (replies != nullptr) replies->clearAndDestroy();
    delete replies;
    if (status != 0) {
        writeText(QvUString(kFailedText));
        return -1;
    }
    for (size_t i = 0; i < m_checkInList->entries(); ++i) {
        TRepositObject* object = (*m_checkInList)[i];
        if (object != nullptr && !object->isDeleted()) object->setIsVisible(REP_VIS_LATEST, 0);
    }
    writeText(QvUString(kDoneText));
    m_checkInList->clear();
    return 0;
}

int TSaveCacheData::clearDeferredObjectStatus() {
    RWTValOrderedVector<TWorkflow*> nested(m_savedWorklets.entries());
    for (size_t i = 0; i < m_savedWorklets.entries(); ++i) {
        TWorkflow* worklet = m_savedWorklets[i];
        if (!QVASSERT(worklet != nullptr)) continue;
        if (!worklet->isReusable() && !worklet->isDeleted()) nested.append(worklet);
        worklet->changeStatus();
    }
    for (size_t i = 0; i < m_savedWorkflows.entries(); ++i)
        if (QVASSERT(m_savedWorkflows[i] != nullptr)) m_savedWorkflows[i]->changeStatus();
    for (size_t i = 0; i < nested.entries(); ++i) {
        if (!QVASSERT(m_cacheManager != nullptr)) break;
        TWorkflow* parent = findParentFlow(m_cacheManager, nested[i]->getParentId());
        if (QVASSERT(parent != nullptr) && parent->isLocked()) nested[i]->setParentLocked(1);
    }
    return 0;
}

void TSaveCacheData::clearStateAfterSave() {
    outputEndSaveMsg();
    m_saving = 0;
    forgetHolders();
    m_collected = 0;
    m_workletCheckDone = 0;
    m_modifiedList->clearAndDestroy();
    m_tablesToSync.clear();
    m_tablesQueued.clear();
    m_savedWorklets.clear();
    m_savedWorkflows.clear();
    if (m_checkInList) m_checkInList->clear();
}

int TSaveCacheData::doMessageBox(const QvUString& text, int style) {
    if (m_saveOptions & SAVE_NON_INTERACTIVE) {
        if (m_log != nullptr) *m_log << text << endl;
        return kAnswerNo;
    }
    return SendRepMessage(eRepMsgBox, style, reinterpret_cast<long>(text.c_str()),
                          m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

void TSaveCacheData::outputSaveMsgHeader() {
    if (m_log == nullptr) return;
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return;
    QvUString title;
    title.sprint(qvGetMsg(kMsgSaveHeader).c_str(), m_repository->getRepName().c_str(),
                 m_cacheManager->getFolderName().c_str());
    *m_log << endl << dashLine() << nowText() << u" ** " << title << endl << dashLine();
}

void TSaveCacheData::outputEndSaveMsg() {
    if (m_log == nullptr) return;
    *m_log << dashLine() << endl;
}

void TSaveCacheData::writeLine(const QvUString& text) {
    if (m_log != nullptr) *m_log << text << endl;
}

void TSaveCacheData::writeText(const QvUString& text) {
    if (m_log != nullptr) *m_log << text;
}

void TSaveCacheData::queueForSynchronisation(TRepTable* table) {
    if (m_tablesQueued.insert(table).second) m_tablesToSync.append(table);
}

// ---- the per-object steps ----

int TSaveCacheData::preSaveUpdateObjects() {
    for (TSaveCacheEntry* entry : m_modifiedList->snapshot()) {
        TRepositObject* object = entry->getObject();
        if (!QVASSERT(object != nullptr)) continue;
        if (object->getObjectType() == kMapping) {
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (!QVASSERT(mapping != nullptr)) continue;
            RWTValOrderedVector<TRepTable*> changedWidgets(5);
            int changed = 0;
            for (const QualifierRow& row : kQualifiersBeforeSave) {
                if (!mapping->updateAssociatedQualifiers(&changedWidgets, row.widgetType, 0)) continue;
                changed = 1;
                QvUString text;
                text.sprint(qvGetMsg(row.message).c_str(), mapping->getObjectTypeName().c_str(),
                            mapping->getName().c_str());
                writeLine(text);
            }
            if (m_cacheManager->isOpenInClientTool(mapping))
                m_cacheManager->syncMappingIfOpen(mapping, changedWidgets, changed);
        } else if (object->getObjectType() == kWorkflow) {
            auto* workflow = dynamic_cast<TWorkflow*>(object);
            if (QVASSERT(workflow != nullptr) && m_cacheManager->isOpenInClientTool(workflow))
                m_cacheManager->syncWorkflowDependenciesIfOpen(workflow);
        }
    }
    return 0;
}

int TSaveCacheData::updateMappletWidgetsBeforeSave(const RWTValOrderedVector<TRepositObject*>& objects) {
    if (!QVASSERT(m_cacheManager != nullptr)) return -1;
    RWTValOrderedVector<TRepTable*> changed(10);
    std::unordered_set<const TRepTable*> queued;
    for (size_t i = 0; i < objects.entries(); ++i) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object != nullptr)) continue;
        const uint32_t type = object->getObjectType();
        if (type == kWorkflow || type == kWorklet) {
            // A non-reusable worklet is looked at through the workflow that holds it.
            auto* workflow = dynamic_cast<TWorkflow*>(object);
            TRepositObject* candidate = object;
            if (!QVASSERT(workflow != nullptr) || workflow->isReusable() == 0 ||
                !needToSaveObject(candidate, m_cacheManager))
                continue;
            QvUString reason;
            if (workflow->takeInstanceRenames(&reason) != 0) return reportUnsaved(object, reason);
            continue;
        }
        if (type != kMapplet && type != kMapping) continue;
        TRepositObject* candidate = object;
        if (!needToSaveObject(candidate, m_cacheManager)) continue;
        if (object->getObjectType() == kMapping) {
            // A renamed instance would lose its name to its own transformation at the next read.
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            QvUString reason;
            if (QVASSERT(mapping != nullptr) && mapping->takeInstanceRenames(&reason) != 0)
                return reportUnsaved(object, reason);
            continue;
        }
        TLoaderMapping* mapping = mappingOfMapplet(object);
        if (mapping == nullptr) continue;
        auto* mapplet = static_cast<TMappletWidget*>(object);
        // An edit on either side is saved; edits on both that disagree would lose one.
        QvUString reason;
        if (mapping->takeMappletWidgetEdits(&reason) != 0) return reportUnsaved(mapplet, reason);
        if (mapping->takeInstanceRenames(&reason) != 0) return reportUnsaved(mapplet, reason);
        if (mapping->updateMappletWidget(0) && queued.insert(mapplet).second) changed.append(mapplet);
    }
    if (!changed.isEmpty()) synchronizeCache(changed);
    return 0;
}

int TSaveCacheData::preSaveObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    if (type == kWorkflow || type == kWorklet || type == kSession) {
        auto* task = dynamic_cast<TRepTask*>(object);
        if (!QVASSERT(task != nullptr)) return 0;
        task->propagateParentID(task->getReusableParentIdForChildren(),
                                task->getReusableParentVerNumForChildren(), 0);
        if (task->isReusable()) task->propagateRefTime(task->getUTCRefTime(0));
    } else if ((type == kMapping || type == kMapplet) && object->getShortcutObject() == nullptr) {
        // A mapplet hands down the identity of its mapping, not its own.
        TLoaderMapping* mapping =
            type == kMapping ? dynamic_cast<TLoaderMapping*>(object) : mappingOfMapplet(object);
        if (!QVASSERT(mapping != nullptr)) return 0;
        mapping->propagateParentID(mapping->getObjectId(), mapping->getVersionNumber(0), 0);
        mapping->propagateRefTime(mapping->getUTCRefTime(0));
    }
    return 0;
}

int TSaveCacheData::saveObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return -1;
    // Writing gives a new object, and the new parts under it, their ids, also when a later step
    // fails: the cache's look-ups must follow them whatever the result.
    struct KeysFollow {
        TCacheManager* cache;
        TRepositObject* object;
        ~KeysFollow() { cache->objectKeysChanged(object); }
    } keysFollow{m_cacheManager, object};
    const unsigned folderId = m_cacheManager->getSubjectId();
    const TRepShortCut* holder = object->getShortcutObject();
    QVASSERT(object->getSubjectId(0) == folderId ||
             (holder != nullptr && holder->getSubjectId(0) == folderId));

    const uint32_t type = object->getObjectType();
    SaveObjectLog objectLog(m_log);
    zostream* log = objectLog.stream();
    if (type == kBcf) {
        auto* folder = dynamic_cast<TRepBCF*>(object);
        if (!QVASSERT(folder != nullptr)) return -1;
        if (folder->store(log) != 0) return reportWriteFailed(object, u"storing it");
    } else if (!object->isDeleted()) {
        if (isNeverStored(object)) return reportUnsaved(object, kNeverStoredText);
        if (object->isNew() || object->isModified() || object->isForceSave()) {
            const QvUString refused = refusedName(object);
            if (!refused.isEmpty()) return reportUnsaved(object, refused);
        }
        if (object->isNew()) {
            // Written whole, a change noted before it was marked new is in the row: the mark of it
            // must not be stored with it and come back with every fetch.
            object->setDelayedModify(0);
            if (object->assignIds(nullptr) != 0) return reportWriteFailed(object, u"drawing its ids");
            if (object->insertRep(log) != 0) return reportWriteFailed(object, u"storing it as new");
            object->setUnstoredOwnId(0);
        } else if (object->isModified() || object->isForceSave()) {
            if (object->assignIds(nullptr) != 0) return reportWriteFailed(object, u"drawing its ids");
            if (preUpdateObject(object) != 0)
                return reportWriteFailed(object, u"refreshing its sequence values");
            if (object->updateRep(log) != 0) return reportWriteFailed(object, u"storing its changes");
            // Stored now, whatever ids the update drew for it.
            object->setUnstoredOwnId(0);
        } else {
            // Listed for saving (a definition's status brings its source along) but neither
            // created nor changed itself: writing nothing and going on would report a save that
            // stored nothing.
            return reportUnsaved(object,
                                 u"it is neither marked new nor changed; a new object is marked "
                                 u"with setNew(1), a new source itself and not only its database "
                                 u"definition");
        }
    } else if (!object->isNew()) {
        if (object->deleteRep(log) != 0) return reportWriteFailed(object, u"deleting it");
        if (postDeleteObject(object) != 0) return reportWriteFailed(object, u"clearing up after its delete");
    }
    if (type == kWorkflow || type == kWorklet) {
        auto* flow = dynamic_cast<TWorkflow*>(object);
        if (QVASSERT(flow != nullptr)) (type == kWorkflow ? m_savedWorkflows : m_savedWorklets).append(flow);
    }
    return 0;
}

int TSaveCacheData::reportUnsaved(TRepositObject* object, const QvUString& why) {
    QvUString text = QvUString::format(u"Not saved: %s %u \"%s\": %s", object->getObjectTypeName().c_str(),
                                       object->getObjectId(), object->getDispName().c_str(), why.c_str());
    writeLine(text);
    if (m_repository != nullptr) m_repository->setError(text);
    return -1;
}

int TSaveCacheData::reportWriteFailed(TRepositObject* object, const QvUChar* step) {
    QvUString why(step);
    why += u" failed";
    // The host's own reason, when it gave one, says what the repository refused.
    const QvUString reason = m_repository != nullptr ? m_repository->getError() : QvUString();
    if (!reason.isEmpty()) {
        why += u" (";
        why += reason;
        why += u")";
    }
    return reportUnsaved(object, why);
}

int TSaveCacheData::preUpdateObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    const uint32_t type = object->getObjectType();
    if (type == kMapplet) {
        auto* mapplet = dynamic_cast<TMappletWidget*>(object);
        if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mapplet->getMapping() != nullptr)) return -1;
        return updateSequenceValues(mapplet->getMapping());
    }
    if (type == kMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(object);
        if (!QVASSERT(mapping != nullptr)) return -1;
        return updateSequenceValues(mapping);
    }
    auto* widget = dynamic_cast<TRepWidget*>(object);
    if (widget == nullptr || widget->getShortcutObject() != nullptr) return 0;
    int changed = 0;
    const int status = m_repository->refreshSequenceValues(widget, &changed);
    if (status != 0) return status;
    if (!changed) return 0;
    QvUString text;
    text.sprint(qvGetMsg(kMsgSequenceRefreshed).c_str(), widget->getName().c_str());
    writeText(text);
    queueForSynchronisation(widget);
    return 0;
}

int TSaveCacheData::updateSequenceValues(TLoaderMapping* mapping) {
    if (!QVASSERT(mapping != nullptr)) return -1;
    if (mapping->getShortcutObject() != nullptr) return 0;
    for (TRepTable* definition : mapping->m_usedObjects) {
        if (!QVASSERT(definition != nullptr)) continue;
        if (definition->getShortcutObject() != nullptr || definition->isReusable() || definition->isDeleted())
            continue;
        auto* widget = dynamic_cast<TRepWidget*>(definition);
        if (!QVASSERT(widget != nullptr) || !QVASSERT(m_repository != nullptr)) continue;
        int changed = 0;
        // A failed refresh leaves the old values: the save goes on with them.
        if (m_repository->refreshSequenceValues(widget, &changed) != 0 || !changed) continue;
        QvUString text;
        text.sprint(qvGetMsg(kMsgSequenceRefreshed).c_str(), widget->getName().c_str());
        writeLine(text);
        queueForSynchronisation(widget);
    }
    return 0;
}

int TSaveCacheData::postDeleteObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    const uint32_t type = object->getObjectType();
    if (type == kSource || type == kMapplet) return m_repository->postDeleteObject(object);
    return 0;
}

int TSaveCacheData::invalidateRelatedObjects(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    // Writing a mapping or mapplet can give ids to the definitions its mapping holds, or replace
    // them, and a deleted source or mapplet lets the host drop what the cache held of it: the
    // holders are indexed afresh at the next table.
    if (type == kMapping || type == kMapplet || (type == kSource && object->isDeleted())) forgetHolders();
    if (type == kSource) {
        auto* source = dynamic_cast<TRepSource*>(object);
        if (QVASSERT(source != nullptr) && QVASSERT(source->getDBD() != nullptr) &&
            source->invalidatesDependents())
            return invalidateMappings(source->getDBD());
    } else if (type == kDbd) {
        qvassert(__FILE__, __LINE__);
    } else if (type == kTarget || type == kTargetAlias) {
        auto* target = dynamic_cast<TRepTarget*>(object);
        if (QVASSERT(target != nullptr) && target->invalidatesDependents()) return invalidateMappings(target);
    } else if (TRepObjectType::isWidget(type)) {
        auto* widget = dynamic_cast<TRepWidget*>(object);
        if (QVASSERT(widget != nullptr) && widget->invalidatesDependents()) return invalidateMappings(widget);
    } else if (TRepObjectType::isTask(type)) {
        auto* task = dynamic_cast<TRepTask*>(object);
        if (QVASSERT(task != nullptr) && task->invalidatesDependents()) invalidateWorkflowsWithTask(task);
    }
    return 0;
}

int TSaveCacheData::invalidateMappings(TRepDBD* dbd) {
    if (!QVASSERT(dbd != nullptr) || !QVASSERT(dbd->getSource() != nullptr)) return -1;
    TRepTable* table = dbd->getSource();
    if (invalidateMappingsInCache(table) != 0) return -1;
    return invalidateMappletsInCache(table);
}

int TSaveCacheData::invalidateMappings(TRepTarget* target) {
    if (invalidateMappingsInCache(target) != 0) return -1;
    return invalidateMappletsInCache(target);
}

int TSaveCacheData::invalidateMappings(TRepWidget* widget) {
    if (invalidateMappingsInCache(widget) != 0) return -1;
    return invalidateMappletsInCache(widget);
}

int TSaveCacheData::invalidateMappingsInCache(TRepTable* table) {
    if (!QVASSERT(table != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return -1;
    invalidateHolders(m_mappingHolders, kMapping, table);
    return 0;
}

int TSaveCacheData::invalidateMappletsInCache(TRepTable* table) {
    if (!QVASSERT(table != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return -1;
    invalidateHolders(m_mappletHolders, kMapplet, table);
    return 0;
}

void TSaveCacheData::indexHolders(HolderIndex& index, uint32_t holderType) {
    index = HolderIndex{};
    RWTValOrderedVector<TRepositObject*> objects(5);
    m_cacheManager->getAllObjects(objects, holderType);
    for (TRepositObject* object : objects) {
        TLoaderMapping* mapping = nullptr;
        if (holderType == kMapping) {
            mapping = dynamic_cast<TLoaderMapping*>(object);
            if (!QVASSERT(mapping != nullptr)) continue;
        } else if ((mapping = mappingOfMapplet(object)) == nullptr) {
            continue;
        }
        const Holder holder{object, mapping};
        // A mapping is listed once under each key, however many of its definitions share it.
        auto add = [&](std::vector<Holder>& holders) {
            if (holders.empty() || holders.back().mapping != mapping) holders.push_back(holder);
        };
        for (TRepTable* definition : mapping->m_usedObjects) {
            if (definition == nullptr) continue;
            add(index.byIdentity[identityKey(definition)]);
            add(index.byDefinition[definition]);
        }
    }
    index.built = true;
}

void TSaveCacheData::invalidateHolders(HolderIndex& index, uint32_t holderType, TRepTable* table) {
    if (!m_saving || !index.built) indexHolders(index, holderType);
    auto visit = [&](const auto& map, const auto& key) {
        const auto found = map.find(key);
        if (found == map.end()) return;
        for (const Holder& holder : found->second)
            if (holder.holder != table) invalidateIfHolding(holder.mapping, table);
    };
    visit(index.byIdentity, identityKey(table));
    // The table itself, held under the id it had when indexed: a mapping that holds it matches
    // on its id now. Mappings already invalidated above are passed over by the check.
    visit(index.byDefinition, static_cast<const TRepTable*>(table));
    if (!m_saving) index = HolderIndex{};
}

void TSaveCacheData::forgetHolders() {
    m_mappingHolders = HolderIndex{};
    m_mappletHolders = HolderIndex{};
}

int TSaveCacheData::invalidateWorkflowsWithTask(TRepTask* task) {
    if (!QVASSERT(task != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return 0;
    return m_cacheManager->invalidateWorkflowsWithTask(task);
}

int TSaveCacheData::invalidateSessionWithTask(TRepTask* task) {
    QVASSERT(task != nullptr);
    return 0;
}

int TSaveCacheData::releaseLocksAfterSave(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_repository != nullptr) ||
        !QVASSERT(m_cacheManager != nullptr))
        return 0;
    const int wasNew = object->isNew() ? 1 : 0;
    const uint32_t type = object->getObjectType();
    const bool flow = type == kWorkflow || type == kWorklet;
    int staysLocked = m_cacheManager->isOpenInClientTool(object);
    if (checkInOnSave() && !allowImplicitCheckout()) staysLocked = 0;

    object->setNewVersion(0);
    // The save stands whatever the unlocks answer; a lock the host keeps is the host's to clear.
    if (object->isDeleted() || !staysLocked) {
        if (object->isDeleted() && flow)
            (void)TCacheManager::writeUnlockStatic(object);
        else
            (void)m_cacheManager->writeUnlock(object);
    }
    if (wasNew || object->isDeleted()) {
        (void)TCacheManager::readUnlockStatic(object);
        if (object->isLocked()) (void)TCacheManager::writeUnlockStatic(object);
    }
    if (!flow) object->changeStatus();
    if (wasNew && !object->isDeleted()) {
        object->setNew(0);
        // The object is saved; a lock refused now leaves it open unlocked (of the refusals only a
        // read lock held or conflicting, -1 or -4, is shown to the user).
        if (m_cacheManager->readLock(object) && staysLocked) (void)m_cacheManager->writeLock(object);
    }
    if (!object->isDeleted() && m_repository->isVersioningEnabled()) {
        if (wasNew) object->setUTCRefTime(object->getUTCLastSavedTime(0), 0);
        object->setIsVisible(REP_VIS_CHECKED_OUT, 0);
    }
    if (checkInOnSave() && object->isReusable()) addObjectToCheckInList(object);
    return 0;
}

int TSaveCacheData::postSaveObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    // The targets generated for a cube's facts or a dimension's levels were passed over when
    // collecting: their locks and status are settled with their cube or dimension.
    if (type == kCube) {
        auto* cube = dynamic_cast<TRepCube*>(object);
        if (!QVASSERT(cube != nullptr)) return 0;
        for (TRepFact* fact : cube->m_facts) {
            if (!QVASSERT(fact != nullptr)) continue;
            if (TRepTarget* target = fact->getTarget())
                releaseLocksAfterSave(target);
            else
                QVASSERT(fact->isDeleted());
        }
    } else if (type == kDimension) {
        auto* dimension = dynamic_cast<TRepDimension*>(object);
        if (!QVASSERT(dimension != nullptr)) return 0;
        RWTValOrderedVector<TRepTarget*> targets(20);
        RWTValOrderedVector<TRepositObject*> others(1);
        // A dimension does not list its targets (it reports that itself): none to release.
        (void)dimension->getAffectedTables(-1, -1, targets, others, 0);

        for (TRepTarget* target : targets)
            if (QVASSERT(target != nullptr)) releaseLocksAfterSave(target);
    }
    return 0;
}

int TSaveCacheData::saveWorklet(TWorkflow* worklet) {
    if (!QVASSERT(worklet != nullptr)) return -1;
    if (!worklet->isReusable()) {
        if (!QVASSERT(m_cacheManager != nullptr)) return -1;
        TWorkflow* parent = findParentFlow(m_cacheManager, worklet->getParentId());
        if (!QVASSERT(parent != nullptr)) return -1;
        const uint32_t parentVersion = parent->getVersionNumber(0);
        worklet->setParentVersion(parentVersion);
        worklet->propagateParentID(worklet->getObjectId(), parentVersion, 0);
        const uint32_t refTime = parent->getUTCRefTime(0);
        worklet->setUTCRefTime(refTime, 0);
        worklet->propagateRefTime(refTime);
    }
    int result = 0;
    if ((result = preSaveObject(worklet)) != 0 || (result = saveObject(worklet)) != 0 ||
        (result = invalidateRelatedObjects(worklet)) != 0 || (result = releaseLocksAfterSave(worklet)) != 0 ||
        (result = postSaveObject(worklet)) != 0)
        return result;
    return 0;
}

void TSaveCacheData::synchronizeCache(const RWTValOrderedVector<TRepTable*>& tables) {
    RWTValOrderedVector<TRepositObject*> objects(tables.entries());
    for (size_t i = 0; i < tables.entries(); ++i) objects.append(tables[i]);
    synchronizeCache(objects);
}

void TSaveCacheData::synchronizeCache(const RWTValOrderedVector<TRepositObject*>& objects) {
    TUpdateObjectContext context(objects);
    // The save goes on: what it wrote stands, and its log names the folder whose open mappings
    // were left as they were.
    if (QVASSERT(m_cacheManager != nullptr) && m_cacheManager->synchronize(&context) != 0)
        writeLine(
            QvUString::format(u"Folder %s: the open mappings that use the saved transformations "
                              u"could not be brought in line with them (%s)",
                              m_cacheManager->getFolderName().c_str(),
                              m_repository != nullptr ? m_repository->getError().c_str() : u""));
    // Bringing the cache in line can replace what its mappings hold.
    forgetHolders();
}
